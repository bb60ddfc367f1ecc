#!/usr/bin/env bash
# Runs each fuzz target for a time budget, one after the other, and prints a
# line of figures for each; exits non-zero when one of them found a crash.
#
#   backend/server/fuzz/run.sh BUILD_DIR SECONDS STATE_DIR TARGET...
#
# The corpus each run grows is kept in STATE_DIR/<target>/ and picked up by
# the next run; a crashing input is written to STATE_DIR/<target>-crash-*.
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
build="$1" seconds="$2" state="$3"
shift 3

failed=0
for target in "$@"; do
  corpus="$state/$target"
  log="$state/$target.log"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$state/$target-")
  dict="$HERE/${target%_fuzz}.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  echo "fuzz: $target for ${seconds}s (log: $log)"
  if ! "$build/$target" "${options[@]}" "$corpus" "$HERE/seeds/$target" >"$log" 2>&1; then
    failed=1
    echo "fuzz: $target FAILED:" >&2
    grep -E 'ERROR|check failed|SUMMARY|Test unit written' "$log" | head -n 20 >&2
    continue
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")"
  corp="$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$done_line")"
  echo "fuzz: $target: $runs runs ($rate/s), coverage $cov edges, $ft features, corpus $corp, no crash"
done
exit "$failed"
