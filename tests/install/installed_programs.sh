#!/bin/sh
# The programs of an installed prefix find their files there: pictorix-batch converts
# a JPEG to PNG and to JPEG 2000 (the module in lib/pictorix/), the desktop program
# starts, loads that module and keeps its settings in ~/.config, and a program in bin/
# finds the German language file and the help page in share/pictorix/.
# usage: installed_programs.sh PREFIX PATHS_PROBE
. "$(dirname "$0")/common.sh"
need convert identify opj_decompress
prefix=$1
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config"
unset PICTORIX_HOME
mkdir -p "$HOME" "$scratch/out"

convert -size 40x30 gradient:red-blue "$scratch/photo.jpg" || fail "ImageMagick made no JPEG"
for format in 2:png 10:jp2; do
    index=${format%%:*} extension=${format#*:}
    "$prefix/bin/pictorix-batch" --quiet --set format.format="$index" --set dest.dest=2 \
        --set dest.folder="$scratch/out/" "$scratch/photo.jpg" || fail "pictorix-batch to $extension"
done
[ "$(identify -format '%m %wx%h' "$scratch/out/photo.png")" = "PNG 40x30" ] || fail "the PNG output"
# The WebP module is installed beside the JPEG 2000 one.
"$prefix/bin/pictorix-batch" --quiet --format webp --set dest.dest=2 --set dest.folder="$scratch/out/" \
    "$scratch/photo.jpg" || fail "pictorix-batch to webp"
[ "$(identify -format '%m %wx%h' "$scratch/out/photo.webp")" = "WEBP 40x30" ] || fail "the WebP output"
opj_decompress -i "$scratch/out/photo.jp2" -o "$scratch/decoded.ppm" >/dev/null || fail "the JPEG 2000 output does not decode"
[ "$(identify -format '%wx%h' "$scratch/decoded.ppm")" = "40x30" ] || fail "the JPEG 2000 output's size"
[ -e "$prefix/bin/settings.ini" ] && fail "an installed program wrote settings.ini into bin/"

# A probe beside the programs answers as they do.
cp "$2" "$prefix/bin/installed-paths-probe"
paths=$("$prefix/bin/installed-paths-probe")
rm -f "$prefix/bin/installed-paths-probe"
value() { echo "$paths" | sed -n "s/^$1=//p"; }
[ "$(value installed)" = 1 ] || fail "not seen as installed: $paths"
[ -f "$(value languages)de.lng" ] || fail "no German language file in $(value languages)"
[ -f "$(value help)" ] || fail "no help page at $(value help)"
[ -f "$(value modules)jp2codec.so" ] || fail "no JPEG 2000 module in $(value modules)"
[ "$(value settings)" = "$XDG_CONFIG_HOME/pictorix/settings.ini" ] || fail "settings at $(value settings)"

if [ -x "$prefix/bin/pictorix" ]; then
    rm -rf "$XDG_CONFIG_HOME"
    QT_QPA_PLATFORM=offscreen "$prefix/bin/pictorix" >"$scratch/gui.log" 2>&1 &
    gui=$!
    loaded=""
    for _ in $(seq 150); do
        kill -0 $gui 2>/dev/null || break
        if grep -q "$prefix/lib/pictorix/jp2codec.so" /proc/$gui/maps 2>/dev/null && [ -d "$XDG_CONFIG_HOME/pictorix" ]; then
            loaded=1
            break
        fi
        sleep 0.2
    done
    sleep 1
    kill -0 $gui 2>/dev/null || { cat "$scratch/gui.log"; fail "pictorix ended at start"; }
    kill $gui
    wait $gui 2>/dev/null
    [ -n "$loaded" ] || fail "pictorix did not load the module or open its settings folder: $(cat "$scratch/gui.log")"
    [ -e "$prefix/bin/settings.ini" ] && fail "the desktop program wrote settings.ini into bin/"
fi
exit 0
