// Blit converters that read or write DXT blocks. The readers decode each block once
// (palettes and alpha levels per block, a lookup per pixel); the writers compress
// with the block codec of ImgDxt.
#pragma once

#include <cstdint>

// The four colours of a colour block as ARGB 8888. dxt1: the three colour block's
// index 3 is transparent (alpha 0, the midpoint colour) and the others opaque; else
// every entry has alpha 0 and colours 2 and 3 of a three colour block are both the
// midpoint. The three channels are interpolated together in 10-bit lanes of one word.
void ImgBltDxtColorPalette(uint32_t palette[4], uint32_t color0, uint32_t color1, bool dxt1);

// One block of a DXT format decoded to 16 ARGB 8888 pixels by the blit readers' rules
// (DXTA white with the alpha, DXTL scaled by the intensity, DXTN red from the alpha
// block).
void ImgBltDxtDecode(uint32_t pixels[16], const uint8_t* block, uint32_t format);

// Whether an interpolated alpha block gives 255 (or 0) for every pixel, and the same
// for an explicit alpha block.
bool ImgBltDxtAlpha8Opaque(const uint8_t* block);
bool ImgBltDxtAlpha8Clear(const uint8_t* block);
bool ImgBltDxtAlpha4Opaque(const uint8_t* block);
bool ImgBltDxtAlpha4Clear(const uint8_t* block);

// Registered by ImgBltStartup.
void ImgBltDxtReadRegister();
void ImgBltDxtWriteRegister();
