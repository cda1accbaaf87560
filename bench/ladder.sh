#!/usr/bin/env bash
# How soon a cancel and the deadlines end a request against a server that misbehaves.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_ladder_bench >/dev/null
"$build/bench/ladder/zorvil_ladder_bench" 3
