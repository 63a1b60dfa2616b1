/*
 * Packs 1-bit bitmaps into run lengths and unpacks them again. Rows are coded independently, each
 * starting with a run of 0 bits, so no run crosses a row end. No row lengths are stored: the
 * decoder finds a row's end by adding up runs until the width is reached, so both sides must use
 * the same rowBits.
 */
#include "Engine/Map/Terrain/TrnCodecShadow.h"


#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr uint32_t SHADOW_LONG_RUN = 254;
constexpr uint8_t SHADOW_KEEP = 255;

// Sets bits [from, from + count) of a row, most significant bit of each byte first.
void ShadowSetBits(uint8_t* row, uint32_t from, uint32_t count) {
    // Count must be at least 1, or this would fall before the start; the decoder skips empty runs.
    uint32_t last = from + count - 1;
    uint8_t* first = row + from / 8;
    uint8_t* end = row + last / 8;
    // Bits 3 to 9 give head 0x1F in byte 0 and tail 0xC0 in byte 1.
    uint8_t head = uint8_t(0xFF >> (from % 8));
    uint8_t tail = uint8_t(0xFF << (7 - last % 8));
    if (first == end) {
        *first |= head & tail;
        return;
    }
    *first |= head;
    MemSet(first + 1, 0xFF, size_t(end - first - 1));
    *end |= tail;
}

} // namespace

uint32_t TrnShadowEncode(const uint8_t* bitmap, uint32_t rowBits, uint32_t pitch, uint32_t rows,
                         uint8_t* out, uint32_t capacity) {
    uint32_t written = 0;
    auto emit = [&](uint32_t byte) {
        if (written < capacity)
            out[written++] = uint8_t(byte);
    };
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row = bitmap + size_t(y) * pitch;
        auto bit = [row](uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; };
        uint32_t value = 0;
        uint32_t x = 0;
        while (x < rowBits) {
            uint32_t start = x;
            // A row that begins with a 1 bit yields an empty first run, coded as 0.
            while (x < rowBits && bit(x) == value)
                ++x;
            uint32_t run = x - start;
            // A run of 300 becomes 255, 46. A run of exactly 254 is left whole, since its code
            // must also flip the bit.
            while (run > SHADOW_LONG_RUN) {
                emit(SHADOW_KEEP);
                run -= SHADOW_LONG_RUN;
            }
            emit(run);
            value ^= 1;
        }
    }
    return written;
}

bool TrnShadowDecode(const uint8_t* data, uint32_t bytes, uint8_t* out, uint32_t rowBits,
                     uint32_t pitch, uint32_t rows) {
    uint32_t rowBytes = (rowBits + 7) / 8;
    ASSERT_MSG(rows < 2 || pitch >= rowBytes, "pitch >= rowBytes");
    const uint8_t* end = data + bytes;
    for (uint32_t y = 0; y < rows; ++y) {
        // The row starts cleared: runs of 0 bits only move on, runs of 1 bits are set.
        uint8_t* row = out + size_t(y) * pitch;
        MemZero(row, rowBytes);
        uint32_t filled = 0;
        bool ones = false;
        while (filled < rowBits) {
            if (data == end)
                return false;
            uint32_t code = *data++;
            uint32_t run = code == SHADOW_KEEP ? SHADOW_LONG_RUN : code;
            // Compared with the space left, so a run can never write past the row's width.
            if (run > rowBits - filled)
                return false;
            if (ones && run)
                ShadowSetBits(row, filled, run);
            filled += run;
            if (code != SHADOW_KEEP)
                ones = !ones;
        }
    }
    return true;
}
