// Run lengths of 1-bit shadow bitmaps, row by row. Each row alternates runs of 0 and
// 1 bits starting with 0: a byte 0..254 is a run of that length after which the bit
// flips, 255 a run of 254 that keeps the bit.
#pragma once

#include <cstdint>

// Sides of a terrain chunk's shadow bitmap, in bits.
constexpr uint32_t TRN_SHADOW_SIDE = 272;
constexpr uint32_t TRN_SHADOW_PITCH = TRN_SHADOW_SIDE / 8;
constexpr uint32_t TRN_SHADOW_BYTES = TRN_SHADOW_SIDE * TRN_SHADOW_PITCH;

// Rows of rowBits bits, each starting a byte, one pitch apart. Returns the bytes
// written; bytes past the capacity are dropped (rows x (rowBits + 1) always fit).
uint32_t TrnShadowEncode(const uint8_t* bitmap, uint32_t rowBits, uint32_t pitch, uint32_t rows,
                         uint8_t* out, uint32_t capacity);
// False when a row's runs pass its width or the data ends before the last row is
// complete. Bits after rowBits in a row's last byte become 0; bytes after it up to the
// pitch are left alone. A failed row may be left partly written.
bool TrnShadowDecode(const uint8_t* data, uint32_t bytes, uint8_t* out, uint32_t rowBits,
                     uint32_t pitch, uint32_t rows);
