#!/usr/bin/env bash
# What a session host taken over costs the window. Needs VELMORA_BUILD (a
# build directory); bench/run.sh sets it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${VELMORA_BUILD:-$here/../../build/release}"
bench="$build/bench/hostile/hostilebench"
[ -x "$bench" ] || { echo "hostilebench not built in $build" >&2; exit 1; }
"$bench"
