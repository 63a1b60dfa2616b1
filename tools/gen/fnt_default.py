#!/usr/bin/env python3
"""Writes src/Engine/Gr/FntFontDefault.cpp: the built-in font's run-length glyph records
for the characters 33 to 126.

The glyphs are our own stroke drawings (polylines and elliptic arcs on a small grid:
baseline y = 0, capitals 10 high, lower case 7, descenders to -3), rendered here with
4 x 4 supersampling into a line box 21 rows high and packed in the record format the
font reader takes. Run it again after changing a drawing and commit both files.
"""

import math
import os
import sys

LEVELS = [0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255]
LINE_HEIGHT = 21
MAX_WIDTH = 18
SCALE = 1.1  # pixels per grid unit
BASELINE = 16.0  # pixel row of y = 0
LEFT = 1.0  # canvas column of x = 0
HALF_WIDTH = 0.8  # half the stroke width in pixels
CANVAS_W = 24


def arc(cx, cy, rx, ry, a0, a1, steps=None):
    if steps is None:
        steps = max(4, int(abs(a1 - a0) / 15))
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def ring(cx, cy, rx, ry):
    return arc(cx, cy, rx, ry, 0, 360, 24)


def p(*coords):
    return [(coords[i], coords[i + 1]) for i in range(0, len(coords), 2)]


def dot(x, y):
    return p(x, y, x, y + 0.4)


UPPER_S = [arc(3, 7.5, 2.8, 2.5, 30, 270) + arc(3, 2.5, 3, 2.5, 90, -150)]

GLYPHS = {
    '!': [p(1, 10, 1, 3), dot(1, 0.2)],
    '"': [p(0.5, 10, 0.5, 7.5), p(2.5, 10, 2.5, 7.5)],
    '#': [p(1.5, 0, 2.5, 10), p(4, 0, 5, 10), p(0, 3.5, 6, 3.5), p(0.3, 6.5, 6.3, 6.5)],
    '$': UPPER_S + [p(3, 11, 3, -1)],
    '%': [p(0, 0, 6, 10), ring(1.2, 8.5, 1.2, 1.5), ring(4.8, 1.5, 1.2, 1.5)],
    '&': [p(6, 0, 1.2, 6.6) + arc(2.5, 8.2, 1.6, 1.8, 225, -45) + p(0.5, 2.5) +
          arc(2.5, 2.2, 2, 2.2, 180, 300) + p(6, 3)],
    "'": [p(1, 10, 1, 7.5)],
    '(': [arc(3.5, 5, 2.5, 6.5, 115, 245)],
    ')': [arc(-0.5, 5, 2.5, 6.5, 65, -65)],
    '*': [p(3, 10, 3, 5), p(0.8, 9, 5.2, 6), p(0.8, 6, 5.2, 9)],
    '+': [p(3, 1, 3, 7), p(0, 4, 6, 4)],
    ',': [p(1.2, 0.8, 1.2, 0.2, 0.3, -2)],
    '-': [p(0, 4, 4, 4)],
    '.': [dot(1, 0.2)],
    '/': [p(0, -1, 5, 11)],
    '0': [ring(3, 5, 3, 5), p(4.8, 8, 1.2, 2)],
    '1': [p(1, 8, 3, 10, 3, 0), p(1, 0, 5, 0)],
    '2': [arc(3, 7.2, 2.8, 2.8, 160, -20) + p(0, 0, 6, 0)],
    '3': [arc(3, 7.6, 2.6, 2.4, 150, -90) + arc(3, 2.7, 2.9, 2.7, 90, -150)],
    '4': [p(4.5, 0, 4.5, 10, 0, 3, 6.5, 3)],
    '5': [p(5.5, 10, 0.5, 10, 0.3, 5.6) + arc(3, 3.2, 3, 3.2, 130, -150)],
    '6': [ring(3, 3.2, 3, 3.2), p(5, 10, 0.6, 4.8)],
    '7': [p(0, 10, 6, 10, 2, 0)],
    '8': [ring(3, 7.6, 2.5, 2.4), ring(3, 2.6, 3, 2.6)],
    '9': [ring(3, 6.8, 3, 3.2), p(6, 6.8, 1.5, 0)],
    ':': [dot(1, 0.2), dot(1, 6.2)],
    ';': [p(1.2, 0.8, 1.2, 0.2, 0.3, -2), dot(1.2, 6.2)],
    '<': [p(6, 8, 0, 4, 6, 0)],
    '=': [p(0, 2.5, 6, 2.5), p(0, 5.5, 6, 5.5)],
    '>': [p(0, 8, 6, 4, 0, 0)],
    '?': [arc(3, 7.5, 2.8, 2.5, 160, -60) + p(3, 3.8), dot(3, 0.2)],
    '@': [ring(4, 4.5, 1.8, 2.2), p(5.8, 6.7, 5.8, 3) + arc(6.8, 3, 1, 1, 180, 360) +
          arc(4, 4.5, 3.8, 5.3, -16, 330)],
    'A': [p(0, 0, 3, 10, 6, 0), p(1.2, 4, 4.8, 4)],
    'B': [p(0, 0, 0, 10, 4, 10) + arc(4, 7.5, 2, 2.5, 90, -90) + p(0, 5),
          p(4, 5) + arc(4.5, 2.5, 2, 2.5, 90, -90) + p(0, 0)],
    'C': [arc(3.5, 5, 3.5, 5, 45, 315)],
    'D': [p(0, 0, 0, 10, 2.5, 10) + arc(2.5, 5, 3.5, 5, 90, -90) + p(0, 0)],
    'E': [p(6, 10, 0, 10, 0, 0, 6, 0), p(0, 5, 4.5, 5)],
    'F': [p(6, 10, 0, 10, 0, 0), p(0, 5, 4.5, 5)],
    'G': [arc(3.5, 5, 3.5, 5, 45, 360) + p(4, 5)],
    'H': [p(0, 0, 0, 10), p(6, 0, 6, 10), p(0, 5, 6, 5)],
    'I': [p(3, 0, 3, 10), p(1, 10, 5, 10), p(1, 0, 5, 0)],
    'J': [p(5, 10, 5, 3) + arc(2.5, 3, 2.5, 3, 0, -180)],
    'K': [p(0, 0, 0, 10), p(6, 10, 0, 4), p(2, 6, 6, 0)],
    'L': [p(0, 10, 0, 0, 5.5, 0)],
    'M': [p(0, 0, 0, 10, 4, 3, 8, 10, 8, 0)],
    'N': [p(0, 0, 0, 10, 6, 0, 6, 10)],
    'O': [ring(3.5, 5, 3.5, 5)],
    'P': [p(0, 0, 0, 10, 4, 10) + arc(4, 7.5, 2, 2.5, 90, -90) + p(0, 5)],
    'Q': [ring(3.5, 5, 3.5, 5), p(4, 2.5, 7, -1)],
    'R': [p(0, 0, 0, 10, 4, 10) + arc(4, 7.5, 2, 2.5, 90, -90) + p(0, 5), p(3, 5, 6, 0)],
    'S': UPPER_S,
    'T': [p(0, 10, 6, 10), p(3, 10, 3, 0)],
    'U': [p(0, 10, 0, 3) + arc(3, 3, 3, 3, 180, 360) + p(6, 10)],
    'V': [p(0, 10, 3, 0, 6, 10)],
    'W': [p(0, 10, 2, 0, 4, 7, 6, 0, 8, 10)],
    'X': [p(0, 10, 6, 0), p(0, 0, 6, 10)],
    'Y': [p(0, 10, 3, 5, 6, 10), p(3, 5, 3, 0)],
    'Z': [p(0, 10, 6, 10, 0, 0, 6, 0)],
    '[': [p(3, 11, 1, 11, 1, -2, 3, -2)],
    '\\': [p(0, 11, 5, -1)],
    ']': [p(0, 11, 2, 11, 2, -2, 0, -2)],
    '^': [p(0, 6, 3, 10, 6, 6)],
    '_': [p(0, -2, 7, -2)],
    '`': [p(0.5, 10.5, 2, 8.5)],
    'a': [ring(2.7, 3.5, 2.7, 3.5), p(5.4, 7, 5.4, 0)],
    'b': [p(0, 10, 0, 0), ring(2.8, 3.5, 2.8, 3.5)],
    'c': [arc(3, 3.5, 3, 3.5, 45, 315)],
    'd': [p(5.6, 10, 5.6, 0), ring(2.8, 3.5, 2.8, 3.5)],
    'e': [p(0.1, 3.5, 5.9, 3.5) + arc(3, 3.5, 2.9, 3.5, 0, 315)],
    'f': [p(2, 0, 2, 8) + arc(3.8, 8, 1.8, 2, 180, 45), p(0, 7, 4, 7)],
    'g': [ring(2.8, 3.5, 2.8, 3.5), p(5.6, 7, 5.6, -1) + arc(2.8, -1, 2.8, 2, 0, -160)],
    'h': [p(0, 10, 0, 0), p(0, 4.5) + arc(2.8, 4.5, 2.8, 2.5, 180, 0) + p(5.6, 0)],
    'i': [p(2, 0, 2, 7), dot(2, 9.2)],
    'j': [p(3, 7, 3, -1) + arc(1.5, -1, 1.5, 2, 0, -150), dot(3, 9.2)],
    'k': [p(0, 10, 0, 0), p(5, 7, 0, 2.5), p(1.8, 3.8, 5.5, 0)],
    'l': [p(2, 10, 2, 0)],
    'm': [p(0, 0, 0, 7), p(0, 5) + arc(2, 5, 2, 2, 180, 0) + p(4, 0),
          p(4, 5) + arc(6, 5, 2, 2, 180, 0) + p(8, 0)],
    'n': [p(0, 0, 0, 7), p(0, 4.5) + arc(2.8, 4.5, 2.8, 2.5, 180, 0) + p(5.6, 0)],
    'o': [ring(3, 3.5, 3, 3.5)],
    'p': [p(0, 7, 0, -3), ring(2.8, 3.5, 2.8, 3.5)],
    'q': [p(5.6, 7, 5.6, -3), ring(2.8, 3.5, 2.8, 3.5)],
    'r': [p(0, 0, 0, 7), p(0, 4) + arc(3, 4, 3, 3, 180, 60)],
    's': [arc(2.7, 5.3, 2.4, 1.7, 20, 270) + arc(2.7, 1.7, 2.6, 1.7, 90, -160)],
    't': [p(2, 10, 2, 1.2) + arc(3.5, 1.2, 1.5, 1.2, 180, 290), p(0, 7, 4.5, 7)],
    'u': [p(0, 7, 0, 2.5) + arc(2.8, 2.5, 2.8, 2.5, 180, 360), p(5.6, 7, 5.6, 0)],
    'v': [p(0, 7, 3, 0, 6, 7)],
    'w': [p(0, 7, 2, 0, 4, 5, 6, 0, 8, 7)],
    'x': [p(0, 7, 5.5, 0), p(0, 0, 5.5, 7)],
    'y': [p(0, 7, 3, 0), p(6, 7, 2, -3, 0.5, -3)],
    'z': [p(0, 7, 5.5, 7, 0, 0, 5.5, 0)],
    '{': [p(3.5, 11, 2.5, 10.5, 2, 9, 2, 6, 1, 4.5, 2, 3, 2, 0, 2.5, -1.5, 3.5, -2)],
    '|': [p(1, 11, 1, -3)],
    '}': [p(0, 11, 1, 10.5, 1.5, 9, 1.5, 6, 2.5, 4.5, 1.5, 3, 1.5, 0, 1, -1.5, 0, -2)],
    '~': [p(0, 4, 1, 5, 2.5, 5, 3.5, 4, 5, 4, 6, 5)],
}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def render(strokes):
    segments = []
    for stroke in strokes:
        points = [(LEFT + x * SCALE, BASELINE - y * SCALE) for x, y in stroke]
        if len(points) == 1:
            points.append(points[0])
        segments += [(points[i], points[i + 1]) for i in range(len(points) - 1)]
    canvas = [[0] * CANVAS_W for _ in range(LINE_HEIGHT)]
    for r in range(LINE_HEIGHT):
        for c in range(CANVAS_W):
            hits = 0
            for j in range(4):
                for i in range(4):
                    sx, sy = c + (i + 0.5) / 4, r + (j + 0.5) / 4
                    if any(segment_distance(sx, sy, a[0], a[1], b[0], b[1]) <= HALF_WIDTH for a, b in segments):
                        hits += 1
            canvas[r][c] = quantize(hits * 255 // 16)
    return canvas


def quantize(value):
    if value < LEVELS[1] // 2:
        return 0
    return min(LEVELS[1:], key=lambda level: abs(level - value))


class NibbleWriter:
    def __init__(self):
        self.nibbles = []

    def small(self, value):
        assert 0 <= value < 128
        if value < 8:
            self.nibbles.append(value)
        else:
            self.nibbles += [8 | (value & 7), value >> 3]

    def count(self, count):
        assert count >= 1
        value = count - 1
        while value >= 15:
            self.nibbles.append(15)
            value -= 15
        self.nibbles.append(value)

    def to_bytes(self):
        nibbles = self.nibbles + [0] * (len(self.nibbles) & 1)
        return bytes(nibbles[i] | nibbles[i + 1] << 4 for i in range(0, len(nibbles), 2))


def encode(canvas):
    rows = [r for r in range(LINE_HEIGHT) if any(canvas[r])]
    cols = [c for c in range(CANVAS_W) if any(canvas[r][c] for r in range(LINE_HEIGHT))]
    top, bottom, left, right = rows[0], rows[-1], cols[0], cols[-1]
    # One blank column on the right: glyphs without profiles are laid out box to box.
    width, height = right - left + 2, bottom - top + 1
    assert width <= MAX_WIDTH and bottom < LINE_HEIGHT, (width, bottom)
    pixels = [canvas[r][c] for r in range(top, bottom + 1) for c in range(left, right + 2)]
    runs = []
    for level in pixels:
        if runs and runs[-1][0] == level and level in (0, 255):
            runs[-1][1] += 1
        else:
            runs.append([level, 1])
    out = NibbleWriter()
    out.small(top)
    out.small(width - 1)
    out.small(height - 1)
    if all(level in (0, 255) for level, _ in runs):
        out.nibbles.append(0 if runs[0][0] == 0 else 15)
        for _, count in runs:
            out.count(count)
    else:
        out.nibbles.append(1)
        for level, count in runs:
            nibble = LEVELS.index(level)
            out.nibbles.append(nibble)
            if nibble in (0, 15):
                out.count(count)
    return out.to_bytes()


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    data = b''.join(encode(render(GLYPHS[chr(ch)])) for ch in range(33, 127))
    lines = ['// Generated by tools/gen/fnt_default.py; do not edit.',
             '#include "Engine/Gr/FntFont.h"', '',
             'const uint8_t FONT_DEFAULT_DATA[] = {']
    for i in range(0, len(data), 16):
        lines.append('    ' + ' '.join('0x%02X,' % b for b in data[i:i + 16]))
    lines += ['};', 'const uint32_t FONT_DEFAULT_BYTES = sizeof(FONT_DEFAULT_DATA);', '']
    path = os.path.join(root, 'src', 'Engine', 'Gr', 'FntFontDefault.cpp')
    with open(path, 'w') as out:
        out.write('\n'.join(lines))
    print('%s: %d bytes' % (path, len(data)), file=sys.stderr)


if __name__ == '__main__':
    main()
