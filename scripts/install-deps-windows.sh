#!/usr/bin/env bash
# Installs the Debian 12 packages that building Quillnest for Windows, its
# installer and running its tests under Wine need, beside the Linux ones.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
packages=(
    g++-mingw-w64-x86-64-posix wine64 nsis zip
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
