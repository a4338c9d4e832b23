#!/bin/sh
# The installed desktop entry and AppStream file pass their validators without a
# single remark, and the Dolphin service menu offers its action on the same types.
# usage: validate_desktop_files.sh PREFIX
. "$(dirname "$0")/common.sh"
need desktop-file-validate appstreamcli
share=$1/share
app=io.github.pictorix.Pictorix

out=$(desktop-file-validate "$share/applications/$app.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate remarks: $out"
# --strict fails on any remark above pedantic; the one pedantic remark is the capital
# letter of the reverse-DNS id, which the desktop file's name must match.
out=$(appstreamcli validate --no-net --strict "$share/metainfo/$app.metainfo.xml" 2>&1) ||
    fail "appstreamcli: $out"
echo "$out" | grep -E '^[EWI]:' && fail "appstreamcli remarks: $out"

# The three files name the same picture types.
desktop_types=$(sed -n 's/^MimeType=//p' "$share/applications/$app.desktop" | tr ';' '\n' | sed '/^$/d' | sort)
menu_types=$(sed -n 's/^MimeType=//p' "$share/kio/servicemenus/$app.convert.desktop" | tr ';' '\n' | sed '/^$/d' | sort)
meta_types=$(sed -n 's/.*<mediatype>\(.*\)<\/mediatype>.*/\1/p' "$share/metainfo/$app.metainfo.xml" | sort)
[ "$desktop_types" = "$menu_types" ] || fail "the service menu's types differ from the desktop entry's"
[ "$desktop_types" = "$meta_types" ] || fail "the metainfo's media types differ from the desktop entry's"
# Each is a type of the shared MIME database (a name or an alias there).
if [ -r /usr/share/mime/packages/freedesktop.org.xml ]; then
    for type in $desktop_types; do
        grep -q -e "type=\"$type\"" /usr/share/mime/packages/freedesktop.org.xml || fail "unknown MIME type $type"
    done
fi
grep -q '^Type=Service$' "$share/kio/servicemenus/$app.convert.desktop" || fail "service menu: no Type=Service"
grep -q '^Exec=pictorix %F$' "$share/kio/servicemenus/$app.convert.desktop" || fail "service menu: no Exec line"
exit 0
