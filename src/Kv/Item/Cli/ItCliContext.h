// The item client's module context (per-thread context slot 16): the item records by id,
// the files items wait for, the inventories' gold and equipment specifications, and the
// server's book texts. Game thread only.
#pragma once

#include "Kv/Item/Cli/ItCliApi.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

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

// The inventory's own fields that the item messages keep; bags and sets come with them.
struct CInventory {
    uint32_t inventoryId;
    uint32_t isOther;
    uint32_t gold;
    uint32_t goldStorage;
    ItemCliEquipSpec* m_equipSpec; // null until requested
};

} // namespace ItemClient

struct ItemCliBookCell {
    char16_t text[4][ITEM_CLI_BOOK_TEXT_CHARS + 1];
};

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
    // Until the bags exist: the equipment the neighbours' tests set.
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
void IItCliItemDelete(ItemClient::CItem* item);
void IItCliFileTableAdd(uint32_t itemId, uint32_t count, const uint32_t* fileIds);
void IItCliFileTableClear();
ItemClient::CInventory* IItCliInventoryFind(uint32_t inventoryId);
void IItCliInventoryDestroy(ItemClient::CInventory* inventory);
