#!/usr/bin/env bash
# The Debian package as cpack makes it: lintian finds no error in it.
set -euo pipefail
build="$1"
out=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/velmora_*.deb)
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
echo "$report"
if grep -q '^E: ' <<< "$report"; then echo "FAIL: lintian errors"; exit 1; fi
echo "1 passed, 0 failed"
