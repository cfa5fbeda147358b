#!/usr/bin/env bash
# Makes the release package the way a release is made: a build of its own with the release
# settings (the system's certificate store only, the release key), then the Debian package.
# Usage: build_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
cmake -S "$source_dir" -B "$build" -G Ninja -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF \
    -DVQ_EXTRA_CA_FILE= -UUPDATE_PUBLIC_KEY -USERVICE_HOST >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
rm -f ./*.deb
cpack -G DEB
