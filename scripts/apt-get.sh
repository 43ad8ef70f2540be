#!/usr/bin/env bash
# Runs apt-get with its arguments, as root or through sudo, waiting for another
# apt (the system's own updater, a second script) rather than failing on its
# lock. apt-get waits for dpkg's lock when told to, but not for the lock on the
# package lists that "update" takes: that one is tried again here.
set -euo pipefail
lock_wait=300
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout="$lock_wait")
[ "${1:-}" = update ] || exec "${apt_get[@]}" "$@"

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
waited=0
until "${apt_get[@]}" "$@" 2>"$errors"; do
    if ! grep -q 'Could not get lock' "$errors" || [ "$waited" -ge "$lock_wait" ]; then
        cat "$errors" >&2
        exit 1
    fi
    [ "$waited" -gt 0 ] || echo "Waiting for another apt to finish..." >&2
    sleep 5
    waited=$((waited + 5))
done
cat "$errors" >&2
