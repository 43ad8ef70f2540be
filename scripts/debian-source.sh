#!/usr/bin/env bash
# Fetches Debian's source package PACKAGE at VERSION, with Debian's patches,
# and unpacks it into WORK/DIR: debian-source.sh PACKAGE VERSION WORK DIR.
# The package lists are kept in WORK, so the machine's apt configuration stays
# as it is. Every archive the machine installs from is asked, security updates
# included: the version installed may come from any of them.
set -euo pipefail
package=$1 version=$2 work=$3 dir=$4
lists=$work/apt
mkdir -p "$lists/lists/partial" "$lists/sources"
{
    awk '/^URIs:/ {uri = $2} /^Suites:/ {for (i = 2; i <= NF; i++) print "deb-src " uri " " $i " main"}' \
        /etc/apt/sources.list.d/debian.sources 2>/dev/null || true
    awk '$1 == "deb" {$1 = "deb-src"; print}' /etc/apt/sources.list 2>/dev/null || true
} > "$lists/sources/$package.list"
apt_private=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$lists/sources"
             -o Dir::State::Lists="$lists/lists")
apt-get "${apt_private[@]}" update >&2
(cd "$work" && apt-get "${apt_private[@]}" source --download-only "$package=$version" >&2)
(cd "$work" && dpkg-source --no-check -x "${package}"_*.dsc "$dir" >&2)
