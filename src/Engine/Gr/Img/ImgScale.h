// Image scaling: an ARGB 8888 image resampled to any size with a bicubic filter of
// adjustable sharpness (1 is the sharpness of mip generation). The image tiles:
// samples past an edge come from the opposite edge. Colours are weighted by alpha so
// that transparent pixels do not bleed into their neighbours. Every rounding is
// fixed, so all builds give the same bits. Pure functions.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Both arrays are ARGB 8888, rows top to bottom, tightly packed; neither size may be
// 0. Takes ImgScaleHalf for the exact 2:1 reduction of power-of-two sizes, else
// ImgScaleBicubic.
void ImgScale(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
              const Coord2u& sourceDims, float sharpness);
void ImgScaleBicubic(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
                     const Coord2u& sourceDims, float sharpness);
// The destination is exactly half the source on both axes, all sides powers of two.
void ImgScaleHalf(uint32_t* dest, const Coord2u& destDims, const uint32_t* source,
                  const Coord2u& sourceDims, float sharpness);

// The filter's four weights at offset u for the samples h - 1, h, h + 1, h + 2.
float ImgScaleWeight0(float u, float sharpness);
float ImgScaleWeight1(float u, float sharpness);
float ImgScaleWeight2(float u, float sharpness);
float ImgScaleWeight3(float u, float sharpness);

// Which path ImgScale takes for these sizes and sharpness: true for ImgScaleHalf.
bool ImgScaleTakesHalf(const Coord2u& destDims, const Coord2u& sourceDims, float sharpness);

// Test seam (never armed by the product): the portable loops in place of the SSE2
// ones, so that the tests can hold the two against each other.
void ImgScaleTestSetPortable(bool portable);
