// Expanders of the small codes in compressed model chunks: a signed delta code for
// 16-bit words, a delta-of-delta code for non-decreasing 32-bit sequences (key
// times), and the fixed-point decoders built on them (rotation keys from three
// angles, packed unit normals, texture coordinates as runs of integer parts plus
// 16-bit fractions). Every reader takes a byte cursor and the end of the data, never
// reads past the end and returns false on bad input. No state outlives a call: the
// file client's background work and the game thread may expand at the same time.
#pragma once

#include <cstdint>

// One signed delta code (1 to 3 bytes): *out = previous +/- magnitude (16 bits).
bool ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out,
                                uint16_t previous);

// count delta-of-delta codes (1 to 5 bytes each) into count u32 slots at *output (any
// alignment); on success *output moves past them.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint8_t** output, const uint8_t** cursor,
                                        const uint8_t* end, uint32_t count);

// count key times, then count quaternions {x, y, z, w} (four f32) made from three
// signed-delta angle words per key; *output moves past both arrays on success.
bool MdlExpandRotationKeys(uint8_t** output, const uint8_t** cursor, const uint8_t* end,
                           uint32_t count);

// count packed normals {u16 a, u16 b} into count x 3 floats.
bool MdlExpandNormals(const uint8_t** cursor, const uint8_t* end, uint32_t count, float* out);

// The run table {u16 u runs, u16 v runs}, the run lengths and integer parts, then
// pairCount fraction pairs {u16, u16}, into pairCount {u, v} float pairs. False when
// the data is short or the runs of either coordinate end before the pairs do.
bool MdlExpandTexCoords(const uint8_t** cursor, const uint8_t* end, uint32_t pairCount, float* out);
