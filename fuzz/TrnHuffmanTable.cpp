// fuzz-libs: Map Base
// Code tables: an accepted table never over-subscribes the code space, and every
// symbol decoded from the bits after it matches a plain bit-by-bit walk of the same
// canonical code (same symbol, same bits taken), 18 bits and symbol 0 where no code
// starts.
#include "Engine/Map/Terrain/TrnHuffman.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

namespace {

// The reference: bits of the data, most significant first, 0 past the end.
struct HuffFuzzBits {
    const uint8_t* data;
    size_t bytes;
    uint64_t pos = 0;
    uint32_t Read(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++pos)
            v = v << 1 | (pos / 8 < bytes ? (data[pos / 8] >> (7 - pos % 8)) & 1 : 0);
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    TrnBitStore::Reader reader(in.get(), uint32_t(size));
    TrnHuffman huff;
    if (!huff.ReadTable(&reader, 8))
        return 0;

    HuffFuzzBits ref{in.get(), size};
    uint32_t width = ref.Read(8) + 1;
    FuzzCheck(width <= 31);
    uint32_t counts[TRN_HUFF_MAX_LENGTH + 1] = {};
    uint32_t total = 0;
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len)
        total += counts[len] = ref.Read(width);
    FuzzCheck(total <= TRN_HUFF_SYMBOLS);
    uint16_t symbols[TRN_HUFF_SYMBOLS];
    for (uint32_t i = 0; i < total; ++i)
        symbols[i] = uint16_t(ref.Read(TRN_HUFF_SYMBOL_BITS));
    uint64_t space = 0; // in units of 2^-18
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len)
        space += uint64_t(counts[len]) << (TRN_HUFF_MAX_LENGTH - len);
    FuzzCheck(space <= (1u << TRN_HUFF_MAX_LENGTH));

    uint64_t bitsTotal = uint64_t(size) * 8;
    for (int n = 0; n < 4096 && ref.pos < bitsTotal; ++n) {
        uint32_t expected = 0;
        uint32_t code = 0, first = 0, index = 0, v = 0;
        bool found = false;
        for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH && !found; ++len) {
            v = v << 1 | ref.Read(1);
            first = code;
            if (counts[len] && v >= first && v < first + counts[len]) {
                expected = symbols[index + v - first];
                found = true;
            }
            index += counts[len];
            code = (code + counts[len]) << 1;
        }
        uint32_t got = huff.Decode(&reader);
        FuzzCheck(got == expected);
        uint64_t pos = ref.pos < bitsTotal ? ref.pos : bitsTotal;
        FuzzCheck(reader.BytesConsumed() == (pos + 7) / 8);
    }
    return 0;
}
