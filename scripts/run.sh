#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it against the local stand-in service.
# With --update the stand-in offers a newer release (a signed stand-in installer that records
# its command line), so the whole self-update can be watched: the program verifies it, starts
# it and exits.
set -euo pipefail
offer_update=false
if [ "${1:-}" = "--update" ]; then offer_update=true; fi
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/install-deps.sh"
source "$here/flavour.sh"

build="$repo_root/build-demo"
prepare_flavour "$build"
configure_and_build "$build" -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF

work=$(mktemp -d)
trap 'kill "${standin_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
files="$work/files"
if $offer_update; then release=0.4.0; else release=0.3.0; fi
python3 "$repo_root/tools/standin/make-update.py" "$files" "$build/update-keys/update.key" \
    "$release" --record "$build/installer-command-line.txt"
python3 "$repo_root/tools/standin/standin.py" --certs "$build/standin-certs" --port 0 \
    --port-file "$work/port" --files "$files" >/dev/null &
standin_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# The stand-in answers for the service's host name as a proxy on loopback.
rm -f "$build/installer-command-line.txt"
status=0
https_proxy="http://127.0.0.1:$port" HTTPS_PROXY="http://127.0.0.1:$port" \
    "$build/src/app/vq-rurivov" || status=$?
if $offer_update; then
    # The installer outlives the program; give it a moment to write its record.
    for _ in $(seq 50); do [ -f "$build/installer-command-line.txt" ] && break; sleep 0.1; done
fi
if $offer_update && [ -f "$build/installer-command-line.txt" ]; then
    echo "The program verified release $release and started its installer with:"
    tr '\n' ' ' < "$build/installer-command-line.txt"
    echo
fi
exit "$status"
