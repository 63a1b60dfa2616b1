#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvSndRecorder.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvTestFixture.h"

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"

#include "Base/Rtl/File.h"
#include "Kv/AgentView/AvCharAnim.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvStreak.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

using IAgentView::ActionChar;
using IAgentView::CChar;
using IAgentView::CTrigger;

namespace {

// Used as a duration and as an attack speed, to check that a value which is not finite is refused
// or replaced.
constexpr float INF = std::numeric_limits<float>::infinity();

// The client callback reads the flags when it is asked, not when it is installed, so a test sets
// them before it makes the character concerned and puts them back to 0 before it makes an ordinary
// one.
struct TestClass {
    uint32_t flags = 0;
};
TestClass g_class;

// The entries are matched to the members by position, so their order must follow the declaration
// of AvCharClient. The lambdas capture nothing; the one thing a test can vary, the class flags,
// reaches them through g_class.
const AvCharClient s_client = {
    [](uint32_t, AvCharClass* out) {
        *out = {g_class.flags, AV_CHAR_LEVEL_NONE, 0, 0};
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

// Skills of these tests: activation time by skill id, the rest plain.
std::vector<std::pair<uint32_t, AvCharSkillInfo>> g_skills;
// Writes the output in both outcomes: an id not in g_skills gives zeros, no animation keys and
// false, so a caller that ignores the result still reads defined values.
bool TestSkill(uint32_t skill, AvCharSkillInfo* out) {
    // A linear search in which the first entry with the id wins; a later duplicate would never be
    // reached.
    for (const auto& s : g_skills)
        if (s.first == skill) {
            *out = s.second;
            return true;
        }
    *out = {0, 0, 0, {CHAR_ANIM_KEY_NONE, CHAR_ANIM_KEY_NONE}, {}, 0, 0};
    return false;
}
// Leaves both animation keys at none, so the view falls back to its own choice of sequence. A test
// that wants a skill's own sequence fills animKeys afterwards: index 0 is the one used by a skill
// attack, index 1 by an activation.
AvCharSkillInfo Skill(float activation, uint32_t type = 0, uint32_t flags = 0) {
    return {activation, type, flags, {CHAR_ANIM_KEY_NONE, CHAR_ANIM_KEY_NONE}, {}, 0, 0};
}

// Copies in order of arrival. The tests clear it before each action, so a size of 1 afterwards
// proves that the action sent exactly one timing message.
std::vector<AvCharSkillTimingMsg> g_timing;
// The animation report: {agent, sequence, animation} of each record, {agent, -, -} of an end.
struct AnimReport {
    // Tells a started animation from the end of a view. Both kinds share one vector, which keeps
    // their order relative to each other.
    uint32_t msg;
    AgentId agent;
    std::u16string sequence, animation;
};
std::vector<AnimReport> g_animReports;
// Deaths and resurrections go into one list, so that a single comparison checks which messages
// came, for whom and in which order.
std::vector<std::pair<uint32_t, AgentId>> g_deathMsgs; // {message, agent}
// The type behind param depends on the message id, so each branch casts to the type of its own
// message only. The contents are copied at once and no pointer is kept after the call. Every
// message, recorded or not, still goes on to the default procedure.
int TimingProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == AV_UI_MSG_CHAR_SKILL_TIMING)
        g_timing.push_back(*static_cast<const AvCharSkillTimingMsg*>(param));
    if (hdr->msgId == UI_MSG_ANIM_RECORD) {
        auto record = static_cast<const AvAnimRecordMsg*>(param);
        g_animReports.push_back({hdr->msgId, record->agent, record->sequence, record->animation});
    }
    // The end of a view carries just the agent id, so the two strings are stored empty.
    if (hdr->msgId == UI_MSG_ANIM_RECORD_END)
        g_animReports.push_back({hdr->msgId, *static_cast<const AgentId*>(param), {}, {}});
    if (hdr->msgId == AV_UI_MSG_CHAR_DEATH_DONE || hdr->msgId == AV_UI_MSG_CHAR_RESURRECTED)
        g_deathMsgs.push_back({hdr->msgId, *static_cast<const AgentId*>(param)});
    return FrameDefProc(hdr, param, result);
}

// A sequence of the model: the animation it plays in the unarmed variant.
struct Seq {
    // An index into s_charAnimInfo, not a sequence id; SeqIdOf turns it into the id the model is
    // searched for.
    uint32_t animation;
    float seconds;
    // Each event is an id and its time in seconds from the start at natural speed: {1, 0.25f} is
    // event 1 after a quarter of a second. Playing the sequence at scale 2 brings it at 0.125 s.
    std::vector<MdlSeqEvent> events;
};

// Two animations with the same key give the same id. The index is not checked, so it must lie
// within s_charAnimInfo.
uint32_t SeqIdOf(uint32_t animation) {
    return SeqVariantId(s_charAnimInfo[animation].key, CharAnimLetterIndex('u'));
}

// One expected or found trigger, with its delay counted from the present trigger clock instead of
// as an absolute time, so that expectations do not depend on how far the clock has run.
struct Pending {
    uint32_t code;
    float delay;
    // Delays come from subtracting clock times, so they are compared with a tolerance: 0.2 and
    // 0.20005 are equal, 0.2 and 0.2002 are not. The codes must match exactly.
    bool operator==(const Pending& o) const {
        return code == o.code && std::fabs(delay - o.delay) < 1e-4f;
    }
};
// Lets the test library print the lists when a comparison fails. It has to stay in the namespace
// of Pending to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Pending& p) {
    return os << "{" << p.code << ", " << p.delay << "}";
}

} // namespace

class AvCharAnimCtlTest : public AvTest {
protected:
    // The order counts: the client, the skill callback and the map are in place before
    // AvCharInitialize, and the map kind is set before AvMapInitialize. A test that changes the
    // map or mission later therefore calls AvMapInitialize again.
    void SetUp() override {
        AvTest::SetUp();
        TimeUseContextClock(); // the animation data's cache asks the time
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        // The 64-bit file time goes in as two halves: the cast keeps the low 32 bits and the shift
        // brings down the high 32. A fixed time makes every run start alike.
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        g_class = {};
        g_skills.clear();
        g_timing.clear();
        AvCharSetClient(&s_client);
        AvCharSetSkillProc(TestSkill);
        MissionCliTestReset();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        AvMapInitialize();
        AvTriggerReset();
        m_timingFrame = FrameCreate(0, 0, 0, TimingProc, nullptr, nullptr);
        // These are the ids that TimingProc handles. A new branch there needs its id in this list
        // as well.
        for (uint32_t id : {AV_UI_MSG_CHAR_SKILL_TIMING, AV_UI_MSG_CHAR_DEATH_DONE,
                            AV_UI_MSG_CHAR_RESURRECTED, UI_MSG_ANIM_RECORD, UI_MSG_ANIM_RECORD_END})
            FrameSubscribe(m_timingFrame, id);
        g_deathMsgs.clear();
        g_animReports.clear();
        AvCharInitialize();
    }
    // The report goes off first, because removing a view while it is on sends an end record. The
    // client and skill callbacks are taken away only after the character module is down, so they
    // can still be asked while views are being destroyed.
    void TearDown() override {
        AvSetAnimReport(false);
        AvManagerShutdown();
        AvGhostShutdown();
        AvCharShutdown();
        CharAnimShutdown();
        // Checked once the views are gone, so it catches a trigger that outlived its character.
        // Triggers that a test leaves on a living view do no harm here, as the view takes them
        // along.
        EXPECT_EQ(AvTriggerPendingCount(), 0u);
        AvCharSetSkillProc(nullptr);
        AvCharSetClient(nullptr);
        AvMapShutdown();
        MissionCliTestReset();
        AvTest::TearDown();
        TimeUseSystemClock();
    }
    // A managed character whose model has the sequences (and every idle, 1 s long).
    CChar* MakeChar(AgentId agent, std::vector<Seq> seqs = {}, uint32_t playerId = 0,
                    uint32_t status = 0, std::vector<AvStandInSequence> raw = {},
                    bool randomIdles = false) {
        // Puts the agent at (100, 100), so all characters of a test stand on one spot unless it
        // moves them; the spark test has to move its attacker to get a direction.
        MakeAgent(agent, 100, 100);
        // Written before the view exists, so that the view starts in this state: with 0x1000 it is
        // seated from the beginning instead of playing the change into the seat.
        if (status)
            AvCharDataGet(agent)->status = status;
        auto* view = new CChar({agent, AV_TYPE_CHAR, 0x1234, 1, playerId});
        HModel model = AvStandInCreate();
        AvStandInModel* m = AvStandInGet(model);
        // A radius of 20 and a height of 100. The spark test depends on both: it expects 10, half
        // the radius, and 45, which is 0.45 of the height.
        m->cylinders[1] = {20, 100, 0};
        // Gives each agent's model a file name of its own, for example charF for agent 5, so that
        // the models of two agents are not taken for the same file.
        m->fileName = u"char" + std::u16string(1, char16_t(u'A' + agent));
        // An idle that the test supplied itself keeps its own length and events; only the missing
        // ones among 0 to 7 are filled in. Without them a view would have nothing to play at
        // creation.
        for (uint32_t idle : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u})
            if (std::none_of(seqs.begin(), seqs.end(),
                             [&](const Seq& s) { return s.animation == idle; }))
                seqs.push_back({idle, 1, {}});
        for (const Seq& s : seqs)
            m->sequences.push_back({SeqIdOf(s.animation), s.seconds, s.events});
        // These are given by sequence id, for sequences that have no animation number in the
        // table, such as a skill's own or a random idle.
        m->sequences.insert(m->sequences.end(), raw.begin(), raw.end());
        // Sorting by id means that a sequence's index is not its place in the test's list. Tests
        // get the index from IndexOf for this reason.
        std::sort(
            m->sequences.begin(), m->sequences.end(),
            [](const AvStandInSequence& a, const AvStandInSequence& b) { return a.id < b.id; });
        view->SetModel(model);
        AvModel().close(model);
        // Done after the sequences are complete, and before the manager gets the view, so that the
        // first idle can be found when the view starts it.
        view->SetAnimData(CharAnimGet(view->m_model, randomIdles));
        // From here the manager owns the view. A test ends it with AvManagerRemove or leaves it to
        // the shutdown in TearDown, and must not delete it.
        AvManagerAdd(view);
        return view;
    }
    // Gives the position at the time of the call, so an index kept from before a change to the
    // model's sequences may be stale. A missing sequence gives SEQ_INDEX_UNDEFINED.
    static int32_t IndexOf(CChar* view, uint32_t animation) {
        const auto& seqs = AvStandInGet(view->m_model)->sequences;
        for (uint32_t i = 0; i < seqs.size(); ++i)
            if (seqs[i].id == SeqIdOf(animation))
                return int32_t(i);
        return SEQ_INDEX_UNDEFINED;
    }
    // Reads the view's list from its head and does not sort it, so the comparisons depend on order
    // too. The delay is what remains: a trigger set for 3 s reads 1 after the clock has moved by
    // 2.
    static std::vector<Pending> Triggers(CChar* view) {
        std::vector<Pending> out;
        for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
            out.push_back({t->m_type, float(t->m_node.fireTime - AvTriggerGetClock())});
        return out;
    }
    // The triggers of the codes, in list order.
    static std::vector<Pending> Triggers(CChar* view, std::set<uint32_t> codes) {
        std::vector<Pending> out;
        for (const Pending& p : Triggers(view))
            if (codes.count(p.code))
                out.push_back(p);
        return out;
    }
    // Takes the head again and again, which ends only because cancelling unlinks the trigger.
    // Tests use it to drop what creation scheduled; those that look at the pending bits also set
    // m_animFlags to 0 afterwards, so that they start from a known value.
    static void CancelAll(CChar* view) {
        while (CTrigger* t = view->m_triggerList.Head())
            AvTriggerCancel(t);
    }
    // The values are copied without a check against the size of the action's array, so p must not
    // be longer than that. The caller owns the result until it is passed to Play.
    static ActionChar* Action(uint32_t code, std::vector<uint32_t> p) {
        ActionChar* action = AvActionCharAlloc();
        action->code = code;
        std::copy(p.begin(), p.end(), action->p);
        return action;
    }
    // The queue frees the actions it releases; one it left alive is freed here.
    static void Play(CChar* view, void (CChar::*play)(ActionChar*), ActionChar* action) {
        // The action already exists when this is counted. If the played method releases it, the
        // count drops by one and nothing is left to do; if the count is the same, the action is
        // still alive and is freed here. This holds only as long as the method makes no action
        // that stays alive.
        const uint32_t live = AvActionCharLiveCount();
        view->m_actionQueue.LinkTail(action);
        (view->*play)(action);
        if (AvActionCharLiveCount() == live)
            AvActionCharFree(action);
    }

    // Made anew by each SetUp; its subscriptions are what brings the messages to TimingProc.
    FrameId m_timingFrame = 0;
};

TEST_F(AvCharAnimCtlTest, TriggerTableAndFlush) {
    // Flag bits of the pending codes, and the codes that fire when flushed.
    const uint32_t fires[] = {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 18, 19, 21};
    std::set<uint32_t> fireSet(std::begin(fires), std::end(fires));
    // Covers every code, not just the listed ones: count gives 1 or 0, so a code missing from the
    // set must have a fire value of 0.
    for (uint32_t code = 0; code < AV_CHAR_TRIGGER_CODES; ++code)
        EXPECT_EQ(s_charTriggerInfo[code].fire, fireSet.count(code)) << code;
    // From here on, the bits that mark a pending code in m_animFlags and the sequence events that
    // give rise to a code. The rest of the test checks how the first kind is set and cleared.
    EXPECT_EQ(s_charTriggerInfo[3].animFlags, 0x40u);
    EXPECT_EQ(s_charTriggerInfo[4].animFlags, 0x100u);
    EXPECT_EQ(s_charTriggerInfo[5].animFlags, 0x200u);
    EXPECT_EQ(s_charTriggerInfo[10].animFlags, 0x80u);
    EXPECT_EQ(s_charTriggerInfo[1].eventId, 19u);
    EXPECT_EQ(s_charTriggerInfo[6].eventId, 21u);
    EXPECT_EQ(s_charTriggerInfo[17].eventId, 18u);

    CChar* view = MakeChar(5);
    CancelAll(view);
    view->m_animFlags = 0;
    // Gives the flush a known start: had the idle variation fired, 2 would have turned into 6.
    view->PlayAnimation(2);
    view->m_charFlags |= AV_CHAR_HIT_FLASH;
    // All delays are 10 s and the clock never moves in this test, so whatever takes effect later
    // must come from the flush. The value after the code is handed to its handler; for an
    // animation end it is the animation that ended.
    view->AddTrigger(10, AV_CHAR_TRIGGER_FOOTSTEP, 0, 0);
    view->AddTrigger(10, AV_CHAR_TRIGGER_FOOTSTEP, 1, 0);
    view->AddTrigger(10, AV_CHAR_TRIGGER_IDLE_VARIATION, 0, 0);
    view->AddTrigger(10, AV_CHAR_TRIGGER_HIT_FLASH_END, 0, 0);
    view->AddTrigger(10, AV_CHAR_TRIGGER_ANIM_END, 4, 0);
    // 0xC0 joins the bit of the animation end, 0x40, with that of the footstep, 0x80.
    EXPECT_EQ(view->m_animFlags & 0xC0, 0xC0u);

    // One of two footsteps cancelled keeps the bit; the second clears it.
    view->CancelFirstTrigger(AV_CHAR_TRIGGER_FOOTSTEP);
    EXPECT_EQ(view->m_animFlags & 0x80, 0x80u);
    view->CancelFirstTrigger(AV_CHAR_TRIGGER_FOOTSTEP);
    EXPECT_EQ(view->m_animFlags & 0x80, 0u);

    // A trigger holding actions is not cancelled, and its code's bit stays.
    CTrigger* holding = view->AddTrigger(10, AV_CHAR_TRIGGER_FOOTSTEP, 0, 0);
    ActionChar* held = AvActionCharAlloc();
    // An action linked to a trigger is waiting for it. Cancelling the trigger would leave that
    // action without its moment, which is why the trigger is spared.
    holding->m_actions.Link(held);
    view->CancelTriggers(AV_CHAR_TRIGGER_FOOTSTEP);
    EXPECT_EQ(view->FindPendingTrigger(AV_CHAR_TRIGGER_FOOTSTEP), holding);
    EXPECT_EQ(view->m_animFlags & 0x80, 0x80u);
    // Freeing the action has to take it out of the trigger's list. Otherwise the next call would
    // spare the trigger again and the bit would stay.
    AvActionCharFree(held);
    view->CancelTriggers(AV_CHAR_TRIGGER_FOOTSTEP);
    EXPECT_EQ(view->m_animFlags & 0x80, 0u);

    view->FlushTriggers();
    // The idle variation was cancelled (2 would have become 6); the flash ended; the
    // animation end of 4 played 0, whose own end trigger waits for the render.
    EXPECT_EQ(view->m_animation, 0u);
    EXPECT_EQ(view->m_charFlags & AV_CHAR_HIT_FLASH, 0u);
    EXPECT_EQ(view->m_animFlags & 0x40, 0u);
    EXPECT_TRUE(Triggers(view).empty());
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
}

TEST_F(AvCharAnimCtlTest, FiringClearsTheFlagOnlyWithNoneOfTheCodeLeft) {
    CChar* view = MakeChar(5);
    CancelAll(view);
    view->m_animFlags = 0;
    view->AddTrigger(0.5f, AV_CHAR_TRIGGER_ANIM_END, 53, 0);
    view->AddTrigger(1.5f, AV_CHAR_TRIGGER_ANIM_END, 53, 0);
    // At 1.0 s the trigger for 0.5 s has fired and the one for 1.5 s is still waiting, so the
    // shared bit has to remain. The second step, to 2.0 s, fires the last one and clears it.
    AvTriggerUpdate(1.0f);
    EXPECT_EQ(view->m_animFlags & 0x40, 0x40u);
    AvTriggerUpdate(1.0f);
    EXPECT_EQ(view->m_animFlags & 0x40, 0u);

    // The null character's triggers come back to it too.
    CChar* null = AvCharGetNull();
    ASSERT_TRUE(null);
    null->m_charFlags |= AV_CHAR_HIT_FLASH;
    null->AddTrigger(0.5f, AV_CHAR_TRIGGER_HIT_FLASH_END, 0, 0);
    AvTriggerUpdate(0.6f);
    EXPECT_EQ(null->m_charFlags & AV_CHAR_HIT_FLASH, 0u);
}

TEST_F(AvCharAnimCtlTest, MovementTables) {
    // The limits are speeds of 150 and 315. Each is tested exactly and at the next float below:
    // 150 gives 24 and just under it 17; for a player 315 gives 30 and just under it 24.
    const float run = std::sqrt(22500.0f), sprint = std::sqrt(99225.0f);
    // The sine that belongs to a cosine of 0.9238, so that the velocity (200 × 0.9238, 200 × g)
    // has a length of 200 and only its direction is close to the limit.
    const float g = std::sqrt(1 - 0.9238f * 0.9238f);
    struct Case {
        float vx, vy;
        uint32_t status;
        bool player, combat;
        uint32_t expected;
        // With the default facing along +x, vx is the speed forward and vy the speed to the side:
        // (0, 200) gives 25 and (0, -200) gives 26.
        Coord2f facing = {1, 0};
    };
    const Case cases[] = {
        // The cosines at their limits exactly: not forward, not toward the side.
        {200, 0, 0, false, false, 28, {0.92388f, 0.382683f}},
        {200, 0, 0, false, true, 23, {0.92388f, 0.382683f}},
        {200, 0, 0, false, false, 26, {0.382683f, 0.92388f}},
        {200, 0, 0, false, false, 20, {-0.382683f, 0.92388f}},
        {200, 0, 0, false, false, 27, {0.92388f, -0.382683f}},
        {run, 0, 0, false, false, 24},
        {std::nextafter(run, 0.0f), 0, 0, false, false, 17},
        {200 * 0.9238f, 200 * g, 0, false, false, 27}, // just under the forward cosine
        {200 * 0.9239f, 200 * std::sqrt(1 - 0.9239f * 0.9239f), 0, false, false, 24},
        {200 * 0.7f, 200 * 0.7f, 0, false, false, 27},
        {200 * 0.7f, -200 * 0.7f, 0, false, false, 28},
        {0, 200, 0, false, false, 25},
        {0, -200, 0, false, false, 26},
        {-200 * 0.7f, 200 * 0.7f, 0, false, false, 19},
        {-200 * 0.7f, -200 * 0.7f, 0, false, false, 20},
        {-200, 0, 0, false, false, 18},
        {200, 0, 0, false, true, 21},
        {0, 200, 0, false, true, 25},
        {sprint, 0, 0, true, false, 30},
        {std::nextafter(sprint, 0.0f), 0, 0, true, false, 24},
        {sprint, 0, 0, false, false, 24},
        {0, -sprint, 0, true, false, 26},
        {200, 0, 0x8, true, false, 29},
        {-200, 0, 0x8, false, false, 18},
        {50, 0, 0, false, false, 17},
        {-50, 0, 0, false, false, 18},
    };
    CChar* view = MakeChar(5);
    CChar* player = MakeChar(6, {}, 77);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vx << ", " << c.vy << " status " << c.status
                                        << " player " << c.player << " combat " << c.combat);
        // The player id 77 is what makes the second view a player. At 315 it gives 30, while the
        // non-player at the same speed stays at 24.
        CChar* v = c.player ? player : view;
        // The two views are shared by all cases, so the four inputs of the choice are written anew
        // each time; one left out would carry over from the case before.
        v->m_facingDir = c.facing;
        v->m_velocity = {c.vx, c.vy, 0};
        v->m_dataVisible.status = c.status;
        v->SetCombatStance(c.combat);
        EXPECT_EQ(v->ChooseMoveAnimation(), c.expected);
    }
    // Standing: turning on the spot, or nothing.
    view->m_velocity = {0, 0, 0};
    EXPECT_EQ(view->ChooseMoveAnimation(), CHAR_ANIM_NONE);
    view->m_flags |= AV_FLAG_TURN_POSITIVE;
    EXPECT_EQ(view->ChooseMoveAnimation(), 31u);
    // The exclusive or flips both bits at once: the positive one, which was set, goes off and the
    // other one goes on.
    view->m_flags ^= AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER;
    EXPECT_EQ(view->ChooseMoveAnimation(), 32u);
    view->m_flags &= ~AV_FLAG_TURN_OTHER;
    // A speed that is not a number stands, logged.
    view->m_velocity = {std::nanf(""), 0, 0};
    // Empties the log first, so that the text found below can only come from the next call.
    m_log.Take();
    EXPECT_EQ(view->ChooseMoveAnimation(), CHAR_ANIM_NONE);
    EXPECT_NE(m_log.Take().find("speed not finite"), std::string::npos);
}

TEST_F(AvCharAnimCtlTest, IdleAndBaseChoice) {
    CChar* view = MakeChar(5);
    EXPECT_EQ(view->m_animation, 2u); // started at creation
    EXPECT_EQ(view->ChooseIdleAnimation(), 2u);
    view->m_dataVisible.status = 0x2000;
    EXPECT_EQ(view->ChooseIdleAnimation(), 1u);
    // 0x6000 is the previous 0x2000 together with 0x4000. The answer changes from 1 to 0, so the
    // bit 0x4000 takes precedence.
    view->m_dataVisible.status = 0x6000;
    EXPECT_EQ(view->ChooseIdleAnimation(), 0u);
    view->m_dataVisible.status = 0;
    view->SetCombatStance(true);
    std::set<uint32_t> seen;
    // The combat idle is drawn at random from 3 and 7, so one call proves nothing; 64 draws make
    // it practically certain that both turn up and show that nothing else does.
    for (int i = 0; i < 64; ++i)
        seen.insert(view->ChooseIdleAnimation());
    EXPECT_EQ(seen, (std::set<uint32_t>{3, 7}));
    view->m_velocity = {200, 0, 0};
    view->m_facingDir = {1, 0};
    EXPECT_EQ(view->ChooseBaseAnimation(), 21u);
    // The velocity and the combat stance are still set here. Both choices giving 61 shows that
    // death comes before either.
    view->m_charFlags |= AV_CHAR_DEAD;
    EXPECT_EQ(view->ChooseIdleAnimation(), 61u);
    EXPECT_EQ(view->ChooseBaseAnimation(), 61u);
}

// Only while the report is on: each animation the view starts, and the view's end.
TEST_F(AvCharAnimCtlTest, AnimationReportWhileOn) {
    CChar* view = MakeChar(5, {{17, 0.8f, {}}});
    view->PlayAnimation(17);
    // The first play came before the report was switched on and is not made up for later.
    EXPECT_TRUE(g_animReports.empty());
    AvSetAnimReport(true);
    view->PlayAnimation(17);
    ASSERT_EQ(g_animReports.size(), 1u);
    EXPECT_EQ(g_animReports[0].msg, UI_MSG_ANIM_RECORD);
    EXPECT_EQ(g_animReports[0].agent, 5u);
    // The record holds encoded text, not plain digits, so the expected strings go through the same
    // encoder: the animation number for one, the sequence id in decimal for the other.
    const TextParam anim[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"17"),
                              TEXT_PARAM_END};
    EXPECT_EQ(g_animReports[0].animation, std::u16string(TextEncodeIdParams(8, anim)));
    // Enough for the ten digits of the largest 32-bit number and the terminator.
    char16_t id[12];
    StrPrintf(id, 12, u"%u", SeqIdOf(17));
    const TextParam sequence[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, id),
                                  TEXT_PARAM_END};
    EXPECT_EQ(g_animReports[0].sequence, std::u16string(TextEncodeIdParams(8, sequence)));
    // Removal while the report is on sends the end record. The second character is removed with
    // the report off, and the count stays at 2.
    AvManagerRemove(view);
    ASSERT_EQ(g_animReports.size(), 2u);
    EXPECT_EQ(g_animReports[1].msg, UI_MSG_ANIM_RECORD_END);
    EXPECT_EQ(g_animReports[1].agent, 5u);
    AvSetAnimReport(false);
    CChar* other = MakeChar(6, {{17, 0.8f, {}}});
    other->PlayAnimation(17);
    AvManagerRemove(other);
    EXPECT_EQ(g_animReports.size(), 2u);
}

TEST_F(AvCharAnimCtlTest, SequenceStartRestartAndScale) {
    CChar* view =
        MakeChar(5, {{17, 0.8f, {{2, 0.2f}, {6, 0.6f}}}, {41, 2.0f, {}}, {42, 25.0f, {}}});
    view->m_charFlags |= AV_CHAR_ALLY; // footsteps on game maps
    CancelAll(view);
    AvStandInModel* model = AvStandInGet(view->m_model);

    view->PlayAnimation(17);
    EXPECT_EQ(view->m_animFlags & AV_CHAR_ANIM_MOVING, AV_CHAR_ANIM_MOVING);
    EXPECT_EQ(view->m_seqIndex, IndexOf(view, 17));
    EXPECT_FLOAT_EQ(view->m_seqLength, 0.8f);
    // A start sets two bits for ApplySequence to use up. AV_CHAR_SEQ_NEW asks for the sequence's
    // triggers to be made; the other asks for the model to be restarted. A walk that goes on sets
    // only the first.
    EXPECT_EQ(view->m_charFlags & 0x300000, 0x300000u);
    view->ApplySequence();
    EXPECT_EQ(view->m_charFlags & 0x300000, 0u);
    // Not drawn yet: play flags | 2. Walk's play flags lack 4: it may continue.
    EXPECT_EQ(model->sequenceIndex, uint32_t(IndexOf(view, 17)));
    EXPECT_EQ(model->playFlags, 2u);
    EXPECT_EQ(view->m_animFlags & AV_CHAR_ANIM_CONTINUE, AV_CHAR_ANIM_CONTINUE);
    // Events 2 and 6 of the walk become footsteps, code 10, at their own times, and the end, code
    // 3, comes at the full length of 0.8 s.
    EXPECT_EQ(Triggers(view), (std::vector<Pending>{{10, 0.2f}, {10, 0.6f}, {3, 0.8f}}));

    // The end of a walk keeps it going without a restart; its triggers are made anew.
    model->sequenceIndex = ~0u;
    // Fires both footsteps and the end at 0.8 s. The handler of the end plays the walk again,
    // which is why a new sequence is pending right after.
    AvTriggerUpdate(0.8f);
    EXPECT_EQ(view->m_charFlags & 0x300000, uint32_t(AV_CHAR_SEQ_NEW));
    view->m_flags |= AV_FLAG_POSED;
    view->ApplySequence();
    EXPECT_EQ(model->sequenceIndex, ~0u);
    EXPECT_EQ(Triggers(view), (std::vector<Pending>{{10, 0.2f}, {10, 0.6f}, {3, 0.8f}}));

    // A timed attack: scale = length / duration; the old triggers 3 and 10 go.
    view->PlayAnimationTimed(41, 0.5f);
    EXPECT_FLOAT_EQ(view->m_animScale, 4.0f);
    view->ApplySequence();
    EXPECT_EQ(model->playFlags, 4u);
    EXPECT_EQ(view->m_animFlags & AV_CHAR_ANIM_CONTINUE, 0u);
    EXPECT_EQ(Triggers(view), (std::vector<Pending>{{3, 0.5f}}));

    // Scale bounds: 50 holds; past it, zero or not a number: 1.
    struct {
        float duration, scale;
    } scales[] = {
        {0.5f, 50}, {std::nextafter(0.5f, 0.0f), 1}, {0, 1}, {-1, 1}, {std::nanf(""), 1}, {INF, 1},
        {50, 0.5f}};
    // The sequence lasts 25 s: 25 / 0.5 is 50 and is kept, the next float below 0.5 gives slightly
    // more than 50 and falls back to 1, and 25 / 50 is 0.5. An infinite duration would give 0,
    // which also becomes 1.
    for (const auto& s : scales) {
        view->StartSequence(SeqIdOf(42), IndexOf(view, 42), s.duration);
        EXPECT_FLOAT_EQ(view->m_animScale, s.scale) << s.duration;
    }
    // No sequence: length 1, scale 1.
    view->StartSequence(0, SEQ_INDEX_UNDEFINED, 0.25f);
    EXPECT_EQ(view->m_seqLength, 1.0f);
    EXPECT_EQ(view->m_animScale, 1.0f);
}

// OnAnimationEnd is called directly instead of through its trigger, so each row tests the table
// alone. The variations 4 to 7 return to the idle four below them: 6 ends in 2. Most other rows
// end in the base idle, or in 61 when the character is dead.
TEST_F(AvCharAnimCtlTest, AnimationEndTable) {
    struct Case {
        uint32_t ended;
        bool combat, dead;
        uint32_t expected; // CHAR_ANIM_NONE: unchanged
    };
    const Case cases[] = {
        {4, false, false, 0},
        {5, false, false, 1},
        {6, false, false, 2},
        {7, false, false, 3},
        {12, false, false, 2},
        {59, false, false, 2},
        {34, false, false, 2},
        {34, false, true, 61},
        {10, false, true, 61},
        {21, false, false, CHAR_ANIM_NONE},
        {61, false, true, CHAR_ANIM_NONE},
        {3, false, false, 2},
        {55, false, false, 2},
        {56, false, false, 57},
        {0, false, false, 0},
        {57, false, false, 57},
    };
    AgentId agent = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ended);
        // A new character for each row, because the stance, the dead flag and the playing
        // animation would otherwise pass from one row to the next.
        CChar* view = MakeChar(agent++, {{57, 1, {}}, {10, 1, {}}, {61, 1, {}}});
        view->SetCombatStance(c.combat);
        if (c.dead)
            view->m_charFlags |= AV_CHAR_DEAD;
        // Played first, because the result depends on what is playing and because an unchanged
        // animation is then recognised by still having this number.
        view->PlayAnimation(c.ended);
        view->OnAnimationEnd(c.ended);
        EXPECT_EQ(view->m_animation, c.expected == CHAR_ANIM_NONE ? c.ended : c.expected);
        AvManagerRemove(view);
    }
    // An attack's end enters the combat stance and plays the base animation.
    CChar* view = MakeChar(5, {{41, 1, {}}, {17, 1, {}}});
    view->PlayAnimation(41);
    view->OnAnimationEnd(41);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_COMBAT);
    // Entering the stance makes the base idle a random choice of 3 or 7, so both are accepted.
    EXPECT_TRUE(view->m_animation == 3 || view->m_animation == 7);
    EXPECT_EQ(Triggers(view, {1}), (std::vector<Pending>{{1, 4}}));
    // A walk's end keeps its sequence.
    view->m_velocity = {50, 0, 0};
    view->PlayAnimation(17);
    const int32_t index = view->m_seqIndex;
    view->OnAnimationEnd(17);
    EXPECT_EQ(view->m_animation, 17u);
    EXPECT_EQ(view->m_seqIndex, index);
    // 56 does not get up while something above 512 plays.
    view->PlayAnimation(61);
    view->OnAnimationEnd(56);
    EXPECT_EQ(view->m_animation, 61u);
}

TEST_F(AvCharAnimCtlTest, CombatStance) {
    CChar* view = MakeChar(5, {});
    view->m_charFlags |= AV_CHAR_ALLY;
    CancelAll(view);
    // The alert count belongs to the manager and not to the view, so the test compares with the
    // value before and not with a fixed number.
    const uint32_t alerts = AvManagerAlertCount();
    view->EnterCombat();
    EXPECT_EQ(view->m_animation, 3u);
    EXPECT_EQ(AvManagerAlertCount(), alerts + 1);
    AvTriggerUpdate(3);
    // Must replace the pending trigger instead of adding one. If the first were left, it would
    // fire after 1 more second and end the stance early.
    view->EnterCombat(); // the stance lasts 4 s from the last call
    EXPECT_EQ(Triggers(view, {1}), (std::vector<Pending>{{1, 4}}));
    // 3.9 s after the last call the stance still holds, though 6.9 s have gone by since the first;
    // 0.2 s later the 4 s are over.
    AvTriggerUpdate(3.9f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_COMBAT);
    AvTriggerUpdate(0.2f);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_COMBAT);
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_EQ(AvManagerAlertCount(), alerts);
    // Leaving by hand cancels the pending trigger.
    view->EnterCombat();
    view->LeaveCombat(false);
    EXPECT_TRUE(Triggers(view, {1}).empty());
}

TEST_F(AvCharAnimCtlTest, AttackTiming) {
    // The time of event 1, the moment of the blow, at natural speed.
    const float e1 = 0.25f;
    // Comes to 0.6. Half of it is a hit at 0.3 s, just 0.05 s after the event, and this is the
    // last interval at which the attack is fitted; the next larger float already has to wait.
    const float fitted = (e1 + 0.05f) * 2; // hit = e1 + 0.05 exactly
    struct Case {
        float interval;
        bool critical;
        bool waits;
    };
    const Case cases[] = {
        {fitted, false, false}, {std::nextafter(fitted, 10.0f), false, true},
        {1.0f, false, true},    {0.5f, false, false},
        {0.5f, true, false},    {1.0f, true, true},
    };
    AgentId agent = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " critical " << c.critical);
        CChar* view = MakeChar(agent++, {{41, 1.0f, {{1, e1}}}});
        CancelAll(view);
        const int32_t index = IndexOf(view, 41);
        float length = 0, hit = 0;
        uint8_t flags = 0;
        // The two numbers before the outputs are the streak classes of the main and the off hand.
        // Without a weapon the second one does not go into the flag byte.
        view->StartAttackTiming(41, SeqIdOf(41), index, c.critical, c.interval, 3, 4, &length, &hit,
                                &flags);
        // The blow falls at half the interval, or at 0.4 of it when critical: an interval of 1 s
        // hits at 0.5 s or 0.4 s.
        const float h = c.interval * (c.critical ? 0.4f : 0.5f);
        EXPECT_FLOAT_EQ(hit, h);
        std::vector<Pending> expected;
        // A waiting attack holds 35 for the whole interval and starts late enough for event 1 to
        // meet the hit: with 1 s, the hit is at 0.5 s and trigger 4 at 0.5 - 0.25 = 0.25 s. A
        // fitted one starts at once and is scaled: a critical one of 0.5 s hits at 0.2 s, so its
        // scale is 0.25 / 0.2 = 1.25.
        if (c.waits) {
            EXPECT_EQ(view->m_animation, 35u);
            EXPECT_EQ(length, c.interval);
            expected.push_back({4, h - e1});
        } else {
            EXPECT_EQ(view->m_animation, 41u);
            EXPECT_FLOAT_EQ(length, h / e1);
            EXPECT_FLOAT_EQ(view->m_animScale, e1 / h);
        }
        // Three moments lead up to the hit. For a hit at 0.5 s they are 0.4 s, 0.45 s and 0.5 s.
        expected.insert(expected.end(), {{18, h - 0.1f}, {8, h - 0.05f}, {6, h}});
        if (c.critical) { // no event 21: the end follows the hit, moved like it
            // For a critical interval of 1 s the end is first put at 0.4 + 0.3 = 0.7 s and then
            // moved by the wait of 0.15 s to 0.85 s. For a fitted one of 0.5 s, 0.35 s is
            // multiplied by 0.2 / 0.25 and becomes 0.28 s.
            const float end = h + 0.3f * c.interval;
            const float moved = c.waits ? end + (h - e1) : end * (h / e1);
            expected.insert(expected.end(), {{18, moved - 0.05f}, {7, moved}});
        }
        // Code 2 is asked for although no row expects it: without an event 19 in the sequence
        // there must be no release.
        EXPECT_EQ(Triggers(view, {2, 4, 6, 7, 8, 18}), expected);
        EXPECT_EQ(flags, 0u); // main weapon none: the flag byte stays
        if (c.waits) {
            // The start trigger plays the attack itself at its natural length.
            AvTriggerUpdate(h - e1 + 0.001f);
            EXPECT_EQ(view->m_animation, 41u);
            EXPECT_EQ(view->m_seqIndex, index);
            EXPECT_EQ(view->m_animScale, 1.0f);
        }
        AvManagerRemove(view);
    }
}

TEST_F(AvCharAnimCtlTest, DelayedAttackStartFollowsTheTransformation) {
    // The attack is given another animation's sequence (a skill's own): trigger 4 plays
    // it while the transformation is unchanged, and resolves 41 again after a change.
    for (bool transform : {false, true}) {
        SCOPED_TRACE(transform);
        // Different agents, because the first view is still in the manager when the second is
        // made.
        CChar* view =
            MakeChar(transform ? 6 : 5, {{41, 1.0f, {{1, 0.25f}}}, {42, 1.0f, {{1, 0.25f}}}});
        CancelAll(view);
        float length, hit;
        uint8_t flags = 0;
        // The hit is at 0.5 s and event 1 at 0.25 s, so the attack waits for 0.25 s. That leaves
        // time to change the transformation before trigger 4 fires.
        view->StartAttackTiming(41, SeqIdOf(42), IndexOf(view, 42), false, 1.0f, 0, 0, &length,
                                &hit, &flags);
        // The data comes from the same model, so both sequences exist either way. The index alone
        // shows whether the stored sequence was kept or 41 was looked up again.
        if (transform)
            view->m_transformAnimData = CharAnimGet(view->m_model, false);
        AvTriggerUpdate(0.26f);
        EXPECT_EQ(view->m_animation, 41u);
        EXPECT_EQ(view->m_seqIndex, IndexOf(view, transform ? 41 : 42));
    }
}

TEST_F(AvCharAnimCtlTest, AttackTimingOfBowsAndEvents) {
    // A bow (type 5): the off streak goes into the flag byte; the release at event 19 and
    // the end at event 21 are scaled with the fitted sequence.
    CChar* view = MakeChar(5, {{41, 1.0f, {{1, 0.4f}, {19, 0.6f}, {21, 0.8f}}}});
    CancelAll(view);
    view->m_weaponType[0] = 5;
    float length, hit;
    uint8_t flags = 0;
    // An interval of 0.7 s puts the hit at 0.35 s. Event 1 at 0.4 s is later than that, so the
    // attack is fitted and every later event is multiplied by 0.875: the release moves from 0.6 to
    // 0.525 s and the end from 0.8 to 0.7 s.
    view->StartAttackTiming(41, SeqIdOf(41), IndexOf(view, 41), false, 0.7f, 3, 4, &length, &hit,
                            &flags);
    EXPECT_EQ(flags, 4u);
    const float k = 0.35f / 0.4f;
    EXPECT_FLOAT_EQ(length, k);
    EXPECT_EQ(Triggers(view, {2, 6, 7, 8, 18}), (std::vector<Pending>{{18, 0.25f},
                                                                      {8, 0.3f},
                                                                      {6, 0.35f},
                                                                      {2, 0.6f * k},
                                                                      {18, 0.8f * k - 0.05f},
                                                                      {7, 0.8f * k}}));
}

TEST_F(AvCharAnimCtlTest, AttackActionChoosesAnimationAndStreaks) {
    CChar* view = MakeChar(
        5,
        {{41, 1, {{1, 0.1f}}}, {42, 1, {{1, 0.1f}}}, {43, 1, {{1, 0.1f}}}, {44, 1, {{1, 0.1f}}}});
    CChar* victim = MakeChar(6);
    // No attack speed yet: logged, nothing played, the victim still enters the stance.
    m_log.Take();
    // The action names the target first, the off hand third and the critical hit fourth. The
    // target is put into the stance even though the attacker cannot play anything.
    Play(view, &CChar::PlayAttack, Action(3, {6, 0, 0, 0}));
    EXPECT_NE(m_log.Take().find("attack without an attack speed"), std::string::npos);
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_TRUE(victim->m_charFlags & AV_CHAR_COMBAT);

    // With an interval of 0.2 s the hit falls at 0.1 s, which is where event 1 lies in all four
    // sequences. Every case is thus fitted at scale 1, and the chosen animation shows at once.
    view->SetAttackSpeed(0.2f, 1.0f);
    struct {
        // Critical comes before the other choices: with all three set the animation is 42, as with
        // critical alone. Off hand alone gives 43 and the cycle alone 44. The status bits from 16
        // upward affect only the flag byte.
        uint32_t off, critical, cycle, status;
        uint32_t animation;
        uint8_t flagByte;
    } cases[] = {
        {0, 0, 0, 0, 41, 0},          {1, 0, 0, 0, 43, 0},       {0, 1, 0, 0, 42, 0},
        {0, 0, 1, 0, 44, 0},          {1, 1, 1, 0, 42, 0},       {0, 0, 0, 6 << 16, 41, 13},
        {0, 0, 0, 15u << 16, 41, 12}, {0, 0, 0, 5 << 16, 41, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.animation);
        CancelAll(view);
        // The cycle bit lives in the view from one attack to the next, so each case sets or clears
        // it and does not inherit what the previous attack left.
        view->m_animFlags = c.cycle ? uint32_t(AV_CHAR_ANIM_ATTACK_CYCLE) : 0u;
        view->m_dataVisible.status = c.status;
        Play(view, &CChar::PlayAttack, Action(3, {6, 0, c.off, c.critical}));
        EXPECT_EQ(view->m_animation, c.animation);
        EXPECT_EQ(view->m_attackFlags, c.flagByte);
        // Critical: the interval × 1.25 and the hit at 0.4 of it.
        const float hit = c.critical ? 0.2f * 1.25f * 0.4f : 0.1f;
        EXPECT_EQ(Triggers(view, {6}), (std::vector<Pending>{{6, hit}}));
    }
    // Zero and non-finite speeds are refused.
    for (float bad : {0.0f, -1.0f, std::nanf(""), INF}) {
        // Each bad value is tried in both places. A call must be refused as a whole: if the second
        // one stored its valid half, the interval would become 1 and no longer be 0.2.
        view->SetAttackSpeed(bad, 1);
        view->SetAttackSpeed(1, bad);
    }
    EXPECT_EQ(view->m_attackInterval, 0.2f);
    EXPECT_EQ(view->m_attackModifier, 1.0f);
}

TEST_F(AvCharAnimCtlTest, SkillActivationTiming) {
    // A skill's own animation key, found in the unarmed variant.
    const uint32_t ownKey = 0x31000000;
    // Own sequences are looked up in the variant of the weapon held, so the key alone would not be
    // found in the model.
    const uint32_t ownId = SeqVariantId(ownKey, CharAnimLetterIndex('u'));
    CChar* view = MakeChar(5,
                           {{36, 1, {}},
                            {37, 1, {}},
                            {38, 1, {}},
                            {39, 1, {}},
                            {46, 1.0f, {{1, 0.3f}}},
                            {47, 1.0f, {{1, 0.2f}}},
                            {52, 1.0f, {{1, 0.45f}}},
                            {50, 2.0f, {{1, 0.3f}}},
                            {51, 2.0f, {{1, 0.3f}}},
                            {48, 2.0f, {}}},
                           0, 0, {{ownId, 0.5f, {{1, 0.1f}}}});
    AvCharSkillInfo own = Skill(1.0f);
    // Activation reads the second key. The attack test puts the same key into the first.
    own.animKeys[1] = ownKey;
    g_skills = {{1, Skill(0.05f)},
                {2, Skill(0.5f)},
                {3, Skill(1.0f)},
                {4, Skill(0.1f)},
                {5, Skill(2.0f)},
                {6, Skill(1.5f)},
                {7, Skill(1.0f, 22, 0x100)},
                {8, Skill(1.0f, 3, 0x100)},
                {9, own}};
    struct Case {
        uint32_t skill;
        // Both 0 and the caster's own id, 5, count as self and hold 36 or 38; 9 counts as another
        // and holds 37 or 39. No view exists for agent 9, so the choice does not need one.
        AgentId target;
        uint32_t animation; // playing afterwards
        // A held cast ends with event 1 of its sequence at the activation time. For 1 s and an
        // event at 0.3 s, the sequence starts at 0.7 s (code 5) and the release (code 6) comes at
        // 1 s.
        std::vector<Pending> triggers;
        float first;
    };
    const Case cases[] = {
        // Below 0.1 s: only the release.
        {1, 0, 2, {{6, 0.05f}}, 0.05f},
        // Quick cast: 52 fitted to the time at once (its event 1 is 0.05 s before it).
        {2, 5, 52, {{6, 0.5f}}, 0.5f},
        // 0.1 s exactly: no longer below the limit; 52 has no time to hold.
        {4, 5, 52, {{6, 0.1f}}, 0.1f},
        // 1 s on self: hold 36, 50 starts 0.3 s before the end.
        {3, 0, 36, {{5, 0.7f}, {6, 1.0f}}, 1.0f},
        {6, 9, 37, {{5, 1.2f}, {6, 1.5f}}, 1.5f},
        // 2 s, 48 without event 1: held the whole time.
        {5, 5, 36, {{5, 2.0f}, {6, 2.0f}}, 2.0f},
        // Skill flag 0x100: 46 for type 22, else 47; holds 38 on self, 39 on another.
        {7, 0, 38, {{5, 0.7f}, {6, 1.0f}}, 1.0f},
        {8, 9, 39, {{5, 0.8f}, {6, 1.0f}}, 1.0f},
        // The skill's own key: its event 1 at 0.1 s.
        {9, 0, 36, {{5, 0.9f}, {6, 1.0f}}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        CancelAll(view);
        // Back to the idle, so that a cast too short for an animation is recognised by 2 still
        // playing. What this start may schedule is then cancelled as well.
        view->PlayAnimation(2);
        CancelAll(view);
        g_timing.clear();
        Play(view, &CChar::PlaySkillActivation, Action(25, {c.target, c.skill}));
        EXPECT_EQ(view->m_skillId, c.skill);
        EXPECT_EQ(view->m_animation, c.animation);
        EXPECT_EQ(Triggers(view, {5, 6}), c.triggers);
        ASSERT_EQ(g_timing.size(), 1u);
        EXPECT_EQ(g_timing[0].agent, 5u);
        // For an activation both times of the message are the same, whereas a skill attack sends
        // the hit and the length.
        EXPECT_FLOAT_EQ(g_timing[0].time[0], c.first);
        EXPECT_FLOAT_EQ(g_timing[0].time[1], c.first);
    }
    // The 0.5 s cast plays 52 at 1.0 × 0.5 / 0.45 s.
    CancelAll(view);
    Play(view, &CChar::PlaySkillActivation, Action(25, {5, 2}));
    // A scale of 0.9 stretches event 1 from 0.45 s to 0.5 s, which is exactly the release.
    EXPECT_FLOAT_EQ(view->m_animScale, 0.45f / 0.5f);
    // The held cast starts its sequence at trigger 5, as cast 50 on self.
    CancelAll(view);
    Play(view, &CChar::PlaySkillActivation, Action(25, {0, 3}));
    // 0x200 is the pending bit of trigger 5. It must be gone once the trigger has fired, which the
    // end of this block checks.
    EXPECT_EQ(view->m_animFlags & (AV_CHAR_ANIM_CASTING | 0x200), AV_CHAR_ANIM_CASTING | 0x200u);
    AvTriggerUpdate(0.75f);
    EXPECT_EQ(view->m_animation, 50u);
    EXPECT_EQ(view->m_seqIndex, IndexOf(view, 50));
    EXPECT_EQ(view->m_animFlags & 0x200, 0u);
    // The skill's own key replaces the cast's sequence.
    CancelAll(view);
    Play(view, &CChar::PlaySkillActivation, Action(25, {0, 9}));
    AvTriggerUpdate(0.95f);
    // The animation number stays that of a cast on self; only the sequence played under it is the
    // skill's own.
    EXPECT_EQ(view->m_animation, 50u);
    EXPECT_EQ(view->m_seqId, ownId);
}

TEST_F(AvCharAnimCtlTest, KnockDownScaling) {
    CChar* view = MakeChar(5, {{56, 1.0f, {}}, {58, 1.0f, {}}, {61, 1.0f, {}}});
    struct {
        // The duration of the knock-down, the time given to falling (56), and the time given to
        // getting up (58).
        float time, a, b;
    } cases[] = {{3.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.5f}};
    // Both sequences last 1 s. With 3 s or exactly 2 s they fit at natural speed; with 1 s each
    // gets half, so the scale is 2 and the get-up starts at 0.5 s.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        CancelAll(view);
        view->PlayAnimation(2);
        view->PlayKnockDown(c.time);
        EXPECT_EQ(view->m_animation, 56u);
        EXPECT_TRUE(view->m_animFlags & AV_CHAR_ANIM_KNOCKED_DOWN);
        EXPECT_FLOAT_EQ(view->m_animScale, 1.0f / c.a);
        // The get-up is placed so that it finishes when the time is over: 3 s less 1 s gives
        // trigger 19 at 2 s, and the character lies still in between.
        EXPECT_EQ(Triggers(view, {19}), (std::vector<Pending>{{19, c.time - c.b}}));
        // At its trigger 58 plays for b.
        AvTriggerUpdate(c.time - c.b + 0.001f);
        EXPECT_EQ(view->m_animation, 58u);
        EXPECT_FLOAT_EQ(view->m_animScale, 1.0f / c.b);
    }
    // Knocked down again while down: the get-up moves, 56 is not replayed.
    CancelAll(view);
    view->PlayAnimation(2);
    view->PlayKnockDown(3);
    AvTriggerUpdate(0.5f);
    view->PlayKnockDown(3);
    // The new time counts from the second call: 3 - 1 gives 2 s, not the 1.5 s that were left of
    // the first. There is still only one get-up pending.
    EXPECT_EQ(Triggers(view, {19}), (std::vector<Pending>{{19, 2}}));
    // Nothing interrupts death.
    CancelAll(view);
    view->PlayAnimation(61);
    view->PlayKnockDown(3);
    EXPECT_EQ(view->m_animation, 61u);
}

TEST_F(AvCharAnimCtlTest, KnockDownWithoutItsAnimations) {
    // 58 falls back to the idle's key; 56 finds nothing.
    CChar* view = MakeChar(5, {});
    CancelAll(view);
    view->PlayKnockDown(2);
    EXPECT_EQ(view->m_animation, 58u);
    EXPECT_EQ(view->m_seqIndex, IndexOf(view, 3));
    // With no fall to play, getting up takes the entire time: 1 s stretched over 2 s gives 0.5. It
    // starts at once, so no trigger 19 is needed.
    EXPECT_FLOAT_EQ(view->m_animScale, 0.5f);
    EXPECT_TRUE(Triggers(view, {19}).empty());
}

TEST_F(AvCharAnimCtlTest, ExplicitSequences) {
    CChar* view = MakeChar(5, {{61, 1, {}}});
    AvStandInModel* model = AvStandInGet(view->m_model);
    // Added directly to the model after the view was made, so the lookup has to ask the model
    // itself for the id.
    model->sequences.push_back({0xF0000001, 2, {}});
    EXPECT_FALSE(view->PlayExplicitSequence(0xF0000002, true, 0)); // unknown
    // The second argument decides which number stands for the sequence: true gives 60, which
    // EndExplicitSequence can end, and false gives 59, which it leaves alone.
    EXPECT_TRUE(view->PlayExplicitSequence(0xF0000001, true, 0));
    EXPECT_EQ(view->m_animation, 60u);
    EXPECT_EQ(view->m_seqId, 0xF0000001u);
    EXPECT_TRUE(view->PlayExplicitSequence(0xF0000001, false, 0)); // 768 does not block 768
    EXPECT_EQ(view->m_animation, 59u);
    view->EndExplicitSequence(); // only while 60 plays
    EXPECT_EQ(view->m_animation, 59u);
    view->PlayExplicitSequence(0xF0000001, true, 0);
    view->EndExplicitSequence();
    EXPECT_EQ(view->m_animation, 2u);
    view->PlayAnimation(61); // 1280
    // The priority of 61 is above that of an explicit sequence, so the call reports false and the
    // playing animation stays.
    EXPECT_FALSE(view->PlayExplicitSequence(0xF0000001, true, 0));
    EXPECT_EQ(view->m_animation, 61u);
}

TEST_F(AvCharAnimCtlTest, IdleVariations) {
    struct {
        uint32_t classFlags, playerId;
        // The bounds, in seconds, between which the delay of the next variation must lie:
        // different for a player, a class with random idles and everyone else.
        float low, high;
    } cases[] = {{0, 77, 5, 20}, {AV_CLASS_RANDOM_IDLES, 0, 60, 400}, {0, 0, 5, 15}};
    AgentId agent = 10;
    for (const auto& c : cases) {
        g_class.flags = c.classFlags;
        CChar* view = MakeChar(agent++, {}, c.playerId);
        // The delay is random, hence the repetition. The count of one inside the loop also shows
        // that scheduling again replaces the earlier trigger.
        for (int i = 0; i < 16; ++i) {
            view->ScheduleIdleVariation();
            const std::vector<Pending> t = Triggers(view, {9});
            ASSERT_EQ(t.size(), 1u);
            EXPECT_GE(t[0].delay, c.low);
            EXPECT_LE(t[0].delay, c.high);
        }
        AvManagerRemove(view);
    }
    g_class.flags = 0;
    CChar* view = MakeChar(5);
    // Idles 0, 1 and 2 each go to the number four higher. 3, the combat idle, has no variation
    // here and stays.
    for (auto step : {std::pair<uint32_t, uint32_t>{1, 5}, {2, 6}, {0, 4}, {3, 3}}) {
        view->PlayAnimation(step.first);
        view->PlayIdleVariation();
        EXPECT_EQ(view->m_animation, step.second) << step.first;
    }
    // Classes with random idles play one of them as 12 in place of 6.
    g_class.flags = AV_CLASS_RANDOM_IDLES;
    // The model has only one of the random idles, so the choice has to end on it whatever is
    // drawn. The last argument asks for animation data with random idles.
    CChar* random = MakeChar(20, {}, 0, 0, {{CHAR_ANIM_RANDOM_IDLES[2], 3, {}}}, true);
    random->PlayAnimation(2);
    random->PlayIdleVariation();
    EXPECT_EQ(random->m_animation, 12u);
    EXPECT_EQ(random->m_seqId, CHAR_ANIM_RANDOM_IDLES[2]);
    EXPECT_TRUE(random->m_animFlags & AV_CHAR_ANIM_EMOTE);
    g_class.flags = 0;
    // Not during a cut-scene.
    AvManagerSetMode(AV_MODE_SUSPENDED, true);
    CancelAll(view);
    view->PlayAnimation(2);
    view->PlayIdleVariation();
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_TRUE(Triggers(view, {9}).empty());
    AvManagerSetMode(AV_MODE_SUSPENDED, false);
}

TEST_F(AvCharAnimCtlTest, SeatedAndPostures) {
    // Set before the character is made, since the view picks its seated pose while it is being
    // created.
    AvCharDataGet(5)->poseIndex = 3;
    CChar* seated = MakeChar(5, {{16, 1, {}}}, 0, 0x1000);
    // Created before its model: the pose sequence was missing, 16 played.
    EXPECT_EQ(seated->m_animation, 16u);
    EXPECT_TRUE(seated->m_charFlags & AV_CHAR_SEATED);
    // With the sequence now present the same call finds the pose. The animation number remains 16;
    // only the sequence id tells the pose from the fallback.
    AvStandInGet(seated->m_model)->sequences.push_back({0x592F606E, 1, {}});
    seated->StartSeatedPose();
    EXPECT_EQ(seated->m_seqId, 0x592F606Eu);
    EXPECT_EQ(seated->m_animation, 16u);
    seated->PlayAnimation(2);
    seated->PlayPostureChange(0x1000, 0); // seated at creation: no 16
    EXPECT_EQ(seated->m_animation, 2u);

    // Not seated at creation, so leaving 0x1000 plays 16 here, unlike for the first character.
    CChar* view = MakeChar(6);
    // The steps come in pairs, into a status bit and out of it again. Each direction has its own
    // animation: 14 and 16 for 0x1000, 10 and 11 for 0x2000, 8 and 9 for 0x4000.
    struct {
        uint32_t from, to, animation;
    } steps[] = {{0, 0x1000, 14}, {0x1000, 0, 16}, {0, 0x2000, 10},
                 {0x2000, 0, 11}, {0, 0x4000, 8},  {0x4000, 0, 9}};
    for (const auto& s : steps) {
        view->PlayPostureChange(s.from, s.to);
        EXPECT_EQ(view->m_animation, s.animation) << s.from << " -> " << s.to;
    }
}

// The impact sound: the attacker's weapon sound class (or the streak's), the victim's
// armour, the strong flag, and priority for the marked attacker in stances 4, 7 and 8.
TEST_F(AvCharAnimCtlTest, HitReactionImpactSound) {
    // Installed before the sound module starts, so that its calls go to the recorder from the
    // first one on.
    av_test::SndRecorderInstall();
    AvSoundInitialize();
    CChar* attacker = MakeChar(5);
    CChar* victim = MakeChar(6);
    const struct {
        uint32_t flags, streak, soundClass, victimClassFlags, stance;
        bool marked;
        uint32_t file, playFlags;
        bool script;
    } cases[] = {
        {0, 0, 1, 0x1, 0, false, 79815, 0x1, false},
        {1, 0, 1, 0x1, 0, false, 79815, 0x1, true},
        {0, 0, 3, 0x4000, 0, false, 79008, 0x1, false},     // armour 0x200
        {0x80000, 6, 1, 0x1, 0, false, 111858, 0x1, false}, // class 8 from the streak
        {0, 0, 1, 0x1, 4, true, 79815, 0x2001, false},
        {0, 0, 1, 0x1, 8, true, 79815, 0x2001, false},
        {0, 0, 1, 0x1, 5, true, 79815, 0x1, false},
        {0, 0, 1, 0x1, 4, false, 79815, 0x1, false},
        {0x40000, 0, 1, 0x1, 0, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.victimClassFlags
                                        << " stance " << std::dec << c.stance);
        // The recorder collects over the whole test; without this the count of one play per case
        // would fail from the second case on.
        av_test::Snd().events.clear();
        attacker->m_weaponSoundClass = uint8_t(c.soundClass);
        attacker->m_stance = uint8_t(c.stance);
        attacker->m_charFlags = c.marked ? attacker->m_charFlags | AV_CHAR_MARKED
                                         : attacker->m_charFlags & ~uint32_t(AV_CHAR_MARKED);
        AvStandInGet(victim->m_model)->classFlags = c.victimClassFlags;
        // The added 0x10000 asks for no blend, which keeps the body's reaction out of a test about
        // sound. In the last case 0x40000 asks for silence.
        CChar::PlayHitReaction(5, 6, c.flags | 0x10000, c.streak);
        const std::vector<av_test::SndEvent> plays = av_test::Snd().Of('p');
        // With no play recorded there is nothing to index below, so the case ends here.
        if (!c.file) {
            EXPECT_TRUE(plays.empty());
            continue;
        }
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].file, c.file);
        EXPECT_EQ(plays[0].flags, c.playFlags);
        // The sound comes from the one who was hit, not from the attacker.
        EXPECT_EQ(plays[0].x, victim->m_position.x);
        EXPECT_EQ(!av_test::Snd().Of('s').empty(), c.script);
    }
    // The module is shut down while the recorder is still in place; only then are the normal sound
    // calls restored.
    AvSoundShutdown();
    AvSndSetCalls(nullptr);
}

TEST_F(AvCharAnimCtlTest, HitReactions) {
    CChar* attacker = MakeChar(5);
    CChar* victim = MakeChar(6, {{53, 1, {}}, {54, 1, {}}, {58, 1, {}}});
    // A reference to the model's own list, so later blends appear in it without asking again.
    auto& blends = AvStandInGet(victim->m_model)->blends;
    // With 0x40000 no impact sound is played, so the test does without the sound module.
    CChar::PlayHitReaction(5, 6, 0x40000, 0);
    ASSERT_EQ(blends.size(), 1u);
    EXPECT_EQ(blends[0].index, uint32_t(IndexOf(victim, 53)));
    EXPECT_FLOAT_EQ(blends[0].blend, 0.25f);
    EXPECT_FLOAT_EQ(blends[0].rampIn, 0.05f);
    EXPECT_FLOAT_EQ(blends[0].rampOut, 0.2f);
    EXPECT_FLOAT_EQ(blends[0].ratio, 0.5f);
    victim->m_dataVisible.status = 0x4000;
    CChar::PlayHitReaction(5, 6, 0x40001, 0);
    ASSERT_EQ(blends.size(), 2u);
    EXPECT_EQ(blends[1].index, uint32_t(IndexOf(victim, 54)));
    EXPECT_FLOAT_EQ(blends[1].blend, 0.4f);
    EXPECT_FLOAT_EQ(blends[1].rampIn, 0.1f);
    EXPECT_FLOAT_EQ(blends[1].rampOut, 0.3f);
    EXPECT_FLOAT_EQ(blends[1].ratio, 0.8f);
    // No blend: asked not to, knocked down, dead, or no victim view.
    CChar::PlayHitReaction(5, 6, 0x50000, 0);
    victim->PlayAnimation(58);
    CChar::PlayHitReaction(5, 6, 0x40000, 0);
    // Ends the knock-down, so that in the next step death alone can be what stops the blend.
    victim->PlayAnimation(2);
    victim->m_charFlags |= AV_CHAR_DEAD;
    CChar::PlayHitReaction(5, 6, 0x40000, 0);
    CChar::PlayHitReaction(5, 99, 0x40000, 0);
    EXPECT_EQ(blends.size(), 2u);
    (void)attacker;
}

TEST_F(AvCharAnimCtlTest, DeathAndResurrection) {
    CChar* view = MakeChar(5, {{62, 2, {}}, {61, 1, {}}, {34, 1, {}}});
    // Set by hand, so that its removal at death and its return with the death animation can both
    // be seen.
    view->m_animFlags |= AV_CHAR_ANIM_BUSY;
    view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].valueRate = 0.1f;
    // Called while the visible status still holds the old value; the test stores the new one
    // afterwards. Resurrection below keeps to the same order.
    view->ChangeDeadStatus(CHAR_STATUS_DEAD);
    view->m_dataVisible.status = CHAR_STATUS_DEAD;
    EXPECT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].value, 0.0f);
    EXPECT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].valueRate, 0.0f);
    EXPECT_EQ(view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY].value, 0.0f);
    EXPECT_EQ(view->m_animFlags & AV_CHAR_ANIM_BUSY, 0u);
    // Death has two steps: the status empties the bars and marks it as pending, and only
    // StartDeath shows the character as dead.
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_DEATH_PENDING);
    EXPECT_FALSE(view->IsShownDead());

    // Brings back a stance and its trigger, so that StartDeath has something to end and to flush.
    view->EnterCombat();
    view->StartDeath();
    EXPECT_TRUE(view->IsShownDead());
    EXPECT_FALSE(view->m_charFlags & (AV_CHAR_DEATH_PENDING | AV_CHAR_COMBAT));
    EXPECT_TRUE(view->m_flags & AV_FLAG_GROUND_ALIGNED);
    EXPECT_EQ(view->m_animation, 62u);
    EXPECT_TRUE(view->m_animFlags & AV_CHAR_ANIM_BUSY);
    EXPECT_TRUE(Triggers(view).empty()); // flushed

    view->ChangeDeadStatus(0);
    view->m_dataVisible.status = 0;
    EXPECT_FALSE(view->IsShownDead());
    EXPECT_FALSE(view->m_flags & AV_FLAG_GROUND_ALIGNED);
    EXPECT_EQ(view->m_animation, 34u);
    EXPECT_TRUE(view->m_animFlags & AV_CHAR_ANIM_BUSY);
}

// Dying drops a non-player's weapons; coming back takes what the character client reports
// (an item the item client does not know is left out). Players keep theirs.
TEST_F(AvCharAnimCtlTest, ResurrectedNonPlayersTakeTheirWeaponsBack) {
    ItemCliTestReset();
    ItemCliTestAdd(40, 2, 1);
    // Reports 40 for slot 0 and 41 for slot 1. Only 40 was added to the item client, so slot 1
    // stays empty.
    AvCharSetEquipItemProc([](AgentId, uint32_t slot) { return 40 + slot; });
    for (const uint32_t playerId : {0u, 7u}) {
        SCOPED_TRACE(playerId);
        CChar* view = MakeChar(playerId ? 6 : 5, {}, playerId);
        view->SetWeapons(playerId ? 33 : 0, 0);
        view->ChangeDeadStatus(CHAR_STATUS_DEAD);
        view->m_dataVisible.status = CHAR_STATUS_DEAD;
        EXPECT_EQ(view->m_weaponItem[0], playerId ? 33u : 0u);
        view->ChangeDeadStatus(0);
        view->m_dataVisible.status = 0;
        // The callback would answer 40 for the player as well; that 33 is still there shows that
        // it was not taken over.
        EXPECT_EQ(view->m_weaponItem[0], playerId ? 33u : 40u);
        EXPECT_EQ(view->m_weaponItem[1], 0u);
    }
    AvCharSetEquipItemProc(nullptr);
    ItemCliTestReset();
}

namespace {

// Stand-in models created from the archive file (handles are numbered from 1).
std::vector<AvStandInModel*> CreatedFrom(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    std::vector<AvStandInModel*> out;
    // Tries the handles from 1 to 511; one that is closed or was never given out yields null. A
    // test that made more models would have to raise the limit, since later ones would not be
    // counted.
    for (uintptr_t h = 1; h < 512; ++h)
        if (AvStandInModel* m = AvStandInGet(reinterpret_cast<HModel>(h)))
            if (m->file == path)
                out.push_back(m);
    return out;
}

struct StreakCall {
    uint32_t streakClass;
    float seconds;
};
// Global because the streak callback captures nothing. SetUp does not clear it, so the test that
// uses it does.
std::vector<StreakCall> g_streaks;

} // namespace

TEST_F(AvCharAnimCtlTest, HitSparks) {
    CChar* victim = MakeChar(5);
    MakeChar(6);
    AvManagerSetFocusAgent(0, true);
    const AgentId attacker = 6;
    // The attacker stands at +x: the spark sits half the radius toward it, 0.45 of the
    // height up.
    SetPosition(6, 300, 100);
    // Lets the views take over the new position before the spark asks for the direction.
    AvManagerUpdate(0.01f);
    CChar::PlayHitReaction(attacker, 5, 0x40000, 0);
    CChar::PlayHitReaction(attacker, 5, 0x40001, 0);
    ASSERT_EQ(CreatedFrom(9172).size(), 1u);
    ASSERT_EQ(CreatedFrom(80843).size(), 1u);
    const AvStandInModel* spark = CreatedFrom(9172)[0];
    // Half of the radius 20 is 10. Up is toward smaller z, so 0.45 of the height 100 is subtracted
    // from the ground.
    EXPECT_FLOAT_EQ(spark->position.x, victim->m_position.x + 10);
    EXPECT_FLOAT_EQ(spark->position.y, victim->m_position.y);
    EXPECT_FLOAT_EQ(spark->position.z, victim->m_groundZ - 45);
    EXPECT_EQ(spark->createFlags, 2u);
    // A marked victim gets a different spark file, and its model is made with flags 10, which is
    // the usual 2 plus 8.
    victim->SetMarked(true);
    victim->SpawnHitSpark(attacker, 1);
    ASSERT_EQ(CreatedFrom(284021).size(), 1u);
    EXPECT_EQ(CreatedFrom(284021)[0]->createFlags, 10u);
}

TEST_F(AvCharAnimCtlTest, SkillAttackAndGhosts) {
    const uint32_t ownId = SeqVariantId(0x31000000, CharAnimLetterIndex('u'));
    CChar* view = MakeChar(5, {{41, 1.0f, {{1, 0.3f}}}, {42, 1.0f, {{1, 0.3f}}}}, 77, 0,
                           {{ownId, 1.0f, {{1, 0.3f}}}});
    CChar* victim = MakeChar(6);
    // Interval and modifier are both needed: a skill without an activation time takes 0.4 × 1.5 =
    // 0.6 s, or 0.75 s when critical. Half of the first and 0.4 of the second both put the hit at
    // 0.3 s.
    view->SetAttackSpeed(0.4f, 1.5f);
    AvCharSkillInfo plain = Skill(0.75f, 3);
    plain.effectId = 100;
    AvCharSkillInfo own = Skill(0, 14);
    // The attack reads the first key. This skill otherwise equals the first one in the list, so a
    // difference in the sequence can come only from the key.
    own.animKeys[0] = 0x31000000;
    g_skills = {
        {1, Skill(0, 14)}, {2, plain}, {3, Skill(2.0f, 27)}, {4, Skill(1.0f, 27)}, {5, own}};
    struct Case {
        uint32_t skill, critical;
        uint32_t animation;
        float hit, length;
        std::vector<uint32_t> effects; // ghosts spawned
    };
    // Type 14 without activation time: the attack interval x modifier (x 1.25 critical).
    const float t = 0.4f * 1.5f, tc = t * 1.25f;
    const Case cases[] = {
        // Both hit at 0.3 s, event 1 of the sequence: played as it is, 1 s long.
        {1, 0, 45, t * 0.5f, 1.0f, {620}}, {1, 1, 45, tc * 0.4f, 1.0f, {620}},
        {2, 0, 2, 0.75f, 0.75f, {100}},    {3, 0, 2, 2.0f, 2.0f, {1588}},
        {4, 0, 2, 1.0f, 1.0f, {1587}},     {5, 0, 45, t * 0.5f, 1.0f, {620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        CancelAll(view);
        view->PlayAnimation(2);
        g_timing.clear();
        // Several cases spawn the same effect, and its earlier models may still be there. The
        // check therefore looks for one more than before and not for a total.
        std::vector<size_t> before;
        for (uint32_t e : c.effects)
            before.push_back(CreatedFrom(AvCharEffectFile(e)).size());
        // The action holds the target, a zero, the skill and the critical flag, in this order.
        Play(view, &CChar::PlaySkillAttack, Action(21, {6, 0, c.skill, c.critical}));
        EXPECT_EQ(view->m_skillId, c.skill);
        EXPECT_EQ(view->m_animation, c.animation);
        // 45 stands for the skill attack, but the sequence is borrowed from the normal attack 41,
        // or from 42 when critical, unless the skill brings its own.
        if (c.animation == 45) { // the attack's sequence, critical or not
            EXPECT_EQ(view->m_seqId, c.skill == 5 ? ownId : SeqIdOf(c.critical ? 42 : 41));
        }
        ASSERT_EQ(g_timing.size(), 1u);
        EXPECT_EQ(g_timing[0].word, c.skill);
        EXPECT_FLOAT_EQ(g_timing[0].time[0], c.hit);
        EXPECT_FLOAT_EQ(g_timing[0].time[1], c.length);
        for (size_t i = 0; i < c.effects.size(); ++i) {
            ASSERT_NE(AvCharEffectFile(c.effects[i]), 0u);
            EXPECT_EQ(CreatedFrom(AvCharEffectFile(c.effects[i])).size(), before[i] + 1)
                << c.effects[i];
        }
        EXPECT_TRUE(victim->m_charFlags & AV_CHAR_COMBAT);
    }

    // They are the character's own ghosts: model flags 8 for the marked agent, and they
    // wait for their file.
    const uint32_t file = AvCharEffectFile(100);
    // Counts just the models of this file that were made with flags 10, so the unmarked ones from
    // the cases above do not matter.
    auto marked = [&] {
        const std::vector<AvStandInModel*> made = CreatedFrom(file);
        return std::count_if(made.begin(), made.end(),
                             [](const AvStandInModel* m) { return m->createFlags == 10; });
    };
    view->m_charFlags |= AV_CHAR_MARKED;
    const auto before = marked();
    Play(view, &CChar::PlaySkillAttack, Action(21, {6, 0, 2, 0}));
    EXPECT_EQ(marked(), before + 1);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    // While the file is absent the ghost can only be queued. Once it is there, the update makes
    // it, still with the flags of the marked agent.
    AvStandInSetAbsent(path, true);
    Play(view, &CChar::PlaySkillAttack, Action(21, {6, 0, 2, 0}));
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    AvStandInSetAbsent(path, false);
    AvCharUpdatePendingGhosts();
    EXPECT_EQ(marked(), before + 2);
}

TEST_F(AvCharAnimCtlTest, WeaponStreaksAndTheHandObject) {
    AvCharSetStreakProc([](uint32_t cls, HModel, float seconds) {
        g_streaks.push_back({cls, seconds});
    });
    g_streaks.clear();
    CChar* view = MakeChar(5, {{41, 1.0f, {{1, 0.2f}, {19, 0.6f}}}});
    // The tests of streaks start from a posed and opaque view; the step with opacity 0 below shows
    // that a transparent one gets none.
    view->m_flags |= AV_FLAG_POSED;
    view->m_opacity = 255;
    CancelAll(view);
    float length, hit;
    uint8_t flags = 0;
    // Fitted: the streak runs for the hit time at once.
    view->StartAttackTiming(41, SeqIdOf(41), IndexOf(view, 41), false, 0.4f, 3, 4, &length, &hit,
                            &flags);
    ASSERT_EQ(g_streaks.size(), 1u);
    EXPECT_EQ(g_streaks[0].streakClass, 3u);
    EXPECT_FLOAT_EQ(g_streaks[0].seconds, 0.2f);
    // Waiting: the streak starts with the attack, for the time left until the release.
    CancelAll(view);
    view->StartAttackTiming(41, SeqIdOf(41), IndexOf(view, 41), false, 1.0f, 7, 4, &length, &hit,
                            &flags);
    EXPECT_EQ(g_streaks.size(), 1u);
    // The hit is at 0.5 s and event 1 at 0.2 s, so the attack begins at 0.3 s. The clock stands at
    // 0.31 s when the trigger fires, which leaves 0.19 s for the streak.
    AvTriggerUpdate(0.31f);
    ASSERT_EQ(g_streaks.size(), 2u);
    EXPECT_EQ(g_streaks[1].streakClass, 7u);
    EXPECT_NEAR(g_streaks[1].seconds, 0.19f, 1e-4f);
    // Not for a transparent view.
    CancelAll(view);
    view->m_opacity = 0;
    view->StartAttackTiming(41, SeqIdOf(41), IndexOf(view, 41), false, 0.4f, 3, 4, &length, &hit,
                            &flags);
    EXPECT_EQ(g_streaks.size(), 2u);
    AvCharSetStreakProc(nullptr);

    // A bow's release attaches the object in hand (kind 0) at event 19.
    CancelAll(view);
    view->m_weaponType[0] = 5;
    view->StartAttackTiming(41, SeqIdOf(41), IndexOf(view, 41), false, 0.4f, 0, 0, &length, &hit,
                            &flags);
    // At scale 1 event 19 stays at 0.6 s: at 0.59 s the hand is still empty, and at 0.61 s the
    // object is there.
    AvTriggerUpdate(0.59f);
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
    AvTriggerUpdate(0.02f);
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    EXPECT_EQ(view->LinkObjects()[0]->kind, 0u);
    EXPECT_EQ(CreatedFrom(8502).size(), 1u);
}

// Held weapons streak on their composite slot's link models (slot 1 too for type 32),
// each handle closed after; unarmed on (a duplicate of) the character's own model.
std::vector<uint32_t> g_slotAsks;
// Keeps only the handle values for counting. The models behind them are closed again by the time
// the test looks.
std::vector<HModel> g_streakModels;
TEST_F(AvCharAnimCtlTest, WeaponStreaksOnTheSlotModels) {
    AvCharSetStreakProc([](uint32_t, HModel model, float) { g_streakModels.push_back(model); });
    // A copy of the calls in force with one entry replaced, so the others keep working. It is a
    // local, so the calls are put back before the test ends.
    AvCharCompositeCalls calls = AvCharComposite();
    calls.getSlotModel = [](HHandle, uint32_t slot, uint32_t which) -> HModel {
        // Packs both arguments into one number: 0 is slot 0 and 10 is slot 1, each with which
        // equal to 0.
        g_slotAsks.push_back(slot * 10 + which);
        // Every answer is a new open model that the caller has to close. The live count after each
        // case would show one that was forgotten.
        return AvStandInCreate();
    };
    AvCharSetCompositeCalls(&calls);
    CChar* view = MakeChar(5);
    view->m_flags |= AV_FLAG_POSED;
    view->m_composite = reinterpret_cast<HHandle>(uintptr_t(0x77)); // only passed along
    const uint32_t live = AvStandInLiveCount();
    const struct {
        uint32_t type;
        std::vector<uint32_t> asks;
    } cases[] = {{2, {0}}, {32, {0, 10}}, {AV_WEAPON_NONE, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        g_slotAsks.clear();
        g_streakModels.clear();
        view->m_weaponType[0] = uint8_t(c.type);
        view->StartWeaponStreaks(3, 0.5f);
        EXPECT_EQ(g_slotAsks, c.asks);
        ASSERT_EQ(g_streakModels.size(), c.asks.empty() ? 1u : c.asks.size());
        EXPECT_EQ(AvStandInLiveCount(), live);
    }
    // The value is not a real handle, so it is removed before anything that tears the view down
    // could try to release it.
    view->m_composite = nullptr;
    AvCharSetCompositeCalls(nullptr);
    // Null puts back the default, which refuses the server's values out of the bounds.
    AvCharSetStreakProc(nullptr);
    view->m_weaponType[0] = AV_WEAPON_NONE;
    // STREAK_CLASSES itself is the first class out of range, paired with a valid time; the second
    // pair has a valid class and 60 s, which is too long. Each pair thus tests one bound.
    for (const auto& [streakClass, seconds] : {std::pair{STREAK_CLASSES, 0.5f}, {3u, 60.0f}}) {
        m_log.Take();
        view->StartWeaponStreaks(streakClass, seconds);
        EXPECT_NE(m_log.Take().find("Weapon streak"), std::string::npos) << streakClass;
    }
    EXPECT_EQ(AvStandInLiveCount(), live);
}

TEST_F(AvCharAnimCtlTest, Footsteps) {
    // The marked agent splashes only on the splash surfaces: not in water.
    CChar* view = MakeChar(5);
    view->SetMarked(true);
    view->m_charFlags |= AV_CHAR_MARKED | AV_CHAR_UNDER_WATER;
    // Ghosts of other origin may be alive, so the test compares with the count before the steps.
    // Neither the step under water nor the one with deep water added may raise it.
    const uint32_t ghosts = AvGhostLiveCount();
    view->Footstep(0);
    view->m_charFlags |= AV_CHAR_DEEP_WATER;
    view->Footstep(1);
    EXPECT_EQ(AvGhostLiveCount(), ghosts);
}

TEST_F(AvCharAnimCtlTest, ResurrectedPlayersOfRegions3And19GetTheirObject) {
    for (uint32_t region : {3u, 19u, 4u}) {
        SCOPED_TRACE(region);
        uint32_t mission = MISSION_ID_NONE;
        // Takes the first mission of the region from the constant data and starts at 1. The second
        // condition ends the search as soon as one is found.
        for (uint32_t m = 1; m < CONST_MISSIONS && mission == MISSION_ID_NONE; ++m)
            if (ConstMissionGetClientData(m)->word[MISSION_WORD_REGION] == region)
                mission = m;
        ASSERT_NE(mission, MISSION_ID_NONE);
        MissionCliTestSetMission(mission);
        // The map was set up in SetUp for another mission, so it has to be initialised again to
        // take over this one.
        AvMapInitialize();
        // Gives 13, 29 and 14 for the players and 43, 59 and 44 for the others. All are distinct,
        // since the characters of earlier regions are still there.
        const AgentId agent = AgentId(10 + region);
        CChar* player = MakeChar(agent, {}, 77, CHAR_STATUS_DEAD);
        CChar* other = MakeChar(agent + 30, {}, 0, CHAR_STATUS_DEAD);
        for (CChar* view : {player, other}) {
            view->ChangeDeadStatus(0);
            // A player in region 3 or 19; region 4 and the non-player are the counter-examples.
            const bool expected = view == player && region != 4;
            ASSERT_EQ(view->LinkObjects().Count(), expected ? 1u : 0u);
            if (expected) {
                EXPECT_EQ(view->LinkObjects()[0]->kind, 2u);
            }
        }
    }
}

TEST_F(AvCharAnimCtlTest, DyingDetachesAndTheMarkedAgentIsAnnounced) {
    // The object in hand fades its particles for 0.5 s; the aura (kind 1) stays.
    AvStandInModel fading;
    // The template gives every model made from this file particles that live 0.5 s. A detached
    // object has to stay that long before it is removed.
    fading.emitterLife = 0.5f;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(8502, path);
    AvStandInSetFileTemplate(path, fading);
    CChar* view = MakeChar(5, {{62, 2, {}}, {34, 1, {}}});
    view->AttachObject(0, 0, 8502, 1, 1);
    view->AttachObject(1, 7, 9999, 1, 1);
    ASSERT_EQ(view->LinkObjects().Count(), 2u);
    view->m_charFlags |= AV_CHAR_MARKED;
    view->ChangeDeadStatus(CHAR_STATUS_DEAD);
    view->m_dataVisible.status = CHAR_STATUS_DEAD;
    ASSERT_EQ(view->LinkObjects().Count(), 2u);
    // Adding the two flags says that exactly one object is leaving without relying on the order of
    // the list. Which one it is becomes clear after the wait.
    EXPECT_EQ(view->LinkObjects()[0]->detaching + view->LinkObjects()[1]->detaching, 1u);
    AvTriggerUpdate(0.51f);
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    EXPECT_EQ(view->LinkObjects()[0]->kind, 1u);

    view->StartDeath();
    // Starting the death animation announces nothing yet; the message comes when 62 has ended, and
    // the one for resurrection comes with the change of status.
    EXPECT_TRUE(g_deathMsgs.empty());
    view->OnAnimationEnd(62);
    view->ChangeDeadStatus(0);
    EXPECT_EQ(g_deathMsgs, (std::vector<std::pair<uint32_t, AgentId>>{
                               {AV_UI_MSG_CHAR_DEATH_DONE, 5}, {AV_UI_MSG_CHAR_RESURRECTED, 5}}));
}

TEST_F(AvCharAnimCtlTest, FootstepTriggersForAlliesOnGameMapsAndTheOwnCharacterElsewhere) {
    MissionCliTestSetPlayerId(77);
    struct {
        // Steps depend on the map kind: on a game map the ally has them and the own character does
        // not, and in an outpost it is the other way round.
        uint32_t mapKind;
        bool ally, own;
        bool steps;
    } cases[] = {{MISSION_MAP_GAME, true, false, true},
                 {MISSION_MAP_GAME, false, true, false},
                 {MISSION_MAP_OUTPOST, false, true, true},
                 {MISSION_MAP_OUTPOST, true, false, false}};
    AgentId agent = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapKind << c.ally << c.own);
        MissionCliTestSetMap(c.mapKind);
        AvMapInitialize();
        CChar* view = MakeChar(agent++, {{17, 0.8f, {{2, 0.2f}, {6, 0.6f}}}}, c.own ? 77 : 0);
        // Removes both flags before setting those of the case, because creation may have set them
        // from the player id.
        view->m_charFlags = (view->m_charFlags & ~(AV_CHAR_ALLY | AV_CHAR_OWN)) |
                            (c.ally ? uint32_t(AV_CHAR_ALLY) : 0u) |
                            (c.own ? uint32_t(AV_CHAR_OWN) : 0u);
        CancelAll(view);
        view->PlayAnimation(17);
        // Footstep triggers are made here and not by PlayAnimation, so without this call every
        // case would count 0.
        view->ApplySequence();
        EXPECT_EQ(Triggers(view, {10}).size(), c.steps ? 2u : 0u);
        AvManagerRemove(view);
    }
}

TEST_F(AvCharAnimCtlTest, SwingSoundOfTheUnarmedModelOnceDrawn) {
    av_test::SndRecorderInstall();
    AvSoundInitialize();
    CChar* view = MakeChar(5);
    CancelAll(view);
    // Tells the recorder which file to return for this model and sound key; without an entry there
    // would be nothing to play.
    av_test::Snd().modelSounds[{view->m_model, 0x3282286F}] = {av_test::SndRecorder::Path(4321)};
    view->AddTrigger(0, AV_CHAR_TRIGGER_SWING_SOUND, 0, 0);
    AvTriggerUpdate(0.01f);
    EXPECT_TRUE(av_test::Snd().PlayedFiles().empty()); // not drawn yet
    view->m_flags |= AV_FLAG_POSED;
    // The first trigger was used up when it fired without a sound, so drawing the view later does
    // not bring that sound back. A new one is needed.
    view->AddTrigger(0, AV_CHAR_TRIGGER_SWING_SOUND, 0, 0);
    AvTriggerUpdate(0.01f);
    EXPECT_EQ(av_test::Snd().PlayedFiles(), std::vector<uint32_t>{4321});
    // A weapon in hand without its composite's slot model: no sound.
    view->m_weaponType[0] = 2;
    view->AddTrigger(0, AV_CHAR_TRIGGER_SWING_SOUND, 0, 0);
    AvTriggerUpdate(0.01f);
    // The total is still the one from before, so the third trigger played nothing.
    EXPECT_EQ(av_test::Snd().PlayedFiles().size(), 1u);
    AvSoundShutdown();
    AvSndSetCalls(nullptr);
}

// Picking up plays animation 33 unless one of priority 80 or more plays; its moment
// (trigger 16) comes at the current sequence's event 1 over the animation speed.
TEST_F(AvCharAnimCtlTest, PickUpMomentAtTheSequencesEvent) {
    CChar* view = MakeChar(5, {{33, 1.0f, {{1, 0.4f}}}, {62, 2.0f, {{1, 0.5f}}}});
    auto moments = [&] {
        std::vector<Pending> out;
        for (const Pending& p : Triggers(view))
            if (p.code == AV_CHAR_TRIGGER_PICK_UP_END)
                out.push_back(p);
        return out;
    };
    // Only queues the action; it takes effect in ProcessActions.
    AvCharAction13(5, 40);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 33u);
    EXPECT_EQ(moments(), (std::vector<Pending>{{AV_CHAR_TRIGGER_PICK_UP_END, 0.4f}}));
    CancelAll(view);
    // A length of 2 s played in 1 s doubles the speed, so event 1 moves from 0.5 to 0.25 s. The
    // pick-up keeps 62 and uses the event of that sequence.
    view->SetAnimation(62, SeqIdOf(62), IndexOf(view, 62), 1.0f); // played twice as fast
    AvCharAction13(5, 40);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, 62u);
    EXPECT_EQ(moments(), (std::vector<Pending>{{AV_CHAR_TRIGGER_PICK_UP_END, 0.25f}}));
}

// Stopping an attack cancels its pending moments and, while an attack animation plays,
// goes back to the base animation; an emote the model lacks plays the base animation too.
TEST_F(AvCharAnimCtlTest, AttackStopsAndMissingEmotesFallBackToTheBase) {
    CChar* view = MakeChar(5, {{41, 1.0f, {}}, {12, 1.0f, {}}});
    view->PlayAnimation(41);
    // The first five belong to an attack. The footstep, 10, is the control and must survive.
    for (uint32_t code : {2u, 6u, 7u, 8u, 18u, 10u})
        view->AddTrigger(5, code, 0, 0);
    AvCharAction2(5);
    view->ProcessActions();
    EXPECT_NE(view->m_animation, 41u);
    // Asking again gives the same answer only because the character is out of the stance; in
    // combat the idle would be 3 or 7 at random.
    EXPECT_EQ(view->m_animation, view->ChooseBaseAnimation());
    std::set<uint32_t> left;
    for (const Pending& p : Triggers(view))
        left.insert(p.code);
    EXPECT_EQ(left.count(10), 1u); // not the attack's
    for (uint32_t code : {2u, 6u, 7u, 8u, 18u})
        EXPECT_EQ(left.count(code), 0u) << code;

    // Starts from an animation other than the base, so that the fallback shows as a change.
    view->PlayAnimation(12);
    AvCharAction5(5, 0x12345678, 0, 0);
    view->ProcessActions();
    EXPECT_EQ(view->m_animation, view->ChooseBaseAnimation());
}
