#!/usr/bin/env bash
# Runs the end-to-end tests of the real window headless: a private X server (xvfb-run), no session
# or accessibility bus, no GPU compositing. QO_BIN_DIR names the folder with quorvalent-onboarding.
set -euo pipefail
cd "$(dirname "$0")"
: "${QO_BIN_DIR:?QO_BIN_DIR must name the folder that holds quorvalent-onboarding}"
export QO_BIN_DIR
export DBUS_SESSION_BUS_ADDRESS=disabled:
export NO_AT_BRIDGE=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ ! -d ../harness/node_modules/selenium-webdriver ]; then
  (cd ../harness && npm ci --no-audit --no-fund)
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" node --test --test-concurrency=1 "${@:-tests/}"
