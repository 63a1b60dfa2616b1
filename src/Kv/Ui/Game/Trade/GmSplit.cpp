// The gold and stack amount dialogs.
#include "Kv/Ui/Game/Trade/GmSplit.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmStandIn.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Builds two small amount dialogs and turns what happens in their child controls into one answer
// for the parent frame. In the gold dialog the edit control owns the value: its notifications
// switch OK and relabel Max, and a click on OK asks it for the amount. In the stack dialog the
// object owns the value in m_count, and typing, the spinner, Max and a shrinking stack all change
// it through SetCount, so that the text and the OK button follow. On OK both gather the answer
// first, then notify the parent and destroy themselves, while Cancel destroys them without a
// notification.
constexpr uint32_t SPLIT_CLASS_STYLE = 0x30;
constexpr uint32_t SPLIT_TEXT_CANCEL = 24;

constexpr uint32_t GOLD_BTN_MAX_STYLE = 0x20000;
constexpr uint32_t GOLD_BTN_OK_STYLE = 0x24000;
constexpr uint32_t GOLD_BTN_CANCEL_STYLE = 0x22000;
constexpr uint32_t GOLD_TEXT_MAX = 963;

constexpr uint32_t STACK_EDIT_STYLE = 0x800000;
constexpr uint32_t STACK_SPINNER_STYLE = 0x8000;
constexpr uint32_t STACK_BTN_OK_STYLE = 0x224000;
constexpr uint32_t STACK_BTN_MAX_STYLE = 0x220000;
constexpr uint32_t STACK_BTN_CANCEL_STYLE = 0x222000;
constexpr uint32_t STACK_TEXT_MAX = 962;
// The spinner reports its arrows as notifications, which OnSpin turns into +1 for 7 and -1 for 6.
constexpr uint32_t STACK_SPIN_UP = 7;
constexpr uint32_t STACK_SPIN_DOWN = 6;
constexpr uint32_t STACK_BTN_CLASS_FLAG = 1;
constexpr uint32_t STACK_TIMER_CLOSE = 1;

// Both parts must match, because notification ids mean different things for different children: 6
// is the spinner's down arrow in one dialog and the gold edit's new value in the other.
bool ISplitIsClick(const FrameNotifyMsg& note, int32_t code) {
    return note.childCode == code && note.notifyId == CTL_BTN_NOTIFY_CLICKED;
}

// Has no fields of its own: whatever it needs after creation it gets from its child frames, looked
// up by code.
struct CGoldSplit final : CtlInstance<CGoldSplit> {
    // The style pointer may be null, so it is tested first. The bits are added with OR, which
    // keeps those the opener asked for.
    static void OnClassQuery(const FrameClassQuery* query) {
        *query->baseProc = CtlDefDlgProc;
        if (query->style)
            *query->style |= SPLIT_CLASS_STYLE;
    }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // OK starts disabled and Max starts without a label, since both depend on what the gold edit
    // reports. The edit is created after them because OnEditNote looks these two buttons up.
    void OnCreate(const void* createParam) {
        auto create = static_cast<const GmGoldSplitCreate*>(createParam);
        ASSERT_MSG(create, "param");
        const FrameId id = m_frameId;
        const FrameId prompt =
            FrameCreate(id, 0, GM_GOLD_SPLIT_PROMPT, CtlTextProc, nullptr, u"TxtPrompt");
        CtlTextSetCodedText(prompt, create->prompt);
        FrameCreate(id, GOLD_BTN_MAX_STYLE, GM_GOLD_SPLIT_MAX, UiCtlBtnProc, nullptr, u"BtnMax");
        const FrameId ok =
            FrameCreate(id, GOLD_BTN_OK_STYLE, GM_GOLD_SPLIT_OK, UiCtlBtnProc, nullptr, u"BtnOk");
        CtlBtnSetCodedText(ok, create->okLabel);
        FrameEnable(ok, 0);
        const FrameId cancel = FrameCreate(id, GOLD_BTN_CANCEL_STYLE, GM_GOLD_SPLIT_CANCEL,
                                           UiCtlBtnProc, nullptr, u"BtnCancel");
        CtlBtnSetCodedText(cancel, TextEncodeId(SPLIT_TEXT_CANCEL));
        // The dialog's own style says whose gold the edit counts.
        const uint32_t style = FrameGetStyle(id);
        // The edit gets exactly one of the three style bits. Deposit is tested first, so a dialog
        // style with both 0x1000 and 0x2000 set gives 0x1000, and one with neither gives 0x4000.
        uint32_t editStyle = GM_GOLD_SPLIT_STYLE_CARRIED;
        if (style & GM_GOLD_SPLIT_STYLE_DEPOSIT)
            editStyle = GM_GOLD_SPLIT_STYLE_DEPOSIT;
        else if (style & GM_GOLD_SPLIT_STYLE_WITHDRAW)
            editStyle = GM_GOLD_SPLIT_STYLE_WITHDRAW;
        const FrameId edit =
            FrameCreate(id, editStyle, GM_GOLD_SPLIT_EDIT, GmGoldEdit, nullptr, u"GoldEdit");
        FrameSetKeyFocus(edit);
        FrameApplyForm(id, u"GmGoldSplit");
    }

    // The value and maximum notifications carry a pointer to one number, and a null pointer is
    // treated as zero.
    void OnEditNote(const FrameNotifyMsg& note) {
        const auto value = static_cast<const uint32_t*>(note.data);
        switch (note.notifyId) {
        case GM_GOLD_EDIT_NOTIFY_VALUE:
            // An amount of zero cannot be confirmed: OK is enabled for 1 and disabled again when
            // the value returns to 0.
            FrameEnable(Child(GM_GOLD_SPLIT_OK), value && *value);
            break;
        case GM_GOLD_EDIT_NOTIFY_MAXIMUM: {
            const TextParam params[] = {
                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                              ItemCliFormatMoney(value ? *value : 0, 1)),
                TEXT_PARAM_END};
            TextWordArray words;
            CtlBtnSetCodedText(Child(GM_GOLD_SPLIT_MAX),
                               TextEncodeIdParamsTo(&words, GOLD_TEXT_MAX, params));
            break;
        }
        // The dialog goes away just as on Cancel, so the parent gets no amount.
        case GM_GOLD_EDIT_NOTIFY_BELOW_MINIMUM:
            FrameDestroy(m_frameId);
            break;
        default:
            break;
        }
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId != FRAME_MSG_NOTIFY || !param)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (note.childCode == GM_GOLD_SPLIT_EDIT) {
            OnEditNote(note);
        } else if (ISplitIsClick(note, GM_GOLD_SPLIT_MAX)) {
            FrameSendMessage(Child(GM_GOLD_SPLIT_EDIT), GM_GOLD_EDIT_MSG_SET_MAXIMUM, nullptr,
                             nullptr);
            // OK is switched on here directly, without relying on the edit to report the value it
            // was just given.
            FrameEnable(Child(GM_GOLD_SPLIT_OK), 1);
        } else if (ISplitIsClick(note, GM_GOLD_SPLIT_OK)) {
            uint32_t value = 0;
            FrameSendMessage(Child(GM_GOLD_SPLIT_EDIT), GM_GOLD_EDIT_MSG_GET_VALUE, nullptr,
                             &value);
            // The amount and the frame id are in locals before the parent is told, so nothing of
            // this object is read once the parent's handler has run.
            const FrameId id = m_frameId;
            FrameNotifyParent(id, GM_SPLIT_NOTIFY_DONE, &value, nullptr);
            FrameDestroy(id);
        } else if (ISplitIsClick(note, GM_GOLD_SPLIT_CANCEL)) {
            FrameDestroy(m_frameId);
        }
    }
};

// Here the dialog itself holds the amount, unlike the gold dialog. m_maxCount mirrors the item's
// quantity and is refreshed whenever the item changes, so the amount can be cut down while the
// dialog is open.
struct CItemSplit final : CtlInstance<CItemSplit> {
    uint32_t m_itemId = 0;
    uint32_t m_count = 1;
    // Starts at a value no ordinary stack has, so that the first RefreshMaximum sees a difference
    // and labels the Max button.
    uint32_t m_maxCount = UINT32_MAX;
    // Kept for the opener: it is stored and handed back by the two slot messages and plays no part
    // in the split.
    GmItemSplitSlot m_slot = {};
    // Set when there was nothing to split at creation. From then on notifications from the
    // children are ignored and the timer destroys the frame.
    bool m_closing = false;

    static void OnClassQuery(const FrameClassQuery* query) {
        *query->baseProc = CtlDefDlgProc;
        if (query->style)
            *query->style |= SPLIT_CLASS_STYLE;
    }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The one place that changes m_count after construction, keeping the text and OK in step with
    // it. Zero is shown as an empty field with OK disabled, so a player can clear the text before
    // typing a new number.
    void SetCount(uint32_t count) {
        m_count = count;
        char16_t text[16] = {};
        if (count) {
            char narrow[16];
            snprintf(narrow, sizeof(narrow), "%d", int(count));
            // Decimal digits and a sign are plain ASCII, so each char widens directly. The
            // zero-filled array supplies the terminator.
            for (uint32_t i = 0; narrow[i]; ++i)
                text[i] = char16_t(narrow[i]);
        }
        CtlEditSetText(Child(GM_ITEM_SPLIT_EDIT), text);
        FrameEnable(Child(GM_ITEM_SPLIT_OK), count != 0);
    }

    // Returns early when the quantity is unchanged, which leaves label and text alone. If 30 is
    // entered and the stack falls from 50 to 20, the amount becomes 20; if it grows to 80, the 30
    // stays.
    void RefreshMaximum() {
        const uint32_t maxCount = ItemCliGetQuantity(m_itemId);
        if (maxCount == m_maxCount)
            return;
        m_maxCount = maxCount;
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, maxCount),
                                    TEXT_PARAM_END};
        TextWordArray words;
        CtlBtnSetCodedText(Child(GM_ITEM_SPLIT_MAX),
                           TextEncodeIdParamsTo(&words, STACK_TEXT_MAX, params));
        if (m_count > m_maxCount)
            SetCount(m_maxCount);
    }

    void OnCreate(const void* createParam) {
        auto create = static_cast<const GmItemSplitCreate*>(createParam);
        ASSERT_MSG(create, "param");
        ASSERT_MSG(create->itemId, "param->itemId");
        m_itemId = create->itemId;
        const FrameId id = m_frameId;
        const FrameId prompt =
            FrameCreate(id, 0, GM_ITEM_SPLIT_PROMPT, CtlTextProc, nullptr, u"TxtPrompt");
        CtlTextSetCodedText(prompt, create->prompt);
        const FrameId edit = FrameCreate(id, STACK_EDIT_STYLE, GM_ITEM_SPLIT_EDIT,
                                         UiCtlEditFrameProc, nullptr, u"EditValue");
        // The limit is passed as a number in the pointer parameter, not as an address; it comes to
        // 8 characters.
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS,
                         reinterpret_cast<const void*>(uintptr_t(GM_ITEM_SPLIT_EDIT_CHARS + 1)),
                         nullptr);
        const FrameId spinner = FrameCreate(id, STACK_SPINNER_STYLE, GM_ITEM_SPLIT_SPINNER,
                                            UiCtlScrollProc, nullptr, u"Spinner");
        const CtlRangeMsg range = {0, 1};
        FrameSendMessage(spinner, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        const FrameId ok =
            FrameCreate(id, STACK_BTN_OK_STYLE, GM_ITEM_SPLIT_OK, UiCtlBtnProc, nullptr, u"BtnOk");
        CtlBtnSetCodedText(ok, create->okLabel);
        const FrameId max = FrameCreate(id, STACK_BTN_MAX_STYLE, GM_ITEM_SPLIT_MAX, UiCtlBtnProc,
                                        nullptr, u"BtnMax");
        const FrameId cancel = FrameCreate(id, STACK_BTN_CANCEL_STYLE, GM_ITEM_SPLIT_CANCEL,
                                           UiCtlBtnProc, nullptr, u"BtnCancel");
        CtlBtnSetCodedText(cancel, TextEncodeId(SPLIT_TEXT_CANCEL));
        for (FrameId button : {ok, max, cancel})
            FrameSetClassFlags(button, UiCtlBtnProc, STACK_BTN_CLASS_FLAG, 0);
        FrameApplyForm(id, u"GmItemSplit");
        // Subscribing comes before the first reading of the quantity, so a later change or removal
        // is reported to OnMessage.
        FrameSubscribe(id, UI_MSG_ITEM_CHANGE);
        FrameSubscribe(id, UI_MSG_ITEM_REMOVE);
        RefreshMaximum();
        // The stack may have shrunk to one (or gone) between the opener's check and now:
        // there is nothing left to split. A frame cannot go during its own creation, so it
        // goes on the next turn, with its inputs off until then.
        if (m_maxCount <= 1) {
            LogMsg(LOG_ERROR, "GmItemSplit: item %u has %u left, closing", m_itemId, m_maxCount);
            m_closing = true;
            FrameEnable(id, 0);
            FrameSetTimer(id, STACK_TIMER_CLOSE, 0.0f);
            return;
        }
        SetCount(1);
        FrameSetKeyFocus(edit);
    }

    // The text is parsed and then written back through SetCount, which normalises it: "007"
    // becomes 7, while "12ab" becomes 12 because parsing stops at the first letter. Text without a
    // leading number gives 0 and so an empty field.
    void OnTyped() {
        char16_t text[GM_ITEM_SPLIT_EDIT_CHARS + 2] = {};
        CtlEditGetText(Child(GM_ITEM_SPLIT_EDIT), GM_ITEM_SPLIT_EDIT_CHARS + 2, text);
        // Automatic base as the C library reads it: 0x hexadecimal, a leading 0 octal.
        char narrow[GM_ITEM_SPLIT_EDIT_CHARS + 2] = {};
        // At most 8 characters are copied into 9 places, so the last one remains the terminator.
        // Characters outside ASCII become '?', which ends the number there.
        for (uint32_t i = 0; text[i] && i < GM_ITEM_SPLIT_EDIT_CHARS + 1; ++i)
            narrow[i] = text[i] < 0x80 ? char(text[i]) : '?';
        const unsigned long long value = strtoull(narrow, nullptr, 0);
        // A number above the maximum is refused rather than clamped: with 20 available and 5
        // entered before, typing 50 brings back 5. The comparison is made in the wide type, before
        // the value is narrowed to 32 bits.
        SetCount(value > m_maxCount ? m_count : uint32_t(value));
    }

    // The sum is formed in 64 bits so that it cannot wrap before it is compared. At 20 of 20 the
    // up arrow gives 21 and is ignored, and at 1 the down arrow gives 0 and is ignored too.
    void OnSpin(uint32_t notifyId) {
        const int32_t delta = notifyId == STACK_SPIN_UP ? 1 : -1;
        const int64_t count = int64_t(m_count) + delta;
        if (count != 0 && count <= int64_t(m_maxCount))
            SetCount(uint32_t(count));
    }

    void OnNotify(const FrameNotifyMsg& note) {
        if (note.childCode == GM_ITEM_SPLIT_EDIT && note.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            OnTyped();
        } else if (note.childCode == GM_ITEM_SPLIT_SPINNER &&
                   (note.notifyId == STACK_SPIN_UP || note.notifyId == STACK_SPIN_DOWN)) {
            OnSpin(note.notifyId);
        } else if (ISplitIsClick(note, GM_ITEM_SPLIT_OK)) {
            // The result is copied out of the object before the parent is notified, as in the gold
            // dialog.
            const GmItemSplitResult done = {m_itemId, m_count};
            const FrameId id = m_frameId;
            FrameNotifyParent(id, GM_SPLIT_NOTIFY_DONE, &done, nullptr);
            FrameDestroy(id);
        } else if (ISplitIsClick(note, GM_ITEM_SPLIT_MAX)) {
            SetCount(m_maxCount);
            FrameSetKeyFocus(Child(GM_ITEM_SPLIT_EDIT));
        } else if (ISplitIsClick(note, GM_ITEM_SPLIT_CANCEL)) {
            FrameDestroy(m_frameId);
        }
    }

    // While m_closing is set, the slot and item messages are still served; clicks and typing are
    // not.
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
        switch (hdr->msgId) {
        case FRAME_MSG_TIMER:
            if (m_closing)
                FrameDestroy(m_frameId);
            break;
        case FRAME_MSG_NOTIFY:
            if (param && !m_closing)
                OnNotify(*static_cast<const FrameNotifyMsg*>(param));
            break;
        case GM_ITEM_SPLIT_MSG_GET_SLOT:
            ASSERT_MSG(result, "inventorySlot");
            *static_cast<GmItemSplitSlot*>(result) = m_slot;
            break;
        case GM_ITEM_SPLIT_MSG_SET_SLOT:
            if (param)
                m_slot = *static_cast<const GmItemSplitSlot*>(param);
            break;
        // The item id is the first word of a change message but the second word of a removal
        // message.
        case UI_MSG_ITEM_CHANGE:
            if (param && *static_cast<const uint32_t*>(param) == m_itemId)
                RefreshMaximum();
            break;
        case UI_MSG_ITEM_REMOVE:
            if (param && static_cast<const uint32_t*>(param)[1] == m_itemId)
                FrameDestroy(m_frameId);
            break;
        default:
            break;
        }
    }
};

} // namespace

int GmGoldSplitFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGoldSplit::Proc(hdr, param, result);
}

int GmItemSplitFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CItemSplit::Proc(hdr, param, result);
}
