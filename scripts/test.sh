#!/usr/bin/env bash
# Installs what is missing, builds Halvora twice (plain with warnings as errors, and the core with
# AddressSanitizer + UndefinedBehaviorSanitizer), and runs every test: the interface's Vitest
# and page tests, then CTest in each build. CTest runs in a private network namespace that has only
# loopback, on a private D-Bus session with an unlocked gnome-keyring. The application's tests start
# X servers and tray hosts of their own.
set -euo pipefail

if [ "${1:-}" = "--session" ]; then
    # Inside the namespace and the D-Bus session (in_isolation of common.sh): a home folder of the
    # session's own, an unlocked keyring, no display; then the command.
    shift
    session_home=$1
    shift
    export HOME="$session_home" XDG_CONFIG_HOME="$session_home/.config" XDG_CACHE_HOME="$session_home/.cache" \
        XDG_DATA_HOME="$session_home/.local/share"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
    # The keyring needs a non-empty password, or nothing can be stored in it.
    eval "$(printf 'halvora-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    # No test may reach a display it did not start itself.
    unset DISPLAY WAYLAND_DISPLAY
    export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
    status=0
    "$@" || status=$?
    pkill -P $$ 2>/dev/null || true
    exit $status
fi

source "$(dirname "$0")/common.sh"

if [ "$(id -u)" -ne 0 ]; then
    # The network namespace and the FUSE mounts of the tests need root.
    # CI=true also installs the package in its check (scripts/package-check.sh).
    exec sudo --preserve-env=PATH,CI "$0" "$@"
fi

# "--only [ctest options...]": a developer's quick run of the plain build's CTest tests, for example
# "--only -R drive"; no interface tests and no sanitizer build.
only=false
if [ "${1:-}" = "--only" ]; then
    only=true
    shift
fi

install_packages
install_ui_packages

if ! $only; then
    (cd "$HALVORA_ROOT/ui" && npm run --silent lint && npm test --silent)
    # The built page in Chromium against a stand-in core, once per run, with only loopback to reach.
    unshare --net -- bash -c 'ip link set lo up && cd "$1/ui" && npm run --silent test:page' bash "$HALVORA_ROOT"
fi

build "$HALVORA_ROOT/build/test" -DHALVORA_WERROR=ON
if ! $only; then
    # The application's end-to-end tests, like the page tests, run once: in the plain build. The
    # sanitizer build checks the core and its unit tests.
    build "$HALVORA_ROOT/build/asan" -DHALVORA_WERROR=ON -DHALVORA_SANITIZE=ON -DHALVORA_BUILD_APP=OFF -DHALVORA_WINDOWS_TESTS=OFF
fi

export HALVORA_TEST_TMP
HALVORA_TEST_TMP=$(mktemp -d /tmp/halvora-tests-XXXXXX)
export TMPDIR="$HALVORA_TEST_TMP"

cleanup() {
    # Nothing the tests started may outlive them: engines, mounts, services.
    pkill -f -- "$HALVORA_TEST_TMP" 2>/dev/null || true
    sleep 0.2
    local mounts
    mounts=$(grep -o " $HALVORA_TEST_TMP[^ ]*" /proc/self/mountinfo 2>/dev/null | sort -r || true)
    for m in $mounts; do
        fusermount3 -u -z "$(printf '%b' "$m")" 2>/dev/null || umount -l "$(printf '%b' "$m")" 2>/dev/null || true
    done
    pkill -KILL -f -- "$HALVORA_TEST_TMP" 2>/dev/null || true
    rm -rf "$HALVORA_TEST_TMP"
}
# The exit status stays the tests' own: nothing in the clean-up may change it.
trap 'status=$?; set +e; cleanup; exit $status' EXIT

# CTest of one build, as the tests run (in_isolation of common.sh).
run_ctest() {
    local build_dir=$1
    shift
    in_isolation "$HALVORA_TEST_TMP/home" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
}

if $only; then
    run_ctest "$HALVORA_ROOT/build/test" "$@"
    exit
fi

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "== Tests with AddressSanitizer and UndefinedBehaviorSanitizer"
# The transfer test moves real files through a real engine and a throttled stand-in cloud for most of
# a minute; like the end-to-end tests, it runs once, in the plain pass.
run_ctest "$HALVORA_ROOT/build/asan" -E '^test_transfers$'

unset ASAN_OPTIONS UBSAN_OPTIONS
echo "== Tests"
run_ctest "$HALVORA_ROOT/build/test"
# The package is made once, from the plain build (RelWithDebInfo, stripped when packed), after its tests pass.
"$HALVORA_ROOT/scripts/package-check.sh" "$HALVORA_ROOT/build/test"
