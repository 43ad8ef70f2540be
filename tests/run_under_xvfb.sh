#!/usr/bin/env bash
# Runs a test program on a display of its own: a fresh Xvfb with openbox,
# on the xcb platform. Exit 77 (skipped) where there is no Xvfb.
set -u
program=$1
shift
if ! command -v Xvfb >/dev/null; then
    echo "SKIPPED: no Xvfb"
    exit 77
fi
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r _ xvfb <&3
read -r display <&3
export DISPLAY=:$display QT_QPA_PLATFORM=xcb
# Only for a sanitizer build; libdbus is not ours to fix.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan-xcb.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
wm=
# The display goes with the test, however the test ends.
trap '[ -n "$wm" ] && kill "$wm" 2>/dev/null; kill "$xvfb" 2>/dev/null' EXIT
trap 'exit 143' TERM INT
if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
fi
"$program" "$@"
