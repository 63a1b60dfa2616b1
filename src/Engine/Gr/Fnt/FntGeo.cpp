#include "FntGeo.h"

namespace {
uint32_t FntGeoMax(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}
} // namespace

void CFntPenProfile::Reset(uint32_t x) {
    position = x;
    for (uint32_t& edge : right)
        edge = x;
}

uint32_t CFntPenProfile::Space(uint32_t width) {
    uint32_t x = position;
    for (uint32_t edge : right)
        x = FntGeoMax(x, edge);
    Reset(x + width);
    return x;
}

uint32_t CFntPenProfile::Place(const CFntGlyphProfile& glyph, uint32_t spacing, bool force) {
    if (!glyph.valid && !force) {
        position = FntGeoMax(position, right[0]) + spacing;
        return position;
    }
    uint32_t width = 0;
    for (uint32_t q = 0; q < 4; ++q) {
        if (!glyph.extent[q])
            continue;
        uint32_t need = glyph.left[q] <= right[q] ? right[q] - glyph.left[q] : right[q];
        position = FntGeoMax(position, need);
        width = FntGeoMax(width, glyph.left[q] + glyph.extent[q]);
    }
    position += spacing;
    // A glyph slides under the previous glyphs' overhang by at most a third of its width.
    uint32_t slide = width / 3;
    for (uint32_t edge : right)
        if (edge >= slide)
            position = FntGeoMax(position, edge - slide);
    return position;
}

uint32_t CFntPenProfile::Advance(const CFntGlyphProfile& glyph, uint32_t spacing) {
    position += spacing;
    uint32_t result = position;
    if (!glyph.valid) {
        uint32_t edge = FntGeoMax(position + glyph.extent[0], right[0] + spacing);
        for (uint32_t& r : right)
            r = edge;
        return edge;
    }
    for (uint32_t q = 0; q < 4; ++q) {
        uint32_t edge = glyph.extent[q] ? position + glyph.left[q] + glyph.extent[q] : position;
        right[q] = FntGeoMax(edge, right[q] + spacing);
        result = FntGeoMax(result, right[q]);
    }
    return result;
}
