#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); $BUILD_TARGET narrows the build to one
# target. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build}"
werror=OFF
if [ "${CI:-}" = "true" ]; then
  werror=ON
fi
configure_args=(-G Ninja -DTARRYMARK_WERROR="$werror" "$@")

# A configured folder configures itself again within the build whenever a CMakeLists.txt changes,
# so the configure step runs only for a new or half-configured folder, or for other options than
# the folder was last configured with.
options_file="$build_dir/configured-with.txt"
options="$(printf '%s\n' "${configure_args[@]}")"
if [ ! -f "$build_dir/CMakeCache.txt" ] || [ ! -f "$build_dir/build.ninja" ] ||
  [ "$(cat "$options_file" 2>/dev/null)" != "$options" ]; then
  rm -f "$options_file"
  cmake -S . -B "$build_dir" "${configure_args[@]}" >/dev/null
  printf '%s\n' "$options" >"$options_file"
fi
cmake --build "$build_dir" --parallel ${BUILD_TARGET:+--target "$BUILD_TARGET"}
