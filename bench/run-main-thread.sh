#!/usr/bin/env bash
# Runs orbelle_bench_main_thread (the main thread's longest step while other apps misbehave or copy
# large things) on a private Xvfb, started and stopped here by process id. Release build in build/rel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/rel/bench/Clipboard/orbelle_bench_main_thread"
[[ -x "$bench" ]] || { echo "build the Release tree first: cmake --build build/rel" >&2; exit 1; }

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" &
xvfb_pid=$!
read -r display_number <"$fifo"; rm -f "$fifo"
export DISPLAY=":$display_number" QT_QPA_PLATFORM=xcb OMP_THREAD_LIMIT=1
"$bench" "$@"
