#!/usr/bin/env python3
"""Writes src/Base/Services/CharCjkTable.cpp: the property byte of each ideograph
U+4E00..U+9FA5 behind CharGetCjkProperty.

The bits that follow from character-set standards come from the system's iconv
(each ideograph converted to the standard's multi-byte form, one per line):
  0x01  in KS X 1001 (EUC-KR)
  0x04  JIS X 0208 level-1 kanji (EUC-JP rows 16-47, lead bytes B0-CF), plus U+4EDD
        from row 1
  0x08  JIS X 0208 level-2 kanji (rows 48-84, lead bytes D0-F4)
  0x10  Big5 level-1 ideographs (A440-C67E), plus the list cjk_big5_extra.txt
  0x40  in GB 2312 (EUC-CN); 0x80 for every ideograph that is not
Bit 0x02 is the list cjk_name_set.txt. Both lists are ours and are committed as
data, so that no change in a conversion table can move their members.

The script checks every bit's member count and the first sixteen entries, and
fails rather than write a table that differs from them.

Usage: cjk_table.py [output path]   (default: the file in the source tree)
       cjk_table.py --pick-lists    (rewrites the two lists by the rules in their
                                     headers; done once, kept for reference)
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "src", "Base", "Services", "CharCjkTable.cpp")
NAME_SET = os.path.join(HERE, "cjk_name_set.txt")
BIG5_EXTRA = os.path.join(HERE, "cjk_big5_extra.txt")

FIRST, LAST = 0x4E00, 0x9FA5
COUNT = LAST - FIRST + 1

EXPECTED_COUNTS = {0x01: 4620, 0x02: 1794, 0x04: 2966, 0x08: 3390, 0x10: 6035, 0x20: 0,
                   0x40: 6763, 0x80: 14139}
EXPECTED_FIRST = [0x55, 0x55, 0x80, 0x55, 0x80, 0x80, 0x80, 0x55,
                  0x55, 0x55, 0x55, 0x55, 0x40, 0x55, 0x54, 0x80]

NAME_SET_HEADER = """\
# Members of CJK property bit 0x02 (a further set of the chat and name rules),
# 1,794 ideographs, one code point a line. Ours to choose: picked once as the
# 1,794 highest code points among the ideographs that are both in KS X 1001 and
# JIS X 0208 level 1, and kept as this list.
"""
BIG5_EXTRA_HEADER = """\
# Ideographs accepted for traditional-Chinese names beyond Big5 level 1 (CJK
# property bit 0x10), 634 of them, one code point a line. Ours to choose: picked
# once as the first 634 ideographs of Big5 level 2, in code order (the fewest
# strokes first), that are also in KS X 1001 or JIS X 0208: forms that names of
# the neighbouring sets use, such as U+4E07 and U+4E0E. Kept as this list.
"""


def iconv_lines(charset, chars):
    """Each character converted alone; b'' where the charset lacks it."""
    text = "\n".join(chars) + "\n"
    done = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", charset], input=text.encode("utf-8"),
                          capture_output=True, check=False)
    lines = done.stdout.split(b"\n")
    if len(lines) != len(chars) + 1:
        sys.exit(f"iconv {charset}: {len(lines) - 1} lines for {len(chars)} characters")
    return lines[:-1]


def standard_bits():
    chars = [chr(c) for c in range(FIRST, LAST + 1)]
    kr = iconv_lines("EUC-KR", chars)
    jp = iconv_lines("EUC-JP", chars)
    b5 = iconv_lines("BIG5", chars)
    gb = iconv_lines("GB2312", chars)
    table = []
    for i in range(COUNT):
        v = 0
        if kr[i]:
            v |= 0x01
        x = jp[i]
        if (len(x) == 2 and 0xB0 <= x[0] <= 0xCF) or FIRST + i == 0x4EDD:
            v |= 0x04
        if len(x) == 2 and 0xD0 <= x[0] <= 0xF4:
            v |= 0x08
        x = b5[i]
        if len(x) == 2 and 0xA440 <= (x[0] << 8 | x[1]) <= 0xC67E:
            v |= 0x10
        v |= 0x40 if gb[i] else 0x80
        table.append(v)
    return table


def read_list(path):
    with open(path, encoding="ascii") as f:
        return [int(line.strip(), 16) for line in f if line.strip() and not line.startswith("#")]


def write_list(path, header, code_points):
    with open(path, "w", encoding="ascii") as f:
        f.write(header)
        for c in code_points:
            f.write(f"{c:04X}\n")


def pick_lists(table):
    both = [FIRST + i for i, v in enumerate(table) if v & 0x05 == 0x05]
    write_list(NAME_SET, NAME_SET_HEADER, both[-1794:])
    # Big5 level 2 (C940-F9D5) decoded in code order.
    codes = [bytes([hi, lo]) for hi in range(0xC9, 0xFA) for lo in list(range(0x40, 0x7F)) +
             list(range(0xA1, 0xFF))]
    extra = []
    for code in codes:
        done = subprocess.run(["iconv", "-f", "BIG5", "-t", "UTF-32LE"], input=code,
                              capture_output=True, check=False)
        if done.returncode or len(done.stdout) != 4:
            continue
        c = int.from_bytes(done.stdout, "little")
        if (FIRST <= c <= LAST and not table[c - FIRST] & 0x10 and table[c - FIRST] & 0x0D and
                c not in extra):
            extra.append(c)
        if len(extra) == 634:
            break
    write_list(BIG5_EXTRA, BIG5_EXTRA_HEADER, extra)


def main():
    table = standard_bits()
    if len(sys.argv) > 1 and sys.argv[1] == "--pick-lists":
        pick_lists(table)
        return
    for c in read_list(NAME_SET):
        table[c - FIRST] |= 0x02
    for c in read_list(BIG5_EXTRA):
        if table[c - FIRST] & 0x10:
            sys.exit(f"U+{c:04X} is already in Big5 level 1")
        table[c - FIRST] |= 0x10
    for bit, expected in EXPECTED_COUNTS.items():
        got = sum(1 for v in table if v & bit)
        if got != expected:
            sys.exit(f"bit {bit:#04x}: {got} members, expected {expected}")
    if table[:16] != EXPECTED_FIRST:
        sys.exit("first entries: " + " ".join(f"{v:#04x}" for v in table[:16]))

    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("// Generated by tools/gen/cjk_table.py: do not edit.\n")
        f.write('#include "Base/Services/Char.h"\n\n')
        f.write("// The property byte of U+4E00 + index (CHAR_CJK_* bits).\n")
        f.write(f"extern const uint8_t CHAR_CJK_PROPERTIES[{COUNT}] = {{\n")
        for row in range(0, COUNT, 16):
            f.write("    " + ", ".join(f"0x{v:02X}" for v in table[row:row + 16]) + ",\n")
        f.write("};\n")


if __name__ == "__main__":
    main()
