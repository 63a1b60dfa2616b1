// Pixel formats: the 23 layouts of pixel data shared by images, textures, image files
// and the graphics device, and the pure functions that describe a format or convert
// one packed pixel between two formats. Read-only; callable from any thread.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

enum : uint32_t {
    GR_FORMAT_ARGB_8888,
    GR_FORMAT_XRGB_8888,
    GR_FORMAT_ARGB_4444,
    GR_FORMAT_ARGB_1555,
    GR_FORMAT_RGB_888,
    GR_FORMAT_RGB_565,
    GR_FORMAT_RGB_555,
    GR_FORMAT_R_32F,
    GR_FORMAT_AL_88,
    GR_FORMAT_AL_44,
    GR_FORMAT_AL_8,
    GR_FORMAT_L_8,
    GR_FORMAT_A_8,
    GR_FORMAT_P_8,
    GR_FORMAT_VU_88,
    GR_FORMAT_DXT1,
    GR_FORMAT_DXT2,
    GR_FORMAT_DXT3,
    GR_FORMAT_DXT4,
    GR_FORMAT_DXT5,
    GR_FORMAT_DXTA,
    GR_FORMAT_DXTL,
    GR_FORMAT_DXTN,
    GR_FORMATS // also "no such format"
};

// Flag bits of ImgFmtClassify.
constexpr uint32_t IMG_FMT_COMPRESSED = 0x1;       // 4x4 blocks
constexpr uint32_t IMG_FMT_PACKED_COLOR = 0x2;     // word of blue/green/red/alpha
constexpr uint32_t IMG_FMT_PACKED_LUMINANCE = 0x4; // word of luminance (and alpha)
constexpr uint32_t IMG_FMT_PALETTED = 0x8;         // 8-bit index into 256 ARGB 8888 words
constexpr uint32_t IMG_FMT_COLOR = 0x10;
constexpr uint32_t IMG_FMT_ALPHA = 0x20;
constexpr uint32_t IMG_FMT_ALPHA_1BIT = 0x40;
constexpr uint32_t IMG_FMT_ALPHA_MULTIBIT = 0x80;
constexpr uint32_t IMG_FMT_LUMINANCE = 0x100;
constexpr uint32_t IMG_FMT_DXTN = 0x200;
constexpr uint32_t IMG_FMT_BUMP_DUDV = 0x400;

constexpr uint32_t DXT_BLOCK_CX = 4;
constexpr uint32_t DXT_BLOCK_CY = 4;

// Bits of each channel inside a packed pixel.
struct ImgChannelMasks {
    uint32_t blue, green, red, alpha;
};
static_assert(sizeof(ImgChannelMasks) == 16);

// Each asserts "format < GR_FORMATS".
uint32_t ImgFmtClassify(uint32_t format);
// Bits per pixel (4 for DXT1 and DXTA, 8 for the other block formats).
uint32_t ImgFmtGetBitCount(uint32_t format);
uint32_t ImgFmtGetAlphaBits(uint32_t format);
// (4, 4) for block formats, else (1, 1).
Coord2u* ImgFmtGetBlockDims(Coord2u* dims, uint32_t format);
ImgChannelMasks* ImgFmtGetChannelMasks(ImgChannelMasks* masks, uint32_t format);
const char16_t* ImgFmtGetName(uint32_t format);

// The first packed-luminance (luminance set) or packed-colour format in table order
// whose masks all match; GR_FORMATS when none does.
uint32_t ImgFmtFindByMasks(const ImgChannelMasks& masks, bool luminance);

// One packed value between two packed-colour or packed-luminance formats, through
// ARGB 8888.
uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value);
