/*
 * Keeps a data record for each agent (level, professions, status, stats) and brings its changes to
 * the agent's character view. A setter changes the record at once; if the agent has a view, the
 * change is then either copied to the view's visible data or queued as a data effect, so the view
 * can trail the record. Without a view, some setters send the UI message straight away. Level,
 * profession, status and stat bar queries prefer the visible data and fall back on the record.
 * AvCharUpdateData moves both sets of stats on by their rates.
 */
#include "Kv/AgentView/AvChar.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <new>

using IAgentView::CChar;
using IAgentView::CCharData;

namespace {

// The table is indexed by agent id, with null for an agent without a record; the records
// themselves lie in the pool.
struct AvCharDataState {
    TArray<CCharData*> table;
    CBlockPool pool;
};

AvCharDataState& IData() {
    static AvCharDataState state;
    return state;
}

struct AvCharAgentPair {
    AgentId agent;
    uint32_t a, b;
};
struct AvCharStatusMsg {
    AgentId agent;
    uint32_t flags, mask;
};

// The message lives on this stack frame, so a receiver must not keep the pointer after the
// broadcast returns.
void IBroadcast(uint32_t id, AgentId agent, uint32_t a, uint32_t b) {
    AvCharAgentPair msg = {agent, a, b};
    FrameBroadcast(id, &msg, nullptr);
}

void ILevelMsg(AgentId agent, uint32_t level) {
    struct {
        AgentId agent;
        uint32_t level;
    } msg = {agent, level};
    FrameBroadcast(AV_UI_MSG_CHAR_LEVEL, &msg, nullptr);
}

// Flags and mask are both cut to the bits the UI knows; the mask tells the receiver which of the
// flags to look at.
void IStatusMsg(AgentId agent, uint32_t flags, uint32_t mask) {
    AvCharStatusMsg msg = {agent, flags & AV_CHAR_STATUS_UI_MASK, mask & AV_CHAR_STATUS_UI_MASK};
    FrameBroadcast(AV_UI_MSG_CHAR_STATUS, &msg, nullptr);
}

// Stat numbers come from server messages: an unknown one is logged and ignored.
bool IStatKnown(uint32_t stat) {
    if (stat < AV_CHAR_STATS)
        return true;
    AvLog(2, "Unknown character stat %u", stat);
    return false;
}

// Asserts the range, where IStatKnown logs and lets the caller give up. A stat number from a
// message must pass IStatKnown before it gets here.
CharStat& IStat(CCharData* data, uint32_t stat) {
    ASSERT_MSG(stat < AV_CHAR_STATS, "stat < AV_CHAR_STATS");
    return data->stats[stat];
}

// The rate goes too, or the next AvCharStatAdvance would move the value off 0. Cap, cap rate and
// maximum stay.
void IZeroDeadStats(CCharData* data) {
    for (CharStat& s : data->stats)
        s.value = s.valueRate = 0;
}

// The record's stat change by the amount; the applied change.
float IChangeStat(CCharData* data, uint32_t stat, float amount) {
    CharStat& s = IStat(data, stat);
    float applied;
    // The change starts from the fraction as limited by the cap, not from the raw value: with
    // value 0.9, cap 0.6 and amount 0.1 the new value is 0.7.
    s.value = AvCharStatAdd(AvCharStatFraction(s), amount, &applied);
    return applied;
}

void ISetMaximum(CCharData* data, uint32_t stat, uint32_t maximum, bool direct) {
    AvCharStatSetMaximum(&IStat(data, stat), maximum, direct);
}

} // namespace

// ----- Stat arithmetic

float AvCharStatAdd(float a, float b, float* applied) {
    float r = a + b;
    // A fraction that is already negative may stay so but sinks no further: -0.2 with -0.1 stays
    // -0.2 and 0 is applied. From 0.3, a change of -0.5 ends at 0 with -0.3 applied.
    const float low = a < 0 ? a : 0;
    if (r > 1)
        r = 1;
    else if (r < low)
        r = low;
    if (applied)
        *applied = r - a;
    return r;
}

// The part of the bar to show: the smaller of value and cap, held within 0 to 1. The stored
// numbers may lie outside that range, so readers go through here.
float AvCharStatFraction(const CharStat& stat) {
    float f = stat.cap < stat.value ? stat.cap : stat.value;
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

void AvCharStatReset(CharStat* stat) {
    *stat = {0, 0, 1, 1, 0};
}

// Rates are fractions of the maximum per second: 0.5 at rate 0.02 is 0.54 after two seconds. With
// rate 0 the number is not touched, so it is not clamped either.
void AvCharStatAdvance(CharStat* stat, float seconds) {
    if (stat->valueRate != 0)
        stat->value = AvCharStatAdd(stat->value, stat->valueRate * seconds, nullptr);
    if (stat->capRate != 0)
        stat->cap = AvCharStatAdd(stat->cap, stat->capRate * seconds, nullptr);
}

void AvCharStatSetMaximum(CharStat* stat, uint32_t maximum, bool direct) {
    // A maximum of 0 resets the whole stat, rates and cap included, and keeps the division by the
    // new maximum below from meeting 0.
    if (!maximum) {
        AvCharStatReset(stat);
        return;
    }
    const uint32_t old = stat->maximum;
    // A first maximum, or a direct one, leaves the fractions as they are. Otherwise the points
    // gained or lost are the change in the maximum: 50 of 100 raised to 150 becomes 100 of 150.
    if (old && !direct) {
        const float o = float(old), m = float(maximum);
        auto rescale = [&](float* fraction, float* rate) {
            const float absolute = o * *fraction;
            float increase = m - o;
            // Stops a fraction above 1 from growing past the new maximum. Nothing holds the result
            // at 0: 50 of 100 lowered to 40 gives -10 points, fraction -0.25, and raising it to
            // 100 again brings the 50 back. The rate is scaled so that points per second stay
            // equal, 0.03 of 100 becoming 0.02 of 150.
            if (increase > 0 && increase > m - absolute)
                increase = m - absolute;
            *fraction = (absolute + increase) / m;
            *rate *= o / m;
        };
        rescale(&stat->value, &stat->valueRate);
        rescale(&stat->cap, &stat->capRate);
    }
    stat->maximum = maximum;
}

void AvCharDataReset(CCharData* data) {
    // The pose index outlives a reset; everything else returns to its start value.
    const uint8_t pose = data->poseIndex;
    *data = {};
    data->level = AV_CHAR_LEVEL_NONE;
    data->poseIndex = pose;
    for (CharStat& s : data->stats)
        AvCharStatReset(&s);
}

// ----- Records

CCharData* AvCharDataFind(AgentId agent) {
    AvCharDataState& d = IData();
    // Creates nothing, unlike AvCharDataGet, so queries can ask about an agent without growing the
    // table.
    return agent < d.table.Count() ? d.table[agent] : nullptr;
}

CCharData* AvCharDataGet(AgentId agent) {
    AvCharDataState& d = IData();
    // The table grows to the id: one past the agent layer's ids would take gigabytes (or
    // wrap to an empty table at the largest id).
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "AvCharDataGet (agent %u): agent id past its limit %u", agent,
               AGENT_ID_LIMIT);
        return nullptr;
    }
    if (agent >= d.table.Count()) {
        const uint32_t old = d.table.Count();
        d.table.SetCount(agent + 1);
        // Null is what marks an agent without a record, so each new entry is set to it.
        for (uint32_t i = old; i <= agent; ++i)
            d.table[i] = nullptr;
    }
    // A reference into the table, good only until the table next grows; the record it points to is
    // in the pool and is what callers get.
    CCharData*& slot = d.table[agent];
    if (!slot) {
        slot = new (d.pool.Alloc(sizeof(CCharData), "IAgentView::CCharData")) CCharData{};
        // AvCharDataReset carries the pose index over, so a new record needs one before the call.
        slot->poseIndex = 0;
        AvCharDataReset(slot);
    }
    return slot;
}

// Pointers from AvCharDataGet and AvCharDataFind must not be used after this.
void AvCharDataFree() {
    AvCharDataState& d = IData();
    d.table.Clear();
    d.pool.Clear();
}

// Makes a record if the agent has none yet.
void AvCharResetData(AgentId agent) {
    if (CCharData* data = AvCharDataGet(agent))
        AvCharDataReset(data);
}

void AvCharUpdateData(float seconds) {
    for (CCharData* data : IData().table)
        if (data)
            for (CharStat& s : data->stats)
                AvCharStatAdvance(&s, seconds);
    // The visible stats are advanced on their own, because queued effects let them differ from the
    // record's.
    for (uint32_t id = 0; id < AvManagerTableCount(); ++id)
        if (CChar* view = AvCharFind(id))
            view->AdvanceVisibleStats(seconds);
}

// ----- Data operations

void AvCharSetGuild(AgentId agent, uint32_t guild) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    // Compared after the cut to 16 bits, as it is stored; otherwise a wider number would count as
    // a change on each call.
    if (data->guild == uint16_t(guild))
        return;
    data->guild = uint16_t(guild);
    if (CChar* view = AvCharFind(agent))
        view->RefreshTeamColors();
}

void AvCharSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->primary = uint8_t(primary);
    data->secondary = uint8_t(secondary);
    if (CChar* view = AvCharFind(agent)) {
        view->m_dataVisible.primary = data->primary;
        view->m_dataVisible.secondary = data->secondary;
    }
    IBroadcast(AV_UI_MSG_CHAR_PROFESSIONS, agent, primary, secondary);
}

void AvCharSetLevel(AgentId agent, uint32_t level) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->level = uint8_t(level);
    if (CChar* view = AvCharFind(agent))
        view->m_dataVisible.level = uint8_t(level);
    ILevelMsg(agent, level);
}

// With a view, the visible level and the UI message are left to the queued effect, while
// AvCharSetLevel does both at once.
void AvCharLevelUp(AgentId agent, uint32_t level) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->level = uint8_t(level);
    if (AvCharFind(agent)) {
        AvCharDataEffect e = {AV_CHAR_EFFECT_LEVEL_UP};
        e.word = level;
        AvCharQueueDataEffect(agent, e);
        return;
    }
    ILevelMsg(agent, level);
}

void AvCharSetTeamColor(AgentId agent, uint32_t teamColor) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    if (data->teamColor == uint8_t(teamColor))
        return;
    data->teamColor = uint8_t(teamColor);
    if (CChar* view = AvCharFind(agent))
        view->RefreshTeamColors();
    else
        AvSelectRefreshAgent(agent);
}

void AvCharSetPoseIndex(AgentId agent, uint32_t poseIndex) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->poseIndex = uint8_t(poseIndex);
    if (CChar* view = AvCharFind(agent))
        view->m_dataVisible.poseIndex = uint8_t(poseIndex);
}

void AvCharDataSetStatus(AgentId agent, uint32_t flags, bool notify) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    data->status = flags;
    if (flags & CHAR_STATUS_DEAD)
        IZeroDeadStats(data);
    if (CChar* view = AvCharFind(agent)) {
        const bool dead = (flags & CHAR_STATUS_DEAD) != 0;
        // Taken before the flag below changes, so that held items drop only on the step from alive
        // to dead and not on a repeated dead status.
        const bool newlyDead = dead && !view->IsShownDead();
        view->m_charFlags =
            dead ? view->m_charFlags | AV_CHAR_DEAD : view->m_charFlags & ~AV_CHAR_DEAD;
        view->SetGroundAligned(dead);
        if (newlyDead) // what it carried falls
            AvItemViewDropHeld(AV_ITEM_HOLDER_CHAR, agent);
        // With a view, notify plays no part: the status goes on as an effect and the direct
        // message is skipped.
        AvCharDataEffect e = {AV_CHAR_EFFECT_STATUS_NOW};
        e.word = flags;
        AvCharQueueDataEffect(agent, e);
        return;
    }
    if (notify)
        IStatusMsg(agent, flags, AV_CHAR_STATUS_UI_MASK);
}

void AvCharDataChangeStatus(AgentId agent, uint32_t flags, bool notify) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    const uint32_t changed = data->status ^ flags;
    data->status = flags;
    // True only if the dead bit has just been switched on, so a repeated dead status does not zero
    // the stats again as AvCharDataSetStatus does.
    if (changed & flags & CHAR_STATUS_DEAD)
        IZeroDeadStats(data);
    if (AvCharFind(agent)) {
        AvCharDataEffect e = {AV_CHAR_EFFECT_STATUS};
        e.word = flags;
        AvCharQueueDataEffect(agent, e);
        return;
    }
    if (notify && (changed & AV_CHAR_STATUS_UI_MASK))
        IStatusMsg(agent, flags, changed);
}

void AvCharChangeHealth(AgentId agent, AgentId source, float amount, uint32_t value,
                        uint32_t flags) {
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    float applied = 0;
    // Flag 0x2 leaves the record's health alone; a view still gets the effect, with 0 as the
    // applied change.
    if (!(flags & 0x2))
        applied = IChangeStat(data, AV_CHAR_STAT_HEALTH, amount);
    if (AvCharFind(agent))
        AvCharQueueDataEffect(agent, {AV_CHAR_EFFECT_HEALTH, source, AV_CHAR_STAT_HEALTH, amount,
                                      applied, value, flags});
}

void AvCharChangeStat(AgentId agent, AgentId source, uint32_t stat, float amount, uint32_t value,
                      uint32_t flags) {
    if (!IStatKnown(stat))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    CChar* view = AvCharFind(agent);
    if (!view) {
        // Flag 0x1 holds the change back only when there is no view. With one, the record changes
        // regardless and the flags travel with the effect.
        if (!(flags & 0x1))
            IChangeStat(data, stat, amount);
        return;
    }
    const float applied = IChangeStat(data, stat, amount);
    AvCharQueueDataEffect(agent,
                          {AV_CHAR_EFFECT_STAT, source, stat, amount, applied, value, flags});
}

void AvCharSetStatCap(AgentId agent, uint32_t stat, float cap, float capRate) {
    if (!IStatKnown(stat))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    CharStat& s = IStat(data, stat);
    s.cap = cap;
    s.capRate = capRate;
    // Cap and cap rate travel in the places where a stat change puts its amount and applied
    // change.
    if (AvCharFind(agent))
        AvCharQueueDataEffect(agent, {AV_CHAR_EFFECT_STAT_CAP, 0, stat, cap, capRate, 0, 0});
}

void AvCharSetStatValue(AgentId agent, uint32_t stat, float value) {
    if (!IStatKnown(stat))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    // Stored unclamped, in the record and the visible copy alike, without an effect in between.
    IStat(data, stat).value = value;
    if (CChar* view = AvCharFind(agent))
        IStat(&view->m_dataVisible, stat).value = value;
}

void AvCharSetStatMaximum(AgentId agent, uint32_t stat, uint32_t maximum) {
    if (!IStatKnown(stat))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    CChar* view = AvCharFind(agent);
    if (!view) {
        ISetMaximum(data, stat, maximum, true);
        return;
    }
    // A dead agent's maximum is set directly: rescaling its 0 of 100 to 150 would give it 50
    // points, a third of the bar.
    ISetMaximum(data, stat, maximum, (data->status & CHAR_STATUS_DEAD) != 0);
    if (AvMapGetKind() == MISSION_MAP_OUTPOST && maximum)
        IStat(data, stat).value = 1;
    CharStat& shown = IStat(&view->m_dataVisible, stat);
    // A view that has no maximum yet gets it now instead of waiting for the effect; an existing
    // one changes only when the effect runs.
    if (!shown.maximum)
        shown.maximum = maximum;
    AvCharDataEffect e = {AV_CHAR_EFFECT_STAT_MAX, 0, stat};
    e.word = maximum;
    AvCharQueueDataEffect(agent, e);
}

void AvCharSetStatValueRate(AgentId agent, uint32_t stat, float rate) {
    if (!IStatKnown(stat))
        return;
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    IStat(data, stat).valueRate = rate;
    if (AvCharFind(agent))
        AvCharQueueDataEffect(agent, {AV_CHAR_EFFECT_STAT_RATE, 0, stat, rate, 0, 0, 0});
}

void AvCharChangeEnergy(AgentId agent, uint32_t stat, float amount) {
    ASSERT_MSG(stat == AV_CHAR_STAT_ENERGY, "stat == AV_CHAR_STAT_ENERGY");
    CCharData* data = AvCharDataGet(agent);
    if (!data)
        return;
    IChangeStat(data, stat, amount);
    if (AvCharFind(agent))
        AvCharQueueDataEffect(agent, {AV_CHAR_EFFECT_ENERGY, 0, stat, amount, 0, 0, 0});
}

// ----- Queries

uint32_t AvCharGetLevel(AgentId agent) {
    if (CChar* view = AvCharFind(agent))
        return view->m_dataVisible.level;
    const CCharData* data = AvCharDataFind(agent);
    return data ? data->level : AV_CHAR_LEVEL_NONE;
}

void AvCharGetProfessions(AgentId agent, uint32_t* primary, uint32_t* secondary) {
    *primary = *secondary = 0;
    if (CChar* view = AvCharFind(agent)) {
        *primary = view->m_dataVisible.primary;
        *secondary = view->m_dataVisible.secondary;
        // A class can bring its own profession, used when the visible primary is 0. Without a view
        // there is no class to ask, and the record's 0 stands.
        if (!*primary && (view->ClassRecord().flags & AV_CLASS_OWN_PROFESSION))
            *primary = view->ClassRecord().profession;
    } else if (const CCharData* data = AvCharDataFind(agent)) {
        *primary = data->primary;
        *secondary = data->secondary;
    }
}

uint32_t AvCharGetStatus(AgentId agent) {
    if (CChar* view = AvCharFind(agent))
        return view->m_dataVisible.status;
    const CCharData* data = AvCharDataFind(agent);
    return data ? data->status : 0;
}

bool AvCharHasData(AgentId agent) {
    if (AvCharFind(agent))
        return true;
    const CCharData* data = AvCharDataFind(agent);
    // A record whose status has all bits set counts as no data.
    return data && data->status != 0xFFFFFFFF;
}

uint32_t AvCharGetAllegiance(AgentId agent) {
    CChar* view = AvCharFind(agent);
    return view ? view->m_allegiance : AV_CHAR_ALLEGIANCE_NONE;
}

uint32_t AvCharGetPlayerId(AgentId agent) {
    CChar* view = AvCharFind(agent);
    return view ? view->m_playerId : 0;
}

uint32_t AvCharGetStatusValue(AgentId agent) {
    CChar* view = AvCharFind(agent);
    return view ? view->m_statusValue : 0;
}

// Read from the record even when there is a view.
uint32_t AvCharGetTeamColor(AgentId agent) {
    const CCharData* data = AvCharDataFind(agent);
    return data ? data->teamColor : 0;
}

void AvCharGetStatBar(AgentId agent, uint32_t stat, AvCharStatBar* bar) {
    ASSERT_MSG(stat < AV_CHAR_STATS, "stat < AV_CHAR_STATS");
    if (CChar* view = AvCharFind(agent)) {
        const CharStat& s = view->m_dataVisible.stats[stat];
        *bar = {AvCharStatFraction(s), s.maximum, s.valueRate, s.cap, view->m_dataVisible.status};
        // A view shown dead gets an empty, still bar, whatever its visible stats hold at that
        // moment.
        if (view->IsShownDead()) {
            bar->fraction = bar->valueRate = 0;
            bar->cap = 1;
        }
        return;
    }
    const CCharData* data = AvCharDataFind(agent);
    // An agent with neither view nor record gets a full bar with maximum 0.
    if (!data) {
        *bar = {1, 0, 0, 0, 0};
        return;
    }
    const CharStat& s = data->stats[stat];
    *bar = {AvCharStatFraction(s), s.maximum, s.valueRate, s.cap < 0 ? 0 : s.cap, data->status};
    if (data->status & CHAR_STATUS_DEAD)
        bar->fraction = bar->valueRate = 0;
}
