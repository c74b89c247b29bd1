#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a Windows .ico file.

The icon is drawn by code at build time, so the repository holds no binary image: a rounded
square in two shades of teal with a white arrow pointing right, the sign of "start". Small sizes
are stored as 32-bit DIBs, the 256-pixel size as PNG, as Windows expects.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SUPERSAMPLE = 4


def coverage(size, x, y):
    """RGBA of pixel (x, y) of a size x size icon, averaged over SUPERSAMPLE^2 samples."""
    total = [0.0, 0.0, 0.0, 0.0]
    n = SUPERSAMPLE
    for sy in range(n):
        for sx in range(n):
            u = (x + (sx + 0.5) / n) / size  # 0..1 across the icon
            v = (y + (sy + 0.5) / n) / size
            r, g, b, a = sample(u, v)
            total[0] += r * a
            total[1] += g * a
            total[2] += b * a
            total[3] += a
    alpha = total[3] / (n * n)
    if total[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(c / total[3]) for c in total[:3]) + (round(alpha * 255),)


def inside_rounded_square(u, v, margin=0.06, radius=0.2):
    lo, hi = margin + radius, 1 - margin - radius
    dx = max(lo - u, 0, u - hi)
    dy = max(lo - v, 0, v - hi)
    return dx * dx + dy * dy <= radius * radius and margin <= u <= 1 - margin and margin <= v <= 1 - margin


def inside_arrow(u, v):
    # A right-pointing triangle, slightly right of centre so that it looks centred.
    ax, ay, bx, by, cx, cy = 0.36, 0.26, 0.36, 0.74, 0.76, 0.5
    def side(px, py, qx, qy):
        return (qx - px) * (v - py) - (qy - py) * (u - px)
    d1, d2, d3 = side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)


def sample(u, v):
    if not inside_rounded_square(u, v):
        return (0, 0, 0, 0.0)
    if inside_arrow(u, v):
        return (255, 255, 255, 1.0)
    t = v  # vertical gradient from light to dark teal
    return (round(20 + 10 * t), round(160 - 60 * t), round(170 - 50 * t), 1.0)


def pixels(size):
    return [[coverage(size, x, y) for x in range(size)] for y in range(size)]


def dib(size):
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    color = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + color + bytes(mask)


def png(size):
    rows = pixels(size)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    images = [png(s) if s >= 256 else dib(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
