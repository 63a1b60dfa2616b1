/*
 * Turns the shore chunk's bytes into a Shore. ShoreImport creates an empty one, IShoreRead checks
 * the header and splits the name list, and IShoreReadChain then takes one chain at a time from the
 * same reader. The first failed read or check ends the import: ShoreImport destroys the partly
 * filled Shore and returns null.
 */
#include "Engine/Map/Shore/Shore.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MsChunk.h"

#include <new>

namespace {

bool IShoreReadChain(Shore* shore, MsReader* r, const TArray<const char16_t*>& names) {
    uint32_t flags = 0, count = 0, name = 0;
    float height = 0, opacity = 0, frequency = 0;
    if (!r->Read32(&flags) || !r->ReadF(&height) || !r->ReadF(&opacity) ||
        !r->ReadF(&frequency) || !r->Read32(&count))
        return false;
    // Written so that a NaN fails too.
    if (!(opacity >= 0.0f && opacity <= 1.0f))
        return false;
    // Two points are the minimum, which also makes points[0] below valid. The product is taken in
    // 64 bits: at 8 bytes a point, a count of 0x20000000 would wrap to 0 in 32 bits and pass.
    if (count < 2 || !r->Has(uint64_t(count) * sizeof(Coord2f)))
        return false;
    ShoreChain* chain = new (MemAlloc(sizeof(ShoreChain))) ShoreChain;
    // Handed to the shore before the last check, so a bad name index leaves nothing to free here.
    shore->chains.Add(chain);
    chain->frequency = frequency;
    chain->height = height;
    chain->loop = int32_t(flags & SHORE_CHAIN_LOOP);
    chain->opacity = opacity;
    chain->textureSize = {0, 0};
    chain->texture = nullptr;
    chain->points.SetCount(count);
    MemCopy(chain->points.Ptr(), r->cursor, size_t(count) * sizeof(Coord2f));
    r->cursor += size_t(count) * sizeof(Coord2f);
    Rect2f b = {chain->points[0].x, chain->points[0].y, chain->points[0].x, chain->points[0].y};
    for (const Coord2f& p : chain->points) {
        b.x0 = p.x < b.x0 ? p.x : b.x0;
        b.y0 = p.y < b.y0 ? p.y : b.y0;
        b.x1 = p.x > b.x1 ? p.x : b.x1;
        b.y1 = p.y > b.y1 ? p.y : b.y1;
    }
    chain->bounds = b;
    if (!r->Read32(&name) || name >= names.Count())
        return false;
    // A copy, because names points into the caller's list.
    chain->texture = StrDup(names[name]);
    return true;
}

bool IShoreRead(Shore* shore, uint32_t bytes, const uint8_t* data, const char16_t* list) {
    if (!data)
        return false;
    MsReader r = {data, data + bytes};
    uint32_t count = 0;
    if (!r.Header(SHORE_SIGNATURE, SHORE_VERSION) || !r.Read32(&count))
        return false;
    TArray<const char16_t*> names{64};
    // The names lie end to end and an empty one closes the list: "a\0b\0\0" gives a index 0 and b
    // index 1. A null list gives no names, so a chain then fails on its name index.
    for (const char16_t* name = list; name && *name; name += StrLen(name) + 1)
        names.Add(name);
    for (uint32_t i = 0; i < count; ++i)
        if (!IShoreReadChain(shore, &r, names))
            return false;
    return r.Tag(MAP_STAGE_BLOAT, 255);
}

} // namespace

Shore* ShoreImport(const Rect2f& mapRect, uint32_t bytes, const void* data,
                   const char16_t* names) {
    ASSERT_MSG(!bytes || data, "!bloatDataLength || bloatData");
    Shore* shore = ShoreCreate(mapRect);
    if (IShoreRead(shore, bytes, static_cast<const uint8_t*>(data), names))
        return shore;
    ShoreDestroy(shore);
    return nullptr;
}
