// The channel-precision table: every widening and narrowing of a 4-, 5-, 6- or 8-bit
// channel value goes through it, so that all image code rounds alike.
#pragma once

#include <cstdint>

constexpr uint32_t IMG_PREC_ENTRIES = 1104;
extern const uint32_t g_imgPrecTable[IMG_PREC_ENTRIES];

// First entry of the sub-table that turns an s-bit value into a d-bit one; only the
// twelve stored pairs compile.
template <uint32_t d, uint32_t s>
constexpr uint32_t IMG_PREC_OFFSET = [] {
    constexpr uint32_t pairs[12][3] = {{5, 4, 0},   {6, 4, 16},  {8, 4, 32},  {4, 5, 48},
                                       {6, 5, 80},  {8, 5, 112}, {4, 6, 144}, {5, 6, 208},
                                       {8, 6, 272}, {4, 8, 336}, {5, 8, 592}, {6, 8, 848}};
    for (const auto& pair : pairs) {
        if (pair[0] == d && pair[1] == s)
            return pair[2];
    }
    throw "no such precision table";
}();

// s-bit a widened to d bits by bit replication: (a << (d - s)) | (a >> (2s - d)).
#define EQ_UP(d, s, a) (g_imgPrecTable[IMG_PREC_OFFSET<d, s> + (a)])
// s-bit a narrowed to d bits: (a - (a >> d) + 2^(s - d - 1)) >> (s - d).
#define EQ_DN(d, s, a) (g_imgPrecTable[IMG_PREC_OFFSET<d, s> + (a)])

// The rules the table stores.
constexpr uint32_t ImgPrecRuleUp(uint32_t d, uint32_t s, uint32_t a) {
    return (a << (d - s)) | (a >> (2 * s - d));
}
constexpr uint32_t ImgPrecRuleDown(uint32_t d, uint32_t s, uint32_t a) {
    return (a - (a >> d) + (1u << (s - d - 1))) >> (s - d);
}

// Checks every stored entry against its rule; a mismatch asserts with the text of
// its sub-table. Run once from the image library's start-up list.
void ImgPrecSelfCheck();
// The same over any table of IMG_PREC_ENTRIES entries (for the tests).
void IImgPrecCheckTable(const uint32_t* table);
