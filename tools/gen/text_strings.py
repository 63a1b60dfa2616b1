#!/usr/bin/env python3
"""Writes string files of the text service: the records of consecutive text ids,
back to back, each a 6-byte header {u16 bytes, u16 base, u8 bits, u8 reserved} and
its payload, with no file header.

A description file names the records, one a line ('#' starts a comment):
  count N                       the file holds N records (unnamed ones are empty)
  ID packed TEXT                the packed form (codes of the fewest bits)
  ID utf16 TEXT                 plain UTF-16 (base 0, bits 16)
  ID rc4 SECURITY FORM TEXT     FORM's payload enciphered with the key that the
                                64-bit security field derives
  ID raw BYTES BASE BITS HEX    a record exactly as given (the bytes field may lie)
  truncate N                    cut the file to its first N bytes
TEXT runs to the end of the line; "\\n", "\\t" and "\\\\" are escapes.

Usage: text_strings.py DESCRIPTION OUTPUT
       text_strings.py --check FOLDER   (every NAME.txt against its NAME.bin)
"""
import struct
import sys

# Codes 1..31 stand for these characters.
FIXED = "0123456strnum()[]<>%#/:-'\" ,.!\n"
assert len(FIXED) == 31


def header(nbytes, base, bits):
    return struct.pack("<HHBB", nbytes, base, bits, 0)


def pack(text):
    """The packed record of a text: fixed codes where they exist, others as
    base + code - 32, code 0 at the end, bits LSB first."""
    others = [ord(c) for c in text if c not in FIXED]
    base = min(others) if others else 0
    codes = [FIXED.index(c) + 1 if c in FIXED else ord(c) - base + 32 for c in text]
    top = max(codes + [31])
    bits = max(5, top.bit_length())
    if bits > 16:
        raise ValueError("characters too far apart to pack: use utf16")
    acc = 0
    used = 0
    for k, code in enumerate(codes + [0]):
        acc |= code << (k * bits)
        used += bits
    payload = acc.to_bytes((used + 7) // 8, "little")
    return base, bits, payload


def utf16(text):
    return 0, 16, text.encode("utf-16-le")


def key_mix(key):
    """The key schedule mix of the Base library's RC4 key derivation."""
    consts = (0x9E3779B9, 0xB7E15163, 0x243F6A88, 0x6A09E667)
    inp = list(struct.unpack("<5I", key))
    a, b, c, d, e = inp
    rotl = lambda x, n: ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF
    for rnd in range(16):
        g = rnd // 4
        if g == 0:
            f = (b & c) | (~b & d)
        elif g == 2:
            f = (b & c) | (b & d) | (c & d)
        else:
            f = b ^ c ^ d
        f &= 0xFFFFFFFF
        t = (rotl(a, 5) + f + e + consts[g] + rnd) & 0xFFFFFFFF
        e, d, c, b, a = d, c, rotl(b, 30), a, t
    out = [(x + y) & 0xFFFFFFFF for x, y in zip(inp, (a, b, c, d, e))]
    return struct.pack("<5I", *out)


def derive_key(material):
    key = bytearray(material[k % len(material)] for k in range(20))
    for k in range(20, len(material)):
        key[k % 20] ^= material[k]
    return key_mix(bytes(key))


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def unescape(text):
    out = []
    k = 0
    while k < len(text):
        if text[k] == "\\" and k + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(text[k + 1], text[k + 1]))
            k += 2
        else:
            out.append(text[k])
            k += 1
    return "".join(out)


def record(form, text):
    base, bits, payload = pack(text) if form == "packed" else utf16(text)
    return base, bits, payload


def build(lines):
    count = 0
    records = {}
    truncate = None
    for raw in lines:
        line = raw.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        word, _, rest = line.partition(" ")
        if word == "count":
            count = int(rest)
            continue
        if word == "truncate":
            truncate = int(rest)
            continue
        ident = int(word, 0)
        form, _, rest = rest.partition(" ")
        if form in ("packed", "utf16"):
            base, bits, payload = record(form, unescape(rest))
            records[ident] = header(6 + len(payload), base, bits) + payload
        elif form == "rc4":
            security, _, rest = rest.partition(" ")
            inner, _, text = rest.partition(" ")
            base, bits, payload = record(inner, unescape(text))
            key = derive_key(struct.pack("<Q", int(security, 0)))
            payload = rc4(key, payload)
            records[ident] = header(6 + len(payload), base, bits) + payload
        elif form == "raw":
            nbytes, base, bits, data = (rest.split(" ") + [""])[:4]
            records[ident] = header(int(nbytes, 0), int(base, 0), int(bits, 0)) + bytes.fromhex(data)
        else:
            raise ValueError("unknown form: " + form)
    # An empty string: a bare header in the UTF-16 form (bits 0 is not a valid record).
    out = b"".join(records.get(k, header(6, 0, 16)) for k in range(count))
    return out[:truncate] if truncate is not None else out


def check(folder):
    import os
    stale = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            data = build(f)
        try:
            with open(os.path.join(folder, name[:-4] + ".bin"), "rb") as f:
                current = f.read() == data
        except OSError:
            current = False
        if not current:
            stale.append(name[:-4])
    if stale:
        sys.exit("stale string files: " + " ".join(stale))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check(sys.argv[2])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        data = build(f)
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
