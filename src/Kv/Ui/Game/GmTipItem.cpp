/*
 * Shows an item's name as a title over its description in a tooltip frame, with a second item or a
 * stack line for some kinds. The thin frame procedures at the end each fix a kind and a variant
 * and pass their messages to one dispatcher. Creating stores a record in the frame's parameter
 * slot and makes the text children; layout, measuring and destroying work from that same frame
 * later. Tips other than element tips subscribe to item changes, and a broadcast naming a shown
 * item-client item runs the setters that first filled its texts.
 */
#include "Kv/Ui/Game/GmTipItem.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/ItemName.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmItemHelpers.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t GM_TIP_ITEM_CHILD_STYLE_BITS = 0x300;
// The layout counts on each placement taking the child's height off the margins, so that the next
// child placed with them lands below.
constexpr uint32_t GM_TIP_ITEM_PLACE = FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

// One record for every kind; `second` is the second item, the quantity or the stack size.
struct GmTipItemObj {
    FrameId frameId;
    // An id of the item client, or an index for the element, PvP and unlock tips; the kind and
    // variant say which.
    uint32_t itemId;
    uint32_t second;
    uint32_t displayFlags;
    uint32_t variant;
};

// The kind decides how the create parameter is read, which children exist and which texts a change
// refreshes. PvP and unlock tips are of kind Item and differ from the inventory tip by their
// variant.
enum class GmTipItemKind { Element, Item, Pair, Quantity, Stack };

// Gives null when the message has no slot and when the slot is still empty, as it is before
// creation and after destruction, so callers have to expect null.
GmTipItemObj* IGmTipItemGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<GmTipItemObj*>(*hdr->param) : nullptr;
}

// The create message points at a word that holds the creator's parameter. One dereference yields a
// record's address or, for elements, the index itself.
const void* IGmTipItemCreateParam(const void* param) {
    return *static_cast<const void* const*>(param);
}

FrameId IGmTipItemCreateText(FrameId id, int32_t code) {
    FrameId text = FrameCreate(id, GM_TIP_ITEM_CHILD_STYLE_BITS, code, CtlTextMlProc, nullptr, nullptr);
    // No mouse input bit is set and all are cleared, so the text child takes no pointer input of
    // its own.
    FrameSetMouseInputMask(text, 0, ~0u);
    return text;
}

void IGmTipItemSetChild(FrameId id, int32_t code, const char16_t* coded) {
    // A null or zero-length string becomes the stock empty text, so a refresh that finds no text
    // also wipes what the child showed before.
    CtlTextMlSetCodedText(FrameGetChild(id, code),
                          coded && *coded ? coded : TextEncodeId(GM_TIP_ITEM_TEXT_EMPTY));
}

// Every text of an item the client does not know is empty: the server may name an item
// before sending it, and its change broadcast fills the texts in later.
bool IGmTipItemKnown(uint32_t itemId) {
    if (ItemCliValidate(itemId) && ItemCliGetData(itemId))
        return true;
    LogMsg(LOG_ERROR, "GmTipItem (item %u): Unknown item", itemId);
    return false;
}

// The owner's view of an inventory item: the value of the character whose inventory holds
// it; false when no character holds it.
bool IGmTipItemOwnerValue(uint32_t itemId, uint32_t* value) {
    const uint32_t inventory = ItemCliGetInventoryId(itemId);
    if (!inventory)
        return false;
    const AgentId agent = GmItemInventoryToAgent(inventory);
    // The value is written on success alone, so the caller's owner stays 0 when there is no
    // inventory, no agent, or an agent that is not a character.
    if (!agent || !AvIsCharacter(agent))
        return false;
    *value = AvGetOwnerValue(agent);
    return true;
}

// GmTipItemSetTexts for one item into a name child and a description child; ownerView:
// an inventory item's tip that may name the item as its owner sees it.
void GmTipItemSetTexts(const GmTipItemObj& obj, uint32_t itemId, uint32_t quantity,
                       int32_t nameCode, int32_t descriptionCode, bool ownerView = false) {
    // Both stay null when the item, PvP index or unlock is unknown, so the lines after the switch
    // then put the empty text in both children.
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    switch (obj.variant) {
    case GM_TIP_ITEM_PVP:
        if (itemId < ITEM_PVP_ITEM_COUNT)
            ItemCliGetPvpItemName(itemId, obj.displayFlags, &name, &description);
        else
            LogMsg(LOG_ERROR, "GmTipItem (PvP item %u): Unknown PvP item", itemId);
        break;
    case GM_TIP_ITEM_UNLOCK:
        // Unlock texts come as text ids, with 0 for none, not as coded strings. This branch
        // therefore encodes and sets them itself and returns before the common tail.
        if (itemId < ITEM_PVP_UNLOCK_COUNT) {
            uint32_t nameText = 0, secondText = 0;
            AccountCliUnlockGetDescription(itemId, obj.displayFlags, &nameText, &secondText);
            // Each coded string goes to its child before the next is made.
            IGmTipItemSetChild(obj.frameId, nameCode, nameText ? TextEncodeId(nameText) : nullptr);
            FrameSetTextStyle(FrameGetChild(obj.frameId, nameCode), GM_TIP_ITEM_TITLE_STYLE);
            IGmTipItemSetChild(obj.frameId, descriptionCode,
                               secondText ? TextEncodeId(secondText) : nullptr);
            return;
        }
        LogMsg(LOG_ERROR, "GmTipItem (unlock %u): Unknown unlock", itemId);
        break;
    default: {
        if (!IGmTipItemKnown(itemId))
            break;
        uint32_t owner = 0;
        // The tests run in order: the caller must allow the owner's view, the frame must carry the
        // style, and an owner must be found. If one fails, owner is still 0 and the quantity
        // passed in is kept.
        if (ownerView && FrameTestStyles(obj.frameId, GM_TIP_ITEM_STYLE_OWNER_VIEW) &&
            IGmTipItemOwnerValue(itemId, &owner))
            quantity = 0;
        ItemCliGetNameAndDescriptionEx(itemId, obj.displayFlags, quantity, owner, &name,
                                       &description);
        break;
    }
    }
    IGmTipItemSetChild(obj.frameId, nameCode, name);
    FrameSetTextStyle(FrameGetChild(obj.frameId, nameCode), GM_TIP_ITEM_TITLE_STYLE);
    IGmTipItemSetChild(obj.frameId, descriptionCode, description);
}

// The quantity is read from the item client at each call, while the stack size stays as it was at
// creation, so calling this again after a change gives the new count of stacks.
void IGmTipItemSetStackLine(const GmTipItemObj& obj) {
    const char16_t* line = nullptr;
    if (IGmTipItemKnown(obj.itemId))
        line = GmTipItemStackLine(ItemCliGetName(obj.itemId, obj.displayFlags, 0),
                                  ItemCliGetQuantity(obj.itemId), obj.second);
    IGmTipItemSetChild(obj.frameId, GM_TIP_ITEM_CHILD_STACK_LINE, line);
}

void IGmTipItemSetElement(const GmTipItemObj& obj) {
    // The index was checked against ITEM_ELEMENTS at creation, and no later message sets it again.
    const ConstItemElement* element = ConstItemGetElement(obj.itemId);
    IGmTipItemSetChild(obj.frameId, GM_TIP_ITEM_CHILD_NAME,
                       TextEncodeId(ItemCliGetElementName(obj.itemId)));
    FrameSetTextStyle(FrameGetChild(obj.frameId, GM_TIP_ITEM_CHILD_NAME), GM_TIP_ITEM_TITLE_STYLE);
    // The lowest bit of the element's kind picks the text: an odd kind such as 3 gets the
    // alternate one, an even kind such as 2 the ordinary one.
    IGmTipItemSetChild(obj.frameId, GM_TIP_ITEM_CHILD_DESCRIPTION,
                       TextEncodeId(element->kind & 1 ? GM_TIP_ITEM_TEXT_ELEMENT_ALT
                                                      : GM_TIP_ITEM_TEXT_ELEMENT));
}

// Fills and checks a record on the stack, copies it to the heap and the frame's slot, then makes
// the children, sets their texts and subscribes. The children must exist before the setters run,
// since those find them by code.
GmTipItemObj* IGmTipItemCreate(const FrameMsgHdr* hdr, const void* param, GmTipItemKind kind,
                               uint32_t variant) {
    ASSERT_MSG(!IGmTipItemGet(hdr), "!obj");
    const void* create = IGmTipItemCreateParam(param);
    GmTipItemObj obj = {hdr->frameId, 0, 0, 0, variant};
    switch (kind) {
    case GmTipItemKind::Element:
        // The pointer's value is the index itself and is not followed. Index 0 arrives as a null
        // pointer and is valid, so this case has no null check.
        obj.itemId = uint32_t(reinterpret_cast<uintptr_t>(create));
        ASSERT_MSG(obj.itemId < ITEM_ELEMENTS, "element < ITEM_ELEMENTS");
        break;
    case GmTipItemKind::Item: {
        ASSERT_MSG(create, "msg.createParam");
        auto c = static_cast<const GmTipItemCreate*>(create);
        obj.itemId = c->itemId;
        obj.displayFlags = c->displayFlags;
        break;
    }
    default: {
        // The pair, quantity and stack records share their layout.
        ASSERT_MSG(create, "msg.createParam");
        // Reading all three through the pair type works while each is three 32-bit words in the
        // order item, second word, flags. A field added to one of them needs a case of its own
        // here.
        auto c = static_cast<const GmTipItemPairCreate*>(create);
        obj.itemId = c->itemId;
        obj.second = c->secondItemId;
        obj.displayFlags = c->displayFlags;
        break;
    }
    }
    // Element 0 exists, so that kind is exempt. The check covers PvP and unlock indices too,
    // because they come as kind Item.
    if (kind != GmTipItemKind::Element)
        ASSERT_MSG(obj.itemId, "itemId");
    // GmTipItemStackLine divides by this number, so zero has to be caught here.
    if (kind == GmTipItemKind::Stack)
        ASSERT_MSG(obj.second, "m_stackSize");
    // The record holds plain words only, so the destroy message can give the memory back with
    // MemFree and no destructor call.
    auto ptr = new (MemAlloc(sizeof(GmTipItemObj), MEM_FLAG_ZERO, __FILE__)) GmTipItemObj(obj);
    *hdr->param = ptr;
    const FrameId id = hdr->frameId;
    IGmTipItemCreateText(id, GM_TIP_ITEM_CHILD_NAME);
    IGmTipItemCreateText(id, GM_TIP_ITEM_CHILD_DESCRIPTION);
    switch (kind) {
    case GmTipItemKind::Element:
        IGmTipItemSetElement(*ptr);
        return ptr; // elements never change
    case GmTipItemKind::Pair:
        // Code 2 is the second description in a pair tip and the stack line in a stack tip. A
        // frame keeps one kind for life, so the two do not meet.
        IGmTipItemCreateText(id, GM_TIP_ITEM_CHILD_SECOND_NAME);
        IGmTipItemCreateText(id, GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION);
        GmTipItemSetTexts(*ptr, ptr->itemId, 0, GM_TIP_ITEM_CHILD_NAME,
                          GM_TIP_ITEM_CHILD_DESCRIPTION);
        GmTipItemSetTexts(*ptr, ptr->second, 0, GM_TIP_ITEM_CHILD_SECOND_NAME,
                          GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION);
        break;
    case GmTipItemKind::Quantity:
        GmTipItemSetTexts(*ptr, ptr->itemId, ptr->second, GM_TIP_ITEM_CHILD_NAME,
                          GM_TIP_ITEM_CHILD_DESCRIPTION);
        break;
    case GmTipItemKind::Stack:
        IGmTipItemCreateText(id, GM_TIP_ITEM_CHILD_STACK_LINE);
        GmTipItemSetTexts(*ptr, ptr->itemId, 0, GM_TIP_ITEM_CHILD_NAME,
                          GM_TIP_ITEM_CHILD_DESCRIPTION);
        IGmTipItemSetStackLine(*ptr);
        break;
    default:
        GmTipItemSetTexts(*ptr, ptr->itemId, 0, GM_TIP_ITEM_CHILD_NAME,
                          GM_TIP_ITEM_CHILD_DESCRIPTION, true);
        break;
    }
    // PvP and unlock tips subscribe as well, but IGmTipItemOnChange passes over them by their
    // variant.
    FrameSubscribe(id, UI_MSG_ITEM_CHANGE);
    return ptr;
}

void IGmTipItemOnChange(GmTipItemObj* obj, GmTipItemKind kind, uint32_t changed) {
    // Id 0 names no item, so such a broadcast refreshes nothing.
    if (!changed)
        return;
    switch (kind) {
    case GmTipItemKind::Pair:
        if (changed == obj->itemId)
            GmTipItemSetTexts(*obj, obj->itemId, 0, GM_TIP_ITEM_CHILD_NAME,
                              GM_TIP_ITEM_CHILD_DESCRIPTION);
        // A separate test and not an else: a pair may show the same item twice, and then both
        // halves must be set again.
        if (changed == obj->second)
            GmTipItemSetTexts(*obj, obj->second, 0, GM_TIP_ITEM_CHILD_SECOND_NAME,
                              GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION);
        break;
    case GmTipItemKind::Quantity:
        // The tip keeps showing the quantity it was created with; the change only refreshes the
        // texts around it.
        if (changed == obj->itemId)
            GmTipItemSetTexts(*obj, obj->itemId, obj->second, GM_TIP_ITEM_CHILD_NAME,
                              GM_TIP_ITEM_CHILD_DESCRIPTION);
        break;
    case GmTipItemKind::Stack:
        if (changed == obj->itemId) {
            GmTipItemSetTexts(*obj, obj->itemId, 0, GM_TIP_ITEM_CHILD_NAME,
                              GM_TIP_ITEM_CHILD_DESCRIPTION);
            // The line contains both the item's name and its count, so it is rebuilt along with
            // the title.
            IGmTipItemSetStackLine(*obj);
        }
        break;
    case GmTipItemKind::Item:
        // PvP and unlock indices are no item ids of the item client.
        if (obj->variant == GM_TIP_ITEM_INVENTORY && changed == obj->itemId)
            GmTipItemSetTexts(*obj, obj->itemId, 0, GM_TIP_ITEM_CHILD_NAME,
                              GM_TIP_ITEM_CHILD_DESCRIPTION, true);
        break;
    default:
        break;
    }
}

// Stacks the children from the top down. The margins carry the space still free from one placement
// to the next, so the order of the calls is the order on screen.
void IGmTipItemLayout(FrameId id, GmTipItemKind kind, const FrameResizedMsg& resized) {
    Rect2f margins = {0, 0, resized.clientWidth, resized.clientHeight};
    FrameMarginsPlace(FrameGetChild(id, GM_TIP_ITEM_CHILD_NAME), GM_TIP_ITEM_PLACE, &margins, nullptr);
    FrameMarginsShrink(GM_TIP_ITEM_GAP, FRAME_MARGINS_TOP, &margins);
    FrameMarginsPlace(FrameGetChild(id, GM_TIP_ITEM_CHILD_DESCRIPTION), GM_TIP_ITEM_PLACE, &margins,
                      nullptr);
    if (kind == GmTipItemKind::Pair) {
        // Half a line of the frame's font parts the two items; measuring adds the same half line.
        FrameMarginsShrink(FrameGetFontHeight(id) * 0.5f, FRAME_MARGINS_TOP, &margins);
        FrameMarginsPlace(FrameGetChild(id, GM_TIP_ITEM_CHILD_SECOND_NAME), GM_TIP_ITEM_PLACE,
                          &margins, nullptr);
        FrameMarginsShrink(GM_TIP_ITEM_GAP, FRAME_MARGINS_TOP, &margins);
        FrameMarginsPlace(FrameGetChild(id, GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION), GM_TIP_ITEM_PLACE,
                          &margins, nullptr);
    } else if (kind == GmTipItemKind::Stack) {
        // A full line of the font stands above the stack line, and measuring adds it too.
        FrameMarginsShrink(FrameGetFontHeight(id), FRAME_MARGINS_TOP, &margins);
        FrameMarginsPlace(FrameGetChild(id, GM_TIP_ITEM_CHILD_STACK_LINE), GM_TIP_ITEM_PLACE, &margins,
                          nullptr);
    }
}

// GmTipItemMeasurePair: a name over its description, 5 apart when there is a description.
Coord2f GmTipItemMeasurePair(FrameId name, FrameId description, float w, float h) {
    // With 400 by 600 to fill, a name of 120 by 16 and a description of 300 by 40 give a width of
    // 300 and a height of 16 + 5 + 40 = 61. Without a description the result is the name's 120 by
    // 16.
    const Coord2f n = FrameMeasure(name, {w, h});
    float width = std::min(n.x, w), height = std::min(n.y, h);
    // The description is offered only the height the name leaves, so wrapping and clipping are
    // judged by the room it really has.
    const Coord2f d = FrameMeasure(description, {w, h - height});
    if (d.y != 0.0f)
        height = std::min(height + GM_TIP_ITEM_GAP, h);
    width = std::min(std::max(width, d.x), w);
    height = std::min(height + d.y, h);
    return {width, height};
}

void IGmTipItemMeasure(FrameId id, GmTipItemKind kind, const FrameMeasureMsg& msg) {
    // The width is capped before anything is measured, so long descriptions wrap at 400 even where
    // more room is offered.
    const float w = std::min(msg.availWidth, GM_TIP_ITEM_WIDTH_MAX), h = msg.availHeight;
    Coord2f size = GmTipItemMeasurePair(FrameGetChild(id, GM_TIP_ITEM_CHILD_NAME),
                                        FrameGetChild(id, GM_TIP_ITEM_CHILD_DESCRIPTION), w, h);
    if (kind == GmTipItemKind::Pair) {
        const Coord2f second = GmTipItemMeasurePair(
            FrameGetChild(id, GM_TIP_ITEM_CHILD_SECOND_NAME),
            FrameGetChild(id, GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION), w, std::max(h - size.y, 0.0f));
        size.x = std::max(size.x, second.x);
        // Items of heights 61 and 45 with a font height of 14 make 61 + 45 + 7 = 113.
        size.y += second.y + FrameGetFontHeight(id) * 0.5f;
    } else if (kind == GmTipItemKind::Stack) {
        const Coord2f line =
            FrameMeasure(FrameGetChild(id, GM_TIP_ITEM_CHILD_STACK_LINE), {w, h - size.y});
        size.x = std::min(std::max(size.x, line.x), w);
        size.y = std::min(size.y + line.y + FrameGetFontHeight(id), h);
    }
    *msg.desired = size;
}

// Every message but measuring goes on to FrameDefProc after the tip's own work. Measuring returns
// at once, because its answer is already written through the message.
int GmTipItemDispatch(GmTipItemKind kind, uint32_t variant, const FrameMsgHdr* hdr, const void* param,
                      void* result) {
    GmTipItemObj* obj = IGmTipItemGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlTipProc;
        break;
    case FRAME_MSG_CREATE:
        IGmTipItemCreate(hdr, param, kind, variant);
        break;
    case FRAME_MSG_DESTROY:
        // A frame without a record has nothing to free. Clearing the slot keeps a later message
        // from finding the freed record.
        if (obj) {
            MemFree(obj);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_RESIZED:
        IGmTipItemLayout(hdr->frameId, kind, *static_cast<const FrameResizedMsg*>(param));
        break;
    case FRAME_MSG_MEASURE:
        IGmTipItemMeasure(hdr->frameId, kind, *static_cast<const FrameMeasureMsg*>(param));
        return 0;
    case UI_MSG_ITEM_CHANGE:
        if (obj && param)
            IGmTipItemOnChange(obj, kind, *static_cast<const uint32_t*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

// Picks between two texts by whole stacks, dropping the remainder. Quantity 250 with size 100
// gives 2 stacks and the text with both numbers; quantity 40 gives 0, so only the size of 100 is
// told.
const char16_t* GmTipItemStackLine(const char16_t* name, uint32_t quantity, uint32_t stackSize) {
    ASSERT_MSG(stackSize, "m_stackSize");
    // The text parameter needs a string, so a null name is replaced by the empty text.
    const char16_t* coded = name ? name : TextEncodeId(GM_TIP_ITEM_TEXT_EMPTY);
    const uint32_t stacks = quantity / stackSize;
    if (stacks) {
        const TextParam params[] = {TextParamText(10, coded), TextParamNumber(1, stacks),
                                    TextParamNumber(2, stackSize), TEXT_PARAM_END};
        return TextEncodeIdParams(GM_TIP_ITEM_TEXT_STACKS, params);
    }
    const TextParam params[] = {TextParamText(10, coded), TextParamNumber(1, stackSize),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(GM_TIP_ITEM_TEXT_STACK_SIZE, params);
}

// Element texts are set without looking at the variant, so the value passed here only fills the
// argument.
int GmTipItemElementProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmTipItemDispatch(GmTipItemKind::Element, GM_TIP_ITEM_INVENTORY, hdr, param, result);
}

int GmTipItemProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmTipItemDispatch(GmTipItemKind::Item, GM_TIP_ITEM_INVENTORY, hdr, param, result);
}

// The kind stays Item, so the create record, children, layout and measuring are those of the
// inventory tip; the variant alone switches where the texts come from.
int GmTipItemPvpProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmTipItemDispatch(GmTipItemKind::Item, GM_TIP_ITEM_PVP, hdr, param, result);
}

int GmTipItemUnlockProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmTipItemDispatch(GmTipItemKind::Item, GM_TIP_ITEM_UNLOCK, hdr, param, result);
}

// The inventory variant sends both items through the item client. Pair, quantity and stack tips
// leave the owner's view off, whatever the frame's style.
int GmTipItemPairProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmTipItemDispatch(GmTipItemKind::Pair, GM_TIP_ITEM_INVENTORY, hdr, param, result);
}

int GmTipItemQuantityProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmTipItemDispatch(GmTipItemKind::Quantity, GM_TIP_ITEM_INVENTORY, hdr, param, result);
}

int GmTipItemStackProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return GmTipItemDispatch(GmTipItemKind::Stack, GM_TIP_ITEM_INVENTORY, hdr, param, result);
}
