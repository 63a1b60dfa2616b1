// The Zones chunk: the import of its Bloated payload and the bloat of its Stripped one.
// Every field is checked against the end of the payload, and file data that the zone
// store would assert on (missing definitions, bad layers, short polygons, coverage
// past its bytes) fails the step instead.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Zone/Zones.h"

#include <cmath>
#include <cstring>

namespace {

// The step is 50000 / 65536, so a 16-bit value spans -25000 up to one step below 25000, and 32768
// stands for 0.
constexpr double ZONE_ALTITUDE_STEP = 0.762939453125;
constexpr double ZONE_ALTITUDE_BASE = 25000.0;

float IReadF(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Needs cursor <= end, since a negative difference would turn into a huge unsigned one. The 64-bit
// size lets callers pass products of file counts that would wrap in 32 bits.
bool IFits(const uint8_t* cursor, const uint8_t* end, uint64_t bytes) {
    return uint64_t(end - cursor) >= bytes;
}

// The layer arrays of one definition record, copied out of the payload (which need not
// be aligned). `p` points past id, L and M.
struct IDefArrays {
    // The arrays are reused from record to record, so the ZnDefInput that Read returns is valid
    // only until the next Read.
    TArray<uint32_t> rangeClass{8}, layerModels{8}, modelFlags{16};
    TArray<float> spacing{8}, exclusion{8}, density{8}, scaleVariance{8}, thresholds{16};
    TArray<uint8_t> pattern{8};

    template <class T> static const uint8_t* ICopy(const uint8_t* p, uint32_t n, TArray<T>* out) {
        out->SetCount(n);
        if (n)
            std::memcpy(out->Ptr(), p, sizeof(T) * n);
        return p + sizeof(T) * n;
    }
    // The order of these calls is the byte order of the record. Nothing is bounds-checked here:
    // the caller must first have checked IDefBytes(layers, models) against its payload.
    ZnDefInput Read(const uint8_t* p, uint32_t layers, uint32_t models) {
        p = ICopy(p, layers, &rangeClass);
        p = ICopy(p, layers, &spacing);
        p = ICopy(p, layers, &exclusion);
        p = ICopy(p, layers, &density);
        p = ICopy(p, layers, &scaleVariance);
        p = ICopy(p, layers, &pattern);
        p = ICopy(p, layers, &layerModels);
        p = ICopy(p, models, &thresholds);
        ICopy(p, models, &modelFlags);
        return {layers,           rangeClass.Ptr(),    spacing.Ptr(), exclusion.Ptr(),
                density.Ptr(),    scaleVariance.Ptr(), pattern.Ptr(), layerModels.Ptr(),
                thresholds.Ptr(), modelFlags.Ptr()};
    }
};

// Per layer six 4-byte values and one pattern byte, per model two 4-byte values; 2 layers and 3
// models take 50 + 24 = 74 bytes. Must match what IDefArrays::Read consumes.
uint64_t IDefBytes(uint32_t layers, uint32_t models) {
    return 25 * uint64_t(layers) + 8 * uint64_t(models);
}

// Ids index the definition slots, which must not be sized by a damaged word.
bool IDefIdFits(uint32_t id) {
    return id <= ZONE_MAX_DEF_ID;
}

// Size code c: 8 x 2^ceil(c/2) by 8 x 2^floor(c/2).
void ITexSize(uint32_t code, uint32_t* size) {
    size[0] = 8u << ((code + 1) / 2);
    size[1] = 8u << (code / 2);
}

// ----- import

struct IImport {
    const uint8_t* cursor;
    const uint8_t* end;
    Zones* zones;
    const char16_t* names; // the next dependency name; null when none were given
    // Names of all definitions in reading order; the model sub-chunk refers to them by index.
    TArray<const char16_t*> modelNames{64};
    TArray<Coord2f> vertices{32};
    IDefArrays arrays;
};

bool ZnImportHeader(IImport* r) {
    if (!IFits(r->cursor, r->end, 8) || MemRead32(r->cursor) != ZONES_SIGNATURE ||
        MemRead32(r->cursor + 4) != ZONES_VERSION)
        return false;
    r->cursor += 8;
    return true;
}

bool ITag(IImport* r, uint32_t tag, uint32_t* bytes) {
    return MsChunkReadTag(MAP_STAGE_BLOAT, &r->cursor, r->end, tag, bytes);
}

bool ZnImportDef(IImport* r) {
    // A record is id, layer count, model count and then the arrays. The contents are checked
    // before ZnDefCreate, so that damaged data fails the import and does not reach the store.
    if (!IFits(r->cursor, r->end, 12))
        return false;
    const uint32_t id = MemRead32(r->cursor);
    const uint32_t layers = MemRead32(r->cursor + 4);
    const uint32_t models = MemRead32(r->cursor + 8);
    r->cursor += 12;
    if (!IFits(r->cursor, r->end, IDefBytes(layers, models)))
        return false;
    const ZnDefInput input = r->arrays.Read(r->cursor, layers, models);
    r->cursor += IDefBytes(layers, models);
    Zones* zones = r->zones;
    if (!ZnDefCheck(input, models) || !IDefIdFits(id) ||
        !ZnDefsIsFree(&zones->defs, id))
        return false;
    // The model names come M at a time from the dependency list; it must hold them.
    const char16_t* first = r->names;
    // The list is a run of zero-terminated strings closed by an empty one. With "a", "b" and the
    // end mark, a definition of two models passes and a further model fails. The pointers kept in
    // modelNames lead into the caller's list, which must outlive the import.
    for (uint32_t k = 0; k < models; ++k) {
        if (!r->names || !*r->names)
            return false;
        r->modelNames.Add(r->names);
        while (*r->names)
            ++r->names;
        ++r->names;
    }
    ZnDefCreate(&zones->defs, id, nullptr, input, first, zones->map.detail);
    return true;
}

// Reads within the sub-chunk, then goes on behind it.
struct ISubChunk {
    IImport* r;
    const uint8_t* payloadEnd;
    explicit ISubChunk(IImport* reader, uint32_t bytes) : r(reader), payloadEnd(reader->end) {
        // From here the IFits checks stop at the sub-chunk's end. The given length must itself lie
        // within the payload.
        r->end = r->cursor + bytes;
    }
    ~ISubChunk() {
        // Runs on early returns too. The cursor takes the narrowed end before the old one is
        // restored, so bytes the reader left over are skipped.
        r->cursor = r->end;
        r->end = payloadEnd;
    }
};

bool ZnImportDefs(IImport* r) {
    uint32_t bytes = 0;
    if (!ITag(r, 1, &bytes))
        return false;
    ISubChunk sub(r, bytes);
    if (!IFits(r->cursor, r->end, 4))
        return false;
    const uint32_t count = MemRead32(r->cursor);
    r->cursor += 4;
    // The count needs no check of its own: a record past the sub-chunk's end fails, which stops
    // the loop.
    for (uint32_t i = 0; i < count; ++i)
        if (!ZnImportDef(r))
            return false;
    return true;
}

bool ZnImportModels(IImport* r) {
    uint32_t bytes = 0;
    if (!ITag(r, 2, &bytes))
        return false;
    ISubChunk sub(r, bytes);
    if (!IFits(r->cursor, r->end, 1))
        return false;
    const uint32_t n = *r->cursor++;
    if (!n)
        return true;
    // One 4-byte name index and one 4-bit size code per model, two codes to a byte: 3 models take
    // 12 + 2 bytes. The count is a single byte, so the arrays of 255 suffice.
    if (!IFits(r->cursor, r->end, 4 * uint64_t(n) + (n + 1) / 2))
        return false;
    const char16_t* names[255];
    uint32_t sizes[2 * 255];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = MemRead32(r->cursor + 4 * i);
        if (index >= r->modelNames.Count())
            return false;
        names[i] = r->modelNames[index];
    }
    r->cursor += 4 * n;
    // Even entries use the low half of the byte, odd ones the high half.
    for (uint32_t i = 0; i < n; ++i)
        ITexSize((r->cursor[i / 2] >> (4 * (i % 2))) & 0xF, sizes + 2 * i);
    r->cursor += (n + 1) / 2;
    ZnModelsSetTextureSizes(&r->zones->models, n, names, sizes);
    return true;
}

bool ZnImportZone(IImport* r) {
    // Fixed part: id 4, seed 1, altitude 4, vertex count 4. Behind it come 8 bytes per vertex, the
    // coverage offset and the four rectangle values, 20 bytes together.
    if (!IFits(r->cursor, r->end, 13))
        return false;
    const uint32_t defId = MemRead32(r->cursor);
    const uint32_t seed = r->cursor[4];
    const float altitude = IReadF(r->cursor + 5);
    const uint32_t n = MemRead32(r->cursor + 9);
    r->cursor += 13;
    if (!IFits(r->cursor, r->end, 8 * uint64_t(n) + 20))
        return false;
    const uint8_t* vertexBytes = r->cursor;
    r->cursor += 8 * uint64_t(n);
    const uint32_t coverageOffset = MemRead32(r->cursor);
    int32_t rect[4];
    for (uint32_t i = 0; i < 4; ++i)
        rect[i] = int32_t(MemRead32(r->cursor + 4 + 4 * i));
    r->cursor += 20;
    // An oversized zone is dropped but the import goes on. The cursor is already behind the
    // record, so the next one reads correctly.
    if (n > ZONE_MAX_VERTICES) {
        LogMsg(LOG_ERROR, "Zone vertex count exceeded 100");
        return true;
    }
    Zones* zones = r->zones;
    // -1 would ask the store to build the map the payload is meant to carry.
    if (n < 3 || (defId && !ZnDefsGet(&zones->defs, defId)) || coverageOffset == uint32_t(-1))
        return false;
    r->vertices.SetCount(n);
    std::memcpy(r->vertices.Ptr(), vertexBytes, 8 * size_t(n));
    // The altitude is rounded to a whole number here. The coverage offset goes in unchecked,
    // because the coverage bytes come in a later sub-chunk; ICoverageFits checks it then.
    IZones::Zone* zone = ZnZonePopAddZone(zones, defId, n, r->vertices.Ptr(), seed,
                                          std::nearbyint(altitude), coverageOffset, rect);
    ZnZonePopInsertZone(zones, zone);
    return true;
}

bool ZnImportZones(IImport* r) {
    uint32_t bytes = 0;
    // The length covers only the count: the records follow it.
    if (!ITag(r, 3, &bytes) || !IFits(r->cursor, r->end, 4))
        return false;
    const uint32_t count = MemRead32(r->cursor);
    r->cursor += 4;
    for (uint32_t i = 0; i < count; ++i)
        if (!ZnImportZone(r))
            return false;
    ZnZonePopTrim(r->zones);
    return true;
}

// Every zone's map must lie within the coverage bytes.
bool ICoverageFits(const Zones* zones) {
    // A byte covers four cells, so a width has to be a multiple of 4, and a map of 8 x 6 needs 12
    // bytes from its offset on. The sides are computed in 64 bits, where the difference of two
    // file values cannot overflow.
    const uint64_t count = zones->pop.coverage.Count();
    for (const IZones::Zone* zone : zones->pop.zones) {
        const int64_t w = int64_t(zone->coverageRect[2]) - zone->coverageRect[0];
        const int64_t h = int64_t(zone->coverageRect[3]) - zone->coverageRect[1];
        if (w < 0 || h < 0 || w % 4 || zone->coverageOffset + uint64_t(w) * uint64_t(h) / 4 > count)
            return false;
    }
    return true;
}

bool ZnImportCoverage(IImport* r) {
    uint32_t bytes = 0;
    if (!ITag(r, 4, &bytes))
        return false;
    ZnZonePopSetCoverage(r->zones, r->cursor, bytes);
    r->cursor += bytes;
    return ICoverageFits(r->zones);
}

bool ZnImportEnd(IImport* r) {
    uint32_t bytes = 0;
    if (!ITag(r, 255, &bytes))
        return false;
    // The content of the end mark is skipped, and anything behind it is not looked at.
    r->cursor += bytes;
    return true;
}

// ----- bloat

struct IBloat {
    const uint8_t* cursor;
    const uint8_t* end;
    Zones* zones;
    TArray<uint8_t>* out;
    uint64_t modelNames = 0;   // the names the import will gather
    TArray<uint8_t> defIds{64}; // 1 where the import will hold a definition
    TArray<Coord2f> vertices{32};
    IDefArrays arrays;
};

// A Stripped tag and the u32 behind it.
bool IStripTag(IBloat* b, uint32_t tag) {
    // The u32 is stepped over unread. The comma expression moves the cursor only once the other
    // checks have passed.
    return b->cursor < b->end && MsChunkReadTag(MAP_STAGE_STRIP, &b->cursor, b->end, tag, nullptr) &&
           IFits(b->cursor, b->end, 4) && (b->cursor += 4, true);
}

bool ZnBloatHeader(IBloat* b) {
    // The version is one byte in a Stripped payload but four in a Bloated one, so 5 bytes read
    // become 8 written.
    if (!IFits(b->cursor, b->end, 5) || MemRead32(b->cursor) != ZONES_SIGNATURE ||
        b->cursor[4] != ZONES_VERSION)
        return false;
    b->cursor += 5;
    MsChunkPut32(b->out, ZONES_SIGNATURE);
    MsChunkPut32(b->out, ZONES_VERSION);
    return true;
}

// Whether the import will accept the id, and takes it as it will.
bool IBloatTakeId(IBloat* b, uint32_t id) {
    if (!IDefIdFits(id))
        return false;
    // Id 0 asks for a slot, and the next one past the table is taken: after id 5 the table has 6
    // entries, so a 0 then becomes 6. An id already taken fails.
    if (!id)
        id = b->defIds.Count();
    while (b->defIds.Count() <= id)
        b->defIds.Add(0);
    if (b->defIds[id])
        return false;
    b->defIds[id] = 1;
    return true;
}

bool ZnBloatDefs(IBloat* b) {
    if (!IStripTag(b, 1) || !IFits(b->cursor, b->end, 4))
        return false;
    uint32_t lengthPos = 0;
    // The length is not known yet; MsChunkWriteEnd fills it in at lengthPos once the records are
    // written.
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 1, 0, &lengthPos, b->out);
    const uint32_t count = MemRead32(b->cursor);
    b->cursor += 4;
    MsChunkPut32(b->out, count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!IFits(b->cursor, b->end, 4))
            return false;
        const uint32_t id = MemRead32(b->cursor);
        b->cursor += 4;
        // Steps over a zero-terminated string of 16-bit characters, which the Bloated record does
        // not have. Comparing single bytes avoids reading at an odd address.
        for (;;) {
            if (!IFits(b->cursor, b->end, 2))
                return false;
            const bool last = !b->cursor[0] && !b->cursor[1];
            b->cursor += 2;
            if (last)
                break;
        }
        if (!IFits(b->cursor, b->end, 8))
            return false;
        const uint32_t layers = MemRead32(b->cursor);
        const uint32_t models = MemRead32(b->cursor + 4);
        b->cursor += 8;
        const uint64_t bytes = IDefBytes(layers, models);
        // The record must end before the payload does.
        if (!IFits(b->cursor, b->end, bytes + 1))
            return false;
        if (!ZnDefCheck(b->arrays.Read(b->cursor, layers, models), models) ||
            !IBloatTakeId(b, id))
            return false;
        b->modelNames += models;
        // The id goes out as it was read, so a 0 stays 0 and the import picks the slot.
        // IBloatTakeId only tracks which ids the zones may use.
        MsChunkPut32(b->out, id);
        MsChunkPut32(b->out, layers);
        MsChunkPut32(b->out, models);
        b->out->Add(b->cursor, uint32_t(bytes));
        b->cursor += bytes;
    }
    MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, b->out);
    return true;
}

// A sub-chunk copied whole: tag, u32 length, that many bytes.
bool ZnBloatCopy(IBloat* b, uint32_t tag) {
    if (!IFits(b->cursor, b->end, 5) || b->cursor[0] != tag)
        return false;
    const uint32_t bytes = MemRead32(b->cursor + 1);
    if (!IFits(b->cursor, b->end, 5 + uint64_t(bytes)))
        return false;
    const uint8_t* content = b->cursor + 5;
    if (tag == 2) {
        // The import maps these indexes to the gathered names.
        const uint32_t n = bytes ? content[0] : 0;
        // The same limits as in ZnImportModels, so a bad index fails now and not at import. This
        // needs modelNames complete, hence the definitions come first.
        if (!bytes || !IFits(content + 1, content + bytes, 4 * uint64_t(n) + (n + 1) / 2))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (MemRead32(content + 1 + 4 * i) >= b->modelNames)
                return false;
    }
    // The check above keeps 5 + bytes within a payload whose size is itself 32-bit, so the sum
    // cannot wrap.
    b->out->Add(b->cursor, 5 + bytes);
    b->cursor += 5 + bytes;
    return true;
}

bool ZnBloatZones(IBloat* b) {
    // Works in two passes. The first puts the polygons into the store, which builds their coverage
    // maps; the second writes the zones with the offsets and rectangles that resulted. The store
    // gets definition 0 throughout, so the real ids wait in defIds.
    if (!IStripTag(b, 3) || !IFits(b->cursor, b->end, 4))
        return false;
    uint32_t lengthPos = 0;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 3, 0, &lengthPos, b->out);
    const uint32_t count = MemRead32(b->cursor);
    b->cursor += 4;
    MsChunkPut32(b->out, count);
    TArray<uint32_t> defIds{64};
    Zones* zones = b->zones;
    for (uint32_t i = 0; i < count; ++i) {
        // Fixed part: id 4, seed 1, packed altitude 2, vertex count 4.
        if (!IFits(b->cursor, b->end, 11))
            return false;
        const uint32_t defId = MemRead32(b->cursor);
        const uint32_t seed = b->cursor[4];
        const uint32_t q = uint32_t(b->cursor[5]) | uint32_t(b->cursor[6]) << 8;
        const uint32_t n = MemRead32(b->cursor + 7);
        b->cursor += 11;
        if (!IFits(b->cursor, b->end, 8 * uint64_t(n)) || n < 3 ||
            (defId && (defId >= b->defIds.Count() || !b->defIds[defId])))
            return false;
        b->vertices.SetCount(n);
        std::memcpy(b->vertices.Ptr(), b->cursor, 8 * size_t(n));
        b->cursor += 8 * uint64_t(n);
        // 32768 gives 0 and 32769 gives about 0.763.
        const float altitude = float(double(q) * ZONE_ALTITUDE_STEP - ZONE_ALTITUDE_BASE);
        ZnZonePopAddZone(zones, 0, n, b->vertices.Ptr(), seed, altitude, uint32_t(-1), nullptr);
        defIds.Add(defId);
    }
    ZnZonePopTrim(zones);
    // Closed before the records are written, because ZnImportZones expects a length that covers
    // the count alone.
    MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, b->out);
    const Coord2f* pool = zones->pop.vertices.Ptr();
    for (uint32_t i = 0; i < count; ++i) {
        // Relies on the store keeping zones in the order they were added, so that entry i belongs
        // to defIds[i].
        const IZones::Zone* zone = zones->pop.zones[i];
        MsChunkPut32(b->out, defIds[i]);
        b->out->Add(uint8_t(zone->seed));
        MsChunkPutF(b->out, zone->altitude);
        MsChunkPut32(b->out, zone->vertexCount);
        for (uint32_t k = 0; k < zone->vertexCount; ++k) {
            MsChunkPutF(b->out, pool[zone->firstVertex + k].x);
            MsChunkPutF(b->out, pool[zone->firstVertex + k].y);
        }
        MsChunkPut32(b->out, zone->coverageOffset);
        for (int32_t v : zone->coverageRect)
            MsChunkPut32(b->out, uint32_t(v));
    }
    return true;
}

bool ZnBloatCoverage(IBloat* b) {
    // Has to follow ZnBloatZones, which fills the store these bytes come from. The size is known
    // up front, so no length is patched afterwards.
    uint32_t count = 0;
    const uint8_t* bytes = ZnZonePopGetCoverage(b->zones, &count);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 4, count, nullptr, b->out);
    b->out->Add(bytes, count);
    return true;
}

} // namespace

Zones* ZonesImport(const Rect2f& mapRect, uint32_t mapFlags, uint32_t dataBytes,
                   const void* data, const char16_t* names) {
    ASSERT_MSG(!dataBytes || data, "!bloatDataLength || bloatData");
    Zones* zones = new Zones(mapRect, mapFlags, true);
    const auto* bytes = static_cast<const uint8_t*>(data);
    IImport r;
    r.cursor = bytes;
    r.end = bytes + dataBytes;
    r.zones = zones;
    r.names = names;
    // The order is fixed by what each step needs: models index the names gathered with the
    // definitions, zones look up definitions, and the coverage check walks the zones. The first
    // failure stops the chain.
    const bool ok = ZnImportHeader(&r) && ZnImportDefs(&r) && ZnImportModels(&r) &&
                    ZnImportZones(&r) && ZnImportCoverage(&r) && ZnImportEnd(&r);
    if (ok) {
        // Runs only on a complete store; a failed import destroys it and returns null. On success
        // the caller owns the result.
        ZnMapRebuild(zones);
        return zones;
    }
    ZonesDestroy(zones);
    return nullptr;
}

bool ZonesBloat(const Rect2f& mapRect, uint32_t mapFlags, uint32_t dataBytes, const void* data,
                TArray<uint8_t>* buffer) {
    ASSERT_MSG(!dataBytes || data, "!stripDataLength || stripData");
    ASSERT_MSG(buffer, "buffer");
    // A scratch store that lives for this call, used to compute the zones' coverage maps.
    Zones zones(mapRect, mapFlags, false);
    const auto* bytes = static_cast<const uint8_t*>(data);
    IBloat b;
    b.cursor = bytes;
    b.end = bytes + dataBytes;
    b.zones = &zones;
    b.out = buffer;
    b.defIds.Add(1); // id 0 is never a definition's
    // Output is appended to what the buffer already holds. A failing step may leave half a
    // sub-chunk behind, so the buffer is cut back to this length.
    const uint32_t before = buffer->Count();
    const bool ok = ZnBloatHeader(&b) && ZnBloatDefs(&b) && ZnBloatCopy(&b, 2) &&
                    ZnBloatZones(&b) && ZnBloatCoverage(&b) && ZnBloatCopy(&b, 255);
    if (!ok)
        buffer->Shrink(before);
    return ok;
}
