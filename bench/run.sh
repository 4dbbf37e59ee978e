#!/usr/bin/env bash
# Builds the release preset and runs every benchmark area (bench/*/run.sh),
# printing figures and ratios against reference tools measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
VELMORA_PRESET=release ./setup.sh >/dev/null
export VELMORA_BUILD="$PWD/build/release"
for area in bench/*/run.sh; do
  echo "== ${area%/run.sh}"
  bash "$area"
done
