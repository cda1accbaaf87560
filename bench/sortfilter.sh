#!/usr/bin/env bash
# Sorting by HostName, filtering by a text and copying every line in the main window with 100,000 and
# 740,000 locks: from the click, the last keystroke or Ctrl+C to the painted result or the clipboard
# set, and the longest pause of the window's event loop meanwhile; a QSortFilterProxyModel over the
# same rows for comparison.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_sortfilter_bench >/dev/null
for rows in 100000 740000; do
  QT_QPA_PLATFORM=offscreen "$build/bench/sortfilter/zorvil_sortfilter_bench" "$rows"
done
