#!/usr/bin/env bash
# Installs the test packages when they are missing or older than the lock file, then runs the
# browser tests of both pages.
set -euo pipefail
cd "$(dirname "$0")"

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
# Each test file starts a browser of its own; four at a time is what ctest is told it costs.
exec node --test --test-concurrency=4
