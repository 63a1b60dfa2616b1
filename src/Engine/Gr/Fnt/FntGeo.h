// The pen of a line being laid out: glyphs are placed against the previous glyphs'
// right edges in four quarter-height bands instead of by fixed advance widths.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "FntBand.h"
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

// One corner of a text quad: position and one texture-coordinate set (format 0x101).
struct FntGeoVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(FntGeoVertex) == 20, "text vertices are 20 bytes");

// One quad per band, left to right from the clipped origin, with texture coordinates into the
// band's page. pageStarts gets page count + 1 entries: the first vertex of each page, then the
// total. The arrays are replaced.
void FntGeoBuild(float height, Coord3f origin, const Rect2f& clip, FntSize layout, const CFntBand& band,
                 uint32_t bandCount, TArray<FntGeoVertex>* vertices, TArray<uint16_t>* indices,
                 TArray<uint32_t>* pageStarts);
