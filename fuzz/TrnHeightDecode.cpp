// fuzz-libs: Map Base
// Height streams: never reads outside the data or writes outside the output, appends
// exactly W x H floats on success and nothing on failure, and never consumes more
// than it was given.
//
// Input: byte 0 the chunks across (low 2 bits, plus 1), byte 1 the chunks down (low
// 2 bits, plus 1), then the stream.
#include "Engine/Map/Terrain/TrnCodecHeight.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t width = ((data[0] & 3) + 1) * CHUNK_SIZE;
    uint32_t height = ((data[1] & 3) + 1) * CHUNK_SIZE;
    size_t bytes = size - 2;
    std::unique_ptr<uint8_t[]> in(new uint8_t[bytes ? bytes : 1]);
    std::memcpy(in.get(), data + 2, bytes);
    TArray<uint8_t> out;
    out.Add(uint8_t(0x5A));
    const uint8_t* cursor = in.get();
    bool ok = TrnHeightDecode(width, height, &cursor, in.get() + bytes, &out);
    FuzzCheck(out[0] == 0x5A);
    if (ok) {
        FuzzCheck(out.Count() == 1 + width * height * 4);
        FuzzCheck(cursor >= in.get() && cursor <= in.get() + bytes);
    } else {
        FuzzCheck(out.Count() == 1 && cursor == in.get());
    }
    return 0;
}
