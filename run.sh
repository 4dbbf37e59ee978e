#!/usr/bin/env bash
# Installs what is missing, builds the program alone (the window, the session
# host and what they load: no tests, benchmarks or test servers) in Release,
# and starts Velmora with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh release velmora velmora-rdphost
exec build/release/app/velmora "$@"
