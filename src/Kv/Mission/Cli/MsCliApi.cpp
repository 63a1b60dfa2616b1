/*
 * Answers queries about the current map, mission, player and account from the mission context, and
 * holds the setters that fill parts of it. Mission queries look up the current mission's constant
 * record, while chapter queries go through four cached masks that are computed together from the
 * account's access flags on first use. The cache lasts until MissionCliInvalidateChapterMasks, so
 * that call must follow a change of those flags. The test settings write the same context fields,
 * so the ordinary queries return their values.
 */
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Mission/Cli/MsCliConfig.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <cstring>

namespace {

// Null when the current mission id is not below CONST_MISSIONS; callers must check before reading
// a word.
const uint32_t* IMsCliMissionRecord() {
    const uint32_t mission = IMsCliGet()->mission;
    return mission < CONST_MISSIONS ? ConstMissionGetClientData(mission)->word : nullptr;
}

// The index is not checked against the record's length, so pass only MISSION_WORD_ constants.
uint32_t IMsCliMissionWord(uint32_t word) {
    const uint32_t* record = IMsCliMissionRecord();
    return record ? record[word] : 0;
}

// One row maps the pair (pvp, missionType) to a game type; pvp must be 0 or 1, as the lookup
// normalises its argument to these.
struct MsCliGameTypeRow {
    uint32_t pvp;
    uint32_t missionType;
    uint32_t gameType;
};

// No pair occurs twice, so the order of rows does not affect the result. Keep it that way when
// adding one, because the first match wins. Type 10 has a row only for pvp 0, so asking for it
// with pvp 1 finds nothing.
const MsCliGameTypeRow s_msCliGameTypes[] = {
    {0, 1, 5}, {0, 0, 5},  {0, 6, 5},  {0, 7, 5},  {0, 15, 5}, {0, 19, 15}, {0, 13, 0},  {0, 5, 3},
    {0, 8, 3}, {0, 9, 3},  {0, 10, 3}, {0, 11, 3}, {0, 4, 2},  {0, 12, 7},  {1, 20, 16}, {1, 16, 6},
    {1, 1, 6}, {1, 0, 6},  {1, 6, 6},  {1, 7, 6},  {1, 5, 4},  {1, 8, 4},   {1, 9, 4},   {1, 11, 4},
    {1, 2, 1}, {1, 14, 1}, {1, 18, 1}, {1, 3, 10}, {1, 12, 8},
};

// Chapter tests: a flag set (0 access, 1 extended), one or two bits; bit 64 is none.
struct MsCliChapterTest {
    // Index into the two-element flags array of IMsCliComputeChapterMasks. Both bits are looked up
    // in that same set, and either one is enough.
    uint8_t set;
    uint8_t bit1;
    uint8_t bit2;
};
// One past the highest bit of a 64-bit flag word, which IMsCliFlagTest answers with false.
constexpr uint8_t MS_NO_BIT = 64;

// [mask A, B, C, D][chapter 1..5]
const MsCliChapterTest s_msCliChapterTests[4][5] = {
    {{0, 0, MS_NO_BIT},
     {0, 1, MS_NO_BIT},
     {0, 2, MS_NO_BIT},
     {1, 17, MS_NO_BIT},
     {1, 33, MS_NO_BIT}},
    {{0, 0, 3}, {0, 1, 4}, {0, 2, 5}, {1, 17, 32}, {1, 33, MS_NO_BIT}},
    {{0, 20, MS_NO_BIT},
     {0, 21, MS_NO_BIT},
     {0, 22, MS_NO_BIT},
     {1, 18, MS_NO_BIT},
     {1, MS_NO_BIT, MS_NO_BIT}},
    {{0, 40, MS_NO_BIT},
     {0, 41, MS_NO_BIT},
     {0, 42, MS_NO_BIT},
     {1, 18, MS_NO_BIT},
     {1, MS_NO_BIT, MS_NO_BIT}},
};
// Row order of s_msCliChapterTests translated to slots of the context's chapterMasks; the two
// tables must stay in step.
const uint32_t s_msCliMaskSlot[4] = {MS_MASK_A, MS_MASK_B, MS_MASK_C, MS_MASK_D};

// The range check has to come first, since shifting a 64-bit value by 64 is undefined.
bool IMsCliFlagTest(uint64_t flags, uint8_t bit) {
    return bit < 64 && (flags >> bit & 1);
}

// Fills all four slots in one pass. With only access bit 3 set, chapter 1 passes in row B through
// its second bit, giving 1 << 1 | 1 = 3, and the other masks are 0. With only extended bit 18 set,
// chapter 4 passes in rows C and D, giving 17 in both.
void IMsCliComputeChapterMasks(MissionCliContext* context) {
    const uint64_t flags[2] = {KcApiGetAccessFlags(1), KcApiGetAccessFlagsEx(1)};
    for (uint32_t mask = 0; mask < 4; ++mask) {
        uint32_t bits = 0;
        for (uint32_t chapter = 1; chapter <= 5; ++chapter) {
            const MsCliChapterTest& test = s_msCliChapterTests[mask][chapter - 1];
            // Bit 0 is set along with any chapter's bit, so a nonzero mask always has it. The
            // largest result is 0x3F, which can't collide with the all-ones "not computed" mark.
            if (IMsCliFlagTest(flags[test.set], test.bit1) ||
                IMsCliFlagTest(flags[test.set], test.bit2))
                bits |= 1u << chapter | 1u;
        }
        context->chapterMasks[s_msCliMaskSlot[mask]] = bits;
    }
}

uint32_t IMsCliChapterMask(uint32_t slot) {
    MissionCliContext* context = IMsCliGet();
    // One missing slot recomputes all four, overwriting whatever the others held.
    if (context->chapterMasks[slot] == uint32_t(-1))
        IMsCliComputeChapterMasks(context);
    return context->chapterMasks[slot];
}

// A single static copy, not part of the mission context, so resetting a context leaves the
// installed calls in place.
MissionCliUpperCalls s_msCliUpper = {};

} // namespace

uint32_t MissionCliGetMap() {
    return IMsCliGet()->map;
}

uint32_t MissionCliGetMission() {
    return IMsCliGet()->mission;
}

uint32_t MissionCliGetPlayedMission() {
    return IMsCliGet()->playedMission;
}

int32_t MissionCliGetDistrict() {
    return IMsCliGet()->district;
}

uint32_t MissionCliGetDistrictLanguage() {
    return IMsCliGet()->districtLanguage;
}

// A 0 does not prove that there is no mission: s_msCliGameTypes has rows for type 0 too.
uint32_t MissionCliGetMissionType() {
    return IMsCliMissionWord(MISSION_WORD_TYPE);
}

uint32_t MissionCliGetMissionFlags() {
    return IMsCliMissionWord(MISSION_WORD_FLAGS);
}

uint32_t MissionCliGetWorld() {
    return IMsCliMissionWord(MISSION_WORD_WORLD);
}

bool MissionCliIsMissionChapter5() {
    const uint32_t* record = IMsCliMissionRecord();
    return record && record[MISSION_WORD_CHAPTER] == 5;
}

// Works on the mission passed in, not the current one. Any nonzero pvp counts as 1, so a mission
// of type 12 gives 7 for pvp 0 and 8 for pvp 5. Failure is GAME_TYPES and not 0, because 0 is the
// game type of the row for type 13.
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t pvp) {
    if (mission >= CONST_MISSIONS)
        return GAME_TYPES;
    const uint32_t type = ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE];
    for (const MsCliGameTypeRow& row : s_msCliGameTypes)
        if (row.pvp == (pvp ? 1u : 0u) && row.missionType == type)
            return row.gameType;
    return GAME_TYPES;
}

// Type 4 or territory -2 is enough on any map. Otherwise the client must be on MISSION_MAP_GAME,
// and the mission must have flag 0x40000 or type 6.
bool MissionCliIsMixedTerritoryMap() {
    const uint32_t type = MissionCliGetMissionType();
    if (type == 4 || KcApiGetTerritory() == -2)
        return true;
    return IMsCliGet()->map == MISSION_MAP_GAME &&
           ((MissionCliGetMissionFlags() & 0x40000) || type == 6);
}

bool MissionCliIsInternationalDistrict() {
    return MissionCliIsMixedTerritoryMap();
}

bool MissionCliIsAltContentRegion() {
    // A negative value means no test override, and the account's territory then decides; 0 and 1
    // force the answer.
    const int32_t test = IMsCliGet()->testAltContent;
    if (test >= 0)
        return test != 0;
    const int32_t territory = KcApiGetAccountTerritory();
    return territory == 5 || territory == 6;
}

uint32_t MissionCliGetPlayerId() {
    return IMsCliGet()->playerId;
}

bool MissionCliIsPlayerConnected() {
    return IMsCliGet()->playerFlags & PLAYER_FLAG_CONNECTED;
}

bool MissionCliIsDeveloper() {
    return IMsCliGet()->playerFlags & PLAYER_FLAG_DEVELOPER;
}

bool MissionCliIsGameMaster() {
    return IMsCliGet()->playerFlags & PLAYER_FLAG_GAME_MASTER;
}

bool MissionCliIsObserver() {
    return IMsCliGet()->playerFlags & PLAYER_FLAG_OBSERVER;
}

bool MissionCliIsPvpInstance() {
    return IMsCliGet()->gameFlags & MS_GAME_PVP_INSTANCE;
}

// True while either kind of request is pending.
bool MissionCliIsConnecting() {
    return IMsCliGet()->gameFlags & (MS_GAME_CONNECT_PENDING | MS_GAME_REQUEST_PENDING);
}

uint64_t MissionCliGetServerTime() {
    // The sum is unsigned and wraps, so a negative offset works as a subtraction: -5 becomes 2^64
    // - 5 and the result is 5 lower.
    return TimeGetFileTime() + uint64_t(IMsCliGet()->clockOffset);
}

uint32_t MissionCliGetServerValue() {
    return IMsCliGet()->serverValue;
}

// Points at the 16 bytes held for the context, not at a copy, so a later MissionCliSetCharId
// changes what the caller sees.
const uint8_t* MissionCliGetCharId() {
    return IMsCliGet()->charId;
}

const char16_t* MissionCliGetCharName() {
    return IMsCliGet()->charName;
}

const char16_t* MissionCliGetAccountName() {
    return IMsCliGet()->accountName;
}

void MissionCliGetServerAddress(IoAddr* addr) {
    *addr = IMsCliGet()->target.addr;
}

uint32_t MissionCliGetPvpChapterMask() {
    return IMsCliChapterMask(MS_MASK_B);
}

// A chapter counts if either mask has it: 3 (chapter 1) and 5 (chapter 2) combine to 7.
uint32_t MissionCliGetPvmChapterMask() {
    return IMsCliChapterMask(MS_MASK_C) | IMsCliChapterMask(MS_MASK_A);
}

uint32_t MissionCliGetChapterMask() {
    return IMsCliChapterMask(MS_MASK_A);
}

// Only marks the slots; the next mask query does the recomputing. This also discards masks set by
// MissionCliTestSetChapterMasks.
void MissionCliInvalidateChapterMasks() {
    for (uint32_t& mask : IMsCliGet()->chapterMasks)
        mask = uint32_t(-1);
}

// The record must have at least 16 readable bytes.
void MissionCliSetCharId(const void* record) {
    std::memcpy(IMsCliGet()->charId, record, 16);
}

void MissionCliSetCharName(const char16_t* name) {
    StrCopy(IMsCliGet()->charName, name, MS_CLI_CHAR_NAME_CHARS);
}

void MissionCliSetAccountName(const char16_t* name) {
    StrCopy(IMsCliGet()->accountName, name, MS_CLI_ACCOUNT_NAME_CHARS);
}

// The struct is copied, so the caller's may go away afterwards, but the functions it points to
// must stay callable. Null clears all the calls.
void MissionCliInstallUpperCalls(const MissionCliUpperCalls* calls) {
    s_msCliUpper = calls ? *calls : MissionCliUpperCalls{};
}

const MissionCliUpperCalls& MissionCliGetUpperCalls() {
    return s_msCliUpper;
}

const MissionCliUpperCalls& IMsCliUpper() {
    return s_msCliUpper;
}

// ----- Test settings

void MissionCliTestSetMap(uint32_t map) {
    IMsCliGet()->map = map;
}

void MissionCliTestSetMission(uint32_t mission) {
    IMsCliGet()->mission = mission;
}

void MissionCliTestSetChapterMasks(uint32_t pvp, uint32_t pvm) {
    MissionCliContext* context = IMsCliGet();
    // All bits set would read as "not computed"; chapters stop at bit 5 anyway.
    context->chapterMasks[MS_MASK_B] = pvp & 0x7FFFFFFF;
    // Slot A feeds both the plain and the player-versus-monster query, so both return this value
    // while C is 0.
    context->chapterMasks[MS_MASK_A] = pvm & 0x7FFFFFFF;
    // Zero counts as computed. If a slot were left at all ones, querying it would recompute all
    // four and overwrite the test values.
    context->chapterMasks[MS_MASK_C] = context->chapterMasks[MS_MASK_D] = 0;
}

void MissionCliTestSetPlayerId(uint32_t playerId) {
    IMsCliGet()->playerId = playerId;
}

void MissionCliTestSetObserver(bool observer) {
    MissionCliContext* context = IMsCliGet();
    context->playerFlags = observer ? context->playerFlags | PLAYER_FLAG_OBSERVER
                                    : context->playerFlags & ~PLAYER_FLAG_OBSERVER;
}

// Overrides the territory test until MissionCliTestResetMore puts back -1.
void MissionCliTestSetAltContent(bool altContent) {
    IMsCliGet()->testAltContent = altContent ? 1 : 0;
}

void MissionCliTestSetConfigValue(const char* name, uint32_t value) {
    IMsCliConfigStore(&IMsCliGet()->configValues, name, value);
}

// ----- Team settings: they write the team table as the server's messages would.

void MissionCliTestReset() {
    // Leaves the observer flag, alternate content and configuration values alone;
    // MissionCliTestResetMore handles those.
    MissionCliContext* context = IMsCliGet();
    context->map = MISSION_MAP_OUTPOST;
    context->playerId = 0;
    context->mission = MISSION_ID_NONE;
    MissionCliTestSetChapterMasks(0, 0);
    IMsnTeamReset(context);
}

void MissionCliTestAddTeam(uint32_t key, uint32_t owner) {
    MsnTeamAddParty(key, owner, 0, 0, 0, u"");
}

void MissionCliTestResetMore() {
    MissionCliContext* context = IMsCliGet();
    context->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    context->testAltContent = -1;
    IMsCliConfigClear(context);
    IMsnTeamReset(context);
}

void MissionCliTestSetTeamCount(uint32_t count) {
    IMsCliGet()->teams.count = count;
}

void MissionCliTestSetTeamInfo(uint32_t team, uint32_t color, uint32_t guild) {
    if (!MsnTeamGetParty(team))
        MsnTeamAddParty(team, team, 0, 0, 0, u"");
    // Looked up again because the party may only just have been added; from here on it is taken to
    // exist.
    MsnTeamParty* party = MsnTeamGetParty(team);
    party->color = color;
    // Both flags are cleared first, so guild 0 removes an earlier guild and cape.
    party->flags &= ~(TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_TABARD);
    if (!guild)
        return;
    party->flags |= TEAM_PARTY_FLAG_GUILD;
    MsnTeamGuild* info = MsnTeamGetGuild(party);
    // A guild without a tabard keeps the guild flag but not the tabard flag, so the tabard stored
    // in info must not be relied on then.
    if (const GuildCliTabard* tabard = GuildCliGuildGetTabard(guild)) {
        info->tabard = *tabard;
        party->flags |= TEAM_PARTY_FLAG_TABARD;
    }
}

void MissionCliTestSetGameMaster(bool gameMaster) {
    if (gameMaster)
        IMsCliGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    else
        IMsCliGet()->playerFlags &= ~PLAYER_FLAG_GAME_MASTER;
}

void MissionCliTestSetDistrictLanguage(uint32_t language) {
    IMsCliGet()->districtLanguage = language;
}

void MissionCliTestSetDistrict(int32_t district) {
    IMsCliGet()->district = district;
}
