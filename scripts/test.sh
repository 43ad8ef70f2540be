#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless: the fuzz
# targets for a short while, the whole suite under the address and
# undefined-behaviour sanitizers, the text versions under the thread
# sanitizer, the suite itself, then the Windows build's suites under Wine
# where Qt for Windows is cached on this machine. A stage that fails does not
# stop the later ones, so one run shows every failure; the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

suite() {
    bash scripts/build.sh &&
        QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure \
            --parallel "$(nproc)" --timeout 600
}
failed=()
stage() {
    local name=$1
    shift
    echo "=== $name"
    "$@" || failed+=("$name")
}
stage fuzzing bash scripts/fuzz.sh
stage "address and undefined-behaviour sanitizers" bash scripts/test-asan.sh
stage "thread sanitizer" bash scripts/test-tsan.sh
stage suite suite
stage Windows bash scripts/test-windows.sh

if [ ${#failed[@]} -ne 0 ]; then
    printf 'FAILED: %s\n' "${failed[@]}"
    exit 1
fi
echo "All stages passed."
