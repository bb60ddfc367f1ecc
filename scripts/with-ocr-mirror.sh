#!/usr/bin/env bash
# Runs a command with the local OCR mirror up and returns its exit code:
#
#   scripts/with-ocr-mirror.sh CMD ARGS...
#
# The mirror is started when it is not running and stopped afterwards, also
# when the command fails or is interrupted, once no other such run still uses
# it. A mirror that was running before (make run's) is left running.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CONTROL="$ROOT/scripts/ocr-mirror.sh"
STATE="$ROOT/.local/ocr-mirror"
STARTED_MARK="$STATE/started-for-runs"

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD ARGS..." >&2
  exit 2
fi

mkdir -p "$STATE"
# Every run holds this lock shared while it uses the mirror; the last one
# out gets it exclusively and stops what the runs started.
exec 7>"$STATE/users.lock"
flock -s 7

child=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null; fi
  if flock -n -x 7 && [ -f "$STARTED_MARK" ]; then
    bash "$CONTROL" stop 7>&- || echo "with-ocr-mirror: stopping the mirror failed" >&2
    rm -f "$STARTED_MARK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! bash "$CONTROL" status 7>&- | grep -q '^ocr mirror: running'; then
  bash "$CONTROL" start 7>&- || exit 1
  touch "$STARTED_MARK"
fi

# In the background so that a signal to this script is handled at once; the
# command's own daemons must not hold the lock.
"$@" 7>&- &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
