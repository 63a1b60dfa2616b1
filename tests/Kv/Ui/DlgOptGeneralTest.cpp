// The options window's general page: check boxes and sliders against their preferences,
// the clock and chat filter lists, and the language lists with their native names and
// refusals.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Options/DlgOptGeneral.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiLang.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DlgOptGeneralTestSeen {
    std::vector<uintptr_t> filters;
    uint32_t state = UI_STATE_NONE;
};
DlgOptGeneralTestSeen s_dlgOptGeneralTest;

int DlgOptGeneralTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_FILTER_CHANGED)
        s_dlgOptGeneralTest.filters.push_back(reinterpret_cast<uintptr_t>(param));
    else if (hdr->msgId == UI_MSG_QUERY_UI_STATE)
        *static_cast<uint32_t*>(result) = s_dlgOptGeneralTest.state;
    return FrameDefProc(hdr, param, result);
}

std::u16string DlgOptGeneralTestCoded(const char16_t* coded) {
    std::u16string out;
    while (*coded)
        out += *coded++;
    return out;
}

class DlgOptGeneralTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        UiLanguageTestReset();
        UiLanguageTestSetInstallTerritory(-1);
        UiLanguageSet(LANGUAGE_ENGLISH, LANGUAGE_USE_TEXT);
        UiLanguageSet(LANGUAGE_ENGLISH, LANGUAGE_USE_AUDIO);
        KcApiAccountTestSetTerritory(0);
        s_dlgOptGeneralTest = {};
        m_listener = FrameCreate(m_parent, 0, 7, DlgOptGeneralTestListener, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_CHAT_FILTER_CHANGED);
        FrameSubscribe(m_listener, UI_MSG_QUERY_UI_STATE);
    }
    void TearDown() override {
        KcApiAccountTestSetTerritory(0);
        UiLanguageTestReset();
        m_text.reset();
        UiCtlTest::TearDown();
    }
    FrameId Open() {
        if (FrameId old = FrameGetChild(m_parent, 1))
            FrameDestroy(old);
        FrameId page = FrameCreate(m_parent, 0, 1, DlgOptGeneralFrameProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {500, 900});
        return page;
    }
    // What the frame system delivers when the decoding of language n's name is done.
    static void Decoded(FrameId page, uint32_t language, const char16_t* text) {
        FrameTextDecodedMsg msg = {language, text};
        FrameMsgSendToClasses(FrameFromId(page), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    static void DecodeAll(FrameId page) {
        for (uint32_t language = 0; language < DLG_OPT_GENERAL_NATIVE_NAMES; ++language)
            Decoded(page, language, (u"native" + std::u16string(1, u'A' + language)).c_str());
    }
    static void Notify(FrameId page, int32_t code, uint32_t notifyId, uint32_t word) {
        FrameNotifyParent(FrameGetChild(page, code), notifyId,
                          reinterpret_cast<const void*>(uintptr_t(word)), nullptr);
    }
    // A drop list entry chosen by its value, as a click does.
    static void Choose(FrameId page, int32_t code, uint32_t value) {
        FrameId list = FrameGetChild(page, code);
        for (uint32_t index = 0; index < CtlDropListGetCount(list); ++index) {
            if (CtlDropListGetItemValue(list, index) == value) {
                CtlDropListSelect(list, index);
                Notify(page, code, CTL_DROPLIST_NOTIFY_SELECT, index);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << value << " in list " << code;
    }
    static uint32_t Selected(FrameId page, int32_t code) {
        FrameId list = FrameGetChild(page, code);
        return CtlDropListGetItemValue(list, CtlDropListGetSelection(list));
    }
    static std::vector<uint32_t> Values(FrameId page, int32_t code) {
        FrameId list = FrameGetChild(page, code);
        std::vector<uint32_t> values;
        for (uint32_t index = 0; index < CtlDropListGetCount(list); ++index)
            values.push_back(CtlDropListGetItemValue(list, index));
        return values;
    }
    // The coded message of the refusal frame, empty without one.
    static std::u16string Refusal(FrameId page) {
        FrameId error = FrameGetChild(page, DLG_OPT_GENERAL_ERROR);
        if (!error)
            return {};
        EXPECT_TRUE(FrameHasClass(error, UiErrorFrameProc));
        FrameId view = FrameGetChild(FrameGetChild(error, 0), DLG_MSG_CHILD_MESSAGE);
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(CtlViewGetPageFrame(view), &coded);
        FrameDestroy(error);
        return coded.Count() ? DlgOptGeneralTestCoded(coded.Ptr()) : std::u16string();
    }
    static std::u16string RefusalText(uint32_t text, uint32_t language) {
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(LangGetName(language))),
            TEXT_PARAM_END};
        return DlgOptGeneralTestCoded(TextEncodeIdParams(text, params));
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_listener = 0;
};

struct DlgOptGeneralTestCheck {
    int32_t code;
    const char* name;
    uint32_t flag;
    bool inverted;
};
const DlgOptGeneralTestCheck s_dlgOptGeneralTestChecks[] = {
    {9, "CheckShowKoreanRatings", 18, false},
    {7, "CheckMouseDisableWalk", 23, true},
    {8, "CheckMouseInvertVertical", 22, false},
    {23, "CheckWalkDoubleTap", 66, false},
    {5, "CheckCompassLock", 92, false},
    {6, "CheckMouseDisableAction", 21, true},
    {19, "CheckTargetEnableAutoForCombat", 57, false},
    {20, "CheckTargetEnableAutoForNonCombat", 58, false},
    {21, "CheckTargetHighlight", 59, false},
    {24, "CheckWindowDisableClose", 69, false},
    {14, "CheckSkillHotkeyDisableTip", 52, false},
    {10, "CheckSkillDescriptionUseConciseText", 50, false},
    {11, "CheckIgnoreNonFriendWhispers", 85, false},
    {12, "CheckChatTimestamps", 86, false},
    {15, "CheckInventoryCollapseBags", 87, false},
    {16, "CheckInventoryShowRarity", 88, false},
    {17, "CheckNameplatesShowOther", 89, false},
    {18, "CheckNameplatesShowTargets", 90, false},
    {22, "CheckTargetTagDistanceFadeEnable", 60, true},
    {13, "CheckSkillEffectDisableTip", 51, false},
    {25, "CheckFloaterSkillShowText", 17, false},
};

TEST_F(DlgOptGeneralTest, CheckBoxesMirrorTheirFlagsAndInvertedOnesTheClearFlag) {
    KcApiAccountTestSetTerritory(1);
    for (uint32_t flag : {0u, 1u}) {
        for (const DlgOptGeneralTestCheck& c : s_dlgOptGeneralTestChecks)
            PrefSetFlag(c.flag, flag);
        FrameId page = Open();
        for (const DlgOptGeneralTestCheck& c : s_dlgOptGeneralTestChecks) {
            SCOPED_TRACE(testing::Message() << c.name << " flag " << flag);
            FrameId box = FrameGetChild(page, c.code);
            ASSERT_TRUE(FrameIsValid(box));
            EXPECT_TRUE(FrameFindChildByName(FrameFromId(page),
                                             std::u16string(c.name, c.name + strlen(c.name)).c_str()));
            EXPECT_TRUE(FrameHasClass(box, UiCtlBtnProc));
            uintptr_t checked = 0;
            FrameSendMessage(box, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
            EXPECT_EQ(checked != 0, (flag != 0) != c.inverted);
            Notify(page, c.code, CTL_BTN_NOTIFY_CHECKED, 0);
            EXPECT_EQ(PrefGetFlag(c.flag), c.inverted ? 0u : 1u);
            Notify(page, c.code, CTL_BTN_NOTIFY_UNCHECKED, 0);
            EXPECT_EQ(PrefGetFlag(c.flag), c.inverted ? 1u : 0u);
        }
    }
    // The ratings check is only for the account territory 1.
    for (int32_t territory : {0, 2}) {
        KcApiAccountTestSetTerritory(territory);
        EXPECT_FALSE(FrameGetChild(Open(), 9)) << territory;
    }
}

TEST_F(DlgOptGeneralTest, SlidersStoreTheReleasedValueAndSetTheCamera) {
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 70);
    FrameId page = Open();
    uintptr_t value = 0;
    FrameSendMessage(FrameGetChild(page, DLG_OPT_GENERAL_CAMERA_FOV), CTL_SLIDER_MSG_GET_VALUE,
                     nullptr, &value);
    EXPECT_EQ(value, 70u);
    GmCamSetFov(90);
    GmCamSetRotationSpeed(1);
    // Moving alone stores nothing; the release does.
    Notify(page, DLG_OPT_GENERAL_CAMERA_FOV, CTL_SLIDER_NOTIFY_CHANGED, 60);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 70u);
    Notify(page, DLG_OPT_GENERAL_CAMERA_FOV, CTL_SLIDER_NOTIFY_RELEASED, 50);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);
    EXPECT_NEAR(GmCamGetFov(), 50.0f * 3.14159265f / 180.0f, 1e-5f);
    Notify(page, DLG_OPT_GENERAL_CAMERA_ROTATE, CTL_SLIDER_NOTIFY_RELEASED, 175);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED), 175u);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 1.75f);
    Notify(page, DLG_OPT_GENERAL_FLOATER_SCALE, CTL_SLIDER_NOTIFY_RELEASED, 33);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FLOATER_SCALE), 33u);
    EXPECT_FLOAT_EQ(GmCamGetRotationSpeed(), 1.75f);
    EXPECT_NEAR(GmCamGetFov(), 50.0f * 3.14159265f / 180.0f, 1e-5f);
}

TEST_F(DlgOptGeneralTest, ClockAndFilterListsAndTheTerritoriesThatLockTheFilter) {
    struct Case {
        uint32_t stored, shown;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 2}}) {
        PrefSetValue(PREF_VALUE_CLOCK_MODE, c.stored);
        EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(Open(), DLG_OPT_GENERAL_CLOCK)), c.shown)
            << c.stored;
    }
    FrameId page = Open();
    Choose(page, DLG_OPT_GENERAL_CLOCK, 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 0u);
    PrefSetChatFilterLevel(0);
    Choose(page, DLG_OPT_GENERAL_FILTER, 2);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    EXPECT_EQ(s_dlgOptGeneralTest.filters, std::vector<uintptr_t>{2});
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(Open(), DLG_OPT_GENERAL_FILTER)), 2u);

    for (int32_t territory : {4, 5, 6, 7}) {
        KcApiAccountTestSetTerritory(territory);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(Open(), DLG_OPT_GENERAL_FILTER)),
                  territory != 5 && territory != 6)
            << territory;
    }
}

TEST_F(DlgOptGeneralTest, LanguageListsWaitForEveryNativeNameAndShowIt) {
    FrameId page = Open();
    FrameId text = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES);
    FrameId audio = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO);
    for (uint32_t language = 0; language + 1 < DLG_OPT_GENERAL_NATIVE_NAMES; ++language)
        Decoded(page, language, u"name");
    Decoded(page, 10, u"");
    EXPECT_FALSE(FrameIsEnabled(text));
    EXPECT_FALSE(FrameIsEnabled(audio));
    DecodeAll(page);
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_TRUE(FrameIsEnabled(audio));

    std::vector<uint32_t> wantText, wantAudio = {DLG_OPT_GENERAL_AUDIO_AS_TEXT};
    for (uint32_t index = 0; index < LangGetCount(); ++index) {
        const uint32_t language = LangGetEnum(index);
        if (language == LANGUAGE_CHINESE_SIMPLIFIED)
            continue;
        wantText.push_back(language);
        if (LangIsValid(language))
            wantAudio.push_back(language);
    }
    EXPECT_EQ(Values(page, DLG_OPT_GENERAL_LANGUAGES), wantText);
    EXPECT_EQ(Values(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO), wantAudio);
    EXPECT_EQ(Selected(page, DLG_OPT_GENERAL_LANGUAGES), uint32_t(LANGUAGE_ENGLISH));
}

TEST_F(DlgOptGeneralTest, ARefusedLanguageKeepsTheCurrentOneAndSaysWhy) {
    FrameId page = Open();
    DecodeAll(page);
    // The store refuses the traditional script; the listing came before the store.
    s_dlgOptGeneralTest.state = UI_STATE_STORE;
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_CHINESE_TRADITIONAL);
    EXPECT_EQ(Selected(page, DLG_OPT_GENERAL_LANGUAGES), uint32_t(LANGUAGE_ENGLISH));
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_ENGLISH);
    EXPECT_EQ(Refusal(page), RefusalText(40930, LANGUAGE_CHINESE_TRADITIONAL));
    // In the game, an account of territory 5 may read the simplified script only.
    s_dlgOptGeneralTest.state = UI_STATE_GAME;
    KcApiAccountTestSetTerritory(5);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_GERMAN);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_ENGLISH);
    EXPECT_EQ(Refusal(page), RefusalText(1382, LANGUAGE_GERMAN));
    // Choosing the language already shown asks nothing.
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_ENGLISH);
    EXPECT_EQ(Refusal(page), u"");

    KcApiAccountTestSetTerritory(0);
    s_dlgOptGeneralTest.state = UI_STATE_NONE;
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_FRENCH);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_FRENCH);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_ENGLISH);
    EXPECT_EQ(Refusal(page), u"");
    // With speech following the text, the text language takes the speech along.
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_GERMAN);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_GERMAN);
}

TEST_F(DlgOptGeneralTest, TheAudioListFollowsTheTextOrItsOwnChoice) {
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
    FrameId page = Open();
    DecodeAll(page);
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO)), 0u);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, DLG_OPT_GENERAL_AUDIO_AS_TEXT);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, LANGUAGE_KOREAN);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 0u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_KOREAN);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_ENGLISH);
    // Reopened without the flag, the list shows the speech language itself.
    page = Open();
    DecodeAll(page);
    EXPECT_EQ(Selected(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO), uint32_t(LANGUAGE_KOREAN));
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, DLG_OPT_GENERAL_AUDIO_AS_TEXT);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_ENGLISH);
    // A refused speech language puts the list back on "same as the text".
    s_dlgOptGeneralTest.state = UI_STATE_GAME;
    KcApiAccountTestSetTerritory(5);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, LANGUAGE_FRENCH);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_ENGLISH);
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO)), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(Refusal(page), RefusalText(1382, LANGUAGE_FRENCH));
}

} // namespace
