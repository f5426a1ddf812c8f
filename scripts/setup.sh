#!/usr/bin/env bash
# Installs what this project needs on a Debian 12 machine (run as root).
# Re-running it on a ready machine only checks and returns.
set -euo pipefail

DEB_PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config clang-format
  libboost1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  nlohmann-json3-dev libtomlplusplus-dev libre2-dev libbrotli-dev
  libspdlog-dev libfmt-dev libicu-dev libidn2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # the word list built into the program: an ordinary word is never learned as a secret
  wamerican
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev curl python3
  # window runtime and end-to-end tests
  libgl1-mesa-dri fonts-dejavu-core fonts-noto-cjk
  xvfb xauth webkit2gtk-driver imagemagick xdotool xsettingsd
  xdg-utils
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: system packages present"
fi
