/*
 * Builds and tears down a character's view, answers how it is named, coloured, picked and
 * filtered, and applies data effects to what it shows. A new view copies its agent's data record
 * into m_dataVisible, and PlayDataEffect then changes that copy as effects play. Whether the
 * character counts as dead is read from AV_CHAR_DEAD in m_charFlags, which the name, colour, hit
 * test and filter all consult. Class, name, party size and title come from an installable
 * AvCharClient. One static module state holds that client, the null character and the dancer list,
 * and AvCharInitialize must run before the null character can be used.
 */
#include "Kv/AgentView/AvChar.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvCharStatusBar.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

#include <utility>

using IAgentView::CChar;
using IAgentView::CCharData;

namespace {

constexpr uint32_t AV_CHAR_TEXT_GUILD_NAME = 2067;
constexpr uint32_t AV_CHAR_TEXT_OWN_GUILD_NAME = 2068;
constexpr uint32_t AV_CHAR_TEXT_FLAGGED_GUILD_NAME = 32577;
constexpr uint32_t AV_CHAR_TEXT_DEAD_NAME = 2027;
constexpr uint32_t AV_CHAR_MISSION_TEAM_COLORS = 0x40000;
constexpr uint32_t AV_CHAR_STATUS_EFFECT3 = 0x4;
constexpr uint32_t AV_CHAR_MODEL_EFFECT_STATUS = 3;
constexpr uint32_t AV_CHAR_ALPHA_LARGE = 192;
constexpr uint32_t AV_CHAR_ALPHA_SMALL = 96;
constexpr uint32_t AV_CHAR_LABEL_ALPHA = 192;
constexpr float AV_CHAR_HIT_LOW = 0.2f;
constexpr float AV_CHAR_HIT_HIGH = 0.8f;

// Filter bits by allegiance 1..6: the type test, dead characters excluded, living ones
// excluded.
constexpr uint32_t AV_CHAR_ALLEGIANCE_BITS[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
constexpr uint32_t AV_CHAR_DEAD_EXCLUDE[7] = {0, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
constexpr uint32_t AV_CHAR_LIVE_EXCLUDE[7] = {0,        0x40000,  0x80000, 0x100000,
                                              0x200000, 0x400000, 0x800000};
enum : uint32_t {
    AV_MASK_PLAYERS = 0x100,
    AV_MASK_HENCHMEN = 0x20,
    AV_MASK_STATUS_MODEL = 0x4,
    AV_MASK_NO_STATUS4 = 0x20000,
    AV_MASK_DEAD_BIAS = 0x4000000,
    AV_MASK_NOT_MARKED = 0x2000000,
    AV_MASK_NEUTRAL_BIAS = 0x8000000,
};

// The entries are matched to the AvCharClient fields by position alone. Several neighbours share a
// signature, such as the equipment model and dye calls, so a swapped pair would still compile. A
// party size of 1 gives other players in an outpost the colour for someone without a party.
const AvCharClient s_defaultClient = {
    [](uint32_t, AvCharClass* out) {
        *out = {0, AV_CHAR_LEVEL_NONE, 0, 0};
    },
    [](AgentId) -> const char16_t* { return u""; },
    [](AgentId) { return false; },
    [](uint32_t) { return 0u; },
    [] { return false; },
    [](uint32_t) { return 1u; },
    [](uint32_t) { return 0u; },
    [](AgentId) { return 0u; },
    [](AgentId, uint32_t) { return 0u; },
    [](AgentId, uint32_t) { return 0u; },
    [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
};

struct AvCharDancer {
    AgentId agent;
    AvGhost* ghost;
};

struct AvCharModuleState {
    const AvCharClient* client = &s_defaultClient;
    CChar* nullChar = nullptr;
    // Kept sorted by AvCharAddDancer, because the search in AvCharRemoveDancer stops at the first
    // larger id.
    TArray<AvCharDancer> dancers; // by agent id
};

// The state is built on the first call, so a client can be installed before AvCharInitialize runs.
AvCharModuleState& IModule() {
    static AvCharModuleState state;
    return state;
}

bool ITeamColorMap() {
    return AvMapGetKind() == MISSION_MAP_GAME &&
           (AvMapGetMissionFlags() & AV_CHAR_MISSION_TEAM_COLORS);
}

// Takes each colour channel to three quarters, rounded down, and keeps the alpha: 0xFF00FF00 gives
// 255 * 3 / 4 = 191, so 0xFF00BF00.
uint32_t IDimmed(uint32_t argb) {
    const uint32_t r = (argb >> 16 & 0xFF) * 3 / 4, g = (argb >> 8 & 0xFF) * 3 / 4,
                   b = (argb & 0xFF) * 3 / 4;
    return (argb & 0xFF000000) | r << 16 | g << 8 | b;
}

// Replaces the alpha byte: 0xFFFF0000 with alpha 192 becomes 0xC0FF0000. Alpha must stay within
// 0..255, as higher bits are shifted out.
uint32_t IWithAlpha(uint32_t argb, uint32_t alpha) {
    return (argb & 0x00FFFFFF) | alpha << 24;
}

void IStatAddApplied(CharStat* stat, float change) {
    stat->value = AvCharStatAdd(AvCharStatFraction(*stat), change, nullptr);
}

} // namespace

// Only the pointer is kept, so the client must stay alive until another one, or null, is set.
void AvCharSetClient(const AvCharClient* client) {
    IModule().client = client ? client : &s_defaultClient;
}

const AvCharClient& AvCharGetClient() {
    return *IModule().client;
}

// ----- The view

CChar::CChar(const CharCreateInfo& info)
    : CAgent(info.agent, AV_TYPE_CHAR), m_classWord(info.classWord), m_playerId(info.playerId),
      m_allegiance(uint8_t(info.allegiance)) {
    AvCharStatusBarCreate(&m_statusBar);
    AvCharDataReset(&m_dataVisible);
    // The null character has agent 0 and stops here: it gets no class, composite or data record,
    // so m_data stays null and its readers must check for that.
    if (!info.agent)
        return;
    const AvCharClient& client = AvCharGetClient();
    client.getClass(m_classWord, &m_class);
    if (m_playerId && m_playerId == MissionCliGetPlayerId())
        m_charFlags |= AV_CHAR_OWN;
    BuildComposite();
    if (client.appearanceSex(m_class.appearance) == 1)
        m_charFlags |= AV_CHAR_SEX;
    m_data = AvCharDataGet(info.agent);
    // The class's level fills in only a level nobody has set yet. It is written to the record
    // before the copy below, so the record and the visible copy agree.
    if (m_data->level == AV_CHAR_LEVEL_NONE && m_class.defaultLevel != AV_CHAR_LEVEL_NONE)
        m_data->level = uint8_t(m_class.defaultLevel);
    m_dataVisible = *m_data;
    m_skillId = 0;
    m_attackFlags = 0;
    if (m_dataVisible.status & AV_CHAR_STATUS_EFFECT3 && m_model)
        AvModel().effectAdd(m_model, AV_CHAR_MODEL_EFFECT_STATUS);
    // A character that is already dead when its view appears must get the flag here, since
    // IsShownDead reads the flag and not the status word. The bar colour and the idle animation
    // are chosen after this.
    if (m_dataVisible.status & CHAR_STATUS_DEAD) {
        m_charFlags |= AV_CHAR_DEAD;
        SetGroundAligned(true);
    }
    UpdateStatusModel();
    UpdateAllyHighlight();
    AvCharStatusBarSetColor(&m_statusBar, GetDisplayColor(false));
    ScheduleIdleVariation();
    if (m_dataVisible.status & 0x1000)
        StartSeatedPose();
    else
        PlayAnimation(ChooseIdleAnimation());
}

CChar::~CChar() {
    AvCharReportAnimationEnd(m_agentId);
    // Cancelling has to take the trigger off the list, or this loop would not end.
    while (IAgentView::CTrigger* trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    // Looked up again: views left at shut-down go after the data table.
    CCharData* data = m_agentId ? AvCharDataFind(m_agentId) : nullptr;
    // Allies keep their record when the view goes, so a later view of the same agent starts from
    // it. Other characters fall back to the defaults.
    if (data && !(m_charFlags & AV_CHAR_ALLY))
        AvCharDataReset(data);
    // Must run while AV_CHAR_ALLY is still set, so that an ally in combat gives back its alert
    // count.
    SetCombatStance(false);
    AvCharRemovePendingGhosts(this);
    if (m_charFlags & AV_CHAR_DANCER)
        AvCharRemoveDancer(this);
    DetachAllObjects(true, 0xFFFFFFFF);
    for (HHandle composite : {m_composite, m_transformComposite})
        if (composite)
            AvCharComposite().close(composite);
    if (m_animData)
        CharAnimRelease(m_animData);
    if (m_transformAnimData)
        CharAnimRelease(m_transformAnimData);
    for (HHandle sound : {m_lipSyncSound, m_voiceSound})
        if (sound)
            AvSnd().close(sound);
    HandleCloseIfValid(m_shadow);
    AvCharStatusBarClose(&m_statusBar);
    AvItemViewDropHeld(AV_ITEM_HOLDER_CHAR, m_agentId);
}

// Takes over the caller's reference without adding one, and releases the one held before. The
// destructor releases the last.
void CChar::SetAnimData(CCharAnim* animData) {
    if (m_animData)
        CharAnimRelease(m_animData);
    m_animData = animData;
}

// Together with UpdateAllyHighlight this keeps one rule: the view holds one alert count exactly
// while both AV_CHAR_COMBAT and AV_CHAR_ALLY are set. Changing either bit elsewhere would
// unbalance the counter.
void CChar::SetCombatStance(bool on) {
    if (bool(m_charFlags & AV_CHAR_COMBAT) == on)
        return;
    // The early return has shown that the bit differs from the wanted state, so flipping it sets
    // the right value.
    m_charFlags ^= AV_CHAR_COMBAT;
    if (m_charFlags & AV_CHAR_ALLY) {
        if (on)
            AvManagerAlertAdd();
        else
            AvManagerAlertRelease();
    }
}

// On a game map the answer comes from the party lists, or from the minion test for characters that
// are neither player, henchman nor hero. On other maps players and henchmen become allies, while
// everyone else keeps the previous state.
void CChar::UpdateAllyHighlight() {
    const AvCharClient& client = AvCharGetClient();
    const bool was = (m_charFlags & AV_CHAR_ALLY) != 0;
    bool ally = was;
    uint32_t index;
    if (AvMapGetKind() == MISSION_MAP_GAME) {
        if (IsPlayer())
            ally = PartyCliFindPlayer(0, m_playerId, &index);
        else if (m_class.flags & AV_CLASS_HENCHMAN)
            ally = PartyCliFindHenchman(0, m_agentId, &index);
        else if (m_class.flags & AV_CLASS_HERO)
            ally = PartyCliFindHero(0, m_agentId, &index);
        else
            ally = client.isMinion(m_agentId);
    } else if (IsPlayer() || (m_class.flags & AV_CLASS_HENCHMAN)) {
        ally = true;
    }
    if (ally == was)
        return;
    m_charFlags ^= AV_CHAR_ALLY;
    // A change of side during combat moves the alert count at once, since SetCombatStance ignores
    // a stance that is already set and would not correct it.
    if (m_charFlags & AV_CHAR_COMBAT) {
        if (ally)
            AvManagerAlertAdd();
        else
            AvManagerAlertRelease();
    }
}

// Players get their guild tag added, others a dead form of the name while shown dead. A dead
// player therefore keeps the ordinary name. The guild is read from the live record, not from the
// visible copy.
const char16_t* CChar::GetDisplayName() {
    const AvCharClient& client = AvCharGetClient();
    const char16_t* name = client.getName(m_agentId);
    if (IsPlayer()) {
        const uint32_t guild = m_data ? m_data->guild : 0;
        const char16_t* tag = guild ? GuildCliGuildGetTag(guild) : nullptr;
        // The tag is left out for the own character alone, and only when the client asks for that.
        if (tag && !((m_charFlags & AV_CHAR_OWN) && client.ownNameWithoutTag())) {
            uint32_t text = AV_CHAR_TEXT_GUILD_NAME;
            if (AvMapGetKind() == MISSION_MAP_OUTPOST) {
                if (guild == GuildCliGetOwnGuildId())
                    text = AV_CHAR_TEXT_OWN_GUILD_NAME;
                else if (GuildCliGuildIsAllied(guild) && GuildCliGuildGetValue(guild) > 1)
                    text = AV_CHAR_TEXT_FLAGGED_GUILD_NAME;
            }
            const TextParam params[] = {TextParamText(10, name), TextParamText(7, tag),
                                        TEXT_PARAM_END};
            return TextEncodeIdParams(text, params);
        }
        return name;
    }
    if (IsShownDead()) {
        const TextParam params[] = {TextParamText(10, name), TEXT_PARAM_END};
        return TextEncodeIdParams(AV_CHAR_TEXT_DEAD_NAME, params);
    }
    return name;
}

// Picks a base colour by death and allegiance, then lets the map override it. Players in an
// outpost get party colours even when shown dead. On team colour maps a set team colour wins,
// dimmed for the dead, and light selects its lighter variant.
uint32_t CChar::GetDisplayColor(bool light) {
    uint32_t color = IsShownDead()                                ? 0xFFA0A0A0
                     : m_allegiance == AV_CHAR_ALLEGIANCE_ENEMY   ? 0xFFFF0000
                     : m_allegiance == AV_CHAR_ALLEGIANCE_NEUTRAL ? 0xFFA0FF00
                                                                  : 0xFF00FF00;
    if (IsPlayer() && AvMapGetKind() == MISSION_MAP_OUTPOST) {
        if (m_charFlags & AV_CHAR_OWN)
            return 0xFF40FF40;
        return AvCharGetClient().partySize(m_playerId) < 2 ? 0xFF9BBEFF : 0xFF6060FF;
    }
    if (!ITeamColorMap())
        return color;
    const uint32_t team = m_data ? m_data->teamColor : 0;
    if (team) {
        if (light)
            ConstColorGetTeamArgbLight(&color, team);
        else
            ConstColorGetTeamArgb(&color, team);
        return IsShownDead() ? IDimmed(color) : color;
    }
    // Reached only without a team colour of its own: with two or more teams such an enemy is shown
    // grey instead of red.
    if (MissionCliTeamGetCount() >= 2 && m_allegiance == AV_CHAR_ALLEGIANCE_ENEMY)
        return 0xFFA0A0A0;
    return color;
}

void CChar::GetSelectStyle(bool large, AvSelectStyle* style) {
    style->color =
        IWithAlpha(GetDisplayColor(false), large ? AV_CHAR_ALPHA_LARGE : AV_CHAR_ALPHA_SMALL);
    style->ringKind = ITeamColorMap() && m_allegiance == AV_CHAR_ALLEGIANCE_ENEMY ? 0 : 1;
}

void CChar::GetLabel(AvLabel* label, AvLabelExtra* extra) {
    const uint32_t light = GetDisplayColor(true);
    if (label)
        *label = {GetDisplayName(), 0, light, IWithAlpha(light, AV_CHAR_LABEL_ALPHA), 0};
    if (!extra)
        return;
    *extra = {};
    // Players in an outpost show their title under the name.
    const AvCharClient& client = AvCharGetClient();
    // Without a title the extra line stays as cleared above. The sex bit picks the word form of
    // the title.
    if (IsPlayer() && AvMapGetKind() == MISSION_MAP_OUTPOST && client.titleIndex(m_playerId))
        *extra = {client.titleText(m_playerId, (m_charFlags & AV_CHAR_SEX) ? 1 : 0), 0,
                  IDimmed(light), 0};
}

// Tests the ray against an upright cylinder. For a height of 10 a living character covers 2 to 8
// above its position, and a dead one 0 to 2, as it lies on the ground. A fully transparent
// character cannot be hit.
bool CChar::HitTest(const Coord3f& origin, const Coord3f& direction, float* distance) {
    if (!m_opacity)
        return false;
    const float h = Height();
    const float low = IsShownDead() ? 0 : AV_CHAR_HIT_LOW * h;
    const float high = IsShownDead() ? AV_CHAR_HIT_LOW * h : AV_CHAR_HIT_HIGH * h;
    // Up is -z.
    const AvCylinder cylinder = {m_position.x, m_position.y, Radius(), m_position.z - high,
                                 m_position.z - low};
    return AvRayHitsCylinder(cylinder, origin, direction, distance);
}

// A character passes either directly, as a player, henchman or one with a status model, or by its
// type and allegiance bits together. The exclusions that follow apply to both ways. For allegiance
// 3 the bit 0x8 admits it, 0x2000 refuses it when dead and 0x100000 when living.
bool CChar::MatchFilter(uint32_t mask, float* bias) {
    const uint32_t c = m_class.flags;
    *bias = 0;
    if (c & AV_CLASS_NEVER_MATCHES)
        return false;
    // Values above 6 would run past the seven-entry tables. They become 0, which has no bits, so
    // such a character can only match directly.
    const uint32_t a = m_allegiance <= 6 ? m_allegiance : 0;
    const bool direct = (mask & AV_MASK_PLAYERS && IsPlayer()) ||
                        (mask & AV_MASK_HENCHMEN && c & AV_CLASS_HENCHMAN) ||
                        (mask & AV_MASK_STATUS_MODEL && m_charFlags & AV_CHAR_STATUS_MODEL);
    if (!direct && (!(mask & AV_TYPE_CHAR) || !(mask & AV_CHAR_ALLEGIANCE_BITS[a]) || !a))
        return false;
    if (IsShownDead()) {
        // Even a direct match fails for a dead character whose class lacks this flag.
        if (!(c & AV_CLASS_DEAD_TARGETABLE))
            return false;
        if (a && mask & AV_CHAR_DEAD_EXCLUDE[a])
            return false;
        if (m_dataVisible.status & 0x4 && mask & AV_MASK_NO_STATUS4)
            return false;
        if (mask & AV_MASK_DEAD_BIAS)
            *bias = 1;
    } else if (a && mask & AV_CHAR_LIVE_EXCLUDE[a]) {
        return false;
    }
    if (mask & AV_MASK_NOT_MARKED && m_charFlags & AV_CHAR_MARKED)
        return false;
    // Sets the bias rather than adding to it, so a dead neutral matching both bias bits still gets
    // 1, not 2.
    if (mask & AV_MASK_NEUTRAL_BIAS && a == AV_CHAR_ALLEGIANCE_NEUTRAL)
        *bias = 1;
    return true;
}

void CChar::AdvanceVisibleStats(float seconds) {
    for (CharStat& s : m_dataVisible.stats)
        AvCharStatAdvance(&s, seconds);
}

// Changes the visible copy only, not the record. The stat must be 0 or 1 in the cap, maximum and
// rate effects, because it indexes the stats array directly.
void CChar::PlayDataEffect(const AvCharDataEffect& e) {
    CCharData& shown = m_dataVisible;
    switch (e.code) {
    case AV_CHAR_EFFECT_HEALTH:
        // A dead character's health bar does not move, so late damage or healing leaves it alone.
        if (!IsShownDead())
            IStatAddApplied(&shown.stats[AV_CHAR_STAT_HEALTH], e.applied);
        break;
    case AV_CHAR_EFFECT_LEVEL_UP: {
        shown.level = uint8_t(e.word);
        struct {
            AgentId agent;
            uint32_t level;
        } msg = {m_agentId, e.word};
        FrameBroadcast(AV_UI_MSG_CHAR_LEVEL, &msg, nullptr);
        break;
    }
    case AV_CHAR_EFFECT_STAT:
        if (e.flags & 0x1)
            break;
        // Energy still changes while the character is shown dead. Any other stat is treated as
        // health and does not.
        if (e.stat == AV_CHAR_STAT_ENERGY)
            IStatAddApplied(&shown.stats[AV_CHAR_STAT_ENERGY], e.applied);
        else if (!IsShownDead())
            IStatAddApplied(&shown.stats[AV_CHAR_STAT_HEALTH], e.applied);
        break;
    case AV_CHAR_EFFECT_STAT_CAP:
        shown.stats[e.stat].cap = e.amount;
        shown.stats[e.stat].capRate = e.applied;
        break;
    case AV_CHAR_EFFECT_STAT_MAX:
        // While shown dead the new maximum is taken directly, without rescaling the value, cap and
        // rates.
        AvCharStatSetMaximum(&shown.stats[e.stat], e.word, IsShownDead());
        // Outposts show full bars. This has to follow the call above, which may rescale the value.
        if (AvMapGetKind() == MISSION_MAP_OUTPOST && e.word)
            shown.stats[e.stat].value = 1;
        break;
    case AV_CHAR_EFFECT_STAT_RATE:
        shown.stats[e.stat].valueRate = e.amount;
        break;
    case AV_CHAR_EFFECT_ENERGY:
        IStatAddApplied(&shown.stats[AV_CHAR_STAT_ENERGY], e.amount);
        break;
    // Replaces the status word alone: the dead flag, ground alignment and held items stay as they
    // are, unlike in the next case.
    case AV_CHAR_EFFECT_STATUS_NOW:
        shown.status = e.word;
        break;
    case AV_CHAR_EFFECT_STATUS: {
        shown.status = e.word;
        const bool dead = (e.word & CHAR_STATUS_DEAD) != 0;
        // Must be worked out before the flag changes below. Otherwise every death would look old
        // and the held items would not be dropped.
        const bool newlyDead = dead && !IsShownDead();
        m_charFlags = dead ? m_charFlags | AV_CHAR_DEAD : m_charFlags & ~AV_CHAR_DEAD;
        SetGroundAligned(dead);
        if (newlyDead) // what it carried falls
            AvItemViewDropHeld(AV_ITEM_HOLDER_CHAR, m_agentId);
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(e.code);
    }
}

// ----- Module

void AvCharInitialize() {
    AvCharModuleState& m = IModule();
    ASSERT_MSG(!m.nullChar, "!s_material");
    // Comes before the null character, whose constructor already creates a status bar.
    AvCharStatusBarInitialize();
    m.nullChar = new CChar({0, AV_TYPE_CHAR, 0, 0, 0});
}

void AvCharShutdown() {
    // The list is emptied without AvCharRemoveDancer, which would destroy ghosts that are already
    // gone.
    AvCharModuleState& m = IModule();
    // The ghosts shut down first and freed the dancers with every other ghost.
    m.dancers.SetAlloc(0, 0);
    // Deleted before the status bar module shuts down, because the destructor closes the
    // character's bar.
    delete m.nullChar;
    m.nullChar = nullptr;
    AvCharStatusBarShutdown();
    AvCharDataFree();
}

CChar* AvCharGetNull() {
    return IModule().nullChar;
}

// Gives null when the agent has no view or its view is not a character.
CChar* AvCharFind(AgentId agent) {
    return dynamic_cast<CChar*>(ManagerFindAgentTyped(agent, AV_TYPE_CHAR));
}

void AvCharFlushCongested() {
    AvLog(2, "Sequence queue congestion");
    if (CChar* null = AvCharGetNull())
        null->FlushSequences();
    // The count is read again on each pass and every id is looked up afresh, so views that a flush
    // adds or removes are handled.
    for (uint32_t id = 0; id < AvManagerTableCount(); ++id)
        if (CChar* view = AvCharFind(id))
            view->FlushSequences();
}

void CChar::OnFocusChanged() {
    HandleCloseIfValid(m_shadow);
    // Cleared so that the destructor does not close the same handle again.
    m_shadow = nullptr;
}

// A character can have one dancer at a time, as the flag check enforces. The entry is appended and
// then swapped forward past larger ids: adding 5 to 3, 9 gives 3, 9, 5 and then 3, 5, 9.
void AvCharAddDancer(CChar* view, AvGhost* ghost) {
    ASSERT_MSG(!(view->m_charFlags & AV_CHAR_DANCER), "!(m_charFlags & AV_CHAR_DANCER)");
    TArray<AvCharDancer>& list = IModule().dancers;
    uint32_t at = list.Add({view->m_agentId, ghost});
    for (; at && list[at - 1].agent > view->m_agentId; --at)
        std::swap(list[at - 1], list[at]);
    view->m_charFlags |= AV_CHAR_DANCER;
}

void AvCharRemoveDancer(CChar* view) {
    // The flag is cleared even when no entry is found below, so a new dancer can be added
    // afterwards.
    view->m_charFlags &= ~uint32_t(AV_CHAR_DANCER);
    TArray<AvCharDancer>& list = IModule().dancers;
    const uint32_t count = list.Count();
    uint32_t at = 0;
    while (at < count && list[at].agent < view->m_agentId)
        ++at;
    if (at == count || list[at].agent != view->m_agentId)
        return;
    // Destroyed before the shift overwrites the entry's pointer. The call must not alter the
    // dancer list, as the position and count taken above are still used.
    AvGhostDestroy(list[at].ghost);
    // Closes the gap while keeping the order: removing 5 from 3, 5, 9 gives 3, 9, 9, and the
    // shrink then drops the last entry.
    for (; at + 1 < count; ++at)
        list[at] = list[at + 1];
    list.Shrink(count - 1);
}

uint32_t AvCharDancerCount() {
    return IModule().dancers.Count();
}
