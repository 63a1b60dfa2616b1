// The options window's general page: check boxes and sliders against their preferences,
// the clock and chat filter lists, and the language lists with their native names and
// refusals.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Text/Text.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Options/DlgOptGeneral.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiLang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the listener frame has heard and what it answers: the filter levels announced so far, and
// the interface state it reports when asked.
struct DlgOptGeneralTestSeen {
    std::vector<uintptr_t> filters;
    uint32_t state = UI_STATE_NONE;
};
// Shared between the frame proc and the tests, and set back in SetUp. A test changes the state
// here to place the page in the store or in the game.
DlgOptGeneralTestSeen s_dlgOptGeneralTest;

// Plays the part of the rest of the interface. A filter change carries the new level in the
// pointer itself, while a state query is answered by writing through the result pointer.
int DlgOptGeneralTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_FILTER_CHANGED)
        s_dlgOptGeneralTest.filters.push_back(reinterpret_cast<uintptr_t>(param));
    else if (hdr->msgId == UI_MSG_QUERY_UI_STATE)
        *static_cast<uint32_t*>(result) = s_dlgOptGeneralTest.state;
    return FrameDefProc(hdr, param, result);
}

// Copies coded text up to its terminating zero into a string of its own, so it can be kept and
// compared after the source is gone. The pointer must not be null.
std::u16string DlgOptGeneralTestCoded(const char16_t* coded) {
    std::u16string out;
    while (*coded)
        out += *coded++;
    return out;
}

// What the page hands a drop list since the list was last cleared: coded text and value.
struct DlgOptGeneralTestEntry {
    std::u16string coded;
    uint32_t value;
    // Text and value must both match; comparing whole vectors of entries then checks the order of
    // the list as well.
    bool operator==(const DlgOptGeneralTestEntry&) const = default;
};
// Lets a failed comparison print the entries. Coded text is not readable, so each unit is written
// as a number: value 2 with the units 72 and 105 prints as "2: 72 105".
std::ostream& operator<<(std::ostream& os, const DlgOptGeneralTestEntry& e) {
    os << e.value << ":";
    for (char16_t c : e.coded)
        os << " " << uint32_t(c);
    return os;
}
// Keyed by the frame of the list, because one tap serves both the text and the audio list.
std::map<FrameId, std::vector<DlgOptGeneralTestEntry>> s_dlgOptGeneralTestEntries;

// Added on top of a drop list to record what it is given while passing it on. Clearing the list
// also clears its record, so the record holds the latest filling and not the sum of several.
int DlgOptGeneralTestListTap(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_DROPLIST_MSG_CLEAR) {
        s_dlgOptGeneralTestEntries[hdr->frameId].clear();
    } else if (hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM) {
        auto add = static_cast<const CtlDropListAddMsg*>(param);
        s_dlgOptGeneralTestEntries[hdr->frameId].push_back(
            {DlgOptGeneralTestCoded(add->text), add->value});
    }
    return FrameDefProc(hdr, param, result);
}

// Fixture that opens the page with English for text and speech, account territory 0 and a listener
// frame beside it. The tests act through notifications from the children and then read the
// preferences, the language state or a freshly opened page.
class DlgOptGeneralTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        // The languages and the account territory are kept outside the fixture, so they are set to
        // known values here and put back in TearDown.
        UiLanguageTestReset();
        UiLanguageTestSetInstallTerritory(-1);
        UiLanguageSet(LANGUAGE_ENGLISH, LANGUAGE_USE_TEXT);
        UiLanguageSet(LANGUAGE_ENGLISH, LANGUAGE_USE_AUDIO);
        KcApiAccountTestSetTerritory(0);
        s_dlgOptGeneralTest = {};
        s_dlgOptGeneralTestEntries.clear();
        // Uses child code 7, apart from code 1 of the page. It has to subscribe to each of the two
        // messages to get them.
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
        // Several tests open the page again to see what a new one takes from the preferences. The
        // old page is destroyed first, so child code 1 stays free for the new one.
        if (FrameId old = FrameGetChild(m_parent, 1))
            FrameDestroy(old);
        FrameId page = FrameCreate(m_parent, 0, 1, DlgOptGeneralFrameProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {500, 900});
        return page;
    }
    // What the frame system delivers when the decoding of language n's name is done.
    static void Decoded(FrameId page, uint32_t language, const char16_t* text) {
        // Sent directly to the page's classes, so a test decides which names arrive, in which
        // order and with what text.
        FrameTextDecodedMsg msg = {language, text};
        FrameMsgSendToClasses(FrameFromId(page), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    // Gives each language a distinct name made from its number: language 0 becomes "nativeA",
    // language 1 "nativeB". Distinct names show up an entry that got the name of another language.
    static void DecodeAll(FrameId page) {
        for (uint32_t language = 0; language < DLG_OPT_GENERAL_NATIVE_NAMES; ++language)
            Decoded(page, language, (u"native" + std::u16string(1, u'A' + language)).c_str());
    }
    // The word travels in the data pointer itself. It is a slider value or a list index, depending
    // on the notification.
    static void Notify(FrameId page, int32_t code, uint32_t notifyId, uint32_t word) {
        FrameNotifyParent(FrameGetChild(page, code), notifyId,
                          reinterpret_cast<const void*>(uintptr_t(word)), nullptr);
    }
    // A drop list entry chosen by its value, as a click does.
    static void Choose(FrameId page, int32_t code, uint32_t value) {
        // Looks up the index of the value, selects that entry and then notifies the page with the
        // index. The list therefore already shows the new choice when the page reacts, and a page
        // that refuses has to put the selection back. A value that is not listed fails the test
        // instead of passing unnoticed.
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
    // Gives the value of the selected entry, not its index, so the result does not depend on where
    // a language stands in the list.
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
        // Reads the message and then destroys the frame, so each refusal is reported once and the
        // next call sees only a newer one.
        FrameId error = FrameGetChild(page, DLG_OPT_GENERAL_ERROR);
        if (!error)
            return {};
        EXPECT_TRUE(FrameHasClass(error, UiErrorFrameProc));
        // The message lies in a view below child 0 of the error frame, and the text itself in the
        // page frame of that view.
        FrameId view = FrameGetChild(FrameGetChild(error, 0), DLG_MSG_CHILD_MESSAGE);
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(CtlViewGetPageFrame(view), &coded);
        FrameDestroy(error);
        return coded.Count() ? DlgOptGeneralTestCoded(coded.Ptr()) : std::u16string();
    }
    // Builds the expected refusal: the given text with the coded name of the refused language as
    // its parameter.
    static std::u16string RefusalText(uint32_t text, uint32_t language) {
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(LangGetName(language))),
            TEXT_PARAM_END};
        return DlgOptGeneralTestCoded(TextEncodeIdParams(text, params));
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_listener = 0;
};

// One check box: its child code, its name, the preference flag it stands for, and whether it shows
// the flag the other way round.
struct DlgOptGeneralTestCheck {
    int32_t code;
    const char* name;
    uint32_t flag;
    bool inverted;
};
// The three inverted boxes are checked while their flag is clear. The order here does not matter;
// the order on the page is checked against a table of its own.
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

// Runs once with the flags clear and once with them set. Each time the box must open with the
// matching check, and its notifications must write the flag.
TEST_F(DlgOptGeneralTest, CheckBoxesMirrorTheirFlagsAndInvertedOnesTheClearFlag) {
    // The ratings box exists only for this territory, and the loop below requires a valid frame
    // for each row of the table.
    KcApiAccountTestSetTerritory(1);
    for (uint32_t flag : {0u, 1u}) {
        // The flags are written before the page is opened, because the opening state of the boxes
        // is what is being checked.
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
            // With the flag set, a plain box is checked and an inverted one is not: true differs
            // from false, but not from true.
            EXPECT_EQ(checked != 0, (flag != 0) != c.inverted);
            // Only the notification is sent, so it is the page that writes the flag. Both
            // directions are tried, which means that at least one of them changes the stored value
            // in each pass.
            Notify(page, c.code, CTL_BTN_NOTIFY_CHECKED, 0);
            EXPECT_EQ(PrefGetFlag(c.flag), c.inverted ? 0u : 1u);
            Notify(page, c.code, CTL_BTN_NOTIFY_UNCHECKED, 0);
            EXPECT_EQ(PrefGetFlag(c.flag), c.inverted ? 1u : 0u);
        }
    }
    // The ratings check is only for the account territory 1.
    for (int32_t territory : {0, 2}) {
        KcApiAccountTestSetTerritory(territory);
        // Opened anew for each territory, since the box is created, or left out, along with the
        // page.
        EXPECT_FALSE(FrameGetChild(Open(), 9)) << territory;
    }
}

// A slider has two notifications: one while it moves and one on release. Only the second may reach
// the preference, and for the two camera sliders the camera as well.
TEST_F(DlgOptGeneralTest, SlidersStoreTheReleasedValueAndSetTheCamera) {
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 70);
    FrameId page = Open();
    uintptr_t value = 0;
    FrameSendMessage(FrameGetChild(page, DLG_OPT_GENERAL_CAMERA_FOV), CTL_SLIDER_MSG_GET_VALUE,
                     nullptr, &value);
    EXPECT_EQ(value, 70u);
    // Puts the camera on values other than those released below, so the later checks can only pass
    // if the page has set it.
    GmCamSetFov(90);
    GmCamSetSensitivity(1);
    // Moving alone stores nothing; the release does.
    Notify(page, DLG_OPT_GENERAL_CAMERA_FOV, CTL_SLIDER_NOTIFY_CHANGED, 60);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 70u);
    Notify(page, DLG_OPT_GENERAL_CAMERA_FOV, CTL_SLIDER_NOTIFY_RELEASED, 50);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);
    // The preference is in degrees and the camera in radians: 50 degrees are about 0.8727.
    EXPECT_NEAR(GmCamGetDefaultFov(), 50.0f * 3.14159265f / 180.0f, 1e-5f);
    Notify(page, DLG_OPT_GENERAL_CAMERA_ROTATE, CTL_SLIDER_NOTIFY_RELEASED, 175);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED), 175u);
    // The preference is a percentage, so 175 becomes a factor of 1.75.
    EXPECT_FLOAT_EQ(GmCamGetSensitivity(), 1.75f);
    Notify(page, DLG_OPT_GENERAL_FLOATER_SCALE, CTL_SLIDER_NOTIFY_RELEASED, 33);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FLOATER_SCALE), 33u);
    // The floater scale has nothing to do with the camera, so both camera values must be as they
    // were.
    EXPECT_FLOAT_EQ(GmCamGetSensitivity(), 1.75f);
    EXPECT_NEAR(GmCamGetDefaultFov(), 50.0f * 3.14159265f / 180.0f, 1e-5f);
}

// For both lists the entry's value, its index and the stored number go together, which is why the
// tests can compare the selected index with the preference.
TEST_F(DlgOptGeneralTest, ClockAndFilterListsAndTheTerritoriesThatLockTheFilter) {
    struct Case {
        uint32_t stored, shown;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 2}}) {
        PrefSetValue(PREF_VALUE_CLOCK_MODE, c.stored);
        // The clock list takes its selection at opening, so a new page is opened for each stored
        // value.
        EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(Open(), DLG_OPT_GENERAL_CLOCK)), c.shown)
            << c.stored;
    }
    FrameId page = Open();
    Choose(page, DLG_OPT_GENERAL_CLOCK, 0);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 0u);
    // Starts from another level, so that choosing 2 is a real change.
    PrefSetChatFilterLevel(0);
    Choose(page, DLG_OPT_GENERAL_FILTER, 2);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    // One announcement with the new level and no more; the list of levels has been empty since
    // SetUp.
    EXPECT_EQ(s_dlgOptGeneralTest.filters, std::vector<uintptr_t>{2});
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(Open(), DLG_OPT_GENERAL_FILTER)), 2u);

    for (int32_t territory : {4, 5, 6, 7}) {
        KcApiAccountTestSetTerritory(territory);
        // Territories 5 and 6 turn the list off. Their neighbours 4 and 7 are tried too, to fix
        // both ends of that range.
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(Open(), DLG_OPT_GENERAL_FILTER)),
                  territory != 5 && territory != 6)
            << territory;
    }
}

TEST_F(DlgOptGeneralTest, LanguageListsWaitForEveryNativeNameAndShowIt) {
    FrameId page = Open();
    FrameId text = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES);
    FrameId audio = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO);
    // Stops one short, so languages 0 to 9 have a name and 10 is still open.
    for (uint32_t language = 0; language + 1 < DLG_OPT_GENERAL_NATIVE_NAMES; ++language)
        Decoded(page, language, u"name");
    // The last name arrives but is empty. An empty text does not count as a name, so both lists
    // stay disabled.
    Decoded(page, 10, u"");
    EXPECT_FALSE(FrameIsEnabled(text));
    EXPECT_FALSE(FrameIsEnabled(audio));
    // Sends the names again, this time all filled, which also shows that a name may arrive more
    // than once.
    DecodeAll(page);
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_TRUE(FrameIsEnabled(audio));

    // The audio list has one entry more at the top, "same as the text", which is not a language.
    std::vector<uint32_t> wantText, wantAudio = {DLG_OPT_GENERAL_AUDIO_AS_TEXT};
    for (uint32_t index = 0; index < LangGetCount(); ++index) {
        // The index gives the order in the list and the enum value names the language; the two
        // need not be equal. Simplified Chinese is skipped because neither list is expected to
        // offer it here.
        const uint32_t language = LangGetEnum(index);
        if (language == LANGUAGE_CHINESE_SIMPLIFIED)
            continue;
        wantText.push_back(language);
        // The text list offers languages that the audio list leaves out, namely those for which
        // LangIsValid is false.
        if (LangIsValid(language))
            wantAudio.push_back(language);
    }
    EXPECT_EQ(Values(page, DLG_OPT_GENERAL_LANGUAGES), wantText);
    EXPECT_EQ(Values(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO), wantAudio);
    EXPECT_EQ(Selected(page, DLG_OPT_GENERAL_LANGUAGES), uint32_t(LANGUAGE_ENGLISH));
}

// Looks at the texts handed to the lists, where the test before looked at their values. An entry
// holds the translated name and the language's own name together, except where the two would say
// the same or there is no own name.
TEST_F(DlgOptGeneralTest, EntriesAddTheNativeNameToEveryLanguageButTheCurrentOne) {
    FrameId page = Open();
    const FrameId text = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES);
    const FrameId audio = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO);
    // The taps are added before any name is delivered, so the filling that the last name sets off
    // is recorded from its start.
    FrameAddClass(text, DlgOptGeneralTestListTap, 0u);
    FrameAddClass(audio, DlgOptGeneralTestListTap, 0u);
    auto native = [](uint32_t language) { return u"native" + std::u16string(1, u'A' + language); };
    // Languages 0..10 in the list's order; the eleventh-and-later ones have no native name.
    auto want = [&](uint32_t current, bool audioList) {
        std::vector<DlgOptGeneralTestEntry> entries;
        if (audioList)
            entries.push_back({DlgOptGeneralTestCoded(TextEncodeId(56291)), DLG_OPT_GENERAL_AUDIO_AS_TEXT});
        for (uint32_t index = 0; index < LangGetCount(); ++index) {
            const uint32_t language = LangGetEnum(index);
            if (language == LANGUAGE_CHINESE_SIMPLIFIED || (audioList && !LangIsValid(language)))
                continue;
            const char16_t* name = TextEncodeId(LangGetName(language));
            // Named plainly: the current language, and the languages beyond the table of native
            // names.
            if (language >= DLG_OPT_GENERAL_NATIVE_NAMES || language == current) {
                entries.push_back({DlgOptGeneralTestCoded(name), language});
                continue;
            }
            const std::u16string ownWords = native(language);
            // The translated name is itself coded text and goes in as a segment, while the native
            // name is ordinary text and goes in as a literal.
            const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, name),
                                        TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, ownWords.c_str()),
                                        TEXT_PARAM_END};
            entries.push_back({DlgOptGeneralTestCoded(TextEncodeIdParams(71289, params)), language});
        }
        return entries;
    };
    for (uint32_t language = 0; language < DLG_OPT_GENERAL_NATIVE_NAMES; ++language)
        Decoded(page, language, native(language).c_str());
    EXPECT_EQ(s_dlgOptGeneralTestEntries[text], want(LANGUAGE_ENGLISH, false));
    EXPECT_EQ(s_dlgOptGeneralTestEntries[audio], want(LANGUAGE_ENGLISH, true));
    // Makes sure that the plain branch for a missing native name was really used in the comparison
    // above.
    ASSERT_GT(LangGetCount(), DLG_OPT_GENERAL_NATIVE_NAMES); // a language without a native name

    // Once French is the text language, it is named plainly and English in its own words.
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_FRENCH);
    // The language change reaches the frames through this call, after which both lists must have
    // been filled anew. The test sends no names again, yet expects its own made-up ones, so the
    // page has to keep the names it was given.
    FrameSetLanguage(LANGUAGE_FRENCH, FRAME_LANGUAGE_KEEP_FONTS);
    // The audio list also follows the text language in what it names plainly, because its entries
    // are read in that language.
    EXPECT_EQ(s_dlgOptGeneralTestEntries[text], want(LANGUAGE_FRENCH, false));
    EXPECT_EQ(s_dlgOptGeneralTestEntries[audio], want(LANGUAGE_FRENCH, true));
}

// One labelled row: the label with its child code, name, style bit and text, then the control with
// its code, name and class. The last three fields are for sliders only.
struct DlgOptGeneralTestRow {
    int32_t label;
    const char* labelName;
    uint32_t labelStyle;
    uint32_t text;
    int32_t control;
    const char* controlName;
    FrameProc proc;
    uint32_t pref; // sliders: the value preference and its range
    int32_t min, max;
};
// Listed from the top of the page down. The layout test walks the rows in this order and sets the
// label texts by row number, so a row must not be moved or added here on its own. A pref of 0
// marks a drop list.
const DlgOptGeneralTestRow s_dlgOptGeneralTestRows[] = {
    {0, "LanguagesText", 0x20000, 1377, 30, "LanguagesDropList", UiCtlDropListProc, 0, 0, 0},
    {1, "LanguagesAudioText", 0, 56290, 31, "LanguagesAudioDropList", UiCtlDropListProc, 0, 0, 0},
    {2, "FilterText", 0, 1378, 32, "FilterDropList", UiCtlDropListProc, 0, 0, 0},
    {3, "ClockText", 0, 78873, 4, "ClockDropList", UiCtlDropListProc, 0, 0, 0},
    {26, "FloaterScaleLabel", 0, 31686, 33, "FloaterScaleSlider", UiCtlSliderProc, 7, 0, 100},
    {27, "CameraFovLabel", 0, 100272, 34, "CameraFovSlider", UiCtlSliderProc, 36, 50, 100},
    {28, "CameraRotateLabel", 0, 100273, 35, "CameraRotateSlider", UiCtlSliderProc, 37, 25, 175},
};
// The check boxes from the top down.
const int32_t s_dlgOptGeneralTestCheckOrder[] = {5,  7,  8,  23, 6,  21, 24, 14, 13, 25, 19,
                                                 20, 22, 10, 11, 12, 15, 16, 17, 18, 9};

// Widens the name character by character, which is enough because the names are plain ASCII.
std::u16string DlgOptGeneralTestName(const char* name) {
    return std::u16string(name, name + strlen(name));
}

// Checks that each child can be found by code and by name as the same frame, with the expected
// class and text, and that each slider opens at its stored value.
TEST_F(DlgOptGeneralTest, ChildrenAreTheTabledLabelsListsAndSlidersAtTheirPreferences) {
    auto coded = [](FrameId label) {
        TArray<char16_t> text;
        FrameSendMessage(label, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    };
    // Each slider at both ends of its range.
    for (bool top : {false, true}) {
        for (const DlgOptGeneralTestRow& row : s_dlgOptGeneralTestRows) {
            // Rows without a preference are skipped; their 0 is a mark, not a value to be written.
            if (row.pref)
                PrefSetValue(row.pref, uint32_t(top ? row.max : row.min));
        }
        FrameId page = Open();
        FrameId header = FrameGetChild(page, 29);
        EXPECT_EQ(FrameFindChildByName(FrameFromId(page), u"HeaderText"), FrameFromId(header));
        EXPECT_EQ(F(header)->text.m_style, 8);
        EXPECT_EQ(coded(header), std::u16string(TextEncodeId(38702)));
        for (const DlgOptGeneralTestRow& row : s_dlgOptGeneralTestRows) {
            SCOPED_TRACE(row.labelName);
            FrameId label = FrameGetChild(page, row.label), control = FrameGetChild(page, row.control);
            EXPECT_EQ(FrameFindChildByName(FrameFromId(page), DlgOptGeneralTestName(row.labelName).c_str()),
                      FrameFromId(label));
            EXPECT_EQ(FrameFindChildByName(FrameFromId(page), DlgOptGeneralTestName(row.controlName).c_str()),
                      FrameFromId(control));
            EXPECT_TRUE(FrameHasClass(label, CtlTextProc));
            // Only this one bit is compared, so other style bits may be set freely. The first
            // label has it and the others must not.
            EXPECT_EQ(FrameGetStyle(label) & 0x20000, row.labelStyle);
            EXPECT_EQ(coded(label), std::u16string(TextEncodeId(row.text)));
            EXPECT_TRUE(FrameHasClass(control, row.proc));
            if (!row.pref)
                continue;
            uintptr_t value = 0;
            FrameSendMessage(control, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
            // Both ends must come back unchanged, so the slider's range has to take in, for
            // example, 25 as well as 175 for the camera rotation.
            EXPECT_EQ(int32_t(value), top ? row.max : row.min);
        }
    }
}

// Follows the column downward, keeping the lower edge of what was passed last, and checks the gap
// to the next piece. Positions are thus checked against each other and not against fixed
// coordinates.
TEST_F(DlgOptGeneralTest, AColumnOfLabelledRowsThenTheCheckBoxesInTheirOrder) {
    KcApiAccountTestSetTerritory(1); // with the ratings check, last
    FrameId page = Open();
    // Texts of their own, the widest on the camera label: each size change asks for one
    // relayout, which the frame timer runs.
    const char16_t* texts[] = {u"Text", u"Speech", u"Chat filter", u"Clock", u"Numbers",
                               u"Camera field of view", u"Turn"};
    CtlTextSetText(FrameGetChild(page, 29), u"General");
    for (size_t row = 0; row < std::size(texts); ++row)
        CtlTextSetText(FrameGetChild(page, s_dlgOptGeneralTestRows[row].label), texts[row]);
    // The timer has to run before Update(): until the relayout is done, the rectangles still
    // belong to the old texts.
    FrameTimerAdvance(0.1f);
    Update();
    auto rect = [page](int32_t code) {
        Coord2f pos = {}, size = {};
        FrameGetClientGeometry(FrameGetChild(page, code), &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    // The label column is as wide as its widest label, so the width is measured over all rows
    // before any of them is checked.
    float labelWidth = 0;
    for (const DlgOptGeneralTestRow& row : s_dlgOptGeneralTestRows)
        labelWidth = std::max(labelWidth, FrameMeasure(FrameGetChild(page, row.label), {0, 0}).x);
    // With labels of no width the check of the control column below would say little, so this must
    // hold first.
    ASSERT_GT(labelWidth, 0.0f);
    // From the top (y grows upward): the header, 3 units, the rows, then each check after 3 units.
    float above = rect(29).y0;
    EXPECT_GT(rect(29).y1, rect(29).y0);
    float gap = 3;
    for (const DlgOptGeneralTestRow& row : s_dlgOptGeneralTestRows) {
        SCOPED_TRACE(row.labelName);
        const Rect2f label = rect(row.label), control = rect(row.control);
        // A row is as tall as the taller of its two parts, so its top is the higher of the two
        // upper edges, and its bottom below is the lower of the two lower ones.
        const float rowTop = std::max(label.y1, control.y1);
        EXPECT_FLOAT_EQ(above - rowTop, gap);
        EXPECT_FLOAT_EQ(label.x0, 0.0f);
        // Controls share one left edge, 10 units past the widest label: with labels up to 120 wide
        // they start at 130 in each row, short labels included.
        EXPECT_FLOAT_EQ(control.x0 - label.x0, labelWidth + 10);
        above = std::min(label.y0, control.y0);
        // Only the first row has a gap above it; the rows after it touch each other.
        gap = 0;
    }
    for (int32_t code : s_dlgOptGeneralTestCheckOrder) {
        SCOPED_TRACE(code);
        const Rect2f check = rect(code);
        // For example, if the last row ends at 500, the first check box has its top at 497.
        EXPECT_FLOAT_EQ(above - check.y1, 3.0f);
        above = check.y0;
    }
}

// A refusal has three effects to check: the list shows the old language again, the language state
// is unchanged, and an error frame names the refused language. Which rule applies depends on the
// interface state and the account territory at the time of the choice.
TEST_F(DlgOptGeneralTest, ARefusedLanguageKeepsTheCurrentOneAndSaysWhy) {
    FrameId page = Open();
    DecodeAll(page);
    // The store refuses the traditional script; the listing came before the store.
    s_dlgOptGeneralTest.state = UI_STATE_STORE;
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_CHINESE_TRADITIONAL);
    // Choose has already moved the selection to the refused entry, so finding English here means
    // that the page moved it back.
    EXPECT_EQ(Selected(page, DLG_OPT_GENERAL_LANGUAGES), uint32_t(LANGUAGE_ENGLISH));
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_ENGLISH);
    EXPECT_EQ(Refusal(page), RefusalText(40930, LANGUAGE_CHINESE_TRADITIONAL));
    // In the game, an account of territory 5 may read the simplified script only.
    s_dlgOptGeneralTest.state = UI_STATE_GAME;
    // The page was opened with territory 0 and is not opened again, so the territory has to be
    // read when the choice is made.
    KcApiAccountTestSetTerritory(5);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_GERMAN);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_ENGLISH);
    EXPECT_EQ(Refusal(page), RefusalText(1382, LANGUAGE_GERMAN));
    // Choosing the language already shown asks nothing.
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, LANGUAGE_ENGLISH);
    // Territory 5 and the game state still hold, so English would be open to the same refusal if
    // the page asked. The earlier error frame is gone, because Refusal destroyed it.
    EXPECT_EQ(Refusal(page), u"");

    KcApiAccountTestSetTerritory(0);
    s_dlgOptGeneralTest.state = UI_STATE_NONE;
    // With this flag clear, speech does not follow the text, so only the text language may change.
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

// Covers the top entry of the audio list, "same as the text", and its flag: choosing it sets the
// flag, choosing a language clears it, and a refused language must leave it alone.
TEST_F(DlgOptGeneralTest, TheAudioListFollowsTheTextOrItsOwnChoice) {
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
    FrameId page = Open();
    DecodeAll(page);
    // Index 0 is the "same as the text" entry, shown because the flag was set before the page was
    // opened.
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO)), 0u);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, DLG_OPT_GENERAL_AUDIO_AS_TEXT);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    // A language of its own clears the flag and changes speech only; the text stays English.
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, LANGUAGE_KOREAN);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 0u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_KOREAN);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), LANGUAGE_ENGLISH);
    // Reopened without the flag, the list shows the speech language itself.
    page = Open();
    DecodeAll(page);
    EXPECT_EQ(Selected(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO), uint32_t(LANGUAGE_KOREAN));
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, DLG_OPT_GENERAL_AUDIO_AS_TEXT);
    // Going back to the top entry sets the flag and at once takes speech from Korean to the text
    // language.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_ENGLISH);
    // A refused speech language puts the list back on "same as the text".
    s_dlgOptGeneralTest.state = UI_STATE_GAME;
    KcApiAccountTestSetTerritory(5);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO, LANGUAGE_FRENCH);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), LANGUAGE_ENGLISH);
    EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_AUDIO)), 0u);
    // The flag must still be set: had it been cleared before the refusal, the list and the
    // preference would no longer agree.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(Refusal(page), RefusalText(1382, LANGUAGE_FRENCH));
}

} // namespace
