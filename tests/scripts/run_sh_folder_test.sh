#!/usr/bin/env bash
# scripts/run.sh, given a simulated system's folder that is not private, says why and starts
# nothing. A build folder that cannot exist makes a run.sh that went on fail at its build instead
# of starting programs.
set -uo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# expect_refused LABEL FOLDER REASON
expect_refused() {
  local label="$1" folder="$2" reason="$3" code=0
  TARRYMARK_SIM_DIR="$folder" BUILD_DIR=/dev/null/no-build \
    "$source_dir/scripts/run.sh" </dev/null >"$work/out" 2>"$work/err" || code=$?
  local problem=""
  if [ "$code" -eq 0 ]; then
    problem="it succeeded"
  elif [ -s "$work/out" ]; then
    problem="it announced: $(cat "$work/out")"
  elif ! grep -qF "folder $folder is not private: $reason" "$work/err"; then
    problem="it did not say \"$reason\""
  elif ! grep -qF "Nothing was started." "$work/err"; then
    problem="it did not say that nothing was started"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $label: $problem; its errors:" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
  else
    echo "ok $label"
  fi
}

mkdir -m 0755 "$work/shared"
expect_refused "mode 0755" "$work/shared" "its mode is 755"
mkdir -m 0770 "$work/group"
expect_refused "mode 0770" "$work/group" "its mode is 770"
mkdir -m 0700 "$work/private"
ln -s "$work/private" "$work/link"
expect_refused "symbolic link" "$work/link" "it is a symbolic link"
# Only root can give a folder to another user.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 0700 "$work/other"
  chown 65534 "$work/other"
  expect_refused "another user's" "$work/other" "it belongs to user 65534"
fi

[ "$failures" -eq 0 ]
