// Each server message is unpacked into a record of 32-bit slots (texts as full buffers,
// arrays and groups as a count and a full buffer) and changes the item client. Server
// data that names nothing the client holds, or breaks its limits, is logged and the
// message dropped; the stream goes on.
#include "Kv/Item/Cli/ItCliMsg.h"

#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <iterator>
#include <new>

namespace {

// Field commands.
constexpr uint32_t IT_U8 = 0x104;
constexpr uint32_t IT_U16 = 0x204;
constexpr uint32_t IT_U32 = 0x404;
constexpr uint32_t IT_F32 = 0x10;
constexpr uint32_t IT_VAR = 0x06;
// The size sits above the low byte: ItText(8) is 0x0817 and ItText(64) is 0x4017. It counts
// char16_t units and must equal the length of the text buffer in the matching record, such as
// text[32] of ItMsgCustomText for ItText(32).
constexpr uint32_t ItText(uint32_t chars) {
    return chars << 8 | 0x17;
}
// Takes two places in the record, a count and then a buffer of the full size: ItCount32(3) with
// its IT_VAR fills count and c[3] of ItMsgView.
constexpr uint32_t ItCount32(uint32_t count) {
    return count << 8 | 0x2b;
}
constexpr uint32_t ItCount16(uint32_t count) {
    return count << 8 | 0x1b;
}
// The commands after it describe one row of the group. ItGroup(7) with seven fields becomes a
// count and rows[7][7]; ItGroup(64) with one IT_U32 becomes a count and words[64].
constexpr uint32_t ItGroup(uint32_t count) {
    return count << 8 | 0x0c;
}

// ----- Client messages, in registration order.
const uint32_t s_itSend64[] = {0x64, IT_U32};
// The first word of each list is the message id and counts towards its length, so a message
// without fields, such as 0x77, has a list of one word.
const uint32_t s_itSend65[] = {0x65, IT_U32, IT_U32, IT_U8};
const uint32_t s_itSend66[] = {0x66, IT_U32, IT_U8, IT_U16, IT_U8};
const uint32_t s_itSend67[] = {0x67, IT_U16};
const uint32_t s_itSend68[] = {0x68, IT_U32};
const uint32_t s_itSend69[] = {0x69, IT_U32, ItCount32(4), IT_VAR};
const uint32_t s_itSend6a[] = {0x6a, IT_U32, IT_U8};
const uint32_t s_itSend6b[] = {0x6b, IT_U32, IT_U32};
const uint32_t s_itSend6c[] = {0x6c, IT_U32, IT_U32};
const uint32_t s_itSend6d[] = {0x6d, IT_U32, IT_U32};
const uint32_t s_itSend6e[] = {0x6e, IT_U32, IT_U32};
const uint32_t s_itSend6f[] = {0x6f, IT_U32};
const uint32_t s_itSend70[] = {0x70, IT_U8, ItGroup(6), IT_U8, IT_U32};
const uint32_t s_itSend71[] = {0x71, IT_U32, IT_U16, IT_U8};
const uint32_t s_itSend72[] = {0x72, IT_U16};
const uint32_t s_itSend73[] = {0x73, IT_U8, IT_U8};
const uint32_t s_itSend74[] = {0x74, IT_U32, IT_U32, IT_U16, IT_U8};
const uint32_t s_itSend76[] = {0x76, IT_U16, IT_U32, IT_U32};
const uint32_t s_itSend77[] = {0x77};
const uint32_t s_itSend78[] = {0x78};
const uint32_t s_itSend79[] = {0x79};
const uint32_t s_itSend7a[] = {0x7a, IT_U8};
const uint32_t s_itSend7b[] = {0x7b, IT_U32, IT_U32};
const uint32_t s_itSend7c[] = {0x7c, IT_U32, IT_U16, IT_U8};
const uint32_t s_itSend7d[] = {0x7d, IT_U32};
const uint32_t s_itSend7e[] = {0x7e, IT_U8, IT_U32};
const uint32_t s_itSend7f[] = {0x7f, IT_U16, IT_U32};
const uint32_t s_itSend80[] = {0x80};
const uint32_t s_itSend81[] = {0x81};
const uint32_t s_itSend82[] = {0x82, IT_U8};
const uint32_t s_itSend83[] = {0x83, IT_U8, IT_U8};
const uint32_t s_itSend84[] = {0x84, IT_U16};
const uint32_t s_itSend85[] = {0x85, IT_U16, IT_U16, ItCount16(4), IT_VAR, IT_U8, IT_U8, IT_U8};
const uint32_t s_itSend86[] = {0x86, IT_U8, IT_U8, IT_U8};

#define IT_ROW(cmds)                                                                               \
    { cmds, uint32_t(std::size(cmds)) }
const MsgSendDef s_itCliMsgSend[] = {
    IT_ROW(s_itSend64), IT_ROW(s_itSend65), IT_ROW(s_itSend66), IT_ROW(s_itSend67),
    IT_ROW(s_itSend68), IT_ROW(s_itSend69), IT_ROW(s_itSend6a), IT_ROW(s_itSend6b),
    IT_ROW(s_itSend6c), IT_ROW(s_itSend6d), IT_ROW(s_itSend6e), IT_ROW(s_itSend6f),
    IT_ROW(s_itSend70), IT_ROW(s_itSend71), IT_ROW(s_itSend72), IT_ROW(s_itSend73),
    IT_ROW(s_itSend74), IT_ROW(s_itSend76), IT_ROW(s_itSend77), IT_ROW(s_itSend78),
    IT_ROW(s_itSend79), IT_ROW(s_itSend7a), IT_ROW(s_itSend7b), IT_ROW(s_itSend7c),
    IT_ROW(s_itSend7d), IT_ROW(s_itSend7e), IT_ROW(s_itSend7f), IT_ROW(s_itSend80),
    IT_ROW(s_itSend81), IT_ROW(s_itSend82), IT_ROW(s_itSend83), IT_ROW(s_itSend84),
    IT_ROW(s_itSend85), IT_ROW(s_itSend86),
};
#undef IT_ROW

// ----- Server messages.
#define IT_GENERAL IT_U32, IT_U32, IT_U8, IT_U8, IT_U16, IT_U16, IT_U8, IT_U32, IT_U32
const uint32_t s_itRecv134[] = {0x134, IT_U32, IT_U16, IT_F32};
const uint32_t s_itRecv135[] = {0x135, IT_U32};
const uint32_t s_itRecv136[] = {0x136, IT_U32, IT_U32};
// The column is an IT_U8 field, which limits a book's row to 256 cells. The book number is an
// IT_U32 and needs the limit that IItMsgOnBookText checks.
const uint32_t s_itRecv137[] = {0x137, IT_U32, IT_U8, ItText(8), ItText(8), ItText(8), ItText(8)};
const uint32_t s_itRecv138[] = {0x138, IT_U32, IT_U32};
const uint32_t s_itRecv139[] = {0x139, IT_U32, ItText(32)};
const uint32_t s_itRecv13a[] = {0x13a, IT_U32, IT_U32};
const uint32_t s_itRecv13b[] = {0x13b, IT_U8, IT_U32};
const uint32_t s_itRecv13c[] = {0x13c, IT_U32, IT_U16, IT_U8};
const uint32_t s_itRecv13d[] = {0x13d, IT_U16, IT_U32, IT_U16, IT_U8};
const uint32_t s_itRecv13e[] = {0x13e, IT_U16, IT_U8, IT_U8, IT_U16, IT_U8, IT_U32};
const uint32_t s_itRecv13f[] = {0x13f, IT_U16, IT_U32};
const uint32_t s_itRecv140[] = {0x140, IT_U16, IT_U32};
const uint32_t s_itRecv141[] = {0x141, IT_U16};
const uint32_t s_itRecv142[] = {0x142, IT_U16, IT_U16};
const uint32_t s_itRecv143[] = {0x143, IT_U16, IT_U8};
const uint32_t s_itRecv144[] = {0x144, IT_U16};
const uint32_t s_itRecv145[] = {0x145, IT_U16, IT_U8, IT_U16, IT_U8, IT_U32};
const uint32_t s_itRecv146[] = {0x146, IT_U16, IT_U8, IT_U32, IT_U32};
const uint32_t s_itRecv147[] = {0x147, IT_U16, IT_U8};
const uint32_t s_itRecv148[] = {0x148, IT_U16, IT_U16, IT_U8};
const uint32_t s_itRecv14a[] = {0x14a, IT_U16, IT_U32, IT_U16, IT_U8};
const uint32_t s_itRecv14b[] = {0x14b, IT_U16, IT_U8, IT_U8};
const uint32_t s_itRecv14c[] = {0x14c, IT_U16, IT_U32};
const uint32_t s_itRecv14d[] = {0x14d, IT_U16, IT_U16};
const uint32_t s_itRecv14e[] = {0x14e, IT_U16, IT_U32};
const uint32_t s_itRecv14f[] = {0x14f, IT_U16, IT_U32};
const uint32_t s_itRecv150[] = {0x150, IT_U16, IT_U32};
const uint32_t s_itRecv151[] = {0x151, IT_U16, IT_U32, IT_U32};
const uint32_t s_itRecv152[] = {0x152, IT_U16, IT_U32, IT_U16, IT_U8};
const uint32_t s_itRecv153[] = {0x153, IT_U32, IT_U8, IT_U8};
const uint32_t s_itRecv154[] = {0x154, IT_U32, IT_U32};
const uint32_t s_itRecv155[] = {0x155, IT_U32};
const uint32_t s_itRecv156[] = {0x156, IT_U32, IT_U32, IT_U32, IT_U32};
const uint32_t s_itRecv157[] = {0x157, IT_U8, IT_U8};
const uint32_t s_itRecv158[] = {0x158, IT_U32, IT_U16};
const uint32_t s_itRecv159[] = {0x159, IT_U32, IT_U8};
const uint32_t s_itRecv15a[] = {0x15a, IT_U32, IT_U32};
const uint32_t s_itRecv15b[] = {0x15b, IT_U16, ItGroup(7), IT_U8,  IT_U16,
                                IT_U8, IT_U16, IT_U16,     IT_U16, IT_U16};
const uint32_t s_itRecv15c[] = {0x15c, IT_U32, IT_U32};
// The nine fields of IT_GENERAL fill the nine words after the id in ItMsgGeneral, in the same
// order. A change to one must be made in the other, and in the three lists that share the macro
// with detail or stand alone.
const uint32_t s_itRecv15d[] = {0x15d, IT_GENERAL};
const uint32_t s_itRecv15e[] = {0x15e, IT_GENERAL};
const uint32_t s_itRecv15f[] = {0x15f, IT_U32, IT_U32, IT_U32, ItText(64), ItGroup(64), IT_U32};
const uint32_t s_itRecv160[] = {0x160, IT_GENERAL, IT_U32, IT_U32, ItText(64), ItGroup(64), IT_U32};
const uint32_t s_itRecv161[] = {0x161, IT_GENERAL, IT_U32, IT_U32, ItText(64), ItGroup(64), IT_U32};
const uint32_t s_itRecv162[] = {0x162, IT_U16, IT_U32, ItCount32(3), IT_VAR};
const uint32_t s_itRecv163[] = {0x163};
const uint32_t s_itRecv164[] = {0x164};
const uint32_t s_itRecv165[] = {0x165};
const uint32_t s_itRecv166[] = {0x166, IT_U8};
const uint32_t s_itRecv167[] = {0x167, IT_U16, IT_U16};
const uint32_t s_itRecv168[] = {0x168, IT_U8, IT_U32};
const uint32_t s_itRecv169[] = {0x169, IT_U16, IT_U32, ItCount32(3), IT_VAR};
const uint32_t s_itRecv16a[] = {0x16a};
const uint32_t s_itRecv16b[] = {0x16b};
const uint32_t s_itRecv16c[] = {0x16c, IT_U8};
#undef IT_GENERAL

// ----- Records.
struct ItMsgWords {
    // The id stays in the record, so one handler can serve several messages and tell them apart by
    // it. w[0] is the first field after the id.
    uint32_t id;
    uint32_t w[5];
};
// The unpacked texts are full buffers: one of exactly 8 characters has no terminator. That is why
// the stored ItemCliBookCell has room for one more character per text.
struct ItMsgBookText {
    uint32_t id;
    uint32_t book, column;
    char16_t text[4][ITEM_CLI_BOOK_TEXT_CHARS];
};
struct ItMsgCustomText {
    uint32_t id;
    uint32_t itemId;
    char16_t text[32];
};
struct ItMsgEquipSpec {
    uint32_t id;
    uint32_t inventoryId;
    uint32_t count;
    uint32_t rows[7][7];
};
// The id, the inventory and the count take 12 bytes and the 49 row words 196, 208 together. The
// handler casts the raw record to this struct, so padding or a changed field would shift what it
// reads.
static_assert(sizeof(ItMsgEquipSpec) == 208);
struct ItMsgGeneral {
    uint32_t id;
    uint32_t itemId, fileId, type, appearance0, appearance1, formula, formulaExtra, flags, value;
};
// The part that full detail has in common with the combined messages. It follows the item id in
// ItMsgDetail and the nine general fields in ItMsgGeneralDetail, so both can use the same check
// and the same name helper.
struct ItMsgDetailPart {
    uint32_t defId, quantity;
    char16_t name[64];
    uint32_t count;
    uint32_t words[ITEM_CLI_CODE_MAX];
};
struct ItMsgDetail {
    uint32_t id;
    uint32_t itemId;
    ItMsgDetailPart detail;
};
struct ItMsgGeneralDetail {
    ItMsgGeneral general;
    ItMsgDetailPart detail;
};
// c is filled up to count; IItMsgOnView does not read the entries past it.
struct ItMsgView {
    uint32_t id;
    uint32_t a, b, count, c[3];
};

// Fits messages whose fields are all single words. The handler may read just the words that its
// message's command list fills; a shorter message has nothing behind the rest.
const ItMsgWords& IItMsg(const void* msg) {
    return *static_cast<const ItMsgWords*>(msg);
}

// For changes that need the cached texts rebuilt: a record with general information alone has no
// code or base name to build them from, so it is logged and treated like an unknown item.
ItemClient::CItem* IItMsgDetailItem(const char* function, uint32_t itemId) {
    ItemClient::CItem* item = IItCliItemLogged(function, itemId);
    if (item && !item->IsDetailHigh()) {
        LogMsg(LOG_ERROR, "%s (item %u): item->IsDetailHigh()", function, itemId);
        return nullptr;
    }
    return item;
}

// Keeps 0x13c in the receive table with its field list although nothing is done with it. The
// result is 1, as it is from the handlers here that drop a message.
uint32_t IItMsgIgnore(const void*, void*) {
    return 1;
}

uint32_t IItMsgOnBook(const void* msg, void*) {
    IItCliBroadcast(UI_MSG_ITEM_BOOK, {IItMsg(msg).w[0]});
    return 1;
}

uint32_t IItMsgOnBookOpen(const void* msg, void*) {
    IItCliBroadcast(UI_MSG_ITEM_BOOK_OPEN, {IItMsg(msg).w[0], IItMsg(msg).w[1]});
    return 1;
}

uint32_t IItMsgOnBookText(const void* msg, void*) {
    const auto& m = *static_cast<const ItMsgBookText*>(msg);
    // The book number indexes the row table directly, so it is limited before the table grows.
    if (m.book >= ITEM_CLI_BOOK_ROW_LIMIT) {
        LogMsg(LOG_ERROR, "ItemCliBookSetText (book %u, column %u): book past %u", m.book, m.column,
               ITEM_CLI_BOOK_ROW_LIMIT);
        return 1;
    }
    TArray<TArray<ItemCliBookCell>*>& rows = IItCliGet()->bookRows;
    if (rows.Count() <= m.book) {
        const uint32_t old = rows.Count();
        // Book 5 in a table of 3 rows grows it to 6. Rows 3 to 5 are nulled, because a null row is
        // what tells the allocation below, and the context's teardown, that there is nothing
        // there.
        rows.SetCount(m.book + 1, m.book + 1);
        for (uint32_t i = old; i < rows.Count(); ++i)
            rows[i] = nullptr;
    }
    if (!rows[m.book])
        rows[m.book] = new (MemAlloc(sizeof(TArray<ItemCliBookCell>))) TArray<ItemCliBookCell>(16);
    TArray<ItemCliBookCell>& row = *rows[m.book];
    if (row.Count() <= m.column) {
        const uint32_t old = row.Count();
        // Cells between the old end and the new column are zeroed and so read as four empty texts
        // until their own message comes.
        row.SetCount(m.column + 1, m.column + 1);
        for (uint32_t i = old; i < row.Count(); ++i)
            row[i] = {};
    }
    ItemCliBookCell& cell = row[m.column];
    for (uint32_t t = 0; t < 4; ++t) {
        // Copying stops at a zero or after 8 characters, and the terminator goes at n: a full text
        // of 8 ends at index 8, the ninth place of the cell. An earlier, longer text is cut off by
        // the new terminator.
        uint32_t n = 0;
        for (; n < ITEM_CLI_BOOK_TEXT_CHARS && m.text[t][n]; ++n)
            cell.text[t][n] = m.text[t][n];
        cell.text[t][n] = 0;
    }
    return 1;
}

// The new quantity is stored before the texts are rebuilt, because the builder reads it from the
// record; the notice comes last, so that its receivers see the new name.
uint32_t IItMsgOnQuantity(const void* msg, void*) {
    ItemClient::CItem* item = IItMsgDetailItem("ItemCliSetQuantity", IItMsg(msg).w[0]);
    if (!item)
        return 1;
    item->quantity = uint16_t(IItMsg(msg).w[1]);
    IItCliItemRebuildTexts(item, false);
    IItCliItemNotify(item);
    return 1;
}

// The text is checked and copied into a local buffer first, so a control word anywhere in it
// leaves the item's old text in place. The buffer has 33 places because a text of 32 characters
// arrives without a terminator. The custom text is not given to ItemNameBuild, so the cached names
// need no rebuild.
uint32_t IItMsgOnCustomText(const void* msg, void*) {
    const auto& m = *static_cast<const ItMsgCustomText*>(msg);
    ItemClient::CItem* item = IItCliItemLogged("ItemCliSetCustomText", m.itemId);
    if (!item)
        return 1;
    char16_t text[33];
    uint32_t n = 0;
    for (; n < 32 && m.text[n]; ++n) {
        // The text becomes a literal of a coded text, where lower words are the grammar's.
        if (m.text[n] < STRING_CHAR_FIRST) {
            LogMsg(LOG_ERROR, "ItemCliSetCustomText (item %u): text holds the control word %u",
                   m.itemId, uint32_t(m.text[n]));
            return 1;
        }
        text[n] = m.text[n];
    }
    text[n] = 0;
    MemFree(item->customText);
    item->customText = StrDup(text);
    IItCliItemNotify(item);
    return 1;
}

// An unknown item is refused before the file table is touched; otherwise its id would join the
// waiting list and be announced later.
uint32_t IItMsgOnAddFile(const void* msg, void*) {
    const uint32_t itemId = IItMsg(msg).w[0];
    uint32_t fileId = IItMsg(msg).w[1];
    if (!IItCliItemLogged("ItemCliAddFile", itemId))
        return 1;
    IItCliFileTableAdd(itemId, 1, &fileId);
    return 1;
}

// Acts on the value 3 alone; with another value the message is dropped without a log entry.
uint32_t IItMsgOnWeaponBar(const void* msg, void*) {
    if (IItMsg(msg).w[0] == 3)
        IItCliBroadcast(UI_MSG_ITEM_WEAPON_BAR, {0, IItMsg(msg).w[1]});
    return 1;
}

// Serves four messages: 0x13f adds to gold, 0x140 adds to storage, 0x14e takes from gold and 0x14f
// takes from storage. The message carries the difference and the broadcast the new total: gold of
// 100 and a 0x14e of 30 broadcast the inventory's id and 70.
uint32_t IItMsgOnGold(const void* msg, void*) {
    const ItMsgWords& m = IItMsg(msg);
    ItemClient::CInventory* inventory = IItCliInventoryLogged("ItemCliGoldChange", m.w[0]);
    if (!inventory)
        return 1;
    const bool storage = m.id == 0x140 || m.id == 0x14f;
    const bool add = m.id == 0x13f || m.id == 0x140;
    // A reference, so the sum below lands in the inventory's own field and the broadcast reads the
    // updated value.
    uint32_t& gold = storage ? inventory->goldStorage : inventory->gold;
    gold = add ? gold + m.w[1] : gold - m.w[1];
    IItCliBroadcast(storage ? UI_MSG_ITEM_GOLD_STORAGE : UI_MSG_ITEM_GOLD,
                    {inventory->inventoryId, gold});
    return 1;
}

// Keeps two rules: an inventory id occurs once in the table, and at most one inventory is the
// player's, marked by a second word of 0. Both are checked before anything is allocated, so a
// refused message changes nothing.
uint32_t IItMsgOnInventoryCreate(const void* msg, void*) {
    const ItMsgWords& m = IItMsg(msg);
    ItemCliContext* context = IItCliGet();
    if (IItCliInventoryFind(m.w[0])) {
        LogMsg(LOG_ERROR, "ItemCliInventoryCreate (inventory %u): !inventory", m.w[0]);
        return 1;
    }
    if (!m.w[1] && context->playerInventory) {
        LogMsg(LOG_ERROR, "ItemCliInventoryCreate (inventory %u): a second player inventory",
               m.w[0]);
        return 1;
    }
    auto* inventory =
        static_cast<ItemClient::CInventory*>(MemAlloc(sizeof(ItemClient::CInventory)));
    // The struct has no constructor run on it, so this gives the null bags and the null
    // m_equipSpec that later code tests for.
    MemZero(inventory, sizeof(*inventory));
    inventory->inventoryId = m.w[0];
    inventory->isOther = m.w[1];
    context->inventoryTable.Add(inventory);
    if (!m.w[1])
        context->playerInventory = inventory;
    return 1;
}

// Serves 0x141 and 0x144 alike. IItCliInventoryDestroy also takes the inventory out of the table
// and clears playerInventory when it was the player's.
uint32_t IItMsgOnInventoryDestroy(const void* msg, void*) {
    if (ItemClient::CInventory* inventory =
            IItCliInventoryLogged("ItemCliInventoryDestroy", IItMsg(msg).w[0]))
        IItCliInventoryDestroy(inventory);
    return 1;
}

uint32_t IItMsgOnView101(const void* msg, void*) {
    const ItMsgWords& m = IItMsg(msg);
    IItCliBroadcast(UI_MSG_ITEM_VIEW_101, {m.w[0], m.w[1], m.w[2]});
    return 1;
}

uint32_t IItMsgOnPrice(const void* msg, void*) {
    const ItMsgWords& m = IItMsg(msg);
    ItemClient::CItem* item = IItCliItemLogged("ItemCliSetPrice", m.w[0]);
    if (!item)
        return 1;
    // 0x155 has no price field, so w[1] is read for 0x154 alone and the price otherwise goes back
    // to 0.
    item->price = m.id == 0x154 ? m.w[1] : 0;
    // Without full detail there is nothing to rebuild yet. The price stays in the record and
    // enters the texts when IItCliItemDetail builds them.
    if (item->IsDetailHigh())
        IItCliItemRebuildTexts(item, true);
    IItCliItemNotify(item);
    return 1;
}

// The profession is not an input of the text builder: it is stored without a rebuild, and no
// change notice is sent.
uint32_t IItMsgOnProfession(const void* msg, void*) {
    ItemClient::CItem* item = IItCliItemLogged("ItemCliSetProfession", IItMsg(msg).w[0]);
    if (item)
        item->profession = uint8_t(IItMsg(msg).w[1]);
    return 1;
}

// Both words must name the same item, and not 0. A pair that differs is passed over without a log
// entry.
uint32_t IItMsgOnPvpConfirm(const void* msg, void*) {
    const ItMsgWords& m = IItMsg(msg);
    if (m.w[0] && m.w[0] == m.w[1])
        IItCliBroadcast(UI_MSG_ITEM_PVP_CONFIRM, {m.w[0]});
    return 1;
}

// An inventory that is unknown or has no specification buffer is passed over silently: the buffer
// is null until one is requested, so there is no place for the answer.
uint32_t IItMsgOnEquipSpec(const void* msg, void*) {
    const auto& m = *static_cast<const ItMsgEquipSpec*>(msg);
    ItemClient::CInventory* inventory = IItCliInventoryFind(m.inventoryId);
    if (!inventory || !inventory->m_equipSpec)
        return 1;
    // All rows are checked before the stored specification is touched, so one bad row leaves the
    // old one complete. The limit is 3 because the values take places 3 to 5 of a row and place 6
    // has a field of its own.
    for (uint32_t row = 0; row < m.count; ++row) {
        if (m.rows[row][2] > 3) {
            LogMsg(LOG_ERROR, "ItemCliSetEquipSpec (inventory %u, row %u): n %u past 3",
                   m.inventoryId, row, m.rows[row][2]);
            return 1;
        }
    }
    ItemCliEquipSpec& spec = *inventory->m_equipSpec;
    MemZero(&spec, sizeof(spec));
    spec.rowCount = m.count;
    for (uint32_t row = 0; row < m.count; ++row) {
        const uint32_t* in = m.rows[row];
        uint32_t* out = spec.rows[row];
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        // Just the values that the row's count covers are copied. With a count of 2, places 3 and
        // 4 are filled and place 5 keeps the zero from MemZero.
        for (uint32_t i = 0; i < in[2]; ++i)
            out[3 + i] = in[3 + i];
        out[6] = in[6];
    }
    // Set once the rows are complete and before the broadcast, whose receivers may read the
    // specification at once.
    spec.valid = 1;
    IItCliBroadcast(UI_MSG_ITEM_EQUIP_SPEC, {m.inventoryId});
    return 1;
}

// Equal ids other than 0 report the same item and delete nothing. Otherwise an old id is deleted
// first and then a new id is announced; either may be 0, and its step is then left out. Old 7 and
// new 9 give a delete notice for 7 and a created notice for 9.
uint32_t IItMsgOnPvpReplace(const void* msg, void*) {
    const uint32_t newId = IItMsg(msg).w[0];
    const uint32_t oldId = IItMsg(msg).w[1];
    if (newId && newId == oldId) {
        IItCliBroadcast(UI_MSG_ITEM_PVP_SAME, {newId});
        return 1;
    }
    if (oldId) {
        ItemClient::CItem* item = IItCliItemLogged("ItemCliPvpReplace", oldId);
        // An old item the client does not hold ends the message here, so the new id is not
        // announced either.
        if (!item)
            return 1;
        IItCliItemDelete(item);
        // The record is already gone when this is sent, so receivers can use the id but cannot
        // look the item up.
        IItCliBroadcast(UI_MSG_ITEM_DELETE, {oldId});
    }
    if (newId)
        IItCliBroadcast(UI_MSG_ITEM_PVP_CREATED, {newId});
    return 1;
}

// The values are matched by position, so their order must follow the fields of ItemCliGeneralInfo.
// They are all uint32_t, and the compiler would not notice two of them exchanged.
ItemCliGeneralInfo IItMsgGeneralInfo(const ItMsgGeneral& m) {
    return {m.itemId,  m.fileId,       m.type,  m.appearance0, m.appearance1,
            m.formula, m.formulaExtra, m.flags, m.value};
}

// 0x15e and 0x161 make the record anew: no change notice follows.
void IItMsgRecreate(uint32_t itemId) {
    // Deleting takes the item out of its bag, its sets and its assignment, and the market lists
    // lose their first quote of it. A plain refresh in IItCliItemGeneral keeps the bag place and
    // the quotes. An unknown id is nothing to do.
    if (ItemClient::CItem* item = IItCliItemFind(itemId)) {
        IItCliItemDelete(item);
        IItCliMarketRemoveItem(itemId);
    }
}

// 0x15d refreshes a record in place or makes it, and 0x15e deletes the old one first. A change
// notice goes out when a known record was refreshed; a new one is made silently.
uint32_t IItMsgOnGeneral(const void* msg, void*) {
    const auto& m = *static_cast<const ItMsgGeneral*>(msg);
    const bool recreate = m.id == 0x15e;
    // A record is only dropped for a message that can make its successor.
    if (recreate && m.itemId && m.itemId < ITEM_CLI_ITEM_ID_LIMIT && (m.fileId & 0x7fffffff))
        IItMsgRecreate(m.itemId);
    bool existed = false;
    // The same id and file checks are made again inside and logged there, so a message that failed
    // the condition above ends here with a null item and the old record untouched.
    ItemClient::CItem* item = IItCliItemGeneral(IItMsgGeneralInfo(m), false, &existed);
    if (item && existed && !recreate)
        IItCliItemNotify(item);
    return 1;
}

// The name terminated; null when empty.
const char16_t* IItMsgName(const ItMsgDetailPart& d, char16_t (&name)[65]) {
    // A name that fills all 64 characters has no terminator in the record, hence the buffer of 65.
    // The result points into the caller's buffer and is good for as long as that is.
    uint32_t n = 0;
    for (; n < 64 && d.name[n]; ++n)
        name[n] = d.name[n];
    name[n] = 0;
    return n ? name : nullptr;
}

// Makes the terminator test of IItCliItemDetail early, before the caller has changed anything, and
// adds the check of the name. A count of 0 is accepted and skips the test, as there is no last
// word to look at; an empty name is accepted too.
bool IItMsgDetailFits(const ItMsgDetailPart& d, uint32_t itemId) {
    if (d.count && d.words[d.count - 1] >= ITEM_CODE_TERMINATOR) {
        LogMsg(LOG_ERROR, "ItemCliItemDetail (item %u, %u words): the code ends in a terminator",
               itemId, d.count);
        return false;
    }
    // The builder and the UI read the name as a coded text.
    char16_t buffer[65];
    const char16_t* name = IItMsgName(d, buffer);
    if (name && !TextValidateCoded(name)) {
        LogMsg(LOG_ERROR, "ItemCliItemDetail (item %u): the name is no coded text", itemId);
        return false;
    }
    return true;
}

// Both checks pass before the record changes, so a refused message leaves the old detail in place.
// The name may live on the stack because IItCliItemDetail stores a copy.
uint32_t IItMsgOnDetail(const void* msg, void*) {
    const auto& m = *static_cast<const ItMsgDetail*>(msg);
    ItemClient::CItem* item = IItCliItemLogged("ItemCliItemDetail", m.itemId);
    if (!item || !IItMsgDetailFits(m.detail, m.itemId))
        return 1;
    char16_t name[65];
    IItCliItemDetail(item, m.detail.defId, m.detail.quantity, IItMsgName(m.detail, name),
                     m.detail.count, m.detail.words);
    return 1;
}

// Joins general information and full detail in one message: 0x160 refreshes or makes the record,
// 0x161 deletes the old one first.
uint32_t IItMsgOnGeneralDetail(const void* msg, void*) {
    const auto& m = *static_cast<const ItMsgGeneralDetail*>(msg);
    const bool recreate = m.general.id == 0x161;
    // Checked first: a message dropped halfway would leave a record without its detail.
    if (!IItMsgDetailFits(m.detail, m.general.itemId))
        return 1;
    if (recreate && m.general.itemId && m.general.itemId < ITEM_CLI_ITEM_ID_LIMIT &&
        (m.general.fileId & 0x7fffffff))
        IItMsgRecreate(m.general.itemId);
    bool existed = false;
    // Must come before the detail: it drops the old code and texts and sets the quantity to 1,
    // which would undo a detail already applied.
    ItemClient::CItem* item = IItCliItemGeneral(IItMsgGeneralInfo(m.general), true, &existed);
    if (!item)
        return 1;
    char16_t name[65];
    IItCliItemDetail(item, m.detail.defId, m.detail.quantity, IItMsgName(m.detail, name),
                     m.detail.count, m.detail.words);
    // Sent once, after both halves, so that receivers see the refreshed record with its new name
    // and quantity.
    if (existed && !recreate)
        IItCliItemNotify(item);
    return 1;
}

uint32_t IItMsgOnView(const void* msg, void*) {
    const auto& m = *static_cast<const ItMsgView*>(msg);
    // Receivers get five words whatever the count. With a count of 1 the broadcast is a, b, c[0],
    // 0, 0; the zeros stand in for entries that the message did not fill.
    uint32_t c[3] = {};
    for (uint32_t i = 0; i < m.count && i < 3; ++i)
        c[i] = m.c[i];
    IItCliBroadcast(m.id == 0x162 ? UI_MSG_ITEM_VIEW_FB : UI_MSG_ITEM_VIEW_106,
                    {m.a, m.b, c[0], c[1], c[2]});
    return 1;
}

// These messages have an id and nothing else, so the id alone picks the notice. The default case
// is 0x16b, the one remaining id that the table sends here.
uint32_t IItMsgOnSignal(const void* msg, void*) {
    switch (IItMsg(msg).id) {
    case 0x163:
        FrameBroadcast(UI_MSG_ITEM_VIEW_FC, nullptr, nullptr);
        break;
    case 0x164:
        FrameBroadcast(UI_MSG_ITEM_VIEW_FD, nullptr, nullptr);
        break;
    case 0x165:
        FrameBroadcast(UI_MSG_ITEM_VIEW_FE, nullptr, nullptr);
        break;
    case 0x16a:
        FrameBroadcast(UI_MSG_ITEM_VIEW_108, nullptr, nullptr);
        break;
    default:
        FrameBroadcast(UI_MSG_ITEM_VIEW_109, nullptr, nullptr);
        break;
    }
    return 1;
}

// Serves 0x166 and 0x16c, which have the same single field and differ in the notice they raise.
uint32_t IItMsgOnValue(const void* msg, void*) {
    const ItMsgWords& m = IItMsg(msg);
    IItCliBroadcast(m.id == 0x166 ? UI_MSG_ITEM_VIEW_FF : UI_MSG_ITEM_VIEW_10A, {m.w[0]});
    return 1;
}

uint32_t IItMsgOnView107(const void* msg, void*) {
    IItCliBroadcast(UI_MSG_ITEM_VIEW_107, {IItMsg(msg).w[0], IItMsg(msg).w[1]});
    return 1;
}

#define IT_ROW(cmds, proc)                                                                         \
    { cmds, uint32_t(std::size(cmds)), proc }
// Each row ties a command list to the handler that reads the record it produces, so the two must
// agree on the layout. Handlers that appear more than once tell their messages apart by the id in
// the record, where the difference matters.
const MsgRecvDef s_itCliMsgRecv[] = {
    IT_ROW(s_itRecv134, IItAgentOnAssign),
    IT_ROW(s_itRecv135, IItMsgOnBook),
    IT_ROW(s_itRecv136, IItMsgOnBookOpen),
    IT_ROW(s_itRecv137, IItMsgOnBookText),
    IT_ROW(s_itRecv138, IItMsgOnQuantity),
    IT_ROW(s_itRecv139, IItMsgOnCustomText),
    IT_ROW(s_itRecv13a, IItMsgOnAddFile),
    IT_ROW(s_itRecv13b, IItMsgOnWeaponBar),
    IT_ROW(s_itRecv13c, IItMsgIgnore),
    IT_ROW(s_itRecv13d, IItBagOnPlace),
    IT_ROW(s_itRecv13e, IItBagOnCreate),
    IT_ROW(s_itRecv13f, IItMsgOnGold),
    IT_ROW(s_itRecv140, IItMsgOnGold),
    IT_ROW(s_itRecv141, IItMsgOnInventoryDestroy),
    IT_ROW(s_itRecv142, IItBagOnCompact),
    IT_ROW(s_itRecv143, IItMsgOnInventoryCreate),
    IT_ROW(s_itRecv144, IItMsgOnInventoryDestroy),
    IT_ROW(s_itRecv145, IItBagOnEquipBag),
    IT_ROW(s_itRecv146, IItBagOnSetFill),
    IT_ROW(s_itRecv147, IItBagOnSetSelect),
    IT_ROW(s_itRecv148, IItBagOnResize),
    IT_ROW(s_itRecv14a, IItBagOnMove),
    IT_ROW(s_itRecv14b, IItBagOnSwapBags),
    IT_ROW(s_itRecv14c, IItBagOnTakeOut),
    IT_ROW(s_itRecv14d, IItBagOnRemoveBag),
    IT_ROW(s_itRecv14e, IItMsgOnGold),
    IT_ROW(s_itRecv14f, IItMsgOnGold),
    IT_ROW(s_itRecv150, IItBagOnOverride),
    IT_ROW(s_itRecv151, IItBagOnSwapItems),
    IT_ROW(s_itRecv152, IItBagOnUnequipBag),
    IT_ROW(s_itRecv153, IItMsgOnView101),
    IT_ROW(s_itRecv154, IItMsgOnPrice),
    IT_ROW(s_itRecv155, IItMsgOnPrice),
    IT_ROW(s_itRecv156, IItMarketOnQuote),
    IT_ROW(s_itRecv157, IItMarketOnCommit),
    IT_ROW(s_itRecv158, IItAgentOnHandOver),
    IT_ROW(s_itRecv159, IItMsgOnProfession),
    IT_ROW(s_itRecv15a, IItMsgOnPvpConfirm),
    IT_ROW(s_itRecv15b, IItMsgOnEquipSpec),
    IT_ROW(s_itRecv15c, IItMsgOnPvpReplace),
    IT_ROW(s_itRecv15d, IItMsgOnGeneral),
    IT_ROW(s_itRecv15e, IItMsgOnGeneral),
    IT_ROW(s_itRecv15f, IItMsgOnDetail),
    IT_ROW(s_itRecv160, IItMsgOnGeneralDetail),
    IT_ROW(s_itRecv161, IItMsgOnGeneralDetail),
    IT_ROW(s_itRecv162, IItMsgOnView),
    IT_ROW(s_itRecv163, IItMsgOnSignal),
    IT_ROW(s_itRecv164, IItMsgOnSignal),
    IT_ROW(s_itRecv165, IItMsgOnSignal),
    IT_ROW(s_itRecv166, IItMsgOnValue),
    IT_ROW(s_itRecv167, IItAgentOnEffect),
    IT_ROW(s_itRecv168, IItMsgOnView107),
    IT_ROW(s_itRecv169, IItMsgOnView),
    IT_ROW(s_itRecv16a, IItMsgOnSignal),
    IT_ROW(s_itRecv16b, IItMsgOnSignal),
    IT_ROW(s_itRecv16c, IItMsgOnValue),
};
#undef IT_ROW
// The ids run from 0x134 to 0x16c, which is 57 values, and 0x149 has no list: 56 rows. The
// assertion catches a list that was defined but not entered in the table, or a row lost in an
// edit.
static_assert(std::size(s_itCliMsgRecv) == 56);
// From 0x64 to 0x86 there are 35 values, and 0x75 has no list: 34 rows.
static_assert(std::size(s_itCliMsgSend) == 34);

} // namespace

// Gives the game channel both tables. They and the command lists they point to have static
// storage, so the pointers stay good for the whole run.
void ItemMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_itCliMsgSend,
                       uint32_t(std::size(s_itCliMsgSend)), s_itCliMsgRecv,
                       uint32_t(std::size(s_itCliMsgRecv)));
}

// Returns the very table that is registered, so a caller can walk its rows without the channel;
// the length comes back through count, which must not be null.
const MsgRecvDef* ItemMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_itCliMsgRecv));
    return s_itCliMsgRecv;
}

const MsgSendDef* ItemMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_itCliMsgSend));
    return s_itCliMsgSend;
}
