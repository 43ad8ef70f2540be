#!/usr/bin/env bash
# Builds PCRE2's 16-bit library for 64-bit Windows, static and with its JIT,
# from Debian's own source package of the version the Linux build uses, once:
# the versioned prefix it installs into is the cache. (Qt for Windows keeps its
# own copy of PCRE2 inside Qt6Core.dll, out of reach.) Prints the prefix on its
# last line. Set QUILLNEST_PCRE2_WIN_ROOT to build elsewhere than /opt.
set -euo pipefail
cd "$(dirname "$0")/.."

root=${QUILLNEST_PCRE2_WIN_ROOT:-/opt}
src_version=$(dpkg-query -W -f='${Version}' libpcre2-dev)
cmake_args=(
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON
    -DPCRE2_BUILD_PCRE2_8=OFF -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_BUILD_PCRE2_32=OFF
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
)
toolchain=cmake/mingw-w64-x86_64.cmake
key=$( (echo "$src_version"; printf '%s\n' "${cmake_args[@]}"; cat "$toolchain") | sha256sum | cut -c1-12)
prefix=$root/quillnest-pcre2-win64-$key

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "$root/quillnest-pcre2-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

bash scripts/debian-source.sh pcre2 "$src_version" "$work" pcre2

mkdir -p "$prefix"
cp "$toolchain" "$prefix/mingw-w64-x86_64.cmake"
cmake -S "$work/pcre2" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${cmake_args[@]}" >&2
cmake --build "$work/build" --parallel "${JOBS:-6}" >&2
cmake --install "$work/build" >&2
cp "$work/pcre2/LICENCE" "$prefix/LICENCE"
echo "pcre2 $src_version from Debian, configured with: ${cmake_args[*]}" > "$prefix/.complete"
echo "$prefix"
