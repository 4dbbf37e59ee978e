#!/usr/bin/env bash
# The README's picture: the built program on an Xvfb screen, logged in, four
# stored connections as tabs, the first one connected to a local RDP server
# (FreeRDP's shadow server on loopback) when the test scripts provide one.
#
#   tools/screenshot.sh [OUT.png]        default: docs/screenshot.png
#
# VELMORA_BUILD names an existing build folder to take the program from
# (default build/screenshot, configured and built here as a release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/screenshot.png}")
build=${VELMORA_BUILD:-$root/build/screenshot}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" --target velmora velmora-rdphost velmora_initial_db > /dev/null
cmake -S "$root/tools/screenshot" -B "$build/screenshot-driver" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build/screenshot-driver" > /dev/null
velmora=$(find "$build/app" -maxdepth 1 -type f -name velmora -perm -u+x | head -1)
host="$(dirname "$velmora")/velmora-rdphost"
driver="$build/screenshot-driver/libvelmora_shot_driver.so"
initial_db="$build/generated/rdp.db"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-shot.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    # The server script stops when its input closes; a signal to the coproc
    # shell would wait on its foreground child.
    [ -n "${SERVER[1]:-}" ] && eval "exec ${SERVER[1]}>&-"
    for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A local RDP server for the first tab, when the test scripts have one.
port=3389 connect=0
shadow="$root/tests/rdp/shadow-server.sh"
if [ -x "$shadow" ] || [ -f "$shadow" ]; then
  coproc SERVER { bash "$shadow" velmora 'Velmora-2014' 1024x768; }
  server_pid=$SERVER_PID
  if read -r -t 30 ready display port <&"${SERVER[0]}" && [ "$ready" = READY ]; then
    # Something to see on the remote desktop.
    font=$(fc-match -f '%{file}' 'Noto Sans CJK SC')
    convert -size 1024x768 gradient:'#3f86c6-#0f355a' -font "$font" -pointsize 40 \
      -fill white -gravity NorthWest -annotate +60+110 '远程桌面 127.0.0.1' \
      -pointsize 22 -annotate +62+175 'FreeRDP shadow server' "$work/desktop.png"
    DISPLAY=":$display" display -window root "$work/desktop.png" || true
    connect=1
  else
    echo "the shadow server did not start; the picture shows no session" >&2
  fi
else
  echo "no shadow server script; the picture shows no session" >&2
fi

# The program and the session host it starts for every connected tab.
cp "$velmora" "$host" "$work/"
cp "$initial_db" "$work/rdp.db"
bash "$root/tools/keyed-sql.sh" "$work/rdp.db" <<SQL
insert into connects(orderid,biaoshi,ip,duankou,yonghu,mima,changdu,kuandu,yanse,isconsole,
  ys_cipan,ys_dayinji,ys_chuankou,ys_zhinengka,edittime)
values (0,'办公室','127.0.0.1',$port,'velmora','Velmora-2014',1024,768,24,0,1,0,0,0,
        '2014-02-01 10:00:00'),
       (1,'机房服务器','127.0.0.2',3389,'root','x',1280,1024,24,1,1,1,0,0,'2014-02-01 10:00:00'),
       (2,'测试机','127.0.0.3',3389,'test','x',800,600,16,0,0,0,0,0,'2014-02-01 10:00:00'),
       (3,'财务报表','127.0.0.4',3390,'admin','x',1024,768,16,0,1,0,0,1,'2014-02-01 10:00:00');
SQL

mkdir -p "$(dirname "$out")" "$work/home" "$work/run" "$work/config"
chmod 700 "$work/run"
rm -f "$out" "$out.log"
HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" \
VELMORA_SHOT_OUT="$out" VELMORA_SHOT_CONNECT=$connect \
  timeout 90 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  env -u QT_QPA_PLATFORM LD_PRELOAD="$driver" "$work/velmora" > "$work/velmora.log" 2>&1 || {
    cat "$work/velmora.log" "$out.log" 2>/dev/null >&2
    echo "the program did not end cleanly" >&2
    exit 1
  }
cat "$out.log"
rm -f "$out.log"
[ -s "$out" ] || { echo "no picture was saved" >&2; exit 1; }
echo "saved $out"
