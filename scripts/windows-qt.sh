#!/usr/bin/env bash
# Builds Qt's qtbase for 64-bit Windows from Debian's own source package, once:
# the versioned prefix it installs into is the cache, reused while it exists.
# Prints the prefix on its last line. With --cached it builds nothing and fails
# when there is no such prefix. Set QUILLNEST_QT_WIN_ROOT to build elsewhere
# than /opt, JOBS for the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

qt_version=6.4.2
root=${QUILLNEST_QT_WIN_ROOT:-/opt}
jobs=${JOBS:-$(nproc)}

configure_args=(
    -release -shared -xplatform win32-g++ -qt-host-path /usr
    -nomake tests -nomake examples
    -no-opengl -no-dbus -no-pkg-config -no-icu
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz -qt-doubleconversion
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent
    -no-feature-xml -no-feature-tabletevent -no-feature-vulkan
)
toolchain=cmake/mingw-w64-x86_64.cmake
key=$( (printf '%s\n' "${configure_args[@]}"; cat "$toolchain") | sha256sum | cut -c1-12)
prefix=$root/quillnest-qt-$qt_version-win64-$key

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
if [ "${1:-}" = --cached ]; then
    echo "no Qt for Windows at $prefix" >&2
    exit 1
fi

work=$(mktemp -d "$root/quillnest-qt-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

src_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
bash scripts/debian-source.sh qt6-base "$src_version" "$work" qtbase

# The prefix is written into Qt's files, and so is the toolchain's path: keep a copy
# of the toolchain inside the prefix so the build never points back into a clone.
mkdir -p "$prefix"
cp "$toolchain" "$prefix/mingw-w64-x86_64.cmake"
mkdir -p "$work/build"
(cd "$work/build" && "$work/qtbase/configure" -prefix "$prefix" "${configure_args[@]}" -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2)
cmake --build "$work/build" --parallel "$jobs" >&2
cmake --install "$work/build" >&2
echo "qt6-base $src_version from Debian, configured with: ${configure_args[*]}" > "$prefix/.complete"
echo "$prefix"
