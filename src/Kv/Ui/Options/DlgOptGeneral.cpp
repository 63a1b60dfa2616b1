/*
 * Builds the general options page from two tables, one of labelled drop lists and sliders and one
 * of check boxes, and writes each choice to the preferences as its control reports it.
 * Notifications are matched to table entries by child code. The language lists take a longer path:
 * each language's own name is decoded first, and both lists stay disabled until all the names are
 * in. Choosing a language can be refused, in which case the list returns to the language in effect
 * and an error is shown. Size changes of the children are gathered by a timer into one layout
 * rebuild.
 */
#include "Kv/Ui/Options/DlgOptGeneral.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiLang.h"

#include <iterator>

namespace {

using Ui::CLayout;

constexpr uint32_t DLG_OPT_GENERAL_HEADER_TEXT = 38702;
constexpr int32_t DLG_OPT_GENERAL_HEADER_STYLE = 8;
constexpr uint32_t DLG_OPT_GENERAL_CHECK_STYLE = CTL_BTN_STYLE_CHECK;
constexpr uint32_t DLG_OPT_GENERAL_RELAYOUT_TIMER = 0;
constexpr uint32_t DLG_OPT_GENERAL_LANGUAGE_SKIPPED = LANGUAGE_CHINESE_SIMPLIFIED;
constexpr uint32_t DLG_OPT_GENERAL_NAME_WITH_NATIVE_TEXT = 71289;
constexpr uint32_t DLG_OPT_GENERAL_AUDIO_AS_TEXT_TEXT = 56291;
constexpr uint32_t DLG_OPT_GENERAL_REFUSED_TEXT = 1382;
constexpr uint32_t DLG_OPT_GENERAL_REFUSED_STORE_TEXT = 40930;
// The highest entry index, not the number of entries. A stored value above it selects the last
// entry, so 7 becomes 2.
constexpr uint32_t DLG_OPT_GENERAL_CHOICES_MAX = 2; // clock and filter lists: three entries
constexpr int32_t DLG_OPT_GENERAL_KOREAN_RATINGS_TERRITORY = 1;
constexpr float DLG_OPT_GENERAL_SPACE = 3.0f;
constexpr float DLG_OPT_GENERAL_LABEL_PAD = 10.0f;

enum DlgOptGeneralKind : uint8_t {
    DLG_OPT_GENERAL_DROP,
    DLG_OPT_GENERAL_SLIDER,
};

// The label and control pairs, in the layout's order.
struct DlgOptGeneralRow {
    int32_t label;
    const char16_t* labelName;
    uint32_t labelStyle;
    int32_t control;
    const char16_t* controlName;
    uint32_t text;
    DlgOptGeneralKind kind;
    CtlRangeMsg range;
    // Read only for sliders; drop lists leave it 0 and are stored by their own cases in OnNotify.
    uint32_t valuePref; // sliders
    // The first 0 ends the list. The two language rows have no entries here and are filled by
    // FillLanguages.
    uint32_t entries[3]; // drop lists with fixed entries
};
const DlgOptGeneralRow s_dlgOptGeneralRows[] = {
    {0, u"LanguagesText", 0x20000, DLG_OPT_GENERAL_LANGUAGES, u"LanguagesDropList", 1377,
     DLG_OPT_GENERAL_DROP, {}, 0, {}},
    {1, u"LanguagesAudioText", 0, DLG_OPT_GENERAL_LANGUAGES_AUDIO, u"LanguagesAudioDropList", 56290,
     DLG_OPT_GENERAL_DROP, {}, 0, {}},
    {2, u"FilterText", 0, DLG_OPT_GENERAL_FILTER, u"FilterDropList", 1378, DLG_OPT_GENERAL_DROP, {},
     0, {1379, 1380, 1381}},
    {3, u"ClockText", 0, DLG_OPT_GENERAL_CLOCK, u"ClockDropList", 78873, DLG_OPT_GENERAL_DROP, {}, 0,
     {78874, 78875, 78876}},
    {26, u"FloaterScaleLabel", 0, DLG_OPT_GENERAL_FLOATER_SCALE, u"FloaterScaleSlider", 31686,
     DLG_OPT_GENERAL_SLIDER, {0, 100}, PREF_VALUE_FLOATER_SCALE, {}},
    {27, u"CameraFovLabel", 0, DLG_OPT_GENERAL_CAMERA_FOV, u"CameraFovSlider", 100272,
     DLG_OPT_GENERAL_SLIDER, {50, 100}, PREF_VALUE_CAMERA_FOV, {}},
    {28, u"CameraRotateLabel", 0, DLG_OPT_GENERAL_CAMERA_ROTATE, u"CameraRotateSlider", 100273,
     DLG_OPT_GENERAL_SLIDER, {25, 175}, PREF_VALUE_CAMERA_ROTATION_SPEED, {}},
};

// The check boxes, in the layout's order.
struct DlgOptGeneralCheck {
    int32_t code;
    const char16_t* name;
    uint32_t text;
    uint32_t flag;
    // Creation and notification both compare with this by !=, so they stay mirror images. For an
    // inverted entry a set flag gives an unchecked box, and checking the box clears the flag.
    bool inverted; // checked while the flag is clear
};
constexpr int32_t DLG_OPT_GENERAL_KOREAN_RATINGS = 9;
const DlgOptGeneralCheck s_dlgOptGeneralChecks[] = {
    {5, u"CheckCompassLock", 78871, 92, false},
    {7, u"CheckMouseDisableWalk", 1393, 23, true},
    {8, u"CheckMouseInvertVertical", 1394, 22, false},
    {23, u"CheckWalkDoubleTap", 1415, 66, false},
    {6, u"CheckMouseDisableAction", 1392, 21, true},
    {21, u"CheckTargetHighlight", 1405, 59, false},
    {24, u"CheckWindowDisableClose", 55111, 69, false},
    {14, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {13, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {25, u"CheckFloaterSkillShowText", 56289, 17, false},
    {19, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {20, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {22, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {10, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {11, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {12, u"CheckChatTimestamps", 100271, 86, false},
    {15, u"CheckInventoryCollapseBags", 100286, 87, false},
    {16, u"CheckInventoryShowRarity", 100287, 88, false},
    {17, u"CheckNameplatesShowOther", 1476, 89, false},
    {18, u"CheckNameplatesShowTargets", 1478, 90, false},
    {DLG_OPT_GENERAL_KOREAN_RATINGS, u"CheckShowKoreanRatings", 73953, 18, false},
};

// Null means the code belongs to no check box, which lets OnNotify try the other kinds of control.
const DlgOptGeneralCheck* IDlgOptGeneralFindCheck(int32_t code) {
    for (const DlgOptGeneralCheck& check : s_dlgOptGeneralChecks) {
        if (check.code == code)
            return &check;
    }
    return nullptr;
}

// The kind is tested too, so the code of a drop list gives null and its notification goes on to
// the drop list cases.
const DlgOptGeneralRow* IDlgOptGeneralFindSlider(int32_t code) {
    for (const DlgOptGeneralRow& row : s_dlgOptGeneralRows) {
        if (row.control == code && row.kind == DLG_OPT_GENERAL_SLIDER)
            return &row;
    }
    return nullptr;
}

// Control messages carry small numbers in the pointer itself, so the value is converted and never
// dereferenced.
uint32_t IDlgOptGeneralWord(const void* data) {
    return uint32_t(reinterpret_cast<uintptr_t>(data));
}

// Falls back to the language the text service speaks when no effective one is set, so callers
// always get a real value to compare and select.
uint32_t IDlgOptGeneralTextLanguage() {
    const int32_t language = UiLanguageGetEffective(LANGUAGE_USE_TEXT);
    return language == UI_LANGUAGE_NONE ? uint32_t(TextGetLanguage()) : uint32_t(language);
}

// Falls back in two stages: the effective audio language, then whatever the text language resolves
// to.
uint32_t IDlgOptGeneralAudioLanguage() {
    const int32_t language = UiLanguageGetEffective(LANGUAGE_USE_AUDIO);
    return language == UI_LANGUAGE_NONE ? IDlgOptGeneralTextLanguage() : uint32_t(language);
}

// Selects the entry holding the value; false when none does.
bool IDlgOptGeneralSelectValue(FrameId list, uint32_t value) {
    for (uint32_t index = 0; index < CtlDropListGetCount(list); ++index) {
        if (CtlDropListGetItemValue(list, index) == value) {
            CtlDropListSelect(list, index);
            return true;
        }
    }
    return false;
}

// The store refusal has its own text; every other reason shares one. The language's name is passed
// as coded text and put into the message as a parameter.
void IDlgOptGeneralShowRefusal(FrameId page, uint32_t language, uint32_t reason) {
    const TextParam params[] = {
        TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(LangGetName(language))),
        TEXT_PARAM_END};
    const uint32_t text = reason == UI_LANGUAGE_REFUSED_STORE ? DLG_OPT_GENERAL_REFUSED_STORE_TEXT
                                                               : DLG_OPT_GENERAL_REFUSED_TEXT;
    UiErrorCreateFrame(page, DLG_OPT_GENERAL_ERROR, TextEncodeIdParams(text, params), false, false);
}

struct DlgOptGeneral final : CtlInstance<DlgOptGeneral> {
    // Indexed by language number and stored with the terminator. A count of 0 means no answer yet,
    // and 1 means an empty text.
    TArray<char16_t> m_decodedNativeLanguageNames[DLG_OPT_GENERAL_NATIVE_NAMES];
    // True from the first size notice until the rebuild it caused has finished, so further notices
    // in between start no second timer.
    bool m_relayoutPending = false;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(const void*);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void OnNotify(const FrameNotifyMsg& note);
    void OnDecoded(const FrameTextDecodedMsg& msg);
    void BuildLayout();
    void FillLanguages();
    const char16_t* LanguageEntryText(uint32_t language, uint32_t textLanguage) const;
    bool NativeNamesComplete() const;
    void ChooseTextLanguage(uint32_t index);
    void ChooseAudioLanguage(uint32_t index);
};

// Creates all controls first, then selects their current values, requests the native names and
// lays out the page. The layout measures the labels and looks up the children, so it has to come
// last.
void DlgOptGeneral::OnCreate(const void*) {
    const FrameId id = m_frameId;
    FrameId header = FrameCreate(id, 0, DLG_OPT_GENERAL_HEADER, CtlTextProc, nullptr, u"HeaderText");
    FrameSetTextStyle(header, DLG_OPT_GENERAL_HEADER_STYLE);
    CtlTextSetCodedText(header, TextEncodeId(DLG_OPT_GENERAL_HEADER_TEXT));
    for (const DlgOptGeneralRow& row : s_dlgOptGeneralRows) {
        FrameId label = FrameCreate(id, row.labelStyle, row.label, CtlTextProc, nullptr, row.labelName);
        CtlTextSetCodedText(label, TextEncodeId(row.text));
        if (row.kind == DLG_OPT_GENERAL_SLIDER) {
            // The range is given at creation, before the value is set. The slider then starts from
            // the stored preference within the limits of its row.
            FrameId slider = FrameCreate(id, 0, row.control, UiCtlSliderProc, &row.range,
                                         row.controlName);
            FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE,
                             reinterpret_cast<const void*>(uintptr_t(PrefGetValue(row.valuePref))),
                             nullptr);
            continue;
        }
        FrameId list = FrameCreate(id, 0, row.control, UiCtlDropListProc, nullptr, row.controlName);
        // The entry's value equals its position, 0 to 2, and is also what the preference holds.
        // The selections below and the clock and filter cases in OnNotify rely on this.
        for (uint32_t entry = 0; entry < std::size(row.entries) && row.entries[entry]; ++entry)
            CtlDropListAddItem(list, TextEncodeId(row.entries[entry]), entry);
    }
    // Read once and used twice: for the check box that exists in a single territory, and for the
    // filter list that is locked in two.
    const int32_t territory = KcApiGetAccountTerritory();
    for (const DlgOptGeneralCheck& check : s_dlgOptGeneralChecks) {
        if (check.code == DLG_OPT_GENERAL_KOREAN_RATINGS &&
            territory != DLG_OPT_GENERAL_KOREAN_RATINGS_TERRITORY)
            continue;
        FrameId box = FrameCreate(id, DLG_OPT_GENERAL_CHECK_STYLE, check.code, UiCtlBtnProc, nullptr,
                                  check.name);
        CtlBtnSetCodedText(box, TextEncodeId(check.text));
        // The flag is first reduced to true or false, then flipped for inverted entries: a flag of
        // 0 with inverted set gives (false != true), a checked box.
        const bool checked = (PrefGetFlag(check.flag) != 0) != check.inverted;
        FrameSendMessage(box, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(checked)),
                         nullptr);
    }

    // Both lists wait here until OnDecoded has every native name. They are filled below all the
    // same, so the current choice can be seen meanwhile.
    FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGES), 0);
    FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO), 0);
    // The chat filter is the law's on these territories, not the player's.
    if (territory == 5 || territory == 6)
        FrameEnable(Child(DLG_OPT_GENERAL_FILTER), 0);
    // Values above the last entry are cut to 2 for display only; the preference itself is not
    // rewritten.
    uint32_t clock = PrefGetValue(PREF_VALUE_CLOCK_MODE);
    CtlDropListSelect(Child(DLG_OPT_GENERAL_CLOCK),
                      clock < DLG_OPT_GENERAL_CHOICES_MAX ? clock : DLG_OPT_GENERAL_CHOICES_MAX);
    uint32_t filter = PrefGetChatFilterLevel();
    CtlDropListSelect(Child(DLG_OPT_GENERAL_FILTER),
                      filter < DLG_OPT_GENERAL_CHOICES_MAX ? filter : DLG_OPT_GENERAL_CHOICES_MAX);
    FillLanguages();
    FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);

    // Each language's name in that language: decoded while the text service speaks it.
    const Language current = TextGetLanguage();
    // Counts down to 0 inclusive. The test comes before the decrement, so the unsigned counter
    // ends the loop without being used after it wraps. The language goes along as the user value,
    // so the answers may arrive in any order.
    for (uint32_t language = DLG_OPT_GENERAL_NATIVE_NAMES; language-- > 0;) {
        TextSetLanguage(Language(language));
        FrameDecodeText(id, TextEncodeId(LangGetName(language)), language);
    }
    // The loop leaves the text service set to language 0, so the former language must be put back
    // before the layout measures any text.
    TextSetLanguage(current);
    BuildLayout();
}

// A name that decoded to empty text counts as missing, just like one that has not arrived, and
// keeps the language lists disabled.
bool DlgOptGeneral::NativeNamesComplete() const {
    for (const TArray<char16_t>& name : m_decodedNativeLanguageNames) {
        if (name.Count() < 2) // the terminator alone
            return false;
    }
    return true;
}

// Each answer fills one slot. Only when the last slot is filled are the lists enabled and
// refilled, this time with the native names added.
void DlgOptGeneral::OnDecoded(const FrameTextDecodedMsg& msg) {
    ASSERT_MSG(msg.userValue < DLG_OPT_GENERAL_NATIVE_NAMES,
               "language < arrsize(m_decodedNativeLanguageNames)");
    if (msg.userValue >= DLG_OPT_GENERAL_NATIVE_NAMES)
        return;
    TArray<char16_t>& name = m_decodedNativeLanguageNames[msg.userValue];
    // Add appends, so the slot is emptied first; a repeated answer then replaces the old name.
    name.Clear();
    const char16_t* text = msg.text ? msg.text : u"";
    // The extra character is the terminator. LanguageEntryText passes the buffer on as a plain
    // string and NativeNamesComplete counts on it being there.
    name.Add(text, StrLen(text) + 1);
    if (!NativeNamesComplete())
        return;
    FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGES), 1);
    FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO), 1);
    FillLanguages();
}

// Gives the name alone, or the name together with the native one. The native form is left out for
// the current text language, where both would read the same, and for a language whose native name
// is not available.
const char16_t* DlgOptGeneral::LanguageEntryText(uint32_t language, uint32_t textLanguage) const {
    const char16_t* name = TextEncodeId(LangGetName(language));
    // The range test must come before the array access below, since the language numbers come from
    // LangGetEnum and may exceed the array.
    if (language >= DLG_OPT_GENERAL_NATIVE_NAMES || language == textLanguage)
        return name;
    const TArray<char16_t>& native = m_decodedNativeLanguageNames[language];
    if (native.Count() < 2)
        return name;
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, name),
                                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, native.Ptr()),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(DLG_OPT_GENERAL_NAME_WITH_NATIVE_TEXT, params);
}

// Rebuilds both lists from nothing, so it can be called again after the names arrive or the
// language changes. Item values are language numbers, apart from the first audio entry.
void DlgOptGeneral::FillLanguages() {
    const uint32_t textLanguage = IDlgOptGeneralTextLanguage();
    FrameId text = Child(DLG_OPT_GENERAL_LANGUAGES);
    FrameId audio = Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO);
    FrameSendMessage(text, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    FrameSendMessage(audio, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // Added before the loop so that it is always at index 0, the position selected whenever audio
    // follows the text language.
    CtlDropListAddItem(audio, TextEncodeId(DLG_OPT_GENERAL_AUDIO_AS_TEXT_TEXT),
                       DLG_OPT_GENERAL_AUDIO_AS_TEXT);
    for (uint32_t index = 0; index < LangGetCount(); ++index) {
        const uint32_t language = LangGetEnum(index);
        if (language == DLG_OPT_GENERAL_LANGUAGE_SKIPPED)
            continue;
        if (UiLanguageIsAvailable(language, LANGUAGE_USE_TEXT, nullptr))
            CtlDropListAddItem(text, LanguageEntryText(language, textLanguage), language);
        // Audio entries must also pass LangIsValid, so a language may appear in the text list and
        // not in this one.
        if (LangIsValid(language) && UiLanguageIsAvailable(language, LANGUAGE_USE_AUDIO, nullptr))
            CtlDropListAddItem(audio, LanguageEntryText(language, textLanguage), language);
    }
    IDlgOptGeneralSelectValue(text, textLanguage);
    // With the flag set, the first entry is shown even if the language in effect has an entry of
    // its own.
    if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
        CtlDropListSelect(audio, 0);
    else
        IDlgOptGeneralSelectValue(audio, IDlgOptGeneralAudioLanguage());
}

// Takes a list position and turns it into a language number through the item's value.
void DlgOptGeneral::ChooseTextLanguage(uint32_t index) {
    FrameId list = Child(DLG_OPT_GENERAL_LANGUAGES);
    const uint32_t language = CtlDropListGetItemValue(list, index);
    if (language == IDlgOptGeneralTextLanguage())
        return;
    uint32_t reason = UI_LANGUAGE_OK;
    if (!UiLanguageTrySet(language, LANGUAGE_USE_TEXT, &reason)) {
        // The list already shows the refused entry, so it is set back to the language still in
        // effect before the error appears.
        IDlgOptGeneralSelectValue(list, IDlgOptGeneralTextLanguage());
        IDlgOptGeneralShowRefusal(m_frameId, language, reason);
        return;
    }
    // The audio follows only after the text language was accepted. No reason is requested, so a
    // refusal for audio shows no error.
    if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
        UiLanguageTrySet(language, LANGUAGE_USE_AUDIO, nullptr);
}

// Handles two changes at once, the follow-the-text flag and the audio language itself. Choosing an
// explicit language equal to the one already in effect changes only the flag and needs no switch.
void DlgOptGeneral::ChooseAudioLanguage(uint32_t index) {
    FrameId list = Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO);
    const bool asText = CtlDropListGetItemValue(list, index) == DLG_OPT_GENERAL_AUDIO_AS_TEXT;
    const bool wasAsText = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) != 0;
    if (wasAsText && asText)
        return;
    // Written before the early return below, so the choice is kept even when the language stays
    // the same.
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, asText);
    const uint32_t wanted = asText ? IDlgOptGeneralTextLanguage() : CtlDropListGetItemValue(list, index);
    if (wanted == IDlgOptGeneralAudioLanguage())
        return;
    uint32_t reason = UI_LANGUAGE_OK;
    if (UiLanguageTrySet(wanted, LANGUAGE_USE_AUDIO, &reason))
        return;
    // Nothing changed: the flag goes back with the list, which shows it again.
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, wasAsText);
    if (wasAsText)
        CtlDropListSelect(list, 0);
    else
        IDlgOptGeneralSelectValue(list, IDlgOptGeneralAudioLanguage());
    IDlgOptGeneralShowRefusal(m_frameId, wanted, reason);
}

// Size notices come first because any child can send them. After that the code is tried as a check
// box, then as a slider, and what remains must be a drop list selection.
void DlgOptGeneral::OnNotify(const FrameNotifyMsg& note) {
    const uint32_t word = IDlgOptGeneralWord(note.data);
    if (note.notifyId == FRAME_NOTIFY_CHILD_SIZE) {
        // Only children with codes below the header's trigger a rebuild. Several of them changing
        // size together lead to one timer and so to one rebuild.
        if (note.childCode < DLG_OPT_GENERAL_HEADER && !m_relayoutPending) {
            m_relayoutPending = true;
            FrameSetTimer(m_frameId, DLG_OPT_GENERAL_RELAYOUT_TIMER, 0.0f);
        }
        return;
    }
    if (const DlgOptGeneralCheck* check = IDlgOptGeneralFindCheck(note.childCode)) {
        if (note.notifyId == CTL_BTN_NOTIFY_CHECKED || note.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetFlag(check->flag, (note.notifyId == CTL_BTN_NOTIFY_CHECKED) != check->inverted);
        return;
    }
    if (const DlgOptGeneralRow* slider = IDlgOptGeneralFindSlider(note.childCode)) {
        // The value is stored when the slider is let go, so dragging it causes no preference
        // writes and no camera changes.
        if (note.notifyId != CTL_SLIDER_NOTIFY_RELEASED)
            return;
        PrefSetValue(slider->valuePref, word);
        if (slider->control == DLG_OPT_GENERAL_CAMERA_FOV)
            GmCameraSetDefaultFov(float(word));
        else if (slider->control == DLG_OPT_GENERAL_CAMERA_ROTATE)
            GmCameraSetSensitivity(float(word) / 100.0f);
        return;
    }
    if (note.notifyId != CTL_DROPLIST_NOTIFY_SELECT)
        return;
    switch (note.childCode) {
    case DLG_OPT_GENERAL_CLOCK:
        // The word is the selected position, which for this list and the filter is also the value
        // to store. The language cases pass it on as an index instead.
        PrefSetValue(PREF_VALUE_CLOCK_MODE, word);
        break;
    case DLG_OPT_GENERAL_FILTER:
        PrefSetChatFilterLevel(word);
        // Tells other frames at once, with the new level in the message's data.
        FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, note.data, nullptr);
        break;
    case DLG_OPT_GENERAL_LANGUAGES:
        ChooseTextLanguage(word);
        break;
    case DLG_OPT_GENERAL_LANGUAGES_AUDIO:
        ChooseAudioLanguage(word);
        break;
    default:
        break;
    }
}

// A column: the header, the label and control rows with one label width, then the check
// boxes, each after a small space.
void DlgOptGeneral::BuildLayout() {
    // The layout is rebuilt from nothing each time; without this a second call would add every
    // frame again.
    m_layout.Clear();
    float labelWidth = 0;
    for (const DlgOptGeneralRow& row : s_dlgOptGeneralRows) {
        // Measured without a width limit to get each label's natural width. The widest one plus 10
        // sets the common width, so 120 gives 130 and the controls line up.
        const float width = FrameMeasure(Child(row.label), {0, 0}).x;
        labelWidth = width > labelWidth ? width : labelWidth;
    }
    labelWidth += DLG_OPT_GENERAL_LABEL_PAD;
    m_layout.BeginColumn(3, 0, 1);
    m_layout.AddFrame(DLG_OPT_GENERAL_HEADER, 3, 0, 1);
    m_layout.AddSpace(DLG_OPT_GENERAL_SPACE, 1, 0);
    for (const DlgOptGeneralRow& row : s_dlgOptGeneralRows) {
        m_layout.BeginRow(3, 0, 1);
        m_layout.AddFrame(row.label, 0, 0, 1)->SetDims({labelWidth, 0}, CLayout::DIMS_MIN);
        m_layout.AddFrame(row.control, 3, 0, 1);
        m_layout.End();
    }
    for (const DlgOptGeneralCheck& check : s_dlgOptGeneralChecks) {
        // A check box left out at creation has no frame and gets neither a place nor the space
        // before it.
        if (!Child(check.code))
            continue;
        m_layout.AddSpace(DLG_OPT_GENERAL_SPACE, 1, 0);
        m_layout.AddFrame(check.code, 3, 0, 1);
    }
    m_layout.End();
    FrameInvalidateSize(m_frameId);
    FrameInvalidateLayout(m_frameId, 1);
}

void DlgOptGeneral::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_TEXT_DECODED:
        OnDecoded(*static_cast<const FrameTextDecodedMsg*>(param));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // The native names are not requested again, as they do not depend on the current language.
        // The layout is rebuilt because the labels may have new widths.
        FillLanguages();
        BuildLayout();
        break;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(param)->code == DLG_OPT_GENERAL_RELAYOUT_TIMER) {
            // Stopped before the rebuild, so the timer serves one rebuild and does not fire again.
            FrameKillTimer(m_frameId, DLG_OPT_GENERAL_RELAYOUT_TIMER);
            BuildLayout();
            // Cleared last: a size notice that arrives while BuildLayout runs still finds it true
            // and cannot start another round.
            m_relayoutPending = false;
        }
        break;
    default:
        break;
    }
}

} // namespace

// DlgOptGeneral is local to this file, so other code reaches the page through this function.
int DlgOptGeneralFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return DlgOptGeneral::Proc(hdr, param, result);
}
