// Item records: creation and refresh by general information, full detail, the cached
// texts, change notices, deletion; the file table that fetches what items need.
#include "Kv/Item/Cli/ItCliContext.h"

#include "Kv/Const/ConstItem.h"
#include "Kv/Download/Download.h"
#include "Kv/Item/ItemName.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

#include <new>

namespace {

constexpr uint32_t IT_CLI_FILE_FLAGS = DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_NO_DEPENDENCIES;
constexpr uint32_t IT_CLI_MODIFIER_BOOK = 647;
constexpr uint32_t IT_CLI_FILE_ID_FETCH = 0x80000000;

char16_t* IItCliDup(const char16_t* text) {
    return text ? StrDup(text) : nullptr;
}

// The old text is freed before the new one is copied, so text must not point into the buffer the
// field holds. A null text leaves the field null. The item owns its copy, which
// IItCliItemDropDetail frees.
void IItCliSetText(char16_t** field, const char16_t* text) {
    MemFree(*field);
    *field = IItCliDup(text);
}

// Takes the record back to general information. The pointers are nulled as well as freed, because
// IItCliSetText and the next full detail free whatever they find there.
void IItCliItemDropDetail(ItemClient::CItem* item) {
    MemFree(item->code);
    item->code = nullptr;
    item->codeCount = 0;
    for (char16_t** text : {&item->customText, &item->description, &item->baseName, &item->name,
                            &item->singularName}) {
        MemFree(*text);
        *text = nullptr;
    }
    item->internal &= uint8_t(~ITEM_INTERNAL_DETAIL_HIGH);
}

// Clearing waitingFlag lets the next IItCliFileTableAdd register the callback again; left set,
// later items would wait with no callback to announce them.
void IItCliFileTableDone() {
    ItemClient::CFileTable& table = IItCliGet()->fileTable;
    if (table.notify)
        for (uint32_t itemId : table.waiting)
            FrameBroadcast(UI_MSG_ITEM_FILES_READY, &itemId, nullptr);
    for (ItemClient::CFileTable::FileDef& def : table.defs)
        def.ready = 1;
    table.waitingFlag = false;
    table.waiting.Clear();
}

// Index of the first definition whose file id is not below fileId.
uint32_t IItCliFileTableLower(const ItemClient::CFileTable& table, uint32_t fileId) {
    // Binary search over [low, high). With ids 10, 20, 40 and fileId 30, mid 1 holds 20 and moves
    // low to 2, then mid 2 holds 40 and moves high to 2: the result is 2. An id above all others
    // gives defs.Count(), so the caller checks the index before reading.
    uint32_t low = 0, high = table.defs.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (table.defs[mid].fileId < fileId)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace

ItemClient::CItem* IItCliItemFind(uint32_t itemId) {
    const TArray<ItemClient::CItem*>& items = IItCliGet()->m_itemArray;
    return itemId < items.Count() ? items[itemId] : nullptr;
}

// A known item is refreshed in its existing record, so pointers to it stay valid; a new one gets a
// zeroed record. Null is returned, with nothing changed, for a bad item id or a file id that is 0
// once bit 31 is masked off. existed tells the caller whether a change notice is due.
ItemClient::CItem* IItCliItemGeneral(const ItemCliGeneralInfo& info, bool named, bool* existed) {
    *existed = false;
    if (!info.itemId || info.itemId >= ITEM_CLI_ITEM_ID_LIMIT) {
        LogMsg(LOG_ERROR, "ItemCliItemUpdate (item %u): item id 0 or past %u", info.itemId,
               ITEM_CLI_ITEM_ID_LIMIT);
        return nullptr;
    }
    const uint32_t fileId = info.fileId & ~IT_CLI_FILE_ID_FETCH;
    if (!fileId) {
        if (named)
            LogMsg(LOG_ERROR, "FileId=0, item name=%d. type=%d", info.itemId, info.type);
        else
            LogMsg(LOG_ERROR, "FileId=0, type=%d", info.type);
        return nullptr;
    }
    TArray<ItemClient::CItem*>& items = IItCliGet()->m_itemArray;
    if (items.Count() <= info.itemId) {
        const uint32_t old = items.Count();
        // Item 25 in an array of 10 grows it to 26 entries. Entries 10 to 25 are nulled because
        // IItCliItemFind returns them as they are, and null means no item.
        items.SetCount(info.itemId + 1, info.itemId + 1);
        for (uint32_t i = old; i < items.Count(); ++i)
            items[i] = nullptr;
    }
    ItemClient::CItem* item = items[info.itemId];
    if (item) {
        *existed = true;
        IItCliItemRelease(item);
        IItCliItemDropDetail(item);
        // The inventory bit alone survives: it decides below whether the item keeps its bag, slot
        // and set mask.
        item->internal &= ITEM_FLAG_INTERNAL_INVENTORY;
        item->defId = 0;
    } else {
        item = new (MemAlloc(sizeof(ItemClient::CItem))) ItemClient::CItem{};
        item->itemId = info.itemId;
        items[info.itemId] = item;
    }
    item->data.modelFileId = fileId;
    item->data.type = uint8_t(info.type);
    item->data.dye = uint8_t(info.appearance0);
    item->data.color = uint16_t(info.appearance1);
    item->data.colorFlags = info.value;
    item->data.flags = info.flags;
    item->quantity = 1;
    // The message carries formula + 1 so that 0 can mean none: 5 is stored as 4, and 0 as
    // ITEM_FORMULA_NONE.
    item->formula = info.formula ? uint16_t(info.formula - 1) : uint16_t(ITEM_FORMULA_NONE);
    item->formulaExtra = info.formula ? uint8_t(info.formulaExtra) : 0;
    item->profession = ITEM_PROFESSION_NONE;
    if (!item->IsInInventory()) {
        item->bagParent = nullptr;
        item->slot = 0;
        item->setMask = 0;
    }
    if ((info.fileId & IT_CLI_FILE_ID_FETCH) && !(info.flags & ITEM_FLAG_COMPOSITE))
        IItCliFileTableAdd(info.itemId, 1, &fileId);
    return item;
}

bool IItCliItemDetail(ItemClient::CItem* item, uint32_t defId, uint32_t quantity,
                      const char16_t* name, uint32_t codeCount, const uint32_t* code) {
    if (codeCount > ITEM_CLI_CODE_MAX ||
        (codeCount && code[codeCount - 1] >= ITEM_CODE_TERMINATOR)) {
        LogMsg(LOG_ERROR, "ItemCliItemDetail (item %u, %u words): the code ends in a terminator",
               item->itemId, codeCount);
        return false;
    }
    item->defId = defId;
    item->quantity = uint16_t(quantity);
    MemFree(item->code);
    // One word more than the message has, for the terminator: 3 words give an array of 4, code[3]
    // is the terminator and codeCount becomes 4.
    item->code = static_cast<uint32_t*>(MemAlloc((codeCount + 1) * sizeof(uint32_t)));
    for (uint32_t i = 0; i < codeCount; ++i)
        item->code[i] = code[i];
    item->code[codeCount] = ITEM_CODE_TERMINATOR;
    item->codeCount = codeCount + 1;
    IItCliSetText(&item->baseName, name);
    item->internal |= ITEM_INTERNAL_DETAIL_HIGH;
    IItCliItemRebuildTexts(item, true);
    if (item->GetType() == ITEM_TYPE_BOOK) {
        const uint32_t book = ItemCliGetBook(item->itemId);
        if (book < ITEM_BOOKS) {
            const ConstItemBook* record = ConstItemGetBook(book);
            // At most 31 page images are taken, which leaves the 32nd entry for the text file.
            uint32_t files[32];
            uint32_t count = 0;
            for (const ConstItemBookPage* page = record->first; page != record->end; ++page)
                if (page->image && count < 31)
                    files[count++] = page->image;
            if (record->text)
                files[count++] = record->text;
            if (count)
                IItCliFileTableAdd(item->itemId, count, files);
        } else if (book != ITEM_BOOKS) {
            LogMsg(LOG_ERROR, "ItemCliItemDetail (item %u): book %u past %u", item->itemId, book,
                   ITEM_BOOKS);
        }
    }
    return true;
}

// With all false the singular name is neither built nor replaced; a new quantity uses this, since
// it changes the name but not its singular form.
void IItCliItemRebuildTexts(ItemClient::CItem* item, bool all) {
    const char16_t* name = nullptr;
    const char16_t* singular = nullptr;
    const char16_t* description = nullptr;
    ItemNameBuild(item->baseName, item->quantity, item->GetType(), 0, 255, item->data.flags,
                  item->data.colorFlags, item->price, item->codeCount, item->code, &name,
                  all ? &singular : nullptr, &description);
    IItCliSetText(&item->name, name);
    if (all)
        IItCliSetText(&item->singularName, singular);
    IItCliSetText(&item->description, description);
}

namespace {
const ItemCliUpperCalls* s_itCliUpper = nullptr;
} // namespace

// The table is kept by pointer, so it must live as long as it is installed. Null makes the
// functions here skip their upper calls.
void ItemCliInstallUpperCalls(const ItemCliUpperCalls* calls) {
    s_itCliUpper = calls;
}

const ItemCliUpperCalls* ItemCliGetUpperCalls() {
    return s_itCliUpper;
}

const ItemCliUpperCalls* IItCliUpperCalls() {
    return s_itCliUpper;
}

void IItCliItemNotify(ItemClient::CItem* item) {
    if (item->agentId && s_itCliUpper && s_itCliUpper->viewRefresh)
        s_itCliUpper->viewRefresh(item->agentId);
    uint32_t itemId = item->itemId;
    FrameBroadcast(UI_MSG_ITEM_CHANGE, &itemId, nullptr);
    if (s_itCliUpper && s_itCliUpper->compositeRefresh)
        s_itCliUpper->compositeRefresh(itemId);
}

void IItCliItemDelete(ItemClient::CItem* item) {
    // The assignment and the bag references are undone while the record is still whole and can be
    // found by its id. The array entry is nulled before the memory goes, so a lookup cannot return
    // a freed record.
    IItCliItemRelease(item);
    IItCliBagForgetItem(item);
    IItCliItemDropDetail(item);
    TArray<ItemClient::CItem*>& items = IItCliGet()->m_itemArray;
    if (item->itemId < items.Count() && items[item->itemId] == item)
        items[item->itemId] = nullptr;
    else
        LogMsg(LOG_ERROR, "ItemCliItemDelete (item %u): m_itemArray[itemId] == item", item->itemId);
    MemFree(item);
}

void IItCliFileTableAdd(uint32_t itemId, uint32_t count, const uint32_t* fileIds) {
    ItemClient::CFileTable& table = IItCliGet()->fileTable;
    bool added = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = IItCliFileTableLower(table, fileIds[i]);
        if (at < table.defs.Count() && table.defs[at].fileId == fileIds[i])
            continue;
        // An empty entry is appended and the tail moved up by one, which keeps the ids sorted for
        // the binary search: 30 into 10, 20, 40 moves 40 to index 3 and takes index 2.
        table.defs.Add({});
        for (uint32_t j = table.defs.Count() - 1; j > at; --j)
            table.defs[j] = table.defs[j - 1];
        table.defs[at] = {fileIds[i], 0};
        added = true;
    }
    // One new id is enough to request the whole list; when all are known the downloader is not
    // asked.
    if (added)
        DownloadRequest(count, fileIds, IT_CLI_FILE_FLAGS);
    if (table.notify) {
        // The item is queued, and the flag set, before the callback is registered: a callback that
        // runs at once then announces this item, and the flag it clears stays cleared.
        table.waiting.Add(itemId);
        if (!table.waitingFlag) {
            table.waitingFlag = true;
            // The downloader may run it at once when nothing is pending.
            DownloadWhenDone(IItCliFileTableDone, 1);
        }
    }
}

// These files bypass the file table, so no item is announced when they arrive. The request also
// leaves out DOWNLOAD_FLAG_NO_DEPENDENCIES, unlike IT_CLI_FILE_FLAGS.
void IItCliCompositeFetch(uint32_t fileId) {
    if (!s_itCliUpper || !s_itCliUpper->compositeFiles)
        return;
    TArray<uint32_t> files(16);
    s_itCliUpper->compositeFiles(fileId, &files);
    if (files.Count())
        DownloadRequest(files.Count(), files.Ptr(), DOWNLOAD_FLAG_HIGH_PRIORITY);
}

void IItCliFileTableClear() {
    ItemClient::CFileTable& table = IItCliGet()->fileTable;
    table.defs.Clear();
    if (table.waitingFlag)
        DownloadCancelWhenDone(IItCliFileTableDone);
    table.waitingFlag = false;
    // After a clear, ItemCliEnableFileNotify has to be called again before items are queued for a
    // notice.
    table.notify = false;
    table.waiting.Clear();
}
