#!/usr/bin/env bash
# The Deadlocks tab with a ring buffer of 1,000 recorded deadlocks (about 4 MB of XML): the reader
# alone, and Reload until the list shows them all, with the longest pause of the window's event
# loop meanwhile.
set -euo pipefail
build="$1"
cmake --build "$build" --target zorvil_deadlocks_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/deadlocks/zorvil_deadlocks_bench" 1000
