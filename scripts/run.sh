#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarrymark together with the demo application that
# it guards. Without a display both run on a virtual one (Xvfb), which nobody sees.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build}"

if [ "${1:-}" != "--inside-desktop" ]; then
  scripts/install-deps.sh
  scripts/build.sh
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    echo "No display: starting on a virtual one (Xvfb). Drive it with $build/src/main/tarrymark-sim."
  fi
  exec scripts/virtual-desktop.sh "$0" --inside-desktop
fi

# The demo application's bundle sits in the simulated applications folder, where Add App... finds it.
export TARRYMARK_SIM_APPLICATIONS="${TARRYMARK_SIM_APPLICATIONS:-$PWD/$build/apps}"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

"$build/src/main/tarrymark" &
pids+=($!)
"$build/apps/Demo Editor.app/Contents/MacOS/demo-editor" &
pids+=($!)
echo "Tarrymark and Demo Editor are running; Quit Tarrymark from its menu or press Ctrl+C to stop."
# Ends with Tarrymark; the demo application may quit and come back at any time.
wait "${pids[0]}"
