#!/usr/bin/env bash
# Installs what is missing, builds Qt and libtidy for Windows once (their
# prefixes under /opt are the caches), cross-builds Quillnest for Windows and makes
# build-windows/quillnest-<version>-windows-x64.zip and its installer
# build-windows/quillnest-<version>-windows-x64-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
# The Linux build, whose icon pictures the Windows build takes, has a folder of its own.
BUILD_DIR=${LINUX_BUILD_DIR:-build} bash scripts/build.sh
qt_prefix=$(bash scripts/windows-qt.sh | tail -n 1)
tidy_prefix=$(bash scripts/windows-tidy.sh | tail -n 1)
bash scripts/build-windows.sh "$qt_prefix" "$tidy_prefix"
cmake --build "${BUILD_DIR:-build-windows}" --target windows_package
