#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under a virtual display when there is
# none), then the threaded tests again under ThreadSanitizer, and the unit tests and one run of
# the whole program under AddressSanitizer with UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
scripts/virtual-desktop.sh \
  ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 300 -j"$(nproc)"

# ThreadSanitizer run of the tests labelled "threads".
BUILD_DIR=build-tsan BUILD_TARGET=threaded_tests \
  scripts/build.sh -DTARRYMARK_SANITIZE=thread -DTARRYMARK_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L threads --output-on-failure --timeout 300 -j"$(nproc)"

# AddressSanitizer and UndefinedBehaviorSanitizer run of the tests labelled "unit", and of the
# whole program in one scenario that starts it with the permission, opens the status-bar menu and
# quits. What tests/sanitizers holds covers third-party libraries only: leak reports at exit, and
# a padding for the tray library's walk past the end of the icon search path.
BUILD_DIR=build-asan BUILD_TARGET=address_sanitized_tests \
  scripts/build.sh -DTARRYMARK_SANITIZE=address -DTARRYMARK_BENCH=OFF
asan_options="halt_on_error=1 detect_leaks=1 verify_asan_link_order=0"
lsan_options="suppressions=$PWD/tests/sanitizers/lsan.supp print_suppressions=0"
ubsan_options="halt_on_error=1 print_stacktrace=1"
ASAN_OPTIONS="$asan_options" LSAN_OPTIONS="$lsan_options" UBSAN_OPTIONS="$ubsan_options" \
  ctest --test-dir build-asan -L unit --output-on-failure --timeout 300 -j"$(nproc)"
ASAN_OPTIONS="$asan_options" LSAN_OPTIONS="$lsan_options" UBSAN_OPTIONS="$ubsan_options" \
  LD_PRELOAD="$PWD/build-asan/tests/sanitizers/libtray_search_path_pad.so" \
  ctest --test-dir build-asan -R '^program_granted_start$' --output-on-failure --timeout 300
