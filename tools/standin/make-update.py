#!/usr/bin/env python3
"""Publishes a release for the stand-in service: signed installers and /dl/update.json.

The "installer" is a small shell script packed in a zip archive, which records the command line
it was started with, one argument a line, and ends. It lets the program's whole update path run
for real on this machine: check, download, minisign verification, extraction, start. The kind
"exe" publishes a bare Windows executable instead, which this machine cannot start.

Next to it the release carries a signed Debian package for Debian-packaged builds, under the
platform key "linux-x86_64-deb" (or the one given with --deb-key). The package is a stand-in
too: it installs one small text file of its own and never touches the program.

Usage: make-update.py FILES_DIR SECRET_KEY VERSION [--kind zip|exe] [--record FILE]
                      [--service-host HOST] [--signed-version TEXT] [--url-path PATH]
                      [--deb-key KEY]
"""
import argparse
import base64
import json
import os
import stat
import subprocess
import tempfile
import zipfile

INSTALLER = """#!/bin/sh
# Stand-in installer: records how it was started.
record="{record}"
: > "$record.part"
for argument in "$@"; do printf '%s\\n' "$argument" >> "$record.part"; done
mv "$record.part" "$record"
"""

DEB_CONTROL = """Package: vq-rurivov-standin-update
Version: {version}
Architecture: all
Maintainer: VQ Rurivov developers <dev@morvane.vn>
Description: stand-in update of VQ Rurivov
 Published by the local stand-in service to show the update of a Debian-packaged build.
"""


def make_deb(path, version):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "DEBIAN"))
        with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
            f.write(DEB_CONTROL.format(version=version))
        docs = os.path.join(root, "usr/share/doc/vq-rurivov-standin-update")
        os.makedirs(docs)
        with open(os.path.join(docs, "README"), "w") as f:
            f.write(f"Stand-in update {version} of VQ Rurivov.\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root, path],
                       check=True, stdout=subprocess.DEVNULL)


def sign(secret_key, path, signed_version):
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", path,
                    "-t", f"version:{signed_version}"], check=True, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    os.remove(path + ".minisig")
    return signature


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files_dir")
    parser.add_argument("secret_key")
    parser.add_argument("version")
    parser.add_argument("--kind", choices=("zip", "exe"), default="zip")
    parser.add_argument("--record", help="where the installer records its command line")
    parser.add_argument("--service-host", default="trade.morvane.vn")
    parser.add_argument("--signed-version", help="version named in the signature "
                        "(defaults to VERSION)")
    parser.add_argument("--url-path", help="path the manifest names (defaults to the file)")
    parser.add_argument("--deb-key", default="linux-x86_64-deb",
                        help="platform key of the Debian package's entry")
    args = parser.parse_args()

    os.makedirs(args.files_dir, exist_ok=True)
    record = args.record or os.path.join(os.path.abspath(args.files_dir),
                                         "installer-command-line.txt")
    script = INSTALLER.format(record=record).encode()
    setup_name = f"vq-rurivov-{args.version}-setup.exe"
    if args.kind == "zip":
        published = os.path.join(args.files_dir, f"vq-rurivov-{args.version}-setup.zip")
        with zipfile.ZipFile(published, "w", zipfile.ZIP_DEFLATED) as archive:
            entry = zipfile.ZipInfo(setup_name)
            entry.external_attr = (stat.S_IFREG | 0o755) << 16
            archive.writestr(entry, script)
    else:
        published = os.path.join(args.files_dir, setup_name)
        with open(published, "wb") as f:
            f.write(b"MZ" + bytes(62))

    signed_version = args.signed_version or args.version
    signature = sign(args.secret_key, published, signed_version)
    package = os.path.join(args.files_dir, f"vq-rurivov_{args.version}_amd64.deb")
    make_deb(package, args.version)
    package_signature = sign(args.secret_key, package, signed_version)

    url_path = args.url_path or f"/dl/{os.path.basename(published)}"
    manifest = {
        "version": args.version,
        "notes": f"VQ Rurivov {args.version}",
        "pub_date": "2026-12-01T08:00:00Z",
        "platforms": {
            "windows-x86_64-nsis": {
                "url": f"https://{args.service_host}{url_path}",
                "signature": signature,
            },
            args.deb_key: {
                "url": f"https://{args.service_host}/dl/{os.path.basename(package)}",
                "signature": package_signature,
            },
        },
    }
    with open(os.path.join(args.files_dir, "update.json"), "w") as f:
        json.dump(manifest, f, indent=2)


if __name__ == "__main__":
    main()
