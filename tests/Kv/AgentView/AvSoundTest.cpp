// The agents' sounds: the impact table and its fallbacks, the hit counter's crowd sound,
// footsteps, weapon movements, incoming projectiles and the fixed sounds.
#include "AvSndRecorder.h"
#include "AvTestFixture.h"

#include "Kv/AgentView/AvSound.h"

#include <cstdio>
#include <set>
#include <string>

namespace av_sound_test {

using av_test::Snd;
using av_test::SndRecorder;

// The clock hook is a plain function without a context argument, so the time it returns has to
// live outside the fixture.
double s_now = 0;
double Now() {
    return s_now;
}

class AvSoundTest : public AvTest {
protected:
    // The recorder goes in before the sound code starts, so a sound call made while starting is
    // recorded too. The time is reset because it would otherwise carry over from the test before.
    void SetUp() override {
        AvTest::SetUp();
        av_test::SndRecorderInstall();
        AvSoundInitialize();
        AvSoundSetClock(Now);
        s_now = 0;
        m_model = AvStandInCreate();
    }
    void TearDown() override {
        AvModel().close(m_model);
        AvSoundSetClock(nullptr);
        AvSoundShutdown();
        AvSndSetCalls(nullptr);
        AvTest::TearDown();
    }
    // Files are added to the key's list, not put in place of it, so a second call with the same
    // key widens the random choice.
    void ModelSound(uint32_t key, std::vector<uint32_t> files) {
        for (uint32_t f : files)
            Snd().modelSounds[{m_model, key}].push_back(SndRecorder::Path(f));
    }
    // The calls of each sound: "p<file>/<flags>", "v<volume>", "s<key>=<value>", "d", "c".
    static std::vector<std::string> Calls() {
        // Reading empties the record, so a check sees just the calls since the last one. Flags and
        // script keys are written in hex without a prefix, values in decimal: a play of file 700
        // with flags 0x41 becomes "p700/41".
        std::vector<std::string> out;
        for (const av_test::SndEvent& e : Snd().events) {
            char text[64];
            switch (e.op) {
            case 'p':
                snprintf(text, sizeof text, "p%u/%x", e.file, e.flags);
                break;
            case 'v':
                snprintf(text, sizeof text, "v%g", e.x);
                break;
            case 's':
                snprintf(text, sizeof text, "s%x=%u", e.file, e.flags);
                break;
            default:
                snprintf(text, sizeof text, "%c", e.op);
            }
            out.push_back(text);
        }
        Snd().events.clear();
        return out;
    }
    using Strings = std::vector<std::string>;
    HModel m_model = nullptr;
    const Coord3f m_at = {10, 20, -1};
};

TEST_F(AvSoundTest, ImpactTableHasSeventyEntriesAndClassFallbacks) {
    uint32_t entries = 0;
    for (uint32_t c = 0; c < 16; ++c)
        for (uint32_t b = 0; b < 12; ++b)
            entries += AvSoundImpactFile(c, 1u << b) != 0;
    EXPECT_EQ(entries, AV_SOUND_IMPACTS);
    const struct {
        uint32_t soundClass, bit, file;
    } table[] = {{1, 0x1, 79815},   {1, 0x100, 175204}, {2, 0x20, 111855}, {3, 0x200, 79008},
                 {4, 0x40, 175294}, {4, 0x200, 175294}, {6, 0x8, 205678},  {7, 0x100, 175320},
                 {0, 0x1, 0},       {8, 0x1, 0},        {1, 0x400, 0}};
    for (const auto& t : table)
        EXPECT_EQ(AvSoundImpactFile(t.soundClass, t.bit), t.file) << t.soundClass << " " << t.bit;
    // Played: volume, the two script flags, then detached and closed; flag C: priority.
    AvSoundPlayHit(m_model, 5, 0x8, m_at, 0.5f, true, true, true);
    // Script values need the handle, so they come between the play and the detach and close. With
    // the three switches off, as below, the flags drop to 1 and both script calls disappear.
    EXPECT_EQ(Calls(), (Strings{"p205589/2001", "v0.5", "sd2064289=1", "sd204d98e=1", "d", "c"}));
    const struct {
        uint32_t soundClass, file;
    } fallbacks[] = {{8, 111858}, {9, 107746}, {11, 107738}, {14, 111860}};
    for (const auto& f : fallbacks) {
        AvSoundPlayHit(m_model, f.soundClass, 0x1, m_at, 1, false, false, false);
        EXPECT_EQ(Calls(), (Strings{"p" + std::to_string(f.file) + "/1", "v1", "d", "c"}));
    }
    // Class 15 has neither a table entry nor a fallback, so not even a volume call is made.
    AvSoundPlayHit(m_model, 15, 0x1, m_at, 1, false, false, false);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(AvSoundTest, ClassZeroUsesTheAttackersModelThenClassThree) {
    // The test walks the lookup from its last resort upwards. For bit 2 the order is the first
    // key, the second key, the model's general key, then the table's class 3. Each sound added
    // here therefore hides the one heard before it.
    AvSoundPlayHit(m_model, 0, 0x4, m_at, 1, false, false, false); // no model sounds
    EXPECT_EQ(Snd().PlayedFiles(), std::vector<uint32_t>{78981});
    Calls();
    ModelSound(0x371374D6, {900});
    AvSoundPlayHit(m_model, 0, 0x4, m_at, 1, false, false, false);
    EXPECT_EQ(Snd().PlayedFiles(), std::vector<uint32_t>{900});
    Calls();
    ModelSound(0x314AC299, {901}); // bit 2's second key
    AvSoundPlayHit(m_model, 0, 0x4, m_at, 1, false, false, false);
    ModelSound(0x3002959E, {902}); // and its first
    AvSoundPlayHit(m_model, 0, 0x4, m_at, 1, false, false, false);
    EXPECT_EQ(Snd().PlayedFiles(), (std::vector<uint32_t>{901, 902}));
    // Several bits: one of them at random, each in time.
    Calls();
    // With three files, 60 draws miss one of them with a chance of less than one in a billion.
    std::set<uint32_t> files;
    for (int i = 0; i < 60; ++i)
        AvSoundPlayHit(m_model, 1, 0x1 | 0x8 | 0x80, m_at, 1, false, false, false);
    for (uint32_t f : Snd().PlayedFiles())
        files.insert(f);
    EXPECT_EQ(files, (std::set<uint32_t>{79815, 79828, 79840}));
}

TEST_F(AvSoundTest, BusyFightsAddACrowdSoundOneTimeInSix) {
    for (int i = 0; i < 15; ++i)
        AvSoundPlayHit(m_model, 2, 0x1, m_at, 1, false, false, false);
    EXPECT_EQ(AvSoundHitCount(), 15u);
    uint32_t crowd = 0;
    // The clock stands still, so the count stays above 15 and each hit has one chance in six. That
    // makes about 100 of 600, and the bounds lie more than four standard deviations away.
    for (int i = 0; i < 600; ++i)
        AvSoundPlayHit(m_model, 2, 0x1, m_at, 1, false, false, false);
    for (const av_test::SndEvent& e : Snd().Of('p')) {
        if (e.file == 78952) {
            ++crowd;
            EXPECT_EQ(e.flags, AV_SOUND_FLAGS);
        }
    }
    EXPECT_GT(crowd, 60u);
    EXPECT_LT(crowd, 150u);
    // The first 15 never.
    EXPECT_NE(Snd().Of('p')[14].file, 78952u);
    // From the 16th hit of a window on: windows of 16 hits, 12 s apart.
    uint32_t sixteenth = 0;
    // Moving 12 s on restarts the window, so only the 16th hit of a trial can bring the crowd. It
    // plays before that hit's own sound, at index 15 of 17 files. About 20 of the 120 trials
    // should have it.
    for (int trial = 0; trial < 120; ++trial) {
        s_now += 12;
        Calls();
        for (int i = 0; i < 16; ++i)
            AvSoundPlayHit(m_model, 2, 0x1, m_at, 1, false, false, false);
        const std::vector<uint32_t> files = Snd().PlayedFiles();
        sixteenth += files.size() == 17 && files[15] == 78952;
        EXPECT_LE(files.size(), 17u);
    }
    EXPECT_GT(sixteenth, 5u);
    Calls();
    // The window already holds 16 hits, so the class alone keeps the crowd out.
    for (int i = 0; i < 30; ++i)
        AvSoundPlayHit(m_model, 1, 0x1, m_at, 1, false, false, false); // class 1: no crowd
    for (uint32_t f : Snd().PlayedFiles())
        EXPECT_EQ(f, 79815u);
}

// The window is four buckets of 1.5 s. At 6.0 the 16 hits of the first bucket drop out, leaving
// the one from 5.9 plus the new one. At 9.0 the window moves on by two buckets, and both of those
// hits are still inside.
TEST_F(AvSoundTest, HitCounterSlidesInBucketsAndRestartsAfterTwelveSeconds) {
    const struct {
        double now;
        uint32_t total;
    } steps[] = {
        {0.0, 16}, // 16 hits in bucket 0
        {5.9, 17}, // bucket 3
        {6.0, 2},  // the first bucket leaves, the window starts at 1.5
        {9.0, 3},  // two empty buckets leave, the window starts at 4.5
        {16.5, 1}, // 12 s after the window's start: restart at 16.5
        {22.4, 2}, // still the restarted window
    };
    for (const auto& s : steps) {
        s_now = s.now;
        const int hits = s.now == 0.0 ? 16 : 1;
        for (int i = 0; i < hits; ++i)
            AvSoundPlayHit(m_model, 1, 0x1, m_at, 1, false, false, false);
        EXPECT_EQ(AvSoundHitCount(), s.total) << s.now;
    }
}

TEST_F(AvSoundTest, FootstepsMovesAndFixedSounds) {
    ModelSound(0xD5197636, {700}); // ground 1, gait 2, foot 0
    ModelSound(0x3634EB32, {701}); // ground 2, gait 1, foot 1
    // Just two of these three calls play a sound. Priority adds 0x2000 to the flags, turning 41
    // into 2041.
    AvSoundPlayFootstep(m_model, 0, 0, 1, m_at, false);
    AvSoundPlayFootstep(m_model, 1, 1, 2, m_at, true);
    AvSoundPlayFootstep(m_model, 0, 1, 13, m_at, false); // index 240
    EXPECT_EQ(Calls(), (Strings{"p700/41", "p701/2041"}));

    // Quality 0 silences moves even with priority, 1 lets only priority ones through, and 2 plays
    // both kinds. An unmatched hand or flag stays silent. For hand 0, flag 0x200 picks another
    // file.
    const struct {
        int32_t quality;
        uint32_t hand, flags;
        bool priority;
        Strings calls;
    } moves[] = {
        {0, 1, 0x20, true, {}},
        {1, 1, 0x20, false, {}},
        {1, 1, 0x20, true, {"p230128/2041"}},
        {2, 1, 0x242, false, {"p230029/41"}},
        {2, 0, 0x240, false, {"p230106/41"}},
        {2, 0, 0x40, false, {"p230073/41"}},
        {2, 2, 0x40, false, {}},
        {2, 0, 0x1, false, {}},
    };
    for (const auto& m : moves) {
        Snd().quality = m.quality;
        AvSoundPlayMove(m.hand, m.flags, m_at, m.priority);
        EXPECT_EQ(Calls(), m.calls) << m.quality << " " << m.hand << " " << m.flags;
    }

    AvSoundPlayIncoming(1.22f, {0, 0, 0}, {100, 200, -10}, false);
    ASSERT_EQ(Snd().Of('p').size(), 1u);
    // The sound is placed nine tenths of the way from the first point to the second: 0.9 x 100 =
    // 90.
    EXPECT_FLOAT_EQ(Snd().events[0].x, 90);
    EXPECT_FLOAT_EQ(Snd().events[0].y, 180);
    EXPECT_FLOAT_EQ(Snd().events[0].z, -9);
    EXPECT_EQ(Calls(), (Strings{"p301114/1", "sf604410c=1000", "d", "c"}));
    AvSoundPlayIncoming(0.3f, {0, 0, 0}, {100, 200, -10}, true);
    EXPECT_EQ(Calls(), (Strings{"p301114/2001", "sf604410c=100", "d", "c"}));

    AvSoundPlayEffect(0, m_at, false);
    EXPECT_EQ(Calls(), (Strings{"p230194/41"}));
    AvSoundPlayCombo(5, 0x30, 7, m_at, true);
    EXPECT_EQ(Calls(),
              (Strings{"p276806/2001", "s590ba63d=5", "s590bc47e=7", "s590bc668=5", "d", "c"}));
    AvSoundPlayAt(u"x", m_at, true);
    // Only the flags are checked, as the name is not an archive path.
    EXPECT_EQ(Snd().events[0].flags, 0x2041u);
    Calls();

    // The model key sound keeps its handle for the caller.
    ModelSound(0x4FA575C2, {702});
    EXPECT_EQ(AvSoundPlayModelKey(nullptr, 3, m_at, false), nullptr);
    HSound sound = AvSoundPlayModelKey(m_model, 3, m_at, false);
    EXPECT_TRUE(sound);
    // One play is recorded, so the call without a model made none. There is no detach or close
    // either, which leaves the handle for the caller to close.
    EXPECT_EQ(Calls(), (Strings{"p702/1"}));
}

// Types without a kind of their own fall back to 3, and types 7 and 13 share kind 10.
TEST_F(AvSoundTest, KindsOfAttackTypesAndRandomModelSounds) {
    const uint32_t kinds[][2] = {{3, 9},  {4, 12},  {5, 13}, {6, 8}, {7, 10}, {13, 10},
                                 {8, 14}, {11, 11}, {0, 3},  {9, 3}, {12, 3}, {14, 3}};
    for (const auto& k : kinds)
        EXPECT_EQ(AvSoundKindFromType(k[0]), k[1]) << k[0];
    EXPECT_EQ(AvSoundPickModelSound(m_model, 0x1234), nullptr);
    ModelSound(0x1234, {1, 2, 3});
    std::set<std::u16string> picked;
    // The picked path is copied into a string, so the set compares text and not pointers.
    for (int i = 0; i < 60; ++i)
        picked.insert(AvSoundPickModelSound(m_model, 0x1234));
    EXPECT_EQ(picked.size(), 3u);
}

} // namespace av_sound_test
