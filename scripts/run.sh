#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it against the local stand-in service.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/install-deps.sh"
source "$here/flavour.sh"

build="$repo_root/build-demo"
prepare_flavour "$build"
configure_and_build "$build" -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF

work=$(mktemp -d)
trap 'kill "${standin_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 "$repo_root/tools/standin/standin.py" --certs "$build/standin-certs" --port 0 \
    --port-file "$work/port" --files "$repo_root/tools/standin/files" >/dev/null &
standin_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# The stand-in answers for the service's host name as a proxy on loopback.
https_proxy="http://127.0.0.1:$port" HTTPS_PROXY="http://127.0.0.1:$port" \
    "$build/src/app/vq-rurivov" "$@"
