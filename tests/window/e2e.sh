#!/usr/bin/env bash
# End to end: the built program in a fresh folder of its own, on an Xvfb
# screen, logged in with the initial password by the in-process driver.
#
#   e2e.sh VELMORA DRIVER_SO INITIAL_DB ARTEFACT_DIR
#
# Leaves the screenshots (start, login dialog, logged in; window and whole
# screen) in ARTEFACT_DIR for a person to look at.
set -euo pipefail
velmora="$1" driver="$2" initial_db="$3" out="$4"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cp "$velmora" "$work/velmora"

# Three stored connections (loopback addresses nobody answers on), written
# the way the program keys its file.
cp "$initial_db" "$work/rdp.db"
bash "$(dirname "$0")/../../tools/keyed-sql.sh" "$work/rdp.db" <<'SQL'
insert into connects(orderid,biaoshi,ip,duankou,yonghu,mima,changdu,kuandu,yanse,isconsole,
  ys_cipan,ys_dayinji,ys_chuankou,ys_zhinengka,edittime)
values (0,'办公室','127.0.0.1',3389,'admin','x',1024,768,16,0,1,0,0,0,'2014-02-01 10:00:00'),
       (1,'机房服务器','127.0.0.2',3390,'root','x',1280,1024,24,1,1,1,0,0,'2014-02-01 10:00:00'),
       (2,'测试机','127.0.0.3',3389,'test','x',800,600,16,0,0,0,0,0,'2014-02-01 10:00:00');
SQL

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

status=0
VELMORA_E2E_OUT="$out" timeout 60 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  env LD_PRELOAD="$driver" "$work/velmora" > "$out/velmora.log" 2>&1 || status=$?

cat "$out/driver.log" 2>/dev/null || true
[ "$status" -eq 0 ] || { echo "velmora exited with $status"; cat "$out/velmora.log"; exit 1; }
grep -qx "done" "$out/driver.log"
grep -qx "tabs 3" "$out/driver.log"
grep -qx "buttons 11" "$out/driver.log"
for shot in 1-start-window login-dialog-window 2-logged-in-window 2-logged-in-screen 3-tab-menu-screen; do
  [ -s "$out/$shot.png" ] || { echo "missing $shot.png"; exit 1; }
done
# The files the program provisions for itself, and the tab order it saved.
[ -s "$work/sqlite3.so" ]
echo "screenshots in $out"
