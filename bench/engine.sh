#!/usr/bin/env bash
# The lock statement at 100,000 and 740,000 staged locks: through the stand-in itself, and then the
# engine, the driver's own loop and the whole program against a replay of the stand-in's answer that
# is served at memory speed, so that their figures hold nothing of the stand-in's SQL engine. The
# locks are spread as on a busy server: over 400 sessions, 500 hosts and 3,000 tables, with two
# blocking chains, so that what the window keeps per session, host or table costs what it would there.
# The last line of each size holds the whole program, and the window's own thread, against the
# driver's bare SQL_C_WCHAR loop.
# bench/engine.sh BUILD_DIR [SIZES...]
set -euo pipefail
build="$1"
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 740000)
spread=400,500,3000,2
cmake --build "$build" --target zorvil_bench_engine zorvil_bench_driver zorvil-standin zorvil-replay Zorvil >/dev/null
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/zorvil-bench.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME COMMAND...: runs a server in the background until it prints its address; sets $addr, $pid.
start() {
  local name="$1"; shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
  addr=""
  for _ in $(seq 1 1200); do
    addr=$(sed -n 's/.* listening on \([0-9.]*:[0-9]*\).*/\1/p' "$work/$name.out")
    [ -n "$addr" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$name did not start: $(cat "$work/$name.err")" >&2
  exit 1
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null || true; }

for n in "${sizes[@]}"; do
  start standin "$build/standin/zorvil-standin" --listen 127.0.0.1:0 --scenario empty --locks "$n" --spread "$spread"
  standin_pid=$pid standin_addr=$addr
  "$build/bench/engine/zorvil_bench_engine" --standin "$standin_addr" --rows "$n" --runs 3
  start replay "$build/bench/replay/zorvil-replay" --from "$standin_addr"
  replay_pid=$pid replay_addr=$addr
  stop "$standin_pid"
  "$build/bench/engine/zorvil_bench_engine" --replay "$replay_addr" --rows "$n" --runs 5
  driver=$("$build/bench/driver/zorvil_bench_driver" --replay "$replay_addr" --rows "$n" --runs 5)
  echo "$driver"
  window=$(/usr/bin/python3 "$here/window.py" "$build/src/app/zorvil" "$replay_addr" "$n" 5)
  echo "$window"
  bare=$(sed -n 's/^driver .*bare_wchar_s=\([0-9.]*\).*/\1/p' <<<"$driver")
  whole=$(sed -n 's/^window .* cpu_us_per_row=\([0-9.]*\).*/\1/p' <<<"$window")
  own=$(sed -n 's/^window .*window_thread_us_per_row=\([0-9.]*\).*/\1/p' <<<"$window")
  awk -v n="$n" -v bare="$bare" -v whole="$whole" -v own="$own" 'BEGIN {
    printf "whole rows=%d window_over_bare_wchar=%.2f window_thread_over_bare_wchar=%.3f\n", n,
      whole / (bare * 1e6 / n), own / (bare * 1e6 / n) }'
  stop "$replay_pid"
done
