#!/usr/bin/env bash
# Start-up and memory of Halvora against the floor (tests/bench/floor): the least a Qt 6 tray program
# with a WebEngine page must do, set up as Halvora is. Builds the floor, then runs both programs side
# by side, round after round, each taking turns to go first, and prints min / median / max of every
# figure, the ratio of the medians, and the figures that have goals.
#
# usage: tests/bench/footprint.sh [HALVORA_EXE]     (as root: the sessions use unshare and pagemap)
#   HALVORA_EXE  a Release or RelWithDebInfo build (default: build/release/src/main/halvora)
#   ROUNDS=10    rounds (each: both programs shown and started with --autostart, about 50 s)
#   MODES="shown hidden"   also tray (--autostart at 8 s and 60 s against the tray floor), idle-shown, idle-hidden, idle-metrics-shown, pageperf (see the floor's README)
#   OUT=<folder> where the sessions' figures go (default: build/bench/footprint-<time>)
#   FLOOR_SETUP=halvora   the floor drawn in software and its page's scripts run without a JIT, as
#                         Halvora sets up its web engine: what is left is the page's and the code's own
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
halvora=$(realpath -m "${1:-$root/build/release/src/main/halvora}")
rounds=${ROUNDS:-10}
modes=${MODES:-shown hidden}
bench=$root/build/bench
out=${OUT:-$bench/footprint-$(date +%Y%m%d-%H%M%S)}
harness=$root/tests/bench/floor/harness

if [ "$(id -u)" -ne 0 ]; then
    echo "Run the benchmark as root: each launch gets a network namespace of its own (unshare) and its memory is read from /proc/<pid>/pagemap." >&2
    exit 1
fi
if [ ! -x "$halvora" ]; then
    echo "No Halvora executable at $halvora: build one first (see tests/bench/README.md) or pass its path." >&2
    exit 1
fi

mkdir -p "$bench"
cmake -S "$root/tests/bench/floor" -B "$bench/floor" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$bench/floor-build.log" 2>&1
cmake --build "$bench/floor" >>"$bench/floor-build.log" 2>&1 || {
    echo "The floor did not build: see $bench/floor-build.log." >&2
    exit 1
}
cc -O2 -o "$bench/xwait" "$harness/xwait.c" -lX11
export XWAIT=$bench/xwait
# In the tray mode the floor is the tray floor: a tray icon and menu with no web engine.
export TRAY_FLOOR=$bench/floor/tray-floor
floor=$bench/floor/floor
if [ "${FLOOR_SETUP:-}" = halvora ]; then
    floor=$bench/floor-as-halvora
    cat >"$floor" <<EOF
#!/bin/sh
export QT_QUICK_BACKEND=\${QT_QUICK_BACKEND:-software}
export QTWEBENGINE_CHROMIUM_FLAGS="--js-flags=--jitless \${QTWEBENGINE_CHROMIUM_FLAGS:-}"
exec $bench/floor/floor "\$@"
EOF
    chmod +x "$floor"
fi

echo "$rounds rounds ($modes${FLOOR_SETUP:+, the floor set up as $FLOOR_SETUP}) into $out; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086 # the modes are words
"$harness/side-by-side.sh" "$halvora" "$floor" "$rounds" "$out" $modes
if [ -s "$out/failures.txt" ]; then
    echo "Launches that failed (left out below):"
    cat "$out/failures.txt"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$harness/summarize.py" "$out" --by-process
echo
python3 "$root/tests/bench/footprint_goals.py" "$out"
