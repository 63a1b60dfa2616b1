// Blit converters that read or write DXT blocks. The readers decode each block once
// (palettes and alpha levels per block, a lookup per pixel); the writers compress
// with the block codec of ImgDxt.
#pragma once

#include <cstddef>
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

// A memo of block blends shared by every blit call, for callers that paint the same
// textures again (a character's sheets rebuilt from the same parts). Each entry is what
// one destination block became when one source block, or the 4 x 4 pixels of one, was
// blended into it, keyed by all that result depends on: the formats and flags, the
// destination block's bytes, the source's bytes or pixels and the rectangle within the
// block. So a changed texture misses, and the bytes are always those worked out afresh.
// Fixed size (bytes rounded down to whole sets of entries); a full set gives up its
// entries in turn. Off until started; starting it again while on does nothing; stopping
// frees it. Any thread: a blit that finds it in use by another thread works without it.
void ImgBltDxtMemoStart(size_t bytes);
void ImgBltDxtMemoStop();
struct ImgBltDxtMemoCounts {
    uint64_t hits, misses;
    uint32_t capacity; // entries; 0 while off
};
// Since started (for tests and the bench).
void ImgBltDxtMemoGetCounts(ImgBltDxtMemoCounts* counts);
