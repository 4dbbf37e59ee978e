#!/usr/bin/env bash
# Start-up and quitting of the whole program, watched from outside on an Xvfb
# display (launchbench), beside Remmina where it is installed (run the same
# way, its connections as files); medians of LAUNCHBENCH_ROUNDS rounds, the
# programs interleaved.
#   launch to the main window with 1 and with 1,000 stored connections
#   the login to 1,000 tabs (Velmora only): the dialog, then typing to the
#     dialog gone; the key derivation and the load itself from tabsbench;
#     usable = launch + dialog + key + load (typing is the user's time)
#   quitting with 5 sessions stuck in their connect (a server that accepts
#     and never answers), and with those 5 hosts stopped as well: until every
#     process is gone; xfreerdp beside it (5 processes ended by SIGTERM)
# Needs VELMORA_BUILD (a release build directory); bench/run.sh sets it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${VELMORA_BUILD:-$here/../../build/release}"
bench="$build/bench/launch/launchbench"
[ -x "$bench" ] || { echo "launchbench not built in $build (needs libxcb-xtest0-dev)" >&2; exit 0; }
rounds="${LAUNCHBENCH_ROUNDS:-5}"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-launchbench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/config" XDG_DATA_HOME="$tmp/home/data"
export XDG_CACHE_HOME="$tmp/home/cache" XDG_RUNTIME_DIR="$tmp/run" WLOG_LEVEL=OFF
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

exec {fd}> "$tmp/display"
Xvfb -displayfd "$fd" -noreset -nolisten tcp -screen 0 1280x1024x24 > /dev/null 2>&1 &
pids+=($!)
exec {fd}>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"

# A server that accepts and never answers.
exec {silent}< <(python3 -c '
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
print(s.getsockname()[1], flush=True)
held = []
while True: held.append(s.accept()[0])')
pids+=($!)
read -r -t 10 port <&"$silent"

# Velmora in application folders of its own, with N stored connections.
sql() { sqlcipher "$1/rdp.db" "PRAGMA key='480917'; PRAGMA cipher='aes-128-cbc';
  PRAGMA kdf_iter=64000; PRAGMA cipher_page_size=1024; $2" > /dev/null 2>&1; }
velmora_folder() { # folder rows address port
  mkdir -p "$1"
  cp "$build/app/velmora" "$build/app/velmora-rdphost" "$1/"
  "$bench" -- "$1/velmora" > /dev/null 2>&1 # provisions the engine and rdp.db
  sql "$1" "insert into connects(orderid,biaoshi,ip,duankou,yonghu,mima,changdu,kuandu,yanse,
    isconsole,ys_cipan,ys_dayinji,ys_chuankou,ys_zhinengka,edittime)
    with recursive n(i) as (select 0 union all select i+1 from n where i+1 < $2)
    select i+1, '服务器 ' || i, '$3', $4, 'administrator', 'secret', 1024, 768, 32, 0, 0, 0, 0,
    0, '2014-02-01 10:00:00' from n;"
}
velmora_folder "$tmp/v1" 1 10.0.0.1 3389
velmora_folder "$tmp/v1000" 1000 10.0.0.1 3389
velmora_folder "$tmp/v5" 5 127.0.0.1 "$port"

remmina_home() { # folder rows
  mkdir -p "$1/data/remmina" "$1/config/remmina"
  for i in $(seq "$2"); do
    printf '[remmina]\nname=server %d\nprotocol=RDP\nserver=10.0.%d.%d\nusername=administrator\ngroup=\n' \
      "$i" $((i / 256)) $((i % 256)) > "$1/data/remmina/c$i.remmina"
  done
}
have_remmina=0
if command -v remmina > /dev/null && [ -e /usr/lib/x86_64-linux-gnu/remmina/plugins/remmina-plugin-rdp.so ]; then
  have_remmina=1
  remmina_home "$tmp/r1" 1
  remmina_home "$tmp/r1000" 1000
fi
remmina_run() { # home, launchbench arguments
  local h=$1; shift
  XDG_DATA_HOME="$h/data" XDG_CONFIG_HOME="$h/config" "$bench" "$@" -- remmina 2>/dev/null
}

# The toolbar's login button, then its connect-all button (80-pixel buttons).
login=(--login 480917 --at 40,40)
for round in $(seq "$rounds"); do
  "$bench" -- "$tmp/v1/velmora" 2>/dev/null >> "$tmp/velmora_1.$round" || true
  ((have_remmina)) && { remmina_run "$tmp/r1" >> "$tmp/remmina_1.$round" || true; }
  "$bench" "${login[@]}" -- "$tmp/v1000/velmora" 2>/dev/null >> "$tmp/velmora_1000.$round" || true
  QT_QPA_PLATFORM=offscreen "$build/bench/tabs/tabsbench" 1000 2>/dev/null |
    awk -F': ' '/^key_derivation_ms|^load_after_key_ms/ { s += $2 } END { print "key_and_load_ms: " s }' \
    >> "$tmp/velmora_1000.$round"
  ((have_remmina)) && { remmina_run "$tmp/r1000" >> "$tmp/remmina_1000.$round" || true; }
  for how in quit stop; do
    flag=$([ "$how" = stop ] && echo --stop || true)
    "$bench" "${login[@]}" --click 600,40 --wait-processes 5 --settle 300 $flag --quit \
      -- "$tmp/v5/velmora" 2>/dev/null | grep -E '^(processes|gone_ms):' |
      sed "s/^/${how}_/" >> "$tmp/velmora_5.$round" || true
  done
  # xfreerdp: five processes in their connect, ended as a desktop ends them.
  xp=()
  for _ in 1 2 3 4 5; do
    xfreerdp /v:127.0.0.1:"$port" /u:u /p:p /cert:ignore > /dev/null 2>&1 &
    xp+=($!)
  done
  sleep 1
  python3 - "${xp[@]}" >> "$tmp/xfreerdp_5.$round" <<'EOF'
import os, signal, sys, time
pids = [int(p) for p in sys.argv[1:]]
t = time.monotonic()
for p in pids: os.kill(p, signal.SIGTERM)
left = set(pids)
while left and time.monotonic() - t < 10:
    for p in list(left):
        try:
            with open("/proc/%d/stat" % p) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z": left.discard(p)
        except FileNotFoundError:
            left.discard(p)
    time.sleep(0.002)
print("quit_gone_ms: %.1f" % ((time.monotonic() - t) * 1000))
EOF
  kill -9 "${xp[@]}" 2>/dev/null || true
  wait "${xp[@]}" 2>/dev/null || true
done

median() { cat "$tmp/$1".* 2>/dev/null | awk -v k="$2:" '$1 == k { print $2 }' | sort -g |
  awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
show() { # name file key
  local v; v=$(median "$2" "$3")
  [ -n "$v" ] && echo "$1: $v"
  echo "$1: ${v:-}" >> "$tmp/figures"
}
show velmora_launch_1_ms velmora_1 window_ms
show velmora_launch_1000_ms velmora_1000 window_ms
show velmora_login_dialog_ms velmora_1000 dialog_ms
show velmora_login_typed_to_dialog_gone_1000_ms velmora_1000 login_ms
show velmora_key_and_load_1000_ms velmora_1000 key_and_load_ms
show velmora_quit_5_stuck_processes velmora_5 quit_processes
show velmora_quit_5_stuck_gone_ms velmora_5 quit_gone_ms
show velmora_quit_5_stopped_gone_ms velmora_5 stop_gone_ms
show xfreerdp_quit_5_stuck_gone_ms xfreerdp_5 quit_gone_ms
if ((have_remmina)); then
  show remmina_launch_1_ms remmina_1 window_ms
  show remmina_launch_1000_ms remmina_1000 window_ms
else
  echo "remmina: not installed (remmina, remmina-plugin-rdp), skipped"
fi
awk -F': ' '{ v[$1] = $2 } END {
  u = v["velmora_launch_1000_ms"] + v["velmora_login_dialog_ms"] + v["velmora_key_and_load_1000_ms"]
  printf "velmora_usable_1000_with_login_ms: %.1f  (launch + login dialog + key + 1,000 tabs)\n", u
  if (v["remmina_launch_1000_ms"] > 0)
    printf "ratio_usable_1000_vs_remmina: %.2f  (goal <= 1.2)\n", u / v["remmina_launch_1000_ms"]
  if (v["remmina_launch_1_ms"] > 0)
    printf "ratio_launch_1_vs_remmina: %.2f  (goal <= 1)\n", v["velmora_launch_1_ms"] / v["remmina_launch_1_ms"]
  if (v["xfreerdp_quit_5_stuck_gone_ms"] > 0)
    printf "ratio_quit_5_stuck_vs_xfreerdp: %.2f\n", v["velmora_quit_5_stuck_gone_ms"] / v["xfreerdp_quit_5_stuck_gone_ms"]
}' "$tmp/figures"
