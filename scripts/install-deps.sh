#!/usr/bin/env bash
# The one list of system and npm dependencies. Installs only what is missing,
# so repeated runs cost a dpkg query and an npm check.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # build tools
  build-essential cmake pkg-config make
  # web UI tests
  chromium
  # host
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # host fuzzing (make fuzz): clang's libFuzzer and sanitizer run times
  clang libclang-rt-14-dev
  # make format (the JavaScript formatter comes from npm)
  clang-format
  # local backend
  postgresql postgresql-contrib libpq-dev libcpp-httplib-dev
  # test helpers
  curl
  # the native OCR command the OCR benchmark compares against
  tesseract-ocr tesseract-ocr-eng
)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when node_modules is absent or older than the lock file.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
