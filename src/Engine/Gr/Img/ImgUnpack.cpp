/*
 * Expands one of two masks packed into an alpha byte, in place, for the requested levels of an
 * image. Start-up fills a registry with one unpacker per format and mode pair; ImgUnpack looks the
 * key up once and runs the result over the levels, working out the side lengths for each. ARGB
 * pixels are rewritten directly, DXT5 blocks by decoding, remapping and re-encoding their alpha
 * half. ImgUnpackStartup has to run first, since no lookup succeeds without the registry.
 */
#include "Engine/Gr/Img/ImgUnpack.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgReg.h"

namespace {

// With MODE 1, 100 gives 200 and 200 gives 255. With MODE 0, 100 gives 0 and 200 gives 144; the
// highest result there is 2 * (255 - 128) = 254.
template <uint32_t MODE> inline uint32_t IUnpackAlpha(uint32_t a) {
    if constexpr (MODE == 1)
        return a < 128 ? 2 * a : 255;
    else
        return a < 128 ? 0 : 2 * (a - 128);
}

template <uint32_t MODE> class CImgUnpackArgb final : public CImgUnpacker {
public:
    CImgUnpackArgb() : CImgUnpacker(GR_FORMAT_ARGB_8888, MODE) {}
    void Unpack(uint8_t* bits, const Coord2u& dims) const override {
        uint64_t pixels = uint64_t(dims.x) * dims.y;
        for (uint64_t i = 0; i < pixels; ++i)
            bits[4 * i + 3] = uint8_t(IUnpackAlpha<MODE>(bits[4 * i + 3]));
    }
};

template <uint32_t MODE> class CImgUnpackDxt5 final : public CImgUnpacker {
public:
    CImgUnpackDxt5() : CImgUnpacker(GR_FORMAT_DXT5, MODE) {}
    void Unpack(uint8_t* bits, const Coord2u& dims) const override {
        // Sides round up to whole 4-pixel blocks, so a 5 x 2 level has 2 * 1 = 2 blocks.
        uint64_t blocks = ((uint64_t(dims.x) + 3) / 4) * ((uint64_t(dims.y) + 3) / 4);
        for (uint64_t b = 0; b < blocks; ++b) {
            uint8_t* block = bits + 16 * b;
            // An all-zero start is a block of alpha 0 with no mask to expand.
            if (!(block[0] | block[1] | block[2] | block[3]))
                continue;
            uint32_t pixels[DXT_BLOCK_PIXELS] = {};
            ImgDxtDecodeAlpha8(pixels, block);
            for (uint32_t& p : pixels)
                p = IUnpackAlpha<MODE>(p >> 24) << 24;
            uint32_t words[2];
            ImgDxtEncodeAlpha8(words, pixels);
            // Only the first 8 bytes of the 16-byte block are written, low byte of each word
            // first; the colour half stays as it was.
            for (uint32_t i = 0; i < 8; ++i)
                block[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
        }
    }
};

using CImgUnpackTable = TImgRegistry<CImgUnpacker, ImgUnpackKey>;
CImgUnpackTable* s_unpackers;

void IUnpackRegister(CImgUnpacker* unpacker) {
    s_unpackers->Add(unpacker);
}

} // namespace

void ImgUnpackStartup() {
    if (s_unpackers)
        return;
    s_unpackers = ImgRegMake<CImgUnpackTable>(LinkOffset<CImgUnpacker>(&CImgUnpacker::m_link), 8u);
    IUnpackRegister(ImgRegMake<CImgUnpackArgb<1>>());
    IUnpackRegister(ImgRegMake<CImgUnpackArgb<0>>());
    IUnpackRegister(ImgRegMake<CImgUnpackDxt5<1>>());
    IUnpackRegister(ImgRegMake<CImgUnpackDxt5<0>>());
}

uint32_t ImgUnpackGetCount() {
    return ImgRegCount(s_unpackers);
}

void ImgUnpack(uint8_t* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
               uint32_t mode) {
    ImgUnpackKey key = {format, mode};
    const CImgUnpacker* unpacker = s_unpackers ? s_unpackers->Find(key) : nullptr;
    ASSERT_MSG(unpacker, "unpack");
    for (uint32_t level = 0; level < levelCount; ++level) {
        Coord2u levelDims = {ImgCalcLevelSide(dims.x, level), ImgCalcLevelSide(dims.y, level)};
        unpacker->Unpack(levels[level], levelDims);
    }
}
