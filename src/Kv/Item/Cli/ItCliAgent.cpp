// Item assignments (an owner for a while, shown on the item's agent view) and the item
// agents (agent definition 4) that show items in the world. The agent views sit above
// this module: they are reached through the upward calls.
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Item/ItemTimer.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/Agent.h"

#include <bit>
#include <new>

// One record for each assigned item, kept in the context's assignments table and driven by its own
// timer. An assignment ends either by expiry in OnTimer or early through IItCliItemRelease. Both
// paths clear ITEM_INTERNAL_ASSIGNED and destroy the record, so flag and record come and go
// together.
class ItemCliAssignment final : public ItemTimer {
public:
    uint32_t itemId = 0;
    uint32_t owner = 0;

protected:
    void OnTimer(void*, uint32_t) override;
    // Empty because IItCliItemRelease, which does the cancelling, destroys the record itself.
    void OnCancel(void*, uint32_t) override {}
};

namespace {

// Ties an agent to its item. IItAgentCreate allocates it with agent id 0, NOTIFY_CREATE fills the
// id in, and NOTIFY_DESTROY frees it.
struct ItAgentLink {
    uint32_t agentId;
    uint32_t itemId;
};

// Falls back to a table of null pointers when no upward calls are set, so callers need to test
// just the one entry they use.
const ItemCliUpperCalls& IItAgentUpper() {
    static const ItemCliUpperCalls s_none = {};
    const ItemCliUpperCalls* calls = IItCliUpperCalls();
    return calls ? *calls : s_none;
}

// Does nothing for agent id 0, which is an item with no agent in the world. Owner 0 takes the
// owner off the view.
void IItAgentSetOwner(uint32_t agentId, uint32_t owner) {
    if (agentId && IItAgentUpper().viewSetOwner)
        IItAgentUpper().viewSetOwner(agentId, owner);
}

// Linear search; a missing item yields table.Count(), which callers must test before indexing.
uint32_t IItAgentFindIndex(uint32_t itemId) {
    const TArray<ItemCliAssignment*>& table = IItCliGet()->assignments;
    uint32_t i = 0;
    while (i < table.Count() && table[i]->itemId != itemId)
        ++i;
    return i;
}

ItemCliAssignment* IItAgentFind(uint32_t itemId) {
    const TArray<ItemCliAssignment*>& table = IItCliGet()->assignments;
    const uint32_t i = IItAgentFindIndex(itemId);
    return i < table.Count() ? table[i] : nullptr;
}

// The record leaves the table; its timer entry is gone already.
void IItAgentDestroy(ItemCliAssignment* record) {
    TArray<ItemCliAssignment*>& table = IItCliGet()->assignments;
    const uint32_t i = IItAgentFindIndex(record->itemId);
    ASSERT_MSG(i < table.Count(), "ptr");
    // The last record fills the gap, so table order is not kept: removing index 0 of three moves
    // index 2 to 0 and leaves two.
    table[i] = table[table.Count() - 1];
    table.Shrink(table.Count() - 1);
    // The record was built by placement new on MemAlloc memory, hence the explicit destructor call
    // before MemFree.
    record->~ItemCliAssignment();
    MemFree(record);
}

void IItAgentNotify(const AgentNotify& notify) {
    auto* link = static_cast<ItAgentLink*>(notify.targetData);
    if (notify.code == NOTIFY_CREATE) {
        link->agentId = notify.targetAgent;
        ItemClient::CItem* item = IItCliItemFind(link->itemId);
        if (!item) {
            LogMsg(LOG_ERROR, "ItemCliAgentCreate (agent %u, item %u): item", link->agentId,
                   link->itemId);
            // The link stays allocated here; the destroy notice still needs it and frees it.
            return;
        }
        item->agentId = link->agentId;
        if (IItAgentUpper().viewCreate)
            IItAgentUpper().viewCreate(link->agentId, link->itemId);
        // An assignment may be older than the agent. The owner is handed over now, after
        // viewCreate, so that the view exists to receive it.
        if (item->IsAssigned()) {
            const ItemCliAssignment* record = IItAgentFind(item->itemId);
            ASSERT_MSG(record, "ptr");
            IItAgentSetOwner(link->agentId, record->owner);
        }
    } else if (notify.code == NOTIFY_DESTROY) {
        // The item may be gone before its agent. That is logged, but the view is still removed and
        // the link freed.
        if (ItemClient::CItem* item = IItCliItemFind(link->itemId))
            item->agentId = 0;
        else
            LogMsg(LOG_ERROR, "ItemCliAgentDestroy (agent %u, item %u): item", link->agentId,
                   link->itemId);
        if (IItAgentUpper().viewRemove)
            IItAgentUpper().viewRemove(link->agentId);
        MemFree(link);
    }
}

void IItAgentCreate(AgentId agent, uint32_t itemId, uint32_t serverData, AgentNotifyFunc* notifyFunc,
                    void** notifyData, float*, uint32_t*) {
    if (serverData)
        LogMsg(LOG_ERROR, "ItemCliAgentCreate (agent %u, item %u): !serverData", agent, itemId);
    *notifyFunc = IItAgentNotify;
    *notifyData = new (MemAlloc(sizeof(ItAgentLink))) ItAgentLink{0, itemId};
}

} // namespace

// Expiry. The destroy comes last because it frees this object; no member may be touched after it.
void ItemCliAssignment::OnTimer(void*, uint32_t) {
    ItemClient::CItem* item = IItCliItemFind(itemId);
    ASSERT_MSG(item, "item");
    ASSERT_MSG(item->IsAssigned(), "item->IsAssigned()");
    IItAgentSetOwner(item->agentId, 0);
    item->internal &= uint8_t(~ITEM_INTERNAL_ASSIGNED);
    IItAgentDestroy(this);
}

void IItCliAgentRegister() {
    AgentRegisterDef(KV_AGENTDEF_ITEM, IItAgentCreate);
}

void IItCliItemRelease(ItemClient::CItem* item) {
    if (!item->IsAssigned())
        return;
    ItemCliAssignment* record = IItAgentFind(item->itemId);
    ASSERT_MSG(record, "ptr");
    // The timer entry must be gone before the record's memory is freed.
    record->Cancel(record);
    IItAgentDestroy(record);
    IItAgentSetOwner(item->agentId, 0);
    item->internal &= uint8_t(~ITEM_INTERNAL_ASSIGNED);
}

uint32_t IItAgentOnAssign(const void* msg, void*) {
    const auto* m = static_cast<const uint32_t*>(msg);
    const uint32_t itemId = m[1], owner = m[2];
    // The word holds the bits of a float in seconds: 0x40200000 is 2.5, giving 2500 ms. The upper
    // limit below, 0x003FFFFF, is 4194303 ms, a little under 70 minutes.
    const float ms = std::bit_cast<float>(m[3]) * 1000.0f;
    ItemClient::CItem* item = IItCliItemLogged("ItemCliAssign", itemId);
    if (!item)
        return 1;
    if (!item->IsDetailHigh()) {
        LogMsg(LOG_ERROR, "ItemCliAssign (item %u): item->IsDetailHigh()", itemId);
        return 1;
    }
    // The timer's range: a negative, endless or not-a-number time is no assignment.
    if (!(ms >= -0.5f && ms <= float(0x003FFFFF))) {
        LogMsg(LOG_ERROR, "ItemCliAssign (item %u): time 0x%08x out of range", itemId, m[3]);
        return 1;
    }
    // Ends any earlier assignment first, since lookups by item id need at most one record per
    // item. It runs after the checks, so a refused message leaves the old assignment standing.
    IItCliItemRelease(item);
    item->internal |= ITEM_INTERNAL_ASSIGNED;
    auto* record = new (MemAlloc(sizeof(ItemCliAssignment))) ItemCliAssignment;
    record->itemId = itemId;
    // Stored before the timer starts: a time of 0 expires inside the start.
    record->owner = owner;
    // Flag and table entry must both be in place before the timer starts, because OnTimer asserts
    // the one and searches for the other.
    IItCliGet()->assignments.Add(record);
    // With a time of 0 the record may already be freed when this returns, so it must not be used
    // afterwards.
    record->Add(record, MathFloatToUnsigned(ms), 0);
    return 1;
}

uint32_t IItAgentOnHandOver(const void* msg, void*) {
    const auto* m = static_cast<const uint32_t*>(msg);
    ItemClient::CItem* item = IItCliItemLogged("ItemCliAgentHandOver", m[1]);
    if (!item)
        return 1;
    // Releasing first clears the old owner from the view before viewHandTo names the new target.
    IItCliItemRelease(item);
    item->data.flags &= ~uint32_t(ITEM_FLAG_NO_SPARKLE);
    if (item->agentId && IItAgentUpper().viewHandTo)
        IItAgentUpper().viewHandTo(item->agentId, m[2]);
    return 1;
}

uint32_t IItAgentOnEffect(const void* msg, void*) {
    const auto* m = static_cast<const uint32_t*>(msg);
    if (IItAgentUpper().agentEffect)
        IItAgentUpper().agentEffect(m[1], m[2]);
    return 1;
}
