#!/usr/bin/env bash
# The engine layer against FreeTDS's own clients, over the stand-in's generated lock lists.
# bench/engine.sh BUILD_DIR
set -euo pipefail
build="$1"
bench="$build/bench/engine/zorvil_bench_engine"
standin="$build/standin/zorvil-standin"
[ -x "$bench" ] || cmake --build "$build" --target zorvil_bench_engine zorvil-standin >/dev/null
[ -x "$standin" ] || cmake --build "$build" --target zorvil-standin >/dev/null

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; }
trap cleanup EXIT

worst=0
for n in 1000 10000 100000 740000; do
  port=$(free_port)
  "$standin" --listen "127.0.0.1:$port" --scenario empty --locks "$n" >/dev/null 2>&1 &
  pid=$!
  ready=0
  for _ in $(seq 1 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then ready=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ "$ready" != 1 ]; then echo "stand-in with $n locks did not start" >&2; exit 1; fi
  runs=5
  [ "$n" -ge 740000 ] && runs=3
  line=$("$bench" --host 127.0.0.1 --port "$port" --rows "$n" --runs "$runs")
  echo "$line"
  ratio=$(sed -n 's/.*ratio=\([0-9.]*\).*/\1/p' <<<"$line")
  worst=$(/usr/bin/python3 -c "print(max($worst, ${ratio:-0}))")
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
done
echo "worst ratio=$worst"
