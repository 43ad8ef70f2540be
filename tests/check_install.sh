#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks the desktop integration files:
#   check_install.sh <build-dir> <app-id> <icon-size>...
# Exits 77 (skipped) when the validators are not installed.
set -euo pipefail
build=$1 id=$2
shift 2
sizes=("$@")
cmake=${CMAKE_COMMAND:-cmake}

# shellcheck source=tests/install_common.sh
source "${BASH_SOURCE[0]%/*}/install_common.sh" "$build"
require_tools desktop-file-validate appstreamcli

DESTDIR=$scratch "$cmake" --install "$build" --prefix /usr >/dev/null
root=$scratch/usr
desktop=$root/share/applications/$id.desktop
metainfo=$root/share/metainfo/$id.metainfo.xml

for f in "$root/bin/quillnest" "$desktop" "$metainfo" \
    "$root/share/icons/hicolor/scalable/apps/quillnest.svg"; do
    [ -f "$f" ] || fail "not installed: ${f#"$scratch"}"
done
[ -x "$root/bin/quillnest" ] || fail "the program is not executable"
# The page check's process, where the program looks for it, checks a page.
check=$root/libexec/quillnest/quillnest-check
if [ -x "$check" ]; then
    report=$(printf '<title>t</title><p>x' | "$check") || fail "quillnest-check failed"
    grep -q $'^M\twarning\t1\t1\tMISSING_DOCTYPE\t' <<<"$report" ||
        fail "quillnest-check did not report the missing doctype: $report"
    [ "$(tail -n 1 <<<"$report")" = D ] || fail "quillnest-check did not finish: $report"
else
    fail "not installed or not executable: ${check#"$scratch"}"
fi

# A PNG's width and height are the two big-endian words at bytes 16..23.
for size in "${sizes[@]}"; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/quillnest.png
    if [ ! -f "$png" ]; then
        fail "not installed: ${png#"$scratch"}"
        continue
    fi
    read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
    w=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
    h=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    if [ "$w" -ne "$size" ] || [ "$h" -ne "$size" ]; then
        fail "${size}x${size} icon is ${w}x${h}"
    fi
done

if [ -f "$desktop" ]; then
    echo "--- desktop-file-validate"
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
    echo "$out"
    # Hints are advice; warnings and errors are not accepted.
    if grep -Eq ': (warning|error):' <<<"$out"; then
        fail "desktop-file-validate reported problems"
    fi
    entry() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(entry Name)" = Quillnest ] || fail "Name is not Quillnest"
    [ -n "$(entry 'Name\[ja\]')" ] || fail "no Name[ja]"
    [ -n "$(entry 'Comment\[ja\]')" ] || fail "no Comment[ja]"
    [ "$(entry Categories)" = "Development;TextEditor;" ] || fail "Categories: $(entry Categories)"
    [ "$(entry Icon)" = quillnest ] || fail "Icon is not the themed quillnest icon"
    # One file at a time, and offered for HTML pages alone.
    [ "$(entry Exec)" = "quillnest %f" ] || fail "Exec is '$(entry Exec)', not 'quillnest %f'"
    [ "$(entry MimeType)" = "text/html;" ] || fail "MimeType is '$(entry MimeType)', not text/html"
fi

if [ -f "$metainfo" ]; then
    echo "--- appstreamcli validate --no-net"
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate failed"
    grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "project_license is not MIT"
    # The tree check also finds the launchable desktop entry and the icon beside it.
    echo "--- appstreamcli validate-tree --no-net"
    appstreamcli validate-tree --no-net "$scratch" || fail "appstreamcli validate-tree failed"
    grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $id.desktop"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed files and validators: OK"
