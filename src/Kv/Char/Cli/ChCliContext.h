// The character client's module context: everything the game server tells the client
// about characters, kept per thread in context slot 11. The records, their limits and
// the character object that ties an agent to its player or monster class. The
// sub-modules (attributes, buffs, heroes, pets, professions, morale, observer data,
// scores and skills) add their members as they are built.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Snd.h"
#include "Kv/Char/CharPool.h"
#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"

#include <cstdint>
#include <cstring>

// Class word of a character agent: the top four bits give the class base.
constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xF0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000; // + monster class index
constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;  // + player id

constexpr uint32_t CHAR_STATUS_STOPPED = 0x100;
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 2;
constexpr uint32_t CHAR_STATS = 15;
constexpr uint32_t CHAR_STATS_VIS = 8;
constexpr uint32_t CHAR_CHALLENGE_FLAG_DESC_FILLED = 1;
constexpr uint32_t CHAR_CHALLENGE_FLAG_MARKER = 2;
constexpr uint32_t MONSTER_COMPOSITE_MAX_DWORDS = 8;
constexpr uint32_t CHAR_EQUIP_SLOTS = 9;
constexpr uint32_t CHAR_DISPLAY_EQUIP = 5;
constexpr uint32_t CHAR_MISSION_BIT_SETS = 5;
constexpr uint32_t CHAR_FACTION_VALUES = 4;
// Flags of the character object.
constexpr uint32_t CHAR_FLAG_HELD = 1;
constexpr uint32_t CHAR_FLAG_CONTROLLED = 2;
constexpr uint32_t CHAR_FLAG_AUTO_FACE = 4;
constexpr uint32_t CHAR_FLAG_MINION_ON_MAP = 0x40;
constexpr uint32_t CHAR_FLAG_NO_TURN = 0x20;
// Held kind whose first equipment word is a carried bundle's agent id.
constexpr uint32_t CHAR_HELD_BUNDLE = 6;
// Player data words.
constexpr uint32_t CHAR_PLAYER_DATA_APPEARANCE = 3;
constexpr uint32_t CHAR_PLAYER_DATA_FLAGS = 4;
constexpr uint32_t CHAR_PLAYER_FLAG_FILLED = 1u << 3;
constexpr uint32_t CHAR_PLAYER_FLAG_PVP = 1u << 11;
// Monster data words: data[4] holds the flags.
constexpr uint32_t CHAR_MONSTER_DATA_FLAGS = 4;
// A monster flag word with either bit set is none of the ally kinds.
constexpr uint32_t CHAR_MONSTER_FLAG_NOT_ALLY = 0x30;

// Server ids index these tables directly; an id at or past its limit names no record,
// and the message that brings it is logged and dropped rather than letting one
// message ask for gigabytes. Agents stop at the agent layer's own limit.
constexpr uint32_t CHAR_CLI_AGENT_LIMIT = AGENT_ID_LIMIT;
constexpr uint32_t CHAR_CLI_PLAYER_LIMIT = 1u << 16;
constexpr uint32_t CHAR_CLI_MONSTER_LIMIT = 1u << 16;
constexpr uint32_t CHAR_CLI_MARKER_LIMIT = 1u << 12;
constexpr uint32_t CHAR_CLI_TITLE_LIMIT = 1u << 10;
constexpr uint32_t CHAR_CLI_TIER_LIMIT = 1u << 12;
// Explored-map images: at most this many blocks (2 MiB of bits).
constexpr uint64_t CHAR_CLI_MAP_BLOCK_LIMIT = uint64_t(1) << 24;
// Positional sounds kept until the reset; a full list first lets go of those that ended.
constexpr uint32_t CHAR_CLI_SOUND_LIMIT = 1u << 12;
constexpr uint32_t CHAR_CLI_SOUND_FADE_MS = 500;

// A growable list of 32-bit values inside a record that the tables move as raw bytes.
struct CharCliU32List {
    uint32_t* data;
    uint32_t count;
    uint32_t alloc;
};

struct CharCliPoint {
    float x, y;
    uint32_t plane;
    uint32_t extra;
};
static_assert(sizeof(CharCliPoint) == 16);

struct CharCliDims {
    uint32_t x, y;
};

struct CharCliPair {
    uint32_t a, b;
};

struct CharCliAcctNameData {
    const char16_t* name; // points at ownedName
    uint32_t value[6];
    uint32_t reserved;
    char16_t* ownedName;
};

struct CharCliAgentPools {
    CharPool pool[3];
    uint32_t flags;
};

struct CharCliMinion {
    uint32_t agent; // key
    uint32_t owner; // team word
    uint32_t classWord;
};

struct CharCliNameEntry {
    uint32_t value;
    char16_t* text;
};

struct CharCliQuest {
    uint32_t questId; // key
    uint32_t flags;
    char16_t* name;
    char16_t* category;
    char16_t* giver;
    uint32_t value;
    float markerX, markerY; // +infinity: no marker
    uint32_t markerPlane;
    uint32_t markerExtra;
    uint32_t mapId; // 877: none
    char16_t* description;
    char16_t* objectives;
};

struct CharCliQuestGroup {
    uint32_t id; // key
    char16_t* name;
    uint32_t flags;
};

struct CharCliAgentValue {
    uint32_t agent;
    uint32_t value;
};

// A record of message 0x97 {a, b, c, d}; the completion notices hand them on as rewards,
// read as {kind, a, b, c}.
struct CharCliRecord8 {
    uint32_t kind, a, b, c;
    uint32_t unused[4];
};

struct CharCliStat {
    int32_t pending;
    int32_t shown;
};

struct CharCliDisplay {
    uint32_t appearance;
    uint32_t equipModel[CHAR_DISPLAY_EQUIP]; // two 16-bit model ids, low and high half
    uint32_t equipDye[CHAR_DISPLAY_EQUIP];
    uint32_t word11;
    uint32_t word12;
    char16_t* nameOverride;
};

struct CharCliPlayer {
    uint32_t agentId; // 0: no agent
    uint32_t data[8];
    char16_t* displayName;
    char16_t* name;
    uint32_t groupOwner;
    uint32_t value;
    uint32_t groupId;
    uint32_t groupValue;
    CharCliU32List members;
};

struct CharCliMonster {
    uint32_t data[8];
    char16_t* name; // coded
    uint32_t compositeCount;
    uint32_t composites[MONSTER_COMPOSITE_MAX_DWORDS];
};

struct CharCliMarker {
    uint32_t markerId; // equals its index; 0: a free slot
    uint32_t pos[4];
    uint32_t value[3];
    uint32_t reserved;
    char16_t* name;
};

struct CharCliTitle {
    uint32_t data[8]; // [1]: current value
    char16_t* name;
    char16_t* description;
};

struct CharCliTitleTier {
    uint32_t flags; // bit 0: points in tenths
    uint32_t points;
    char16_t* name;
};


// Morale of an agent, one node per agent ever reported (hash = the agent id).
struct MoraleNode : THashKeyVal<uint32_t> {
    THashLink<MoraleNode> m_link;
    uint32_t morale;
};
using CharCliMoraleHash = THash<MoraleNode, THashKeyVal<uint32_t>>;
constexpr uint32_t CHAR_CLI_MORALE_SLOTS = 8;
constexpr uint32_t CHAR_CLI_MORALE_SLOT_LIMIT = 1024;

struct CharProfession {
    uint32_t agent; // key
    uint32_t primary;
    uint32_t secondary;
    uint32_t secondaryBits;
    uint32_t flags; // bit 0: the PvP chapter mask
};

// One team's score history: slices of three values.
struct CharCliScoreHistory {
    uint32_t* values; // 3 per slice
    uint32_t slices;
    uint32_t alloc; // in slices
};
// Score messages name teams by the bits of a 32-bit mask; slice counts are capped so
// that one message cannot ask for an unbounded history.
constexpr uint32_t CHAR_CLI_SCORE_TEAMS = 32;
constexpr uint32_t CHAR_CLI_SCORE_SLICE_LIMIT = 1u << 12;
constexpr uint32_t CHAR_CLI_SCORE_COLUMNS = 3;

struct BuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId; // key
    uint32_t targetAgent;
};
struct BuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId; // key
    uint32_t sourceAgent; // 0: a timed buff
    float durationSec;    // 0: a maintained buff
    uint32_t startMs;     // start or last extension of a timed buff
};
struct CharCliBuffList {
    void* data;
    uint32_t count;
    uint32_t alloc;
};
struct BuffState {
    uint32_t agent; // key
    CharCliBuffList sources; // BuffSource by buffId
    CharCliBuffList targets; // BuffTarget by buffId
};
// Buffs one agent may hold in each list: far more than any skill set can keep up.
constexpr uint32_t CHAR_CLI_BUFF_LIMIT = 1u << 12;

// Heroes: ids 1..37 (0 is no hero).
constexpr uint32_t HEROES = 38;
// The controlled player's look as the composite models sum it up: the appearance word
// and up to five worn composite items with their colours and dye bytes.
constexpr uint32_t CHAR_LOOK_SUMMARY_ITEMS = 5;
struct CharCliLookSummary {
    uint32_t appearance;
    uint32_t count;
    uint32_t ids[CHAR_LOOK_SUMMARY_ITEMS];
    uint32_t colors[CHAR_LOOK_SUMMARY_ITEMS];
    uint32_t dyes[CHAR_LOOK_SUMMARY_ITEMS];
};
static_assert(sizeof(CharCliLookSummary) == 68);
constexpr uint32_t HERO_UNUSED = 0;
constexpr uint32_t CHAR_HERO_LOOK_SLOTS = 5;
constexpr uint32_t CHAR_HERO_NAME_CHARS = 20;
struct HeroPoolEntry {
    uint32_t hero; // key
    uint32_t agent; // 0: not activated
    uint32_t level;
    uint32_t value1, value2, value3, value4, value5;
    uint32_t flags; // bit 0: disabled
    uint32_t lookFlags; // 0: the hero's own look
    uint32_t lookModels[CHAR_HERO_LOOK_SLOTS]; // composite id | dye byte << 16
    uint32_t lookDyes[CHAR_HERO_LOOK_SLOTS];
    char16_t name[CHAR_HERO_NAME_CHARS + 1];
};
struct HeroActivated {
    uint32_t hero;
    uint32_t agent; // key
    uint32_t inventoryId;
    uint32_t aiMode;
    CharCliPoint movePoint; // +infinity: none
    uint32_t targetAgent;
};
struct PetRecord {
    uint32_t agent; // key
    uint32_t owner;
    char16_t* name; // owned
    uint32_t value1;
    uint32_t value2;
    uint32_t aiMode;
    uint32_t targetAgent;
};

// A growable list inside a record that the tables move as raw bytes.
template <class T> struct CharCliRawList {
    T* data;
    uint32_t count;
    uint32_t alloc;
};
// Inserts the value at the index, growing the block by `step` elements.
template <class T>
T* CharCliRawListInsert(CharCliRawList<T>& list, uint32_t index, const T& value, uint32_t step) {
    if (list.count == list.alloc) {
        list.alloc += step;
        list.data = static_cast<T*>(MemRealloc(list.data, size_t(list.alloc) * sizeof(T)));
    }
    std::memmove(list.data + index + 1, list.data + index, size_t(list.count - index) * sizeof(T));
    list.data[index] = value;
    ++list.count;
    return &list.data[index];
}
template <class T> void CharCliRawListErase(CharCliRawList<T>& list, uint32_t index) {
    std::memmove(list.data + index, list.data + index + 1,
                 size_t(list.count - index - 1) * sizeof(T));
    --list.count;
}
template <class T> void CharCliRawListFree(CharCliRawList<T>& list) {
    MemFree(list.data);
    list = {nullptr, 0, 0};
}

// Skill bars: eight hot keys per agent the server gives a bar to.
constexpr uint32_t CHAR_SKILL_HOTKEYS = 8;
constexpr uint32_t CHAR_SKILL_HOTKEY_NONE = 8; // no active hot key
struct CharSkillHotKey {
    uint32_t adrenaline;
    uint32_t adrenalineShown; // lags after a gain until the views catch up
    uint32_t rechargeEndMs;   // 0: ready; 0xFFFFFFFF: recharging without end
    uint32_t skill;           // 0: empty
    uint32_t copy;
};
struct CharSkillPending {
    uint32_t key; // skill << 16 | copy
    uint32_t refCount;
};
struct CharSkillHotKeyState {
    uint32_t agent; // key
    CharSkillHotKey hotKey[CHAR_SKILL_HOTKEYS];
    uint32_t slotFlags;
    CharCliRawList<CharSkillPending> pending; // sorted by key
    uint32_t activeHotKey;
};
struct CharSkillCount {
    uint32_t skill; // key
    uint32_t copies;
};
// The own character's skills: the bit sets of messages 0xd2 and 0xda and the copies
// of the skills it holds more than once.
struct CharSkillLists {
    TArray<uint32_t> skillBits{64};
    TArray<uint32_t> availableBits{64};
    TArray<CharSkillCount> m_inventoryCountSortArray{16};
};

// Attributes of an agent: levels, predicted changes awaiting the server's word, and
// the attributes its professions show.
struct CharAttribEntry {
    uint32_t attrib;
    uint32_t baseValue;     // bought with points
    uint32_t value;         // base plus bonuses (signed)
    uint32_t pointCost;     // of the step that reached baseValue
    uint32_t nextPointCost; // 0xFFFFFFFF: cannot be raised
};
struct CharAttribMod {
    uint32_t sequence;
    uint32_t attrib;
    int32_t baseDelta;
    int32_t pointsDelta;
};
struct CharAttribState {
    uint32_t agent; // key
    CharAttribEntry attrib[CHAR_ATTRIBS];
    CharCliRawList<CharAttribMod> mods; // oldest first
    CharCliRawList<uint32_t> freeSequences; // a stack
    uint32_t nextSequence;
    CharCliRawList<uint32_t> attribList; // sorted
    uint32_t attribPointsAvail;
    uint32_t attribPointsTotal;
};

struct CharCliChar;

// A character's timer on the agents' synchronous clock.
class CharCliCharTimer final : public CAgentTimer {
public:
    explicit CharCliCharTimer(CharCliChar* owner) : CAgentTimer(0), m_owner(owner) {}
    void OnTimer() override;

private:
    CharCliChar* m_owner;
};

// The character object of each agent of definition 1, made by the module's factory;
// its operations are in ChCliBase.h.
constexpr uint32_t CHAR_PATH_POINTS = 8;
struct CharCliChar {
    AgentId m_agent;
    uint32_t classWord;
    uint32_t overrideClassWord; // 0: none
    uint32_t hiddenMask;    // bit n hides monster composite entry n
    uint32_t equipment[CHAR_EQUIP_SLOTS];
    uint32_t heldKind;     // item type of slot 0's item; 46: none
    float facingDir[2];       // wanted facing direction
    float lastMoveDir[2];  // facing of the last directional move
    uint32_t lastMoveType; // 1..8
    uint32_t moveMode;     // 0: directional, 1: to a point
    uint32_t m_flags;
    uint32_t moveSequence;
    float moveSpeedFactor;
    CharCliPoint m_path[CHAR_PATH_POINTS]; // +infinity: an empty point
    CharCliPoint sourcePoint;
    float rotateInput;
    float lastRotate[2]; // {angle, rate fraction} last sent
    uint32_t m_status;
    uint32_t timerBits; // bit 0 turn, bit 1 facing
    uint32_t timerDue[2];
    uint32_t sourceTime; // time of the last agent event 4 or 50; 0: none
    uint32_t facingChangeTime;
    uint32_t eventValue;
    // The timer the two share: the earliest armed due time.
    uint32_t m_timerArmed;
    uint32_t m_timerTarget;
    uint32_t cameraInside; // the game camera is inside this character
    CharCliCharTimer m_timer{this};
    TLink<CharCliChar> m_link;
};

struct CharCliContext {
    CharCliAcctNameData* acctNameData;
    TArray<char16_t> chatTextAccum{128};
    TArray<char16_t> dialogTextAccum{128};
    TArray<uint32_t> accumIntList[2]{TArray<uint32_t>(64), TArray<uint32_t>(64)};
    TArray<uint8_t> accumMapInitData{64};
    CharCliDims accumMapInitDims;
    uint32_t accumMapInitOffset;
    TArray<CharCliRecord8> recordAccum{8};
    TArray<uint32_t> scoreAccum{64};
    TArray<CharCliAgentPools> agentPools{4};
    TArray<CharCliMinion> minions{21};
    CharCliPoint mapPoint;
    TList<CharCliChar> characters;
    TArray<CharCliNameEntry> nameList{32};
    TArray<uint32_t> questHistory{64};
    uint32_t activeQuest;
    TArray<CharCliQuest> challengeSortArray{4};
    TArray<uint32_t> downloadIds{64};
    uint32_t clientFlags;
    uint32_t compositeApply[5];
    TArray<CharCliQuestGroup> questGroups{21};
    TArray<uint32_t> announcedAgents{64};
    TArray<uint32_t> mapBits{64};
    CharCliDims mapDims;
    TArray<CharCliAgentValue> agentValues{32};
    TArray<uint32_t> missionBits[CHAR_MISSION_BIT_SETS]{TArray<uint32_t>(64), TArray<uint32_t>(64),
                                                        TArray<uint32_t>(64), TArray<uint32_t>(64),
                                                        TArray<uint32_t>(64)};
    uint32_t pendingValueSource;
    uint32_t pendingStat;
    uint32_t playerId;
    CharCliChar* playerControlledChar;
    uint32_t ownValue1, ownValue2;
    char16_t* ownNameOverride;
    CharCliPoint lastSentPos;
    uint32_t lastEventAgent;
    uint32_t playerTeamToken;
    CharCliStat stat[CHAR_STATS];
    uint32_t factionValues[CHAR_FACTION_VALUES];
    uint32_t equipVisibility;
    TArray<CharCliDisplay> displays{4};
    TArray<CharCliMarker> markers{6};
    TArray<CharCliMonster> monsters{5};
    TArray<CharCliPlayer> players{3};
    TArray<CharCliTitle> titles{6};
    TArray<CharCliTitleTier> titleTiers{21};
    TArray<uint32_t> locationBits{64};
    CharCliPair lastPair;
    TArray<HSound> sounds{64}; // positional sounds of the server (0xa7)
    // Sub-modules.
    CharCliMoraleHash morale{LinkOffset<MoraleNode>(&MoraleNode::m_link),
                             CHAR_CLI_MORALE_SLOTS, CHAR_CLI_MORALE_SLOT_LIMIT};
    TArray<CharProfession> professions{12};
    TArray<CharCliScoreHistory> scores{4};
    uint32_t m_timeSliceCount;
    TArray<BuffState> buffStates{7};
    TArray<HeroActivated> heroActivated{4};
    TArray<HeroPoolEntry> heroPool{4};
    CharCliLookSummary heroBuild[HEROES]; // the look a build was last given with; zero: none
    TArray<PetRecord> pets{9};
    void* observer; // the ranking and its timer, made on first use
    TArray<CharAttribState> attribStates{4};
    TArray<uint32_t> skillAdrenalineUpdateArray{64}; // first in, first out
    TArray<CharSkillHotKeyState> hotKeyStates{4};
    CharSkillLists skillLists;
};

// Held until the next summary consumes them (shared by every context).
extern uint32_t lastEventSource;
extern uint32_t lastEventSourceValid;

// Slot 11's constructor and destructor (registered at start-up).
void* CharCliContextCreate();
void CharCliContextDestroy(void* context);
// The calling thread's context, made on first use.
CharCliContext* CharCliContextGet();

// Called by the mission client when the game connection is lost.
void CharCliReset();

// Message 0x3d and player removal.
void CharCliAgentRemove(AgentId agent);
// Message 0xf7: the agent leaves every sub-module that keeps records per agent.
void CharCliAgentRemoveSubModules(AgentId agent);
// Message 0x59: the record is reset but keeps its name and display name.
void CharCliPlayerRemove(uint32_t playerId);

// Writing lookups: grow the table to the id with zeroed records. Null (and logged as
// "op (id): problem") for an id at or past the table's limit.
CharCliPlayer* CharCliPlayerGrow(const char* op, uint32_t playerId);
CharCliMonster* CharCliMonsterGrow(const char* op, uint32_t monster);
CharCliDisplay* CharCliDisplayGrow(const char* op, AgentId agent);
CharCliAgentPools* CharCliAgentPoolsGrow(const char* op, AgentId agent);
CharCliMarker* CharCliMarkerGrow(const char* op, uint32_t markerId);
CharCliTitle* CharCliTitleGrow(const char* op, uint32_t title);
CharCliTitleTier* CharCliTitleTierGrow(const char* op, uint32_t tier);
// Dead flags empty all three pools.
void CharCliAgentPoolsSetFlags(CharCliAgentPools* pools, uint32_t flags);

// Message 0x8a: the explored-map image announced; size 0 decodes at once.
void CharCliMapInitBegin(uint32_t x, uint32_t y, uint32_t size);
// Message 0x89: the next piece; the last one decodes the image.
void CharCliMapInitData(uint32_t bytes, const uint8_t* data);
// Decodes a run-length image into bits (x a multiple of 32; x * y within the limit):
// strips of 16 rows, each a u16 length and its runs. Pure, for the tests and fuzzing.
void CharCliMapDecode(uint32_t dimX, uint32_t dimY, const uint8_t* data, uint32_t bytes,
                      uint32_t* bits, uint32_t words);
// Message 0x8b: the 3 by 3 blocks around (x, y) explored; UI 0x1000008e.
void CharCliMapMarkExplored(uint32_t x, uint32_t y);

// Message 0xed: adds to a stat's pending value; the shown values follow at the end of
// the agent views' update. Message 0xe8: all stats at once.
void CharCliStatAdd(uint32_t stat, int32_t delta);
void CharCliStatSetAll(const int32_t stats[CHAR_STATS]);

// Turns the character towards another agent (agent event types 4, 50 and 60, message
// 0x80), unless the other is gone, the character must not turn, or both share a point.
void CharCliCharTurnTowards(const CharCliChar* character, AgentId other);

// Schedules the character's timer at the earliest of the times whose bit is set in the
// mask (compared by signed difference); mask 0 disarms it. Returns whether it is armed.
bool CharCliTimerSchedule(CharCliChar* character, uint32_t mask, uint32_t count,
                          const uint32_t* times);

// UI messages of this module's records.
enum : uint32_t {
    CHAR_UI_MSG_AGENT_WITHDRAWN = 0x10000037, // {agent}
    CHAR_UI_MSG_STAT = 0x10000066,            // {stat}
    CHAR_UI_MSG_MAP_EXPLORED = 0x1000008e,    // no payload
};
// The stat whose change is also shown in the chat, and how.
constexpr uint32_t CHAR_STAT_NOTICE = 9;
constexpr uint32_t CHAR_STAT_NOTICE_TEXT = 84410;
constexpr uint32_t CHAR_STAT_NOTICE_CHANNEL = 10;
