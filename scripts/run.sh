#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
QO_ASSERTIONS=OFF bash scripts/build.sh
BIN="${QO_BUILD_DIR:-$PWD/build}/bin"
if [ -x "$BIN/quorvalent-onboarding" ]; then
  exec "$BIN/quorvalent-onboarding" "$@"
else
  echo "The window is not built yet; the back end can be driven with $BIN/quorvalent-invoke."
  ls "$BIN"
fi
