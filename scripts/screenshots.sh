#!/bin/sh
# Saves a screenshot of each step of the wizard in English, German and French: starts
# the desktop program under Xvfb with the openbox window manager, a few sample pictures
# in its file list, and steps through the wizard with the keyboard.
#
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUTPUT_DIR]   (defaults: build, screenshots)
# Needs xvfb, openbox, xdotool and ImageMagick. Files: OUTPUT_DIR/step1-en.png, ...
set -e

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
mkdir -p "${2:-screenshots}"
out=$(cd "${2:-screenshots}" && pwd)
program="$build/bin/pictorix"
[ -x "$program" ] || { echo "no $program: build the target pictorix first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sample pictures for the file list and the previews.
mkdir "$work/pictures"
convert -size 640x480 gradient:steelblue-gold "$work/pictures/sunset.jpg"
convert -size 480x640 plasma:fractal -seed 7 "$work/pictures/texture.png" 2>/dev/null ||
    convert -size 480x640 gradient:green-white "$work/pictures/texture.png"
convert -size 500x500 radial-gradient:white-firebrick "$work/pictures/badge.bmp"

# language code, Windows language identifier, the key of "Next" in that language
for entry in en:1033:n de:1031:w fr:1036:s; do
    code=${entry%%:*}
    rest=${entry#*:}
    id=${rest%%:*}
    next=${rest#*:}

    home="$work/home-$code"
    mkdir -p "$home/lib"
    cp "$root"/lib/*.lng "$home/lib/"
    printf '[main]\nlang=%s\n' "$id" > "$home/settings.ini"

    PICTORIX_HOME="$home" PROGRAM="$program" OUT="$out" CODE="$code" NEXT="$next" PICTURES="$work/pictures" \
        xvfb-run -a -s '-screen 0 1280x900x24' sh -c '
            openbox >/dev/null 2>&1 &
            sleep 1
            "$PROGRAM" "$PICTURES"/sunset.jpg "$PICTURES"/texture.png "$PICTURES"/badge.bmp &
            program=$!
            sleep 5
            xdotool search --sync --onlyvisible --class pictorix windowactivate --sync >/dev/null 2>&1 || true
            for step in 1 2 3; do
                import -window root "$OUT/step$step-$CODE.png"
                [ "$step" = 3 ] || { xdotool key "alt+$NEXT"; sleep 2; }
            done
            kill "$program"
        '
    echo "step1-$code.png step2-$code.png step3-$code.png"
done
echo "screenshots in $out"
