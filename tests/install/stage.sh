#!/bin/sh
# Installs the build into a fresh prefix that the other install tests use.
# usage: stage.sh CMAKE BUILD_DIR PREFIX
set -e
rm -rf "$3"
"$1" --install "$2" --prefix "$3" >/dev/null
test -x "$3/bin/pictorix-batch"
