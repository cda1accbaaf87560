#!/usr/bin/env bash
# Sorting by HostName and filtering by a text in the main window with 100,000 and 740,000 locks: from
# the click or the last keystroke to the painted result, and the longest pause of the window's event
# loop meanwhile; a QSortFilterProxyModel over the same rows for comparison.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_sortfilter_bench >/dev/null
for rows in 100000 740000; do
  QT_QPA_PLATFORM=offscreen "$build/bench/sortfilter/zorvil_sortfilter_bench" "$rows"
done
