#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under a virtual display when there is
# none), then the threaded tests again under ThreadSanitizer, and the unit tests and one run of
# the whole program under AddressSanitizer with UndefinedBehaviorSanitizer. Every stage runs even
# when an earlier one failed; the script names the failed stages at the end and then fails.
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

# The program test starts the program with the permission, opens the status-bar menu and quits.
# What tests/sanitizers holds covers third-party libraries only: leak reports at exit, and a
# padding for the tray library's walk past the end of the icon search path.
stage_address_sanitizer() {
  BUILD_DIR=build-asan BUILD_TARGET=address_sanitized_tests \
    scripts/build.sh -DTARRYMARK_SANITIZE=address -DTARRYMARK_BENCH=OFF || return
  export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 verify_asan_link_order=0"
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
  ctest --test-dir build-asan -L '^(unit|threads)$' --output-on-failure --timeout 300 -j"$jobs" &&
    LD_PRELOAD="$PWD/build-asan/tests/sanitizers/libtray_search_path_pad.so" \
      ctest --test-dir build-asan -R '^program_granted_start$' --output-on-failure --timeout 300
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
run_stage "AddressSanitizer and UndefinedBehaviorSanitizer (unit and threads, one program run)" \
  stage_address_sanitizer

if [ "${#failed[@]}" -gt 0 ]; then
  printf 'failed stages:\n' >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "all stages passed"
