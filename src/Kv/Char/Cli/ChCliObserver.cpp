/*
 * Weighs the teams in play by how near their characters stand to a watched point and broadcasts
 * the teams in that order. All state sits in one CharObserver hung on the character context, which
 * is also the timer node. The focus setters store a focus and call ObserverRank at once.
 * ObserverRank re-arms the timer, and OnTimer calls it again when the time is up, so the cycle
 * runs until no focus can be resolved. ObserverClear stops the timer but keeps the object, and
 * ObserverDestroy frees it.
 */
#include "Kv/Char/Cli/ChCliObserver.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The limits are squared, so distances are compared without a square root: 1250 units become
// 1562500.
constexpr uint32_t CHAR_OBSERVER_NEAR_SQ = 1250 * 1250;
constexpr uint32_t CHAR_OBSERVER_MID_SQ = 2000 * 2000;
constexpr uint32_t CHAR_OBSERVER_FLAGS = 0x08 | 0x10 | 0x40;

struct IChObserverRank {
    float weight;
    uint32_t team;
};

// ranking is kept sorted by team except while an announcement is being made; order holds the
// tokens the broadcast points to.
class CharObserver : public CAgentTimer {
public:
    CharObserver() : CAgentTimer(0) {}
    void OnTimer() override;

    TArray<IChObserverRank> ranking{32};
    TArray<uint32_t> order{32};
    // Bit 0 means a re-rank is pending at dueMs.
    uint32_t timerBits = 0;
    uint32_t dueMs = 0;
    AgentId focusAgent = 0;
    uint32_t focusMarker = 0;
};

CAgentTimerQueue& IChObserverQueue() {
    return AgentContextGet()->world[WORLD_SYNC].timerQueue;
}

// Creates the observer on first use by placement new in MemAlloc memory, so it must be released by
// an explicit destructor call and MemFree, never by delete.
CharObserver* IChObserverGet() {
    CharCliContext* context = CharCliContextGet();
    if (!context->observer)
        context->observer = new (MemAlloc(sizeof(CharObserver), MEM_FLAG_ZERO)) CharObserver();
    return static_cast<CharObserver*>(context->observer);
}

void CharObserver::OnTimer() {
    const uint32_t currTime = IChObserverQueue().GetTime();
    // The signed difference survives the clock's wrap: time 5 against a due time of 0xFFFFFFFE
    // gives 7, which counts as due.
    if ((timerBits & 1) && int32_t(currTime - dueMs) >= 0) {
        // The pending bit and the link go first, because ObserverRank sets both again. If it finds
        // no focus, the timer simply stays off.
        timerBits &= ~1u;
        IChObserverQueue().Unlink(this);
        ObserverRank();
    } else if (!(timerBits & 1)) {
        // Nothing is pending, so the timer leaves the queue; one that fires early with the bit set
        // stays linked.
        IChObserverQueue().Unlink(this);
    }
    ASSERT_MSG(!IsLinked() || int32_t(GetTargetMs() - currTime) >= 0,
               "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

// Resolves the focus to a point: a valid agent wins, then a marker still present in its slot.
// False means there is nothing to measure from.
bool IChObserverFocus(const CharObserver* observer, float point[2]) {
    if (observer->focusAgent && AgentIsValid(observer->focusAgent)) {
        AgentGetPosition2d(point, observer->focusAgent);
        return true;
    }
    if (!observer->focusMarker)
        return false;
    const TArray<CharCliMarker>& markers = CharCliContextGet()->markers;
    if (observer->focusMarker >= markers.Count() || !markers[observer->focusMarker].markerId)
        return false;
    // Marker positions are stored as raw words, so the float bits are copied rather than
    // converted.
    std::memcpy(&point[0], &markers[observer->focusMarker].pos[0], 4);
    std::memcpy(&point[1], &markers[observer->focusMarker].pos[1], 4);
    return true;
}

// Binary search, valid only while ranking is sorted by team; null when the team has no entry.
IChObserverRank* IChObserverFindTeam(TArray<IChObserverRank>& ranking, uint32_t team) {
    auto* end = ranking.Ptr() + ranking.Count();
    auto* at = std::lower_bound(ranking.Ptr(), end, team,
                                [](const IChObserverRank& rank, uint32_t key) { return rank.team < key; });
    return at != end && at->team == team ? at : nullptr;
}

} // namespace

bool ObserverRank() {
    CharCliContext* context = CharCliContextGet();
    CharObserver* observer = IChObserverGet();
    TArray<IChObserverRank>& ranking = observer->ranking;
    ranking.Shrink(0);
    // First pass: one zero-weight entry for each team that has a player with a valid agent. Team
    // token 0 is left out.
    for (const CharCliPlayer& player : context->players) {
        if (!player.agentId || !AgentIsValid(player.agentId))
            continue;
        const uint32_t team = AgentGetTeamToken(player.agentId);
        if (!team || IChObserverFindTeam(ranking, team))
            continue;
        const uint32_t count = ranking.Count();
        ranking.SetCount(count + 1);
        uint32_t at = count;
        // Insertion keeps the team order that the next lookup needs: with 3 and 7 present, a new 5
        // moves 7 up and lands between them.
        while (at && ranking[at - 1].team > team) {
            ranking[at] = ranking[at - 1];
            --at;
        }
        ranking[at] = {0.0f, team};
    }
    float focus[2];
    if (!IChObserverFocus(observer, focus))
        return false;
    for (CharCliChar* character = context->characters.Head(); character;
         character = context->characters.Next(character)) {
        const bool player = (character->classWord & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
        if (!(character->m_flags & CHAR_OBSERVER_FLAGS) && !player)
            continue;
        const AgentId agent = character->m_agent;
        if (!AgentIsValid(agent))
            continue;
        // Characters of teams that got no entry in the first pass add no weight.
        IChObserverRank* rank = IChObserverFindTeam(ranking, AgentGetTeamToken(agent));
        if (!rank)
            continue;
        float position[2];
        AgentGetPosition2d(position, agent);
        const float dx = position[0] - focus[0], dy = position[1] - focus[1];
        const float distSq = dx * dx + dy * dy;
        // The watched agent or manual target counts 100, as much as a hundred near characters, so
        // its team normally leads.
        if (agent == observer->focusAgent || agent == AvGetManualTarget())
            rank->weight += 100.0f;
        else if (distSq <= float(CHAR_OBSERVER_NEAR_SQ))
            rank->weight += 1.0f;
        else if (distSq <= float(CHAR_OBSERVER_MID_SQ))
            rank->weight += 0.5f;
        else
            rank->weight += 0.25f;
    }
    // Highest weight first; equal weights keep the team order.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const IChObserverRank& a, const IChObserverRank& b) { return a.weight > b.weight; });
    observer->order.Shrink(0);
    for (const IChObserverRank& rank : ranking)
        observer->order.Add(rank.team);
    const CharCliObserverRankingMsg msg = {observer->order.Count(), observer->order.Ptr()};
    FrameBroadcast(UI_MSG_OBSERVER_RANKING, &msg, nullptr);
    // Back to team order, the order IChObserverFindTeam relies on.
    std::sort(ranking.begin(), ranking.end(),
              [](const IChObserverRank& a, const IChObserverRank& b) { return a.team < b.team; });
    observer->timerBits |= 1;
    observer->dueMs = IChObserverQueue().GetTime() + CHAR_OBSERVER_RANK_MS;
    IChObserverQueue().Schedule(observer, observer->dueMs);
    return true;
}

// Agent and marker exclude each other: setting one clears the other, and the ranking is redone at
// once instead of at the next timer.
void ObserverSetFocusAgent(AgentId agent) {
    CharObserver* observer = IChObserverGet();
    observer->focusAgent = agent;
    observer->focusMarker = 0;
    AvSetFocusAgent(agent, agent == CharCliPlayerGetAgent(MissionCliGetPlayerId()));
    ObserverRank();
}

void ObserverSetFocusMarker(uint32_t markerId) {
    CharObserver* observer = IChObserverGet();
    observer->focusAgent = 0;
    // Stored even if the lookup below fails; IChObserverFocus checks the slot again at each
    // ranking.
    observer->focusMarker = markerId;
    // The id comes from the server: an unknown marker leaves the views' focus alone.
    CharCliMarkerOut marker;
    if (CharCliGetMarker(markerId, &marker))
        AvSetFocusMarker(markerId, marker.pos);
    else
        LogMsg(LOG_ERROR, "ObserverSetFocusMarker (marker %u): no such marker", markerId);
    ObserverRank();
}

// Reads the context directly instead of through IChObserverGet, so that clearing does not create
// an observer.
void ObserverClear(CharCliContext* context) {
    auto* observer = static_cast<CharObserver*>(context->observer);
    if (!observer)
        return;
    if (observer->IsLinked())
        IChObserverQueue().Unlink(observer);
    observer->ranking.Clear();
    observer->order.Clear();
    observer->timerBits = 0;
    observer->dueMs = 0;
    observer->focusAgent = 0;
    observer->focusMarker = 0;
}

void ObserverDestroy(CharCliContext* context) {
    auto* observer = static_cast<CharObserver*>(context->observer);
    if (!observer)
        return;
    observer->~CharObserver();
    MemFree(observer);
    context->observer = nullptr;
}
