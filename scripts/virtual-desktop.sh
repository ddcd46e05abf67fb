#!/usr/bin/env bash
# Starts a virtual display with a window manager and an XEmbed tray, unless one is given, and
# runs the command inside it: scripts/virtual-desktop.sh COMMAND [ARGS...]
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

pids=()
display_file=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Waited for, so that the display's files are gone when the script returns.
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$display_file" ] || rm -f "$display_file"
}
trap cleanup EXIT

# wait_until DESCRIPTION COMMAND...: up to 20 s, for a loaded machine.
wait_until() {
  local what="$1"
  shift
  for _ in $(seq 400); do
    "$@" && return
    sleep 0.05
  done
  echo "$what did not come up" >&2
  exit 1
}

# Xvfb picks a free display itself and writes its number, so parallel copies never collide.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
wait_until "Xvfb" test -s "$display_file"
export DISPLAY=":$(head -n 1 "$display_file")"
wait_until "the display $DISPLAY" bash -c 'xdpyinfo >/dev/null 2>&1'

# Tests look for the window manager's frames and the tray from their first step on.
openbox >/dev/null 2>&1 &
pids+=($!)
wait_until "openbox" bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)
wait_until "the tray" bash -c 'xwininfo -root -tree | grep -q "(\"panel\" \"trayer\")"'
# A session bus for the web views' helper processes and the status-bar icon.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-launch >/dev/null 2>&1; then
  eval "$(dbus-launch --sh-syntax)"
  pids+=("$DBUS_SESSION_BUS_PID")
fi

# The command runs in the background in a process group of its own, so that a signal to this
# script (Ctrl+C, or a watchdog's TERM) reaches the whole command at once, and the desktop is torn
# down once the command has ended. In the foreground it would hold the signal back until then.
set -m
"$@" &
command_pid=$!
set +m
trap 'kill -INT -- "-$command_pid" 2>/dev/null || true' INT
trap 'kill -TERM -- "-$command_pid" 2>/dev/null || true' TERM
status=0
while :; do
  wait "$command_pid" && status=0 || status=$?
  kill -0 "$command_pid" 2>/dev/null || break
done
exit "$status"
