# Shared by the install tests: failing, skipping (CTest's skip code 77), temp folders.
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
need() { for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"; done; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
