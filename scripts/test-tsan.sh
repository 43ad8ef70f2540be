#!/usr/bin/env bash
# Builds the tests of text versions read, of a search stopped, and of the
# tokenizer's states derived, on other threads with ThreadSanitizer into build-tsan/ (TSAN_BUILD_DIR overrides it)
# and runs them; any report of a data race fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TSAN_BUILD_DIR:-build-tsan}

cmake -S tests/tsan -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build_dir" --parallel "${JOBS:-$(nproc)}"
TSAN_OPTIONS=halt_on_error=1:exitcode=66 "$build_dir/tst_textversions_tsan"
TSAN_OPTIONS=halt_on_error=1:exitcode=66 "$build_dir/tst_textsearch_tsan" stopEndsASearchThatRuns
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS=halt_on_error=1:exitcode=66 "$build_dir/tst_statederivation_tsan"
