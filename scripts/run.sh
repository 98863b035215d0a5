#!/usr/bin/env bash
# Installs what is missing, builds Halvora and starts it. Arguments are passed to the application.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_packages
install_ui_packages
build "$HALVORA_ROOT/build/app" -DHALVORA_BUILD_TESTS=OFF
# Chromium refuses to run as root with its sandbox on.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$HALVORA_ROOT/build/app/src/main/halvora" "$@"
