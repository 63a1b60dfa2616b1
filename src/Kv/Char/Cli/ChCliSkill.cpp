/*
 * Keeps the client's copy of the agents' skill bars and of the own character's skill lists, and
 * announces changes through FrameBroadcast. Bars sit in hotKeyStates sorted by agent; queries,
 * commands and server messages find them with one binary search, an agent without a bar is
 * normally ignored, and only SkillBarSet with reset creates one. State is changed before its
 * broadcast, so a listener that queries back sees the new values. Adrenaline is held twice: a gain
 * changes the true amount at once, and the shown amount follows when SkillAdrenalineShowNext runs
 * from the queue.
 */
#include "Kv/Char/Cli/ChCliSkill.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/MdlPreload.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <cmath>
#include <limits>

namespace {

constexpr uint32_t CH_SKILL_PENDING_GROWTH = 32;
// Stored as an end time, this value means a recharge without end and 0 means ready, so a computed
// end has to avoid both; IChSkillRechargeEnd sees to that.
constexpr uint32_t CH_SKILL_RECHARGE_ENDLESS = 0xFFFFFFFF;
constexpr uint32_t CH_SKILL_RECHARGE_ENDLESS_LEFT = 0x7FFFFFFF;
constexpr uint32_t CH_SKILL_SPEND = 25;
constexpr float CH_SKILL_GAIN_SHOWN = 25.0f;

// Lower bound over bars sorted by agent: the index of the agent's bar if there is one, otherwise
// the place to insert it. With agents 3, 7 and 9, agent 7 gives 1, agent 8 gives 2 and agent 10
// gives 3. If the order were broken, existing bars could no longer be found.
uint32_t IChSkillBarBound(const TArray<CharSkillHotKeyState>& bars, AgentId agent) {
    uint32_t low = 0, high = bars.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (bars[mid].agent < agent)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The pointer goes into hotKeyStates. Inserting or removing a bar moves others, so it must not be
// kept across SkillBarSet or SkillBarRemoveAgent.
CharSkillHotKeyState* IChSkillBar(AgentId agent) {
    TArray<CharSkillHotKeyState>& bars = CharCliContextGet()->hotKeyStates;
    const uint32_t index = IChSkillBarBound(bars, agent);
    return index < bars.Count() && bars[index].agent == agent ? &bars[index] : nullptr;
}

// The agent must not have a bar yet: this does not look for one, and the search would find only
// one of two entries. Bars are moved as raw bytes, their pending lists included.
CharSkillHotKeyState* IChSkillBarInsert(AgentId agent) {
    TArray<CharSkillHotKeyState>& bars = CharCliContextGet()->hotKeyStates;
    const uint32_t index = IChSkillBarBound(bars, agent);
    const uint32_t count = bars.Count();
    bars.SetCount(count + 1);
    std::memmove(bars.Ptr() + index + 1, bars.Ptr() + index,
                 size_t(count - index) * sizeof(CharSkillHotKeyState));
    CharSkillHotKeyState& bar = bars[index];
    // After a shift the slot still holds the bytes of the bar that was moved up, pending list
    // included. Without the clearing, two bars would share that list and both would free it.
    std::memset(&bar, 0, sizeof(bar));
    bar.agent = agent;
    bar.activeHotKey = CHAR_SKILL_HOTKEY_NONE;
    return &bar;
}

// The first slot holding the copy, CHAR_SKILL_HOTKEYS when none.
uint32_t IChSkillSlot(const CharSkillHotKeyState& bar, uint32_t skill, uint32_t copy) {
    // Skill and copy must both match, and with a duplicate the lowest hot key wins. Skill 0 with
    // copy 0 would match an empty slot, so SkillAdrenalineSet and SkillAdrenalineSpend turn skill
    // 0 away before they search.
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (bar.hotKey[i].skill == skill && bar.hotKey[i].copy == copy)
            return i;
    return CHAR_SKILL_HOTKEYS;
}

CharSkillHotKey* IChSkillSlotRecord(AgentId agent, uint32_t skill, uint32_t copy) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return nullptr;
    const uint32_t slot = IChSkillSlot(*bar, skill, copy);
    return slot < CHAR_SKILL_HOTKEYS ? &bar->hotKey[slot] : nullptr;
}

// The hot key is asserted only once a bar has been found. An agent without a bar gives null for
// any hot key, and the queries turn that into 0.
const CharSkillHotKey* IChSkillReadSlot(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return nullptr;
    ASSERT_MSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
    return &bar->hotKey[hotKey];
}

void IChSkillBroadcastAgent(uint32_t msgId, AgentId agent) {
    const uint32_t payload = agent;
    FrameBroadcast(msgId, &payload, nullptr);
}

// A computed end never falls on the two values that mean ready and endless.
uint32_t IChSkillRechargeEnd(uint32_t end) {
    // The clock is a 32-bit count that wraps, so a sum can land on either value. An end of 0
    // becomes 1, one millisecond late, and 0xFFFFFFFF also becomes 1, two milliseconds late.
    return end == 0 || end == CH_SKILL_RECHARGE_ENDLESS ? 1 : end;
}

// Both adrenaline words to 0, announced when the shown value was not 0.
void IChSkillDrain(AgentId agent, CharSkillHotKey& slot) {
    // Read before the clearing, because only the shown word decides on the broadcast: a slot whose
    // true adrenaline has not been shown yet is emptied silently.
    const uint32_t shown = slot.adrenalineShown;
    slot.adrenaline = slot.adrenalineShown = 0;
    if (shown)
        IChSkillBroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void IChSkillRechargeBroadcast(AgentId agent, uint32_t skill, uint32_t copy, float left,
                               float full) {
    const CharSkillRechargeMsg msg = {agent, skill, copy, left, full};
    FrameBroadcast(UI_MSG_SKILL_RECHARGE, &msg, nullptr);
}

// Effect models load ahead of their first use; the queue keeps them resident.
void SkillPreloadEffects(uint32_t skill) {
    const ConstSkill* data = ConstSkillGetData(skill);
    for (uint32_t effect : data->effects) {
        if (effect == CONST_EFFECTS)
            continue;
        const ConstEffect* record = ConstEffectGetData(effect);
        if (!record->modelFileId)
            continue;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(record->modelFileId, path);
        ModelPreload(path);
    }
}

bool IChSkillOnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// Bit sets of skill ids.
bool IChSkillBit(const TArray<uint32_t>& bits, uint32_t bit) {
    // A word holds 32 bits: skill 70 is bit 6 of word 2. A bit past the end of the array reads as
    // clear, so a set may be shorter than the range of skills.
    const uint32_t word = bit >> 5;
    return word < bits.Count() && (bits[word] >> (bit & 31)) & 1;
}

void IChSkillSetBit(TArray<uint32_t>& bits, uint32_t bit) {
    const uint32_t word = bit >> 5;
    if (word >= bits.Count()) {
        const uint32_t old = bits.Count();
        bits.SetCount(word + 1);
        std::memset(bits.Ptr() + old, 0, size_t(word + 1 - old) * sizeof(uint32_t));
    }
    bits[word] |= 1u << (bit & 31);
}

uint32_t IChSkillCountBound(const TArray<CharSkillCount>& counts, uint32_t skill) {
    uint32_t low = 0, high = counts.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (counts[mid].skill < skill)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

CharSkillCount* IChSkillCountFind(uint32_t skill) {
    TArray<CharSkillCount>& counts = CharCliContextGet()->skillLists.m_inventoryCountSortArray;
    const uint32_t index = IChSkillCountBound(counts, skill);
    return index < counts.Count() && counts[index].skill == skill ? &counts[index] : nullptr;
}

void IChSkillCountSet(uint32_t skill, uint32_t copies) {
    TArray<CharSkillCount>& counts = CharCliContextGet()->skillLists.m_inventoryCountSortArray;
    const uint32_t index = IChSkillCountBound(counts, skill);
    if (index < counts.Count() && counts[index].skill == skill) {
        counts[index].copies = copies;
        return;
    }
    const uint32_t count = counts.Count();
    counts.SetCount(count + 1);
    std::memmove(counts.Ptr() + index + 1, counts.Ptr() + index,
                 size_t(count - index) * sizeof(CharSkillCount));
    counts[index] = {skill, copies};
}

void IChSkillCountDrop(uint32_t skill) {
    TArray<CharSkillCount>& counts = CharCliContextGet()->skillLists.m_inventoryCountSortArray;
    const uint32_t index = IChSkillCountBound(counts, skill);
    if (index >= counts.Count() || counts[index].skill != skill)
        return;
    // Without a record IChSkillCopies reports one copy, so dropping the record does not by itself
    // take the skill away; clearing the available bit does that.
    std::memmove(counts.Ptr() + index, counts.Ptr() + index + 1,
                 size_t(counts.Count() - index - 1) * sizeof(CharSkillCount));
    counts.Shrink(counts.Count() - 1);
}

uint32_t IChSkillCopies(uint32_t skill) {
    const CharSkillCount* record = IChSkillCountFind(skill);
    // A missing record counts as one copy. That holds even for a skill that is not available, so
    // SkillListGetCopies tests the available bit first.
    return record ? record->copies : 1;
}

// A whole bit set from the server: at most CHAR_SKILL_BIT_WORDS words.
bool IChSkillSetWords(const char* op, TArray<uint32_t>& bits, uint32_t count,
                      const uint32_t* words) {
    if (count > CHAR_SKILL_BIT_WORDS) {
        LogMsg(LOG_ERROR, "%s (count %u): more than %u words", op, count, CHAR_SKILL_BIT_WORDS);
        return false;
    }
    // The count is accepted before the resize, so a refused message keeps the old set. A count of
    // 0 empties the set, and words is then not read.
    bits.SetCount(count);
    if (count)
        std::memcpy(bits.Ptr(), words, size_t(count) * sizeof(uint32_t));
    return true;
}

uint32_t IChSkillPendingBound(const CharCliRawList<CharSkillPending>& pending, uint32_t key) {
    uint32_t low = 0, high = pending.count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (pending.data[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Skill in the upper half, copy in the lower: skill 5, copy 2 gives 0x00050002. Keys sort by skill
// and then by copy, and they stay distinct as long as the copy fits in 16 bits.
uint32_t IChSkillKey(uint32_t skill, uint32_t copy) {
    return skill << 16 | copy;
}

void IChSkillPendingBroadcast(AgentId agent, uint32_t skill, uint32_t copy, uint32_t added) {
    const uint32_t payload[4] = {agent, skill, copy, added};
    FrameBroadcast(UI_MSG_SKILL_PENDING, payload, nullptr);
}

// Holds one entry per skill copy with a use count. The first use inserts the entry and is
// broadcast; further uses only raise the count, and SkillPendingRemove has to be called once for
// each of them before the end is broadcast. The limit counts entries, so a repeated use is
// accepted even on a full list.
void IChSkillPendingAdd(CharSkillHotKeyState& bar, uint32_t skill, uint32_t copy) {
    const uint32_t key = IChSkillKey(skill, copy);
    const uint32_t index = IChSkillPendingBound(bar.pending, key);
    if (index < bar.pending.count && bar.pending.data[index].key == key) {
        ++bar.pending.data[index].refCount;
        return;
    }
    if (bar.pending.count >= CHAR_SKILL_PENDING_LIMIT) {
        LogMsg(LOG_ERROR, "SkillPendingAdd (agent %u, skill %u, copy %u): more than %u pending",
               bar.agent, skill, copy, CHAR_SKILL_PENDING_LIMIT);
        return;
    }
    CharCliRawListInsert(bar.pending, index, {key, 1}, CH_SKILL_PENDING_GROWTH);
    IChSkillPendingBroadcast(bar.agent, skill, copy, 1);
}

// The hooks the hot-key use command reads the bar through.
int32_t IChSkillHookGet(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    SkillHotKeyGetSkill(agent, hotKey, skill, copy);
    return *skill ? 0 : CHAR_SKILL_HOTKEY_EMPTY;
}

void IChSkillHookRecord(AgentId agent, uint32_t hotKey) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    // The range is tested here because this path does not go through IChSkillReadSlot. Unlike
    // SkillPendingAdd, the hook also records uses of the controlled agent.
    if (bar && hotKey < CHAR_SKILL_HOTKEYS && bar->hotKey[hotKey].skill)
        IChSkillPendingAdd(*bar, bar->hotKey[hotKey].skill, bar->hotKey[hotKey].copy);
}

} // namespace

const CharCliSkillHooks g_charSkillHooks = {IChSkillHookGet, SkillHotKeyCanUse,
                                            IChSkillHookRecord};

// ---- Queries -----------------------------------------------------------------------

void SkillHotKeyGetSkill(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    const CharSkillHotKey* slot = IChSkillReadSlot(agent, hotKey);
    *skill = slot ? slot->skill : 0;
    *copy = slot ? slot->copy : 0;
}

// Returns the shown amount, which can lag behind the true one that SkillHotKeyCanUse compares.
uint32_t SkillHotKeyGetAdrenaline(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKey* slot = IChSkillReadSlot(agent, hotKey);
    return slot ? slot->adrenalineShown : 0;
}

uint32_t SkillHotKeyGetRecharge(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKey* slot = IChSkillReadSlot(agent, hotKey);
    if (!slot || !slot->rechargeEndMs)
        return 0;
    if (slot->rechargeEndMs == CH_SKILL_RECHARGE_ENDLESS)
        return CH_SKILL_RECHARGE_ENDLESS_LEFT;
    // The signed difference stays right when the clock wraps: an end of 100 at clock 0xFFFFFF00
    // gives 356 ms left.
    const int32_t left = int32_t(slot->rechargeEndMs - TimeGetMs());
    // An end that has passed still reports 1, so the hot key counts as recharging until the stored
    // end is cleared or replaced.
    return left > 0 ? uint32_t(left) : 1;
}

bool SkillHotKeyGetFlag(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKeyState* bar = IChSkillBar(agent);
    return bar && hotKey < CHAR_SKILL_HOTKEYS && (bar->slotFlags >> hotKey) & 1;
}

bool SkillHotKeyIsActive(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKeyState* bar = IChSkillBar(agent);
    return bar && bar->activeHotKey == hotKey;
}

bool SkillHotKeyIsPending(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar || hotKey >= CHAR_SKILL_HOTKEYS)
        return false;
    // Goes by skill and copy, not by hot key, so a pending use follows its skill when the bar is
    // rearranged.
    const uint32_t key = IChSkillKey(bar->hotKey[hotKey].skill, bar->hotKey[hotKey].copy);
    const uint32_t index = IChSkillPendingBound(bar->pending, key);
    return index < bar->pending.count && bar->pending.data[index].key == key;
}

void SkillHotKeyGetInfo(AgentId agent, uint32_t hotKey, CharSkillHotKeyInfo* info) {
    SkillHotKeyGetSkill(agent, hotKey, &info->skill, &info->copy);
    info->adrenaline = SkillHotKeyGetAdrenaline(agent, hotKey);
    info->rechargeMs = SkillHotKeyGetRecharge(agent, hotKey);
    info->flag = SkillHotKeyGetFlag(agent, hotKey);
    info->active = SkillHotKeyIsActive(agent, hotKey);
    info->pending = SkillHotKeyIsPending(agent, hotKey);
}

const CharSkillHotKeyState* SkillHotKeyGetState(AgentId agent) {
    return IChSkillBar(agent);
}

const CharSkillHotKey* SkillHotKeyGetRecord(AgentId agent, uint32_t hotKey) {
    return IChSkillReadSlot(agent, hotKey);
}

uint32_t SkillHotKeyFind(AgentId agent, uint32_t skill, uint32_t copy) {
    const CharSkillHotKeyState* bar = IChSkillBar(agent);
    return bar ? IChSkillSlot(*bar, skill, copy) : CHAR_SKILL_HOTKEYS;
}

const CharSkillHotKey* SkillHotKeyFindRecord(AgentId agent, uint32_t skill, uint32_t copy) {
    return IChSkillSlotRecord(agent, skill, copy);
}

int32_t SkillHotKeyCanUse(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKey* slot = IChSkillReadSlot(agent, hotKey);
    // The tests go from empty to recharging to adrenaline, and the first that fails decides the
    // code. The comparison with SKILLS has to precede ConstSkillGetData.
    if (!slot || !slot->skill || slot->skill >= SKILLS)
        return CHAR_SKILL_HOTKEY_EMPTY;
    if (SkillHotKeyGetRecharge(agent, hotKey))
        return CHAR_SKILL_USE_RECHARGING;
    // Compares the true amount, not the shown one. The cost is in the low 16 bits, the same mask
    // as in SkillAdrenalineGain, and a skill without a cost passes with 0 adrenaline.
    if (slot->adrenaline < (ConstSkillGetData(slot->skill)->adrenaline & 0xFFFF))
        return CHAR_SKILL_USE_ADRENALINE;
    return 0;
}

uint32_t SkillListGetCopies(uint32_t skill) {
    if (!IChSkillBit(CharCliContextGet()->skillLists.availableBits, skill))
        return 0;
    return IChSkillCopies(skill);
}

bool SkillListEnum(uint32_t* position, uint32_t* skill, uint32_t* copies) {
    const TArray<uint32_t>& bits = CharCliContextGet()->skillLists.availableBits;
    const uint32_t end = bits.Count() * 32;
    // position is a cursor that moves to one past the reported skill: after skill 70 the next call
    // starts at 71. At the end it is left as it was and both outputs are 0.
    for (uint32_t bit = *position; bit < end; ++bit) {
        if (!IChSkillBit(bits, bit))
            continue;
        *skill = bit;
        *copies = IChSkillCopies(bit);
        ASSERT_MSG(*skill, "*skill");
        ASSERT_MSG(*copies, "*copies");
        *position = bit + 1;
        return true;
    }
    *skill = *copies = 0;
    return false;
}

bool SkillBitsIsSet(uint32_t bit) {
    return IChSkillBit(CharCliContextGet()->skillLists.skillBits, bit);
}

// ---- Commands ----------------------------------------------------------------------

uint32_t SkillUse(AgentId agent, uint32_t hotKey, AgentId target) {
    const CharSkillHotKey* slot = IChSkillReadSlot(agent, hotKey);
    if (!slot)
        return 0;
    const uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_GAME)
        return map;
    CharMsgSendSkillBarCmd1B(agent, slot->skill, slot->copy, target);
    return 0;
}

uint32_t SkillCancel(AgentId agent, uint32_t hotKey) {
    const CharSkillHotKey* slot = IChSkillReadSlot(agent, hotKey);
    if (!slot)
        return 0;
    const uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_GAME)
        return map;
    CharMsgSendSkillBarCmd1C(agent, slot->skill, slot->copy);
    return 0;
}

namespace {

// The bar of the agent when the map lets the bar change: outposts, or a synthetic bar.
CharSkillHotKeyState* IChSkillAssignable(AgentId agent, uint32_t* map) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    *map = MissionCliGetMap();
    if (!bar)
        return nullptr;
    if (*map != MISSION_MAP_OUTPOST && !(CharCliContextGet()->clientFlags & CHAR_CLIENT_FLAG_SYNTH))
        return nullptr;
    return bar;
}

} // namespace

uint32_t SkillBarAssign(AgentId agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    ASSERT_MSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    uint32_t map;
    CharSkillHotKeyState* bar = IChSkillAssignable(agent, &map);
    // A null bar has two meanings here, and the second lookup tells them apart: 0 for an agent
    // without a bar, the map's value when the map forbids the change.
    if (!bar)
        return IChSkillBar(agent) ? map : 0;
    CharMsgSendSkillBarSetSlot(agent, hotKey, skill, copy);
    // Applied at once, without waiting for a reply. The zeros drop the adrenaline and recharge of
    // the skill that was there.
    bar->hotKey[hotKey] = {0, 0, 0, skill, copy};
    bar->slotFlags &= ~(1u << hotKey);
    IChSkillBroadcastAgent(UI_MSG_SKILL_BAR, agent);
    return 0;
}

uint32_t SkillBarAssignAll(AgentId agent, uint32_t count, const uint32_t* skills) {
    uint32_t map;
    CharSkillHotKeyState* bar = IChSkillAssignable(agent, &map);
    if (!bar)
        return IChSkillBar(agent) ? map : 0;
    if (count > CHAR_SKILL_HOTKEYS)
        count = CHAR_SKILL_HOTKEYS;
    CharMsgSendSkillBarSetAll(agent, count, skills);
    std::memset(bar->hotKey, 0, sizeof(bar->hotKey));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t copy = 0;
        // The copy number is how many earlier entries hold the same skill: skills 5, 7, 5, 5 get
        // copies 0, 0, 1, 2. Hot keys past count stay empty from the clearing above.
        for (uint32_t j = 0; j < i; ++j)
            copy += skills[j] == skills[i];
        bar->hotKey[i].skill = skills[i];
        bar->hotKey[i].copy = copy;
    }
    bar->slotFlags = 0;
    IChSkillBroadcastAgent(UI_MSG_SKILL_BAR, agent);
    return 0;
}

void SkillBarSwap(AgentId agent, uint32_t hotKey1, uint32_t hotKey2) {
    ASSERT_MSG(hotKey1 < CHAR_SKILL_HOTKEYS, "hotKey1 < CHAR_SKILL_HOTKEYS");
    ASSERT_MSG(hotKey2 < CHAR_SKILL_HOTKEYS, "hotKey2 < CHAR_SKILL_HOTKEYS");
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    CharSkillHotKey& slot1 = bar->hotKey[hotKey1];
    CharSkillHotKey& slot2 = bar->hotKey[hotKey2];
    // Two skills are swapped by naming both; a single skill is sent with the hot key it moves to.
    // Two empty keys send nothing, yet the local swap and the broadcast still run.
    if (slot1.skill && slot2.skill)
        CharMsgSendSkillBarPair5D(agent, slot1.skill, slot1.copy, slot2.skill, slot2.copy);
    else if (slot1.skill)
        CharMsgSendSkillBarPair5E(agent, slot1.skill, slot1.copy, hotKey2);
    else if (slot2.skill)
        CharMsgSendSkillBarPair5E(agent, slot2.skill, slot2.copy, hotKey1);
    // The whole slot moves, so adrenaline and recharge stay with their skill.
    const CharSkillHotKey held = slot1;
    slot1 = slot2;
    slot2 = held;
    // Both bits are read before either is cleared. With keys 0 and 2 and flags 0b001 the result is
    // 0b100, and equal keys leave the flags as they were.
    const uint32_t bit1 = (bar->slotFlags >> hotKey1) & 1, bit2 = (bar->slotFlags >> hotKey2) & 1;
    bar->slotFlags &= ~((1u << hotKey1) | (1u << hotKey2));
    bar->slotFlags |= bit2 << hotKey1 | bit1 << hotKey2;
    IChSkillBroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

// ---- Server messages: adrenaline ---------------------------------------------------

void SkillAdrenalineGain(AgentId agent, uint32_t amount) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    bool gained = false;
    for (CharSkillHotKey& slot : bar->hotKey) {
        // A skill with a stored recharge end gains nothing, and neither does one without an
        // adrenaline cost.
        if (slot.rechargeEndMs || !slot.skill || slot.skill >= SKILLS)
            continue;
        const uint32_t cost = ConstSkillGetData(slot.skill)->adrenaline & 0xFFFF;
        if (!cost)
            continue;
        // The 64-bit sum cannot wrap, and the cost is the ceiling: 80 plus 30 with a cost of 100
        // stores 100.
        const uint64_t sum = uint64_t(slot.adrenaline) + amount;
        slot.adrenaline = sum < cost ? uint32_t(sum) : cost;
        gained = true;
    }
    if (!gained)
        return;
    const CharSkillGainMsg msg = {agent, CH_SKILL_GAIN_SHOWN};
    FrameBroadcast(UI_MSG_SKILL_ADRENALINE_GAIN, &msg, nullptr);
    // One queue entry goes with each scheduled call, as SkillAdrenalineShowNext takes a single
    // agent each time it runs. Until then only the true amount has changed.
    CharCliContextGet()->skillAdrenalineUpdateArray.Add(agent);
    AvCharRunAfterQueue(SkillAdrenalineShowNext);
}

void SkillAdrenalineShowNext() {
    TArray<uint32_t>& queue = CharCliContextGet()->skillAdrenalineUpdateArray;
    // A reset between the gain and its call emptied the queue: nothing to show.
    if (!queue.Count())
        return;
    const AgentId agent = queue[0];
    std::memmove(queue.Ptr(), queue.Ptr() + 1, size_t(queue.Count() - 1) * sizeof(uint32_t));
    queue.Shrink(queue.Count() - 1);
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    // Copies the present amount, not the one at the time of the gain: two gains of 10 before the
    // first call both show in it, and the second call then finds nothing new.
    for (CharSkillHotKey& slot : bar->hotKey)
        slot.adrenalineShown = slot.adrenaline;
    IChSkillBroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void SkillAdrenalineClear(AgentId agent) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    for (CharSkillHotKey& slot : bar->hotKey)
        slot.adrenaline = slot.adrenalineShown = 0;
    IChSkillBroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void SkillAdrenalineSet(AgentId agent, uint32_t skill, uint32_t copy, uint32_t value) {
    if (!skill) {
        LogMsg(LOG_ERROR, "SkillAdrenalineSet (agent %u, skill %u, copy %u, value %u): skill 0",
               agent, skill, copy, value);
        return;
    }
    CharSkillHotKey* slot = IChSkillSlotRecord(agent, skill, copy);
    if (!slot)
        return;
    slot->adrenaline = slot->adrenalineShown = value;
    IChSkillBroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

void SkillAdrenalineSpend(AgentId agent, uint32_t skill, uint32_t copy) {
    if (!skill) {
        LogMsg(LOG_ERROR, "SkillAdrenalineSpend (agent %u, skill %u, copy %u): skill 0", agent,
               skill, copy);
        return;
    }
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    // May be CHAR_SKILL_HOTKEYS when the skill is not on the bar; then no key matches and each
    // filled slot just loses the fixed amount.
    const uint32_t used = IChSkillSlot(*bar, skill, copy);
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        CharSkillHotKey& slot = bar->hotKey[i];
        if (!slot.skill)
            continue;
        if (i == used) {
            slot.adrenaline = slot.adrenalineShown = 0;
            continue;
        }
        // The comparison stops the unsigned subtraction from wrapping: 60 becomes 35, and 20
        // becomes 0.
        for (uint32_t* word : {&slot.adrenaline, &slot.adrenalineShown})
            *word = *word <= CH_SKILL_SPEND ? 0 : *word - CH_SKILL_SPEND;
    }
    IChSkillBroadcastAgent(UI_MSG_SKILL_ADRENALINE, agent);
}

// ---- Server messages: hot keys -----------------------------------------------------

void SkillHotKeySetFlag(AgentId agent, uint32_t hotKey, uint32_t flag) {
    if (hotKey >= CHAR_SKILL_HOTKEYS) {
        LogMsg(LOG_ERROR, "SkillHotKeySetFlag (agent %u, hotKey %u, flag %u): hot key past the bar",
               agent, hotKey, flag);
        return;
    }
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    if (flag)
        bar->slotFlags |= 1u << hotKey;
    else
        bar->slotFlags &= ~(1u << hotKey);
    const uint32_t payload[3] = {agent, hotKey, flag};
    FrameBroadcast(UI_MSG_SKILL_HOTKEY_FLAG, payload, nullptr);
}

void SkillHotKeySetFlags(AgentId agent, uint32_t bits) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    bits &= (1u << CHAR_SKILL_HOTKEYS) - 1;
    // Only keys whose bit differs are broadcast: going from 0b0011 to 0b0110 reports keys 0 and 2.
    // The whole set is stored first, so a listener reads the final flags.
    const uint32_t changed = bar->slotFlags ^ bits;
    bar->slotFlags = bits;
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
        if (!((changed >> k) & 1))
            continue;
        const uint32_t payload[3] = {agent, k, (bits >> k) & 1};
        FrameBroadcast(UI_MSG_SKILL_HOTKEY_FLAG, payload, nullptr);
    }
}

void SkillActiveSet(AgentId agent, uint32_t skill, uint32_t copy) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    const uint32_t slot = IChSkillSlot(*bar, skill, copy);
    if (slot >= CHAR_SKILL_HOTKEYS) {
        LogMsg(LOG_ERROR, "SkillActiveSet (agent %u, skill %u, copy %u): skill not on the bar",
               agent, skill, copy);
        return;
    }
    const uint32_t old = bar->activeHotKey;
    if (slot == old)
        return;
    bar->activeHotKey = slot;
    // The old skill is switched off before the new one is switched on, so listeners are told of at
    // most one active skill at a time.
    if (old != CHAR_SKILL_HOTKEY_NONE) {
        const uint32_t off[4] = {agent, bar->hotKey[old].skill, bar->hotKey[old].copy, 0};
        FrameBroadcast(UI_MSG_SKILL_ACTIVE, off, nullptr);
    }
    const uint32_t on[4] = {agent, skill, copy, 1};
    FrameBroadcast(UI_MSG_SKILL_ACTIVE, on, nullptr);
}

void SkillActiveClear(AgentId agent) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar || bar->activeHotKey == CHAR_SKILL_HOTKEY_NONE)
        return;
    const CharSkillHotKey& old = bar->hotKey[bar->activeHotKey];
    bar->activeHotKey = CHAR_SKILL_HOTKEY_NONE;
    const uint32_t payload[4] = {agent, old.skill, old.copy, 0};
    FrameBroadcast(UI_MSG_SKILL_ACTIVE, payload, nullptr);
}

void SkillHotKeySet(AgentId agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    if (hotKey >= CHAR_SKILL_HOTKEYS || skill >= SKILLS) {
        LogMsg(LOG_ERROR, "SkillHotKeySet (agent %u, hotKey %u, skill %u, copy %u): %s", agent,
               hotKey, skill, copy, hotKey >= CHAR_SKILL_HOTKEYS ? "hot key past the bar" : "no such skill");
        return;
    }
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    // Starts the slot afresh, without adrenaline or recharge. Its slot flag is kept, unlike in
    // SkillBarAssign.
    bar->hotKey[hotKey] = {0, 0, 0, skill, copy};
    if (IChSkillOnGameMap())
        SkillPreloadEffects(skill);
    IChSkillBroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void SkillBarSet(AgentId agent, uint32_t skillCount, const uint32_t* skills, uint32_t copyCount,
                 const uint32_t* copies, uint32_t reset) {
    const uint32_t count = skillCount < CHAR_SKILL_HOTKEYS ? skillCount : CHAR_SKILL_HOTKEYS;
    // Runs before any change, so one bad skill leaves the bar as it was. Entries past the last hot
    // key are neither checked nor used.
    for (uint32_t i = 0; i < count; ++i) {
        if (skills[i] >= SKILLS) {
            LogMsg(LOG_ERROR, "SkillBarSet (agent %u, count %u, reset %u): no such skill %u", agent,
                   skillCount, reset, skills[i]);
            return;
        }
    }
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "SkillBarSet (agent %u, count %u, reset %u): agent past its limit %u",
               agent, skillCount, reset, CHAR_CLI_AGENT_LIMIT);
        return;
    }
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar) {
        // Only a reset may create a bar; an update for an agent without one is ignored.
        if (!reset)
            return;
        bar = IChSkillBarInsert(agent);
    }
    CharSkillHotKey old[CHAR_SKILL_HOTKEYS];
    std::memcpy(old, bar->hotKey, sizeof(old));
    bar->activeHotKey = CHAR_SKILL_HOTKEY_NONE;
    bar->slotFlags = 0;
    std::memset(bar->hotKey, 0, sizeof(bar->hotKey));
    const bool gameMap = IChSkillOnGameMap();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t copy = i < copyCount ? copies[i] : 0;
        bar->hotKey[i].skill = skills[i];
        bar->hotKey[i].copy = copy;
        if (!reset) {
            // Matches by skill and copy, not by position, so a skill that moved from key 3 to key
            // 0 keeps its adrenaline and recharge end. With reset set this search is skipped and
            // the slots start without either.
            for (const CharSkillHotKey& held : old) {
                if (held.skill == skills[i] && held.copy == copy) {
                    bar->hotKey[i] = held;
                    break;
                }
            }
        }
        if (gameMap)
            SkillPreloadEffects(skills[i]);
    }
    IChSkillBroadcastAgent(UI_MSG_SKILL_BAR, agent);
}

void SkillBarRemoveAgent(AgentId agent) {
    TArray<CharSkillHotKeyState>& bars = CharCliContextGet()->hotKeyStates;
    const uint32_t index = IChSkillBarBound(bars, agent);
    if (index >= bars.Count() || bars[index].agent != agent)
        return;
    // Freed first: the move below overwrites this bar or the shrink drops it, and the buffer would
    // be lost.
    CharCliRawListFree(bars[index].pending);
    std::memmove(bars.Ptr() + index, bars.Ptr() + index + 1,
                 size_t(bars.Count() - index - 1) * sizeof(CharSkillHotKeyState));
    bars.Shrink(bars.Count() - 1);
}

// ---- Server messages: pending uses and recharge ------------------------------------

void SkillPendingAdd(AgentId agent, uint32_t skill, uint32_t copy) {
    // IChSkillHookRecord can enter uses of the controlled agent locally; counting the same use
    // here again would take a second removal to end it.
    if (agent == CharCliAgentGetControlled())
        return;
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (bar)
        IChSkillPendingAdd(*bar, skill, copy);
}

void SkillPendingRemove(AgentId agent, uint32_t skill, uint32_t copy) {
    CharSkillHotKeyState* bar = IChSkillBar(agent);
    if (!bar)
        return;
    const uint32_t key = IChSkillKey(skill, copy);
    const uint32_t index = IChSkillPendingBound(bar->pending, key);
    if (index >= bar->pending.count || bar->pending.data[index].key != key) {
        LogMsg(LOG_ERROR, "Pending skill %u copy %d not found", skill, int32_t(copy));
        return;
    }
    CharSkillPending& pending = bar->pending.data[index];
    ASSERT_MSG(pending.refCount, "pending->refCount");
    // While the count is above 0 other uses are still open, so the entry stays and nothing is
    // broadcast.
    if (--pending.refCount)
        return;
    CharCliRawListErase(bar->pending, index);
    IChSkillPendingBroadcast(agent, skill, copy, 0);
}

void SkillRechargeStart(AgentId agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
    CharSkillHotKey* slot = IChSkillSlotRecord(agent, skill, copy);
    if (!slot)
        return;
    IChSkillDrain(agent, *slot);
    // 8 seconds at clock 5000 give an end of 13000. Zero seconds stores ready, and the broadcast
    // still goes out with 0 for both times.
    slot->rechargeEndMs = seconds ? IChSkillRechargeEnd(TimeGetMs() + seconds * 1000) : 0;
    IChSkillRechargeBroadcast(agent, skill, copy, float(seconds), float(seconds));
}

void SkillRechargeEnd(AgentId agent, uint32_t skill, uint32_t copy) {
    if (CharSkillHotKey* slot = IChSkillSlotRecord(agent, skill, copy))
        slot->rechargeEndMs = 0;
}

void SkillRechargeDisable(AgentId agent, uint32_t skill, uint32_t copy) {
    CharSkillHotKey* slot = IChSkillSlotRecord(agent, skill, copy);
    if (!slot)
        return;
    IChSkillDrain(agent, *slot);
    slot->rechargeEndMs = CH_SKILL_RECHARGE_ENDLESS;
    const float endless = std::numeric_limits<float>::infinity();
    IChSkillRechargeBroadcast(agent, skill, copy, endless, endless);
}

void SkillRechargeSet(AgentId agent, uint32_t skill, uint32_t copy, uint32_t fullSeconds,
                      float secondsLeft) {
    // Beyond about 24 days the end would pass the clock's half range.
    const double ms = double(secondsLeft) * 1000.0;
    // Written as a negated comparison so that NaN is refused too, since comparing it with < is
    // false. The limit also keeps the conversion to int32_t in range.
    if (!(std::fabs(ms) < 2147483647.0)) {
        LogMsg(LOG_ERROR, "SkillRechargeSet (agent %u, skill %u, copy %u, full %u): bad time left %.0f",
               agent, skill, copy, fullSeconds, double(secondsLeft));
        return;
    }
    CharSkillHotKey* slot = IChSkillSlotRecord(agent, skill, copy);
    if (!slot)
        return;
    // 2.5 seconds add 2500 to the clock. A negative time is accepted and gives an end in the past:
    // -2 stores the clock minus 2000, which queries report as 1 ms left. Exactly 0 means ready.
    slot->rechargeEndMs =
        secondsLeft == 0 ? 0 : IChSkillRechargeEnd(TimeGetMs() + uint32_t(int32_t(std::lround(ms))));
    IChSkillRechargeBroadcast(agent, skill, copy, secondsLeft, float(fullSeconds));
}

// ---- Server messages: the own character's skill lists -------------------------------

void SkillListSetBits(uint32_t count, const uint32_t* words) {
    IChSkillSetWords("SkillListSetBits", CharCliContextGet()->skillLists.skillBits, count, words);
}

void SkillListSetAvailable(uint32_t count, const uint32_t* words) {
    TArray<uint32_t>& bits = CharCliContextGet()->skillLists.availableBits;
    if (!IChSkillSetWords("SkillListSetAvailable", bits, count, words))
        return;
    // Skill 0 is no skill: the enumeration never yields it.
    if (count && (bits[0] & 1)) {
        LogMsg(LOG_ERROR, "SkillListSetAvailable (count %u): skill 0 set, cleared", count);
        bits.ClearBit(0);
    }
    FrameBroadcast(UI_MSG_SKILL_AVAILABLE, nullptr, nullptr);
}

void SkillListAdd(uint32_t skill, uint32_t copies) {
    if (!skill || skill >= SKILLS || !copies || copies > CHAR_SKILL_COPIES_LIMIT) {
        LogMsg(LOG_ERROR, "SkillListAdd (skill %u, copies %u): %s", skill, copies,
               !skill || skill >= SKILLS ? "no such skill" : "copies out of range");
        return;
    }
    IChSkillSetBit(CharCliContextGet()->skillLists.availableBits, skill);
    IChSkillCountSet(skill, copies);
    // Copies are numbered from 0, so with 3 copies the announced one is copy 2.
    const uint32_t payload[3] = {skill, copies - 1, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, payload, nullptr);
}

void SkillListSetCopies(uint32_t skill, uint32_t copies) {
    if (!skill || skill >= SKILLS || copies > CHAR_SKILL_COPIES_LIMIT) {
        LogMsg(LOG_ERROR, "SkillListSetCopies (skill %u, copies %u): %s", skill, copies,
               !skill || skill >= SKILLS ? "no such skill" : "copies out of range");
        return;
    }
    TArray<uint32_t>& bits = CharCliContextGet()->skillLists.availableBits;
    if (!copies) {
        bits.ClearBit(skill);
        IChSkillCountDrop(skill);
        return;
    }
    IChSkillSetBit(bits, skill);
    // A single copy needs no record, as IChSkillCopies answers 1 without one. Unlike SkillListAdd,
    // no broadcast goes out from here.
    if (copies == 1)
        IChSkillCountDrop(skill);
    else
        IChSkillCountSet(skill, copies);
}

void SkillListRemove(uint32_t skill) {
    CharCliContextGet()->skillLists.availableBits.ClearBit(skill);
    // Has to be read before the record is dropped, or it would come back as 1.
    const uint32_t copies = IChSkillCopies(skill);
    IChSkillCountDrop(skill);
    // Counts down so the highest copy goes first: 3 copies announce 2, 1 and 0. Testing before the
    // decrement lets the unsigned counter reach 0 and still stop.
    for (uint32_t c = copies; c-- > 0;) {
        const uint32_t payload[2] = {skill, c};
        FrameBroadcast(UI_MSG_SKILL_COPY_REMOVED, payload, nullptr);
    }
}

void SkillListExchange(uint32_t targetSkill, uint32_t sourceSkill, uint32_t sourceSkillCopy) {
    // The conditions are all tested before the first change, so a refused exchange alters nothing;
    // the first one that fails is the one logged.
    const char* problem = nullptr;
    if (targetSkill == sourceSkill)
        problem = "targetSkill != sourceSkill";
    else if (!targetSkill || targetSkill >= SKILLS || !sourceSkill || sourceSkill >= SKILLS)
        problem = "no such skill";
    else if (int32_t(sourceSkillCopy) < 0)
        problem = "sourceSkillCopy >= 0";
    else if (IChSkillCountFind(targetSkill))
        problem = "!m_inventoryCountSortArray.Find(targetSkill)";
    else if (sourceSkillCopy >= IChSkillCopies(sourceSkill))
        problem = "(unsigned)sourceSkillCopy < copies";
    if (problem) {
        LogMsg(LOG_ERROR, "SkillListExchange (targetSkill %u, sourceSkill %u, sourceSkillCopy %d): %s",
               targetSkill, sourceSkill, int32_t(sourceSkillCopy), problem);
        return;
    }
    CharSkillLists& lists = CharCliContextGet()->skillLists;
    IChSkillSetBit(lists.availableBits, targetSkill);
    const uint32_t added[3] = {targetSkill, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_SKILL_COPY_ADDED, added, nullptr);
    if (CharSkillCount* record = IChSkillCountFind(sourceSkill)) {
        if (record->copies < 2) {
            IChSkillCountDrop(sourceSkill);
            lists.availableBits.ClearBit(sourceSkill);
        } else {
            --record->copies;
        }
    } else {
        lists.availableBits.ClearBit(sourceSkill);
    }
    const uint32_t removed[2] = {sourceSkill, sourceSkillCopy};
    FrameBroadcast(UI_MSG_SKILL_COPY_REMOVED, removed, nullptr);
    const AgentId controlled = CharCliAgentGetControlled();
    CharSkillHotKeyState* bar = controlled ? IChSkillBar(controlled) : nullptr;
    if (!bar)
        return;
    for (CharSkillHotKey& slot : bar->hotKey) {
        if (slot.skill != sourceSkill)
            continue;
        // Copies above the removed one move down so the numbers keep no gap: with copy 1
        // exchanged, copy 2 on the bar becomes 1 and copy 0 stays. The exchanged slot becomes copy
        // 0 of the new skill, without adrenaline or recharge.
        if (slot.copy == sourceSkillCopy)
            slot = {0, 0, 0, targetSkill, 0};
        else if (slot.copy > sourceSkillCopy)
            --slot.copy;
    }
    SkillPreloadEffects(targetSkill);
    IChSkillBroadcastAgent(UI_MSG_SKILL_BAR, controlled);
}

void SkillClear(CharCliContext* context) {
    // Each bar owns the buffer of its pending list, so the buffers are freed while the bars can
    // still be reached.
    for (CharSkillHotKeyState& bar : context->hotKeyStates)
        CharCliRawListFree(bar.pending);
    context->hotKeyStates.Clear();
    context->skillAdrenalineUpdateArray.Clear();
    context->skillLists.skillBits.Clear();
    context->skillLists.availableBits.Clear();
    context->skillLists.m_inventoryCountSortArray.Clear();
}
