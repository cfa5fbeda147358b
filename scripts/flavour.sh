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

# start_where_root_is_a_mount_point SCRIPT [ARGS...]: bubblewrap, which builds the web engine's
# sandbox, needs / to be a mount point, and the / of a chroot is not one (the program then ends
# at start, saying so). There, as root, SCRIPT starts again in a mount namespace of its own
# whose / is the same tree mounted on itself, in the same folder with the same arguments.
# Anywhere else this returns at once.
start_where_root_is_a_mount_point() {
    if mountpoint -q / || [ "$(id -u)" != 0 ] || [ -n "${VQ_ROOT_IS_MOUNTED:-}" ]; then
        return 0
    fi
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec unshare --mount --propagation unchanged -- bash -c '
        set -e
        new_root=$(mktemp -d)
        # Nothing mounted here reaches the namespace this one came from.
        holder=$(findmnt -n -o TARGET --target "$new_root" || true)
        if [ -n "$holder" ]; then mount --make-private "$holder"; fi
        mount --rbind / "$new_root"
        mount --make-rprivate "$new_root"
        exec chroot "$new_root" /usr/bin/env VQ_ROOT_IS_MOUNTED=1 \
            bash -c "cd \"\$1\" && shift && exec bash \"\$@\"" _ "$PWD" "$@"
    ' _ "$@"
}
