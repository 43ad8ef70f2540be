# shellcheck shell=bash
# Shared by the install checks (sourced): scratch directory, failure count, tool check.
# Sourced with one argument, the build directory.

# Exits 77, which CTest reports as skipped, when a tool is not installed.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"
            exit 77
        fi
    done
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

scratch=$(mktemp -d)
# cmake --install and cpack both rewrite the build's install manifest, which a real install
# left behind as its uninstall record: put it back afterwards.
manifest=$1/install_manifest.txt
if [ -f "$manifest" ]; then
    cp -p "$manifest" "$scratch/manifest.saved"
fi
restore_build() {
    if [ -f "$scratch/manifest.saved" ]; then
        cp -p "$scratch/manifest.saved" "$manifest"
    else
        rm -f "$manifest"
    fi
    rm -rf "$scratch"
}
trap restore_build EXIT
