// Colour adjustment: brightness, contrast, channel scales, hue, saturation and value
// composed into one affine colour matrix and applied in place to every level of an
// image by the adjuster of its pixel format. Alpha is never touched. Runs on the
// caller's thread; the adjuster registry is filled by ImgAdjStartup.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// Row 0 gives blue (bits 0-7 of an ARGB 8888 word), row 1 green, row 2 red; columns
// 0-2 multiply blue, green and red, column 3 is an offset on the 0..255 scale.
struct ImgAdjMatrix {
    float m[3][4];
};
static_assert(sizeof(ImgAdjMatrix) == 48);

// The same in 16.16 fixed point (each float times 65,536, truncated toward zero).
struct ImgAdjFixed {
    int32_t m[3][4];
};
static_assert(sizeof(ImgAdjFixed) == 48);

// The builders replace the matrix by adjustment . matrix: the newest adjustment acts
// after the earlier ones.
void ImgAdjIdentity(ImgAdjMatrix* matrix);
void ImgAdjConcat(const ImgAdjMatrix& adjustment, ImgAdjMatrix* matrix);
// A channel c becomes contrast x (c - 128) + 128 + 256 x brightness of its channel.
void ImgAdjBrightnessRgb(float blue, float green, float red, float contrast, ImgAdjMatrix* matrix);
void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* matrix);
void ImgAdjScaleRgb(float blue, float green, float red, ImgAdjMatrix* matrix);
// Rotates the colour around the grey axis by angle (radians), scales its distance
// from grey by saturation and its component along grey by value.
void ImgAdjHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* matrix);

// The matrix in fixed point, as the adjusters use it.
void ImgAdjToFixed(ImgAdjFixed* fixed, const ImgAdjMatrix& matrix);
// One colour through the fixed-point matrix; each channel clamped to 0..255.
void ImgAdjTransform(const ImgAdjFixed& fixed, uint32_t bgr[3]);
// Test seam: 32-bit pixels through the portable loop only (true) or, where the CPU has
// SSE4.1, four at a time (false, the default).
void ImgAdjTestSetPortable(bool portable);

// Applies the matrix to levels 0 .. levelCount - 1 (level-pointer array of an image,
// dims its base size). Asserts on formats without colour or luminance, paletted
// formats, a level count of 0, a null matrix and formats without adjuster ("adj").
void ImgAdjApply(uint8_t* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
                 const ImgAdjMatrix* matrix);

class CImgAdjuster : public THashKeyVal<uint32_t> {
public:
    explicit CImgAdjuster(uint32_t format) : THashKeyVal<uint32_t>(format) {}
    CImgAdjuster(const CImgAdjuster&) = delete;
    CImgAdjuster& operator=(const CImgAdjuster&) = delete;

    // Recolours one level in place.
    virtual void Adjust(uint8_t* bits, const Coord2u& dims, const ImgAdjFixed& fixed) const = 0;

    uint32_t GetFormat() const { return m_value; }

    THashLink<CImgAdjuster> m_link;

protected:
    ~CImgAdjuster() = default; // registered adjusters live until the process ends
};

// Registers the adjusters (once; later calls do nothing).
void ImgAdjStartup();
// The registered adjusters: 17 after start-up.
uint32_t ImgAdjGetCount();
