#!/usr/bin/env bash
# The local OCR mirror (scripts/ocr-mirror.mjs): serves the OCR engine's
# files from node_modules on the loopback address of VITE_OCR_CDN_BASE.
#
#   scripts/ocr-mirror.sh start    start it (nothing to do when it runs already)
#   scripts/ocr-mirror.sh stop     stop it (nothing to do when it is stopped)
#   scripts/ocr-mirror.sh status   say whether it runs, where, and where its log is
#
# VITE_OCR_CDN_BASE comes from the environment, else config/.env. When it
# names a host other than this machine, there is nothing to serve and start
# only says so.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
STATE="$ROOT/.local/ocr-mirror"
PID_FILE="$STATE/server.pid"
LOG="$STATE/server.log"
SERVER="$ROOT/scripts/ocr-mirror.mjs"

die() { echo "ocr-mirror: $*" >&2; exit 1; }

base() {
  local value="${VITE_OCR_CDN_BASE:-}"
  if [ -z "$value" ] && [ -f "$ROOT/config/.env" ]; then
    value="$(sed -n 's/^VITE_OCR_CDN_BASE=//p' "$ROOT/config/.env" | tail -n 1)"
  fi
  [ -n "$value" ] || die "VITE_OCR_CDN_BASE is set neither in the environment nor in config/.env"
  printf '%s' "$value"
}

# A process that has exited counts as gone even before it is reaped.
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

server_pid() {
  local pid
  pid="$(cat "$PID_FILE" 2>/dev/null)" || return 1
  [ -n "$pid" ] && alive "$pid" &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'ocr-mirror.mjs' && echo "$pid"
}

answers() { curl -s -o /dev/null --max-time 2 "$1/npm/"; }

start() {
  local url
  url="$(base)"
  if ! node "$SERVER" --address "$url" >/dev/null 2>"$STATE/address.err"; then
    echo "ocr-mirror: not started: $(sed 's/^ocr-mirror: //' "$STATE/address.err")"
    return 0
  fi
  server_pid >/dev/null && return 0
  # Another server on the port would answer in our place.
  if answers "$url"; then
    die "$url is already taken by another server; stop it or set VITE_OCR_CDN_BASE"
  fi
  # A session of its own, so that a Ctrl-C meant for the caller does not reach it.
  VITE_OCR_CDN_BASE="$url" setsid node "$SERVER" </dev/null >>"$LOG" 2>&1 8>&- &
  local pid=$!
  echo "$pid" >"$PID_FILE"
  for _ in $(seq 1 250); do
    alive "$pid" || break
    if answers "$url" && alive "$pid"; then
      echo "ocr mirror on $url"
      return 0
    fi
    sleep 0.02
  done
  tail -n 5 "$LOG" >&2
  kill "$pid" 2>/dev/null || true
  rm -f "$PID_FILE"
  die "the mirror did not come up on $url"
}

stop() {
  local pid
  if pid="$(server_pid)"; then
    kill -TERM "$pid"
    for _ in $(seq 1 200); do alive "$pid" || break; sleep 0.02; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$PID_FILE"
}

status() {
  local pid
  if pid="$(server_pid)"; then
    echo "ocr mirror: running (pid $pid) on $(base)"
  else
    echo "ocr mirror: stopped"
  fi
  echo "log: $LOG"
}

mkdir -p "$STATE"
# One change at a time; the server must not inherit this descriptor.
exec 8>"$STATE/control.lock"
flock 8

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
