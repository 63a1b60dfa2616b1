/*
 * Compares both shared alpha tables with the rules they follow and asserts where they differ.
 */
#include "Engine/Gr/Img/ImgAlpha.h"

#include "Base/Rtl/Err.h"

void IImgAlphaCheckTables(const uint32_t blend[16][256], const uint32_t expand[16]) {
    for (uint32_t alpha = 0; alpha < 8; ++alpha) {
        for (uint32_t value = 0; value < 256; ++value) {
            ASSERT_MSG(blend[alpha][value] == (value * alpha + 0x8) / 0xf,
                       "g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf");
            // Rows 15 down to 8 hold what rows 0 to 7 leave over: value 255 gives 119 in row 7 and
            // 136 in row 8.
            ASSERT_MSG(blend[0xf - alpha][value] == value - blend[alpha][value],
                       "g_alphaBlendTable[0xf - alpha][value] == value - "
                       "g_alphaBlendTable[alpha][value]");
        }
    }
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        ASSERT_MSG(expand[alpha] == 0x11000000 * alpha,
                   "g_alphaExpandTable[alpha] == 0x11000000 * alpha");
}

void ImgAlphaSelfCheck() {
    IImgAlphaCheckTables(g_alphaBlendTable, g_alphaExpandTable);
}
