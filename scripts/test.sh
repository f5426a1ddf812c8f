#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: back end (CTest), page (Vitest and the
# translation check) and the real window end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${QO_BUILD_DIR:-$ROOT/build}"

bash scripts/setup.sh
# Every test runs on a build with assertions on: a broken precondition fails a test.
QO_ASSERTIONS=ON bash scripts/build.sh

echo "== back end"
ctest --test-dir "$BUILD_DIR" -j"$(nproc)" --output-on-failure --timeout 300

if [ -f ui/package.json ]; then
  echo "== page"
  (cd ui && QO_BUILD_DIR="$BUILD_DIR" npx vitest run && npm run check:i18n)
fi

if [ -f e2e/package.json ]; then
  echo "== window"
  (cd e2e && QO_BIN_DIR="$BUILD_DIR/bin" bash run.sh)
fi
