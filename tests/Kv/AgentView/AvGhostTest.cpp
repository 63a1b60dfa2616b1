// Triggers on the agent-view clock and the ghosts that end by them.
#include "AvTestFixture.h"

#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/MapData.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvTrigger.h"

#include <cmath>
#include <limits>

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

// The function-local static outlives each test in the process, so SetUp has to empty it or values
// recorded by one test would show up in the next.
std::vector<uintptr_t>& Fired() {
    static std::vector<uintptr_t> fired;
    return fired;
}
// Logs the value given as the third argument of AvTriggerCreateProc, so a test can read the firing
// order straight off the list.
void RecordFire(CTrigger* trigger) {
    Fired().push_back(trigger->m_value);
}
// Reads m_value before cancelling, so the trigger is not touched once it has been cancelled from
// inside its own callback.
void CancelSelf(CTrigger* trigger) {
    Fired().push_back(trigger->m_value);
    AvTriggerCancel(trigger);
}

class CEventView : public av_test::CTestView {
public:
    using CTestView::CTestView;
    // The event arrives untyped and is cast to CTrigger, so this view fits just those tests whose
    // sequence events come from triggers.
    void OnSequenceEvent(const void* event) override {
        events.push_back(static_cast<const CTrigger*>(event)->m_type);
    }
    std::vector<uint32_t> events;
};

// Compared by address and not dereferenced, so it may outlive the ghost it points to.
AvGhost* s_ending = nullptr;
void RecordEnd(AvGhost* ghost) {
    s_ending = ghost;
}

} // namespace

// Ghosts end through triggers, and their models are counted handles. The fixture therefore starts
// each test with a reset trigger clock, keeps one handle per model from Model(), and gives those
// back last.
class AvGhostTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvTriggerReset();
        Fired().clear();
        s_ending = nullptr;
    }
    // The order matters: ghosts go first because they hold triggers and model handles, then the
    // triggers with their linked actions. The record pools can go after that, and the fixture's
    // model handles are closed at the end.
    void TearDown() override {
        AvGhostShutdown();
        AvTriggerShutdown();
        // Checked after both shutdowns and before the pools go, so an action that neither its
        // ghost nor its trigger returned is caught here.
        EXPECT_EQ(AvActionCharLiveCount(), 0u);
        AvRecordPoolsShutdown();
        for (HModel model : m_models)
            AvModel().close(model);
        AvTest::TearDown();
    }
    // A stand-in model with sequences {id, seconds}, kept by the fixture.
    HModel Model(std::vector<AvStandInSequence> sequences = {}, float emitterLife = 0) {
        HModel model = AvStandInCreate();
        AvStandInGet(model)->sequences = std::move(sequences);
        AvStandInGet(model)->emitterLife = emitterLife;
        m_models.push_back(model);
        return model;
    }
    // The ghost's own handle (the second one of the model).
    static AvStandInModel* Of(const AvGhost* ghost) { return AvStandInGet(ghost->model); }
    // The clock moves before drawing, so a ghost whose time runs out in this step is already
    // ending or gone when the list is built. The list is cleared first and holds this frame's
    // models alone.
    void Frame(float seconds) {
        AvTriggerUpdate(seconds);
        m_list.Clear();
        AvGhostRenderAll(seconds, &m_list);
    }

    std::vector<HModel> m_models;
    TArray<HGrModel> m_list;
};

TEST_F(AvGhostTest, TriggersFireInTimeOrderAtOrBeforeTheClock) {
    // Created out of order (0.5, 0.25, 1.0) so that the result 1, 2, 3 can come from the fire
    // times and not from the order of creation.
    AvTriggerCreateProc(20, 0.5f, 2, nullptr, RecordFire);
    AvTriggerCreateProc(20, 0.25f, 1, nullptr, RecordFire);
    AvTriggerCreateProc(20, 1.0f, 3, nullptr, RecordFire);
    CTrigger* cancelled = AvTriggerCreateProc(20, 0.75f, 9, nullptr, RecordFire);
    AvTriggerUpdate(0.125f);
    EXPECT_TRUE(Fired().empty());
    AvTriggerUpdate(0.125f); // exactly at the first fire time
    EXPECT_EQ(Fired(), std::vector<uintptr_t>({1}));
    AvTriggerCancel(cancelled);
    // One step takes the clock from 0.25 to 1.125, past 0.5, 0.75 and 1.0 together. Both remaining
    // triggers fire in order, and the cancelled value 9 stays out of the list.
    AvTriggerUpdate(0.875f);
    EXPECT_EQ(Fired(), std::vector<uintptr_t>({1, 2, 3}));
    EXPECT_EQ(AvTriggerPendingCount(), 0u);

    // Fired now, and one that cancels itself while firing.
    CTrigger* now = AvTriggerCreateProc(20, 100, 4, nullptr, RecordFire);
    AvTriggerCreateProc(20, 0, 5, nullptr, CancelSelf);
    // Runs the callback at once although 100 seconds remain, which puts 4 ahead of 5. The trigger
    // is used up by this, as the pending count of zero below shows.
    AvTriggerFire(now);
    AvTriggerUpdate(0.0625f);
    EXPECT_EQ(Fired(), std::vector<uintptr_t>({1, 2, 3, 4, 5}));
    EXPECT_EQ(AvTriggerPendingCount(), 0u);

    AvTriggerReset();
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
}

TEST_F(AvGhostTest, TriggersKeepFineTimesOnALongClockAndPointerSizedWords) {
    AvTriggerUpdate(1.0e6f); // a float clock has 1/16 s steps here
    // The value has its high bits set, so storing it in a field narrower than a pointer would
    // change it and fail the last check.
    const uintptr_t value = uintptr_t(~uintptr_t(0) - 7);
    static_assert(sizeof(CTrigger::m_value) == sizeof(void*));
    AvTriggerCreateProc(20, 0.001f, value, nullptr, RecordFire);
    // The delay of 0.001 s lies between the two steps: 0.0008 is short of it, 0.0008 + 0.0004 =
    // 0.0012 is past it. Both are far below the step of a float clock at this size.
    AvTriggerUpdate(0.0008f);
    EXPECT_TRUE(Fired().empty());
    AvTriggerUpdate(0.0004f);
    ASSERT_EQ(Fired().size(), 1u);
    EXPECT_EQ(Fired()[0], value);
}

TEST_F(AvGhostTest, AgentTriggersReachTheirViewOrVanishWithoutACall) {
    MakeAgent(7, 100, 100);
    auto* view = new CEventView(7);
    AvManagerAdd(view);
    AvTriggerCreate(30, 0.5f, 0, nullptr, 7);
    AvTriggerCreate(31, 0.5f, 0, nullptr, 8); // no view
    AvTriggerCreate(32, 1.0f, 0, nullptr, 7);
    // Triggers 30 and 31 are both due now. Agent 8 has no view, so 31 is dropped without reaching
    // the view of agent 7.
    AvTriggerUpdate(0.5f);
    EXPECT_EQ(view->events, std::vector<uint32_t>({30}));
    // Trigger 32 is still pending for this view. The pointer is not used after the removal, and
    // the next update has to drop the trigger without calling it.
    AvManagerRemove(view);
    AvTriggerUpdate(1.0f);
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
}

TEST_F(AvGhostTest, LifetimesZeroIsTheSequenceInfinityIsUntilDestroyed) {
    const std::vector<AvStandInSequence> sequences = {{5, 2.0f, {}}, {7, 1.5f, {}}};
    HModel model = Model(sequences);
    // Lifetime 0 takes the length of the chosen sequence: id 7 sits at index 1 and lasts 1.5 s.
    // The ghost is also played with other flags than the two with a lifetime of their own.
    AvGhost* once = AvGhostCreate(model, 7, 0, {1, 2, 3}, 0);
    AvGhost* forever =
        AvGhostCreate(Model(sequences), 99, std::numeric_limits<float>::infinity(), {}, 0);
    AvGhost* timed = AvGhostCreate(Model(sequences), 5, 0.5f, {}, 0);
    EXPECT_EQ(Of(once)->sequenceIndex, 1u);
    EXPECT_EQ(Of(once)->playFlags, 6u);
    EXPECT_EQ(Of(forever)->sequenceIndex, 0u); // no such sequence: the first
    EXPECT_EQ(Of(forever)->playFlags, 2u);
    EXPECT_EQ(Of(timed)->playFlags, 2u);
    EXPECT_EQ(AvStandInGet(model)->refs, 2); // the ghost holds its own handle
    Frame(0.5f);
    EXPECT_EQ(AvGhostLiveCount(), 2u);
    // The clock is at 1.375 here, just short of 1.5. The steps are sums of powers of two, so the
    // next one lands on 1.5 exactly.
    Frame(0.875f);
    EXPECT_EQ(AvGhostLiveCount(), 2u);
    Frame(0.125f); // 1.5 s
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    Frame(1000.0f);
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    AvGhostDestroy(forever);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    // One reference left means that each ghost closed its own handle, whether it ended by time or
    // by AvGhostDestroy.
    for (HModel m : m_models)
        EXPECT_EQ(AvStandInGet(m)->refs, 1);
}

TEST_F(AvGhostTest, ParticlesDieOutWithTheFadeFlagBeforeTheEnd) {
    HModel model = Model({{5, 2.0f, {}}}, 0.75f);
    AvGhost* ghost = AvGhostCreate(model, 5, 1.0f, {}, 0);
    AvGhostSetDestroyProc(ghost, RecordEnd);
    Frame(0.5f);
    EXPECT_EQ(Of(ghost)->updateFlags, 0u);
    EXPECT_EQ(m_list.Count(), 1u);
    // At 1.0 s the lifetime is over and the destroy proc runs, but the ghost lives on for the
    // emitter life of 0.75 s. It is still there at 1.5 and gone at 1.75.
    Frame(0.5f);
    EXPECT_EQ(s_ending, ghost);
    EXPECT_EQ(Of(ghost)->updateFlags, uint32_t(GHOST_FLAG_ENDING));
    EXPECT_EQ(Of(ghost)->updateSeconds, 0.5f);
    Frame(0.5f);
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    Frame(0.25f);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    EXPECT_EQ(m_list.Count(), 0u);
}

TEST_F(AvGhostTest, DestroyedRecordsAreReusedFromTheNextFrame) {
    HModel model = Model({{5, 2.0f, {}}});
    AvGhost* first = AvGhostCreate(model, 5, 1, {}, 0);
    AvGhostDestroy(first);
    AvGhost* second = AvGhostCreate(model, 5, 1, {}, 0);
    // A destroyed record is not handed out again within the same frame; the Frame call below is
    // what makes it available.
    EXPECT_NE(second, first);
    Frame(0.125f);
    EXPECT_EQ(AvGhostCreate(model, 5, 1, {}, 0), first);
    EXPECT_EQ(AvTriggerPendingCount(), 2u); // the destroyed ghost's trigger went with it
}

TEST_F(AvGhostTest, SequenceChangeKeepsTheLifetime) {
    HModel model = Model({{5, 2.0f, {}}});
    AvGhost* ghost = AvGhostCreate(model, 5, 1.0f, {}, 0);
    CTrigger* change =
        AvTriggerCreateProc(TRIGGER_TYPE_SEQUENCE_CHANGE, 0.5f, 0, ghost, AvGhostOnTrigger);
    // Linking hands the trigger to the ghost: destroying the ghost then also releases the trigger
    // and the actions linked to it, as the second half shows.
    ghost->triggers.Link(change);
    ActionChar* action = AvActionCharAlloc();
    action->code = ACTION_GHOST_CHANGE_SEQUENCE;
    // For this action code the first parameter is the id of the sequence to play.
    action->p[0] = 0x77;
    change->m_actions.Link(action);
    // A pending change goes back to its pool with its ghost; this one fires.
    Frame(0.5f);
    EXPECT_EQ(Of(ghost)->sequenceId, 0x77u);
    EXPECT_EQ(Of(ghost)->playFlags, 0u);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    // The clock reaches 1.0, the lifetime given at creation. The change at 0.5 neither restarted
    // nor extended it.
    Frame(0.5f);
    EXPECT_EQ(AvGhostLiveCount(), 0u);

    AvGhost* other = AvGhostCreate(model, 5, 1.0f, {}, 0);
    CTrigger* pending =
        AvTriggerCreateProc(TRIGGER_TYPE_SEQUENCE_CHANGE, 5.0f, 0, other, AvGhostOnTrigger);
    other->triggers.Link(pending);
    ActionChar* held = AvActionCharAlloc();
    held->code = ACTION_GHOST_CHANGE_SEQUENCE;
    pending->m_actions.Link(held);
    AvGhostDestroy(other);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
    // Two triggers were waiting, the one for the lifetime and the one for the change at 5 s, and
    // both went with the ghost.
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
}

TEST_F(AvGhostTest, FollowsTheBodyTheWaterAndFacesItsTarget) {
    MapWater* water = MapWaterCreate();
    water->z = -40;
    MapGetData()->water = water;
    MakeView(3, 100, 200, 20, 100);
    MakeView(4, 100, 300);
    AvGhost* body = AvGhostCreate(Model(), 0, 10, {}, GHOST_FLAG_CENTER_ON_BODY);
    AvGhostFollow(body, 3);
    AvGhostFaceAgent(body, 4);
    AvGhost* splash = AvGhostCreateAtAgent(Model(), 0, 10, 3, GHOST_FLAG_WATER_EFFECT);
    EXPECT_EQ(Of(splash)->position.x, 100.0f); // placed at the agent first
    AvGhostFollow(splash, 3);
    AvGhost* lost = AvGhostCreate(Model(), 0, 10, {5, 6, 7}, 0);
    AvGhostFollow(lost, 99);
    // The splash is found by the agent it follows, so this works after AvGhostFollow.
    EXPECT_EQ(AvGhostFindWater(3), splash);
    Frame(0.125f);
    // The 50 is half of the 100 passed last to MakeView for agent 3; smaller z is higher up.
    EXPECT_EQ(Of(body)->position.z, -1 - 50.0f);
    EXPECT_EQ(Of(body)->position.x, 100.0f);
    // Agent 3 stands at (100, 200) and agent 4 at (100, 300), so the direction between them is (0,
    // 1).
    EXPECT_NEAR(Of(body)->forward.y, 1.0f, 1e-6);
    // Taken from the water's z of -40, half a unit higher, and not from the agent that the splash
    // follows.
    EXPECT_EQ(Of(splash)->position.z, -40.5f);
    EXPECT_EQ(Of(splash)->forward.x, 1.0f); // the view's facing
    EXPECT_EQ(Of(lost)->position.z, 7.0f);  // no view to follow: where it was
    const uint32_t placed = Of(body)->positionCount;
    AvGhostSetDirection(body, {0, 1}); // stops facing: the followed view's facing again
    AvGhostSetDirection(lost, {0, 0}); // (0, 0) becomes (1, 0)
    Frame(0.125f);
    // Exactly one more placement: it comes from the frame, and AvGhostSetDirection adds none.
    EXPECT_EQ(Of(body)->positionCount, placed + 1);
    EXPECT_EQ(Of(body)->forward.x, 1.0f);
    EXPECT_EQ(Of(lost)->forward.x, 1.0f);
    // The splash has a second left, yet the search no longer returns it once its lifetime has been
    // set this way.
    AvGhostSetLifetime(splash, 1);
    EXPECT_EQ(AvGhostFindWater(3), nullptr);
    // The map data is shared, so the pointer is cleared before the water it points to is
    // destroyed.
    MapGetData()->water = nullptr;
    MapWaterDestroy(water);
}

TEST_F(AvGhostTest, BeamsStretchBetweenDrawnViewsElseFollowTheSource) {
    auto* source = MakeView(3, 100, 200);
    auto* target = MakeView(4, 400, 200);
    constexpr uint32_t key = 0xAB;
    AvStandInGet(source->m_model)->linkPoints[key] = {{110, 210, -80}};
    AvStandInGet(target->m_model)->linkPoints[key] = {{410, 210, -70}};
    HModel model = Model();
    // Set before AvGhostCreate, which opens the ghost's own handle on this model.
    AvStandInGet(model)->linkKey = key;
    AvGhost* beam = AvGhostCreate(model, 0, 10, {}, GHOST_FLAG_FOLLOW_AGENT);
    AvGhostFollow(beam, 3);
    AvGhostSetBeamTarget(beam, 4);
    source->m_flags |= AV_FLAG_POSED;
    target->m_flags |= AV_FLAG_POSED;
    Frame(0.125f);
    const float* m = Of(beam)->material[0];
    // Two rows of four floats, the source's link point and then the target's, each padded with 0.
    EXPECT_EQ(std::vector<float>(m + 4, m + 12),
              std::vector<float>({110, 210, -80, 0, 410, 210, -70, 0}));
    EXPECT_EQ(Of(beam)->position.x, 100.0f);
    target->m_flags &= ~AV_FLAG_POSED;
    Frame(0.125f);
    // With the target not posed the beam sits at the source's link point (110, 210, -80), no
    // longer at the agent's own x of 100.
    EXPECT_EQ(Of(beam)->position.x, 110.0f);
    EXPECT_EQ(Of(beam)->position.z, -80.0f);
}

TEST_F(AvGhostTest, FileGhostsNeedResidentFiles) {
    AvStandInModel file;
    file.sequences = {{5, 2.0f, {}}};
    AvStandInSetFileTemplate(u"fx", file);
    AvStandInSetAbsent(u"fx", true);
    // A file that is not resident gives null unless the flag in the next call allows it, so
    // callers have to check the result.
    EXPECT_EQ(AvGhostCreateFromFile(u"fx", 5, 0, {1, 2, 3}, 0), nullptr);
    AvGhost* any = AvGhostCreateFromFile(u"fx", 5, 0, {1, 2, 3}, GHOST_FLAG_ANY_RESIDENCY);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(Of(any)->createFlags, 2u);
    EXPECT_EQ(Of(any)->group, 2u);
    EXPECT_EQ(Of(any)->position.z, 3.0f);
    AvStandInSetAbsent(u"fx", false);
    AvGhost* alt = AvGhostCreateFromFile(u"fx", 5, 0, {}, GHOST_FLAG_NO_IMPOSTOR_SOUNDS);
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(Of(alt)->createFlags, 10u);
    Frame(2.0f); // both end with their sequence, closing their only handles
    EXPECT_EQ(AvGhostLiveCount(), 0u);
}
