// fuzz-libs: Map Gr Base
// Shore payloads (names "a.dds", "b.dds"): accepted exactly when the header, every chain
// (opacity in 0..1, at least 2 points, a name in the list) and the end tag fit; then
// each chain's strip over the block of its first point is well formed.
#include "Engine/Map/Shore/Shore.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrGeo.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

uint32_t FuzzShore32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    bool expected = size >= 12 && FuzzShore32(in.get()) == SHORE_SIGNATURE &&
                    FuzzShore32(in.get() + 4) == SHORE_VERSION;
    const uint32_t count = expected ? FuzzShore32(in.get() + 8) : 0;
    size_t p = 12;
    for (uint32_t i = 0; expected && i < count; ++i) {
        if (size - p < 20) {
            expected = false;
            break;
        }
        float opacity;
        std::memcpy(&opacity, in.get() + p + 8, 4);
        const uint32_t n = FuzzShore32(in.get() + p + 16);
        p += 20;
        if (!(opacity >= 0 && opacity <= 1) || n < 2 || (size - p) / 8 < n ||
            size - p - size_t(n) * 8 < 4 || FuzzShore32(in.get() + p + size_t(n) * 8) >= 2) {
            expected = false;
            break;
        }
        p += size_t(n) * 8 + 4;
    }
    expected = expected && size - p >= 5 && in[p] == 255 &&
               FuzzShore32(in.get() + p + 1) <= size - p - 5;
    Shore* shore = ShoreImport({0, 0, 3072, 3072}, uint32_t(size), in.get(), u"a.dds\0b.dds\0");
    FuzzCheck(!!shore == expected);
    if (!shore)
        return 0;
    FuzzCheck(shore->chains.Count() == count);
    // Geosets are made on a game thread.
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    for (ShoreChain* chain : shore->chains) {
        const Coord2f first = chain->points[0];
        if (!std::isfinite(first.x) || !std::isfinite(first.y) || std::fabs(first.x) > 1e9f ||
            std::fabs(first.y) > 1e9f)
            continue;
        const float x0 = std::floor(first.x / SHORE_BLOCK) * SHORE_BLOCK;
        const float y0 = std::floor(first.y / SHORE_BLOCK) * SHORE_BLOCK;
        HGrGeoset strip =
            ShoreBuildStrip(chain, {x0, y0, x0 + SHORE_BLOCK, y0 + SHORE_BLOCK});
        if (!strip)
            continue;
        const CIGrGeosetData* g = IGrGeosetFromHandle(strip)->m_data;
        FuzzCheck(g->m_vertexCount % 2 == 0 && g->m_indexCount % 6 == 0);
        for (uint32_t k = 0; k < g->m_indexCount; ++k)
            FuzzCheck(g->m_indices[k] < g->m_vertexCount);
        HandleClose(strip);
    }
    ShoreDestroy(shore);
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
