// The precision table's start-up check: the table is stored data, so a wrong entry
// (a bad edit, a damaged build) is caught before any image is converted.
#include "Engine/Gr/Img/ImgPrec.h"

#include "Base/Rtl/Err.h"

namespace {

// One sub-table: 2^s entries from offset on, turning s-bit values into d-bit ones. text is the
// assert message, which names the pair but not the failing entry.
struct ImgPrecSubTable {
    uint32_t d, s, offset;
    const char* text;
};

// The rows cover the table without gaps: 3 x 16 + 3 x 32 + 3 x 64 + 3 x 256 = 1104 entries. A pair
// left out here would go unchecked.
const ImgPrecSubTable s_precSubTables[] = {
    {5, 4, IMG_PREC_OFFSET<5, 4>, "g_imgPrecTable[offset] == EQ_UP(5, 4, a)"},
    {6, 4, IMG_PREC_OFFSET<6, 4>, "g_imgPrecTable[offset] == EQ_UP(6, 4, a)"},
    {8, 4, IMG_PREC_OFFSET<8, 4>, "g_imgPrecTable[offset] == EQ_UP(8, 4, a)"},
    {4, 5, IMG_PREC_OFFSET<4, 5>, "g_imgPrecTable[offset] == EQ_DN(4, 5, a)"},
    {6, 5, IMG_PREC_OFFSET<6, 5>, "g_imgPrecTable[offset] == EQ_UP(6, 5, a)"},
    {8, 5, IMG_PREC_OFFSET<8, 5>, "g_imgPrecTable[offset] == EQ_UP(8, 5, a)"},
    {4, 6, IMG_PREC_OFFSET<4, 6>, "g_imgPrecTable[offset] == EQ_DN(4, 6, a)"},
    {5, 6, IMG_PREC_OFFSET<5, 6>, "g_imgPrecTable[offset] == EQ_DN(5, 6, a)"},
    {8, 6, IMG_PREC_OFFSET<8, 6>, "g_imgPrecTable[offset] == EQ_UP(8, 6, a)"},
    {4, 8, IMG_PREC_OFFSET<4, 8>, "g_imgPrecTable[offset] == EQ_DN(4, 8, a)"},
    {5, 8, IMG_PREC_OFFSET<5, 8>, "g_imgPrecTable[offset] == EQ_DN(5, 8, a)"},
    {6, 8, IMG_PREC_OFFSET<6, 8>, "g_imgPrecTable[offset] == EQ_DN(6, 8, a)"},
};

} // namespace

void IImgPrecCheckTable(const uint32_t* table) {
    for (const ImgPrecSubTable& sub : s_precSubTables) {
        for (uint32_t a = 0; a < (1u << sub.s); ++a) {
            // Widening 17 from 5 to 8 bits gives 136 | 4 = 140; narrowing 200 from 8 to 5 bits
            // gives (200 - 6 + 4) >> 3 = 24.
            uint32_t rule =
                sub.d > sub.s ? ImgPrecRuleUp(sub.d, sub.s, a) : ImgPrecRuleDown(sub.d, sub.s, a);
            ASSERT_MSG(table[sub.offset + a] == rule, sub.text);
        }
    }
}

void ImgPrecSelfCheck() {
    IImgPrecCheckTable(g_imgPrecTable);
}
