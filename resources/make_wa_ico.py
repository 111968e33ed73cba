#!/usr/bin/env python3
"""Draws the window icon wa.ico: a red sun on an indigo tile, with the Hangul
letter ㅎ in white on the sun. Pure standard library; run it to redraw:

    python3 resources/make_wa_ico.py resources/wa.ico

The build draws the same picture as one PNG per size for the desktop's icon
theme:

    python3 resources/make_wa_ico.py --png 256 tavimo-256.png
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64)
SUB = 4  # subsamples per pixel edge; big icons are smooth with fewer
SUB_BIG = 2

INDIGO = (43, 58, 103)
RED = (200, 40, 48)
WHITE = (250, 250, 245)


def in_rounded_square(x, y):
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_bar(x, y, x0, x1, y0, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def in_ring(x, y, cx, cy, outer, inner):
    d = math.hypot(x - cx, y - cy)
    return inner <= d <= outer


def colour_at(x, y):
    """Colour of the point (x, y) in the unit square, or None outside."""
    if not in_rounded_square(x, y):
        return None
    # ㅎ: a short bar, a long bar, and a ring under them.
    if (in_bar(x, y, 0.43, 0.57, 0.22, 0.29)
            or in_bar(x, y, 0.30, 0.70, 0.35, 0.42)
            or in_ring(x, y, 0.5, 0.62, 0.17, 0.095)):
        return WHITE
    if math.hypot(x - 0.5, y - 0.52) <= 0.38:
        return RED
    return INDIGO


def render(size):
    """Rows of (b, g, r, a), top row first."""
    sub = SUB if size <= 64 else SUB_BIG
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(sub):
                for sx in range(sub):
                    c = colour_at((px + (sx + 0.5) / sub) / size, (py + (sy + 0.5) / sub) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = (round(v / hits) for v in acc)
                row.append((b, g, r, round(255 * hits / (sub * sub))))
        rows.append(row)
    return rows


def bmp_entry(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(v for px in row for v in px) for row in reversed(render(size)))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(size):
    """An 8-bit RGBA PNG of the icon, size x size pixels."""
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    # Each row starts with filter type 0 (none).
    raw = b"".join(b"\0" + bytes(v for b, g, r, a in row for v in (r, g, b, a))
                   for row in render(size))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def write_ico(path):
    entries = [bmp_entry(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in zip(SIZES, entries):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(entries)
    with open(path, "wb") as f:
        f.write(out)


def main(args):
    if len(args) == 3 and args[0] == "--png":
        with open(args[2], "wb") as f:
            f.write(png(int(args[1])))
    elif len(args) <= 1:
        write_ico(args[0] if args else "wa.ico")
    else:
        sys.exit("usage: make_wa_ico.py [ICO_PATH] | --png SIZE PNG_PATH")


if __name__ == "__main__":
    main(sys.argv[1:])
