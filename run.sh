#!/usr/bin/env bash
# Installs what is missing, builds, and starts Velmora.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
exec "build/${VELMORA_PRESET:-dev}/app/velmora" "$@"
