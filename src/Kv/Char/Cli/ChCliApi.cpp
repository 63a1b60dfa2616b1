/*
 * Answers questions about characters, players, quests, markers, missions and titles from the
 * shared character context, and forwards those on attributes, effects, skills, heroes, pets and
 * scores to their sub-modules. A class word joins two things: its base bits pick the monster or
 * the player table, the remaining bits the row. Agent queries take that word from the agent's
 * character, and the display table, indexed by agent id, can override some of what the class
 * gives. Absent rows are answered with zeros, null or a placeholder text, while a wrong kind of
 * agent or a malformed id is asserted.
 */
#include "Kv/Char/Cli/ChCliApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/CharData.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliBuff.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliObserver.h"
#include "Kv/Char/Cli/ChCliScore.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstHero.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

namespace {

constexpr uint32_t CHAR_API_RECENT_STAMP_MS = 2500;
// End mark for enumerations where 0 can be a real result, such as a title index.
// CharCliAnnouncedAgentEnum ends on 0 instead.
constexpr uint32_t CHAR_API_ENUM_END = 0xFFFFFFFF;
// Absent class records named by server data read as zeros.
constexpr uint32_t s_chApiNeutralData[8] = {};
// Its compositeCount of 0 makes the composite enumeration end at once for a class without a
// record.
constexpr CharCliMonster s_chApiNeutralMonster = {};

// The strict lookup: the agent must exist and be a character. Callers that may be given something
// else use IChApiFind, which answers null.
CharCliChar* IChApiLookup(AgentId agent) {
    uint32_t def = 0;
    void* data = nullptr;
    const bool result = AgentGetDef(agent, &def, &data);
    ASSERT_MSG(result, "result");
    const uint32_t targetDef = def;
    ASSERT_MSG(targetDef == KV_AGENTDEF_CHAR, "targetDef == KV_AGENTDEF_CHAR");
    return static_cast<CharCliChar*>(data);
}

// Null when the agent is not a character (or does not exist).
CharCliChar* IChApiFind(AgentId agent) {
    uint32_t def = 0;
    void* data = nullptr;
    if (!AgentGetDef(agent, &def, &data) || def != KV_AGENTDEF_CHAR)
        return nullptr;
    return static_cast<CharCliChar*>(data);
}

// A nonzero override replaces the class for what is displayed: composites and class data. Name,
// allegiance and target checks read classWord directly and so keep to the agent's real class.
uint32_t IChApiEffective(const CharCliChar* character) {
    return character->overrideClassWord ? character->overrideClassWord : character->classWord;
}

// Clearing the base bits leaves the row number. An index past the table gives the shared zero
// record, so the reference can be used without a check.
const CharCliMonster& IChApiMonster(uint32_t classWord) {
    const uint32_t index = classWord & ~CHAR_CLASS_BASE_MASK;
    const TArray<CharCliMonster>& monsters = CharCliContextGet()->monsters;
    return index < monsters.Count() ? monsters[index] : s_chApiNeutralMonster;
}

const CharCliPlayer* IChApiPlayer(uint32_t playerId) {
    const TArray<CharCliPlayer>& players = CharCliContextGet()->players;
    return playerId < players.Count() ? &players[playerId] : nullptr;
}

// The result can be indexed without a null check. The neutral array has eight words because
// callers read as far as word 7, in CharCliAgentGetClassValue.
const uint32_t* IChApiClassData(uint32_t classWord) {
    const uint32_t baseClass = classWord & CHAR_CLASS_BASE_MASK;
    switch (baseClass) {
    case CHAR_CLASS_MONSTER_BASE:
        return IChApiMonster(classWord).data;
    case CHAR_CLASS_PLAYER_BASE: {
        const CharCliPlayer* player = IChApiPlayer(classWord & ~CHAR_CLASS_BASE_MASK);
        return player ? player->data : s_chApiNeutralData;
    }
    default:
        ASSERT_NO_VALID_CASE(baseClass);
        return s_chApiNeutralData;
    }
}

const CharCliDisplay* IChApiDisplay(AgentId agent) {
    const TArray<CharCliDisplay>& displays = CharCliContextGet()->displays;
    return agent < displays.Count() ? &displays[agent] : nullptr;
}

// A player id must be a bare row number. A whole class word passed by mistake still carries its
// base bits and fails here.
void IChApiCheckPlayer(uint32_t playerId) {
    ASSERT_MSG(!(playerId & CHAR_CLASS_BASE_MASK), "!(playerId & CHAR_CLASS_BASE_MASK)");
}

// Null and empty texts both become the encoded CHAR_TEXT_EMPTY, so users of the result need not
// tell them apart.
const char16_t* IChApiText(const char16_t* text) {
    return text && *text ? text : TextEncodeId(CHAR_TEXT_EMPTY);
}

// Bit 70 is bit 6 of word 2. Bits past the end of the array count as clear, so a short or empty
// array is a valid input.
bool IChApiBit(const TArray<uint32_t>& bits, uint32_t bit) {
    const uint32_t word = bit >> 5;
    return word < bits.Count() && (bits[word] >> (bit & 31)) & 1;
}

const CharCliQuest* IChApiQuest(uint32_t questId) {
    const TArray<CharCliQuest>& quests = CharCliContextGet()->challengeSortArray;
    uint32_t low = 0, high = quests.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (quests[mid].questId < questId)
            low = mid + 1;
        else
            high = mid;
    }
    return low < quests.Count() && quests[low].questId == questId ? &quests[low] : nullptr;
}

const CharCliQuestGroup* IChApiQuestGroup(uint32_t id) {
    for (const CharCliQuestGroup& group : CharCliContextGet()->questGroups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// The same search over the minions, which must be sorted by agent. It returns an index, with -1
// for a miss because row 0 is a valid hit.
int32_t IChApiMinion(AgentId agent) {
    const TArray<CharCliMinion>& minions = CharCliContextGet()->minions;
    uint32_t low = 0, high = minions.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (minions[mid].agent < agent)
            low = mid + 1;
        else
            high = mid;
    }
    return low < minions.Count() && minions[low].agent == agent ? int32_t(low) : -1;
}

void IChApiMarkerCopy(const CharCliMarker& marker, CharCliMarkerOut* out) {
    out->id = marker.markerId;
    for (uint32_t i = 0; i < 4; ++i)
        out->pos[i] = marker.pos[i];
    for (uint32_t i = 0; i < 3; ++i)
        out->value[i] = marker.value[i];
    out->name = marker.name;
}

} // namespace

// The iterator is the composite slot to try next, not the number of results, and starts at 0. With
// three composites and a hiddenMask of 2, the calls give slot 0, then slot 2, then false. An agent
// not shown as a monster gives false and leaves the iterator alone.
bool CharCliCharacterEnumCompositeData(AgentId agent, uint32_t* iterator, uint32_t* id) {
    const CharCliChar* character = IChApiLookup(agent);
    const uint32_t effective = IChApiEffective(character);
    if ((effective & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return false;
    const CharCliMonster& monster = IChApiMonster(effective);
    for (uint32_t i = *iterator; i < monster.compositeCount; ++i) {
        if (character->hiddenMask & (1u << i))
            continue;
        *id = monster.composites[i];
        *iterator = i + 1;
        return true;
    }
    *iterator = monster.compositeCount;
    return false;
}

uint32_t CharCliAgentGetCompositeValue(AgentId agent) {
    const CharCliChar* character = IChApiLookup(agent);
    const uint32_t effective = IChApiEffective(character);
    if ((effective & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        const CharCliDisplay* display = IChApiDisplay(agent);
        // A nonzero top byte marks the display word as present, yet the whole word is returned,
        // top byte included.
        if (display && (display->word12 >> 24))
            return display->word12;
    }
    return IChApiClassData(effective)[2];
}

// The display getters answer 0 for an agent the server never described.
uint32_t CharCliAgentGetAppearance(AgentId agent) {
    const CharCliDisplay* display = IChApiDisplay(agent);
    return display ? display->appearance : 0;
}

// Equipment slot 0 names an agent only while heldKind is CHAR_HELD_BUNDLE, so the kind has to be
// checked before the slot is read that way. Agents that are not characters simply give 0.
AgentId CharCliAgentGetLinkedAgent(AgentId agent) {
    const CharCliChar* character = IChApiFind(agent);
    if (!character || character->heldKind != CHAR_HELD_BUNDLE)
        return 0;
    return character->equipment[0];
}

const uint32_t* CharCliAgentGetClassData(AgentId agent) {
    return IChApiClassData(IChApiEffective(IChApiLookup(agent)));
}

// Skips the override that CharCliAgentGetClassData honours, so the two differ while an agent is
// shown as another class.
const uint32_t* CharCliAgentGetTrueClassData(AgentId agent) {
    return IChApiClassData(IChApiLookup(agent)->classWord);
}

uint32_t CharCliAgentGetClassValue(AgentId agent) {
    const CharCliDisplay* display = IChApiDisplay(agent);
    // Zero in the display word means no override, and the class data's word 7 is used.
    if (display && display->word11)
        return display->word11;
    return CharCliAgentGetClassData(agent)[7];
}

// Sources are tried from the most specific to the most general: the own override for the
// controlled character, the display override, the hero's constant data, and last the record of the
// class.
const char16_t* CharCliAgentGetName(AgentId agent) {
    CharCliContext* context = CharCliContextGet();
    if (context->playerControlledChar && context->playerControlledChar->m_agent == agent &&
        context->ownNameOverride)
        return context->ownNameOverride;
    const CharCliDisplay* display = IChApiDisplay(agent);
    if (display && display->nameOverride && *display->nameOverride)
        return display->nameOverride;
    if (const HeroActivated* hero = HeroFindActivated(agent)) {
        ASSERT_MSG(hero->hero, "hero->hero");
        return TextEncodeId(ConstHeroGetClientData(hero->hero)->name);
    }
    // The sources above need only the agent id and work for an agent that is not present. From
    // here on the character itself is needed, and IChApiLookup would assert on an invalid agent.
    if (!AgentIsValid(agent))
        return TextEncodeId(CHAR_TEXT_UNKNOWN_NAME);
    const uint32_t classWord = IChApiLookup(agent)->classWord;
    const char16_t* name = nullptr;
    if ((classWord & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        name = IChApiMonster(classWord).name;
    } else {
        const uint32_t baseClass = classWord & CHAR_CLASS_BASE_MASK;
        ASSERT_MSG(baseClass == CHAR_CLASS_PLAYER_BASE, "baseClass == CHAR_CLASS_PLAYER_BASE");
        if (const CharCliPlayer* player = IChApiPlayer(classWord & ~CHAR_CLASS_BASE_MASK))
            name = player->displayName;
    }
    // A class whose record never came has no name of its own.
    return name ? name : TextEncodeId(CHAR_TEXT_UNKNOWN_NAME);
}

uint32_t CharCliAgentGetEquipModel(AgentId agent, uint32_t id) {
    ASSERT_MSG(id < CHAR_DISPLAY_EQUIP, "id < 5");
    const CharCliDisplay* display = IChApiDisplay(agent);
    return display ? display->equipModel[id] : 0;
}

uint32_t CharCliAgentGetEquipDye(AgentId agent, uint32_t id) {
    ASSERT_MSG(id < CHAR_DISPLAY_EQUIP, "id < 5");
    const CharCliDisplay* display = IChApiDisplay(agent);
    return display ? display->equipDye[id] : 0;
}

// Translates a view slot into an equipment slot. Slots 3 to 6 are permuted (to 4, 6, 3 and 5) and
// the others keep their number, so each of the nine view slots reads a different equipment slot.
uint32_t CharCliAgentGetEquipItem(AgentId agent, uint32_t viewSlot) {
    const CharCliChar* character = IChApiLookup(agent);
    const uint32_t prop = viewSlot;
    switch (prop) {
    case 0:
    case 1:
    case 2:
        return character->equipment[prop];
    case 3:
        return character->equipment[4];
    case 4:
        return character->equipment[6];
    case 5:
        return character->equipment[3];
    case 6:
        return character->equipment[5];
    case 7:
    case 8:
        return character->equipment[prop];
    default:
        ASSERT_NO_VALID_CASE(prop);
        return 0;
    }
}

// Returns 0 while the mission has no player id, and also when no player row can be had.
// CharCliAgentIsValidTarget asserts that it is not 0.
AgentId CharCliAgentGetControlled() {
    const uint32_t playerId = MissionCliGetPlayerId();
    if (!playerId)
        return 0;
    IChApiCheckPlayer(playerId);
    const CharCliPlayer* player = CharCliPlayerGrow("CharCliAgentGetControlled", playerId);
    return player ? player->agentId : 0;
}

uint32_t CharCliAgentGetAllegiance(AgentId agent) {
    CharCliContext* context = CharCliContextGet();
    if (agent < CHAR_CLI_AGENT_LIMIT)
        CharCliDisplayGrow("CharCliAgentGetAllegiance", agent);
    const uint32_t token = AgentGetTeamToken(agent);
    // The team decides first: class flags matter only for agents on the player's own team. Any
    // foreign token that is neither the animal one nor a neutral one counts as hostile.
    if (token != context->playerTeamToken) {
        if (token == CHAR_TEAM_TOKEN_ANIMAL)
            return CHAR_ALLEGIANCE_ANIMAL;
        if (ConstCharIsNeutralTeamToken(token))
            return CHAR_ALLEGIANCE_NEUTRAL;
        return CHAR_ALLEGIANCE_HOSTILE;
    }
    const uint32_t classWord = IChApiLookup(agent)->classWord;
    if ((classWord & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return CHAR_ALLEGIANCE_ALLY;
    const uint32_t flags = IChApiClassData(classWord)[CHAR_MONSTER_DATA_FLAGS];
    if (flags & CHAR_MONSTER_FLAG_NOT_ALLY)
        return CHAR_ALLEGIANCE_ALLY;
    // The order of the flag tests matters. A monster with both 0x200 and 0x100 is neutral, not a
    // spirit, and one with none of the tested flags is a minion.
    if (flags & 0x200)
        return CHAR_ALLEGIANCE_NEUTRAL;
    if (flags & 0x100)
        return CHAR_ALLEGIANCE_SPIRIT;
    return CHAR_ALLEGIANCE_MINION;
}

bool CharCliAgentIsMinion(AgentId agent) {
    return IChApiMinion(agent) >= 0;
}

// The agent must be in the minion list, so ask CharCliAgentIsMinion first. The class comes from
// the list entry, which means the agent's character is not needed.
const CharCliMonster* CharCliAgentGetMinionClass(AgentId agent) {
    const int32_t index = IChApiMinion(agent);
    ASSERT_MSG(index >= 0, "display");
    const CharCliMinion& minion = CharCliContextGet()->minions[uint32_t(index)];
    ASSERT_MSG(minion.agent == agent, "display->agent == agent");
    const uint32_t baseClass = minion.classWord & CHAR_CLASS_BASE_MASK;
    ASSERT_MSG(baseClass == CHAR_CLASS_MONSTER_BASE, "baseClass == CHAR_CLASS_MONSTER_BASE");
    return &IChApiMonster(minion.classWord);
}

// What the pointer leads to depends on the base: a CharCliMonster record for a monster, but the
// bare data words for a player. The caller must cast by the same base bits.
const void* CharCliClassGetRecord(uint32_t classWord) {
    const uint32_t baseClass = classWord & CHAR_CLASS_BASE_MASK;
    switch (baseClass) {
    case CHAR_CLASS_MONSTER_BASE:
        return &IChApiMonster(classWord);
    case CHAR_CLASS_PLAYER_BASE:
        return IChApiClassData(classWord);
    default:
        ASSERT_NO_VALID_CASE(baseClass);
        return nullptr;
    }
}

// A value of 0 and an agent without an entry look the same to the caller.
uint32_t CharCliAgentGetValue(AgentId agent) {
    for (const CharCliAgentValue& entry : CharCliContextGet()->agentValues)
        if (entry.agent == agent)
            return entry.value;
    return 0;
}

// Walks the entries in stored order and clears the output at the end. The output holds the value
// first and the agent second.
bool CharCliAgentValueEnum(uint32_t* iterator, CharCliAgentValueOut* out) {
    const TArray<CharCliAgentValue>& values = CharCliContextGet()->agentValues;
    if (*iterator >= values.Count()) {
        *out = {0, 0};
        return false;
    }
    const CharCliAgentValue& entry = values[(*iterator)++];
    *out = {entry.value, entry.agent};
    return true;
}

AgentId CharCliAnnouncedAgentEnum(uint32_t* iterator) {
    const TArray<uint32_t>& agents = CharCliContextGet()->announcedAgents;
    return *iterator < agents.Count() ? agents[(*iterator)++] : 0;
}

// Tells whether the agent fits a target type, from the controlled character's point of view. A
// target that is no character is refused before the controlled agent is required, but past that
// point a controlled character must exist.
bool CharCliAgentIsValidTarget(uint32_t targetType, AgentId agent) {
    ASSERT_MSG(agent, "targetAgent");
    const CharCliChar* target = IChApiFind(agent);
    if (!target)
        return false;
    const AgentId controlledAgent = CharCliAgentGetControlled();
    ASSERT_MSG(controlledAgent, "controlledAgent");
    uint32_t agentDef = 0;
    void* data = nullptr;
    AgentGetDef(controlledAgent, &agentDef, &data);
    ASSERT_MSG(agentDef == KV_AGENTDEF_CHAR, "agentDef == KV_AGENTDEF_CHAR");

    const uint32_t allegiance = CharCliAgentGetAllegiance(agent);
    // Friendly means not hostile, so animals and neutral agents pass the friendly types as well.
    const bool friendly = allegiance != CHAR_ALLEGIANCE_HOSTILE;
    const uint32_t flags = IChApiClassData(target->classWord)[CHAR_MONSTER_DATA_FLAGS];
    const bool alive = !(target->m_status & CHAR_STATUS_DEAD);
    const bool self = agent == controlledAgent;
    const bool player = (target->classWord & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
    switch (targetType) {
    case 0:
        return alive && self;
    case 1:
        return alive;
    case 2:
        return alive && !self;
    case 3:
        return friendly && alive;
    case 4:
        return friendly && alive && !self;
    case 5:
    case 16:
        return !friendly && alive;
    // A dead party member other than oneself. Players are looked up in the party by player id, all
    // others by agent id.
    case 6: {
        if (alive || self)
            return false;
        return player ? PartyCliOwnHasPlayer(target->classWord & ~CHAR_CLASS_BASE_MASK)
                      : PartyCliOwnHasAgent(agent);
    }
    // Only the controlled character's own pet, and only while it is dead.
    case 7: {
        PetRecord pet;
        return PetGetData(agent, &pet) && pet.owner == controlledAgent && !alive;
    }
    // These types accept no agent at all.
    case 8:
    case 10:
        return false;
    case 9:
        return alive && (flags & 0x200);
    case 11:
        // Only a dead target can qualify; a living one is simply not valid.
        return !alive && !(target->m_status & 0x04) && (flags & 0x08);
    case 12:
        return alive && player;
    case 13:
        return alive && player && !self;
    case 14:
        return friendly && alive && (flags & 0x100);
    case 15:
        // Any friendly corpse but one's own. Unlike type 6 it does not ask for party membership.
        return friendly && !alive && !self;
    case 18:
        return friendly && alive && (flags & 0x4000);
    // Same class flag as type 18, but hostile agents are accepted too.
    case 19:
        return alive && (flags & 0x4000);
    default:
        ASSERT_NO_VALID_CASE(targetType);
        return false;
    }
}

AgentId CharCliPlayerGetAgent(uint32_t playerId) {
    IChApiCheckPlayer(playerId);
    const CharCliPlayer* player = CharCliPlayerGrow("CharCliPlayerGetAgent", playerId);
    return player ? player->agentId : 0;
}

const uint32_t* CharCliPlayerGetData(uint32_t playerId) {
    IChApiCheckPlayer(playerId);
    const CharCliPlayer* player = CharCliPlayerGrow("CharCliPlayerGetData", playerId);
    return player ? player->data : s_chApiNeutralData;
}

// The own name override is tied to the context's player id. An unknown player gives null here,
// where CharCliAgentGetName would give the placeholder text.
const char16_t* CharCliPlayerGetName(uint32_t playerId) {
    IChApiCheckPlayer(playerId);
    const CharCliContext* context = CharCliContextGet();
    if (playerId == context->playerId && context->ownNameOverride)
        return context->ownNameOverride;
    const CharCliPlayer* player = IChApiPlayer(playerId);
    return player ? player->displayName : nullptr;
}

// Gives the stored name, not the displayName or an override. It is the name that
// CharCliFindPlayerByName compares.
const char16_t* CharCliPlayerGetCharName(uint32_t playerId) {
    IChApiCheckPlayer(playerId);
    const CharCliPlayer* player = IChApiPlayer(playerId);
    return player ? player->name : nullptr;
}

const char16_t* CharCliPlayerGetCharNameEx(uint32_t playerId) {
    return CharCliPlayerGetCharName(playerId);
}

uint32_t CharCliPlayerGetValue(uint32_t playerId) {
    const CharCliPlayer* player = IChApiPlayer(playerId);
    return player ? player->value : 0;
}

// The list is kept in the row of the group's owner, so all players naming the same owner share one
// list. The playerId must be one the table holds.
const CharCliU32List* CharCliPlayerGetMembers(uint32_t playerId) {
    const TArray<CharCliPlayer>& players = CharCliContextGet()->players;
    // The owner comes from the server; one the table does not hold has no list.
    const uint32_t owner = players[playerId].groupOwner;
    return owner < players.Count() ? &players[owner].members : nullptr;
}

// Starts at 1 because 0 is the answer for not found. Rows without a name are passed over, and the
// lowest matching id wins.
uint32_t CharCliFindPlayerByName(const char16_t* name) {
    if (!name)
        return 0;
    const TArray<CharCliPlayer>& players = CharCliContextGet()->players;
    for (uint32_t id = 1; id < players.Count(); ++id)
        if (players[id].name && !StrCmp(players[id].name, name))
            return id;
    return 0;
}

const CharCliAcctNameData* CharCliGetAcctNameData() {
    return CharCliContextGet()->acctNameData;
}

const char16_t* CharCliGetOwnNameOverride() {
    return CharCliContextGet()->ownNameOverride;
}

// Without a controlled character the direction is the zero vector, so it cannot be taken as a unit
// vector unchecked.
void CharCliGetControlledFacing(float facing[2]) {
    const CharCliChar* controlled = CharCliContextGet()->playerControlledChar;
    facing[0] = controlled ? controlled->facingDir[0] : 0.0f;
    facing[1] = controlled ? controlled->facingDir[1] : 0.0f;
}

void CharCliSetCameraInside(bool inside) {
    if (CharCliChar* controlled = CharCliContextGet()->playerControlledChar)
        controlled->cameraInside = inside ? 1 : 0;
}

bool CharCliIsCameraInside() {
    const CharCliChar* controlled = CharCliContextGet()->playerControlledChar;
    return controlled && controlled->cameraInside;
}

// A sourceTime of 0 means there is no stamp. The limit is exclusive: an age of 2499 ms is recent,
// 2500 ms is not.
bool CharCliControlledHasRecentStamp() {
    const CharCliChar* controlled = CharCliContextGet()->playerControlledChar;
    return controlled && controlled->sourceTime &&
           TimeGetMs() - controlled->sourceTime < CHAR_API_RECENT_STAMP_MS;
}

uint32_t CharCliControlledGetStateBit0() {
    const CharCliChar* controlled = CharCliContextGet()->playerControlledChar;
    return controlled ? controlled->m_flags & 1 : 0;
}

bool CharCliIsPvpCharacter() {
    const uint32_t playerId = CharCliContextGet()->playerId;
    const CharCliPlayer* player = playerId ? IChApiPlayer(playerId) : nullptr;
    return player && (player->data[CHAR_PLAYER_DATA_FLAGS] & CHAR_PLAYER_FLAG_PVP);
}

int32_t CharCliGetStat(uint32_t stat) {
    ASSERT_MSG(stat < CHAR_STATS, "stat < arrsize(context->stat)");
    return CharCliContextGet()->stat[stat].shown;
}

// Compares stats 1 and 3 as shown: equal gives 4, a larger stat 3 gives 1, a larger stat 1 gives
// 0. With 5 in stat 1 and 8 in stat 3 the answer is 1.
uint32_t CharCliGetStatBalance() {
    const CharCliStat* stat = CharCliContextGet()->stat;
    if (stat[1].shown == stat[3].shown)
        return 4;
    return stat[3].shown > stat[1].shown ? 1 : 0;
}

uint32_t CharCliGetFactionValue0() {
    return CharCliContextGet()->factionValues[0];
}

// The number in these getters is not the array index: values 0, 1, 2 and 3 read entries 0, 3, 1
// and 2.
uint32_t CharCliGetFactionValue1() {
    return CharCliContextGet()->factionValues[3];
}

uint32_t CharCliGetFactionValue2() {
    return CharCliContextGet()->factionValues[1];
}

uint32_t CharCliGetFactionValue3() {
    return CharCliContextGet()->factionValues[2];
}

uint32_t CharCliGetEquipVisibility() {
    return CharCliContextGet()->equipVisibility;
}

bool CharCliIsEquipVisible(uint32_t vis) {
    ASSERT_MSG(vis < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
    return (CharCliContextGet()->equipVisibility >> vis) & 1;
}

uint32_t CharCliGetOwnValue1() {
    return CharCliContextGet()->ownValue1;
}

uint32_t CharCliGetOwnValue2() {
    return CharCliContextGet()->ownValue2;
}

AgentId CharCliGetLastEventAgent() {
    return CharCliContextGet()->lastEventAgent;
}

uint32_t CharCliGetLastPairFirst() {
    return CharCliContextGet()->lastPair.a;
}

uint32_t CharCliGetLastPairSecond() {
    return CharCliContextGet()->lastPair.b;
}

// Reads the same field as CharCliGetLastPairFirst, as the counter below does with the second one,
// so an update of lastPair changes both views.
uint32_t CharCliGetMissionCounterFlag() {
    return CharCliContextGet()->lastPair.a;
}

uint32_t CharCliGetMissionCounter() {
    return CharCliContextGet()->lastPair.b;
}

void CharCliGetMapPoint(CharCliPoint* point) {
    *point = CharCliContextGet()->mapPoint;
}

void CharCliExperienceGetSkillRange(uint32_t experience, uint32_t* low, uint32_t* high) {
    CharDataExperienceGetSkillRange(experience, low, high);
}

uint32_t CharCliAppearanceEncode(uint32_t slot, uint32_t value) {
    return CharDataAppearanceEncode(slot, value);
}

uint32_t CharCliAppearanceDecode(uint32_t slot, uint32_t appearance) {
    return CharDataAppearanceDecode(slot, appearance);
}

uint32_t CharCliGetSkillLearnValue(uint32_t index) {
    return CharDataSkillTrainerPrice(index);
}

// The iterator is the next skill id to test and moves on before the test, so the following call
// resumes behind the last match. Only skills of campaign 1 are considered. The output is left
// untouched when false is returned.
bool CharCliSkillEnumMatching(uint32_t profession, uint32_t attribute, uint32_t* iterator,
                              uint32_t* skill) {
    while (*iterator < SKILLS) {
        const uint32_t id = (*iterator)++;
        const ConstSkill* data = ConstSkillGetData(id);
        if (data->campaign == 1 && data->profession == profession && data->attribute == attribute) {
            *skill = id;
            return true;
        }
    }
    return false;
}

// Ids come out in ascending order, since the array is the sorted one that IChApiQuest searches.
uint32_t CharCliQuestEnum(uint32_t* iterator) {
    const TArray<CharCliQuest>& quests = CharCliContextGet()->challengeSortArray;
    return *iterator < quests.Count() ? quests[(*iterator)++].questId : CHAR_API_ENUM_END;
}

void CharCliQuestGetText(uint32_t questId, CharCliQuestText* out) {
    const CharCliQuest* ptr = IChApiQuest(questId);
    ASSERT_MSG(ptr, "ptr");
    out->name = IChApiText(ptr->name);
    out->category = IChApiText(ptr->category);
    out->flags = ptr->flags;
}

// The quest must exist, but its description may not have arrived. Until
// CHAR_CHALLENGE_FLAG_DESC_FILLED is set the answer is false and the output keeps its old
// contents.
bool CharCliQuestGetDescription(uint32_t questId, CharCliQuestDescription* out) {
    const CharCliQuest* ptr = IChApiQuest(questId);
    ASSERT_MSG(ptr, "ptr");
    if (!(ptr->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return false;
    out->description = IChApiText(ptr->description);
    out->objectives = IChApiText(ptr->objectives);
    out->giver = IChApiText(ptr->giver);
    out->value = ptr->value;
    return true;
}

bool CharCliQuestGetActive(uint32_t* quest, CharCliPoint* marker, uint32_t* map) {
    const CharCliContext* context = CharCliContextGet();
    // The active id can name a quest that the list does not hold. That case is treated like having
    // no active quest, and the outputs get their invalid values instead of staying unset.
    const CharCliQuest* active = context->activeQuest ? IChApiQuest(context->activeQuest) : nullptr;
    if (!active) {
        *quest = 0;
        *marker = {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0};
        *map = MISSION_ID_NONE;
        return false;
    }
    *quest = active->questId;
    *marker = {active->markerX, active->markerY, active->markerPlane, active->markerExtra};
    *map = active->mapId;
    return true;
}

const TArray<uint32_t>* CharCliQuestGetHistory() {
    return &CharCliContextGet()->questHistory;
}

uint32_t CharCliQuestGroupEnum(uint32_t* iterator) {
    const TArray<CharCliQuestGroup>& groups = CharCliContextGet()->questGroups;
    return *iterator < groups.Count() ? groups[(*iterator)++].id : CHAR_API_ENUM_END;
}

void CharCliQuestGroupGet(uint32_t id, CharCliQuestGroupOut* out) {
    const CharCliQuestGroup* ptr = IChApiQuestGroup(id);
    ASSERT_MSG(ptr, "ptr");
    out->name = ptr->name;
    out->value = ptr->flags;
}

const TArray<uint32_t>* CharCliGetMapExploredBits() {
    return &CharCliContextGet()->mapBits;
}

const CharCliDims* CharCliGetMapDims() {
    return &CharCliContextGet()->mapDims;
}

bool CharCliMarkerEnum(uint32_t* iterator, CharCliMarkerOut* out) {
    const TArray<CharCliMarker>& markers = CharCliContextGet()->markers;
    while (*iterator < markers.Count()) {
        const CharCliMarker& marker = markers[(*iterator)++];
        // A markerId of 0 marks an unused row. The iterator still steps over it, so it counts
        // rows, not markers found.
        if (marker.markerId) {
            IChApiMarkerCopy(marker, out);
            return true;
        }
    }
    return false;
}

// Markers are stored at the index of their own id, which the assertion confirms. A miss clears the
// output, while CharCliMarkerEnum leaves it as it was.
bool CharCliGetMarker(uint32_t markerId, CharCliMarkerOut* out) {
    const TArray<CharCliMarker>& markers = CharCliContextGet()->markers;
    if (markerId < markers.Count() && markers[markerId].markerId) {
        const CharCliMarker& marker = markers[markerId];
        ASSERT_MSG(marker.markerId == markerId, "marker.markerId == markerId");
        IChApiMarkerCopy(marker, out);
        return true;
    }
    *out = {};
    return false;
}

// Joins two bit sets into a value from 0 to 3: set 0 adds 2 and set 1 adds 1. A mission in both
// gives 3, one past the end of both arrays gives 0.
uint32_t CharCliGetMissionCompletion(uint32_t mission) {
    const CharCliContext* context = CharCliContextGet();
    return (IChApiBit(context->missionBits[0], mission) ? 2 : 0) +
           (IChApiBit(context->missionBits[1], mission) ? 1 : 0);
}

uint32_t CharCliGetMissionCompletionMode1(uint32_t mission) {
    const CharCliContext* context = CharCliContextGet();
    return (IChApiBit(context->missionBits[2], mission) ? 2 : 0) +
           (IChApiBit(context->missionBits[3], mission) ? 1 : 0);
}

const TArray<uint32_t>* CharCliGetMissionBitsMode0() {
    return &CharCliContextGet()->missionBits[0];
}

const TArray<uint32_t>* CharCliGetMissionBitsMode0Second() {
    return &CharCliContextGet()->missionBits[1];
}

const TArray<uint32_t>* CharCliGetMissionBitsMode1() {
    return &CharCliContextGet()->missionBits[2];
}

const TArray<uint32_t>* CharCliGetMissionBitsMode1Second() {
    return &CharCliContextGet()->missionBits[3];
}

const TArray<uint32_t>* CharCliGetMissionBitsExtra() {
    return &CharCliContextGet()->missionBits[4];
}

const TArray<uint32_t>* CharCliGetLocationBits() {
    return &CharCliContextGet()->locationBits;
}

// A title counts as present when data[1], the number CharCliTitleGetValue returns, is not 0. The
// result is the title's index.
uint32_t CharCliTitleEnumPresent(uint32_t* iterator) {
    const TArray<CharCliTitle>& titles = CharCliContextGet()->titles;
    while (*iterator < titles.Count()) {
        const uint32_t title = (*iterator)++;
        if (titles[title].data[1])
            return title;
    }
    return CHAR_API_ENUM_END;
}

// The title must be within the table, for example one from CharCliTitleEnumPresent.
// CharCliTitleGetValue is the one to use for an id that may be outside, as it answers 0 then.
const CharCliTitle* CharCliTitleGet(uint32_t title) {
    return &CharCliContextGet()->titles[title];
}

const char16_t* CharCliTitleGetName(uint32_t title) {
    return CharCliTitleGet(title)->name;
}

const char16_t* CharCliTitleGetDescription(uint32_t title) {
    return CharCliTitleGet(title)->description;
}

uint32_t CharCliTitleGetValue(uint32_t title) {
    const TArray<CharCliTitle>& titles = CharCliContextGet()->titles;
    return title < titles.Count() ? titles[title].data[1] : 0;
}

const CharCliTitleTier* CharCliTitleGetTier(uint32_t tier) {
    return &CharCliContextGet()->titleTiers[tier];
}

// Without points the stored name goes out as it is, even if null. With points, name and formatted
// points become parameters 10 and 11 of one text, and tenths picks the text put in front.
const char16_t* CharCliTitleTierGetName(uint32_t tier, bool tenths, bool withPoints) {
    const CharCliTitleTier* record = CharCliTitleGetTier(tier);
    if (!withPoints)
        return record->name;
    const TextParam params[] = {
        TextParamText(10, IChApiText(record->name)),
        TextParamText(11, CharCliFormatTierPoints(record->flags, record->points)), TEXT_PARAM_END};
    return TextConcatIdParams(TextEncodeId(tenths ? 10 : 11), 33146, params);
}

const char16_t* CharCliFormatTierPoints(uint32_t flags, uint32_t points) {
    // Bit 0 of the flags says the points are in tenths. Then 1234 is split into the parameters 123
    // and 4, otherwise it is passed whole as one parameter.
    if (flags & 1) {
        const TextParam params[] = {TextParamNumber(1, points / 10), TextParamNumber(2, points % 10),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(33145, params);
    }
    const TextParam params[] = {TextParamNumber(1, points), TEXT_PARAM_END};
    return TextEncodeIdParams(4, params);
}

// From here on the getters hand over to the sub-module that owns the state, and its rules for
// unknown agents apply.
uint32_t CharCliAgentGetMorale(AgentId agent) {
    return MoraleGet(agent);
}

uint32_t CharCliAgentGetProfessionPrimary(AgentId agent) {
    return ProfessionGetPrimary(agent);
}

uint32_t CharCliAgentGetProfessionSecondary(AgentId agent) {
    return ProfessionGetSecondary(agent);
}

uint32_t CharCliAgentGetProfessionFlags(AgentId agent) {
    return ProfessionGetFlags(agent);
}

uint32_t CharCliAgentGetProfessionSecondaryBits(AgentId agent) {
    return ProfessionGetSecondaryBits(agent);
}

const BuffSource* CharCliBuffEnumMaintained(AgentId agent, uint32_t* index) {
    return BuffSourceEnum(agent, index);
}

const BuffTarget* CharCliBuffEnumEffects(AgentId agent, uint32_t* index) {
    return BuffTargetEnum(agent, index);
}

uint32_t CharCliScoreEnum(uint32_t* index) {
    return ScoreEnumTeams(index);
}

void CharCliScoreGetColumn(uint32_t team, uint32_t column, TArray<uint32_t>* out) {
    ScoreGetColumn(team, column, out);
}

const CharAttribEntry* CharCliAgentGetAttrib(AgentId agent, uint32_t attrib) {
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    return AttribGet(agent, attrib);
}

bool CharCliAgentHasAttribs(AgentId agent) {
    return AttribHasState(agent);
}

uint32_t CharCliAgentGetAttribPointsAvail(AgentId agent) {
    return AttribGetPointsAvail(agent);
}

// This is the total of the attribute points, not the available ones of the getter before it.
uint32_t CharCliAgentGetAttribCounter(AgentId agent) {
    return AttribGetPointsTotal(agent);
}

const CharAttribEntry* CharCliAttribEnum(AgentId agent, uint32_t* index) {
    return AttribEnum(agent, index);
}

namespace {

// Agent 0 is accepted only when the context has CHAR_CLIENT_FLAG_SYNTH set. The hot key functions
// below call this before forwarding, except for the three that fetch records or info.
void IChApiSkillAgent(AgentId agent) {
    ASSERT_MSG(agent || (CharCliContextGet()->clientFlags & CHAR_CLIENT_FLAG_SYNTH),
               "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
}

} // namespace

void CharCliSkillGetHotKey(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    IChApiSkillAgent(agent);
    SkillHotKeyGetSkill(agent, hotKey, skill, copy);
}

const CharSkillHotKeyState* CharCliSkillGetHotKeyState(AgentId agent) {
    IChApiSkillAgent(agent);
    return SkillHotKeyGetState(agent);
}

bool CharCliSkillIsFlagSet(AgentId agent, uint32_t hotKey) {
    IChApiSkillAgent(agent);
    return SkillHotKeyGetFlag(agent, hotKey);
}

uint32_t CharCliSkillFind(AgentId agent, uint32_t skill, uint32_t copy) {
    IChApiSkillAgent(agent);
    return SkillHotKeyFind(agent, skill, copy);
}

bool CharCliSkillIsCurrent(AgentId agent, uint32_t hotKey) {
    IChApiSkillAgent(agent);
    return SkillHotKeyIsActive(agent, hotKey);
}

// Goes through the same SkillUse as other agents, and nothing here checks that the agent is a
// hero.
uint32_t CharCliHeroSkillUse(AgentId hero, uint32_t hotKey, AgentId target) {
    IChApiSkillAgent(hero);
    return SkillUse(hero, hotKey, target);
}

uint32_t CharCliHeroCancelSkill(AgentId hero, uint32_t hotKey) {
    IChApiSkillAgent(hero);
    return SkillCancel(hero, hotKey);
}

int32_t CharCliSkillCanUseHotKey(AgentId agent, uint32_t hotKey) {
    IChApiSkillAgent(agent);
    return SkillHotKeyCanUse(agent, hotKey);
}

const CharSkillHotKey* CharCliSkillGetHotKeyRecord(AgentId agent, uint32_t hotKey) {
    return SkillHotKeyGetRecord(agent, hotKey);
}

const CharSkillHotKey* CharCliSkillGetHotKeyRecordEx(AgentId agent, uint32_t skill, uint32_t copy) {
    return SkillHotKeyFindRecord(agent, skill, copy);
}

void CharCliSkillGetHotKeyInfo(AgentId agent, uint32_t hotKey, CharSkillHotKeyInfo* info) {
    SkillHotKeyGetInfo(agent, hotKey, info);
}

bool CharCliSkillEnumBits(uint32_t* position, uint32_t* skill, uint32_t* copies) {
    return SkillListEnum(position, skill, copies);
}

uint32_t CharCliSkillGetBitValue(uint32_t skill) {
    return SkillListGetCopies(skill);
}

const HeroActivated* CharCliHeroEnumActivated(uint32_t* index) {
    return HeroEnumActivated(index);
}

const HeroPoolEntry* CharCliHeroEnumPool(uint32_t* index) {
    return HeroEnumPool(index);
}

// The full length of the activated list, read directly from the context and not through the hero
// module.
uint32_t CharCliHeroGetActivatedCount() {
    return CharCliContextGet()->heroActivated.Count();
}

uint32_t CharCliHeroGetPoolCount() {
    return CharCliContextGet()->heroPool.Count();
}

const HeroPoolEntry* CharCliHeroFindData(uint32_t hero) {
    return HeroFindData(hero);
}

// Keyed by agent id, whereas CharCliHeroFindData takes a hero number. The two are not
// interchangeable.
const HeroActivated* CharCliHeroFindActivated(AgentId agent) {
    return HeroFindActivated(agent);
}

bool CharCliHeroIsDisabled(uint32_t hero) {
    return HeroIsDisabled(hero);
}

bool CharCliPetEnum(uint32_t* index, PetRecord* out) {
    return PetEnum(index, out);
}

bool CharCliPetGetData(AgentId agent, PetRecord* out) {
    return PetGetData(agent, out);
}

bool CharCliObserverQuery() {
    return ObserverRank();
}
