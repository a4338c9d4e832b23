#!/bin/sh
# Runs one test program of the sanitizer build. LeakSanitizer's own tracer now and then
# dies while it stops the threads at exit ("Tracer caught signal 11"): a fault of the
# leak checker, not of the program, seen on loaded machines. Only then is the program
# run once more; any other failure, a leak report included, stands.
errors=$(mktemp) || exit 1
"$@" 2>"$errors"
status=$?
cat "$errors" >&2
if [ "$status" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$errors" &&
    grep -q "^Tracer caught signal" "$errors"; then
    echo "The leak checker itself failed; running the test once more." >&2
    "$@"
    status=$?
fi
rm -f "$errors"
exit "$status"
