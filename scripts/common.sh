# Shared by the project's scripts: where things are and how to build them.
ZORVIL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZORVIL_JOBS="${ZORVIL_JOBS:-$(nproc)}"

# zorvil_build BUILD_DIR [cmake -D options...] -- [targets...]
zorvil_build() {
  local dir="$1"; shift
  local opts=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  targets=("$@")
  cmake -S "$ZORVIL_ROOT" -B "$dir" -G Ninja "${opts[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" --parallel "$ZORVIL_JOBS" --target "${targets[@]}"
  else
    cmake --build "$dir" --parallel "$ZORVIL_JOBS"
  fi
}
