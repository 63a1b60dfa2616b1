// Pixel helpers shared by the blit converters: one pixel of any uncompressed format to
// and from ARGB 8888, the blend rule and the row walk.
#pragma once

#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes of one pixel of an uncompressed format.
constexpr uint32_t IConvBytes(uint32_t format) {
    // Formats not listed fall through to one byte, which fits the 8-bit ones such as AL_44 and
    // P_8. Any other value gets 1 as well, so the result means something only for an uncompressed
    // format.
    switch (format) {
    case GR_FORMAT_ARGB_8888:
    case GR_FORMAT_XRGB_8888:
    case GR_FORMAT_R_32F:
        return 4;
    case GR_FORMAT_RGB_888:
        return 3;
    case GR_FORMAT_ARGB_4444:
    case GR_FORMAT_ARGB_1555:
    case GR_FORMAT_RGB_565:
    case GR_FORMAT_RGB_555:
    case GR_FORMAT_AL_88:
    case GR_FORMAT_VU_88:
        return 2;
    default:
        return 1;
    }
}

// Nothing is masked here, so each channel must already lie in 0..255; a larger red, green or blue
// would spill into the channel above it.
inline uint32_t IConvArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
inline uint32_t IConvCh(uint32_t argb, uint32_t shift) {
    return (argb >> shift) & 0xFF;
}

// Luminance: (14443 R + 46649 G + 4701 B) / 65536; white stays 255.
inline uint32_t IConvLuminance(uint32_t argb) {
    // The weights add up to 65793, which is 65536 + 257, so a grey of value v gives v + 257 v /
    // 65536, rounded down. 257 x 255 is 65535, just short of another step, so greys come back
    // unchanged and an L_8 pixel survives the trip through ARGB 8888.
    return (14443 * IConvCh(argb, 16) + 46649 * IConvCh(argb, 8) + 4701 * IConvCh(argb, 0)) >> 16;
}

template <uint32_t BYTES> inline uint32_t IConvLoad(const uint8_t* p) {
    // Must start at zero: with BYTES below 4 the copy leaves the upper bytes of v as they were.
    uint32_t v = 0;
    std::memcpy(&v, p, BYTES); // little-endian units
    return v;
}
template <uint32_t BYTES> inline void IConvStore(uint8_t* p, uint32_t v) {
    // Takes the low BYTES bytes of v at any alignment. Higher bits are dropped without a check, so
    // the pixel has to be packed into range first.
    std::memcpy(p, &v, BYTES);
}

// One pixel of format F as ARGB 8888. RAW keeps an XRGB top byte as it is (the
// blend converters treat it as the alpha).
template <uint32_t F, bool RAW = false>
inline uint32_t IConvExpand(const uint8_t* p, const uint32_t* palette) {
    // F is a compile-time constant, so one branch survives per instantiation and the pixel loop
    // pays nothing for the choice. The palette is read by the P_8 branch alone.
    if constexpr (F == GR_FORMAT_ARGB_8888) {
        return IConvLoad<4>(p);
    } else if constexpr (F == GR_FORMAT_XRGB_8888) {
        return RAW ? IConvLoad<4>(p) : IConvLoad<4>(p) | 0xFF000000;
    } else if constexpr (F == GR_FORMAT_ARGB_4444) {
        uint32_t v = IConvLoad<2>(p);
        return IConvArgb(EQ_UP(8, 4, v >> 12), EQ_UP(8, 4, (v >> 8) & 15), EQ_UP(8, 4, (v >> 4) & 15),
                         EQ_UP(8, 4, v & 15));
    } else if constexpr (F == GR_FORMAT_ARGB_1555) {
        uint32_t v = IConvLoad<2>(p);
        return IConvArgb(v & 0x8000 ? 255 : 0, EQ_UP(8, 5, (v >> 10) & 31),
                         EQ_UP(8, 5, (v >> 5) & 31), EQ_UP(8, 5, v & 31));
    } else if constexpr (F == GR_FORMAT_RGB_888) {
        return IConvArgb(255, p[2], p[1], p[0]);
    } else if constexpr (F == GR_FORMAT_RGB_565) {
        uint32_t v = IConvLoad<2>(p);
        return IConvArgb(255, EQ_UP(8, 5, v >> 11), EQ_UP(8, 6, (v >> 5) & 63), EQ_UP(8, 5, v & 31));
    } else if constexpr (F == GR_FORMAT_RGB_555) {
        uint32_t v = IConvLoad<2>(p);
        return IConvArgb(255, EQ_UP(8, 5, (v >> 10) & 31), EQ_UP(8, 5, (v >> 5) & 31),
                         EQ_UP(8, 5, v & 31));
    } else if constexpr (F == GR_FORMAT_AL_88) {
        uint32_t l = p[0];
        return IConvArgb(p[1], l, l, l);
    } else if constexpr (F == GR_FORMAT_AL_44) {
        uint32_t l = EQ_UP(8, 4, p[0] & 15);
        return IConvArgb(EQ_UP(8, 4, p[0] >> 4), l, l, l);
    } else if constexpr (F == GR_FORMAT_AL_8) {
        // The one byte serves as alpha and as grey level. IConvReduce stores the luminance for
        // this format, so an alpha that differs from it is lost on the way back.
        return IConvArgb(p[0], p[0], p[0], p[0]);
    } else if constexpr (F == GR_FORMAT_L_8) {
        return IConvArgb(255, p[0], p[0], p[0]);
    } else if constexpr (F == GR_FORMAT_A_8) {
        return IConvArgb(p[0], 255, 255, 255);
    } else if constexpr (F == GR_FORMAT_R_32F) {
        float f;
        std::memcpy(&f, p, 4);
        // The low eight bits of floor(255 f), without clamping (f is expected in 0..1);
        // values out of the int range are pinned first so that nothing is undefined.
        float scaled = 255.0f * f;
        int64_t whole = scaled >= 2147483647.0f   ? INT64_C(2147483647)
                        : scaled > -2147483648.0f ? int64_t(scaled)
                                                  : INT64_C(-2147483648);
        // The cast cuts toward zero, so negative values need one step down to reach the floor: f =
        // -0.5 gives -127.5, cut to -127, then -128, whose low byte is 128. A NaN fails both
        // comparisons above, takes the lower bound and ends as 0.
        if (float(whole) > scaled)
            --whole;
        uint32_t g = uint32_t(whole) & 0xFF;
        return IConvArgb(255, g, g, g);
    } else if constexpr (F == GR_FORMAT_P_8) {
        return palette[p[0]];
    } else if constexpr (F == GR_FORMAT_VU_88) {
        // The two bytes are signed, so adding 128 moves -128..127 to 0..255: a stored 0 becomes
        // 128. IConvReduce subtracts the same 128.
        return IConvArgb(255, uint32_t(int32_t(int8_t(p[0])) + 128), uint32_t(int32_t(int8_t(p[1])) + 128),
                         255);
    } else {
        // ARGB 8888 was handled by the first branch, so this condition is false for whatever
        // format gets here and the build stops.
        static_assert(F == GR_FORMAT_ARGB_8888, "no expansion");
        return 0;
    }
}

// An ARGB 8888 colour written as format F.
template <uint32_t F> inline void IConvReduce(uint8_t* p, uint32_t c, const uint8_t* inverse) {
    uint32_t a = IConvCh(c, 24), r = IConvCh(c, 16), g = IConvCh(c, 8), b = IConvCh(c, 0);
    if constexpr (F == GR_FORMAT_ARGB_8888 || F == GR_FORMAT_XRGB_8888) {
        IConvStore<4>(p, c);
    } else if constexpr (F == GR_FORMAT_ARGB_4444) {
        IConvStore<2>(p, EQ_DN(4, 8, a) << 12 | EQ_DN(4, 8, r) << 8 | EQ_DN(4, 8, g) << 4 |
                             EQ_DN(4, 8, b));
    } else if constexpr (F == GR_FORMAT_ARGB_1555) {
        // One bit of alpha is left, with the cut at the middle: 127 clears it and 128 sets it.
        IConvStore<2>(p, (a >= 128 ? 0x8000u : 0u) | EQ_DN(5, 8, r) << 10 | EQ_DN(5, 8, g) << 5 |
                             EQ_DN(5, 8, b));
    } else if constexpr (F == GR_FORMAT_RGB_888) {
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
    } else if constexpr (F == GR_FORMAT_RGB_565) {
        IConvStore<2>(p, EQ_DN(5, 8, r) << 11 | EQ_DN(6, 8, g) << 5 | EQ_DN(5, 8, b));
    } else if constexpr (F == GR_FORMAT_RGB_555) {
        IConvStore<2>(p, EQ_DN(5, 8, r) << 10 | EQ_DN(5, 8, g) << 5 | EQ_DN(5, 8, b));
    } else if constexpr (F == GR_FORMAT_AL_88) {
        p[0] = uint8_t(IConvLuminance(c));
        p[1] = uint8_t(a);
    } else if constexpr (F == GR_FORMAT_AL_44) {
        p[0] = uint8_t(EQ_DN(4, 8, a) << 4 | EQ_DN(4, 8, IConvLuminance(c)));
    } else if constexpr (F == GR_FORMAT_AL_8 || F == GR_FORMAT_L_8) {
        p[0] = uint8_t(IConvLuminance(c));
    } else if constexpr (F == GR_FORMAT_A_8) {
        p[0] = uint8_t(a);
    } else if constexpr (F == GR_FORMAT_P_8) {
        // The key has the bit layout of an RGB 565 pixel, 0 to 65535, and indexes the inverse
        // palette directly. Alpha below 128 ignores the colour and takes the separate transparent
        // entry.
        uint32_t key = EQ_DN(5, 8, r) << 11 | EQ_DN(6, 8, g) << 5 | EQ_DN(5, 8, b);
        p[0] = a >= 128 ? inverse[key] : inverse[IMG_PAL_INVERSE_TRANSPARENT];
    } else if constexpr (F == GR_FORMAT_VU_88) {
        p[0] = uint8_t(r - 128);
        p[1] = uint8_t(g - 128);
    } else {
        // R_32F ends here too: it can be expanded but has no reduction.
        static_assert(F == GR_FORMAT_ARGB_8888, "no reduction");
    }
}

// The blend rule: colour by the source's 4-bit alpha, the larger alpha kept.
inline uint32_t IConvBlend(uint32_t dest, uint32_t source) {
    // Colour is weighted by the 4-bit alpha while the alphas are compared at their full 8 bits, so
    // a faint source can leave the colour alone and still raise the destination's alpha.
    uint32_t a = ImgAlphaQuantise(IConvCh(source, 24));
    uint32_t da = IConvCh(dest, 24), sa = IConvCh(source, 24);
    return IConvArgb(da > sa ? da : sa, ImgAlphaBlend(a, IConvCh(source, 16), IConvCh(dest, 16)),
                     ImgAlphaBlend(a, IConvCh(source, 8), IConvCh(dest, 8)),
                     ImgAlphaBlend(a, IConvCh(source, 0), IConvCh(dest, 0)));
}

// Walks the rows; OP(dest pixel, source pixel) converts one pixel.
template <uint32_t DB, uint32_t SB, class Op>
inline void IConvRows(uint8_t* dest, uint32_t destPitch, const uint8_t* source,
                      uint32_t sourcePitch, const Coord2u& dims, Op op) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        // The row offset is formed in size_t before the multiplication, so it is not limited to 32
        // bits where size_t is wider. Pitches are in bytes and may exceed the pixels of a row; the
        // padding is not touched.
        uint8_t* d = dest + size_t(y) * destPitch;
        const uint8_t* s = source + size_t(y) * sourcePitch;
        for (uint32_t x = 0; x < dims.x; ++x)
            op(d + size_t(x) * DB, s + size_t(x) * SB);
    }
}
