#!/usr/bin/env bash
# Builds the page and the program into build/ (Release; with QO_ASSERTIONS=ON assertions stay on).
# Assumes scripts/setup.sh has run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${QO_BUILD_DIR:-$ROOT/build}"

# Front-end packages, installed again only when the lock file changed.
npm_install() {
  local dir="$1"
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.qo-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_install "$ROOT/ui"
npm_install "$ROOT/harness"

# The assertion switch is passed every time, so one build folder follows whichever script ran last.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${QO_BUILD_TYPE:-RelWithDebInfo}" \
  -DQO_ASSERTIONS="${QO_ASSERTIONS:-OFF}" >/dev/null
cmake --build "$BUILD_DIR"
