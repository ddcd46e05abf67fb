#!/usr/bin/env bash
# Measures the GTK shell with both windows built and both pages loaded, idle: the PSS of the
# whole process tree (the program and its WebKit helper processes) and the time from start to
# the setup hook having run with both pages loaded. Fails when the PSS passes 250 MB.
#   bench/shell_memory.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec scripts/virtual-desktop.sh "$0" "$@"
fi

build_dir="${1:-${BUILD_DIR:-build}}"
demo="$build_dir/tests/shell_gtk/shell_demo"
limit_kb=$((250 * 1024))
[ -x "$demo" ] || { echo "no $demo: build the target shell_demo first" >&2; exit 1; }

log="$(mktemp)"
"$demo" >"$log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT

for _ in $(seq 600); do
  grep -q "^ready after" "$log" && break
  kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; echo "the demo ended early" >&2; exit 1; }
  sleep 0.1
done
grep -q "^ready after" "$log" || { cat "$log" >&2; echo "the pages did not load within 60 s" >&2; exit 1; }
startup_ms="$(sed -n 's/^ready after \([0-9]*\) ms$/\1/p' "$log" | head -n1)"

# Let the helper processes finish their start-up work before measuring the idle state.
sleep 3

# The process and every descendant, found through the parent ids in /proc.
descendants() {
  local parent="$1" child
  for child in $(ps -o pid= --ppid "$parent"); do
    echo "$child"
    descendants "$child"
  done
}

total_kb=0
printf "%-8s %-24s %10s\n" pid process "PSS (kB)"
for p in "$pid" $(descendants "$pid"); do
  [ -r "/proc/$p/smaps_rollup" ] || continue
  pss="$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup")"
  name="$(cat "/proc/$p/comm")"
  printf "%-8s %-24s %10s\n" "$p" "$name" "$pss"
  total_kb=$((total_kb + pss))
done

echo "total PSS: $((total_kb / 1024)) MB (limit 250 MB, aim 200 MB)"
echo "start to setup with both pages loaded: ${startup_ms} ms"
if [ "$total_kb" -gt "$limit_kb" ]; then
  echo "over the limit" >&2
  exit 1
fi
