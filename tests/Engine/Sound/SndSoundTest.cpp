// Sound instances on the mute device: the queue and its eviction, category limits,
// the 3-D loops and their re-prioritisation, the check list, envelopes, handles.
#include "SndTestFixture.h"

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// 22,050 Hz 16-bit mono: 44,100 bytes a second.
constexpr SndWaveFormat s_sndMono = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
constexpr SndWaveFormat s_sndStereo = {SND_WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};

// A cache entry as the sounds see it: every sound gets a fresh mute buffer of one
// second.
class TestSource : public CSndSource {
public:
    SndWaveFormat format = s_sndMono;
    uint32_t flags = 0; // the request's flags: looping ones make a looping buffer
    bool noBuffer = false;
    // The stream task: polls answer busy this many times, then end with a buffer
    // unless streamFails.
    uint32_t streamBusyPolls = 0;
    bool streamFails = false;
    bool invalid = false;
    int32_t streamBytes = 0;
    std::vector<uint32_t> filterTicks;
    std::vector<CSoundImp*> sounds;

    void Destroy() override {}
    void AddSound(CSoundImp* sound) override { sounds.push_back(sound); }
    void RemoveSound(CSoundImp* sound) override { std::erase(sounds, sound); }
    void StreamEnded() override { streamBytes -= 1000; }
    const SndWaveFormat* GetFormat() override { return &format; }
    const char16_t* GetFileName() override { return u"Sounds\\test.wav"; }
    uint32_t GetFlags() override { return flags; }
    SndDeviceSound* GetBuffer() override {
        return noBuffer ? nullptr : SndGetDevice()->CreateSound(flags, &format, 44100, nullptr);
    }
    HDecodeTask CreateStreamTask(CSoundImp*) override {
        struct Task : CHandleObject {};
        return HandleCreate(new Task, "HDecodeTask", HandleKey("sdec"));
    }
    StreamState PollStreamTask(HDecodeTask*, SndDeviceSound** buffer) override {
        if (streamBusyPolls) {
            --streamBusyPolls;
            return STREAM_BUSY;
        }
        *buffer = streamFails ? nullptr
                              : SndGetDevice()->CreateSound(flags | SND_FLAG_STREAMING, &format,
                                                            44100, nullptr);
        return STREAM_ENDED;
    }
    void MarkInvalid() override { invalid = true; }
    void StreamStarted() override { streamBytes += 1000; }
    void FilterTick(uint32_t elapsedMs) override { filterTicks.push_back(elapsedMs); }
    float GetLevel() override { return 0.25f; }
    bool HasScript() override { return false; }
};

class SndSoundTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        ASSERT_EQ(SndGetDevice(), MuteDevGetDevice());
    }
    void TearDown() override {
        SndTest::TearDown();
        EXPECT_EQ(MuteDevGetSoundCount(), 0u); // every buffer was released
    }
    CSoundImp* Make(uint32_t flags, SndInfo info = {}, CSoundHandle* handle = nullptr) {
        return CSoundImp::Create(&m_source, handle, &info, flags);
    }
    // Played, or destroyed as the cache does when play fails.
    CSoundImp* Start(uint32_t flags, SndInfo info = {}, CSoundHandle* handle = nullptr) {
        CSoundImp* sound = Make(flags, info, handle);
        if (sound->Play())
            return sound;
        sound->Destroy();
        return nullptr;
    }
    HSound NewHandle(CSoundHandle** object) {
        *object = new CSoundHandle;
        return HandleCreate(*object, "HSound", SND_HANDLE_KEY);
    }
    static SndInfo At(float x, uint32_t category = 0) {
        SndInfo info = {};
        info.position[0] = x;
        info.categoryKey = category;
        return info;
    }
    // One frame with the listener at (x, 0, 0).
    void FrameAt(uint32_t ms, float x) {
        TimeAdvance(ms);
        const float position[3] = {x, 0, 0};
        const float ahead[3] = {0, 1, 0};
        SndSetListener(position, ahead);
        SndUpdate();
    }
    static void LoadCategories(const char16_t* text) {
        HProfile profile = ProfileCreate();
        ProfileParse(profile, (std::u16string(u"\xFEFF") + text).c_str());
        SndLoadCategoryProfile(profile);
        HandleClose(profile);
    }

    TestSource m_source;
};

TEST(SndSoundClass, PriorityClassesAndQueueKeys) {
    struct Case {
        uint32_t flags;
        uint32_t cls;
    } const cases[] = {
        {SND_FLAG_LOOPING | 1, 6},
        {4, 5},
        {3 | SND_FLAG_PRIORITY, 4},
        {2, 3},
        {SND_FLAG_PRIORITY, 2},
        {SND_FLAG_PRIORITY | 1, 2},
        {1, 1},
        {0, 0},
        {5, 0},
        {SND_FLAG_3D | SND_FLAG_TIMED, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndPriorityClass(c.flags), c.cls) << std::hex << c.flags;
}

TEST_F(SndSoundTest, AFullQueueEvictsOnlyLessImportantSounds) {
    // Waiting sounds are queued too: 254 of them, then the 255th plays.
    for (int i = 0; i < 254; ++i)
        Make(0);
    CSoundImp* last = Start(0);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->QueueKey(), 0xFFFFFFFFu);
    EXPECT_EQ(SndSoundGetQueueCount(), 255u);
    // A 256th type-0 sound has nothing less important to push out.
    EXPECT_FALSE(Start(0));
    EXPECT_EQ(SndSoundGetQueueCount(), 255u);
    // A 2-D loop evicts one of them.
    SndInfo info = {};
    info.categoryKey = SndCategoryKey("loops");
    CSoundImp* loop = Start(SND_FLAG_LOOPING | SND_FLAG_CATEGORY, info);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->QueueKey(), 0xFFFFFFF9u);
    EXPECT_EQ(SndSoundGetQueueCount(), 255u);
    EXPECT_EQ(m_source.sounds.size(), 255u);
    EXPECT_EQ(SndGetStat(0), 255u);
}

TEST_F(SndSoundTest, ACategoryPlaysUpToItsLimit) {
    // No category file: the default category's limit is 8.
    std::vector<CSoundImp*> playing;
    for (int i = 0; i < 8; ++i)
        playing.push_back(Start(0));
    EXPECT_NE(playing.back(), nullptr);
    EXPECT_FALSE(Start(0));
    SndCategory* category = SndCategoryFind(SND_CATEGORY_DEFAULT);
    EXPECT_EQ(category->GetNumPlaying(), 8);
    EXPECT_EQ(SndSoundGetCheckCount(), 8u);
    playing[0]->Destroy();
    EXPECT_EQ(category->GetNumPlaying(), 7);
    EXPECT_TRUE(Start(0));
    // A sound without a buffer does not count.
    playing[1]->Destroy();
    m_source.noBuffer = true;
    EXPECT_FALSE(Start(0));
    EXPECT_EQ(category->GetNumPlaying(), 7);
}

TEST_F(SndSoundTest, ACategoryLimitKeepsTheNearestLoopsAudible) {
    LoadCategories(u"[near]\r\nMinSounds=2\r\nMaxSounds=2\r\n"
                   u"[other]\r\nMinSounds=1\r\nMaxSounds=1\r\n");
    uint32_t key = SndCategoryKey("near");
    m_source.flags = SND_FLAG_LOOPING;
    // A loop of another category counts against its own limit only.
    CSoundImp* other = Start(SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_CATEGORY,
                             At(1000, SndCategoryKey("other")));
    CSoundImp* loops[5];
    const float xs[5] = {300, 100, 500, 200, 400};
    for (int i = 0; i < 5; ++i) {
        loops[i] = Start(SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_CATEGORY, At(xs[i], key));
        ASSERT_TRUE(loops[i]);
        EXPECT_TRUE(loops[i]->IsVirtual()); // the listener pass decides
    }
    EXPECT_EQ(SndSoundGetLoopCount(), 6u);
    EXPECT_EQ(SndSoundGetQueueCount(), 0u);

    auto audible = [&] {
        std::vector<float> out;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(loops[i]->IsVirtual(), !loops[i]->GetBuffer());
            if (!loops[i]->IsVirtual())
                out.push_back(xs[i]);
        }
        return out;
    };
    FrameAt(100, 0);
    EXPECT_EQ(audible(), (std::vector<float>{100, 200}));
    EXPECT_FALSE(other->IsVirtual());
    EXPECT_EQ(MuteDevGetSoundCount(), 3u);
    EXPECT_EQ(SndSoundGetQueueCount(), 3u);
    FrameAt(100, 600);
    EXPECT_EQ(audible(), (std::vector<float>{500, 400}));
    EXPECT_EQ(MuteDevGetSoundCount(), 3u);
    // Out of range, every loop waits virtual.
    FrameAt(100, 40000);
    EXPECT_EQ(audible(), std::vector<float>{});
    EXPECT_EQ(MuteDevGetSoundCount(), 0u);
    for (CSoundImp* loop : loops)
        EXPECT_TRUE(loop->IsAlive());
}

TEST_F(SndSoundTest, OneShotsOutOfRangeNeverPlay) {
    // The start-up range is 40 x 480 = 19,200 units, scaled by a range factor.
    struct Case {
        float x;
        float range;
        bool plays;
    } const cases[] = {
        {19199, 0, true},  {19200, 0, false},    {38399, 2, true},
        {38400, 2, false}, {1000, 0.05f, false},
    };
    for (const Case& c : cases) {
        SndInfo info = At(c.x);
        info.range = c.range;
        CSoundImp* sound = Start(SND_FLAG_3D | SND_FLAG_RANGE, info);
        EXPECT_EQ(sound != nullptr, c.plays) << c.x << " " << c.range;
        if (sound)
            sound->Destroy();
    }
    // A loop out of range waits and starts once the listener comes near.
    m_source.flags = SND_FLAG_LOOPING;
    CSoundImp* loop = Start(SND_FLAG_LOOPING | SND_FLAG_3D, At(30000));
    ASSERT_TRUE(loop);
    FrameAt(100, 0);
    EXPECT_TRUE(loop->IsVirtual());
    FrameAt(100, 20000);
    EXPECT_FALSE(loop->IsVirtual());
    EXPECT_TRUE(loop->GetBuffer());
}

TEST_F(SndSoundTest, ATimedSoundEndsAtTheFirstCheckAfterItsDuration) {
    CSoundHandle* object;
    HSound handle = NewHandle(&object);
    SndInfo info = {};
    info.duration = 1500;
    m_source.flags = SND_FLAG_TIMED; // its buffer loops on the device
    ASSERT_TRUE(Start(SND_FLAG_TIMED, info, object));
    FrameAt(1499, 0);
    EXPECT_TRUE(SndIsSoundActive(handle));
    FrameAt(1, 0);
    EXPECT_FALSE(SndIsSoundActive(handle));
    EXPECT_EQ(MuteDevGetSoundCount(), 0u);
    HandleClose(handle);

    // A plain one-shot of one second ends when the device says so.
    HSound oneShot = NewHandle(&object);
    m_source.flags = 0;
    ASSERT_TRUE(Start(0, {}, object));
    for (int i = 0; i < 9; ++i)
        FrameAt(100, 0);
    EXPECT_TRUE(SndIsSoundActive(oneShot));
    FrameAt(100, 0); // the device reaches the end
    FrameAt(100, 0); // the check notices
    EXPECT_FALSE(SndIsSoundActive(oneShot));
    HandleClose(oneShot);
}

TEST_F(SndSoundTest, AStereoFileLosesItsPlaceInTheWorld) {
    CLogCapture log;
    m_source.format = s_sndStereo;
    CSoundImp* sound = Start(SND_FLAG_3D | SND_FLAG_MOVABLE, At(50000));
    ASSERT_TRUE(sound); // 2-D now: the distance no longer matters
    EXPECT_EQ(sound->Info().flags & (SND_FLAG_3D | SND_FLAG_MOVABLE), 0u);
    EXPECT_EQ(log.Take(), "Debug: CSoundImp: 3d sound not mono (Sounds\\test.wav)\n");
}

TEST_F(SndSoundTest, EnvelopesRunAtTheFadeTickAndEnd) {
    SndInfo info = {};
    info.volumeEnvelope.AddKey(-10000, 0);
    info.volumeEnvelope.AddKey(0, 1000);
    info.panEnvelope.AddKey(-1.0f, 0);
    info.panEnvelope.AddKey(1.0f, 2000);
    m_source.flags = SND_FLAG_LOOPING;
    CSoundImp* sound =
        Start(SND_FLAG_LOOPING | SND_FLAG_VOLUME_ENV | SND_FLAG_PAN_ENV | SND_FLAG_FILTER, info);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->Info().volumeOffset, -10000); // the value at 0
    EXPECT_EQ(sound->Info().pan, -1.0f);
    EXPECT_EQ(sound->GetEffectiveMillibels(), -10000);
    for (int i = 0; i < 10; ++i)
        FrameAt(50, 0); // the fade tick at quality 2 is 40 ms
    EXPECT_EQ(sound->Info().volumeOffset, -5000);
    EXPECT_EQ(sound->GetEffectiveMillibels(), -5193);
    EXPECT_FLOAT_EQ(sound->Info().pan, -0.5f);
    EXPECT_NE(sound->Info().flags & SND_FLAG_VOLUME_ENV, 0u);
    for (int i = 0; i < 10; ++i)
        FrameAt(50, 0);
    EXPECT_EQ(sound->Info().volumeOffset, 0);
    EXPECT_EQ(sound->Info().flags & SND_FLAG_VOLUME_ENV, 0u);
    EXPECT_NE(sound->Info().flags & SND_FLAG_PAN_ENV, 0u);
    EXPECT_FLOAT_EQ(sound->GetLevel(), 0.25f);
    // The filter is told every update how long it has been (never 0).
    EXPECT_EQ(m_source.filterTicks.size(), 20u);
    EXPECT_EQ(m_source.filterTicks.back(), 50u);
    SndUpdate(); // no time has passed
    EXPECT_EQ(m_source.filterTicks.back(), 1u);
    // A quicker frame than the tick leaves the envelope alone; the next one moves it
    // by both.
    FrameAt(30, 0);
    EXPECT_FLOAT_EQ(sound->Info().pan, 0.0f);
    FrameAt(30, 0);
    EXPECT_NEAR(sound->Info().pan, 0.06f, 1e-5f);
}

TEST_F(SndSoundTest, ClosingAHandleStopsLoopsButNotOneShots) {
    CSoundHandle* object;
    HSound oneShot = NewHandle(&object);
    CSoundImp* shot = Start(0, {}, object);
    ASSERT_TRUE(shot);
    HandleClose(oneShot);
    EXPECT_EQ(shot->Handle(), nullptr);
    EXPECT_EQ(SndSoundGetCheckCount(), 1u); // plays on

    m_source.flags = SND_FLAG_LOOPING;
    HSound looping = NewHandle(&object);
    ASSERT_TRUE(Start(SND_FLAG_LOOPING, {}, object));
    EXPECT_EQ(SndSoundGetQueueCount(), 2u);
    HandleClose(looping);
    EXPECT_EQ(SndSoundGetQueueCount(), 1u);

    // A detached sound plays on without its handle.
    HSound detached = NewHandle(&object);
    CSoundImp* loop = Start(SND_FLAG_LOOPING, {}, object);
    SndDetachSound(detached);
    EXPECT_FALSE(SndIsSoundActive(detached));
    HandleClose(detached);
    EXPECT_EQ(SndSoundGetQueueCount(), 2u);
    loop->Destroy();
}

TEST_F(SndSoundTest, VolumesFollowTheTypeTheSoundAndTheFocus) {
    LoadCategories(u"[default]\r\nVolume=-100\r\nSoundType=2\r\n");
    CSoundImp* sound = Start(0); // type from the category
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->Info().flags & SND_TYPE_MASK, 2u);
    EXPECT_EQ(sound->GetEffectiveMillibels(), -293);
    SndSetVolume(2, 0.5f);
    EXPECT_EQ(sound->GetEffectiveMillibels(), -702);
    SndSetVolume(1, 0.1f); // another type
    EXPECT_EQ(sound->GetEffectiveMillibels(), -702);
    CSoundHandle* object;
    HSound handle = NewHandle(&object);
    CSoundImp* other = Start(1, {}, object);
    SndSetSoundVolume(handle, 0.5f);
    EXPECT_EQ(other->GetVolume(), -602);
    EXPECT_EQ(other->GetEffectiveMillibels(), SndVolumeToMillibels(0.1f) - 602 - 100);
    SndSetFocus(false);
    EXPECT_EQ(sound->GetEffectiveMillibels(), -10000);
    SndSetFocus(true);
    EXPECT_EQ(sound->GetEffectiveMillibels(), -702);
    HandleClose(handle);
}

TEST_F(SndSoundTest, MovingSoundsIgnoreSmallMoves) {
    CSoundHandle* object;
    HSound handle = NewHandle(&object);
    m_source.flags = SND_FLAG_LOOPING;
    CSoundImp* sound = Start(SND_FLAG_LOOPING | SND_FLAG_MOVABLE, At(0), object);
    ASSERT_TRUE(sound);
    // Quality 2: moves shorter than 24 units are ignored.
    const float slight[3] = {23.9f, 0, 0};
    EXPECT_TRUE(SndSetSoundPosition(handle, slight));
    EXPECT_EQ(sound->Info().position[0], 0.0f);
    const float moved[3] = {24, 0, 0};
    EXPECT_TRUE(SndSetSoundPosition(handle, moved));
    EXPECT_EQ(sound->Info().position[0], 24.0f);
    HandleClose(handle);
    EXPECT_FALSE(SndSetSoundPosition(handle = NewHandle(&object), moved));
    HandleClose(handle);
}

TEST_F(SndSoundTest, StreamsStartWhenTheirTaskEnds) {
    m_source.flags = SND_FLAG_STREAMING;
    m_source.streamBusyPolls = 1;
    CSoundImp* sound = Make(SND_FLAG_LOOPING);
    EXPECT_FALSE(sound->StartStream()); // the task is made
    EXPECT_FALSE(sound->StartStream()); // busy
    EXPECT_TRUE(sound->StartStream());
    EXPECT_EQ(SndGetStat(1), 1u);
    EXPECT_EQ(SndGetStat(0), 0u); // a streaming sound is not counted as queued
    EXPECT_EQ(m_source.streamBytes, 1000);
    ASSERT_TRUE(sound->Play());
    sound->Destroy();
    EXPECT_EQ(SndGetStat(1), 0u);
    EXPECT_EQ(m_source.streamBytes, 0);

    m_source.streamFails = true;
    sound = Make(SND_FLAG_LOOPING);
    sound->StartStream();
    EXPECT_TRUE(sound->StartStream());
    EXPECT_TRUE(m_source.invalid);
    EXPECT_FALSE(sound->Play());
    sound->Destroy();
}

TEST_F(SndSoundTest, StopAllAndShutdownDestroyEverySound) {
    m_source.flags = SND_FLAG_LOOPING;
    Start(SND_FLAG_LOOPING);
    Start(SND_FLAG_LOOPING | SND_FLAG_3D, At(100));
    m_source.flags = 0;
    Make(0);
    CSoundHandle* object;
    HSound handle = NewHandle(&object);
    Start(0, {}, object);
    SndStop(handle, 0);
    EXPECT_FALSE(SndIsSoundActive(handle));
    SndStopAll(100);
    EXPECT_EQ(SndSoundGetQueueCount(), 0u);
    EXPECT_EQ(SndSoundGetLoopCount(), 0u);
    EXPECT_TRUE(m_source.sounds.empty());
    Start(0);
    SndShutdown();
    EXPECT_TRUE(m_source.sounds.empty());
    HandleClose(handle);
}

} // namespace
