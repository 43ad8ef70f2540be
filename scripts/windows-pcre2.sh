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

# Fetched through a list of our own so the machine's apt configuration stays as it is.
lists=$work/apt
mkdir -p "$lists/lists/partial" "$lists/sources"
# Every archive the machine installs from, security updates included: the
# library installed may come from any of them.
{
    awk '/^URIs:/ {uri = $2} /^Suites:/ {for (i = 2; i <= NF; i++) print "deb-src " uri " " $i " main"}' \
        /etc/apt/sources.list.d/debian.sources 2>/dev/null || true
    awk '$1 == "deb" {$1 = "deb-src"; print}' /etc/apt/sources.list 2>/dev/null || true
} > "$lists/sources/pcre2.list"
apt_private=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$lists/sources"
             -o Dir::State::Lists="$lists/lists")
apt-get "${apt_private[@]}" update >&2
(cd "$work" && apt-get "${apt_private[@]}" source --download-only "pcre2=$src_version" >&2)
(cd "$work" && dpkg-source --no-check -x pcre2_*.dsc pcre2 >&2)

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
