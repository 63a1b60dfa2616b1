// Tagged sub-chunks inside a map chunk's payload: a u8 tag, then (Raw and Bloated
// stages only) a u32 length of the payload that follows. Stripped headers carry no
// length: their reader knows each payload's size from the format.
//
// Readers take a cursor by address and the end of the chunk's data; truncated or
// mismatching data makes them return false, never assert, so a chunk's reader turns
// it into a corrupt chunk. Writers append to a byte array.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <cstring>

enum : uint32_t {
    MAP_STAGE_RAW = 0,
    MAP_STAGE_STRIP = 1,
    MAP_STAGE_BLOAT = 2,
    MAP_STAGES = 3,
};

// "Raw", "Stripped", "Bloated"; "?" past the last.
const char* MapStageName(uint32_t stage);

// One header that must carry `tag`. Stripped: one byte, `bytes` must be null.
// Raw/Bloated: false with the cursor unmoved when the header does not fit; else the
// cursor stops at the payload, and the result is whether the tag matches and the
// payload fits before `end`.
bool MsChunkReadTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                    uint32_t* bytes);
// The same for any tag, which is stored whenever the header fits. In the Stripped
// stage `bytes` may be given and is left alone.
bool MsChunkReadAnyTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                       uint32_t* bytes);
// Steps over a whole sub-chunk (not in the Stripped stage). On a payload that runs
// past `end` the result is false and the cursor is left at `end`.
bool MsChunkSkip(uint32_t stage, const uint8_t** cursor, const uint8_t* end);

// Appends a header. With `lengthPos` (Raw/Bloated) the index of the length field is
// stored for MsChunkWriteEnd, which then patches in the bytes appended after it.
void MsChunkWriteBegin(uint32_t stage, uint32_t tag, uint32_t length, uint32_t* lengthPos,
                       TArray<uint8_t>* out);
void MsChunkWriteEnd(uint32_t stage, uint32_t lengthPos, TArray<uint8_t>* out);

// A payload's fields, appended in the machine's (little-endian) order.
inline void MsChunkPut16(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out->Add(b, 2);
}
inline void MsChunkPut32(TArray<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->Add(b, 4);
}
inline void MsChunkPutF(TArray<uint8_t>* out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    MsChunkPut32(out, v);
}

// A cursor over a payload whose reads fail (false, the cursor unmoved) rather than run
// past the end, for the chunk readers that check every field.
struct MsReader {
    const uint8_t* cursor;
    const uint8_t* end;

    bool Has(uint64_t bytes) const { return uint64_t(end - cursor) >= bytes; }
    bool Read8(uint32_t* v) {
        if (!Has(1))
            return false;
        *v = *cursor++;
        return true;
    }
    bool Read16(uint32_t* v) {
        if (!Has(2))
            return false;
        *v = uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8;
        cursor += 2;
        return true;
    }
    bool Read32(uint32_t* v) {
        if (!Has(4))
            return false;
        *v = MemRead32(cursor);
        cursor += 4;
        return true;
    }
    bool ReadF(float* v) {
        uint32_t bits;
        if (!Read32(&bits))
            return false;
        std::memcpy(v, &bits, 4);
        return true;
    }
    // The signature and version words that open a payload.
    bool Header(uint32_t signature, uint32_t version) {
        uint32_t s = 0, v = 0;
        return Read32(&s) && Read32(&v) && s == signature && v == version;
    }
    // The opening of the chunks that are never bloated: signature, version, the Stripped
    // tag 0 and a 16-bit record count.
    bool Counted(uint32_t signature, uint32_t version, uint32_t* count) {
        return Header(signature, version) && Tag(MAP_STAGE_STRIP, 0) && Read16(count);
    }
    // A sub-chunk header as MsChunkReadTag reads it.
    bool Tag(uint32_t stage, uint32_t tag, uint32_t* bytes = nullptr) {
        return MsChunkReadTag(stage, &cursor, end, tag, bytes);
    }
};
