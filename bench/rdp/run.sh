#!/usr/bin/env bash
# The RDP client against xfreerdp, in one run, on the same local shadow server
# and the same screen (a static plaid plus a small animated corner): time to a
# visible desktop, CPU seconds over a fixed time, peak memory (medians of
# RDPBENCH_ROUNDS rounds), and the ratios.
# Also the memory of 100 never-connected clients. Needs VELMORA_BUILD (a
# release build directory); bench/run.sh sets it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VELMORA_BUILD:-$root/build/release}"
bench="$build/bench/rdp/rdpbench"
seconds="${RDPBENCH_SECONDS:-5}"
[ -x "$bench" ] || { echo "rdpbench not built in $build" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-rdpbench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${SHADOW[1]:-}" ] && eval "exec ${SHADOW[1]}>&-" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export WLOG_LEVEL=OFF HOME="$tmp" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$XDG_CONFIG_HOME"

coproc SHADOW { bash "$root/tests/rdp/shadow-server.sh" bench 'Bench-pass1' 1024x768; }
pids+=("$SHADOW_PID")
ask() { echo "$*" >&"${SHADOW[1]}"; read -r -t 20 reply <&"${SHADOW[0]}"; [ "$reply" = OK ]; }
read -r -t 30 ready display port <&"${SHADOW[0]}"
[ "$ready" = READY ] || { echo "shadow server did not start" >&2; exit 1; }
ask pattern '#c03020' '#2060d0'

# The animated corner on the server's display.
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bench" --animate > "$tmp/animate.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do grep -q animating "$tmp/animate.out" 2>/dev/null && break; sleep 0.05; done
sleep 0.3
ask grab "$tmp/expected.png"

figure() { awk -v k="$1:" '$1 == k { print $2 }' "$2"; }

# Connect times vary run to run (FreeRDP's blocking connect sometimes waits
# out 100 ms per round trip, in both clients): several rounds, medians.
rounds="${RDPBENCH_ROUNDS:-3}"
exec {fd}> "$tmp/client-display"
Xvfb -displayfd "$fd" -noreset -nolisten tcp -screen 0 1024x768x24 > /dev/null 2>&1 &
pids+=($!)
exec {fd}>&-
for _ in $(seq 100); do [ -s "$tmp/client-display" ] && break; sleep 0.05; done
cdisplay=":$(cat "$tmp/client-display")"

for round in $(seq "$rounds"); do
  # Ours, headless.
  "$bench" --server 127.0.0.1 --port "$port" --user bench --password 'Bench-pass1' \
    --width 1024 --height 768 --depth 32 --seconds "$seconds" --expect "$tmp/expected.png" \
    --png "$tmp/last.png" > "$tmp/ours.$round" 2>/dev/null || echo "velmora: round $round failed" >&2
  # xfreerdp on its own Xvfb, watched from that display.
  DISPLAY="$cdisplay" xfreerdp /v:127.0.0.1:"$port" /u:bench /p:'Bench-pass1' /cert:ignore \
    /w:1024 /h:768 /bpp:32 > /dev/null 2>&1 &
  xpid=$!
  DISPLAY="$cdisplay" QT_QPA_PLATFORM=xcb "$bench" --watch "$xpid" --expect "$tmp/expected.png" \
    --seconds "$seconds" > "$tmp/xfreerdp.$round" 2>/dev/null || echo "xfreerdp: round $round failed" >&2
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
done

# Median of each figure over the rounds.
median() { cat "$tmp/$1".* | awk -v k="$2:" '$1 == k { print $2 }' | sort -g |
  awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
for who in ours xfreerdp; do
  names=$(cat "$tmp/$who".* | awk -F: '{ print $1 }' | awk '!seen[$0]++')
  prefix=$([ "$who" = ours ] && echo velmora || echo xfreerdp)
  for n in $names; do echo "${prefix}_$n: $(median "$who" "$n")"; echo "$n: $(median "$who" "$n")" >> "$tmp/$who.txt"; done
done

ratio() {
  local a b
  a=$(figure "$1" "$tmp/ours.txt"); b=$(figure "$1" "$tmp/xfreerdp.txt")
  if [ -n "$a" ] && [ -n "$b" ]; then
    awk -v n="$1" -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "ratio_%s: %.2f\n", n, a / b }'
  fi
}
ratio visible_ms
ratio cpu_seconds
ratio peak_rss_kb

"$bench" --idle-clients 100 2>/dev/null
