#!/usr/bin/env bash
# End-to-end scenarios of the guard on the simulated desktop: e2e.sh SCENARIO
source "$(dirname "$0")/e2e_lib.sh"

hold_ms=1200
# The tap watcher looks at the tap every 1.2 s.
watcher_cycle_with_margin=4.2

# The banner's button, where the settings page places it in its fixed-size window.
click_grant_access() {
  activate Tarrymark
  xdotool mousemove --window "$(visible_window Tarrymark)" 351 47 click 1
}

# The page may paint the banner a moment before it takes clicks, so a lost click is repeated
# until the condition holds: click_grant_until COMMAND...
click_grant_until() {
  click_grant_access
  local _
  for _ in $(seq 20); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
in_front() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

sleep_ms() {
  sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"
}

# Super+Q held in the demo for the given milliseconds, then released.
super_q() {
  focus_demo
  xdotool keydown super+q
  sleep_ms "$1"
  xdotool keyup q super
}

first_run() {
  # Created out of candidate order, so the list's order must come from the candidates.
  fake_bundle "Vivaldi" "com.vivaldi.Vivaldi"
  fake_bundle "Google Chrome" "com.google.Chrome"
  fake_bundle "Arc" "company.thebrowser.Browser"
  start_program
  wait_for 60 "the settings window" has_window Tarrymark
  wait_for 60 "the banner" banner_shown
  screenshot first-run-banner
  click_grant_access
  wait_for 30 "the Accessibility pane" has_window Accessibility
  activate Accessibility
  xdotool key Tab space
  wait_for 15 "the permission file" grep -qs granted "$TARRYMARK_SIM_DIR/accessibility"
  wait_for 15 "the banner to hide" banner_hidden
  screenshot first-run-granted
  local ids
  ids="$(jq -r '.excluded[].bundle_id' "$settings_file" | paste -sd,)"
  [ "$ids" = "com.google.Chrome,company.thebrowser.Browser,com.vivaldi.Vivaldi" ] ||
    fail "excluded list is $ids"
}

grant_access_twice() {
  start_program
  wait_for 60 "the settings window" has_window Tarrymark
  wait_for 60 "the banner" banner_shown
  wait_for 30 "the Accessibility pane" click_grant_until has_window Accessibility
  local pane
  pane="$(visible_window Accessibility)"
  # Clicked again with the settings window in front, the same pane comes forward.
  activate Tarrymark
  wait_for 30 "the pane to come forward" click_grant_until in_front "$pane"
  [ "$(search_windows --onlyvisible --name '^Accessibility$' | wc -l)" = 1 ] ||
    fail "more than one Accessibility window"
}

default_settings="{\"enabled\":true,\"delay_ms\":$hold_ms,\"show_overlay\":true,\"excluded\":[]}"

guarded_start() {
  "$sim_tool" grant
  write_settings "${1:-$default_settings}"
  start_program
  wait_for 60 "the tap" tap_runs
  watch_overlay
  start_demo
}

hold_quits() {
  guarded_start
  focus_demo
  xdotool keydown super+q
  wait_for 15 "the held-back press" grep -q "^held back: key-down key 12" "$demo_log"
  wait_for 15 "the indicator" overlay_shown
  screenshot hold-indicator
  wait_for 15 "the demo to quit" demo_quit
  xdotool keyup q super
  [ "$(demo_count "received (posted): key-down key 12")" = 1 ] || fail "not one posted Cmd-Q"
  [ "$(demo_count "^received: key-down key 12")" = 0 ] || fail "the typed Cmd-Q passed"
  wait_for 15 "the indicator to hide" overlay_hidden
}

quit_and_restart() {
  guarded_start
  focus_demo
  xdotool keydown super+q
  wait_for 15 "the demo to quit" demo_quit
  # Released after the window is gone: the releases must still reach the tap.
  xdotool keyup q super
  wait_for 10 "the release of Q after the quit" grep -q "^received: key-up key 12" "$demo_log"
  wait_for 10 "the demo to exit" bash -c "! kill -0 $demo_pid 2>/dev/null"
  wait_for 10 "the indicator to hide" overlay_hidden
  start_demo
  focus_demo
  xdotool keydown super+q
  wait_for 10 "the held-back press" grep -q "^held back: key-down key 12" "$demo_log"
  wait_for 10 "the indicator a second time" overlay_shown 2
  wait_for 10 "the demo to quit a second time" demo_quit
  xdotool keyup q super
  [ "$(demo_count "received (posted): key-down key 12")" = 1 ] || fail "not one posted Cmd-Q"
}

early_release() {
  guarded_start
  super_q 400
  wait_for 15 "the held-back press" grep -q "^held back: key-down key 12" "$demo_log"
  # The demo sees the release once the tap has handled it and asked for the indicator to hide.
  wait_for 15 "the release" grep -q "key-up key 12" "$demo_log"
  wait_for 15 "the indicator to hide" overlay_hidden
  # Nothing may arrive later: wait past the hold time and look again.
  sleep_ms $((hold_ms + 800))
  demo_running || fail "the demo quit after an early release"
  overlay_hidden || fail "the indicator came back after an early release"
  [ "$(demo_count "Command-Q" | head -1)" -ge 1 ] || fail "no Cmd-Q seen at all"
  [ "$(demo_count "received.*key-down key 12")" = 0 ] || fail "a Cmd-Q reached the demo"
}

passes_at_once() {
  super_q 0
  wait_for 15 "the demo to quit" demo_quit
  grep -q "^received: key-down key 12 .*(Command-Q)" "$demo_log" || fail "Cmd-Q did not pass"
  [ "$(demo_count "^held back")" = 0 ] || fail "Cmd-Q was held back"
  if overlay_shown; then fail "the indicator was shown"; fi
}

guard_off() {
  guarded_start
  choose_tray_item 1
  wait_for 15 "the guard to be off in settings.json" \
    bash -c "jq -e '.enabled == false' \"\$0\" >/dev/null" "$settings_file"
  passes_at_once
}

excluded() {
  guarded_start "{\"enabled\":true,\"delay_ms\":$hold_ms,\"show_overlay\":true,\"excluded\":[{\"bundle_id\":\"com.example.DemoEditor\",\"name\":\"Demo Editor\"}]}"
  passes_at_once
}

# The menu may be rebuilt while it is open, so each look finds it again.
second_row_shown() { tray_menu_open && second_row_drawn; }
row_narrower_than() { second_row_shown && [ "$row_width" -lt "$1" ]; }

paused() {
  guarded_start
  open_tray_menu "its second row drawn" second_row_shown
  local before="$row_width"
  close_tray_menu
  choose_tray_item 2
  open_tray_menu
  wait_for 15 "Resume Now in the menu" row_narrower_than $((before - 15))
  screenshot paused-menu
  close_tray_menu
  passes_at_once
}

revoke_and_grant() {
  start_program
  wait_for 60 "the settings window" has_window Tarrymark
  wait_for 60 "the banner" banner_shown
  "$sim_tool" grant
  wait_for 15 "the banner to hide" banner_hidden
  wait_for 15 "the tap" tap_runs
  # The page hides the banner on its own poll. The watcher tells it about a revocation only when
  # one of its cycles has seen the tap running, and its cycles leave no trace outside the
  # program, so a full cycle, with seconds to spare, must pass before the revocation.
  sleep "$watcher_cycle_with_margin"
  "$sim_tool" revoke
  wait_for 15 "the banner after the revocation" banner_shown
  tap_runs && fail "the tap survived the revocation"
  "$sim_tool" grant
  wait_for 15 "the banner to hide again" banner_hidden
  wait_for 15 "the tap to come back" tap_runs
  start_demo
  super_q 0
  wait_for 15 "the held-back press" grep -q "^held back: key-down key 12" "$demo_log"
}

# The indicator has drawn once its bar's fill shows. The whole picture is read, so that import
# does not fail on a pipe closed early.
overlay_drawn() {
  import -window "$overlay_window" -depth 8 txt:- 2>/dev/null | grep -ci '#30D158' >/dev/null
}
# Cmd+Q held in the demo until the indicator has drawn, then released before the end.
drawn_hold() {
  focus_demo
  xdotool keydown super+q
  wait_for 15 "the indicator" overlay_shown "$1"
  wait_for 15 "the indicator to draw" overlay_drawn
  xdotool keyup q super
  wait_for 15 "the indicator to hide" overlay_hidden
}
guard_saved() {
  wait_for 15 "the guard to be $1 in settings.json" \
    bash -c "jq -e '.enabled == $2' \"\$0\" >/dev/null" "$settings_file"
}

# The page's picture once it has drawn: the banner's place white, and the accent of the switch
# that is on, which only the page paints; the window's background, or what the screen held
# where a window was mapped again, shows neither.
accent_drawn() { convert "$seen_capture" -depth 8 txt:- | grep -ci '#30D158' >/dev/null; }
page_drawn() { banner_hidden && accent_drawn; }

# The window manager's close: openbox binds Alt+F4 and asks the program, which hides the window.
close_settings_window() {
  local window
  window="$(visible_window Tarrymark)"
  [ -n "$window" ] || fail "no settings window to close"
  activate Tarrymark
  xdotool key alt+F4
  wait_for 15 "the settings window to go away" window_unmapped "$window"
}
window_unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsUnMapped"; }

# Counts the program's open descriptors every 50 ms, one count a line, until the stop file
# appears: sample_descriptors FILE STOP_FILE. Fails when the program ends before.
sample_descriptors() {
  local fds
  shopt -s nullglob
  until [ -e "$2" ]; do
    [ -d "/proc/$program_pid/fd" ] || return 1
    fds=("/proc/$program_pid/fd/"*)
    echo "${#fds[@]}" >>"$1"
    sleep 0.05
  done
}

# The banner's place in the settings window recorded from here on, each change a line
# "MICROSECONDS #RRGGBB": watch_banner WINDOW. Looks of their own would each take a good part of
# a second on a loaded machine, which would stand between a change and the next step.
banner_log=""
watch_banner() {
  banner_log="$e2e_root/banner.log"
  python3 "$(dirname "$0")/pixel_watch.py" "$1" 300 25 >"$banner_log" &
  banner_watcher=$!
  wait_for 15 "the banner's place to be recorded" test -s "$banner_log"
}
# The banner's place has been in the colour since a moment after the time: banner_since TIME
# COLOUR. The moment goes into banner_changed_at.
banner_changed_at=""
banner_since() {
  local lines colour
  mapfile -t lines <"$banner_log"
  [ "${#lines[@]}" -gt 0 ] || return 1
  read -r banner_changed_at colour <<<"${lines[-1]}"
  seen="the banner's place in $colour"
  [ "$colour" = "$2" ] && [ "$banner_changed_at" -ge "$1" ]
}

# The page follows a change of the permission within 2 s: permission_reaches_page ACTION
# DESCRIPTION COLOUR, with ACTION revoke or grant.
permission_reaches_page() {
  read_clock
  local asked="$now_us"
  "$sim_tool" "$1"
  wait_since "$asked" 2 "$2" banner_since "$asked" "$3"
  echo "crowd: the page showed the $1 after $(((banner_changed_at - asked) / 1000)) ms"
}

# Twenty processes of 60 connections each crowd the program, which has the descriptor limit that
# macOS gives a program. The layer keeps enough of the limit for the program itself: its windows
# draw and follow the permission and its settings are saved, during the crowd and after it.
crowded() {
  local limit=256
  ulimit -Sn "$limit"
  "$sim_tool" grant
  # A long hold, so that the indicator is up long enough to be looked at.
  write_settings '{"enabled":true,"delay_ms":5000,"show_overlay":true,"excluded":[]}'
  start_program
  wait_for 60 "the tap" tap_runs
  watch_overlay
  # Connected before the crowd, which leaves no room for one more.
  start_demo
  local samples="$e2e_root/descriptors" stop_sampling="$e2e_root/descriptors.stop" sampler
  : >"$samples"
  sample_descriptors "$samples" "$stop_sampling" &
  sampler=$!
  coproc crowd { python3 "$(dirname "$0")/crowd.py" "$TARRYMARK_SIM_DIR/events.sock" 20 60; }
  local served=""
  read -r -t 120 served <&"${crowd[0]}" || fail "the crowd did not settle"
  echo "crowd: $served"

  choose_tray_item 3
  wait_for 15 "the settings window" has_window Tarrymark
  wait_for 60 "the page to draw" banner_hidden
  watch_banner "$(visible_window Tarrymark)"
  permission_reaches_page revoke "the banner after the revocation" "#FFF3CD"
  permission_reaches_page grant "the banner to hide again" "#FFFFFF"
  kill "$banner_watcher"
  drawn_hold 1
  choose_tray_item 1
  guard_saved off false
  close_settings_window

  # The crowd has ended once crowd.py has: it waits for its processes.
  exec {crowd[1]}>&-
  wait "$crowd_PID"
  touch "$stop_sampling"
  wait "$sampler" || fail "the program ended during the crowd"
  local count max
  count="$(wc -l <"$samples")"
  max="$(sort -n "$samples" | tail -1)"
  [ "$count" -ge 1 ] || fail "no count of the program's descriptors was taken"
  [ "$max" -lt "$limit" ] || fail "the program held $max of its $limit descriptors"
  echo "crowd: descriptors in use through the crowd, $count samples: at most $max of $limit"

  choose_tray_item 3
  wait_for 15 "the settings window after the crowd" has_window Tarrymark
  wait_for 15 "the page to draw after the crowd" page_drawn
  choose_tray_item 1
  guard_saved on true
  drawn_hold 2
}

# A Tarrymark started outside scripts/run.sh, at login say: run.sh says in plain words that it
# runs, starts nothing of its own, and leaves the running one serving.
started_elsewhere() {
  start_program
  wait_for 30 "the event system to answer" "$sim_tool" ping
  local said status=0
  said="$(timeout 60 "$(dirname "$0")/../../scripts/run.sh" 2>&1)" || status=$?
  [ "$status" = 1 ] || fail "run.sh ended with $status and said: $said"
  grep -q "^Tarrymark is already running: one started outside scripts/run.sh" <<<"$said" ||
    fail "run.sh said: $said"
  if grep -q "running on display" <<<"$said"; then fail "run.sh started its own: $said"; fi
  kill -0 "$program_pid" 2>/dev/null || fail "the running Tarrymark ended"
  "$sim_tool" ping || fail "the running Tarrymark no longer answers"
}

[ -n "${E2E_TRACE:-}" ] && set -x
"$1"
echo "PASS: $1"
