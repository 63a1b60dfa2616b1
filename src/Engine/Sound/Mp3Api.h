// MP3 streams: finds the Layer III frames in a file's bytes in memory, keeps the bit
// reservoir and hands out one frame of 16-bit PCM per call. A stream lives inside its
// owner (no allocation of its own); reopening it restarts from the first frame.
#pragma once

#include "Engine/Sound/Mp3Decode.h"
#include "Engine/Sound/SndDevice.h"

#include <cstdint>

constexpr uint32_t MP3_RESERVOIR_BYTES = 8192;
constexpr uint32_t MP3_PCM_BYTES = 2 * 2 * 576 * 2;
constexpr uint32_t MP3_SEARCH_BYTES = 4096;

struct Mp3Header {
    uint32_t raw;
    uint32_t mpeg25; // 1 for MPEG-2.5
    uint32_t version; // 1 = MPEG-1
    uint32_t layer;
    uint32_t protection;
    uint32_t bitrateIndex;
    uint32_t rateIndex;
    uint32_t padding;
    uint32_t privateBit;
    uint32_t mode;
    uint32_t modeExt;
    uint32_t copyright;
    uint32_t original;
    uint32_t emphasis;
};

struct Mp3Stream {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t readPos;
    bool searchFromStart; // set by Mp3Open: the next decode starts at the first frame

    Mp3Header header;
    bool haveReference;
    uint32_t refVersion, refMpeg25, refLayer, refRateIndex;
    uint32_t headerBytes;
    uint32_t sideBytes;
    Mp3SideInfo side;
    uint32_t channels;
    uint32_t granules;
    uint32_t bitrate;
    uint32_t sampleRate;
    uint32_t frameBytes;
    uint32_t mainBytes;

    uint8_t reservoir[MP3_RESERVOIR_BYTES];
    uint32_t reservoirPos;
    uint32_t reservoirBitPos;

    int16_t pcm[MP3_PCM_BYTES / 2];
    uint32_t pcmBytes;
    uint32_t pcmDelivered;

    Mp3DecodeState decode;
};

void Mp3Startup();
void Mp3Shutdown();
// Finds the first frame; false when there is none within the search window. Fills
// `format` (when given) with the stream's 16-bit PCM format.
bool Mp3Open(Mp3Stream* mp, const void* data, uint32_t bytes, SndWaveFormat* format);
// Decodes the next frame into *dstPtr: 1 when PCM was copied (pointer advanced, byte
// count reduced), 0 at the end or when the frame gave no PCM, -2 when the frame's PCM
// does not fit (that frame is dropped).
int Mp3Decode(Mp3Stream* mp, uint8_t** dstPtr, uint32_t* dstBytes);
// PCM bytes of one frame.
uint32_t Mp3GetFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample);
