#!/bin/sh
# The Debian package holds the installed layout under /usr, its dependencies are
# computed, and unpacked it has every file its desktop entries and manual pages name.
# usage: package.sh CMAKE CPACK BUILD_DIR
. "$(dirname "$0")/common.sh"
need dpkg-deb dpkg-shlibdeps
cmake=$1 cpack=$2 build=$3
"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/pictorix_*.deb) || fail "no pictorix_*.deb"

# The package's files are what `cmake --install` puts under /usr.
DESTDIR="$scratch/stage" "$cmake" --install "$build" --prefix /usr >/dev/null
(cd "$scratch/stage" && find . -type f -o -type l | sed 's|^\.||' | sort) >"$scratch/installed"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||' | sort >"$scratch/packaged"
diff -u "$scratch/installed" "$scratch/packaged" || fail "the package (+) differs from the installed layout (-)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Section)" = graphics ] || fail "Section is $(field Section)"
field Maintainer | grep -q '@' || fail "no Maintainer address"
for dependency in libc6 libopenjp2-7 libjpeg62-turbo libqt6widgets6 qt6-qpa-plugins; do
    field Depends | grep -q "$dependency" || fail "Depends lacks $dependency: $(field Depends)"
done

root=$scratch/root
dpkg -x "$deb" "$root"
app=io.github.pictorix.Pictorix
for entry in "$root/usr/share/applications/$app.desktop" "$root/usr/share/kio/servicemenus/$app.convert.desktop"; do
    for program in $(sed -n 's/^\(Try\)\{0,1\}Exec=\([^ ]*\).*/\2/p' "$entry"); do
        [ -x "$root/usr/bin/$program" ] || fail "$entry runs $program, which is not in the package"
    done
    icon=$(sed -n 's/^Icon=//p' "$entry" | sort -u)
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
    for size in 16 22 24 32 48 64 128 256; do
        [ -f "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no ${size}px icon $icon"
    done
done
# Paths in the FILES sections of the pages, and the pages they refer to.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    for path in $(zcat "$page" | sed -n '/^\.SH FILES/,/^\.SH /p' | sed -n 's/^\.I \(\/[^ ]*\).*/\1/p'); do
        [ -e "$root$path" ] || fail "$(basename "$page") names $path, which is not in the package"
    done
    for other in $(zcat "$page" | sed -n 's/^\.BR \(pictorix[a-z\\-]*\) *(1).*/\1/p' | sed 's/\\//g'); do
        [ -f "$root/usr/share/man/man1/$other.1.gz" ] || fail "$(basename "$page") refers to $other(1), not in the package"
    done
done
[ -f "$root/usr/share/doc/pictorix/copyright" ] || fail "no copyright file"
exit 0
