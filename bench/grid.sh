#!/usr/bin/env bash
# The lock grid with 100,000 locks: Refresh to first paint, paging to the last row, peak memory.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_grid_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/grid/zorvil_grid_bench" 100000
