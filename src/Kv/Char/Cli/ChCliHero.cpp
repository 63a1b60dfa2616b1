/*
 * Holds the client's records of pooled heroes, activated heroes and pets in three context arrays,
 * each sorted by its key and searched by bisection. A hero must enter the pool through HeroDataAdd
 * before HeroActivate can tie it to an agent. From then on the pool entry holds the agent id and
 * the activation record holds the hero id, until HeroRemoveAgent undoes both sides. Changes are
 * stored first and broadcast afterwards, so listeners find the new state; level, look and build
 * changes send nothing. Returned record pointers lead into the arrays, so an insert or erase can
 * invalidate them.
 */
#include "Kv/Char/Cli/ChCliHero.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Const/ConstCostume.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <cstring>

namespace {

constexpr uint32_t CHAR_HERO_EQUIP_FIRST = 2; // slots 2..6 give the five look entries
constexpr uint32_t CHAR_HERO_COSTUME_SLOT = 7;
constexpr uint32_t CHAR_HERO_HAT_SLOT = 8;
constexpr uint32_t CHAR_HERO_VIS_COSTUME = 0x10;
constexpr uint32_t CHAR_HERO_VIS_HAT = 0x40;
// Look entries 0, 1, 3 and 4 take the body set's values 3, 1, 0 and 2.
constexpr uint32_t s_heroBodyEntry[4] = {0, 1, 3, 4};
constexpr uint32_t s_heroBodyValue[4] = {3, 1, 0, 2};

// Returns the first index whose key is not below value, or Count() if there is none, so the result
// is also the insertion point. With keys 3, 5, 9, value 5 gives 1, value 6 gives 2 and value 10
// gives 3. It relies on the array being in ascending key order.
template <class T> uint32_t IChHeroBound(const TArray<T>& array, uint32_t T::*key, uint32_t value) {
    uint32_t low = 0, high = array.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (array[mid].*key < value)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The bound may be one past the end or point at a larger key, so both are checked before a record
// counts as found.
template <class T> T* IChHeroFind(TArray<T>& array, uint32_t T::*key, uint32_t value) {
    const uint32_t index = IChHeroBound(array, key, value);
    return index < array.Count() && array[index].*key == value ? &array[index] : nullptr;
}

// Inserts at the sorted position without looking for an equal key, so callers rule out duplicates
// first. The record must not lie inside the array, because it is read only after the tail has been
// shifted.
template <class T> T* IChHeroInsert(TArray<T>& array, uint32_t T::*key, const T& record) {
    const uint32_t index = IChHeroBound(array, key, record.*key);
    const uint32_t count = array.Count();
    array.SetCount(count + 1);
    // The array has grown by now, so the tail has a free slot to move into. With 3 records and
    // index 1, records 1 and 2 move to 2 and 3.
    std::memmove(array.Ptr() + index + 1, array.Ptr() + index, size_t(count - index) * sizeof(T));
    array[index] = record;
    return &array[index];
}

// Closes the gap by moving the later records down one place. The record pointer must come from
// this array, and afterwards it points at the following record or past the end.
template <class T> void IChHeroErase(TArray<T>& array, T* record) {
    const uint32_t index = uint32_t(record - array.Ptr());
    const uint32_t count = array.Count();
    std::memmove(array.Ptr() + index, array.Ptr() + index + 1, size_t(count - index - 1) * sizeof(T));
    array.Shrink(count - 1);
}

HeroPoolEntry* IChHeroPool(uint32_t hero) {
    return IChHeroFind(CharCliContextGet()->heroPool, &HeroPoolEntry::hero, hero);
}

HeroActivated* IChHeroActive(AgentId agent) {
    return IChHeroFind(CharCliContextGet()->heroActivated, &HeroActivated::agent, agent);
}

PetRecord* IChHeroPet(AgentId agent) {
    return IChHeroFind(CharCliContextGet()->pets, &PetRecord::agent, agent);
}

// Copies at most CHAR_HERO_NAME_CHARS units and cuts longer names; the extra array element keeps
// room for the terminator. Null text gives an empty name.
void IChHeroCopyName(char16_t (&name)[CHAR_HERO_NAME_CHARS + 1], const char16_t* text) {
    uint32_t i = 0;
    for (; text && text[i] && i < CHAR_HERO_NAME_CHARS; ++i)
        name[i] = text[i];
    name[i] = 0;
}

// Reads by raw byte offset, so the offsets passed here depend on the layout of ItemCliData and
// must change with it.
uint8_t IChHeroItemByte(const ItemCliData* data, uint32_t offset) {
    return reinterpret_cast<const uint8_t*>(data)[offset];
}

// The item's composite word: its model word with the dye byte above it.
uint32_t IChHeroModel(const ItemCliData* data, uint32_t model) {
    // The model must fit in the low 16 bits, or it would mix with the byte above: byte 0x0A and
    // model 0x1234 give 0x0A1234.
    return uint32_t(IChHeroItemByte(data, 5)) << 16 | model;
}

// The pet must exist, since the lookup result is used unchecked; both callers test for it first.
// The name is freed before the erase, because the shift overwrites the record that holds its
// pointer.
void IChHeroPetDrop(AgentId agent) {
    TArray<PetRecord>& pets = CharCliContextGet()->pets;
    PetRecord* pet = IChHeroFind(pets, &PetRecord::agent, agent);
    MemFree(pet->name);
    IChHeroErase(pets, pet);
    FrameBroadcast(UI_MSG_PET_REMOVED, reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
}

} // namespace

void HeroDataAdd(uint32_t hero, uint32_t level, uint32_t value1, uint32_t value2, uint32_t value3,
                 uint32_t value4, uint32_t value5, uint32_t disabled, const CharCliHeroLook* look) {
    if (hero >= HEROES || hero == HERO_UNUSED) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %d, level %d): hero < HEROES && hero != HERO_UNUSED",
               int(hero), int(level));
        return;
    }
    if (IChHeroPool(hero)) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", int(hero), int(level));
        return;
    }
    // Zeroing leaves agent at 0, which HeroActivate takes to mean that the hero is not active.
    HeroPoolEntry entry = {};
    entry.hero = hero;
    entry.level = level;
    entry.value1 = value1;
    entry.value2 = value2;
    entry.value3 = value3;
    entry.value4 = value4;
    entry.value5 = value5;
    // Any non-zero argument becomes bit 0, the same bit that HeroDisable sets and HeroEnable
    // clears.
    entry.flags = disabled ? 1 : 0;
    if (look) {
        entry.lookFlags = look->flags;
        std::memcpy(entry.lookModels, look->models, sizeof(entry.lookModels));
        std::memcpy(entry.lookDyes, look->dyes, sizeof(entry.lookDyes));
        // With zero look flags the name is not read, and the entry keeps the empty one from its
        // initialisation.
        if (look->flags)
            IChHeroCopyName(entry.name, look->name);
    }
    const HeroPoolEntry* heroData =
        IChHeroInsert(CharCliContextGet()->heroPool, &HeroPoolEntry::hero, entry);
    FrameBroadcast(UI_MSG_HERO_ADDED, heroData, nullptr);
}

// Checks both directions of the link before changing anything: the agent must not carry a hero
// yet, and the hero must be pooled and not active under another agent. A refused call leaves both
// arrays untouched.
void HeroActivate(uint32_t hero, AgentId agent, uint32_t inventoryId, uint32_t aiMode) {
    if (IChHeroActive(agent)) {
        LogMsg(LOG_ERROR,
               "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
               int(hero), int(agent), int(inventoryId), int(aiMode));
        return;
    }
    HeroPoolEntry* charHeroData = IChHeroPool(hero);
    // Which hero the server activates is its data: one not pooled is logged.
    if (!charHeroData) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): charHeroData",
               int(hero), int(agent), int(inventoryId), int(aiMode));
        return;
    }
    if (charHeroData->agent) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): hero active as agent %d",
               int(hero), int(agent), int(inventoryId), int(aiMode), int(charHeroData->agent));
        return;
    }
    charHeroData->agent = agent;
    // The move point starts at the invalid coordinate, so it differs from a real order until
    // CommandMoveToPoint stores one.
    const HeroActivated record = {
        hero, agent, inventoryId, aiMode, {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0}, 0};
    const HeroActivated* added =
        IChHeroInsert(CharCliContextGet()->heroActivated, &HeroActivated::agent, record);
    FrameBroadcast(UI_MSG_HERO_ACTIVATED, added, nullptr);
}

// Logs when the agent has no hero, whereas HeroRemoveAgent accepts that silently and so can be
// called for any agent.
void HeroDeactivate(AgentId agent) {
    HeroActivated* record = IChHeroActive(agent);
    if (!record) {
        LogMsg(LOG_ERROR, "HeroDeactivate (agent %d): Hero not activated", int(agent));
        return;
    }
    HeroRemoveAgent(agent);
}

void HeroRemoveAgent(AgentId agent) {
    TArray<HeroActivated>& activated = CharCliContextGet()->heroActivated;
    HeroActivated* record = IChHeroFind(activated, &HeroActivated::agent, agent);
    if (!record)
        return;
    HeroPoolEntry* charHeroData = IChHeroPool(record->hero);
    // HeroActivate adds a record only for a pooled hero, and HeroClear empties both arrays
    // together, so an activation without its pool entry would be a broken invariant.
    ASSERT_MSG(charHeroData, "charHeroData");
    charHeroData->agent = 0;
    // The erase shifts other records over this slot, so the broadcast needs a copy taken
    // beforehand.
    const HeroActivated copy = *record;
    IChHeroErase(activated, record);
    FrameBroadcast(UI_MSG_HERO_DEACTIVATED, &copy, nullptr);
}

void HeroDisable(uint32_t hero) {
    HeroPoolEntry* entry = IChHeroPool(hero);
    if (!entry) {
        LogMsg(LOG_ERROR, "HeroDisable (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    entry->flags |= 1;
    FrameBroadcast(UI_MSG_HERO_DISABLED, entry, nullptr);
}

void HeroEnable(uint32_t hero) {
    HeroPoolEntry* entry = IChHeroPool(hero);
    if (!entry) {
        LogMsg(LOG_ERROR, "HeroEnable (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    entry->flags &= ~1u;
    FrameBroadcast(UI_MSG_HERO_ENABLED, entry, nullptr);
}

void HeroSetValue(uint32_t hero, uint32_t value) {
    HeroPoolEntry* entry = IChHeroPool(hero);
    if (!entry) {
        LogMsg(LOG_ERROR, "HeroSetValue (hero %d, value %d): Hero not in hero pool", int(hero), int(value));
        return;
    }
    entry->value4 = value;
    FrameBroadcast(UI_MSG_HERO_VALUE, entry, nullptr);
}

// An agent without an activated hero is skipped without a log. PetSetAiMode likewise skips agents
// that are not pets, so one agent id can be offered to both.
void HeroSetAiMode(AgentId agent, uint32_t aiMode) {
    if (HeroActivated* record = IChHeroActive(agent)) {
        record->aiMode = aiMode;
        FrameBroadcast(UI_MSG_HERO_AI_MODE, record, nullptr);
    }
}

void HeroSetTarget(AgentId agent, AgentId target) {
    if (HeroActivated* record = IChHeroActive(agent)) {
        record->targetAgent = target;
        FrameBroadcast(UI_MSG_HERO_TARGET, record, nullptr);
    }
}

void CommandMoveToPoint(AgentId agent, float x, float y, uint32_t plane) {
    HeroActivated* record = IChHeroActive(agent);
    if (!record) {
        LogMsg(LOG_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", int(agent),
               double(x), double(y));
        return;
    }
    record->movePoint = {x, y, plane, 0};
    const CharCliHeroMovePointMsg msg = {agent, x, y, plane, 0};
    FrameBroadcast(UI_MSG_HERO_MOVE_POINT, &msg, nullptr);
}

// The level lives in the pool entry, not in the activation record, so the agent is first resolved
// to its hero. It therefore outlasts the activation.
void HeroSetLevel(AgentId agent, uint32_t level) {
    const HeroActivated* record = IChHeroActive(agent);
    if (!record)
        return;
    HeroPoolEntry* charHeroData = IChHeroPool(record->hero);
    ASSERT_MSG(charHeroData, "charHeroData");
    charHeroData->level = level;
}

void HeroSetLook(uint32_t hero, uint32_t lookFlags) {
    HeroPoolEntry* entry = IChHeroPool(hero);
    if (!entry) {
        LogMsg(LOG_ERROR, "HeroSetLook (hero %d, lookFlags %d): Hero not in hero pool", int(hero),
               int(lookFlags));
        return;
    }
    entry->lookFlags = lookFlags;
    if (!lookFlags) {
        std::memset(entry->lookModels, 0, sizeof(entry->lookModels));
        std::memset(entry->lookDyes, 0, sizeof(entry->lookDyes));
        return;
    }
    const uint32_t inventory = ItemCliGetPlayerInventoryId();
    if (!inventory)
        return;
    // Entries 0 to 4 come from equipment slots 2 to 6. An empty slot, or an item without data,
    // writes zeros, so nothing of the previous look remains in that entry.
    for (uint32_t i = 0; i < CHAR_HERO_LOOK_SLOTS; ++i) {
        bool shown = false;
        const uint32_t item = ItemCliInventoryGetEquipped(inventory, CHAR_HERO_EQUIP_FIRST + i, &shown);
        const ItemCliData* data = item ? ItemCliGetData(item) : nullptr;
        entry->lookModels[i] = data ? IChHeroModel(data, data->modelFileId) : 0;
        entry->lookDyes[i] = data ? IChHeroItemByte(data, 6) : 0;
    }
    // Costumes by profession; the controlled character may have no profession yet.
    const uint32_t profession = ProfessionGetPrimary(CharCliAgentGetControlled()) - 1;
    const uint32_t visibility = CharCliGetEquipVisibility();
    // The index is the primary profession less one. A primary of 0 wraps to 0xFFFFFFFF, fails this
    // bound and leaves the plain equipment look in place.
    if (profession < CONST_COSTUME_PROFESSIONS) {
        bool shown = false;
        const uint32_t body = ItemCliInventoryGetEquipped(inventory, CHAR_HERO_COSTUME_SLOT, &shown);
        const ItemCliData* data = body ? ItemCliGetData(body) : nullptr;
        // Set 0 means no costume applies: the visibility bit is clear, the slot holds no usable
        // item, or the lookup found nothing. A non-zero set thus implies that data is valid in the
        // loop below.
        const uint32_t set =
            (visibility & CHAR_HERO_VIS_COSTUME) && data ? ConstCostumeBodyFind(data->modelFileId, profession) : 0;
        // Runs after the equipment loop because it overwrites those entries. Entry 2 is left out,
        // as only the hat below replaces it.
        for (uint32_t i = 0; set && i < 4; ++i) {
            const uint32_t slot = s_heroBodyEntry[i];
            entry->lookModels[slot] =
                IChHeroModel(data, ConstCostumeBodyGetValue(set, s_heroBodyValue[i], profession));
            entry->lookDyes[slot] = IChHeroItemByte(data, 6);
        }
        const uint32_t hat = ItemCliInventoryGetEquipped(inventory, CHAR_HERO_HAT_SLOT, &shown);
        data = hat ? ItemCliGetData(hat) : nullptr;
        const uint32_t hatSet =
            (visibility & CHAR_HERO_VIS_HAT) && data ? ConstCostumeHatFind(data->modelFileId, profession) : 0;
        if (hatSet) {
            entry->lookModels[2] = IChHeroModel(data, ConstCostumeHatGetValue(hatSet, profession));
            entry->lookDyes[2] = IChHeroItemByte(data, 6);
        }
    }
    IChHeroCopyName(entry->name, CharCliPlayerGetCharNameEx(MissionCliGetPlayerId()));
}

void HeroSetBuild(uint32_t hero, const CharCliLookSummary* look) {
    ASSERT_MSG(hero < HEROES, "hero < HEROES");
    // Builds are indexed directly by hero id and do not depend on the pool, so a build can be
    // stored for a hero that was not added.
    CharCliContextGet()->heroBuild[hero] = look ? *look : CharCliLookSummary{};
}

const CharCliLookSummary& HeroGetBuild(uint32_t hero) {
    ASSERT_MSG(hero < HEROES, "hero < HEROES");
    return CharCliContextGet()->heroBuild[hero];
}

// The caller starts the index at 0 and passes it back until null comes. Erasing during a walk
// shifts records: after reading slot 0, erasing it makes the next call skip the record that moved
// down.
const HeroActivated* HeroEnumActivated(uint32_t* index) {
    const TArray<HeroActivated>& activated = CharCliContextGet()->heroActivated;
    return *index < activated.Count() ? &activated[(*index)++] : nullptr;
}

const HeroPoolEntry* HeroEnumPool(uint32_t* index) {
    const TArray<HeroPoolEntry>& pool = CharCliContextGet()->heroPool;
    return *index < pool.Count() ? &pool[(*index)++] : nullptr;
}

const HeroPoolEntry* HeroFindData(uint32_t hero) {
    return IChHeroPool(hero);
}

const HeroActivated* HeroFindActivated(AgentId agent) {
    return IChHeroActive(agent);
}

bool HeroIsDisabled(uint32_t hero) {
    const HeroPoolEntry* entry = IChHeroPool(hero);
    return entry && (entry->flags & 1);
}

void PetAdd(AgentId agent, AgentId owner, const char16_t* name, uint32_t value1, uint32_t value2,
            uint32_t aiMode) {
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "PetAdd (agent %u, aiMode %u): agent past its limit %u", agent, aiMode,
               CHAR_CLI_AGENT_LIMIT);
        return;
    }
    if (IChHeroPet(agent)) {
        LogMsg(LOG_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", int(agent), int(aiMode));
        return;
    }
    // The record owns this duplicated name; IChHeroPetDrop, PetRename and HeroClear each release
    // it. A null name is replaced first, so StrDup gets a valid pointer.
    const PetRecord record = {agent, owner, StrDup(name ? name : u""), value1, value2, aiMode, 0};
    IChHeroInsert(CharCliContextGet()->pets, &PetRecord::agent, record);
    const uint32_t payload[2] = {agent, aiMode};
    FrameBroadcast(UI_MSG_PET_ADDED, payload, nullptr);
}

void PetRemove(AgentId agent) {
    if (!IChHeroPet(agent)) {
        LogMsg(LOG_ERROR, "PetRemove (agent %d): Pet not added", int(agent));
        return;
    }
    IChHeroPetDrop(agent);
}

void PetRemoveAgent(AgentId agent) {
    if (IChHeroPet(agent))
        IChHeroPetDrop(agent);
}

void PetRename(AgentId agent, const char16_t* name) {
    PetRecord* pet = IChHeroPet(agent);
    if (!pet) {
        LogMsg(LOG_ERROR, "PetRename (agent %d): Pet data not reported", int(agent));
        return;
    }
    // The new name must not be the pet's own stored string, such as one obtained from PetGetData,
    // because that memory is released before the copy is made.
    MemFree(pet->name);
    pet->name = StrDup(name ? name : u"");
    FrameBroadcast(UI_MSG_PET_NAME, reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
}

void PetSetAiMode(AgentId agent, uint32_t aiMode) {
    if (PetRecord* pet = IChHeroPet(agent)) {
        pet->aiMode = aiMode;
        const uint32_t payload[2] = {agent, aiMode};
        FrameBroadcast(UI_MSG_PET_AI_MODE, payload, nullptr);
    }
}

void PetSetTarget(AgentId agent, AgentId target) {
    if (PetRecord* pet = IChHeroPet(agent)) {
        pet->targetAgent = target;
        const uint32_t payload[2] = {agent, target};
        FrameBroadcast(UI_MSG_PET_TARGET, payload, nullptr);
    }
}

// Walks like HeroEnumPool but copies the record out. The copy shares the name pointer with the
// stored pet, so the caller must not free it or keep it past a rename or removal.
bool PetEnum(uint32_t* index, PetRecord* out) {
    const TArray<PetRecord>& pets = CharCliContextGet()->pets;
    if (*index >= pets.Count())
        return false;
    *out = pets[(*index)++];
    return true;
}

bool PetGetData(AgentId agent, PetRecord* out) {
    const PetRecord* pet = IChHeroPet(agent);
    if (!pet)
        return false;
    *out = *pet;
    return true;
}

void HeroClear(CharCliContext* context) {
    context->heroActivated.Clear();
    context->heroPool.Clear();
    // Clearing the array does not go through IChHeroPetDrop, so the owned names are released here
    // first. No removal messages are sent.
    for (PetRecord& pet : context->pets)
        MemFree(pet.name);
    context->pets.Clear();
}
