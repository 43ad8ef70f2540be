#!/usr/bin/env bash
# Runs a command with a small tmpfs mounted for it, so that a test can fill a
# real file system; its path is passed in QUILLNEST_SMALL_TMPFS. Where nothing
# can be mounted (not root, or mounting is not allowed) the command runs
# without it and the tests that need it skip.
set -u
mount_point=""
if [ "$(id -u)" -eq 0 ]; then
    mount_point=$(mktemp -d /tmp/quillnest-small-XXXXXX)
    if mount -t tmpfs -o size=256k,mode=0777 tmpfs "$mount_point" 2>/dev/null; then
        export QUILLNEST_SMALL_TMPFS=$mount_point
    else
        rmdir "$mount_point"
        mount_point=""
    fi
fi
cleanup() {
    [ -n "$mount_point" ] || return 0
    umount "$mount_point" && rmdir "$mount_point"
}
trap cleanup EXIT
"$@"
