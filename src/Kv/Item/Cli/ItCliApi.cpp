/*
 * Answers questions about item and inventory records and sends the player's item commands to the
 * server. Tolerant queries return a fallback for an unknown id, while strict ones go through
 * IItCliApiItem or IItApiDetail and assert. A command checks its arguments, packs 32-bit words
 * that start with the message id, and passes them to IItCliSend, which uses the test hook if one
 * is set and the game connection otherwise. Apart from the equip-spec request, commands leave the
 * local records unchanged. The setters at the end edit those records directly for tests.
 */
#include "Kv/Item/Cli/ItCliApi.h"

#include "Kv/Account/AcctTemplate.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Item/ItemName.h"
#include "Kv/Net/Cli/KcGameCmd.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"

#include <cstddef>
#include <new>

namespace {

// Modifier ids, matched against bits 20 to 29 of an item's code words by IItApiModifier.
constexpr uint32_t IT_API_MODIFIER_DAMAGE_TYPE = 587;
constexpr uint32_t IT_API_MODIFIER_DYE = 590;
constexpr uint32_t IT_API_MODIFIER_ELEMENT = 592;
constexpr uint32_t IT_API_MODIFIER_598 = 598;
constexpr uint32_t IT_API_MODIFIER_606 = 606;
constexpr uint32_t IT_API_MODIFIER_614 = 614;
constexpr uint32_t IT_API_MODIFIER_PVP = 630;
constexpr uint32_t IT_API_MODIFIER_BOOK = 647;
constexpr uint32_t IT_API_MODIFIER_648 = 648;
// A second way, besides -1, to tell ItemCliBookRemovePage that no bag is chosen.
constexpr uint32_t IT_API_BAG_SLOT_NONE = 21;

// Strict lookup for fields that need the item's full details: an unknown id asserts, and so does
// an item known only in outline.
ItemClient::CItem* IItApiDetail(uint32_t itemId) {
    ItemClient::CItem* item = IItCliApiItem(itemId);
    ASSERT_MSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    return item;
}

// The first word of the modifier: its 18-bit value or its first argument.
const uint32_t* IItApiModifier(const ItemClient::CItem* item, uint32_t modifier) {
    // An item without code has no modifiers; callers then use their fallback.
    if (!item->code)
        return nullptr;
    for (uint32_t i = 0; i < item->codeCount; ++i) {
        const uint32_t word = item->code[i];
        if (word >= ITEM_CODE_TERMINATOR)
            continue;
        // The id sits in bits 20 to 29. For 0x24B00500 it is 0x24B, which is 587, and the argument
        // in bits 8 to 17 is 5. The first match wins, so a later word with the same id is never
        // seen.
        if ((word >> 20 & 0x3ff) == modifier)
            return &item->code[i];
    }
    return nullptr;
}

// Reads the 10-bit argument in bits 8 to 17. The fallback covers only a missing modifier; an item
// without full details still asserts.
uint32_t IItApiArgument(uint32_t itemId, uint32_t modifier, uint32_t fallback) {
    const uint32_t* word = IItApiModifier(IItApiDetail(itemId), modifier);
    return word ? (*word >> 8 & 0x3ff) : fallback;
}

// Reads the low 18 bits as one number, overlapping the bits IItApiArgument reads: the word
// 0x24B00500 gives 1280 here and 5 there.
uint32_t IItApiValue(uint32_t itemId, uint32_t modifier, uint32_t fallback) {
    const uint32_t* word = IItApiModifier(IItApiDetail(itemId), modifier);
    return word ? (*word & 0x3ffff) : fallback;
}

// Custom text (display flag 4) and extra text (0x10) after the description.
const char16_t* IItApiAppend(const ItemClient::CItem* item, uint32_t displayFlags,
                             const char16_t* description) {
    // The line break is added only when there is text before it, so a description that starts out
    // empty does not open with a blank line.
    if ((displayFlags & 4) && item->customText) {
        const TextParam params[] = {TextParamText(7, item->customText), TEXT_PARAM_END};
        if (description && *description) {
            description = TextConcatId(description, ITEM_TEXT_LINE_BREAK);
            description = TextConcatIdParams(description, ITEM_TEXT_CUSTOM, params);
        } else {
            description = TextEncodeIdParams(ITEM_TEXT_CUSTOM, params);
        }
    }
    // Runs after the custom text, which by now counts as description. With both parts present the
    // order is description, custom text, extra text, each on its own line.
    if ((displayFlags & 0x10) && (item->data.flags & ITEM_FLAG_EXTRA_TEXT)) {
        if (description && *description) {
            description = TextConcatId(description, ITEM_TEXT_LINE_BREAK);
            description = TextConcatId(description, ITEM_TEXT_EXTRA);
        } else {
            description = TextEncodeId(ITEM_TEXT_EXTRA);
        }
    }
    return description;
}

// Test hook; while it is null, messages go to the game connection.
ItemCliSendProc s_itApiSend = nullptr;

// The byte count is the size of the type, so a record type must have exactly the message's layout.
template <class T> void IItApiSend(const T& record) {
    IItCliSend(&record, uint32_t(sizeof(T)));
}

// A plain array of N words, so that its size is exactly the message size, 4 * N bytes.
template <uint32_t N> struct ItApiWords { uint32_t w[N]; };

// The list's length is known only at run time while the record size is a template argument, so the
// switch joins the two. {0x65, source, target, value} has four words and goes out as 16 bytes. A
// message of more than five words needs a new case or its own struct.
void IItApiSendWords(std::initializer_list<uint32_t> words) {
    switch (words.size()) {
    case 1:
        IItApiSend(ItApiWords<1>{{words.begin()[0]}});
        break;
    case 2:
        IItApiSend(ItApiWords<2>{{words.begin()[0], words.begin()[1]}});
        break;
    case 3:
        IItApiSend(ItApiWords<3>{{words.begin()[0], words.begin()[1], words.begin()[2]}});
        break;
    case 4:
        IItApiSend(ItApiWords<4>{
            {words.begin()[0], words.begin()[1], words.begin()[2], words.begin()[3]}});
        break;
    case 5:
        IItApiSend(ItApiWords<5>{{words.begin()[0], words.begin()[1], words.begin()[2],
                                  words.begin()[3], words.begin()[4]}});
        break;
    default:
        ErrAssert("No valid case for switch variable 'words.size()'", __FILE__, __LINE__);
    }
}

// The senders' bag ids: 0 without a player inventory or for a slot outside the bags.
uint32_t IItApiPlayerBagId(uint32_t bagSlot) {
    // Signed slots arrive here cast to unsigned, so -1 becomes 0xFFFFFFFF and fails the range test
    // as well.
    if (!IItCliGet()->playerInventory || bagSlot >= ITEM_BAG_SLOTS)
        return 0;
    return ItemCliGetBagId(int32_t(bagSlot));
}

} // namespace

// Commands also call this for the assert alone and drop the result, to prove that an id is known
// before it is sent.
ItemClient::CItem* IItCliApiItem(uint32_t itemId) {
    ItemClient::CItem* item = IItCliItemFind(itemId);
    ASSERT_MSG(item, "item");
    return item;
}

// The single way out for all the commands here. The record is handed on by pointer, and callers
// pass temporaries, so a test hook must copy what it wants to keep.
void IItCliSend(const void* record, uint32_t bytes) {
    if (s_itApiSend) {
        s_itApiSend(record, bytes);
        return;
    }
    // Without a connection the message is dropped and the caller is not told.
    if (MsgConn* conn = KcGameCmdGetConn())
        MsgConnSend(conn, bytes, record);
}

// ----- The queries the neighbours already used: "none" for an unknown id.

const ItemCliData* ItemCliGetData(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    return rec ? &rec->data : nullptr;
}

bool ItemCliValidate(uint32_t item) {
    return IItCliItemFind(item) != nullptr;
}

// An answer of 0 can mean an unknown item; ItemCliValidate tells the two apart.
uint32_t ItemCliGetQuantity(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    return rec ? rec->quantity : 0;
}

const char16_t* ItemCliGetName(uint32_t item, uint32_t displayFlags, uint32_t quantity) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    if (!rec || !rec->IsDetailHigh())
        return nullptr;
    // The cached name serves only when both low flags are set and the caller gives no quantity of
    // its own. Flags 3 with quantity 5 builds a new name for five.
    if ((displayFlags & 3) == 3 && !quantity)
        return rec->name;
    const char16_t* name = nullptr;
    const char16_t* singular = nullptr;
    // Quantity 0 stands for the item's own stack size.
    ItemNameBuild(rec->baseName, quantity ? quantity : rec->quantity, rec->GetType(), 0,
                  displayFlags, rec->data.flags, rec->data.colorFlags, rec->price, rec->codeCount,
                  rec->code, &name, &singular, nullptr);
    // Flag 2 selects the name built for the quantity; without it the singular form is returned.
    return (displayFlags & 2) ? name : singular;
}

const char16_t* ItemCliGetDescription(uint32_t item, uint32_t displayFlags, uint32_t restriction) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    if (!rec || !rec->IsDetailHigh())
        return nullptr;
    const char16_t* description = rec->description;
    // The cached description is usable only if all the bits of 0xe5 are set and no restriction is
    // asked for. Flags 0xff keep it, while 0xe1 lacks bit 4 and builds a new one.
    if ((displayFlags & 0xe5) != 0xe5 || restriction) {
        ItemNameBuild(rec->baseName, rec->quantity, rec->GetType(), restriction, displayFlags,
                      rec->data.flags, rec->data.colorFlags, rec->price, rec->codeCount, rec->code,
                      nullptr, nullptr, &description);
    }
    // The appended texts depend on the caller's flags, so they are added to cached and newly built
    // descriptions alike.
    return IItApiAppend(rec, displayFlags, description);
}

// Reads the same modifier as ItemCliGetDamageType, but without asserting: an unknown item or one
// without the modifier gets the default kind.
uint32_t ItemCliGetAttackKind(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    const uint32_t* word = rec ? IItApiModifier(rec, IT_API_MODIFIER_DAMAGE_TYPE) : nullptr;
    return word ? (*word >> 8 & 0x3ff) : ITEM_ATTACK_KIND_DEFAULT;
}

// Only the presence of the modifier counts; its value is ignored.
bool ItemCliIsAltStance(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    return rec && IItApiModifier(rec, IT_API_MODIFIER_598);
}

uint32_t ItemCliGetPlayerInventoryId() {
    const ItemCliContext* context = IItCliGet();
    return context->playerInventory ? context->playerInventory->inventoryId
                                    : context->standInInventory;
}

// ----- Queries of the item records.

uint32_t ItemCliGetFormula(uint32_t item) {
    return IItCliApiItem(item)->formula;
}

// The extra value is reported only together with a formula; an item with ITEM_FORMULA_NONE gives 0
// whatever the field holds.
uint32_t ItemCliGetFormulaExtra(uint32_t item) {
    const ItemClient::CItem* rec = IItCliApiItem(item);
    return rec->formula == ITEM_FORMULA_NONE ? 0 : rec->formulaExtra;
}

uint32_t ItemCliGetProfession(uint32_t item) {
    return IItApiDetail(item)->profession;
}

uint32_t ItemCliGetSetMask(uint32_t item) {
    return IItCliApiItem(item)->setMask;
}

uint32_t ItemCliGetSlot(uint32_t item) {
    return IItCliApiItem(item)->slot;
}

bool ItemCliIsInInventory(uint32_t item) {
    return IItCliApiItem(item)->IsInInventory();
}

bool ItemCliHasCustomText(uint32_t item) {
    return IItApiDetail(item)->customText != nullptr;
}

// The tolerant counterpart of ItemCliHasCustomText: an unknown item, or one without full details,
// does not assert.
bool ItemCliIsMarked(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    return rec && rec->customText;
}

bool ItemCliGetItemMark(uint32_t item) {
    return ItemCliIsMarked(item);
}

// Refuses a stack of more than one and an item that already has custom text, then leaves the
// decision to the item's own flag.
bool ItemCliCanCustomize(uint32_t item) {
    const ItemClient::CItem* rec = IItCliApiItem(item);
    if (rec->quantity > 1 || rec->customText)
        return false;
    return !(rec->data.flags & ITEM_FLAG_NO_CUSTOMIZE);
}

// An item lying in the bag of type ITEM_BAG_TYPE_SLOT6 cannot be equipped, whatever its type.
// Elsewhere it needs a nonzero type that maps to an equip slot.
bool ItemCliCanEquip(uint32_t item) {
    const ItemClient::CItem* rec = IItApiDetail(item);
    if (rec->bagParent && rec->bagParent->bagType == ITEM_BAG_TYPE_SLOT6)
        return false;
    return rec->GetType() != 0 &&
           ItemNameItemTypeGetEquipSlot(rec->GetType()) != ITEM_EQUIP_SLOT_NONE;
}

uint32_t ItemCliGetEquipMask(uint32_t item) {
    return ItemNameItemTypeGetEquipMask(IItApiDetail(item)->GetType());
}

uint32_t ItemCliItemTypeGetEquipSlot(uint32_t type) {
    return ItemNameItemTypeGetEquipSlot(type);
}

// Counterpart of ItemCliGetLootDef: for an item with full details exactly one of the two succeeds,
// depending on ITEM_FLAG_LOOT_DEF. The output is written in either case, as 0 on failure, so the
// pointer must not be null.
bool ItemCliGetItemDef(uint32_t item, uint32_t* defId) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    const bool ok = rec && rec->IsDetailHigh() && !(rec->data.flags & ITEM_FLAG_LOOT_DEF);
    *defId = ok ? rec->defId : 0;
    return ok;
}

bool ItemCliGetLootDef(uint32_t item, uint32_t* defId) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    const bool ok = rec && rec->IsDetailHigh() && (rec->data.flags & ITEM_FLAG_LOOT_DEF);
    *defId = ok ? rec->defId : 0;
    return ok;
}

// An item without the modifier answers ITEM_ELEMENTS, so compare with that before using the result
// as an element.
uint32_t ItemCliGetElement(uint32_t item) {
    return IItApiArgument(item, IT_API_MODIFIER_ELEMENT, ITEM_ELEMENTS);
}

uint32_t ItemCliGetElementName(uint32_t element) {
    return ConstItemGetElement(element)->name;
}

uint32_t ItemCliGetComponentKind(uint32_t item) {
    // The type is tested first: an item of another type has no component kind even if its code
    // carries the modifier.
    if (IItApiDetail(item)->GetType() != ITEM_TYPE_COMPONENT)
        return ITEM_COMPONENT_KIND_NONE;
    return IItApiArgument(item, ITEM_MODIFIER_COMPONENT_KIND, ITEM_COMPONENT_KIND_NONE);
}

uint32_t ItemCliGetDamageType(uint32_t item) {
    return IItApiArgument(item, IT_API_MODIFIER_DAMAGE_TYPE, ITEM_DAMAGE_TYPE_NONE);
}

uint32_t ItemCliGetModifier606(uint32_t item) {
    return IItApiArgument(item, IT_API_MODIFIER_606, ITEM_MODIFIER_NONE_606);
}

uint32_t ItemCliGetModifier598(uint32_t item) {
    return IItApiValue(item, IT_API_MODIFIER_598, 0);
}

uint32_t ItemCliGetModifier614(uint32_t item) {
    return IItApiValue(item, IT_API_MODIFIER_614, 0);
}

// The two results differ when there is no dye modifier: components becomes 0 and the return value
// ITEM_COLORS. The return value therefore tells a missing modifier from one whose value is 0.
uint32_t ItemCliGetDyeColors(uint32_t item, uint32_t* components) {
    ASSERT_MSG(components, "components");
    const uint32_t* word = IItApiModifier(IItApiDetail(item), IT_API_MODIFIER_DYE);
    *components = word ? (*word & 0x3ffff) : 0;
    return word ? (*word & 0x3ffff) : ITEM_COLORS;
}

// ITEM_BOOKS means no book. The item must have full details; ItemCliGetBookId is the variant that
// accepts any id.
uint32_t ItemCliGetBook(uint32_t item) {
    return IItApiValue(item, IT_API_MODIFIER_BOOK, ITEM_BOOKS);
}

uint32_t ItemCliGetModifier648(uint32_t item) {
    return IItApiValue(item, IT_API_MODIFIER_648, 0);
}

bool ItemCliIsDetailed(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    return rec && rec->IsDetailHigh();
}

// Gives the same id as ItemCliGetItemDef, with 0 in place of a false return.
uint32_t ItemCliGetModelId(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    if (!rec || !rec->IsDetailHigh() || (rec->data.flags & ITEM_FLAG_LOOT_DEF))
        return 0;
    return rec->defId;
}

// An item the server has not told in full reads as no book.
uint32_t ItemCliGetBookId(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    return rec && rec->IsDetailHigh() ? ItemCliGetBook(item) : ITEM_BOOKS;
}

// The detail test comes first because ItemCliGetModifier648 would assert on an item without full
// details.
uint32_t ItemCliGetBookPageMask(uint32_t item) {
    const ItemClient::CItem* rec = IItCliItemFind(item);
    return rec && rec->IsDetailHigh() ? ItemCliGetModifier648(item) : 0;
}

bool ItemCliGetBookTexts(uint32_t item, uint32_t column, const char16_t* out[4]) {
    const uint32_t book = ItemCliGetBook(item);
    // The outputs are cleared before any test, so a false return leaves four null pointers.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = nullptr;
    const TArray<TArray<ItemCliBookCell>*>& rows = IItCliGet()->bookRows;
    // Rows are pointers and may be null for a book with no texts loaded, so the row is tested
    // before its column count is read.
    if (book >= rows.Count() || !rows[book] || column >= rows[book]->Count())
        return false;
    const ItemCliBookCell& cell = (*rows[book])[column];
    // Only pointers are handed out; the texts still belong to the table and must not be freed by
    // the caller.
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = cell.text[i];
    return true;
}

uint32_t ItemCliGetPvpItem(uint32_t item) {
    const ItemClient::CItem* rec = IItApiDetail(item);
    if (!(rec->data.flags & ITEM_FLAG_PVP))
        return 0;
    const uint32_t* word = IItApiModifier(rec, IT_API_MODIFIER_PVP);
    // A missing modifier counts as index 0, and 0 is also the answer for no PvP item.
    const uint32_t index = word ? (*word & 0x3ffff) : 0;
    if (index >= ITEM_PVP_ITEM_COUNT)
        return 0;
    // A table entry whose first field is 0 counts as empty and is reported as 0.
    return ConstItemPvpGetItem(index)->first ? index : 0;
}

const char16_t* ItemCliGetNameAndDescriptionEx(uint32_t item, uint32_t displayFlags,
                                               uint32_t quantity, uint32_t restriction,
                                               const char16_t** outText,
                                               const char16_t** outDescription) {
    const ItemClient::CItem* rec = IItApiDetail(item);
    const char16_t* text = nullptr;
    const char16_t* description = nullptr;
    // The cached texts were built with restriction 0: another restriction builds anew.
    if ((displayFlags & 0xfd) == 0xfd && !quantity && !restriction) {
        // The mask 0xfd leaves out bit 2 because that bit only chooses between the two cached
        // names: 0xff gives the name and 0xfd the singular. Any other missing bit, such as in
        // 0xf5, goes to the build below.
        text = (displayFlags & 2) ? rec->name : rec->singularName;
        description = rec->description;
    } else {
        const char16_t* name = nullptr;
        const char16_t* singular = nullptr;
        ItemNameBuild(rec->baseName, quantity ? quantity : rec->quantity, rec->GetType(),
                      restriction, displayFlags, rec->data.flags, rec->data.colorFlags, rec->price,
                      rec->codeCount, rec->code, &name, &singular, &description);
        text = (displayFlags & 2) ? name : singular;
    }
    // Done for cached and built texts alike, and only to the local pointer, so the cached
    // description itself stays as it was.
    description = IItApiAppend(rec, displayFlags, description);
    // Either output may be null; the name is returned in any case.
    if (outText)
        *outText = text;
    if (outDescription)
        *outDescription = description;
    return text;
}

const char16_t* ItemCliGetNameAndDescription(uint32_t item, uint32_t displayFlags,
                                             uint32_t quantity, const char16_t** outText,
                                             const char16_t** outDescription) {
    return ItemCliGetNameAndDescriptionEx(item, displayFlags, quantity, 0, outText, outDescription);
}

const char16_t* ItemCliFormatMoney(uint32_t amount, uint32_t flag) {
    return ItemNameFormatMoney(amount, flag);
}

uint32_t ItemCliGetPrice(uint32_t item) {
    return IItCliApiItem(item)->price;
}

// ----- Inventories.

bool ItemCliHasPlayerInventory() {
    return IItCliGet()->playerInventory != nullptr;
}

// Needs a player inventory; ask ItemCliHasPlayerInventory first where there may be none.
uint32_t ItemCliGetGold() {
    const ItemClient::CInventory* inventory = IItCliGet()->playerInventory;
    ASSERT_MSG(inventory, "inventory");
    return inventory->gold;
}

uint32_t ItemCliGetGoldStorage() {
    const ItemClient::CInventory* inventory = IItCliGet()->playerInventory;
    ASSERT_MSG(inventory, "inventory");
    return inventory->goldStorage;
}

bool ItemCliHasEquipSpec(uint32_t inventory) {
    const ItemClient::CInventory* rec = IItCliInventoryFind(inventory);
    return rec && rec->m_equipSpec && rec->m_equipSpec->valid;
}

// The buffer must hold all the bytes that precede the valid field of ItemCliEquipSpec. It is
// written in both cases: with the spec on success, with zeros on failure.
bool ItemCliGetEquipSpec(uint32_t inventory, void* out200) {
    const ItemClient::CInventory* rec = IItCliInventoryFind(inventory);
    const uint32_t bytes = offsetof(ItemCliEquipSpec, valid);
    if (rec && rec->m_equipSpec && rec->m_equipSpec->valid) {
        MemCopy(out200, rec->m_equipSpec, bytes);
        return true;
    }
    MemZero(out200, bytes);
    return false;
}

void ItemCliRequestEquipSpec(uint32_t inventory) {
    ItemClient::CInventory* rec = IItCliInventoryFind(inventory);
    ASSERT_MSG(rec, "inventory");
    // The spec is allocated on the first request and reused by later ones.
    if (!rec->m_equipSpec) {
        rec->m_equipSpec = static_cast<ItemCliEquipSpec*>(MemAlloc(sizeof(ItemCliEquipSpec)));
        MemZero(rec->m_equipSpec, sizeof(ItemCliEquipSpec));
    }
    // Marks the stored spec as out of date before asking again, so ItemCliGetEquipSpec returns
    // false and zeros until valid is set once more.
    rec->m_equipSpec->valid = 0;
    IItApiSendWords({0x84, inventory});
}

// ----- Commands.

void ItemCliBookAct(uint32_t item) {
    IItCliApiItem(item);
    IItApiSendWords({0x64, item});
}

void ItemCliBookInsertPage(uint32_t sourceItem, uint32_t targetItem, uint32_t value) {
    IItCliApiItem(sourceItem);
    IItCliApiItem(targetItem);
    IItApiSendWords({0x65, sourceItem, targetItem, value});
}

// Slots -1 and 21 mean no particular bag and are sent as bag id 0. For another slot the bag must
// exist: if its id comes back as 0, nothing is sent, since 0 would read as no choice.
void ItemCliBookRemovePage(uint32_t item, uint32_t page, int32_t bagSlot, uint32_t value) {
    IItCliApiItem(item);
    ASSERT_MSG(page < 18, "page < 18");
    ASSERT_MSG(IItCliGet()->playerInventory, "inventory");
    uint32_t bagId = 0;
    if (bagSlot != -1 && bagSlot != int32_t(IT_API_BAG_SLOT_NONE)) {
        bagId = IItApiPlayerBagId(uint32_t(bagSlot));
        if (!bagId)
            return;
    }
    IItApiSendWords({0x66, item, page, bagId, value});
}

void ItemCliTrashItem(uint32_t item) {
    IItCliApiItem(item);
    IItApiSendWords({0x68, item});
}

void ItemCliDyeItem(uint32_t item, uint32_t dyeItemCount, const uint32_t* dyeItemIds) {
    IItCliApiItem(item);
    ASSERT_MSG(dyeItemCount > 0, "dyeItemCount > 0");
    ASSERT_MSG(dyeItemCount <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    // The record has a fixed size: the whole dyes array is sent whatever the count, with unused
    // places left at 0.
    struct {
        uint32_t id, item, count, dyes[ITEM_DYE_MIX_MAX];
    } record = {0x69, item, dyeItemCount, {}};
    // The count was checked against ITEM_DYE_MIX_MAX above, which keeps this loop inside the
    // array. Each dye must be a known item as well.
    for (uint32_t i = 0; i < dyeItemCount; ++i) {
        IItCliApiItem(dyeItemIds[i]);
        record.dyes[i] = dyeItemIds[i];
    }
    IItApiSend(record);
}

// For a bag item that is not in use as a bag yet; ItemCliMoveBagItem takes those that are. The
// slot is sent counted from 1, so slot 0 goes out as 1.
void ItemCliEquipBag(uint32_t item, uint32_t bagSlot) {
    const ItemClient::CItem* rec = IItCliApiItem(item);
    ASSERT_MSG(rec->GetType() == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    ASSERT_MSG(!rec->GetBag(), "!item->GetBag()");
    IItApiSendWords({0x6a, item, bagSlot + 1});
}

void ItemCliUseItemOnItem(uint32_t sourceItem, uint32_t targetItem) {
    IItCliApiItem(sourceItem);
    IItCliApiItem(targetItem);
    IItApiSendWords({0x6b, sourceItem, targetItem});
}

void ItemCliUseSkillTome(uint32_t item, uint32_t value) {
    IItCliApiItem(item);
    IItApiSendWords({0x6c, item, value});
}

void ItemCliSendMsg6F(uint32_t item) {
    IItCliApiItem(item);
    IItApiSendWords({0x6f, item});
}

void ItemCliAcceptAuxItems(uint32_t bagSlot) {
    // Only slot 6 is accepted; a call for another slot is ignored without an assert. The same
    // holds when slot 6 has no bag.
    if (bagSlot != 6)
        return;
    if (const uint32_t bagId = IItApiPlayerBagId(6))
        IItApiSendWords({0x72, bagId});
}

void ItemCliMoveBag(int32_t bagSlot, int32_t value) {
    // The bag id is looked up only to prove that the slot holds a bag; the message carries the
    // slot number itself. For value only a negative number is refused.
    if (bagSlot < 0 || value < 0 || !IItApiPlayerBagId(uint32_t(bagSlot)))
        return;
    IItApiSendWords({0x73, uint32_t(bagSlot), uint32_t(value)});
}

void ItemCliUseKitOnItem(uint32_t targetInventoryId, uint32_t sourceItemId, uint32_t targetItemId) {
    // Zero ids are caught before the lookups, so the assert names the argument that was left out.
    ASSERT_MSG(targetInventoryId, "targetInventoryId");
    ASSERT_MSG(sourceItemId, "sourceItemId");
    ASSERT_MSG(targetItemId, "targetItemId");
    ASSERT_MSG(IItCliInventoryFind(targetInventoryId), "inventory");
    IItCliApiItem(sourceItemId);
    IItCliApiItem(targetItemId);
    IItApiSendWords({0x76, targetInventoryId, sourceItemId, targetItemId});
}

void ItemCliKitCancel() {
    IItApiSendWords({0x77});
}

void ItemCliKitConfirmAlt() {
    IItApiSendWords({0x78});
}

void ItemCliKitConfirm() {
    IItApiSendWords({0x79});
}

void ItemCliSalvageComponent(uint32_t value) {
    IItApiSendWords({0x7a, value});
}

// Both amounts go out as given, and the local gold fields are not touched.
void ItemCliSetGoldSplit(uint32_t goldOnCharacter, uint32_t goldInStorage) {
    IItApiSendWords({0x7b, goldOnCharacter, goldInStorage});
}

void ItemCliMoveBagItem(uint32_t item, uint32_t bagSlot, uint32_t value) {
    const ItemClient::CItem* rec = IItCliApiItem(item);
    ASSERT_MSG(rec->GetType() == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    // The reverse of the test in ItemCliEquipBag: the item must already be in use as a bag.
    ASSERT_MSG(rec->GetBag(), "item->GetBag()");
    // The bag slot is sent as a bag id, whereas value is sent counted from 1, so 0 goes out as 1.
    IItApiSendWords({0x7c, item, IItApiPlayerBagId(bagSlot), value + 1});
}

void ItemCliUseItem(uint32_t item) {
    ASSERT_MSG(item, "itemId");
    IItCliApiItem(item);
    IItApiSendWords({0x7d, item});
}

void ItemCliUpgradeSetItem(uint32_t value, uint32_t upgradeItemId) {
    ASSERT_MSG(upgradeItemId, "upgradeItemId");
    IItCliApiItem(upgradeItemId);
    IItApiSendWords({0x7e, value, upgradeItemId});
}

void ItemCliUpgradeSetTarget(uint32_t inventory, uint32_t targetItem) {
    ASSERT_MSG(inventory, "inventoryId");
    ASSERT_MSG(targetItem, "targetItemId");
    ASSERT_MSG(IItCliInventoryFind(inventory), "inventory");
    IItCliApiItem(targetItem);
    IItApiSendWords({0x7f, inventory, targetItem});
}

void ItemCliUpgradeCancel() {
    IItApiSendWords({0x80});
}

void ItemCliUpgradeConfirm() {
    IItApiSendWords({0x81});
}

// Both arguments must lie below their limits, so ITEM_COLORS, the no-dye answer of
// ItemCliGetDyeColors, is not accepted here.
void ItemCliSetEquipColor(uint32_t equipSlot, uint32_t color) {
    ASSERT_MSG(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    ASSERT_MSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    IItApiSendWords({0x83, equipSlot, color});
}

void ItemCliCreatePvpItem(uint32_t inventory, uint32_t pvpItemIndex, uint32_t unlockCount,
                          const uint32_t* unlockIds, uint32_t a, uint32_t equipSlot, uint32_t b) {
    ASSERT_MSG(IItCliInventoryFind(inventory), "inventory");
    ASSERT_MSG(unlockCount <= ITEM_UPGRADE_SLOTS, "unlockCount <= ITEM_UPGRADE_SLOTS");
    ASSERT_MSG(unlockCount < ITEM_UPGRADE_SLOTS_MAX, "unlockCount < ITEM_UPGRADE_SLOTS_MAX");
    ASSERT_MSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    // Unlike ItemCliSetEquipColor, this also accepts the value ITEM_EQUIP_SLOTS itself.
    ASSERT_MSG(equipSlot <= ITEM_EQUIP_SLOTS, "equipSlot <= ITEM_EQUIP_SLOTS");
    // A struct of its own because the unlock ids are 16 bits wide, which the word sender cannot
    // pack. Unused unlock places are sent as 0, and count tells how many are filled.
    struct {
        uint32_t id, inventory, pvpItemIndex, count;
        uint16_t unlocks[ITEM_UPGRADE_SLOTS_MAX];
        uint32_t a, equipSlot, b;
    } record = {0x85, inventory, pvpItemIndex, unlockCount, {}, a, equipSlot, b};
    for (uint32_t i = 0; i < unlockCount; ++i) {
        // Checked before the id is narrowed to 16 bits.
        ASSERT_MSG(unlockIds[i] < ITEM_PVP_UNLOCK_COUNT, "unlockIds[i] < ITEM_PVP_UNLOCK_COUNT");
        record.unlocks[i] = uint16_t(unlockIds[i]);
    }
    // Pins the layout: 16 bytes of head, 8 for the unlocks and 12 for the last three words make
    // 36. A change to ITEM_UPGRADE_SLOTS_MAX that alters the message size stops the build.
    static_assert(sizeof(record) == 36);
    IItApiSend(record);
}

// Passing null returns to sending over the game connection.
void ItemCliTestSetSendProc(ItemCliSendProc proc) {
    s_itApiSend = proc;
}

// ----- Test settings of the neighbours: records made without the server.

void ItemCliTestReset() {
    ItemCliReset();
}

void ItemCliTestAdd(uint32_t item, uint8_t type, uint32_t quantity) {
    ASSERT_MSG(item && item < ITEM_CLI_ITEM_ID_LIMIT, "item");
    // An item that exists already gets only a new type and quantity; its names, code and other
    // data stay as they were.
    if (ItemClient::CItem* old = IItCliItemFind(item)) {
        old->data.type = type;
        old->quantity = uint16_t(quantity);
        return;
    }
    bool existed = false;
    ItemCliGeneralInfo info = {};
    info.itemId = item;
    info.fileId = 1;
    info.type = type;
    ItemClient::CItem* rec = IItCliItemGeneral(info, false, &existed);
    rec->data.modelFileId = 0;
    IItCliItemDetail(rec, 0, quantity, nullptr, 0, nullptr);
}

// Replaces the whole data block, flags and type included, so a type given to ItemCliTestAdd
// earlier is lost unless data repeats it.
void ItemCliTestSetData(uint32_t item, const ItemCliData& data) {
    ItemClient::CItem* rec = IItCliItemFind(item);
    ASSERT_MSG(rec, "rec");
    rec->data = data;
}

void ItemCliTestSetName(uint32_t item, const char16_t* name, const char16_t* description) {
    ItemClient::CItem* rec = IItCliItemFind(item);
    ASSERT_MSG(rec, "rec");
    // Each field gets its own copy, since each one is freed separately; sharing one string would
    // free it several times on the next call.
    for (char16_t** field : {&rec->baseName, &rec->name, &rec->singularName}) {
        MemFree(*field);
        *field = name ? StrDup(name) : nullptr;
    }
    MemFree(rec->description);
    rec->description = description ? StrDup(description) : nullptr;
}

// Adds a modifier by writing it over the terminator and putting a new terminator behind it. A code
// of one word, just the terminator, becomes two: the modifier, then the terminator. An earlier
// word with the same modifier stays and is the one IItApiModifier finds.
void ItemCliTestSetModifier(uint32_t item, uint32_t modifier, uint32_t value) {
    ItemClient::CItem* rec = IItCliItemFind(item);
    // The item needs code that already ends in a terminator, because the copy below takes
    // codeCount - 1 words.
    ASSERT_MSG(rec && rec->code && rec->codeCount < ITEM_CLI_CODE_MAX, "rec && room");
    auto* code = static_cast<uint32_t*>(MemAlloc((rec->codeCount + 1) * sizeof(uint32_t)));
    MemCopy(code, rec->code, (rec->codeCount - 1) * sizeof(uint32_t));
    // The value goes into the 10-bit argument at bits 8 to 17. Queries that read the low 18 bits
    // therefore see it times 256: a value of 5 reads as 1280 through IItApiValue.
    code[rec->codeCount - 1] = (modifier & 0x3ff) << 20 | (value & 0x3ff) << 8;
    code[rec->codeCount] = ITEM_CODE_TERMINATOR;
    MemFree(rec->code);
    rec->code = code;
    ++rec->codeCount;
}

// Seen by ItemCliGetPlayerInventoryId only while there is no player inventory.
void ItemCliTestSetInventory(uint32_t inventory) {
    IItCliGet()->standInInventory = inventory;
}

void ItemCliTestEquip(uint32_t slot, uint32_t item, bool shown) {
    ASSERT_MSG(slot < ITEM_EQUIP_SLOTS, "slot < 9");
    IItCliGet()->standInEquip[slot] = {item, shown};
}
