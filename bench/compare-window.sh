#!/usr/bin/env bash
# Start-up, first paint and memory of the program against a bare window showing the page's first
# screen as a static page and one showing a tiny page, interleaved under one private X server,
# compositing off and on; then the program's step changes and language switch. Prints min / median
# / max per program and of the ratios program / static first screen, and ends with the
# machine-readable lines "ratio <off|on> fcp=… pss=…" and "steps first=… repeat=… language=…
# longest-task=…".
#
#   bash bench/compare-window.sh [rounds]     (15 rounds per mode by default)
#
# Uses the build in build/ (or QO_BUILD_DIR): bin/quorvalent-onboarding and bench/bare-window, and
# the page it stored, as built in ui/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${QO_BUILD_DIR:-$PWD/build}"
export QO_APP_BINARY="$BUILD_DIR/bin/quorvalent-onboarding"
export QO_BARE_BINARY="$BUILD_DIR/bench/bare-window"
for binary in "$QO_APP_BINARY" "$QO_BARE_BINARY"; do
  [ -x "$binary" ] || { echo "missing $binary: build first (cmake --build $BUILD_DIR)" >&2; exit 2; }
done
for dir in harness ui; do
  if [ ! -d "$dir/node_modules" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
done
QO_FIRST_SCREEN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/qo-first-screen-XXXXXX")"
export QO_FIRST_SCREEN_DIR
trap 'rm -rf "$QO_FIRST_SCREEN_DIR"' EXIT
(cd ui && node scripts/first-screen.mjs "$QO_FIRST_SCREEN_DIR")
export DBUS_SESSION_BUS_ADDRESS=disabled:
export NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1920x1080x24" node bench/compare_window.mjs "$@"
