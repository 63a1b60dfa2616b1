#!/usr/bin/env python3
"""Makes the seed corpora of the image file fuzz targets (fuzz/corpus/Img*/).

Seeds named writer-* come from the library's own writers (img_tests, test
ImgFileSeed.WritesTheWriterSeeds, of the host build); the odd-* seeds are the
variants the writers never produce, built here byte by byte: run-length bitmaps
with deltas and absolute runs, top-down and mirrored TGA files, run-length TGA
across rows, 5-channel and run-length PSD files, a DDS cube one byte short, a
volume and a 120-byte header, a DCX of three pages.

Usage: tools/gen/img_fuzz_seeds.py [path/to/img_tests]
"""
import os
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


def bmp_rle(width, height, rle):
    palette = b"".join(struct.pack("<BBBB", i, 255 - i, i // 2, 0) for i in range(256))
    offset = 14 + 40 + len(palette)
    size = offset + len(rle)
    header = struct.pack("<HIII", 0x4D42, size, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(rle), 0, 0, 256, 256)
    return header + info + palette + bytes(rle)


def tga(width, height, depth, descriptor, pixels, type_=2):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, type_, 0, 0, 0, 0, 0, width, height, depth, descriptor)
    return header + bytes(pixels)


def psd(width, height, channels, mode, compression, body):
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, height, width, 8, mode)
    return header + struct.pack(">III", 0, 0, 0) + struct.pack(">H", compression) + bytes(body)


def dds(width, height, levels, caps2, fourcc, data, header_size=124):
    flags = 0x1007 | (0x20000 if levels > 1 else 0)
    head = struct.pack("<4sIIIIIII44x", b"DDS ", header_size, flags, height, width, 0, 0, levels)
    pf = struct.pack("<II4sIIIII", 32, 4, fourcc, 0, 0, 0, 0, 0)
    caps = struct.pack("<IIII4x", 0x1000, caps2, 0, 0)
    head = head + pf + caps
    assert len(head) == 128
    return head[: 4 + header_size] + bytes(data)


def pcx_l8(width, height, value):
    head = bytearray(128)
    head[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<HHHHHH", head, 4, 0, 0, width - 1, height - 1, 72, 72)
    head[65] = 1
    struct.pack_into("<HH", head, 66, width, 2)
    rows = b"".join(bytes([0xC0 | width, value]) for _ in range(height))
    return bytes(head) + rows + bytes([12]) + bytes(b for i in range(256) for b in (i, i, i))


def main():
    tests = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "host", "bin", "img_tests")
    env = dict(os.environ, KV_IMG_SEED_DIR=CORPUS)
    for target in ("ImgBmp", "ImgDds", "ImgPcx", "ImgDcx", "ImgPsd", "ImgTga"):
        os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    subprocess.run([tests, "--gtest_filter=ImgFileSeed.*"], env=env, check=True,
                   stdout=subprocess.DEVNULL)

    # Bitmaps: runs, a delta, an absolute run with its pad, an early end of line, the
    # end of the bitmap; and data that stops early.
    put("ImgBmp", "odd-rle", bmp_rle(8, 4, [3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 4, 9, 0, 0, 0, 1]))
    put("ImgBmp", "odd-rle-short", bmp_rle(6, 3, [2, 5, 0, 4, 1, 2, 3, 4]))
    # TGA: top-down, right-to-left, run-length across rows, 15-bit.
    pixels = bytes(range(2 * 3 * 3))
    put("ImgTga", "odd-top-down", tga(3, 2, 24, 0x20, pixels))
    put("ImgTga", "odd-right-to-left", tga(3, 2, 24, 0x10, pixels))
    put("ImgTga", "odd-rle-across-rows", tga(3, 2, 8, 0, [0x84, 7, 0x00, 9], type_=11))
    put("ImgTga", "odd-15-bit", tga(2, 1, 15, 0, [0xFF, 0x7F, 0x1F, 0x00]))
    # PSD: five channels raw, three channels run-length.
    put("ImgPsd", "odd-5-channels", psd(2, 1, 5, 3, 0, [10 * c + x for c in range(5) for x in range(2)]))
    table = struct.pack(">HHH", 4, 2, 3)
    put("ImgPsd", "odd-rle", psd(3, 1, 3, 3, 1, table + bytes([2, 7, 8, 9, 254, 5, 128, 254, 6])))
    # DDS: a DXT1 cube one byte short of its six faces, a whole one, a volume, and a
    # 120-byte header.
    face = bytes(range(8 * 4))  # 8x8 DXT1 level 0 is four blocks of 8 bytes
    put("ImgDds", "odd-cube-short", dds(8, 8, 1, 0xFE00, b"DXT1", (face * 6)[:-1]))
    put("ImgDds", "odd-cube", dds(8, 8, 1, 0xFE00, b"DXT1", face * 6))
    put("ImgDds", "odd-volume", dds(8, 8, 1, 0x200000, b"DXT1", face * 2))
    put("ImgDds", "odd-header-120", dds(8, 8, 1, 0, b"DXT1", face, header_size=120))
    # DCX of three L 8 pages.
    pages = [pcx_l8(4, 2, 1), pcx_l8(2, 1, 2), pcx_l8(1, 1, 3)]
    offsets, at = [], 4 + 4 * 4
    for page in pages:
        offsets.append(at)
        at += len(page)
    put("ImgDcx", "odd-three-pages", struct.pack("<I3II", 987654321, *offsets, 0) + b"".join(pages))
    put("ImgPcx", "odd-l8-runs", pages[0])


if __name__ == "__main__":
    main()
