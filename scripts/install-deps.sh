#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need. Safe to run again: it does
# nothing when everything is already installed.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config git clang-format
  # libraries
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libplist-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # tests under a virtual display
  xvfb xauth xdotool openbox trayer x11-utils imagemagick dbus-x11 jq python3
  # page tests
  chromium
)

# One query for all of them: a package that dpkg does not know is simply not listed.
declare -A installed=()
while read -r package want flag state; do
  if [ "$want $flag $state" = "install ok installed" ]; then
    installed["$package"]=1
  fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done

# The machine may bring its own Node.js; Debian's is only a fallback.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
