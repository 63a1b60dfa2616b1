// Layer III audio decoding of one frame: side information, scale factors, Huffman
// data, requantisation, joint stereo, alias reduction, inverse MDCT with overlap and
// the polyphase synthesis to 16-bit PCM. The frame layer (Mp3Api) finds the frames
// and keeps the bit reservoir; everything here works on one frame's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// One bounds-checked bit reader over a byte range: reads past the end give zero
// bits and never touch memory outside the range.
struct Mp3Bits {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t bitPos;
};

void Mp3BitsInit(Mp3Bits* bits, const uint8_t* data, uint32_t bytes);
// Up to 24 bits, most significant first.
uint32_t Mp3BitsGet(Mp3Bits* bits, uint32_t count);

struct Mp3GranuleInfo {
    uint32_t part23Length;
    uint32_t bigValues;
    uint32_t globalGain;
    uint32_t scalefacCompress;
    uint32_t windowSwitching;
    uint32_t blockType;
    uint32_t mixedBlock;
    uint32_t tableSelect[3];
    uint32_t subblockGain[3];
    uint32_t region0Count;
    uint32_t region1Count;
    uint32_t preflag;
    uint32_t scalefacScale;
    uint32_t count1Table;
};

struct Mp3SideInfo {
    uint32_t mainDataBegin;
    uint32_t privateBits;
    uint32_t scfsi[2];
    Mp3GranuleInfo gr[2][2]; // [granule][channel]
};

// What the decoding needs of the frame header.
struct Mp3FrameParams {
    bool mpeg1;
    uint32_t channels; // 1 or 2
    // Band table row: 0..2 MPEG-1, 3..5 MPEG-2; MPEG-2.5 6 (11.025, 12 kHz), 7 (8 kHz).
    uint32_t rateRow;
    uint32_t mode;    // 1 = joint stereo
    uint32_t modeExt; // bit 1 middle/side, bit 0 intensity
};

// Decoder state per channel, carried from granule to granule.
struct Mp3ChannelState {
    float overlap[32][18];
    float history[2][1024]; // the synthesis input, written twice so reads never wrap
    uint32_t historyPos;
};

struct Mp3DecodeState {
    int32_t scalefacLong[2][22]; // [channel][band]
    int32_t scalefacShort[2][13][3];
    Mp3ChannelState channel[2];
};

// Side information of `sideBytes` bytes (17/32 for MPEG-1, 9/17 otherwise).
void Mp3ParseSideInfo(Mp3SideInfo* si, const uint8_t* data, uint32_t sideBytes, bool mpeg1,
                      uint32_t channels);

// Decodes the granules of one frame from its main data (the bit reader stands at the
// frame's first audio bit) into interleaved 16-bit PCM: 576 x channels samples per
// granule. Returns the number of bytes written.
uint32_t Mp3DecodeFrame(Mp3DecodeState* state, const Mp3FrameParams& params, const Mp3SideInfo& si,
                        Mp3Bits* bits, int16_t* pcm);

// Decoder-internal steps, exposed to the tests that check them against a float model.
bool Mp3TablesReady();
void Mp3BuildTables();
void Mp3FreeTables();
// Huffman value pair of table 1..31 (x, y before linbits and signs); false for tables
// without codes (0, 4, 14).
bool Mp3HuffmanPair(uint32_t table, Mp3Bits* bits, uint32_t* x, uint32_t* y);
// Joint stereo of one granule on requantised values.
void Mp3JointStereo(float xr[2][576], const Mp3FrameParams& params, const Mp3GranuleInfo& right,
                    const int32_t scalefacLong[22], const int32_t scalefacShort[13][3],
                    uint32_t nonzeroRight, uint32_t nonzeroLeft);
// Alias reduction butterflies over subbands [1, subbands); none for block type 2.
void Mp3AliasReduce(float xr[576], const Mp3GranuleInfo& gi, uint32_t subbands);
// Inverse MDCT, windowing and overlap-add of 18 subband values of one subband.
void Mp3ImdctLong(const float in[18], float overlap[18], float out[18], uint32_t blockType);
void Mp3ImdctShort(const float in[18], float overlap[18], float out[18]);
// One time slot: 32 subband samples to 32 PCM samples written at pcm[0], pcm[stride], ...
void Mp3Synthesize(Mp3ChannelState* ch, const float in[32], int16_t* pcm, uint32_t stride);
// The forms of the hot loops: 0 portable, 1 SSE2, 2 AVX2 for the window (more than the
// build and the machine run gives what they run; the tables start at the most). Every
// form matches the portable one bit for bit. Returns the previous level.
uint32_t Mp3SetVectorLevel(uint32_t level);
// The float model of the synthesis (direct sums of the standard's formulas).
void Mp3SynthesizeReference(float history[1024], const float in[32], float out[32]);
// Band boundaries of a band table row: long 23 values, short 14.
const uint16_t* Mp3BandsLong(uint32_t rateRow);
const uint16_t* Mp3BandsShort(uint32_t rateRow);
