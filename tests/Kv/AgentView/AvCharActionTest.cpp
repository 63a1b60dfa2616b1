#include "Base/Rtl/Time.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvProj.h"
#include "Kv/AgentView/AvSndRecorder.h"
#include "Kv/AgentView/AvTestFixture.h"

#include "Kv/AgentView/AvCharAnim.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Base/Rtl/File.h"

#include <bit>
#include <limits>
#include <vector>

using IAgentView::ActionChar;
using IAgentView::CChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

// The messages of the queued effects, with up to three words.
struct ActMsg {
    uint32_t id;
    uint32_t w[3];
};
std::vector<ActMsg> g_actMsgs;
constexpr uint32_t kActMsgIds[] = {0x1000000B, 0x1000001F, 0x10000009, 0x1000000A,
                                   0x10000024, 0x10000026, 0x10000072};

int ActMsgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    for (uint32_t id : kActMsgIds)
        if (hdr->msgId == id) {
            const auto* w = static_cast<const uint32_t*>(param);
            g_actMsgs.push_back(
                {id, {w[0], w[1], id == 0x10000009 || id == 0x10000072 ? w[2] : 0}});
        }
    return FrameDefProc(hdr, param, result);
}

std::vector<ActMsg> ActMsgsOf(uint32_t id) {
    std::vector<ActMsg> out;
    for (const ActMsg& m : g_actMsgs)
        if (m.id == id)
            out.push_back(m);
    return out;
}

// Flat ground under every projectile.
bool ActionFlatProfile(const Coord2f& from, const Coord2f& to, TArray<Coord3f>* vertices) {
    vertices->Add({from.x, from.y, 0});
    vertices->Add({to.x, to.y, 0});
    return true;
}

uint32_t g_actCalls = 0;
void ActCountCall() {
    ++g_actCalls;
}

} // namespace

class AvCharActionTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        // Agent messages (the congestion's) are logged once the texts are decoded.
        TimeUseContextClock();
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        MissionCliTestReset();
        MissionCliTestResetMore();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        AvMapInitialize();
        av_test::SndRecorderInstall();
        m_msgFrame = FrameCreate(0, 0, 0, ActMsgProc, nullptr, nullptr);
        for (uint32_t id : kActMsgIds)
            FrameSubscribe(m_msgFrame, id);
        g_actMsgs.clear();
        g_actCalls = 0;
        AvProjSetProfileQuery(ActionFlatProfile);
        AvCharInitialize();
        AvCharActionReset();
        AvTriggerReset();
    }
    void TearDown() override {
        AvManagerShutdown();
        AvCharShutdown();
        CharAnimShutdown();
        AvTriggerShutdown();
        AvGhostShutdown();
        AvProjShutdown();
        AvProjSetProfileQuery(nullptr);
        EXPECT_EQ(AvActionCharLiveCount(), 0u);
        EXPECT_EQ(AvEffectCharLiveCount(), 0u);
        AvRecordPoolsShutdown();
        AvSndSetCalls(nullptr);
        AvMapShutdown();
        MissionCliTestReset();
        MissionCliTestResetMore();
        AvTest::TearDown();
        TimeUseSystemClock();
    }
    static CChar* MakeChar(AgentId agent, uint32_t allegiance = 1) {
        MakeAgent(agent, 100, 100);
        auto* view = new CChar({agent, AV_TYPE_CHAR, 0x1234, allegiance, 0});
        HModel model = AvStandInCreate();
        AvStandInGet(model)->cylinders[1] = {20, 100, 0};
        view->SetModel(model);
        AvModel().close(model);
        view->SetAnimData(CharAnimGet(view->m_model, false));
        AvManagerAdd(view);
        AvCharSetStatMaximum(agent, AV_CHAR_STAT_HEALTH, 100);
        return view;
    }
    static float Health(const CChar* view) {
        return view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].value;
    }
    // A trigger of the view far in the future, fired by hand.
    static CTrigger* HandTrigger(CChar* view, uint32_t code, uint32_t value1 = 0) {
        CTrigger* t = AvTriggerCreate(code, 1000, value1, nullptr, view->m_agentId);
        view->m_triggerList.LinkTail(t);
        return t;
    }
    static void FireByHand(CChar* view, CTrigger* t) {
        view->OnActionTrigger(t);
        AvTriggerCancel(t);
    }
    // Whether the animation control's triggers exist in this build.
    static bool TriggersBuilt(CChar* view) {
        CTrigger* t = view->AddTrigger(1000, 9, 0, 0);
        if (t)
            AvTriggerCancel(t);
        return t != nullptr;
    }
    static uint32_t Count(const TList<ActionChar>& list) {
        uint32_t n = 0;
        for (ActionChar* a = list.Head(); a; a = list.Next(a))
            ++n;
        return n;
    }

    FrameId m_msgFrame = 0;
};

// Damage before the attacker's follow-up plays at once; damage after it binds to it and
// plays when the held action is released at its trigger, not before.
TEST_F(AvCharActionTest, DamageBindsToTheFollowUpAndLandsAtItsTrigger) {
    CChar* attacker = MakeChar(1, 3);
    CChar* victim = MakeChar(2, 1);
    AvCharChangeHealth(2, 1, -0.125f, 0, 0);
    EXPECT_FLOAT_EQ(Health(victim), 0.875f);

    AvCharAction0(1);
    AvCharChangeHealth(2, 1, -0.25f, 7, 0);
    AvCharEffect19(2, 2.0f); // binds too: the damage is marked knocked down
    EXPECT_FLOAT_EQ(Health(victim), 0.875f);
    EXPECT_FLOAT_EQ(victim->m_data->stats[AV_CHAR_STAT_HEALTH].value, 0.625f);
    EffectChar* damage = victim->m_effectQueue.Head();
    ASSERT_NE(damage, nullptr);
    ActionChar* follow = attacker->m_actionQueue.Head();
    ASSERT_EQ(damage->action, follow);

    attacker->ProcessActions(); // held until the hit moment
    EXPECT_EQ(attacker->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(attacker->m_actionSidelineQueue.Head(), follow);
    EXPECT_TRUE(attacker->m_animFlags & 0x400);
    EXPECT_TRUE(attacker->m_charFlags & AV_CHAR_COMBAT || !TriggersBuilt(attacker));

    CTrigger* hit = HandTrigger(attacker, 8);
    CTrigger* end = HandTrigger(attacker, 7);
    hit->m_actions.LinkTail(follow);
    FireByHand(attacker, hit);
    EXPECT_FLOAT_EQ(Health(victim), 0.875f); // the blow lands at the release
    EXPECT_EQ(damage->q[5] & 0x30000u, 0x30000u);
    if (TriggersBuilt(attacker)) {
        EXPECT_EQ(end->m_value, 2u); // the attack's end knows the victim
    }

    CTrigger* release = HandTrigger(attacker, 6);
    release->m_actions.LinkTail(follow);
    FireByHand(attacker, release);
    EXPECT_FLOAT_EQ(Health(victim), 0.625f);
    EXPECT_FALSE(attacker->m_animFlags & 0x400);
    EXPECT_EQ(victim->m_effectQueue.Head(), nullptr);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
    AvTriggerCancel(end);
}

// Through the animation control's own triggers (once they exist): the bar drops when the
// release trigger fires.
// An item's effect on a character plays the ghost effect of that effect id on it: a ghost of
// the effect's model (at once, or once its file is in); an unknown effect and agents without a view
// show nothing.
TEST_F(AvCharActionTest, AnItemEffectPlaysTheGhostEffectOnTheCharacter) {
    CChar* view = MakeChar(1);
    auto ghosts = [] { return AvCharPendingGhostCount() + AvGhostLiveCount(); };
    const uint32_t before = ghosts();
    AvAgentItemEffect(CONST_EFFECTS + 1, 1);
    AvAgentItemEffect(5, 9);
    AvAgentItemEffect(5, 0);
    EXPECT_EQ(ghosts(), before);
    AvAgentItemEffect(5, 1);
    EXPECT_EQ(ghosts(), before + 1);
    view->FlushSequences();
}

TEST_F(AvCharActionTest, EndToEndTheBarDropsWhenTheBlowLands) {
    CChar* attacker = MakeChar(1, 3);
    CChar* victim = MakeChar(2, 1);
    if (!TriggersBuilt(attacker))
        GTEST_SKIP() << "the animation control's triggers are stubs in this build";
    attacker->SetAttackSpeed(1, 1);
    AvCharAction3(1, 2, 0);
    AvCharAction0(1);
    AvCharChangeHealth(2, 1, -0.5f, 0, 0);
    attacker->CheckActionQueue();
    EXPECT_FLOAT_EQ(Health(victim), 1);
    for (int i = 0; i < 40 && Health(victim) == 1; ++i)
        AvTriggerUpdate(0.025f);
    EXPECT_FLOAT_EQ(Health(victim), 0.5f);
    EXPECT_GE(AvTriggerGetClock(), 0.4);
}

// Creators that reset forget the binding source; the one-shot mark rides the next attack.
TEST_F(AvCharActionTest, BindingSourceAndTheOneShotMark) {
    CChar* attacker = MakeChar(1, 3);
    CChar* victim = MakeChar(2, 1);
    AvCharAction12(1, 55, 3); // binds
    AvCharAction2(1);         // leaves the source
    AvCharEffect7(2, 1, 1);
    EXPECT_NE(victim->m_effectQueue.Head(), nullptr);
    AvCharMarkNextAction();
    AvCharAction3(1, 2, 9); // resets
    AvCharEffect7(2, 1, 1);
    AvCharAction21(1, 2, 4);
    const ActionChar* attack =
        attacker->m_actionQueue.Next(attacker->m_actionQueue.Next(attacker->m_actionQueue.Head()));
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(attack->code, 3u);
    EXPECT_EQ(attack->p[0], 2u);
    EXPECT_EQ(attack->p[2], 9u);
    EXPECT_EQ(attack->p[3], 1u);
    EXPECT_EQ(attacker->m_actionQueue.Tail()->p[3], 0u);
    // The first hit is bound to action 12, the second is free but waits behind it.
    EXPECT_EQ(victim->m_effectQueue.Head()->action, attacker->m_actionQueue.Head());
    EXPECT_EQ(victim->m_effectQueue.Tail()->action, nullptr);
    // Effects bind to the oldest action of the source code.
    AvCharAction0(1);
    AvCharAction0(1);
    AvCharEffect9(2, 1, 5);
    EXPECT_EQ(victim->m_effectQueue.Tail()->action->code, 0u);
    EXPECT_EQ(attacker->m_actionQueue.Next(victim->m_effectQueue.Tail()->action),
              attacker->m_actionQueue.Tail());
    // Without a view nothing is queued.
    AvCharAction0(9);
    AvCharEffect1(9);
    EXPECT_EQ(AvActionCharLiveCount(), 6u);
    attacker->FlushSequences();
    victim->FlushSequences();
}

// The processing by code: immediate actions leave the queue, held ones go to the
// sideline, and codes without a processing are a programming fault.
TEST_F(AvCharActionTest, ProcessingByCode) {
    CChar* view = MakeChar(1);
    AvCharAction24(1, 0.75f);
    AvCharAction27(1, 0);
    ItemCliTestReset();
    ItemCliTestAdd(40, 2, 1);
    AvCharAction9(1, 0, 40);
    AvCharAction13(1, 5);
    AvCharAction15(1);
    view->AddAction(20);
    AvCharAction12(1, 77, 0);
    AvCharAction22(1);
    AvCharAction11(1, {300, 300}, 0, 78, 0.5f, 1);
    AvCharAction18(1);
    AvCharAction3(1, 2, 0); // stops the holding
    view->ProcessActions();
    EXPECT_EQ(AvCharTakeActivationOverride(), 0.75f);
    EXPECT_EQ(AvCharTakeActivationOverride(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(view->m_weaponItem[0], 40u);
    ItemCliTestReset();
    EXPECT_EQ(Count(view->m_actionSidelineQueue), 4u); // 12, 22, 11, 18
    ASSERT_NE(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_actionQueue.Head()->code, 3u);
    // At most 500 rounds a call: a flood from the server waits for the next one.
    view->FlushSequences();
    view->m_animFlags &= ~0x400u;
    for (uint32_t i = 0; i < 501; ++i)
        AvCharAction24(1, 1.0f);
    view->ProcessActions();
    EXPECT_EQ(Count(view->m_actionQueue), 1u);
    view->ProcessActions();
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    for (uint32_t code : {4u, 10u, 14u, 16u, 26u}) {
        SCOPED_TRACE(code);
        EXPECT_DEATH(
            {
                view->AddAction(code);
                view->ProcessActions();
            },
            "No valid case for switch variable 'action->code'");
    }
}

// A busy queue resumes after its head waited more than 6 seconds; a head older than 2
// seconds is caught up at once.
TEST_F(AvCharActionTest, CongestionAndCatchUp) {
    CChar* view = MakeChar(1);
    AvCharAction24(1, 1.0f);
    view->m_animFlags |= 0x400;
    AvTriggerUpdate(6.0f);
    view->CheckActionQueue();
    EXPECT_NE(view->m_actionQueue.Head(), nullptr); // exactly 6 s: still waits
    AvTriggerUpdate(0.01f);
    view->CheckActionQueue();
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_FALSE(view->m_animFlags & 0x400);

    // Catching up takes the queue past a held follow-up at once.
    AvCharAction22(1);
    AvCharAction24(1, 1.0f);
    AvCharAction17(1);
    AvTriggerUpdate(2.0f);
    view->CheckActionQueue();
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_GE(Count(view->m_actionSidelineQueue), 1u);
    view->FlushActions();
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
    // Younger than 2 seconds while busy: nothing moves.
    AvCharAction24(1, 1.0f);
    view->m_animFlags |= 0x400;
    AvTriggerUpdate(1.0f);
    view->CheckActionQueue();
    EXPECT_NE(view->m_actionQueue.Head(), nullptr);
    view->ReleaseQueuedActions();
}

// The global congestion: the oldest record more than 5 seconds old once the clock is
// past 30 seconds.
TEST_F(AvCharActionTest, GlobalCongestion) {
    MakeChar(1);
    AvTriggerUpdate(26.0f);
    AvCharAction24(1, 1.0f);
    AvTriggerUpdate(5.0f); // 31 s, 5 s old
    EXPECT_FALSE(CChar::ActionsCongested());
    AvTriggerUpdate(0.01f);
    EXPECT_TRUE(AvCharActionsCongested());
    AvCharFlushCongested();
    EXPECT_FALSE(AvCharActionsCongested());
    // Young clock: never.
    AvTriggerReset();
    AvCharAction24(1, 1.0f);
    AvTriggerUpdate(29.0f);
    EXPECT_FALSE(AvCharActionsCongested());
    AvCharFlushCongested();
}

// Callbacks run at once with nothing alive, else once every earlier action is released
// (later ones do not hold them); a view's destruction frees its records unplayed.
TEST_F(AvCharActionTest, CallbacksAndDestruction) {
    CChar* a = MakeChar(1);
    MakeChar(2);
    AvCharRunAfterQueue(ActCountCall);
    EXPECT_EQ(g_actCalls, 1u);
    AvCharAction24(1, 1.0f);
    AvCharAction0(1);
    AvCharRunAfterQueue(ActCountCall);
    AvCharAction24(2, 1.0f);
    AvCharChangeHealth(2, 1, -0.5f, 0, 0); // bound to agent 1's follow-up
    EXPECT_EQ(AvCharGlobalActionCount(), 4u);
    a->ReleaseAction(a->m_actionQueue.Head());
    EXPECT_EQ(g_actCalls, 1u);
    AvManagerRemove(a); // frees the follow-up: the damage is free and plays
    EXPECT_EQ(g_actCalls, 2u);
    EXPECT_EQ(AvCharGlobalActionCount(), 1u);
    CChar* b = AvCharFind(2);
    b->ProcessEffects();
    EXPECT_FLOAT_EQ(Health(b), 0.5f);
    AvCharRunAfterQueue(ActCountCall);
    b->ProcessActions(); // releases the last action: the callback follows
    EXPECT_EQ(g_actCalls, 3u);
    EXPECT_EQ(AvCharGlobalActionCount(), 0u);
    AvCharAction24(2, 1.0f);
    AvManagerRemove(b);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
}

// Damage numbers and messages by who is hurt and who sees it.
TEST_F(AvCharActionTest, DamageNumbersColoursAndMessages) {
    CChar* own = MakeChar(1, 1);
    own->m_charFlags |= AV_CHAR_OWN;
    CChar* enemy = MakeChar(2, 3);
    CChar* stranger = MakeChar(3, 1);
    struct Case {
        AgentId agent, source;
        float amount;
        uint32_t flags;
        uint32_t color; // 0: no number
        bool damageMsg; // 0x1000000B
    } cases[] = {
        {1, 2, -0.25f, 0, 0xFFFF8080, true},  // own loss
        {2, 1, -0.25f, 0, 0xFFFFFF00, false}, // the own character hits an enemy
        {3, 2, -0.25f, 0, 0, false},          // nobody's concern: only the bar
        {1, 2, -0.25f, 2, 0, false},          // flag 0x2: neither number nor bar
        {1, 2, 0, 0, 0xFFFF8080, true},       // zero counts as a loss
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent * 10 + c.flags);
        av_test::Received().clear();
        g_actMsgs.clear();
        AvCharChangeHealth(c.agent, c.source, c.amount, 9, c.flags);
        std::vector<av_test::Broadcast> numbers;
        for (const av_test::Broadcast& b : av_test::Received())
            if (b.id == AV_UI_MSG_FLOAT_NUMBER)
                numbers.push_back(b);
        ASSERT_EQ(numbers.size(), c.color ? 1u : 0u);
        if (c.color) {
            EXPECT_EQ(numbers[0].raw[0], c.color);
            EXPECT_EQ(int32_t(numbers[0].raw[5]), int32_t(c.amount * 100));
            EXPECT_EQ(numbers[0].raw[4], 9u); // the value
        }
        const std::vector<ActMsg> loss = ActMsgsOf(0x1000000B);
        ASSERT_EQ(loss.size(), c.damageMsg ? 1u : 0u);
        if (c.damageMsg) {
            EXPECT_EQ(loss[0].w[0], uint32_t(-int32_t(c.amount * 100)));
        }
    }
    EXPECT_FLOAT_EQ(Health(stranger), 0.75f);
    // A gain reported as damage (the server's number) is logged and moves the bar.
    m_log.Take();
    av_test::Received().clear();
    AvCharChangeHealth(3, 1, 0.125f, 0, 0);
    EXPECT_NE(m_log.Take().find("damage.amount <= 0"), std::string::npos);
    EXPECT_FLOAT_EQ(Health(stranger), 0.875f);
    // Numbers beyond what the rounding takes are held at its limit; NaN is no damage.
    av_test::Received().clear();
    AvCharChangeHealth(1, 2, -1e9f, 0, 0x0);
    ASSERT_FALSE(av_test::Received().empty());
    EXPECT_EQ(int32_t(av_test::Received().back().raw[5]), -0x1FFFFF);
    av_test::Received().clear();
    AvCharChangeHealth(1, 2, std::numeric_limits<float>::quiet_NaN(), 0, 0x0);
    for (uint32_t id : av_test::Ids())
        EXPECT_NE(id, AV_UI_MSG_FLOAT_NUMBER);
    // A transparent own character shows no number but tells the UI.
    own->m_opacity = 0;
    av_test::Received().clear();
    g_actMsgs.clear();
    AvCharChangeHealth(1, 2, -0.125f, 0, 0);
    for (uint32_t id : av_test::Ids())
        EXPECT_NE(id, AV_UI_MSG_FLOAT_NUMBER);
    ASSERT_EQ(ActMsgsOf(0x1000001F).size(), 1u);
    EXPECT_EQ(ActMsgsOf(0x1000001F)[0].w[0], 0xFFFF8080u);
    // A heal through the stat change shows in the gain colour.
    own->m_opacity = 255;
    av_test::Received().clear();
    AvCharChangeStat(1, 2, AV_CHAR_STAT_HEALTH, 0.25f, 0, 0);
    ASSERT_FALSE(av_test::Received().empty());
    EXPECT_EQ(av_test::Received().back().raw[0], 0xFF00FFFFu);
    (void)enemy;
}

// Status changes: the status model effect, the kind-6 model, and the UI's bits.
TEST_F(AvCharActionTest, StatusChanges) {
    CChar* view = MakeChar(1);
    AvCharChangeStatus(1, 0x4 | 0x200 | 0x1000000);
    EXPECT_EQ(AvStandInGet(view->m_model)->effects, std::vector<uint32_t>{3});
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    EXPECT_EQ(view->LinkObjects()[0]->kind, AV_LINK_STATUS_MODEL);
    EXPECT_TRUE(ActMsgsOf(0x10000009).empty()); // no bit of 0x80008892 changed
    AvCharChangeStatus(1, 0x2 | 0x80000000);
    EXPECT_TRUE(AvStandInGet(view->m_model)->effects.empty());
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
    ASSERT_EQ(ActMsgsOf(0x10000009).size(), 1u);
    EXPECT_EQ(ActMsgsOf(0x10000009)[0].w[1], 0x80000002u);
    EXPECT_EQ(ActMsgsOf(0x10000009)[0].w[2], 0x80000002u);
    EXPECT_EQ(view->m_dataVisible.status, 0x80000002u);
}

// Effect 3: a non-zero value waits its turn and ends an older one; zero clears at once.
TEST_F(AvCharActionTest, StatusValue) {
    CChar* attacker = MakeChar(1);
    CChar* view = MakeChar(2);
    AvCharAction0(1);
    AvCharEffect7(2, 1, 0); // bound: everything after it waits
    AvCharEffect3(2, 5);
    EXPECT_EQ(view->m_statusValue, 0u);
    AvCharEffect3(2, 6); // ends the 5
    AvCharEffect3(2, 0);
    EXPECT_EQ(view->m_statusValue, 0u);
    ASSERT_EQ(ActMsgsOf(0x1000000A).size(), 1u);
    AvCharAction3(1, 2, 0); // resets the binding source
    AvCharEffect3(2, 7);
    attacker->ApplyActionEffects(attacker->m_actionQueue.Head());
    EXPECT_EQ(view->m_statusValue, 7u);
    const std::vector<ActMsg> values = ActMsgsOf(0x1000000A);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].w[1], 7u);
    attacker->FlushSequences();
}

// Flushing plays every effect, bound or not, and leaves every list empty.
TEST_F(AvCharActionTest, FlushSequencesEmptiesEverything) {
    CChar* attacker = MakeChar(1, 3);
    CChar* victim = MakeChar(2);
    AvCharAction0(1);
    AvCharChangeHealth(2, 1, -0.5f, 0, 0);
    AvCharAction11(1, {300, 300}, 0, 5, 0.5f, 1);
    AvCharAction12(1, 5, 0);
    AvCharChangeHealth(2, 1, -0.25f, 0, 0);
    attacker->ProcessActions();
    victim->FlushSequences();
    EXPECT_FLOAT_EQ(Health(victim), 0.25f);
    attacker->FlushSequences();
    EXPECT_EQ(attacker->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(attacker->m_actionSidelineQueue.Head(), nullptr);
    EXPECT_EQ(attacker->m_triggerList.Head(), nullptr);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
}

// Emote props by profession, once; the dance of professions 7 and 8 brings a dancer.
TEST_F(AvCharActionTest, EmotePropsAndDancers) {
    CChar* view = MakeChar(1);
    AvCharAction5(1, 0x1234, 0, 0x1); // a prop by the class's profession (0: 144780)
    view->ProcessActions();
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    EXPECT_EQ(view->LinkObjects()[0]->kind, AV_LINK_EMOTE);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_EMOTE_PROP);
    AvCharAction5(1, 0x1234, 0, 0x1); // once
    view->ProcessActions();
    EXPECT_EQ(view->LinkObjects().Count(), 1u);

    CChar* dancer = MakeChar(2);
    dancer->m_dataVisible.primary = 7;
    const uint32_t ghosts = AvGhostLiveCount();
    AvCharAction5(2, 0x43394F1D, 0, 0x2);
    AvCharAction5(2, 0x43394F1D, 0, 0x2);
    dancer->ProcessActions();
    EXPECT_EQ(AvGhostLiveCount(), ghosts + 1);
    EXPECT_TRUE(dancer->m_charFlags & AV_CHAR_DANCER);
    EXPECT_EQ(AvCharDancerCount(), 1u);
    // An emote without flag 0x8 ends the dancer; so does the update once the emote ends,
    // and the view's end.
    AvCharAction5(2, 0x1234, 0, 0x8);
    dancer->ProcessActions();
    EXPECT_EQ(AvCharDancerCount(), 1u);
    AvCharAction5(2, 0x1234, 0, 0);
    dancer->ProcessActions();
    EXPECT_EQ(AvGhostLiveCount(), ghosts);
    EXPECT_EQ(AvCharDancerCount(), 0u);
    EXPECT_FALSE(dancer->m_charFlags & AV_CHAR_DANCER);
    CChar* third = MakeChar(3);
    third->m_dataVisible.primary = 8;
    for (CChar* v : {dancer, third}) {
        AvCharAction5(v->m_agentId, 0x43394F1D, 0, 0x2);
        v->ProcessActions();
    }
    EXPECT_EQ(AvCharDancerCount(), 2u);
    EXPECT_EQ(AvGhostLiveCount(), ghosts + 2);
    dancer->m_animation = 2;
    dancer->Update(0.1f);
    EXPECT_EQ(AvCharDancerCount(), 1u);
    EXPECT_FALSE(dancer->m_charFlags & AV_CHAR_DANCER);
    AvManagerRemove(third);
    EXPECT_EQ(AvCharDancerCount(), 0u);
    EXPECT_EQ(AvGhostLiveCount(), ghosts);
    // Nothing while an animation of higher priority plays.
    view->m_animation = 62;
    view->DetachAllObjects(true, 0xFFFFFFFF);
    view->m_charFlags &= ~uint32_t(AV_CHAR_EMOTE_PROP);
    AvCharAction5(1, 0x1234, 0, 0x1);
    view->ProcessActions();
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
}

// Stopping a skill activation: the interruption's message and the reset override.
TEST_F(AvCharActionTest, StopsResetTheAttackState) {
    CChar* view = MakeChar(1);
    view->m_skillId = 12;
    view->m_attackFlags = 3;
    AvCharAction24(1, 0.5f);
    AvCharAction23(1);
    view->ProcessActions();
    EXPECT_EQ(AvCharTakeActivationOverride(), std::numeric_limits<float>::infinity());
    ASSERT_EQ(ActMsgsOf(0x10000026).size(), 1u);
    EXPECT_EQ(ActMsgsOf(0x10000026)[0].w[1], 12u);
    EXPECT_EQ(view->m_skillId, 0u);
    EXPECT_EQ(view->m_attackFlags, 0u);
    AvCharAction2(1); // an attack stop tells nobody
    view->ProcessActions();
    EXPECT_EQ(ActMsgsOf(0x10000026).size(), 1u);
}

// The floating texts of gains and hits: colours by kind, hits only for the focus agent.
TEST_F(AvCharActionTest, GainAndHitTexts) {
    MakeChar(1);
    MakeChar(2);
    const uint32_t colors[] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96, 0xFFFFFFFF};
    AvCharEffect4(1, 30);
    for (uint32_t kind = 0; kind < 5; ++kind)
        AvCharEffect5(1, kind, 30);
    AvCharEffect7(1, 2, 3); // 2 is not the focus agent: no text
    AvManagerSetFocusAgent(2, true);
    AvCharEffect7(1, 2, 3);
    std::vector<av_test::Broadcast> texts;
    for (const av_test::Broadcast& b : av_test::Received())
        if (b.id == AV_UI_MSG_FLOAT_TEXT)
            texts.push_back(b);
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0].raw, (std::vector<uint32_t>{2, 0xFF00FF00, 8, 8}));
    for (uint32_t kind = 0; kind < 5; ++kind)
        EXPECT_EQ(texts[1 + kind].raw[1], colors[kind]) << kind;
    EXPECT_EQ(texts[6].raw, (std::vector<uint32_t>{2, 0xFFFFFF00, 9, 9}));
}

// A held projectile leaves at the release: it flies for its time toward the point.
TEST_F(AvCharActionTest, ProjectileLaunchesAtTheRelease) {
    CChar* view = MakeChar(1);
    AvCharAction11(1, {600, 100}, 0, 5, 0.5f, 1);
    view->ProcessActions();
    ASSERT_EQ(view->m_actionSidelineQueue.Head()->code, 11u);
    EXPECT_EQ(AvProjFlyingCount(), 0u);
    CTrigger* release = HandTrigger(view, 6);
    release->m_actions.LinkTail(view->m_actionSidelineQueue.Head());
    FireByHand(view, release);
    EXPECT_EQ(AvProjFlyingCount(), 1u);
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
    view->FlushActions();
}

// Auras attach under their id scaled to the character; ghost and ground effects make
// ghosts; ids the tables lack show nothing.
TEST_F(AvCharActionTest, AurasAndGhostEffects) {
    CChar* view = MakeChar(1);
    MakeChar(2);
    uint32_t aura = 0;
    while (aura < CONST_AURAS && !ConstAuraGetData(aura)->modelFileId)
        ++aura;
    ASSERT_LT(aura, CONST_AURAS);
    AvCharEffect0(1, aura, 1);
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    const IAgentView::LinkObject* object = view->LinkObjects()[0];
    EXPECT_EQ(object->kind, AV_LINK_AURA);
    EXPECT_EQ(object->key, aura);
    EXPECT_FLOAT_EQ(AvStandInGet(object->model[0])->scale, 20.0f / 14);
    AvCharEffect0(1, aura, 0);
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
    m_log.Take();
    AvCharEffect0(1, CONST_AURAS, 1);
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
    EXPECT_NE(m_log.Take().find("Unknown aura"), std::string::npos);

    uint32_t effect = 0;
    while (effect < CONST_EFFECTS && !ConstEffectGetData(effect)->modelFileId)
        ++effect;
    ASSERT_LT(effect, CONST_EFFECTS);
    const uint32_t ghosts = AvGhostLiveCount();
    AvCharEffect9(1, 2, effect);
    AvCharWorldEffect(effect, 300, 0, {200, 200}, 0);
    AvCharEffect9(1, 2, CONST_EFFECTS); // "no effect": nothing, silently
    EXPECT_EQ(AvGhostLiveCount(), ghosts + 2);
    EXPECT_EQ(AvCharGetNull()->m_effectQueue.Head(), nullptr);
}

// Weapons taken away and given back through the queue, as the character client reports them.
TEST_F(AvCharActionTest, WeaponsThroughTheQueue) {
    CChar* view = MakeChar(1);
    AvCharSetWeapons(1, true);
    ASSERT_EQ(Count(view->m_actionQueue), 2u);
    EXPECT_EQ(view->m_actionQueue.Head()->code, 27u);
    EXPECT_EQ(view->m_actionQueue.Tail()->p[0], 1u);
    view->ReleaseQueuedActions();
    AvCharSetWeapons(1, false); // nothing reported: nothing queued
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    AvCharSetEquipItemProc([](AgentId, uint32_t slot) { return slot ? 0u : 40u; });
    AvCharSetWeapons(1, false);
    AvCharSetWeapons(9, false); // no view
    AvCharSetEquipItemProc(nullptr);
    ASSERT_EQ(Count(view->m_actionQueue), 1u);
    EXPECT_EQ(view->m_actionQueue.Head()->code, 9u);
    EXPECT_EQ(view->m_actionQueue.Head()->p[1], 40u);
    view->ReleaseQueuedActions();
}

// The flash, the allegiance and the marker number.
TEST_F(AvCharActionTest, FlashAllegianceAndMarker) {
    CChar* view = MakeChar(1, 1);
    AvCharEffect1(1);
    ASSERT_EQ(ActMsgsOf(0x10000072).size(), 1u);
    EXPECT_EQ(std::bit_cast<float>(ActMsgsOf(0x10000072)[0].w[1]), 16.0f);
    EXPECT_EQ(std::bit_cast<float>(ActMsgsOf(0x10000072)[0].w[2]), 0.25f);
    AvCharEffect8(1, 3);
    EXPECT_EQ(AvCharGetAllegiance(1), 3u);
    av_test::Received().clear();
    AvCharEffect13(1, 4, 250);
    ASSERT_EQ(av_test::Received().size(), 1u);
    EXPECT_EQ(av_test::Received()[0].raw[0], 250u); // kind = the value
    EXPECT_EQ(av_test::Received()[0].raw[4], 1u);
    EXPECT_EQ(int32_t(av_test::Received()[0].raw[5]), 1); // the agent
    (void)view;
}

// A flush after a long stall with more attack rounds than the flush's bound ends with
// every list empty instead of stopping the program.
TEST_F(AvCharActionTest, FlushOfAFlood) {
    CChar* view = MakeChar(1);
    MakeChar(2);
    view->SetAttackSpeed(1, 1);
    for (uint32_t i = 0; i < 120; ++i) {
        AvCharAction3(1, 2, 0);
        AvCharAction0(1);
    }
    view->FlushSequences();
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
    EXPECT_EQ(view->m_triggerList.Head(), nullptr);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
}

namespace {

// The creation flags of the stand-in models made from an archive file, oldest first.
std::vector<uint32_t> ActCreateFlags(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    std::vector<uint32_t> out;
    for (uintptr_t h = 1; h < 1024; ++h)
        if (AvStandInModel* m = AvStandInGet(reinterpret_cast<HModel>(h)))
            if (m->file == path)
                out.push_back(m->createFlags);
    return out;
}

} // namespace

// The action module's ghosts are the character's own: they wait for their files; those of
// the marked agent are made with flags 10 (model flags 8 or ghost flag 4), others with 2.
TEST_F(AvCharActionTest, GhostsWaitForTheirFilesAndMarkTheMarkedAgent) {
    MakeChar(1)->m_charFlags |= AV_CHAR_MARKED;
    MakeChar(2);
    uint32_t effect = 0;
    while (effect < CONST_EFFECTS && !AvCharEffectFile(effect))
        ++effect;
    ASSERT_LT(effect, CONST_EFFECTS);
    static uint32_t s_effect;
    s_effect = effect;
    const struct {
        const char* name;
        uint32_t file;
        void (*run)(AgentId);
    } cases[] = {
        {"interrupt", 22223,
         [](AgentId a) {
             AvCharAction23(a);
             AvCharFind(a)->ProcessActions();
         }},
        {"heal", 9185, [](AgentId a) { AvCharChangeStat(a, 0, AV_CHAR_STAT_HEALTH, 0.25f, 0, 1); }},
        {"hurt", 9182, [](AgentId a) { AvCharChangeStat(a, 0, AV_CHAR_STAT_HEALTH, -0.25f, 0, 1); }},
        {"level up", 9190, [](AgentId a) { AvCharLevelUp(a, 3); }},
        {"sequence emote", 143811,
         [](AgentId a) {
             AvCharAction7(a, 0x1234, 6);
             AvCharFind(a)->ProcessActions();
         }},
        {"ghost effect", AvCharEffectFile(effect), [](AgentId a) { AvCharEffect9(a, 0, s_effect); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(c.file, path);
        for (const AgentId agent : {1u, 2u}) {
            SCOPED_TRACE(agent);
            const size_t made = ActCreateFlags(c.file).size();
            AvStandInSetAbsent(path, true);
            c.run(agent);
            EXPECT_EQ(AvCharPendingGhostCount(), 1u);
            EXPECT_EQ(ActCreateFlags(c.file).size(), made);
            AvStandInSetAbsent(path, false);
            AvCharUpdatePendingGhosts();
            EXPECT_EQ(AvCharPendingGhostCount(), 0u);
            const std::vector<uint32_t> flags = ActCreateFlags(c.file);
            ASSERT_EQ(flags.size(), made + 1);
            EXPECT_EQ(flags.back(), agent == 1 ? 10u : 2u);
        }
    }
    // The world's ground effect is the null character's: it waits too.
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(AvCharEffectFile(effect), path);
    AvStandInSetAbsent(path, true);
    const uint32_t ghosts = AvGhostLiveCount();
    AvCharWorldEffect(effect, 30, 0, {200, 200}, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    AvStandInSetAbsent(path, false);
    AvCharUpdatePendingGhosts();
    EXPECT_EQ(AvGhostLiveCount(), ghosts + 1);
}

// At the hit moment the victim flinches (animation 53 blended over its own) unless the same
// blow also knocks it down or kills it.
TEST_F(AvCharActionTest, VictimsKnockedDownByTheBlowDoNotFlinch) {
    CChar* attacker = MakeChar(1, 3);
    const struct {
        const char* name;
        AgentId victimId;
        void (*after)(AgentId);
        size_t blends;
    } cases[] = {
        {"damage alone", 2, [](AgentId) {}, 1},
        {"knocked down", 3, [](AgentId v) { AvCharEffect19(v, 2.0f); }, 0},
        {"killed", 4, [](AgentId v) { AvCharChangeStatus(v, CHAR_STATUS_DEAD); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CChar* victim = MakeChar(c.victimId, 1);
        AvStandInModel* m = AvStandInGet(victim->m_model);
        m->fileName = u"flinching victim";
        m->sequences = {
            {SeqVariantId(s_charAnimInfo[53].key, CharAnimLetterIndex('u')), 1.0f, {}}};
        victim->SetAnimData(CharAnimGet(victim->m_model, false));
        AvCharAction0(1);
        AvCharChangeHealth(c.victimId, 1, -0.25f, 7, 0);
        c.after(c.victimId);
        attacker->ProcessActions();
        ActionChar* follow = attacker->m_actionSidelineQueue.Head();
        ASSERT_NE(follow, nullptr);
        CTrigger* hit = HandTrigger(attacker, 8);
        hit->m_actions.LinkTail(follow);
        FireByHand(attacker, hit);
        EXPECT_EQ(m->blends.size(), c.blends);
        attacker->FlushActions();
        attacker->FlushTriggers();
    }
}

// Dying leaves the death pending until the next check of the action queue, which starts
// it before anything queued; the status change of the data operations goes the same way.
TEST_F(AvCharActionTest, DeathStartsAtTheNextQueueCheck) {
    CChar* view = MakeChar(1);
    AvCharAction13(1, 5);
    view->ChangeDeadStatus(CHAR_STATUS_DEAD);
    view->m_dataVisible.status = CHAR_STATUS_DEAD;
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_DEATH_PENDING);
    EXPECT_FALSE(view->IsShownDead());
    view->CheckActionQueue();
    EXPECT_TRUE(view->IsShownDead());
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_DEATH_PENDING);
    EXPECT_EQ(view->m_animation, 62u);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr); // flushed

    CChar* other = MakeChar(2);
    AvCharChangeStatus(2, CHAR_STATUS_DEAD);
    EXPECT_TRUE(other->m_charFlags & AV_CHAR_DEATH_PENDING);
    other->CheckActionQueue();
    EXPECT_FALSE(other->m_charFlags & AV_CHAR_DEATH_PENDING);
    EXPECT_EQ(other->m_animation, 62u);
}

// In stance 4 a flight longer than 0.25 s sounds incoming (file 301114); shorter ones and
// other stances do not.
TEST_F(AvCharActionTest, LongFlightsInStance4SoundIncoming) {
    CChar* view = MakeChar(1);
    const struct {
        uint8_t stance;
        float flight;
        bool sounds;
    } cases[] = {{4, 0.5f, true}, {4, 0.25f, false}, {3, 0.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flight);
        SCOPED_TRACE(int(c.stance));
        view->m_stance = c.stance;
        av_test::Snd().events.clear();
        AvCharAction11(1, {600, 100}, 0, 5, c.flight, 1);
        view->ProcessActions();
        ASSERT_NE(view->m_actionSidelineQueue.Head(), nullptr);
        CTrigger* release = HandTrigger(view, 6);
        release->m_actions.LinkTail(view->m_actionSidelineQueue.Head());
        FireByHand(view, release);
        size_t incoming = 0;
        for (const av_test::SndEvent& e : av_test::Snd().events)
            incoming += e.op == 'p' && e.file == 301114;
        EXPECT_EQ(incoming, c.sounds ? 1u : 0u);
        view->FlushActions();
        view->FlushTriggers();
    }
}
