// The bags bar.
#include "Kv/Ui/Game/Inventory/InvBags.h"

#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/Inventory/InvBag.h"
#include "Kv/Ui/Game/Inventory/InvSlot.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Text/Text.h"

#include <new>

namespace {

// Runs the row of bag icons and the trash can as two frame procedures. The bar's record holds the
// bag item of each position: creation fills it from the item client, later item messages update
// it, and changes are pushed to the child slot whose child number equals the position. Clicks and
// drag hovers are mapped to a bag slot and passed to the parent, while drops go through
// InvBagsDropOnBag, which picks the request to make. The trash keeps no such record: a drop opens
// a confirmation box carrying the item id, which is looked up again on acceptance.
const uint32_t s_bagMap[INV_BAGS_POSITIONS] = {0, 1, 2, 3, 4};
// Image numbers for the slots' background list, one per position, used while that position's bag
// is not the open one. The open one gets INV_BAGS_BACKGROUND_SELECTED instead.
const uint32_t s_invBagsBackground[INV_BAGS_POSITIONS] = {10, 12, 11, 11, 12};
const char16_t* const s_invBagsSlotName[INV_BAGS_POSITIONS] = {u"Slot1", u"Slot2", u"Slot3",
                                                               u"Slot4", u"Slot5"};

// Allocated in IInvBagsCreate, reached through the frame's param word and freed on
// FRAME_MSG_DESTROY. bagItem is indexed by position, not by bag slot, and 0 means that no bag is
// placed there.
struct InvBagsRec {
    uint32_t bagItem[INV_BAGS_POSITIONS];
    FrameId frame;
};

// Messages with a single number carry it in the pointer itself, so the receiver must convert it
// back and must not dereference it.
const void* IInvBagsWord(uint32_t word) {
    return reinterpret_cast<const void*>(uintptr_t(word));
}

// Null until creation has stored the record and again after destruction, which is why InvBagsProc
// tests it before handling other messages.
InvBagsRec* IInvBagsGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<InvBagsRec*>(*hdr->param) : nullptr;
}

// The position of a bag slot; INV_BAGS_POSITIONS for a slot the bar does not show.
uint32_t IInvBagsPosition(uint32_t bagSlot) {
    for (uint32_t i = 0; i < INV_BAGS_POSITIONS; ++i)
        if (s_bagMap[i] == bagSlot)
            return i;
    // One past the last position, so callers must compare the result with INV_BAGS_POSITIONS
    // before indexing bagItem.
    return INV_BAGS_POSITIONS;
}

// Pushes the stored bag item to the slot control; the caller updates bagItem first. A missing
// child is skipped, and the record still holds the right item.
void IInvBagsRefresh(const InvBagsRec* rec, uint32_t position) {
    const FrameId slot = FrameGetChild(rec->frame, int32_t(position));
    if (!slot)
        return;
    FrameSendMessage(slot, INV_SLOT_MSG_SET_ITEM, IInvBagsWord(rec->bagItem[position]), nullptr);
    FrameSendMessage(slot, INV_SLOT_MSG_SET_FLAGS, IInvBagsWord(INV_BAGS_SLOT_FLAGS), nullptr);
}

// Reads the whole key map again and sends each slot its label, at creation and after each key map
// change. A position without a key is sent 0, which replaces a label it had before.
void IInvBagsSetKeys(const InvBagsRec* rec) {
    uint32_t keyMap[FRAME_KEYS] = {};
    FrameKeyMapGet(FRAME_KEYS, keyMap);
    uint32_t keys[INV_BAGS_POSITIONS] = {};
    InvBagsKeyLabels(keyMap, keys);
    for (uint32_t i = 0; i < INV_BAGS_POSITIONS; ++i)
        if (const FrameId slot = FrameGetChild(rec->frame, int32_t(i)))
            FrameSendMessage(slot, INV_SLOT_MSG_SET_KEY, IInvBagsWord(keys[i]), nullptr);
}

// The record is stored in the frame before the children are made, and the children exist before
// the loop that sends them items and backgrounds, because those messages find their slot by child
// number.
void IInvBagsCreate(const FrameMsgHdr* hdr) {
    FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
    auto* rec = new (MemAlloc(sizeof(InvBagsRec), MEM_FLAG_ZERO, __FILE__)) InvBagsRec{};
    rec->frame = hdr->frameId;
    *hdr->param = rec;
    // The child number is the position, and IInvBagsOnNotify relies on this to turn a
    // notification's childCode back into a position.
    for (uint32_t i = 0; i < INV_BAGS_POSITIONS; ++i)
        FrameCreate(hdr->frameId, 0, int32_t(i), InvSlotProc, nullptr, s_invBagsSlotName[i]);
    FrameCreate(hdr->frameId, 0, INV_BAGS_TRASH_CHILD, InvTrashProc, nullptr, u"Trash");
    FrameApplyForm(hdr->frameId, u"Inventory-Bags");
    for (uint32_t i = 0; i < INV_BAGS_POSITIONS; ++i) {
        // Without a player inventory the bar starts empty; UI_MSG_ITEM_BAG_ADD fills the positions
        // later.
        rec->bagItem[i] = ItemCliHasPlayerInventory() ? ItemCliGetBagItemId(s_bagMap[i]) : 0;
        IInvBagsRefresh(rec, i);
        if (const FrameId slot = FrameGetChild(hdr->frameId, int32_t(i)))
            FrameSendMessage(slot, INV_SLOT_MSG_SET_BACKGROUND,
                             IInvBagsWord(s_invBagsBackground[i]), nullptr);
    }
    IInvBagsSetKeys(rec);
    // These are the messages that change what the bar shows: the first three alter bagItem, the
    // last alters the key labels.
    for (uint32_t msg : {UI_MSG_ITEM_BAG_ADD, UI_MSG_ITEM_BAG_SWAP, UI_MSG_ITEM_BAG_REMOVE,
                         uint32_t(FRAME_MSG_KEY_MAP_CHANGED)})
        FrameSubscribe(hdr->frameId, msg);
}

void IInvBagsOnNotify(const InvBagsRec* rec, const FrameNotifyMsg& note) {
    // The trash is child 5, equal to INV_BAGS_POSITIONS, so its notifications stop here. The sign
    // is tested first because the cast would turn a negative code into a large number.
    if (note.childCode < 0 || uint32_t(note.childCode) >= INV_BAGS_POSITIONS)
        return;
    const uint32_t position = uint32_t(note.childCode);
    ASSERT_MSG(position < INV_BAGS_POSITIONS, "bagIndex < arrsize(s_bagMap)");
    const uint32_t bagSlot = s_bagMap[position];
    switch (note.notifyId) {
    case INV_SLOT_NOTIFY_CLICK:
        // The data points to a local variable, so the parent has to read the bag slot during the
        // call and must not keep the pointer.
        FrameNotifyParent(rec->frame, INV_BAGS_NOTIFY_OPEN, &bagSlot, nullptr);
        break;
    case INV_SLOT_NOTIFY_HOVER:
        FrameNotifyParent(rec->frame, INV_BAGS_NOTIFY_HOVER_OPEN, &bagSlot, nullptr);
        break;
    case INV_SLOT_NOTIFY_MOVE:
        // The slot reports only the item and the split flag; the bag now at this position is added
        // from the record so that the drop can tell an empty position from an occupied one.
        if (const auto* move = static_cast<const InvSlotMove*>(note.data))
            InvBagsDropOnBag(position, rec->bagItem[position], move->item, move->split);
        break;
    default:
        break;
    }
}

// Item-client words; only the player's basic bags concern the bar.
void IInvBagsOnUiMsg(InvBagsRec* rec, uint32_t msgId, const uint32_t* words) {
    // The first word is the inventory id. Bags of other inventories use the same bag slot numbers
    // and would otherwise overwrite the player's icons.
    if (words[0] != ItemCliGetPlayerInventoryId())
        return;
    switch (msgId) {
    case UI_MSG_ITEM_BAG_ADD: {
        // For an added bag the words are {inventory, bag slot, bag item}. A bag slot outside the
        // bar gives INV_BAGS_POSITIONS and is ignored.
        const uint32_t position = IInvBagsPosition(words[1]);
        if (position < INV_BAGS_POSITIONS) {
            rec->bagItem[position] = words[2];
            IInvBagsRefresh(rec, position);
        }
        break;
    }
    case UI_MSG_ITEM_BAG_SWAP: {
        const uint32_t a = IInvBagsPosition(words[1]), b = IInvBagsPosition(words[2]);
        // Both bag slots must be on the bar, since a swap takes both items from the record. An
        // empty side works too: with items {7, 0} the result is {0, 7}.
        if (a < INV_BAGS_POSITIONS && b < INV_BAGS_POSITIONS) {
            const uint32_t item = rec->bagItem[a];
            rec->bagItem[a] = rec->bagItem[b];
            rec->bagItem[b] = item;
            IInvBagsRefresh(rec, a);
            IInvBagsRefresh(rec, b);
        }
        break;
    }
    case UI_MSG_ITEM_BAG_REMOVE: {
        const uint32_t position = IInvBagsPosition(words[1]);
        if (position < INV_BAGS_POSITIONS) {
            rec->bagItem[position] = 0;
            IInvBagsRefresh(rec, position);
        }
        break;
    }
    default:
        break;
    }
}

// ----- Trash

void IInvTrashConfirm(FrameId trash, uint32_t item) {
    const ItemCliData* data = ItemCliGetData(item);
    if (!data) {
        LogMsg(LOG_ERROR, "InvTrash (item %u): item gone before the drop", item);
        return;
    }
    // The box has a fixed child number, so a second drop replaces the open question and the stored
    // item id matches the text on display.
    if (const FrameId old = FrameGetChild(trash, INV_TRASH_BOX_CHILD))
        FrameDestroy(old);
    const char16_t* name = ItemCliGetName(item, 0xFF, 0);
    const TextParam params[] = {TextParamText(10, name ? name : u""), TEXT_PARAM_END};
    TextWordArray words;
    // The box receives the address of coded, so both coded and words have to stay alive until
    // FrameCreate returns.
    const char16_t* coded = TextEncodeIdParamsTo(&words, INV_TRASH_TEXT, params);
    const FrameId box = FrameCreate(trash, INV_TRASH_BOX_STYLE, INV_TRASH_BOX_CHILD,
                                    UiCtlDlgFrameProc, &coded, nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, uint32_t(0));
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncodeId(INV_TRASH_TEXT_YES), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncodeId(INV_TRASH_TEXT_NO), nullptr);
    FrameSetUserData(box, item);
}

// Ordinary items are accepted when the item client knows them. A bag must also be empty and must
// not be the one in bag slot 0; an empty bag placed in slot 2 is accepted, while the same bag
// holding one item is refused.
uint32_t IInvTrashAccept(const FrameDragMsg& drag) {
    const uint32_t item = drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
    if (!item || !ItemCliGetData(item))
        return 0;
    if (drag.kind == INV_DRAG_ITEM)
        return INV_ACCEPT_TRASH;
    if (drag.kind != INV_DRAG_BAG)
        return 0;
    uint32_t bagSlot = ITEM_BAG_SLOT_NONE, count = 0;
    ItemCliBagItemGetSlot(item, &bagSlot, &count);
    return count == 0 && bagSlot != 0 ? uint32_t(INV_ACCEPT_TRASH) : 0u;
}

} // namespace

uint32_t InvBagsSlotOfPosition(uint32_t position) {
    ASSERT_MSG(position < INV_BAGS_POSITIONS, "bagIndex < arrsize(s_bagMap)");
    // The index is checked again after the assertion, so a bad position reads entry 0 instead of
    // memory past the table.
    return s_bagMap[position < INV_BAGS_POSITIONS ? position : 0];
}

// The position must be below INV_BAGS_POSITIONS, as it is not checked here. An openBagSlot that
// matches no entry leaves the position with its ordinary background.
uint32_t InvBagsBackground(uint32_t position, uint32_t openBagSlot) {
    return s_bagMap[position] == openBagSlot ? INV_BAGS_BACKGROUND_SELECTED
                                             : s_invBagsBackground[position];
}

// Inverts the key map, which gives a command for each key, into a key for each bag. When several
// keys share a command, the lowest key index wins. Positions without a key command, such as
// position 4, stay 0.
void InvBagsKeyLabels(const uint32_t* keyMap, uint32_t out[INV_BAGS_POSITIONS]) {
    bool found[INV_BAGS_KEY_COMMANDS] = {};
    for (uint32_t i = 0; i < INV_BAGS_POSITIONS; ++i)
        out[i] = 0;
    for (uint32_t key = 0; key < FRAME_KEYS; ++key) {
        // Unsigned subtraction sends commands below the first bag command far above the range, so
        // one comparison rejects both sides. With keyMap[30] == 180 the command is 2 and out[2]
        // becomes 30; a value of 177 wraps round and is skipped.
        const uint32_t command = keyMap[key] - INV_BAG_KEY_COMMAND_FIRST;
        if (command < INV_BAGS_KEY_COMMANDS && !found[command]) {
            found[command] = true;
            out[command] = key;
        }
    }
}

// Chooses between moving a placed bag, storing it in another bag, placing a loose bag, taking off
// a worn item and an ordinary move. A target of 0 means the position has no bag.
void InvBagsDropOnBag(uint32_t position, uint32_t target, uint32_t item, uint32_t split) {
    ASSERT_MSG(position < INV_BAGS_POSITIONS, "bagIndex < arrsize(s_bagMap)");
    const ItemCliData* data = ItemCliGetData(item);
    if (!data) {
        LogMsg(LOG_ERROR, "InvBagsDropOnBag (position %u, item %u): item gone", position, item);
        return;
    }
    if (data->type == ITEM_TYPE_BAG) {
        uint32_t bagSlot = ITEM_BAG_SLOT_NONE, count = 0;
        ItemCliBagItemGetSlot(item, &bagSlot, &count);
        if (bagSlot != ITEM_BAG_SLOT_NONE) {
            // A placed bag that holds items, or is dropped on an empty position, is moved as a
            // bag. An empty placed bag dropped on an occupied position goes inside that bag as an
            // item.
            if (count || !target)
                ItemCliMoveBag(int32_t(bagSlot), int32_t(position));
            else
                ItemCliMoveBagItem(item, s_bagMap[position], GM_ITEM_SLOT_ANY);
            return;
        }
        if (count) {
            // The client's copy says a loose bag holds items: nothing sensible to ask for.
            LogMsg(LOG_ERROR, "InvBagsDropOnBag (item %u): isEmpty", item);
            return;
        }
        // A loose empty bag is placed when the position is free. With a bag already there it falls
        // through to the ordinary move at the end and is stored inside.
        if (!target) {
            ItemCliEquipBag(item, position);
            return;
        }
    } else if (ItemCliIsDetailed(item)) {
        const uint32_t equipSlot = ItemCliGetEquipSlot(item);
        // ITEM_EQUIP_SLOTS means the item is not worn. A worn item leaves through its wearer's
        // equip request, and the split flag plays no part in that.
        if (equipSlot != ITEM_EQUIP_SLOTS) {
            const AgentId agent = GmItemInventoryToAgent(ItemCliGetInventoryId(item));
            if (!agent) {
                LogMsg(LOG_ERROR, "InvBagsDropOnBag (item %u): no agent wears it", item);
                return;
            }
            GmItemAgentEquip(agent, equipSlot, int32_t(s_bagMap[position]), GM_ITEM_SLOT_ANY);
            return;
        }
    }
    InvBagRequestMove(item, s_bagMap[position], GM_ITEM_SLOT_ANY, split);
}

int InvBagsProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    InvBagsRec* rec = IInvBagsGet(hdr);
    // Creation and destruction are handled first because they must work without a record; the
    // second switch may rely on rec being set.
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IInvBagsCreate(hdr);
        return 1;
    case FRAME_MSG_DESTROY:
        if (rec) {
            MemFree(rec);
            *hdr->param = nullptr;
        }
        return 1;
    default:
        break;
    }
    if (!rec)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case INV_BAGS_MSG_SELECT: {
        // The parameter is the bag slot itself. All five backgrounds are sent again, so the
        // previously selected icon returns to its own one without being remembered.
        const uint32_t open = uint32_t(reinterpret_cast<uintptr_t>(param));
        for (uint32_t i = 0; i < INV_BAGS_POSITIONS; ++i)
            if (const FrameId slot = FrameGetChild(rec->frame, int32_t(i)))
                FrameSendMessage(slot, INV_SLOT_MSG_SET_BACKGROUND,
                                 IInvBagsWord(InvBagsBackground(i, open)), nullptr);
        return 1;
    }
    case FRAME_MSG_NOTIFY:
        IInvBagsOnNotify(rec, *static_cast<const FrameNotifyMsg*>(param));
        return 1;
    case FRAME_MSG_KEY_MAP_CHANGED:
        IInvBagsSetKeys(rec);
        // The key map and item messages leave by break, so FrameDefProc sees them as well after
        // the bar has updated itself.
        break;
    case UI_MSG_ITEM_BAG_ADD:
    case UI_MSG_ITEM_BAG_SWAP:
    case UI_MSG_ITEM_BAG_REMOVE:
        if (param)
            IInvBagsOnUiMsg(rec, hdr->msgId, static_cast<const uint32_t*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int InvTrashProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = reinterpret_cast<void*>(uintptr_t(hdr->frameId));
        FrameSetMouseInputMask(hdr->frameId, FRAME_MOUSE_MASK_DROP, 0);
        return 1;
    case FRAME_MSG_DESTROY:
        *hdr->param = nullptr;
        return 1;
    case FRAME_MSG_PAINT_DONE: {
        const auto* done = static_cast<const FramePaintDoneMsg*>(param);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(INV_TRASH_ART, path);
        FrameContentAddArt(hdr->frameId, done->frame, path, {32, 32}, {0, 0}, {32, 32}, 7, 0, 0,
                           nullptr);
        break;
    }
    case FRAME_MSG_DRAG_OVER: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        if (drag && drag->acceptOut)
            *drag->acceptOut = IInvTrashAccept(*drag);
        return 1;
    }
    case FRAME_MSG_DRAG_DROP: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        if (drag && drag->data && (drag->kind == INV_DRAG_ITEM || drag->kind == INV_DRAG_BAG))
            IInvTrashConfirm(hdr->frameId, *static_cast<const uint32_t*>(drag->data));
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* note = static_cast<const FrameNotifyMsg*>(param);
        // Button 5 is the one labelled INV_TRASH_TEXT_YES. Other notifications go to FrameDefProc
        // and trash nothing.
        if (note->childCode == INV_TRASH_BOX_CHILD && note->notifyId == DLG_MSG_NOTIFY_BTN5) {
            const uint32_t item = uint32_t(FrameGetUserData(note->frameId));
            // The item may have gone while the question was open, so it is looked up again before
            // the request.
            if (ItemCliGetData(item))
                ItemCliTrashItem(item);
            else
                LogMsg(LOG_ERROR, "InvTrash (item %u): item gone before the confirmation", item);
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
