#!/usr/bin/env bash
# Starts a virtual display with a window manager and an XEmbed tray, unless one is given, and
# runs the command inside it: scripts/virtual-desktop.sh COMMAND [ARGS...]. A command run on a
# desktop started here finds TARRYMARK_VIRTUAL_DESKTOP_TRAY=up: its tray owns the selection.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

pids=()
display_file=""
root_events=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Waited for, so that the display's files are gone when the script returns.
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$display_file" "$root_events"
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
# Without -noreset it starts over whenever its last client leaves, and the first probe below is
# its only client: openbox, connecting as the probe ends, would find no display.
display_file=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
# The number is whole once its line ends.
number_written() { [ "$(wc -l <"$display_file")" -ge 1 ]; }
wait_until "Xvfb" number_written
export DISPLAY=":$(head -n 1 "$display_file")"
wait_until "the display $DISPLAY" bash -c 'xdpyinfo >/dev/null 2>&1'

# Tests look for the window manager's frames and the tray from their first step on.
openbox >/dev/null 2>&1 &
pids+=($!)
wait_until "openbox" bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# trayer names its panel before it takes the tray's selection, where icons dock. Taking it, the
# tray announces itself to the root window with a MANAGER message, which a listener started
# beforehand records; a property of our own set on the root window shows that it listens.
root_events=$(mktemp)
stdbuf -oL xev -root -event structure -event property >"$root_events" 2>&1 &
root_listener=$!
pids+=("$root_listener")
listens() {
  xprop -root -f _TARRYMARK_LISTENS 8s -set _TARRYMARK_LISTENS 1 &&
    grep -q _TARRYMARK_LISTENS "$root_events"
}
wait_until "the listener on the root window" listens
xprop -root -remove _TARRYMARK_LISTENS
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)
wait_until "the tray" grep -q "(MANAGER)" "$root_events"
kill "$root_listener"
# Tests that skip on a desktop without a tray fail on this one instead.
export TARRYMARK_VIRTUAL_DESKTOP_TRAY=up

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
