#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless: the fuzz
# targets for a short while, the whole suite under the address and
# undefined-behaviour sanitizers, the text versions under the thread
# sanitizer, the suite itself, then the Windows build's suites under Wine
# where Qt for Windows is cached on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/fuzz.sh
bash scripts/test-asan.sh
bash scripts/test-tsan.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
bash scripts/test-windows.sh
