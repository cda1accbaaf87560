#!/usr/bin/env bash
# bench/window.sh BUILD_DIR HOST:PORT ROWS: the whole program's CPU per row for a Refresh (window.py).
set -euo pipefail
/usr/bin/python3 "$(dirname "$0")/window.py" "$1/src/app/zorvil" "$2" "$3" 5
