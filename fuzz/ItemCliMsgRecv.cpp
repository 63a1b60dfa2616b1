// fuzz-libs: GameModules Map Download
// Deciphered game-server bytes through the item client's definitions into the item
// client, one stream per input in a fresh context: records, detail, files, books,
// inventories, bags, sets, equipment specifications, assignments and market lists build
// up across the messages of the stream. The first byte sets how the rest is cut into receives; its low bit turns file
// notices on. Every record must stay within the client's limits, its queries must
// answer, and nothing the server sends may stop the process.
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "FuzzCheck.h"
#include "MsgStreamFuzz.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Item/Cli/ItCliMsg.h"
#include "Net/Msg/MsgConn.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t FUZZ_ITEM_CHANNEL = 0x63;

// Requests are taken and never finish, so the notices wait.
const DnFileCliProcs s_fuzzItemFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return 2u;
    },
    [](FileCliProgress*) { return 2u; },
    [](const uint32_t*, uint32_t, uint32_t) { return 1u; },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

void FuzzItemTearDown() {
    FrameShutdown();
    FrameIdReleasePending();
    DownloadEnable(false);
    DnFileCliSet(nullptr);
}

bool FuzzItemSetUp() {
    TextStartup();
    AgentContextRegister();
    PropRegisterCreateProc(PROP_SLOT_ITEM_CLI, ItemCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_ITEM_CLI, ItemCliContextDestroy);
    FrameInitialize();
    DnFileCliSet(&s_fuzzItemFileCli);
    DownloadEnable(true);
    uint32_t count = 0;
    const MsgRecvDef* defs = ItemMsgGetRecvDefs(&count);
    MsgChannelRegister(FUZZ_ITEM_CHANNEL, nullptr, nullptr, 0, defs, count);
    std::atexit(FuzzItemTearDown);
    return true;
}

// The records and the queries the UI makes of them.
void FuzzItemCheck() {
    const ItemCliContext* context = IItCliGet();
    FuzzCheck(context->m_itemArray.Count() <= ITEM_CLI_ITEM_ID_LIMIT);
    FuzzCheck(context->bookRows.Count() <= ITEM_CLI_BOOK_ROW_LIMIT);
    for (uint32_t id = 0; id < context->m_itemArray.Count(); ++id) {
        const ItemClient::CItem* item = context->m_itemArray[id];
        if (!item)
            continue;
        FuzzCheck(item->itemId == id && id);
        FuzzCheck(item->data.modelFileId && !(item->data.modelFileId & 0x80000000));
        ItemCliGetFormulaExtra(id);
        ItemCliCanCustomize(id);
        if (!item->IsDetailHigh()) {
            FuzzCheck(!item->code && !item->baseName);
            continue;
        }
        FuzzCheck(item->code && item->codeCount >= 1 && item->codeCount <= ITEM_CLI_CODE_MAX + 1);
        FuzzCheck(item->code[item->codeCount - 1] == ITEM_CODE_TERMINATOR);
        // The sent words never end in a terminator of their own.
        FuzzCheck(item->codeCount < 2 || item->code[item->codeCount - 2] < ITEM_CODE_TERMINATOR);
        uint32_t value = 0;
        const char16_t* texts[4];
        const char16_t* text = nullptr;
        const char16_t* description = nullptr;
        ItemCliGetPvpItem(id);
        ItemCliGetDyeColors(id, &value);
        ItemCliGetBookTexts(id, 0, texts);
        ItemCliGetComponentKind(id);
        ItemCliCanEquip(id);
        ItemCliGetEquipMask(id);
        ItemCliGetName(id, 2, 0);
        ItemCliGetDescription(id, 0xff, 1);
        ItemCliGetNameAndDescription(id, 0xff, 0, &text, &description);
    }
    // Bags and their items point at each other; every inventory's bags sit in their slots.
    for (const ItemClient::CBag* bag : context->m_bagArray) {
        if (!bag)
            continue;
        uint32_t occupied = 0;
        for (uint32_t slot = 0; slot < bag->items.Count(); ++slot) {
            if (const ItemClient::CItem* item = bag->items[slot]) {
                FuzzCheck(item->bagParent == bag && item->slot == slot);
                FuzzCheck(IItCliItemFind(item->itemId) == item);
                ++occupied;
            }
        }
        FuzzCheck(bag->itemCount == occupied);
        FuzzCheck(!bag->bagItem || bag->bagItem->ownBag == bag);
    }
    for (const ItemClient::CInventory* inventory : context->inventoryTable) {
        for (uint32_t s = 0; s < ITEM_BAG_SLOTS; ++s)
            FuzzCheck(!inventory->m_bag[s] || inventory->m_bag[s]->bagSlot == s);
        uint32_t ids[64], count = 0;
        ItemCliGetItems(inventory->inventoryId, 64, ids, &count);
        for (uint32_t i = 0; i < count; ++i)
            FuzzCheck(ItemCliGetInventoryId(ids[i]) == inventory->inventoryId);
    }
    uint32_t spec[50];
    for (const ItemClient::CInventory* inventory : context->inventoryTable) {
        if (ItemCliGetEquipSpec(inventory->inventoryId, spec)) {
            FuzzCheck(spec[0] <= 7);
            for (uint32_t row = 0; row < 7; ++row)
                FuzzCheck(spec[1 + row * 7 + 2] <= 3);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = FuzzItemSetUp();
    if (!size || !ready)
        return 0;
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // The game context's clock, as the event loop sets it before the first message.
    const uint64_t now = TimeSecondsToFileTime(1000000);
    TimeSetRealTime(uint32_t(now), uint32_t(now >> 32), 0);
    if (data[0] & 1)
        ItemCliEnableFileNotify();
    const size_t step = data[0] > 1 ? data[0] : size;
    ++data;
    --size;
    const uint32_t error = FuzzMsgStreamFeed(FUZZ_ITEM_CHANNEL, data, size, step);
    // Only the stream's own faults end it: no item message refuses.
    FuzzCheck(error == FUZZ_STREAM_PARSED || error == MSG_CONN_ERROR_FIELD ||
              error == MSG_CONN_ERROR_UNDEFINED);
    FuzzItemCheck();
    ItemCliReset();
    FuzzCheck(IItCliGet()->m_itemArray.Count() == 0);
    DownloadCancelAll();
    TextReleaseBuffers();
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
