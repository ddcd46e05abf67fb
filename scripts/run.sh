#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarrymark together with the demo application that
# it guards, in this desktop session. Without one both run on a virtual display (Xvfb) that nobody
# sees, and the guard is tried from a terminal with tarrymark-sim. Ctrl+C ends everything.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build}"
sim_tool="$build/src/main/tarrymark-sim"

if [ "${1:-}" != "--inside-desktop" ]; then
  # One Tarrymark per simulated system, whose folder is found as the layer finds it. The lock
  # lasts as long as this script and what it starts, so a second copy can say so at once.
  sim_folder="${TARRYMARK_SIM_DIR:-}"
  if [ -z "$sim_folder" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    sim_folder="$XDG_RUNTIME_DIR/tarrymark-sim"
  fi
  sim_folder="${sim_folder:-/tmp/tarrymark-sim-$(id -u)}"
  mkdir -p -m 0700 "$sim_folder"
  # mkdir leaves a folder that was there as it was. The program refuses one that is not private
  # to this user, but only once it runs: said here, before anything is built or started.
  folder_problem=""
  if [ -L "$sim_folder" ]; then
    folder_problem="it is a symbolic link; remove it"
  else
    read -r owner mode < <(stat -c '%u %a' "$sim_folder")
    if [ "$owner" != "$(id -u)" ]; then
      folder_problem="it belongs to user $owner; remove it or set TARRYMARK_SIM_DIR to another"
    elif (((8#$mode & 8#077) != 0)); then
      folder_problem="its mode is $mode, which lets others in; make it private with chmod 700"
    fi
  fi
  if [ -n "$folder_problem" ]; then
    echo "The simulated system's folder $sim_folder is not private: $folder_problem." >&2
    echo "Nothing was started." >&2
    exit 1
  fi
  exec {lock}<"$sim_folder"
  if ! flock -n "$lock"; then
    echo "Tarrymark is already running: another scripts/run.sh uses $sim_folder." >&2
    exit 1
  fi

  # A Tarrymark started outside this script, at login say, holds no lock, but it answers on the
  # simulated system's event socket, where a second one could not start. Asked before the build
  # when the client is there already, and after it when the build has just made it.
  stop_if_served() {
    [ -x "$sim_tool" ] && "$sim_tool" ping 2>/dev/null || return 0
    cat >&2 <<EOF
Tarrymark is already running: one started outside scripts/run.sh (at login, say) serves the
simulated system in $sim_folder.
Nothing was started. To run Tarrymark from here, quit that one first from its status-bar menu.
EOF
    exit 1
  }
  stop_if_served
  scripts/install-deps.sh
  # Only what this script starts; scripts/test.sh builds everything.
  BUILD_TARGET=try_out scripts/build.sh
  stop_if_served
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    cat <<EOF
No desktop session: Tarrymark and Demo Editor start on a virtual display that nobody sees, where
"Grant Access" cannot be clicked and Super+Q cannot be pressed; run scripts/run.sh in a desktop
session for that. Here, try the guard from a second terminal:
  $sim_tool grant && sleep 2       # grant access; the guard starts within 2 s
  $sim_tool hold 12 command 400    # Cmd+Q released after 0.4 s: nothing quits
  $sim_tool hold 12 command 2000   # held past 1.2 s: Command-Q is passed on
  $sim_tool revoke                 # withdraw access: the banner shows again
The client prints each line the simulated system sends it. When a hold completes, Tarrymark
passes Command-Q on and the client prints the pair, "posted":"key-down" and "posted":"key-up";
nothing quits. The grant is kept across runs: a desktop run shows no banner until it is revoked.
EOF
  fi
  exec scripts/virtual-desktop.sh "$0" --inside-desktop
fi

# The demo application's bundle sits in the simulated applications folder, where Add App... finds it.
export TARRYMARK_SIM_APPLICATIONS="${TARRYMARK_SIM_APPLICATIONS:-$PWD/$build/apps}"
demo="$build/apps/Demo Editor.app/Contents/MacOS/demo-editor"

# Demo Editor is there to be quit again and again.
keep_demo_running() {
  while :; do
    "$demo" || true
    echo "Demo Editor quit; it starts again in a second."
    sleep 1
  done
}

# Temporary files of what runs here go to a folder of this run, removed at the end even when the
# programs are ended before they can clean up.
run_tmp="$(mktemp -d)"
program=""
demo_loop=""
stop() {
  local groups=()
  [ -z "$program" ] || groups+=("-$program")
  [ -z "$demo_loop" ] || groups+=("-$demo_loop")
  [ ${#groups[@]} -gt 0 ] || return 0
  kill -TERM -- "${groups[@]}" 2>/dev/null || true
  # Up to five seconds for a clean end, then by force.
  local _ group
  for _ in $(seq 100); do
    for group in "${groups[@]}"; do
      if kill -0 -- "$group" 2>/dev/null; then
        sleep 0.05
        continue 2
      fi
    done
    return 0
  done
  kill -KILL -- "${groups[@]}" 2>/dev/null || true
}
finish() {
  stop
  rm -rf "$run_tmp"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export TMPDIR="$run_tmp"

# Each runs in a process group of its own, so that ending the group also ends what it started:
# the Accessibility pane, the web views' helper processes.
set -m
"$build/src/main/tarrymark" &
program=$!
keep_demo_running &
demo_loop=$!
set +m

echo "Tarrymark and Demo Editor are running on display $DISPLAY."
echo "Quit Tarrymark from its menu or press Ctrl+C to stop."
wait "$program"
