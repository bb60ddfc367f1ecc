#!/usr/bin/env bash
# The one list of system and npm dependencies. Installs only what is missing,
# so repeated runs cost a dpkg query and an npm check.
#
#   scripts/install-deps.sh           what `make run` and `make test` need
#   scripts/install-deps.sh GROUP...  that, and the extras of bench, fuzz or format
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # build tools
  build-essential cmake pkg-config make
  # web UI tests
  chromium
  # host
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev xvfb xauth
  # local backend (utf8proc: Unicode normalisation of addresses; its CMake project also
  # configures the benchmark client, on cpp-httplib)
  postgresql postgresql-contrib libpq-dev libcpp-httplib-dev libutf8proc-dev
  # test helpers
  curl
)
# make bench: the host benchmarks' library and the native OCR command the OCR
# benchmark compares against
BENCH_PACKAGES=(libbenchmark-dev tesseract-ocr tesseract-ocr-eng)
# make fuzz: clang's libFuzzer and sanitizer run times
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# make format: the C++ formatter; the JavaScript one comes from npm
FORMAT_PACKAGES=(clang-format)
PRETTIER=prettier@3.10.3

format_group=0
for group in "$@"; do
  case "$group" in
    bench) DEBIAN_PACKAGES+=("${BENCH_PACKAGES[@]}") ;;
    fuzz) DEBIAN_PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    format) DEBIAN_PACKAGES+=("${FORMAT_PACKAGES[@]}") && format_group=1 ;;
    *) echo "usage: $0 [bench|fuzz|format]..." >&2 && exit 2 ;;
  esac
done

# The build tools' lower bound (vite 8: ^20.19.0 || >=22.12.0; vitest 4 and
# the rest ask for less), checked before anything is installed.
node_ok() {
  local version major minor
  version="$(node --version 2>/dev/null)" || return 1
  IFS=. read -r major minor _ <<<"${version#v}"
  [[ "$major" =~ ^[0-9]+$ && "$minor" =~ ^[0-9]+$ ]] || return 1
  ((major == 20 && minor >= 19 || major == 22 && minor >= 12 || major >= 23))
}
if ! node_ok; then
  echo "install-deps: the build tools need Node.js 20.19+ or 22.12+; this machine has $(node --version 2>/dev/null || echo none)" >&2
  exit 1
fi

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

# The formatter stays out of the lock file, so that `npm ci` for the tests
# skips it; the next `npm ci` drops it again.
if [ "$format_group" = 1 ] && [ "$(node -p "require('./node_modules/prettier/package.json').version" 2>/dev/null)" != "${PRETTIER#*@}" ]; then
  npm install --no-save --no-audit --no-fund "$PRETTIER"
fi
