#!/usr/bin/env bash
# Installs what is missing, builds, makes the Debian package and installs it
# with apt, as root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[[ $build_dir = /* ]] || build_dir=$PWD/$build_dir
bash scripts/install-deps.sh
bash scripts/build.sh
# Only this build's package, not one left from another version.
rm -f "$build_dir"/quillnest_*.deb
cmake --build "$build_dir" --target package
debs=("$build_dir"/quillnest_*.deb)
bash scripts/apt-get.sh install -y --reinstall "${debs[@]}"
