#!/bin/sh
# Both installed manual pages render without a warning, and every long option of
# `pictorix-batch --help` has an entry in the page's OPTIONS, and the other way round.
# usage: man_pages.sh PREFIX PAGE_SOURCE_DIR PICTORIX_BATCH
. "$(dirname "$0")/common.sh"
need man
for page in pictorix pictorix-batch; do
    file=$1/share/man/man1/$page.1.gz
    [ -f "$file" ] || fail "$file missing"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "$page(1) shows no NAME"
done

# The first column of --help: "  -h,--help ...", "  --set SECTION.KEY=VALUE ...".
"$3" --help | sed -n 's/^  \{1,4\}\(-[a-zA-Z],\)\{0,1\}\(--[a-zA-Z][a-zA-Z-]*\).*/\2/p' | sort -u >"$scratch/help"
# The tags of OPTIONS: the line after each .TP ("\-" is a minus, also inside a name).
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$2/pictorix-batch.1" |
    sed -n '/^\.TP/{n;p;}' | sed 's/\\-/-/g' | grep -o -- '--[a-zA-Z][a-zA-Z-]*' | sort -u >"$scratch/page"
[ -s "$scratch/help" ] || fail "no options read from --help"
if ! diff -u "$scratch/help" "$scratch/page" >"$scratch/diff"; then
    cat "$scratch/diff"
    fail "--help (-) and the OPTIONS of pictorix-batch.1 (+) list different options"
fi
exit 0
