// The options window's sound page on a stand-in device whose hardware channels and EAX
// support the test chooses: the switches' rules, the sliders and the defaults.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Options/DlgOptSound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Drives the sound options page against a copy of the null device whose channel count and EAX
// level come from a shared variable. A test sets that variable and the sound options, opens the
// page and sends notifications in the controls' names, then checks the sound system, the
// preferences and what the page shows. The device must be registered and chosen before the sound
// system is initialized, and TearDown withdraws it after resetting that system. Opening the page
// again shows whether the settings are read back from the sound system.
struct DlgOptSoundTestDevice {
    uint32_t channels3d = 0;
    uint32_t eaxLevel = 0;
};
// The device functions read this on every call, so a test can change the hardware even while a
// page is open.
DlgOptSoundTestDevice s_dlgOptSoundTestDevice;

class DlgOptSoundTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_dlgOptSoundTestDevice = {};
        // Its address is handed to the sound system, so it must outlive SetUp, hence static.
        // Starting from the null device keeps working entries for everything the three lambdas do
        // not replace.
        static SndDevice device = *NullDevGetDevice();
        device.Init = [] { return true; };
        device.GetHardware3dChannels = [] { return s_dlgOptSoundTestDevice.channels3d; };
        device.GetEaxLevel = [] { return s_dlgOptSoundTestDevice.eaxLevel; };
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, &device);
        SndDecodeTestSetManual(true);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
    }
    void TearDown() override {
        SndTestReset();
        SndTestSetDevice(SND_DEVICE_SILENT, nullptr);
        SndDecodeTestSetManual(false);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Replaces child 1 with a new page that shows the current state. Ids taken from the earlier
    // page must not be used after this.
    FrameId Open() {
        if (FrameId old = FrameGetChild(m_parent, 1))
            FrameDestroy(old);
        FrameId page = FrameCreate(m_parent, 0, 1, DlgOptSoundFrameProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {500, 900});
        return page;
    }
    // Tells the page of a change without changing the control. The word carries a slider's new
    // value and is 0 for the buttons.
    static void Notify(FrameId page, int32_t code, uint32_t notifyId, uint32_t word) {
        FrameNotifyParent(FrameGetChild(page, code), notifyId,
                          reinterpret_cast<const void*>(uintptr_t(word)), nullptr);
    }
    static bool Checked(FrameId page, int32_t code) {
        uintptr_t checked = 0;
        FrameSendMessage(FrameGetChild(page, code), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        return checked != 0;
    }
    static uint32_t Slider(FrameId page, int32_t code) {
        uintptr_t value = 0;
        FrameSendMessage(FrameGetChild(page, code), CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
        return uint32_t(value);
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
};

TEST_F(DlgOptSoundTest, HardwareNeedsMoreThan15ChannelsAndEaxNeedsHardware) {
    // The first four fields are the device and the requested options, the last four what the page
    // must show for them.
    struct Case {
        uint32_t channels;
        uint32_t eax;
        bool hardware, eaxOn;
        bool hwEnabled, hwChecked, eaxEnabled, eaxChecked;
    };
    // EAX follows the hardware option, not the channel count: with 15 channels the hardware box is
    // disabled and clear, yet EAX stays enabled and checked. Without an EAX level its box is
    // disabled but keeps the check, whereas turning the hardware option off both disables and
    // clears it.
    const Case cases[] = {
        {15, 1, true, true, false, false, true, true},
        {16, 1, true, true, true, true, true, true},
        {16, 0, true, true, true, true, false, true},
        {16, 1, false, true, true, false, false, false},
        {16, 1, true, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.eax << " " << c.hardware << " "
                                        << c.eaxOn);
        s_dlgOptSoundTestDevice = {c.channels, c.eax};
        // Options and device are set before the page is opened, since its boxes get their state
        // while it is built.
        SndSetHardwareAcceleration(c.hardware);
        SndSetEaxEnabled(c.eaxOn);
        FrameId page = Open();
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_HARDWARE)), c.hwEnabled);
        EXPECT_EQ(Checked(page, DLG_OPT_SOUND_HARDWARE), c.hwChecked);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)), c.eaxEnabled);
        EXPECT_EQ(Checked(page, DLG_OPT_SOUND_EAX), c.eaxChecked);
    }

    // Unchecking hardware takes EAX's check away and leaves its option to the sound system.
    s_dlgOptSoundTestDevice = {16, 1};
    SndSetHardwareAcceleration(true);
    SndSetEaxEnabled(true);
    FrameId page = Open();
    Notify(page, DLG_OPT_SOUND_HARDWARE, CTL_BTN_NOTIFY_UNCHECKED, 0);
    EXPECT_FALSE(SndGetHardwareAcceleration());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D), 0u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)));
    EXPECT_FALSE(Checked(page, DLG_OPT_SOUND_EAX));
    Notify(page, DLG_OPT_SOUND_HARDWARE, CTL_BTN_NOTIFY_CHECKED, 0);
    EXPECT_TRUE(SndGetHardwareAcceleration());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D), 1u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)));
    // The level drops while the page is open. The repeated notification makes the page work out
    // the EAX box again, now with no support to find.
    s_dlgOptSoundTestDevice.eaxLevel = 0;
    Notify(page, DLG_OPT_SOUND_HARDWARE, CTL_BTN_NOTIFY_CHECKED, 0);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)));
    Notify(page, DLG_OPT_SOUND_EAX, CTL_BTN_NOTIFY_UNCHECKED, 0);
    EXPECT_FALSE(SndGetEaxEnabled());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_EAX), 0u);
}

TEST_F(DlgOptSoundTest, SlidersAndSwitchesReachTheSoundSystemAndThePreferences) {
    FrameId page = Open();
    struct Case {
        uint32_t type, pref;
    };
    // Types and preference numbers run in different orders, for example type 1 goes with 26 and
    // type 4 with 25. Each type gets a value of its own, 30 to 34, so a swapped pair would show.
    const Case cases[] = {{0, 24}, {1, 26}, {2, 28}, {3, 27}, {4, 25}};
    for (const Case& c : cases) {
        Notify(page, DlgOptSoundTypeSlider(c.type), CTL_SLIDER_NOTIFY_CHANGED, 30 + c.type);
        // The volume is not held as a percentage, so it may be slightly off. The tolerance is half
        // the 0.01 between neighbouring types, which keeps them distinguishable.
        EXPECT_NEAR(SndGetVolume(c.type), float(30 + c.type) / 100.0f, 0.005f) << c.type;
        EXPECT_EQ(PrefGetValue(c.pref), 30 + c.type) << c.type;
    }
    Notify(page, DLG_OPT_SOUND_MASTER, CTL_SLIDER_NOTIFY_CHANGED, 55);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 55u);
    Notify(page, DLG_OPT_SOUND_QUALITY, CTL_SLIDER_NOTIFY_CHANGED, 4);
    EXPECT_EQ(SndGetQuality(), 4);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 4u);
    // Reopened, the page shows what the sound system holds.
    page = Open();
    // The sliders must come back to the exact percentage even though the stored volume only
    // matches within the tolerance.
    for (const Case& c : cases)
        EXPECT_EQ(Slider(page, DlgOptSoundTypeSlider(c.type)), 30 + c.type) << c.type;
    EXPECT_EQ(Slider(page, DLG_OPT_SOUND_MASTER), 55u);
    EXPECT_EQ(Slider(page, DLG_OPT_SOUND_QUALITY), 4u);

    // "Background sound off" is the inverse of playing in the background.
    Notify(page, DLG_OPT_SOUND_BACKGROUND_OFF, CTL_BTN_NOTIFY_CHECKED, 0);
    EXPECT_FALSE(SndGetPlayInBackground());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
    Notify(page, DLG_OPT_SOUND_BACKGROUND_OFF, CTL_BTN_NOTIFY_UNCHECKED, 0);
    EXPECT_TRUE(SndGetPlayInBackground());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 1u);
    EXPECT_FALSE(Checked(Open(), DLG_OPT_SOUND_BACKGROUND_OFF));
    page = Open();
    Notify(page, DLG_OPT_SOUND_STEREO, CTL_BTN_NOTIFY_CHECKED, 0);
    EXPECT_TRUE(SndGetStereoOutput());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO), 1u);
    EXPECT_TRUE(Checked(Open(), DLG_OPT_SOUND_STEREO));

    // The device line names the device in use (the mute device here: kind 3).
    TArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(Open(), DLG_OPT_SOUND_DEVICE), CTL_TEXT_MSG_GET_CODED_TEXT,
                     nullptr, &coded);
    // The device's name is itself a coded text, placed as a parameter inside the line's own text.
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(83474)),
                                TEXT_PARAM_END};
    // Stops here on an empty result, since the next line builds a string from the array's pointer.
    ASSERT_TRUE(coded.Count());
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeIdParams(83470, params)));
}

TEST_F(DlgOptSoundTest, DefaultsPutEveryTypeAt80AndTheMasterAt100) {
    // Enough channels and an EAX level, so that both switches are usable and the defaults have
    // something to turn off.
    s_dlgOptSoundTestDevice = {16, 1};
    FrameId page = Open();
    // From here every control is moved away from its default, so a setting the defaults button
    // missed would show. That is why the background box is unchecked: its default is checked.
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        Notify(page, DlgOptSoundTypeSlider(type), CTL_SLIDER_NOTIFY_CHANGED, 10);
    Notify(page, DLG_OPT_SOUND_MASTER, CTL_SLIDER_NOTIFY_CHANGED, 20);
    Notify(page, DLG_OPT_SOUND_QUALITY, CTL_SLIDER_NOTIFY_CHANGED, 0);
    Notify(page, DLG_OPT_SOUND_HARDWARE, CTL_BTN_NOTIFY_CHECKED, 0);
    Notify(page, DLG_OPT_SOUND_EAX, CTL_BTN_NOTIFY_CHECKED, 0);
    Notify(page, DLG_OPT_SOUND_STEREO, CTL_BTN_NOTIFY_CHECKED, 0);
    Notify(page, DLG_OPT_SOUND_BACKGROUND_OFF, CTL_BTN_NOTIFY_UNCHECKED, 0);
    Notify(page, DLG_OPT_SOUND_DEFAULTS, CTL_BTN_NOTIFY_CLICKED, 0);

    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
        // The same page is still open, so the button must move the sliders as well as change the
        // sound system.
        EXPECT_EQ(Slider(page, DlgOptSoundTypeSlider(type)), 80u) << type;
        EXPECT_NEAR(SndGetVolume(type), 0.8f, 0.005f) << type; // held in millibels
    }
    for (uint32_t pref : {24u, 25u, 26u, 27u, 28u})
        EXPECT_EQ(PrefGetValue(pref), 80u) << pref;
    EXPECT_EQ(Slider(page, DLG_OPT_SOUND_MASTER), 100u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100u);
    EXPECT_EQ(Slider(page, DLG_OPT_SOUND_QUALITY), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 2u);
    EXPECT_FALSE(Checked(page, DLG_OPT_SOUND_HARDWARE));
    EXPECT_FALSE(Checked(page, DLG_OPT_SOUND_EAX));
    // The device still offers EAX; the box is disabled because the defaults turned hardware off.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)));
    EXPECT_FALSE(Checked(page, DLG_OPT_SOUND_STEREO));
    // The one box that ends up checked. Its preference holds the inverse, so it is 0 in the loop
    // below like the others.
    EXPECT_TRUE(Checked(page, DLG_OPT_SOUND_BACKGROUND_OFF));
    for (uint32_t flag : {PREF_FLAG_SOUND_HARDWARE_3D, PREF_FLAG_SOUND_EAX,
                          PREF_FLAG_SOUND_OPTIMIZE_STEREO, PREF_FLAG_SOUND_GLOBAL_FOCUS})
        EXPECT_EQ(PrefGetFlag(flag), 0u) << flag;
}

// Without the library the icon is empty; its states 1, 2 and 3 show images 1, 3 and 0 with
// tips 481, 482 and 483.
TEST_F(DlgOptSoundTest, TheAdaptiveMusicIconShowsTheLibrarysState) {
    // Static so that the initialize stub, a lambda without captures, can read what the loop sets.
    static int32_t s_initialized;
    SndArtistryProcs procs = {};
    procs.initialize = [] { return s_initialized; };
    procs.destroy = [] {};
    procs.setLogging = [](int32_t) {};
    procs.start = [](const uint32_t*) { return int32_t(1); };
    procs.stop = [] {};
    procs.getFormat = [](SndWaveFormat*) { return int32_t(0); };
    procs.getData = [](void*, uint32_t) { return 0u; };
    procs.getVolume = [](uint32_t) { return int32_t(0); };
    struct Case {
        uint32_t state;
        uint32_t image, tip; // tip 0: no icon
    };
    // State 0 has no library, state 1 a library whose initialize answers 0, state 2 one that
    // initialized, and state 3 one that was also started.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 481}, Case{2, 3, 482}, Case{3, 0, 483}}) {
        SCOPED_TRACE(c.state);
        SndArtistryTestSetProcs(c.state ? &procs : nullptr);
        // The stub's answer must be set before the load below, which is what puts the library into
        // state 1 or 2.
        s_initialized = c.state >= 2;
        SndArtistryLoad();
        if (c.state == 3)
            SndArtistryStart(nullptr);
        ASSERT_EQ(SndGetAdaptiveMusicState(), c.state);
        FrameId status = FrameGetChild(Open(), DLG_OPT_SOUND_STATUS);
        ASSERT_TRUE(FrameHasClass(status, DlgOptSoundStatusFrameProc));
        EXPECT_TRUE(FrameFindChildByName(FrameFromId(FrameGetChild(m_parent, 1)),
                                         u"AdaptiveMusicStatus"));
        FrameId icon = FrameGetChild(status, 0);
        EXPECT_EQ(FrameHasTip(status), c.tip != 0);
        if (!c.tip) {
            EXPECT_FALSE(icon);
            continue;
        }
        ASSERT_TRUE(FrameHasClass(icon, CtlImageListProc));
        // Starts at a value that is no image, because image 0 is the expected answer in state 3
        // and an unwritten 0 would pass for it.
        uint32_t index = ~0u;
        CtlImageListGetImageList(icon, nullptr, &index);
        EXPECT_EQ(index, c.image);
        // Unloading lets the next round load the library afresh with its own answer from
        // initialize.
        SndArtistryUnload();
    }
    // The stubs are local to this test, so the library is unloaded while they still exist and
    // their address is withdrawn before returning.
    SndArtistryUnload();
    SndArtistryTestSetProcs(nullptr);
}

} // namespace
