#!/usr/bin/env bash
# Runs a Windows console program under Wine in a throw-away prefix: wine-run.sh PROGRAM.exe [ARGS...]
# The prefix lives below $TMPDIR and is removed afterwards; no Wine process outlives the run. Wine
# gets no display and never installs Mono or Gecko: console programs need neither.
set -euo pipefail

# How long a fresh prefix may take to be made (about 20 s on a busy two-core machine), and how long
# the program may run.
boot_limit=${WINE_BOOT_TIMEOUT:-240}
run_limit=${WINE_RUN_TIMEOUT:-240}

for tool in wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "wine-run.sh: '$tool' is not installed. Install Debian's wine and wine64 packages (./scripts/test.sh" \
            "installs them from scripts/packages.txt), then run again." >&2
        exit 1
    fi
done
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
    echo "wine-run.sh: no program to run at '${1:-}'. Build it first (cmake --build build/test --target windows_tests)." >&2
    exit 1
fi

# Wine refuses a prefix that another user owns; one made here by this user is always its own. Its
# server keeps its socket below TMPDIR, so that goes into the same throw-away folder.
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run-XXXXXX")
mkdir "$run_dir/prefix" "$run_dir/tmp"
export WINEPREFIX="$run_dir/prefix" TMPDIR="$run_dir/tmp" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY

finish() {
    # The prefix's wineserver and whatever still runs in it end with the run.
    timeout 30 wineserver -k 2>/dev/null || true
    timeout 30 wineserver -w 2>/dev/null || true
    rm -rf "$run_dir"
}
trap 'status=$?; set +e; finish; exit $status' EXIT

started=$(date +%s%N)
if ! timeout "$boot_limit" wineboot --init >/dev/null 2>&1 || ! timeout "$boot_limit" wineserver -w; then
    echo "wine-run.sh: making a fresh Wine prefix did not finish within $boot_limit seconds. Run 'WINEPREFIX=\$(mktemp -d)" \
        "wineboot --init' by hand to see why; WINE_BOOT_TIMEOUT gives it longer." >&2
    exit 1
fi
echo "wine-run.sh: the fresh prefix took $((($(date +%s%N) - started) / 1000000)) ms"

status=0
timeout "$run_limit" wine "$@" || status=$?
if [ $status -eq 124 ]; then
    echo "wine-run.sh: $1 did not end within $run_limit seconds; WINE_RUN_TIMEOUT gives it longer." >&2
fi
exit $status
