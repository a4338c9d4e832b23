#!/bin/bash
# The installed bash completion offers pictorix-batch's options, the settings keys of
# --set, the output formats for format.format= (a typed name becomes its index), and
# the choices of --answer.
# usage: completion.sh PREFIX
. "$(dirname "$0")/common.sh"
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || skip "bash-completion is not installed"
. "$framework"
. "$1/share/bash-completion/completions/pictorix-batch"
program=$1/bin/pictorix-batch

# Completes LINE as bash would with the cursor at its end; COMPREPLY as lines.
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    # Bash's split: at blanks, and "=" stands as a word of its own.
    local spaced=${line//=/ = }
    read -r -a COMP_WORDS <<<"$spaced"
    [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _pictorix_batch
    printf '%s\n' "${COMPREPLY[@]}"
}
# compopt needs a running completion; here it has nothing to change.
compopt() { :; }
offers() { grep -qx -- "$2" <<<"$1" || fail "'$3' does not offer $2 (offered: $(echo $1))"; }

reply=$(complete_line "$program --")
for option in --set --actions --settings --list --answer --jobs --quiet --help --version --format --list-formats; do
    offers "$reply" "$option" "$program --"
done
reply=$(complete_line "$program --set form")
offers "$reply" format.format= "--set form"
reply=$(complete_line "$program --set format.format=")
for name in BMP JPG PNG GIF TIF JP2 PDF 0 12; do offers "$reply" "$name" "--set format.format="; done
reply=$(complete_line "$program --set format.format=png")
[ "$reply" = 2 ] || fail "--set format.format=png gives '$reply', not 2"
reply=$(complete_line "$program --set format.format=1")
offers "$reply" 10 "--set format.format=1"
reply=$(complete_line "$program --format W")
for name in webp wbmp; do offers "$reply" "$name" "--format W"; done
reply=$(complete_line "$program --answer y")
offers "$reply" yes-all "--answer y"
touch "$scratch/photo.jpg"
reply=$(complete_line "$program $scratch/pho")
offers "$reply" "$scratch/photo.jpg" "a file name"
exit 0
