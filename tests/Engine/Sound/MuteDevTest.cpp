// The no-sound and mute devices, driven as the sound core drives them.
#include "SndTestFixture.h"

#include "Engine/Sound/SndDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// 44,100 Hz 16-bit stereo: 176,400 bytes a second, 17,640 per 100 ms.
constexpr SndWaveFormat s_muteStereo = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
constexpr uint32_t MUTE_TEST_STEP = 17640;

TEST(NullDevice, AnswersNothingAndNamesNoDevice) {
    const SndDevice* d = NullDevGetDevice();
    EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
    EXPECT_FALSE(d->Init());
    EXPECT_FALSE(d->HasSeriousError());
    // These queries share one signature, so a single loop over the function pointers covers them.
    for (auto query : {d->GetHardwareSoundCount, d->GetEaxLevel, d->GetHardware2dChannels,
                       d->GetHardware3dChannels, d->GetSpeakerMode})
        EXPECT_EQ(query(), 0u);
    EXPECT_EQ(d->CreateSound(0, &s_muteStereo, 100, nullptr), nullptr);
    EXPECT_EQ(d->DuplicateSound(nullptr), nullptr);
    uint32_t position = 7;
    EXPECT_FALSE(d->GetPlayPosition(nullptr, &position));
    EXPECT_FALSE(d->IsPlaying(nullptr));
    // Starts non-null, so the check after Lock proves that a refused lock clears the pointer.
    void* data = &position;
    uint32_t bytes = 9;
    EXPECT_FALSE(d->Lock(nullptr, 0, 10, &data, &bytes, nullptr, nullptr));
    EXPECT_EQ(data, nullptr);
    // The mixer is not built yet, and DirectSound needs the window: both fail to start here.
    for (const SndDevice* other : {FModDevGetDevice(), DsDevGetDevice()}) {
        EXPECT_NE(other, d);
        EXPECT_FALSE(other->Init());
    }
}

// The buffer must stay larger than the request: a lock of exactly the current size already grows
// it, to the request plus MUTE_DEV_SCRATCH_SLACK. The cases depend on their order, as each starts
// from the size the one before left behind, and they sit one byte below and right at each limit.
TEST(MuteDevice, ScratchBufferGrowsForALargeLock) {
    const SndDevice* d = MuteDevGetDevice();
    ASSERT_TRUE(d->Init());
    EXPECT_EQ(MuteDevGetScratchBytes(), MUTE_DEV_SCRATCH_BYTES);
    EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
    SndDeviceSound* sound = d->CreateSound(0, &s_muteStereo, 1000, nullptr);
    struct Case {
        uint32_t bytes;
        uint32_t scratchAfter;
    } const cases[] = {
        {MUTE_DEV_SCRATCH_BYTES - 1, MUTE_DEV_SCRATCH_BYTES},
        {MUTE_DEV_SCRATCH_BYTES, MUTE_DEV_SCRATCH_BYTES + MUTE_DEV_SCRATCH_SLACK},
        {MUTE_DEV_SCRATCH_BYTES + MUTE_DEV_SCRATCH_SLACK - 1,
         MUTE_DEV_SCRATCH_BYTES + MUTE_DEV_SCRATCH_SLACK},
        {MUTE_DEV_SCRATCH_BYTES + MUTE_DEV_SCRATCH_SLACK,
         MUTE_DEV_SCRATCH_BYTES + 2 * MUTE_DEV_SCRATCH_SLACK},
    };
    for (const Case& c : cases) {
        void* data1 = nullptr;
        // Both second-region outputs start with junk values, so the checks below show that Lock
        // itself resets them: the scratch buffer is handed out as one region and never wraps.
        void* data2 = &data1;
        uint32_t bytes1 = 0;
        uint32_t bytes2 = 5;
        ASSERT_TRUE(d->Lock(sound, 123, c.bytes, &data1, &bytes1, &data2, &bytes2));
        EXPECT_EQ(MuteDevGetScratchBytes(), c.scratchAfter) << c.bytes;
        EXPECT_EQ(bytes1, c.bytes);
        EXPECT_EQ(data2, nullptr);
        EXPECT_EQ(bytes2, 0u);
        std::memset(data1, 0x5A, c.bytes); // the whole region is writable
        // Needed before the next case, since a second Lock while one is open asserts.
        d->Unlock(sound, data1, bytes1, data2, bytes2);
    }
    d->ReleaseSound(sound);
    d->Shutdown();
    EXPECT_EQ(MuteDevGetScratchBytes(), 0u);
}

// References go 1 at creation, 2 after the duplicate, 3 after AddRefSound, then back to 1 after
// two releases, where the sound must still be counted. The third release frees it.
TEST(MuteDevice, ADuplicateIsTheSameSoundWithOneMoreReference) {
    const SndDevice* d = MuteDevGetDevice();
    uint32_t before = MuteDevGetSoundCount();
    SndDeviceSound* sound = d->CreateSound(0, &s_muteStereo, 1000, "ignored");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(d->DuplicateSound(sound), sound);
    d->AddRefSound(sound);
    d->ReleaseSound(sound);
    d->ReleaseSound(sound);
    EXPECT_EQ(MuteDevGetSoundCount(), before + 1);
    d->ReleaseSound(sound);
    EXPECT_EQ(MuteDevGetSoundCount(), before);
}

// EXPECT_DEATH runs its statement in a child process, so the lock left open by the first case does
// not reach this process, and the second case still starts unlocked.
TEST(MuteDeviceDeathTest, LockAndUnlockMustPair) {
    const SndDevice* d = MuteDevGetDevice();
    void* data = nullptr;
    uint32_t bytes = 0;
    EXPECT_DEATH(
        {
            d->Lock(nullptr, 0, 4, &data, &bytes, nullptr, nullptr);
            d->Lock(nullptr, 0, 4, &data, &bytes, nullptr, nullptr);
        },
        ::testing::HasSubstr("Assertion: !s_bufferLocked"));
    EXPECT_DEATH(d->Unlock(nullptr, nullptr, 0, nullptr, 0),
                 ::testing::HasSubstr("Assertion: s_bufferLocked"));
}

// Runs the sound core on the mute device, so that Frame moves the sounds by the time it is given.
class MuteDevTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        // The choice has to be made before SndInit, which selects the device.
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        ASSERT_EQ(SndGetDevice(), MuteDevGetDevice());
        Frame(0); // the first update has no elapsed time
    }
    static const SndDevice* Dev() { return MuteDevGetDevice(); }
    static uint32_t Position(SndDeviceSound* sound) {
        uint32_t position = 0;
        EXPECT_TRUE(Dev()->GetPlayPosition(sound, &position));
        return position;
    }
};

// A one-shot sound ends at the update whose summed time, in bytes, reaches its size.
TEST_F(MuteDevTest, AOneShotEndsWhenThePlayedBytesReachItsSize) {
    // Sizes lie one byte around two steps, 35,280 bytes. At 35,281 the sound still plays after two
    // frames; at 35,280 it has ended and reports its last byte, 35,279. The five-frame case shows
    // that an ended sound stays at that position.
    struct Case {
        uint32_t size;
        uint32_t frames; // of 100 ms
        bool playing;
        uint32_t position;
    } const cases[] = {
        {2 * MUTE_TEST_STEP + 1, 2, true, 2 * MUTE_TEST_STEP},
        {2 * MUTE_TEST_STEP, 2, false, 2 * MUTE_TEST_STEP - 1},
        {2 * MUTE_TEST_STEP - 1, 1, true, MUTE_TEST_STEP},
        {2 * MUTE_TEST_STEP - 1, 2, false, 2 * MUTE_TEST_STEP - 2},
        {2 * MUTE_TEST_STEP - 1, 5, false, 2 * MUTE_TEST_STEP - 2},
    };
    for (const Case& c : cases) {
        SndDeviceSound* sound = Dev()->CreateSound(0, &s_muteStereo, c.size, nullptr);
        EXPECT_FALSE(Dev()->IsPlaying(sound));
        Dev()->Play(nullptr, &s_muteStereo, sound);
        EXPECT_TRUE(Dev()->IsPlaying(sound));
        EXPECT_EQ(Position(sound), 0u);
        for (uint32_t i = 0; i < c.frames; ++i)
            Frame(100);
        EXPECT_EQ(Dev()->IsPlaying(sound), c.playing) << c.size << " " << c.frames;
        EXPECT_EQ(Position(sound), c.position) << c.size << " " << c.frames;
        Dev()->ReleaseSound(sound);
    }
}

// Each of the three flags alone makes a sound loop. With 40,000 bytes, three frames reach 52,920,
// which wraps to 12,920. StopLooping does not cut the sound off: it plays to the end of the
// current round, so the next frame gives 30,560 and the one after would give 48,200, which ends it
// at 39,999.
TEST_F(MuteDevTest, LoopingSoundsWrapUntilTheyAreToldToStop) {
    const uint32_t size = 40000;
    for (uint32_t flags :
         {uint32_t(SND_FLAG_LOOPING), uint32_t(SND_FLAG_TIMED), uint32_t(SND_FLAG_STREAMING)}) {
        SndDeviceSound* sound = Dev()->CreateSound(flags, &s_muteStereo, size, nullptr);
        Dev()->Play(nullptr, &s_muteStereo, sound);
        for (int i = 0; i < 3; ++i)
            Frame(100);
        EXPECT_TRUE(Dev()->IsPlaying(sound)) << flags;
        EXPECT_EQ(Position(sound), 3 * MUTE_TEST_STEP - size) << flags; // 52,920 wrapped
        Dev()->StopLooping(sound);
        Frame(100); // 30,560: not past the end yet
        EXPECT_TRUE(Dev()->IsPlaying(sound));
        Frame(100); // past the end: stops there
        EXPECT_FALSE(Dev()->IsPlaying(sound));
        EXPECT_EQ(Position(sound), size - 1);
        Dev()->ReleaseSound(sound);
    }
    // The other flags the devices read do not make a sound loop.
    SndDeviceSound* sound = Dev()->CreateSound(
        SND_FLAG_3D | SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_RANGE, &s_muteStereo, size, nullptr);
    Dev()->Play(nullptr, &s_muteStereo, sound);
    // The same 52,920 bytes that wrapped above now run past the end and stop the sound.
    for (int i = 0; i < 3; ++i)
        Frame(100);
    EXPECT_FALSE(Dev()->IsPlaying(sound));
    Dev()->ReleaseSound(sound);
}

// A stalled frame counts as 200 ms; a sound not started does not move.
TEST_F(MuteDevTest, AStallAdvancesByTwoHundredMilliseconds) {
    // Ten steps are 176,400 bytes, more than the 140,943 the four frames add up to, so the sound
    // cannot end during the test.
    SndDeviceSound* playing = Dev()->CreateSound(0, &s_muteStereo, 10 * MUTE_TEST_STEP, nullptr);
    SndDeviceSound* idle = Dev()->CreateSound(0, &s_muteStereo, 10 * MUTE_TEST_STEP, nullptr);
    Dev()->Play(nullptr, &s_muteStereo, playing);
    struct Step {
        uint32_t ms;
        uint32_t elapsed;
    } const steps[] = {{199, 199}, {200, 200}, {201, 200}, {5000, 200}};
    uint32_t expected = 0;
    for (const Step& s : steps) {
        Frame(s.ms);
        EXPECT_EQ(SndGetElapsedMs(), s.elapsed) << s.ms;
        // The division truncates on every frame, as the expected position must: 199 ms give 35,103
        // bytes, not 35,103.6, and each 200 ms give 35,280.
        expected += s.elapsed * s_muteStereo.avgBytesPerSec / 1000;
        EXPECT_EQ(Position(playing), expected) << s.ms;
    }
    EXPECT_EQ(Position(idle), 0u);
    Dev()->ReleaseSound(playing);
    Dev()->ReleaseSound(idle);
}

// Between listener passes (no listener set, or within the listener period) the sounds
// still move at the pace of real output.
TEST_F(MuteDevTest, SoundsMoveOnBetweenListenerPasses) {
    SndDeviceSound* sound = Dev()->CreateSound(0, &s_muteStereo, 10 * MUTE_TEST_STEP, nullptr);
    Dev()->Play(nullptr, &s_muteStereo, sound);
    // Time is advanced and SndUpdate called directly instead of through Frame, so no listener is
    // set. Each 20 ms is exactly 3,528 bytes, so five updates make one step of 17,640 with nothing
    // lost to rounding.
    for (int i = 0; i < 5; ++i) {
        TimeAdvance(20);
        SndUpdate();
    }
    EXPECT_EQ(Position(sound), MUTE_TEST_STEP);
    for (int i = 0; i < 5; ++i)
        Frame(20); // the listener is set each frame, its pass comes every 100 ms
    EXPECT_EQ(Position(sound), 2 * MUTE_TEST_STEP);
    Dev()->ReleaseSound(sound);
}

} // namespace
