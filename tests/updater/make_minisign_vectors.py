"""Writes a C++ header of minisign signatures made by the real minisign tool, for test programs
that cannot run the tool themselves (the Windows build's, under Wine).

    make_minisign_vectors.py HEADER SCRATCH_FOLDER

Each signed file is made of signed_byte(i) for i in 0..size-1, which the tests compute again."""
import base64
import os
import shutil
import subprocess
import sys

# Sizes around the 64 KiB boundary at which some Ed25519 implementations fail on legacy
# signatures, and one of several megabytes.
SIZES = [0, 1, 65535, 65536, 65537, 3 * 1024 * 1024 + 7]
TRUSTED_COMMENT = "timestamp:1700000000\tfile:setup.exe\tversion:0.4.0"


def signed_byte(i):
    return (i * 7 + i // 251) & 0xFF


def make_key(folder, name):
    public, secret = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", public, "-s", secret], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return public, secret


def sign(secret, path, legacy):
    signature = path + (".legacy" if legacy else "") + ".minisig"
    command = ["minisign", "-S", "-s", secret, "-m", path, "-x", signature, "-t", TRUSTED_COMMENT]
    if legacy:
        command.append("-l")
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return encoded(signature)


def encoded(path):
    with open(path, "rb") as file:
        return base64.b64encode(file.read()).decode()


def main():
    header, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    public, secret = make_key(scratch, "release")
    other_public, other_secret = make_key(scratch, "other")
    rows = []
    for size in SIZES:
        path = os.path.join(scratch, f"file-{size}")
        with open(path, "wb") as file:
            file.write(bytes(signed_byte(i) for i in range(size)))
        for legacy in (False, True):
            rows.append(f'    {{{size}u, {"true" if legacy else "false"}, '
                        f'"{sign(secret, path, legacy)}"}},')
    other = sign(other_secret, os.path.join(scratch, f"file-{SIZES[-1]}"), False)
    text = f"""// Made by the minisign tool at build time; do not edit.
#pragma once

#include <cstddef>
#include <string_view>

namespace vq::updater::minisign_vectors {{

struct SignedFile {{
    std::size_t size;
    bool legacy;                 // "Ed": the file itself is signed; else "ED", its BLAKE2b-512
    std::string_view signature;  // base64 of the signature file
}};

inline constexpr std::string_view kTrustedComment = "{TRUSTED_COMMENT.replace(chr(9), chr(92) + 't')}";
inline constexpr std::string_view kPublicKey = "{encoded(public)}";
inline constexpr std::string_view kOtherPublicKey = "{encoded(other_public)}";
inline constexpr SignedFile kSignedFiles[] = {{
{chr(10).join(rows)}
}};
// The largest file, signed with the other key.
inline constexpr std::string_view kOtherKeySignature = "{other}";

inline unsigned char signed_byte(std::size_t i) {{
    return static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
}}

}}  // namespace vq::updater::minisign_vectors
"""
    with open(header + ".tmp", "w") as out:
        out.write(text)
    os.replace(header + ".tmp", header)
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
