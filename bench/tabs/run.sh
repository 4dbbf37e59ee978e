#!/usr/bin/env bash
# Tabs after login with the program's own client: time and memory per tab,
# and closing (the tab order in one transaction against one per row).
# Goals: 1,000 tabs under 1 s after the key derivation, under 64 KB per idle
# tab, and time per tab that does not grow with the number of tabs.
# VELMORA_TABS="1000 10000" to choose the sizes.
set -euo pipefail
bench="$VELMORA_BUILD/bench/tabs/tabsbench"
export QT_QPA_PLATFORM=offscreen
declare -A per_tab load
sizes=${VELMORA_TABS:-1000 10000 100000}
for n in $sizes; do
  out=$("$bench" "$n" 2>/dev/null)
  echo "$out" | sed "s/^/tabs_${n}_/" | grep -v "^tabs_${n}_tabs:"
  per_tab[$n]=$(echo "$out" | awk -F': ' '/^load_us_per_tab/ {print $2}')
  load[$n]=$(echo "$out" | awk -F': ' '/^load_after_key_ms/ {print $2}')
done
first=${sizes%% *}
last=${sizes##* }
awk -v a="${per_tab[$first]}" -v b="${per_tab[$last]}" -v l="${load[$first]}" -v f="$first" -v t="$last" 'BEGIN {
  printf "ratio_load_%d_to_1s: %.2f  (goal < 1 for 1000)\n", f, l / 1000
  printf "ratio_per_tab_%d_to_%d: %.2f  (goal about 1: linear growth)\n", t, f, b / a
}'
