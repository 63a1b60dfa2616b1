// DXT block codec: one 4x4 block of ARGB 8888 pixels (row-major, pixel i in row i / 4,
// column i % 4) to and from its 8- or 16-byte block. Deterministic to the bit on every
// build: texture files are re-created from stripped ones with it. No state; any
// thread may call it.
//
// Block type (alphaEnc) and mode of each format:
//   DXT1 1/0, DXT2 2/1, DXT3 2/0, DXT4 3/1, DXT5 3/0, DXTA 3/3, DXTL 3/2.
// alphaEnc 1: colour block only; 2: explicit 4-bit alpha block, then colour block;
// 3: interpolated alpha block, then colour block. Mode 1: colour premultiplied by
// alpha; 2: colour scaled to full brightness, the scale kept in the alpha block;
// 3: alpha block only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Equality and copies of the small blocks the DXT writers remember (a multiple of 4
// bytes), inline: the C library that Wine gives Windows programs compares byte by byte,
// and a call per block cost more than the block's own work.
inline bool ImgDxtSameBytes(const void* a, const void* b, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    uint64_t diff = 0;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        diff |= x ^ y;
    }
    for (; i < bytes; ++i)
        diff |= uint64_t(p[i] ^ q[i]);
    return !diff;
}

// A block of 8 or 16 bytes (any other size is copied as it is).
inline void ImgDxtCopyBlock(void* to, const void* from, size_t bytes) {
    if (bytes == 16)
        std::memcpy(to, from, 16);
    else if (bytes == 8)
        std::memcpy(to, from, 8);
    else
        std::memcpy(to, from, bytes);
}

constexpr uint32_t DXT_BLOCK_PIXELS = 16;

// Writes the alpha block first when there is one, then the colour block unless mode
// is 3, as 32-bit words (little-endian block words), and sets wordCount to 2 or 4.
// The pixels are working storage and are changed: pass a copy.
void ImgDxtEncodeBlock(uint32_t* words, uint32_t* wordCount, uint32_t pixels[DXT_BLOCK_PIXELS],
                       uint32_t alphaEnc, uint32_t mode);
// ImgDxtEncodeBlock that remembers its last block: a run of equal blocks (flat areas, a
// part of one colour, blank space) is encoded once. The codec is a pure function of its
// input, so the bytes are those of ImgDxtEncodeBlock; the pixels are left unchanged
// when the block is a repeat. One per loop, never shared between threads.
class CImgDxtBlockEncoder {
public:
    void Encode(uint32_t* words, uint32_t* wordCount, uint32_t pixels[DXT_BLOCK_PIXELS],
                uint32_t alphaEnc, uint32_t mode);

private:
    bool m_valid = false;
    uint32_t m_alphaEnc = 0, m_mode = 0, m_count = 0;
    uint32_t m_pixels[DXT_BLOCK_PIXELS] = {};
    uint32_t m_words[4] = {};
};

// The colour block lies at byte 0 for alphaEnc 1 and at byte 8 otherwise.
void ImgDxtDecodeBlock(uint32_t pixels[DXT_BLOCK_PIXELS], const void* block, uint32_t alphaEnc,
                       uint32_t mode);

// The colour block that best reproduces one colour (its alpha byte is ignored), for
// solid blocks; returns the index word.
uint32_t ImgDxtEncodeColorBlock(uint32_t words[2], uint32_t color, bool isDxt1);
// An interpolated alpha block of one value (asserts "alpha <= 0xff").
void ImgDxtSolidAlphaBlock(uint32_t words[2], uint32_t alpha);

// The alpha halves on their own; the decoders replace only each pixel's alpha byte.
void ImgDxtEncodeAlpha8(uint32_t words[2], const uint32_t pixels[DXT_BLOCK_PIXELS]);
void ImgDxtDecodeAlpha8(uint32_t pixels[DXT_BLOCK_PIXELS], const void* block);
void ImgDxtEncodeAlpha4(uint32_t words[2], const uint32_t pixels[DXT_BLOCK_PIXELS]);
void ImgDxtDecodeAlpha4(uint32_t pixels[DXT_BLOCK_PIXELS], const void* block);
// The eight alpha values of an interpolated alpha block from its two end values.
void ImgDxtAlpha8Levels(uint32_t levels[8], uint32_t a0, uint32_t a1);

// Internal steps of the colour encoder, open to the tests.

// Colours in YCbCr scaled by 65,793, so that 8-bit 255 becomes 16,777,215; fitted
// endpoints may lie anywhere in 32 bits.
struct ImgDxtYcc {
    uint32_t y, cb, cr;
};
ImgDxtYcc IImgDxtRgbToYcc(uint32_t argb);
// Back to RGB (alpha 0), each channel clamped to 0..255.
uint32_t IImgDxtYccToRgb(const ImgDxtYcc& ycc);

// What the colour search saw: the fitted pair, each candidate evaluated in order
// with its error, and the result.
struct ImgDxtColorTrace {
    static constexpr uint32_t MAX_CANDIDATES = 256;
    uint32_t candidates;           // evaluated, may exceed MAX_CANDIDATES
    uint32_t pair[MAX_CANDIDATES]; // colour0 | colour1 << 16
    uint32_t error[MAX_CANDIDATES];
    uint32_t bestError;
};
// The colour block of 16 pixels; pixels with alpha below threshold are transparent.
// trace may be null.
void IImgDxtEncodeColor(uint32_t words[2], const uint32_t pixels[DXT_BLOCK_PIXELS],
                        uint32_t threshold, ImgDxtColorTrace* trace);
// The error of one endpoint pair over the opaque pixels (threshold as above), and the
// index word it gives.
uint32_t IImgDxtColorError(const uint32_t pixels[DXT_BLOCK_PIXELS], uint32_t threshold,
                           uint32_t color0, uint32_t color1, uint32_t* indices);

// Test seam (never armed by the product): the portable palette match in place of the
// SSE2 one, so that the tests can hold the two against each other.
void ImgDxtTestSetPortable(bool portable);
