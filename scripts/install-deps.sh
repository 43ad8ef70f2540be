#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Quillnest;
# with "windows", also those for building it for Windows and testing it under Wine.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n libpcre2-dev
    libtidy-dev tidy
    fonts-ipafont-gothic
    xvfb openbox xauth xclip xdg-utils
    dbus-daemon at-spi2-core python3-pyatspi
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev
    python3
    acl file
)
if [ "${1:-}" = windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix wine64 nsis qt6-base-dev-tools)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
bash "$(dirname "$0")/apt-get.sh" update
bash "$(dirname "$0")/apt-get.sh" install -y "${missing[@]}"
