// Row kernels of the busiest blit converters: SSE2 where the target has it, the same
// integer arithmetic one pixel at a time elsewhere and for the last pixels of a row.
// Each gives exactly what the generic converters give (the precision table's rules,
// the alpha blend table's entries).
#pragma once

#include <cstdint>

// RGB 565 / ARGB 4444 <- ARGB 8888.
void ImgBltRowTo565(uint8_t* dest, const uint8_t* source, uint32_t count);
void ImgBltRowTo4444(uint8_t* dest, const uint8_t* source, uint32_t count);
// ARGB 8888 <- RGB 565.
void ImgBltRowFrom565(uint8_t* dest, const uint8_t* source, uint32_t count);
// P 8 <- ARGB 8888 through the destination's inverse palette (65,537 entries, the last
// the transparent index).
void ImgBltRowToP8(uint8_t* dest, const uint8_t* source, uint32_t count, const uint8_t* inverse);
// ARGB 8888 over ARGB 8888 and over RGB 565 by the blend rule.
void ImgBltRowBlend(uint8_t* dest, const uint8_t* source, uint32_t count);
void ImgBltRowBlend565(uint8_t* dest, const uint8_t* source, uint32_t count);
