#!/usr/bin/env bash
# Runs a test program as an ordinary user, so that permission checks that
# root passes through are really exercised. Exit 77 (skipped) where that
# cannot be done: not root, no setpriv, or the program out of the user's reach.
set -u
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: already running as an ordinary user; the plain test run covers it"
    exit 77
fi
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
if ! command -v setpriv >/dev/null || ! "${as_nobody[@]}" test -x "$program"; then
    echo "SKIPPED: $program cannot be run as nobody here"
    exit 77
fi
cd /tmp || exit 1
exec "${as_nobody[@]}" env -u XDG_RUNTIME_DIR HOME=/tmp "$program" "$@"
