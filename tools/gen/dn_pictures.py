#!/usr/bin/env python3
"""Writes src/Kv/Download/DnPictureData.cpp: the download windows' pictures.

The art is ours, drawn here from shapes: the logo plate with its lettering (460x136),
the larger logo of traditional Chinese systems (512x360), the emblem that the shine
sweeps over (80x64, greys between 0x40 and 0x6A), the shade band multiplied over the
folder chooser (512x84) and the folder icon (16x16). Each picture goes through the
host build's dn_picture_pack (the image library's DXT1 encoder, then the Base
library's compressor) and lands in the source as bytes.

Usage: tools/gen/dn_pictures.py [path/to/dn_picture_pack] [output path]
"""
import math
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PACK = os.path.join(ROOT, "build", "host", "bin", "dn_picture_pack")
DEFAULT_OUT = os.path.join(ROOT, "src", "Kv", "Download", "DnPictureData.cpp")

# A 5x7 block alphabet of our own for the lettering.
GLYPHS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
}


class Picture:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [(0, 0, 0, 0)] * (width * height)

    def put(self, x, y, rgba):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y * self.width + x] = rgba

    def get(self, x, y):
        return self.px[y * self.width + x]

    def raw(self):
        return bytes(c for p in self.px for c in p)


def grey(v, a=255):
    v = max(0, min(255, int(v)))
    return (v, v, v, a)


def plate(pic, x0, y0, x1, y1, radius, top, bottom, edge):
    """A rounded plate with a vertical gradient and a light edge."""
    for y in range(y0, y1):
        t = (y - y0) / max(1, y1 - y0 - 1)
        for x in range(x0, x1):
            dx = max(x0 + radius - x, 0, x - (x1 - 1 - radius))
            dy = max(y0 + radius - y, 0, y - (y1 - 1 - radius))
            d = math.hypot(dx, dy)
            if d > radius:
                continue
            if d > radius - 2 or x in (x0, x1 - 1) or y in (y0, y1 - 1):
                pic.put(x, y, grey(edge))
            else:
                pic.put(x, y, grey(top + (bottom - top) * t))


def lettering(pic, text, x0, y0, scale, colour, shadow):
    for i, ch in enumerate(text):
        rows = GLYPHS[ch]
        gx = x0 + i * 6 * scale
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                if bit != "1":
                    continue
                for yy in range(scale):
                    for xx in range(scale):
                        pic.put(gx + c * scale + xx + 2, y0 + r * scale + yy + 2, shadow)
                        pic.put(gx + c * scale + xx, y0 + r * scale + yy, colour)


def diamond(pic, cx, cy, r, inner, outer):
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            d = abs(x - cx) + abs(y - cy)
            if d <= r:
                pic.put(x, y, grey(outer if d > r - 3 else inner - 40 * d / r))


def logo(width, height, scale):
    pic = Picture(width, height)
    text = "QUORVAST"
    text_w = len(text) * 6 * scale - scale
    mark = 7 * scale
    total = mark + 3 * scale + text_w
    x0 = (width - total) // 2
    pad = 3 * scale
    top = (height - 7 * scale) // 2
    plate(pic, x0 - pad, top - pad, x0 + total + pad, top + 7 * scale + pad, 2 * scale,
          0x5A, 0x30, 0x8C)
    diamond(pic, x0 + mark // 2, top + 7 * scale // 2, mark // 2, 0xD8, 0xF0)
    lettering(pic, text, x0 + mark + 3 * scale, top, scale, (0xEC, 0xE4, 0xD0, 255),
              (0x18, 0x18, 0x18, 255))
    return pic


def emblem():
    pic = Picture(80, 64)
    cx, cy = 40, 30
    for y in range(64):
        for x in range(80):
            # A shield: flat top, sides narrowing to a point.
            half = 30 - max(0, y - 24) * 30 / 36
            if y < 2 or y > 61 or abs(x - cx) > half:
                continue
            edge = abs(x - cx) > half - 3 or y < 5
            v = 0x44 if edge else 0x50 + 0x14 * (1 - abs(y - cy) / 40)
            pic.put(x, y, grey(v))
    # A lighter chevron inside, still below the shine's upper grey.
    for y in range(14, 44):
        for x in range(14, 66):
            if abs(abs(x - cx) - (y - 14)) < 4:
                pic.put(x, y, grey(0x66))
    return pic


def shade():
    pic = Picture(512, 84)
    for y in range(84):
        # Darker towards the band's edges and its left and right ends.
        t = abs(y - 41.5) / 41.5
        for x in range(512):
            s = min(1.0, min(x, 511 - x) / 96)
            pic.put(x, y, grey(255 - 110 * t * t - 60 * (1 - s)))
    return pic


def folder():
    pic = Picture(16, 16)
    outline = (0x60, 0x48, 0x10, 255)
    body = (0xF0, 0xC8, 0x50, 255)
    flap = (0xF8, 0xDC, 0x80, 255)
    for y in range(3, 14):
        for x in range(1, 15):
            if y == 3 and x > 6:
                continue
            if y == 4 and x > 7:
                continue
            border = x in (1, 14) or y in (3, 13) or (y == 4 and x in (6, 7)) or (y == 5 and x > 6)
            fill = flap if y < 8 else body
            pic.put(x, y, outline if border else fill)
    return pic


PICTURES = [
    ("Logo", lambda: logo(460, 136, 7)),
    ("LogoCht", lambda: logo(512, 360, 8)),
    ("Emblem", emblem),
    ("Shade", shade),
    ("Folder", folder),
]


def main():
    pack = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_PACK
    out = sys.argv[2] if len(sys.argv) > 2 else DEFAULT_OUT
    lines = [
        "// Made by tools/gen/dn_pictures.py: the download windows' pictures as DXT1 blocks",
        "// compressed by the Base library's compressor. Do not edit.",
        '#include "Kv/Download/DnCtl.h"',
        "",
        "namespace {",
        "",
    ]
    records = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in PICTURES:
            pic = make()
            raw = os.path.join(tmp, name + ".rgba")
            packed = os.path.join(tmp, name + ".bin")
            with open(raw, "wb") as f:
                f.write(pic.raw())
            sizes = subprocess.run([pack, str(pic.width), str(pic.height), raw, packed],
                                   check=True, capture_output=True, text=True).stdout.split()
            data = open(packed, "rb").read()
            assert int(sizes[0]) == len(data)
            lines.append("const uint8_t s_dnPicture%sData[] = {" % name)
            for i in range(0, len(data), 16):
                lines.append("    " + " ".join("0x%02X," % b for b in data[i:i + 16]))
            lines.append("};")
            lines.append("")
            records.append("const DnPicture g_dnPicture%s = {%d, %d, %d, s_dnPicture%sData, %s};"
                           % (name, pic.width, pic.height, len(data), name, sizes[1]))
    lines.append("} // namespace")
    lines.append("")
    lines.extend(records)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
