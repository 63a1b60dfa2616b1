// The bag control and its item actions.
#include "Kv/Ui/Game/Inventory/InvBag.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Ui/Controls/UiCtlStat.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/Inventory/InvSlot.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrTexture.h"

#include <cmath>
#include <new>

namespace {

// In InvBagComputeGrid the margin widens every grid but adds height only outside the continuous
// style. The inset is the left edge of column 0 and, outside the continuous style, also the gap
// above the first row.
constexpr float INV_BAG_MARGIN = 6, INV_BAG_INSET = 4;
constexpr float INV_BAG_TOP_CONTINUOUS = 2;
constexpr uint32_t INV_BAG_PAINT_FLAG = 0x20;
constexpr Coord2u INV_BAG_BORDER_SIZE = {32, 32};
constexpr uint32_t INV_BAG_BORDER_TEX_OP = 7, INV_BAG_BORDER_LAYER = 5;
constexpr uint32_t INV_BAG_ITEM_FLAG_USE = 0x1000000;
constexpr uint32_t INV_BAG_NAME_FLAGS = 2;
constexpr uint32_t INV_BAG_PREF_RARITY = 88;
constexpr uint32_t INV_BAG_ALL_LAYERS = 0xFFFFFFFF;
// Page indexes from a slot's book notification must be below this, so 0 to 17 pass.
constexpr uint32_t INV_BAG_BOOK_PAGES = 18;
constexpr uint32_t INV_TEXTURE_FLAGS = 4, INV_TEXTURE_FLAGS_DYE = 0x44;
constexpr uint32_t INV_TOOL_ITEM_TYPE = 29;
enum : uint32_t {
    INV_ITEM_TYPE_COMPONENT = 8,
    INV_ITEM_TYPE_DYE = 10,
    INV_ITEM_TYPE_USE_DRAG = 21,
};

// State of one bag frame, reached through the frame's param word from create to destroy. The index
// into items is the slot index, and 0 stands for an empty slot. The slot frames are children whose
// codes are that same index plus INV_BAG_SLOT_CHILD_FIRST, so items and children must be rebuilt
// together when the count changes.
struct InvBagRec {
    uint32_t bagSlot;
    FrameId frame;
    TArray<uint32_t> items{64};
};

const void* IInvBagWord(uint32_t word) {
    return reinterpret_cast<const void*>(uintptr_t(word));
}

// Gives null when the frame has no param word, and also before create has stored the record or
// after destroy has cleared it. InvBagProc sends such messages to the default handler.
InvBagRec* IInvBagGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<InvBagRec*>(*hdr->param) : nullptr;
}

// The bag's items, one per slot; none while there is no player inventory (after a reset).
void IInvBagEnum(InvBagRec* rec) {
    if (ItemCliHasPlayerInventory())
        ItemCliBagEnumItems(rec->bagSlot, &rec->items);
    else
        rec->items.SetCount(0);
}

// Gives 0 when no such child exists. IInvBagRefreshSlot and IInvBagLayout test for that.
FrameId IInvBagSlotFrame(const InvBagRec* rec, uint32_t index) {
    return FrameGetChild(rec->frame, int32_t(index) + INV_BAG_SLOT_CHILD_FIRST);
}

// Pushes the item id and the flags for one slot from rec->items to its frame. The trade mark is
// not part of this: it travels in its own message, from IInvBagMarkOffered and IInvBagMarkItem.
// The index must be below items.Count().
void IInvBagRefreshSlot(const InvBagRec* rec, uint32_t index) {
    const FrameId slot = IInvBagSlotFrame(rec, index);
    if (!slot)
        return;
    const uint32_t item = rec->items[index];
    FrameSendMessage(slot, INV_SLOT_MSG_SET_ITEM, IInvBagWord(item), nullptr);
    const uint32_t flags =
        item && ItemCliGetItemMark(item) ? INV_BAG_SLOT_FLAGS_MARKED : INV_BAG_SLOT_FLAGS;
    FrameSendMessage(slot, INV_SLOT_MSG_SET_FLAGS, IInvBagWord(flags), nullptr);
}

// Marks the slots whose items are already in the player's own trade offer, so that a bag opened or
// rebuilt during a trade shows them. The slot frames must exist before this runs. An offer entry
// with item id 0 is skipped, because it would otherwise match every empty slot.
void IInvBagMarkOffered(const InvBagRec* rec) {
    const TradeCliOfferEntry* offered = nullptr;
    uint32_t count = 0, gold = 0;
    TradeCliGetOwnOffer(&offered, &count, &gold);
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < rec->items.Count(); ++k)
            if (offered[i].itemId && rec->items[k] == offered[i].itemId)
                FrameSendMessage(IInvBagSlotFrame(rec, k), INV_SLOT_MSG_SET_MARK, IInvBagWord(1),
                                 nullptr);
}

void IInvBagCreateSlots(InvBagRec* rec) {
    for (uint32_t i = 0; i < rec->items.Count(); ++i) {
        FrameCreate(rec->frame, 0, int32_t(i) + INV_BAG_SLOT_CHILD_FIRST, InvSlotProc, nullptr,
                    nullptr);
        // The refresh finds the frame by its child code, so it can only follow the FrameCreate for
        // the same index.
        IInvBagRefreshSlot(rec, i);
    }
}

// Runs at creation and again whenever the key map changes. Without a player inventory, or for a
// slot that is not a basic bag slot, the title and hotkey text are left as they were.
void IInvBagSetTitle(const InvBagRec* rec) {
    if (!ItemCliHasPlayerInventory() || !ItemCliIsBasicBagSlot(rec->bagSlot))
        return;
    const uint32_t bagItem = ItemCliGetBagItemId(rec->bagSlot);
    if (const char16_t* name = bagItem ? ItemCliGetName(bagItem, INV_BAG_NAME_FLAGS, 0) : nullptr)
        FrameSetTitle(rec->frame, name);
    // Starting from index 0 and asking once yields a single key, so a command bound to several
    // keys shows just one of them. The command for a bag is the first bag command plus the bag
    // slot.
    uint32_t enumIndex = 0, key = 0;
    if (FrameKeyMapEnum(INV_BAG_KEY_COMMAND_FIRST + rec->bagSlot, &enumIndex, &key))
        FrameSetHotkeyText(rec->frame, ConstKeyGetName(key));
}

// Sums the slot counts of the bags in front of this one. With bags of 20, 5 and 10 slots, bag slot
// 2 gives 25. The continuous grid uses the sum to carry on in the row where the previous bag
// stopped.
uint32_t IInvBagSlotsBefore(uint32_t bagSlot) {
    uint32_t before = 0;
    if (!ItemCliHasPlayerInventory())
        return 0;
    for (uint32_t s = 0; s < bagSlot; ++s)
        before += ItemCliBagGetSlotCount(s);
    return before;
}

// Uses the same grid computation as the measure message, so the positions fit the size reported
// there. The width only matters in the wide style, where it decides the number of columns.
void IInvBagLayout(const FrameMsgHdr* hdr, const InvBagRec* rec, float width) {
    const InvBagGrid grid =
        InvBagComputeGrid(hdr->style, width, rec->items.Count(), IInvBagSlotsBefore(rec->bagSlot));
    for (uint32_t i = 0; i < rec->items.Count(); ++i)
        if (const FrameId slot = IInvBagSlotFrame(rec, i))
            FrameSetRect(slot, InvBagSlotOrigin(grid, i), {INV_SLOT_WIDTH, INV_SLOT_HEIGHT});
}

// Slots for the items already enumerated.
void IInvBagRebuild(InvBagRec* rec) {
    // The old slots go first because the new ones reuse the same child codes. Marks are sent after
    // creation, as they need the frames, and the parent is told last, when the new slots are in
    // place.
    FrameDestroyChildren(rec->frame);
    IInvBagCreateSlots(rec);
    IInvBagMarkOffered(rec);
    FrameInvalidateSize(rec->frame);
    FrameNotifyParent(rec->frame, INV_BAG_NOTIFY_REBUILT, nullptr, nullptr);
}

// Enumerates the bag again; refreshes the slots that hold the item (0: all of them). A
// count that changed meanwhile rebuilds the grid.
void IInvBagReload(InvBagRec* rec, uint32_t item) {
    // IInvBagEnum overwrites rec->items in place, so the old contents are copied first for the
    // comparison below.
    TArray<uint32_t> before(64);
    before.SetCount(rec->items.Count());
    for (uint32_t i = 0; i < rec->items.Count(); ++i)
        before[i] = rec->items[i];
    IInvBagEnum(rec);
    if (rec->items.Count() != before.Count()) {
        IInvBagRebuild(rec);
        return;
    }
    // Both the old and the new contents are checked, so an item that moved updates the slot it
    // left as well as the one it entered. With {7, 0} before and {0, 7} now, a reload for item 7
    // refreshes slots 0 and 1.
    for (uint32_t i = 0; i < rec->items.Count(); ++i)
        if (!item || rec->items[i] == item || before[i] == item)
            IInvBagRefreshSlot(rec, i);
}

void IInvBagCreate(const FrameMsgHdr* hdr, const void* param) {
    FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
    // The record is built in MemAlloc memory, so the destroy message has to run the destructor by
    // hand before MemFree.
    auto* rec = new (MemAlloc(sizeof(InvBagRec), MEM_FLAG_ZERO, __FILE__)) InvBagRec{};
    rec->frame = hdr->frameId;
    // The param points to a pointer whose value is the bag slot number itself. A null param means
    // bag slot 0.
    rec->bagSlot =
        param ? uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param))) : 0;
    ASSERT_MSG(rec->bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    *hdr->param = rec;
    // The enumeration sets the item count that IInvBagCreateSlots loops over, so it has to come
    // first.
    IInvBagEnum(rec);
    IInvBagCreateSlots(rec);
    IInvBagSetTitle(rec);
    FrameSubscribe(hdr->frameId, FRAME_MSG_KEY_MAP_CHANGED);
    // Each of these messages has its case in the second switch of InvBagProc. Keep the list and
    // the cases in step.
    for (uint32_t msg :
         {UI_MSG_ITEM_BAG_COMPACT, UI_MSG_ITEM_BAG_SWAP, UI_MSG_ITEM_BAG_REMOVE,
          UI_MSG_ITEM_BAG_RESIZE, UI_MSG_ITEM_PLACE, UI_MSG_ITEM_REMOVE, UI_MSG_TRADE_ITEM_ADDED,
          UI_MSG_TRADE_ITEM_REMOVED, UI_MSG_ITEM_CHANGE, UI_MSG_PREF_FLAG})
        FrameSubscribe(hdr->frameId, msg);
    IInvBagMarkOffered(rec);
    if (!(hdr->style & INV_BAG_STYLE_NO_TITLE))
        FrameAddClass(hdr->frameId, UiCtlTitledPanelProc, uint32_t(0));
}

// Server words {inventory, item, bag slot, slot}: the slot index is the server's.
void IInvBagOnPlaced(InvBagRec* rec, const uint32_t* words, bool placed) {
    // The message is dropped unless both the bag slot and the inventory match, since other
    // inventories can use the same bag slot numbers.
    if (words[2] != rec->bagSlot || words[0] != ItemCliGetPlayerInventoryId())
        return;
    const uint32_t index = words[3];
    if (index >= rec->items.Count()) {
        LogMsg(LOG_ERROR, "InvBag (bag slot %u, item %u, slot %u): index < m_count", rec->bagSlot,
               words[1], index);
        return;
    }
    // Updates the local copy directly, without enumerating the bag again. A removal writes 0
    // whatever item id the message names.
    rec->items[index] = placed ? words[1] : 0;
    IInvBagRefreshSlot(rec, index);
}

// Item 0 marks nothing, as it would match the empty slots.
void IInvBagMarkItem(const InvBagRec* rec, uint32_t item, uint32_t mark) {
    for (uint32_t i = 0; i < rec->items.Count(); ++i)
        if (item && rec->items[i] == item)
            FrameSendMessage(IInvBagSlotFrame(rec, i), INV_SLOT_MSG_SET_MARK, IInvBagWord(mark),
                             nullptr);
}

void InvBagUseItem(const InvBagRec* rec, uint32_t item);

// The order of the tests decides the action: an item with the use flag is used even if it could be
// equipped, and only an item that is neither is looked at as a bag. An empty slot ends quietly,
// while an item without full data is logged.
void IInvBagDoubleClick(const InvBagRec* rec, uint32_t index) {
    ASSERT_MSG(index < rec->items.Count(), "slot < m_slotItem.Count()");
    if (index >= rec->items.Count())
        return;
    const uint32_t item = rec->items[index];
    const ItemCliData* data = item ? ItemCliGetData(item) : nullptr;
    if (!data || !ItemCliIsDetailed(item)) {
        if (item)
            LogMsg(LOG_ERROR, "InvBag (bag slot %u, slot %u): item %u unknown", rec->bagSlot, index,
                   item);
        return;
    }
    if (data->flags & INV_BAG_ITEM_FLAG_USE) {
        InvBagUseItem(rec, item);
    } else if (ItemCliCanEquip(item)) {
        // The controlled agent is only the default. The first broadcast passes its address as the
        // result, so a listener can put another agent there before the item is used on it.
        AgentId agent = CharCliAgentGetControlled();
        FrameBroadcast(UI_MSG_ITEM_EQUIP_AGENT, nullptr, &agent);
        const GmItemUseOnAgentMsg use = {item, agent};
        FrameBroadcast(UI_MSG_ITEM_USE_ON_AGENT, &use, nullptr);
    } else if (data->type == ITEM_TYPE_BAG) {
        // The slot stays ITEM_BAG_SLOT_NONE for a bag that is not equipped yet, and only then is
        // it equipped. Double-clicking a bag already in use does nothing.
        uint32_t bagSlot = ITEM_BAG_SLOT_NONE, count = 0;
        ItemCliBagItemGetSlot(item, &bagSlot, &count);
        if (bagSlot == ITEM_BAG_SLOT_NONE)
            ItemCliEquipBag(item, uint32_t(-1));
    }
}

void IInvBagOnNotify(const InvBagRec* rec, const FrameNotifyMsg& note) {
    // Child codes below the first slot code do not belong to slots, and subtracting from them
    // would wrap to a huge index.
    if (note.childCode < INV_BAG_SLOT_CHILD_FIRST)
        return;
    const uint32_t index = uint32_t(note.childCode - INV_BAG_SLOT_CHILD_FIRST);
    switch (note.notifyId) {
    case INV_SLOT_NOTIFY_DATA: {
        // The words are {book item, page}. Both are checked before the page is taken out into this
        // bag at the notifying slot.
        const auto* words = static_cast<const uint32_t*>(note.data);
        if (!words || !ItemCliGetData(words[0]) || words[1] >= INV_BAG_BOOK_PAGES) {
            LogMsg(LOG_ERROR, "InvBag (bag slot %u, slot %u): no such book page", rec->bagSlot,
                   index);
            return;
        }
        ItemCliBookRemovePage(words[0], words[1], int32_t(rec->bagSlot), index);
        break;
    }
    case INV_SLOT_NOTIFY_DOUBLE_CLICK:
        IInvBagDoubleClick(rec, index);
        break;
    case INV_SLOT_NOTIFY_MOVE: {
        // The slot that notifies is the destination; the item being moved comes from the message.
        const auto* move = static_cast<const InvSlotMove*>(note.data);
        if (move)
            InvBagRequestMove(move->item, rec->bagSlot, index, move->split);
        break;
    }
    case INV_SLOT_NOTIFY_DRAG_ENDED:
        FrameNotifyParent(rec->frame, INV_BAG_NOTIFY_DRAG_ENDED, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// Adds the border only after a paint that included the flagged layer. Continuous bags get none,
// since they join up with their neighbours as one grid.
void IInvBagOnPaintDone(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) {
    if (!(done.layers & INV_BAG_PAINT_FLAG) || (hdr->style & INV_BAG_STYLE_CONTINUOUS))
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(INV_BAG_BORDER_ART, path);
    FrameContentAddArtBorderThirds(hdr->frameId, done.frame, path, INV_BAG_BORDER_SIZE,
                                   INV_BAG_BORDER_TEX_OP, 0, INV_BAG_BORDER_LAYER, nullptr);
}

// The caller owns the returned handle. Here it is passed on to IInvBagUseMode, which closes it.
HHandle IInvBagTexture(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

// Takes over the texture handle, so callers must not use it afterwards. A null texture is allowed
// and is how the salvage tools enter their mode.
void IInvBagUseMode(FrameId slot, uint32_t kind, HHandle texture) {
    const InvSlotUse use = {kind, texture};
    FrameSendMessage(slot, INV_SLOT_MSG_USE, &use, nullptr);
    // The slot keeps a duplicate of its own.
    if (texture)
        HandleClose(texture);
}

// Either uses the item at once or puts its slot into a use mode, depending on the item type. An
// item that is not in this bag, or has no data, does nothing.
void InvBagUseItem(const InvBagRec* rec, uint32_t item) {
    FrameId slot = 0;
    // Searches from the last slot down. The decrement inside the test lets the unsigned index
    // reach 0 without wrapping, and an empty bag skips the loop.
    for (uint32_t i = rec->items.Count(); i-- > 0;) {
        if (item && rec->items[i] == item) {
            slot = IInvBagSlotFrame(rec, i);
            break;
        }
    }
    const ItemCliData* data = ItemCliGetData(item);
    if (!slot || !data)
        return;
    switch (data->type) {
    case INV_ITEM_TYPE_COMPONENT:
        IInvBagUseMode(slot, INV_DRAG_COMPONENT,
                       IInvBagTexture(INV_USE_TEXTURE_COMPONENT, INV_TEXTURE_FLAGS));
        break;
    // These types go straight to ItemCliUseItem and never enter a use mode on the slot.
    case 9:
    case 31:
    case 33:
    case 34:
    case 43:
        ItemCliUseItem(item);
        break;
    case INV_ITEM_TYPE_DYE: {
        HHandle texture = IInvBagTexture(INV_USE_TEXTURE_DYE, INV_TEXTURE_FLAGS_DYE);
        // The tint has to be applied before IInvBagUseMode, which closes this handle. An identity
        // colour leaves the texture as loaded.
        if (texture && !ConstItemColorIsIdentity(data->color, data->colorFlags)) {
            ConstColorShift shift = {};
            ConstItemColorDecode(data->color, data->colorFlags, 0, &shift);
            GrTextureAdjust(texture, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                            shift.lightness);
        }
        IInvBagUseMode(slot, INV_DRAG_DYE, texture);
        InvGetCalls().playSound(INV_SOUND_DYE_PICK);
        break;
    }
    case INV_ITEM_TYPE_USE_DRAG:
        IInvBagUseMode(slot, INV_DRAG_USE, IInvBagTexture(INV_USE_TEXTURE_DYE, INV_TEXTURE_FLAGS));
        break;
    case INV_TOOL_ITEM_TYPE: {
        // An item whose details have not arrived counts as a tool without a kind and ends in the
        // error case below.
        const uint32_t tool =
            ItemCliIsDetailed(item) ? ItemCliGetModifier606(item) : ITEM_MODIFIER_NONE_606;
        switch (tool) {
        case 1:
            IInvBagUseMode(slot, INV_DRAG_KIT,
                           IInvBagTexture(INV_USE_TEXTURE_KIT, INV_TEXTURE_FLAGS));
            break;
        case 2:
        case 3:
        case 6:
            IInvBagUseMode(slot, INV_DRAG_SALVAGE, nullptr);
            break;
        case 7:
            ItemCliUseItem(item);
            break;
        case ITEM_MODIFIER_NONE_606:
            // A tool the server sent without its kind: nothing to do with it.
            LogMsg(LOG_ERROR, "InvBagUseItem (item %u): itemTool != ITEM_TOOLS", item);
            // Returns instead of breaking so that the pick sound after the switch is not played.
            return;
        default:
            IInvBagUseMode(slot, INV_DRAG_KIT,
                           IInvBagTexture(INV_USE_TEXTURE_COMPONENT, INV_TEXTURE_FLAGS));
            break;
        }
        InvGetCalls().playSound(INV_SOUND_TOOL_PICK);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Works out columns, size and starting cell for one bag. In the continuous style the bag first
// fills the row its predecessor left open. Taking 5 columns, 23 slots before and 10 slots here:
// start is 3, skip is 2, and the remaining 8 slots need 2 rows of height. The shared row adds no
// height, because it lies in the previous bag's area.
InvBagGrid InvBagComputeGrid(uint32_t style, float availWidth, uint32_t slotCount,
                             uint32_t slotsBefore) {
    InvBagGrid grid = {};
    grid.columns = INV_BAG_COLUMNS;
    if (style & INV_BAG_STYLE_WIDE) {
        const float fit = std::floor(availWidth / INV_BAG_PITCH_X);
        // Compared as a float before the cast, so a width too small, zero or negative keeps the
        // default column count and is never converted to unsigned.
        if (fit >= float(INV_BAG_COLUMNS))
            grid.columns = uint32_t(fit);
    }
    const bool continuous = (style & INV_BAG_STYLE_CONTINUOUS) != 0;
    grid.start = continuous ? slotsBefore % grid.columns : 0;
    const uint32_t skip = continuous && grid.start ? grid.columns - grid.start : 0;
    grid.width = float(grid.columns) * INV_BAG_PITCH_X + INV_BAG_MARGIN;
    // Signed, because the open row may have more room than the bag has slots: 1 slot with skip 2
    // gives -1, which would wrap as unsigned.
    const int64_t remaining = int64_t(slotCount) - int64_t(skip);
    if (remaining < 1) {
        // No row of its own is needed, either because the bag is empty or because it fits in the
        // shared row. The frame still gets a height of 1.
        grid.height = 1;
    } else {
        // Rounds up: 8 slots in 5 columns give (8 + 4) / 5 = 2 rows.
        const int64_t rows = (remaining + grid.columns - 1) / grid.columns;
        grid.height = INV_BAG_PITCH_Y * float(rows) + (continuous ? 0 : INV_BAG_MARGIN);
    }
    grid.top = !continuous ? INV_BAG_INSET : grid.start == 0 ? INV_BAG_TOP_CONTINUOUS : 0;
    return grid;
}

// y falls as the row number grows, so the first row is at the top. With start 3 and 5 columns,
// index 0 is cell 3 (row 0, column 3) and index 2 is cell 5 (row 1, column 0).
Coord2f InvBagSlotOrigin(const InvBagGrid& grid, uint32_t index) {
    const uint32_t cell = grid.start + index;
    const uint32_t row = cell / grid.columns, column = cell % grid.columns;
    // With a non-zero start, row 0 sits at the full grid height, just above this frame and level
    // with the previous bag's last row. Only a bag that starts its own row drops by a slot height
    // to stay inside the frame.
    const float firstRowY = grid.height - grid.top - (grid.start == 0 ? INV_SLOT_HEIGHT : 0);
    return {float(column) * INV_BAG_PITCH_X + INV_BAG_INSET,
            firstRowY - float(row) * INV_BAG_PITCH_Y};
}

// Only broadcasts the request; rec->items changes later, when place and remove messages come in.
// The split word is reduced to 0 or 1, and a quantity below 2 gives 0 because there is nothing to
// divide.
void InvBagRequestMove(uint32_t item, uint32_t bagSlot, uint32_t slot, uint32_t split) {
    const GmItemMoveMsg move = {item, bagSlot, slot,
                                split && ItemCliGetQuantity(item) >= 2 ? 1u : 0u};
    FrameBroadcast(UI_MSG_ITEM_MOVE, &move, nullptr);
}

// Create and destroy are handled before the record is needed. Then come the frame messages, where
// a break still passes the message on to the default handler and a return of 1 ends it, and last
// the subscribed client messages.
int InvBagProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    InvBagRec* rec = IInvBagGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IInvBagCreate(hdr, param);
        return 1;
    case FRAME_MSG_DESTROY:
        if (rec) {
            // The destructor releases the item array before the block itself is freed. The param
            // word is then cleared, so a later message finds no record.
            rec->~InvBagRec();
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
    case FRAME_MSG_PAINT_DONE:
        IInvBagOnPaintDone(hdr, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        const InvBagGrid grid = InvBagComputeGrid(
            hdr->style, measure.availWidth, rec->items.Count(), IInvBagSlotsBefore(rec->bagSlot));
        if (measure.desired)
            *measure.desired = {grid.width, grid.height};
        return 1;
    }
    case FRAME_MSG_RESIZED:
        IInvBagLayout(hdr, rec, static_cast<const FrameResizedMsg*>(param)->clientWidth);
        break;
    case FRAME_MSG_NOTIFY:
        IInvBagOnNotify(rec, *static_cast<const FrameNotifyMsg*>(param));
        return 1;
    case FRAME_MSG_KEY_MAP_CHANGED:
        IInvBagSetTitle(rec);
        break;
    case INV_BAG_MSG_MOVE_IN: {
        // The words are {item, split}. The bag is the target, not a particular slot, hence
        // GM_ITEM_SLOT_ANY.
        const auto* words = static_cast<const uint32_t*>(param);
        if (words)
            InvBagRequestMove(words[0], rec->bagSlot, GM_ITEM_SLOT_ANY, words[1]);
        return 1;
    }
    default:
        break;
    }
    // Past this point param is non-null, so the cases can read their words without testing it.
    if (hdr->msgId < UI_MSG || !param)
        return FrameDefProc(hdr, param, result);
    const auto* words = static_cast<const uint32_t*>(param);
    switch (hdr->msgId) {
    case UI_MSG_ITEM_PLACE:
        IInvBagOnPlaced(rec, words, true);
        break;
    case UI_MSG_ITEM_REMOVE:
        IInvBagOnPlaced(rec, words, false);
        break;
    case UI_MSG_ITEM_BAG_COMPACT:
        if (words[1] == rec->bagSlot)
            IInvBagReload(rec, 0);
        break;
    case UI_MSG_ITEM_CHANGE:
        // Item 0 is filtered out because IInvBagReload would take it as a request to refresh the
        // whole bag.
        if (words[0])
            IInvBagReload(rec, words[0]);
        break;
    case UI_MSG_ITEM_BAG_RESIZE:
        if (words[1] == rec->bagSlot) {
            // Rebuilds without comparing counts, unlike IInvBagReload.
            IInvBagEnum(rec);
            IInvBagRebuild(rec);
        }
        break;
    case UI_MSG_ITEM_BAG_SWAP:
        if (words[1] == rec->bagSlot || words[2] == rec->bagSlot) {
            // Destroying the frame ends with the record being freed, so return at once and touch
            // neither rec nor the frame again.
            FrameDestroy(hdr->frameId);
            return 1;
        }
        break;
    case UI_MSG_ITEM_BAG_REMOVE:
        if (words[1] == rec->bagSlot) {
            FrameDestroy(hdr->frameId);
            return 1;
        }
        break;
    case UI_MSG_TRADE_ITEM_ADDED:
    case UI_MSG_TRADE_ITEM_REMOVED:
        IInvBagMarkItem(rec, words[0], hdr->msgId == UI_MSG_TRADE_ITEM_ADDED ? 1 : 0);
        break;
    case UI_MSG_PREF_FLAG:
        // Only the drawn layers of the slots are cleared; their items, flags and marks are not
        // sent again.
        if (static_cast<const PrefMsg*>(param)->pref == INV_BAG_PREF_RARITY)
            for (uint32_t i = 0; i < rec->items.Count(); ++i)
                if (const FrameId slot = IInvBagSlotFrame(rec, i))
                    FrameContentClearLayers(slot, INV_BAG_ALL_LAYERS);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
