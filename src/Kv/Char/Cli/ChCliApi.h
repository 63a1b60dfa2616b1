// The read side of the character client: what the user interface, the agent views and
// the composite models ask about character agents, players and the own character.
// Pointers returned stay valid until the next update of the same record; texts are
// coded strings.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

// Allegiance codes.
enum : uint32_t {
    CHAR_ALLEGIANCE_ALLY = 1,
    CHAR_ALLEGIANCE_ANIMAL = 2,
    CHAR_ALLEGIANCE_HOSTILE = 3,
    CHAR_ALLEGIANCE_MINION = 4,
    CHAR_ALLEGIANCE_SPIRIT = 5,
    CHAR_ALLEGIANCE_NEUTRAL = 6,
};
// The team token of animals.
constexpr uint32_t CHAR_TEAM_TOKEN_ANIMAL = 0x616E696D;
// The name of an agent that does not exist.
constexpr uint32_t CHAR_TEXT_UNKNOWN_NAME = 3;
constexpr uint32_t CHAR_TEXT_EMPTY = 100298;

struct CharCliAgentValueOut {
    uint32_t value;
    uint32_t agent;
};
struct CharCliQuestText {
    const char16_t* name;
    const char16_t* category;
    uint32_t flags;
};
struct CharCliQuestDescription {
    const char16_t* description;
    const char16_t* objectives;
    const char16_t* giver;
    uint32_t value;
};
struct CharCliQuestGroupOut {
    const char16_t* name;
    uint32_t value;
};
struct CharCliMarkerOut {
    uint32_t id;
    uint32_t pos[4];
    uint32_t value[3];
    const char16_t* name;
};

// Agents. "Character lookup" asserts the agent exists and is a character.
bool CharCliCharacterEnumCompositeData(AgentId agent, uint32_t* iterator, uint32_t* id);
uint32_t CharCliAgentGetCompositeValue(AgentId agent);
uint32_t CharCliAgentGetAppearance(AgentId agent);
AgentId CharCliAgentGetLinkedAgent(AgentId agent);
// The class's data words: monster data, or player data after its agent id.
const uint32_t* CharCliAgentGetClassData(AgentId agent);
const uint32_t* CharCliAgentGetTrueClassData(AgentId agent);
uint32_t CharCliAgentGetClassValue(AgentId agent);
const char16_t* CharCliAgentGetName(AgentId agent);
uint32_t CharCliAgentGetEquipModel(AgentId agent, uint32_t id);
uint32_t CharCliAgentGetEquipDye(AgentId agent, uint32_t id);
// View slots 0..8 show equipment slots 0, 1, 2, 4, 6, 3, 5, 7, 8.
uint32_t CharCliAgentGetEquipItem(AgentId agent, uint32_t viewSlot);
AgentId CharCliAgentGetControlled();
uint32_t CharCliAgentGetAllegiance(AgentId agent);
bool CharCliAgentIsMinion(AgentId agent);
const CharCliMonster* CharCliAgentGetMinionClass(AgentId agent);
// A monster class: its CharCliMonster; a player class: the player's data words.
const void* CharCliClassGetRecord(uint32_t classWord);
uint32_t CharCliAgentGetValue(AgentId agent);
bool CharCliAgentValueEnum(uint32_t* iterator, CharCliAgentValueOut* out);
AgentId CharCliAnnouncedAgentEnum(uint32_t* iterator);
// Target types 0..16, 18 and 19.
bool CharCliAgentIsValidTarget(uint32_t targetType, AgentId agent);

// Players.
AgentId CharCliPlayerGetAgent(uint32_t playerId);
const uint32_t* CharCliPlayerGetData(uint32_t playerId);
const char16_t* CharCliPlayerGetName(uint32_t playerId);
const char16_t* CharCliPlayerGetCharName(uint32_t playerId);
const char16_t* CharCliPlayerGetCharNameEx(uint32_t playerId);
uint32_t CharCliPlayerGetValue(uint32_t playerId);
const CharCliU32List* CharCliPlayerGetMembers(uint32_t playerId);
uint32_t CharCliFindPlayerByName(const char16_t* name);

// Own character.
const CharCliAcctNameData* CharCliGetAcctNameData();
const char16_t* CharCliGetOwnNameOverride();
void CharCliGetControlledFacing(float facing[2]);
// Whether the game camera is inside the controlled character (its view fully faded);
// nothing without a controlled character.
void CharCliSetCameraInside(bool inside);
bool CharCliIsCameraInside();
bool CharCliControlledHasRecentStamp();
uint32_t CharCliControlledGetStateBit0();
bool CharCliIsPvpCharacter();
int32_t CharCliGetStat(uint32_t stat);
uint32_t CharCliGetStatBalance();
uint32_t CharCliGetFactionValue0();
uint32_t CharCliGetFactionValue1();
uint32_t CharCliGetFactionValue2();
uint32_t CharCliGetFactionValue3();
uint32_t CharCliGetEquipVisibility();
bool CharCliIsEquipVisible(uint32_t vis);
uint32_t CharCliGetOwnValue1();
uint32_t CharCliGetOwnValue2();
AgentId CharCliGetLastEventAgent();
uint32_t CharCliGetLastPairFirst();
uint32_t CharCliGetLastPairSecond();
// The pair of message 0xfb as the effects bar's mission icon reads it: the counter flag
// (first) and the counter (second), both as the server sent them.
uint32_t CharCliGetMissionCounterFlag();
uint32_t CharCliGetMissionCounter();
void CharCliGetMapPoint(CharCliPoint* point);
void CharCliExperienceGetSkillRange(uint32_t experience, uint32_t* low, uint32_t* high);
uint32_t CharCliAppearanceEncode(uint32_t slot, uint32_t value);
uint32_t CharCliAppearanceDecode(uint32_t slot, uint32_t appearance);
uint32_t CharCliGetSkillLearnValue(uint32_t index);
// The next skill id after the iterator of campaign 1 with that profession and attribute.
bool CharCliSkillEnumMatching(uint32_t profession, uint32_t attribute, uint32_t* iterator,
                              uint32_t* skill);

// Quests, map and progress.
uint32_t CharCliQuestEnum(uint32_t* iterator);
void CharCliQuestGetText(uint32_t quest, CharCliQuestText* out);
bool CharCliQuestGetDescription(uint32_t quest, CharCliQuestDescription* out);
bool CharCliQuestGetActive(uint32_t* quest, CharCliPoint* marker, uint32_t* map);
const TArray<uint32_t>* CharCliQuestGetHistory();
uint32_t CharCliQuestGroupEnum(uint32_t* iterator);
void CharCliQuestGroupGet(uint32_t id, CharCliQuestGroupOut* out);
const TArray<uint32_t>* CharCliGetMapExploredBits();
const CharCliDims* CharCliGetMapDims();
bool CharCliMarkerEnum(uint32_t* iterator, CharCliMarkerOut* out);
bool CharCliGetMarker(uint32_t markerId, CharCliMarkerOut* out);
uint32_t CharCliGetMissionCompletion(uint32_t mission);
uint32_t CharCliGetMissionCompletionMode1(uint32_t mission);
const TArray<uint32_t>* CharCliGetMissionBitsMode0();
const TArray<uint32_t>* CharCliGetMissionBitsMode0Second();
const TArray<uint32_t>* CharCliGetMissionBitsMode1();
const TArray<uint32_t>* CharCliGetMissionBitsMode1Second();
const TArray<uint32_t>* CharCliGetMissionBitsExtra();
const TArray<uint32_t>* CharCliGetLocationBits();
uint32_t CharCliTitleEnumPresent(uint32_t* iterator);
const CharCliTitle* CharCliTitleGet(uint32_t title);
const char16_t* CharCliTitleGetName(uint32_t title);
const char16_t* CharCliTitleGetDescription(uint32_t title);
uint32_t CharCliTitleGetValue(uint32_t title);
const CharCliTitleTier* CharCliTitleGetTier(uint32_t tier);
const char16_t* CharCliTitleTierGetName(uint32_t tier, bool tenths, bool withPoints);
const char16_t* CharCliFormatTierPoints(uint32_t flags, uint32_t points);

// Sub-module reads.
uint32_t CharCliAgentGetMorale(AgentId agent);
// 11 without a record (both); flags 0.
uint32_t CharCliAgentGetProfessionPrimary(AgentId agent);
uint32_t CharCliAgentGetProfessionSecondary(AgentId agent);
uint32_t CharCliAgentGetProfessionFlags(AgentId agent);
// The secondary professions open to the agent, one bit per profession; 0 without a record.
uint32_t CharCliAgentGetProfessionSecondaryBits(AgentId agent);
// Buffs the agent maintains on others, and buffs on the agent (iterators from 0).
const BuffSource* CharCliBuffEnumMaintained(AgentId agent, uint32_t* index);
const BuffTarget* CharCliBuffEnumEffects(AgentId agent, uint32_t* index);
// Re-ranks the observed teams now (false without a focus).
bool CharCliObserverQuery();
uint32_t CharCliScoreEnum(uint32_t* index);
const HeroActivated* CharCliHeroEnumActivated(uint32_t* index);
const HeroPoolEntry* CharCliHeroEnumPool(uint32_t* index);
uint32_t CharCliHeroGetActivatedCount();
uint32_t CharCliHeroGetPoolCount();
const HeroPoolEntry* CharCliHeroFindData(uint32_t hero);
const HeroActivated* CharCliHeroFindActivated(AgentId agent);
bool CharCliHeroIsDisabled(uint32_t hero);
// Copies of the pet records; the name stays owned by the table.
bool CharCliPetEnum(uint32_t* index, PetRecord* out);
bool CharCliPetGetData(AgentId agent, PetRecord* out);
void CharCliScoreGetColumn(uint32_t team, uint32_t column, TArray<uint32_t>* out);
// Attributes: the entry (asserts "attrib < CHAR_ATTRIBS"), the unspent points, the
// total the server sends with them, and the entries of the shown list in order. Each
// asserts the agent has attributes: an agent the server names is checked first with
// CharCliAgentHasAttribs.
bool CharCliAgentHasAttribs(AgentId agent);
const CharAttribEntry* CharCliAgentGetAttrib(AgentId agent, uint32_t attrib);
uint32_t CharCliAgentGetAttribPointsAvail(AgentId agent);
uint32_t CharCliAgentGetAttribCounter(AgentId agent);
const CharAttribEntry* CharCliAttribEnum(AgentId agent, uint32_t* index);
// Skill bars. The first six assert "agent || (context->clientFlags &
// CHAR_CLIENT_FLAG_SYNTH)": agent 0 names the synthetic bar while that flag is set.
// An agent without a bar reads as empty.
void CharCliSkillGetHotKey(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
const CharSkillHotKeyState* CharCliSkillGetHotKeyState(AgentId agent);
bool CharCliSkillIsFlagSet(AgentId agent, uint32_t hotKey);
// The first hot key holding the copy; CHAR_SKILL_HOTKEYS when none.
uint32_t CharCliSkillFind(AgentId agent, uint32_t skill, uint32_t copy);
bool CharCliSkillIsCurrent(AgentId agent, uint32_t hotKey);
// A hero's hot key used on the target (game message 27) or its skill cancelled (28): game
// maps only, else the map kind is returned and nothing sent; 0 and nothing without a bar.
uint32_t CharCliHeroSkillUse(AgentId hero, uint32_t hotKey, AgentId target);
uint32_t CharCliHeroCancelSkill(AgentId hero, uint32_t hotKey);
// 0 when the hot key's skill can be used now, else why not.
int32_t CharCliSkillCanUseHotKey(AgentId agent, uint32_t hotKey);
// The hot key's record, or the record holding a skill copy; null without.
const CharSkillHotKey* CharCliSkillGetHotKeyRecord(AgentId agent, uint32_t hotKey);
const CharSkillHotKey* CharCliSkillGetHotKeyRecordEx(AgentId agent, uint32_t skill, uint32_t copy);
// What the hot key shows: skill, copy, adrenaline, recharge left, flag, active, pending.
struct CharSkillHotKeyInfo;
void CharCliSkillGetHotKeyInfo(AgentId agent, uint32_t hotKey, CharSkillHotKeyInfo* info);
// The own character's skills with their copies (position from 0), and the copies of one.
bool CharCliSkillEnumBits(uint32_t* position, uint32_t* skill, uint32_t* copies);
uint32_t CharCliSkillGetBitValue(uint32_t skill);
