#!/bin/sh
# Renders the application icon's PNG sizes of the hicolor theme from the SVG beside
# this script (rsvg-convert, Debian package librsvg2-bin). The PNGs are kept in the
# repository, so a build needs no renderer; run this after changing the SVG.
set -e
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p hicolor/${size}x${size}/apps
    rsvg-convert -w $size -h $size io.github.pictorix.Pictorix.svg \
        -o hicolor/${size}x${size}/apps/io.github.pictorix.Pictorix.png
done
