// The fixed data of Layer III decoding (Mp3Tables.cpp).
#pragma once

#include <cstdint>

// Code words of one Huffman table: (length << 24 | code) per value, x-major over a
// dim x dim square (dim 0: a count1 table of 16 quadruples).
struct Mp3CodeTable {
    const uint32_t* codes;
    uint32_t dim;
};

// Tables 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24 in that order.
extern const Mp3CodeTable s_mp3PairTables[15];
extern const Mp3CodeTable s_mp3QuadTables[2];
extern const int32_t s_mp3WindowTaps[17][16];
extern const uint16_t s_mp3BandsLong[7][23];
extern const uint16_t s_mp3BandsShort[7][14];
