#!/usr/bin/env bash
# Creates the private CA and the server certificate of the local stand-in service.
#
#   make-certs.sh [--rsa] DIR [SERVICE_HOST]
#
# DIR receives ca.crt, ca.key, server.crt and server.key, and trust.pem (the CA followed by the
# server certificate: what a client trusts up front). The server certificate names
# SERVICE_HOST (default trade.morvane.vn), partner.example, localhost and 127.0.0.1 and is
# signed by the CA. Does nothing when all four files already exist. Several stand-ins may
# start at once on the same DIR: a lock serialises them and each file appears complete
# (written beside it, then renamed into place).
#
# The keys are P-256 unless --rsa asks for RSA 2048 keys: Wine's certificate chain check rejects
# an ECDSA signature whose r or s is shorter than 32 bytes (about one chain in fifty), so the
# tests that verify these certificates under Wine use RSA.
set -euo pipefail

key_options=(-algorithm EC -pkeyopt ec_paramgen_curve:P-256)
if [ "${1:-}" = --rsa ]; then
    key_options=(-algorithm RSA -pkeyopt rsa_keygen_bits:2048)
    shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ] || [[ $1 == -* ]]; then
    echo "usage: $0 [--rsa] DIR [SERVICE_HOST]" >&2
    exit 2
fi
dir=$1
service_host=${2:-trade.morvane.vn}

# The name goes into an OpenSSL config file: accept only a plain DNS name.
label='[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?'
if ! [[ $service_host =~ ^$label(\.$label)*$ ]]; then
    echo "make-certs: not a host name: $service_host" >&2
    exit 2
fi

files=(ca.crt ca.key server.crt server.key trust.pem)
all_present() {
    local f
    for f in "${files[@]}"; do
        [ -s "$dir/$f" ] || return 1
    done
}

if all_present; then
    exit 0
fi

umask 077
mkdir -p "$dir"
exec 9>"$dir/.make-certs.lock"
flock 9
# Another instance may have finished while this one waited for the lock.
if all_present; then
    exit 0
fi

# The server certificate is always made afresh here; drop a stale one first so that no reader
# pairs it with the new key while the files are moved into place.
rm -f "$dir/server.crt"

work=$(mktemp -d "$dir/.make-certs.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/ca.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca_ext
[dn]
O = VQ Rurivov test
CN = VQ Rurivov stand-in CA
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF

cat >"$work/server.cnf" <<EOF
[req]
distinguished_name = dn
prompt = no
[dn]
O = VQ Rurivov test
CN = $service_host
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:$service_host, DNS:partner.example, DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF

# Reuse an existing CA so certificates already trusted elsewhere stay valid.
if [ -s "$dir/ca.crt" ] && [ -s "$dir/ca.key" ]; then
    cp "$dir/ca.crt" "$dir/ca.key" "$work/"
else
    openssl genpkey "${key_options[@]}" -out "$work/ca.key" 2>/dev/null
    openssl req -new -x509 -config "$work/ca.cnf" -key "$work/ca.key" -sha256 -days 3650 \
        -set_serial "0x$(openssl rand -hex 16)" -out "$work/ca.crt"
fi

openssl genpkey "${key_options[@]}" -out "$work/server.key" 2>/dev/null
openssl req -new -config "$work/server.cnf" -key "$work/server.key" -out "$work/server.csr"
# 800 days keeps below the 825-day limit that clients enforce for TLS server certificates.
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -set_serial "0x$(openssl rand -hex 16)" -sha256 -days 800 \
    -extfile "$work/server.cnf" -extensions server_ext -out "$work/server.crt" 2>/dev/null

chmod 600 "$work/ca.key" "$work/server.key"
chmod 644 "$work/ca.crt" "$work/server.crt"
# Keys before certificates, the server certificate last: a reader that sees all four files
# sees a matching set.
cat "$work/ca.crt" "$work/server.crt" >"$work/trust.pem"
chmod 644 "$work/trust.pem"
for f in ca.key ca.crt server.key server.crt trust.pem; do
    mv -f "$work/$f" "$dir/$f"
done
