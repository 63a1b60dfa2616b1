/*
 * Encodes and decodes the small headers that divide a chunk's payload into tagged pieces. Readers
 * go through IMsChunkRead, which moves the caller's cursor only once a whole header fits, so they
 * tell a missing header from an overlong payload by comparing the cursor with where it started.
 * Writing takes two steps: MsChunkWriteBegin appends the header and can hand out the index of its
 * length field, then MsChunkWriteEnd fills that field in after the payload has been appended.
 */
#include "Engine/Map/MsChunk.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr uint32_t MS_CHUNK_HEADER_BYTES = 5;

uint32_t IMsChunkLoad32(const uint8_t* p) {
    // Built byte by byte, so p needs no alignment and the host's byte order does not matter: 10 01
    // 00 00 (hex) gives 0x110, or 272.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads one header; the tag goes out whenever it fits. The payload check compares
// against the bytes left, never forms a pointer past `end`.
bool IMsChunkRead(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                  uint32_t* bytes) {
    const uint8_t* p = *cursor;
    if (stage == MAP_STAGE_STRIP) {
        if (p >= end)
            return false;
        *tag = p[0];
        *cursor = p + 1;
        return true;
    }
    if (end - p < ptrdiff_t(MS_CHUNK_HEADER_BYTES))
        return false;
    *tag = p[0];
    uint32_t length = IMsChunkLoad32(p + 1);
    p += MS_CHUNK_HEADER_BYTES;
    *cursor = p;
    if (bytes)
        *bytes = length;
    // The cursor is already past the header, so false here still leaves it at the payload. A
    // length equal to the bytes left fits: with 8 left, 8 passes and 9 fails.
    return length <= uint64_t(end - p);
}

} // namespace

const char* MapStageName(uint32_t stage) {
    static const char* const s_msChunkStageNames[MAP_STAGES] = {"Raw", "Stripped", "Bloated"};
    return stage < MAP_STAGES ? s_msChunkStageNames[stage] : "?";
}

bool MsChunkReadTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                    uint32_t* bytes) {
    ASSERT_MSG(tag < 256, "tag < 256");
    if (stage == MAP_STAGE_STRIP)
        ASSERT_MSG(bytes == nullptr, "bytes == NULL");
    uint32_t found = 0, length = 0;
    const uint8_t* start = *cursor;
    bool fits = IMsChunkRead(stage, cursor, end, &found, bytes ? &length : nullptr);
    // An unmoved cursor means there was no header. Without this test the initial 0 in found would
    // pass for a wanted tag 0 and *bytes would be overwritten.
    if (*cursor == start)
        return false;
    // On a mismatch the cursor stays past the header, so a caller that wants to try another tag
    // must restore its own copy.
    if (found != tag)
        return false;
    // Stored even when the payload does not fit, so the length may be used only after checking the
    // result.
    if (bytes)
        *bytes = length;
    return fits;
}

bool MsChunkReadAnyTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                       uint32_t* bytes) {
    ASSERT_MSG(tag, "tag");
    uint32_t found = 0;
    const uint8_t* start = *cursor;
    bool fits = IMsChunkRead(stage, cursor, end, &found,
                             stage == MAP_STAGE_STRIP ? nullptr : bytes);
    if (*cursor != start)
        *tag = found;
    return fits;
}

bool MsChunkSkip(uint32_t stage, const uint8_t** cursor, const uint8_t* end) {
    ASSERT_MSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
    uint32_t tag = 0, length = 0;
    const uint8_t* start = *cursor;
    bool fits = IMsChunkRead(stage, cursor, end, &tag, &length);
    if (*cursor == start)
        return false;
    if (!fits) {
        // Callers stop on false; the cursor stays at `end` so that no pointer beyond
        // the data is ever formed.
        *cursor = end;
        return false;
    }
    *cursor += length;
    return true;
}

void MsChunkWriteBegin(uint32_t stage, uint32_t tag, uint32_t length, uint32_t* lengthPos,
                       TArray<uint8_t>* out) {
    ASSERT_MSG(tag < 256, "tag < 256");
    ASSERT_MSG(out, "out");
    if (stage == MAP_STAGE_STRIP) {
        out->Add(uint8_t(tag));
        return;
    }
    // An index, not a pointer, because appending can move the array's storage. The + 1 steps over
    // the tag: with 10 bytes in out, the tag lands at 10 and the length at 11 to 14.
    if (lengthPos)
        *lengthPos = out->Count() + 1;
    uint8_t header[MS_CHUNK_HEADER_BYTES] = {uint8_t(tag), uint8_t(length), uint8_t(length >> 8),
                                              uint8_t(length >> 16), uint8_t(length >> 24)};
    out->Add(header, MS_CHUNK_HEADER_BYTES);
}

void MsChunkWriteEnd(uint32_t stage, uint32_t lengthPos, TArray<uint8_t>* out) {
    ASSERT_MSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
    ASSERT_MSG(out, "out");
    ASSERT_MSG(lengthPos <= out->Count() && out->Count() - lengthPos >= 4,
               "lengthPos + 4 <= out->Count()");
    // Everything appended after the length field counts, nested pieces included, so call this
    // before appending whatever follows the payload. With lengthPos 11 and 35 bytes in out, the
    // length is 20.
    uint32_t length = out->Count() - lengthPos - 4;
    uint8_t* p = out->Ptr() + lengthPos;
    p[0] = uint8_t(length);
    p[1] = uint8_t(length >> 8);
    p[2] = uint8_t(length >> 16);
    p[3] = uint8_t(length >> 24);
}
