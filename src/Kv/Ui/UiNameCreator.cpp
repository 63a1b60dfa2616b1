/*
 * Runs a name entry panel: a mode list, an edit field, a message and a line for each naming rule
 * of the selected mode. A mode change runs Rebuild, UpdateModeText and Validate, an edit change
 * runs Validate alone, and both then notify the parent. Rule flags tie the parts together: the
 * mode's flags choose the lines, and the failed flags of the name check set their marks. Rebuild
 * has to run before Validate, which asserts that each needed line exists. Both frame procedures
 * keep their object in the frame's parameter slot from the create message to the destroy message.
 */
#include "Kv/Ui/UiNameCreator.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Net/GameLib/GmName.h"

#include <new>

namespace {

// The name check reads at most this many characters of the edit text.
constexpr uint32_t NAME_CREATOR_TEXT_CHARS = 33;
constexpr uint32_t NAME_CREATOR_STYLE = 0x300;
constexpr uint32_t NAME_CREATOR_EDIT_STYLE = CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_ENABLE_IME |
                                             CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NUMERIC;
// Capitalised words (lower and upper together), not for tags.
constexpr uint32_t NAME_CREATOR_EDIT_CAPITALS = CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;
constexpr uint32_t NAME_CREATOR_RULE_TEXT_STYLE = 0x20300;
constexpr float NAME_CREATOR_EDIT_WIDTH = 250;
constexpr uint32_t NAME_CREATOR_PLACE =
    FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t NAME_CREATOR_RULE_PLACE =
    FRAME_MARGINS_CONSUME_X | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER;

// Text ids.
constexpr uint32_t NAME_TEXT_NONE = 3;
constexpr uint32_t NAME_TEXT_MODES_LABEL = 1165;
// The mode is added to this id, so modes 0 to 4 use 1166 to 1170, and 1171 already belongs to
// another message.
constexpr uint32_t NAME_TEXT_MODE_FIRST = 1166;
constexpr uint32_t NAME_TEXT_FREE = 1171;
constexpr uint32_t NAME_TEXT_FULL = 1172;
constexpr uint32_t NAME_TEXT_TOO_LONG = 1173;
constexpr uint32_t NAME_TEXT_MODE_HELP = 1174; // + mode, modes 1..4

constexpr uint32_t NAME_ART_RULES = 157942;
constexpr uint32_t NAME_IMAGE_PASSED = 1;
constexpr uint32_t NAME_IMAGE_FAILED = 3;

// The rows of the rule flags in the order of the lines: the bits each covers and its check.
struct UiNameRuleRow {
    // One row may cover several flags; its line fails when any of them fails.
    uint32_t bits;
    // Selects the text in TextId and, added to CHILD_RULES_CHECK_FIRST, the child code of the
    // line.
    uint32_t check;
};
// The row order is the display order and differs from the check numbers. Flags 0x70 give check 5
// first and then check 2, whose single row covers both 0x10 and 0x20.
constexpr UiNameRuleRow s_nameRuleRows[] = {
    {0x01, 0}, {0x02, 1}, {0x04, 3}, {0x08, 4}, {0x40, 5}, {0x10 | 0x20, 2},
};

// Shared by the rule lines; it lives from the class init message to the class shutdown message.
HFrameImageList sm_imageList;

FrameId INameChild(FrameId id, int32_t code) {
    return FrameGetChild(id, code);
}

const void* INameWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// ---- The name creator ----

class UiNameCreator {
public:
    UiNameCreator(FrameId frameId, uint32_t creatorType)
        : m_frameId(frameId), m_creatorType(creatorType) {}

    void Create();
    void Rebuild();
    void UpdateModeText();
    bool Validate();
    void Layout(float width, float height);
    Coord2f Measure(float width, float height);
    void Notify(const FrameNotifyMsg& note);
    uint32_t Mode() const;
    uint32_t RuleFlags(uint32_t mode) const;

    FrameId m_frameId;
    uint32_t m_creatorType;
    // The result of the last Validate, which the validity message returns without checking again.
    uint32_t m_nameIsValid = 0;

private:
    // Places (or measures) the children from the top; the walk is the same for both.
    Coord2f Walk(Rect2f margins, bool apply);
};

// The list must be filled and have a selection before the three calls at the end, because each of
// them can ask Mode for the selected item.
void UiNameCreator::Create() {
    FrameId id = m_frameId;
    uint32_t editStyle = NAME_CREATOR_STYLE | NAME_CREATOR_EDIT_STYLE;
    if (m_creatorType != NAME_CREATOR_GUILD_TAG)
        editStyle |= NAME_CREATOR_EDIT_CAPITALS;
    FrameId list = FrameCreate(id, NAME_CREATOR_STYLE, UI_NAME_CREATOR_CHILD_MODES,
                               UiCtlDropListProc, nullptr, nullptr);
    FrameCreate(id, editStyle, UI_NAME_CREATOR_CHILD_EDIT, UiCtlEditFrameProc, nullptr, nullptr);
    FrameCreate(id, NAME_CREATOR_STYLE, UI_NAME_CREATOR_CHILD_MODE_TEXT, CtlTextProc, nullptr,
                nullptr);
    CodedString label = TextEncodeId(NAME_TEXT_MODES_LABEL);
    FrameCreate(id, NAME_CREATOR_STYLE, UI_NAME_CREATOR_CHILD_MODES_LABEL, CtlTextProc, &label,
                nullptr);
    FrameCreate(id, NAME_CREATOR_STYLE, UI_NAME_CREATOR_CHILD_MESSAGE, CtlTextMlProc, nullptr,
                nullptr);

    int32_t territory = KcApiGetAccountTerritory();
    uint32_t nameModeCount = 0;
    // Tags have their own set of modes; characters and guilds share the other one. The territory
    // decides which modes are offered and in what order.
    const uint32_t* nameModes = m_creatorType == NAME_CREATOR_GUILD_TAG
                                    ? GmNameGetShortModes(territory, &nameModeCount)
                                    : GmNameGetModes(territory, &nameModeCount);
    ASSERT_MSG(nameModes, "nameModes");
    ASSERT_MSG(nameModeCount, "nameModeCount");
    for (uint32_t i = 0; i < nameModeCount; ++i) {
        uint32_t mode = nameModes[i];
        ASSERT_MSG(mode < NAME_MODES, "TEXTSTRS != nameModeTextStr");
        // The mode is stored as the item's value, so Mode does not depend on the item's position
        // in the list.
        CtlDropListAddItem(list, TextEncodeId(NAME_TEXT_MODE_FIRST + mode), mode);
    }
    CtlDropListSelect(list, 0);
    // With a single mode there is nothing to choose, so the list and its label are hidden. The
    // list still exists, because Mode keeps reading its selection.
    if (nameModeCount == 1) {
        FrameShow(list, 0);
        FrameShow(INameChild(id, UI_NAME_CREATOR_CHILD_MODES_LABEL), 0);
    }
    Rebuild();
    UpdateModeText();
    Validate();
}

uint32_t UiNameCreator::Mode() const {
    FrameId list = INameChild(m_frameId, UI_NAME_CREATOR_CHILD_MODES);
    // Goes from the selected position to the stored value. If the territory listed modes 3 and 0,
    // position 0 would give mode 3.
    uint32_t nameMode = CtlDropListGetItemValue(list, CtlDropListGetSelection(list));
    ASSERT_MSG(nameMode < NAME_MODES, "nameMode < NAME_MODES");
    return nameMode;
}

uint32_t UiNameCreator::RuleFlags(uint32_t mode) const {
    switch (m_creatorType) {
    case NAME_CREATOR_CHARACTER:
    case NAME_CREATOR_GUILD:
        return GmNameGetModeRules(mode);
    case NAME_CREATOR_GUILD_TAG:
        return GmNameGetShortRules(mode);
    default:
        ASSERT_NO_VALID_CASE(m_creatorType);
    }
}

// The first row whose bits meet the flags.
const UiNameRuleRow& INameRow(uint32_t flags) {
    // The callers clear the returned row's bits and ask again, so each call must find a row for
    // the loop to end. A flag that no row covers runs into the assert below.
    for (const UiNameRuleRow& row : s_nameRuleRows) {
        if (row.bits & flags)
            return row;
    }
    ErrAssert("consumedNameRuleFlags", __FILE__, __LINE__);
}

// Lines are hidden and reused rather than destroyed, so each check gets at most one frame however
// often the mode changes.
void UiNameCreator::Rebuild() {
    FrameId id = m_frameId;
    // Hides the lines of the previous mode first; the loop below shows again those that the new
    // mode needs.
    for (int32_t code = CHILD_RULES_CHECK_FIRST; code < CHILD_RULES_CHECK_TERM; ++code) {
        if (FrameId line = INameChild(id, code))
            FrameShow(line, 0);
    }
    uint32_t mode = Mode();
    // Each pass handles one row and removes its bits. Flags 0x31 take the row for 0x01, leaving
    // 0x30, and then the row for check 2 clears both remaining bits at once.
    for (uint32_t flags = RuleFlags(mode); flags;) {
        const UiNameRuleRow& row = INameRow(flags);
        ASSERT_MSG(row.check < RULE_CHECKS, "rulesCheck < RULE_CHECKS");
        int32_t code = CHILD_RULES_CHECK_FIRST + int32_t(row.check);
        FrameId line = INameChild(id, code);
        if (line) {
            FrameShow(line, 1);
            // Moving each reused line behind the current last child leaves those lines in table
            // order after the loop. Walk places lines in child order, so this decides what is
            // seen.
            FrameId last = FrameGetRelative(id, FRAME_RELATION_LAST, 0);
            if (last != line)
                FrameReorder(line, FRAME_REORDER_AFTER, last);
        } else {
            // A local is enough here, since the line copies both fields into its own object while
            // it is being created.
            UiNameCreatorRuleCreate create{row.check, m_creatorType};
            line = FrameCreate(id, 0, code, UiNameCreatorRuleFrameProc, &create, nullptr);
        }
        // Sent to new and reused lines alike. A new line shows placeholder text until it knows its
        // mode.
        FrameSendMessage(line, UI_NAME_RULE_MSG_SET_MODE, INameWord(mode), nullptr);
        flags &= ~row.bits;
    }
    FrameInvalidateLayout(id, 0);
    FrameInvalidateSize(id);
}

// Shows the help text for modes 1 to 4; mode 0 and guild tags have none.
void UiNameCreator::UpdateModeText() {
    FrameId text = INameChild(m_frameId, UI_NAME_CREATOR_CHILD_MODE_TEXT);
    bool wasShown = FrameIsShown(text);
    bool show = false;
    if (m_creatorType != NAME_CREATOR_GUILD_TAG) {
        uint32_t mode = Mode();
        if (mode) {
            show = true;
            CtlTextSetCodedText(text, TextEncodeId(NAME_TEXT_MODE_HELP + mode));
        }
    }
    FrameShow(text, show);
    // The layout is invalidated here only when the text appears or disappears. On a mode change
    // Rebuild has already done it, even if just the wording differs.
    if (show != wasShown) {
        FrameInvalidateLayout(m_frameId, 0);
        FrameInvalidateSize(m_frameId);
    }
}

// Checks the edit text under the current mode and brings the character marks, the message and the
// rule lines up to date. It returns the result and also stores it in m_nameIsValid.
bool UiNameCreator::Validate() {
    FrameId id = m_frameId;
    FrameId edit = INameChild(id, UI_NAME_CREATOR_CHILD_EDIT);
    char16_t name[NAME_CREATOR_TEXT_CHARS];
    CtlEditGetText(edit, NAME_CREATOR_TEXT_CHARS, name);
    uint32_t mode = Mode();

    char16_t filtered[NAME_CREATOR_TEXT_CHARS];
    uint32_t failed = 0, vacantEnglishCount = 0;
    // The three checks differ by creator type but fill the same outputs: the filtered text, the
    // failed rule flags and the number of characters still free.
    switch (m_creatorType) {
    case NAME_CREATOR_CHARACTER:
        GmNameValidate(filtered, name, NAME_CREATOR_TEXT_CHARS, mode, &failed, &vacantEnglishCount);
        break;
    case NAME_CREATOR_GUILD:
        GmNameValidateLong(filtered, name, NAME_CREATOR_TEXT_CHARS, mode, &failed,
                           &vacantEnglishCount);
        break;
    case NAME_CREATOR_GUILD_TAG:
        GmNameValidateShort(filtered, name, NAME_CREATOR_TEXT_CHARS, mode, &failed,
                            &vacantEnglishCount);
        break;
    default:
        ASSERT_NO_VALID_CASE(m_creatorType);
    }

    // One mark per character of the whole edit text: a rejected one, or one the check
    // never reached (beyond its buffer or its maximum).
    uint32_t length = uint32_t(CtlGetMsg73Raw(edit));
    uint32_t filteredLength = 0;
    // The index is tested before the character, so the scan stops at the end of the buffer even
    // without a terminator.
    while (filteredLength < NAME_CREATOR_TEXT_CHARS && filtered[filteredLength])
        ++filteredLength;
    // Room for at least one mark is reserved when the text is empty; the length sent is still 0.
    TArray<uint32_t> marks(length ? length : 1);
    // For a text of five characters filtered to "Ab#", the marks are 0, 0, 1, 1, 1: the third was
    // rejected and the last two were not reached.
    for (uint32_t i = 0; i < length; ++i)
        marks.Add(i >= filteredLength || filtered[i] == u'#' ? 1u : 0u);
    // Points into the local array, so the marks exist only until this function returns.
    CtlPairMsg classes{length, reinterpret_cast<uintptr_t>(marks.Ptr())};
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_CLASSES, &classes, nullptr);
    // The message may have led to the destruction of this frame, and the object is freed with it.
    // No member may be touched after that.
    if (!FrameIsValid(id))
        return false;

    CodedString message;
    // Too long takes precedence over the count of free characters, and the full message is left
    // for a count of 0 without that failure.
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
        message = TextEncodeId(NAME_TEXT_TOO_LONG);
    } else if (vacantEnglishCount) {
        const TextParam params[] = {TextParamNumber(1, vacantEnglishCount), TEXT_PARAM_END};
        message = TextEncodeIdParams(NAME_TEXT_FREE, params);
    } else {
        message = TextEncodeId(NAME_TEXT_FULL);
    }
    CtlTextMlSetCodedText(INameChild(id, UI_NAME_CREATOR_CHILD_MESSAGE), message);

    for (uint32_t flags = RuleFlags(mode); flags;) {
        const UiNameRuleRow& row = INameRow(flags);
        FrameId childFrameId = INameChild(id, CHILD_RULES_CHECK_FIRST + int32_t(row.check));
        ASSERT_MSG(childFrameId, "childFrameId");
        // The word is nonzero when none of the row's bits failed. If only 0x20 failed, the line
        // for 0x10 and 0x20 is marked as failed.
        FrameSendMessage(childFrameId, UI_NAME_RULE_MSG_SET_PASSED, INameWord(!(failed & row.bits)),
                         nullptr);
        flags &= ~row.bits;
    }
    // Any failed flag makes the name invalid, even one for which the mode shows no line.
    m_nameIsValid = failed == 0;
    return m_nameIsValid;
}

// The margins are a copy that shrinks as children take their space from the top. Sharing one walk
// keeps the measured size in step with the placement; a child added to one alone would overlap
// others or be cut off.
Coord2f UiNameCreator::Walk(Rect2f margins, bool apply) {
    FrameId id = m_frameId;
    float h = FrameGetFontHeight(id);
    Coord2f used{0, 0};
    auto place = [&](FrameId child, FrameMarginsParams* params) {
        if (apply)
            FrameMarginsPlace(child, NAME_CREATOR_PLACE, &margins, params);
        else
            FrameMarginsMeasure(child, NAME_CREATOR_PLACE, &margins, &used, params);
    };
    // Gaps are fractions or multiples of the font height, so they grow with the text: at a height
    // of 16 they are 4, 8 or 16.
    auto gap = [&](float amount) {
        FrameMarginsConsume(amount, FRAME_MARGINS_TOP, &margins, &used);
    };
    FrameId label = INameChild(id, UI_NAME_CREATOR_CHILD_MODES_LABEL);
    // The label stands for the list too, because Create hides them together.
    if (FrameIsShown(label)) {
        place(label, nullptr);
        place(INameChild(id, UI_NAME_CREATOR_CHILD_MODES), nullptr);
        gap(h / 4);
    }
    FrameMarginsParams editParams{
        FRAME_MARGINS_WIDTH_FIXED, NAME_CREATOR_EDIT_WIDTH, 0, 0, 0, 0, 0};
    place(INameChild(id, UI_NAME_CREATOR_CHILD_EDIT), &editParams);
    gap(h / 2);
    place(INameChild(id, UI_NAME_CREATOR_CHILD_MESSAGE), nullptr);
    FrameId modeText = INameChild(id, UI_NAME_CREATOR_CHILD_MODE_TEXT);
    if (FrameIsShown(modeText)) {
        gap(h);
        place(modeText, nullptr);
    }
    // Goes through the children in their current order, which Rebuild has set, and skips the
    // hidden lines of other modes.
    for (FrameId child = FrameGetRelative(id, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(id, FRAME_RELATION_NEXT, child)) {
        int32_t code = FrameGetChildCode(child);
        if (code < CHILD_RULES_CHECK_FIRST || code >= CHILD_RULES_CHECK_TERM ||
            !FrameIsShown(child))
            continue;
        gap(h / 2);
        place(child, nullptr);
    }
    return used;
}

void UiNameCreator::Layout(float width, float height) {
    Walk({0, 0, width, height}, true);
}

Coord2f UiNameCreator::Measure(float width, float height) {
    return Walk({0, 0, width, height}, false);
}

void UiNameCreator::Notify(const FrameNotifyMsg& note) {
    // Copied to a local because Validate can end with this object freed; the check before the
    // parent is notified must not read a member.
    FrameId id = m_frameId;
    if (note.notifyId != FRAME_NOTIFY_EX)
        return;
    // A new mode changes which lines exist, so they are rebuilt before the validation that both
    // paths share.
    if (note.childCode == UI_NAME_CREATOR_CHILD_MODES) {
        Rebuild();
        UpdateModeText();
    } else if (note.childCode != UI_NAME_CREATOR_CHILD_EDIT) {
        return;
    }
    Validate();
    if (FrameIsValid(id))
        FrameNotifyParent(id, UI_NAME_CREATOR_NOTIFY_CHANGED, nullptr, nullptr);
}

UiNameCreator* INameCreatorGet(const FrameMsgHdr* hdr) {
    // The slot is null before the create message and after the destroy message; a message that
    // needs the object at such a time fails the assert.
    auto creator = hdr->param ? static_cast<UiNameCreator*>(*hdr->param) : nullptr;
    ASSERT_MSG(creator, "ptr");
    return creator;
}

// ---- Rule lines ----

class UiNameCreatorRule {
public:
    UiNameCreatorRule(FrameId frameId, const UiNameCreatorRuleCreate& create)
        : m_frameId(frameId), m_creatorType(create.creatorType), m_rulesCheck(create.rulesCheck) {}

    void UpdateText();
    uint32_t TextId(uint32_t* parameter) const;

    FrameId m_frameId;
    uint32_t m_creatorType;
    uint32_t m_rulesCheck;
    uint32_t m_passed = 0;
    // NAME_MODES is one past the last mode and means that no mode has been set yet.
    uint32_t m_nameMode = NAME_MODES;
};

// Text id (the failed form; +1 passed) and its one numeric parameter.
uint32_t UiNameCreatorRule::TextId(uint32_t* parameter) const {
    *parameter = ~0u;
    // Checks 2 to 5 leave the parameter at ~0, as their cases set no number.
    switch (m_rulesCheck) {
    case 0:
    case 1: {
        // The limits depend on the creator type as well as the mode, so the same check can show
        // different numbers for a character, a guild and a tag.
        uint32_t cchMin = 0, cchMax = 0;
        switch (m_creatorType) {
        case NAME_CREATOR_CHARACTER:
            GmNameGetLimits(m_nameMode, &cchMin, &cchMax);
            break;
        case NAME_CREATOR_GUILD:
            GmNameGetLongLimits(m_nameMode, &cchMin, &cchMax);
            break;
        case NAME_CREATOR_GUILD_TAG:
            GmNameGetShortLimits(m_nameMode, &cchMin, &cchMax);
            break;
        default:
            ASSERT_NO_VALID_CASE(m_creatorType);
        }
        *parameter = m_rulesCheck == 0 ? cchMax : cchMin;
        // Check 0 reports the maximum and check 1 the minimum. With limits of 3 and 20, check 0
        // gives text 1179 with 20, and check 1 gives text 1181 with 3.
        return m_rulesCheck == 0 ? 1179 : 1181;
    }
    case 2:
        // A tag has one text for this check in every mode, so the mode is not looked at.
        if (m_creatorType == NAME_CREATOR_GUILD_TAG)
            return 1203;
        switch (m_nameMode) {
        case 0:
            return 1193;
        case 1:
            return 1195;
        case 2:
            return 1197;
        case 3:
            return 1199;
        case 4:
            return 1201;
        default:
            ASSERT_NO_VALID_CASE(m_nameMode);
        }
    case 3:
        // Mode 2 has no text here and would reach the assert, so its rules must not contain flag
        // 0x04, which leads to this check.
        switch (m_nameMode) {
        case 0:
            return 18430;
        case 1:
            return 1185;
        case 3:
            return 1187;
        case 4:
            return 1189;
        default:
            ASSERT_NO_VALID_CASE(m_nameMode);
        }
    case 4:
        return 1191;
    case 5:
        return 1205;
    default:
        ASSERT_NO_VALID_CASE(m_rulesCheck);
    }
}

void UiNameCreatorRule::UpdateText() {
    FrameId text = FrameGetChild(m_frameId, UI_NAME_RULE_CHILD_TEXT);
    if (!text)
        return;
    // TextId has no case for the unset mode, so the placeholder is shown before it could be
    // called.
    if (m_nameMode == NAME_MODES) {
        CtlTextSetCodedText(text, TextEncodeId(NAME_TEXT_NONE));
        return;
    }
    uint32_t parameter = 0;
    // The passed form directly follows the failed one: 1181 becomes 1182 once the rule is met. New
    // text ids have to come in such pairs.
    uint32_t textId = TextId(&parameter) + (m_passed ? 1 : 0);
    const TextParam params[] = {TextParamNumber(1, parameter), TEXT_PARAM_END};
    CtlTextSetCodedText(text, TextEncodeIdParams(textId, params));
}

UiNameCreatorRule* INameRuleGet(const FrameMsgHdr* hdr) {
    auto rule = hdr->param ? static_cast<UiNameCreatorRule*>(*hdr->param) : nullptr;
    ASSERT_MSG(rule, "ptr");
    return rule;
}

template <class T> void INameFree(const FrameMsgHdr* hdr) {
    if (!hdr->param || !*hdr->param)
        return;
    auto object = static_cast<T*>(*hdr->param);
    // The object was built by placement new in memory from MemAlloc, so it is destroyed by hand
    // and returned with MemFree; delete would not match. The slot is then cleared, which makes a
    // second call do nothing.
    object->~T();
    MemFree(object);
    *hdr->param = nullptr;
}

// Each child at the left of the rest, centred; measured as their widths side by side.
Coord2f INameRuleWalk(FrameId id, Rect2f margins, bool apply) {
    Coord2f used{0, 0};
    // The icon comes first and takes its width from the left, and the text gets the rest. A child
    // that does not exist is skipped.
    for (int32_t code : {UI_NAME_RULE_CHILD_ICON, UI_NAME_RULE_CHILD_TEXT}) {
        FrameId child = FrameGetChild(id, code);
        if (!child)
            continue;
        if (apply)
            FrameMarginsPlace(child, NAME_CREATOR_RULE_PLACE, &margins, nullptr);
        else
            FrameMarginsMeasure(child, NAME_CREATOR_RULE_PLACE, &margins, &used, nullptr);
    }
    return used;
}

} // namespace

int UiNameCreatorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        // The parameter points to the create parameter, itself a pointer to the creator type; null
        // there means a character name.
        auto type = *static_cast<const uint32_t* const*>(param);
        uint32_t creatorType = type ? *type : NAME_CREATOR_CHARACTER;
        ASSERT_MSG(creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        auto creator = new (MemAlloc(sizeof(UiNameCreator), 0, __FILE__, __LINE__))
            UiNameCreator(id, creatorType);
        *hdr->param = creator;
        // The slot is filled before this call, so a message that reaches the frame while its
        // children are being made finds the object.
        creator->Create();
        return 0;
    }
    case FRAME_MSG_DESTROY:
        INameFree<UiNameCreator>(hdr);
        return 0;
    case FRAME_MSG_ENABLE: {
        uint32_t enable = uint32_t(reinterpret_cast<uintptr_t>(param));
        // Passes the state on to the direct children, hidden ones included.
        for (FrameId child = FrameGetRelative(id, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(id, FRAME_RELATION_NEXT, child))
            FrameEnable(child, enable);
        return 0;
    }
    case FRAME_MSG_KEY_FOCUS:
        // Gaining the key focus hands it on to the edit field; losing it needs no action here.
        if (param)
            FrameSetKeyFocus(INameChild(id, UI_NAME_CREATOR_CHILD_EDIT));
        return 0;
    case FRAME_MSG_NOTIFY:
        INameCreatorGet(hdr)->Notify(*static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        INameCreatorGet(hdr)->Layout(resized->clientWidth, resized->clientHeight);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired =
            INameCreatorGet(hdr)->Measure(measure->availWidth, measure->availHeight);
        return 0;
    }
    case UI_NAME_CREATOR_MSG_GET_TEXT: {
        auto dest = static_cast<char16_t*>(result);
        ASSERT_MSG(dest, "dest");
        // The parameter word is the size of the caller's buffer in characters, not a pointer.
        CtlEditGetText(INameChild(id, UI_NAME_CREATOR_CHILD_EDIT),
                       uint32_t(reinterpret_cast<uintptr_t>(param)), dest);
        return 0;
    }
    case UI_NAME_CREATOR_MSG_GET_LENGTH: {
        auto textLen = static_cast<uint32_t*>(result);
        ASSERT_MSG(textLen, "textLen");
        *textLen = uint32_t(CtlGetMsg73Raw(INameChild(id, UI_NAME_CREATOR_CHILD_EDIT)));
        return 0;
    }
    case UI_NAME_CREATOR_MSG_IS_VALID: {
        auto nameIsValid = static_cast<uint32_t*>(result);
        ASSERT_MSG(nameIsValid, "nameIsValid");
        *nameIsValid = INameCreatorGet(hdr)->m_nameIsValid;
        return 0;
    }
    default:
        return 0;
    }
}

int UiNameCreatorRuleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Runs before any line is created, since each line's icon uses this list.
        ASSERT_MSG(!sm_imageList, "!sm_imageList");
        sm_imageList = UiCtlImageListFromArt(0, 7, 26, {32, 32}, {64, 64}, NAME_ART_RULES, 4);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(sm_imageList, "sm_imageList");
        HandleClose(sm_imageList);
        sm_imageList = nullptr;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        auto create = *static_cast<const UiNameCreatorRuleCreate* const*>(param);
        // Unlike the creator's type, this parameter is required: a line has no default check.
        ASSERT_MSG(create, "msg.createParam");
        ASSERT_MSG(create->creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        ASSERT_MSG(create->rulesCheck < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
        auto rule = new (MemAlloc(sizeof(UiNameCreatorRule), 0, __FILE__, __LINE__))
            UiNameCreatorRule(id, *create);
        *hdr->param = rule;
        // Starts with the failed image to match m_passed, which starts at 0. A first result of
        // failed then changes nothing and still shows correctly.
        CtlImageListImage image{sm_imageList, NAME_IMAGE_FAILED};
        FrameCreate(id, 0, UI_NAME_RULE_CHILD_ICON, CtlImageListProc, &image, nullptr);
        FrameCreate(id, NAME_CREATOR_RULE_TEXT_STYLE, UI_NAME_RULE_CHILD_TEXT, CtlTextProc, nullptr,
                    nullptr);
        rule->UpdateText();
        break;
    }
    case FRAME_MSG_DESTROY:
        INameFree<UiNameCreatorRule>(hdr);
        return 0;
    case UI_NAME_RULE_MSG_SET_MODE: {
        uint32_t nameMode = uint32_t(reinterpret_cast<uintptr_t>(param));
        // NAME_MODES itself is accepted and brings the placeholder text back.
        ASSERT_MSG(nameMode <= NAME_MODES, "nameMode <= NAME_MODES");
        UiNameCreatorRule* rule = INameRuleGet(hdr);
        // An unchanged mode is skipped, which saves encoding the same text again.
        if (rule->m_nameMode != nameMode) {
            rule->m_nameMode = nameMode;
            rule->UpdateText();
        }
        return 0;
    }
    case UI_NAME_RULE_MSG_SET_PASSED: {
        uint32_t passed = param != nullptr;
        UiNameCreatorRule* rule = INameRuleGet(hdr);
        if (rule->m_passed != passed) {
            // Stored before UpdateText, which reads it to choose between the failed and the passed
            // text.
            rule->m_passed = passed;
            FrameSendMessage(FrameGetChild(id, UI_NAME_RULE_CHILD_ICON),
                             CTL_IMAGELIST_MSG_SET_INDEX,
                             INameWord(passed ? NAME_IMAGE_PASSED : NAME_IMAGE_FAILED), nullptr);
            rule->UpdateText();
        }
        return 0;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        INameRuleWalk(id, {0, 0, resized->clientWidth, resized->clientHeight}, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired =
            INameRuleWalk(id, {0, 0, measure->availWidth, measure->availHeight}, false);
        return 0;
    }
    default:
        break;
    }
    // Reached by the create and resize messages after their own work and by messages not handled
    // above; the other cases return 0 before this.
    return FrameDefProc(hdr, param, result);
}

HandleRec* UiNameCreatorTestGetImageList() {
    // The handle stays owned by the class, so the caller must not close it. It is null outside the
    // time between class init and shutdown.
    return sm_imageList;
}
