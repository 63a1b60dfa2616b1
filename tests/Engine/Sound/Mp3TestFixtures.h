// The lame-encoded test streams (Mp3Fixtures.inc), some with an outside decoder's PCM,
// and a whole-stream decode helper.
#pragma once

#include "Engine/Sound/Mp3Api.h"

#include <cstdint>
#include <vector>

struct Mp3TestFixture {
    const char* name;
    const uint8_t* data;
    uint32_t bytes;
    uint32_t rate;
    uint32_t channels;
    // The PCM an outside decoder (libmpg123) makes of the stream, where the generator
    // keeps it (the 8 kHz streams); else null.
    const int16_t* peerPcm;
    uint32_t peerSamples;
};

extern const Mp3TestFixture g_mp3TestFixtures[];
extern const uint32_t g_mp3TestFixtureCount;
const Mp3TestFixture& Mp3TestFixtureNamed(const char* name);

// Every frame's PCM, in order; `frames` counts the calls that returned 1.
std::vector<int16_t> Mp3TestDecodeAll(Mp3Stream* mp, const uint8_t* data, uint32_t bytes,
                                      uint32_t* frames = nullptr);
