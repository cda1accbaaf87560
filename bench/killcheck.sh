#!/usr/bin/env bash
# What the question before a kill costs on the list's connection, against the stand-in's demo.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_killcheck_bench >/dev/null
"$build/bench/killcheck/zorvil_killcheck_bench" 200
