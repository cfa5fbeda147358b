#!/usr/bin/env python3
"""Draws the program's icon (a rising trend line on a rounded blue tile) as PNG files.

Run once when the design changes; the PNGs are committed under assets/icons/.
Usage: make-icons.py OUTPUT_DIR
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
TOP = (0x4F, 0x8C, 0xFF)
BOTTOM = (0x1D, 0x3F, 0xA8)
LINE = (0xF4, 0xF7, 0xFF)
# The trend line, in unit coordinates (y down).
POINTS = [(0.20, 0.70), (0.40, 0.52), (0.55, 0.62), (0.80, 0.30)]


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return math.hypot(x - cx, y - cy) <= radius


def pixel(size, x, y, samples=4):
    coverage = 0.0
    line_coverage = 0.0
    width = max(0.075, 1.6 / size)
    for sy in range(samples):
        for sx in range(samples):
            u = (x + (sx + 0.5) / samples) / size
            v = (y + (sy + 0.5) / samples) / size
            if not inside_rounded_square(u, v, 0.22):
                continue
            coverage += 1
            d = min(segment_distance(u, v, POINTS[i], POINTS[i + 1]) for i in range(len(POINTS) - 1))
            if d <= width / 2:
                line_coverage += 1
    n = samples * samples
    if coverage == 0:
        return (0, 0, 0, 0)
    t = y / max(1, size - 1)
    base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
    mix = line_coverage / coverage
    rgb = [round(base[i] * (1 - mix) + LINE[i] * mix) for i in range(3)]
    return (*rgb, round(255 * coverage / n))


def png(size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(size, x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    for size in SIZES:
        with open(f"{out}/{size}x{size}.png", "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
