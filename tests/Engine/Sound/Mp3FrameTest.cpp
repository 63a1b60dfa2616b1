// Frames written bit by bit: whole frames with mixed blocks and intensity stereo against a
// float model of this decoder's rules, big_values at and past the granule's end, and the
// reservoir's move at its limit.
#include "Engine/Sound/Mp3Tables.h"
#include "Mp3TestFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr double MP3T_PI = 3.14159265358979323846;

struct Mp3TestBits {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    void Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (count % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (count % 8));
            ++count;
        }
    }
};

// One granule of one channel: lines of -1, 0 or 1 in stream order, coded with table 1
// up to 2 x bigValues and as count1 quadruples (table B) after that.
struct Mp3TestChannel {
    uint32_t blockType = 0; // 2 with window switching, else long
    uint32_t mixed = 0;
    uint32_t globalGain = 178;
    uint32_t scalefacCompress = 0;
    std::vector<std::pair<uint32_t, uint32_t>> scalefactors; // (value, width) in stream order
    int8_t lines[576] = {};
    uint32_t bigValues = 0;
};

struct Mp3TestFrame {
    bool mpeg1 = true;
    uint32_t bitrateIndex = 14;
    uint32_t rateIndex = 1;
    uint32_t padding = 0;
    uint32_t crc = 0;
    uint32_t channels = 1;
    uint32_t modeExt = 0; // bit 0 intensity, bit 1 middle/side
    uint32_t mainDataBegin = 0;
    Mp3TestChannel gr[2][2];
};

uint32_t Mp3TestFrameBytes(const Mp3TestFrame& f) {
    static constexpr uint32_t rates1[3] = {44100, 48000, 32000}, rates2[3] = {22050, 24000, 16000};
    static constexpr uint32_t kbit1[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                           112, 128, 160, 192, 224, 256, 320};
    static constexpr uint32_t kbit2[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                           64, 80, 96, 112, 128, 144, 160};
    return f.mpeg1 ? 144 * kbit1[f.bitrateIndex] * 1000 / rates1[f.rateIndex] + f.padding
                   : 72 * kbit2[f.bitrateIndex] * 1000 / rates2[f.rateIndex] + f.padding;
}

uint32_t Mp3TestSideBytes(const Mp3TestFrame& f) {
    return f.mpeg1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
}

void Mp3TestPutCode(Mp3TestBits* bits, uint32_t code) {
    bits->Put(code & 0xFFFFFF, code >> 24);
}

// Scale factors and Huffman data of one granule and channel.
void Mp3TestPutAudio(Mp3TestBits* bits, const Mp3TestChannel& c) {
    for (auto [value, width] : c.scalefactors)
        bits->Put(value, width);
    uint32_t bigEnd = c.bigValues * 2 > 576 ? 576 : c.bigValues * 2;
    auto sign = [&](int8_t v) {
        if (v)
            bits->Put(v < 0, 1);
    };
    for (uint32_t i = 0; i < bigEnd; i += 2) {
        Mp3TestPutCode(bits,
                       s_mp3PairTables[0].codes[(c.lines[i] != 0) * 2 + (c.lines[i + 1] != 0)]);
        sign(c.lines[i]);
        sign(c.lines[i + 1]);
    }
    uint32_t last = 0;
    for (uint32_t i = bigEnd; i < 576; ++i)
        if (c.lines[i])
            last = i + 1;
    for (uint32_t i = bigEnd; i < last; i += 4) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k)
            v = v << 1 | (i + k < 576 && c.lines[i + k] != 0);
        Mp3TestPutCode(bits, s_mp3QuadTables[1].codes[v]);
        for (uint32_t k = 0; k < 4 && i + k < 576; ++k)
            sign(c.lines[i + k]);
    }
}

// A stream of the frames; each frame's audio starts mainDataBegin bytes before its own
// main data, in the main data of the frames before it.
std::vector<uint8_t> Mp3TestStream(const std::vector<Mp3TestFrame>& frames) {
    std::vector<uint32_t> mainBytes;
    uint32_t total = 0;
    for (const Mp3TestFrame& f : frames) {
        mainBytes.push_back(Mp3TestFrameBytes(f) - 4 - 2 * f.crc - Mp3TestSideBytes(f));
        total += mainBytes.back();
    }
    std::vector<uint8_t> mainData(total, 0);
    std::vector<std::vector<uint8_t>> sides;
    uint32_t at = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        const Mp3TestFrame& f = frames[n];
        Mp3TestBits audio;
        uint32_t lengths[2][2] = {};
        for (uint32_t gr = 0; gr < (f.mpeg1 ? 2u : 1u); ++gr)
            for (uint32_t ch = 0; ch < f.channels; ++ch) {
                uint32_t before = audio.count;
                Mp3TestPutAudio(&audio, f.gr[gr][ch]);
                lengths[gr][ch] = audio.count - before;
            }
        EXPECT_LE(f.mainDataBegin, at);
        EXPECT_LE(audio.bytes.size(), f.mainDataBegin + mainBytes[n]);
        if (!audio.bytes.empty())
            std::memcpy(mainData.data() + at - f.mainDataBegin, audio.bytes.data(),
                        audio.bytes.size());
        at += mainBytes[n];
        Mp3TestBits side;
        side.Put(f.mainDataBegin, f.mpeg1 ? 9 : 8);
        side.Put(0, f.mpeg1 ? (f.channels == 1 ? 5 : 3) : f.channels);
        if (f.mpeg1)
            side.Put(0, 4 * f.channels);
        for (uint32_t gr = 0; gr < (f.mpeg1 ? 2u : 1u); ++gr)
            for (uint32_t ch = 0; ch < f.channels; ++ch) {
                const Mp3TestChannel& c = f.gr[gr][ch];
                side.Put(lengths[gr][ch], 12);
                side.Put(c.bigValues, 9);
                side.Put(c.globalGain, 8);
                side.Put(c.scalefacCompress, f.mpeg1 ? 4 : 9);
                side.Put(c.blockType != 0, 1);
                if (c.blockType) {
                    side.Put(c.blockType, 2);
                    side.Put(c.mixed, 1);
                    side.Put(1, 5), side.Put(1, 5);
                    side.Put(0, 9); // subblock gains
                } else {
                    side.Put(1, 5), side.Put(1, 5), side.Put(1, 5);
                    side.Put(7, 4), side.Put(7, 3);
                }
                side.Put(0, f.mpeg1 ? 2 : 1); // preflag (MPEG-1), scalefac_scale
                side.Put(1, 1);               // count1 table B
            }
        sides.push_back(side.bytes);
    }
    std::vector<uint8_t> stream;
    at = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        const Mp3TestFrame& f = frames[n];
        Mp3TestBits head;
        head.Put(0xFFF, 12);
        head.Put(f.mpeg1, 1);
        head.Put(1, 2); // Layer III
        head.Put(!f.crc, 1);
        head.Put(f.bitrateIndex, 4);
        head.Put(f.rateIndex, 2);
        head.Put(f.padding, 1);
        head.Put(0, 1);
        head.Put(f.channels == 1 ? 3 : 1, 2); // mono or joint stereo
        head.Put(f.modeExt, 2);
        head.Put(0, 4);
        stream.insert(stream.end(), head.bytes.begin(), head.bytes.end());
        stream.insert(stream.end(), 2 * f.crc, 0);
        stream.insert(stream.end(), sides[n].begin(), sides[n].end());
        stream.insert(stream.end(), mainData.begin() + at, mainData.begin() + at + mainBytes[n]);
        at += mainBytes[n];
    }
    return stream;
}

void Mp3TestRandomLines(std::mt19937* gen, int8_t lines[576]) {
    std::uniform_int_distribution<int> dist(-1, 1);
    for (uint32_t i = 0; i < 576; ++i)
        lines[i] = int8_t(dist(*gen));
}

// The float model of this decoder's rules on the frames above: no scale factors on the
// coded channel, so each line is +-2^((gain - 210) / 4); intensity positions from the
// right channel's scale factors (7 untouched, and above 7 in MPEG-1); no butterflies on
// short or mixed blocks; the transforms by their sums; the synthesis model.
struct Mp3TestModel {
    double overlap[2][32][18] = {};
    float history[2][1024] = {};

    void Granule(const Mp3TestFrame& f, uint32_t gr, std::vector<float> out[2]) {
        uint32_t row = f.mpeg1 ? f.rateIndex : 3 + f.rateIndex;
        const uint16_t* bandsLong = Mp3BandsLong(row);
        const uint16_t* bandsShort = Mp3BandsShort(row);
        double xr[2][576] = {};
        for (uint32_t ch = 0; ch < f.channels; ++ch) {
            const Mp3TestChannel& c = f.gr[gr][ch];
            for (uint32_t i = 0; i < 576; ++i)
                xr[ch][i] = c.lines[i] * std::exp2((double(c.globalGain) - 210) / 4);
        }
        if (f.channels == 2 && (f.modeExt & 1))
            Intensity(f, f.gr[gr][1], bandsLong, xr);
        for (uint32_t ch = 0; ch < f.channels; ++ch) {
            const Mp3TestChannel& c = f.gr[gr][ch];
            if (!c.blockType) {
                static constexpr double ci[8] = {-0.6,   -0.535, -0.33,   -0.185,
                                                 -0.095, -0.041, -0.0142, -0.0037};
                for (uint32_t sb = 1; sb < 32; ++sb)
                    for (uint32_t i = 0; i < 8; ++i) {
                        double cs = 1 / std::sqrt(1 + ci[i] * ci[i]), ca = ci[i] * cs;
                        double lo = xr[ch][18 * sb - 1 - i], hi = xr[ch][18 * sb + i];
                        xr[ch][18 * sb - 1 - i] = lo * cs - hi * ca;
                        xr[ch][18 * sb + i] = hi * cs + lo * ca;
                    }
            }
            // Short lines by window and frequency.
            double shortLines[3][192] = {};
            for (uint32_t sfb = 0; sfb < 13; ++sfb) {
                uint32_t width = bandsShort[sfb + 1] - bandsShort[sfb];
                for (uint32_t w = 0; w < 3; ++w)
                    for (uint32_t k = 0; k < width; ++k)
                        shortLines[w][bandsShort[sfb] + k] =
                            xr[ch][3 * bandsShort[sfb] + w * width + k];
            }
            float slots[18][32];
            for (uint32_t sb = 0; sb < 32; ++sb) {
                double z[36] = {};
                if (!c.blockType || (c.mixed && sb < 2)) {
                    for (uint32_t i = 0; i < 36; ++i) {
                        double s = 0;
                        for (uint32_t k = 0; k < 18; ++k)
                            s += xr[ch][18 * sb + k] *
                                 std::cos(MP3T_PI / 72 * (2 * i + 19) * (2 * k + 1));
                        z[i] = s * std::sin(MP3T_PI / 36 * (i + 0.5));
                    }
                } else {
                    for (uint32_t w = 0; w < 3; ++w)
                        for (uint32_t i = 0; i < 12; ++i) {
                            double s = 0;
                            for (uint32_t k = 0; k < 6; ++k)
                                s += shortLines[w][6 * sb + k] *
                                     std::cos(MP3T_PI / 24 * (2 * i + 7) * (2 * k + 1));
                            z[6 + 6 * w + i] += s * std::sin(MP3T_PI / 12 * (i + 0.5));
                        }
                }
                for (uint32_t t = 0; t < 18; ++t) {
                    double v = z[t] + overlap[ch][sb][t];
                    overlap[ch][sb][t] = z[t + 18];
                    slots[t][sb] = float((sb & t & 1) ? -v : v);
                }
            }
            for (uint32_t t = 0; t < 18; ++t) {
                float pcm[32];
                Mp3SynthesizeReference(history[ch], slots[t], pcm);
                out[ch].insert(out[ch].end(), pcm, pcm + 32);
            }
        }
    }

    static void Intensity(const Mp3TestFrame& f, const Mp3TestChannel& right,
                          const uint16_t* bandsLong, double xr[2][576]) {
        // Positions in band order: the right channel's scale factors, band 21 takes band 20's.
        uint32_t pos[22];
        for (uint32_t sfb = 0; sfb < 21; ++sfb)
            pos[sfb] = right.scalefactors[sfb].first;
        pos[21] = pos[20];
        for (uint32_t sfb = 0; sfb < 22; ++sfb) {
            uint32_t p = pos[sfb];
            double kl, kr;
            if (p == 7 || (f.mpeg1 && p > 7))
                continue;
            if (f.mpeg1) {
                double t = std::tan(p * MP3T_PI / 12);
                kl = p == 6 ? 1 : t / (1 + t);
                kr = p == 6 ? 0 : 1 / (1 + t);
            } else {
                double io = std::exp2(-(double(right.scalefacCompress & 1) + 1) / 4);
                kl = p & 1 ? std::pow(io, (p + 1) / 2) : 1;
                kr = p & 1 ? 1 : std::pow(io, p / 2);
            }
            for (uint32_t i = bandsLong[sfb]; i < bandsLong[sfb + 1]; ++i) {
                xr[1][i] = xr[0][i] * kr;
                xr[0][i] *= kl;
            }
        }
    }
};

// Decodes the stream with each form of the hot loops; each must match the model.
void Mp3TestAgainstModel(const std::vector<Mp3TestFrame>& frames) {
    std::vector<uint8_t> stream = Mp3TestStream(frames);
    Mp3TestModel model;
    std::vector<float> want[2];
    for (const Mp3TestFrame& f : frames)
        for (uint32_t gr = 0; gr < (f.mpeg1 ? 2u : 1u); ++gr)
            model.Granule(f, gr, want);
    uint32_t channels = frames[0].channels;
    auto mp = std::make_unique<Mp3Stream>();
    for (uint32_t level : {0u, 1u, 2u}) {
        SCOPED_TRACE(level);
        uint32_t was = Mp3SetVectorLevel(level);
        uint32_t decoded = 0;
        std::vector<int16_t> pcm =
            Mp3TestDecodeAll(mp.get(), stream.data(), uint32_t(stream.size()), &decoded);
        Mp3SetVectorLevel(was);
        ASSERT_EQ(decoded, frames.size());
        ASSERT_EQ(pcm.size(), want[0].size() * channels);
        int maxDiff = 0;
        double peak = 0;
        for (size_t s = 0; s < pcm.size(); ++s) {
            double r = std::nearbyint(double(want[s % channels][s / channels]) * 32768.0);
            r = r > 32767 ? 32767 : r < -32768 ? -32768 : r;
            int d = std::abs(int(pcm[s]) - int(r));
            maxDiff = d > maxDiff ? d : maxDiff;
            peak = std::fabs(r) > peak ? std::fabs(r) : peak;
        }
        EXPECT_LE(maxDiff, 1);
        EXPECT_GT(peak, 500.0); // the frames are not silent
    }
}

class Mp3Frames : public ::testing::Test {
protected:
    void SetUp() override { Mp3Startup(); }
    std::mt19937 m_gen{2027};
};

// Mixed blocks (long subbands 0 and 1, then short) take no butterflies at all; pure short
// and long granules around them carry their overlap.
TEST_F(Mp3Frames, MixedBlocksMatchTheModel) {
    struct Case {
        uint32_t blockType[4], mixed[4];
    };
    const Case cases[] = {
        {{2, 2, 0, 2}, {1, 1, 0, 0}},
        {{0, 2, 2, 0}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<Mp3TestFrame> frames(2);
        for (uint32_t g = 0; g < 4; ++g) {
            Mp3TestChannel& ch = frames[g / 2].gr[g % 2][0];
            ch.blockType = c.blockType[g], ch.mixed = c.mixed[g];
            ch.bigValues = g * 40; // pairs and quadruples both
            Mp3TestRandomLines(&m_gen, ch.lines);
        }
        SCOPED_TRACE(c.blockType[0] * 1000 + c.mixed[0] * 100 + c.blockType[1] * 10 + c.mixed[1]);
        Mp3TestAgainstModel(frames);
    }
}

// Intensity stereo with every position: 7 stays plain stereo in MPEG-1 and MPEG-2 (and
// above 7 in MPEG-1, where it is not legal); MPEG-2's 15 takes its ratio.
TEST_F(Mp3Frames, IntensityPositionsMatchTheModel) {
    struct Case {
        bool mpeg1;
        uint32_t scalefacCompress; // of the right channel
    };
    // MPEG-1 15: widths 4 and 3; MPEG-2 344/345: widths 4, 4, 4 with either scale.
    const Case cases[] = {{true, 15}, {false, 344}, {false, 345}};
    for (const Case& c : cases) {
        Mp3TestFrame f;
        f.mpeg1 = c.mpeg1;
        f.channels = 2;
        f.modeExt = 1;
        for (uint32_t gr = 0; gr < (c.mpeg1 ? 2u : 1u); ++gr) {
            Mp3TestRandomLines(&m_gen, f.gr[gr][0].lines);
            Mp3TestChannel& right = f.gr[gr][1];
            right.scalefacCompress = c.scalefacCompress;
            for (uint32_t sfb = 0; sfb < 21; ++sfb) {
                uint32_t width = c.mpeg1 ? (sfb < 11 ? 4 : 3) : 4;
                uint32_t pos = (sfb + 5 * gr) % (c.mpeg1 ? 8 : 16);
                if (c.mpeg1 && sfb == 3)
                    pos = 9;
                right.scalefactors.push_back({pos, width});
            }
        }
        SCOPED_TRACE(c.scalefacCompress);
        Mp3TestAgainstModel({f});
    }
}

// big_values counts pairs; past 288 the pairs would run beyond the granule's 576 lines
// and are cut there. Below 288 the rest is count1 quadruples, the last one cut at 576.
TEST_F(Mp3Frames, BigValuesAtAndPastTheGranuleEnd) {
    for (uint32_t bigValues : {287u, 288u, 289u, 511u}) {
        Mp3TestFrame f;
        for (uint32_t gr = 0; gr < 2; ++gr) {
            f.gr[gr][0].bigValues = bigValues;
            Mp3TestRandomLines(&m_gen, f.gr[gr][0].lines);
            f.gr[gr][0].lines[575] = 1; // the last quadruple reaches past the end
        }
        SCOPED_TRACE(bigValues);
        Mp3TestAgainstModel({f});
    }
}

// Past 8,187 bytes the reservoir's newest half moves to its start; a frame whose audio
// began in the frame before it decodes the same on both sides of the limit.
TEST_F(Mp3Frames, ReservoirMovesPastItsLimit) {
    // Silent frames filling 7,248 bytes of main data (mono 48 kHz: 21 bytes of header and
    // side information, two more with a check word).
    struct Fill {
        uint32_t bitrateIndex, padding, crc;
    };
    const Fill fills[] = {{14, 0, 0}, {14, 0, 0}, {14, 0, 0}, {14, 0, 0}, {14, 0, 0},
                          {14, 0, 0}, {3, 0, 0},  {11, 0, 1}, {14, 1, 1}};
    Mp3TestFrame sound;
    sound.mainDataBegin = 200;
    for (uint32_t gr = 0; gr < 2; ++gr)
        Mp3TestRandomLines(&m_gen, sound.gr[gr][0].lines);
    // The sound frame alone, its audio at the start of its own main data.
    Mp3TestFrame alone = sound;
    alone.mainDataBegin = 0;
    std::vector<uint8_t> aloneStream = Mp3TestStream({alone});
    auto mp = std::make_unique<Mp3Stream>();
    std::vector<int16_t> want =
        Mp3TestDecodeAll(mp.get(), aloneStream.data(), uint32_t(aloneStream.size()));
    ASSERT_EQ(want.size(), 1152u);
    struct Case {
        uint32_t padding, reservoirAfter;
    };
    // 7,248 + 939 = 8,187 stays; 7,248 + 940 moves by 4,096.
    const Case cases[] = {{0, 8187}, {1, 8188 - 4096}};
    for (const Case& c : cases) {
        std::vector<Mp3TestFrame> frames;
        uint32_t filled = 0;
        for (const Fill& fill : fills) {
            Mp3TestFrame silent;
            silent.bitrateIndex = fill.bitrateIndex, silent.padding = fill.padding,
            silent.crc = fill.crc;
            frames.push_back(silent);
            filled += Mp3TestFrameBytes(silent) - 21 - 2 * fill.crc;
        }
        ASSERT_EQ(filled, 7248u);
        frames.push_back(sound);
        frames.back().padding = c.padding;
        std::vector<uint8_t> stream = Mp3TestStream(frames);
        ASSERT_TRUE(Mp3Open(mp.get(), stream.data(), uint32_t(stream.size()), nullptr));
        std::vector<int16_t> pcm;
        for (size_t n = 0; n < frames.size(); ++n) {
            int16_t buffer[MP3_PCM_BYTES / 2];
            uint8_t* dst = reinterpret_cast<uint8_t*>(buffer);
            uint32_t room = sizeof(buffer);
            ASSERT_EQ(Mp3Decode(mp.get(), &dst, &room), 1) << n;
            pcm.assign(buffer, reinterpret_cast<int16_t*>(dst));
        }
        EXPECT_EQ(mp->reservoirPos, c.reservoirAfter);
        EXPECT_TRUE(pcm == want) << c.padding;
    }
}

} // namespace
