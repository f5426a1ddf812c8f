#!/usr/bin/env bash
# Start-up and memory of the program against a bare window, interleaved under one private X
# server, compositing off and on: min / median / max of the pair ratios.
#
#   bash bench/compare-window.sh [pairs]      (15 pairs per mode by default)
#
# Uses the build in build/ (or QO_BUILD_DIR): bin/quorvalent-onboarding and bench/bare-window.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QO_BUILD_DIR:-$PWD/build}"
export QO_APP_BINARY="$BUILD_DIR/bin/quorvalent-onboarding"
export QO_BARE_BINARY="$BUILD_DIR/bench/bare-window"
for binary in "$QO_APP_BINARY" "$QO_BARE_BINARY"; do
  [ -x "$binary" ] || { echo "missing $binary: build first (cmake --build $BUILD_DIR)" >&2; exit 2; }
done
if [ ! -d e2e/node_modules/selenium-webdriver ]; then
  (cd e2e && npm ci --no-audit --no-fund)
fi
export DBUS_SESSION_BUS_ADDRESS=disabled:
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/compare_window.mjs "$@"
