#!/bin/sh
# Installs the build into a fresh prefix that the other install tests use.
# usage: stage.sh BUILD_DIR PREFIX
set -e
rm -rf "$2"
cmake --install "$1" --prefix "$2" >/dev/null
test -x "$2/bin/pictorix-batch"
