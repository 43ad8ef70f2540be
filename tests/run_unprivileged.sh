#!/usr/bin/env bash
# Runs a test program as an ordinary user, so that permission checks that
# root passes through are really exercised. Where the user cannot reach the
# program (a clone in root's home of mode 0700), it runs a copy in a folder of
# its own under /tmp. Exit 77 (skipped) where that cannot be done: not root, no
# setpriv, or not even the copy within the user's reach.
set -u
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: already running as an ordinary user; the plain test run covers it"
    exit 77
fi
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
if ! command -v setpriv >/dev/null; then
    echo "SKIPPED: $program cannot be run as nobody here (no setpriv)"
    exit 77
fi
if ! "${as_nobody[@]}" test -x "$program"; then
    copy_dir=$(mktemp -d /tmp/quillnest-unprivileged-XXXXXX) || exit 1
    trap 'rm -rf "$copy_dir"' EXIT
    chmod 0755 "$copy_dir" && cp "$program" "$copy_dir/" || exit 1
    program=$copy_dir/${program##*/}
    if ! "${as_nobody[@]}" test -x "$program"; then
        echo "SKIPPED: $program cannot be run as nobody here"
        exit 77
    fi
fi
cd /tmp || exit 1
"${as_nobody[@]}" env -u XDG_RUNTIME_DIR -u TMPDIR HOME=/tmp "$program" "$@"
