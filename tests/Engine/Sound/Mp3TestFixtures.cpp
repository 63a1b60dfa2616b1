/*
 * Builds the table of MP3 test streams from the arrays in Mp3Fixtures.inc and decodes a whole
 * stream into one vector of samples. A test picks a stream by name, then passes its data and byte
 * count to the decode helper.
 */
#include "Mp3TestFixtures.h"

#include <cstring>
#include <gtest/gtest.h>

#include "Mp3Fixtures.inc"

#define MP3_FIXTURE(name, rate, channels) {#name, s_mp3Fixture##name, sizeof(s_mp3Fixture##name), rate, channels, nullptr, 0}
#define MP3_FIXTURE_PCM(name, rate, channels)                                                       \
    {#name, s_mp3Fixture##name, sizeof(s_mp3Fixture##name), rate, channels, s_mp3PeerPcm##name,  \
     sizeof(s_mp3PeerPcm##name) / sizeof(int16_t)}
const Mp3TestFixture g_mp3TestFixtures[] = {
    MP3_FIXTURE(Mono44Cbr, 44100, 1),      MP3_FIXTURE(Joint44Cbr, 44100, 2),
    MP3_FIXTURE(Stereo48Cbr, 48000, 2),    MP3_FIXTURE(Joint32Cbr, 32000, 2),
    MP3_FIXTURE(Joint44Vbr, 44100, 2),     MP3_FIXTURE(Mono44Crc, 44100, 1),
    MP3_FIXTURE(Joint22Cbr, 22050, 2),     MP3_FIXTURE(Mono24Cbr, 24000, 1),
    MP3_FIXTURE(Stereo16Vbr, 16000, 2),    MP3_FIXTURE(Mono12Cbr, 12000, 1),
    MP3_FIXTURE(Joint11Cbr, 11025, 2),     MP3_FIXTURE_PCM(Mono8Cbr, 8000, 1),
    MP3_FIXTURE_PCM(Joint8Cbr, 8000, 2),   MP3_FIXTURE(Loud44Cbr, 44100, 1),
};
#undef MP3_FIXTURE_PCM
#undef MP3_FIXTURE
const uint32_t g_mp3TestFixtureCount = sizeof(g_mp3TestFixtures) / sizeof(g_mp3TestFixtures[0]);

const Mp3TestFixture& Mp3TestFixtureNamed(const char* name) {
    for (uint32_t i = 0; i < g_mp3TestFixtureCount; ++i)
        if (!std::strcmp(g_mp3TestFixtures[i].name, name))
            return g_mp3TestFixtures[i];
    // The failure is non-fatal, so the function still has to return something: the first entry
    // keeps the reference valid.
    ADD_FAILURE() << "no fixture " << name;
    return g_mp3TestFixtures[0];
}

std::vector<int16_t> Mp3TestDecodeAll(Mp3Stream* mp, const uint8_t* data, uint32_t bytes,
                                      uint32_t* frames) {
    std::vector<int16_t> pcm;
    if (frames)
        *frames = 0;
    if (!Mp3Open(mp, data, bytes, nullptr))
        return pcm;
    for (;;) {
        uint8_t buffer[MP3_PCM_BYTES];
        uint8_t* dst = buffer;
        uint32_t room = sizeof(buffer);
        int result = Mp3Decode(mp, &dst, &room);
        // Any result but 1 ends the loop, and the samples gathered so far are returned.
        if (result != 1)
            break;
        if (frames)
            ++*frames;
        // Mp3Decode moves dst past what it wrote, so its distance from buffer is this call's byte
        // count; half of that is the number of 16-bit samples, counted over all channels.
        size_t n = size_t(dst - buffer) / 2;
        size_t at = pcm.size();
        pcm.resize(at + n);
        std::memcpy(pcm.data() + at, buffer, n * 2);
    }
    return pcm;
}
