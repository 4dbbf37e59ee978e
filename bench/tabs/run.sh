#!/usr/bin/env bash
# Tabs after login with the program's own client: time and memory per tab.
# Goals: 1,000 tabs under 1 s after the key derivation, under 64 KB per idle
# tab, and time per tab that does not grow with the number of tabs.
set -euo pipefail
bench="$VELMORA_BUILD/bench/tabs/tabsbench"
export QT_QPA_PLATFORM=offscreen
declare -A per_tab load
for n in 100 1000 5000; do
  out=$("$bench" "$n" 2>/dev/null)
  echo "$out" | sed "s/^/tabs_${n}_/" | grep -v "^tabs_${n}_tabs:"
  per_tab[$n]=$(echo "$out" | awk -F': ' '/^load_us_per_tab/ {print $2}')
  load[$n]=$(echo "$out" | awk -F': ' '/^load_after_key_ms/ {print $2}')
done
awk -v a="${per_tab[1000]}" -v b="${per_tab[5000]}" -v l="${load[1000]}" 'BEGIN {
  printf "ratio_load_1000_to_1s: %.2f  (goal < 1)\n", l / 1000
  printf "ratio_per_tab_5000_to_1000: %.2f  (goal about 1: linear growth)\n", b / a
}'
