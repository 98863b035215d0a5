#!/usr/bin/env bash
# Makes the Debian package from a build whose tests have passed, and checks it unpacked into a
# folder of its own: its file list, stripped executable and dependencies, the desktop entry and
# AppStream validators, lintian, and the application started from the unpacked tree.
#
# With CI=true, and only when no halvora package is on the system in any state, it also installs the
# package, checks the installed application and its start at login, and purges it again: nothing of
# what the package listed may be left, and the user's data in the home folder stays. A developer's
# own installed copy is never touched.
#
# Usage: scripts/package-check.sh BUILD_DIR (as root; scripts/test.sh runs it after the tests).
set -euo pipefail

source "$(dirname "$0")/common.sh"
build_dir=$(cd "$1" && pwd)
dist="$HALVORA_ROOT/dist/linux"
# The application's identifier, from the header that defines the names that never change.
app_id=$(sed -n 's/.*kApplicationId\[\] = "\([^"]*\)";.*/\1/p' "$HALVORA_ROOT/src/base/StoredNames.h")
[ -n "$app_id" ] || { echo "src/base/StoredNames.h defines no kApplicationId: put its definition back." >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/halvora-package-XXXXXX")
installed=false

# apt-get, cpack and lintian get ten minutes each at most (apt-get fetches missing dependencies);
# the application tests bound every wait of their own.
apt() {
    as_root timeout 600 env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 -y -qq "$@"
}

fail() {
    echo "Package check failed: $*" >&2
    exit 1
}

cleanup() {
    if $installed; then
        # A failed run still leaves the system as it found it.
        echo "Removing the halvora package that this check installed"
        apt purge halvora >/dev/null ||
            echo "Could not purge the halvora package; remove it with: apt-get purge halvora" >&2
    fi
    rm -rf "$work"
}
trap 'status=$?; set +e; cleanup; exit $status' EXIT

# Runs a command as the tests run (in_isolation of common.sh), with a home folder of its own.
isolated() {
    mkdir -p "$work/runtime"
    chmod 700 "$work/runtime"
    in_isolation "$work/session-home" env XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 \
        HALVORA_UI_DIR="$HALVORA_ROOT/ui" "$@"
}

started=$SECONDS
echo "== Debian package"
(cd "$build_dir" && timeout 600 cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    fail "cpack could not make the package (its output is above)"
}
debs=("$work"/out/halvora_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single halvora_*.deb in $work/out"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
architecture=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "halvora_${version}_${architecture}.deb" ] ||
    fail "$(basename "$deb") is not named in Debian's form halvora_${version}_${architecture}.deb"
echo "Made $(basename "$deb") ($(du -h "$deb" | cut -f1)) in $((SECONDS - started)) s"

# Each entry with its type and permissions, owned by root: what is installed is only what is listed here.
diff -u "$dist/package-files.txt" <(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "not owned by root:", $6; next }
        $6 != "./" { sub(/^\./, "", $6); print $1, $6 }') ||
    fail "the package's files differ from dist/linux/package-files.txt (- expected, + in the package);" \
        "change the install rules or the list"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for program in usr/bin/halvora usr/lib/halvora/halvora-dashboard; do
    if readelf -S --wide "$root/$program" | grep -q '\.debug_\|\.symtab'; then
        fail "$program still has its debugging symbols; check CPACK_STRIP_FILES in cmake/Packaging.cmake"
    fi
done
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6webenginewidgets6 libqt6keychain1 rclone fuse3 libsecret-1-0 qt6-qpa-plugins xdg-utils; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" ||
        fail "the package does not depend on $needed (Depends: $depends); check cmake/Packaging.cmake"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = gnome-keyring ] || fail "the package does not recommend gnome-keyring"

desktop_entry="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
# desktop-file-validate fails on errors only; its warnings and hints count here too.
report=$(desktop-file-validate "$desktop_entry" 2>&1) && [ -z "$report" ] ||
    fail "desktop-file-validate: $report"
appstreamcli validate --no-net --pedantic --strict "$metainfo" >"$work/appstream.log" 2>&1 || {
    cat "$work/appstream.log" >&2
    fail "appstreamcli validate found problems in the metainfo (above);" \
        "fix dist/linux/$app_id.metainfo.xml.in"
}

checked=$SECONDS
# The tags that remain are explained in dist/linux/lintian-tags.txt; any other one fails.
TMPDIR="$work" timeout 600 lintian --no-cfg --fail-on none --tag-display-limit 0 "$deb" \
    >"$work/lintian.raw" 2>"$work/lintian.err" ||
    fail "lintian could not check the package: $(cat "$work/lintian.err")"
awk '/^[A-Z]: / { print $1, $2, $3 }' "$work/lintian.raw" | sort -u >"$work/lintian.txt"
unexplained=$(comm -13 <(grep -Ev '^(#|$)' "$dist/lintian-tags.txt" | sort -u) "$work/lintian.txt")
[ -z "$unexplained" ] || fail "lintian reports tags that dist/linux/lintian-tags.txt does not explain:
$unexplained"
echo "lintian took $((SECONDS - checked)) s"

echo "== The application from the unpacked package"
isolated HALVORA_APP="$root/usr/bin/halvora" HALVORA_PACKAGE_ROOT="$root" \
    node --experimental-websocket --test "$HALVORA_ROOT/tests/package/unpacked.test.mjs"

if [ "${CI:-}" = true ]; then
    state=$(dpkg-query -W -f='${db:Status-Status}' halvora 2>/dev/null || true)
    if [ -n "$state" ] && [ "$state" != not-installed ]; then
        echo "== Skipping the installed package's check: a halvora package is on this system already ($state)"
    else
        echo "== The installed package"
        installed=true
        apt install "$deb" >"$work/apt.log" 2>&1 || {
            cat "$work/apt.log" >&2
            fail "apt-get could not install the package (its output is above)"
        }
        dpkg-query -L halvora >"$work/listed.txt"
        home="$work/home"
        mkdir -p "$home"
        isolated HALVORA_APP=/usr/bin/halvora HALVORA_PACKAGE_HOME="$home" \
            node --experimental-websocket --test "$HALVORA_ROOT/tests/package/installed.test.mjs"
        apt purge halvora >"$work/apt.log" 2>&1 || {
            cat "$work/apt.log" >&2
            fail "apt-get could not purge the package (its output is above)"
        }
        installed=false
        # Folders that other packages own stay; everything else the package listed is gone.
        while IFS= read -r listed; do
            [ -e "$listed" ] || [ -L "$listed" ] || continue
            if [ -d "$listed" ] && [ ! -L "$listed" ] && dpkg-query -S "$listed" >/dev/null 2>&1; then
                continue
            fi
            fail "$listed is still there after apt-get purge halvora"
        done <"$work/listed.txt"
        for kept in ".config/$app_id" ".config/autostart/$app_id.desktop"; do
            [ -e "$home/$kept" ] || fail "the user's ~/$kept is gone after apt-get purge halvora"
        done
    fi
fi
echo "Package checks took $((SECONDS - started)) s"
