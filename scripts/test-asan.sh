#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (ASAN_BUILD_DIR overrides it) and runs the tests there.
# The packaging tests are left out: they check what is installed, and an
# instrumented program is not what anyone installs.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ASAN_BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}

# Unoptimised: it builds in two thirds of the time, and the tests are quick either way.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLNEST_SANITIZE=ON
cmake --build "$build_dir" --parallel "$jobs"

# Qt is not instrumented, and the tests run with leak checking on: so far
# neither Qt nor the libraries under it leave a leak report, so nothing is
# suppressed.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600 -E '^install_'
