// fuzz-libs: Map Base
// Shadow runs: never reads outside the data or writes outside the rows; a decoded
// bitmap encodes to runs that decode to the same bitmap.
//
// Input: bytes 0-1 the row width in bits (little-endian, at most 1023), byte 2 the
// rows (at most 63), byte 3 the pitch beyond the row's bytes (low 2 bits), then the runs.
#include "Engine/Map/Terrain/TrnCodecShadow.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    uint32_t bits = (data[0] | uint32_t(data[1]) << 8) & 1023;
    uint32_t rows = data[2] & 63;
    uint32_t pitch = (bits + 7) / 8 + (data[3] & 3);
    uint32_t bytes = uint32_t(size - 4);
    std::unique_ptr<uint8_t[]> in(new uint8_t[bytes ? bytes : 1]);
    std::memcpy(in.get(), data + 4, bytes);
    size_t outBytes = size_t(pitch) * rows;
    std::unique_ptr<uint8_t[]> out(new uint8_t[outBytes ? outBytes : 1]());
    if (!TrnShadowDecode(in.get(), bytes, out.get(), bits, pitch, rows))
        return 0;
    std::vector<uint8_t> coded(size_t(rows) * (bits + 1) + 1);
    uint32_t n = TrnShadowEncode(out.get(), bits, pitch, rows, coded.data(), uint32_t(coded.size()));
    FuzzCheck(n < coded.size());
    std::unique_ptr<uint8_t[]> back(new uint8_t[outBytes ? outBytes : 1]());
    FuzzCheck(TrnShadowDecode(coded.data(), n, back.get(), bits, pitch, rows));
    FuzzCheck(std::memcmp(out.get(), back.get(), outBytes) == 0);
    return 0;
}
