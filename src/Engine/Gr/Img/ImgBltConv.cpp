// Blit converters between the uncompressed formats: copies, expansion to ARGB 8888,
// reduction from it, a few direct conversions and the blending converters. Each
// converter walks rows of pixels; the source pixel is the one at the same offset as
// the destination pixel.
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltPix.h"
#include "Engine/Gr/Img/ImgBltRow.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgReg.h"

#include <cstring>

namespace {

// Copies of one format: whole rectangle at once when both pitches are the row.
class CImgBltCopy final : public CImgBlitter {
public:
    // The block size comes from the format tables, so one class copies pixels and compressed
    // blocks alike: a 1 x 1 block of 16 bits gives 2 bytes, a 4 x 4 block of 4 bits a pixel gives
    // 4 * 16 / 8 = 8. One side serves both directions, so blocks must be square.
    CImgBltCopy(uint32_t format, uint32_t bltFlags) : CImgBlitter(format, format, bltFlags) {
        Coord2u block;
        ImgFmtGetBlockDims(&block, format);
        m_blockSide = block.x;
        m_blockBytes = ImgFmtGetBitCount(format) * block.x * block.y / 8;
    }
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t*, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t*, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        // Partial blocks count as whole ones: 5 pixels of a 4-wide block format are (5 + 3) / 4 =
        // 2 blocks. With a block side of 1 both sums leave dims as they are.
        size_t rowBytes = size_t((dims.x + m_blockSide - 1) / m_blockSide) * m_blockBytes;
        uint32_t rows = (dims.y + m_blockSide - 1) / m_blockSide;
        // Both pitches must match. If either were larger, a single copy would run through the gap
        // between rows and shift everything after the first row.
        if (destPitch == rowBytes && sourcePitch == rowBytes) {
            MemCopy(destBits, sourceBits, rowBytes * rows);
            return;
        }
        // Bytes of a destination row past rowBytes belong to pixels outside the rectangle and stay
        // untouched. The offset is widened to size_t before multiplying, so it can't wrap at 32
        // bits.
        for (uint32_t y = 0; y < rows; ++y)
            MemCopy(destBits + size_t(y) * destPitch, sourceBits + size_t(y) * sourcePitch, rowBytes);
    }

private:
    uint32_t m_blockSide = 1;
    uint32_t m_blockBytes = 1;
};

// destination D <- source S, flags 0: expansion, reduction or both.
template <uint32_t D, uint32_t S> class CImgBltConvert final : public CImgBlitter {
public:
    // The template arguments become the registry key, so an instance can't be registered under
    // formats other than those it converts.
    CImgBltConvert() : CImgBlitter(D, S, 0) {}
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t* destInverse, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t* sourcePalette, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        // IConvRows steps through both areas with the pixel sizes as compile-time constants; the
        // lambda sees one pixel of each at a time.
        IConvRows<IConvBytes(D), IConvBytes(S)>(
            destBits, destPitch, sourceBits, sourcePitch, dims,
            [&](uint8_t* d, const uint8_t* s) {
                // ARGB 8888 is the meeting point: S is expanded to it and D reduced from it, so a
                // new format needs one expansion and one reduction rather than code per pair. The
                // source palette and the destination inverse matter when that side is P 8.
                IConvReduce<D>(d, IConvExpand<S>(s, sourcePalette), destInverse);
            });
    }
};

// destination D <- source S under GR_BLT_BLEND: both expanded (XRGB top bytes kept),
// blended, reduced.
template <uint32_t D, uint32_t S> class CImgBltBlend final : public CImgBlitter {
public:
    CImgBltBlend() : CImgBlitter(D, S, GR_BLT_BLEND) {}
    void Blit(uint8_t* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
              uint32_t destPitch, const uint8_t* sourceBits, const uint32_t* sourcePalette,
              uint32_t sourcePitch, const Coord2u& dims) const override {
        // The destination is an input here as well: its old pixel is expanded and blended before
        // the reduction overwrites it, so a P 8 destination needs its palette as well as its
        // inverse.
        IConvRows<IConvBytes(D), IConvBytes(S)>(
            destBits, destPitch, sourceBits, sourcePitch, dims,
            [&](uint8_t* d, const uint8_t* s) {
                uint32_t dc = IConvExpand<D, true>(d, destPalette);
                uint32_t sc = IConvExpand<S, true>(s, sourcePalette);
                IConvReduce<D>(d, IConvBlend(dc, sc), destInverse);
            });
    }
};

// The busiest pairs run on row kernels; they give the same pixels.
template <class Row>
inline void IConvByRows(uint8_t* dest, uint32_t destPitch, const uint8_t* source,
                        uint32_t sourcePitch, const Coord2u& dims, Row row) {
    // The kernel receives a row's pixel count and not its bytes, so the pitch gaps are stepped
    // over here and the kernel needn't know of them.
    for (uint32_t y = 0; y < dims.y; ++y)
        row(dest + size_t(y) * destPitch, source + size_t(y) * sourcePitch, dims.x);
}

// Specialises just Blit of one instantiation; constructor and key still come from the template.
// These must stand before the registration lists below, since those instantiate the classes and a
// member can't be specialised after that. ROW is written in terms of d, s, n and destInverse, and
// the cast to void quiets the kernels that have no use for the inverse. The palettes are unnamed,
// so a pair that reads a palette can't use this form.
#define IMG_BLT_CONV_ROWS(CLASS, D, S, ROW)                                                      \
    template <>                                                                                \
    void CLASS<D, S>::Blit(uint8_t* destBits, const uint32_t*, const uint8_t* destInverse,     \
                           uint32_t destPitch, const uint8_t* sourceBits, const uint32_t*,     \
                           uint32_t sourcePitch, const Coord2u& dims) const {                  \
        (void)destInverse;                                                                     \
        IConvByRows(destBits, destPitch, sourceBits, sourcePitch, dims,                        \
                    [&](uint8_t* d, const uint8_t* s, uint32_t n) { ROW; });                   \
    }
IMG_BLT_CONV_ROWS(CImgBltConvert, GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, ImgBltRowTo565(d, s, n))
IMG_BLT_CONV_ROWS(CImgBltConvert, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_8888, ImgBltRowTo4444(d, s, n))
IMG_BLT_CONV_ROWS(CImgBltConvert, GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, ImgBltRowFrom565(d, s, n))
IMG_BLT_CONV_ROWS(CImgBltConvert, GR_FORMAT_P_8, GR_FORMAT_ARGB_8888,
                  ImgBltRowToP8(d, s, n, destInverse))
IMG_BLT_CONV_ROWS(CImgBltBlend, GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_8888, ImgBltRowBlend(d, s, n))
IMG_BLT_CONV_ROWS(CImgBltBlend, GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, ImgBltRowBlend565(d, s, n))
#undef IMG_BLT_CONV_ROWS

// ARGB 1555 over itself: the source pixel wherever its alpha bit is set.
class CImgBlt1555Blend final : public CImgBlitter {
public:
    CImgBlt1555Blend() : CImgBlitter(GR_FORMAT_ARGB_1555, GR_FORMAT_ARGB_1555, GR_BLT_BLEND) {}
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t*, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t*, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        // One bit of alpha means no mixing is needed: 0xFFFF replaces the destination pixel,
        // 0x7FFF leaves it as it was.
        IConvRows<2, 2>(destBits, destPitch, sourceBits, sourcePitch, dims,
                        [](uint8_t* d, const uint8_t* s) {
                            uint32_t v = IConvLoad<2>(s);
                            if (v & 0x8000)
                                IConvStore<2>(d, v);
                        });
    }
};

// P 8 over itself: the source entry where its alpha is at least 128, else the
// destination's colour, re-quantised into the destination palette.
class CImgBltP8Blend final : public CImgBlitter {
public:
    CImgBltP8Blend() : CImgBlitter(GR_FORMAT_P_8, GR_FORMAT_P_8, GR_BLT_BLEND) {}
    void Blit(uint8_t* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
              uint32_t destPitch, const uint8_t* sourceBits, const uint32_t* sourcePalette,
              uint32_t sourcePitch, const Coord2u& dims) const override {
        // The destination index is looked up before it is overwritten. A kept pixel is also sent
        // through the inverse, so it may come back as a different index for its colour. Alpha 127
        // keeps the destination, 128 takes the source.
        IConvRows<1, 1>(destBits, destPitch, sourceBits, sourcePitch, dims,
                        [&](uint8_t* d, const uint8_t* s) {
                            uint32_t sc = sourcePalette[s[0]];
                            uint32_t c = IConvCh(sc, 24) >= 128 ? sc : destPalette[d[0]];
                            IConvReduce<GR_FORMAT_P_8>(d, c, destInverse);
                        });
    }
};

// ARGB 8888 over itself keeping the destination's colour: the source's alpha, or under
// GR_BLT_BLEND the larger alpha (as the DXT5 rule does).
class CImgBltArgbKeepColor final : public CImgBlitter {
public:
    // The flags must be part of the key, because the one class is registered twice and Blit reads
    // its rule back from them.
    explicit CImgBltArgbKeepColor(uint32_t bltFlags)
        : CImgBlitter(GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_8888, bltFlags) {}
    void Blit(uint8_t* destBits, const uint32_t*, const uint8_t*, uint32_t destPitch,
              const uint8_t* sourceBits, const uint32_t*, uint32_t sourcePitch,
              const Coord2u& dims) const override {
        const bool larger = bltFlags & GR_BLT_BLEND;
        IConvRows<4, 4>(destBits, destPitch, sourceBits, sourcePitch, dims,
                        [larger](uint8_t* d, const uint8_t* s) {
                            // Destination alpha 0x80 under source alpha 0x40 stays 0x80 when
                            // blending and becomes 0x40 otherwise. Equal alphas take the source's,
                            // which is the same value. The low 24 bits are the destination's in
                            // both cases.
                            uint32_t dc = IConvLoad<4>(d), sc = IConvLoad<4>(s);
                            uint32_t a = larger && dc >> 24 > sc >> 24 ? dc : sc;
                            IConvStore<4>(d, (dc & 0xFFFFFF) | (a & 0xFF000000));
                        });
    }
};

// The arguments go to T's constructor, which sets the key: copies take a format and flags, the
// template converters take nothing.
template <class T, class... A> void IConvAdd(A... args) {
    ImgBltRegister(ImgRegMake<T>(args...));
}

// The fold over the comma operator registers one converter per listed format, in list order.
template <uint32_t... S> void IConvAddExpansions() {
    (IConvAdd<CImgBltConvert<GR_FORMAT_ARGB_8888, S>>(), ...);
}
template <uint32_t... D> void IConvAddReductions() {
    (IConvAdd<CImgBltConvert<D, GR_FORMAT_ARGB_8888>>(), ...);
}
template <uint32_t... D> void IConvAddBlendsFromArgb() {
    (IConvAdd<CImgBltBlend<D, GR_FORMAT_ARGB_8888>>(), ...);
}
template <uint32_t... F> void IConvAddSelfBlends() {
    (IConvAdd<CImgBltBlend<F, F>>(), ...);
}

} // namespace

// Keys must not repeat across these lists. Plain copies already cover each format onto itself with
// flags 0, which is why ARGB 8888 is absent from the expansions and reductions.
void ImgBltConvRegister() {
    // Copies of every format, and under GR_BLT_BLEND of the formats without alpha.
    for (uint32_t format = 0; format < GR_FORMATS; ++format)
        IConvAdd<CImgBltCopy>(format, 0u);
    // These formats answer a blend onto themselves with a plain copy, so they must stay out of the
    // self blends further down.
    for (uint32_t format : {GR_FORMAT_RGB_888, GR_FORMAT_RGB_565, GR_FORMAT_RGB_555, GR_FORMAT_L_8,
                            GR_FORMAT_VU_88, GR_FORMAT_DXTA, GR_FORMAT_DXTL})
        IConvAdd<CImgBltCopy>(format, GR_BLT_BLEND);
    // These serve as pass one of the two-pass route, so a source format listed here can reach a
    // destination that has no direct converter for it.
    IConvAddExpansions<GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
                       GR_FORMAT_RGB_888, GR_FORMAT_RGB_565, GR_FORMAT_RGB_555, GR_FORMAT_AL_88,
                       GR_FORMAT_AL_44, GR_FORMAT_AL_8, GR_FORMAT_L_8, GR_FORMAT_A_8,
                       GR_FORMAT_R_32F, GR_FORMAT_P_8, GR_FORMAT_VU_88>();
    // These serve as pass two when no flags are set. R 32F is in the expansions but not here, so
    // this list lets it be read and not written.
    IConvAddReductions<GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
                       GR_FORMAT_RGB_888, GR_FORMAT_RGB_565, GR_FORMAT_RGB_555, GR_FORMAT_AL_88,
                       GR_FORMAT_AL_44, GR_FORMAT_AL_8, GR_FORMAT_L_8, GR_FORMAT_A_8,
                       GR_FORMAT_P_8, GR_FORMAT_VU_88>();
    // Direct conversions that callers use often, sparing the second pass.
    IConvAdd<CImgBltConvert<GR_FORMAT_RGB_888, GR_FORMAT_P_8>>();
    // Takes the same expand and reduce steps as the two passes would, without the ARGB 8888 image
    // between them.
    IConvAdd<CImgBltConvert<GR_FORMAT_ARGB_4444, GR_FORMAT_A_8>>();
    IConvAdd<CImgBltConvert<GR_FORMAT_RGB_565, GR_FORMAT_L_8>>();
    // Blends.
    IConvAddSelfBlends<GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444,
                       GR_FORMAT_AL_88, GR_FORMAT_AL_44, GR_FORMAT_AL_8, GR_FORMAT_A_8>();
    // ARGB 1555 and P 8 have their own blend classes in place of a self blend, under the same kind
    // of key.
    IConvAdd<CImgBlt1555Blend>();
    IConvAdd<CImgBltP8Blend>();
    IConvAdd<CImgBltArgbKeepColor>(GR_BLT_PRESERVE_DEST_RGB);
    IConvAdd<CImgBltArgbKeepColor>(GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
    // Pass two carries the caller's flags, so a blend from a format with no direct blend ends
    // here: the source is first expanded with flags 0, then blended as ARGB 8888 into the
    // destination.
    IConvAddBlendsFromArgb<GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
                           GR_FORMAT_RGB_888, GR_FORMAT_RGB_565, GR_FORMAT_RGB_555,
                           GR_FORMAT_AL_88, GR_FORMAT_AL_44, GR_FORMAT_AL_8, GR_FORMAT_L_8,
                           GR_FORMAT_A_8, GR_FORMAT_P_8>();
}
