# Shared set-up of the run and test commands: packages, Node.js, the web interface's npm packages.
# Sourced by scripts/run.sh and scripts/test.sh.

HALVORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local wanted missing=()
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$HALVORA_ROOT/scripts/packages.txt")
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    # Node.js 20 or later is needed by the interface's tools; use the one that is there, if any.
    if ! command -v node >/dev/null 2>&1; then
        missing+=(nodejs npm)
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
    local major
    major=$(node -p 'process.versions.node.split(".")[0]')
    if [ "$major" -lt 20 ]; then
        echo "Halvora's interface needs Node.js 20 or later; this machine has $(node --version). Install Node.js 20 and run again." >&2
        exit 1
    fi
}

install_ui_packages() {
    # npm ci only when the lock file changed since the last install.
    local stamp="$HALVORA_ROOT/ui/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$HALVORA_ROOT/ui/package-lock.json" -nt "$stamp" ]; then
        (cd "$HALVORA_ROOT/ui" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

# in_isolation HOME COMMAND...: runs the command as the tests run: in a private network namespace
# with only loopback and a private mount namespace, on a D-Bus session of its own with an unlocked
# gnome-keyring, with HOME as its home folder and no display (scripts/test.sh --session sets the
# session up). The kernel's FUSE control files are mounted as a desktop's systemd mounts them, in
# the namespace only: the host's mounts stay as they are.
in_isolation() {
    unshare --net --mount --propagation private -- bash -c '
        ip link set lo up || exit 1
        fuse_control=/sys/fs/fuse/connections
        if ! mountpoint -q "$fuse_control" && ! mount -t fusectl fusectl "$fuse_control"; then
            echo "Could not mount the FUSE control file system on $fuse_control: the tests that read" \
                "the requests waiting on a drive are skipped (load the fuse module to run them)." >&2
        fi
        exec dbus-run-session -- "$@"' bash \
        "$HALVORA_ROOT/scripts/test.sh" --session "$@"
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$HALVORA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
