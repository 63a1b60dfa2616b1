/*
 * Stores morale and professions by agent id and maintains the member lists of player groups.
 * Morale sits in a hash of separately allocated nodes, while professions sit in an array kept
 * sorted by agent for bisection. Both are created on the first set, and readers return a default
 * for an unknown agent. Secondary bits can only be added to a profession record that ProfessionSet
 * has already created. Changes to morale, professions and group info are broadcast after they are
 * stored.
 */
#include "Kv/Char/Cli/ChCliMorale.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

#include <cstring>
#include <new>

namespace {

// Gives the first index whose agent is not below the one sought, or Count() if all are smaller.
// For agents 4, 8, 12, seeking 8 gives 1 and seeking 9 gives 2, where 9 would be inserted.
uint32_t IChMoraleProfLowerBound(const TArray<CharProfession>& array, uint32_t agent) {
    uint32_t low = 0, high = array.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (array[mid].agent < agent)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

const CharProfession* IChMoraleProfFind(AgentId agent) {
    const TArray<CharProfession>& array = CharCliContextGet()->professions;
    const uint32_t index = IChMoraleProfLowerBound(array, agent);
    return index < array.Count() && array[index].agent == agent ? &array[index] : nullptr;
}

} // namespace

void MoraleSet(AgentId agent, uint32_t morale) {
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "MoraleSet (agent %u, morale %u): agent past its limit %u", agent,
               morale, CHAR_CLI_AGENT_LIMIT);
        return;
    }
    CharCliMoraleHash& hash = CharCliContextGet()->morale;
    MoraleNode* node = hash.Find(THashKeyVal<uint32_t>(agent), agent);
    if (!node) {
        // The node is built in place on MemAlloc memory, so it has to be released by an explicit
        // destructor call and MemFree, as MoraleClear does, and not by delete.
        node = new (MemAlloc(sizeof(MoraleNode), MEM_FLAG_ZERO)) MoraleNode();
        node->SetValue(agent);
        hash.Add(node, agent);
    }
    node->morale = morale;
    const uint32_t payload[2] = {agent, morale};
    FrameBroadcast(UI_MSG_MORALE, payload, nullptr);
}

// An agent without a node reads as 0, which callers cannot tell from a stored morale of 0.
uint32_t MoraleGet(AgentId agent) {
    const MoraleNode* node =
        CharCliContextGet()->morale.Find(THashKeyVal<uint32_t>(agent), agent);
    return node ? node->morale : 0;
}

void MoraleClear(CharCliContext* context) {
    CharCliMoraleHash& hash = context->morale;
    // Takes the head until none is left. Each node is unlinked before it is destroyed, so the hash
    // does not refer to freed memory.
    while (MoraleNode* node = hash.Head()) {
        hash.Remove(node);
        node->~MoraleNode();
        MemFree(node);
    }
}

void ProfessionSet(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t flag) {
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "ProfessionSet (agent %u, primary %u, secondary %u): agent past its limit %u",
               agent, primary, secondary, CHAR_CLI_AGENT_LIMIT);
        return;
    }
    TArray<CharProfession>& array = CharCliContextGet()->professions;
    const uint32_t index = IChMoraleProfLowerBound(array, agent);
    // The bound may be past the end or at a larger agent; in both cases it is the place where a
    // new record keeps the order.
    if (index >= array.Count() || array[index].agent != agent) {
        const uint32_t count = array.Count();
        array.SetCount(count + 1);
        std::memmove(array.Ptr() + index + 1, array.Ptr() + index,
                     size_t(count - index) * sizeof(CharProfession));
        // Only a new record is zeroed. On a repeated set, the secondary bits stored by
        // OnProfessionSecondaryBits survive, since the lines below do not touch them.
        array[index] = {agent, 0, 0, 0, 0};
    }
    CharProfession& record = array[index];
    record.primary = primary;
    record.secondary = secondary;
    record.flags = flag ? 1 : 0;
    const uint32_t payload[3] = {agent, primary, secondary};
    FrameBroadcast(UI_MSG_PROFESSION, payload, nullptr);
}

void OnProfessionSecondaryBits(AgentId agent, uint32_t bits) {
    auto* record = const_cast<CharProfession*>(IChMoraleProfFind(agent));
    if (!record) {
        LogMsg(LOG_ERROR,
               "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
               int(agent), int(bits));
        return;
    }
    record->secondaryBits = bits;
    const uint32_t payload[2] = {agent, bits};
    FrameBroadcast(UI_MSG_PROFESSION_BITS, payload, nullptr);
}

uint32_t ProfessionGetPrimary(AgentId agent) {
    const CharProfession* record = IChMoraleProfFind(agent);
    return record ? record->primary : CHAR_PROFESSION_NONE;
}

uint32_t ProfessionGetSecondary(AgentId agent) {
    const CharProfession* record = IChMoraleProfFind(agent);
    return record ? record->secondary : CHAR_PROFESSION_NONE;
}

uint32_t ProfessionGetSecondaryBits(AgentId agent) {
    const CharProfession* record = IChMoraleProfFind(agent);
    return record ? record->secondaryBits : 0;
}

uint32_t ProfessionGetFlags(AgentId agent) {
    const CharProfession* record = IChMoraleProfFind(agent);
    return record ? record->flags : 0;
}

// An agent without a record yields false for every profession, even CHAR_PROFESSION_NONE, although
// the getters return that value for it.
bool ProfessionHas(AgentId agent, uint32_t profession) {
    const CharProfession* record = IChMoraleProfFind(agent);
    return record && (record->primary == profession || record->secondary == profession);
}

void ProfessionRemoveAgent(AgentId agent) {
    TArray<CharProfession>& array = CharCliContextGet()->professions;
    const uint32_t index = IChMoraleProfLowerBound(array, agent);
    if (index >= array.Count() || array[index].agent != agent)
        return;
    const uint32_t count = array.Count();
    // Moves the records behind the removed one down, which keeps the order: with 4 records and
    // index 1, two are moved. For the last record the size is 0.
    std::memmove(array.Ptr() + index, array.Ptr() + index + 1,
                 size_t(count - index - 1) * sizeof(CharProfession));
    array.Shrink(count - 1);
}

void ProfessionClear(CharCliContext* context) {
    context->professions.Clear();
}

void PlayerGroupAdd(CharCliU32List* members, uint32_t playerId) {
    // A list never holds more than every player once.
    if (members->count >= CHAR_CLI_PLAYER_LIMIT) {
        LogMsg(LOG_ERROR, "PlayerGroupAdd (player %u): member list full (%u)", playerId,
               CHAR_CLI_PLAYER_LIMIT);
        return;
    }
    if (members->count == members->alloc) {
        // Grows in steps of 64, so a list with alloc 0 gets room for 64 ids on its first add and
        // for 128 on its 65th.
        const uint32_t alloc = members->alloc + 64;
        members->data = static_cast<uint32_t*>(MemRealloc(members->data, size_t(alloc) * sizeof(uint32_t)));
        members->alloc = alloc;
    }
    members->data[members->count++] = playerId;
}

void PlayerGroupRemove(CharCliU32List* members, uint32_t playerId) {
    for (uint32_t i = 0; i < members->count; ++i) {
        if (members->data[i] == playerId) {
            // Fills the hole with the last id instead of shifting, so order is not kept: removing
            // 4 from 4, 7, 9 leaves 9, 7. Only the first match goes, and the allocation stays for
            // later adds.
            members->data[i] = members->data[--members->count];
            return;
        }
    }
}

void PlayerGroupSetInfo(CharCliPlayer* player, uint32_t groupId, uint32_t value) {
    player->groupId = groupId;
    player->groupValue = value;
    // One message goes out per member, with the member's player id carried in the data pointer
    // itself. An empty list stores the values but sends nothing.
    for (uint32_t i = 0; i < player->members.count; ++i)
        FrameBroadcast(UI_MSG_PLAYER_GROUP,
                       reinterpret_cast<const void*>(uintptr_t(player->members.data[i])), nullptr);
}
