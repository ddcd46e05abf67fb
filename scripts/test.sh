#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (under a virtual display when there is
# none), then the threaded tests again under ThreadSanitizer.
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
