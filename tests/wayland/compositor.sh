#!/bin/sh
# Runs a test under a headless Wayland compositor of its own, with Qt's
# Wayland platform: sway, which offers the shortcuts-inhibit protocol and
# binds Alt+Tab and Super+A to touch a file in the compositor's folder, or
# weston 10, which does not offer it.
#   compositor.sh sway|weston TEST [ARGS...]
set -eu
kind=$1
shift
dir=$(mktemp -d)
chmod 700 "$dir"
# Neither compositor runs as root (sway refuses to): then as nobody.
as_user=""
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$dir"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
export XDG_RUNTIME_DIR="$dir"
case "$kind" in
sway)
  printf 'bindsym Mod1+Tab exec touch %s/alt-tab\nbindsym Mod4+a exec touch %s/super-a\n' \
    "$dir" "$dir" >"$dir/config"
  chmod 644 "$dir/config"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    $as_user sway -c "$dir/config" >"$dir/log" 2>&1 &
  ;;
weston)
  $as_user weston --backend=headless-backend.so --socket=wayland-1 >"$dir/log" 2>&1 &
  ;;
*)
  echo "unknown compositor $kind" >&2
  exit 2
  ;;
esac
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
socket=""
for _ in $(seq 300); do
  socket=$(cd "$dir" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1) || true
  [ -n "$socket" ] && [ -S "$dir/$socket" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if [ -z "$socket" ]; then
  echo "$kind did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland VELMORA_COMPOSITOR=$kind \
  VELMORA_COMPOSITOR_DIR=$dir "$@"
