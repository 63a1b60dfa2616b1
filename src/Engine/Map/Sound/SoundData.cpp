/*
 * Parses the Sound chunk into a new MapSound. MapSoundImport splits the name block into a table,
 * then IMapSoundRead walks the payload front to back through a bounds-tested cursor. Names are
 * acquired as they are met, and a failed read destroys the partly filled record, which releases
 * the names stored in it so far.
 */
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Rtl/Str.h"
#include "Engine/Map/MsChunk.h"

#include <cstring>

namespace {

struct MapSoundReader {
    const uint8_t* p;
    const uint8_t* end;
    TArray<const char16_t*> names{64};

    bool Has(uint32_t bytes) const { return uint32_t(end - p) >= bytes; }
    bool Tag(uint32_t tag) { return MsChunkReadTag(MAP_STAGE_STRIP, &p, end, tag, nullptr); }
    // U16 and U32 do not test the bounds themselves; a Has call must cover them first.
    uint32_t U16() {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t v;
        // Copied rather than cast, since p need not be aligned.
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    // The shared copy of the indexed name (null for none); false past the names.
    bool Name(uint32_t index, const char16_t** name) {
        *name = nullptr;
        if (index == MAP_SOUND_NO_NAME)
            return true;
        if (index >= names.Count())
            return false;
        *name = MapSoundNameAcquire(names[index]);
        return true;
    }
};

bool IMapSoundRead(MapSound* record, MapSoundReader* r) {
    if (!r->Has(8) || r->U32() != MAP_SOUND_SIGNATURE || r->U32() != MAP_SOUND_VERSION)
        return false;
    if (!r->Tag(0) || !r->Has(4))
        return false;
    const uint32_t area = r->U16(), nearest = r->U16();
    if (!r->Name(area, &record->defaults.areaSound) ||
        !r->Name(nearest, &record->defaults.nearestSound))
        return false;
    if (!r->Tag(1) || !r->Has(2))
        return false;
    const uint32_t count = r->U16();
    record->sources.SetAlloc(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (!r->Has(MAP_SOUND_ENTRY_BYTES))
            return false;
        const uint32_t areaIndex = r->U16(), nearestIndex = r->U16();
        // The three radii are stored as inner, outer, zone, not in order of size.
        const int32_t x = int32_t(r->U32()), y = int32_t(r->U32());
        const uint32_t inner = r->U32(), outer = r->U32(), zone = r->U32();
        // A source without inner <= zone <= outer, or with inner 0, is skipped and does not fail
        // the import. This comes before the names are looked up, so nothing has to be released.
        if (!inner || zone < inner || zone > outer)
            continue;
        MapSoundSource source = {};
        const bool named = r->Name(areaIndex, &source.areaSound) &&
                           r->Name(nearestIndex, &source.nearestSound);
        if (!named) {
            // The source is not in the record yet, so MapSoundDestroy would miss this reference.
            // If the first name failed, the pointer is null and the release does nothing.
            MapSoundNameRelease(source.areaSound);
            return false;
        }
        // Squared as floats, because a 32-bit integer square would overflow from radius 65536 on.
        const float fi = float(inner), fz = float(zone), fo = float(outer);
        source.x = float(x);
        source.y = float(y);
        source.innerSq = fi * fi;
        source.zoneSq = fz * fz;
        source.outerSq = fo * fo;
        record->sources.Add(source);
    }
    return r->Tag(255);
}

} // namespace

MapSound* MapSoundImport(uint32_t bytes, const void* data, const char16_t* names) {
    MapSound* record = MapSoundCreate();
    MapSoundReader reader;
    reader.p = static_cast<const uint8_t*>(data);
    reader.end = reader.p + (data ? bytes : 0);
    // The names lie back to back, each with its terminator, and an empty one ends the block. A
    // null block gives an empty table, where only MAP_SOUND_NO_NAME is accepted.
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        reader.names.Add(name);
    if (data && IMapSoundRead(record, &reader))
        return record;
    MapSoundDestroy(record);
    return nullptr;
}
