#!/usr/bin/env python3
"""Writes material files ("AMAT"): an 8-byte header, then chunks {tag, size, data}.

A description file names the pieces in file order, one a line ('#' starts a comment):
  header SIG VERSION           the header (default: AMAT 4; SIG is four characters)
  header -                     no header
  grmt RANGE TEXTURES TRANSFORMS SORT FLAGS TYPES P0 P1 P2 P3
                               the material header chunk (numbers in any base)
  grsn OP,SLOT,TRANSFORM,FLAGS,LAYER ...
                               the layer chunk, one group of five numbers a layer
  dx9s [techniques=h,l] [bad=WHAT]
                               a Direct3D 9 shader chunk with one parameter record,
                               two shaders and one pass per technique; WHAT breaks
                               it: version, offset, pixel, textures, tag, param
  chunk TAG HEX                any chunk, its data given as hex bytes
  rawchunk TAG SIZE HEX        a chunk header with any size word, then the bytes
  raw HEX                      bytes as they stand
  truncate N                   cut the file to its first N bytes

Usage: amat.py DESCRIPTION OUTPUT
       amat.py --check FOLDER   (every NAME.txt against its NAME.bin)
"""
import os
import struct
import sys

from dx9s import Chunk as Dx9s  # the shader chunk layout, shared with the chunk fixtures


def num(text):
    return int(text, 0)


def chunk(tag, data):
    return tag.encode("ascii") + struct.pack("<I", len(data)) + bytes(data)


def grmt(args):
    rng, textures, transforms, sort, flags, types = (num(a) for a in args[:6])
    masks = [num(a) for a in args[6:10]]
    data = struct.pack("<BBBBHH4I", rng, textures, transforms, sort, flags, types, *masks)
    return chunk("GRMT", data)


def grsn(args):
    layers = [[num(v) for v in a.split(",")] for a in args]
    n = len(layers)
    arrays = []
    for column, fmt in enumerate("IiiIi"):
        arrays.append(b"".join(struct.pack("<" + fmt, layer[column]) for layer in layers))
    data = bytearray(struct.pack("<I", n) + bytes(20))
    for i, array in enumerate(arrays):
        field = 4 + 4 * i
        struct.pack_into("<I", data, field, len(data) - field)
        data += array
    return chunk("GRSN", data)


def dx9s(args):
    opts = dict(a.split("=", 1) for a in args)
    techniques = opts.get("techniques", "h,l").split(",")
    bad = opts.get("bad", "")
    c = Dx9s()
    # One parameter record of two entries.
    param = c.put(struct.pack("<III", 7, 2, 0))
    c.point(param + 8, c.put(struct.pack("<II", 1, 2)))
    c.word(8, 1)
    c.table(12, [param])
    # Two shaders of two variants each.
    shaders = []
    for s in range(2):
        rec = c.put(b"SHDR" + struct.pack("<I", 28) + bytes(20))
        c.point(rec + 12, c.put(b"ps\0\0"))
        c.word(rec + 16, 2)
        version = 0xFFFF if bad == "version" and s == 1 else 0x20000
        c.point(rec + 20, c.put(struct.pack("<II", 0x10000, version)))
        codes = [c.put(bytes([0xA0 + s, i, 0, 0])) for i in range(2)]
        c.table(rec + 24, codes)
        shaders.append(rec)
    c.word(16, 2)
    c.table(20, shaders)
    techs = []
    for t, name in enumerate(techniques):
        rec = c.put((b"TECX" if bad == "tag" else b"TECH") + struct.pack("<I", 28) + bytes(20))
        c.point(rec + 8, c.put(name.encode("ascii") + b"\0"))
        c.word(rec + 16, 1)
        struct.pack_into("<HH", c.buf, rec + 24, 0x200, 0x200)
        p = c.put(b"PASS" + struct.pack("<I", 52) + bytes(44))
        c.word(p + 8, 1)
        c.point(p + 12, c.put(struct.pack("<II", 22, 1)))  # cull mode none
        c.word(p + 16, 1)
        c.point(p + 20, c.put(struct.pack("<I", 5 if bad == "param" else 0)))
        c.word(p + 24, 9 if bad == "pixel" else 1)
        c.word(p + 28, 0)
        textures = 8 if bad == "textures" else 2
        c.word(p + 32, textures)
        c.point(p + 36, c.put(struct.pack("<%dI" % textures, *range(textures))))
        c.point(p + 40, c.put(struct.pack("<%dI" % textures, *([0x100] + [0xFFFFFFFF] * (textures - 1)))))
        c.word(p + 48, 1)
        c.table(rec + 20, [p])
        techs.append(rec)
    c.word(24, len(techs))
    c.table(28, techs)
    if bad == "offset":
        c.word(20, len(c.buf))  # the shader list points past the end
    data = bytes(c.buf[8:])
    return chunk("DX9S", data)


def build(description):
    header = b"AMAT" + struct.pack("<I", 4)
    body = b""
    cut = None
    for line in description.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        word, *args = line.split()
        if word == "header":
            header = b"" if args[0] == "-" else args[0].encode("ascii") + struct.pack("<I", num(args[1]))
        elif word == "grmt":
            body += grmt(args)
        elif word == "grsn":
            body += grsn(args)
        elif word == "dx9s":
            body += dx9s(args)
        elif word == "chunk":
            body += chunk(args[0], bytes.fromhex("".join(args[1:])))
        elif word == "rawchunk":
            body += args[0].encode("ascii") + struct.pack("<I", num(args[1]))
            body += bytes.fromhex("".join(args[2:]))
        elif word == "raw":
            body += bytes.fromhex("".join(args))
        elif word == "truncate":
            cut = num(args[0])
        else:
            raise ValueError("unknown line: " + line)
    data = header + body
    return data if cut is None else data[:cut]


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        stale = []
        for name in sorted(os.listdir(argv[2])):
            if not name.endswith(".txt"):
                continue
            base = os.path.join(argv[2], name[:-4])
            with open(base + ".txt") as f:
                want = build(f.read())
            try:
                with open(base + ".bin", "rb") as f:
                    have = f.read()
            except OSError:
                have = None
            if have != want:
                stale.append(base + ".bin")
        for path in stale:
            print("stale:", path)
        return 1 if stale else 0
    if len(argv) != 3:
        print(__doc__)
        return 2
    with open(argv[1]) as f:
        data = build(f.read())
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
