// fuzz-libs: Img
// Block codec on arbitrary pixels and arbitrary blocks.
//
// Input: byte 0 picks the format (alphaEnc and mode), then 64 bytes of pixels
// (little-endian ARGB words; missing bytes are 0), then up to 16 bytes of a block to
// decode as it stands. Properties: the encoder never asserts; DXT1 keeps exactly the
// pixels with alpha 128 or more opaque and orders its endpoints by that (three-colour
// form when any pixel is transparent); every other colour block is in the four-colour
// form; decoding the encoder's block reproduces its alpha within the block's steps;
// any block decodes without fault.
#include "Engine/Gr/Img/ImgDxt.h"
#include "FuzzCheck.h"

#include <cstring>

namespace {

struct FuzzDxtFormat {
    uint32_t alphaEnc, mode;
};
const FuzzDxtFormat s_fuzzDxtFormats[] = {{1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}, {3, 3}, {3, 2}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const FuzzDxtFormat& format = s_fuzzDxtFormats[data[0] % 7];
    uint8_t raw[64 + 16] = {};
    std::memcpy(raw, data + 1, size - 1 < sizeof(raw) ? size - 1 : sizeof(raw));
    uint32_t pixels[16];
    for (int i = 0; i < 16; ++i)
        pixels[i] = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 |
                    uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24;

    uint32_t work[16], words[4], count = 0;
    std::memcpy(work, pixels, sizeof(work));
    ImgDxtEncodeBlock(words, &count, work, format.alphaEnc, format.mode);
    FuzzCheck(count == (format.alphaEnc == 1 || format.mode == 3 ? 2u : 4u));
    uint8_t block[16];
    for (uint32_t i = 0; i < 4 * count; ++i)
        block[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, format.alphaEnc, format.mode);

    if (format.mode != 3) {
        uint32_t pair = words[count - 2];
        uint32_t c0 = pair & 0xFFFF, c1 = pair >> 16;
        if (format.alphaEnc == 1) {
            bool anyTransparent = false;
            for (int i = 0; i < 16; ++i) {
                bool transparent = (pixels[i] >> 24) < 128;
                anyTransparent |= transparent;
                FuzzCheck((out[i] >> 24) == (transparent ? 0u : 255u));
            }
            FuzzCheck(anyTransparent ? c0 <= c1 : c0 >= c1);
        } else {
            FuzzCheck(c0 >= c1);
        }
    }
    if (format.mode == 0 || format.mode == 3) {
        // Explicit alpha is off by at most half a 4-bit step; the interpolated forms
        // by at most half a step of their range (at most 255 / 5).
        for (int i = 0; i < 16 && format.alphaEnc != 1; ++i) {
            int diff = std::abs(int(out[i] >> 24) - int(pixels[i] >> 24));
            FuzzCheck(diff <= (format.alphaEnc == 2 ? 8 : 26));
        }
    }

    // The tail decoded as a block of each type.
    uint8_t any[16];
    std::memcpy(any, raw + 64, 16);
    for (const FuzzDxtFormat& f : s_fuzzDxtFormats)
        ImgDxtDecodeBlock(out, any, f.alphaEnc, f.mode);
    return 0;
}
