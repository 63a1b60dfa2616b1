// Packs raw RGBA pictures for the download windows: each 4x4 block through the image
// library's DXT1 encoder, the blocks through the Base library's compressor. Run by
// tools/gen/dn_pictures.py (host build).
//   dn_picture_pack WIDTH HEIGHT IN.rgba OUT.bin
#include "Base/Compress/CmpApi.h"
#include "Engine/Gr/Img/ImgDxt.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// Turns a raw picture into one compressed run of DXT1 blocks, left to right and then top to
// bottom, and prints the packed and unpacked sizes. It returns 2 for bad arguments and 1 for a
// file error.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: dn_picture_pack WIDTH HEIGHT IN.rgba OUT.bin\n");
        return 2;
    }
    uint32_t width = uint32_t(std::strtoul(argv[1], nullptr, 10));
    uint32_t height = uint32_t(std::strtoul(argv[2], nullptr, 10));
    // Text that is not a number parses as 0 and is refused here too. Whole blocks mean the loops
    // below never read past an edge.
    if (!width || !height || width % 4 || height % 4 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "dn_picture_pack: sides must be multiples of 4 up to 4096\n");
        return 2;
    }
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    FILE* in = std::fopen(argv[3], "rb");
    // A file shorter than width * height * 4 bytes is an error; extra bytes at its end are
    // ignored.
    if (!in || std::fread(rgba.data(), 1, rgba.size(), in) != rgba.size()) {
        std::fprintf(stderr, "dn_picture_pack: cannot read %s\n", argv[3]);
        return 1;
    }
    std::fclose(in);
    std::vector<uint8_t> blocks;
    for (uint32_t by = 0; by < height; by += 4) {
        for (uint32_t bx = 0; bx < width; bx += 4) {
            uint32_t pixels[DXT_BLOCK_PIXELS];
            for (uint32_t i = 0; i < DXT_BLOCK_PIXELS; ++i) {
                // Pixel i is at column i % 4, row i / 4 of the block: with by 4, bx 8 and i 6 it
                // is row 5, column 10.
                const uint8_t* p = &rgba[(size_t(by + i / 4) * width + bx + i % 4) * 4];
                // From R, G, B, A bytes to one word with alpha on top: 10 20 30 FF becomes
                // 0xFF102030.
                pixels[i] =
                    uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
            uint32_t words[4];
            uint32_t count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, 1, 0);
            for (uint32_t w = 0; w < count; ++w) {
                // Lowest byte first, whatever the host's byte order.
                for (uint32_t b = 0; b < 4; ++b)
                    blocks.push_back(uint8_t(words[w] >> (8 * b)));
            }
        }
    }
    std::vector<uint8_t> packed(blocks.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, blocks.data(), uint32_t(blocks.size()), nullptr, 0, 0);
    FILE* out = std::fopen(argv[4], "wb");
    if (!out || std::fwrite(packed.data(), 1, packedBytes, out) != packedBytes) {
        std::fprintf(stderr, "dn_picture_pack: cannot write %s\n", argv[4]);
        return 1;
    }
    std::fclose(out);
    std::printf("%u %u\n", packedBytes, uint32_t(blocks.size()));
    return 0;
}
