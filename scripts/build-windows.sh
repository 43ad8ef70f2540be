#!/usr/bin/env bash
# Cross-builds Quillnest and its test suites for 64-bit Windows into
# build-windows/ (BUILD_DIR overrides it) against the Qt prefix given, the
# libtidy prefix given second (else scripts/windows-tidy.sh's, built when
# missing) and PCRE2 built for Windows (scripts/windows-pcre2.sh), with the
# icon pictures of the Linux build in build/ (LINUX_BUILD_DIR overrides it).
set -euo pipefail
cd "$(dirname "$0")/.."
qt_prefix=$1
tidy_prefix=${2:-$(bash scripts/windows-tidy.sh | tail -n 1)}
build_dir=${BUILD_DIR:-build-windows}
pcre2_prefix=$(bash scripts/windows-pcre2.sh | tail -n 1)
linux_build_dir=${LINUX_BUILD_DIR:-build}
[ -f "$linux_build_dir/build.ninja" ] || BUILD_DIR=$linux_build_dir bash scripts/build.sh
cmake --build "$linux_build_dir" --target quillnest_icons
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt_prefix;$pcre2_prefix;$tidy_prefix" \
    -DCMAKE_FIND_ROOT_PATH="$qt_prefix;$pcre2_prefix;$tidy_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQUILLNEST_HOST_ICONS="$(realpath "$linux_build_dir")/assets/hicolor"
cmake --build "$build_dir" --parallel "${JOBS:-$(nproc)}"
