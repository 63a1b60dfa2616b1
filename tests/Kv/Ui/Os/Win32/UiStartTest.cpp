// The UI's start and close on an interactive event context, over the placeholder
// archive, with the adapter, its modes and what it accepts scripted on the recording
// back end, and the alerts answered through their seam.
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiGameTestSeams.h"

#include "uifixture/UiFixtureGen.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/WindowTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Alert/Os/Win32/Alert.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Const/ConstTxtEmb.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/UiDevice.h"
#include "Kv/Ui/UiLang.h"
#include "Base/Os/OsSys.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace evt_test;

// One validation the back end was asked for: the mode and its size.
struct UiTry {
    // The colour bits are filled in only for full screen and stay 0 for a window. The comparison
    // includes the accepted flag, so a refused try never equals an accepted one of the same size.
    uint32_t mode, cx, cy, bits, multiSample;
    bool accepted = true;
    bool operator==(const UiTry&) const = default;
};
// Lets a failed comparison print the tries in readable form, for example as "0 800x600x24 ms4
// refused" within braces.
std::ostream& operator<<(std::ostream& os, const UiTry& t) {
    return os << "{" << t.mode << " " << t.cx << "x" << t.cy << "x" << t.bits << " ms" << t.multiSample << (t.accepted ? "" : " refused") << "}";
}

// Carries both directions of a test: what the scripted adapter and the alerts shall answer, and
// what the start was seen to do. The hooks and callbacks are plain functions or captureless
// lambdas, so they reach it through S().
struct UiStartScript {
    std::vector<UiOfferedMode> modes;
    // Accepts every setting unless a test replaces it.
    std::function<bool(const UiTry&)> accept = [](const UiTry&) { return true; };
    uint32_t vendor = 0x1234;
    uint32_t device = 0x5678;
    // Settings in the order they were tried, up to and including the first one accepted.
    std::vector<UiTry> tries;
    // Alerts: their texts, and "Yes" for questions.
    std::vector<std::string> alerts;
    bool answerYes = true;
    // The last-device preference at the moment an alert appeared, which shows whether it was
    // stored before the question or after it.
    uint32_t lastDeviceAtAsk = 0;
    bool started = false;
    // Tells that the start hook was reached, whatever UiInitialize returned; started holds that
    // result.
    bool startRan = false;
    bool fireDriverError = false;
    MainLoginRecord record = {};
};

// One script for the process. SetUp assigns a fresh one, so nothing recorded by one test is seen
// by the next.
UiStartScript& S() {
    static UiStartScript script;
    return script;
}

// Called through the alert's seam. It records the text and then answers by posting keys to the
// dialog, so no user is needed to close it.
void UiStartAlertShown(AlertDialog* dialog) {
    S().alerts.push_back(dialog->GetControl(1)->GetText());
    S().lastDeviceAtAsk = PrefGetValue(PREF_VALUE_LAST_DEVICE);
    HWND window = dialog->GetHandle();
    // A dialog with six controls is taken for a question. To answer no, Tab moves the focus to the
    // next button and Space presses it. In all other cases Return takes the default button.
    if (dialog->GetControlCount() == 6 && !S().answerYes) {
        TestPostKey(window, VK_TAB, 0x0F);
        TestPostKey(window, VK_SPACE, 0x39);
    } else {
        TestPostKey(window, VK_RETURN, 0x1C);
    }
}

class UiStartTest : public EventTest {
protected:
    static void SetUpTestSuite() {
        // The derived fixtures inherit this function and gtest calls it for each suite, so the
        // static flag keeps the start-up to one run in the process. GrStartup is skipped as well
        // when another suite has already filled the graphics table.
        static bool s_uiStartOnce = false;
        if (!s_uiStartOnce) {
            TextStartup();
            if (!g_grDdiSmallPow2)
                GrStartup();
            ImgStartup();
        }
        s_uiStartOnce = true;
    }
    void SetUp() override {
        EventTest::SetUp();
        S() = UiStartScript();
        // Values that differ from one another, so that the first test can tell which field reached
        // which setting.
        S().record.volMaster = 80;
        S().record.volMusic = 40;
        S().record.volUi = 100;
        S().record.soundQuality = 3;
        S().record.textureLod = 2;
        std::u16string email = u"player@offline.example";
        // copy() adds no terminator; the end of the string comes from the record having been
        // value-initialised with the new script.
        email.copy(S().record.email, email.size());
        ParamReset();
        PrefTestReset();
        PrefTestSeams seams = {};
        // No stored preferences are found, saving reports success without storing, and the timers
        // do nothing. Each test therefore starts from the defaults and leaves nothing behind.
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        PrefTestSetSeams(&seams);
        PrefInitialize();
        // Full screen unless a test asks for a window.
        PrefSetFlag(PREF_FLAG_WINDOWED, 0);
        MissionCliTestResetMore();
        UiStandInReset();
        UiSetPregameProc(nullptr);
        // The start, not the pregame's screens, is under test here.
        static const UiGameHooks gameHooks = [] {
            UiGameHooks hooks = UiGameProductHooks();
            hooks.pregameProc = UiGamePregameStandInProc;
            return hooks;
        }();
        UiGameTestSetHooks(&gameHooks);
        AlertTestSetShowProc(UiStartAlertShown);
        std::u16string path = m_folder.Path(u"Kv.dat");
        uint32_t error = 0;
        // The archive must be complete on disk before it is opened and made the default, from
        // which the start then takes its files.
        ASSERT_TRUE(uifix::WriteDefaultArchive(path.c_str(), &error)) << error;
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        // Every packet recorded by the back end passes through Script, which gets both the
        // recorded copy and the live packet that it may fill in.
        m_recorder.onPacket = [](const GrDdiRecordedPacket& p, void* live) { Script(p, live); };
    }
    void TearDown() override {
        // The base class goes first, while the hooks, the archive and the preferences are all
        // still in place for whatever its tear-down runs.
        EventTest::TearDown();
        UiGameTestSetHooks(nullptr);
        AlertTestSetShowProc(nullptr);
        // Null when SetUp stopped at a failed assertion, since gtest still calls TearDown then.
        if (m_archive)
            HandleClose(m_archive);
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        ParamReset();
    }

    // Plays the adapter for two kinds of packet, mode enumeration and the applying of settings. It
    // sets the recorder's answer anew for each such packet; other kinds keep the recorder's own
    // answer.
    static void Script(const GrDdiRecordedPacket& p, void* live) {
        if (p.type == DDI_ENUM_MODES) {
            auto* packet = static_cast<DdiEnumModes*>(live);
            // The packet asks for a mode by index. With three modes listed, 0 to 2 are filled in
            // and 3 is answered as a bad mode; with an empty list already index 0 is.
            bool listed = packet->mode < S().modes.size();
            if (listed) {
                const UiOfferedMode& m = S().modes[packet->mode];
                *packet->width = m.width;
                *packet->height = m.height;
                *packet->bits = m.bits;
                *packet->refresh = m.refresh;
            }
            Recorder()->SetAnswer(DDI_ENUM_MODES, listed ? DDI_RESULT_OK : DDI_RESULT_BAD_MODE);
        }
        if (p.type == DDI_APPLY_SETTINGS) {
            // The settings to be judged are read from the device itself, in the metrics of the
            // mode that it is about to use.
            CGrDevice* dev = IGrDeviceFromId(p.deviceIndex);
            uint32_t mode = dev->m_mode;
            UiTry t = {mode, dev->m_metric[mode][GR_METRIC_BACK_BUFFER_CX],
                       dev->m_metric[mode][GR_METRIC_BACK_BUFFER_CY],
                       mode == GR_MODE_FULLSCREEN ? dev->m_metric[mode][GR_METRIC_COLOR_BITS] : 0,
                       dev->m_metric[mode][GR_METRIC_ANTIALIAS]};
            bool accepted = mode < GR_MODES && S().accept(t);
            t.accepted = accepted;
            // The device's choice: the tries up to the first accepted one.
            bool choosing = S().tries.empty() || !S().tries.back().accepted;
            if (mode < GR_MODES && choosing)
                S().tries.push_back(t);
            if (accepted) {
                // An accepted device also reports the scripted ids. The start's check for refused
                // cards and the last-device preference depend on them.
                DdiDeviceSetMetric(dev->m_id, mode, GR_METRIC_DEVICE_ID, S().device, false);
                DdiDeviceSetMetric(dev->m_id, mode, GR_METRIC_VENDOR_ID, S().vendor, false);
            }
            Recorder()->SetAnswer(DDI_APPLY_SETTINGS, accepted ? DDI_RESULT_OK : DDI_RESULT_SETTINGS_FAILED);
        }
    }
    // Script is static and has no fixture to ask, so StartUi stores the address of the current
    // test's recorder here before the context is created.
    static CGrDdiRecorder*& Recorder() {
        static CGrDdiRecorder* s_recorder = nullptr;
        return s_recorder;
    }

    // The context's first turn runs the UI's start; its close runs the shut-down.
    void StartUi() {
        Recorder() = &m_recorder;
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            // Both handlers are added before UiInitialize, so a context that closes because of a
            // failed start or a driver error still reaches the hooks.
            EventHandlerAdd(EVENT_CLOSE, &Handler, 0);
            EventHandlerAdd(EVENT_APP, &Handler, 0);
            S().startRan = true;
            S().started = UiInitialize(&S().record);
            // Raised only after a successful start, and still inside the start hook, so the alert
            // is there when StartUi returns.
            if (S().started && S().fireDriverError)
                EventDispatchOne(EventContextGetActive(), EVENT_DRIVER_ERROR, 0, nullptr, false, true);
        };
        Hooks()[EVENT_CLOSE] = [](const EventInfo*, const void*) { UiShutdown(); };
        Hooks()[EVENT_APP] = [](const EventInfo*, const void*) { EventContextClose(); };
        S().startRan = false;
        m_context = Create();
        // Ends as soon as the start hook has run. The limit of 10 turns keeps a context that never
        // starts from hanging the test.
        for (int turn = 0; turn < 10 && !S().startRan; ++turn) {
            Run();
            F().ms += 20;
            F().us += 1000000;
        }
    }
    // Ends a started context as the program's close does, and waits for it.
    bool Close() {
        // A context that has already ended gets no event; Pump then finds the count at 0 and
        // returns true at once.
        if (EventTestGetContextCount())
            EventPost(m_context, 0, 1, nullptr, 0);
        return Pump();
    }
    // Turns until the context has ended (false when it has not in 100).
    bool Pump() {
        // The clocks are moved on by hand after each turn, as no real time is waited for here. A
        // context that does not end gives false after 100 turns instead of an endless loop.
        for (int turn = 0; turn < 100 && EventTestGetContextCount(); ++turn) {
            Run(1);
            F().ms += 20;
            F().us += 1000000;
        }
        return EventTestGetContextCount() == 0;
    }

    CLogCapture m_log;
    EventContext* m_context = nullptr;
    CGrDdiRecorder m_recorder;
    CIoTestFolder m_folder{"uistart"};
    HArchive m_archive = nullptr;
};

// Follows each value from the record, the preferences and the archive to the engine setting that
// it should end up in, then creates the root and checks that the close takes the UI down again.
TEST_F(UiStartTest, TheStartHandsTheRecordAndPreferencesToTheEngineAndTheCloseUndoesIt) {
    // The first two modes differ only in their rate, so the 75 read back below shows that the
    // preferred rate counted and not just the size.
    S().modes = {{1280, 1024, 24, 75}, {1280, 1024, 24, 60}, {1024, 768, 32, 60}};
    PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 1280);
    PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, 1024);
    PrefSetValue(PREF_VALUE_REFRESH, 75);
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 90);
    PrefSetValue(PREF_VALUE_CAMERA_ROTATION_SPEED, 50);
    StartUi();
    ASSERT_TRUE(S().started);
    // Full screen first, at the preferred size, 24 bits and rate.
    ASSERT_FALSE(S().tries.empty());
    // The sample count is copied from the try itself and so takes no part in the check.
    EXPECT_EQ(S().tries[0], (UiTry{GR_MODE_FULLSCREEN, 1280, 1024, 24, S().tries[0].multiSample}));
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 75u);
    // The record's textureLod of 2 has to reach both modes, not just the one in use.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_REDUCTION), 2u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_REDUCTION), 2u);
    // Percentages become fractions: volMusic 40 gives 0.4 on channel 3, volUi 100 gives 1.0 on
    // channel 2.
    EXPECT_NEAR(SndGetVolume(3), 0.4f, 0.005f);
    EXPECT_NEAR(SndGetVolume(2), 1.0f, 0.005f);
    EXPECT_EQ(SndGetQuality(), 3);
    // The preference is in degrees and the camera in radians, so 90 becomes pi / 2. The rotation
    // speed of 50 becomes a factor of 0.5.
    EXPECT_NEAR(GmCamGetDefaultFov(), 3.14159265f / 2, 1e-5f);
    EXPECT_FLOAT_EQ(GmCamGetSensitivity(), 0.5f);
    EXPECT_EQ(FrameTextStyleFindTag(u"Header1"), 7);
    std::vector<uint32_t> keys(FRAME_KEYS);
    FrameKeyMapGet(FRAME_KEYS, keys.data());
    EXPECT_EQ(keys, std::vector<uint32_t>(ConstKeyGetDefaultBindings(), ConstKeyGetDefaultBindings() + FRAME_KEYS));
    // This is the id that Script reported when it accepted the settings.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), 0x5678u);
    ASSERT_TRUE(UiGetInitBlock());
    EXPECT_EQ(std::u16string(UiGetInitBlock()->email), u"player@offline.example");
    EXPECT_TRUE(S().alerts.empty());

    UiCreateRoot();
    EXPECT_TRUE(FrameFindChildByName(FrameGetRoot(), u"Root"));
    // The start-up's cursor (hot spot 8, 0) is the Root's cursor 1; the Root's arrow is 0.
    const FrameCursorArt* cursor = FrameCursorGetSystemArt(1);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->hotX, 8u);
    EXPECT_EQ(cursor->hotY, 0u);
    ASSERT_TRUE(FrameCursorGetSystemArt(0));
    EXPECT_EQ(FrameCursorGetSystemArt(0)->hotX, 0u);
    EXPECT_EQ(FrameCursorGetSystemArt(5)->hotY, 16u);
    // No screens yet: the root ends the run, and the close shuts the UI down.
    ASSERT_TRUE(Pump());
    EXPECT_EQ(UiGetInitBlock(), nullptr);
    EXPECT_EQ(UiStandInGet().shutdowns, 1u);
    // A start and close without trouble may log, but not an error.
    const std::string log = m_log.Take();
    EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
}

// One row of the device choice: the settings going in, what the adapter accepts, and the exact
// list of tries expected. A null accept leaves the script's default, which takes everything.
struct UiDeviceCase {
    const char* name;
    bool windowedPref, windowedOption, mce, windowedFullscreen;
    std::function<bool(const UiTry&)> accept;
    bool started;
    std::vector<UiTry> tries;
};

std::vector<UiDeviceCase> UiDeviceCases() {
    const auto windowedOnly = [](const UiTry& t) { return t.mode == GR_MODE_WINDOWED; };
    // The expected tries, built from the sizes and the 4 samples that the test sets; 800x600x24 is
    // what full screen gives with no size preference set.
    const UiTry full = {GR_MODE_FULLSCREEN, 800, 600, 24, 4};
    const UiTry window = {GR_MODE_WINDOWED, 1000, 700, 0, 4};
    const UiTry fullNo = {GR_MODE_FULLSCREEN, 800, 600, 24, 4, false};
    const UiTry windowNo = {GR_MODE_WINDOWED, 1000, 700, 0, 4, false};
    // The full order when all is refused: the preferred full screen, the window, then five fixed
    // full-screen modes from 1024x768x32 down to 640x480x16. The fixed ones are tried without
    // multisampling.
    const std::vector<UiTry> chain = {
        fullNo, windowNo, {0, 1024, 768, 32, 0, false}, {0, 1024, 768, 16, 0, false},
        {0, 800, 600, 32, 0, false}, {0, 800, 600, 16, 0, false}, {0, 640, 480, 16, 0, false}};
    // In the 800x600x32 row the first full-screen try has the right size but 24 bits, so it is
    // refused like the window and both 1024x768 modes, and the fifth try succeeds. The MCE row has
    // the windowed preference set and still expects full screen.
    return {
        {"FullScreen", false, false, false, false, nullptr, true, {full}},
        {"WindowedPreference", true, false, false, false, nullptr, true, {window}},
        {"WindowedOption", false, true, false, false, nullptr, true, {window}},
        {"MceOverridesWindowed", true, false, true, false, nullptr, true, {full}},
        {"FullScreenRefused", false, false, false, false, windowedOnly, true, {fullNo, window}},
        {"Fallback800x600x32", false, false, false, false,
         [](const UiTry& t) { return t.mode == 0 && t.cx == 800 && t.bits == 32; }, true,
         {fullNo, windowNo, chain[2], chain[3], {0, 800, 600, 32, 0}}},
        {"NothingWorks", false, false, false, false, [](const UiTry&) { return false; }, false, chain},
    };
}

class UiDeviceChoiceTest : public UiStartTest, public ::testing::WithParamInterface<UiDeviceCase> {};

TEST_P(UiDeviceChoiceTest, FullScreenWindowedAndTheFallbackModesInOrder) {
    const UiDeviceCase& c = GetParam();
    // An empty std::function would throw when called, so it is not copied over the default.
    if (c.accept)
        S().accept = c.accept;
    PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 1000);
    PrefSetValue(PREF_VALUE_WINDOW_SIZE_Y, 700);
    PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, 4);
    PrefSetFlag(PREF_FLAG_WINDOWED, c.windowedPref);
    ParamSetFlag(PARAM_FLAG_WINDOWED, c.windowedOption);
    ParamSetFlag(PARAM_FLAG_MCE, c.mce);
    StartUi();
    EXPECT_EQ(S().started, c.started);
    // Compares order, length and the accepted flags at once, so an extra try fails the test just
    // as a missing one does.
    EXPECT_EQ(S().tries, c.tries);
    // A start with no usable mode has to say so in exactly one alert.
    if (!c.started) {
        EXPECT_THAT(S().alerts, ::testing::ElementsAre(ConstTxtEmbGetText(TEXTEMB_ALERT_NO_3D)));
    }
    // Asked of the failed starts too: the context must end whether or not the UI came up.
    ASSERT_TRUE(Close());
}

INSTANTIATE_TEST_SUITE_P(Modes, UiDeviceChoiceTest, ::testing::ValuesIn(UiDeviceCases()),
                         [](const ::testing::TestParamInfo<UiDeviceCase>& info) { return info.param.name; });

TEST_F(UiStartTest, AWindowedFullScreenSettingBecomesTheBorderlessStyleOnce) {
    PrefSetFlag(PREF_FLAG_WINDOWED, 1);
    PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 1);
    StartUi();
    ASSERT_TRUE(S().started);
    // The old flag is turned into style 2 and then cleared, so the next start does not convert it
    // again and a style chosen later is kept.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 2u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN), 0u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), 2u);
}

// The record's safe mode wins over the preferences: they ask for 1280x1024 at 75, which the
// adapter even offers, yet the first try is 800x600 and the rate is 0.
TEST_F(UiStartTest, SafeModeTakes800By600AtTheDefaultRate) {
    S().modes = {{1280, 1024, 24, 75}};
    PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 1280);
    PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, 1024);
    PrefSetValue(PREF_VALUE_REFRESH, 75);
    S().record.safeVideoMode = 1;
    StartUi();
    ASSERT_TRUE(S().started);
    EXPECT_EQ(S().tries[0].cx, 800u);
    EXPECT_EQ(S().tries[0].cy, 600u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 0u);
}

// The adapter's ids, the device id stored by the last run and the answer given, followed by
// whether a question and a running UI are expected.
struct UiRefusalStartCase {
    const char* name;
    uint32_t vendor, device, lastDevice;
    bool yes;
    bool asked, started;
};

class UiRefusalTest : public UiStartTest, public ::testing::WithParamInterface<UiRefusalStartCase> {};

TEST_P(UiRefusalTest, RefusedDevicesAreQuestionedAlwaysOrOnlyOnTheirFirstRun) {
    const UiRefusalStartCase& c = GetParam();
    S().vendor = c.vendor;
    S().device = c.device;
    S().answerYes = c.yes;
    // Set before the start, which compares it with the device found and then overwrites it.
    PrefSetValue(PREF_VALUE_LAST_DEVICE, c.lastDevice);
    StartUi();
    EXPECT_EQ(S().started, c.started);
    if (c.asked) {
        EXPECT_THAT(S().alerts, ::testing::ElementsAre(ConstTxtEmbGetText(TEXTEMB_ALERT_UNSUPPORTED_CARD)));
        // The new id was already stored when the question appeared, so it is kept even if the
        // answer ends the start.
        EXPECT_EQ(S().lastDeviceAtAsk, c.device);
    } else {
        EXPECT_TRUE(S().alerts.empty());
    }
    // Written whatever the answer.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_DEVICE), c.device);
    ASSERT_TRUE(Close());
}

// The first two devices are asked about although the last run had the same id. 0x8086 with 0x7125
// is asked about after 0x1111 but not after 0x7125, and 0x712B is never questioned. An answer of
// no leaves the UI not started.
INSTANTIATE_TEST_SUITE_P(
    Devices, UiRefusalTest,
    ::testing::Values(UiRefusalStartCase{"AlwaysRefusedSameAsLastRun", 0x10DE, 0x0020, 0x0020, true, true, true},
                      UiRefusalStartCase{"AlwaysRefusedAnsweredNo", 0x5333, 0x8D04, 0x8D04, false, true, false},
                      UiRefusalStartCase{"RefusedOnceNewDevice", 0x8086, 0x7125, 0x1111, true, true, true},
                      UiRefusalStartCase{"RefusedOnceNewDeviceNo", 0x8086, 0x7125, 0x1111, false, true, false},
                      UiRefusalStartCase{"RefusedOnceKnownDevice", 0x8086, 0x7125, 0x7125, false, false, true},
                      UiRefusalStartCase{"NotListed", 0x8086, 0x712B, 0x1111, false, false, true}),
    [](const ::testing::TestParamInfo<UiRefusalStartCase>& info) { return info.param.name; });

TEST_F(UiStartTest, TheNoShadersAndNoUiOptionsReachTheDeviceAndTheFrames) {
    ParamSetFlag(PARAM_FLAG_NOSHADERS, true);
    ParamSetFlag(PARAM_FLAG_NOUI, true);
    StartUi();
    ASSERT_TRUE(S().started);
    EXPECT_FALSE(FrameIsUiShown());
    // The process ends with the context; the next tests need the UI and the agents back.
    FrameShowUi(1);
    AvShowAgents();
    // The command goes out with the device's next submission.
    ASSERT_TRUE(Close());
    auto packets = m_recorder.PacketsOf(DDI_DISABLE_CAPS);
    // Exactly one command is expected, so sending it again with a later submission would fail
    // here.
    ASSERT_EQ(packets.size(), 1u);
    DdiDisableCaps caps;
    // The recorder keeps the packet as plain bytes; copying them into the structure avoids reading
    // through a pointer that may not be aligned.
    std::memcpy(&caps, packets[0].bytes.data(), sizeof(caps));
    EXPECT_EQ(caps.caps, 0xC08000u);
}

TEST_F(UiStartTest, TheDriversFatalErrorAlertsLogsAndClosesTheContext) {
    S().fireDriverError = true;
    StartUi();
    ASSERT_TRUE(S().started);
    EXPECT_THAT(S().alerts, ::testing::ElementsAre(ConstTxtEmbGetText(TEXTEMB_ALERT_DRIVER_ERROR)));
    // The error itself has to close the context, so the test only turns it and posts nothing,
    // unlike Close.
    ASSERT_TRUE(Pump());
    EXPECT_NE(m_log.Take().find("Error: Driver internal error encountered."), std::string::npos);
}


// The three inputs of the language choice and the text language expected from them.
struct UiLanguageStartCase {
    const char* name;
    int install;        // the installation's territory (-1: none)
    uint32_t preferred; // the "Language" preference
    uint32_t user;      // the OS language
    int32_t text;
};

class UiLanguageStartTest : public UiStartTest, public ::testing::WithParamInterface<UiLanguageStartCase> {
protected:
    // The installation, the OS language and the chosen language are overridden outside the base
    // fixture's reach, so they are put back here first.
    void TearDown() override {
        UiLanguageTestReset();
        UiLanguageTestSetInstallTerritory(-1);
        OsTestSetUserLanguage(OS_USER_LANGUAGE_SYSTEM);
        UiStartTest::TearDown();
    }
};

TEST_P(UiLanguageStartTest, TheTextLanguageIsThePreferredElseTheUsersOwn) {
    const UiLanguageStartCase& c = GetParam();
    UiLanguageTestReset();
    // All three inputs have to be in place before StartUi, because the language is chosen during
    // the start.
    UiLanguageTestSetInstallTerritory(c.install);
    OsTestSetUserLanguage(c.user);
    PrefSetValue(PREF_VALUE_LANGUAGE, c.preferred);
    StartUi();
    ASSERT_TRUE(S().started);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), c.text);
    // The audio language is only required to be set at all; the rows do not say which one it
    // should be.
    EXPECT_NE(UiLanguageGet(LANGUAGE_USE_AUDIO), -1);
}

// With no installation territory the preferred German wins over the user's Korean. With territory
// 5 the preference is passed over and Korean is used. In the last row the OS language 40 is no
// usable choice either, and the result is 0 instead of -1.
INSTANTIATE_TEST_SUITE_P(
    Languages, UiLanguageStartTest,
    ::testing::Values(UiLanguageStartCase{"Allowed", -1, LANGUAGE_GERMAN, LANGUAGE_KOREAN, LANGUAGE_GERMAN},
                      // Nothing may be chosen: the OS language, never none.
                      UiLanguageStartCase{"NothingAllowed", 5, LANGUAGE_GERMAN, LANGUAGE_KOREAN, LANGUAGE_KOREAN},
                      UiLanguageStartCase{"NothingAllowedNoId", 5, LANGUAGE_GERMAN, 40, 0}),
    [](const ::testing::TestParamInfo<UiLanguageStartCase>& info) { return info.param.name; });

} // namespace
