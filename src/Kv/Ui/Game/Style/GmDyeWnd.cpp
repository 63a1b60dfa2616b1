/*
 * Runs the dye window and its two kinds of children, the dye slots and the doll preview. A child
 * takes a dropped item, stores its id and notifies the window, which copies the id, works out the
 * mix and the warning, and sends the mix back to the preview. Messages going down to the children
 * raise no notification, so the exchange ends after one round. When an item is removed, the child
 * that holds it lets it go and notifies the window in the same way.
 */
#include "Kv/Ui/Game/Style/GmDyeWnd.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Controls/GmCtlItemImage.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/Style/GmDye.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t DYE_TEXT_APPLY = 56283;
constexpr uint32_t DYE_TEXT_CANCEL = 24;
constexpr uint32_t DYE_TEXT_TIP_HEAD = 1;
constexpr uint32_t DYE_TEXT_TIP_SEPARATOR = 9;
constexpr uint32_t DYE_TEXT_NONE = 1;
constexpr uint32_t DYE_BTN_STYLE = 0x20000;
constexpr uint32_t DYE_PREVIEW_STYLE = 0x1040;
constexpr uint32_t DYE_WARNING_COLOR = 0xFFFC423B;
constexpr uint32_t DYE_SLOT_IMAGE_FLAGS = GM_CTL_ITEM_NO_TIP;
constexpr uint32_t DYE_SLOT_HIGHLIGHT = GM_CTL_ITEM_BACKGROUND_1;
constexpr uint32_t DYE_SLOT_MOUSE = FRAME_MOUSE_MASK_LEFT | FRAME_MOUSE_MASK_DROP |
                                    FRAME_MOUSE_MASK_MOVE; // 25
constexpr uint32_t DYE_PREVIEW_MOUSE = FRAME_MOUSE_MASK_LEFT | FRAME_MOUSE_MASK_DROP; // 9
constexpr uint32_t DYE_TIP_OWNER_FLAGS = 12, DYE_TIP_FLAGS = 3;
constexpr float DYE_TIP_OFFSET[2] = {-20, -20};
constexpr FrameSizeInt DYE_MAX_SIZE = {400, 600};
constexpr uint32_t DYE_PANEL_FLAGS = 1;
// The doll's equipment slots 7 and 8 follow the player's visibility choices.
constexpr uint32_t DYE_VIS_SLOT_7 = 0x20, DYE_VIS_SLOT_8 = 0x80;
constexpr float DYE_DRAG_SIZE = 40;
// Tests read a window's or a slot's state with this message.
constexpr uint32_t DYE_MSG_TEST_GET = FRAME_MSG_EX + 0x7000;

// Null by default. When set, Apply calls it instead of playing the sound.
void (*s_dyeSoundProc)(uint32_t fileId);

// Carries a number in the pointer itself, so the receiver must cast it back and never dereference
// it.
const void* IDyeWord(uint32_t word) {
    return reinterpret_cast<const void*>(uintptr_t(word));
}

// A create message points at the pointer that was given to FrameCreate, so one dereference yields
// the packed word. A child created with IDyeWord(7) reads 7 here.
uint32_t IDyeCreateWord(const void* param) {
    return param ? uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param)))
                 : 0;
}

// Unlike the create words, a notification points at the child's own field, so the value is read
// through the pointer.
uint32_t IDyeNotifyWord(const FrameNotifyMsg& note) {
    return note.data ? *static_cast<const uint32_t*>(note.data) : 0;
}

// The colour word of a dye item; 0 for anything that is not a dye the server told in full.
uint32_t IDyeColors(uint32_t item) {
    if (!item)
        return 0;
    const ItemCliData* data = ItemCliGetData(item);
    if (!data) {
        LogMsg(LOG_ERROR, "GmDyeWnd: unknown item %u", item);
        return 0;
    }
    // The colours are asked for only once the item's details are there; until then the dye counts
    // as having none, and a slot refuses it.
    if (data->type != GM_DYE_ITEM_TYPE || !ItemCliIsDetailed(item))
        return 0;
    uint32_t colors = 0;
    ItemCliGetDyeColors(item, &colors);
    return colors;
}

// The item when the item client knows it, else 0 (logged).
uint32_t IDyeKnown(uint32_t item) {
    // Item 0 passes through without a log entry, since it simply means no item.
    if (item && !ItemCliGetData(item)) {
        LogMsg(LOG_ERROR, "GmDyeWnd: unknown item %u ignored", item);
        return 0;
    }
    return item;
}

// The dragged item of a drag message, 0 when it carries none.
uint32_t IDyeDragItem(const FrameDragMsg& drag) {
    return drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
}

void IDyeSetItemImage(FrameId frame, uint32_t item) {
    // Item 0 is sent as well, with the other kind, so that emptying a slot also replaces its
    // picture.
    const GmCtlItemImageItem image = {0, item, item ? GM_CTL_ITEM_INVENTORY : GM_CTL_ITEM_TYPES};
    FrameSendMessage(frame, GM_CTL_ITEM_MSG_SET_ITEM, &image, nullptr);
}

// ---------------------------------------------------------------- Dye slot

class CGmDyeSlot final : public UiCtlInstance {
public:
    // The class query is answered first because it needs no instance. The answer is filled in only
    // where true is returned.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = GmCtlItemImageProc;
            *query->baseCreateParam = nullptr;
            return false;
        }
        // The cases below work on the instance, so a message that arrives without one is left
        // alone.
        if (!hdr.param || !*hdr.param)
            return false;
        auto slot = static_cast<CGmDyeSlot*>(Ptr(hdr));
        switch (hdr.msgId) {
        // The result is a single word here, while the window answers the same message with a whole
        // GmDyeWndState. The sender must match the buffer to the frame it asks.
        case DYE_MSG_TEST_GET:
            *static_cast<uint32_t*>(result) = slot->m_dye;
            *answer = 1;
            return true;
        case GM_DYE_SLOT_MSG_CLEAR:
            // No notification: the window sends this from SetSlot after it has zeroed its own
            // entry.
            slot->SetDye(0);
            *answer = 1;
            return true;
        case FRAME_MSG_DRAG_OVER:
            slot->OnDragOver(*static_cast<const FrameDragMsg*>(param));
            return false;
        case FRAME_MSG_DRAG_TARGET:
            // The drag left the slot.
            if (!param)
                slot->Highlight(false);
            return false;
        case FRAME_MSG_DRAG_DROP:
            slot->OnDrop(*static_cast<const FrameDragMsg*>(param));
            return false;
        case FRAME_MSG_DRAG_END:
            FrameCursorEndDrag();
            return false;
        case UI_MSG_ITEM_REMOVE:
            // {inventory, item, bag slot, slot}: a dye used up or sold leaves its slot.
            if (param && slot->m_dye && static_cast<const uint32_t*>(param)[1] == slot->m_dye) {
                // The field is cleared before Notify, because Notify hands the parent the field's
                // address and would otherwise report the old dye.
                slot->SetDye(0);
                slot->Notify();
            }
            return false;
        default:
            return false;
        }
    }

    void OnCreate(const void* param) override {
        FrameSendMessage(m_frameId, GM_CTL_ITEM_MSG_SET_FLAGS, IDyeWord(DYE_SLOT_IMAGE_FLAGS),
                         nullptr);
        // The window stored this dye in m_dyes before it created the slot, so nothing is notified.
        SetDye(IDyeCreateWord(param));
        FrameSetMouseInputMask(m_frameId, DYE_SLOT_MOUSE, ~0u);
        // Without this subscription a dye that is used up elsewhere would stay in the slot.
        FrameSubscribe(m_frameId, UI_MSG_ITEM_REMOVE);
    }

    // Pressing button 0 on a filled slot lifts the dye out at once. The slot does not take it back
    // when the drag ends, so a dye that no slot accepts leaves the mix.
    void OnMouseDown(const void* param) override {
        const auto* mouse = static_cast<const FrameMouseMsg*>(param);
        if (!mouse || mouse->button != 0 || !m_dye)
            return;
        // A copy is needed because SetDye(0) below clears the member, while the cursor image and
        // the drag still need the id.
        const uint32_t dye = m_dye;
        const FrameId image = FrameCursorBeginDrag(0, GmCtlItemImageProc, nullptr,
                                                   {DYE_DRAG_SIZE, DYE_DRAG_SIZE},
                                                   {DYE_DRAG_SIZE / 2, DYE_DRAG_SIZE / 2});
        // Without a cursor image the drag still goes ahead, just with no picture.
        if (image)
            IDyeSetItemImage(image, dye);
        // The kind tells a dye lifted from a slot from an item out of a bag: slots accept both,
        // the preview only the latter.
        FrameDragBegin(m_frameId, 0, 0, GM_DYE_DRAG_DYE, &dye, sizeof(dye));
        SetDye(0);
        // The window forgets this slot before any drop reaches another one, so a stack of one dye
        // can move from slot to slot without being counted twice.
        Notify();
    }

private:
    // Keeps the field, the picture and the tip in step. It does not notify, so callers that change
    // the dye on their own account call Notify afterwards.
    void SetDye(uint32_t dye) {
        m_dye = dye;
        IDyeSetItemImage(m_frameId, dye);
        // Cleared before the early return, so an emptied slot does not keep the tip of its last
        // dye.
        FrameClearTip(m_frameId);
        if (!dye)
            return;
        TextWordArray words;
        TextEncodeIdTo(&words, DYE_TEXT_TIP_HEAD);
        const uint32_t colors = IDyeColors(dye);
        bool first = true;
        // Walks from the lowest nibble up: 0x32 lists colour 2, the separator, then colour 3. A
        // dye with no known colours gets the head text alone.
        for (uint32_t rest = colors; rest; rest >>= 4) {
            uint32_t color = rest & 0xF;
            // Colours come from the server: past the table the last one stands in.
            if (color >= ITEM_COLORS)
                color = ITEM_COLORS - 1;
            if (!first)
                TextAppendId(&words, DYE_TEXT_TIP_SEPARATOR);
            TextAppendId(&words, ConstItemGetColor(color));
            first = false;
        }
        // The size is in bytes and includes the terminating zero: 5 characters make 12 bytes.
        FrameSetTip(m_frameId, 0, UiTipTextProc, words.Ptr(),
                    uint32_t((StrLen(words.Ptr()) + 1) * sizeof(char16_t)));
        FrameSetTipPlacement(m_frameId, DYE_TIP_OWNER_FLAGS, DYE_TIP_FLAGS, DYE_TIP_OFFSET);
    }

    void Notify() { FrameNotifyParent(m_frameId, GM_DYE_NOTIFY_SLOT, &m_dye, nullptr); }

    static bool Accepts(const FrameDragMsg& drag) {
        if (drag.kind != GM_DYE_DRAG_BAG_ITEM && drag.kind != GM_DYE_DRAG_DYE)
            return false;
        // Nonzero colours mean a dye with its details present, so this one test also refuses
        // ordinary items, unknown items and an empty drag.
        return IDyeColors(IDyeDragItem(drag)) != 0;
    }

    void Highlight(bool on) {
        // The base flag is sent again each time, with or without the highlight bit, so switching
        // the highlight off does not lose it.
        FrameSendMessage(m_frameId, GM_CTL_ITEM_MSG_SET_FLAGS,
                         IDyeWord(DYE_SLOT_IMAGE_FLAGS | (on ? DYE_SLOT_HIGHLIGHT : 0)), nullptr);
    }

    void OnDragOver(const FrameDragMsg& drag) {
        if (!Accepts(drag))
            return;
        // A refused item leaves the accept field untouched and the slot unlit.
        if (drag.acceptOut)
            *drag.acceptOut = GM_DYE_DROP_EFFECT;
        Highlight(true);
    }

    void OnDrop(const FrameDragMsg& drag) {
        // Comes before the check so that a refused drop also ends the highlight.
        Highlight(false);
        if (!Accepts(drag))
            return;
        if (drag.acceptOut)
            *drag.acceptOut = GM_DYE_DROP_EFFECT;
        SetDye(IDyeDragItem(drag));
        // The window may answer by clearing other slots that hold the same stack.
        Notify();
    }

    uint32_t m_dye = 0;
};

// ---------------------------------------------------------------- Preview

class CGmDyePreview final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)result;
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = GmDollProc;
            *query->baseCreateParam = nullptr;
            return false;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto preview = static_cast<CGmDyePreview*>(Ptr(hdr));
        switch (hdr.msgId) {
        case GM_DYE_PREVIEW_MSG_MIX:
            // The mix is the parameter's value itself, packed by IDyeWord; 0 is a valid mix and
            // arrives as a null pointer.
            preview->SetMix(uint32_t(reinterpret_cast<uintptr_t>(param)));
            *answer = 1;
            return true;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drag = *static_cast<const FrameDragMsg*>(param);
            if (Accepts(drag) && drag.acceptOut)
                *drag.acceptOut = GM_DYE_DROP_EFFECT;
            return false;
        }
        case FRAME_MSG_DRAG_DROP: {
            const auto& drag = *static_cast<const FrameDragMsg*>(param);
            if (!Accepts(drag))
                return false;
            if (drag.acceptOut)
                *drag.acceptOut = GM_DYE_DROP_EFFECT;
            // The field is set first because both Show and Notify read it. The window's answer
            // then brings the mix for the new item and draws the doll again.
            preview->m_item = IDyeDragItem(drag);
            preview->Show();
            preview->Notify();
            return false;
        }
        case UI_MSG_ITEM_REMOVE:
            if (param && preview->m_item &&
                static_cast<const uint32_t*>(param)[1] == preview->m_item) {
                // With the item gone, Show no longer skips its slot and can send the character's
                // own equipment there again.
                preview->m_item = 0;
                preview->Show();
                preview->Notify();
            }
            return false;
        default:
            return false;
        }
    }

    void OnCreate(const void* param) override {
        // The mix is still 0 at this point; the window sends the real one from Recompute once its
        // children exist.
        m_item = IDyeCreateWord(param);
        FrameAddClass(m_frameId, UiCtlPanelProc, DYE_PANEL_FLAGS);
        CompositeSummary summary = {};
        CompositeGetSummary(nullptr, &summary);
        FrameSendMessage(m_frameId, DOLL_MSG_SET_APPEARANCE, IDyeWord(summary.appearance),
                         nullptr);
        Show();
        FrameSetMouseInputMask(m_frameId, DYE_PREVIEW_MOUSE, ~0u);
        FrameSubscribe(m_frameId, UI_MSG_ITEM_REMOVE);
    }

private:
    static bool Accepts(const FrameDragMsg& drag) {
        // Tested on hover and again on drop, so an item that stops qualifying in between is
        // refused.
        return drag.kind == GM_DYE_DRAG_BAG_ITEM && GmDyeCanDye(IDyeDragItem(drag));
    }

    void Notify() { FrameNotifyParent(m_frameId, GM_DYE_NOTIFY_PREVIEW, &m_item, nullptr); }

    void SetMix(uint32_t mixed) {
        // Stored before Show, which passes it to the doll as the item's colour.
        m_mixed = mixed;
        Show();
        const uint32_t argb = GmDyeMixBackground(mixed);
        // Splits the word from the top byte down: 0xFF808080 becomes 0xFF, 0x80, 0x80, 0x80.
        const GmDollBackgroundMsg background = {uint8_t(argb >> 24), uint8_t(argb >> 16),
                                                uint8_t(argb >> 8), uint8_t(argb), 0};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_BACKGROUND, &background, nullptr);
    }

    // The own equipment around the item, then the item in the mixed colour, seen close.
    void Show() {
        // One past the last slot stands for no slot. It matches nothing in the loop, and
        // GmDyeViewPreset refuses it, so an unknown item ends in the early return below.
        uint32_t own = ITEM_EQUIP_SLOTS;
        if (m_item) {
            const ItemCliData* data = ItemCliGetData(m_item);
            if (data)
                own = ItemCliItemTypeGetEquipSlot(data->type);
            else
                LogMsg(LOG_ERROR, "GmDyeWnd: the item to dye %u is unknown", m_item);
        }
        // Without a player inventory the worn equipment is left out, and the item to dye is still
        // shown.
        if (ItemCliHasPlayerInventory()) {
            const uint32_t inventory = ItemCliGetPlayerInventoryId();
            const uint32_t visibility = CharCliGetEquipVisibility();
            for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
                // The slot of the item to dye is left for the message after the loop, so worn
                // equipment is not put there first.
                if (m_item && slot == own)
                    continue;
                // Each of the two slots has its own bit: a visibility of 0x20 lets slot 7 through
                // and skips slot 8.
                if ((slot == 7 && !(visibility & DYE_VIS_SLOT_7)) ||
                    (slot == 8 && !(visibility & DYE_VIS_SLOT_8)))
                    continue;
                bool shown = false;
                const uint32_t item = ItemCliInventoryGetEquipped(inventory, slot, &shown);
                // Equipment reported as not shown is sent as item 0, and worn items carry no mix
                // colour.
                const GmDollSlotMsg msg = {slot, shown ? item : 0, 0, 0};
                FrameSendMessage(m_frameId, DOLL_MSG_SET_SLOT, &msg, nullptr);
            }
        }
        // With no item the style and view messages are not sent, so the doll gets no new view.
        if (!m_item)
            return;
        uint32_t preset = 0;
        if (!GmDyeViewPreset(own, &preset)) {
            // The item's type comes from the server: an item no slot takes is not shown.
            LogMsg(LOG_ERROR, "GmDyeWnd: item %u: No valid case for switch variable 'slot' (%u)",
                   m_item, own);
            return;
        }
        // The mix goes only into this slot's message, so only the item to dye is tinted.
        const GmDollSlotMsg msg = {own, m_item, 0, m_mixed};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_SLOT, &msg, nullptr);
        const GmDollStyleMsg style = {1, 1, preset, 0};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_STYLE, &style, nullptr);
        const GmDollViewMsg view = {preset, 0};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_VIEW, &view, nullptr);
    }

    uint32_t m_item = 0;
    uint32_t m_mixed = 0;
};

// ---------------------------------------------------------------- The window

class CGmDye final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)param;
        if (hdr.msgId != DYE_MSG_TEST_GET || !hdr.param || !*hdr.param)
            return false;
        auto dye = static_cast<CGmDye*>(Ptr(hdr));
        // The caller must pass a GmDyeWndState as the result; it is written without a null check.
        GmDyeWndState& state = *static_cast<GmDyeWndState*>(result);
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
            state.dyes[i] = dye->m_dyes[i];
        state.item = dye->m_item;
        state.mixed = dye->m_mixed;
        state.warning = dye->m_warning;
        *answer = 1;
        return true;
    }

    void OnCreate(const void* param) override {
        const auto* create = param ? *static_cast<const GmDyeCreate* const*>(param) : nullptr;
        // The game view's words come from other windows and may name items already gone.
        m_dyes[0] = IDyeKnown(create ? create->dye : 0);
        // Both ids are settled before any child is created, because they are the children's create
        // words and a child does not report its starting item.
        m_item = IDyeKnown(create ? create->item : 0);
        const FrameId id = m_frameId;
        Button(GM_DYE_APPLY, DYE_TEXT_APPLY, u"Apply");
        Button(GM_DYE_CANCEL, DYE_TEXT_CANCEL, u"Cancel");
        static const char16_t* const s_names[GM_DYE_SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
        // Slot codes run consecutively from GM_DYE_SLOT_FIRST; OnNotify subtracts it to get the
        // index back, so no other child may use a code in that range.
        for (uint32_t i = 0; i < GM_DYE_SLOTS; ++i)
            FrameCreate(id, 0, GM_DYE_SLOT_FIRST + int32_t(i), GmDyeSlotProc, IDyeWord(m_dyes[i]),
                        s_names[i]);
        FrameCreate(id, DYE_PREVIEW_STYLE, GM_DYE_PREVIEW, GmDyePreviewProc, IDyeWord(m_item),
                    u"Preview");
        const FrameId warning =
            FrameCreate(id, 0, GM_DYE_WARNING, CtlTextMlProc, nullptr, u"MixWarning");
        FrameSendMessage(warning, CTL_TEXTML_MSG_SET_TEXT_COLOR, &DYE_WARNING_COLOR, nullptr);
        FrameApplyForm(id, u"GmView-Dye");
        FrameSetMaxSize(id, DYE_MAX_SIZE);
        // Comes last because it sends to the preview, the warning text and the Apply button, which
        // must exist by then.
        Recompute();
    }

    void OnNotify(const void* param) override {
        if (!param)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        const int32_t code = note.childCode;
        // Both the child code and the notification id must match, so other notifications from the
        // same child are ignored.
        if (code == GM_DYE_APPLY && note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            // Apply destroys the window, as does the cancel branch, so nothing after either call
            // may touch the members.
            Apply();
        } else if (code == GM_DYE_CANCEL && note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            FrameDestroy(m_frameId);
        } else if (code >= GM_DYE_SLOT_FIRST && code < GM_DYE_SLOT_FIRST + int32_t(GM_DYE_SLOTS) &&
                   note.notifyId == GM_DYE_NOTIFY_SLOT) {
            SetSlot(uint32_t(code - GM_DYE_SLOT_FIRST), IDyeNotifyWord(note));
        } else if (code == GM_DYE_PREVIEW && note.notifyId == GM_DYE_NOTIFY_PREVIEW) {
            m_item = IDyeNotifyWord(note);
            // Recompute sends the mix to the preview, whose SetMix does not notify, so this cannot
            // loop.
            Recompute();
        }
    }

private:
    void Button(int32_t code, uint32_t text, const char16_t* name) {
        const FrameId button = FrameCreate(m_frameId, DYE_BTN_STYLE, code, UiCtlBtnProc, nullptr, name);
        CtlBtnSetCodedText(button, TextEncodeId(text));
    }

    // One stack fills no more slots than it holds dyes.
    void SetSlot(uint32_t slot, uint32_t dye) {
        // A report that changes nothing stops here, without another pass over the mix.
        if (m_dyes[slot] == dye)
            return;
        if (dye) {
            // The quantity is read anew for each change. With a stack of one in slot 0, dropping
            // it into slot 2 returns 1, and slot 0 is cleared.
            const uint32_t emptied =
                GmDyeShareStack(m_dyes, slot, dye, ItemCliGetQuantity(dye));
            for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s) {
                if (!(emptied >> s & 1))
                    continue;
                // Written directly instead of through SetSlot, so the mix is computed once, after
                // the slots have settled.
                m_dyes[s] = 0;
                FrameSendMessage(FrameGetChild(m_frameId, GM_DYE_SLOT_FIRST + int32_t(s)),
                                 GM_DYE_SLOT_MSG_CLEAR, nullptr, nullptr);
            }
        }
        m_dyes[slot] = dye;
        Recompute();
    }

    // Derives the mix, the warning and the state of Apply from m_dyes and m_item. Each change to
    // those two must end here, or the button and the text go stale.
    void Recompute() {
        GmDyeMixState state = {};
        state.item = m_item;
        // An unknown item leaves flags and colour at 0, so the rule against repeating the same
        // colour does not apply to it.
        if (const ItemCliData* data = m_item ? ItemCliGetData(m_item) : nullptr) {
            state.itemFlags = data->flags;
            state.itemColor = data->color;
        }
        // A dye whose colours are not known counts as 0, just like an empty slot.
        for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s)
            state.slotColors[s] = IDyeColors(m_dyes[s]);
        m_mixed = GmDyeMixWord(state.slotColors);
        FrameSendMessage(FrameGetChild(m_frameId, GM_DYE_PREVIEW), GM_DYE_PREVIEW_MSG_MIX,
                         IDyeWord(m_mixed), nullptr);
        m_warning = GmDyeMixWarning(state);
        // Without a warning the line is set to the fixed text, which replaces an earlier warning.
        CtlTextMlSetCodedText(FrameGetChild(m_frameId, GM_DYE_WARNING),
                              TextEncodeId(m_warning ? m_warning : DYE_TEXT_NONE));
        FrameEnable(FrameGetChild(m_frameId, GM_DYE_APPLY), m_warning ? 0 : 1);
    }

    void Apply() {
        ASSERT_MSG(m_item, "m_itemId");
        uint32_t dyes[GM_DYE_SLOTS] = {};
        uint32_t count = 0;
        // Closes the gaps between slots: 0, 9, 0, 4 becomes 9, 4 with a count of 2. A stack used
        // in two slots is listed twice.
        for (uint32_t dye : m_dyes)
            if (dye)
                dyes[count++] = dye;
        // Apply is enabled only with an item and a dye that the item client still knows.
        bool known = ItemCliValidate(m_item);
        // After the first id that fails, the remaining ones are no longer checked.
        for (uint32_t i = 0; i < count; ++i)
            known = known && ItemCliValidate(dyes[i]);
        if (known && count)
            ItemCliDyeItem(m_item, count, dyes);
        else
            LogMsg(LOG_ERROR, "GmDyeWnd: item %u or its dyes went before Apply", m_item);
        // The sound and the closing of the window follow on both branches, whether or not the
        // request was sent.
        if (s_dyeSoundProc) {
            s_dyeSoundProc(GM_DYE_SOUND_APPLY);
        } else {
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(GM_DYE_SOUND_APPLY, path);
            UiSoundPlay(path, false);
        }
        FrameDestroy(m_frameId);
    }

    // The window's copies of what the slots and the preview hold, updated by their notifications.
    uint32_t m_dyes[GM_DYE_SLOTS] = {};
    uint32_t m_item = 0;
    // Results of the last Recompute, kept for the test message; m_warning is 0 when the mix can be
    // applied.
    uint32_t m_mixed = 0;
    uint32_t m_warning = 0;
};

} // namespace

int GmDyeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmDye>(hdr, param, result);
}

int GmDyeSlotProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmDyeSlot>(hdr, param, result);
}

int GmDyePreviewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmDyePreview>(hdr, param, result);
}

GmDyeWndState GmDyeTestGetState(FrameId window) {
    // Zeroed first, so a frame that does not answer yields an empty state.
    GmDyeWndState state = {};
    FrameSendMessage(window, DYE_MSG_TEST_GET, nullptr, &state);
    return state;
}

uint32_t GmDyeSlotTestGetDye(FrameId slot) {
    uint32_t dye = 0;
    FrameSendMessage(slot, DYE_MSG_TEST_GET, nullptr, &dye);
    return dye;
}

void GmDyeTestSetSoundProc(void (*proc)(uint32_t fileId)) {
    // Null brings back the normal playback in Apply.
    s_dyeSoundProc = proc;
}
