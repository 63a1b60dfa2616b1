/*
 * Runs a menu that drops a list from a button, and the toggle that can serve as such a button. An
 * on notification from the button creates the list and asks the parent to fill it; the parent
 * answers with add messages, which need the list to exist. A chosen entry reports through the
 * list, and the menu then closes the list and hands the entry's value to its parent. Destroying
 * the list leaves a mark in the button's user data, which stops the button from opening it again
 * until the next render begin clears the mark.
 */
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include <algorithm>

using namespace UiCtlDropMenu;

namespace {

// ---- Drop menu ----

uintptr_t IUiCtlDropMenuWord(const void* param) {
    return reinterpret_cast<uintptr_t>(param);
}

FrameId IUiCtlDropMenuButton(FrameId id) {
    return FrameGetChild(id, CHILD_BUTTON);
}

// Sends the state as a word. UiCtlToggle answers this message without notifying its parent, so the
// menu can switch such a button off without setting off another open or close.
void IUiCtlDropMenuSetOn(FrameId button, uintptr_t on) {
    FrameSendMessage(button, UI_CTL_TOGGLE_MSG_SET_ON, reinterpret_cast<const void*>(on), nullptr);
}

void IUiCtlDropMenuOpen(FrameId id) {
    // One list at a time: the add, refill and close paths find the list by its child code.
    ASSERT_MSG(!FrameGetChild(id, CHILD_LIST), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    FrameId list = FrameCreate(id, LIST_STYLE, CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    if (!FrameIsValid(list))
        return;
    FrameAddClass(list, UiCtlTipProc, uint32_t(0));
    FrameSetAnchoredRect(list, {0, 0}, {0, 0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    // Sent last because the parent adds its entries in reply, and those messages assert that the
    // list is there.
    FrameNotifyParent(id, UI_CTL_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
}

// Does nothing without a list. The button is not switched off here but when the list's destruction
// is notified, so closes from elsewhere end in the same state.
void IUiCtlDropMenuClose(FrameId id) {
    if (FrameId list = FrameGetChild(id, CHILD_LIST))
        FrameDestroy(list);
}

void IUiCtlDropMenuAdd(FrameId id, const UiCtlDropMenuEntryRecord* record, bool disabled) {
    FrameId list = FrameGetChild(id, CHILD_LIST);
    ASSERT_MSG(list, "listFrame");
    ASSERT_MSG(record, "entry");
    FrameProc proc = record->entryProc ? record->entryProc : UiCtlDropMenuEntryFrameProc;
    FrameId entry = CtlFrameListAddItem(list, 0, LIST_CODE_ENTRY, proc, &record->create);
    if (!FrameIsValid(entry))
        return;
    // The value travels in the entry's user data, where the choice handler picks it up; the menu
    // keeps no table of entries.
    FrameSetUserData(entry, record->value);
    if (disabled)
        FrameEnable(entry, 0);
}

// Handles the notifications of two children, told apart by child code: the button opens and closes
// the list, the list reports choices and its own destruction.
void IUiCtlDropMenuNotify(FrameId id, const FrameNotifyMsg& note) {
    FrameId button = IUiCtlDropMenuButton(id);
    if (note.childCode == CHILD_BUTTON) {
        if (note.notifyId == UI_CTL_TOGGLE_NOTIFY_ON) {
            // A press that closed the list in this turn must not open it again.
            if (FrameGetUserData(button))
                IUiCtlDropMenuSetOn(button, 0);
            else
                IUiCtlDropMenuOpen(id);
        } else if (note.notifyId == UI_CTL_TOGGLE_NOTIFY_OFF) {
            IUiCtlDropMenuClose(id);
        }
        return;
    }
    if (note.childCode != CHILD_LIST)
        return;
    if (note.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        // The list wraps the item's own notification in its data. Without one, or with another id
        // than the entry's click, nothing is chosen.
        auto item = static_cast<const FrameNotifyMsg*>(note.data);
        if (!item || item->notifyId != FRAME_NOTIFY_EX)
            return;
        // Read before the close, which destroys the entry that holds the value.
        uintptr_t value = FrameGetUserData(item->frameId);
        IUiCtlDropMenuClose(id);
        // Destroying the list runs notifications, so the menu's id is checked again before it is
        // used.
        if (FrameIsValid(id))
            FrameNotifyParent(id, UI_CTL_DROP_MENU_NOTIFY_CHOSEN,
                              reinterpret_cast<const void*>(value), nullptr);
    } else if (note.notifyId == FRAME_NOTIFY_CHILD_DESTROYED && button) {
        // Marks the button until the next render begin. If a press first closes the list and then
        // turns the button on, the on notification finds 1 here and is answered with off instead
        // of a new list.
        FrameSetUserData(button, 1);
        FrameSubscribe(id, FRAME_MSG_RENDER_BEGIN);
        IUiCtlDropMenuSetOn(button, 0);
    }
}

} // namespace

int UiCtlDropMenuFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // At create, param points to the pointer to the create record, hence the double
        // indirection.
        auto create = *static_cast<const UiCtlDropMenuCreate* const*>(param);
        ASSERT_MSG(create, "msg.createParam");
        FrameCreate(id, FRAME_STYLE_FILL_PARENT, CHILD_BUTTON, create->buttonProc,
                    create->buttonCreateParam, nullptr);
        break;
    }
    case FRAME_MSG_ENABLE: {
        uintptr_t enable = IUiCtlDropMenuWord(param);
        // A disabled menu must not keep an open list, so it goes before the button is disabled.
        if (!enable)
            IUiCtlDropMenuClose(id);
        if (FrameId button = IUiCtlDropMenuButton(id))
            FrameEnable(button, uint32_t(enable));
        break;
    }
    // The menu is as large as its button; the list does not count. Without a button the size is
    // zero.
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        FrameId button = IUiCtlDropMenuButton(id);
        *measure->desired =
            button ? FrameMeasure(button, {measure->availWidth, measure->availHeight}) : Coord2f{};
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        IUiCtlDropMenuNotify(id, *static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case FRAME_MSG_RENDER_BEGIN:
        if (FrameId button = IUiCtlDropMenuButton(id))
            FrameSetUserData(button, 0);
        // One-shot: the subscription is made when a list is destroyed and dropped once the mark is
        // cleared.
        FrameUnsubscribe(id, FRAME_MSG_RENDER_BEGIN);
        break;
    case UI_CTL_DROP_MENU_MSG_ADD_ENTRY:
    case UI_CTL_DROP_MENU_MSG_ADD_ENTRY_DISABLED:
        IUiCtlDropMenuAdd(id, static_cast<const UiCtlDropMenuEntryRecord*>(param),
                          hdr->msgId == UI_CTL_DROP_MENU_MSG_ADD_ENTRY_DISABLED);
        return 0;
    case UI_CTL_DROP_MENU_MSG_ADD_LINE: {
        FrameId list = FrameGetChild(id, CHILD_LIST);
        ASSERT_MSG(list, "listFrame");
        // Here result carries input: it may point to the proc for the line. A null pointer or a
        // null proc selects the group header.
        auto proc = static_cast<FrameProc*>(result);
        FrameProc line = proc && *proc ? *proc : UiCtlGroupHeaderProc;
        CtlFrameListAddItem(list, 0, LIST_CODE_LINE, line, nullptr);
        return 0;
    }
    case UI_CTL_DROP_MENU_MSG_GET_BUTTON: {
        FrameId button = IUiCtlDropMenuButton(id);
        ASSERT_MSG(button, "buttonFrameId");
        *static_cast<FrameId*>(result) = button;
        return 0;
    }
    case UI_CTL_DROP_MENU_MSG_REFILL:
        // Acts on an open list only, keeping the list frame and replacing its items. A closed menu
        // needs nothing, since opening asks for the entries anyway.
        if (FrameId list = FrameGetChild(id, CHILD_LIST)) {
            FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            FrameNotifyParent(id, UI_CTL_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
        }
        return 0;
    case UI_CTL_DROP_MENU_MSG_SET_VALUE:
        if (FrameId button = IUiCtlDropMenuButton(id))
            FrameSendMessage(button, UI_CTL_TOGGLE_MSG_SET_VALUE, param, nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- Owner-drawn toggle ----

namespace {

constexpr uint32_t TOGGLE_HOVER = 0x1;
constexpr uint32_t TOGGLE_ON = 0x2;

// The state bits and the value are kept apart: the bits choose which paint records are sent, and
// the value goes along with the face record. A change to either goes through Set or clears the
// content directly, so the toggle is drawn again.
class UiCtlToggle final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)result;
        // Relies on the three message ids being consecutive, with hover first and on last. Other
        // ids return false and are left to the caller.
        if (hdr.msgId < UI_CTL_TOGGLE_MSG_SET_HOVER || hdr.msgId > UI_CTL_TOGGLE_MSG_SET_ON)
            return false;
        auto self = static_cast<UiCtlToggle*>(Ptr(hdr));
        uintptr_t word = reinterpret_cast<uintptr_t>(param);
        if (hdr.msgId == UI_CTL_TOGGLE_MSG_SET_VALUE)
            self->Set(&self->m_value, uint32_t(word));
        else
            self->SetFlag(hdr.msgId == UI_CTL_TOGGLE_MSG_SET_ON ? TOGGLE_ON : TOGGLE_HOVER,
                          word != 0);
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        // The value is not behind a pointer: the word that param points to is the value itself,
        // cut to 32 bits.
        m_value = uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param)));
        if (FrameGetStyle(m_frameId) & UI_CTL_TOGGLE_STYLE_PASSIVE)
            FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
    }
    void OnHover(const void* param) override { SetFlag(TOGGLE_HOVER, param != nullptr); }
    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (!mouse || mouse->button != 0 || !mouse->underPointer)
            return;
        // The bit flips before the parent is told, so a handler that sets the toggle back works on
        // the new state. From 0x1 (hover) a press gives 0x3 and sends on; the next gives 0x1 and
        // sends off.
        m_state ^= TOGGLE_ON;
        FrameContentClear(m_frameId);
        FrameNotifyParent(
            m_frameId, (m_state & TOGGLE_ON) ? UI_CTL_TOGGLE_NOTIFY_ON : UI_CTL_TOGGLE_NOTIFY_OFF,
            nullptr, nullptr);
    }
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        // A square of at most 24: 100 by 20 available gives 20 by 20, 100 by 40 gives 24 by 24.
        float side = std::min({measure->availWidth, measure->availHeight, 24.0f});
        *measure->desired = {side, side};
    }
    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // A local copy, because a paint handler may destroy the frame; the checks between the
        // sends then need no member.
        FrameId id = m_frameId;
        bool on = (m_state & TOGGLE_ON) != 0;
        if ((done->layers & 0x1) && !(FrameGetStyle(id) & UI_CTL_TOGGLE_STYLE_PASSIVE))
            FrameSendPaint(id, on ? UI_CTL_TOGGLE_PAINT_BACK_ON : UI_CTL_TOGGLE_PAINT_BACK_OFF, 0,
                           done->frame, 0, nullptr);
        if (!FrameIsValid(id))
            return;
        if (done->layers & 0x2)
            FrameSendPaint(id, on ? UI_CTL_TOGGLE_PAINT_FACE_ON : UI_CTL_TOGGLE_PAINT_FACE_OFF,
                           m_value, done->frame, 1, nullptr);
        if (!FrameIsValid(id))
            return;
        // Hover is drawn only while the toggle is off, whether it was set by message or comes from
        // the pointer.
        if ((done->layers & 0x4) && !on && ((m_state & TOGGLE_HOVER) || FrameIsHovered(id)))
            FrameSendPaint(id, UI_CTL_TOGGLE_PAINT_HOVER, 0, done->frame, 2, nullptr);
    }

private:
    void Set(uint32_t* member, uint32_t value) {
        // An unchanged value costs no redraw.
        if (*member == value)
            return;
        *member = value;
        FrameContentClear(m_frameId);
    }
    void SetFlag(uint32_t flag, bool set) {
        Set(&m_state, set ? (m_state | flag) : (m_state & ~flag));
    }

    uint32_t m_state = 0;
    uint32_t m_value = 0;
};

} // namespace

int UiCtlToggleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<UiCtlToggle>(hdr, param, result);
}
