// fuzz-libs: Char
// The explored-map image as the server sends it: an announcement {x, y, size} and the
// pieces. The first 6 bytes give x and y (16 bits each, so widths that are not a
// multiple of 32 come often) and how the rest is cut and announced. The decoder writes
// only inside the image's words; the character client keeps what it accepted within
// its limits, logs the rest and never stops.
#include "FuzzCheck.h"
#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 20))
        return 0;
    const uint32_t x = data[0] | uint32_t(data[1]) << 8;
    const uint32_t y = data[2] | uint32_t(data[3]) << 8;
    const uint32_t cut = data[4];
    const uint32_t extra = data[5];
    const uint8_t* image = data + 6;
    const uint32_t bytes = uint32_t(size - 6);

    // The pure decoder into a buffer of exactly the image's words.
    if (!(x % 32) && uint64_t(x) * y <= CHAR_CLI_MAP_BLOCK_LIMIT) {
        const uint32_t words = uint32_t(uint64_t(x) * y / 32);
        std::vector<uint32_t> bits(words);
        CharCliMapDecode(x, y, image, bytes, bits.data(), words);
    }

    // Through the client: announced size may exceed what arrives.
    CharCliContext* context = CharCliContextGet();
    const uint32_t announced = bytes + extra;
    CharCliMapInitBegin(x, y, announced);
    const uint32_t first = cut < bytes ? cut : bytes;
    CharCliMapInitData(first, image);
    CharCliMapInitData(bytes - first, image + first);
    FuzzCheck(context->accumMapInitOffset <= context->accumMapInitData.Count());
    FuzzCheck(uint64_t(context->mapDims.x) * context->mapDims.y <= CHAR_CLI_MAP_BLOCK_LIMIT);
    FuzzCheck(context->mapBits.Count() == uint64_t(context->mapDims.x) * context->mapDims.y / 32);
    CharCliReset();
    return 0;
}
