// The item slot of every inventory window: a bag cell, a bag icon of the bags bar, an
// equipment slot. It shows one item through the item icon class, starts item drags,
// answers drags over it with an accept value, carries out the use-an-item-on-another
// actions (upgrade components, dyes, kits) and tells its parent about clicks, double
// clicks, drops and drag hovering. Game thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Drag kinds (FrameDragBegin); the data of kinds 5..15 is the dragged item id.
enum : uint32_t {
    INV_DRAG_DATA = 1, // data from another window (a book page)
    INV_DRAG_ITEM = 5,
    INV_DRAG_BAG = 6, // an item of type ITEM_TYPE_BAG
    INV_DRAG_COMPONENT = 11,
    INV_DRAG_DYE = 12,
    INV_DRAG_KIT = 13,
    INV_DRAG_SALVAGE = 14,
    INV_DRAG_USE = 15, // an item of type 21: no slot takes it
};

// Accept values a target writes for FRAME_MSG_DRAG_OVER (0 refused).
enum : uint32_t {
    INV_ACCEPT_NONE = 0,
    INV_ACCEPT_UPGRADE = 2,
    INV_ACCEPT_MOVE = 3,
    INV_ACCEPT_TRASH = 4,
    INV_ACCEPT_EQUIP = 6,
    INV_ACCEPT_DYE = 7,
    INV_ACCEPT_OPEN = 8, // a bag icon: opens on hover, takes nothing by itself
    INV_ACCEPT_SALVAGE = 11,
    INV_ACCEPT_SALVAGE_WHOLE = 12,
    INV_ACCEPT_KIT = 13,
};

// State flags set by the owner (INV_SLOT_MSG_SET_FLAGS).
constexpr uint32_t INV_SLOT_LOOSE_BAGS = 0x1;  // takes bag items in no bag slot
constexpr uint32_t INV_SLOT_PLACED_BAGS = 0x2; // takes bag items in a bag slot
constexpr uint32_t INV_SLOT_MOVES = 0x4;       // takes items moved into it
constexpr uint32_t INV_SLOT_DIMMED = 0x8;
constexpr uint32_t INV_SLOT_MARK_1 = 0x20;
constexpr uint32_t INV_SLOT_MARK_2 = 0x40;
constexpr uint32_t INV_SLOT_WEAPON = 0x80;
constexpr uint32_t INV_SLOT_LOCKED = 0x100;
constexpr uint32_t INV_SLOT_REFUSE_EQUIPPED = 0x200;
constexpr uint32_t INV_SLOT_HIGHLIGHT = 0x400;
constexpr uint32_t INV_SLOT_COUNT = 0x800;
constexpr uint32_t INV_SLOT_BUSY = 0x1000; // its item is being dragged or used

constexpr uint32_t INV_SLOT_BACKGROUND_NONE = 15;
constexpr uint32_t INV_SLOT_BACKGROUNDS = 20;
constexpr float INV_SLOT_WIDTH = 39, INV_SLOT_HEIGHT = 48;

// Class messages (after the item icon's own 71..77).
enum : uint32_t {
    INV_SLOT_MSG_USE = 78,            // const InvSlotUse*
    INV_SLOT_MSG_SET_BACKGROUND = 79, // index as a word
    INV_SLOT_MSG_SET_EQUIP_MASK = 80, // 1 << equipment slot, as a word
    INV_SLOT_MSG_SET_FLAGS = 81,      // INV_SLOT_* as a word
    INV_SLOT_MSG_SET_KEY = 82,        // key code as a word
    INV_SLOT_MSG_SET_ITEM = 83,       // item id as a word
    INV_SLOT_MSG_SET_MARK = 84,       // mark as a word
};
struct InvSlotUse {
    uint32_t kind;   // INV_DRAG_COMPONENT .. INV_DRAG_USE
    HHandle texture; // the cursor texture (HGrTexture), may be null; the slot keeps a duplicate
};

// Notifications to the parent.
enum : uint32_t {
    INV_SLOT_NOTIFY_DATA = 6,         // the kind-1 drag's data
    INV_SLOT_NOTIFY_CLICK = 7,        // const Coord2f*: the press in parent coordinates
    INV_SLOT_NOTIFY_DOUBLE_CLICK = 8, // const Coord2f*
    INV_SLOT_NOTIFY_HOVER = 9,        // const uint32_t*: the slot's item
    INV_SLOT_NOTIFY_MOVE = 10,        // const InvSlotMove*
    INV_SLOT_NOTIFY_EQUIP = 11,       // const uint32_t*: the item
    INV_SLOT_NOTIFY_DRAG_ENDED = 12,
};
struct InvSlotMove {
    uint32_t item;
    uint32_t split; // the drop's modifier bit 2
};

int InvSlotProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ----- The rules, by themselves.

// What a drag over a slot depends on, read from the item client by InvSlotGatherFacts.
struct InvSlotFacts {
    uint32_t kind;
    uint32_t dragItem;
    uint32_t slotItem;
    uint32_t slotFlags;
    uint32_t slotEquipMask;
    bool dragKnown;       // the item client knows the dragged item in full detail
    bool slotIsPlacedBag; // the slot's item is a bag in a bag slot (a bag icon)
    bool slotIsBag4;      // the slot's item is the bag in bag slot 4
    bool dragCanEquip;
    uint32_t dragEquipMask;
    bool dragEquipped;
    bool dragBagPlaced;     // kind 6: the dragged bag is in a bag slot
    bool canApply;          // kind 11: the component fits the slot's item
    uint32_t dragFlags;     // item flags of the dragged item
    uint32_t slotItemFlags; // item flags of the slot's item
    bool canDye;            // kind 12: the slot's item takes a dye
    // Kind 14: the slot's item and the kit's kind (modifier 606).
    uint32_t slotType;
    uint32_t slotComponentKind;
    uint32_t slotFormula;
    uint32_t kitKind;
};
// The accept value; *candidate is whether the dragged item becomes the slot's candidate. An
// item drag of an item the client does not know is refused everywhere.
uint32_t InvSlotDecide(const InvSlotFacts& facts, bool* candidate);
// The salvage kit's value over an item (0, 11 or 12).
uint32_t InvSlotSalvageValue(uint32_t type, uint32_t flags, uint32_t componentKind,
                             uint32_t formula, uint32_t kitKind);
// Whether the item may go to the slot as equipment.
bool InvSlotEquipFits(const InvSlotFacts& facts);
// The display flags the icon class is given.
uint32_t InvSlotDisplayFlags(uint32_t flags, bool hover, uint32_t mark, uint32_t item,
                             uint32_t background);
// Whether the background image is drawn.
bool InvSlotDrawsBackground(uint32_t flags, uint32_t mark, uint32_t item, uint32_t background);
// The sound and result class of applying a component (kind, item flags).
uint32_t InvSlotComponentSound(uint32_t componentKind, uint32_t componentFlags,
                               uint32_t* resultClass);
// The cursor while the slot's own drag of the kind moves over a target with the value:
// the art file, whether the refused cursor file goes with it, and whether the use
// texture is shown. Asserts on a kind the slot never drags.
struct InvSlotCursor {
    uint32_t art;
    bool refusedFile;
    bool texture;
};
InvSlotCursor InvSlotDragCursor(uint32_t kind, uint32_t value);

// Reads the facts from the item client. An item the client no longer knows (or knows
// without detail) reads as nothing: every test that needs it fails.
InvSlotFacts InvSlotGatherFacts(uint32_t kind, uint32_t dragItem, uint32_t slotItem,
                                uint32_t slotFlags, uint32_t slotEquipMask);

// Art, cursor and sound files.
constexpr uint32_t INV_ART_BACKGROUND = 157726;     // own character's field 6 set
constexpr uint32_t INV_ART_BACKGROUND_ALT = 157728; // otherwise
constexpr uint32_t INV_CURSOR_HAND = 134684;
constexpr uint32_t INV_CURSOR_ACCEPTED = 9075;
constexpr uint32_t INV_CURSOR_REFUSED = 8957;
constexpr uint32_t INV_CURSOR_REFUSED_FILE = 89820;
constexpr uint32_t INV_CURSOR_USE = 9085;
constexpr uint32_t INV_CURSOR_SALVAGE = 265534;
constexpr uint32_t INV_CURSOR_SALVAGE_WHOLE = 111825;
constexpr uint32_t INV_SOUND_DYE = 91632;
constexpr uint32_t INV_SOUND_KIT = 91622;

// What the slot, the bag and the bags bar do to the sound and cursor systems; tests put
// recorders in (null restores the product's).
struct InvCalls {
    void (*playSound)(uint32_t fileId);
    void (*setCursorArt)(FrameId frame, uint32_t fileId, Coord2u hotSpot);
    void (*setCursorFile)(FrameId frame, uint32_t fileId);
};
void InvTestSetCalls(const InvCalls* calls);
const InvCalls& InvGetCalls();

// Tests: the slot's record.
struct InvSlotTestState {
    uint32_t item, flags, mark, background, equipMask, candidate;
    bool hover;
    uint32_t mouse;
    HHandle overlay;
};
bool InvSlotTestGet(FrameId slot, InvSlotTestState* out);
