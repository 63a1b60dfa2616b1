#!/usr/bin/env python3
"""Turns a picture of the road (the client's 24-bit BMP screenshot) into a small PNG,
scaled down by a whole factor (each pixel of the PNG the mean of its block).

Usage: shot_png.py IN.bmp OUT.png [FACTOR]   (FACTOR: 4 by default)
       shot_png.py --stats IN.bmp            (size, colours, share of non-black pixels)
"""
import struct
import sys
import zlib


def read_bmp(path):
    data = open(path, "rb").read()
    if data[:2] != b"BM" or len(data) < 54:
        raise ValueError("not a BMP file: %s" % path)
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        raise ValueError("%u bits per pixel: only 24 and 32 are read" % bits)
    step = bits // 8
    row_bytes = (width * step + 3) & ~3
    top_down = height < 0
    height = abs(height)
    rows = []
    for y in range(height):
        src = y if top_down else height - 1 - y
        start = offset + src * row_bytes
        row = data[start:start + width * step]
        rows.append([(row[x * step + 2], row[x * step + 1], row[x * step]) for x in range(width)])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def shrink(width, height, rows, factor):
    w, h = width // factor, height // factor
    out = []
    n = factor * factor
    for y in range(h):
        line = []
        for x in range(w):
            r = g = b = 0
            for yy in range(y * factor, y * factor + factor):
                src = rows[yy]
                for xx in range(x * factor, x * factor + factor):
                    pr, pg, pb = src[xx]
                    r += pr
                    g += pg
                    b += pb
            line.append((r // n, g // n, b // n))
        out.append(line)
    return w, h, out


def main(argv):
    if len(argv) == 3 and argv[1] == "--stats":
        width, height, rows = read_bmp(argv[2])
        colours = set()
        lit = 0
        for row in rows:
            colours.update(row)
            lit += sum(1 for px in row if px != (0, 0, 0))
        print("%ux%u colours %u lit %.1f%%" % (width, height, len(colours), 100.0 * lit / (width * height)))
        return 0
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    factor = int(argv[3]) if len(argv) == 4 else 4
    width, height, rows = read_bmp(argv[1])
    write_png(argv[2], *shrink(width, height, rows, max(1, factor)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
