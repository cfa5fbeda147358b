#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it against the local stand-in service.
# With --update the stand-in offers a newer release (a signed stand-in installer that records
# its command line), so the whole self-update can be watched: the program verifies it, starts
# it and exits. With --update --deb the program runs as a Debian-packaged build (installed into
# a scratch folder by the packaging step's install rules) and hands the verified stand-in .deb
# to a package installer that records what it was given.
set -euo pipefail
offer_update=false
as_deb=false
for argument in "$@"; do
    case $argument in
        --update) offer_update=true ;;
        --deb) as_deb=true ;;
        *) echo "usage: run.sh [--update] [--deb]" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
source "$here/flavour.sh"
start_where_root_is_a_mount_point "$here/run.sh" "$@"
bash "$here/install-deps.sh"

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

program="$build/bin/vq-rurivov"
record="$build/installer-command-line.txt"
if $as_deb; then
    # The install rules with the package kind a Debian package gets, into a scratch folder.
    cmake -DCMAKE_INSTALL_PREFIX="$work/usr" -DVQ_PACKAGE_KIND=deb \
        -P "$build/cmake_install.cmake" >/dev/null
    program="$work/usr/bin/vq-rurivov"
    record="$build/package-installer.txt"
    # A stand-in installer for Debian packages, the default for them in this run only.
    mkdir -p "$work/data/applications" "$work/xdg"
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' "$record" > "$work/record-package.sh"
    chmod +x "$work/record-package.sh"
    printf '[Desktop Entry]\nType=Application\nName=Stand-in package installer\nExec=%s %%f\nNoDisplay=true\nMimeType=application/vnd.debian.binary-package;\n' \
        "$work/record-package.sh" > "$work/data/applications/vq-standin-package-installer.desktop"
    printf '[Default Applications]\napplication/vnd.debian.binary-package=vq-standin-package-installer.desktop\n' \
        > "$work/xdg/mimeapps.list"
    export XDG_DATA_DIRS="$work/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    export XDG_CONFIG_DIRS="$work/xdg:${XDG_CONFIG_DIRS:-/etc/xdg}"
fi

# The stand-in answers for the service's host name as a proxy on loopback.
rm -f "$record"
status=0
https_proxy="http://127.0.0.1:$port" HTTPS_PROXY="http://127.0.0.1:$port" \
    "$program" || status=$?
if $offer_update; then
    # The installer outlives the program; give it a moment to write its record.
    for _ in $(seq 50); do [ -f "$record" ] && break; sleep 0.1; done
fi
if $offer_update && [ -f "$record" ]; then
    if $as_deb; then
        echo "The program verified release $release and handed this package to the installer:"
    else
        echo "The program verified release $release and started its installer with:"
    fi
    tr '\n' ' ' < "$record"
    echo
fi
exit "$status"
