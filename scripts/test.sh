#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, and runs the whole suite under a
# virtual display and a private D-Bus session.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/install-deps.sh"
source "$here/flavour.sh"

build="$repo_root/build-test"
prepare_flavour "$build"
configure_and_build "$build"

export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
export VQ_TEST_BUILD_DIR="$build"
cd "$build"
xvfb-run -a -s "-screen 0 1920x1200x24" \
    dbus-run-session -- ctest --output-on-failure -j "$(nproc)" "$@"
