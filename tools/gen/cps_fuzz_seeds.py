#!/usr/bin/env python3
"""Makes the seed corpus of the composite data file's fuzz target
(fuzz/corpus/CpsDataParse/): a lone 0, records without rows (all header bits, no bits,
trailing bytes), one row with a few lists, a list cut short and a count past the end.

Usage: tools/gen/cps_fuzz_seeds.py
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDER = os.path.join(ROOT, "fuzz", "corpus", "CpsDataParse")


def put(name, data):
    os.makedirs(FOLDER, exist_ok=True)
    with open(os.path.join(FOLDER, name), "wb") as f:
        f.write(bytes(data))


def row(lists):
    """220 lists; `lists` maps (profession, type) to ids."""
    out = b""
    for p in range(11):
        for t in range(20):
            ids = lists.get((p, t), [])
            out += struct.pack("<H", len(ids)) + b"".join(struct.pack("<H", i) for i in ids)
    return out


def record(header, files):
    return struct.pack("<I", header) + b"".join(struct.pack("<I", f) for f in files)


put("lone-zero", b"\x00")
put("records", b"\x00" + record(0, []) + record(0x401, [7, 9]) + b"\xaa\xbb")
put("all-bits", b"\x00" + record(0xFFFFFFFF, list(range(1, 12))))
put("one-row", b"\x01" + row({(1, 1): [1], (1, 9): [2, 3], (7, 14): [3]})
    + record(0, []) + record(1 << 22 | 1 << 18 | 0x21, [0x100, 0x101])
    + record(9 << 22 | 1 << 18 | 0x3, [0x200, 0x201]) + record(14 << 22 | 7 << 18 | 0x20000 | 0x1, [5]))
put("list-cut", b"\x01" + row({})[:-1])
put("count-past-end", b"\x02" + row({}) + b"\xff\xff\x01\x00")
