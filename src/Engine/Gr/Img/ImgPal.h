// Palettes: the inverse palette that maps colours to the indices of a 256-entry ARGB
// 8888 palette, and whether a palette has translucent entries. Pure functions.
#pragma once

#include <cstdint>

// Byte k (k < 65,536) is the index chosen for the RGB 565 colour k; the last byte is
// the index of the palette's most transparent entry.
constexpr uint32_t IMG_PAL_INVERSE_BYTES = 65537;
constexpr uint32_t IMG_PAL_INVERSE_TRANSPARENT = 65536;
// The candidate grid: 15 x 15 x 15 cells over RGB, cell (r, g, b) numbered
// r x 225 + g x 15 + b.
constexpr uint32_t IMG_PAL_GRID_SIDE = 15;
constexpr uint32_t IMG_PAL_GRID_CELLS = 3375;

// Only entries of alpha 128 or more are matched; a palette without one maps every
// colour to index 0. Free the result with ImgPalFreeInverse.
uint8_t* ImgPalCreateInverse(const uint32_t palette[256]);
void ImgPalFreeInverse(uint8_t* inverse);

bool ImgPalHasAlpha(const uint32_t palette[256]);
