// The pen of a line being laid out: glyphs are placed against the previous glyphs'
// right edges in four quarter-height bands instead of by fixed advance widths.
#pragma once

#include "FntRle.h"

#include <cstdint>

struct CFntPenProfile {
    uint32_t position;
    uint32_t right[4];

    void Reset(uint32_t x);
    void Clear() { Reset(0); }
    uint32_t Space(uint32_t width);
    uint32_t Place(const CFntGlyphProfile& glyph, uint32_t spacing, bool force);
    uint32_t Advance(const CFntGlyphProfile& glyph, uint32_t spacing);
};
static_assert(sizeof(CFntPenProfile) == 20, "pen profiles are 20 bytes");
