#!/usr/bin/env bash
# Builds the Debian package from the build tree into a scratch directory and inspects it:
#   check_package.sh <build-dir> <app-id> <icon-size>...
# Exits 77 (skipped) when the dpkg tools are not installed.
set -euo pipefail
build=$1 id=$2
shift 2
sizes=("$@")
cpack=${CPACK_COMMAND:-cpack}

# shellcheck source=tests/install_common.sh
source "${BASH_SOURCE[0]%/*}/install_common.sh" "$build"
# dpkg-shlibdeps (dpkg-dev) works out the library dependencies for cpack.
require_tools dpkg-deb dpkg-shlibdeps

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB failed"
    exit 1
fi
debs=("$scratch"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    cat "$scratch/cpack.log"
    echo "FAIL: expected one .deb, found: ${debs[*]}"
    exit 1
fi
deb=${debs[0]}

echo "--- dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = quillnest ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = editors ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "Maintainer is not 'Name <address>': '$(field Maintainer)'"
# Depends is a comma-separated list; compare whole package names, not substrings.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for p in libqt6widgets6 libqt6svg6 libtidy5deb1 fonts-ipafont-gothic qt6-translations-l10n; do
    grep -qx "$p" <<<"$depends" || fail "Depends lacks $p"
done
[ "$(field Recommends)" = xdg-utils ] || fail "Recommends is '$(field Recommends)', not xdg-utils"
twice=$(sort <<<"$depends" | uniq -d | paste -sd " ")
[ -z "$twice" ] || fail "Depends names more than once: $twice"

echo "--- dpkg-deb -c $(basename "$deb")"
contents=$(dpkg-deb -c "$deb")
echo "$contents"
paths=$(awk '{print $6}' <<<"$contents")
expected=(
    ./usr/bin/quillnest
    ./usr/libexec/quillnest/quillnest-check
    "./usr/share/applications/$id.desktop"
    "./usr/share/metainfo/$id.metainfo.xml"
    ./usr/share/icons/hicolor/scalable/apps/quillnest.svg
    ./usr/share/doc/quillnest/copyright
)
for size in "${sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/quillnest.png")
done
for f in "${expected[@]}"; do
    grep -qx -- "$f" <<<"$paths" || fail "package lacks $f"
done
outside=$(grep -v '^\./$' <<<"$paths" | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
! grep -q '^\./usr/local/' <<<"$paths" || fail "files under /usr/local"
grep -E '^-r.x' <<<"$contents" | grep -q ' \./usr/bin/quillnest$' || fail "the program is not executable"
grep -E '^-r.x' <<<"$contents" | grep -q ' \./usr/libexec/quillnest/quillnest-check$' ||
    fail "the page check's program is not executable"

dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quillnest/copyright |
    grep -q '^License: Expat$' || fail "the copyright file does not give the MIT (Expat) licence"

[ "$failures" -eq 0 ] || exit 1
echo "Debian package: OK"
