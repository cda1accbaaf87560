#!/usr/bin/env bash
# The lock grid with 100,000 locks: Refresh to first paint, paging to the last row, peak memory. Then
# the main window's live Refresh with 100,000 and 740,000 locks: the blocking open it replaced, the
# first painted rows, the complete list, the longest pause of the window's event loop.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_grid_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/grid/zorvil_grid_bench" 100000
for rows in 100000 740000; do
  QT_QPA_PLATFORM=offscreen "$build/bench/grid/zorvil_grid_bench" --live "$rows"
done
