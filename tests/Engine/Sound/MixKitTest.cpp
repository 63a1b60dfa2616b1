// The mixer kit on its own, in test mode: what it mixes (volume, pan, rate, distance,
// direction, loops, clipping, the software channel limit), its channel handles and
// what it refuses.
#if defined(_WIN32)

#include "Stub/Fmod/MixKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The 48000 here is not the mixing rate. The tests below show a 44100 Hz sound giving one sample
// for each mixed frame.
const MkTestDriver s_mixKitDriver = {"Primary Sound Driver", 0, 100, 48000, MK_SPEAKERS_STEREO};

// Each test gets a fresh system that is not yet initialized, so it can make settings first and
// then call Init. Sounds made through Sound() are remembered and released at the end.
class MixKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MkTestSetup(&s_mixKitDriver, 1, 0, 0), MK_OK);
        ASSERT_EQ(MkSystemCreate(&m_system), MK_OK);
    }
    void TearDown() override {
        // Null when the test has released the system itself. Sounds survive their system, so
        // releasing them after it is valid, and the count then proves that none is left.
        if (m_system) {
            EXPECT_EQ(MkSystemRelease(m_system), MK_OK);
        }
        for (MkSound* sound : m_sounds)
            MkSoundRelease(sound);
        EXPECT_EQ(MkTestGetSoundCount(), 0);
        // A count of -1 ends test mode, so the next user of the kit starts from the real drivers.
        MkTestSetup(nullptr, -1, 0, 0);
    }
    void Init(int32_t speakers = MK_SPEAKERS_STEREO) {
        // The speaker mode must be set first, since the kit refuses it once the system is
        // initialized. The 8 is the number of channels, which the test for busy channels fills
        // exactly.
        ASSERT_EQ(MkSystemSetSpeakerMode(m_system, speakers), MK_OK);
        ASSERT_EQ(MkSystemInit(m_system, 8, 0, nullptr), MK_OK);
    }
    // A 16-bit sound of these samples (interleaved when stereo).
    MkSound* Sound(const std::vector<int16_t>& samples, int32_t channels = 1,
                   int32_t frequency = 44100, uint32_t mode = MK_MODE_LOOP_OFF | MK_MODE_2D) {
        // The size is in bytes over all channels, two for each 16-bit sample, so a stereo sound of
        // 4 samples has 8 bytes and 2 frames.
        MkSoundInfo info = {sizeof(info), uint32_t(samples.size() * 2), channels, frequency,
                            MK_FORMAT_PCM16};
        MkSound* sound = nullptr;
        // Raw and from memory are added to every mode, because the kit refuses a sound without
        // them. Callers pass temporary vectors, so the kit has to have its own copy by the time
        // this returns.
        EXPECT_EQ(MkSystemCreateSound(m_system, samples.data(), mode | MK_MODE_RAW | MK_MODE_MEMORY,
                                      &info, &sound),
                  MK_OK);
        if (sound)
            m_sounds.push_back(sound);
        return sound;
    }
    MkChannel* Play(MkSound* sound) {
        MkChannel* channel = nullptr;
        // The kit picks the channel. The 0 means not paused, so the sound is heard in the next
        // mix.
        EXPECT_EQ(MkSystemPlaySound(m_system, MK_CHANNEL_FREE, sound, 0, &channel), MK_OK);
        return channel;
    }
    std::vector<int16_t> Mix(uint32_t frames, uint32_t channels = 2) {
        // Filled with -1 so that a sample the mixer didn't write can't pass for silence.
        // `channels` must match the speaker mode given to Init, as it sets the size of the buffer.
        // Each mix also moves the playing sounds on.
        std::vector<int16_t> out(frames * channels, -1);
        EXPECT_EQ(MkTestMix(out.data(), frames), MK_OK);
        return out;
    }

    MkSystem* m_system = nullptr;
    std::vector<MkSound*> m_sounds;
};

TEST_F(MixKitTest, VolumeAndPanSplitASoundBetweenTheSides) {
    Init();
    struct Case {
        float volume, pan;
        int16_t left, right;
    };
    // Pan only turns down the side it moves away from. At volume 0.5 and pan 0.5 the right side
    // keeps 10000 * 0.5 = 5000, and the left gets half of that, 2500.
    const Case cases[] = {
        {1.0f, 0.0f, 10000, 10000}, {0.5f, 0.0f, 5000, 5000}, {0.5f, -1.0f, 5000, 0},
        {0.5f, 1.0f, 0, 5000},      {0.5f, 0.5f, 2500, 5000}, {0.0f, 0.0f, 0, 0},
    };
    MkSound* sound = Sound(std::vector<int16_t>(64, 10000));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        MkChannel* channel = Play(sound);
        ASSERT_EQ(MkChannelSetVolume(channel, c.volume), MK_OK);
        ASSERT_EQ(MkChannelSetPan(channel, c.pan), MK_OK);
        std::vector<int16_t> out = Mix(2);
        EXPECT_EQ(out, (std::vector<int16_t>{c.left, c.right, c.left, c.right}));
        // Without this the case would still be playing and add to the next one's samples.
        ASSERT_EQ(MkChannelStop(channel), MK_OK);
    }
    // Out of range values are refused and change nothing.
    MkChannel* channel = Play(sound);
    EXPECT_EQ(MkChannelSetPan(channel, 1.5f), MK_ERR_INVALID_PARAM);
    EXPECT_EQ(MkChannelSetVolume(channel, -0.5f), MK_ERR_INVALID_PARAM);
    // The new channel still has volume 1 and pan 0, so the refused values left no trace.
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{10000, 10000}));
}

TEST_F(MixKitTest, StereoSoundsMonoOutputAndClipping) {
    Init(MK_SPEAKERS_MONO);
    MkSound* stereo = Sound({8000, 2000, 8000, 2000}, 2);
    Play(stereo);
    // A stereo frame becomes the mean of its sides: (8000 + 2000) / 2 = 5000.
    EXPECT_EQ(Mix(1, 1), std::vector<int16_t>{5000});
    MkSound* loud = Sound(std::vector<int16_t>(8, 30000));
    Play(loud);
    Play(loud);
    // The stereo sound has one frame left, so the sum is 30000 + 30000 + 5000 = 65000. It is held
    // at the largest 16-bit value and doesn't wrap round to a negative one.
    EXPECT_EQ(Mix(1, 1), std::vector<int16_t>{32767});
}

TEST_F(MixKitTest, TheRateStepsThroughTheSound) {
    Init();
    // At half the mixing rate each sample is heard twice, so four samples fill eight frames and
    // the last two are silent.
    MkSound* ramp = Sound({100, 200, 300, 400}, 1, 22050);
    MkChannel* channel = Play(ramp);
    std::vector<int16_t> out = Mix(10);
    std::vector<int16_t> left;
    for (size_t i = 0; i < out.size(); i += 2)
        left.push_back(out[i]);
    EXPECT_EQ(left, (std::vector<int16_t>{100, 100, 200, 200, 300, 300, 400, 400, 0, 0}));
    int32_t playing = 1;
    // The channel ended with its sound, so its handle is no longer valid. The kit still writes 0
    // to the output.
    EXPECT_EQ(MkChannelIsPlaying(channel, &playing), MK_ERR_INVALID_HANDLE);
    EXPECT_EQ(playing, 0);
    // A new frequency takes effect at once; 0 holds the sound where it is.
    channel = Play(Sound({100, 200, 300, 400, 500, 600}, 1, 22050));
    // 88200 Hz moves two samples for each frame, which gives 100 and then 300. The position is
    // then frame 4, or 8 bytes, and it stays there while the frequency is 0.
    ASSERT_EQ(MkChannelSetFrequency(channel, 88200), MK_OK);
    EXPECT_EQ(Mix(2), (std::vector<int16_t>{100, 100, 300, 300}));
    ASSERT_EQ(MkChannelSetFrequency(channel, 0), MK_OK);
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{0, 0}));
    uint32_t position = 0;
    EXPECT_EQ(MkChannelGetPosition(channel, &position, MK_UNIT_BYTES), MK_OK);
    EXPECT_EQ(position, 8u);
}

TEST_F(MixKitTest, LoopCountsRepeatTheSound) {
    Init();
    MkSound* sound = Sound({100, 200, 300, 400}, 1, 44100, MK_MODE_LOOP_NORMAL | MK_MODE_2D);
    MkChannel* channel = Play(sound);
    int32_t count = 0;
    ASSERT_EQ(MkChannelGetLoopCount(channel, &count), MK_OK);
    EXPECT_EQ(count, -1) << "a looping sound's channel loops endlessly at first";
    // The count is the number of repeats after the first pass, so 1 plays the four samples twice
    // and fills eight of the ten frames.
    ASSERT_EQ(MkChannelSetLoopCount(channel, 1), MK_OK);
    std::vector<int16_t> out = Mix(10, 2);
    std::vector<int16_t> left;
    for (size_t i = 0; i < out.size(); i += 2)
        left.push_back(out[i]);
    EXPECT_EQ(left, (std::vector<int16_t>{100, 200, 300, 400, 100, 200, 300, 400, 0, 0}));
    int32_t playing = 1;
    EXPECT_EQ(MkChannelIsPlaying(channel, &playing), MK_ERR_INVALID_HANDLE);
    // A sound created without looping ignores the count.
    MkSound* once = Sound({100, 200});
    channel = Play(once);
    ASSERT_EQ(MkChannelSetLoopCount(channel, -1), MK_OK);
    // Three frames go one past the end of the two samples, which would start a new pass if the
    // count of -1 applied.
    Mix(3);
    EXPECT_EQ(MkChannelIsPlaying(channel, &playing), MK_ERR_INVALID_HANDLE);
}

TEST_F(MixKitTest, DistanceAndDirectionShape3dSounds) {
    Init();
    ASSERT_EQ(MkSystemSet3dSettings(m_system, 1.0f, 0.0254f, 1.0f), MK_OK);
    const MkVector origin = {0, 0, 0};
    const MkVector ahead = {1, 0, 0};
    // The right side is up cross forward: (0,0,-1) x (1,0,0) = (0,-1,0).
    const MkVector up = {0, 0, -1}; // its right is -y
    ASSERT_EQ(MkSystemSet3dListener(m_system, 0, &origin, &origin, &ahead, &up), MK_OK);
    struct Case {
        MkVector at;
        int16_t left, right;
    };
    // Up to the minimum of 10 the sound is at full volume, and beyond it the gain is minimum /
    // distance: 10 / 20 gives 5000. The distance is held at the maximum of 100, so 1000 away still
    // gives 10 / 100. A sound at the listener has no direction and stays in the middle.
    const Case cases[] = {
        {{5, 0, 0}, 10000, 10000},    // inside the minimum distance
        {{20, 0, 0}, 5000, 5000},     // twice the minimum: half
        {{1000, 0, 0}, 1000, 1000},   // past the maximum: as at the maximum
        {{0, -20, 0}, 0, 5000},       // to the right
        {{0, 20, 0}, 5000, 0},        // to the left
        {{0, 0, 0}, 10000, 10000},    // at the listener
    };
    MkSound* sound =
        Sound(std::vector<int16_t>(64, 10000), 1, 44100, MK_MODE_LOOP_OFF | MK_MODE_3D | MK_MODE_3D_WORLD);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
        MkChannel* channel = Play(sound);
        ASSERT_EQ(MkChannelSet3dMinMaxDistance(channel, 10, 100), MK_OK);
        ASSERT_EQ(MkChannelSet3dAttributes(channel, &c.at, &origin), MK_OK);
        EXPECT_EQ(Mix(1), (std::vector<int16_t>{c.left, c.right}));
        MkChannelStop(channel);
    }
    // World-relative positions move with the listener.
    const MkVector away = {-10, 0, 0};
    ASSERT_EQ(MkSystemSet3dListener(m_system, 0, &away, &origin, &ahead, &up), MK_OK);
    MkChannel* channel = Play(sound);
    const MkVector at = {10, 0, 0};
    MkChannelSet3dMinMaxDistance(channel, 10, 100);
    MkChannelSet3dAttributes(channel, &at, &origin);
    // The listener is at -10 and the sound at 10, so they are 20 apart and the gain is a half.
    // Taken relative to the listener, a position of 10 would have been at full volume.
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{5000, 5000}));
}

TEST_F(MixKitTest, OnlyTheSoftwareChannelsAreHeard) {
    // This has to come before Init, because the kit refuses it afterwards.
    ASSERT_EQ(MkSystemSetSoftwareChannels(m_system, 1), MK_OK);
    Init();
    MkSound* first = Sound(std::vector<int16_t>(4, 1000));
    MkSound* second = Sound({2000, 2000, 2000});
    Play(first);
    MkChannel* silent = Play(second);
    // With one software channel the sound played first keeps it, and nothing of the second's 2000
    // is added.
    EXPECT_EQ(Mix(1), (std::vector<int16_t>{1000, 1000}));
    // The one not heard still moves on.
    uint32_t position = 0;
    ASSERT_EQ(MkChannelGetPosition(silent, &position, MK_UNIT_FRAMES), MK_OK);
    EXPECT_EQ(position, 1u);
}

TEST_F(MixKitTest, ChannelHandlesDieWithTheirChannel) {
    Init();
    MkSound* sound = Sound(std::vector<int16_t>(4, 1000));
    MkChannel* first = Play(sound);
    ASSERT_EQ(MkChannelStop(first), MK_OK);
    MkChannel* second = Play(sound); // the same slot again
    // The handle differs although the slot is the same. An old handle therefore can't change or
    // stop the sound that took its place.
    EXPECT_NE(first, second);
    EXPECT_EQ(MkChannelSetVolume(first, 0.5f), MK_ERR_INVALID_HANDLE);
    EXPECT_EQ(MkChannelStop(first), MK_ERR_INVALID_HANDLE);
    int32_t playing = 0;
    EXPECT_EQ(MkChannelIsPlaying(second, &playing), MK_OK);
    EXPECT_EQ(playing, 1);
    // Made-up handles and releasing the sound.
    EXPECT_EQ(MkChannelStop(nullptr), MK_ERR_INVALID_HANDLE);
    EXPECT_EQ(MkChannelStop(reinterpret_cast<MkChannel*>(uintptr_t(0xFFFF))), MK_ERR_INVALID_HANDLE);
    ASSERT_EQ(MkSoundRelease(sound), MK_OK);
    // The test has released the sound itself, so TearDown must not be given its handle again.
    m_sounds.clear();
    EXPECT_EQ(MkChannelIsPlaying(second, &playing), MK_ERR_INVALID_HANDLE);
    EXPECT_EQ(MkSoundRelease(sound), MK_ERR_INVALID_HANDLE);
    EXPECT_EQ(MkSystemPlaySound(m_system, MK_CHANNEL_FREE, sound, 0, &first), MK_ERR_INVALID_HANDLE);
    // Every channel busy.
    MkSound* other = Sound(std::vector<int16_t>(4, 1000));
    // The release above also ended the second channel, so all 8 channels given to Init are free
    // and this takes every one of them.
    for (int i = 0; i < 8; ++i)
        Play(other);
    MkChannel* none = nullptr;
    EXPECT_EQ(MkSystemPlaySound(m_system, MK_CHANNEL_FREE, other, 0, &none), MK_ERR_NO_CHANNEL);
    EXPECT_EQ(none, nullptr);
}

TEST_F(MixKitTest, LocksStayInsideTheSound) {
    Init();
    MkSound* sound = Sound(std::vector<int16_t>(8, 0)); // 16 bytes
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    struct Case {
        uint32_t offset, length;
        MkResult result;
        uint32_t first, second;
    };
    // A lock may wrap once round the end, but it never covers more than the sound: 17 bytes from
    // offset 8 are cut to 8 + 8. Regions are counted in bytes, so 2 bytes from offset 15 split one
    // sample into 1 + 1. A refused lock sets both sizes to 0.
    const Case cases[] = {
        {0, 16, MK_OK, 16, 0},  {15, 1, MK_OK, 1, 0},   {15, 2, MK_OK, 1, 1},
        {8, 16, MK_OK, 8, 8},   {8, 17, MK_OK, 8, 8},   {16, 1, MK_ERR_INVALID_PARAM, 0, 0},
        {0, 0, MK_ERR_INVALID_PARAM, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        EXPECT_EQ(MkSoundLock(sound, c.offset, c.length, &p1, &p2, &n1, &n2), c.result);
        EXPECT_EQ(n1, c.first);
        EXPECT_EQ(n2, c.second);
        if (c.result == MK_OK) {
            EXPECT_EQ(MkSoundUnlock(sound, p1, p2, n1, n2), MK_OK);
        }
    }
}

TEST_F(MixKitTest, WhatTheKitRefuses) {
    // Before init: no sounds; one system at a time.
    MkSound* sound = nullptr;
    const int16_t pcm[4] = {};
    MkSoundInfo info = {sizeof(info), sizeof(pcm), 1, 44100, MK_FORMAT_PCM16};
    const uint32_t raw = MK_MODE_RAW | MK_MODE_MEMORY;
    // The arguments are valid, as the same ones succeed further down, so only the missing init is
    // refused here.
    EXPECT_EQ(MkSystemCreateSound(m_system, pcm, raw, &info, &sound), MK_ERR_STATE);
    MkSystem* second = nullptr;
    EXPECT_EQ(MkSystemCreate(&second), MK_ERR_STATE);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(MkSystemSetBufferSize(m_system, 1024, 1), MK_ERR_INVALID_PARAM);
    EXPECT_EQ(MkSystemSetOutput(m_system, 3), MK_ERR_INVALID_PARAM);
    Init();
    // After init: no settings.
    EXPECT_EQ(MkSystemSetSoftwareChannels(m_system, 32), MK_ERR_STATE);
    EXPECT_EQ(MkSystemSetSpeakerMode(m_system, MK_SPEAKERS_STEREO), MK_ERR_STATE);
    EXPECT_EQ(MkSystemInit(m_system, 8, 0, nullptr), MK_ERR_STATE);
    // Sounds must be raw 16-bit PCM of one or two channels from memory.
    struct Case {
        const char* what;
        MkSoundInfo info;
        uint32_t mode;
        const void* data;
    };
    // Each row departs from a valid request in one way only, so its refusal can only come from
    // that. `raw` names neither loop mode, which is allowed; naming both is not.
    const Case cases[] = {
        {"record size", {sizeof(info) + 4, sizeof(pcm), 1, 44100, MK_FORMAT_PCM16}, raw, pcm},
        {"channels", {sizeof(info), sizeof(pcm), 3, 44100, MK_FORMAT_PCM16}, raw, pcm},
        {"frequency", {sizeof(info), sizeof(pcm), 1, 0, MK_FORMAT_PCM16}, raw, pcm},
        {"format", {sizeof(info), sizeof(pcm), 1, 44100, 3}, raw, pcm},
        {"not raw", info, MK_MODE_MEMORY, pcm},
        {"both loop modes", info, raw | MK_MODE_LOOP_OFF | MK_MODE_LOOP_NORMAL, pcm},
        {"no data", info, raw, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null value so that the null below shows the kit cleared it on refusal.
        sound = reinterpret_cast<MkSound*>(1);
        EXPECT_EQ(MkSystemCreateSound(m_system, c.data, c.mode, &c.info, &sound), MK_ERR_INVALID_PARAM);
        EXPECT_EQ(sound, nullptr);
    }
    EXPECT_EQ(MkSystemCreateSound(m_system, pcm, raw, &info, &sound), MK_OK);
    // This sound wasn't made through Sound(), so it is added by hand for TearDown to release.
    m_sounds.push_back(sound);
    // A released system takes its channels along; its sounds stay until released.
    Play(sound);
    EXPECT_EQ(MkSystemRelease(m_system), MK_OK);
    // Keeps TearDown from releasing the system a second time.
    m_system = nullptr;
    EXPECT_EQ(MkTestGetSoundCount(), 1);
    EXPECT_EQ(MkTestGetSystemCount(), 0);
}

} // namespace

#endif
