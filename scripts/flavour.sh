# Shared by run.sh and test.sh: builds the demo/test flavour of the program in a build folder.
# The flavour trusts the local stand-in service's own certificate authority and verifies
# updates against a key pair made for that folder; release builds do neither.
# shellcheck shell=bash

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
service_host=trade.morvane.vn

# prepare_flavour BUILD_DIR: certificates and update-signing keys for the stand-in service.
prepare_flavour() {
    local build=$1
    mkdir -p "$build"
    bash "$repo_root/tools/standin/make-certs.sh" "$build/standin-certs" "$service_host" >/dev/null
    if [ ! -f "$build/update-keys/update.key" ]; then
        mkdir -p "$build/update-keys"
        minisign -G -W -p "$build/update-keys/update.pub" -s "$build/update-keys/update.key" >/dev/null
    fi
}

# configure_and_build BUILD_DIR [extra cmake args...]
configure_and_build() {
    local build=$1
    shift
    local pubkey
    pubkey=$(base64 -w0 "$build/update-keys/update.pub")
    cmake -S "$repo_root" -B "$build" -G Ninja \
        -DSERVICE_HOST="$service_host" \
        -DVQ_EXTRA_CA_FILE="$build/standin-certs/trust.pem" \
        -DUPDATE_PUBLIC_KEY="$pubkey" "$@" >/dev/null
    cmake --build "$build" -j "$(nproc)"
}
