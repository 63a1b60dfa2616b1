#!/usr/bin/env python3
"""Seeds of the fuzz targets of the map's small chunks (lights, visibility heights,
dependency lists, collision outlines): valid payloads and the edge cases at each bound.
Run from the tree's root; writes fuzz/corpus/<Target>/."""
import os
import struct


def write(target, name, data):
    folder = os.path.join("fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def light(count, entries):
    out = b"LITE" + bytes([2]) + struct.pack("<H", count)
    for i in range(entries):
        out += struct.pack("<iiiII", -100 * i, 200, -300, 50, 700) + bytes([10, 20, 255, 128 + i])
    return out


write("MapLight", "empty", light(0, 0))
write("MapLight", "three", light(3, 3) + b"\xee")
write("MapLight", "short-entry", light(2, 2)[:-1])
write("MapLight", "version-1", b"LITE\x01\x00\x00")


def visdata(lists, margin=240.0):
    # 3 x 2 chunks: the table, then the lists of the chunks that have one.
    table = []
    body = b""
    base = 6 * 4
    for codes in lists:
        if codes is None:
            table.append(0xFFFFFFFF)
            continue
        table.append(base + len(body))
        body += struct.pack("<ff", -1000.0, 8.0) + bytes(codes)
    blob = struct.pack("<6I", *table) + body
    return b"VISD" + struct.pack("<Ifi", 0, margin, len(blob)) + blob


full_zero = [0, 0, 254]
write("MapVisData", "runs", visdata([[7, 7, 3, 9, 0, 0, 248], None, full_zero, None, None, [5, 5, 254]]))
write("MapVisData", "none", visdata([None] * 6))
write("MapVisData", "run-past-end", visdata([[5, 5, 255]] + [None] * 5))
write("MapVisData", "repeat-at-end", visdata([[0, 0, 252, 9, 9, 0]] + [None] * 5))


def names(units, signature=0x29939830, version=1):
    return struct.pack("<IB", signature, version) + units.encode("utf-16-le")


write("MapPathRead", "header-only", names(""))
write("MapPathRead", "two", names("prop.mdl\0tree.mdl\0"))
write("MapPathRead", "old-signature", names("a\0", 0x76981124))
write("MapPathRead", "longest", names("n" * 259 + "\0"))
write("MapPathRead", "too-long", names("n" * 260 + "\0"))
write("MapPathRead", "cut", names("ab\0cd"))


def collision(total, polygons, count=None):
    out = struct.pack("<IBHH", 0xFA9A8550, 0, len(polygons) if count is None else count, total)
    for polygon in polygons:
        out += bytes([len(polygon)])
        for x, y, flags in polygon:
            out += struct.pack("<iiB", x, y, flags)
    return out


tri = [(1, 2, 0), (-3, 4, 0), (5, -6, 0)]
write("CollImport", "portals", collision(6, [[(0, 0, 1), (10, 0, 2), (10, 10, 0)], [(20, 20, 0), (30, 30, 3)], [(40, 40, 0)]]))
write("CollImport", "total-larger", collision(7, [tri, tri]))
write("CollImport", "total-short", collision(5, [tri, tri]))
write("CollImport", "empty", collision(0, []))


def locations(subchunks):
    # Stripped form: a tag byte, a u16 count and 11-byte records per list sub-chunk.
    out = struct.pack("<II", 0x090923F8, 0)
    for tag, records in subchunks:
        out += bytes([tag]) + struct.pack("<H", len(records))
        for x, y, angle, value in records:
            out += struct.pack("<ffBH", x, y, angle, value)
    return out


loc_two = [(0, [(1.0, 2.0, 64, 65535), (3.0, 4.0, 0, 0)]), (1, [(5.0, 6.0, 255, 1)])]
write("LocData", "two-lists", locations(loc_two) + b"\xff")
write("LocData", "repeated-tag", locations(loc_two + [(0, [(7.0, 8.0, 1, 2)])]) + b"\xff")
write("LocData", "end-only", locations([]) + b"\xff")
write("LocData", "no-end", locations(loc_two))
write("LocData", "tag-2", locations([(2, [])]) + b"\xff")
write("LocData", "short-record", locations(loc_two)[:-1] + b"\xff")
# Bloated form: the tag, a u32 length, the u16 count and 16-byte records.
write("LocData", "bloated", struct.pack("<II", 0x090923F8, 0) + bytes([0]) + struct.pack("<IHffff", 18, 1, 1, 2, 3, 4)
      + bytes([255]) + struct.pack("<I", 0))
