#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under a virtual display when there is
# none), then the threaded tests again under ThreadSanitizer. Every stage runs even when an
# earlier one failed; the script names the failed stages at the end and then fails.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"

stage_all_tests() {
  scripts/build.sh &&
    scripts/virtual-desktop.sh \
      ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 300 -j"$jobs"
}

stage_thread_sanitizer() {
  BUILD_DIR=build-tsan BUILD_TARGET=threaded_tests \
    scripts/build.sh -DTARRYMARK_SANITIZE=thread -DTARRYMARK_BENCH=OFF &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir build-tsan -L threads --output-on-failure --timeout 300 -j"$jobs"
}

failed=()
# run_stage NAME FUNCTION: runs one stage in a subshell of its own, so that a stage that exits
# early cannot end the others.
run_stage() {
  local name="$1" started=$SECONDS
  echo "=== stage: $name"
  if ("$2"); then
    echo "=== stage $name passed in $((SECONDS - started)) s"
  else
    echo "=== stage $name FAILED after $((SECONDS - started)) s"
    failed+=("$name")
  fi
}

scripts/install-deps.sh || { echo "installing the dependencies failed" >&2; exit 1; }
run_stage "all tests" stage_all_tests
run_stage "ThreadSanitizer (threads)" stage_thread_sanitizer

if [ "${#failed[@]}" -gt 0 ]; then
  printf 'failed stages:\n' >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "all stages passed"
