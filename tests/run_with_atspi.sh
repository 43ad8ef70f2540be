#!/usr/bin/env bash
# Runs a test program as a screen reader's client would see it: on an X
# server of its own (Xvfb), with a D-Bus session and the AT-SPI bus of its
# own, and Qt's accessibility switched on. Exits 77 (skipped) where a piece
# is missing.
set -u
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 77; }
done
if [ "${1:-}" != --inside ]; then
    exec dbus-run-session -- "$0" --inside "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
shift
exec 3< <(Xvfb -displayfd 4 -nolisten tcp -screen 0 800x600x24 4>&1 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r display <&3
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
trap 'kill "$launcher" "$xvfb" 2>/dev/null' EXIT
sleep 0.5
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
