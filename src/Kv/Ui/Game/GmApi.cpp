/*
 * Gives the UI a set of small entry points over the game systems: a reference-counted icon cache,
 * camera defaults, text and mission lookups, the view focus test and adding a player as a friend.
 * The cache is the only state held here; a reference must be taken before icons are preloaded or
 * trimmed. The other functions work out their answer from constant tables and the current client
 * state on each call. Skill and mission ids past their tables are logged and answered with a
 * fallback.
 */
#include "Kv/Ui/Game/GmApi.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Ui/Game/Controls/GmCtlTextureCache.h"
#include "Kv/Ui/Game/GmSkHelpers.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <vector>

namespace Controls::SkillImage {
// Set exactly while the reference count is above zero; the add and release functions below keep
// the two in step.
GmCtlTextureCache* s_iconTextureCache;
uint32_t s_iconTextureCacheReferenceCount;
} // namespace Controls::SkillImage

namespace {

using Controls::SkillImage::s_iconTextureCache;
using Controls::SkillImage::s_iconTextureCacheReferenceCount;

constexpr uint32_t GM_API_SKILL_TITLE_NONE = 48;
constexpr uint32_t GM_API_SKILL_RANK_ATTRIB = 12;
constexpr uint32_t GM_API_SKILL_RANK_TITLE = 15;
constexpr uint32_t GM_API_TEXT_UNKNOWN = 3;

constexpr float GM_API_SECONDS_BASE = 1.0f;
constexpr float GM_API_SECONDS_PER_CHAR = 0.075f;

// Mission 38 shows its own type once bits 116..118 are all complete, in either mode.
constexpr uint32_t GM_API_MISSION_TRIPLE = 38;
constexpr uint32_t GM_API_MISSION_TRIPLE_BITS[] = {116, 117, 118};
constexpr uint32_t GM_API_MISSION_TRIPLE_TYPE = 5;
constexpr uint32_t GM_API_MISSION_LOCKABLE = 0x100;
constexpr uint32_t GM_API_MISSION_WORD_UNLOCK = 14;
constexpr uint32_t GM_API_MISSION_UNLOCK_NONE = 1452;

constexpr uint32_t GM_API_ITEM_ALL = 0x4000000;
constexpr uint32_t GM_API_ITEM_FIRST = 0x10000;
constexpr uint32_t GM_API_ITEM_SECOND = 0x100000;
constexpr uint32_t GM_API_ITEM_ALL_TEXT = 39906;
struct GmApiItemTexts {
    uint32_t type, first, second; // first: bit 0x10000, second: bit 0x100000
};
// Each type occurs once, so the order of the rows does not matter. A type without a row has no
// text.
constexpr GmApiItemTexts s_gmApiItemTexts[] = {
    {0, 53717, 8629},   {4, 53717, 8629},   {7, 53717, 8629},   {13, 53717, 8629},
    {16, 53717, 8629},  {19, 53717, 8629},  {2, 8624, 8636},    {5, 8625, 8637},
    {15, 8626, 8638},   {26, 8627, 8639},   {27, 8628, 8640},   {32, 21694, 21697},
    {35, 39535, 39539}, {36, 39536, 39540}, {12, GM_ITEM_TYPE_TEXT_NONE, 39659},
    {22, GM_ITEM_TYPE_TEXT_NONE, 39660},    {24, GM_ITEM_TYPE_TEXT_NONE, 39661},
};
// The types that name the first text without bit 0x10000.
constexpr uint32_t GM_API_ITEM_PLAIN_TEXT = 8629;

constexpr uint32_t GM_API_CHAR_DEAD = 0x10;

// Bit 117 is bit 21 of word 3, since 3 * 32 + 21 = 117. A null array or a bit past its end reads
// as not set.
bool IGmApiBit(const TArray<uint32_t>* bits, uint32_t bit) {
    const uint32_t word = bit >> 5;
    return bits && word < bits->Count() && ((*bits)[word] >> (bit & 31)) & 1;
}

bool IGmApiOwnCharDead(AgentId controlled) {
    return controlled && (AvGetCharFlags(controlled) & GM_API_CHAR_DEAD);
}

} // namespace

void GmSkillIconCacheAddRef() {
    if (!s_iconTextureCacheReferenceCount) {
        ASSERT_MSG(!s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
        s_iconTextureCache = GmCtlTextureCache::Create();
        s_iconTextureCacheReferenceCount = 1;
        return;
    }
    ++s_iconTextureCacheReferenceCount;
}

// Each release must match an earlier add. The last one also clears the pointer, which the next
// first reference asserts.
void GmSkillIconCacheRelease() {
    ASSERT_MSG(s_iconTextureCacheReferenceCount,
               "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    if (--s_iconTextureCacheReferenceCount)
        return;
    GmCtlTextureCache::Destroy(s_iconTextureCache);
    s_iconTextureCache = nullptr;
}

void GmSkillIconCachePreload(uint32_t count, const uint32_t* fileIds) {
    ASSERT_MSG(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    // A null list is accepted when the count is 0.
    ASSERT_MSG(!count || fileIds, "iconFileIdFirst");
    for (uint32_t i = 0; i < count; ++i)
        s_iconTextureCache->Preload(fileIds[i]);
}

void GmSkillIconCacheTrim() {
    ASSERT_MSG(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    s_iconTextureCache->Trim(GM_SKILL_ICON_CACHE_KEEP);
}

void GmSkillIconCacheOnMessage(uint32_t count, const uint32_t* fileIds) {
    GmSkillIconCachePreload(count, fileIds);
}

void GmCameraSetDefaultFov(float degrees) {
    GmCamSetFov(degrees);
}

void GmCameraGetStartView(const Coord2f& spawn, float facing, Coord3f* eye, Coord3f* look) {
    GmCamComputeDefaultView(spawn, facing, eye, look);
}

const char16_t* GmSkillGetTopRankDescription(uint32_t skill, bool concise) {
    if (skill >= SKILLS) {
        // The check comes before the table lookup, so a bad id yields the placeholder text instead
        // of a read past the table.
        LogMsg(LOG_ERROR, "GmSkillGetTopRankDescription: skill %u past the table", skill);
        return TextEncodeId(GM_API_TEXT_UNKNOWN);
    }
    const bool title = GmSkGetTitle(*ConstSkillGetData(skill)) != GM_API_SKILL_TITLE_NONE;
    return GmSkBuildDescription(skill, 0, title ? GM_API_SKILL_RANK_TITLE : GM_API_SKILL_RANK_ATTRIB,
                                concise);
}

uint32_t GmMissionGetDisplayType(uint32_t mission) {
    // Mission ids come from map data and the servers.
    if (mission >= CONST_MISSIONS) {
        LogMsg(LOG_ERROR, "GmMissionGetDisplayType: mission %u past the table", mission);
        return GM_MISSION_DISPLAY_LOCKED;
    }
    const ConstMissionData* record = GmMapGetMissionData(mission);
    if (mission == GM_API_MISSION_TRIPLE) {
        const TArray<uint32_t>* normal = CharCliGetMissionBitsMode0();
        const TArray<uint32_t>* mode1 = CharCliGetMissionBitsMode1();
        // Each bit may come from either mode: 116 and 118 from one and 117 from the other still
        // count as complete. The first bit missing from both gives the locked type.
        for (uint32_t bit : GM_API_MISSION_TRIPLE_BITS)
            if (!IGmApiBit(normal, bit) && !IGmApiBit(mode1, bit))
                return GM_MISSION_DISPLAY_LOCKED;
        return GM_API_MISSION_TRIPLE_TYPE;
    }
    const uint32_t world = record->word[MISSION_WORD_WORLD];
    const uint32_t unlock = record->word[GM_API_MISSION_WORD_UNLOCK];
    // Locked only when all of this holds: world 4 or 5, the lockable flag, no completion, an
    // unlock value other than 1452, and that unlock bit not set. A completed mission is therefore
    // shown with its own type even without the unlock bit.
    if ((world == 4 || world == 5) && (record->word[MISSION_WORD_FLAGS] & GM_API_MISSION_LOCKABLE) &&
        !CharCliGetMissionCompletion(mission) && unlock != GM_API_MISSION_UNLOCK_NONE &&
        !IGmApiBit(CharCliGetMissionBitsExtra(), unlock))
        return GM_MISSION_DISPLAY_LOCKED;
    return record->word[MISSION_WORD_TYPE];
}

float GmTextGetDisplaySeconds(const char16_t* text) {
    ASSERT_MSG(text, "text");
    // 40 characters give 1 + 40 * 0.075 = 4 seconds; an empty text gives 1.
    return GM_API_SECONDS_BASE + GM_API_SECONDS_PER_CHAR * float(StrLen(text));
}

// The all-items bit wins over the type. Otherwise type 2 gives 8624 with bit 0x10000, 8636 with
// only bit 0x100000, and no text with neither. Type 12 has no first text, so with both bits it
// falls through to its second, 39659.
uint32_t GmItemTypeGetText(uint32_t type, uint32_t flags) {
    if (flags & GM_API_ITEM_ALL)
        return GM_API_ITEM_ALL_TEXT;
    for (const GmApiItemTexts& row : s_gmApiItemTexts) {
        if (row.type != type)
            continue;
        // Such rows look at bit 0x10000 alone and always have a text: type 0 gives 53717 with the
        // bit and 8629 without it.
        if (row.second == GM_API_ITEM_PLAIN_TEXT)
            return flags & GM_API_ITEM_FIRST ? row.first : row.second;
        if (flags & GM_API_ITEM_FIRST && row.first != GM_ITEM_TYPE_TEXT_NONE)
            return row.first;
        if (flags & GM_API_ITEM_SECOND)
            return row.second;
        return GM_ITEM_TYPE_TEXT_NONE;
    }
    return GM_ITEM_TYPE_TEXT_NONE;
}

// The order of the tests matters: player 0 is refused even to an observer, and an observer needs
// no player of his own.
bool GmPlayerCanFocusView(uint32_t playerId) {
    if (!playerId)
        return false;
    if (MissionCliIsObserver())
        return true;
    const uint32_t own = MissionCliGetPlayerId();
    if (!own)
        return false;
    if (playerId == own)
        return true;
    return IGmApiOwnCharDead(CharCliAgentGetControlled()) &&
           PartyCliFindPlayer(PartyCliGetOwnPartyId(), playerId, nullptr);
}

bool GmAgentCanFocusView(AgentId agent) {
    if (!agent)
        return false;
    // Agents that belong to a player follow the player rule. What remains below are agents without
    // one, of which only the controlled agent, or the own party's henchmen and heroes while the
    // own character is dead, qualify.
    if (const uint32_t playerId = AvGetPlayerId(agent))
        return GmPlayerCanFocusView(playerId);
    if (MissionCliIsObserver())
        return true;
    const AgentId controlled = CharCliAgentGetControlled();
    if (!controlled)
        return false;
    if (agent == controlled)
        return true;
    if (!IGmApiOwnCharDead(controlled))
        return false;
    const uint32_t party = PartyCliGetOwnPartyId();
    return PartyCliFindHenchman(party, agent, nullptr) || PartyCliFindHero(party, agent, nullptr);
}

bool GmFriendAddPlayer(uint32_t playerId, uint32_t category) {
    const char16_t* name = CharCliPlayerGetCharName(playerId);
    if (!name)
        return false;
    // The count includes the terminator, so the buffer holds the whole name. The one copy serves
    // as both name arguments and is freed on return.
    const uint32_t chars = StrLen(name) + 1;
    std::vector<char16_t> copy(chars);
    ChatCopyPlayerName(copy.data(), name, chars);
    FriendAdd(copy.data(), copy.data(), category);
    return true;
}
