/*
 * Reads the marked places from a Bloated payload and turns a Stripped payload into a Bloated one.
 * Both walk the same shape: an 8-byte header, then chunks of a tag below LOC_LISTS, a 16-bit count
 * and that many records. Either succeeds only on reaching LOC_TAG_END. LocBloat widens each
 * 11-byte record to the 16 bytes of a LocRecord, so LocImport can copy records straight into the
 * lists.
 */
#include "Engine/Map/Locations/LocData.h"

#include "Base/Rtl/Err.h"
#include "Engine/Map/MsChunk.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t LOC_HEADER_BYTES = 8;
// 1 - 1/65536 and the float nearest pi / 128: the codes' units.
constexpr float LOC_VALUE_UNIT = 0.99998474f;
constexpr float LOC_ANGLE_UNIT = 0.024543693f;

uint32_t ILocRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The size is tested first, so a payload shorter than the header is refused before its words are
// read.
bool ILocHeaderOk(uint32_t bytes, const uint8_t* data) {
    return bytes >= LOC_HEADER_BYTES && ILocRead32(data) == LOC_SIGNATURE &&
           ILocRead32(data + 4) == LOC_VERSION;
}

void ILocPutFloat(TArray<uint8_t>* out, float value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out->Add(bytes, 4);
}

} // namespace

LocData* LocCreate() {
    return new LocData;
}

void LocDestroy(LocData* locations) {
    ASSERT_MSG(locations, "locations");
    delete locations;
}

LocData* LocImport(uint32_t bytes, const void* data) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!ILocHeaderOk(bytes, p))
        return nullptr;
    LocData* locations = LocCreate();
    const uint8_t* cursor = p + LOC_HEADER_BYTES;
    const uint8_t* end = p + bytes;
    for (;;) {
        uint32_t tag = 0, length = 0;
        // The length is not used: the count says how many records follow.
        const uint8_t* before = cursor;
        // A read that reports failure but has moved the cursor is still judged by its tag below;
        // the loop gives up here only when nothing was consumed.
        if (!MsChunkReadAnyTag(MAP_STAGE_BLOAT, &cursor, end, &tag, &length) && cursor == before)
            break;
        if (tag == LOC_TAG_END)
            return locations;
        if (tag >= LOC_LISTS || end - cursor < 2)
            break;
        uint32_t count = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8;
        cursor += 2;
        // Tested before the list grows, so a count beyond the remaining bytes fails early: 3
        // records need 48 bytes.
        if (uint64_t(end - cursor) < uint64_t(count) * sizeof(LocRecord))
            break;
        TArray<LocRecord>& list = locations->lists[tag];
        // A tag that comes twice appends to its list rather than replacing it.
        uint32_t old = list.Count();
        list.SetCount(old + count);
        if (count)
            std::memcpy(list.Ptr() + old, cursor, count * sizeof(LocRecord));
        cursor += count * sizeof(LocRecord);
        list.SetAlloc(list.Count(), list.Count());
    }
    // Lists already read go too: the caller gets a whole LocData or null.
    LocDestroy(locations);
    return nullptr;
}

bool LocBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!ILocHeaderOk(bytes, p))
        return false;
    out->Add(p, LOC_HEADER_BYTES);
    const uint8_t* cursor = p + LOC_HEADER_BYTES;
    const uint8_t* end = p + bytes;
    for (;;) {
        uint32_t tag = 0;
        if (cursor >= end || !MsChunkReadAnyTag(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr))
            return false;
        if (tag != LOC_TAG_END && tag >= LOC_LISTS)
            return false;
        // Kept until the records are appended, when MsChunkWriteEnd takes it to finish the chunk.
        // The closing tag gets no such call.
        uint32_t lengthPos = 0;
        MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, 0, &lengthPos, out);
        if (tag == LOC_TAG_END)
            return true;
        if (end - cursor < 2)
            return false;
        uint32_t count = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8;
        out->Add(cursor, 2);
        cursor += 2;
        for (uint32_t i = 0; i < count; ++i) {
            if (end - cursor < ptrdiff_t(LOC_STRIPPED_RECORD_BYTES))
                return false;
            out->Add(cursor, 8); // x, y as they stand
            uint32_t angleCode = cursor[8];
            uint32_t valueCode = uint32_t(cursor[9]) | uint32_t(cursor[10]) << 8;
            // The Stripped record holds the angle before the value; LocRecord wants the value
            // first. Angle code 64 becomes about 1.5708, a quarter turn.
            ILocPutFloat(out, float(valueCode) * LOC_VALUE_UNIT);
            ILocPutFloat(out, float(angleCode) * LOC_ANGLE_UNIT);
            cursor += LOC_STRIPPED_RECORD_BYTES;
        }
        MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, out);
    }
}
