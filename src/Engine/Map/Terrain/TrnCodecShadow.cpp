#include "Engine/Map/Terrain/TrnCodecShadow.h"

#include "Engine/Map/Terrain/TrnBitStore.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr uint32_t SHADOW_LONG_RUN = 254;
constexpr uint8_t SHADOW_KEEP = 255;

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
            while (x < rowBits && bit(x) == value)
                ++x;
            uint32_t run = x - start;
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
        TrnBitStore::Writer w(out + size_t(y) * pitch, rowBytes);
        uint32_t filled = 0;
        uint32_t ones = 0;
        while (filled < rowBits) {
            if (data == end)
                return false;
            uint32_t code = *data++;
            uint32_t run = code == SHADOW_KEEP ? SHADOW_LONG_RUN : code;
            if (run > rowBits - filled)
                return false;
            filled += run;
            for (; run >= 31; run -= 31)
                w.Write(31, ones & 0x7FFFFFFF);
            if (run)
                w.Write(run, ones & MathBitMaskCreate(run));
            if (code != SHADOW_KEEP)
                ones = ~ones;
        }
        w.Finish();
    }
    return true;
}
