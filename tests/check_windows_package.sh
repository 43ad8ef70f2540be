#!/usr/bin/env bash
# Checks the Windows zip and installer made by the windows_package target:
#   check_windows_package.sh <build-dir> <package-name>
# every DLL the program and its plugins load is in the zip or is Windows' own,
# the licences are there, the unpacked program starts under Wine with nothing
# but its own folder, and the installer installs for the user and uninstalls.
set -euo pipefail
build=$1
name=$2
zip=$build/$name.zip
setup=$build/$name-setup.exe
wine=/usr/lib/wine/wine64
export WINEPREFIX=${QUILLNEST_WINEPREFIX:?} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$zip" ] || fail "no $zip"
[ -f "$setup" ] || fail "no $setup"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
app=$work/$name
for file in quillnest.exe quillnest-check.exe libtidy.dll qt.conf LICENSE.txt \
            platforms/qwindows.dll styles/qwindowsvistastyle.dll translations/qtbase_ja.qm \
            licenses/THIRD-PARTY.txt licenses/Qt-LGPL-3.0.txt licenses/tidy-copyright.txt \
            licenses/PCRE2-LICENCE.txt; do
    [ -f "$app/$file" ] || fail "$file missing from the zip"
done
grep -q "MIT License" "$app/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
grep -q "6.4.2" "$app/licenses/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt does not name Qt's version"
grep -q "tidy-html5" "$app/licenses/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt does not name libtidy"
grep -q "^License: tidy" "$app/licenses/tidy-copyright.txt" || fail "tidy-copyright.txt is not tidy's licence"
# The installer's licence page wraps by itself: its text is LICENSE's, word for
# word, with each paragraph on one line and an empty line between two.
page=$build/licence-page.txt
[ -f "$page" ] || fail "no $page"
words() { tr -s ' \r\n' '\n\n\n' < "$1"; }
[ "$(words "$page")" = "$(words "$app/LICENSE.txt")" ] || fail "the licence page is not LICENSE's text"
[ -z "$(tr -d '\r' < "$page" | awk 'NR % 2 == 0 && $0 != ""')" ] ||
    fail "a paragraph of the licence page spans several lines"

# Each import is shipped or is one of Windows' own DLLs.
system32=$WINEPREFIX/drive_c/windows/system32
while IFS= read -r binary; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ {print $3}'); do
        if [ -n "$(find "$app" -maxdepth 1 -iname "$dll" -print -quit)" ]; then continue; fi
        case "$dll" in api-ms-win-*) continue ;; esac
        [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
            fail "$(basename "$binary") needs $dll, which is neither shipped nor Windows' own"
    done
done < <(find "$app" -iname '*.exe' -o -iname '*.dll')

# The page check's program, from the unpacked folder alone, checks a page.
report=$("$wine" "$app/quillnest-check.exe" <<<'<title>t</title><p>x' 2>/dev/null) ||
    fail "quillnest-check.exe failed: $report"
grep -q $'^M\twarning\t1\t1\tMISSING_DOCTYPE\t' <<<"$report" ||
    fail "quillnest-check.exe did not report the missing doctype: $report"
[ "$(tail -n 1 <<<"$report")" = D ] || fail "quillnest-check.exe did not finish: $report"

# A window program: the GUI subsystem (2), so no console opens beside it.
subsystem=$(x86_64-w64-mingw32-objdump -p "$app/quillnest.exe" | awk '$1 == "Subsystem" {print $2}')
[ "$subsystem" = 00000002 ] || fail "quillnest.exe has subsystem $subsystem, not the Windows GUI"
# Its manifest lets it take paths past MAX_PATH.
grep -aq '<ws2:longPathAware>true</ws2:longPathAware>' "$app/quillnest.exe" ||
    fail "quillnest.exe carries no longPathAware manifest"

# Started from the unpacked folder alone, on a display of its own with the
# Windows platform it ships, it keeps running (a missing DLL or plugin ends it
# at once); then it is stopped.
cat > "$work/start.sh" <<'START'
"$1" "$2" -platform windows </dev/null >"$3" 2>&1 &
program=$!
sleep 8
kill -0 "$program" 2>/dev/null || exit 1
kill "$program"
START
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/start.sh" "$wine" "$app/quillnest.exe" \
    "$work/run.log" || { cat "$work/run.log"; fail "quillnest.exe ended at start"; }
/usr/lib/wine/wineserver -k 2>/dev/null || true

# The registry as the installer and the uninstaller leave it: "Open with" for
# .html and .htm, never the default, which stays the program the user chose.
reg() { "$wine" reg "$@" </dev/null 2>/dev/null | tr -d '\r'; }
classes='HKCU\Software\Classes'
app_key="$classes\Applications\quillnest.exe"
reg add "$classes\.html" /ve /d otherpage.file /f >/dev/null
default_of_html() { reg query "$classes\.html" /ve | awk '/REG_SZ/ {print $NF}'; }

# The keys the installer may make, and which of them are there before it runs:
# the uninstaller leaves those as they were and takes the others.
made_keys=("$classes\.html\OpenWithList" "$classes\.htm\OpenWithList" "$classes\.htm"
           "$classes\Applications")
existed=()
for key in "${made_keys[@]}"; do
    if "$wine" reg query "$key" </dev/null >/dev/null 2>&1; then existed+=("$key"); fi
done
# The program's own folder, with a folder it empties and a copy of the user's.
local_app_data=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -ipath '*/appdata/local' -print -quit)
[ -n "$local_app_data" ] || fail "no AppData\Local in the Wine prefix"
state=$local_app_data/Quillnest
rm -rf "$state"
mkdir -p "$state/discarded" "$state/unreadable"
echo "text the user wrote" > "$state/unreadable/left.copy"

# Per user, without administrator rights, and gone again after the uninstaller.
target='C:\users\Public\quillnest-package-check'
unix_target=$WINEPREFIX/drive_c/users/Public/quillnest-package-check
rm -rf "$unix_target"
"$wine" "$setup" /S "/D=$target" </dev/null >/dev/null 2>&1 || fail "the installer failed"
for file in quillnest.exe uninstall.exe Qt6Core.dll platforms/qwindows.dll; do
    [ -f "$unix_target/$file" ] || fail "$file not installed"
done
shortcut=$(find "$WINEPREFIX/drive_c/users" -ipath '*start menu/programs/quillnest.lnk' -print -quit)
[ -n "$shortcut" ] || fail "no Start-menu entry"
reg query "$app_key\shell\open\command" /ve | grep -qiF "\"$target\\quillnest.exe\" \"%1\"" ||
    fail "no open command for quillnest.exe: $(reg query "$app_key\shell\open\command" /ve)"
for type in .html .htm; do
    reg query "$app_key\SupportedTypes" /v "$type" | grep -qF "$type" || fail "$type is not a supported type"
    reg query "$classes\\$type\OpenWithList\quillnest.exe" >/dev/null ||
        fail "quillnest.exe is not in the Open with list of $type"
done
[ "$(default_of_html)" = otherpage.file ] || fail "the installer changed the default of .html"
"$wine" "$unix_target/uninstall.exe" /S _?="$target" </dev/null >/dev/null 2>&1 || fail "uninstaller failed"
# Run in place (_?=), the uninstaller cannot remove itself nor so its folder.
rm -f "$unix_target/uninstall.exe"
rmdir "$unix_target" 2>/dev/null || fail "left behind: $(find "$unix_target" | head -5)"
[ ! -e "$shortcut" ] || fail "the Start-menu entry stayed"
! "$wine" reg query "$app_key" </dev/null >/dev/null 2>&1 || fail "$app_key stayed"
for type in .html .htm; do
    ! "$wine" reg query "$classes\\$type\OpenWithList\quillnest.exe" </dev/null >/dev/null 2>&1 ||
        fail "quillnest.exe stayed in the Open with list of $type"
done
[ "$(default_of_html)" = otherpage.file ] || fail "the uninstaller took the default of .html"
for key in "${made_keys[@]}"; do
    [[ " ${existed[*]} " == *" $key "* ]] && continue
    ! "$wine" reg query "$key" </dev/null >/dev/null 2>&1 || fail "the uninstaller left $key"
done
[ ! -e "$state/discarded" ] || fail "the uninstaller left the empty folder discarded"
[ -f "$state/unreadable/left.copy" ] || fail "the uninstaller deleted a copy of the user's text"
rm -rf "$state"
reg delete "$classes\.html" /f >/dev/null
echo "PASS: the zip and the installer of $name"
