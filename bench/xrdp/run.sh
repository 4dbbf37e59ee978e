#!/usr/bin/env bash
# Files through the clipboard against a real xrdp server on loopback, both
# ways, and the throughput of a large file each way beside xfreerdp's local
# to remote copy of the same file into the same session.
#
# Needs root (a throwaway local user logs in through PAM), xrdp, xorgxrdp,
# Xvfb, xclip, xfreerdp and, for files pasted into the session, fusermount
# (Debian's fuse package: xrdp's channel server shows pasted files through
# FUSE). Without root or xrdp it says so and does nothing. Everything it
# starts is stopped on exit; the user and its home (in the run's temporary
# folder) are removed again.
# Needs VELMORA_BUILD (a build directory with bench/xrdp/xrdpdriver);
# XRDP_TRIAL_MB sets the large file's size (default 1024).
# XRDP_TRIAL=monitors instead: full screen over two local monitors, and on a
# screen of twice the pixels, as the session's RandR sees it (monitors.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${VELMORA_BUILD:-$root/build/release}"
driver="$build/bench/xrdp/xrdpdriver"
big_mb="${XRDP_TRIAL_MB:-1024}"
trial="${XRDP_TRIAL:-clipboard}"
case "$trial" in
  clipboard) needs="Xvfb xclip xfreerdp cmp" ;;
  monitors) needs="xrandr" ;;
  *) echo "XRDP_TRIAL: clipboard or monitors" >&2; exit 2 ;;
esac

skip() { echo "xrdp trial skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root (a throwaway user logs in through PAM)"
for c in xrdp xrdp-sesman useradd chpasswd setsid $needs; do
  command -v "$c" > /dev/null || skip "$c not installed (apt-get install xrdp xorgxrdp xvfb xclip freerdp2-x11 x11-xserver-utils)"
done
[ -x /usr/lib/xorg/Xorg ] && [ -e /usr/lib/xorg/modules/drivers/xrdpdev_drv.so ] ||
  skip "xorgxrdp not installed"
[ -x "$driver" ] || { echo "xrdpdriver not built in $build" >&2; exit 1; }
fuse=1
[ -u /bin/fusermount ] || [ -u /usr/bin/fusermount ] || fuse=0

free_port() { # a TCP port nothing listens on, on loopback
  local p
  while :; do
    p=$((20000 + RANDOM % 20000))
    ss -Htln "( sport = :$p )" | grep -q . || { echo "$p"; return; }
  done
}

tmp=$(mktemp -d /tmp/velmora-xrdp.XXXXXX)
chmod 755 "$tmp" # the session user's home is inside
user="vxrdp$$"
pass="Vx-$(head -c 12 /dev/urandom | base64 | tr -d '/+=')1"
pids=()
had_run_dir=0
[ -d /run/xrdp ] && had_run_dir=1
user_made=0
cleanup() {
  set +e
  [ -n "${DRV_PID:-}" ] && kill "$DRV_PID" 2> /dev/null
  for p in "${pids[@]}"; do kill -- "-$p" 2> /dev/null || kill "$p" 2> /dev/null; done
  if ((user_made)); then
    # The session's processes (Xorg, the channel server, the window manager).
    for p in $(pgrep -u "$user"); do kill "$p" 2> /dev/null; done
    sleep 1
    for p in $(pgrep -u "$user"); do kill -9 "$p" 2> /dev/null; done
    grep -q " $tmp/home/thinclient_drives " /proc/mounts && umount -l "$tmp/home/thinclient_drives"
    # An Xorg that had to be killed leaves its display's lock and socket.
    [ -n "${sdisp:-}" ] && ! pgrep -u "$user" > /dev/null && rm -f "/tmp/.X${sdisp#:}-lock" "/tmp/.X11-unix/X${sdisp#:}"
    userdel "$user" 2> /dev/null
  fi
  wait 2> /dev/null
  ((had_run_dir)) || rm -rf /run/xrdp
  rm -rf "$tmp"
}
trap cleanup EXIT

port=$(free_port)
# xrdp asks sesman at the port of the installed sesman.ini, whatever its own
# configuration: the same port, which must be free.
sesman_port=$(awk -F= '/^ListenPort=/ { p = $2 } END { print p ? p : 3350 }' /etc/xrdp/sesman.ini 2> /dev/null || echo 3350)
! ss -Htln "( sport = :$sesman_port )" | grep -q . ||
  skip "sesman's port $sesman_port is taken (another xrdp running?)"
useradd -M -d "$tmp/home" -s /bin/sh "$user"
user_made=1
mkdir -m 700 "$tmp/home"
chown "$user:" "$tmp/home"
echo "$user:$pass" | chpasswd
as_user() { su -s /bin/sh "$user" -c "$1"; }

# Throwaway configuration: loopback only, TLS, the clipboard and drives
# channels, Xorg through xorgxrdp, a window manager that only waits.
cat > "$tmp/xrdp.ini" << EOF
[Globals]
ini_version=1
fork=true
port=tcp://127.0.0.1:$port
security_layer=tls
crypt_level=high
certificate=
key_file=
ssl_protocols=TLSv1.2, TLSv1.3
allow_channels=true
allow_multimon=true
max_bpp=32
new_cursors=true
use_fastpath=both
[Logging]
LogFile=$tmp/xrdp.log
LogLevel=$([ "$trial" = monitors ] && echo DEBUG || echo INFO)
EnableSyslog=false
[Channels]
rdpdr=true
rdpsnd=false
drdynvc=true
cliprdr=true
rail=false
xrdpvr=false
tcutils=false
[Xorg]
name=Xorg
lib=libxup.so
username=ask
password=ask
ip=127.0.0.1
port=-1
code=20
EOF
cat > "$tmp/sesman.ini" << EOF
[Globals]
ListenAddress=127.0.0.1
ListenPort=$sesman_port
EnableUserWindowManager=false
DefaultWindowManager=$tmp/startwm.sh
ReconnectScript=$tmp/reconnectwm.sh
[Security]
AllowRootLogin=false
MaxLoginRetry=4
AlwaysGroupCheck=false
[Sessions]
X11DisplayOffset=60
MaxSessions=4
KillDisconnected=$([ "$trial" = monitors ] && echo true || echo false)
DisconnectedTimeLimit=0
IdleTimeLimit=0
Policy=$([ "$trial" = monitors ] && echo UBC || echo Default)
[Logging]
LogFile=$tmp/sesman.log
LogLevel=INFO
EnableSyslog=false
[Xorg]
param=/usr/lib/xorg/Xorg
param=-config
param=xrdp/xorg.conf
param=-noreset
param=-nolisten
param=tcp
param=-logfile
param=.xorgxrdp.%s.log
[Chansrv]
FuseMountName=thinclient_drives
FileUmask=077
EnableFuseMount=$( ((fuse)) && echo true || echo false)
[ChansrvLogging]
LogLevel=INFO
EnableSyslog=false
[SessionVariables]
EOF
printf '#!/bin/sh\nexec sleep 100000\n' > "$tmp/startwm.sh"
printf '#!/bin/sh\nexit 0\n' > "$tmp/reconnectwm.sh"
chmod 755 "$tmp/startwm.sh" "$tmp/reconnectwm.sh"

# Each in a process group of its own, so the sessions they start go with them.
setsid xrdp-sesman --nodaemon --config "$tmp/sesman.ini" > "$tmp/sesman.out" 2>&1 &
pids+=($!)
setsid xrdp --nodaemon --port "tcp://127.0.0.1:$port" --config "$tmp/xrdp.ini" > "$tmp/xrdp.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  ss -Htln "( sport = :$port )" | grep -q . && ss -Htln "( sport = :$sesman_port )" | grep -q . && break
  sleep 0.1
done
ss -Htln "( sport = :$port )" | grep -q . || {
  echo "xrdp did not start:" >&2; cat "$tmp/xrdp.out" "$tmp/xrdp.log" >&2; exit 1; }

export WLOG_LEVEL=OFF

# The session's display: its user's newest Xorg.
session_display() {
  local p
  p=$(pgrep -n -u "$user" -x Xorg) || return 1
  tr '\0' '\n' < "/proc/$p/cmdline" | grep -m1 '^:[0-9]*$'
}
in_session() { # runs a command as the session user on its display
  as_user "DISPLAY=$(session_display) XAUTHORITY=$tmp/home/.Xauthority; export DISPLAY XAUTHORITY; $1"
}
wait_for() { # seconds, then a command: true once the command succeeds
  local t=$1; shift
  for _ in $(seq $((t * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

if [ "$trial" = monitors ]; then
  # shellcheck source=bench/xrdp/monitors.sh
  . "$here/monitors.sh"
  exit
fi

# The local desktop.
exec {fd}> "$tmp/local-display"
Xvfb -displayfd "$fd" -noreset -nolisten tcp -screen 0 1280x1024x24 > /dev/null 2>&1 &
pids+=($!)
exec {fd}>&-
for _ in $(seq 100); do [ -s "$tmp/local-display" ] && break; sleep 0.05; done
local_display=":$(cat "$tmp/local-display")"

local_clip() { DISPLAY="$local_display" xclip -selection clipboard "$@"; }
path_of() { # the first file:// URI of a uri-list, as a path
  head -n1 | tr -d '\r' | sed 's|^file://||' | python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read().strip()))'
}
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1e6 / s }'; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# Ours: the session on the local display, driven over its input (its pipes
# copied to plain descriptors: a coprocess's own are not inherited by the
# subshells below).
mkdir -m 700 "$tmp/client"
coproc DRV { env HOME="$tmp/client" XDG_CONFIG_HOME="$tmp/client" XDG_RUNTIME_DIR="$tmp/client" \
  DISPLAY="$local_display" QT_QPA_PLATFORM=xcb "$driver" --server 127.0.0.1 --port "$port" \
  --user "$user" --password "$pass" 2> "$tmp/driver.err"; }
exec {drv_in}>&"${DRV[1]}" {drv_out}<&"${DRV[0]}"
ask() { echo "$1" >&"$drv_in"; read -r -t 30 reply <&"$drv_out" || reply=; echo "${reply#OK }"; }
up=
read -r -t 60 up <&"$drv_out" || true
[ "$up" = connected ] || { echo "velmora did not connect to xrdp:" >&2; tail -20 "$tmp/sesman.log" >&2; exit 1; }
wait_for 20 session_display > /dev/null || { echo "no session display:" >&2; tail -20 "$tmp/sesman.log" >&2; exit 1; }
sdisp=$(session_display)
echo "xrdp_session: display $sdisp, Xorg through xorgxrdp, port $port"
echo "xrdp_fuse: $( ((fuse)) && echo on || echo "off (no setuid fusermount: apt-get install fuse)")"

local_offers_files() { local_clip -o -t TARGETS 2> /dev/null | grep -qx text/uri-list; }
session_offers() { # name: the session's clipboard names that file
  in_session 'xclip -o -selection clipboard -t text/uri-list 2> /dev/null' | grep -q "/$1\$"
}
# Remote to local: the session's clipboard names a file in its home; a
# local paste downloads it. Prints "seconds path".
remote_to_local() {
  local name=$1 t path
  # Local text first, so an earlier offer cannot be taken for this one.
  echo text | local_clip -i > /dev/null 2>&1
  wait_for 10 sh -c "! DISPLAY=$local_display xclip -o -selection clipboard -t TARGETS | grep -qx text/uri-list"
  sleep 1 # the session takes the local text before it copies the file
  for _ in 1 2 3; do
    in_session "echo 'file://$tmp/home/$name' | xclip -selection clipboard -t text/uri-list -i > /dev/null 2>&1"
    wait_for 10 local_offers_files && break
  done
  local_offers_files || { echo "0 no-offer"; return 1; }
  t=$(now)
  path=$(timeout 900 env DISPLAY="$local_display" xclip -selection clipboard -o -t text/uri-list | path_of)
  echo "$(since "$t") $path"
}
# Local to remote: the local clipboard names a local file; the session
# pastes it from the channel server's FUSE folder. Prints its path there.
local_to_remote() {
  local name
  name=$(basename "$1")
  echo "file://$1" | local_clip -t text/uri-list -i > /dev/null 2>&1
  wait_for 30 session_offers "$name" || return 1
  in_session 'xclip -o -selection clipboard -t text/uri-list' | path_of
}
same_in_session() { # session path, local path
  if as_user "cat '$1'" | cmp -s - "$2"; then echo same; else echo DIFFERENT; fi
}

as_user "head -c 20000000 /dev/urandom > $tmp/home/small.bin"
head -c 20000000 /dev/urandom > "$tmp/small-local.bin"
chmod 644 "$tmp/small-local.bin"

# a. remote -> local
if read -r s pasted < <(remote_to_local small.bin) && [ -f "$pasted" ]; then
  cmp -s "$pasted" "$tmp/home/small.bin" && r=same || r=DIFFERENT
  echo "remote_to_local_20MB: $r ($pasted)"
else
  echo "remote_to_local_20MB: no file pasted"
fi

# b. local -> remote
if ((fuse)); then
  if src=$(local_to_remote "$tmp/small-local.bin"); then
    echo "local_to_remote_20MB: $(same_in_session "$src" "$tmp/small-local.bin") ($src)"
  else
    echo "local_to_remote_20MB: the session never offered the file"
  fi
fi

# c. the large file each way: throughput, the window's memory, progress.
# Links under other names, so each trial's offer is told from the last.
bytes=$((big_mb * 1048576))
as_user "head -c $bytes /dev/urandom > $tmp/home/big.bin; ln $tmp/home/big.bin $tmp/home/cancel.bin"
head -c "$bytes" /dev/urandom > "$tmp/big.bin"
chmod 644 "$tmp/big.bin"
for n in cancel xfreerdp; do ln "$tmp/big.bin" "$tmp/$n.bin"; done
ask mark > /dev/null
if read -r s pasted < <(remote_to_local big.bin) && [ -f "$pasted" ]; then
  report=$(ask report)
  cmp -s "$pasted" "$tmp/home/big.bin" && r=same || r=DIFFERENT
  rm -f "$pasted"
  echo "velmora_remote_to_local_${big_mb}MiB: $r in $s s, $(mbps "$bytes" "$s") MB/s; window $report"
else
  echo "velmora_remote_to_local_${big_mb}MiB: no file pasted"
fi
# label file [command...]: the local file copied, pasted in the session and
# compared there, timed; the command's output (the window's report) after.
timed_upload() {
  local label=$1 file=$2 src t r s
  shift 2
  if src=$(local_to_remote "$file"); then
    t=$(now)
    r=$(same_in_session "$src" "$file")
    s=$(since "$t")
    echo "$label: $r in $s s, $(mbps "$bytes" "$s") MB/s${1:+; window $("$@")}"
  else
    echo "$label: the session never offered the file"
  fi
}

if ((fuse)); then
  ask mark > /dev/null
  timed_upload "velmora_local_to_remote_${big_mb}MiB" "$tmp/big.bin" ask report
fi

# Cancelled from the tab once its progress shows: remote to local leaves no
# file in the staging folder, local to remote ends the session's read
# (xrdp 0.9's channel server takes the refused range as the file's end, so
# the read there ends short but without an error).
cancel_when_shown() {
  for _ in $(seq 600); do
    [[ $(ask report) == *bar_shown=1* ]] && { ask cancel; return; }
    sleep 0.1
  done
  echo "no progress shown"
}
ask mark > /dev/null
remote_to_local cancel.bin > "$tmp/cancel-down.out" 2>&1 &
paste_pid=$!
c=$(cancel_when_shown)
wait "$paste_pid" || true
echo "velmora_remote_to_local_cancel: cancel $c; paste gave '$(cut -d' ' -f2- "$tmp/cancel-down.out")'; complete files in staging: $(find "$tmp/client" -type f -name cancel.bin | wc -l); window $(ask report)"
if ((fuse)); then
  ask mark > /dev/null
  if src=$(local_to_remote "$tmp/cancel.bin"); then
    (as_user "cat '$src'" > "$tmp/cancel-up.bin" 2> "$tmp/cancel-up.err"; echo "$?" > "$tmp/cancel-up.rc") &
    read_pid=$!
    c=$(cancel_when_shown)
    wait "$read_pid" || true
    echo "velmora_local_to_remote_cancel: cancel $c; session read ended with status $(cat "$tmp/cancel-up.rc") after $(stat -c %s "$tmp/cancel-up.bin") bytes ($(head -c 200 "$tmp/cancel-up.err" | tr '\n' ' '))"
  fi
fi
ask quit > /dev/null
wait "$DRV_PID" 2> /dev/null || true

# xfreerdp's local to remote copy of the same file into the same session.
if ((fuse)); then
  DISPLAY="$local_display" xfreerdp /v:127.0.0.1:"$port" /u:"$user" /p:"$pass" /cert:ignore \
    +clipboard /w:1024 /h:768 /bpp:32 > "$tmp/xfreerdp.out" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  sleep 5
  timed_upload "xfreerdp_local_to_remote_${big_mb}MiB" "$tmp/xfreerdp.bin"
  kill "$xpid" 2> /dev/null || true
fi
