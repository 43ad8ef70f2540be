#!/usr/bin/env bash
# Runs one Windows test program under Wine, as CTest's emulator: a Wine prefix
# of the build's own, Qt's and MinGW's DLLs found through WINEPATH, and Qt
# Test's log written to a file and printed, since under Wine it would reach
# only a debugger. The program's exit code is the test's.
set -uo pipefail
program=$1
shift
wine=/usr/lib/wine/wine64
export WINEPREFIX=${QUILLNEST_WINEPREFIX:?}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
winepath=""
IFS=':' read -ra dll_dirs <<< "${QUILLNEST_WINE_DLL_PATH:-}"
for dir in "${dll_dirs[@]}"; do
    winepath+="Z:${dir//\//\\};"
done
export WINEPATH=$winepath
# A small file system mounted for a suite is on Wine's Z: drive, the host's root.
[ -n "${QUILLNEST_SMALL_TMPFS:-}" ] && export QUILLNEST_SMALL_DISK="Z:$QUILLNEST_SMALL_TMPFS"

# The first program to run makes the prefix; the others wait for it. Wine
# leaves QT_QPA_PLATFORM out of the environment it hands on, so the prefix
# keeps the suites' choice of platform in its own environment.
(
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
        "$wine" wineboot --init >/dev/null 2>&1
        "$wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d "${QT_QPA_PLATFORM:-offscreen}" /f \
            >/dev/null 2>&1
        "$wine" wineboot --shutdown >/dev/null 2>&1
        touch "$WINEPREFIX/.ready"
    fi
) 9>"$WINEPREFIX.lock"

log=$(mktemp "${TMPDIR:-/tmp}/wine-test.XXXXXX")
"$wine" "$program" "$@" -o "$log,txt" </dev/null
status=$?
cat "$log"
rm -f "$log"
exit $status
