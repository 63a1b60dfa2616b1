// The height stream of stripped terrain: per 32 x 32 chunk a small header, a code
// table and 64 blocks of 4 x 4 cells, each block 16 integer coefficients of a
// Haar-like transform (the first, the block's base, as a plain field; the rest as
// prefix codes, with an escape to a plain field).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t CHUNK_SIZE = 32;
// Largest grid a stream may announce, in cells.
constexpr uint32_t TRN_HEIGHT_MAX_CELLS = 0x1000000;

// Decodes a W x H grid (multiples of 32, W x H at most TRN_HEIGHT_MAX_CELLS) from
// *cursor, appending W x H floats to output in chunk order (chunk rows, chunks, then
// the chunk's 32 rows of 32 cells). On success advances *cursor past the bytes
// read; on failure (bad dimensions, a bad table, data that ends early) returns false
// and leaves output as it was.
bool TrnHeightDecode(uint32_t width, uint32_t height, const uint8_t** cursor, const uint8_t* end,
                     TArray<uint8_t>* output);

// One block: 16 coefficients (row-major 4 x 4) to 16 cells, 32-bit wrap-around.
void TrnHeightBlockInverse(const int32_t coefs[16], int32_t cells[16]);
// The nearest coefficients for 16 cells; exact for any block the inverse can make.
void TrnHeightBlockForward(const int32_t cells[16], int32_t coefs[16]);

// Codes coefficients as they are: for each chunk in chunk order its 64 blocks (block
// rows, then blocks) of 16 coefficients. False when a chunk's base coefficients or
// escaped ones span more than 16 bits or lie outside what the fields can hold.
bool TrnHeightEncodeCoefs(uint32_t width, uint32_t height, const int32_t* coefs,
                          TArray<uint8_t>* output);
// Codes heights (W x H floats in chunk order, rounded to whole units); a block the
// transform cannot make exactly comes back within 5 units of each height.
bool TrnHeightEncode(uint32_t width, uint32_t height, const float* heights, TArray<uint8_t>* output);
