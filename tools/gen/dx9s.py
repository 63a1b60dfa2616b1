#!/usr/bin/env python3
"""Writes Direct3D 9 shader chunks ('DX9S', tag and size word included) for the back
end's tests and the fuzz seeds: one good chunk per case and broken copies, each
breaking one rule of the chunk check.

Layout (every offset is signed and counted from its own field; a table is an array of
such offsets):
  chunk:     0 tag, 4 size after 8, 8 sampler count, 12 sampler table, 16 shader count,
             20 shader table, 24 technique count, 28 technique table
  sampler:   0 texture layer, 4 block word count, 8 block (mask, values)
  shader:    0 unused, 4 size after 8, 8 token count, 12 tokens, 16 constant count,
             20 register words, 24 name table (items inside the record)
  technique: 0 "TECH", 8 name, 16 pass count, 20 pass table, 24 u16 pixel version,
             26 u16 vertex version
  pass:      0 "PASS", 8 render word count, 12 render block, 16 sampler count,
             20 sampler indices, 24 pixel shader, 28 vertex shader (>= count: generated),
             32 coordinate count, 36 coordinate words, 40 transform words,
             44 key flags, 48 pass flags

Usage: dx9s.py OUTPUT_FOLDER          (writes every case as dx9s-NAME.bin)
       dx9s.py --check FOLDER         (every case against its file)
"""
import os
import struct
import sys

NONE = 0xFFFFFFFF

PS_TOKENS = [0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF]  # mov oC0, c0
VS_TOKENS = [0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000,  # dcl_position v0
             0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000,  # m4x4 oPos, v0, c0
             0x0000FFFF]


class Chunk:
    def __init__(self):
        self.buf = bytearray(b"DX9S" + bytes(28))

    def put(self, data):
        while len(self.buf) % 4:
            self.buf.append(0)
        at = len(self.buf)
        self.buf += data
        return at

    def word(self, at, value):
        struct.pack_into("<I", self.buf, at, value & 0xFFFFFFFF)

    def point(self, field, target):
        self.word(field, target - field)

    def table(self, field, targets):
        at = self.put(bytes(4 * len(targets)))
        self.point(field, at)
        for i, target in enumerate(targets):
            self.point(at + 4 * i, target)
        return at

    def words(self, values):
        return self.put(struct.pack("<%dI" % len(values), *[v & 0xFFFFFFFF for v in values]))

    def shader(self, tokens, consts, size_delta=0):
        """A record followed by its own items; consts: [(name, register word)]."""
        rec = self.put(bytes(28))
        self.word(rec + 8, len(tokens))
        self.point(rec + 12, self.words(tokens))
        self.word(rec + 16, len(consts))
        if consts:
            self.point(rec + 20, self.words([w for _, w in consts]))
            table = self.put(bytes(4 * len(consts)))
            self.point(rec + 24, table)
            for i, (n, _) in enumerate(consts):
                self.point(table + 4 * i, self.put(n.encode("ascii") + b"\0"))
        self.word(rec + 4, len(self.buf) - rec - 8 + size_delta)
        return rec

    def finish(self):
        while len(self.buf) % 4:
            self.buf.append(0)
        self.word(4, len(self.buf) - 8)
        return bytes(self.buf)


def block(states, masks):
    """A state block from {state: value}: the masks, then the values by state."""
    words = [0] * masks
    for s in states:
        words[s // 32] |= 1 << (s % 32)
    return words + [states[s] for s in sorted(states)]


def make(techniques, samplers=None, shaders=None, hook=None):
    """techniques: [(name, ps version, vs version, [pass dict])]."""
    c = Chunk()
    samplers = samplers if samplers is not None else [
        (0, block({5: 2}, 1)),            # layer 0, linear magnification
        (1, block({6: 1}, 1)),            # layer 1, point minification
        (2, []),                          # layer 2, no states
    ]
    recs = []
    for layer, states in samplers:
        rec = c.put(bytes(12))
        c.word(rec, layer)
        c.word(rec + 4, len(states))
        if states:
            c.point(rec + 8, c.words(states))
        recs.append(rec)
    c.word(8, len(recs))
    if recs:
        c.table(12, recs)
    shaders = shaders if shaders is not None else [
        (PS_TOKENS, [("grTime", 0 | 1 << 16)]),
        (VS_TOKENS, [("grWorldViewProj", 0 | 4 << 16), ("myTint", 4 | 1 << 16)]),
    ]
    shader_recs = [c.shader(t, k) for t, k in shaders]
    c.word(16, len(shader_recs))
    if shader_recs:
        c.table(20, shader_recs)
    techs = []
    for name, ps, vs, passes in techniques:
        t = c.put(b"TECH" + bytes(24))
        c.point(t + 8, c.put(name.encode("ascii") + b"\0"))
        c.word(t + 16, len(passes))
        struct.pack_into("<HH", c.buf, t + 24, ps, vs)
        precs = []
        for p in passes:
            rec = c.put(b"PASS" + bytes(48))
            render = p.get("render", [])
            c.word(rec + 8, len(render))
            if render:
                c.point(rec + 12, c.words(render))
            samp = p.get("samplers", [])
            c.word(rec + 16, len(samp))
            if samp:
                c.point(rec + 20, c.words(samp))
            c.word(rec + 24, p.get("pixel", 0))
            c.word(rec + 28, p.get("vertex", len(shader_recs)))
            tex = p.get("texgen", [])
            c.word(rec + 32, len(tex))
            if tex:
                c.point(rec + 36, c.words(tex))
                c.point(rec + 40, c.words(p.get("transforms", [NONE] * len(tex))))
            c.word(rec + 44, p.get("keyFlags", 0))
            c.word(rec + 48, p.get("passFlags", 0))
            precs.append(rec)
        if precs:
            c.table(t + 20, precs)
        techs.append(t)
    c.word(24, len(techs))
    if techs:
        c.table(28, techs)
    if hook:
        hook(c, recs, shader_recs, techs)
    return c.finish()


BLEND = block({19: 5, 20: 6, 27: 1}, 2)  # source alpha, inverse source alpha, blending on


def hml():
    return [
        ("high", 0x300, 0x300, [{"render": BLEND, "samplers": [0, 1], "vertex": 1, "passFlags": 0x1,
                                 "keyFlags": 0x1}]),
        ("medium", 0x200, 0x200, [{"samplers": [1, 0, 2], "texgen": [0x100, 0x8001, NONE],
                                   "transforms": [0x100 | 1, 0, NONE], "keyFlags": 0x1,
                                   "passFlags": 0x2 | 0x100}]),
        ("low", 0x101, 0x101, [{"samplers": [2], "passFlags": 0x80},
                               {"render": BLEND, "pixel": 0, "passFlags": 0x200}]),
    ]


def patch(at_fn):
    def hook(c, samplers, shaders, techs):
        at_fn(c, samplers, shaders, techs)
    return hook


def pass_at(c, techs, t=0, p=0):
    table = techs[t] + 20 + struct.unpack_from("<i", c.buf, techs[t] + 20)[0]
    return table + 4 * p + struct.unpack_from("<i", c.buf, table + 4 * p)[0]


def field(name, offset, value, t=0):
    return patch(lambda c, s, sh, techs: c.word(pass_at(c, techs, t) + offset, value))


CASES = {
    "hml": lambda: make(hml()),
    "hhh": lambda: make([("h1", 0x200, 0x200, [{}]), ("h2", 0x200, 0x200, [{}]),
                         ("h3", 0x300, 0x300, [{}])]),
    "name": lambda: make([("x", 0x200, 0x200, [{}]), ("low", 0x200, 0x200, [{}])]),
    "aniso": lambda: make([("low", 0x200, 0x200, [{"samplers": [0, 1, 2, 3, 4]}])],
                          samplers=[(0, block({6: 1}, 1)),             # point min filter
                                    (1, []),                           # nothing set
                                    (2, block({6: 2, 10: 4}, 1)),      # linear, 4
                                    (3, block({7: 0}, 1)),             # no mip filter
                                    (4, block({1: 3, 10: 16}, 1))]),   # clamp u, 16
    # Each below breaks one rule of the check.
    "bad-table": lambda: make(hml(), hook=patch(lambda c, s, sh, t: c.word(20, 0x7FFFFFF0))),
    "bad-before": lambda: make(hml(), hook=patch(lambda c, s, sh, t: c.word(28, -64))),
    "bad-count": lambda: make(hml(), hook=patch(lambda c, s, sh, t: c.word(24, NONE))),
    "bad-tag": lambda: make(hml(), hook=patch(lambda c, s, sh, t: c.word(t[1], 0))),
    "bad-name": lambda: make(hml(), hook=patch(lambda c, s, sh, t: c.point(t[2] + 8, c.put(b"AAAA")))),
    "bad-pixel": lambda: make(hml(), hook=field("pixel", 24, 2)),
    "bad-pixel-kind": lambda: make(hml(), hook=field("pixel", 24, 1)),
    "bad-vertex-kind": lambda: make(hml(), hook=field("vertex", 28, 0)),
    "bad-sampler": lambda: make(hml(), hook=patch(
        lambda c, s, sh, t: c.word(pass_at(c, t) + 20 + struct.unpack_from("<i", c.buf, pass_at(c, t) + 20)[0], 3))),
    "bad-samplers": lambda: make([("low", 0x200, 0x200, [{"samplers": [0] * 8}])]),
    "bad-texgen": lambda: make([("low", 0x200, 0x200, [{"texgen": [0] * 8}])]),
    "bad-vector": lambda: make([("low", 0x200, 0x200, [{"texgen": [0, 14]}])]),
    "bad-render": lambda: make([("low", 0x200, 0x200, [{"render": BLEND[:-1]}])]),
    # Well formed, but a state the device's cache has no default for.
    "nodef-render": lambda: make([("low", 0x200, 0x200, [{"render": block({7: 1}, 2)}])]),
    "nodef-sampler": lambda: make([("low", 0x200, 0x200, [{"samplers": [0]}])],
                                  samplers=[(0, block({4: 0xFF}, 1))]),
    "bad-block": lambda: make([("low", 0x200, 0x200, [{"samplers": [0]}])],
                              samplers=[(0, [0x60, 1])]),
    "bad-record": lambda: make(hml(), shaders=[(PS_TOKENS, []), (VS_TOKENS, [])],
                               hook=patch(lambda c, s, sh, t: c.word(sh[0] + 4, 20))),
    "bad-end": lambda: make(hml(), shaders=[(PS_TOKENS[:-1] + [0], []), (VS_TOKENS, [])]),
    "bad-length": lambda: make(hml(), shaders=[([0xFFFF0200, 0x05000001, 0x800F0800, 0xA0E40000,
                                                 0x0000FFFF], []), (VS_TOKENS, [])]),
    "bad-register": lambda: make(hml(), shaders=[(PS_TOKENS, [("grTime", 3)]), (VS_TOKENS, [])]),
    "bad-register-end": lambda: make(hml(), shaders=[(PS_TOKENS, [("grTime", 250 | 8 << 16)]),
                                                     (VS_TOKENS, [])]),
    "bad-const-name": lambda: make(hml(), shaders=[(PS_TOKENS, [("grTime", 1 << 16)]), (VS_TOKENS, [])],
                                   hook=patch(lambda c, s, sh, t: c.word(sh[0] + 4, c.buf.rfind(b"grTime") + 3 - sh[0] - 8))),
}


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        stale = []
        for name, fn in sorted(CASES.items()):
            path = os.path.join(argv[2], "dx9s-%s.bin" % name)
            try:
                with open(path, "rb") as f:
                    have = f.read()
            except OSError:
                have = None
            if have != fn():
                stale.append(path)
        for path in stale:
            print("stale:", path)
        return 1 if stale else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, fn in sorted(CASES.items()):
        with open(os.path.join(argv[1], "dx9s-%s.bin" % name), "wb") as f:
            f.write(fn())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
