#!/usr/bin/env python3
"""Publishes a release for the stand-in service: a signed installer and /dl/update.json.

The "installer" is a small shell script packed in a zip archive, which records the command line
it was started with, one argument a line, and ends. It lets the program's whole update path run
for real on this machine: check, download, minisign verification, extraction, start. The kind
"exe" publishes a bare Windows executable instead, which this machine cannot start.

Usage: make-update.py FILES_DIR SECRET_KEY VERSION [--kind zip|exe] [--record FILE]
                      [--service-host HOST] [--signed-version TEXT] [--url-path PATH]
"""
import argparse
import base64
import json
import os
import stat
import subprocess
import zipfile

INSTALLER = """#!/bin/sh
# Stand-in installer: records how it was started.
record="{record}"
: > "$record.part"
for argument in "$@"; do printf '%s\\n' "$argument" >> "$record.part"; done
mv "$record.part" "$record"
"""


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
    subprocess.run(["minisign", "-S", "-s", args.secret_key, "-m", published,
                    "-t", f"version:{signed_version}"], check=True, stdout=subprocess.DEVNULL)
    with open(published + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    os.remove(published + ".minisig")

    url_path = args.url_path or f"/dl/{os.path.basename(published)}"
    manifest = {
        "version": args.version,
        "notes": f"VQ Rurivov {args.version}",
        "pub_date": "2026-12-01T08:00:00Z",
        "platforms": {
            "windows-x86_64-nsis": {
                "url": f"https://{args.service_host}{url_path}",
                "signature": signature,
            }
        },
    }
    with open(os.path.join(args.files_dir, "update.json"), "w") as f:
        json.dump(manifest, f, indent=2)


if __name__ == "__main__":
    main()
