/*
 * Places glyphs along a line by their ink and builds the textured quads for a set of bands. The
 * pen keeps a position and the right edge of the ink so far in each quarter of the line height:
 * Place moves only the position, while Advance also records the glyph's edges, against which the
 * next placement is measured. FntGeoBuild does not use the pen and takes its pages and rectangles
 * from the band object.
 */
#include "FntGeo.h"

#include "Base/Rtl/Err.h"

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

// A space starts at the furthest edge, not just at position, and levels all quarters. Position 10,
// edges 12, 15, 11 and 9 and width 4 return 15 and leave everything at 19.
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
        // An empty quarter has left UINT32_MAX from GlyphInfoMeasure, so it must not reach the
        // sums below.
        if (!glyph.extent[q])
            continue;
        uint32_t need = glyph.left[q] <= right[q] ? right[q] - glyph.left[q] : right[q];
        position = FntGeoMax(position, need);
        width = FntGeoMax(width, glyph.left[q] + glyph.extent[q]);
    }
    position += spacing;
    // A glyph slides under the previous glyphs' overhang by at most a third of its width.
    uint32_t slide = width / 3;
    // Every edge counts, even where the glyph has no ink: width 12 allows a slide of 4, so an edge
    // at 30 holds position at 26 or more.
    for (uint32_t edge : right)
        if (edge >= slide)
            position = FntGeoMax(position, edge - slide);
    return position;
}

uint32_t CFntPenProfile::Advance(const CFntGlyphProfile& glyph, uint32_t spacing) {
    position += spacing;
    uint32_t result = position;
    if (!glyph.valid) {
        // Unmeasured glyphs carry the same extent in all quarters, so the first stands for them
        // all.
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

void FntGeoBuild(float height, Coord3f origin, const Rect2f& clip, FntSize layout, const CFntBand& band,
                 uint32_t bandCount, TArray<FntGeoVertex>* vertices, TArray<uint16_t>* indices,
                 TArray<uint32_t>* pageStarts) {
    uint32_t pageCount;
    FntSize fullPage, lastPageSize;
    band.GetPages(&pageCount, &fullPage, &lastPageSize, nullptr, nullptr);
    vertices->SetCount(0);
    indices->SetCount(0);
    pageStarts->SetCount(pageCount + 1);
    for (uint32_t& start : *pageStarts)
        start = 0;

    const float scale = layout.y ? height / float(layout.y) : 0.0f;
    float x = origin.x > clip.x0 ? origin.x : clip.x0;
    const float bottom = origin.y > clip.y0 ? origin.y : clip.y0;
    uint32_t lastPage = 0;
    uint32_t pageFirst = 0;
    for (uint32_t i = 0; i < bandCount; ++i) {
        FntClip bandClip;
        if (!band.GetBand(i, nullptr, &bandClip, nullptr))
            break;
        uint32_t page;
        FntSize place;
        band.GetBandPlace(i, &page, &place);
        ASSERT_MSG(page >= lastPage, "page >= lastPage");
        ASSERT(page < pageCount);
        if (page != lastPage) {
            pageFirst = vertices->Count();
            lastPage = page;
        }
        const FntSize pageSize = page + 1 == pageCount ? lastPageSize : fullPage;
        const int32_t columns = bandClip.x1 - bandClip.x0;
        const int32_t rows = bandClip.y1 - bandClip.y0;
        // The quad, and with it the step of x, is one column narrower than the texture span.
        const float quadWidth = scale * float(columns - 1);
        const float top = bottom + scale * float(rows);
        const float u0 = float(place.x) / float(pageSize.x);
        const float u1 = float(int64_t(place.x) + columns) / float(pageSize.x);
        const float v0 = float(place.y) / float(pageSize.y);
        const float v1 = float(int64_t(place.y) + rows) / float(pageSize.y);
        // Indices restart at each page's first vertex, so 16 bits reach 16384 quads per page.
        const uint16_t base = uint16_t(vertices->Count() - pageFirst);
        vertices->Add({x, top, origin.z, u0, v0});
        vertices->Add({x + quadWidth, top, origin.z, u1, v0});
        vertices->Add({x, bottom, origin.z, u0, v1});
        vertices->Add({x + quadWidth, bottom, origin.z, u1, v1});
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 1),
                                  uint16_t(base + 3)};
        indices->Add(quad, 6);
        (*pageStarts)[page + 1] += 4;
        x += quadWidth;
    }
    // Turns the per-page counts into start positions: 0, 8, 4 becomes 0, 8, 12.
    for (uint32_t p = 1; p <= pageCount; ++p)
        (*pageStarts)[p] += (*pageStarts)[p - 1];
}
