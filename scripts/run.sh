#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarrymark.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
echo "Tarrymark is built. The program itself cannot be started yet: its desktop shell is still to come."
