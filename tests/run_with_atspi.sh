#!/usr/bin/env bash
# Runs a test program as a screen reader's client would see it: on an X
# server of its own (Xvfb), with a D-Bus session and the AT-SPI bus of its
# own, and Qt's accessibility switched on. Exits 77 (skipped) where a piece
# is missing.
set -u
for tool in Xvfb dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 77; }
done
if [ "${1:-}" != --inside ]; then
    # The accessibility bus's socket lives in the runtime folder: one of our own,
    # so that runs side by side do not take each other's bus.
    runtime=$(mktemp -d)
    trap 'rm -rf "$runtime"' EXIT
    XDG_RUNTIME_DIR=$runtime dbus-run-session -- "$0" --inside "$@" \
        2> >(grep -v 'Failed to set fd limit' >&2)
    exit
fi
shift
exec 3< <(Xvfb -displayfd 4 -nolisten tcp -screen 0 800x600x24 4>&1 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r display <&3
trap 'kill "$xvfb" 2>/dev/null' EXIT
# The session starts the accessibility bus when first asked; a client that
# comes before it answers finds nothing to join.
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
done
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
