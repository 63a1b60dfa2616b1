// The envelopes and the level filter: pure code, no device.
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndEnvelope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SndEnvelope, VolumeCurvesRunStraightBetweenKeysAndTruncate) {
    SndEnvelope fade;
    ASSERT_TRUE(fade.AddKey(-10000, 0));
    ASSERT_TRUE(fade.AddKey(0, 1000));
    EXPECT_EQ(fade.AdvanceInt(500), -5000);
    EXPECT_FALSE(fade.IsAtEnd());
    EXPECT_EQ(fade.AdvanceInt(499), -10);
    EXPECT_EQ(fade.AdvanceInt(1), 0);
    EXPECT_TRUE(fade.IsAtEnd());
    EXPECT_EQ(fade.AdvanceInt(5000), 0);

    // Toward zero, not down: -1.5 gives -1.
    SndEnvelope small;
    small.AddKey(0, 0);
    small.AddKey(-3, 2);
    EXPECT_EQ(small.AdvanceInt(1), -1);
}

TEST(SndEnvelope, KeysComeInTimeOrderAndStartAtZero) {
    SndEnvelope pitch;
    ASSERT_TRUE(pitch.AddKey(0.5f, 300)); // preceded by the same value at 0
    ASSERT_EQ(pitch.KeyCount(), 2u);
    EXPECT_EQ(pitch.Key(0).time, 0u);
    EXPECT_EQ(pitch.Key(0).f, 0.5f);
    EXPECT_TRUE(pitch.AddKey(1.5f, 300)); // the same time is accepted
    EXPECT_FALSE(pitch.AddKey(2.0f, 299));
    EXPECT_TRUE(pitch.AddKey(1.0f, 500));
    ASSERT_EQ(pitch.KeyCount(), 4u);
    EXPECT_FLOAT_EQ(pitch.AdvanceFloat(100), 0.5f);
    // At 300 the equal-time key is passed at once; halfway to 500 is 1.25.
    EXPECT_FLOAT_EQ(pitch.AdvanceFloat(300), 1.25f);
    SndEnvelope copy = pitch; // a copied record copies the keys and the place
    EXPECT_FLOAT_EQ(copy.AdvanceFloat(100), 1.0f);
    EXPECT_TRUE(copy.IsAtEnd());
    EXPECT_FALSE(pitch.IsAtEnd());
}

// 1,000 samples a second mono: a block is one sample, so one level per sample.
constexpr SndWaveFormat s_filterMono1k = {SND_WAVE_FORMAT_PCM, 1, 1000, 2000, 2, 16, 0};
constexpr SndWaveFormat s_filterStereo = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

struct FilterRef {
    SndFilter* f;
    explicit FilterRef(uint32_t ring, const SndWaveFormat& format = s_filterMono1k)
        : f(SndFilterCreate(0)) {
        f->Init(&format, ring);
    }
    ~FilterRef() { f->Release(); }
    void Feed(int16_t value, uint32_t count) {
        std::vector<int16_t> samples(count, value);
        f->Process(samples.data(), count);
    }
};

TEST(SndFilter, LoudSoundRaisesTheLevelWithBoundedAccelerationUpTo04) {
    FilterRef r(1000);
    EXPECT_EQ(r.f->GetValue(), 0.0f); // before any data: the level
    // A block closes when the next sample arrives: 4 samples close 3 blocks.
    r.Feed(32767, 4);
    ASSERT_EQ(r.f->GetWriteIndex(), 3u);
    // The rate grows by the bound each block: 0.00009, 0.00027, 0.00054.
    EXPECT_NEAR(r.f->GetLevel(), 0.00054f, 1e-7f);
    r.Feed(32767, 200);
    EXPECT_EQ(r.f->GetLevel(), SndFilter::LEVEL_MAX);
    // Held there: the rate was zeroed, so the next block cannot leave it.
    r.Feed(32767, 1);
    EXPECT_EQ(r.f->GetLevel(), SndFilter::LEVEL_MAX);

    // Silence: the level falls with at most 0.00004 more per block until it rests at 0.
    r.Feed(0, 3); // the first sample closes the last loud block
    EXPECT_NEAR(r.f->GetLevel(), 0.4f - 0.00004f - 0.00008f, 1e-6f);
    r.Feed(0, 145);
    EXPECT_EQ(r.f->GetLevel(), 0.0f);
    // Rate zeroed at 0: a quiet block after that rises from rest.
    r.Feed(3641, 2); // target 0.1
    EXPECT_NEAR(r.f->GetLevel(), 0.00009f, 1e-7f);
}

TEST(SndFilter, ReadingStartsTwoHundredBlocksInAndStopsAtTheWriter) {
    FilterRef r(1000);
    r.Feed(32767, 301); // 300 blocks written
    r.f->m_steps = 1;
    float at200 = r.f->GetValue();
    EXPECT_GT(at200, 0.0f);
    EXPECT_EQ(r.f->GetReadIndex(), 201u);
    r.f->m_steps = 1000; // more than is written: stops at the writer
    EXPECT_GE(r.f->GetValue(), at200);
    EXPECT_EQ(r.f->GetReadIndex(), 300u);
    EXPECT_EQ(r.f->GetValue(), 0.0f); // caught up
    r.Feed(32767, 1);
    EXPECT_GT(r.f->GetValue(), 0.0f);
    r.f->Reset();
    EXPECT_EQ(r.f->GetReadIndex(), 200u);
    // Without a step count the level is the answer, wherever reading is.
    r.f->m_steps = 0;
    EXPECT_EQ(r.f->GetValue(), r.f->GetLevel());
}

TEST(SndFilter, RingsShorterThanTheReadStartAreReadInside) {
    struct Case {
        uint32_t ring;
        uint32_t readStart;
    } const cases[] = {{201, 200}, {200, 0}, {150, 50}, {0, 0}};
    for (const Case& c : cases) {
        FilterRef r(c.ring);
        EXPECT_EQ(r.f->GetReadIndex(), c.readStart) << c.ring;
        r.Feed(32767, 500); // the writer wraps
        r.f->m_steps = 3;
        r.f->GetValue();
        EXPECT_LT(r.f->GetReadIndex(), c.ring ? c.ring : 1) << c.ring;
    }
}

TEST(SndFilter, BlocksAreAMillisecondOfInterleavedSamples) {
    FilterRef r(1000, s_filterStereo);
    r.Feed(32767, 44); // 44 samples: the first block is not closed yet
    EXPECT_EQ(r.f->GetWriteIndex(), 0u);
    r.Feed(-32768, 1); // negative samples count by magnitude
    EXPECT_EQ(r.f->GetWriteIndex(), 1u);
    EXPECT_NEAR(r.f->GetLevel(), 0.00009f, 1e-7f);
}

TEST(SndFilter, ChainsAndReferences) {
    SndFilter* first = SndFilterCreate(0);
    SndFilter* last = SndFilterCreate(0);
    first->m_next = last;
    first->Init(&s_filterMono1k, 500);
    last->Init(&s_filterMono1k, 500);
    std::vector<int16_t> loud(11, 20000);
    SndFilterProcessChain(first, loud.data(), 11);
    EXPECT_EQ(first->GetWriteIndex(), 10u);
    EXPECT_EQ(last->GetWriteIndex(), 10u);
    SndFilterSetSteps(first, 4);
    EXPECT_EQ(last->m_steps, 4u);
    SndFilterResetChain(first);
    EXPECT_EQ(last->GetReadIndex(), 200u);
    SndFilterAddRefLast(first);
    SndFilterReleaseLast(first);
    SndFilterReleaseLast(first); // the last reference: freed (ASan sees a leak otherwise)
    first->Release();
}

TEST(SndFilterDeathTest, OnlyKindZeroExists) {
    EXPECT_DEATH(SndFilterCreate(1), "0");
    EXPECT_DEATH(SndFilterCreate(0)->Init(nullptr, 10), "wfx");
}

} // namespace
