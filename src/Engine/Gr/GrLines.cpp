/*
 * Turns coloured line segments into a model, one colour at a time. GrBuildLines gathers the
 * distinct colours, makes a line material for each, and then scans the whole segment array once
 * per colour, so the segments need no sorting. GrLinesFill writes one dynaset and returns the
 * index where it stopped; the next dynaset of that colour starts there.
 */
#include "Engine/Gr/GrLines.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrStage.h"

#include <cstring>

namespace {

// A lone layer that opens its own pass changes nothing else.
static_assert(GR_TEXFLAG_WIREFRAME == GR_TEXFLAG_NEW_PASS);

// The texture op of a translucent colour layer.
constexpr uint32_t GR_LINES_BLEND_OP = 7;

// The segments of one colour from first on, at most GR_LINES_PER_GEOMETRY of them:
// vertices 2i and 2i + 1 make triangle (2i, 2i + 1, 2i + 1). Returns where it stopped.
uint32_t GrLinesFill(HGrDynaset dynaset, uint32_t count, const GrLineSegment segments[],
                     uint32_t color, uint32_t first, const Coord3f& boundMin,
                     const Coord3f& boundMax) {
    uint32_t taken = 0, end = first;
    // This first scan only counts, since both locks need their sizes up front. At the full 0x8000
    // segments there are 0x10000 vertices, so the last index is 0xFFFF and still fits.
    for (; end < count && taken < GR_LINES_PER_GEOMETRY; ++end)
        taken += segments[end].color == color;
    auto* vertices = reinterpret_cast<Coord3f*>(GrDynasetLockVertices(dynaset, 2 * taken));
    uint16_t* indices = GrDynasetLockIndices(dynaset, 3 * taken);
    uint32_t k = 0;
    // Three matching segments give 6 vertices and the indices 0 1 1, 2 3 3, 4 5 5.
    for (uint32_t i = first; i < end; ++i) {
        if (segments[i].color != color)
            continue;
        std::memcpy(&vertices[k], &segments[i].from, sizeof(Coord3f));
        std::memcpy(&vertices[k + 1], &segments[i].to, sizeof(Coord3f));
        *indices++ = uint16_t(k);
        *indices++ = uint16_t(k + 1);
        *indices++ = uint16_t(k + 1);
        k += 2;
    }
    GrDynasetUnlockIndices(dynaset);
    GrDynasetUnlockVertices(dynaset, &boundMin, &boundMax);
    return end;
}

} // namespace

HGrMaterial GrMaterialCreateLine(uint32_t color) {
    HGrTexture texture = GrTextureCreateColor(color);
    const uint32_t op = (color >> 24) == 0xFF ? GR_TEXOP_LOAD : GR_LINES_BLEND_OP;
    const uint32_t layerFlags = GR_TEXFLAG_WIREFRAME;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
    // The material's collage holds its own handle to the texture.
    HandleClose(texture);
    return material;
}

HGrModel GrBuildLines(uint32_t count, const GrLineSegment segments[], const Coord3f& boundMin,
                      const Coord3f& boundMax) {
    if (!count)
        return nullptr;
    ASSERT_MSG(segments, "segments");
    TArray<uint32_t> colors{8};
    for (uint32_t i = 0; i < count; ++i) {
        bool seen = false;
        for (uint32_t c : colors)
            seen = seen || c == segments[i].color;
        if (!seen)
            colors.Add(segments[i].color);
    }
    // geometry and materials run in parallel, while made holds each material once for closing.
    // 40000 red segments and 10 blue ones give dynasets of 32768, 7232 and 10 segments, the
    // materials red, red, blue, and made red, blue.
    TArray<HHandle> geometry{8}, materials{8}, made{8};
    for (uint32_t color : colors) {
        HGrMaterial material = GrMaterialCreateLine(color);
        made.Add(material);
        for (uint32_t first = 0; first < count;) {
            // Finding the next match first keeps an empty dynaset from being made when only other
            // colours remain.
            while (first < count && segments[first].color != color)
                ++first;
            if (first == count)
                break;
            HGrDynaset dynaset = GrDynasetCreate(GR_FVF_POSITION, 0);
            first = GrLinesFill(dynaset, count, segments, color, first, boundMin, boundMax);
            geometry.Add(dynaset);
            materials.Add(material);
        }
    }
    HGrModel model = GrModelCreate(geometry.Count(), geometry.Ptr(), materials.Ptr(), nullptr, nullptr);
    // The submodels hold their own references.
    for (HHandle dynaset : geometry)
        HandleClose(dynaset);
    for (HHandle material : made)
        HandleClose(material);
    return model;
}
