// Pixel formats: one constant table and the questions asked of it.
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// Answers questions about a format from one constant row per format: flag bits, bits per pixel,
// alpha depth, channel widths and name. The simple queries check the format number and hand back
// one column. Channel masks are not stored but built by laying the widths end to end from bit 0,
// and the search by masks and the pixel conversion rest on those same widths. Nothing here is
// written at run time, so the calls need no order and no lock.
struct ImgFmtInfo {
    uint32_t flags;
    uint8_t bitCount;
    uint8_t alphaBits;
    uint8_t widths[4]; // blue, green, red, alpha from bit 0 upward
    const char16_t* name;
};

// The format number is the index, so the rows must stay in the order of the GR_FORMAT constants.
// Paletted, VU 88 and block rows leave the widths at zero.
const ImgFmtInfo s_fmtTable[GR_FORMATS] = {
    {0xB2, 32, 8, {8, 8, 8, 8}, u"ARGB 8888"}, {0x12, 32, 8, {8, 8, 8, 0}, u"XRGB 8888"},
    {0xB2, 16, 4, {4, 4, 4, 4}, u"ARGB 4444"}, {0x72, 16, 1, {5, 5, 5, 1}, u"ARGB 1555"},
    {0x12, 24, 0, {8, 8, 8, 0}, u"RGB 888"},   {0x12, 16, 0, {5, 6, 5, 0}, u"RGB 565"},
    {0x12, 16, 0, {5, 5, 5, 0}, u"RGB 555"},   {0x100, 32, 0, {0, 0, 32, 0}, u"R 32F"},
    {0x1A4, 16, 8, {0, 0, 8, 8}, u"AL 88"},    {0x1A4, 8, 4, {0, 0, 4, 4}, u"AL 44"},
    {0x1A4, 8, 8, {0, 0, 8, 0}, u"AL 8"},      {0x104, 8, 0, {0, 0, 8, 0}, u"L 8"},
    {0xA2, 8, 8, {0, 0, 0, 8}, u"A 8"},        {0x78, 8, 1, {0, 0, 0, 0}, u"P 8"},
    {0x400, 16, 0, {0, 0, 0, 0}, u"VU 88"},    {0x71, 4, 1, {0, 0, 0, 0}, u"DXT1"},
    {0xB1, 8, 4, {0, 0, 0, 0}, u"DXT2"},       {0xB1, 8, 4, {0, 0, 0, 0}, u"DXT3"},
    {0xB1, 8, 4, {0, 0, 0, 0}, u"DXT4"},       {0xB1, 8, 4, {0, 0, 0, 0}, u"DXT5"},
    {0xA1, 4, 4, {0, 0, 0, 0}, u"DXTA"},       {0x11, 8, 0, {0, 0, 0, 0}, u"DXTL"},
    {0x201, 8, 0, {0, 0, 0, 0}, u"DXTN"},
};

constexpr uint32_t IMG_FMT_PACKED = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;

const ImgFmtInfo& IImgFmtInfo(uint32_t format) {
    ASSERT_MSG(format < GR_FORMATS, "format < GR_FORMATS");
    return s_fmtTable[format];
}

// A channel of width 4, 5 or 6 to 8 bits and back.
uint32_t IImgFmtWiden(uint32_t width, uint32_t value) {
    // The packed rows of the table use the widths 0, 1, 4, 5, 6 and 8. The caller handles 0, 1 and
    // 8 itself, so the default case means 6; a new width in the table needs a case here and in the
    // narrowing twin.
    switch (width) {
    case 4:
        return EQ_UP(8, 4, value);
    case 5:
        return EQ_UP(8, 5, value);
    default:
        return EQ_UP(8, 6, value);
    }
}
uint32_t IImgFmtNarrow(uint32_t width, uint32_t value) {
    switch (width) {
    case 4:
        return EQ_DN(4, 8, value);
    case 5:
        return EQ_DN(5, 8, value);
    default:
        return EQ_DN(6, 8, value);
    }
}

} // namespace

uint32_t ImgFmtClassify(uint32_t format) {
    return IImgFmtInfo(format).flags;
}

uint32_t ImgFmtGetBitCount(uint32_t format) {
    return IImgFmtInfo(format).bitCount;
}

uint32_t ImgFmtGetAlphaBits(uint32_t format) {
    return IImgFmtInfo(format).alphaBits;
}

Coord2u* ImgFmtGetBlockDims(Coord2u* dims, uint32_t format) {
    uint32_t side = (IImgFmtInfo(format).flags & IMG_FMT_COMPRESSED) ? DXT_BLOCK_CX : 1;
    dims->x = side;
    dims->y = side;
    return dims;
}

ImgChannelMasks* ImgFmtGetChannelMasks(ImgChannelMasks* masks, uint32_t format) {
    const ImgFmtInfo& info = IImgFmtInfo(format);
    // Luminance and alpha share the one byte, which widths cannot express. Without this case the
    // masks would equal those of L 8, and a search by masks could not tell the two apart.
    if (format == GR_FORMAT_AL_8) {
        *masks = {0, 0, 0xFF, 0xFF};
        return masks;
    }
    if (format == GR_FORMAT_VU_88) {
        *masks = {0, 0xFF00, 0x00FF, 0};
        return masks;
    }
    uint32_t out[4];
    uint32_t shift = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t width = info.widths[c];
        // A shift by 32 is undefined in C++, and R 32F has a 32-bit channel, so the full mask is
        // chosen instead. For RGB 565 the loop gives blue 0x001F, green 0x07E0, red 0xF800 and
        // alpha 0.
        uint32_t bits = width >= 32 ? 0xFFFFFFFF : (1u << width) - 1;
        out[c] = width ? bits << shift : 0;
        shift += width;
    }
    *masks = {out[0], out[1], out[2], out[3]};
    return masks;
}

const char16_t* ImgFmtGetName(uint32_t format) {
    return IImgFmtInfo(format).name;
}

uint32_t ImgFmtFindByMasks(const ImgChannelMasks& masks, bool luminance) {
    // The flag keeps colour and luminance apart and skips formats that are not packed. RGB 888 and
    // XRGB 8888 have equal masks, so those masks find XRGB 8888, which stands first; callers that
    // need the 24-bit format must also look at the bit count.
    uint32_t wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (!(s_fmtTable[format].flags & wanted))
            continue;
        ImgChannelMasks own;
        ImgFmtGetChannelMasks(&own, format);
        if (own.blue == masks.blue && own.green == masks.green && own.red == masks.red &&
            own.alpha == masks.alpha)
            return format;
    }
    return GR_FORMATS;
}

uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t value) {
    ASSERT_MSG(destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERT_MSG(sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    const ImgFmtInfo& dest = s_fmtTable[destFormat];
    const ImgFmtInfo& source = s_fmtTable[sourceFormat];
    // Besides ruling out block and paletted data, this keeps R 32F out, so the widths below are at
    // most 8 and their shifts need no guard.
    ASSERT_MSG(dest.flags & IMG_FMT_PACKED,
               "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    ASSERT_MSG(source.flags & IMG_FMT_PACKED,
               "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");

    // Blue, green, red, alpha as 8-bit values.
    uint32_t channel[4];
    uint32_t shift = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t width = source.widths[c];
        uint32_t bits = width ? (value >> shift) & ((1u << width) - 1) : 0;
        shift += width;
        // A channel the source lacks reads as full: alpha becomes opaque, and the colour of an A 8
        // pixel becomes white.
        if (!width)
            channel[c] = 255;
        else if (width == 1)
            channel[c] = bits ? 255 : 0;
        else if (width == 8)
            channel[c] = bits;
        else
            channel[c] = IImgFmtWiden(width, bits);
    }
    if (sourceFormat == GR_FORMAT_AL_8)
        channel[3] = channel[2];

    bool sourceLum = source.flags & IMG_FMT_PACKED_LUMINANCE;
    bool destLum = dest.flags & IMG_FMT_PACKED_LUMINANCE;
    // Luminance travels in the red place, so it is copied to blue and green for a colour target.
    // The other way round it is the plain mean, rounded down: pure red (255, 0, 0) gives 85.
    if (sourceLum && !destLum) {
        channel[0] = channel[1] = channel[2];
    } else if (!sourceLum && destLum) {
        channel[0] = channel[1] = channel[2] = (channel[0] + channel[1] + channel[2]) / 3;
    }

    uint32_t result = 0;
    shift = 0;
    for (int c = 0; c < 4; ++c) {
        uint32_t width = dest.widths[c];
        if (!width)
            continue;
        // One-bit alpha is set from 128 upward, since only the top bit is kept.
        uint32_t bits = width == 1   ? channel[c] >> 7
                        : width == 8 ? channel[c]
                                     : IImgFmtNarrow(width, channel[c]);
        // Channels are packed from bit 0 upward, and those the target lacks are dropped. ARGB 8888
        // 0x80FF0000 to AL 88 gives luminance 0x55 and alpha 0x80, so 0x8055.
        result |= bits << shift;
        shift += width;
    }
    return result;
}
