#!/usr/bin/env bash
# The local backend: a throwaway PostgreSQL cluster under .local/ (socket
# only, no TCP) and the tallyvane-backend server in front of it. The server
# is built by `make backend-build`; this script only runs it.
#
#   scripts/local-backend.sh start    start the cluster and the server (creating what is missing)
#   scripts/local-backend.sh stop     stop the server and the cluster
#   scripts/local-backend.sh status   say what runs, where, and where the outbox and logs are
#   scripts/local-backend.sh reset    recreate the database empty and (re)start the server
#   scripts/local-backend.sh env      print the settings a test needs, as shell assignments
#   scripts/local-backend.sh crash    stop PostgreSQL at once, as a power cut would (durability
#                                     tests; `start` brings it back through crash recovery)
#   scripts/local-backend.sh restart  restart PostgreSQL (fast shutdown), leaving the server running
#
# Settings: TALLYVANE_BACKEND_DB_NAME (default tallyvane), TALLYVANE_BACKEND_PORT
# (default 54321), TALLYVANE_BACKEND_CLUSTER (default none: a plain name gives
# a cluster and server state of their own, .local/pg-NAME and
# .local/backend-NAME, so that two test layers can run side by side, each with
# its own port); the publishable key comes from VITE_BACKEND_PUBLISHABLE_KEY,
# else config/.env. Every other TALLYVANE_BACKEND_* variable goes to the server.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

DB_NAME="${TALLYVANE_BACKEND_DB_NAME:-tallyvane}"
PORT="${TALLYVANE_BACKEND_PORT:-54321}"
CLUSTER="${TALLYVANE_BACKEND_CLUSTER:-}"
PG_PORT=54322
SERVER_BIN="$ROOT/build/backend/tallyvane-backend"

die() { echo "local-backend: $*" >&2; exit 1; }

[[ "$DB_NAME" =~ ^[a-z_][a-z0-9_]{0,62}$ ]] || die "TALLYVANE_BACKEND_DB_NAME must be a plain lower-case name"
[[ "$PORT" =~ ^[0-9]+$ ]] || die "TALLYVANE_BACKEND_PORT must be a number"
[[ "$CLUSTER" =~ ^([a-z][a-z0-9]{0,15})?$ ]] || die "TALLYVANE_BACKEND_CLUSTER must be a short plain lower-case name"
suffix="${CLUSTER:+-$CLUSTER}"
STATE="$ROOT/.local/backend$suffix"
SECRET_FILE="$STATE/jwt-secret"
PID_FILE="$STATE/server.pid"
SERVED_DB_FILE="$STATE/server.db"
SERVER_LOG="$STATE/server.log"

PG_BIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$PG_BIN/initdb" ] || die "PostgreSQL server binaries not found (run scripts/install-deps.sh)"

# PostgreSQL refuses to run as root, so root hands the cluster to the
# postgres system user (or a dedicated one where that is missing).
if [ "$(id -u)" -eq 0 ]; then
  PG_USER=postgres
  if ! id -u "$PG_USER" >/dev/null 2>&1; then
    PG_USER=tallyvane-pg
    id -u "$PG_USER" >/dev/null 2>&1 ||
      useradd --system --no-create-home --shell /usr/sbin/nologin "$PG_USER"
  fi
  # From /: the caller's folder may be closed to that user (every path here is absolute).
  as_pg() { (cd / && runuser -u "$PG_USER" -- "$@"); }
else
  PG_USER="$(id -un)"
  as_pg() { "$@"; }
fi

mkdir -p "$STATE"
chmod 700 "$STATE"

# The cluster lives in .local/pg when its user can reach that folder; when
# a parent folder shuts that user out, in a folder of its own under /var/tmp.
path_tag="$(printf '%s' "$ROOT" | sha256sum | cut -c1-12)$suffix"
PG_HOME="$ROOT/.local/pg$suffix"
if [ "$(id -u)" -eq 0 ]; then
  chmod go+x "$ROOT/.local"
  if ! as_pg test -x "$ROOT/.local"; then
    PG_HOME="/var/tmp/tallyvane-pg-$path_tag"
    # A shared folder: refuse one that somebody else made first.
    if [ -e "$PG_HOME" ] || [ -L "$PG_HOME" ]; then
      [ ! -L "$PG_HOME" ] && [ "$(stat -c %U "$PG_HOME")" = "$PG_USER" ] ||
        die "$PG_HOME exists but does not belong to $PG_USER; remove it"
    fi
  fi
fi
PG_DATA="$PG_HOME/data"
PG_LOG="$PG_HOME/postgres.log"
PG_SOCKET="$PG_HOME/run"
# A unix socket path must stay under 108 bytes.
if [ $(( ${#PG_SOCKET} + 16 )) -ge 108 ]; then PG_SOCKET="/tmp/tallyvane-pg-$path_tag"; fi

psql_admin() {
  PGOPTIONS="-c client_min_messages=warning" "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$PG_SOCKET" -p "$PG_PORT" -U postgres "$@"
}

publishable_key() {
  local key="${VITE_BACKEND_PUBLISHABLE_KEY:-}"
  if [ -z "$key" ] && [ -f "$ROOT/config/.env" ]; then
    key="$(sed -n 's/^VITE_BACKEND_PUBLISHABLE_KEY=//p' "$ROOT/config/.env" | tail -n 1)"
  fi
  [ -n "$key" ] || die "no publishable key: set VITE_BACKEND_PUBLISHABLE_KEY or add it to config/.env"
  printf '%s' "$key"
}

outbox_path() { printf '%s/outbox-%s.jsonl' "$STATE" "$1"; }

ensure_secret() {
  if [ ! -s "$SECRET_FILE" ]; then
    (umask 077 && head -c 48 /dev/urandom | base64 -w 0 >"$SECRET_FILE")
  fi
  chmod 600 "$SECRET_FILE"
}

require_server_built() {
  [ -x "$SERVER_BIN" ] || die "no server at $SERVER_BIN: run \`make backend-build\` first"
}

pg_running() { [ -f "$PG_DATA/PG_VERSION" ] && as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" status >/dev/null 2>&1; }

ensure_cluster() {
  if [ "$(id -u)" -eq 0 ]; then
    install -d -m 700 -o "$PG_USER" "$PG_HOME" "$PG_SOCKET"
    # A cluster made by another user earlier is handed over, not remade.
    [ "$(stat -c %U "$PG_HOME/data" 2>/dev/null || echo "$PG_USER")" = "$PG_USER" ] ||
      chown -R "$PG_USER" "$PG_HOME"
  else
    install -d -m 700 "$PG_HOME" "$PG_SOCKET"
    [ ! -e "$PG_DATA" ] || [ -O "$PG_DATA" ] ||
      die "$PG_DATA belongs to another user; remove it or run as that user"
  fi
  if [ ! -f "$PG_DATA/PG_VERSION" ]; then
    rm -rf "$PG_DATA"
    as_pg "$PG_BIN/initdb" -D "$PG_DATA" -U postgres --auth-local=trust --auth-host=reject \
      --encoding=UTF8 --locale=C >"$PG_HOME/initdb.log" 2>&1 ||
      { cat "$PG_HOME/initdb.log" >&2; die "initdb failed"; }
    cat >>"$PG_DATA/postgresql.conf" <<'EOF'
listen_addresses = ''
timezone = 'UTC'
max_connections = 100
EOF
  fi
  if ! pg_running; then
    # An answered write must survive a crash: every commit waits for the
    # disk, also in clusters whose configuration once said otherwise.
    as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_LOG" -w -t 60 \
      -o "-p $PG_PORT -k '$PG_SOCKET' -c synchronous_commit=on -c fsync=on" start >/dev/null 8>&- ||
      { tail -n 20 "$PG_LOG" >&2; die "PostgreSQL did not start"; }
  fi
}

database_exists() {
  [ "$(psql_admin -d postgres -Atc "SELECT 1 FROM pg_database WHERE datname = '$DB_NAME'")" = 1 ]
}

# Both files run again over what they made before, so a database from an
# earlier version gets the tables and checks added since, rows kept; over
# their own result they lock nothing that requests wait for, so this may run
# while people write. Each file is a transaction of its own, as on a hosted
# project, where the platform's auth schema is there before schema.sql runs:
# a lock that a new bootstrap.sql takes on auth.users is let go before
# schema.sql locks a table whose writes then reach auth.users. schema.sql
# holds its own two transactions (its changes, then the validation of its
# checks), so it runs without --single-transaction.
apply_schema() {
  psql_admin -d "$DB_NAME" -1 -f "$ROOT/backend/bootstrap.sql" >/dev/null
  psql_admin -d "$DB_NAME" -f "$ROOT/backend/schema.sql" >/dev/null
}

create_database() {
  psql_admin -d postgres -c "CREATE DATABASE \"$DB_NAME\""
  apply_schema
}

# A process that has exited counts as gone even before its parent (init,
# after setsid) has reaped it.
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

server_pid() {
  local pid
  pid="$(cat "$PID_FILE" 2>/dev/null)" || return 1
  [ -n "$pid" ] && alive "$pid" &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q tallyvane-backend && echo "$pid"
}

server_conninfo() {
  printf 'host=%s port=%s dbname=%s user=authenticator application_name=tallyvane-backend' \
    "$PG_SOCKET" "$PG_PORT" "$1"
}

server_url() { printf 'http://127.0.0.1:%s' "$PORT"; }

start_server() {
  if server_pid >/dev/null; then
    [ "$(cat "$SERVED_DB_FILE" 2>/dev/null)" = "$DB_NAME" ] && return 0
    stop_server
  fi
  # Another server on the port (another checkout's, say) would answer the
  # health check below in place of ours.
  if curl -s -o /dev/null "$(server_url)/auth/v1/health"; then
    die "port $PORT is already taken by another server; stop it or set TALLYVANE_BACKEND_PORT"
  fi
  local key outbox
  key="$(publishable_key)"
  outbox="$(outbox_path "$DB_NAME")"
  # Started in a session of its own, so that a Ctrl-C meant for the caller
  # does not reach it; stop ends it.
  TALLYVANE_BACKEND_PORT="$PORT" \
    TALLYVANE_BACKEND_PUBLISHABLE_KEY="$key" \
    TALLYVANE_BACKEND_JWT_SECRET_FILE="$SECRET_FILE" \
    TALLYVANE_BACKEND_DB="$(server_conninfo "$DB_NAME")" \
    TALLYVANE_BACKEND_OUTBOX="$outbox" \
    setsid "$SERVER_BIN" </dev/null >>"$SERVER_LOG" 2>&1 8>&- &
  local pid=$!
  echo "$pid" >"$PID_FILE"
  echo "$DB_NAME" >"$SERVED_DB_FILE"
  for _ in $(seq 1 250); do
    alive "$pid" || break
    if curl -sf -o /dev/null "$(server_url)/auth/v1/health" && alive "$pid"; then return 0; fi
    sleep 0.02
  done
  tail -n 5 "$SERVER_LOG" >&2
  kill "$pid" 2>/dev/null || true
  die "the server did not come up on $(server_url)"
}

stop_server() {
  local pid
  if pid="$(server_pid)"; then
    kill -TERM "$pid"
    for _ in $(seq 1 200); do alive "$pid" || break; sleep 0.02; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$PID_FILE" "$SERVED_DB_FILE"
}

stop_cluster() {
  if pg_running; then as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w stop >/dev/null; fi
}

# No checkpoint, no flush: what is not on disk yet is lost.
crash_cluster() {
  if pg_running; then as_pg "$PG_BIN/pg_ctl" -D "$PG_DATA" -m immediate -w stop >/dev/null; fi
}

# Ends every database session, as an upgrade or a failover would.
restart_cluster() {
  pg_running || die "PostgreSQL is not running"
  stop_cluster
  ensure_cluster
}

print_status() {
  local pid served
  served="$(cat "$SERVED_DB_FILE" 2>/dev/null || echo "$DB_NAME")"
  if pid="$(server_pid)"; then
    echo "server: running (pid $pid) on $(server_url), database $served"
  else
    echo "server: stopped"
  fi
  if pg_running; then echo "postgres: running, socket $PG_SOCKET port $PG_PORT"; else echo "postgres: stopped"; fi
  echo "outbox: $(outbox_path "$served")"
  echo "server log: $SERVER_LOG"
  echo "postgres log: $PG_LOG"
}

print_env() {
  local served
  served="$(cat "$SERVED_DB_FILE" 2>/dev/null || echo "$DB_NAME")"
  printf 'TALLYVANE_BACKEND_URL=%q\n' "$(server_url)"
  printf 'TALLYVANE_BACKEND_OUTBOX=%q\n' "$(outbox_path "$served")"
  printf 'TALLYVANE_BACKEND_JWT_SECRET_FILE=%q\n' "$SECRET_FILE"
  printf 'TALLYVANE_BACKEND_DB=%q\n' "$(server_conninfo "$served")"
  printf 'TALLYVANE_BACKEND_ADMIN_DB=%q\n' "host=$PG_SOCKET port=$PG_PORT dbname=$served user=postgres"
  printf 'TALLYVANE_BACKEND_PSQL=%q\n' "$PG_BIN/psql"
  printf 'TALLYVANE_BACKEND_PID_FILE=%q\n' "$PID_FILE"
  printf 'TALLYVANE_BACKEND_CONTROL=%q\n' "$ROOT/scripts/local-backend.sh"
}

# One change at a time: concurrent starts and resets would race on the
# cluster and the pid file. The daemons must not inherit this descriptor.
exec 8>"$STATE/control.lock"
flock 8

case "${1:-}" in
  start)
    require_server_built
    ensure_secret
    ensure_cluster
    if database_exists; then apply_schema; else create_database; fi
    start_server
    echo "local backend on $(server_url) (database $DB_NAME)"
    ;;
  stop)
    stop_server
    stop_cluster
    ;;
  reset)
    require_server_built
    ensure_secret
    stop_server
    ensure_cluster
    psql_admin -d postgres -c "DROP DATABASE IF EXISTS \"$DB_NAME\" WITH (FORCE)"
    rm -f "$(outbox_path "$DB_NAME")"
    create_database
    start_server
    echo "local backend on $(server_url) (database $DB_NAME, reset)"
    ;;
  status) print_status ;;
  env) print_env ;;
  crash) crash_cluster ;;
  restart) restart_cluster ;;
  *)
    echo "usage: $0 start|stop|status|reset|env|crash|restart" >&2
    exit 2
    ;;
esac
