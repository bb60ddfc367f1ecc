#!/usr/bin/env bash
# Runs a command against a fresh local backend and returns its exit code:
#
#   scripts/with-local-backend.sh CMD ARGS...
#
# The backend starts on an empty test database (tallyvane_test, apart from
# the development one), the command runs with the backend's settings in its
# environment (see `scripts/local-backend.sh env`), and the backend stops
# afterwards, also when the command fails or is interrupted. A development
# backend that was running before is started again at the end. With
# TALLYVANE_BACKEND_CLUSTER and TALLYVANE_BACKEND_PORT set, the run has a
# cluster and port of its own and does not wait for runs on the default one.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CONTROL="$ROOT/scripts/local-backend.sh"

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD ARGS..." >&2
  exit 2
fi

# Already inside a wrapped run: the backend is up and was reset for it.
if [ -n "${TALLYVANE_BACKEND_SESSION:-}" ]; then exec "$@"; fi

# Refuses a malformed cluster name before it becomes part of a path.
bash "$CONTROL" status >/dev/null || exit 1

# Wrapped runs on one cluster take turns: they share the port and the test
# database.
STATE="$ROOT/.local/backend${TALLYVANE_BACKEND_CLUSTER:+-$TALLYVANE_BACKEND_CLUSTER}"
mkdir -p "$STATE"
exec 9>"$STATE/session.lock"
flock 9

previous_db="$(bash "$CONTROL" status | sed -n 's/^server: running.*, database //p')"

child=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null; fi
  bash "$CONTROL" stop 9>&- || echo "with-local-backend: stopping the backend failed" >&2
  if [ -n "$previous_db" ] && [ "$previous_db" != tallyvane_test ]; then
    TALLYVANE_BACKEND_DB_NAME="$previous_db" bash "$CONTROL" start >/dev/null 9>&- ||
      echo "with-local-backend: could not restart the backend on $previous_db" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export TALLYVANE_BACKEND_DB_NAME=tallyvane_test
bash "$CONTROL" reset >/dev/null 9>&- || exit 1
set -a
eval "$(bash "$CONTROL" env)"
set +a
export TALLYVANE_BACKEND_SESSION=1

# In the background so that a signal to this script is handled at once.
"$@" 9>&- &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
