/*
 * Keeps the client's character records in one context object and applies server updates to them.
 * The context is built on first use, when it also registers the character object factory and the
 * callbacks for selection and character views; destroying it frees the records and withdraws those
 * callbacks. Updates reach the tables through grow functions that take a server id as the index
 * and return null for an id past its limit. The explored map arrives as an announcement and then
 * data pieces, which collect in a buffer and are decoded into a bit image when the last byte is
 * in. Stat changes add up in pending values, and one deferred refresh copies them to the shown
 * values and tells the UI.
 */
#include "Kv/Char/Cli/ChCliContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliBase.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliBuff.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Char/Cli/ChCliObserver.h"
#include "Kv/Char/Cli/ChCliScore.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

#include <cmath>
#include <new>

// These two live outside the context, so CharCliReset and the context's destruction leave them as
// they are.
uint32_t lastEventSource;
uint32_t lastEventSourceValid;

namespace {

// With a map width that is a multiple of 32, sixteen rows fill a whole number of 32-bit words, so
// a strip starts and ends on a word boundary.
constexpr uint32_t CHAR_CLI_STRIP_ROWS = 16;
constexpr uint32_t CHAR_CLI_MAX_TEAMS = 64;

// Zero-filled records up to the index; null past the limit.
template <class T> T* IChCliGrow(TArray<T>& array, uint32_t index, uint32_t limit, const char* op,
                                 const char* what) {
    // Checked before index + 1 is computed, so the addition cannot wrap. A rejected id leaves the
    // table as it was.
    if (index >= limit) {
        LogMsg(LOG_ERROR, "%s (%u): %s id past its limit %u", op, index, what, limit);
        return nullptr;
    }
    if (index >= array.Count()) {
        const uint32_t old = array.Count();
        // Growing may move the whole table, so a record pointer taken earlier from the same table
        // must be fetched again afterwards.
        array.SetCount(index + 1);
        MemSet(array.Ptr() + old, 0, size_t(index + 1 - old) * sizeof(T));
    }
    return &array[index];
}

// Takes the pointer by reference and nulls it, so freeing the same record again does not release
// the block twice.
void IChCliFreeText(char16_t*& text) {
    MemFree(text);
    text = nullptr;
}

void IChCliListFree(CharCliU32List& list) {
    MemFree(list.data);
    list = {};
}

// Index of the first element whose key is not below the key.
template <class T, class K> uint32_t IChCliLowerBound(const TArray<T>& array, uint32_t key, K keyOf) {
    // The answer stays within [low, high], and the array must be sorted by the key. With keys 3,
    // 7, 9, looking for 7 gives index 1 and looking for 10 gives 3, which is Count(). Callers
    // therefore test the index against Count() and then compare the key before they treat it as a
    // match.
    uint32_t low = 0, high = array.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (keyOf(array[mid]) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Closes the gap and keeps the order, which the binary searches rely on. The index must be below
// Count(); on an empty array count - 1 would wrap. Memory the element owns must be released
// beforehand, because it is overwritten as raw bytes.
template <class T> void IChCliErase(TArray<T>& array, uint32_t index) {
    const uint32_t count = array.Count();
    if (index + 1 < count)
        std::memmove(array.Ptr() + index, array.Ptr() + index + 1, size_t(count - index - 1) * sizeof(T));
    array.Shrink(count - 1);
}

void IChCliDisplayFree(CharCliDisplay& display) {
    IChCliFreeText(display.nameOverride);
}

void IChCliPlayerFree(CharCliPlayer& player) {
    IChCliFreeText(player.displayName);
    IChCliFreeText(player.name);
    IChCliListFree(player.members);
}

void IChCliQuestFree(CharCliQuest& quest) {
    IChCliFreeText(quest.name);
    IChCliFreeText(quest.category);
    IChCliFreeText(quest.giver);
    IChCliFreeText(quest.description);
    IChCliFreeText(quest.objectives);
}

// Frees every record's texts and empties the table (its allocation too).
template <class T, class F> void IChCliClear(TArray<T>& array, F freeRecord) {
    for (T& record : array)
        freeRecord(record);
    array.Clear();
}

void IChCliAcctNameFree(CharCliContext* context) {
    // The name member points at ownedName, so the text is freed once, through its owner.
    if (context->acctNameData) {
        MemFree(context->acctNameData->ownedName);
        MemFree(context->acctNameData);
        context->acctNameData = nullptr;
    }
}

// Keeps the records that survive a reset, frees and empties the rest.
void IChCliClearRecords(CharCliContext* context) {
    // Tables whose records hold raw text pointers go through IChCliClear, since clearing the array
    // alone would lose those texts. Quest history, mission bits, location bits, the decoded map
    // and the title tiers are not touched here and so outlive a reset.
    IChCliAcctNameFree(context);
    context->chatTextAccum.Clear();
    context->dialogTextAccum.Clear();
    context->accumIntList[0].Clear();
    context->accumIntList[1].Clear();
    context->accumMapInitData.Clear();
    context->accumMapInitDims = {0, 0};
    context->accumMapInitOffset = 0;
    context->recordAccum.Clear();
    context->scoreAccum.Clear();
    context->agentPools.Clear();
    context->minions.Clear();
    IChCliClear(context->nameList, [](CharCliNameEntry& entry) { IChCliFreeText(entry.text); });
    IChCliClear(context->challengeSortArray, IChCliQuestFree);
    IChCliClear(context->questGroups, [](CharCliQuestGroup& group) { IChCliFreeText(group.name); });
    IChCliClear(context->displays, IChCliDisplayFree);
    IChCliClear(context->markers, [](CharCliMarker& marker) { IChCliFreeText(marker.name); });
    IChCliClear(context->monsters, [](CharCliMonster& monster) { IChCliFreeText(monster.name); });
    IChCliClear(context->players, IChCliPlayerFree);
    IChCliClear(context->titles, [](CharCliTitle& title) {
        IChCliFreeText(title.name);
        IChCliFreeText(title.description);
    });
    IChCliFreeText(context->ownNameOverride);
    for (HSound sound : context->sounds) {
        SndStop(sound, CHAR_CLI_SOUND_FADE_MS);
        HandleClose(sound);
    }
    context->sounds.Clear();
    // Sub-modules.
    MoraleClear(context);
    ProfessionClear(context);
    ScoreClear(context);
    BuffClear(context);
    HeroClear(context);
    ObserverClear(context);
    AttribClear(context);
    SkillClear(context);
}

void IChCliTierFree(CharCliTitleTier& tier) {
    IChCliFreeText(tier.name);
}

void IChCliCharFree(CharCliChar* character) {
    // Leaves the context's list first, while the link is still alive; this is also what lets a
    // loop over the list head come to an end. The object was placed in a MemAlloc block, so its
    // destructor is called by hand before the block is freed.
    character->m_link.Unlink();
    character->~CharCliChar();
    MemFree(character);
}

// Registered for the character agent definition in CharCliContextCreate. The new object goes back
// through notifyData, next to the function that handles the agent's notifications.
void CharCliCreateObject(AgentId agent, uint32_t classWord, uint32_t, AgentNotifyFunc* notifyFunc,
                       void** notifyData, float*, uint32_t*) {
    auto* character = new (MemAlloc(sizeof(CharCliChar), MEM_FLAG_ZERO)) CharCliChar();
    CharCliCharConstruct(character, agent, classWord);
    *notifyFunc = CharCliOnNotify;
    *notifyData = character;
}

void IChCliStatRefresh() {
    // Reads the slot directly instead of through CharCliContextGet, so a late callback does not
    // create a fresh context.
    auto* context = static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR_CLI));
    // A reset between the schedule and the refresh dropped it.
    if (!context || !context->pendingStat)
        return;
    // CharCliStatAdd schedules while this is zero, so it is 1 here and drops to 0. If a reset came
    // between two schedules and both callbacks run, the first does the work and the second returns
    // at the check above.
    --context->pendingStat;
    ASSERT_MSG(!context->pendingStat, "!context->pendingStat");
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat) {
        CharCliStat& record = context->stat[stat];
        if (record.pending == record.shown)
            continue;
        // Updated before the broadcast, so a listener that reads the record sees the new value.
        record.shown = record.pending;
        const uint32_t payload = stat;
        FrameBroadcast(CHAR_UI_MSG_STAT, &payload, nullptr);
        if (stat == CHAR_STAT_NOTICE) {
            const int32_t shown = record.shown;
            // Picks the number shown beside the value: below 11 gives 5, 11 to 15 gives 10, and 16
            // or more gives 15.
            const uint32_t tier = shown >= 16 ? 15 : shown < 11 ? 5 : 10;
            const TextParam params[] = {TextParamNumber(1, uint32_t(shown)),
                                        TextParamNumber(2, tier), TEXT_PARAM_END};
            CommCliShowText(CHAR_STAT_NOTICE_CHANNEL,
                            TextEncodeIdParams(CHAR_STAT_NOTICE_TEXT, params));
        }
    }
}

// Sets bits [first, first + count) of the words.
void IChCliSetBits(uint32_t* words, uint64_t first, uint64_t count) {
    while (count) {
        // Works one word at a time. For first 30 and count 5, the first pass sets bits 30 and 31
        // of word 0, and the second sets bits 0 to 2 of word 1. The caller guarantees that the
        // words reach past the last bit.
        const uint32_t bit = uint32_t(first & 31);
        const uint64_t take = count < 32 - bit ? count : 32 - bit;
        // A full word needs its own case because shifting a 32-bit value by 32 is undefined in
        // C++.
        const uint32_t mask = take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1) << bit;
        words[first >> 5] |= mask;
        first += take;
        count -= take;
    }
}

// What the character views ask of this client: the class record's flags; a player's
// appearance word and the profession it holds. Monster records keep no appearance,
// profession or default level that the views could read.
void IChCliViewClass(uint32_t classWord, AvCharClass* out) {
    const auto* data = static_cast<const uint32_t*>(CharCliClassGetRecord(classWord));
    // Any class word outside the monster base is read with the player layout below.
    if ((classWord & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        *out = {data[CHAR_MONSTER_DATA_FLAGS], AV_CHAR_LEVEL_NONE, 0, 0};
        return;
    }
    const uint32_t appearance = data[CHAR_PLAYER_DATA_APPEARANCE];
    *out = {data[CHAR_PLAYER_DATA_FLAGS], AV_CHAR_LEVEL_NONE,
            CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, appearance), appearance};
}
uint32_t IChCliViewSex(uint32_t appearance) {
    return CharCliAppearanceDecode(CHAR_APPEARANCE_SEX, appearance);
}
// Filled by position, so the entries must follow the member order of AvCharClient. The lambdas
// give fixed answers: false, 1, 0 and no text.
const AvCharClient s_viewClient = {
    IChCliViewClass,      CharCliAgentGetName,         CharCliAgentIsMinion,        IChCliViewSex,
    [] { return false; }, [](uint32_t) { return 1u; }, [](uint32_t) { return 0u; },
    CharCliAgentGetAppearance, CharCliAgentGetEquipModel, CharCliAgentGetEquipDye,
    [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
};

} // namespace

void* CharCliContextCreate() {
    auto* context = new (MemAlloc(sizeof(CharCliContext), MEM_FLAG_ZERO)) CharCliContext();
    // The list reaches an object's link through this offset, so it is set before the factory that
    // makes the objects is registered.
    context->characters.SetLinkOffset(LinkOffset<CharCliChar>(&CharCliChar::m_link));
    // The zero fill would read as the point (0, 0), so both positions are marked as unset
    // explicitly.
    context->mapPoint = {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0};
    context->lastSentPos = {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0};
    AgentRegisterDef(KV_AGENTDEF_CHAR, CharCliCreateObject);
    // The selection tells the server of targets through this client; the character views
    // ask it about classes and names.
    AvSelectSetSendProc(CharMsgSendAgentSelect);
    AvCharSetClient(&s_viewClient);
    AvCharSetEquipItemProc(CharCliAgentGetEquipItem);
    return context;
}

void CharCliContextDestroy(void* value) {
    auto* context = static_cast<CharCliContext*>(value);
    if (!context)
        return;
    // Objects of agents still alive: the agent layer goes after this slot and
    // notifies nobody.
    while (CharCliChar* character = context->characters.Head())
        IChCliCharFree(character);
    IChCliClearRecords(context);
    // The tiers survive a reset, so they are released here and not in IChCliClearRecords.
    IChCliClear(context->titleTiers, IChCliTierFree);
    ObserverDestroy(context);
    AvSelectSetSendProc(nullptr);
    AvCharSetClient(nullptr);
    AvCharSetEquipItemProc(nullptr);
    // Runs the destructors of the arrays and the list. Texts held by raw pointers are not covered
    // by that and have to be gone by now.
    context->~CharCliContext();
    MemFree(context);
}

CharCliContext* CharCliContextGet() {
    auto* context = static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR_CLI));
    // The slot is filled after creation returns, so nothing called during creation may use this
    // function: it would find the slot empty and build a second context.
    if (!context) {
        context = static_cast<CharCliContext*>(CharCliContextCreate());
        PropSet(PROP_SLOT_CHAR_CLI, context);
    }
    return context;
}

// Empties the records but keeps the context, its registrations and the character objects, which
// belong to agents that may still exist. Creates the context if there is none yet.
void CharCliReset() {
    CharCliContext* context = CharCliContextGet();
    IChCliClearRecords(context);
    context->mapPoint = {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0};
    context->activeQuest = 0;
    context->downloadIds.Clear();
    context->clientFlags = 0;
    // The third word stays for the composite event that reads it after a reconnect.
    context->compositeApply[0] = context->compositeApply[1] = 0;
    context->compositeApply[3] = context->compositeApply[4] = 0;
    context->announcedAgents.Clear();
    context->agentValues.Clear();
    context->pendingValueSource = 0;
    context->lastSentPos = {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0};
    // Turns a refresh that is already scheduled into a no-op, so it cannot announce stats from
    // before the reset.
    context->pendingStat = 0;
    context->playerId = 0;
    context->playerControlledChar = nullptr;
    context->ownValue1 = context->ownValue2 = 0;
    context->lastEventAgent = 0;
    context->playerTeamToken = 0;
    MemSet(context->stat, 0, sizeof(context->stat));
    // The value of message 0xec (the fourth) survives.
    context->factionValues[0] = context->factionValues[1] = context->factionValues[2] = 0;
    context->equipVisibility = 0;
    context->lastPair = {0, 0};
}

CharCliPlayer* CharCliPlayerGrow(const char* op, uint32_t playerId) {
    // A player's class word is the player base plus the id, so an id that reaches into the top
    // four bits would change the class base.
    if (playerId & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_ERROR, "%s (player %u): !(playerId & CHAR_CLASS_BASE_MASK)", op, playerId);
        return nullptr;
    }
    return IChCliGrow(CharCliContextGet()->players, playerId, CHAR_CLI_PLAYER_LIMIT, op, "player");
}

CharCliMonster* CharCliMonsterGrow(const char* op, uint32_t monster) {
    return IChCliGrow(CharCliContextGet()->monsters, monster, CHAR_CLI_MONSTER_LIMIT, op,
                      "monster class");
}

CharCliDisplay* CharCliDisplayGrow(const char* op, AgentId agent) {
    return IChCliGrow(CharCliContextGet()->displays, agent, CHAR_CLI_AGENT_LIMIT, op, "agent");
}

CharCliAgentPools* CharCliAgentPoolsGrow(const char* op, AgentId agent) {
    TArray<CharCliAgentPools>& pools = CharCliContextGet()->agentPools;
    // The old count marks where the new records begin, so pools already in use are not reset. With
    // 4 records and agent 6, records 4, 5 and 6 are reset. For a rejected agent the record is null
    // and the loop does not run.
    const uint32_t old = pools.Count();
    CharCliAgentPools* record = IChCliGrow(pools, agent, CHAR_CLI_AGENT_LIMIT, op, "agent");
    for (uint32_t i = old; record && i < pools.Count(); ++i)
        for (CharPool& pool : pools[i].pool)
            pool.Reset();
    return record;
}

CharCliMarker* CharCliMarkerGrow(const char* op, uint32_t markerId) {
    return IChCliGrow(CharCliContextGet()->markers, markerId, CHAR_CLI_MARKER_LIMIT, op, "marker");
}

CharCliTitle* CharCliTitleGrow(const char* op, uint32_t title) {
    return IChCliGrow(CharCliContextGet()->titles, title, CHAR_CLI_TITLE_LIMIT, op, "title");
}

CharCliTitleTier* CharCliTitleTierGrow(const char* op, uint32_t tier) {
    return IChCliGrow(CharCliContextGet()->titleTiers, tier, CHAR_CLI_TIER_LIMIT, op, "tier");
}

void CharCliAgentPoolsSetFlags(CharCliAgentPools* pools, uint32_t flags) {
    pools->flags = flags;
    if (!(flags & CHAR_STATUS_DEAD))
        return;
    // Death zeroes the rate as well as the value, so a pool does not refill from its old rate.
    // Both are set at the pool's own time. Clearing the dead flag later brings neither back.
    for (CharPool& pool : pools->pool) {
        pool.SetValue(pool.GetTime(), 0.0f);
        pool.SetRate(pool.GetTime(), 0.0f);
    }
}

void CharCliAgentRemove(AgentId agent) {
    CharCliContext* context = CharCliContextGet();
    auto minionKey = [](const CharCliMinion& minion) { return minion.agent; };
    const uint32_t minion = IChCliLowerBound(context->minions, agent, minionKey);
    if (minion < context->minions.Count() && context->minions[minion].agent == agent) {
        // The owner is read from the minion's record, so the party teams must be told before that
        // record is erased.
        if (MissionCliGetMap() == MISSION_MAP_GAME) {
            uint32_t keys[CHAR_CLI_MAX_TEAMS];
            const uint32_t teams =
                MissionCliFindTeam(context->minions[minion].owner, keys, CHAR_CLI_MAX_TEAMS);
            for (uint32_t i = 0; i < teams; ++i)
                PartyCliRemoveTeamAgent(keys[i], agent);
        }
        IChCliErase(context->minions, minion);
    }
    AvResetCharData(agent);
    // The table is indexed by agent id, so the slot is blanked and not erased; erasing would shift
    // the records of higher ids. The text is freed first because the fill wipes its pointer.
    if (agent < context->displays.Count()) {
        IChCliDisplayFree(context->displays[agent]);
        MemSet(&context->displays[agent], 0, sizeof(CharCliDisplay));
    }
    auto idKey = [](uint32_t id) { return id; };
    const uint32_t announced = IChCliLowerBound(context->announcedAgents, agent, idKey);
    if (announced < context->announcedAgents.Count() &&
        context->announcedAgents[announced] == agent) {
        // Erased before the broadcast, so listeners no longer find the agent in the list. Removing
        // an agent that is not in the list sends no message.
        IChCliErase(context->announcedAgents, announced);
        const uint32_t payload = agent;
        FrameBroadcast(CHAR_UI_MSG_AGENT_WITHDRAWN, &payload, nullptr);
    }
}

// CharCliAgentRemove does not call this, so the sub-modules' records for an agent outlast that
// call.
void CharCliAgentRemoveSubModules(AgentId agent) {
    BuffRemoveAgent(agent);
    HeroRemoveAgent(agent);
    PetRemoveAgent(agent);
    ProfessionRemoveAgent(agent);
    AttribRemoveAgent(agent);
    SkillBarRemoveAgent(agent);
}

void CharCliPlayerRemove(uint32_t playerId) {
    // The lookup grows the table, so removing an unknown id within the limit leaves a blank record
    // instead of failing.
    CharCliPlayer* player = CharCliPlayerGrow("CharCliPlayerRemove", playerId);
    if (!player)
        return;
    // Removing the agent broadcasts to the UI, and a listener may grow the player table and move
    // it. The pointer is therefore fetched again below.
    if (player->agentId)
        CharCliAgentRemove(player->agentId);
    // The names stay for chat lines that still refer to the departed player.
    player = &CharCliContextGet()->players[playerId];
    // Both texts are taken out and nulled so that IChCliPlayerFree releases just the member list.
    // They go back in after the record is zeroed, and the record stays their owner.
    char16_t* displayName = player->displayName;
    char16_t* name = player->name;
    player->displayName = player->name = nullptr;
    IChCliPlayerFree(*player);
    MemSet(player, 0, sizeof(*player));
    player->displayName = displayName;
    player->name = name;
}

void CharCliMapDecode(uint32_t dimX, uint32_t dimY, const uint8_t* data, uint32_t bytes,
                      uint32_t* bits, uint32_t words) {
    // For a width of 64 a strip takes 64 * 16 / 32 = 32 words, or 1024 blocks.
    const uint64_t stripWords = uint64_t(dimX) * CHAR_CLI_STRIP_ROWS / 32;
    // Rows past the last full strip get no data: a height of 40 gives 2 strips, and rows 32 to 39
    // keep the bits they had. The decoder only sets bits, so the caller clears the buffer first.
    const uint32_t strips = dimY / CHAR_CLI_STRIP_ROWS;
    uint32_t offset = 0;
    for (uint32_t strip = 0; strip < strips && bytes - offset >= 2; ++strip) {
        uint32_t length = data[offset] | uint32_t(data[offset + 1]) << 8;
        offset += 2;
        // A length that claims more than is left is cut to the remaining bytes, so offset never
        // passes the end of the data.
        if (length > bytes - offset)
            length = bytes - offset;
        const uint32_t rowEnd = offset + length;
        const uint64_t first = stripWords * strip;
        uint64_t end = first + stripWords;
        // A strip that begins at or past the buffer's end gets an end no greater than its start,
        // and the run loop is skipped.
        if (end > words)
            end = words;
        uint64_t bit = first * 32;
        const uint64_t endBit = end * 32;
        // Runs alternate between clear and set, beginning with clear. The bytes 5, 3 skip five
        // blocks and mark blocks 5 to 7. A strip that begins with marked blocks starts with a run
        // of 0.
        bool set = false;
        while (offset < rowEnd && bit < endBit) {
            uint64_t run = 0;
            uint8_t value;
            // A byte of 255 means the run goes on in the next byte: 255, 10 is a run of 265, and a
            // run of exactly 255 is written 255, 0. The strip's end also ends the run.
            do {
                value = data[offset++];
                run += value;
            } while (value == 255 && offset < rowEnd);
            if (run > endBit - bit)
                run = endBit - bit; // stops at the strip's end, never in the next one
            if (set)
                IChCliSetBits(bits, bit, run);
            bit += run;
            set = !set;
        }
        // Skips bytes left over once the strip is full, so the next length is read from the right
        // place.
        offset = rowEnd;
    }
}

namespace {

void IChCliMapDecodeAccum(CharCliContext* context) {
    context->mapDims = {context->accumMapInitDims.x, context->accumMapInitDims.y};
    // The width is a multiple of 32, so the division is exact: 64 by 40 gives 2560 bits, or 80
    // words.
    const uint32_t words = uint32_t(uint64_t(context->mapDims.x) * context->mapDims.y / 32);
    context->mapBits.SetCount(words);
    if (words)
        MemSet(context->mapBits.Ptr(), 0, size_t(words) * sizeof(uint32_t));
    CharCliMapDecode(context->mapDims.x, context->mapDims.y, context->accumMapInitData.Ptr(),
                     context->accumMapInitData.Count(), context->mapBits.Ptr(), words);
    // With the buffer empty, CharCliMapInitData rejects further pieces until a new image is
    // announced.
    context->accumMapInitData.Clear();
    context->accumMapInitOffset = 0;
}

} // namespace

void CharCliMapInitBegin(uint32_t x, uint32_t y, uint32_t size) {
    CharCliContext* context = CharCliContextGet();
    // Rejected announcements return before anything changes, so an image still being collected
    // stays intact.
    if (x % 32) {
        LogMsg(LOG_ERROR, "CharCliMapInitBegin (%u, %u, %u): !(context->accumMapInitDims.x %% (8 * sizeof(unsigned)))",
               x, y, size);
        return;
    }
    if (uint64_t(x) * y > CHAR_CLI_MAP_BLOCK_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliMapInitBegin (%u, %u, %u): map larger than %u blocks", x, y, size,
               uint32_t(CHAR_CLI_MAP_BLOCK_LIMIT));
        return;
    }
    // Every strip's length word, and at most one run byte per block.
    const uint64_t sizeLimit = uint64_t(y / CHAR_CLI_STRIP_ROWS) * 2 + uint64_t(x) * y;
    // For a 64 by 32 map the bound is 2 strips * 2 length bytes + 2048 blocks = 2052 bytes. It
    // caps the allocation a single message can cause.
    if (size > sizeLimit) {
        LogMsg(LOG_ERROR, "CharCliMapInitBegin (%u, %u, %u): size past the %u strips", x, y, size,
               y / CHAR_CLI_STRIP_ROWS);
        return;
    }
    context->accumMapInitDims = {x, y};
    context->accumMapInitData.SetAlloc(size, size < context->accumMapInitData.Count()
                                                 ? size
                                                 : context->accumMapInitData.Count());
    context->accumMapInitData.SetCount(size);
    context->accumMapInitOffset = 0;
    // No data piece would follow to trigger the decoding, so it happens now and gives a map with
    // no block explored.
    if (!size)
        IChCliMapDecodeAccum(context);
}

void CharCliMapInitData(uint32_t bytes, const uint8_t* data) {
    CharCliContext* context = CharCliContextGet();
    const uint32_t count = context->accumMapInitData.Count();
    if (context->accumMapInitOffset >= count) {
        LogMsg(LOG_ERROR,
               "CharCliMapInitData (%u bytes): context->accumMapInitOffset < context->accumMapInitData.Count()",
               bytes);
        return;
    }
    const uint32_t room = count - context->accumMapInitOffset;
    // Bytes beyond the announced size are dropped, so the offset can reach count but not pass it,
    // and the equality test below catches the last piece.
    const uint32_t take = bytes < room ? bytes : room;
    MemCopy(context->accumMapInitData.Ptr() + context->accumMapInitOffset, data, take);
    context->accumMapInitOffset += take;
    if (context->accumMapInitOffset == count)
        IChCliMapDecodeAccum(context);
}

void CharCliMapMarkExplored(uint32_t x, uint32_t y) {
    CharCliContext* context = CharCliContextGet();
    // Before a map image has been decoded there is nothing to mark, and this is not treated as an
    // error.
    if (!context->mapBits.Count())
        return;
    if (x >= context->mapDims.x || y >= context->mapDims.y) {
        LogMsg(LOG_ERROR, "CharCliMapMarkExplored (%u, %u): outside the %u x %u map", x, y,
               context->mapDims.x, context->mapDims.y);
        return;
    }
    // The right edge is exclusive and the bottom row inclusive, both clipped to the map. On a map
    // 64 wide and at least 7 high, block (0, 5) marks columns 0 and 1 of rows 4 to 6.
    const uint32_t left = x ? x - 1 : 0;
    const uint32_t right = x + 2 < context->mapDims.x ? x + 2 : context->mapDims.x;
    const uint32_t top = y ? y - 1 : 0;
    const uint32_t bottom = y + 1 < context->mapDims.y ? y + 1 : context->mapDims.y - 1;
    for (uint32_t row = top; row <= bottom; ++row) {
        // Blocks are numbered row by row, as in the decoded image: row 4 of a map 64 wide starts
        // at bit 256.
        const uint64_t first = uint64_t(row) * context->mapDims.x + left;
        ASSERT_MSG((first + (right - left) + 31) / 32 <= context->mapBits.Count(),
                   "targetCurr < context->mapBits.Term()");
        IChCliSetBits(context->mapBits.Ptr(), first, right - left);
    }
    FrameBroadcast(CHAR_UI_MSG_MAP_EXPLORED, nullptr, nullptr);
}

void CharCliStatAdd(uint32_t stat, int32_t delta) {
    CharCliContext* context = CharCliContextGet();
    if (stat >= CHAR_STATS) {
        LogMsg(LOG_ERROR, "CharCliStatAdd (stat %u, %d): stat < CHAR_STATS", stat, delta);
        return;
    }
    // Changes the pending value alone; the shown value waits for IChCliStatRefresh.
    context->stat[stat].pending += delta;
    // The effects are for gains, and a delta of zero counts as one. A loss still changes the
    // pending value but plays nothing.
    if (context->playerControlledChar && delta >= 0) {
        const AgentId agent = context->playerControlledChar->m_agent;
        switch (stat) {
        case 0:
            AvCharEffect4(agent, uint32_t(delta));
            break;
        case 1:
            AvCharEffect5(agent, 0, uint32_t(delta));
            break;
        case 3:
            AvCharEffect5(agent, 1, uint32_t(delta));
            break;
        case 5:
            AvCharEffect5(agent, 3, uint32_t(delta));
            break;
        case 11:
            AvCharEffect5(agent, 2, uint32_t(delta));
            break;
        default:
            break;
        }
    }
    // Further adds before the refresh share the callback already scheduled. A gain of 5 and a loss
    // of 5 in that time leave pending equal to shown, so no stat message goes out.
    if (!context->pendingStat) {
        context->pendingStat = 1;
        AvCharRunAfterQueue(IChCliStatRefresh);
    }
}

void CharCliStatSetAll(const int32_t stats[CHAR_STATS]) {
    CharCliContext* context = CharCliContextGet();
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat) {
        CharCliStat& record = context->stat[stat];
        // A stat still at zero is filled silently: going from 0 to 120 sends nothing, while going
        // from 120 to 150 is announced.
        const bool announce = record.shown && record.shown != stats[stat];
        // Both values are replaced, so deltas not yet shown are discarded, and a refresh still
        // scheduled finds no difference.
        record.pending = record.shown = stats[stat];
        if (announce) {
            const uint32_t payload = stat;
            FrameBroadcast(CHAR_UI_MSG_STAT, &payload, nullptr);
        }
    }
}

void CharCliCharTurnTowards(const CharCliChar* character, AgentId other) {
    if (!AgentIsValid(other) || (character->m_flags & CHAR_FLAG_NO_TURN))
        return;
    float from[2], to[2];
    AgentGetPosition2d(from, character->m_agent);
    AgentGetPosition2d(to, other);
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    // Two agents on the same point give no direction; atan2 would still return an angle and cause
    // a needless turn.
    if (dx == 0.0f && dy == 0.0f)
        return;
    // The angle is in radians from the positive x axis: another agent straight along positive y
    // gives pi / 2.
    AgentRotate(character->m_agent, std::atan2(dy, dx), CHAR_TURN_RATE, 0);
}

bool CharCliTimerSchedule(CharCliChar* character, uint32_t mask, uint32_t count,
                          const uint32_t* times) {
    bool armed = false;
    uint32_t due = 0;
    // Stops at 32 because the mask has 32 bits and a larger shift would be undefined.
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // The signed difference keeps the order right when the 32-bit clock wraps. With due
        // 0xFFFFFFF0 and a candidate of 0x10 the difference is +32, so the earlier due time stays.
        // This holds for times less than 2^31 apart.
        if (!armed || int32_t(times[i] - due) < 0)
            due = times[i];
        armed = true;
    }
    character->m_timerArmed = armed;
    // Keeps the requested due time even when it has passed and the timer below is set to the
    // current time instead.
    character->m_timerTarget = armed ? due : 0;
    // A time already past fires at the clock's next step.
    const uint32_t now = AgentGetSyncTime();
    if (armed)
        AgTimerSchedule(&character->m_timer, int32_t(due - now) < 0 ? now : due);
    else if (character->m_timer.IsLinked())
        AgTimerUnschedule(&character->m_timer);
    return armed;
}
