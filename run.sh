#!/usr/bin/env bash
# Installs what is missing, builds the program alone (the window, the session
# host and what they load: no tests, benchmarks or test servers) in Release,
# and starts Velmora with the given arguments (files relative to where it was
# called from).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh" release velmora velmora-rdphost
exec "$here/build/release/app/velmora" "$@"
