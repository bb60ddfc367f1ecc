#!/usr/bin/env bash
# Serves the built web UI on loopback until interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${TALLYVANE_UI_PORT:-4173}"
# The OCR engine's files come from the local mirror unless the build points elsewhere.
bash scripts/ocr-mirror.sh start
echo "Tallyvane: open http://127.0.0.1:${port}/ (Ctrl-C to stop)"
exec npx vite preview --host 127.0.0.1 --port "$port" --strictPort
