#!/usr/bin/env bash
# The quick switcher over 1,000 connections: the time from a key typed to
# the list filtered and painted, per key, for queries of titles (Chinese
# and Latin), addresses, users and full-width digits.
# Goal: every key under 16 ms (one frame). VELMORA_SWITCH_ROWS to change.
set -euo pipefail
export QT_QPA_PLATFORM=offscreen
"$VELMORA_BUILD/bench/switcher/switcherbench" "${VELMORA_SWITCH_ROWS:-1000}" 2>/dev/null |
  sed 's/^/switcher_/'
