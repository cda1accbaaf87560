#!/usr/bin/env bash
# What the question after each list costs on the list's connection, against 100,000 staged locks
# with 50 blocking chains, beside the Refresh it follows.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_headquestion_bench >/dev/null
"$build/bench/headquestion/zorvil_headquestion_bench" 200
