/*
 * Walks MP3 data held in memory and turns each Layer III frame into 16-bit PCM. Mp3Startup has to
 * build the decoder's tables before Mp3Open or Mp3Decode runs. Mp3Open clears the stream and reads
 * the first header to learn the format. Mp3Decode then finds a frame, appends its main data to the
 * reservoir, since a frame's audio may begin in earlier frames' bytes, and hands the joined bits
 * to Mp3DecodeFrame. The stream keeps the caller's data pointer, so that memory must outlive it.
 */
#include "Engine/Sound/Mp3Api.h"

#include "Base/Rtl/Err.h"

#include <cstring>

namespace {

bool s_mp3Started;

// Layer III bitrates in kbit/s: MPEG-1, then MPEG-2 and 2.5.
constexpr uint16_t s_mp3Bitrates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t s_mp3Rates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
// Past this the reservoir's newest half moves to its start.
constexpr uint32_t MP3_RESERVOIR_LIMIT = 8187;

// Cuts the 32 header bits into fields without judging them; IMp3FindFrame rejects bad values. The
// version bit next to the sync is inverted, so mpeg25 is 1 when that bit is clear.
void IMp3SplitHeader(uint32_t raw, Mp3Header* h) {
    h->raw = raw;
    h->mpeg25 = ((raw >> 20) & 1) ^ 1;
    h->version = (raw >> 19) & 1;
    h->layer = (raw >> 17) & 3;
    h->protection = (raw >> 16) & 1;
    h->bitrateIndex = (raw >> 12) & 15;
    h->rateIndex = (raw >> 10) & 3;
    h->padding = (raw >> 9) & 1;
    h->privateBit = (raw >> 8) & 1;
    h->mode = (raw >> 6) & 3;
    h->modeExt = (raw >> 4) & 3;
    h->copyright = (raw >> 3) & 1;
    h->original = (raw >> 2) & 1;
    h->emphasis = raw & 3;
}

// Finds the next frame from `start` and reads its header and side information.
bool IMp3FindFrame(Mp3Stream* mp, uint32_t start) {
    uint32_t pos = start, last = 0, got = 0;
    for (;;) {
        if (pos >= mp->bytes)
            return false;
        last = last << 8 | mp->data[pos++];
        if (pos - start > MP3_SEARCH_BYTES)
            return false;
        // The window slides one byte at a time, so a rejected candidate costs a single byte. Four
        // bytes must be in before the 11 sync bits are tested.
        if (++got < 4 || (last & 0xFFE00000u) != 0xFFE00000u)
            continue;
        Mp3Header h;
        IMp3SplitHeader(last, &h);
        // Layer III only; the reserved version (MPEG-2.5 bit with the MPEG-1 bit) has
        // no rate table.
        if (h.bitrateIndex == 15 || h.rateIndex == 3 || h.layer != 1 || (h.mpeg25 && h.version))
            continue;
        // Once a header is accepted, version and sample rate are fixed for the stream, which
        // filters out sync patterns occurring inside audio data. Bitrate and channel mode may
        // still change between frames.
        if (mp->haveReference && (h.version != mp->refVersion || h.mpeg25 != mp->refMpeg25 ||
                                  h.rateIndex != mp->refRateIndex))
            continue;
        if (!mp->haveReference) {
            mp->haveReference = true;
            mp->refVersion = h.version;
            mp->refMpeg25 = h.mpeg25;
            mp->refLayer = h.layer;
            mp->refRateIndex = h.rateIndex;
        }
        mp->header = h;
        mp->headerBytes = h.protection ? 4 : 6;
        if (!h.protection)
            pos += 2; // the CRC is not checked
        bool mpeg1 = h.version == 1;
        mp->channels = h.mode == 3 ? 1 : 2;
        mp->granules = mpeg1 ? 2 : 1;
        mp->sideBytes = mpeg1 ? (mp->channels == 1 ? 17 : 32) : (mp->channels == 1 ? 9 : 17);
        // Skipping the CRC can carry pos past the end; without the first test the unsigned
        // subtraction would wrap.
        if (pos > mp->bytes || mp->bytes - pos < mp->sideBytes)
            return false;
        Mp3ParseSideInfo(&mp->side, mp->data + pos, mp->sideBytes, mpeg1, mp->channels);
        pos += mp->sideBytes;
        mp->bitrate = uint32_t(s_mp3Bitrates[mpeg1 ? 0 : 1][h.bitrateIndex]) * 1000;
        mp->sampleRate = s_mp3Rates[mpeg1 ? 0 : h.mpeg25 ? 2 : 1][h.rateIndex];
        mp->frameBytes = mp->bitrate * (mpeg1 ? 144 : 72) / mp->sampleRate;
        // MPEG-1 stereo at 128 kbit/s and 44,100 Hz: 128000 * 144 / 44100 gives 417 bytes, less 4
        // header and 32 side bytes leaves 381, or 382 with padding. Bitrate index 0 gives a frame
        // size of 0, so the signed result goes negative and is clamped.
        int32_t main = int32_t(mp->frameBytes + h.padding) - int32_t(mp->headerBytes + mp->sideBytes);
        mp->mainBytes = main > 0 ? uint32_t(main) : 0;
        mp->readPos = pos;
        return true;
    }
}

} // namespace

void Mp3Startup() {
    if (s_mp3Started)
        return;
    Mp3BuildTables();
    s_mp3Started = true;
}

void Mp3Shutdown() {
    Mp3FreeTables();
    s_mp3Started = false;
}

bool Mp3Open(Mp3Stream* mp, const void* data, uint32_t bytes, SndWaveFormat* format) {
    ASSERT(s_mp3Started);
    std::memset(mp, 0, sizeof(*mp));
    mp->data = static_cast<const uint8_t*>(data);
    mp->bytes = data ? bytes : 0;
    if (!IMp3FindFrame(mp, 0))
        return false;
    // The search moved readPos past the first header and side information; this flag makes the
    // first Mp3Decode parse that frame again from byte 0, so its audio isn't skipped.
    mp->searchFromStart = true;
    if (format) {
        format->formatTag = SND_WAVE_FORMAT_PCM;
        format->channels = uint16_t(mp->channels);
        format->samplesPerSec = mp->sampleRate;
        format->avgBytesPerSec = mp->channels * mp->sampleRate * 2;
        format->blockAlign = uint16_t(mp->channels * 2);
        format->bitsPerSample = 16;
        format->extraBytes = 0;
    }
    return true;
}

int Mp3Decode(Mp3Stream* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    uint32_t start = mp->searchFromStart ? 0 : mp->readPos;
    mp->searchFromStart = false;
    if (!IMp3FindFrame(mp, start))
        return 0;
    // The largest main data is 1428 bytes (160 kbit/s at 8 kHz, mono, padded), so the move happens
    // with reservoirPos at 6760 or more and keeps at least 2664 earlier bytes. A frame reaches
    // back at most 511, the largest 9-bit mainDataBegin.
    if (mp->reservoirPos + mp->mainBytes > MP3_RESERVOIR_LIMIT) {
        std::memmove(mp->reservoir, mp->reservoir + MP3_RESERVOIR_BYTES / 2, MP3_RESERVOIR_BYTES / 2);
        mp->reservoirPos -= MP3_RESERVOIR_BYTES / 2;
        mp->reservoirBitPos =
            mp->reservoirBitPos > MP3_RESERVOIR_BYTES * 4 ? mp->reservoirBitPos - MP3_RESERVOIR_BYTES * 4 : 0;
    }
    uint32_t frameStart = mp->reservoirPos;
    uint32_t available = mp->bytes - mp->readPos;
    uint32_t take = mp->mainBytes < available ? mp->mainBytes : available;
    std::memcpy(mp->reservoir + frameStart, mp->data + mp->readPos, take);
    std::memset(mp->reservoir + frameStart + take, 0, mp->mainBytes - take);
    mp->readPos += take;
    mp->reservoirPos += mp->mainBytes;
    mp->pcmBytes = mp->pcmDelivered = 0;
    if (mp->side.mainDataBegin > frameStart)
        return 0; // the frame's audio began before the data we have
    Mp3Bits bits;
    Mp3BitsInit(&bits, mp->reservoir, mp->reservoirPos);
    bits.bitPos = (frameStart - mp->side.mainDataBegin) * 8;
    Mp3FrameParams params;
    params.mpeg1 = mp->header.version == 1;
    params.channels = mp->channels;
    // MPEG-2.5 reads the bands as its encoders write them: at 11.025 and 12 kHz the
    // 22.05 kHz bands, at 8 kHz a row of its own.
    params.rateRow = params.mpeg1               ? mp->header.rateIndex
                     : !mp->header.mpeg25       ? 3 + mp->header.rateIndex
                     : mp->header.rateIndex < 2 ? 6
                                                : 7;
    params.mode = mp->header.mode;
    params.modeExt = mp->header.modeExt;
    mp->pcmBytes = Mp3DecodeFrame(&mp->decode, params, mp->side, &bits, mp->pcm);
    mp->reservoirBitPos = bits.bitPos;
    // Tested after decoding, so the overlap and filter history have moved on even when the PCM is
    // not copied.
    if (mp->pcmBytes > *dstBytes)
        return -2;
    std::memcpy(*dstPtr, mp->pcm, mp->pcmBytes);
    *dstPtr += mp->pcmBytes;
    *dstBytes -= mp->pcmBytes;
    mp->pcmDelivered = mp->pcmBytes;
    return 1;
}

uint32_t Mp3GetFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    // Rates under 32,000 Hz carry one granule of 576 samples, the others two; 44,100 Hz stereo
    // gives 1152 * 2 * 2 = 4608 bytes.
    return (sampleRate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
