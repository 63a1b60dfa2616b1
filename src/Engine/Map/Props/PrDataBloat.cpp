/*
 * Expands the stripped form of the map's prop chunk into the bloated form that PropsImport reads.
 * PropsBloat moves one cursor through the input and appends to one output buffer, so the steps
 * must run in the order of the sub-chunks. IBloatProps decodes the records and has
 * PropsBuildCollision derive collision data from them. That data fills sub-chunks 1 to 3, which
 * the input doesn't carry, while the tables behind them are copied over.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props/PrInt.h"

#include <cstring>

namespace {

// 2 pi / 256 and 1.9921875 / 256: the codes' units.
constexpr float PROPS_ANGLE_UNIT = 6.2831855f / 256.0f;
// A code of 0 gives 0.0078125, so a scale is never zero; 128 gives 0.99609375 + 0.0078125 =
// 1.00390625.
constexpr float PROPS_SCALE_UNIT = 1.9921875f / 256.0f;
constexpr float PROPS_SCALE_MIN = 0.0078125f;

struct IBloat {
    const uint8_t* cursor;
    const uint8_t* end;
    const char16_t* names;
    MsProgress* progress;
    TArray<uint8_t>* out;
    TArray<PropsCollisionPoint> points{10};
    TArray<uint16_t> planeProps{128};
    TArray<Coord2f> portalPoints{32};
};

bool ITag(IBloat* b, uint32_t tag) {
    return b->cursor < b->end && MsChunkReadTag(MAP_STAGE_STRIP, &b->cursor, b->end, tag, nullptr);
}

// Two versions are accepted, but the output is stamped PROPS_VERSION whichever came in.
bool IBloatHeader(IBloat* b) {
    if (b->end - b->cursor < 5)
        return false;
    uint32_t signature = PropsRead16(b->cursor) | PropsRead16(b->cursor + 2) << 16;
    uint32_t version = b->cursor[4];
    if (signature != PROPS_SIGNATURE ||
        (version != PROPS_VERSION && version != PROPS_VERSION_ALT))
        return false;
    MsChunkPut32(b->out, PROPS_SIGNATURE);
    b->out->Add(uint8_t(PROPS_VERSION));
    b->cursor += 5;
    return true;
}

// Writes 48 bytes and then 8 per outline point. The caller must have checked that the input holds
// the outline that in[19] announces.
void IBloatRecord(const uint8_t* in, TArray<uint8_t>* out) {
    out->Add(in, 14); // name index and position as they stand
    float a = float(in[14]) * PROPS_ANGLE_UNIT;
    float bAngle = float(in[15]) * PROPS_ANGLE_UNIT;
    float c = float(in[16]) * PROPS_ANGLE_UNIT;
    float ca = float(MathCos(a)), sa = float(MathSin(a));
    float cb = float(MathCos(bAngle)), sb = float(MathSin(bAngle));
    float cc = float(MathCos(c)), sc = float(MathSin(c));
    // Three angles become two unit vectors, first up, then forward. All codes 0 give up (0,0,-1)
    // and forward (0,1,0); a third code of 64, a quarter turn, swings forward to (1,0,0) and
    // leaves up alone.
    MsChunkPutF(out, -ca * sb);
    MsChunkPutF(out, -sa);
    MsChunkPutF(out, -ca * cb);
    MsChunkPutF(out, sc * cb - cc * sa * sb);
    MsChunkPutF(out, cc * ca);
    MsChunkPutF(out, -sc * sb - cc * sa * cb);
    MsChunkPutF(out, float(in[17]) * PROPS_SCALE_UNIT + PROPS_SCALE_MIN);
    // The radius needs the model's data, so it stays 0 until PropsBuildCollision fills it in.
    MsChunkPutF(out, 0.0f);
    out->Add(in[18]);
    out->Add(in[19]);
    float x, y;
    std::memcpy(&x, in + 2, 4);
    std::memcpy(&y, in + 6, 4);
    const uint8_t* point = in + PROPS_STRIPPED_RECORD_BYTES;
    for (uint32_t k = 0; k < in[19]; ++k, point += 4) {
        // Outline points are signed offsets from the prop: 0xFFF6 is -10, so with x at 1000 the
        // point lies at 990.
        auto dx = int16_t(PropsRead16(point));
        auto dy = int16_t(PropsRead16(point + 2));
        MsChunkPutF(out, float(dx) + x);
        MsChunkPutF(out, float(dy) + y);
    }
}

bool IBloatProps(IBloat* b) {
    if (!ITag(b, 0) || b->end - b->cursor < 2)
        return false;
    uint32_t count = PropsRead16(b->cursor);
    b->cursor += 2;
    uint32_t lengthPos = 0;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 0, 0, &lengthPos, b->out);
    MsChunkPut16(b->out, count);
    if (!count) {
        MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, b->out);
        return true;
    }
    // Kept as an offset, because the buffer may move while records are appended.
    uint32_t start = b->out->Count();
    b->out->SetCount(start + count * PROPS_BLOATED_RECORD_BYTES, start);
    for (uint32_t i = 0; i < count; ++i) {
        if (b->end - b->cursor < ptrdiff_t(PROPS_STRIPPED_RECORD_BYTES))
            return false;
        uint32_t n = b->cursor[19];
        if (uint64_t(b->end - b->cursor) < PROPS_STRIPPED_RECORD_BYTES + uint64_t(n) * 4)
            return false;
        IBloatRecord(b->cursor, b->out);
        b->cursor += PROPS_STRIPPED_RECORD_BYTES + n * 4;
    }
    TArray<Coord3f> segments;
    // Runs only once the records are complete, since it takes a pointer into the output buffer and
    // patches the radii there.
    if (!PropsBuildCollision(count, b->out->Count() - start, b->out->Ptr() + start, b->names,
                             b->progress, &b->points, &b->planeProps, &segments))
        return false;
    // Height is dropped but the order stays, so each two entries still make one segment.
    for (const Coord3f& end : segments)
        b->portalPoints.Add({end.x, end.y});
    MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, b->out);
    return true;
}

// The elements go out as they lie in memory and IReadArray copies them back the same way, so the
// layout of T is part of the format.
template <class T> void IBloatArray(IBloat* b, uint32_t tag, const TArray<T>& array) {
    uint32_t lengthPos = 0;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, 0, &lengthPos, b->out);
    MsChunkPut32(b->out, array.Count());
    b->out->Add(reinterpret_cast<const uint8_t*>(array.Ptr()), array.Bytes());
    MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, b->out);
}

// A u16 count of 4-byte entries after `skip` leading bytes, copied whole.
bool IBloatTable(IBloat* b, uint32_t tag, uint32_t skip) {
    if (!ITag(b, tag) || uint64_t(b->end - b->cursor) < skip + 2u)
        return false;
    uint32_t count = PropsRead16(b->cursor + skip);
    // With skip 1 and a count of 3 this is 1 + 2 + 12 = 15 bytes.
    uint64_t bytes = skip + 2 + uint64_t(count) * 4;
    if (uint64_t(b->end - b->cursor) < bytes)
        return false;
    uint32_t lengthPos = 0;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, 0, &lengthPos, b->out);
    b->out->Add(b->cursor, uint32_t(bytes));
    b->cursor += bytes;
    MsChunkWriteEnd(MAP_STAGE_BLOAT, lengthPos, b->out);
    return true;
}

bool IBloatBlitNames(IBloat* b) {
    // The sub-chunk is optional: the tag is only peeked at, and any other value is left for
    // IBloatEnd to judge.
    if (b->cursor >= b->end || *b->cursor != 6)
        return true;
    if (b->end - b->cursor < 2 || b->cursor[1] != 0)
        return false;
    return IBloatTable(b, 6, 1);
}

bool IBloatEnd(IBloat* b) {
    if (!ITag(b, 255))
        return false;
    // The end mark has no payload, hence no length to fill in later.
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 255, 0, nullptr, b->out);
    return true;
}

} // namespace

// On false the buffer keeps what was appended up to the failure, so the caller must not use it.
bool PropsBloat(uint32_t dataBytes, const void* data, const char16_t* names,
                MsProgress* progress, TArray<uint8_t>* buffer) {
    ASSERT_MSG(dataBytes, "dataBytes");
    ASSERT_MSG(data, "data");
    ASSERT_MSG(buffer, "buffer");
    IBloat b;
    b.cursor = static_cast<const uint8_t*>(data);
    b.end = b.cursor + dataBytes;
    b.names = names;
    b.progress = progress;
    b.out = buffer;
    // The props come first because they fill the three arrays written next.
    if (!IBloatHeader(&b) || !IBloatProps(&b))
        return false;
    IBloatArray(&b, 1, b.points);
    IBloatArray(&b, 2, b.planeProps);
    IBloatArray(&b, 3, b.portalPoints);
    return IBloatTable(&b, 4, 0) && IBloatBlitNames(&b) && IBloatEnd(&b);
}
