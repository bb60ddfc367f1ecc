#!/usr/bin/env bash
# Opens the desktop window on the built web UI; without a display, serves the
# web UI on loopback to a browser until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/host/src/tallyvane
fi
port="${TALLYVANE_UI_PORT:-4173}"
echo "Tallyvane: no display for the desktop window; open http://127.0.0.1:${port}/ in a browser (Ctrl-C to stop)"
exec npx vite preview --host 127.0.0.1 --port "$port" --strictPort
