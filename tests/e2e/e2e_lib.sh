# Helpers of the end-to-end tests: a fresh HOME, simulated layer folder and applications folder
# per test, the program and the demo application started in them, and waits with deadlines.
# Expects BUILD_DIR (the build tree) and ARTIFACTS (where screenshots go); runs inside a virtual
# desktop with a window manager and a tray.

set -euo pipefail

e2e_root="$(mktemp -d)"
export HOME="$e2e_root/home" TARRYMARK_SIM_DIR="$e2e_root/sim"
export TARRYMARK_SIM_APPLICATIONS="$e2e_root/Applications"
mkdir -p "$HOME" "$TARRYMARK_SIM_APPLICATIONS"
mkdir -m 0700 "$TARRYMARK_SIM_DIR"

program="$BUILD_DIR/src/main/tarrymark"
sim_tool="$BUILD_DIR/src/main/tarrymark-sim"
demo_bundle="$TARRYMARK_SIM_APPLICATIONS/Demo Editor.app"
cp -r "$BUILD_DIR/apps/Demo Editor.app" "$demo_bundle"
settings_file="$HOME/Library/Application Support/com.tarrymark.app/settings.json"
demo_log="$e2e_root/demo.log"
program_pid=""
demo_pid=""

cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  pkill -P $$ 2>/dev/null || true
  rm -rf "$e2e_root"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$demo_log" ] && sed 's/^/demo: /' "$demo_log" >&2
  [ -f "$e2e_root/probe.log" ] && sort "$e2e_root/probe.log" | uniq -c >&2
  [ -f "$e2e_root/program.log" ] && sed "s/^/program: /" "$e2e_root/program.log" >&2
  screenshot "failure-$(date +%s%N)" || true
  exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls the command every 50 ms until it succeeds.
wait_for() {
  local seconds="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out after ${seconds}s waiting for $what"
    sleep 0.05
  done
}

screenshot() {
  mkdir -p "$ARTIFACTS"
  import -window root "$ARTIFACTS/$1.png"
}

# The window of that title, leaving out the status-bar icon's small plug that shares a title.
visible_window() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    if xwininfo -id "$id" | grep -q "Width: [0-9][0-9][0-9]"; then
      echo "$id"
      return
    fi
  done
}
has_window() { [ -n "$(visible_window "$1")" ]; }

# Writes a fake application bundle with an Info.plist into the simulated applications folder.
fake_bundle() {
  local name="$1" id="$2"
  mkdir -p "$TARRYMARK_SIM_APPLICATIONS/$name.app/Contents"
  cat >"$TARRYMARK_SIM_APPLICATIONS/$name.app/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>$id</string>
<key>CFBundleName</key><string>$name</string>
</dict></plist>
PLIST
}

# Settings written before the program starts, so that it is not a first run.
write_settings() {
  mkdir -p "$(dirname "$settings_file")"
  printf '%s\n' "$1" >"$settings_file"
}

start_program() {
  "$program" >"$e2e_root/program.log" 2>&1 &
  program_pid=$!
  wait_for 15 "the event socket" test -S "$TARRYMARK_SIM_DIR/events.sock"
}

# True once a held Cmd+Q from the command-line client is swallowed, which needs a running tap.
tap_runs() {
  local answers
  answers="$("$sim_tool" hold 12 command 0 2>&1 || true)"
  printf '%s\n' "$answers" >>"$e2e_root/probe.log"
  grep -q '"answer":"swallowed"' <<<"$answers"
}

start_demo() {
  : >"$demo_log"
  "$demo_bundle/Contents/MacOS/demo-editor" >"$demo_log" 2>&1 &
  demo_pid=$!
  wait_for 15 "the demo to connect" grep -q "^Connected" "$demo_log"
  wait_for 10 "the demo window" has_window "Demo Editor"
}

demo_running() { kill -0 "$demo_pid" 2>/dev/null && ! grep -q "^quitting" "$demo_log"; }
demo_quit() { ! demo_running; }
demo_count() { grep -c -- "$1" "$demo_log" || true; }

focus_demo() {
  xdotool windowactivate --sync "$(visible_window "Demo Editor")" >/dev/null 2>&1 || true
}

# The hold indicator: the 300 x 130 window of the program, mapped while a hold runs.
overlay_id() {
  xwininfo -root -tree | grep '("tarrymark" "Tarrymark")' | grep ' 300x130+' | awk '{print $1}' |
    head -1
}
overlay_shown() { xwininfo -id "$(overlay_id)" | grep -q "IsViewable"; }
overlay_hidden() { ! overlay_shown; }

# The Accessibility banner sits at the top of the settings page and is pale yellow.
banner_shown() {
  local window pixel
  window="$(visible_window Tarrymark)"
  [ -n "$window" ] || return 1
  pixel="$(import -window "$window" -crop 1x1+30+45 -depth 8 txt:- 2>/dev/null | tail -1)"
  ! grep -qi "#FFFFFF" <<<"$pixel"
}
banner_hidden() {
  local window
  window="$(visible_window Tarrymark)"
  [ -n "$window" ] && ! banner_shown
}

# The status-bar icon sits at the right end of the tray; its menu opens under it.
open_tray_menu() {
  xdotool mousemove 1266 12 click 1
  sleep 0.3
}
choose_tray_item() {
  open_tray_menu
  local i
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
}
# The menu is as wide as its widest row, and "Resume Now" is narrower than "Pause for 5 Minutes".
second_row_width() {
  import -window root "$e2e_root/menu.png"
  convert "$e2e_root/menu.png" -crop 280x16+1000+56 +repage -fuzz 20% -trim -format '%w' info:
}
