// The sound system's facade: device choice and call order, restarts and failures,
// options, volumes and fades, the listener, keyed values and callbacks, play requests.
#include "SndTestFixture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "support/LogCapture.h"

#include <string>

#if defined(_WIN32)
#include "Base/Os/Win32/OsSys.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Reset comes first in each round so that no device or option is left over from the round before.
// The options are set before SndInit because a change while sound runs would restart the device
// and add calls. The default choice lets the acceleration option decide, while a named device wins
// over it: mixer with hardware on is still the mixer.
TEST_F(SndTest, TheChoicePicksTheDevice) {
    struct Case {
        uint32_t choice;
        bool hardware;
        const char* device; // recorder name, or null for no sound
    } const cases[] = {
        {SND_DEVICE_DEFAULT, false, "mixer"}, // software mixing: the mixer device
        {SND_DEVICE_DEFAULT, true, "dsound"}, // hardware mixing: DirectSound
        {SND_DEVICE_MIXER, true, "mixer"},    {SND_DEVICE_DIRECT_SOUND, false, "dsound"},
        {SND_DEVICE_SILENT, false, "mute"},   {SND_DEVICE_NONE, false, nullptr},
    };
    for (const Case& c : cases) {
        SndTestReset();
        UseRecorders();
        // The recorders write to one shared list with their names in front, so an exact comparison
        // also shows that no other device was touched on the way.
        SndTestCalls().clear();
        SndSetHardwareAcceleration(c.hardware);
        SndSetDeviceChoice(c.choice);
        SndInit(0);
        // With no device chosen, sound counts as off after the start and nothing may have been
        // called, not even Init.
        if (!c.device) {
            EXPECT_TRUE(SndIsOff());
            EXPECT_TRUE(SndTestCalls().empty());
            continue;
        }
        EXPECT_FALSE(SndIsOff());
        std::string name = c.device;
        // Stereo output has to be known to the device before Init, and the 3-D settings go to a
        // device that is already open.
        EXPECT_EQ(SndTestCalls(),
                  (Calls{name + ".SetStereoOutput", name + ".Init", name + ".Set3dSettings"}))
            << c.choice;
    }
}

// Follows one device through a whole life: start, one frame, shutdown. The recorder keeps both the
// calls and the values that came with them.
TEST_F(SndTest, StartAndStopKeepTheDevicesCallingOrder) {
    UseRecorders();
    SndSetStereoOutput(true);
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(0);
    SndRecorder& mute = SndTestRecorder(SND_DEVICE_SILENT);
    EXPECT_TRUE(mute.stereo);
    const float settings[4] = {1.5f, 0.3f, 40.0f, 480.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mute.settings3d[i], settings[i]);
    // The range is read back squared. 19200 is the product of the last two settings above, 40
    // times 480.
    EXPECT_EQ(SndGetAudibleRangeSq(), 19200.0f * 19200.0f);
    // Without this frame the list below would have no UpdateListener and Update between the start
    // and the shutdown.
    Frame(16);
    SndShutdown();
    // The listener is handed over before the device updates, and a pending serious error is
    // cleared before the device is shut down.
    EXPECT_EQ(mute.calls, (Calls{"SetStereoOutput", "Init", "Set3dSettings", "UpdateListener",
                                 "Update", "ClearSeriousError", "Shutdown"}));
    EXPECT_TRUE(SndIsOff());
}

TEST_F(SndTest, ADeviceThatFailsLeavesSoundOff) {
    UseRecorders();
    // The recorder's Init now reports failure, which has to end the start.
    SndTestRecorder(SND_DEVICE_DIRECT_SOUND).initResult = false;
    // A value set before a start survives a start that succeeds, so finding it gone below shows
    // that the failed start ran the full shutdown.
    SndSetKeyValue(SND_KEY_MIXER_ASIO, 1);
    CLogCapture log;
    SndSetDeviceChoice(SND_DEVICE_DIRECT_SOUND);
    SndInit(0);
    // The whole log is compared: the failure is reported first, then the shutdown that cleans up
    // after it.
    EXPECT_EQ(log.Take(), "Error: Sound failed to init\nDebug: Sound: shut down\n");
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MIXER_ASIO), 0u);
    // Play requests still get handles that never get a sound.
    HSound sound = SndPlay(u"a", 0);
    // Callers need no special case for sound being off: the handle is real, takes a stop with a
    // fade, and must still be closed.
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(SndIsSoundActive(sound));
    SndStop(sound, 100);
    HandleClose(sound);
}

// The device is asked for serious errors while frames run. The first frame passes without one and
// leaves sound on, so the second shows that the flag alone makes the difference.
TEST_F(SndTest, ASeriousDeviceErrorTurnsSoundOff) {
    UseRecorders();
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(0);
    Frame(16);
    EXPECT_FALSE(SndIsOff());
    SndTestRecorder(SND_DEVICE_SILENT).seriousError = true;
    CLogCapture log;
    Frame(16);
    EXPECT_EQ(
        log.Take(),
        "Error: A serious sound error occurred, turning off sound.\nDebug: Sound: shut down\n");
    EXPECT_TRUE(SndIsOff());
    // Turning sound off really closes the device, as its last recorded call shows, and does not
    // just set the off state.
    EXPECT_EQ(SndTestRecorder(SND_DEVICE_SILENT).calls.back(), "Shutdown");
}

// The user value is the address of a counter owned by the test, so the counter must outlive the
// registration. This works because user values are as wide as a pointer.
void SndMainCallback(uintptr_t value) {
    *reinterpret_cast<uintptr_t*>(value) += 1;
}

// An option change restarts the device and keeps keyed values and callbacks; the
// mute device stays the mute device.
TEST_F(SndTest, ARestartKeepsKeysAndCallbacks) {
    UseRecorders();
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(0);
    SndSetKeyValue(0x1234, 56);
    uintptr_t calls = 0;
    SndScriptRegisterCallback(SndMainCallback, 7, reinterpret_cast<uintptr_t>(&calls));
    SndRecorder& mute = SndTestRecorder(SND_DEVICE_SILENT);
    // Drops the calls of the first start, so that the list below holds the restart alone.
    mute.calls.clear();
    SndSetStereoOutput(true);
    // A restart is the device's stop followed by a complete start, with the new stereo option
    // passed in before Init.
    EXPECT_EQ(mute.calls,
              (Calls{"ClearSeriousError", "Shutdown", "SetStereoOutput", "Init", "Set3dSettings"}));
    EXPECT_TRUE(mute.stereo);
    SndSetStereoOutput(true); // unchanged: no restart
    EXPECT_EQ(mute.calls.size(), 5u);
    // The restart must not go through the full shutdown, which would empty the table of keyed
    // values and drop the callbacks.
    EXPECT_EQ(SndGetKeyValue(0x1234), 56u);
    SndScriptInvokeCallback(7);
    EXPECT_EQ(calls, 1u);

    // The device is still running here. The changed result is met by the Init of the next restart,
    // which the stereo change below sets off.
    mute.initResult = false;
    CLogCapture log;
    SndSetStereoOutput(false);
    EXPECT_EQ(log.Take(), "Error: Sound failed to re-initialize\nDebug: Sound: shut down\n");
    EXPECT_TRUE(SndIsOff());
    // The failed restart ended in a full shutdown, so the id has no callback any more and invoking
    // it does nothing: the count stays at 1.
    SndScriptInvokeCallback(7);
    EXPECT_EQ(calls, 1u); // freed with the rest
}

// Software mixing gives level 2 and the voices of the quality. With hardware mixing, 28 2-D
// channels are enough for level 0, where the limit is the smaller of the quality's voices and the
// 3-D channels: quality 2 has 44, so 30 channels give 30 and 90 give 44. One 2-D channel fewer,
// 27, gives level 1 and 28 voices.
TEST_F(SndTest, TheHardwareLevelFollowsTheDevicesChannels) {
    struct Case {
        bool hardware;
        uint32_t channels2d, channels3d;
        int32_t quality;
        uint32_t level, voices;
    } const cases[] = {
        {false, 64, 64, 2, 2, 44}, {true, 28, 30, 2, 0, 30},  {true, 28, 90, 2, 0, 44},
        {true, 27, 90, 2, 1, 28},  {false, 64, 64, 4, 2, 92}, {false, 64, 64, 0, 2, 28},
    };
    for (const Case& c : cases) {
        SndTestReset();
        UseRecorders();
        SndRecorder& mixer = SndTestRecorder(SND_DEVICE_MIXER);
        mixer.channels2d = c.channels2d;
        mixer.channels3d = c.channels3d;
        SndSetQuality(c.quality);
        SndSetHardwareAcceleration(c.hardware);
        // Naming the mixer keeps all the rows on one recorder, whatever the acceleration option
        // says, so its channel counts are the ones that are read.
        SndSetDeviceChoice(SND_DEVICE_MIXER);
        SndInit(0);
        EXPECT_EQ(SndGetHardwareLevel(), c.level) << c.channels2d;
        EXPECT_EQ(SndGetVoiceLimit(), c.voices) << c.channels2d << " " << c.channels3d;
        // This depends on the device's 3-D channels and not on the acceleration option: the
        // software rows with 64 channels expect true as well.
        EXPECT_EQ(SndHasHardware3d(), c.channels3d > 15);
    }
}

// A restart works the hardware level out again from the device it starts: the voice
// limit follows the new device's channels.
TEST_F(SndTest, ARestartWorksOutTheHardwareLevelOfTheNewDevice) {
    UseRecorders();
    SndRecorder& dsound = SndTestRecorder(SND_DEVICE_DIRECT_SOUND);
    // The counts must be in place before the restart, since the level is worked out from the
    // device while it starts.
    dsound.channels2d = 32;
    dsound.channels3d = 20;
    SndSetQuality(2); // 44 voices
    SndInit(0);
    EXPECT_EQ(SndGetHardwareLevel(), 2u); // software mixing on the mixer device
    EXPECT_EQ(SndGetVoiceLimit(), 44u);
    // The mixer has no hardware channels: level 1, so the restart takes DirectSound,
    // whose 32 channels give level 0 and its 20 3-D channels the limit.
    SndSetHardwareAcceleration(true);
    // Calls on this recorder prove that the restart changed devices and did not just start the
    // mixer again.
    EXPECT_FALSE(dsound.calls.empty());
    EXPECT_EQ(SndGetHardwareLevel(), 0u);
    // The smaller of the 44 voices of quality 2 and the 20 3-D channels.
    EXPECT_EQ(SndGetVoiceLimit(), 20u);
}

TEST_F(SndTest, HardwareOffTurnsEaxOff) {
    SndSetEaxEnabled(true);
    EXPECT_TRUE(SndGetEaxEnabled());
    SndSetHardwareAcceleration(false);
    EXPECT_FALSE(SndGetEaxEnabled());
    // Both options are switched on again so that the reset has something to clear.
    SndSetHardwareAcceleration(true);
    SndSetEaxEnabled(true);
    SndResetOptions();
    EXPECT_FALSE(SndGetEaxEnabled());
    EXPECT_FALSE(SndGetHardwareAcceleration());
}

// A quality outside 0 to 4 is moved to the nearest end: -1 acts as 0, and 5 and 7 act as 4. The
// getter returns the limited number, not the one asked for, so it can be used as an index.
TEST_F(SndTest, QualityPresets) {
    struct Case {
        int32_t asked;
        uint32_t index;
        SndQualityPreset preset;
        uint32_t voices;
    } const cases[] = {
        {-1, 0, {6, 80, 200, 100, 4, 1296, 0.970296f}, 28},
        {0, 0, {6, 80, 200, 100, 4, 1296, 0.970296f}, 28},
        {1, 1, {8, 60, 150, 50, 6, 900, 0.97437f}, 36},
        {2, 2, {10, 40, 100, 0, 8, 576, 0.978148f}, 44},
        {3, 3, {12, 30, 50, 0, 10, 324, 0.981627f}, 60},
        {4, 4, {14, 20, 25, 0, 12, 144, 0.984808f}, 92},
        {5, 4, {14, 20, 25, 0, 12, 144, 0.984808f}, 92},
        {7, 4, {14, 20, 25, 0, 12, 144, 0.984808f}, 92},
    };
    // The quality before anything is set. Tests that set none depend on it, for instance on its 44
    // voices and its fade tick of 40 ms.
    EXPECT_EQ(SndGetQuality(), 2);
    for (const Case& c : cases) {
        SndSetQuality(c.asked);
        EXPECT_EQ(SndGetQuality(), int32_t(c.index)) << c.asked;
        const SndQualityPreset* p = SndGetPreset();
        EXPECT_EQ(p->maxDecodeTasks, c.preset.maxDecodeTasks) << c.asked;
        EXPECT_EQ(p->fadeTickMs, c.preset.fadeTickMs) << c.asked;
        EXPECT_EQ(p->listenerPeriodSoftMs, c.preset.listenerPeriodSoftMs) << c.asked;
        EXPECT_EQ(p->listenerPeriodHardMs, c.preset.listenerPeriodHardMs) << c.asked;
        EXPECT_EQ(p->decodePasses, c.preset.decodePasses) << c.asked;
        // This is a squared distance, so the listener's move can be compared without a square
        // root: 900 stands for 30 units and 576 for 24.
        EXPECT_EQ(p->moveThreshold, c.preset.moveThreshold) << c.asked;
        EXPECT_EQ(p->turnThreshold, c.preset.turnThreshold) << c.asked;
        EXPECT_EQ(SndGetQualityVoices(c.index), c.voices);
        // The cosine of the angle below which turns are ignored: 14 down to 10 degrees.
        EXPECT_NEAR(p->turnThreshold, std::cos((14.0 - c.index) * 3.14159265358979 / 180), 1e-6);
    }
}

TEST_F(SndTest, VolumesAreKeptInMillibels) {
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
        // The default volume is 0.8. 2000 times log10(0.8) is about -193.8, which is cut toward
        // zero to -193. Reading it back gives about 0.8007, hence the tolerance below.
        EXPECT_EQ(SndGetTypeMillibels(type), -193);
        EXPECT_NEAR(SndGetVolume(type), 0.8f, 0.001f);
    }
    struct Case {
        float volume;
        int32_t millibels;
        float readBack;
    } const cases[] = {
        {1.0f, 0, 1.0f},        {0.5f, -602, 0.5f},   {0.01f, -4000, 0.01f}, {0.009f, -10000, 0.0f},
        {0.005f, -10000, 0.0f}, {0.0f, -10000, 0.0f}, {1.5f, 0, 1.0f},       {-0.5f, -10000, 0.0f},
    };
    // Volumes are first limited to 0 to 1. From 0.01 up the logarithm applies, so 0.5 gives -602
    // and 0.01 gives -4000. Anything lower drops straight to -10000, which reads back as 0: 0.009
    // does not come back as 0.009.
    for (const Case& c : cases) {
        SndSetVolume(1, c.volume);
        EXPECT_EQ(SndGetTypeMillibels(1), c.millibels) << c.volume;
        EXPECT_NEAR(SndGetVolume(1), c.readBack, 0.0005f) << c.volume;
    }
    EXPECT_EQ(SndGetTypeMillibels(0), -193); // the other types keep theirs
    SndResetOptions();
    EXPECT_EQ(SndGetTypeMillibels(1), -193);
}

// The result is the sum of the type's volume, the sound's volume and its offset, limited to -10000
// to 0. Here -193 - 500 - 300 is -993, an offset of 2000 would give 1307 and becomes 0, and one of
// -9500 would give -10193 and becomes -10000.
TEST_F(SndTest, TheEffectiveVolumeIsLimitedAndSilencedWithoutFocus) {
    SndInfo info = {};
    info.flags = 2;
    EXPECT_EQ(SndCalcEffectiveMillibels(&info), -193);
    info.volume = -500;
    info.volumeOffset = -300;
    EXPECT_EQ(SndCalcEffectiveMillibels(&info), -993);
    info.volumeOffset = 2000;
    EXPECT_EQ(SndCalcEffectiveMillibels(&info), 0);
    info.volumeOffset = -9500;
    EXPECT_EQ(SndCalcEffectiveMillibels(&info), -10000);
    info.volumeOffset = 0;

    // Losing focus overrides the sum with silence unless playing in the background is allowed. The
    // stored volumes are untouched, so -193 - 500 is back as soon as either condition is met.
    SndSetFocus(false);
    EXPECT_FALSE(SndGetFocus());
    EXPECT_EQ(SndCalcEffectiveMillibels(&info), -10000);
    SndSetPlayInBackground(true);
    EXPECT_EQ(SndCalcEffectiveMillibels(&info), -693);
    SndSetPlayInBackground(false);
    SndSetFocus(true);
    EXPECT_EQ(SndCalcEffectiveMillibels(&info), -693);
}

TEST_F(SndTest, TypeFadesMoveTheirMillibels) {
    // Runs from full scale at 1000 ms to silence at 2000 ms. At 1500 the scale is 0.5, or -602,
    // and at 1750 it is 0.25, or -1204. At exactly 2000 the target is reached but the fade still
    // counts as active; it ends on the first step after that.
    SndTypeFade fade = {1.0f, 1.0f, 0.0f, 1000, 2000, 0, 1};
    struct Step {
        uint32_t now;
        int32_t millibels;
        uint32_t active;
    } const steps[] = {
        {1000, 0, 1}, {1500, -602, 1}, {1750, -1204, 1}, {2000, -10000, 1}, {2001, -10000, 0},
    };
    for (const Step& s : steps) {
        SndTypeFadeStep(&fade, s.now);
        EXPECT_EQ(fade.millibels, s.millibels) << s.now;
        EXPECT_EQ(fade.active, s.active) << s.now;
    }
    // The overall scale applies on top.
    SndTypeFade half = {0.5f, 0.0f, 1.0f, 0, 0, 0, 1};
    // Start and end are the same here, so the fade takes its target at once and is finished in the
    // same step: 0.5 times 1 gives -602.
    SndTypeFadeStep(&half, 0);
    EXPECT_EQ(half.millibels, -602);
    EXPECT_EQ(half.active, 0u);
}

TEST_F(SndTest, VolumeScalesApplyAtTheFadeTick) {
    SndSetVolumeScaleAll(0.5f); // the master volume, set before the start
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(0);
    // The start already applies the master volume, with no frame needed. Scales are added in
    // millibels to the type's own volume.
    EXPECT_EQ(SndGetTypeMillibels(0), -193 - 602);
    Frame(0);
    SndSetVolumeScale(3, 0.0f, 400);
    // Halfway through 400 ms the type's scale is 0.5, and the master halves it again to 0.25.
    Frame(200);
    EXPECT_EQ(SndGetTypeMillibels(3), -193 + SndVolumeToMillibels(0.5f * 0.5f));
    // At 399 of 400 ms the scale is 0.0025, halved by the master. That is under 0.01 and so
    // already silence. The type volume is still added, and this sum is not limited to -10000.
    Frame(199); // nearly silent, still fading
    EXPECT_EQ(SndGetTypeMillibels(3), -193 - 10000);
    Frame(2); // past the end
    EXPECT_EQ(SndGetTypeMillibels(3), -193 - 10000);
    EXPECT_EQ(SndGetTypeMillibels(2), -193 - 602);
    SndSetVolumeScaleAll(2.0f); // clamped to 1
    // While sound runs, a new master volume is heard at the next fade tick, so a full tick has to
    // pass before the check.
    Frame(40);
    EXPECT_EQ(SndGetTypeMillibels(2), -193);
}

// A fade starts from the type's own scale: the master volume is applied once, at the
// tick, so below master 1 a fade neither jumps at its start nor lands elsewhere. The
// fade ticks come every 40 ms.
TEST_F(SndTest, AFadeUnderTheMasterVolumeStartsWhereTheTypeStands) {
    for (float master : {0.5f, 0.25f, 1.0f}) {
        SCOPED_TRACE(master);
        SndTestReset();
        SndSetVolumeScaleAll(master);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        Frame(40);
        const int32_t full = SndGetTypeMillibels(1); // type volume x master x 1
        // Takes the master's share out again, which leaves the type's own volume as the base for
        // the expected values below.
        const int32_t typeVolume = full - SndVolumeToMillibels(master);
        SndSetVolumeScale(1, 1.0f, 400); // to where it stands
        Frame(40);
        EXPECT_NEAR(SndGetTypeMillibels(1), full, 1);
        // Together with the 40 ms before, this goes past the end of the fade, so the resting level
        // is checked too.
        Frame(400);
        EXPECT_NEAR(SndGetTypeMillibels(1), full, 1);
        SndSetVolumeScale(1, 0.5f, 400);
        Frame(200); // halfway from 1 to 0.5
        EXPECT_NEAR(SndGetTypeMillibels(1), typeVolume + SndVolumeToMillibels(master * 0.75f), 1);
        // The new fade replaces one that is still running and must start from the 0.75 reached so
        // far, not from that fade's target of 0.5.
        SndSetVolumeScale(1, 0.0f, 400); // a tenth of the way from 0.75 to 0
        Frame(40);
        EXPECT_NEAR(SndGetTypeMillibels(1), typeVolume + SndVolumeToMillibels(master * 0.675f), 1);
        Frame(400);
        EXPECT_EQ(SndGetTypeMillibels(1), typeVolume - 10000);
    }
    // With the master at 0 the level says nothing; the fade starts from the last target.
    SndTestReset();
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(0);
    Frame(40);
    // The master is at 1 after the reset, so this level is the type volume alone.
    const int32_t typeVolume = SndGetTypeMillibels(1);
    SndSetVolumeScaleAll(0.0f);
    Frame(40);
    EXPECT_EQ(SndGetTypeMillibels(1), typeVolume - 10000);
    // The type's scale cannot be worked back from a silent level, so the fade must remember that
    // it last stood at 1.
    SndSetVolumeScale(1, 0.5f, 400);
    Frame(200);
    // The fade's clock ran on under the silent master: 200 ms are gone, and the next tick makes it
    // 240 of 400. From 1 toward 0.5 that is 0.7.
    SndSetVolumeScaleAll(1.0f);
    Frame(40); // 0.6 of the way from 1 to 0.5
    EXPECT_NEAR(SndGetTypeMillibels(1), typeVolume + SndVolumeToMillibels(0.7f), 1);
}

// A move must be longer than the quality's threshold to be taken. The limit itself does not count:
// at quality 1 a move of exactly 30 is ignored and 30.01 is taken; at quality 2 the limit is 24.
TEST_F(SndTest, SmallListenerMovesAndTurnsAreIgnored) {
    struct Case {
        int32_t quality;
        float move;
        bool taken;
    } const cases[] = {
        {0, 30, false},    {1, 30, false},    {2, 30, true},     {3, 30, true},     {4, 30, true},
        {1, 30.0f, false}, {1, 30.01f, true}, {2, 24.0f, false}, {2, 24.01f, true},
    };
    const float ahead[3] = {0, 1, 0};
    for (const Case& c : cases) {
        // The reset puts the listener back at the origin looking along the second axis. The
        // direction passed below is the same, so the move alone decides.
        SndTestReset();
        SndSetQuality(c.quality);
        const float to[3] = {c.move, 0, 0};
        SndSetListener(to, ahead);
        float position[3];
        // Either output may be null when the caller wants just the other one.
        SndGetListener(position, nullptr);
        EXPECT_EQ(position[0], c.taken ? c.move : 0.0f) << c.quality << " " << c.move;
    }
    SndTestReset();
    const float origin[3] = {0, 0, 0};
    const float back[3] = {0, -1, 0};
    SndSetListener(origin, back); // a half turn: |cos| is 1
    float forward[3];
    SndGetListener(nullptr, forward);
    EXPECT_EQ(forward[1], 1.0f);
    const float side[3] = {0.2588190f, 0.9659258f, 0}; // 15 degrees
    // The cosine of 15 degrees is 0.9659, under the 0.978148 of quality 2, so the turn is big
    // enough although the position has not changed.
    SndSetListener(origin, side);
    SndGetListener(nullptr, forward);
    EXPECT_EQ(forward[0], side[0]);
}

// The target is 1 less the share of voices in use. Falling is fast and rising slow, so load is
// answered at once and the limits come back gently. With 44 of 44 voices the target is 0, and 200
// ms allow a fall of 0.1, from 1 to 0.9. With nothing queued, 0.85 is 0.15 short of 1 and rises by
// 0.03, while 0.95 is close enough to stay.
TEST_F(SndTest, TheLoadFactorMovesSlowly) {
    struct Case {
        float factor;
        uint32_t queued, voices, elapsed;
        float expected;
    } const cases[] = {
        {1.0f, 44, 44, 1000, 0.5f},                             // falls by at most 0.5 a second
        {1.0f, 44, 44, 200, 0.9f},   {1.0f, 88, 44, 200, 0.9f}, // the ratio is at most 1
        {0.5f, 44, 44, 1000, 0.0f},  // falls by the difference when smaller
        {0.0f, 0, 44, 1000, 0.03f},  // rises by at most 0.03 a second
        {0.95f, 0, 44, 1000, 0.95f}, // within 0.1 of the target: stays
        {0.85f, 0, 44, 1000, 0.88f}, {0.5f, 22, 44, 1000, 0.5f},
        {1.0f, 5, 0, 1000, 0.5f}, // no voices: full
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SndLoadFactorStep(c.factor, c.queued, c.voices, c.elapsed), c.expected, 1e-6)
            << c.factor << " " << c.queued << " " << c.elapsed;
}

TEST_F(SndTest, KeyedValuesAndCallbacks) {
    SndSetKeyValue(SND_KEY_MIXER_WINMM, 1);
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    // Set before the start on purpose: the start clears the music keys but keeps the mixer key set
    // above.
    SndSetMusicMode(5, 6);
    SndInit(0);
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MIXER_WINMM), 1u);
    EXPECT_EQ(SndGetMusicMode(), 0u); // the start clears the music keys
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MUSIC_THEME), 0u);
    SndSetMusicMode(3, 4);
    SndSetMusicMap(9);
    EXPECT_EQ(SndGetMusicMode(), 3u);
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MUSIC_THEME), 4u);
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MUSIC_MAP), 9u);
    // A key that was never set reads as 0, so callers cannot tell it from a stored 0.
    EXPECT_EQ(SndGetKeyValue(0xDEADBEEF), 0u);
    for (uint32_t key = 0; key < 100; ++key) // the table grows
        SndSetKeyValue(0x40000000 + key, key * 3);
    // Read in a second pass, after all the growth, to show that entries added early are still
    // found.
    for (uint32_t key = 0; key < 100; ++key)
        ASSERT_EQ(SndGetKeyValue(0x40000000 + key), key * 3);

    // User values are pointer-sized.
    uintptr_t calls[2] = {};
    SndScriptRegisterCallback(SndMainCallback, 1, reinterpret_cast<uintptr_t>(&calls[0]));
    SndScriptRegisterCallback(SndMainCallback, 2, reinterpret_cast<uintptr_t>(&calls[1]));
    SndScriptInvokeCallback(1);
    SndScriptInvokeCallback(1);
    // No callback has this id; invoking it is no error and reaches neither counter.
    SndScriptInvokeCallback(3);
    // Removing one callback leaves the other registered, so the two calls that follow add just one
    // to the second counter.
    SndScriptUnregisterCallback(1);
    SndScriptInvokeCallback(1);
    SndScriptInvokeCallback(2);
    EXPECT_EQ(calls[0], 2u);
    EXPECT_EQ(calls[1], 1u);

    // A full shutdown empties the keyed values and the callbacks, unlike a restart.
    SndShutdown();
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MIXER_WINMM), 0u);
    EXPECT_EQ(SndGetKeyValue(0x40000001), 0u);
    SndScriptInvokeCallback(2);
    EXPECT_EQ(calls[1], 1u);
}

// No frame is run here, so the requests never get a sound and the handles are tested in exactly
// that state.
TEST_F(SndTest, PlayRequestsGiveHandles) {
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(0);
    const float where[3] = {1, 2, 3};
    HSound flat = SndPlay(u"a.mp3", SND_FLAG_LOOPING | 2);
    HSound placed = SndPlay3d(u"b.mp3", SND_FLAG_MOVABLE | SND_FLAG_RANGE, where, 0.0f);
    EXPECT_NE(flat, nullptr);
    EXPECT_NE(placed, nullptr);
    // Asking for no handle is the one case here where null does not mean failure; there is nothing
    // to close afterwards.
    EXPECT_EQ(SndPlay(u"c.mp3", SND_FLAG_NO_HANDLE), nullptr);
    EXPECT_EQ(SndPlay3d(u"c.mp3", SND_FLAG_NO_HANDLE, where, 2.0f), nullptr);
    // Sounds that have ended (here: never had one) are no error.
    SndSetSoundVolume(placed, 0.5f);
    EXPECT_FALSE(SndSetSoundPosition(placed, where));
    EXPECT_EQ(SndGetSoundLevel(placed), 0.0f);
    SndDetachSound(placed);
    SndSetScriptValue(placed, 1, 2);
    EXPECT_FALSE(SndIsSoundActive(nullptr));
    SndStop(flat, 0);
    SndStopAll(100);
    // The last number is far out of range and gives 0 like the others.
    for (uint32_t which : {0u, 1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu})
        EXPECT_EQ(SndGetStat(which), 0u);
    EXPECT_EQ(SndGetAdaptiveMusicState(), 0u);
    // Stopping sounds does not give up the caller's handles. They are still owned here and have to
    // be closed.
    HandleClose(flat);
    HandleClose(placed);
}

// A seed other than 0 is used as it is, which makes script choices repeatable; 0 asks for a random
// one. The shutdowns are needed because the seed is set by a start.
TEST_F(SndTest, TheStartSeedsTheScripts) {
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(77);
    EXPECT_EQ(SndScriptGetSeed(), 77u);
    SndShutdown();
    SndInit(0);
    uint32_t first = SndScriptGetSeed();
    SndShutdown();
    SndInit(0);
    EXPECT_NE(SndScriptGetSeed(), first); // a fresh random number each start
}

// The budget has three steps, and each limit belongs to the upper one: 272 MB already gives 32 MB
// and 400 MB gives 64 MB. Unknown memory, given as 0, gets the smallest budget, and no amount goes
// above 64 MB.
TEST_F(SndTest, TheCacheBudgetFollowsTheMemory) {
    struct Case {
        uint32_t memoryMb, budget;
    } const cases[] = {
        {0, 16u << 20},   {271, 16u << 20}, {272, 32u << 20},
        {399, 32u << 20}, {400, 64u << 20}, {65536, 64u << 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndCacheBudgetForMemory(c.memoryMb), c.budget) << c.memoryMb;
}

TEST_F(SndTest, DataFilesAreNamedAsTheLogShowsThem) {
    CLogCapture log;
    SndLoadCategoryFile(u"Missing\\categories.ini");
    EXPECT_TRUE(SndCategoryIsFileMissing());
    EXPECT_EQ(std::u16string(SndCategoryGetFilePath()), u"Missing\\categories.ini");
    EXPECT_NE(log.Take().find("Error: Sound: Failed to load category init file "
                              "Missing\\categories.ini"),
              std::string::npos);
    // An empty path also counts as a missing file but logs nothing, since no file was asked for.
    // The log was emptied by the check above, so this one sees the second load alone.
    SndLoadCategoryFile(u"");
    EXPECT_TRUE(SndCategoryIsFileMissing());
    EXPECT_EQ(log.Take(), "");
    EXPECT_FALSE(SndLoadEaxFile(u"eax.ini"));
    // The path is kept even though the load failed.
    EXPECT_EQ(std::u16string(SndReverbGetFilePath()), u"eax.ini");

    // An archive path shows the file id it encodes.
    char16_t categories[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(175192, categories);
    // The id is carried in two characters, neither of them zero, so it passes as an ordinary
    // string. The numbers agree: 0xAF57 less 0x100 is 44631, 0x0102 less 0x100 is 2, and 2 times
    // 65280 plus 44631 plus 1 is 175192.
    EXPECT_EQ(categories[0], 0xAF57);
    EXPECT_EQ(categories[1], 0x0102);
    // The name is allocated for the caller, who frees it with MemFree. The id is shown in
    // hexadecimal, filled up to six digits.
    char16_t* shown = FileMakeDisplayName(categories);
    EXPECT_EQ(std::u16string(shown), u"0x02ac58");
    MemFree(shown);
}

#if defined(_WIN32)
TEST_F(SndTest, TheDeviceIsNamedInTheSystemDescription) {
    UseRecorders();
    SndRecorder& dsound = SndTestRecorder(SND_DEVICE_DIRECT_SOUND);
    dsound.channels2d = 32;
    dsound.channels3d = 20;
    dsound.eaxLevel = 2;
    SndSetDeviceChoice(SND_DEVICE_DIRECT_SOUND);
    SndInit(0);
    OsSystemDescription desc;
    OsGetSystemDescription(&desc);
    // The comparison stops after 24 characters, so the text that follows in the name is left open.
    EXPECT_EQ(std::string(desc.soundName, 24), "Recording device with a ");
    EXPECT_EQ(std::string(desc.soundDetail, 16), "Recording vendor");
    // The low four bits hold the EAX level, the 2-D channels start at bit 4 and the 3-D channels
    // at bit 16. With 2, 32 and 20 that is 0x140202.
    EXPECT_EQ(desc.soundWord, 2u | ((32u | 20u << 12) << 4));
}
#endif

// Sound is not started here: the flags and ranges are checked before a device matters. Each
// statement runs in a child process that dies, so the test itself goes on.
TEST(SndDeathTest, BadArgumentsAreProgrammingErrors) {
    const float where[3] = {};
    // A looping sound without a handle could not be stopped on its own, so the pair is refused.
    EXPECT_DEATH(SndPlay(u"a", SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING),
                 ::testing::HasSubstr("Assertion: (info.flags & SND_FLAG_LOOPING) == 0"));
    // The two play functions refuse different flags: a range makes sense for a placed sound, and
    // panning for a flat one.
    EXPECT_DEATH(SndPlay(u"a", SND_FLAG_RANGE),
                 ::testing::HasSubstr("Assertion: ! (flags & NOT_ALLOWED)"));
    EXPECT_DEATH(SndPlay3d(u"a", SND_FLAG_PAN, where, 0),
                 ::testing::HasSubstr("Assertion: ! (flags & NOT_ALLOWED)"));
    EXPECT_DEATH(SndSetRolloff(10.5f, 0, 0, 0), ::testing::HasSubstr("Assertion: rolloff <= 10"));
}

} // namespace
