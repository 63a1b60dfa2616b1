// fuzz-libs: Base
// Decoder on arbitrary streams: never reads or writes outside its buffers, and
// agrees with the independent model of the format on success and output.
//
// Input: byte 0 flags (bit 0: an old source is given), bytes 1-3 the output size
// (little-endian, at most 256 KiB), bytes 4-5 the old-source size, then the
// compressed data. The old source is a fixed pattern (CmpFuzzOldSource).
#include "Base/Compress/CmpApi.h"

#include "../tests/Base/Compress/CmpTestRef.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

uint8_t CmpFuzzOldSource(uint32_t i) {
    return uint8_t(i * 131 + (i >> 7) + (i >> 13) * 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    bool hasOld = data[0] & 1;
    uint32_t outputBytes = (data[1] | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16) & 0x3FFFF;
    uint32_t oldBytes = hasOld ? (data[4] | uint32_t(data[5]) << 8) : 0;
    uint32_t compressedBytes = uint32_t(size - 6);
    if (compressedBytes > outputBytes)
        return 0; // callers check sizes from outside first

    // Exact-size heap copies, so any access beyond them is caught.
    std::unique_ptr<uint8_t[]> in(new uint8_t[compressedBytes ? compressedBytes : 1]);
    std::memcpy(in.get(), data + 6, compressedBytes);
    std::unique_ptr<uint8_t[]> old(oldBytes ? new uint8_t[oldBytes] : nullptr);
    for (uint32_t i = 0; i < oldBytes; ++i)
        old[i] = CmpFuzzOldSource(i);
    std::unique_ptr<uint8_t[]> out(new uint8_t[outputBytes ? outputBytes : 1]);

    bool ok = CmpDecompress(out.get(), outputBytes, in.get(), compressedBytes, old.get(), oldBytes);
    if (outputBytes <= 32768) {
        std::unique_ptr<uint8_t[]> ref(new uint8_t[outputBytes ? outputBytes : 1]);
        bool refOk =
            cmpref::Decode(ref.get(), outputBytes, in.get(), compressedBytes, old.get(), oldBytes);
        if (ok != refOk || (ok && std::memcmp(out.get(), ref.get(), outputBytes) != 0))
            std::abort();
    }
    return 0;
}
