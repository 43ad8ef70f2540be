#!/usr/bin/env bash
# Builds libtidy for 64-bit Windows from Debian's own tidy-html5 source package,
# the version that Debian's libtidy-dev here is built from, once: the versioned
# prefix it installs into is the cache, reused while it exists. Prints the
# prefix on its last line. With --cached it builds nothing and fails when there
# is no such prefix. Set QUILLNEST_TIDY_WIN_ROOT to build elsewhere than /opt,
# JOBS for the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

root=${QUILLNEST_TIDY_WIN_ROOT:-/opt}
jobs=${JOBS:-$(nproc)}
src_version=$(dpkg-query -W -f='${Version}' libtidy-dev)
upstream=${src_version#*:}
upstream=${upstream%-*}

cmake_args=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIB=ON -DSUPPORT_CONSOLE_APP=OFF
)
toolchain=cmake/mingw-w64-x86_64.cmake
key=$( (echo "$src_version"; printf '%s\n' "${cmake_args[@]}"; cat "$toolchain") | sha256sum |
    cut -c1-12)
prefix=$root/quillnest-tidy-$upstream-win64-$key

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
if [ "${1:-}" = --cached ]; then
    echo "no libtidy for Windows at $prefix" >&2
    exit 1
fi

work=$(mktemp -d "$root/quillnest-tidy-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

bash scripts/debian-source.sh tidy-html5 "$src_version" "$work" tidy

mkdir -p "$prefix"
cmake -S "$work/tidy" -B "$work/build" "${cmake_args[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" >&2
cmake --build "$work/build" --parallel "$jobs" >&2
cmake --install "$work/build" >&2
# Its licence, as Debian's package states it, goes out with the program.
mkdir -p "$prefix/share/doc/tidy"
cp "$work/tidy/debian/copyright" "$prefix/share/doc/tidy/copyright"
cp "$work/tidy/README/LICENSE.md" "$prefix/share/doc/tidy/LICENSE.md"
echo "tidy-html5 $src_version from Debian, configured with: ${cmake_args[*]}" > "$prefix/.complete"
echo "$prefix"
