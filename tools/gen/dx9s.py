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
       dx9s.py --post FILE            (the post-processing passes' chunks as C++)
       dx9s.py --check-post FILE      (that file against the generator)
"""
import os
import re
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



# --- Shader model 1.1 programs of the post-processing passes -----------------------
# A small assembler: one instruction a line, "op[_x2|_x4|_d2][_sat] dest, sources";
# sources may carry "-", "1-", "_bias" or "_bx2", and a one-letter (replicate) or four-letter
# swizzle; "def cN, a, b, c, d" and "dcl_position vN" as usual.

SM1_OPS = {"mov": 1, "add": 2, "sub": 3, "mad": 4, "mul": 5, "rcp": 6, "rsq": 7, "dp3": 8,
           "dp4": 9, "min": 10, "max": 11, "slt": 12, "sge": 13, "lrp": 18, "frc": 19,
           "texcoord": 64, "tex": 66, "texbem": 67}
# Input declarations: the usage word of each.
SM1_DCL = {"dcl_position": 0x80000000, "dcl_normal": 0x80000003, "dcl_texcoord": 0x80000005,
           "dcl_texcoord3": 0x80030005, "dcl_color": 0x8000000A, "dcl_texcoord1": 0x80010005,
           "dcl_texcoord2": 0x80020005}
# The graphics core's own instruction: the vertex fog factor into the output colour.
SM1_FOG = [0xF000, 2]
SM1_SHIFT = {"x2": 1, "x4": 2, "d2": 0xF}
SM1_COMP = "xyzw"


def sm1_reg(text, pixel):
    if text == "oFog":
        return 1 | 4 << 28
    m = re.fullmatch(r"(oPos|oD|oT|[rvct])(\d*)", text)
    if not m:
        raise ValueError("register " + text)
    kind, num = m.group(1), int(m.group(2) or 0)
    kinds = {"r": 0, "v": 1, "c": 2, "t": 3, "oPos": 4, "oD": 5, "oT": 6}
    if kind == "t" and not pixel:
        raise ValueError("texture register in a vertex program")
    k = kinds[kind]
    return num | (k & 7) << 28 | (k & 0x18) << 8


def sm1_mask(text):
    if not text:
        return 0xF
    return sum(1 << "xyzw".index(ch) if ch in "xyzw" else 1 << "rgba".index(ch) for ch in text)


def sm1_dest(text, pixel, mods):
    reg, _, mask = text.partition(".")
    shift = 0
    for m in mods:
        if m in SM1_SHIFT:
            shift = SM1_SHIFT[m]
    sat = 1 if "sat" in mods else 0
    return 0x80000000 | sm1_reg(reg, pixel) | sm1_mask(mask) << 16 | sat << 20 | shift << 24


def sm1_src(text, pixel):
    modifier = 0
    if text.startswith("1-"):
        modifier, text = 6, text[2:]
    elif text.startswith("-"):
        modifier, text = 1, text[1:]
    if text.endswith("_bx2"):
        modifier, text = 4, text[:-4]
    reg, _, swz = text.partition(".")
    if reg.endswith("_bias"):  # x - 0.5, also before a swizzle ("t0_bias.a")
        modifier, reg = 2, reg[:-5]
    swz = swz.translate(str.maketrans("rgba", "xyzw")) or "xyzw"
    if len(swz) == 1:
        swz *= 4
    bits = sum(SM1_COMP.index(ch) << (2 * i) for i, ch in enumerate(swz))
    return 0x80000000 | sm1_reg(reg, pixel) | bits << 16 | modifier << 24


def sm1_float(text):
    return struct.unpack("<I", struct.pack("<f", float(eval(text, {"pi": 3.141592653589793,
                                                                    "sqrt2": 2 ** 0.5}))))[0]


def sm1(source, pixel):
    """Tokens of a version 1.1 program."""
    tokens = [0xFFFF0101 if pixel else 0xFFFE0101]
    for line in source.strip().splitlines():
        line = line.split(";")[0].strip()
        if not line:
            continue
        op, _, rest = line.partition(" ")
        args = [a.strip() for a in rest.split(",")]
        if op == "def":
            tokens += [0x51, sm1_dest(args[0], pixel, [])] + [sm1_float(a) for a in args[1:]]
        elif op in SM1_DCL:
            tokens += [0x1F, SM1_DCL[op], sm1_dest(args[0], pixel, [])]
        elif op == "fog":
            tokens += SM1_FOG
        else:
            name, *mods = op.split("_")
            tokens.append(SM1_OPS[name])
            tokens.append(sm1_dest(args[0], pixel, mods))
            tokens += [sm1_src(a, pixel) for a in args[1:]]
    return tokens + [0x0000FFFF]


POST_LUMINANCE = "def c7, 0.2125, 0.7154, 0.0721, 0"

# Clip position (2 v.x - 1, 1 - 2 v.y, 0, 1) from the unit square.
POST_VS_HEAD = """
dcl_position v0
def c10, 2, -2, 0, 0
def c11, -1, 1, 0, 1
def c12, 0.5, 0.125, 1.0 / 3, 0.001
mov r10, c11
mov r11, c12                   ; one constant register an instruction
"""

# c0 ScreenDimsInv: the scene at v + half a texel, the bloom at v + an eighth.
POST_VS_QUAD = POST_VS_HEAD + """
mad oPos, v0, c10, r10
mad oT0, c0, r11.x, v0
mad oT1, c0, r11.y, v0
"""

# c0 ScreenDimsInv of the full-size source: four bilinear samples average 4 x 4 texels.
POST_VS_DOWNSAMPLE = POST_VS_HEAD + """
def c13, 1, 1, 0, 0
def c14, 3, 1, 0, 0
def c15, 1, 3, 0, 0
def c16, 3, 3, 0, 0
mad oPos, v0, c10, r10
mov r0, c0
mad oT0, r0, c13, v0
mad oT1, r0, c14, v0
mad oT2, r0, c15, v0
mad oT3, r0, c16, v0
"""


def post_vs_blur(axis):
    """c0 BlurParams (1 / width, 1 / height, 0, scale): four taps along one axis."""
    keep = "yzw" if axis == "x" else "xzw"
    taps = "\n".join("mov oT%d.%s, r1\nadd oT%d.%s, r1.%s, r2.%s" % (i, keep, i, axis, axis, "xyzw"[i])
                     for i in range(4))
    return POST_VS_HEAD + """
def c13, -2.24766, -0.444672, 1.33924, 3
mad oPos, v0, c10, r10
mul r0.x, c0.w, c0.%s
mul r2, r0.x, c13
mov r1, v0
mad r1.xy, c0, r11.x, v0
""" % axis + taps


# c0 MotionBlur ((y - 1) / 2, 2 - y, 0, x), c1 ScreenDimsInv: the previous frame zoomed
# about the centre.
POST_VS_MOTION_BLUR = POST_VS_HEAD + """
mad oPos, v0, c10, r10
mad r0, c1, r11.x, v0
mad oT0, r0, c0.y, c0.x
"""

# c0 DistortAFT (amplitude, frequency, phase, 0), c1 ScreenDimsInv. Three waves, their
# sines as a cosine polynomial after reduction to -pi..pi, fading out at the edges.
POST_VS_DISTORTION = POST_VS_HEAD + """
def c13, 1.0 / (2 * pi), 0.25, 2 * pi, -pi
def c14, sqrt2, 10, 1, 0
def c15, -1.0 / 2, 1.0 / 24, -1.0 / 720, 1.0 / 40320
def c16, -1.0 / 3628800, 1.0 / 479001600, 0, 0
add r0.xy, v0, -r11.x          ; d
mul r1.x, r0.x, r0.x
mad r1.x, r0.y, r0.y, r1.x
rsq r1.y, r1.x
mul r1.z, r1.x, r1.y           ; r
mul r5.xy, r0, r1.y            ; d / r
mov r3.x, r1.z
add r3.y, r0.x, r0.y
add r3.z, r0.y, -r0.x
mul r3.yz, r3, c14.x
mad r2.xyz, r3, c0.y, c0.z     ; the three angles
mad r2.xyz, r2, c13.x, c13.y   ; sin(a) = cos(a - pi / 2)
frc r4.xy, r2
frc r6.xy, r2.z
mov r4.z, r6.x
mad r4.xyz, r4, c13.z, c13.w
mul r6.xyz, r4, r4
mad r7.xyz, r6, c16.y, c16.x
mad r7.xyz, r7, r6, c15.w
mad r7.xyz, r7, r6, c15.z
mad r7.xyz, r7, r6, c15.y
mad r7.xyz, r7, r6, c15.x
mad r7.xyz, r7, r6, c14.z
mul r7.xyz, r7, c0.x           ; w0, w1, w2
add r8.x, r7.y, -r7.z
add r8.y, r7.y, r7.z
mul r8.xy, r8, c14.x
mad r8.xy, r5, r7.x, r8        ; the displacement
add r9.xy, c14.z, -v0
min r9.xy, r9, v0
mul r9.xy, r9, c14.y
min r9.xy, r9, c14.z
mul r9.x, r9.x, r9.y           ; the edge attenuation
sge r9.y, r9.x, r11.w
mul r9.x, r9.x, r9.y
mul r9.x, r9.x, r11.z
mov r3, v0
mad r3.xy, r8, r9.x, v0
mad oPos, r3, c10, r10
mad oT0, c1, r11.x, v0
mad oT1, c1, r11.y, v0
"""

POST_PS_COPY = """
tex t0
mov r0, t0
"""

POST_PS_DOWNSAMPLE = POST_LUMINANCE + """
tex t0
tex t1
tex t2
tex t3
add_d2 r0, t0, t1
add_d2 r1, t2, t3
add_d2 r0, r0, r1
dp3 r1, r0, c7
mul r0, r0, r1
"""

POST_PS_BLUR = """
def c0, 0.147914, 0.147914, 0.147914, 0.147914
def c1, 0.487427, 0.487427, 0.487427, 0.487427
def c2, 0.328026, 0.328026, 0.328026, 0.328026
def c3, 0.0366328, 0.0366328, 0.0366328, 0.0366328
tex t0
tex t1
tex t2
tex t3
mul r0, t0, c0
mad r0, t1, c1, r0
mad r0, t2, c2, r0
mad r0, t3, c3, r0
"""

# c0 BloomAmount in each: the blurred bloom added at twice the amount.
POST_PS_BLOOM = """
tex t0
tex t1
mul_x2 r1, t1, c0
add r0, t0, r1
"""

POST_PS_BLOOM_ADD_SMOOTH = """
tex t0
tex t1
mul_x2 r1, t1, c0
mad r0, r1, 1-t0, t0           ; 1 - (1 - t0)(1 - bloom)
"""

# c1 PostProcSaturation.
POST_PS_BLOOM_SATURATION = POST_LUMINANCE + """
tex t0
tex t1
dp3 r0, t0, c7
mov_sat r1, c1
lrp r0, r1, t0, r0
mul_x2 r1, t1, c0
add r0, r0, r1
"""

# c1 PostProcSaturation, c2 PostProcTintColor (amount in w), c3 PostProcTintColorComp.
POST_PS_BLOOM_TINT = POST_LUMINANCE + """
tex t0
tex t1
dp3 r1, t0, c7                 ; L
lrp r0, c1, t0, r1             ; c
mul r1, r1, r1                 ; L squared
sub t0, c3, c2
mad t0, r0, t0, 1-c3           ; n - m
mul t0, r1, t0
mad r1, r0, c2, t0             ; lerp(m, n, L squared)
lrp r0, c2.a, r1, r0
mul_x2 r1, t1, c0
add r0, r0, r1
"""

# c0 MotionBlur: the colour with the pass's blend weight x as alpha.
POST_PS_MOTION_BLUR = """
tex t0
mov r0, t0
mov r0.a, c0
"""

POST_BILINEAR = block({1: 3, 2: 3, 5: 2, 6: 2, 7: 0}, 1)  # clamped, linear, no mips

# name: (vertex program, its constants, pixel program, its constants, sources, blend)
POST_PASSES = [
    ("MotionBlur", POST_VS_MOTION_BLUR, [("MotionBlur", 0), ("ScreenDimsInv", 1)],
     POST_PS_MOTION_BLUR, [("MotionBlur", 0)], 1, True),
    ("Downsample", POST_VS_DOWNSAMPLE, [("ScreenDimsInv", 0)], POST_PS_DOWNSAMPLE, [], 4, False),
    ("BlurH", post_vs_blur("x"), [("BlurParams", 0)], POST_PS_BLUR, [], 4, False),
    ("BlurV", post_vs_blur("y"), [("BlurParams", 0)], POST_PS_BLUR, [], 4, False),
    ("Copy", POST_VS_QUAD, [("ScreenDimsInv", 0)], POST_PS_COPY, [], 1, False),
    ("Bloom", POST_VS_QUAD, [("ScreenDimsInv", 0)], POST_PS_BLOOM, [("BloomAmount", 0)], 2, False),
    ("BloomAddSmooth", POST_VS_QUAD, [("ScreenDimsInv", 0)], POST_PS_BLOOM_ADD_SMOOTH,
     [("BloomAmount", 0)], 2, False),
    ("BloomSaturation", POST_VS_QUAD, [("ScreenDimsInv", 0)], POST_PS_BLOOM_SATURATION,
     [("BloomAmount", 0), ("PostProcSaturation", 1)], 2, False),
    ("BloomTint", POST_VS_QUAD, [("ScreenDimsInv", 0)], POST_PS_BLOOM_TINT,
     [("BloomAmount", 0), ("PostProcSaturation", 1), ("PostProcTintColor", 2),
      ("PostProcTintColorComp", 3)], 2, False),
    ("Distortion", POST_VS_DISTORTION, [("DistortAFT", 0), ("ScreenDimsInv", 1)], POST_PS_BLOOM_TINT,
     [("BloomAmount", 0), ("PostProcSaturation", 1), ("PostProcTintColor", 2),
      ("PostProcTintColorComp", 3)], 2, False),
]


def post_chunk(vs, vs_consts, ps, ps_consts, sources, blend):
    """One technique "high" of one pass: pixel and vertex programs 1.1; sampler i reads
    texture layer 0 (the first source) or, for the composites, sampler 1 the second."""
    layers = [0, 1] if sources == 2 else [0] * sources
    samplers = [(layer, POST_BILINEAR) for layer in layers]
    shaders = [(sm1(ps, True), [(n, r | 1 << 16) for n, r in ps_consts]),
               (sm1(vs, False), [(n, r | 1 << 16) for n, r in vs_consts])]
    passes = [{"samplers": list(range(len(samplers))), "pixel": 0, "vertex": 1,
               "render": BLEND if blend else []}]
    return make([("high", 0x101, 0x101, passes)], samplers=samplers, shaders=shaders)


def post_source():
    lines = ["// Generated by tools/gen/dx9s.py --post; do not edit.",
             "// The Direct3D 9 shader chunks of the post-processing passes.",
             '#include "Engine/Gr/GrPostShaders.h"', ""]
    names = []
    for name, vs, vsc, ps, psc, sources, blend in POST_PASSES:
        data = post_chunk(vs, vsc, ps, psc, sources, blend)
        lines.append("const uint8_t POST_SHADER_%s[%d] = {" % (name.upper(), len(data)))
        for at in range(0, len(data), 16):
            lines.append("    " + " ".join("0x%02X," % b for b in data[at:at + 16]))
        lines.append("};")
        names.append(name.upper())
    lines.append("")
    lines.append("const GrPostShaderChunk POST_SHADER_CHUNKS[POST_SHADER_PASSES] = {")
    for n in names:
        lines.append("    {POST_SHADER_%s, sizeof(POST_SHADER_%s)}," % (n, n))
    lines.append("};")
    return "\n".join(lines) + "\n"

# --- Shader model 1.1 programs of the map's water and sky ----------------------------

WATER_CONSTANTS = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                   "grWorldViewProjT3", "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",
                   "grZhot", "grTexTrans0T0", "grTexTrans0T1", "grTexTrans1T0", "grTexTrans1T1",
                   "grTexTrans1T2", "grTexTrans3T0", "grTexTrans3T1", "grWorldT0", "grWorldT1",
                   "grWorldT2", "grCamera", "waterFresnel", "waterPattern", "waterAbsorption",
                   "grFogColor", "grOne", "waterSpecularColor"]

WATER_PS0 = """
tex t0
texbem t1, t0
tex t2
tex t3
mul t3, t3, c20
mul t1.rgb, t1, c21
mul t1.a, t2.a, c21.a
mul t1.rgb, t1, t1.a
lrp r0.rgb, t3.a, t3, t1
mul r0.a, 1-t3.a, 1-t1.a
lrp r0.rgb, v0.a, r0, c22
mad r0.a, -r0.a, v0.a, c23.a
"""

WATER_PS1 = """
tex t0
texbem t1, t0
mul r0, t1, c24
mul r0, r0, v0
"""

WATER_VS_HEAD = """
dcl_position v0
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
mov r0.w, c7.z
mov oFog.x, c7.z
dp4 oT0.x, r0, c8
dp4 oT0.y, r0, c9
dp4 oT1.x, r0, c10
dp4 oT1.y, r0, c11
dp4 oT1.zw, r0, c12
"""

WATER_VS_TAIL = """
dp4 r1.x, v0, c15
dp4 r1.y, v0, c16
dp4 r1.z, v0, c17
add r1.xyz, r1, -c18
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.z, r1.z, r1.w
mul oT2.xy, r1.z, c19.x
"""

WATER_VS0 = WATER_VS_HEAD + """
dp4 oT3.x, r0, c13
dp4 oT3.y, r0, c14
fog
mov oD0.w, r0.w
""" + WATER_VS_TAIL

WATER_VS1 = WATER_VS_HEAD + """
fog
mov oD0, r0.w
""" + WATER_VS_TAIL

SKY_CONSTANTS = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                 "skyCloudScroll1", "skyHazeScale", "skyCloudScroll2", "grFogColor",
                 "skyBlendWeights0"]

SKY_VS_HEAD = """
dcl_position v0
dcl_color v1
dcl_texcoord v2
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.zw, v0, c2
"""

SKY_VS_MAIN = SKY_VS_HEAD + """
mov oT0.xy, v2
mov oT2.xy, v2
add oT1.xy, v2, c3
add oT3.xy, v2, c3
mad oFog.x, v1.x, c4.x, c4.y
"""

SKY_VS_SHADE = SKY_VS_HEAD + """
add oT0.xy, v2, c5
add oT1.xy, v2, c5
mov oD0.rgb, c6
mad oD0.a, v1.x, c4.x, c4.y
"""

# The material files' vertex programs: the back end's own transform (four rows; the
# sky lies on the far plane, z = w) and haze colour, supplied at every draw.
SKY_FILE_VS_HEAD = """
dcl_position v0
dcl_color v1
dcl_texcoord v2
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.zw, v0, c3
"""

SKY_FILE_VS_MAIN = SKY_FILE_VS_HEAD + """
mov oT0.xy, v2
mov oT2.xy, v2
add oT1.xy, v2, c4
add oT3.xy, v2, c4
mad oFog.x, v1.x, c5.x, c5.y
"""

SKY_FILE_VS_SHADE = SKY_FILE_VS_HEAD + """
add oT0.xy, v2, c6
add oT1.xy, v2, c6
mov oD0.rgb, c7
mad oD0.a, v1.x, c5.x, c5.y
"""

SKY_FILE_CONSTANTS = [("grWorldViewProj", 0, 4), ("skyCloudScroll1", 4, 1), ("skyHazeScale", 5, 1),
                      ("skyCloudScroll2", 6, 1), ("grHazeColor", 7, 1)]
SKY_FILE_PS_CONSTANTS = [("skyBlendWeights0", 7, 1)]

SKY_PS_ONE = """
tex t0
tex t1
mul t0, t0, t0.a
lrp r0, t1.a, t1, t0
"""

SKY_PS_TWO = """
tex t0
tex t1
tex t2
tex t3
mul t0, t0, t0.a
mul t2, t2, t2.a
mul t1.rgb, t1, t1.a
mul t3.rgb, t3, t3.a
lrp r0, c7.a, t0, t2
lrp r1, c7.a, t1, t3
mad r0, r0, 1-r1.a, r1
"""

SKY_PS_SHADE_ONE = """
tex t0
lrp r0.rgb, v0.a, t0, v0
mul r0.rgb, r0, t0.a
mov r0.a, t0.a
"""

SKY_PS_SHADE_TWO = """
tex t0
tex t1
mul t0.rgb, t0, t0.a
mul t1.rgb, t1, t1.a
lrp r0, c7.a, t0, t1
mul r1, v0, r0.a
lrp r0.rgb, v0.a, r0, r1
"""


# --- The terrain's programs and material files ----------------------------------------
# Constants c0..c14 in this order for every terrain program. The light texture's alpha is
# the darkness and its colour the shadow colour; atlas layers 1 and 2 blend over by alpha.
TRN_CONSTANTS = ["grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                 "grWorldViewProjT3", "grWorldT0", "grWorldT1", "grWorldT2", "trnShinyHeight",
                 "trnShinyStep", "grZhot", "trnShinyStrength", "grCamera", "trnShinyScale",
                 "trnConst0", "trnNScale"]

TRN_PS_HIGH = """
tex t0
tex t1
tex t2
tex t3
lrp r0, t1.a, t1, t0
lrp r0, t2.a, t2, r0
lrp r0.rgb, t3.a, t3, r0
"""

TRN_PS_NORMAL = """
tex t0
tex t1
lrp r0.rgb, t1.a, t1, t0
mov r0.a, t0.a
"""

# The shine pass, added over the lit pass: the shine texture times the cube map's
# reflection, weighted per vertex (oD0) by strength, height and view angle.
TRN_PS_SHINE = """
tex t0
tex t1
mul r0, t0, t1
mul r0, r0, v0
"""

TRN_PS_REFLECT = """
tex t0
mul r0, t0, v0
"""

# World position r0, the normal scaled by trnNScale r2, the view ray r1; reflection
# r1 - 2 (n . r1) n; weight: strength x (1 - z / (2 h)) x a smooth step of the view
# angle ((c - 0.472) x 17.857, clamped, t t (3 - 2 t)).
TRN_VS_SHINE_HEAD = """
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
mul r2.xyz, v1, c14.x
add r1.xyz, r0, -c11
dp3 r3.x, r1, r1
rsq r3.x, r3.x
mul r1.xyz, r1, r3.x
dp3 r3.x, r1, r2
add r3.x, r3.x, r3.x
mad r4.xyz, -r3.x, r2, r1
dp3 r5.x, -r1, r2
add r5.x, r5.x, c8.x
mul r5.x, r5.x, c8.y
max r5.x, r5.x, c13.y
min r5.x, r5.x, c13.x
mul r6.x, r5.x, r5.x
mad r5.x, r5.x, c8.z, c8.w
mul r5.x, r5.x, r6.x
mad r6.x, r0.z, c7.x, c13.x
max r6.x, r6.x, c13.y
mul r5.x, r5.x, r6.x
mul oD0, r5.x, c10
"""

TRN_VS_SHINE = TRN_VS_SHINE_HEAD + """
mul oT0.xy, v2, c12.x
mov oT1.xyz, r4
"""

TRN_VS_REFLECT = TRN_VS_SHINE_HEAD + """
mov oT0.xyz, r4
"""

# Fixed vertex work for the material files: the layer and light coordinates as given.
TRN_VS_HIGH = """
dcl_position v0
dcl_texcoord v1
dcl_texcoord3 v2
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
mov oT0.xy, v1
mov oT1.xy, v1
mov oT2.xy, v1
mov oT3.xy, v2
"""

TRN_VS_NORMAL = """
dcl_position v0
dcl_texcoord v1
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
mov oT0.xy, v1
mov oT1.xy, v1
"""

# The material files read the back end's own transform: no one sets the rows by name.
TRN_FILE_CONSTANTS = [("grWorldViewProj", 0, 4)]

TRN_PROGRAMS = [
    ("TRN_PIXEL_HIGH", TRN_PS_HIGH, True), ("TRN_PIXEL_NORMAL", TRN_PS_NORMAL, True),
    ("TRN_PIXEL_SHINE", TRN_PS_SHINE, True), ("TRN_PIXEL_REFLECT", TRN_PS_REFLECT, True),
    ("TRN_VERTEX_SHINE", TRN_VS_SHINE, False), ("TRN_VERTEX_REFLECT", TRN_VS_REFLECT, False),
]

# Programs handed to the material-program builder: the token words as bytes.
MAP_PROGRAMS = [
    ("WATER_PIXEL0", WATER_PS0, True), ("WATER_PIXEL1", WATER_PS1, True),
    ("WATER_VERTEX0", WATER_VS0, False), ("WATER_VERTEX1", WATER_VS1, False),
    ("SKY_PIXEL_ONE", SKY_PS_ONE, True), ("SKY_PIXEL_TWO", SKY_PS_TWO, True),
    ("SKY_SHADE_PIXEL_ONE", SKY_PS_SHADE_ONE, True), ("SKY_SHADE_PIXEL_TWO", SKY_PS_SHADE_TWO, True),
    ("SKY_VERTEX", SKY_VS_MAIN, False), ("SKY_SHADE_VERTEX", SKY_VS_SHADE, False),
] + TRN_PROGRAMS


def map_registers(consts):
    """A constant table: plain names take one register each in order; (name, first, count)
    entries say where they go."""
    return [(c, i | 1 << 16) if isinstance(c, str) else (c[0], c[1] | c[2] << 16)
            for i, c in enumerate(consts)]


def map_material(ps, vs, consts, textures, blend, ps_consts=None):
    """A whole material file: header, material header, layers, one technique "high".
    ps_consts is the pixel program's own table where it differs from the vertex one's."""
    import amat
    layers = ["0,%d,-1,0,%d" % (i, i) for i in range(textures)]
    body = amat.grmt(["0", str(textures), "0", "0", "0", "0"] + ["0x%x" % ((1 << textures) - 1)] * 4)
    body += amat.grsn(layers)
    regs = map_registers(consts)
    ps_regs = regs if ps_consts is None else map_registers(ps_consts)
    samplers = [(i, POST_BILINEAR) for i in range(textures)]
    shaders = [(sm1(ps, True), ps_regs), (sm1(vs, False), regs)]
    passes = [{"samplers": list(range(textures)), "pixel": 0, "vertex": 1,
               "render": BLEND if blend else []}]
    body += make([("high", 0x101, 0x101, passes)], samplers=samplers, shaders=shaders)
    return b"AMAT" + struct.pack("<I", 4) + body


# The water's one-pass material of techniques 3 and 4 where material programs are not
# taken: the pattern is bumped as well, and the program makes its own fog factor.
WATER_FILE_PS = """
tex t0
texbem t1, t0
tex t2
texbem t3, t0
mul t3, t3, c0
mul t1.rgb, t1, c1
mul t1.a, t2.a, c1.a
mul t1.rgb, t1, t1.a
lrp r0.rgb, t3.a, t3, t1
mul r0.a, 1-t3.a, 1-t1.a
lrp r0.rgb, v0.a, r0, c2
mad r0.a, -r0.a, v0.a, c3.a
"""

WATER_FILE_VS = WATER_VS_HEAD + """
mov oD0.w, c7.z
""" + WATER_VS_TAIL

# The file's transforms, camera and haze colour are the back end's own, supplied at every
# draw; a name it does not know is a material constant no one sets, and the programs
# would read whatever an earlier draw left in those registers.
WATER_FILE_CONSTANTS = [("grWorldViewProj", 0, 4), ("grWorldView", 4, 3), ("grZhot", 7, 1),
                        ("grTexTrans0", 8, 2), ("grTexTrans1", 10, 3), ("grTexTrans3", 13, 2),
                        ("grWorld", 15, 3), ("grCameraPosition", 18, 1), ("waterFresnel", 19, 1)]

# Pixel programs of shader model 1.1 have c0..c7 only: the pixel program's own plan.
WATER_FILE_PS_CONSTANTS = [("waterPattern", 0, 1), ("waterAbsorption", 1, 1),
                           ("grHazeColor", 2, 1), ("grOne", 3, 1)]

MAP_MATERIALS = [
    ("WATER", lambda: map_material(WATER_FILE_PS, WATER_FILE_VS, WATER_FILE_CONSTANTS, 4, True,
                                       WATER_FILE_PS_CONSTANTS)),
    ("SKY_ONE", lambda: map_material(SKY_PS_ONE, SKY_FILE_VS_MAIN, SKY_FILE_CONSTANTS, 2, False,
                                     SKY_FILE_PS_CONSTANTS)),
    ("SKY_TWO", lambda: map_material(SKY_PS_TWO, SKY_FILE_VS_MAIN, SKY_FILE_CONSTANTS, 4, False,
                                     SKY_FILE_PS_CONSTANTS)),
    ("SKY_SHADE_ONE", lambda: map_material(SKY_PS_SHADE_ONE, SKY_FILE_VS_SHADE, SKY_FILE_CONSTANTS, 1,
                                           True, SKY_FILE_PS_CONSTANTS)),
    ("SKY_SHADE_TWO", lambda: map_material(SKY_PS_SHADE_TWO, SKY_FILE_VS_SHADE, SKY_FILE_CONSTANTS, 2,
                                           True, SKY_FILE_PS_CONSTANTS)),
    ("TRN_HIGH", lambda: map_material(TRN_PS_HIGH, TRN_VS_HIGH, TRN_FILE_CONSTANTS, 4, False)),
    ("TRN_NORMAL", lambda: map_material(TRN_PS_NORMAL, TRN_VS_NORMAL, TRN_FILE_CONSTANTS, 2, False)),
]


def c_array(lines, name, data):
    lines.append("const uint8_t %s[%d] = {" % (name, len(data)))
    for at in range(0, len(data), 16):
        lines.append("    " + " ".join("0x%02X," % b for b in data[at:at + 16]))
    lines.append("};")


def map_source():
    lines = ["// Generated by tools/gen/dx9s.py --map; do not edit.",
             "// The shader model 1.1 programs and material files of the water, the sky and the terrain.",
             '#include "Engine/Map/Env/EnvShaders.h"', "", "namespace {", ""]
    for name, text, pixel in MAP_PROGRAMS:
        c_array(lines, "I" + name, struct.pack("<%dI" % len(sm1(text, pixel)), *sm1(text, pixel)))
    for name, fn in MAP_MATERIALS:
        c_array(lines, "IMAT_" + name, fn())
    lines += ["", "} // namespace", ""]
    lines.append("const EnvShaderProgram ENV_SHADER_WATER[4] = {")
    lines += ["    {I%s, sizeof(I%s)}," % (n, n) for n, _, _ in MAP_PROGRAMS[:4]]
    lines.append("};")
    lines.append("const EnvShaderProgram ENV_SHADER_SKY[6] = {")
    lines += ["    {I%s, sizeof(I%s)}," % (n, n) for n, _, _ in MAP_PROGRAMS[4:10]]
    lines.append("};")
    lines.append("const EnvShaderProgram ENV_MATERIAL_WATER = {IMAT_WATER, sizeof(IMAT_WATER)};")
    lines.append("const EnvShaderProgram ENV_MATERIAL_SKY[2] = {")
    lines += ["    {IMAT_%s, sizeof(IMAT_%s)}," % (n, n) for n in ("SKY_ONE", "SKY_TWO")]
    lines.append("};")
    lines.append("const EnvShaderProgram ENV_MATERIAL_SKY_SHADE[2] = {")
    lines += ["    {IMAT_%s, sizeof(IMAT_%s)}," % (n, n) for n in ("SKY_SHADE_ONE", "SKY_SHADE_TWO")]
    lines.append("};")
    lines.append("const EnvShaderProgram TRN_SHADER[6] = {")
    lines += ["    {I%s, sizeof(I%s)}," % (n, n) for n, _, _ in TRN_PROGRAMS]
    lines.append("};")
    lines.append("const EnvShaderProgram TRN_MATERIAL_FILE[2] = {")
    lines += ["    {IMAT_%s, sizeof(IMAT_%s)}," % (n, n) for n in ("TRN_HIGH", "TRN_NORMAL")]
    lines.append("};")
    cluster_source(lines)
    return "\n".join(lines) + "\n"


# --- Shader model 1.1 programs and material files of the ground-cover clusters -------
# Stage 0 is the terrain's light texture (through texture transform 0 from view space),
# stage 1 the atlas. With sway the vertex moves by 16 w sin(0.2 s + phase) in x and y, w
# the y of texture set 1 and s texture set 2; the sine is the polynomial of the cosine.

CLUSTER_CONSTANTS = ["grConstColor", "lightAmbient", "lightDiffusePlusAmbient", "znAfs",
                     "znConst3", "znConst1", "znConst2", "grZhot", "grViewProjT0",
                     "grViewProjT1", "grViewProjT2", "grViewProjT3", "grWorldViewT0",
                     "grWorldViewT1", "grWorldViewT2", "grTexTrans0T0", "grTexTrans0T1"]

CLUSTER_PS = """
tex t0
tex t1
mul t1, t1, c0
lrp r0.rgb, t0.a, c1, c2
mul r0.rgb, t1, r0
mov r0.a, t1.a
"""

# znAfs c3 (16, 0.2, 0, phase), znConst3 c4, znConst1 c5, znConst2 c6.
CLUSTER_VS_SWAY = """
dcl_position v0
dcl_texcoord v1
dcl_texcoord1 v2
dcl_texcoord2 v3
mov r6, c3
mad r0.xy, v3, r6.y, r6.w
mov r6, c4
mad r0.xy, r0, r6.x, r6.y
frc r0.xy, r0
mov r6, c5
mad r0.xy, r0, r6.x, r6.y
mul r1.xy, r0, r0
mov r7, c6
mad r2.xy, r1, r7.x, r7.y
mad r2.xy, r2, r1, r7.z
mad r2.xy, r2, r1, r7.w
mad r2.xy, r2, r1, r6.w
mad r2.xy, r2, r1, r6.z
mul r3.x, v2.y, c3.x
mov r4, v0
mad r4.xy, r2, r3.x, v0
"""

CLUSTER_VS_TAIL = """
dp4 oPos.x, r4, c8
dp4 oPos.y, r4, c9
dp4 oPos.z, r4, c10
dp4 oPos.w, r4, c11
dp4 r5.x, r4, c12
dp4 r5.y, r4, c13
dp4 r5.z, r4, c14
mov r5.w, c7.z
dp4 oT0.x, r5, c15
dp4 oT0.y, r5, c16
mov oT1.xy, v1
"""

CLUSTER_VS = CLUSTER_VS_SWAY + CLUSTER_VS_TAIL

# The material files hold their numbers and blend with the model colour's alpha; they
# add the haze value max(1 - z H.y, min(P.w - z P.z, H.w - z0 H.z)) as the fog output.
# The back end's own transforms, texture transform and haze numbers; the pixel program
# has c0..c7 only: its own plan. The file's one (1, 0, 0, 0) stands for "grZhot", which
# no one sets for the clusters.
CLUSTER_FILE_VS_CONSTANTS = [("znAfs", 3, 1), ("grViewProj", 5, 4), ("grWorldView", 9, 3),
                             ("grTexTrans0", 12, 2), ("grHazeHeight", 14, 1), ("grHazeParams", 15, 1)]
CLUSTER_FILE_PS_CONSTANTS = [("lightAmbient", 1, 1), ("lightDiffusePlusAmbient", 2, 1),
                             ("grModelColor", 3, 1)]

CLUSTER_FILE_PS = """
tex t0
tex t1
mul t1.a, t1.a, c3.a
lrp r0.rgb, t0.a, c1, c2
mul r0.rgb, t1, r0
mov r0.a, t1.a
"""

CLUSTER_FILE_VS_HEAD = """
dcl_position v0
dcl_texcoord v1
dcl_texcoord1 v2
dcl_texcoord2 v3
def c20, 0.15915494, 0.25, 0.001, 0.0
def c21, 6.2831855, -3.1415927, 1.0, -0.5
def c22, -2.523985e-07, 2.47609e-05, -0.0013888397, 0.041666642
def c23, 1.0, 0, 0, 0
"""

CLUSTER_FILE_VS_SWAY = """
mov r6, c3
mad r0.xy, v3, r6.y, r6.w
mov r6, c20
mad r0.xy, r0, r6.x, r6.y
frc r0.xy, r0
mov r6, c21
mad r0.xy, r0, r6.x, r6.y
mul r1.xy, r0, r0
mov r7, c22
mad r2.xy, r1, r7.x, r7.y
mad r2.xy, r2, r1, r7.z
mad r2.xy, r2, r1, r7.w
mad r2.xy, r2, r1, r6.w
mad r2.xy, r2, r1, r6.z
mul r3.x, v2.y, c3.x
mov r4, v0
mad r4.xy, r2, r3.x, v0
"""

CLUSTER_FILE_VS_TAIL = """
dp4 oPos.x, r4, c5
dp4 oPos.y, r4, c6
dp4 oPos.z, r4, c7
dp4 oPos.w, r4, c8
dp4 r5.x, r4, c9
dp4 r5.y, r4, c10
dp4 r5.z, r4, c11
mov r5.w, c23.x
dp4 oT0.x, r5, c12
dp4 oT0.y, r5, c13
mov oT1.xy, v1
mov r8, c14
mad r9.x, -r5.z, r8.y, c23.x
mad r9.y, -r4.z, r8.z, r8.w
mov r8, c15
mad r9.z, -r5.z, r8.z, r8.w
min r9.y, r9.y, r9.z
max oFog.x, r9.x, r9.y
"""


def cluster_material(sway, variant):
    """A cluster material file: the light texture, then the atlas, blended. What sets the
    variant of a map (its flag 0x20) apart is not known here: both variants are alike."""
    import amat
    vs = CLUSTER_FILE_VS_HEAD + (CLUSTER_FILE_VS_SWAY if sway else "mov r4, v0\n") + CLUSTER_FILE_VS_TAIL
    layers = ["0,%d,-1,0,%d" % (i, i) for i in range(2)]
    body = amat.grmt(["0", "2", "0", "0", "0", "0"] + ["0x3"] * 4)
    body += amat.grsn(layers)
    samplers = [(i, POST_BILINEAR) for i in range(2)]
    shaders = [(sm1(CLUSTER_FILE_PS, True), map_registers(CLUSTER_FILE_PS_CONSTANTS)),
               (sm1(vs, False), map_registers(CLUSTER_FILE_VS_CONSTANTS))]
    # Stage 0's coordinates are the view-space point through the material's texture
    # transform 0, taken whole (bit 0: four rows), or the back end uploads none.
    passes = [{"samplers": [0, 1], "pixel": 0, "vertex": 1, "render": BLEND, "passFlags": 0x800,
               "texgen": [1, NONE], "transforms": [0, NONE]}]
    body += make([("high", 0x101, 0x101, passes)], samplers=samplers, shaders=shaders)
    return b"AMAT" + struct.pack("<I", 4) + body


CLUSTER_PROGRAMS = [("ZN_CLUSTER_PIXEL", CLUSTER_PS, True), ("ZN_CLUSTER_VERTEX", CLUSTER_VS, False)]
CLUSTER_MATERIALS = [("ZN_CLUSTER_SWAY0", lambda: cluster_material(True, 0)),
                     ("ZN_CLUSTER_SWAY1", lambda: cluster_material(True, 1)),
                     ("ZN_CLUSTER_STILL0", lambda: cluster_material(False, 0)),
                     ("ZN_CLUSTER_STILL1", lambda: cluster_material(False, 1))]


def cluster_source(lines):
    lines += ["", "// Ground-cover clusters.", "namespace {", ""]
    for name, text, pixel in CLUSTER_PROGRAMS:
        c_array(lines, "I" + name, struct.pack("<%dI" % len(sm1(text, pixel)), *sm1(text, pixel)))
    for name, fn in CLUSTER_MATERIALS:
        c_array(lines, "I" + name, fn())
    lines += ["", "} // namespace", ""]
    lines.append("const EnvShaderProgram ZN_SHADER_CLUSTER_PIXEL = {IZN_CLUSTER_PIXEL, sizeof(IZN_CLUSTER_PIXEL)};")
    lines.append("const EnvShaderProgram ZN_SHADER_CLUSTER_VERTEX = {IZN_CLUSTER_VERTEX, sizeof(IZN_CLUSTER_VERTEX)};")
    lines.append("const EnvShaderProgram ZN_MATERIAL_CLUSTER[2][2] = {")
    lines.append("    {{IZN_CLUSTER_STILL0, sizeof(IZN_CLUSTER_STILL0)}, {IZN_CLUSTER_STILL1, sizeof(IZN_CLUSTER_STILL1)}},")
    lines.append("    {{IZN_CLUSTER_SWAY0, sizeof(IZN_CLUSTER_SWAY0)}, {IZN_CLUSTER_SWAY1, sizeof(IZN_CLUSTER_SWAY1)}},")
    lines.append("};")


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
    if len(argv) == 3 and argv[1] in ("--post", "--check-post", "--map", "--check-map"):
        text = post_source() if "post" in argv[1] else map_source()
        if argv[1] in ("--post", "--map"):
            with open(argv[2], "w") as f:
                f.write(text)
            return 0
        try:
            with open(argv[2]) as f:
                have = f.read()
        except OSError:
            have = None
        if have != text:
            print("stale:", argv[2])
            return 1
        return 0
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
