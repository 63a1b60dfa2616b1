#!/usr/bin/env python3
"""Makes the seed corpora of the terrain codec fuzz targets (fuzz/corpus/Trn*/):
height streams of one and two chunks (plain, with escapes, cut short, with an
over-subscribed table), code tables (complete, incomplete, with codes past 8 bits,
over-subscribed), packed lists (empty, widths 1 to 7, cut short, width 0) and shadow
runs (all-zero chunk rows, long runs, a run past the width).

Usage: tools/gen/trn_fuzz_seeds.py
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


class Bits:
    """Most significant bit first."""

    def __init__(self):
        self.bits = []

    def put(self, n, v):
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]
        return self

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)
        return self

    def data(self):
        self.align()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def table(b, width, counts, symbols):
    b.put(8, width - 1)
    for length in range(1, 19):
        b.put(width, counts[length - 1] if length <= len(counts) else 0)
    for s in symbols:
        b.put(10, s)


def height_chunk(b, escapes):
    # Codes: 512 (coefficient 0) "0", 513 "10", the escape "11".
    b.put(16, 100).put(4, 7).put(16, (-3000) & 0xFFFF).put(4, 11).align()
    table(b, 2, [1, 2], [512, 513, 1023])
    for block in range(64):
        b.put(8, block)
        for i in range(1, 16):
            if escapes and i == 1:
                b.put(2, 3).put(12, 4000 + block)
            elif i == 2:
                b.put(2, 2)
            else:
                b.put(1, 0)
    b.align()


def main():
    one = Bits()
    height_chunk(one, False)
    put("TrnHeightDecode", "one-chunk", [0, 0] + list(one.data()))
    esc = Bits()
    height_chunk(esc, True)
    height_chunk(esc, False)
    put("TrnHeightDecode", "two-chunks-escapes", [1, 0] + list(esc.data()))
    put("TrnHeightDecode", "cut-short", [0, 0] + list(one.data())[:100])
    over = bytearray(one.data())
    over[6] = 0x01
    over[7] = 0xC0
    put("TrnHeightDecode", "over-subscribed", [0, 0] + list(over))

    b = Bits()
    table(b, 4, [1, 1, 1, 1, 1, 1, 1, 1, 2], [7, 6, 5, 4, 3, 2, 1, 0, 1022, 1023])
    put("TrnHuffmanTable", "past-8-bits", list(b.put(32, 0xFF00FF7F).put(9, 0x1FF).data()))
    b = Bits()
    table(b, 1, [1], [77])
    put("TrnHuffmanTable", "single-code", list(b.put(16, 0x5A5A).data()))
    b = Bits()
    table(b, 5, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3], [9, 10, 11])
    put("TrnHuffmanTable", "incomplete-18", list(b.put(32, 0x00000000).put(32, 0xFFFFFFFF).data()))
    b = Bits()
    table(b, 2, [3], [1, 2, 3])
    put("TrnHuffmanTable", "over-subscribed", list(b.data()))

    put("TrnPackedList", "empty", [0])
    for width in range(1, 8):
        b = Bits().put(8, 5).put(3, width)
        for i in range(5):
            b.put(width, (i * 37) & ((1 << width) - 1))
        put("TrnPackedList", "width-%d" % width, list(b.data()))
    put("TrnPackedList", "cut-short", list(Bits().put(8, 200).put(3, 7).put(32, 0).data()))
    put("TrnPackedList", "width-0", list(Bits().put(8, 3).put(3, 0).data()))

    put("TrnShadowDecode", "zero-rows", [0x10, 0x01, 4, 0] + [255, 18] * 4)
    put("TrnShadowDecode", "long-runs", [0xFC, 0x01, 2, 1] + [0, 255, 254, 255, 1, 0, 254, 254])
    put("TrnShadowDecode", "past-width", [0x0F, 0x00, 1, 0] + [10, 6])
    put("TrnShadowDecode", "mixed", [0x2D, 0x00, 3, 2] + [3, 4, 5, 6, 7, 20, 0, 45, 1, 1, 43])


if __name__ == "__main__":
    main()
