// The alpha tables that every blending blit converter shares: 4-bit alpha blending of
// one 8-bit channel, and a 4-bit alpha moved into the alpha byte of an ARGB word.
// Constant data, made at compile time.
#pragma once

#include <cstdint>

struct ImgAlphaTables {
    uint32_t blend[16][256];
    uint32_t expand[16];
};

constexpr ImgAlphaTables ImgAlphaMakeTables() {
    ImgAlphaTables t = {};
    for (uint32_t a = 0; a < 8; ++a) {
        for (uint32_t v = 0; v < 256; ++v) {
            t.blend[a][v] = (v * a + 8) / 15;
            t.blend[15 - a][v] = v - t.blend[a][v];
        }
    }
    for (uint32_t a = 0; a < 16; ++a)
        t.expand[a] = a * 0x11000000u;
    return t;
}

inline constexpr ImgAlphaTables g_imgAlphaTables = ImgAlphaMakeTables();

// Row a (0..15), column v (0..255). Rows 0-7: (v x a + 8) / 15; rows 8-15 are the
// complements, row[a][v] = v - row[15 - a][v], so that row[a][v] + row[15 - a][v] = v
// and a blend never exceeds 255.
inline constexpr const uint32_t (&g_alphaBlendTable)[16][256] = g_imgAlphaTables.blend;
// Entry a: a x 0x11000000.
inline constexpr const uint32_t (&g_alphaExpandTable)[16] = g_imgAlphaTables.expand;

// The source alpha quantised to four bits: 0..8 count as clear, 247..255 as opaque.
inline uint32_t ImgAlphaQuantise(uint32_t alpha) {
    return (alpha * 15 + 128) / 255;
}
// One channel of source s blended over destination d by the 4-bit alpha a.
inline uint32_t ImgAlphaBlend(uint32_t a, uint32_t s, uint32_t d) {
    return g_alphaBlendTable[a][s] + g_alphaBlendTable[15 - a][d];
}

// Checks the stored tables against their rules; asserts on a mismatch. Run once from
// the image library's start-up.
void ImgAlphaSelfCheck();
// The same over any pair of tables (for the tests).
void IImgAlphaCheckTables(const uint32_t blend[16][256], const uint32_t expand[16]);
