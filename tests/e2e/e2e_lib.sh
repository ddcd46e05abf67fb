# Helpers of the end-to-end tests: a fresh HOME, simulated layer folder and applications folder
# per test, the program and the demo application started in them, and waits with deadlines.
# Expects BUILD_DIR (the build tree), ARTIFACTS (where screenshots go) and E2E_WATCHDOG (the
# seconds after which the watchdog ends the test); runs inside a virtual desktop with a window
# manager and a tray.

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
overlay_events="$e2e_root/overlay-events.log"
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
  [ -f "$overlay_events" ] &&
    grep -Eo '^(MapNotify|UnmapNotify)' "$overlay_events" | sed 's/^/indicator: /' >&2
  screenshot "failure-$(date +%s%N)" 2>/dev/null || true
  exit 1
}

# The watchdog (timeout, around the whole desktop) ends the test with SIGTERM; say where it was.
watchdog_seconds="${E2E_WATCHDOG:?the watchdog seconds}"
waiting_on="the start of the scenario"
trap 'fail "the watchdog ended the test after ${watchdog_seconds}s in: $waiting_on"' TERM

# The waits of one scenario must fit below the watchdog, with room for starting the desktop (up
# to 80 s of its own waits) and for the steps between the waits, so that a slow run fails at a
# named wait. Waits for a program that is already up allow 15 s for what takes milliseconds.
steps_allowance=100
waits_total=0

# What the last look of a check found, and the capture it looked at, for the message of a wait
# that timed out. Checks of what is drawn set them.
seen=""
seen_capture=""

# The wall clock in microseconds, into now_us. SECONDS counts whole seconds, which would make a
# bound of 2 s anything between 1 s and 2 s.
now_us=0
read_clock() { now_us="${EPOCHREALTIME/[.,]/}"; }

# wait_for SECONDS DESCRIPTION COMMAND...: polls the command every 50 ms until it succeeds.
wait_for() {
  read_clock
  wait_since "$now_us" "$@"
}

# wait_since START SECONDS DESCRIPTION COMMAND...: as wait_for, with the seconds counted from an
# earlier reading of the clock, taken before the step that the wait follows.
wait_since() {
  local started="$1" seconds="$2" what="$3"
  shift 3
  waits_total=$((waits_total + seconds))
  [ "$waits_total" -le $((watchdog_seconds - steps_allowance)) ] ||
    fail "the waits of this scenario add up to ${waits_total}s, which the ${watchdog_seconds}s watchdog does not allow"
  waiting_on="waiting for $what"
  seen=""
  seen_capture=""
  local deadline=$((started + seconds * 1000000))
  # Only a look that begins before the deadline counts.
  while :; do
    read_clock
    if [ "$now_us" -ge "$deadline" ]; then
      local found=""
      [ -z "$seen" ] || found="; the last look found $seen"
      if [ -f "$seen_capture" ]; then
        mkdir -p "$ARTIFACTS"
        local kept
        kept="$ARTIFACTS/failure-$(date +%s%N)-last.png"
        cp "$seen_capture" "$kept" && found="$found, saved as $kept"
      fi
      fail "timed out after ${seconds}s waiting for $what$found"
    fi
    "$@" && break
    sleep 0.05
  done
  waiting_on="the step after waiting for $what"
}

screenshot() {
  mkdir -p "$ARTIFACTS"
  import -window root "$ARTIFACTS/$1.png"
}

# xdotool search: a walk of the window tree that a window leaving meanwhile breaks off (an X
# error, and nothing found) is made again, so that one look at the windows is a whole one.
search_windows() {
  local errors found
  errors="$(mktemp)"
  for _ in $(seq 100); do
    found="$(xdotool search "$@" 2>"$errors")" || true
    if ! grep -q "X Error" "$errors"; then
      rm -f "$errors"
      [ -z "$found" ] || printf '%s\n' "$found"
      return 0
    fi
  done
  rm -f "$errors"
  echo "xdotool search $* broke off 100 times" >&2
  return 1
}

# The window of that title, leaving out the status-bar icon's small plug that shares a title.
visible_window() {
  local id
  for id in $(search_windows --onlyvisible --name "^$1\$"); do
    if xwininfo -id "$id" | grep -q "Width: [0-9][0-9][0-9]"; then
      echo "$id"
      return
    fi
  done
}
has_window() { [ -n "$(visible_window "$1")" ]; }

# Asks the window manager to activate the window until it is the active one.
window_active() {
  xdotool windowactivate "$1" >/dev/null 2>&1 || true
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}
activate() {
  local window
  window="$(visible_window "$1")"
  [ -n "$window" ] || fail "no window $1 to activate"
  wait_for 15 "the window $1 to be active" window_active "$window"
}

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

# The event socket opens early in start-up, before GTK and the web views; waits for anything
# drawn or handled by the program must allow for the rest of start-up on a loaded machine.
start_program() {
  "$program" >"$e2e_root/program.log" 2>&1 &
  program_pid=$!
  wait_for 30 "the event socket" test -S "$TARRYMARK_SIM_DIR/events.sock"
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
  wait_for 30 "the demo to connect" grep -q "^Connected" "$demo_log"
  wait_for 30 "the demo window" has_window "Demo Editor"
}

demo_running() { kill -0 "$demo_pid" 2>/dev/null && ! grep -q "^quitting" "$demo_log"; }
demo_quit() { ! demo_running; }
demo_count() { grep -c -- "$1" "$demo_log" || true; }

focus_demo() { activate "Demo Editor"; }

# The hold indicator: the 300 x 130 window of the program, mapped while a hold runs. It exists,
# unmapped, from start-up on.
overlay_id() {
  xwininfo -root -tree | grep '("tarrymark" "Tarrymark")' | grep ' 300x130+' | awk '{print $1}' |
    head -1
}
overlay_found() {
  overlay_window="$(overlay_id 2>/dev/null)"
  [ -n "$overlay_window" ]
}

# Records the indicator's map and unmap events from before the first hold: it is up for a
# second or two, which polling the window tree can miss. A property of our own set on the
# window shows that the recorder listens.
watch_overlay() {
  wait_for 15 "the indicator window" overlay_found
  stdbuf -oL xev -id "$overlay_window" -event structure -event property >"$overlay_events" 2>&1 &
  wait_for 15 "the indicator's events to be recorded" overlay_watched
}
overlay_watched() {
  xprop -id "$overlay_window" -f _TARRYMARK_E2E_WATCH 8s -set _TARRYMARK_E2E_WATCH 1 \
    >/dev/null 2>&1 || true
  grep -q _TARRYMARK_E2E_WATCH "$overlay_events"
}
require_overlay_watch() {
  grep -q _TARRYMARK_E2E_WATCH "$overlay_events" 2>/dev/null ||
    fail "the indicator is not watched: watch_overlay must run before the hold"
}
overlay_map_events() { grep -Eo '^(MapNotify|UnmapNotify)' "$overlay_events" || true; }
# Shown at least N times (1 when left out) since the watch began.
overlay_shown() {
  require_overlay_watch
  [ "$(overlay_map_events | grep -c '^MapNotify')" -ge "${1:-1}" ]
}
# Not on screen now: never mapped since the watch began, or unmapped since.
overlay_hidden() {
  require_overlay_watch
  [ "$(overlay_map_events | tail -1)" != MapNotify ]
}

# The Accessibility banner sits at the top of the settings page in its own pale yellow; where it
# would be, the page is white without it. The window's background before the page has drawn
# is neither, so a shown banner also proves that the page has answered. One process reads the
# window, keeps the picture for a failure's message and gives the pixel.
banner_colour=""
banner_pixel() {
  banner_colour=""
  local window capture="$e2e_root/settings.png" pixel
  window="$(visible_window Tarrymark)"
  if [ -z "$window" ]; then
    seen="no settings window on screen"
    return 1
  fi
  pixel="$(convert "x:$window" -write "$capture" -crop 1x1+300+25 -depth 8 txt:- 2>/dev/null)" ||
    return 1
  seen_capture="$capture"
  # The text form's last line reads "0,0: (255,243,205)  #FFF3CD  srgb(255,243,205)".
  read -r _ _ banner_colour _ <<<"${pixel##*$'\n'}"
  seen="the banner's place at 300,25 in $banner_colour"
}
banner_shown() { banner_pixel && [ "${banner_colour^^}" = "#FFF3CD" ]; }
banner_hidden() { banner_pixel && [ "${banner_colour^^}" = "#FFFFFF" ]; }

# The status-bar icon: the program's plug inside the tray, as "X Y" of its centre.
tray_icon_centre() {
  xwininfo -root -tree 2>/dev/null | awk '/\("com.tarrymark.app-tray"/ {
      split($(NF - 1), size, "[x+]"); split($NF, at, "+")
      if (size[1] >= 16 && size[2] >= 16) { print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2); exit }
    }'
}
tray_icon_found() {
  tray_icon="$(tray_icon_centre)"
  [ -n "$tray_icon" ]
}

# The open status-bar menu: a viewable override-redirect window of the program, taller than a
# tooltip.
tray_menu() {
  local id info
  for id in $(search_windows --onlyvisible --pid "$program_pid" .); do
    info="$(xwininfo -id "$id" 2>/dev/null)" || continue
    if grep -q "Override Redirect State: yes" <<<"$info" &&
      [ "$(awk '/Height:/ {print $2}' <<<"$info")" -gt 40 ]; then
      echo "$id"
      return
    fi
  done
}
tray_menu_open() {
  tray_menu_window="$(tray_menu)"
  [ -n "$tray_menu_window" ]
}
# GTK keeps the menu's window and unmaps it; a window that is gone is closed as well.
tray_menu_closed() {
  local info
  info="$(xwininfo -id "$tray_menu_window" 2>&1)" || true
  grep -q "Map State: IsUnMapped\|No such window" <<<"$info"
}

# The icon stays where it is once it is found.
tray_icon=""
# open_tray_menu [DESCRIPTION COMMAND...]: waits until the menu is open, or until the command
# holds as well, which must then look for the open menu itself.
open_tray_menu() {
  [ -n "$tray_icon" ] || wait_for 30 "the status-bar icon" tray_icon_found
  # shellcheck disable=SC2086 # the centre is two numbers
  xdotool mousemove $tray_icon click 1
  if [ $# -eq 0 ]; then
    wait_for 15 "the status-bar menu to open" tray_menu_open
  else
    local what="$1"
    shift
    wait_for 15 "the status-bar menu to open with $what" "$@"
  fi
}
# Keys go to the open menu, which has the keyboard grabbed.
close_tray_menu() {
  xdotool key Escape
  wait_for 15 "the status-bar menu to close" tray_menu_closed
}
choose_tray_item() {
  open_tray_menu
  local i
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
  wait_for 15 "the status-bar menu to close" tray_menu_closed
}
# The width of the text in the menu's second row, into row_width, once the menu has drawn it:
# "Resume Now" is narrower than "Pause for 5 Minutes".
row_width=""
second_row_drawn() {
  row_width=""
  local capture="$e2e_root/menu.png" row="$e2e_root/row.png" ends left right
  import -window "$tray_menu_window" "$capture" 2>/dev/null || return 1
  seen_capture="$capture"
  # Inside the menu's border, whose colour would stop the trim.
  convert "$capture" -crop 280x16+0+33 +repage -shave 4x0 "$row" || return 1
  # A menu that has not drawn yet shows what lies below it, the black root window, where its
  # light background would be at the ends of the row.
  local at_ends='%[fx:int(255*p{0,8}.intensity)] %[fx:int(255*p{w-1,8}.intensity)]'
  ends="$(convert "$row" -format "$at_ends" info:)" || return 1
  row_width="$(convert "$row" -fuzz 20% -trim -format '%w' info: 2>/dev/null)" || return 1
  seen="the second row's ends at brightness $ends of 255, its text $row_width px wide"
  read -r left right <<<"$ends"
  [ "$left" -ge 200 ] && [ "$right" -ge 200 ] && [ "$row_width" -ge 20 ]
}
