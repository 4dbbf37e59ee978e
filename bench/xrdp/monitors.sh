# shellcheck shell=bash disable=SC2154 # run.sh's variables (tmp, user, port...)
# Sourced by run.sh (XRDP_TRIAL=monitors) once xrdp and sesman are up.
# Full screen as the session sees it: a connection imported from an .rdp
# file, on local monitors given to Qt's offscreen platform (Xvfb 21's
# RandR does not take monitors from xrandr --setmonitor, and Qt does not
# read Xvfb's Xinerama screens as several), connected to a fresh xrdp
# session each time (sesman: one session per connection, ended after it).
# Prints what the session's RandR lists, our windows and a PASS or FAIL
# line per case; XRDP-LIMIT where our windows are right and xrdp received
# the monitors through display control but its session does not list them
# (xrdp 0.9.21 with xorgxrdp 0.9.19 takes only the layout's bounds there).
# On a real desktop instead: MONITORS_QPA=wayland (or xcb) with the
# compositor's outputs laid out as the cases' screens, and MONITORS_NAMES
# mapping its output names to the cases' ("HEADLESS-1:a HEADLESS-2:b").

# The session's monitors as "WxH+X+Y ...", in its order.
session_monitors() {
  in_session 'xrandr --listmonitors' 2> /dev/null |
    awk 'NR > 1 { g = $3; gsub(/\/[0-9]+/, "", g); printf "%s%s", sep, g; sep = " " }'
}
session_screen() { # the session's whole desktop, "WxH"
  in_session 'xrandr' 2> /dev/null | sed -n '1s/.*current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'
}

# The offscreen platform's screens from "name:x,y,w,h ..." (logical pixels).
screens_json() {
  local sep='' out='{"screens": ['
  for one in $1; do
    IFS=, read -r x y w h <<< "${one#*:}"
    out+="$sep{\"name\": \"${one%%:*}\", \"x\": $x, \"y\": $y, \"width\": $w, \"height\": $h,"
    out+=" \"logicalDpi\": 96, \"logicalBaseDpi\": 96}"
    sep=", "
  done
  echo "$out]}"
}

failed=0 limited=0
# name, local screens, the .rdp file's own lines, full screen from the file
# (1) or asked once connected (0), the session's monitors expected, our
# desktop and windows expected ("desktop=WxH screen=x,y,WxH[@ratio] ..."),
# then any environment for the client (QT_SCALE_FACTOR=2).
monitors_case() {
  local name=$1 screens=$2 keys=$3 at_connect=$4 want=$5 want_windows=$6
  shift 6
  local cfg="$tmp/screens-$name.json" file="$tmp/$name.rdp" got='' windows='' desk='' reply
  screens_json "$screens" > "$cfg"
  printf 'full address:s:127.0.0.1:%s\r\nusername:s:%s\r\nscreen mode id:i:%s\r\ndesktopwidth:i:1024\r\ndesktopheight:i:768\r\nsession bpp:i:32\r\n%s' \
    "$port" "$user" "$([ "$at_connect" = 1 ] && echo 2 || echo 1)" "$keys" > "$file"
  coproc DRV { env "$@" HOME="$tmp/client" XDG_CONFIG_HOME="$tmp/client" XDG_RUNTIME_DIR="$tmp/client" \
    QT_QPA_PLATFORM="${MONITORS_QPA:-offscreen:configfile=$cfg}" QT_QPA_OFFSCREEN_NO_GLX=1 \
    "$driver" --rdp "$file" --user "$user" --password "$pass" 2> "$tmp/driver-$name.err"; }
  exec {drv_in}>&"${DRV[1]}" {drv_out}<&"${DRV[0]}"
  local up='' logged
  logged=$(wc -l < "$tmp/xrdp.log")
  read -r -t 60 up <&"$drv_out" || true
  if [ "$up" != connected ]; then
    echo "FAIL $name: did not connect ($up)"
    tail -5 "$tmp/driver-$name.err" "$tmp/sesman.log"
    failed=1
  else
    wait_for 20 session_display > /dev/null || true
    sdisp=$(session_display || true)
    if [ "$at_connect" != 1 ]; then
      echo full >&"$drv_in"
      read -r -t 30 reply <&"$drv_out" || reply=
      [ "$reply" = OK ] || echo "  full screen: ${reply:-no answer}"
    fi
    # Display control, the session's RandR and the resized desktop coming
    # back to us take a moment.
    for _ in $(seq 150); do
      got=$(session_monitors || true)
      echo windows >&"$drv_in"
      read -r -t 30 windows <&"$drv_out" || windows=
      windows=${windows#OK }
      for m in ${MONITORS_NAMES:-}; do windows=${windows//${m%%:*}=/${m#*:}=}; done
      [ "$got" = "$want" ] && [ "$windows" = "$want_windows" ] && break
      sleep 0.2
    done
    desk=$(session_screen || true)
    echo "  $name: session $sdisp screen $desk, monitors [$got]; ours: $windows"
    # What xrdp was sent (its log at DEBUG), and what xorgxrdp made of it.
    local sent
    sent=$(tail -n +"$((logged + 1))" "$tmp/xrdp.log" | grep -o 'NumMonitor [0-9]*' | tr '\n' ' ' || true)
    echo "    xrdp got: at connect $(tail -n +"$((logged + 1))" "$tmp/xrdp.log" | grep -c 'Client monitor \[' || true) monitors;" \
      "display control: ${sent:-none}"
    grep -hE 'rdpRRSetRdpOutputs|ScreenSizeMsg: set' "$tmp/home/.xorgxrdp.${sdisp#:}.log" 2> /dev/null |
      sed 's/^\[[ 0-9.]*\] /    xorgxrdp: /' || true
    local n
    n=$(wc -w <<< "$want")
    if [ "$got" = "$want" ] && [ "$windows" = "$want_windows" ]; then
      echo "PASS $name"
    elif [ "$windows" = "$want_windows" ] && [[ "$sent" == *"NumMonitor $n "* ]]; then
      # Ours did its part: the monitors went out through display control.
      echo "XRDP-LIMIT $name: xrdp received $n monitors through display control; its session lists [$got]"
      limited=$((limited + 1))
    else
      echo "FAIL $name: want monitors [$want] and windows [$want_windows]"
      failed=1
    fi
    echo quit >&"$drv_in"
    read -r -t 30 _ <&"$drv_out" || true
  fi
  exec {drv_in}>&- {drv_out}<&-
  wait "$DRV_PID" 2> /dev/null || true
  unset DRV_PID
  # The next case gets a session of its own (xorgxrdp 0.9 may keep a
  # disconnected one for a while, whatever sesman's KillDisconnected says):
  # its window manager ended, the session's process ends the rest.
  for p in $(pgrep -u "$user" -x sleep); do kill "$p" 2> /dev/null; done
  wait_for 20 sh -c "! pgrep -u '$user' > /dev/null" ||
    { echo "  (the session of $name is still running)"; ps -o pid,stat,etime,args -u "$user"; }
}

mkdir -m 700 "$tmp/client"
two="a:0,0,1280,900 b:1280,0,1280,900"
both="1280x900+0+0 1280x900+1280+0"
monitors_case all-at-connect "$two" $'use multimon:i:1\r\n' 1 "$both" \
  "desktop=2560x900 a=0,0,1280x900 b=1280,0,1280x900"
monitors_case all-later "$two" $'use multimon:i:1\r\n' 0 "$both" \
  "desktop=2560x900 a=0,0,1280x900 b=1280,0,1280x900"
# A single monitor's full screen resizes the session in fit mode only.
fit=$'dynamic resolution:i:1\r\n'
monitors_case window-monitor "$two" "$fit" 0 "1280x900+0+0" "desktop=1280x900 a=0,0,1280x900"
# Twice the pixels: Qt's 640 x 450 logical screen is 1280 x 900 device pixels.
monitors_case scale2-at-connect "a:0,0,1280,900" "$fit" 1 "1280x900+0+0" \
  "desktop=1280x900 a=0,0,640x450@2" QT_SCALE_FACTOR=2
monitors_case scale2-later "a:0,0,1280,900" "$fit" 0 "1280x900+0+0" \
  "desktop=1280x900 a=0,0,640x450@2" QT_SCALE_FACTOR=2
echo "xrdp_monitors: $( ((failed)) && echo FAIL || echo PASS)$( ((limited)) && echo ", $limited case(s) at xrdp's limit")"
