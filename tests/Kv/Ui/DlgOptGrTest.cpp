// The options window's graphics page and its Advanced panel on the recording back end:
// the display modes, the capability bits and the device's refusals are answered by script.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/Options/DlgOptGr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the graphics options page by sending the notifications a user's action would cause, then
// checks the device metrics, the preferences and the controls. A hook on the recording back end
// answers mode queries from a table and turns down as many applied settings as a counter says, so
// a test prepares these first and triggers the page afterwards. The page changes the device at
// once, and a full-screen change is then put to the user by a dialog that restores the old mode
// when its time runs out. The hook and the tests share file-level variables, which SetUp resets.
struct DlgOptGrTestMode {
    uint32_t width, height, bits, rate;
};
// The mode number in a query is an index into this table, and a number at or past its end is
// answered with DDI_RESULT_BAD_MODE. With an empty table the device has no modes to offer.
std::vector<DlgOptGrTestMode> s_dlgOptGrTestModes;
// Counts calls of the handler SetUp installs for the case where the old mode cannot be restored
// either, so a test can check for that outcome and carry on.
uint32_t s_dlgOptGrTestNoReverts;
uint32_t s_dlgOptGrTestRefusals; // the next settings the device refuses

class DlgOptGrTest : public UiCtlTest {
protected:
    // The base class goes first because the device and the recorder used below belong to it. The
    // hook is in place before the mode is set, so that call already passes through it, with no
    // refusals pending.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_dlgOptGrTestModes.clear();
        s_dlgOptGrTestNoReverts = 0;
        DlgOptGrTestSetNoRevert([] { ++s_dlgOptGrTestNoReverts; });
        GrDeviceSetCurrent(m_device);
        // The hook is stored in the recorder it answers through, so it captures a plain pointer to
        // it instead of an owner.
        CGrDdiRecorder* recorder = m_recorder.get();
        s_dlgOptGrTestRefusals = 0;
        m_recorder->onPacket = [recorder](const GrDdiRecordedPacket& recorded, void* packet) {
            // Each refused packet uses up one count. With a count of 1 the new setting fails and
            // the attempt to restore the old one succeeds; with a large count both fail.
            if (recorded.type == DDI_APPLY_SETTINGS && s_dlgOptGrTestRefusals) {
                --s_dlgOptGrTestRefusals;
                recorder->QueueCallAnswer(DDI_RESULT_SETTINGS_FAILED);
            }
            if (recorded.type != DDI_ENUM_MODES)
                return;
            // The packet's fields are pointers to the caller's variables, so the mode is handed
            // back by writing through them while the call is being recorded.
            auto query = static_cast<DdiEnumModes*>(packet);
            if (query->mode >= s_dlgOptGrTestModes.size()) {
                recorder->QueueCallAnswer(DDI_RESULT_BAD_MODE);
                return;
            }
            const DlgOptGrTestMode& mode = s_dlgOptGrTestModes[query->mode];
            *query->width = mode.width;
            *query->height = mode.height;
            *query->bits = mode.bits;
            *query->refresh = mode.rate;
        };
        // Every test starts windowed and without capability bits, so full-screen modes and
        // multisampling levels appear only where a test asks for them.
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        SetDeviceMetric(GR_METRIC_CAPS, 0);
    }
    // Effects that a test turned on are shut down before the base class takes its part of the
    // setup away, and the hook is removed while the recorder is still there.
    void TearDown() override {
        if (PostProcIsInitialized())
            PostProcShutdown();
        DlgOptGrTestSetNoRevert(nullptr);
        m_recorder->onPacket = nullptr;
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Writes the value for both modes through the device's id, so the page gets the same answer
    // whichever mode it asks about.
    static void SetDeviceMetric(uint32_t metric, uint32_t value) {
        const uint32_t id = IGrDeviceGetCurrentId();
        for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            DdiDeviceSetMetric(id, mode, metric, value, false);
    }
    // Builds the page anew as child 1, so it reads the current device state and preferences. The
    // previous page is destroyed first, which makes frame ids kept from it stale.
    FrameId Open() {
        if (FrameId old = FrameGetChild(m_parent, 1))
            FrameDestroy(old);
        FrameId page = FrameCreate(m_parent, 0, 1, DlgOptGrFrameProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {600, 1200});
        return page;
    }
    // Returns the values stored with the entries, in list order. They differ from positions: a
    // size entry carries its width, a refresh entry its rate.
    static std::vector<uint32_t> Values(FrameId list) {
        std::vector<uint32_t> values;
        for (uint32_t index = 0; index < CtlDropListGetCount(list); ++index)
            values.push_back(CtlDropListGetItemValue(list, index));
        return values;
    }
    // The user picks an entry: the list changes and tells the page.
    static void Choose(FrameId page, int32_t code, uint32_t index) {
        FrameId list = FrameGetChild(page, code);
        // The index is a position in the list, not an entry's value. Selecting by itself does not
        // make the page act, hence the notification that follows.
        CtlDropListSelect(list, index);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<const void*>(uintptr_t(index)),
                          nullptr);
    }
    static uint32_t Selected(FrameId page, int32_t code) {
        return CtlDropListGetSelection(FrameGetChild(page, code));
    }
    static uint32_t Metric(uint32_t mode, uint32_t metric) {
        return GrDeviceGetModeMetric(nullptr, mode, metric);
    }
    static uint32_t Slider(FrameId frame) {
        // Starting from zero gives a defined result even if the control writes nothing.
        uintptr_t value = 0;
        FrameSendMessage(frame, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
        return uint32_t(value);
    }
    static bool Checked(FrameId box) {
        uintptr_t checked = 0;
        FrameSendMessage(box, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        return checked != 0;
    }
    // Speaks to the parent in the child's name without touching the child. A test that needs the
    // control itself changed must set its check, selection or value first.
    static void Click(FrameId parent, int32_t code, uint32_t notifyId, uint32_t word = 0) {
        FrameNotifyParent(FrameGetChild(parent, code), notifyId,
                          reinterpret_cast<const void*>(uintptr_t(word)), nullptr);
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
};

TEST_F(DlgOptGrTest, FullScreenSizesAreDeepEnoughLargeEnoughAndGroupedWithTheirRates) {
    // The entries probe the limits of 24 bits, 800 wide and 600 high: depth 23, width 799 and
    // height 599 each miss by one. 1024 x 768 gets in only through its last entry, whose rate is
    // 0, because the first has 16 bits.
    s_dlgOptGrTestModes = {
        {1024, 768, 16, 60},  // too shallow
        {640, 480, 32, 60},   // too small
        {1280, 1024, 32, 75}, {1280, 1024, 32, 60},
        {1280, 1024, 24, 60}, // the same rate at another depth
        {800, 600, 24, 60},   // the smallest taken
        {799, 600, 32, 60},   {800, 599, 32, 60}, {1600, 900, 23, 60},
        {1024, 768, 32, 0},
    };
    FrameId page = Open();
    FrameId resolution = FrameGetChild(page, DLG_OPT_GR_RESOLUTION);
    // Three windowed styles, then the sizes by width and height.
    EXPECT_EQ(Values(resolution), (std::vector<uint32_t>{0, 1, 2, 800, 1024, 1280}));
    EXPECT_EQ(Selected(page, DLG_OPT_GR_RESOLUTION), 0u);
    // A windowed style has no refresh rate to choose, so that list is disabled and holds the
    // single value 0.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_GR_REFRESH)));
    EXPECT_EQ(Values(FrameGetChild(page, DLG_OPT_GR_REFRESH)), (std::vector<uint32_t>{0}));

    s_dlgOptGrTestModes.clear();
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    // The page finds its selection by comparing the current full-screen size and rate with the
    // lists, so the metrics must name a mode from the table set below.
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX, 1280);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY, 1024);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 75);
    s_dlgOptGrTestModes = {{1280, 1024, 32, 75}, {1280, 1024, 32, 60}, {1280, 1024, 24, 60}};
    page = Open();
    // Positions 0 to 2 are the windowed styles, so the only size in this table is at position 3.
    EXPECT_EQ(Selected(page, DLG_OPT_GR_RESOLUTION), 3u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_GR_REFRESH)));
    // The entry 0 comes first, then the rates in ascending order. 60 is listed once although two
    // depths offer it, and the current 75 is therefore at position 2.
    EXPECT_EQ(Values(FrameGetChild(page, DLG_OPT_GR_REFRESH)), (std::vector<uint32_t>{0, 60, 75}));
    EXPECT_EQ(Selected(page, DLG_OPT_GR_REFRESH), 2u);
}

TEST_F(DlgOptGrTest, MultisamplingRowsFollowTheCapabilityBits) {
    // The four bits from 0x400 to 0x2000 stand for levels 1 to 4, and level 0 needs no bit. The
    // last case sets the bits on either side of that range, which must add nothing.
    const struct {
        uint32_t caps;
        std::vector<uint32_t> levels;
    } cases[] = {
        {0, {0}},
        {0x400 | 0x2000, {0, 1, 4}},
        {0x3C00, {0, 1, 2, 3, 4}},
        {0x200 | 0x4000, {0}},
    };
    for (const auto& c : cases) {
        SetDeviceMetric(GR_METRIC_CAPS, c.caps);
        FrameId page = Open();
        EXPECT_EQ(Values(FrameGetChild(page, DLG_OPT_GR_MULTI_SAMPLE)), c.levels) << c.caps;
    }
    // The current level's entry is shown; a change goes to the windowed mode and the preference.
    SetDeviceMetric(GR_METRIC_CAPS, 0x400 | 0x2000);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 4);
    FrameId page = Open();
    // The list holds 0, 1 and 4, so level 4 is at position 2. Choosing position 1 below then
    // stores the value 1.
    EXPECT_EQ(Selected(page, DLG_OPT_GR_MULTI_SAMPLE), 2u);
    Choose(page, DLG_OPT_GR_MULTI_SAMPLE, 1);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS), 1u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 1);
    EXPECT_FALSE(FrameGetChild(page, DLG_OPT_GR_TIMEOUT)) << "no question for multisampling";
}

TEST_F(DlgOptGrTest, AFullScreenSizeWaitsFifteenSecondsToBeKeptElseGoesBack) {
    s_dlgOptGrTestModes = {{800, 600, 32, 60}, {1024, 768, 32, 60}};
    FrameId page = Open();
    // The new mode is applied before the question is asked, so the device is already full screen
    // at 800 wide while the dialog is up.
    Choose(page, DLG_OPT_GR_RESOLUTION, 3); // 800 x 600
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX), 800u);
    FrameId timeout = FrameGetChild(page, DLG_OPT_GR_TIMEOUT);
    ASSERT_TRUE(timeout);
    EXPECT_TRUE(FrameHasClass(timeout, DlgTimeoutFrameProc));
    // Lets the timers run without any time passing, so the message is read while the count still
    // stands at 15.
    FrameTimerAdvance(0.0f);
    TArray<char16_t> shown;
    CtlTextMlGetCodedText(FrameGetChild(timeout, DLG_MSG_CHILD_MESSAGE), &shown);
    // The expected message is coded text with another text and the seconds left as parameters.
    // Comparing the coded form keeps the check independent of any translated wording.
    const TextParam params[] = {TextParamText(10, TextEncodeId(1373)), TextParamNumber(1, 15),
                                TEXT_PARAM_END};
    EXPECT_EQ(std::u16string(shown.Count() ? shown.Ptr() : u""),
              std::u16string(TextEncodeIdParams(DLG_TIMEOUT_TEXT, params)));
    // Fourteen steps leave one second, so the mode must still be full screen. The next step
    // completes the fifteen and brings back the windowed mode, and with it the page's own
    // selection.
    for (int second = 0; second < 14; ++second)
        FrameTimerAdvance(1.0f);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN) << "one second still to go";
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    EXPECT_EQ(Selected(page, DLG_OPT_GR_RESOLUTION), 0u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_GR_REFRESH)));

    // Kept: the new size becomes the one to go back to.
    Choose(page, DLG_OPT_GR_RESOLUTION, 4); // 1024 x 768
    timeout = FrameGetChild(page, DLG_OPT_GR_TIMEOUT);
    ASSERT_TRUE(timeout);
    // Notification 11 keeps the new mode, while 9 further down goes back at once without waiting
    // for the timer.
    FrameNotifyParent(timeout, 11, nullptr, nullptr);
    // With the answered dialog gone, the one found after the next choice is certain to be the new
    // one.
    FrameDestroy(timeout);
    Choose(page, DLG_OPT_GR_REFRESH, 1); // 60 Hz
    // The preference is written as soon as the rate is chosen, while the question is still open.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_REFRESH), 60u);
    timeout = FrameGetChild(page, DLG_OPT_GR_TIMEOUT);
    ASSERT_TRUE(timeout);
    FrameNotifyParent(timeout, 9, nullptr, nullptr);
    // Going back now leads to the mode kept before, 1024 wide with rate 0, and not to the windowed
    // mode the test began with.
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX), 1024u);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE), 0u);
    EXPECT_EQ(Selected(page, DLG_OPT_GR_RESOLUTION), 4u);
    EXPECT_EQ(Selected(page, DLG_OPT_GR_REFRESH), 0u);
    EXPECT_EQ(s_dlgOptGrTestNoReverts, 0u);
}

TEST_F(DlgOptGrTest, ARefusedModeGoesBackAndASecondRefusalEndsTheProgram) {
    FrameId page = Open();
    // A windowed style needs no question; refused, the old one comes back with the dialog.
    s_dlgOptGrTestRefusals = 1;
    Choose(page, DLG_OPT_GR_RESOLUTION, 2);
    EXPECT_EQ(Selected(page, DLG_OPT_GR_RESOLUTION), 0u);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), 0u);
    FrameId failure = FrameGetChild(page, DLG_OPT_GR_FAILURE);
    ASSERT_TRUE(failure);
    TArray<char16_t> shown;
    CtlTextMlGetCodedText(FrameGetChild(failure, DLG_MSG_CHILD_MESSAGE), &shown);
    EXPECT_EQ(std::u16string(shown.Count() ? shown.Ptr() : u""), std::u16string(TextEncodeId(1356)));
    EXPECT_FALSE(FrameGetChild(page, DLG_OPT_GR_TIMEOUT));
    EXPECT_EQ(s_dlgOptGrTestNoReverts, 0u);

    // A device that refuses every setting: the old style cannot come back either.
    s_dlgOptGrTestRefusals = 1000;
    Choose(page, DLG_OPT_GR_RESOLUTION, 1);
    EXPECT_EQ(s_dlgOptGrTestNoReverts, 1u);
    // Leaves no refusals pending for settings applied while the test is torn down.
    s_dlgOptGrTestRefusals = 0;
}

TEST_F(DlgOptGrTest, TheQualitySliderSetsEveryColumnAndReadsBack) {
    struct Row {
        uint32_t terrain, reflections, shader, filter, shadow, textureDetail;
        bool post, player;
    };
    // One row for each slider position from 0 to 3. The last number column is a reduction, so it
    // falls from 1 to 0 as quality rises; post-processing starts at position 2 and player
    // resolution at 3.
    const Row rows[] = {
        {1, 0, 1, 0, 1, 1, false, false},
        {2, 1, 2, 0, 2, 0, false, false},
        {3, 2, 3, 0, 3, 0, true, false},
        {3, 3, 3, 1, 4, 0, true, true},
    };
    FrameId page = Open();
    for (uint32_t q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        const Row& r = rows[q];
        Click(page, DLG_OPT_GR_QUALITY, CTL_SLIDER_NOTIFY_CHANGED, q);
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), r.terrain);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), int32_t(r.terrain));
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), r.reflections);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), int32_t(r.reflections));
        for (uint32_t mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
            EXPECT_EQ(Metric(mode, GR_METRIC_SHADER_QUALITY), r.shader);
            EXPECT_EQ(Metric(mode, GR_METRIC_HIGH_QUALITY_FILTER), r.filter);
            EXPECT_EQ(Metric(mode, GR_METRIC_TEXTURE_REDUCTION), r.textureDetail);
        }
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), int32_t(r.shader));
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEX_FILTER_MODE), r.filter);
        EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_DETAIL), r.shadow);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), int32_t(r.shadow));
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), r.textureDetail);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), uint32_t(r.post));
        EXPECT_EQ(PostProcIsInitialized(), r.post);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), uint32_t(r.player));
        // The Advanced panel reads them again; a new page reads the position back.
        FrameId advanced = FrameGetChild(page, DLG_OPT_GR_ADVANCED);
        // The panel is a child of the page that stayed open, so its shadow list must have been
        // refreshed in place. The entry's value is compared, not its position.
        EXPECT_EQ(CtlDropListGetItemValue(FrameGetChild(advanced, DLG_OPT_GR_ADV_SHADOW),
                                          CtlDropListGetSelection(FrameGetChild(advanced, DLG_OPT_GR_ADV_SHADOW))),
                  r.shadow);
        // Made as child 2 so that the page being driven stays. A new page has only the stored
        // settings to go by, so finding q again shows that the four rows can be told apart.
        FrameId again = FrameCreate(m_parent, 0, 2, DlgOptGrFrameProc, nullptr, nullptr);
        EXPECT_EQ(Slider(FrameGetChild(again, DLG_OPT_GR_QUALITY)), q);
        FrameDestroy(again);
    }
}

// Whether the device can post-process is known without turning the effects on: trying
// made and freed back-buffer-sized targets and reset the effects' bases, after which
// every frame of the window cost more.
TEST_F(DlgOptGrTest, OpeningThePageLeavesThePostProcessEffectsAlone) {
    // Gives the effects a fade target before the page exists. Initializing them would reset it, so
    // the 1.0 read afterwards shows that opening the page left them untouched.
    PostProcFadeIn(0.5f);
    FrameId page = Open();
    FrameId panel = FrameGetChild(page, DLG_OPT_GR_ADVANCED);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(PostProcIsInitialized());
    PostProcState state;
    IPostProcGetState(&state);
    EXPECT_EQ(state.fadeTarget, 1.0f);
    // The gate still follows the device: ticking the box turns the effects on.
    FrameSendMessage(FrameGetChild(panel, DLG_OPT_GR_ADV_POST_PROCESS), CTL_BTN_MSG_SET_CHECK,
                     reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    Click(panel, DLG_OPT_GR_ADV_POST_PROCESS, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_TRUE(PostProcIsInitialized());
}

TEST_F(DlgOptGrTest, TheAdvancedPanelAppliesEachSettingAndTheGammaScale) {
    // The scale is linear in 16.16 fixed point, from 0.5 at slider 0 to 3.5 at 1000. For 166 it
    // gives 32768 + 166 * 196608 / 1000, which is 65404 after dropping the fraction.
    EXPECT_EQ(DlgOptGrAdvancedGammaFromSlider(166), 65404u);
    EXPECT_EQ(DlgOptGrAdvancedGammaFromSlider(1000), 229376u);
    EXPECT_EQ(DlgOptGrAdvancedGammaFromSlider(0), 32768u);
    // A stored 0 counts as 1.0, or 65536: (65536 - 32768) * 1000 / 196608 is 166.67, cut to 166.
    // Values outside the scale are held at its ends, so 229377 + 65536 gives 1000 and 1 gives 0.
    EXPECT_EQ(DlgOptGrAdvancedSliderFromGamma(0), 166u); // 1.0
    EXPECT_EQ(DlgOptGrAdvancedSliderFromGamma(229376), 1000u);
    EXPECT_EQ(DlgOptGrAdvancedSliderFromGamma(229377 + 65536), 1000u);
    EXPECT_EQ(DlgOptGrAdvancedSliderFromGamma(32768), 0u);
    EXPECT_EQ(DlgOptGrAdvancedSliderFromGamma(1), 0u);

    FrameId page = Open();
    FrameId panel = FrameGetChild(page, DLG_OPT_GR_ADVANCED);
    ASSERT_TRUE(panel);
    // Shader quality writes metric 9 and its enum; shadow detail leaves metric 9 alone.
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 3);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_SHADER_QUALITY, 3);
    // The metrics were changed behind the open panel, so it is told to read them again before its
    // lists are used.
    FrameSendMessage(panel, DLG_OPT_GR_ADV_MSG_READ, nullptr, nullptr);
    // The shader list is moved without a notification. The shadow notification that follows must
    // not carry this choice along, so the metric stays at 3 until the shader list reports its own
    // change.
    CtlDropListSelect(FrameGetChild(panel, DLG_OPT_GR_ADV_SHADER), 0);
    CtlDropListSelect(FrameGetChild(panel, DLG_OPT_GR_ADV_SHADOW), 4);
    Click(panel, DLG_OPT_GR_ADV_SHADOW, CTL_DROPLIST_NOTIFY_SELECT, 4);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY), 3u);
    EXPECT_EQ(AvGetPref(AV_PREF_SHADOW_DETAIL), 4u);
    Click(panel, DLG_OPT_GR_ADV_SHADER, CTL_DROPLIST_NOTIFY_SELECT, 0);
    // Position 0 in the shader list carries quality 1, and it is written for both modes.
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY), 1u);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_SHADER_QUALITY), 1u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 1);

    // Gamma only when its slider moved.
    FrameSendMessage(FrameGetChild(panel, DLG_OPT_GR_ADV_GAMMA), CTL_SLIDER_MSG_SET_VALUE,
                     reinterpret_cast<const void*>(uintptr_t(1000)), nullptr);
    // The gamma slider already stands at 1000 but has not reported it, so a notification from
    // another control must leave the gamma metric at 0.
    Click(panel, DLG_OPT_GR_ADV_NO_LOD, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 0u) << "the check itself was not set";
    Click(panel, DLG_OPT_GR_ADV_GAMMA, CTL_SLIDER_NOTIFY_CHANGED, 1000);
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), 229376u);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_GAMMA), 229376u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), 229376u);

    // Auto-detect: vertical sync on, player resolution and the level-of-detail switch off.
    FrameSendMessage(FrameGetChild(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION), CTL_BTN_MSG_SET_CHECK,
                     reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    Click(panel, DLG_OPT_GR_ADV_AUTO_DETECT, CTL_BTN_NOTIFY_CLICKED);
    EXPECT_TRUE(Checked(FrameGetChild(panel, DLG_OPT_GR_ADV_VSYNC)));
    EXPECT_FALSE(Checked(FrameGetChild(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION)));
    EXPECT_FALSE(Checked(FrameGetChild(panel, DLG_OPT_GR_ADV_NO_LOD)));
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, GR_METRIC_VSYNC), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 0u);
    // Auto-detect's gamma equals that of slider position 166, which is why the metric is 65404 and
    // not an exact 65536.
    EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), 65404u);
}

TEST_F(DlgOptGrTest, TheUiSizeListNeedsMoreThan800By600AndNoAutomaticSize) {
    // Both sides must be larger than the limit: 800 x 768 fails by its width alone and 1024 x 600
    // by its height alone, while 801 x 601 just passes.
    const struct {
        uint32_t width, height;
        bool enabled;
    } cases[] = {{800, 768, false}, {1024, 600, false}, {801, 601, true}, {1024, 768, true}};
    FrameSetTextSize(1);
    for (const auto& c : cases) {
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, c.width);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, c.height);
        FrameId page = Open();
        FrameId scale = FrameGetChild(page, DLG_OPT_GR_SCALE);
        // The text sizes run from -1 to 2, and ~0u is -1 as an unsigned value. The current size 1
        // is thus at position 2, while a disabled list shows position 0.
        EXPECT_EQ(Values(scale), (std::vector<uint32_t>{~0u, 0, 1, 2}));
        EXPECT_EQ(FrameIsEnabled(scale), c.enabled) << c.width << " x " << c.height;
        EXPECT_EQ(CtlDropListGetSelection(scale), c.enabled ? 2u : 0u) << c.width;
    }
    // The smallest size: the text size and its preference.
    Choose(Open(), DLG_OPT_GR_SCALE, 0);
    EXPECT_EQ(FrameGetTextSize(), -1);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    // The fixture's own SetUp does not set the text size, so it is put back to 0 here.
    FrameSetTextSize(0);
}

TEST_F(DlgOptGrTest, TheFpsOptionDisablesTheFrameRateList) {
    FrameId panel = FrameGetChild(Open(), DLG_OPT_GR_ADVANCED);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(panel, DLG_OPT_GR_ADV_FPS)));
    ParamSetValue(PARAM_VALUE_FPS, 30);
    // Opened again because the first panel was built before the option had its value.
    panel = FrameGetChild(Open(), DLG_OPT_GR_ADVANCED);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(panel, DLG_OPT_GR_ADV_FPS)));
}

} // namespace
