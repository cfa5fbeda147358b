"""Writes a Windows icon file whose images are the given PNG files, stored as PNG.

    make_windows_icon.py OUT.ico IMAGE.png...

Each image must be a square 32-bit RGBA PNG of at most 256 pixels."""
import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_windows_icon: {name} is not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or width > 256 or depth != 8 or colour != 6:
        sys.exit(f"make_windows_icon: {name} is not a square 32-bit RGBA image of at most 256 px")
    return width


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    images = []
    for name in sys.argv[2:]:
        with open(name, "rb") as image:
            data = image.read()
        images.append((png_size(data, name), data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        # 256 is written as 0; no palette; one plane of 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(header + entries + blobs)


if __name__ == "__main__":
    main()
