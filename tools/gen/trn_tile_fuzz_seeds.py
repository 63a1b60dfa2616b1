#!/usr/bin/env python3
"""Makes the seed corpus of the tile-file fuzz target (fuzz/corpus/TrnTileLoad/): an
unbloated DDS tile (DXT3 256 x 256, all levels), the bloated form of it (the image, a
chunk file of type 7 holding a DXT3 128 x 128 low tile and a 2-byte colour, the 12-byte
trailer), and broken copies: the offset past the file, a colour chunk of 3 bytes, the
colour chunk missing, a 64 x 64 image and a bare trailer.

Usage: tools/gen/trn_tile_fuzz_seeds.py
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDER = os.path.join(ROOT, "fuzz", "corpus", "TrnTileLoad")


def dds_dxt3(side, levels):
    data = bytearray()
    seed = 7
    s = side
    for _ in range(levels):
        blocks = max(1, s // 4) ** 2
        for _ in range(blocks * 16):
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            data.append(seed >> 16 & 0xFF)
        s //= 2
    flags = 0x1007 | (0x20000 if levels > 1 else 0)
    head = struct.pack("<4sIIIIIII44x", b"DDS ", 124, flags, side, side, 0, 0, levels)
    pf = struct.pack("<II4sIIIII", 32, 4, b"DXT3", 0, 0, 0, 0, 0)
    caps = struct.pack("<IIII4x", 0x1000, 0, 0, 0)
    return head + pf + caps + bytes(data)


def riff(chunks):
    out = b"ffmh" + bytes([7])
    for cid, data in chunks:
        out += struct.pack("<II", cid, len(data)) + data
    return out


def bloated(image, chunks, offset=None, second=0):
    body = riff(chunks)
    at = len(image) if offset is None else offset
    return image + body + struct.pack("<III", at, second, 0x41545458)


def put(name, data):
    os.makedirs(FOLDER, exist_ok=True)
    with open(os.path.join(FOLDER, name), "wb") as f:
        f.write(data)


def main():
    high = dds_dxt3(256, 9)
    low = dds_dxt3(128, 4)
    good = [(1, low), (2, b"\x0a\xa8")]
    put("unbloated", high)
    put("bloated", bloated(high, good))
    put("offset-past", bloated(high, good, offset=len(high) + 1000))
    put("colour-3-bytes", bloated(high, [(1, low), (2, b"\x0a\xa8\x00")]))
    put("colour-missing", bloated(high, [(1, low)]))
    put("small-image", dds_dxt3(64, 7))
    put("trailer-alone", struct.pack("<III", 0, 0, 0x41545458))


if __name__ == "__main__":
    main()
