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
// Rows: MPEG-1 44.1, 48, 32 kHz; MPEG-2 22.05, 24, 16 kHz; MPEG-2.5 11.025 and
// 12 kHz (the 22.05 kHz bands), MPEG-2.5 8 kHz.
constexpr uint32_t MP3_BAND_ROWS = 8;
extern const uint16_t s_mp3BandsLong[MP3_BAND_ROWS][23];
extern const uint16_t s_mp3BandsShort[MP3_BAND_ROWS][14];
