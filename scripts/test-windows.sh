#!/usr/bin/env bash
# Cross-builds the Windows program and its suites and runs them under Wine,
# where the cached Qt for Windows is on this machine (scripts/windows.sh makes
# it); says so and passes where it is not, since building Qt takes about an
# hour on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! qt_prefix=$(bash scripts/windows-qt.sh --cached 2>&1 | tail -n 1) || [ ! -d "$qt_prefix" ]; then
    echo "Windows: SKIPPED, $qt_prefix; run scripts/windows.sh once to build it."
    exit 0
fi
echo "Windows: building against $qt_prefix and running the suites under Wine"
bash scripts/install-deps.sh windows
# libtidy takes seconds to build: it is built here when it is not cached yet.
tidy_prefix=$(bash scripts/windows-tidy.sh | tail -n 1)
bash scripts/build-windows.sh "$qt_prefix" "$tidy_prefix"
cmake --build "${BUILD_DIR:-build-windows}" --target windows_package
# A suite is run a second time where its first run failed: under a full
# machine Wine now and then ends a program before its first line, with no log.
QT_QPA_PLATFORM=offscreen ctest --test-dir "${BUILD_DIR:-build-windows}" --output-on-failure \
    --parallel "$(nproc)" --timeout 600 --repeat until-pass:2
