// The item client's module context (per-thread context slot 16): the item records by id,
// the files items wait for, the inventories' gold and equipment specifications, and the
// server's book texts. Game thread only.
#pragma once

#include "Kv/Item/Cli/ItCliApi.h"

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <initializer_list>

// Item ids index the record array: the server's 32-bit ids are kept below this, so one
// message cannot ask for gigabytes.
constexpr uint32_t ITEM_CLI_ITEM_ID_LIMIT = 1u << 20;
// Rows of the book-text table (the server's 32-bit book number).
constexpr uint32_t ITEM_CLI_BOOK_ROW_LIMIT = 65536;
constexpr uint32_t ITEM_CLI_BOOK_TEXT_CHARS = 8;
// Modifier words of a full-detail message (its group's maximum).
constexpr uint32_t ITEM_CLI_CODE_MAX = 64;

constexpr uint8_t ITEM_INTERNAL_ASSIGNED = 0x1;
constexpr uint8_t ITEM_INTERNAL_DETAIL_HIGH = 0x2;
constexpr uint8_t ITEM_FLAG_INTERNAL_INVENTORY = 0x4;

// Bag types.
enum : uint32_t {
    ITEM_BAG_TYPE_BASIC = 1,
    ITEM_BAG_TYPE_EQUIP = 2,
    ITEM_BAG_TYPE_SLOT6 = 3,
    ITEM_BAG_TYPE_STORAGE = 4,
    ITEM_BAG_TYPE_SLOT5 = 5,
};

namespace ItemClient {

struct CBag;
struct CInventory;

struct CItem {
    uint32_t itemId;
    uint32_t agentId;
    CBag* ownBag;
    CBag* bagParent;
    uint32_t* code; // ends with ITEM_CODE_TERMINATOR; null until full detail
    uint32_t codeCount;
    char16_t* customText;
    ItemCliData data;
    uint32_t defId;
    char16_t* description;
    char16_t* baseName;
    char16_t* name;
    char16_t* singularName;
    uint8_t internal;
    uint32_t price;
    uint16_t formula;
    uint8_t formulaExtra;
    uint16_t quantity;
    uint8_t setMask;
    uint8_t profession;
    uint8_t slot;

    uint8_t GetType() const { return data.type; }
    CBag* GetBag() const { return ownBag; }
    bool FlagInternalTest(uint8_t flag) const { return internal & flag; }
    bool IsAssigned() const { return FlagInternalTest(ITEM_INTERNAL_ASSIGNED); }
    bool IsDetailHigh() const { return FlagInternalTest(ITEM_INTERNAL_DETAIL_HIGH); }
    bool IsInInventory() const { return FlagInternalTest(ITEM_FLAG_INTERNAL_INVENTORY); }
};

// Files that items need: each file id once, with the items waiting for a notice.
struct CFileTable {
    struct FileDef {
        uint32_t fileId;
        uint32_t ready;
    };
    TArray<FileDef> defs{64}; // by file id, ascending
    TArray<uint32_t> waiting{64};
    bool waitingFlag = false; // a done-callback is registered with the downloader
    bool notify = false;
};

struct CBag {
    uint32_t bagType;
    uint32_t bagSlot; // ITEM_BAG_SLOT_NONE for the equipment bag
    uint32_t bagId;
    CItem* bagItem; // its ownBag points back
    uint32_t itemCount;
    CInventory* inventory;
    TArray<CItem*> items{16}; // one entry per slot

    CInventory* GetInventory() const { return inventory; }
    CItem* GetItem(uint32_t slot) const { return slot < items.Count() ? items[slot] : nullptr; }
};

struct CInventory {
    uint32_t inventoryId;
    CBag* m_bag[ITEM_BAG_SLOTS];
    CBag* m_bagEquip;
    // Items by id, not pointer: a deleted item leaves nothing dangling here.
    uint32_t overrideId;
    uint32_t storageBagCount;
    uint32_t sets[ITEM_PLAYER_EQUIP_SETS][2];
    uint32_t currentSet;
    ItemCliEquipSpec* m_equipSpec; // null until requested
    uint32_t isOther;
    uint32_t gold;
    uint32_t goldStorage;
};

} // namespace ItemClient

struct ItemCliBookCell {
    char16_t text[4][ITEM_CLI_BOOK_TEXT_CHARS + 1];
};

// A market quote: time in seconds (the context clock) when it was made.
struct ItemCliQuote {
    uint32_t itemId;
    uint32_t a;
    uint32_t b;
    uint32_t time;
};
struct ItemCliMarketList {
    TArray<ItemCliQuote> quotes{16};
    uint32_t value = 0;
};
constexpr uint32_t ITEM_MARKET_LISTS = 6;

class ItemCliAssignment;

struct ItemCliStandInEquip {
    uint32_t item;
    bool shown;
};

struct ItemCliContext {
    TArray<ItemClient::CItem*> m_itemArray{64};
    TArray<ItemClient::CInventory*> inventoryTable{16};
    ItemClient::CInventory* playerInventory = nullptr;
    TArray<TArray<ItemCliBookCell>*> bookRows{16};
    ItemClient::CFileTable fileTable;
    TArray<ItemClient::CBag*> m_bagArray{64};
    TArray<uint32_t> bagFree{64}; // freed indices of m_bagArray, the last freed reused first
    TArray<ItemCliAssignment*> assignments{16}; // one per assigned item
    ItemCliMarketList* marketLists[ITEM_MARKET_LISTS] = {};
    TArray<ItemCliQuote> marketPending{16};
    // A test seam of the neighbours' tests: equipment without bags.
    uint32_t standInInventory = 0;
    ItemCliStandInEquip standInEquip[ITEM_EQUIP_SLOTS] = {};
};

// The slot's procedures, registered by start-up.
void* ItemCliContextCreate();
void ItemCliContextDestroy(void* value);
// The current context's record. The neighbours' tests run without start-up's slot
// registration: the record is then made on first use.
ItemCliContext* IItCliGet();

// Item records (ItCliItem).
ItemClient::CItem* IItCliItemFind(uint32_t itemId);
// General information: creates or refreshes the record; false (logged) for a message
// that names no valid id or file.
struct ItemCliGeneralInfo {
    uint32_t itemId;
    uint32_t fileId; // bit 31: fetch the file
    uint32_t type;
    uint32_t appearance0;
    uint32_t appearance1;
    uint32_t formula; // 0: none, else formula + 1
    uint32_t formulaExtra;
    uint32_t flags;
    uint32_t value;
};
ItemClient::CItem* IItCliItemGeneral(const ItemCliGeneralInfo& info, bool named, bool* existed);
// Full detail; false (logged) for code that already ends in the terminator.
bool IItCliItemDetail(ItemClient::CItem* item, uint32_t defId, uint32_t quantity,
                      const char16_t* name, uint32_t codeCount, const uint32_t* code);
// Rebuilds the cached texts (all: name, singular name and description).
void IItCliItemRebuildTexts(ItemClient::CItem* item, bool all);
void IItCliItemNotify(ItemClient::CItem* item);
// Ends the item's assignment, when it has one.
void IItCliItemRelease(ItemClient::CItem* item);
void IItCliItemDelete(ItemClient::CItem* item);
void IItCliFileTableAdd(uint32_t itemId, uint32_t count, const uint32_t* fileIds);
void IItCliFileTableClear();
ItemClient::CInventory* IItCliInventoryFind(uint32_t inventoryId);
// Server data: an unknown inventory or item is logged "function (id): what".
ItemClient::CInventory* IItCliInventoryLogged(const char* function, uint32_t inventoryId);
ItemClient::CItem* IItCliItemLogged(const char* function, uint32_t itemId,
                                    const char* what = "item");
// UI input: the item must exist (asserts "item").
ItemClient::CItem* IItCliApiItem(uint32_t itemId);
void IItCliInventoryDestroy(ItemClient::CInventory* inventory);

// The client message's record to the game connection (or the tests' seam).
void IItCliSend(const void* record, uint32_t bytes);
// The composite manifest's files of the file id are fetched (an item placed in a bag).
void IItCliCompositeFetch(uint32_t fileId);

// Bags (ItCliBag).
void IItCliBroadcast(uint32_t uiMsg, std::initializer_list<uint32_t> words);
ItemClient::CBag* IItCliBagFind(uint32_t bagId);
// Every bag freed: their items lose their bag references.
void IItCliBagClear();
// The inventory's bags (in it or taken out of it) freed.
void IItCliInventoryFreeBags(ItemClient::CInventory* inventory);
// Takes a record about to be deleted out of its bag, its sets and the override, and
// parts it from the bag it provides.
void IItCliBagForgetItem(ItemClient::CItem* item);
// The server's bag, set and item-place messages.
uint32_t IItBagOnPlace(const void* msg, void*);
uint32_t IItBagOnCreate(const void* msg, void*);
uint32_t IItBagOnCompact(const void* msg, void*);
uint32_t IItBagOnEquipBag(const void* msg, void*);
uint32_t IItBagOnSetFill(const void* msg, void*);
uint32_t IItBagOnSetSelect(const void* msg, void*);
uint32_t IItBagOnResize(const void* msg, void*);
uint32_t IItBagOnMove(const void* msg, void*);
uint32_t IItBagOnSwapBags(const void* msg, void*);
uint32_t IItBagOnTakeOut(const void* msg, void*);
uint32_t IItBagOnRemoveBag(const void* msg, void*);
uint32_t IItBagOnOverride(const void* msg, void*);
uint32_t IItBagOnSwapItems(const void* msg, void*);
uint32_t IItBagOnUnequipBag(const void* msg, void*);

// Assignments and item agents (ItCliAgent).
const ItemCliUpperCalls* IItCliUpperCalls();
void IItCliAgentRegister();
uint32_t IItAgentOnAssign(const void* msg, void*);
uint32_t IItAgentOnHandOver(const void* msg, void*);
uint32_t IItAgentOnEffect(const void* msg, void*);

// Market lists (ItCliMarket).
uint32_t IItMarketOnQuote(const void* msg, void*);
uint32_t IItMarketOnCommit(const void* msg, void*);
// Each list's first quote of the item goes (a re-created record).
void IItCliMarketRemoveItem(uint32_t itemId);
void IItCliMarketClear();
