// The inventory item slot.
#include "Kv/Ui/Game/Inventory/InvSlot.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/Controls/GmCtlItemImage.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/Style/GmDye.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiIcon.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <new>

namespace {

// Implements one item slot as a frame procedure with a record per frame. Messages set the item,
// flags, background and mark, and each visible change is turned into display bits for the item
// image class on the same frame. Pressing and moving starts a drag from the slot. For a drag over
// it, the slot gathers facts, decides an accept value and keeps a move candidate for the hover
// timer. Drops either notify the parent or request the upgrade, dye, kit or salvage action
// directly. All slots share one background image list, made with the first and closed with the
// last.
constexpr uint32_t INV_SLOT_MOUSE_PRESSED = 0x1;
// Stays set until IInvSlotEndDrag, past the release of the button, so the release that ends a drag
// is not taken for a click.
constexpr uint32_t INV_SLOT_MOUSE_DRAGGING = 0x2;
// Compared with the squared distance to avoid a square root; a drag starts 3 units from the press
// point.
constexpr float INV_SLOT_DRAG_DISTANCE_SQ = 9;
constexpr float INV_SLOT_HOVER_SECONDS = 0.5f;
constexpr uint32_t INV_SLOT_HOVER_TIMER = 0;
constexpr uint32_t INV_SLOT_GAMEPAD_FLAGS = 8;
constexpr uint32_t INV_SLOT_BACKGROUND_LAYER = 0;
constexpr uint32_t INV_SLOT_BAG_SLOT_EQUIP_PACK = 4;
constexpr uint32_t INV_SLOT_APPEARANCE_FIELD = 6;
constexpr uint32_t INV_SLOT_MODIFIER_SPLIT = 0x4;
constexpr Coord2u INV_SLOT_HAND_HOT_SPOT = {7, 14};
// The shared background list: format, material word, flags, image and art sizes.
constexpr uint32_t INV_SLOT_LIST_FORMAT = 19, INV_SLOT_LIST_WORD = 7, INV_SLOT_LIST_FLAGS = 0;
constexpr Coord2u INV_SLOT_LIST_IMAGE = {52, 64};
// At 52 by 64 for each image, the art holds 260 / 52 = 5 columns and 256 / 64 = 4 rows.
constexpr Coord2u INV_SLOT_LIST_ART = {260, 256};
// Display bits of the item icon.
constexpr uint32_t INV_DISPLAY_COUNT = 0x20, INV_DISPLAY_MARK_1 = 0x40, INV_DISPLAY_MARK_2 = 0x80;
constexpr uint32_t INV_DISPLAY_WEAPON = 0x100, INV_DISPLAY_HOVER = 0x800,
                   INV_DISPLAY_GHOST = 0x1000;
// These values share bits and describe one state between them, so InvSlotDisplayFlags adds at most
// one of the three.
constexpr uint32_t INV_DISPLAY_DIMMED = 0x6, INV_DISPLAY_FRAMED = 0x3, INV_DISPLAY_EMPTY = 0x1;
// The two backgrounds that are drawn even when the slot holds an item.
constexpr uint32_t INV_BACKGROUND_FRAMED_1 = 13, INV_BACKGROUND_FRAMED_2 = 16;
// Salvage rule.
constexpr uint32_t INV_SALVAGE_NEVER_FLAG = 0x10000000;
// The salvage masks with several bits are tested for a shared bit, so one matching flag is enough.
constexpr uint32_t INV_SALVAGE_NOT_WHOLE_FLAGS = 0x1100;
constexpr uint32_t INV_SALVAGE_REFUSE_FLAG = 0x800000;
constexpr uint32_t INV_SALVAGE_PARTS_FLAGS = 0x4110000;
constexpr uint32_t INV_SALVAGE_RARE_FLAGS = 0x420000;
constexpr uint32_t INV_KIT_WHOLE = 6, INV_KIT_EXPERT = 3;
// Components.
constexpr uint32_t INV_COMPONENT_FLAG_RESTRICTED = 0x4000000;
constexpr uint32_t INV_ITEM_FLAG_TAKES_RESTRICTED = 0x8000000;
constexpr uint32_t INV_COMPONENT_FLAG_A = 0x10000, INV_COMPONENT_FLAG_B = 0x100000;
constexpr uint32_t INV_SOUND_COMPONENT_PLAIN = 144762;
// Tests read the record through the frame (result: const InvSlotRec**).
constexpr uint32_t INV_SLOT_MSG_TEST_GET = 0x0FFF0084;

// The state of one slot, stored in the frame's param word from creation to destruction. item,
// flags, mark and background are inputs set by messages; mouse, hover and candidate follow input
// and drags.
struct InvSlotRec {
    uint32_t background;
    // In the slot's own coordinates, from the last press of button 0.
    Coord2f press;
    // A duplicated handle owned by the record during a use mode. IInvSlotEndDrag closes it, or
    // IInvSlotDestroy if the slot goes first.
    HHandle overlay;
    // The equip positions this slot stands for. With 0 no item can match, so the slot does not
    // take equips.
    uint32_t equipMask;
    FrameId frame;
    uint32_t item;
    uint32_t flags;
    uint32_t mouse;
    uint32_t hover;
    uint32_t mark;
    // The dragged item that would be moved here, from the latest drag-over; 0 when that drag is
    // not a move. The hover timer reads it.
    uint32_t candidate;
};

// Counts live slot frames and so decides the lifetime of the shared list below.
uint32_t s_invSlotCount;
HFrameImageList s_backgroundImageList;

void IInvPlaySound(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    UiSoundPlay(path, false);
}
void IInvSetCursorArt(FrameId frame, uint32_t fileId, Coord2u hotSpot) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    FrameSetCursorArt(frame, path, hotSpot);
}
void IInvSetCursorFile(FrameId frame, uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    FrameSetCursorFile(frame, path);
}
const InvCalls s_invProductCalls = {IInvPlaySound, IInvSetCursorArt, IInvSetCursorFile};
// Sounds and cursor changes go through this table so that tests can replace them.
const InvCalls* s_invCalls = &s_invProductCalls;

const void* IInvSlotWord(uint32_t word) {
    return reinterpret_cast<const void*>(uintptr_t(word));
}
uint32_t IInvSlotParamWord(const void* param) {
    return uint32_t(reinterpret_cast<uintptr_t>(param));
}

InvSlotRec* IInvSlotGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<InvSlotRec*>(*hdr->param) : nullptr;
}

// An item the rules may read: known in full detail.
bool IInvSlotItemReadable(uint32_t item) {
    return item && ItemCliGetData(item) && ItemCliIsDetailed(item);
}

// The bag item of bag slot 4; 0 while there is no player inventory.
uint32_t IInvSlotEquipPackItem() {
    return ItemCliHasPlayerInventory() ? ItemCliGetBagItemId(INV_SLOT_BAG_SLOT_EQUIP_PACK) : 0;
}

// Must follow each change to flags, hover, mark, item or background. The item image gets new
// display bits, and the drawn content is cleared because the background is added separately on
// FRAME_MSG_PAINT_DONE.
void IInvSlotRefresh(InvSlotRec* rec) {
    const uint32_t display =
        InvSlotDisplayFlags(rec->flags, rec->hover != 0, rec->mark, rec->item, rec->background);
    FrameSendMessage(rec->frame, GM_CTL_ITEM_MSG_SET_FLAGS, IInvSlotWord(display), nullptr);
    FrameContentClear(rec->frame);
}

void IInvSlotSetHover(InvSlotRec* rec, bool hover) {
    // Drag-over messages repeat while the pointer moves, so an unchanged state returns without a
    // redraw.
    if ((rec->hover != 0) == hover)
        return;
    rec->hover = hover;
    IInvSlotRefresh(rec);
}

// An occupied slot shows the hand and an empty one has no cursor of its own. Used when a drag
// cursor has to go and when the item changes.
void IInvSlotRestoreCursor(const InvSlotRec* rec) {
    if (rec->item)
        s_invCalls->setCursorArt(rec->frame, INV_CURSOR_HAND, INV_SLOT_HAND_HOT_SPOT);
    else
        FrameClearCursor(rec->frame);
}

void IInvSlotCreateList() {
    CompositeSummary summary = {};
    CompositeGetSummary(nullptr, &summary);
    // One appearance field chooses between the two background arts. The choice is made when the
    // list is created and holds until the last slot is gone.
    const uint32_t art = CharCliAppearanceDecode(INV_SLOT_APPEARANCE_FIELD, summary.appearance)
                             ? INV_ART_BACKGROUND
                             : INV_ART_BACKGROUND_ALT;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    s_backgroundImageList = FrameImageListCreateFromArt(
        INV_SLOT_LIST_FORMAT, INV_SLOT_LIST_WORD, INV_SLOT_LIST_FLAGS, INV_SLOT_LIST_IMAGE,
        INV_SLOT_LIST_ART, path, INV_SLOT_BACKGROUNDS);
}

void IInvSlotCreate(const FrameMsgHdr* hdr) {
    // The list is made before the slot can be told its background, since
    // INV_SLOT_MSG_SET_BACKGROUND asserts that the list exists.
    if (s_invSlotCount++ == 0)
        IInvSlotCreateList();
    auto* rec = new (MemAlloc(sizeof(InvSlotRec), MEM_FLAG_ZERO, __FILE__)) InvSlotRec{};
    rec->frame = hdr->frameId;
    // Set explicitly because the zeroed record would otherwise name background image 0.
    rec->background = INV_SLOT_BACKGROUND_NONE;
    *hdr->param = rec;
    FrameSubscribe(hdr->frameId, UI_MSG_ITEM_ICON_CHANGED);
    FrameSetMouseInputMask(hdr->frameId, FRAME_MOUSE_MASK_DROP, 0);
    FrameSetGamepadFlags(hdr->frameId, INV_SLOT_GAMEPAD_FLAGS, 0);
    // The image class has to be on the frame before IInvSlotRefresh, which sends it the display
    // flags.
    FrameAddClass(hdr->frameId, GmCtlItemImageProc, uint32_t(0));
    FrameSubscribe(hdr->frameId, UI_MSG_ITEM_REMOVE);
    IInvSlotRefresh(rec);
}

void IInvSlotDestroy(const FrameMsgHdr* hdr, InvSlotRec* rec) {
    if (rec) {
        HandleCloseIfValid(rec->overlay);
        MemFree(rec);
        *hdr->param = nullptr;
    }
    ASSERT_MSG(s_invSlotCount, "s_invSlotCount");
    // The count drops even if the frame had no record, matching the increment in creation. The
    // zero test keeps it from wrapping round.
    if (s_invSlotCount && --s_invSlotCount == 0 && s_backgroundImageList) {
        HandleClose(s_backgroundImageList);
        s_backgroundImageList = nullptr;
    }
}

void IInvSlotSetItem(InvSlotRec* rec, uint32_t item) {
    // Sending the same item again changes nothing, so a mark set on it survives. A different item
    // clears the mark, because the mark belonged to the old one.
    if (item == rec->item)
        return;
    rec->item = item;
    const GmCtlItemImageItem image = {0, item, item ? GM_CTL_ITEM_INVENTORY : GM_CTL_ITEM_TYPES};
    FrameSendMessage(rec->frame, GM_CTL_ITEM_MSG_SET_ITEM, &image, nullptr);
    rec->mark = 0;
    IInvSlotRefresh(rec);
    IInvSlotRestoreCursor(rec);
}

// Gives the press point relative to the frame's reported position. With the slot at (41, 50) and a
// press at (7, 14), the result is (48, 64).
Coord2f IInvSlotPressInParent(const InvSlotRec* rec) {
    Coord2f position = {};
    FrameGetClientGeometry(rec->frame, &position, nullptr, nullptr, nullptr);
    return {position.x + rec->press.x, position.y + rec->press.y};
}

// The dragged picture is a separate item image held at its centre, while the slot shows its own
// item as a ghost. If no picture can be made, the drag still goes ahead.
void IInvSlotBeginItemDrag(InvSlotRec* rec) {
    const uint32_t item = rec->item;
    const FrameId image =
        FrameCursorBeginDrag(0, GmCtlItemImageProc, nullptr, {INV_SLOT_WIDTH, INV_SLOT_HEIGHT},
                             {INV_SLOT_WIDTH / 2, INV_SLOT_HEIGHT / 2});
    if (image) {
        const GmCtlItemImageItem shown = {0, item, GM_CTL_ITEM_INVENTORY};
        FrameSendMessage(image, GM_CTL_ITEM_MSG_SET_ITEM, &shown, nullptr);
    }
    const ItemCliData* data = ItemCliGetData(item);
    // A bag travels under its own kind because the slots' rules differ for loose and placed bags.
    // An item without data counts as an ordinary one.
    const uint32_t kind = data && data->type == ITEM_TYPE_BAG ? INV_DRAG_BAG : INV_DRAG_ITEM;
    // The state is set before FrameDragBegin because IInvSlotEndDrag ignores an end when neither a
    // flag nor an overlay shows that a drag is running.
    rec->mouse |= INV_SLOT_MOUSE_DRAGGING;
    rec->flags |= INV_SLOT_BUSY;
    IInvSlotRefresh(rec);
    FrameDragBegin(rec->frame, 0, 0, kind, &item, sizeof(item));
}

void IInvSlotOnMouseDown(InvSlotRec* rec, const FrameMouseMsg& mouse) {
    if (mouse.button != 0)
        return;
    rec->press = {mouse.x, mouse.y};
    // The pressed bit is not set for a double click, so that press starts no drag. An empty slot
    // reports nothing.
    if (mouse.doubleClick) {
        if (rec->item) {
            const Coord2f at = IInvSlotPressInParent(rec);
            FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_DOUBLE_CLICK, &at, nullptr);
        }
        return;
    }
    rec->mouse |= INV_SLOT_MOUSE_PRESSED;
}

void IInvSlotOnMouseMove(InvSlotRec* rec, const FrameMouseMsg& mouse) {
    if (!(rec->mouse & INV_SLOT_MOUSE_PRESSED) || (rec->mouse & INV_SLOT_MOUSE_DRAGGING))
        return;
    // Empty and locked slots cannot be dragged from. The pressed bit stays, so letting go there
    // still counts as a click.
    if (!rec->item || (rec->flags & INV_SLOT_LOCKED))
        return;
    const float dx = mouse.x - rec->press.x, dy = mouse.y - rec->press.y;
    // From a press at (10, 10), moving to (12, 12) gives 8 and does nothing, while (13, 10) gives
    // 9 and starts the drag.
    if (dx * dx + dy * dy >= INV_SLOT_DRAG_DISTANCE_SQ)
        IInvSlotBeginItemDrag(rec);
}

void IInvSlotOnMouseUp(InvSlotRec* rec, const FrameMouseMsg& mouse) {
    if (mouse.button != 0)
        return;
    // Judged before the pressed bit is cleared. Unlike a double click, a click is also reported by
    // an empty slot.
    const bool click =
        (rec->mouse & INV_SLOT_MOUSE_PRESSED) && !(rec->mouse & INV_SLOT_MOUSE_DRAGGING);
    rec->mouse &= ~INV_SLOT_MOUSE_PRESSED;
    if (click) {
        const Coord2f at = IInvSlotPressInParent(rec);
        FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_CLICK, &at, nullptr);
    }
}

uint32_t IInvSlotDragItem(const FrameDragMsg& drag) {
    // The payload of INV_DRAG_DATA is not an item id and is left for the parent to interpret, so
    // it yields 0 here.
    return drag.kind != INV_DRAG_DATA && drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
}

void IInvSlotOnDragOver(InvSlotRec* rec, const FrameDragMsg& drag) {
    // Cleared first so that a drag that is no longer a move here does not leave an older item for
    // the hover timer.
    rec->candidate = 0;
    const InvSlotFacts facts = InvSlotGatherFacts(drag.kind, IInvSlotDragItem(drag), rec->item,
                                                  rec->flags, rec->equipMask);
    bool candidate = false;
    const uint32_t value = InvSlotDecide(facts, &candidate);
    if (candidate)
        rec->candidate = facts.dragItem;
    if (drag.acceptOut)
        *drag.acceptOut = value;
    // The highlight shows acceptance: any value but 0 lights the slot, including INV_ACCEPT_OPEN
    // over a placed bag.
    IInvSlotSetHover(rec, value != 0);
}

void IInvSlotApplyComponent(uint32_t component, uint32_t target) {
    const ItemCliData* data = ItemCliGetData(component);
    const uint32_t flags = data ? data->flags : 0;
    const uint32_t kind = IInvSlotItemReadable(component) ? ItemCliGetComponentKind(component)
                                                          : ITEM_COMPONENT_KIND_NONE;
    uint32_t resultClass = 0;
    // InvSlotComponentSound also fills resultClass, so this call must come before the words are
    // built.
    s_invCalls->playSound(InvSlotComponentSound(kind, flags, &resultClass));
    const uint32_t words[4] = {0, resultClass, target, component};
    FrameBroadcast(UI_MSG_ITEM_UPGRADE, words, nullptr);
}

// Acts on the drop by kind. Moves, equips and raw data are passed to the parent, while components,
// dyes and kits are applied from here because they need nothing but the two items.
void IInvSlotOnDrop(InvSlotRec* rec, const FrameDragMsg& drag) {
    const uint32_t value = drag.acceptOut ? *drag.acceptOut : 0;
    // The slot was offering to open its bag on hover, which is no place to drop; the drag leaves
    // no change but the cleared highlight.
    if (value == INV_ACCEPT_OPEN) {
        IInvSlotSetHover(rec, false);
        return;
    }
    const uint32_t dragged = IInvSlotDragItem(drag);
    switch (drag.kind) {
    case INV_DRAG_DATA:
        FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_DATA, drag.data, nullptr);
        break;
    case INV_DRAG_ITEM: {
        // The facts are gathered again, so the choice between equipping and moving uses the items
        // as they are at the drop. Equipping comes first, as in InvSlotDecide.
        const InvSlotFacts facts =
            InvSlotGatherFacts(drag.kind, dragged, rec->item, rec->flags, rec->equipMask);
        if (InvSlotEquipFits(facts)) {
            FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_EQUIP, &dragged, nullptr);
        } else if (rec->flags & INV_SLOT_MOVES) {
            const InvSlotMove move = {dragged,
                                      (drag.modifiers & INV_SLOT_MODIFIER_SPLIT) ? 1u : 0u};
            FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_MOVE, &move, nullptr);
        }
        break;
    }
    case INV_DRAG_BAG: {
        const InvSlotMove move = {dragged, (drag.modifiers & INV_SLOT_MODIFIER_SPLIT) ? 1u : 0u};
        FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_MOVE, &move, nullptr);
        break;
    }
    case INV_DRAG_COMPONENT:
    case INV_DRAG_DYE:
    case INV_DRAG_KIT:
    case INV_DRAG_SALVAGE: {
        const uint32_t target = rec->item;
        // The server may have taken either item away since the drag was accepted.
        if (!target || target == dragged || !ItemCliGetData(target) || !ItemCliGetData(dragged)) {
            // An empty slot or a drop onto the item itself is skipped silently; an item that has
            // disappeared is logged.
            if (target && target != dragged)
                LogMsg(LOG_ERROR, "InvSlotDrop (kind %u, item %u, target %u): item gone", drag.kind,
                       dragged, target);
            break;
        }
        if (drag.kind == INV_DRAG_COMPONENT) {
            IInvSlotApplyComponent(dragged, target);
        } else if (drag.kind == INV_DRAG_DYE) {
            // A target whose type has no equip slot is dyed at once with this one dye. For
            // wearable types the pair is broadcast, and no dye request is made here.
            if (ItemCliItemTypeGetEquipSlot(ItemCliGetData(target)->type) == ITEM_EQUIP_SLOTS) {
                ItemCliDyeItem(target, 1, &dragged);
                s_invCalls->playSound(INV_SOUND_DYE);
            } else {
                const uint32_t words[2] = {dragged, target};
                FrameBroadcast(UI_MSG_ITEM_DYE, words, nullptr);
            }
        } else if (drag.kind == INV_DRAG_KIT) {
            ItemCliUseItemOnItem(dragged, target);
            s_invCalls->playSound(INV_SOUND_KIT);
        } else {
            // The target comes before the kit here, the reverse of the order in the dye message.
            // The broadcast goes out even if the target turns out to be in no inventory.
            const uint32_t words[2] = {target, dragged};
            FrameBroadcast(UI_MSG_ITEM_KIT_SELECT, words, nullptr);
            if (const uint32_t inventory = ItemCliGetInventoryId(target)) {
                ItemCliUseKitOnItem(inventory, dragged, target);
                s_invCalls->playSound(INV_SOUND_KIT);
            } else {
                LogMsg(LOG_ERROR, "InvSlotDrop (kit %u, target %u): target in no inventory",
                       dragged, target);
            }
        }
        break;
    }
    default:
        break;
    }
    IInvSlotSetHover(rec, false);
}

void IInvSlotOnDragMove(const InvSlotRec* rec, const FrameDragMsg& drag) {
    // The accept value selects the art, and the overlay texture is used by the kinds that ask for
    // one, provided INV_SLOT_MSG_USE supplied it.
    const InvSlotCursor cursor = InvSlotDragCursor(drag.kind, uint32_t(drag.accepted));
    s_invCalls->setCursorArt(rec->frame, cursor.art, {0, 0});
    if (cursor.texture && rec->overlay)
        FrameSetCursorTexture(rec->frame, rec->overlay);
    if (cursor.refusedFile)
        s_invCalls->setCursorFile(rec->frame, INV_CURSOR_REFUSED_FILE);
}

// The end of the slot's own drag or use.
void IInvSlotEndDrag(InvSlotRec* rec) {
    // Makes a second call harmless, which the UI_MSG_ITEM_REMOVE path needs. Three signs are
    // tested because INV_SLOT_MSG_SET_FLAGS replaces the whole flags word and can remove the busy
    // bit during a drag.
    if (!(rec->flags & INV_SLOT_BUSY) && !(rec->mouse & INV_SLOT_MOUSE_DRAGGING) && !rec->overlay)
        return;
    rec->flags &= ~INV_SLOT_BUSY;
    // Clears the pressed bit too, so a later mouse move cannot start another drag from the old
    // press.
    rec->mouse = 0;
    if (rec->overlay) {
        HandleClose(rec->overlay);
        rec->overlay = nullptr;
    }
    FrameCursorEndDrag();
    IInvSlotRestoreCursor(rec);
    IInvSlotRefresh(rec);
    // Sent last, when the slot's own state is already idle, so the parent may change the slot or
    // start another use from the notification.
    FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_DRAG_ENDED, nullptr, nullptr);
}

void IInvSlotUse(InvSlotRec* rec, const InvSlotUse& use) {
    ASSERT_MSG(!rec->overlay, "!m_dragOverlayTexture");
    // One use at a time: a second request would overwrite the overlay handle and lose the first.
    if (rec->overlay)
        return;
    // The slot takes its own duplicate, so its handle does not depend on how long the sender keeps
    // the original. Without a texture the use runs with no overlay.
    rec->overlay = use.texture ? HandleDuplicate(use.texture) : nullptr;
    rec->flags |= INV_SLOT_BUSY;
    IInvSlotRefresh(rec);
    const uint32_t item = rec->item;
    // Here the drop comes with a press rather than a release, because a use mode starts without a
    // held button.
    FrameDragBegin(rec->frame, 0, FRAME_DRAG_DROP_ON_PRESS, use.kind, &item, sizeof(item));
}

void IInvSlotOnTimer(InvSlotRec* rec) {
    // The equip pack does not open for an item that cannot be equipped, since such an item could
    // not be stored there. Without a candidate, or over another bag, the hover is reported.
    if (rec->candidate && rec->item && rec->item == IInvSlotEquipPackItem() &&
        !(IInvSlotItemReadable(rec->candidate) && ItemCliCanEquip(rec->candidate)))
        return;
    const uint32_t item = rec->item;
    FrameNotifyParent(rec->frame, INV_SLOT_NOTIFY_HOVER, &item, nullptr);
}

// Item types a salvage kit never takes.
bool IInvSlotSalvageFits(uint32_t type) {
    switch (type) {
    case 3:
    case 9:
    case 18:
    case 29:
    case 31:
        return false;
    default:
        return true;
    }
}

} // namespace

const InvCalls& InvGetCalls() {
    return *s_invCalls;
}

void InvTestSetCalls(const InvCalls* calls) {
    // The table is kept by pointer, so it must outlive its use. Null restores the ordinary calls.
    s_invCalls = calls ? calls : &s_invProductCalls;
}

// Decides whether a kit may salvage the item and which of two results to offer. Items barred by
// flag or type, and items that are themselves components, are refused first.
uint32_t InvSlotSalvageValue(uint32_t type, uint32_t flags, uint32_t componentKind,
                             uint32_t formula, uint32_t kitKind) {
    if ((flags & INV_SALVAGE_NEVER_FLAG) || !IInvSlotSalvageFits(type) ||
        componentKind != ITEM_COMPONENT_KIND_NONE)
        return INV_ACCEPT_NONE;
    // True needs a formula, a kit other than INV_KIT_WHOLE and neither of the two excluding flags.
    const bool whole = !(formula == ITEM_FORMULA_NONE || kitKind == INV_KIT_WHOLE ||
                         (flags & INV_SALVAGE_NOT_WHOLE_FLAGS));
    // When whole is false, the item must have a parts flag and must lack the refuse flag. A kit of
    // kind 6 on an item with flags 0 therefore gives INV_ACCEPT_NONE.
    if (!whole && ((flags & INV_SALVAGE_REFUSE_FLAG) || !(flags & INV_SALVAGE_PARTS_FLAGS)))
        return INV_ACCEPT_NONE;
    // With a formula and kit kind 1, flags 0 give INV_ACCEPT_SALVAGE_WHOLE, while flags 0x20000
    // give INV_ACCEPT_SALVAGE. Kit kind 3 skips this test and gets INV_ACCEPT_SALVAGE_WHOLE for
    // whatever passed above.
    if (kitKind != INV_KIT_EXPERT &&
        (!whole || (flags & INV_SALVAGE_PARTS_FLAGS) || (flags & INV_SALVAGE_RARE_FLAGS)))
        return INV_ACCEPT_SALVAGE;
    return INV_ACCEPT_SALVAGE_WHOLE;
}

// One shared bit is enough: an item mask of 0x3 fits a slot mask of 0x2. Used both for accepting
// and for the drop, so the two cannot follow different rules.
bool InvSlotEquipFits(const InvSlotFacts& f) {
    return f.dragCanEquip && (f.dragEquipMask & f.slotEquipMask) &&
           !(f.slotFlags & INV_SLOT_LOCKED);
}

// Works from the facts alone and makes no item lookups. The value starts as open or none,
// depending on whether the slot shows a placed bag, and the drag kind then replaces it where its
// rule is met.
uint32_t InvSlotDecide(const InvSlotFacts& f, bool* candidate) {
    *candidate = false;
    if (f.kind != INV_DRAG_DATA && !f.dragKnown)
        return INV_ACCEPT_NONE;
    uint32_t value = f.slotIsPlacedBag ? INV_ACCEPT_OPEN : INV_ACCEPT_NONE;
    // Components, dyes and kits need a target, and an item cannot be used on itself.
    const bool other = f.slotItem && f.slotItem != f.dragItem;
    switch (f.kind) {
    case INV_DRAG_DATA:
        if (!f.slotItem)
            value = INV_ACCEPT_MOVE;
        break;
    case INV_DRAG_ITEM:
        if (InvSlotEquipFits(f)) {
            value = INV_ACCEPT_EQUIP;
        } else if (f.slotFlags & INV_SLOT_MOVES) {
            // A worn item may go to an empty slot, but slots with INV_SLOT_REFUSE_EQUIPPED do not
            // take it when occupied.
            const bool refused =
                f.dragItem == f.slotItem ||
                (f.slotItem && (f.slotFlags & INV_SLOT_REFUSE_EQUIPPED) && f.dragEquipped);
            if (!refused) {
                value = INV_ACCEPT_MOVE;
                *candidate = true;
            }
        }
        // Overrides both moving and opening, but leaves the candidate set: IInvSlotOnTimer needs
        // it to hold back the hover report for the same item.
        if (f.slotIsBag4 && !f.dragCanEquip)
            value = INV_ACCEPT_NONE;
        break;
    case INV_DRAG_BAG:
        // Each kind of bag has its own permission flag. A slot with INV_SLOT_LOOSE_BAGS alone
        // takes a loose bag and refuses one that is placed.
        if (f.dragItem != f.slotItem &&
            (((f.slotFlags & INV_SLOT_LOOSE_BAGS) && !f.dragBagPlaced) ||
             ((f.slotFlags & INV_SLOT_PLACED_BAGS) && f.dragBagPlaced))) {
            value = INV_ACCEPT_MOVE;
            *candidate = true;
        }
        if (f.slotIsBag4 && !f.dragCanEquip)
            value = INV_ACCEPT_NONE;
        break;
    case INV_DRAG_COMPONENT:
        // A restricted component additionally needs a target flagged to take it, even when the
        // item client says it can be applied.
        if (other && f.canApply &&
            (!(f.dragFlags & INV_COMPONENT_FLAG_RESTRICTED) ||
             (f.slotItemFlags & INV_ITEM_FLAG_TAKES_RESTRICTED)))
            value = INV_ACCEPT_UPGRADE;
        break;
    case INV_DRAG_DYE:
        if (other && f.canDye)
            value = INV_ACCEPT_DYE;
        break;
    case INV_DRAG_KIT:
        if (other)
            value = INV_ACCEPT_KIT;
        break;
    case INV_DRAG_SALVAGE:
        if (other) {
            const uint32_t salvage = InvSlotSalvageValue(
                f.slotType, f.slotItemFlags, f.slotComponentKind, f.slotFormula, f.kitKind);
            // A salvage refusal keeps the starting value, so a placed bag still offers to open.
            if (salvage)
                value = salvage;
        }
        break;
    default:
        break;
    }
    return value;
}

// Collects what InvSlotDecide needs, limited to the questions that matter for the drag kind. Facts
// that are not asked keep their defaults.
InvSlotFacts InvSlotGatherFacts(uint32_t kind, uint32_t dragItem, uint32_t slotItem,
                                uint32_t slotFlags, uint32_t slotEquipMask) {
    InvSlotFacts f = {};
    f.kind = kind;
    f.dragItem = dragItem;
    f.slotItem = slotItem;
    f.slotFlags = slotFlags;
    f.slotEquipMask = slotEquipMask;
    // The absent values are named explicitly, since zeroing the structure does not set these
    // constants.
    f.slotComponentKind = ITEM_COMPONENT_KIND_NONE;
    f.slotFormula = ITEM_FORMULA_NONE;
    f.kitKind = ITEM_MODIFIER_NONE_606;
    // Data is read below only when this holds, so the pointers there are not null.
    const bool slotReadable = IInvSlotItemReadable(slotItem);
    if (slotReadable) {
        const ItemCliData* data = ItemCliGetData(slotItem);
        f.slotType = data->type;
        f.slotItemFlags = data->flags;
        if (data->type == ITEM_TYPE_BAG) {
            uint32_t bagSlot = ITEM_BAG_SLOT_NONE, count = 0;
            ItemCliBagItemGetSlot(slotItem, &bagSlot, &count);
            f.slotIsPlacedBag = bagSlot != ITEM_BAG_SLOT_NONE;
        }
        f.slotIsBag4 = IInvSlotEquipPackItem() == slotItem;
    }
    const bool dragReadable = kind != INV_DRAG_DATA && IInvSlotItemReadable(dragItem);
    // dragKnown stays false, which makes InvSlotDecide refuse every kind except INV_DRAG_DATA.
    if (!dragReadable)
        return f;
    f.dragKnown = true;
    const ItemCliData* drag = ItemCliGetData(dragItem);
    f.dragFlags = drag->flags;
    switch (kind) {
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG:
        f.dragCanEquip = ItemCliCanEquip(dragItem);
        f.dragEquipMask = ItemCliGetEquipMask(dragItem);
        f.dragEquipped = ItemCliGetEquipSlot(dragItem) != ITEM_EQUIP_SLOTS;
        // The type is checked as well as the kind, because a bag query makes sense for bag items
        // alone.
        if (kind == INV_DRAG_BAG && drag->type == ITEM_TYPE_BAG) {
            uint32_t bagSlot = ITEM_BAG_SLOT_NONE, count = 0;
            ItemCliBagItemGetSlot(dragItem, &bagSlot, &count);
            f.dragBagPlaced = bagSlot != ITEM_BAG_SLOT_NONE;
        }
        break;
    case INV_DRAG_COMPONENT:
        f.canApply =
            slotReadable && slotItem != dragItem && ItemCliCanApplyComponent(slotItem, dragItem);
        break;
    case INV_DRAG_DYE:
        f.canDye = slotReadable && GmDyeCanDye(slotItem);
        break;
    case INV_DRAG_SALVAGE:
        f.kitKind = ItemCliGetModifier606(dragItem);
        if (slotReadable) {
            f.slotComponentKind = ItemCliGetComponentKind(slotItem);
            f.slotFormula = ItemCliGetFormula(slotItem);
        }
        break;
    default:
        break;
    }
    return f;
}

uint32_t InvSlotDisplayFlags(uint32_t flags, bool hover, uint32_t mark, uint32_t item,
                             uint32_t background) {
    uint32_t display = 0;
    if (flags & INV_SLOT_COUNT)
        display |= INV_DISPLAY_COUNT;
    if (flags & INV_SLOT_MARK_1)
        display |= INV_DISPLAY_MARK_1;
    if (flags & INV_SLOT_MARK_2)
        display |= INV_DISPLAY_MARK_2;
    if (hover || (flags & INV_SLOT_HIGHLIGHT))
        display |= INV_DISPLAY_HOVER;
    if ((flags & INV_SLOT_BUSY) || mark)
        display |= INV_DISPLAY_GHOST;
    if (flags & INV_SLOT_WEAPON)
        display |= INV_DISPLAY_WEAPON;
    // A ghost takes none of the three background states. Otherwise dimming wins over a framed
    // background, and that over an empty slot: no item with background 10 adds 0x1, and background
    // 13 adds 0x3.
    if (!(display & INV_DISPLAY_GHOST)) {
        if (flags & INV_SLOT_DIMMED)
            display |= INV_DISPLAY_DIMMED;
        else if (background == INV_BACKGROUND_FRAMED_1 || background == INV_BACKGROUND_FRAMED_2)
            display |= INV_DISPLAY_FRAMED;
        else if (!item && background != INV_SLOT_BACKGROUND_NONE)
            display |= INV_DISPLAY_EMPTY;
    }
    return display;
}

// The item normally covers the background, so an occupied slot draws it only for the two framed
// ones. Busy, dimmed and marked slots draw none.
bool InvSlotDrawsBackground(uint32_t flags, uint32_t mark, uint32_t item, uint32_t background) {
    if ((flags & (INV_SLOT_BUSY | INV_SLOT_DIMMED)) || mark ||
        background == INV_SLOT_BACKGROUND_NONE)
        return false;
    return !item || background == INV_BACKGROUND_FRAMED_1 || background == INV_BACKGROUND_FRAMED_2;
}

// Returns the sound and writes a result class of 0 to 3, so resultClass must not be null. Flag A
// wins if both A and B are set.
uint32_t InvSlotComponentSound(uint32_t componentKind, uint32_t componentFlags,
                               uint32_t* resultClass) {
    // {kind, sound with flag A, sound with flag B}
    static const uint32_t s_invComponentSounds[][3] = {
        {2, 144763, 144764},  {5, 144765, 144766},  {15, 144767, 144768}, {26, 144769, 144770},
        {35, 144770, 144770}, {36, 144770, 144770}, {27, 144771, 144772}, {32, 144771, 144772},
    };
    uint32_t column = 0;
    if (componentFlags & INV_COMPONENT_FLAG_A) {
        column = 1;
        *resultClass = 0;
    } else if (componentFlags & INV_COMPONENT_FLAG_B) {
        column = 2;
        *resultClass = 1;
    } else {
        *resultClass = (componentFlags & INV_COMPONENT_FLAG_RESTRICTED) ? 2 : 3;
        return INV_SOUND_COMPONENT_PLAIN;
    }
    // Kind 15 with flag B alone reads column 2 and gives 144768 with class 1. A kind without a row
    // keeps its class but gets the plain sound.
    for (const auto& row : s_invComponentSounds)
        if (row[0] == componentKind)
            return row[column];
    return INV_SOUND_COMPONENT_PLAIN;
}

InvSlotCursor InvSlotDragCursor(uint32_t kind, uint32_t value) {
    const bool refused = value == 0;
    switch (kind) {
    case INV_DRAG_ITEM:
    case INV_DRAG_BAG:
        return {refused ? INV_CURSOR_REFUSED : INV_CURSOR_ACCEPTED, refused, false};
    case INV_DRAG_COMPONENT:
    case INV_DRAG_DYE:
    case INV_DRAG_KIT:
    case INV_DRAG_USE:
        return {INV_CURSOR_USE, refused, true};
    case INV_DRAG_SALVAGE:
        // Every value other than INV_ACCEPT_SALVAGE shares the other art, a refusal included; the
        // refused field tells that case apart.
        return {value == INV_ACCEPT_SALVAGE ? INV_CURSOR_SALVAGE : INV_CURSOR_SALVAGE_WHOLE,
                refused, false};
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'msg.code'");
        return {INV_CURSOR_REFUSED, true, false};
    }
}

bool InvSlotTestGet(FrameId slot, InvSlotTestState* out) {
    // The class is checked because the test message has a meaning for slots alone.
    if (!FrameIsValid(slot) || !FrameHasClass(slot, InvSlotProc))
        return false;
    // Stays null if the message is not answered, and that is reported as failure. The overlay
    // handle is copied without a duplicate, so the caller must not close it.
    const InvSlotRec* rec = nullptr;
    FrameSendMessage(slot, INV_SLOT_MSG_TEST_GET, nullptr, &rec);
    if (!rec)
        return false;
    *out = {rec->item,      rec->flags,      rec->mark,  rec->background, rec->equipMask,
            rec->candidate, rec->hover != 0, rec->mouse, rec->overlay};
    return true;
}

// Creation and destruction come before the record test. Afterwards, messages meant for the slot
// return 1, while painting, mouse and item client messages also go on to FrameDefProc.
int InvSlotProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    InvSlotRec* rec = IInvSlotGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IInvSlotCreate(hdr);
        return 1;
    case FRAME_MSG_DESTROY:
        IInvSlotDestroy(hdr, rec);
        return 1;
    default:
        break;
    }
    if (!rec)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        // Drawn on paint rather than kept by the item image, so a change of background needs the
        // content clear in IInvSlotRefresh.
        if (s_backgroundImageList &&
            InvSlotDrawsBackground(rec->flags, rec->mark, rec->item, rec->background)) {
            const auto* done = static_cast<const FramePaintDoneMsg*>(param);
            FrameContentAddImageListImage(rec->frame, done->frame, s_backgroundImageList,
                                          rec->background, INV_SLOT_BACKGROUND_LAYER, nullptr);
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (param)
            IInvSlotOnMouseDown(rec, *static_cast<const FrameMouseMsg*>(param));
        break;
    case FRAME_MSG_MOUSE_MOVE:
        if (param)
            IInvSlotOnMouseMove(rec, *static_cast<const FrameMouseMsg*>(param));
        break;
    case FRAME_MSG_MOUSE_UP:
        if (param)
            IInvSlotOnMouseUp(rec, *static_cast<const FrameMouseMsg*>(param));
        break;
    case FRAME_MSG_DRAG_OVER:
        if (param)
            IInvSlotOnDragOver(rec, *static_cast<const FrameDragMsg*>(param));
        return 1;
    case FRAME_MSG_DRAG_DROP:
        if (param)
            IInvSlotOnDrop(rec, *static_cast<const FrameDragMsg*>(param));
        return 1;
    case FRAME_MSG_DRAG_TARGET:
        // A drag came over the slot (non-zero) or left it.
        if (param) {
            // The timer runs only while a drag is over the slot. Leaving stops it, so passing over
            // a bag in less than half a second does not open it.
            FrameSetTimer(rec->frame, INV_SLOT_HOVER_TIMER, INV_SLOT_HOVER_SECONDS);
        } else {
            FrameKillTimer(rec->frame, INV_SLOT_HOVER_TIMER);
            IInvSlotSetHover(rec, false);
        }
        return 1;
    case FRAME_MSG_TIMER:
        if (param && static_cast<const FrameTimerMsg*>(param)->code == INV_SLOT_HOVER_TIMER)
            IInvSlotOnTimer(rec);
        return 1;
    case FRAME_MSG_DRAG_MOVE:
        if (param)
            IInvSlotOnDragMove(rec, *static_cast<const FrameDragMsg*>(param));
        return 1;
    case FRAME_MSG_DRAG_END:
        IInvSlotEndDrag(rec);
        return 1;
    case INV_SLOT_MSG_USE:
        ASSERT_MSG(param, "data");
        if (param)
            IInvSlotUse(rec, *static_cast<const InvSlotUse*>(param));
        return 1;
    case INV_SLOT_MSG_SET_BACKGROUND:
        ASSERT_MSG(s_backgroundImageList, "s_backgroundImageList");
        rec->background = IInvSlotParamWord(param);
        IInvSlotRefresh(rec);
        return 1;
    case INV_SLOT_MSG_SET_EQUIP_MASK:
        rec->equipMask = IInvSlotParamWord(param);
        return 1;
    case INV_SLOT_MSG_SET_FLAGS: {
        const uint32_t flags = IInvSlotParamWord(param);
        if (flags != rec->flags) {
            // Replaces the whole word, so flags the sender leaves out are cleared.
            rec->flags = flags;
            IInvSlotRefresh(rec);
        }
        return 1;
    }
    case INV_SLOT_MSG_SET_KEY:
        // The key label belongs to the item image class on the same frame; the slot keeps no copy.
        FrameSendMessage(rec->frame, GM_CTL_ITEM_MSG_SET_KEY, param, nullptr);
        return 1;
    case INV_SLOT_MSG_SET_ITEM:
        IInvSlotSetItem(rec, IInvSlotParamWord(param));
        return 1;
    case INV_SLOT_MSG_SET_MARK:
        rec->mark = IInvSlotParamWord(param);
        IInvSlotRefresh(rec);
        return 1;
    case INV_SLOT_MSG_TEST_GET:
        // Tests read the record.
        if (result)
            *static_cast<const InvSlotRec**>(result) = rec;
        return 1;
    case UI_MSG_ITEM_REMOVE: {
        // {inventory, item, bag slot, slot}: the item being dragged or used went away.
        const auto* words = static_cast<const uint32_t*>(param);
        // Both tests are needed: the removal must concern this slot's item, and the slot must have
        // a drag or use running.
        if (words && words[1] && words[1] == rec->item && (rec->flags & INV_SLOT_BUSY)) {
            FrameDragCancel();
            IInvSlotEndDrag(rec); // nothing left to do when the cancel already ended it
        }
        break;
    }
    case UI_MSG_ITEM_ICON_CHANGED: {
        const auto* words = static_cast<const uint32_t*>(param);
        // The item is the same and its picture has changed, so clearing the content is enough and
        // the display flags stay.
        if (words && words[0] && words[0] == rec->item)
            FrameContentClear(rec->frame);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
