#!/bin/sh
# A browser for the tests, run by xdg-open through $BROWSER: notes the address
# it was given and keeps the page's bytes and mode before the program that
# wrote them ends and removes them.
set -eu
record=${QUILLNEST_BROWSER_RECORD:?}
path=${1#file://}
cp "$path" "$record.page.tmp"
stat -c %a "$path" >"$record.mode"
stat -c %a "$(dirname "$path")" >"$record.folder"
mv "$record.page.tmp" "$record.page"
printf '%s\n' "$1" >"$record.url.tmp"
mv "$record.url.tmp" "$record.url"
