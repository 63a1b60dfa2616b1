// The skill capture, placement and tome dialogs.
#include "Kv/Ui/Game/Trade/GmSkill.h"

#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/UiTip.h"

#include <cstdio>

namespace {

// Shared by the tome dialog and by the placement dialog when its skill is not learned; a learned
// skill gets PLACE_TEXT_CANCEL instead.
constexpr uint32_t SK_TEXT_CANCEL = 24;
// Bit of ConstSkill::flags; the tome list compares it with the tome's own elite flag, so an elite
// tome lists only skills with the bit and a plain tome only skills without it.
constexpr uint32_t SK_ELITE_FLAG = 0x4;

// The skill list control (tests put a list of their own in).
FrameProc s_skListProc = GmCtlSkListProc;

// Packs a number into the pointer-sized parameter of a frame message. The value is the parameter
// itself and must not be dereferenced; GmSkPlaceSlotProc shows the way back with a cast to
// uintptr_t.
const void* ISkWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// A skill the constant tables know; a server's id past them is logged.
const ConstSkill* ISkData(const char* op, uint32_t skill) {
    // The range test has to come before the table lookup. Callers treat null as "leave this skill
    // out", so one bad id costs one entry and not the whole dialog.
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "%s: skill %u is unknown", op, skill);
        return nullptr;
    }
    return ConstSkillGetData(skill);
}

// Yields either GM_SK_LIST_OWNED or 0 and no other bits, which is why the capture dialog can read
// flags == 0 as "not owned yet".
uint32_t ISkOwnedFlags(uint32_t skill) {
    return CharCliSkillGetBitValue(skill) ? GM_SK_LIST_OWNED : 0;
}

FrameId ISkButton(FrameId parent, uint32_t style, int32_t code, uint32_t text,
                  const char16_t* name = nullptr) {
    const FrameId button = FrameCreate(parent, style, code, UiCtlBtnProc, nullptr, name);
    CtlBtnSetCodedText(button, TextEncodeId(text));
    return button;
}

FrameId ISkText(FrameId parent, uint32_t style, int32_t code, const char16_t* coded,
                const char16_t* name = nullptr) {
    const FrameId text = FrameCreate(parent, style, code, CtlTextMlProc, nullptr, name);
    CtlTextMlSetCodedText(text, coded);
    return text;
}

// The entry starts zeroed, so a list that writes nothing into it yields skill 0, which the callers
// take as "nothing selected".
GmSkListEntry ISkSelection(FrameId list) {
    GmSkListEntry entry = {};
    FrameSendMessage(list, GM_SK_LIST_MSG_GET_SEL, nullptr, &entry);
    return entry;
}

// The bottom-right buttons, then the rest from the top.
void ISkLayout(FrameId id, const FrameResizedMsg& msg, const int32_t* buttons, uint32_t count,
               float width, const int32_t* top, uint32_t topCount, int32_t fill) {
    // Half a line of the frame's font is the gap used throughout, so the spacing follows the font
    // size.
    const float h = FrameGetFontHeight(id);
    Rect2f margins = {0, 0, msg.clientWidth, msg.clientHeight};
    // The buttons use up a copy of the client rectangle from right to left, while margins keeps
    // the full width for the children above. The first code in the array therefore ends up
    // rightmost.
    Rect2f row = margins;
    float height = 0;
    for (uint32_t i = 0; i < count; ++i) {
        FrameMarginsParams params = {};
        params.inputMask = FRAME_MARGINS_WIDTH_FIXED;
        params.givenWidth = width;
        FrameMarginsPlace(FrameGetChild(id, buttons[i]),
                          FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_X,
                          &row, &params);
        FrameMarginsShrink(h / 2, FRAME_MARGINS_RIGHT, &row);
        // The tallest button decides how much of the bottom is reserved. With a font height of 16
        // and buttons 20 and 24 high, margins loses 24 + 8 = 32 at the bottom.
        height = params.height > height ? params.height : height;
    }
    FrameMarginsShrink(height + h / 2, FRAME_MARGINS_BOTTOM, &margins);
    for (uint32_t i = 0; i < topCount; ++i) {
        FrameMarginsPlace(FrameGetChild(id, top[i]),
                          FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_Y,
                          &margins, nullptr);
        FrameMarginsShrink(h / 2, FRAME_MARGINS_TOP, &margins);
    }
    // This child must be placed last, because it takes whatever the button row and the top
    // children have left over.
    FrameMarginsPlace(FrameGetChild(id, fill), FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT,
                      &margins, nullptr);
}

// ---------------------------------------------------------------- Skill capture

constexpr uint32_t CAPTURE_BTN_STYLE = 0x220000;
constexpr uint32_t CAPTURE_BOSS_STYLE = 0x80000;
constexpr uint32_t CAPTURE_TEXT_CAPTURE = 863;
constexpr uint32_t CAPTURE_TEXT_CANCEL = 864;
constexpr uint32_t CAPTURE_TEXT_HEADING = 861;
constexpr uint32_t CAPTURE_TEXT_SOME_NEW = 865;
constexpr uint32_t CAPTURE_TEXT_ALL_OWNED = 866;
constexpr uint32_t CAPTURE_TEXT_NONE = 867;
constexpr uint32_t CAPTURE_TEXT_TWO_PROFESSIONS = 868;
constexpr uint32_t CAPTURE_TEXT_ONE_PROFESSION = 869;
constexpr uint32_t CAPTURE_TEXT_CHAPTER = 71304;
constexpr int32_t CAPTURE_TEXT_STYLE_HEADING = 8;
constexpr float CAPTURE_BUTTON_WIDTH = 120;
constexpr uint32_t CAPTURE_TIMER_CLOSE = 1;

// Offers the skills of one or more bosses for capture. OnCreate fills the list from the lists
// message, a change of selection re-evaluates the Capture button, and the dialog answers with
// either the chosen skill or a cancel. When it opens without a boss it builds no children, and
// m_closing keeps the handlers away from them.
class CGmSkCapture final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // The header's slot holds the instance pointer. While it is empty there is no dialog to
        // act on, so the message is reported as not handled before Ptr is used.
        if (!hdr.param || !*hdr.param)
            return false;
        auto dialog = static_cast<CGmSkCapture*>(Ptr(hdr));
        switch (hdr.msgId) {
        case UI_MSG_SKILL_COPY_ADDED:
            if (param)
                dialog->OnSkillGained(*static_cast<const uint32_t*>(param));
            break;
        case UI_MSG_NOTICE_53:
            FrameDestroy(dialog->m_frameId);
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        // The create parameter arrives as the address of a pointer, so it is dereferenced once
        // here and the message is read through the result.
        auto create = param ? *static_cast<const CharCliListsMsg* const*>(param) : nullptr;
        ASSERT_MSG(create, "msg.createParam");
        const FrameId id = m_frameId;
        // The bosses come from the server: without one there is nothing to capture from.
        if (!create->count1 || !create->list1) {
            LogMsg(LOG_ERROR, "GmSkCapture: no boss to capture from; closing");
            // The flag is set before anything else can arrive, since the other handlers would look
            // for children that were never made. Destruction is left to a timer of zero length, so
            // that the frame is not torn down inside its own creation.
            m_closing = true;
            FrameEnable(id, 0);
            FrameSetTimer(id, CAPTURE_TIMER_CLOSE, 0.0f);
            return;
        }
        ISkButton(id, CAPTURE_BTN_STYLE, GM_SK_CAPTURE_BTN_CAPTURE, CAPTURE_TEXT_CAPTURE);
        ISkButton(id, CAPTURE_BTN_STYLE, GM_SK_CAPTURE_BTN_CANCEL, CAPTURE_TEXT_CANCEL);
        const FrameId bosses =
            FrameCreate(id, 0, GM_SK_CAPTURE_BOSSES, CtlFrameListProc, nullptr, nullptr);
        // The loop index becomes the item's code, so two bosses of the same name still get
        // separate rows.
        for (uint32_t i = 0; i < create->count1; ++i) {
            const CtlFrameListItemCreate item = {CAPTURE_BOSS_STYLE, int32_t(i), CtlTextMlProc,
                                                 nullptr};
            FrameId entry = 0;
            FrameSendMessage(bosses, CTL_FRAMELIST_MSG_ADD_ITEM, &item, &entry);
            // A boss whose name is null or is not valid coded text keeps its row, but the row gets
            // no text.
            const char16_t* name = CharCliAgentGetName(create->list1[i]);
            if (entry && name && TextValidateCoded(name))
                CtlTextMlSetCodedText(entry, name);
        }
        const FrameId list = FrameCreate(id, 0, GM_SK_CAPTURE_LIST, s_skListProc, nullptr, nullptr);
        // This dialog sends 0 for both messages 79 and 80, whereas the tome dialog sends
        // TOME_LIST_79 and TOME_LIST_80 to the same kind of list.
        FrameSendMessage(list, GM_SK_LIST_MSG_79, ISkWord(0), nullptr);
        FrameSendMessage(list, GM_SK_LIST_MSG_AGENT, ISkWord(CharCliAgentGetControlled()), nullptr);
        FrameSendMessage(list, GM_SK_LIST_MSG_80, ISkWord(0), nullptr);
        FrameSendMessage(list, GM_SK_LIST_MSG_HEADING, ProfessionHeading(), nullptr);
        const FrameId heading =
            ISkText(id, 0, GM_SK_CAPTURE_HEADING, TextEncodeId(CAPTURE_TEXT_HEADING));
        FrameSetTextStyle(heading, CAPTURE_TEXT_STYLE_HEADING);
        // Becomes true as soon as one listed skill is not owned, and then stays so. With three
        // skills of which two are owned the info text is CAPTURE_TEXT_SOME_NEW; with all three
        // owned it is CAPTURE_TEXT_ALL_OWNED.
        bool someNew = false;
        // A null list0 ends the loop before the first read, whatever count0 says.
        for (uint32_t i = 0; create->list0 && i < create->count0; ++i) {
            const uint32_t skill = create->list0[i];
            if (!ISkData("GmSkCapture", skill))
                continue;
            const GmSkListEntry entry = {skill, ISkOwnedFlags(skill)};
            someNew |= entry.flags == 0;
            FrameSendMessage(list, GM_SK_LIST_MSG_ADD, &entry, nullptr);
        }
        const uint32_t info = !create->count0 ? CAPTURE_TEXT_NONE
                              : someNew       ? CAPTURE_TEXT_SOME_NEW
                                              : CAPTURE_TEXT_ALL_OWNED;
        ISkText(id, 0, GM_SK_CAPTURE_INFO, TextEncodeId(info));
        // Needs both the button and the filled list, because it asks the list for its selection.
        // The subscriptions follow it, so OnSkillGained finds a complete dialog.
        UpdateButton();
        FrameSubscribe(id, UI_MSG_SKILL_COPY_ADDED);
        FrameSubscribe(id, UI_MSG_NOTICE_53);
    }

    // Closing the dialog without a choice counts as a cancel and has to be reported. A dialog that
    // opened without a boss sends nothing.
    void OnCloseQuery(void*) override {
        if (!m_closing)
            CharCliSkillCaptureCancel();
    }

    void OnTimer(const void*) override {
        if (m_closing)
            FrameDestroy(m_frameId);
    }

    void OnNotify(const void* param) override {
        if (!param || m_closing)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (note.childCode == GM_SK_CAPTURE_BTN_CAPTURE &&
            note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // The selection is read from the list at the moment of the click. It cannot be empty
            // in normal use, because UpdateButton enables Capture only for a selected skill that
            // the tables know.
            const GmSkListEntry selection = ISkSelection(Child(GM_SK_CAPTURE_LIST));
            ASSERT_MSG(selection.skill, "selection.skillId");
            CharCliSkillCaptureSelect(selection.skill);
            FrameDestroy(m_frameId);
        } else if (note.childCode == GM_SK_CAPTURE_BTN_CANCEL &&
                   note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            CharCliSkillCaptureCancel();
            FrameDestroy(m_frameId);
        } else if (note.childCode == GM_SK_CAPTURE_LIST &&
                   note.notifyId == GM_SK_LIST_NOTIFY_SELECTION) {
            UpdateButton();
        }
    }

    void OnResized(const void* param) override {
        if (m_closing)
            return;
        // ISkLayout starts at the right edge, so Cancel stands rightmost with Capture to its left.
        // The top array is in reading order, and the skill list gets the remaining space.
        const int32_t buttons[] = {GM_SK_CAPTURE_BTN_CANCEL, GM_SK_CAPTURE_BTN_CAPTURE};
        const int32_t top[] = {GM_SK_CAPTURE_HEADING, GM_SK_CAPTURE_INFO, GM_SK_CAPTURE_BOSSES};
        ISkLayout(m_frameId, *static_cast<const FrameResizedMsg*>(param), buttons, 2,
                  CAPTURE_BUTTON_WIDTH, top, 3, GM_SK_CAPTURE_LIST);
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Builds the list heading from the professions of the player's own agent. Without an agent
    // both count as 0, which leads to the one-profession text; a secondary of 0 or one out of
    // range is treated as none.
    static const char16_t* ProfessionHeading() {
        const AgentId agent = CharCliPlayerGetAgent(MissionCliGetPlayerId());
        const uint32_t primary = agent ? CharCliAgentGetProfessionPrimary(agent) : 0;
        const uint32_t secondary = agent ? CharCliAgentGetProfessionSecondary(agent) : 0;
        // An id outside the profession table gives text id 0 instead of reading past the table.
        const auto name = [](uint32_t profession) {
            return profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : 0u;
        };
        // Static because the caller receives text that must outlive this call. The next call
        // writes into the same array, so the returned pointer should be used at once and not
        // stored.
        static TextWordArray s_words;
        if (secondary && secondary < CHAR_PROFESSIONS) {
            TextWordArray first, second;
            TextEncodeIdTo(&first, name(primary));
            TextEncodeIdTo(&second, name(secondary));
            const TextParam both[] = {
                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, first.Ptr()),
                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, second.Ptr()), TEXT_PARAM_END};
            return TextEncodeIdParamsTo(&s_words, CAPTURE_TEXT_TWO_PROFESSIONS, both);
        }
        TextWordArray first;
        TextEncodeIdTo(&first, name(primary));
        const TextParam one[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, first.Ptr()),
                                 TEXT_PARAM_END};
        return TextEncodeIdParamsTo(&s_words, CAPTURE_TEXT_ONE_PROFESSION, one);
    }

    // Leaves the Capture button in one of three states: disabled without a tip when nothing usable
    // is selected, enabled when the skill's chapter is in the player's mask, or disabled with a
    // tip that names the skill and the chapter.
    void UpdateButton() {
        const FrameId button = Child(GM_SK_CAPTURE_BTN_CAPTURE);
        const GmSkListEntry selection = ISkSelection(Child(GM_SK_CAPTURE_LIST));
        // Cleared on each call, or the chapter tip of an earlier selection would stay on a button
        // that is now enabled or has nothing selected.
        FrameClearTip(button);
        const ConstSkill* data =
            selection.skill ? ISkData("GmSkCapture", selection.skill) : nullptr;
        // An entry with bit 2 in its flags cannot be captured even though it can be selected; the
        // tome dialog applies the same test.
        if (!data || (selection.flags & 2)) {
            FrameEnable(button, 0);
            return;
        }
        // The bound comes first because shifting a 32-bit value by 32 or more is undefined. The
        // shift binds tighter than the &: with mask 5, campaign 2 gives 5 >> 2 = 1 and enables the
        // button, while campaign 1 gives 5 >> 1 = 2, whose lowest bit is 0, and falls through to
        // the tip.
        if (data->campaign < 32 && (MissionCliGetPvmChapterMask() >> data->campaign & 1)) {
            FrameEnable(button, 1);
            return;
        }
        FrameEnable(button, 0);
        TextWordArray skillName, chapterName, words;
        TextEncodeIdTo(&skillName, data->name);
        TextEncodeIdTo(&chapterName, ConstChapterGetName(data->campaign));
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, skillName.Ptr()),
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, chapterName.Ptr()), TEXT_PARAM_END};
        const char16_t* tip = TextEncodeIdParamsTo(&words, CAPTURE_TEXT_CHAPTER, params);
        // The size is in bytes and includes the terminator: a tip of 10 characters passes (10 + 1)
        // * 2 = 22.
        FrameSetTip(button, 0, UiTipTextProc, tip, uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
    }

    // Marks a listed skill as owned while the dialog is open. The entry is replaced, by a remove
    // and then an add, so the list never holds the skill twice; a skill the list does not hold is
    // ignored.
    void OnSkillGained(uint32_t skill) {
        if (m_closing)
            return;
        const FrameId list = Child(GM_SK_CAPTURE_LIST);
        // Starts at 0, so a list that gives no answer counts as not holding the skill.
        uint32_t held = 0;
        FrameSendMessage(list, GM_SK_LIST_MSG_CONTAINS, ISkWord(skill), &held);
        if (!held)
            return;
        const GmSkListEntry entry = {skill, GM_SK_LIST_OWNED};
        FrameSendMessage(list, GM_SK_LIST_MSG_REMOVE, ISkWord(skill), nullptr);
        FrameSendMessage(list, GM_SK_LIST_MSG_ADD, &entry, nullptr);
        // The replaced entry may have been the selected one, so the button is worked out again
        // from the list's present state.
        UpdateButton();
    }

    // Set only in OnCreate, when there is no boss, and never reset. While it is true the dialog
    // has no children and waits for its timer.
    bool m_closing = false;
};

// ---------------------------------------------------------------- Skill placement

constexpr uint32_t PLACE_TEXT_TITLE = 870;
// In these pairs the first text is for a learned skill and the NOT_OWNED one for a skill that is
// not; GmSkPlaceCreate::learned decides. PLACE_TEXT_LATER has no partner because its line is
// created only for a learned skill.
constexpr uint32_t PLACE_TEXT_LEARNED = 871, PLACE_TEXT_NOT_OWNED = 56176;
constexpr uint32_t PLACE_TEXT_NO_ROOM = 872, PLACE_TEXT_NO_ROOM_NOT_OWNED = 56177;
constexpr uint32_t PLACE_TEXT_LATER = 873;
constexpr uint32_t PLACE_TEXT_EQUIP = 874, PLACE_TEXT_EQUIP_NOT_OWNED = 56175;
constexpr uint32_t PLACE_TEXT_CANCEL = 875;
constexpr uint32_t PLACE_BTN_EQUIP_STYLE = 0x24000;
constexpr uint32_t PLACE_BTN_CANCEL_STYLE = 0x20000;
constexpr uint32_t SLOT_MSG_HIGHLIGHT = 80;
// Carries a skill id as a word, with 0 for an empty slot. It goes to the bar slots and also to the
// separate icon that marks the chosen place.
constexpr uint32_t SLOT_MSG_SKILL = 88;
constexpr uint32_t INFO_MSG_AGENT = 71;
constexpr uint32_t INFO_MSG_SKILL = 73;
// Serves both as the start value of m_slot and as the answer that tells CharCliSkillPlace that no
// slot was chosen.
constexpr int32_t PLACE_NO_SLOT = -1;

// Lets the player put one skill into a slot of the skill bar. A click on a slot only marks it; the
// Equip button sends it. A close query that comes before Equip answers with PLACE_NO_SLOT, so the
// request does not stay open.
class CGmSkPlace final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // This query is answered ahead of the instance test below, since it concerns the frame
        // class and needs no dialog object. Returning false lets the normal handling go on.
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
            return false;
        }
        if (hdr.msgId != UI_MSG_SKILL_BAR || !hdr.param || !*hdr.param)
            return false;
        auto dialog = static_cast<CGmSkPlace*>(Ptr(hdr));
        // The first word is the agent whose bar changed. Other agents' bars are answered too but
        // do not redraw the slots.
        if (param && *static_cast<const uint32_t*>(param) == CharCliAgentGetControlled())
            dialog->ShowSlots();
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        auto create = param ? *static_cast<const GmSkPlaceCreate* const*>(param) : nullptr;
        ASSERT_MSG(create, "data.createParam");
        m_skill = create->skill;
        const bool learned = create->learned != 0;
        const FrameId id = m_frameId;
        const FrameId title =
            ISkText(id, 0, GM_SK_PLACE_TITLE, TextEncodeId(PLACE_TEXT_TITLE), u"TxtTitle");
        FrameSetTextStyle(title, 8);
        ISkText(id, 0, GM_SK_PLACE_LEARNED,
                TextEncodeId(learned ? PLACE_TEXT_LEARNED : PLACE_TEXT_NOT_OWNED), u"TxtLearned");
        const FrameId info =
            FrameCreate(id, 0, GM_SK_PLACE_INFO, GmCtlSkInfoProc, nullptr, u"SkillInfo");
        FrameSendMessage(info, INFO_MSG_AGENT, ISkWord(CharCliAgentGetControlled()), nullptr);
        FrameSendMessage(info, INFO_MSG_SKILL, ISkWord(m_skill), nullptr);
        ISkText(id, 0, GM_SK_PLACE_NO_ROOM,
                TextEncodeId(learned ? PLACE_TEXT_NO_ROOM : PLACE_TEXT_NO_ROOM_NOT_OWNED),
                u"TxtNoRoom");
        for (uint32_t i = 0; i < GM_SK_PLACE_SLOTS; ++i) {
            char16_t name[16] = u"SkillIcon";
            // "SkillIcon" has nine characters, so index 9 is its terminator and the digit goes
            // there: i = 0 gives SkillIcon1. The rest of the array is zero and still ends the
            // string. One digit is enough for at most nine slots.
            name[9] = char16_t(u'1' + i);
            FrameCreate(id, 0, GM_SK_PLACE_SLOT_FIRST + int32_t(i), GmSkPlaceSlotProc, nullptr,
                        name);
        }
        const FrameId icon =
            FrameCreate(id, 0, GM_SK_PLACE_ICON, GmCtlSkImageProc, nullptr, nullptr);
        // Hidden until Select moves it next to the chosen slot; its picture can be set now because
        // the skill stays the same for the life of the dialog.
        FrameShow(icon, 0);
        FrameSendMessage(icon, SLOT_MSG_SKILL, ISkWord(m_skill), nullptr);
        if (learned)
            ISkText(id, 0, GM_SK_PLACE_LATER, TextEncodeId(PLACE_TEXT_LATER), u"TxtLater");
        const FrameId equip =
            ISkButton(id, PLACE_BTN_EQUIP_STYLE, GM_SK_PLACE_BTN_EQUIP,
                      learned ? PLACE_TEXT_EQUIP : PLACE_TEXT_EQUIP_NOT_OWNED, u"BtnEquip");
        // Stays disabled until Select has stored a slot, so Equip cannot send PLACE_NO_SLOT.
        FrameEnable(equip, 0);
        ISkButton(id, PLACE_BTN_CANCEL_STYLE, GM_SK_PLACE_BTN_CANCEL,
                  learned ? PLACE_TEXT_CANCEL : SK_TEXT_CANCEL, u"BtnCancel");
        const FrameId border =
            FrameCreate(id, 0, GM_SK_PLACE_BORDER, UiCtlPanelProc, nullptr, u"IconBorder");
        FrameSetMouseInputMask(border, 0, ~0u);
        // Applied after the children have been created. The two forms differ because the variant
        // for a skill that is not learned has no TxtLater child.
        FrameApplyForm(id, learned ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned");
        ShowSlots();
        FrameSubscribe(id, UI_MSG_SKILL_BAR);
    }

    void OnCloseQuery(void*) override {
        if (!m_placed)
            CharCliSkillPlace(PLACE_NO_SLOT);
    }

    void OnNotify(const void* param) override {
        if (!param)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        const int32_t code = note.childCode;
        if (code >= GM_SK_PLACE_SLOT_FIRST &&
            code < GM_SK_PLACE_SLOT_FIRST + int32_t(GM_SK_PLACE_SLOTS)) {
            // Slot codes are consecutive, so subtracting the first one gives the zero-based slot
            // index that CharCliSkillPlace and CharCliSkillGetHotKey are called with.
            if (note.notifyId == GM_SK_PLACE_SLOT_NOTIFY_CLICKED)
                Select(code - GM_SK_PLACE_SLOT_FIRST);
        } else if (code == GM_SK_PLACE_BTN_EQUIP && note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // Set before the answer goes out, so that a later close query cannot follow the chosen
            // slot with PLACE_NO_SLOT.
            m_placed = true;
            CharCliSkillPlace(m_slot);
            FrameDestroy(m_frameId);
        } else if (code == GM_SK_PLACE_BTN_CANCEL && note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // Sends no answer of its own: the cancel is left to OnCloseQuery, which is why this
            // branch uses FrameClose where Equip uses FrameDestroy.
            FrameClose(m_frameId);
        }
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Rereads the whole bar of the controlled agent. The values start at 0 for each slot, so
    // without an agent the slots are shown empty instead of keeping old skills.
    void ShowSlots() {
        const AgentId agent = CharCliAgentGetControlled();
        for (uint32_t i = 0; i < GM_SK_PLACE_SLOTS; ++i) {
            uint32_t skill = 0, copy = 0;
            if (agent)
                CharCliSkillGetHotKey(agent, i, &skill, &copy);
            FrameSendMessage(Child(GM_SK_PLACE_SLOT_FIRST + int32_t(i)), SLOT_MSG_SKILL,
                             ISkWord(skill), nullptr);
        }
    }

    // Moves the mark from the old slot to the new one. m_slot is written last because the old
    // value is still needed to switch off the former highlight; a second click on the same slot
    // changes nothing.
    void Select(int32_t slot) {
        if (slot == m_slot)
            return;
        const FrameId frame = Child(GM_SK_PLACE_SLOT_FIRST + slot);
        FrameSendMessage(frame, SLOT_MSG_HIGHLIGHT, ISkWord(1), nullptr);
        Coord2f at = {}, size = {};
        FrameGetClientGeometry(frame, &at, &size, nullptr, nullptr);
        const FrameId icon = Child(GM_SK_PLACE_ICON);
        // The icon takes the slot's size and sits 2 units past its extent in y: a slot at y 100
        // with a height of 40 puts it at 142.
        FrameSetRect(icon, {at.x, at.y + size.y + 2}, size);
        FrameShow(icon, 1);
        if (m_slot != PLACE_NO_SLOT)
            FrameSendMessage(Child(GM_SK_PLACE_SLOT_FIRST + m_slot), SLOT_MSG_HIGHLIGHT, ISkWord(0),
                             nullptr);
        FrameEnable(Child(GM_SK_PLACE_BTN_EQUIP), 1);
        m_slot = slot;
    }

    // Zero-based index of the marked slot, or PLACE_NO_SLOT before the first click. Once a slot is
    // marked it can be changed but not unmarked.
    int32_t m_slot = PLACE_NO_SLOT;
    uint32_t m_skill = 0;
    bool m_placed = false;
};

// ---------------------------------------------------------------- Skill tome

constexpr uint32_t TOME_BTN_STYLE = 0x20100;
constexpr uint32_t TOME_TEXT_STYLE = 256;
constexpr uint32_t TOME_TEXT_USE = 58763;
constexpr uint32_t TOME_TEXT_BODY = 58764;
constexpr uint32_t TOME_TEXT_ELITE = 58898;
constexpr uint32_t TOME_TEXT_PLAIN = 58899;
// As an unsigned 32-bit value this is 0xFFFFFFFD. ISkWord widens it without a sign, so with 64-bit
// pointers the parameter equals -3 only when its lower 32 bits are read.
constexpr uint32_t TOME_LIST_79 = uint32_t(-3);
constexpr uint32_t TOME_LIST_80 = 2;
constexpr float TOME_BUTTON_WIDTH = 100;

// Messages after which unlocked or owned skills may differ, so each one refills the list. OnCreate
// subscribes to them through a separate array; a message added here must be added there as well.
const uint32_t s_tomeRefills[] = {UI_MSG_SKILL_COPY_ADDED, UI_MSG_SKILL_AVAILABLE,
                                  UI_MSG_SKILL_COPY_REMOVED, UI_MSG_SKILL_UNLOCKED,
                                  UI_MSG_SKILL_UNLOCKS};

// Lets the player spend a tome item on one skill of the tome's profession. The list is rebuilt
// from the account's unlocks whenever those or the owned skills change, and the dialog closes by
// itself when the item is removed or the character no longer has the tome's profession.
class CGmSkTome final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto dialog = static_cast<CGmSkTome*>(Ptr(hdr));
        const auto words = static_cast<const uint32_t*>(param);
        switch (hdr.msgId) {
        case UI_MSG_PROFESSION:
            // Word 0 is the agent, words 1 and 2 its professions. The tome stays usable while
            // either matches: for a tome of profession 3, a change to 3 and 5 keeps the dialog and
            // a change to 1 and 5 closes it.
            if (words && words[0] == CharCliAgentGetControlled() &&
                words[1] != dialog->m_tomeProfession && words[2] != dialog->m_tomeProfession)
                FrameDestroy(dialog->m_frameId);
            break;
        case UI_MSG_ITEM_REMOVE:
            // Here the item id is the second word of the message, not the first.
            if (words && words[1] == dialog->m_tomeItemId)
                FrameDestroy(dialog->m_frameId);
            break;
        default:
            for (uint32_t msg : s_tomeRefills) {
                if (msg == hdr.msgId) {
                    dialog->Fill();
                    *answer = 0;
                    return true;
                }
            }
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        auto create = param ? *static_cast<const GmSkTomeCreate* const*>(param) : nullptr;
        ASSERT_MSG(create, "msg.createParam");
        const FrameId id = m_frameId;
        // The tome comes from the server: one without an item or profession closes.
        if (!create->item || create->profession >= CHAR_PROFESSIONS) {
            LogMsg(LOG_ERROR, "GmSkTome: tome %u of profession %u; closing", create->item,
                   create->profession);
            // From here on Fill, OnNotify and OnResized return at once, since no list or button
            // exists. The zero-length timer then destroys the frame outside its creation.
            m_closing = true;
            FrameEnable(id, 0);
            FrameSetTimer(id, 1, 0.0f);
            return;
        }
        m_tomeItemId = create->item;
        m_tomeProfession = create->profession;
        m_elite = create->elite != 0;
        ISkButton(id, TOME_BTN_STYLE, GM_SK_TOME_BTN_USE, TOME_TEXT_USE);
        ISkButton(id, TOME_BTN_STYLE, GM_SK_TOME_BTN_CANCEL, SK_TEXT_CANCEL);
        const FrameId list = FrameCreate(id, 0, GM_SK_TOME_LIST, s_skListProc, nullptr, nullptr);
        FrameSendMessage(list, GM_SK_LIST_MSG_79, ISkWord(TOME_LIST_79), nullptr);
        FrameSendMessage(list, GM_SK_LIST_MSG_AGENT, ISkWord(CharCliAgentGetControlled()), nullptr);
        FrameSendMessage(list, GM_SK_LIST_MSG_80, ISkWord(TOME_LIST_80), nullptr);
        TextWordArray profession, words;
        TextEncodeIdTo(&profession, ConstCharGetProfessionName(m_tomeProfession));
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, profession.Ptr()),
                                    TEXT_PARAM_END};
        FrameSendMessage(
            list, GM_SK_LIST_MSG_HEADING,
            TextEncodeIdParamsTo(&words, m_elite ? TOME_TEXT_ELITE : TOME_TEXT_PLAIN, params),
            nullptr);
        ISkText(id, TOME_TEXT_STYLE, GM_SK_TOME_TEXT, TextEncodeId(TOME_TEXT_BODY));
        // Runs before the list is filled, so with nothing selected the Use button starts out
        // disabled. Fill does not touch the button; later changes reach it through the list's
        // selection notification.
        UpdateButton();
        Fill();
        const uint32_t msgs[] = {UI_MSG_PROFESSION,         UI_MSG_SKILL_COPY_ADDED,
                                 UI_MSG_SKILL_COPY_REMOVED, UI_MSG_SKILL_AVAILABLE,
                                 UI_MSG_SKILL_UNLOCKED,     UI_MSG_SKILL_UNLOCKS,
                                 UI_MSG_ITEM_REMOVE};
        for (uint32_t msg : msgs)
            FrameSubscribe(id, msg);
    }

    void OnTimer(const void*) override {
        if (m_closing)
            FrameDestroy(m_frameId);
    }

    void OnNotify(const void* param) override {
        if (!param || m_closing)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (note.childCode == GM_SK_TOME_BTN_USE && note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            const GmSkListEntry selection = ISkSelection(Child(GM_SK_TOME_LIST));
            ASSERT_MSG(selection.skill, "selection.skillId");
            // The item can disappear between opening the dialog and the click, so its id is
            // checked again right before use. If it is gone only a log line is written, and the
            // dialog closes either way.
            if (ItemCliValidate(m_tomeItemId))
                ItemCliUseSkillTome(m_tomeItemId, selection.skill);
            else
                LogMsg(LOG_ERROR, "GmSkTome: tome %u is gone", m_tomeItemId);
            FrameDestroy(m_frameId);
        } else if (note.childCode == GM_SK_TOME_BTN_CANCEL &&
                   note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            FrameDestroy(m_frameId);
        } else if (note.childCode == GM_SK_TOME_LIST &&
                   note.notifyId == GM_SK_LIST_NOTIFY_SELECTION) {
            UpdateButton();
        }
    }

    void OnResized(const void* param) override {
        if (m_closing)
            return;
        const int32_t buttons[] = {GM_SK_TOME_BTN_CANCEL, GM_SK_TOME_BTN_USE};
        const int32_t top[] = {GM_SK_TOME_TEXT};
        ISkLayout(m_frameId, *static_cast<const FrameResizedMsg*>(param), buttons, 2,
                  TOME_BUTTON_WIDTH, top, 1, GM_SK_TOME_LIST);
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Use needs a selected skill whose entry does not carry bit 2, the same bar that the capture
    // dialog sets. OnNotify relies on this when it asserts that a skill is selected.
    void UpdateButton() {
        const GmSkListEntry selection = ISkSelection(Child(GM_SK_TOME_LIST));
        FrameEnable(Child(GM_SK_TOME_BTN_USE), selection.skill && !(selection.flags & 2));
    }

    // Rebuilds the list from nothing: it remembers the selection, clears, adds each skill that
    // passes the filter, and then asks for the old selection again. The selection has to be read
    // before the clear, which would lose it.
    void Fill() {
        if (m_closing)
            return;
        const FrameId list = Child(GM_SK_TOME_LIST);
        const GmSkListEntry selection = ISkSelection(list);
        FrameSendMessage(list, GM_SK_LIST_MSG_CLEAR, nullptr, nullptr);
        const CBitArray& unlocked = AccountCliGetSkillUnlocks();
        const uint32_t chapters = MissionCliGetPvmChapterMask();
        // Count gives 32-bit words, so 4 words cover skills 0 to 127. The loop stops at the
        // smaller of this and SKILLS, which keeps both GetBit and the skill table within their
        // ranges.
        const uint32_t bits = unlocked.Count() * 32;
        for (uint32_t skill = 0; skill < bits && skill < SKILLS; ++skill) {
            if (!unlocked.GetBit(skill))
                continue;
            const ConstSkill* data = ConstSkillGetData(skill);
            // A skill must match the tome's profession, have the same elite state and belong to a
            // chapter in the player's mask. The inner != 0 turns the flag value 4 into true before
            // it is compared with the bool, and the test for 32 guards the shift.
            if (data->profession != m_tomeProfession ||
                ((data->flags & SK_ELITE_FLAG) != 0) != m_elite || data->campaign >= 32 ||
                !(chapters >> data->campaign & 1))
                continue;
            const GmSkListEntry entry = {skill, ISkOwnedFlags(skill)};
            FrameSendMessage(list, GM_SK_LIST_MSG_ADD, &entry, nullptr);
        }
        // Sent even when nothing was selected before (skill 0) or when the old skill did not pass
        // the filter this time.
        FrameSendMessage(list, GM_SK_LIST_MSG_SELECT, &selection, nullptr);
    }

    uint32_t m_tomeItemId = 0;
    uint32_t m_tomeProfession = 0;
    bool m_elite = false;
    // Set only in OnCreate for a tome without an item or with a profession out of range; the
    // fields above then keep their start values.
    bool m_closing = false;
};

// ---------------------------------------------------------------- Bar slot

constexpr float SLOT_TIP_OFFSET = -4;
constexpr uint32_t SLOT_TIP_FLAGS = 12;

} // namespace

// Null restores the normal list. The capture and tome dialogs read the procedure while they are
// being created, so a change affects only dialogs opened afterwards.
void GmSkillTestSetListProc(FrameProc proc) {
    s_skListProc = proc ? proc : GmCtlSkListProc;
}

int GmSkCaptureFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmSkCapture>(hdr, param, result);
}

int GmSkPlaceFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmSkPlace>(hdr, param, result);
}

int GmSkTomeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmSkTome>(hdr, param, result);
}

// A bar slot is a skill image with a tip added. Each case ends in FrameDefProc, so the messages
// handled here are passed on as well; returning early from SLOT_MSG_SKILL would set the tip but
// withhold the skill from the image.
int GmSkPlaceSlotProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = GmCtlSkImageProc;
        break;
    case FRAME_MSG_CREATE: {
        const float offset[2] = {SLOT_TIP_OFFSET, SLOT_TIP_OFFSET};
        FrameSetTipPlacement(id, SLOT_TIP_FLAGS, 0, offset);
        break;
    }
    case SLOT_MSG_SKILL: {
        // Undoes ISkWord: the parameter is the skill id itself, not an address.
        const uint32_t skill = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (skill) {
            // The controlled agent is read when the skill is set, so the tip keeps that agent
            // until the next SLOT_MSG_SKILL.
            const uint32_t tip[4] = {skill, 0, 0, CharCliAgentGetControlled()};
            FrameSetTip(id, 0, GmTipSkillProc, tip, sizeof(tip));
        } else {
            // An emptied slot would otherwise go on showing the tip of the skill it held before.
            FrameClearTip(id);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
