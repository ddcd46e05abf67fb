#!/usr/bin/env bash
# Installs the test packages when they are missing or older than the lock file, then runs the
# browser tests of both pages.
set -euo pipefail
cd "$(dirname "$0")"

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
exec node --test
