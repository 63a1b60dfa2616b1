// Gadget views: the model, the open, close and launch sequences with their moments, the
// projectiles and their hits, the drops revealed when the gadget opens, team colours and
// the filter.
#include "Kv/AgentView/AvGadget.h"
#include "AvTestFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAnim.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvProj.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

using IAgentView::ActionChar;
using IAgentView::CChar;
using IAgentView::CGadget;

namespace {

struct GadgetAdjust {
    CHandleObject* texture;
    ConstColorShift shift;
};
// Of the tabard only the first word is kept, which is enough to recognise the 0x55 cape of the
// team colour test.
struct GadgetTabard {
    CHandleObject* texture;
    uint32_t word0;
    uint32_t colorId;
};
struct GadgetCallLog {
    std::vector<GadgetTabard> tabards;
    std::vector<GadgetAdjust> adjusts;
};
// The recording callbacks capture nothing, so they and the tests meet in this one static log.
// SetUp empties it, which lets a test count its entries from zero.
GadgetCallLog& GadgetCalls() {
    static GadgetCallLog log;
    return log;
}

// The log stores the object behind a handle, so a comparison with a test's own texture does not
// depend on which handle the view passed.
CHandleObject* TextureObject(HGrTexture texture) {
    return HandleGet(texture, GR_TEXTURE_KEY);
}

// The first callback stands for painting a cape and the second for tinting. Neither changes the
// texture, so a test sees just the choice of texture, colour and shift.
const AvGadgetCalls GADGET_RECORDING = {
    [](HGrTexture texture, const GuildCliTabard* tabard, uint32_t colorId) {
        GadgetCalls().tabards.push_back({TextureObject(texture), tabard->word[0], colorId});
    },
    [](HGrTexture texture, const ConstColorShift& shift) {
        GadgetCalls().adjusts.push_back({TextureObject(texture), shift});
    },
};

// The two ends at height 0 are the whole profile, so a flight that starts at z -80 comes down to z
// 0.
bool FlatGround(const Coord2f& from, const Coord2f& to, TArray<Coord3f>* vertices) {
    vertices->Add({from.x, from.y, 0});
    vertices->Add({to.x, to.y, 0});
    return true;
}

// Used both to register a model template and to compare with a model's file, so the two sides
// agree on the spelling of the path.
std::u16string GadgetPath(uint32_t file) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    return path;
}

constexpr uint32_t GADGET_FILE = 700;
// Has to be an effect the table holds, as EffectPath reads its entry for the model file.
constexpr uint32_t GADGET_EFFECT = 5;
// Seconds into the open sequence. The drop test steps to 0.39 and then to 0.41 to stand on either
// side of it.
constexpr float OPEN_EVENT = 0.4f;
constexpr float LAUNCH_EVENT = 0.3f;
// Away from the gadget's own place at x 100 and z 0, so a projectile that started at the agent
// instead of the link point would be noticed.
const Coord3f LAUNCH_POINT = {110, 100, -80};

// Sorted by id, as models keep them: index 0 some other, 1 open, 2 idle, 3 launch.
std::vector<AvStandInSequence> AllSequences() {
    // The filler keeps index 0 apart from the gadget's sequences, so a failed lookup that gave 0
    // would show. In the launch sequence event 3 at 0.1 s comes before the real one at 0.3 s, so
    // taking the first event of any kind would launch too early.
    return {{0x1000, 1, {}},
            {AV_GADGET_SEQ_OPEN, 1, {{AV_GADGET_EVENT, OPEN_EVENT}}},
            {AV_GADGET_SEQ_IDLE, 1, {}},
            {AV_GADGET_SEQ_LAUNCH, 1, {{3, 0.1f}, {AV_GADGET_EVENT, LAUNCH_EVENT}}}};
}

// Exact equality of the floats is enough, because the expected shift is read from the same team
// table and no arithmetic is done on it.
bool SameShift(const ConstColorShift& a, const ConstColorShift& b) {
    return a.brightness == b.brightness && a.contrast == b.contrast && a.hue == b.hue &&
           a.saturation == b.saturation && a.lightness == b.lightness;
}

} // namespace

class AvGadgetTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvTriggerReset();
        GadgetCliTestReset();
        ItemCliTestReset();
        MissionCliTestReset();
        MissionCliTestResetMore();
        GuildCliTestReset();
        AvGadgetSetCalls(&GADGET_RECORDING);
        AvProjSetProfileQuery(FlatGround);
        AvCharInitialize(); // the null character takes the hits
        AvCharActionReset();
        // The damage's floating numbers read the real time.
        TimeUseContextClock();
        // The file time is 64 bits wide and is handed over as its low and high halves.
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        GadgetCalls() = {};
    }
    void TearDown() override {
        // The manager goes first, so the views are removed while the character, animation, item,
        // projectile and trigger modules they use are still up. The record pools follow once those
        // modules have let their records go, and the recording callbacks are taken out after that.
        AvManagerShutdown();
        AvCharShutdown();
        CharAnimShutdown();
        AvItemViewShutdown();
        AvProjShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown(); // every action record was freed
        AvProjSetProfileQuery(nullptr);
        AvGadgetSetCalls(nullptr);
        GadgetCliTestReset();
        ItemCliTestReset();
        MissionCliTestReset();
        MissionCliTestResetMore();
        GuildCliTestReset();
        AvTest::TearDown();
        TimeUseSystemClock();
    }
    // Gadget `index` (model file 700 + index) on a new agent at (x, y).
    static CGadget* Gadget(AgentId agent, uint32_t index, uint32_t flags = 0x2, uint8_t scale = 100,
                           const std::vector<AvStandInSequence>& sequences = AllSequences(),
                           const std::map<uint32_t, HGrTexture>& textures = {}, float x = 100,
                           float y = 100) {
        // The description, the agent's gadget and the model template are set before
        // AvCreateGadget, since the view is built from them. The template is keyed by the file's
        // path, so two gadgets in one test need different indexes to have different models.
        GadgetCliTestDescribe(index, GADGET_FILE + index, flags, scale, u"gate");
        GadgetCliTestSetAgent(agent, index, nullptr);
        AvStandInModel model;
        model.sequences = sequences;
        model.linkPoints[AV_GADGET_LAUNCH_POINT] = {LAUNCH_POINT};
        model.textures = textures;
        AvStandInSetFileTemplate(GadgetPath(GADGET_FILE + index), model);
        MakeAgent(agent, x, y);
        AvCreateGadget(agent, index);
        return AvGadgetViewFind(agent);
    }
    static AvStandInModel* Model(CGadget* view) { return AvStandInGet(view->m_model); }
    // The live stand-in model made from the file, null when none.
    static AvStandInModel* LiveModelOf(const std::u16string& file) {
        for (uintptr_t i = 1; i < 1000; ++i)
            if (AvStandInModel* m = AvStandInGet(reinterpret_cast<HModel>(i)); m && m->file == file)
                return m;
        return nullptr;
    }
    static std::u16string EffectPath(uint32_t effect) {
        return GadgetPath(ConstEffectGetData(effect)->modelFileId);
    }
    static IAgentView::CItem* HeldItem(AgentId item, AgentId gadget) {
        // The hold is set before the view is created, so the item starts out hidden under its
        // gadget. Model files are 500 + item, which keeps items 20 to 22 clear of the gadget files
        // from 701 up.
        AvItemViewAddPending(item);
        AvItemViewHold(AV_ITEM_HOLDER_GADGET, item, gadget);
        ItemCliTestAdd(item, 7, 1);
        ItemCliData data = {};
        data.modelFileId = 500 + item;
        data.type = 7;
        ItemCliTestSetData(item, data);
        MakeAgent(item, 150, 150);
        return AvItemViewCreate(item, item);
    }
    static bool Shown(AgentId item) { return ManagerFindAgent(item)->m_flags & AV_ITEM_FLAG_SHOWN; }
    // A character at full health the gadget's projectiles hurt.
    static CChar* Victim(AgentId agent) {
        MakeAgent(agent, 500, 100);
        auto* view = new CChar({agent, AV_TYPE_CHAR, 0x1234, 1, 0});
        HModel model = AvStandInCreate();
        AvStandInGet(model)->cylinders[1] = {20, 100, 0};
        view->SetModel(model);
        AvModel().close(model);
        // Uses the view's m_model, as the handle made above is already closed.
        view->SetAnimData(CharAnimGet(view->m_model, false));
        AvManagerAdd(view);
        AvCharSetStatMaximum(agent, AV_CHAR_STAT_HEALTH, 100);
        return view;
    }
    // Health is a fraction of the maximum: 1 is full, and a change of -0.25 leaves 0.75.
    static float Health(const CChar* view) {
        return view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].value;
    }
    // The null character's waiting hits as {key, streak}.
    static std::vector<std::pair<uint32_t, uint32_t>> NullHits() {
        // Keeps the order of the queue. An action that is not a hit comes out with key ~0, so it
        // spoils a comparison instead of passing unnoticed.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const CChar* null = AvCharGetNull();
        for (const ActionChar* a = null->m_actionQueue.Head(); a; a = null->m_actionQueue.Next(a))
            out.push_back({a->code == AV_GADGET_ACTION_HIT ? a->p[0] : ~0u, a->p[1]});
        return out;
    }
};

TEST_F(AvGadgetTest, CreatedWithItsModelScaleAndIdleAndLabelledWithItsName) {
    // The scale is given in percent, so 150 becomes 1.5 on both the view and its model.
    CGadget* view = Gadget(10, 1, 0x2, 150);
    ASSERT_TRUE(view);
    const AvStandInModel* model = Model(view);
    EXPECT_EQ(model->file, GadgetPath(701));
    EXPECT_EQ(model->createFlags, AV_GADGET_MODEL_FLAGS);
    EXPECT_EQ(model->group, AV_GADGET_MODEL_GROUP);
    EXPECT_EQ(model->sequenceId, AV_GADGET_SEQ_IDLE);
    EXPECT_EQ(model->playFlags, AV_GADGET_IDLE_PLAY_FLAGS);
    EXPECT_FLOAT_EQ(view->m_scale, 1.5f);
    EXPECT_FLOAT_EQ(model->scale, 1.5f);
    EXPECT_FALSE(view->m_flags & (AV_GADGET_FLAG_OPEN | AV_GADGET_FLAG_UNUSED));
    EXPECT_EQ(AvGetAgentType(10), AV_TYPE_GADGET);
    EXPECT_EQ(AvGadgetGetKind(10), 0x2u);
    // 100 percent leaves the scale alone; one either side does not.
    EXPECT_EQ(Model(Gadget(11, 2, 0x2, 100))->scale, 1.0f);
    EXPECT_FLOAT_EQ(Model(Gadget(12, 3, 0x2, 101))->scale, 1.01f);
    EXPECT_FLOAT_EQ(Model(Gadget(13, 4, 0x2, 99))->scale, 0.99f);

    AvLabel label;
    // Filled beforehand, so the null text checked below shows that GetLabel cleared it and did not
    // just leave it alone.
    AvLabelExtra extra = {u"old", 1, 2, 3};
    view->GetLabel(&label, &extra);
    EXPECT_EQ(std::u16string(label.text), u"gate");
    EXPECT_EQ(label.bright, 0u);
    EXPECT_EQ(label.color, 0xFFFFFF00u);
    EXPECT_EQ(label.faintColor, 0xC0FFFF00u);
    EXPECT_EQ(label.last, 0u);
    EXPECT_EQ(extra.text, nullptr);
    AvSelectStyle style;
    // The first argument changes only the top byte of the colour: 0xFF for true and 0x60 for
    // false, over the same 00FF00.
    view->GetSelectStyle(true, &style);
    EXPECT_EQ(style.color, 0xFF00FF00u);
    EXPECT_EQ(style.ringKind, 1u);
    view->GetSelectStyle(false, &style);
    EXPECT_EQ(style.color, 0x6000FF00u);

    AvRemoveGadget(10);
    EXPECT_FALSE(ManagerFindAgent(10));
}

TEST_F(AvGadgetTest, OpenAndCloseChooseTheirPlayFlags) {
    CGadget* view = Gadget(10, 1);
    // Play flags start from 7. Flag 0x2 takes off 3 when opening, 0x4 takes off 3 when closing,
    // and 0x8 takes off 4 both ways, so 0xE gives 7 - 3 - 4 = 0. Flag 0x1 changes nothing.
    const struct {
        uint32_t flags, open, close;
    } rows[] = {{0, 7, 7}, {0x2, 4, 7}, {0x4, 7, 4}, {0x8, 3, 3}, {0xE, 0, 0}, {0x1, 7, 7}};
    for (const auto& row : rows) {
        AvGadgetSetActive(10, row.flags);
        EXPECT_EQ(Model(view)->sequenceIndex, 1u);
        EXPECT_EQ(Model(view)->playFlags, row.open) << row.flags;
        EXPECT_TRUE(view->m_flags & AV_GADGET_FLAG_OPEN);
        AvGadgetSetInactive(10, row.flags);
        // Closing returns to the idle sequence at index 2; there is no sequence of its own for it.
        EXPECT_EQ(Model(view)->sequenceIndex, 2u);
        EXPECT_EQ(Model(view)->playFlags, row.close) << row.flags;
        EXPECT_FALSE(view->m_flags & AV_GADGET_FLAG_OPEN);
    }
    // Closing falls back to sequence id 0; with neither only the flag goes.
    CGadget* plain = Gadget(11, 2, 0x2, 100, {{0, 1, {}}, {AV_GADGET_SEQ_OPEN, 1, {}}});
    plain->Open(0);
    plain->Close(0);
    EXPECT_EQ(Model(plain)->sequenceIndex, 0u);
    CGadget* bare = Gadget(12, 3, 0x2, 100, {{AV_GADGET_SEQ_OPEN, 1, {}}});
    bare->Open(0);
    // Had there been a sequence to play, 0x4 would have made the play flags 4.
    bare->Close(0x4);
    EXPECT_EQ(Model(bare)->playFlags, 7u); // still the open sequence's
    EXPECT_FALSE(bare->m_flags & AV_GADGET_FLAG_OPEN);
}

TEST_F(AvGadgetTest, DroppedItemsStayHiddenUntilTheOpenEvent) {
    Gadget(10, 1);
    Gadget(11, 2);
    Gadget(12, 3, 0x2, 100, {{AV_GADGET_SEQ_IDLE, 1, {}}}); // no open sequence
    // Items 20, 21 and 22 belong to gadgets 10, 11 and 12 in that order, so each check on an item
    // tells which gadget's opening revealed it.
    HeldItem(20, 10);
    HeldItem(21, 11);
    HeldItem(22, 12);
    EXPECT_FALSE(Shown(20));

    AvGadgetSetActive(10, 0);
    AvTriggerUpdate(OPEN_EVENT - 0.01f);
    EXPECT_FALSE(Shown(20));
    AvTriggerUpdate(0.02f);
    EXPECT_TRUE(Shown(20));
    EXPECT_FALSE(Shown(21)); // another gadget's

    // A code-0 trigger of another value is no open event.
    AvTriggerCreate(AV_TRIGGER_GADGET_OPEN, 0, 123, nullptr, 11);
    // An update of 0 seconds fires what is already due without moving time on.
    AvTriggerUpdate(0);
    EXPECT_FALSE(Shown(21));
    // Without an open sequence the drops show at once.
    AvGadgetSetActive(12, 0);
    AvTriggerUpdate(0);
    EXPECT_TRUE(Shown(22));
    EXPECT_FALSE(Shown(21));
}

// An item's effect (server message) on a gadget shows the effect's model where the gadget
// stands; agents without a character or gadget view, and unknown effects, show nothing.
TEST_F(AvGadgetTest, AnItemEffectShowsTheEffectsModelAtTheGadget) {
    Gadget(10, 1);
    AvAgentItemEffect(GADGET_EFFECT, 11);
    AvAgentItemEffect(GADGET_EFFECT, 0);
    EXPECT_EQ(LiveModelOf(EffectPath(GADGET_EFFECT)), nullptr);
    AvAgentItemEffect(CONST_EFFECTS + 1, 10);
    EXPECT_EQ(LiveModelOf(EffectPath(GADGET_EFFECT)), nullptr);
    AvAgentItemEffect(GADGET_EFFECT, 10);
    EXPECT_NE(LiveModelOf(EffectPath(GADGET_EFFECT)), nullptr);
    // The effect's model is still shown at this point, and this fixture's TearDown has no call for
    // ghosts, so the test shuts them down itself.
    AvGhostShutdown();
}

TEST_F(AvGadgetTest, ProjectilesLeaveAtTheLaunchEventAndHitWhenTheyLand) {
    CGadget* view = Gadget(10, 1);
    AvGadgetLaunch(10);
    EXPECT_EQ(Model(view)->sequenceIndex, 3u);
    EXPECT_EQ(Model(view)->playFlags, AV_GADGET_LAUNCH_PLAY_FLAGS);
    AvGadgetAction11(10, {500, 100, 0, 0}, 0.5f, GADGET_EFFECT, 7);
    // Until the launch event the projectile exists only as an action record, which is why one
    // record is live while nothing flies.
    EXPECT_EQ(AvActionCharLiveCount(), 1u);
    AvTriggerUpdate(LAUNCH_EVENT - 0.01f);
    EXPECT_EQ(AvProjFlyingCount(), 0u);
    AvTriggerUpdate(0.02f);
    ASSERT_EQ(AvProjFlyingCount(), 1u);
    const AvStandInModel* projectile = LiveModelOf(EffectPath(GADGET_EFFECT));
    ASSERT_TRUE(projectile);
    EXPECT_EQ(projectile->position.x, LAUNCH_POINT.x);
    EXPECT_EQ(projectile->position.z, LAUNCH_POINT.z);
    // It flies for the flight time to the target on the ground.
    TArray<HGrModel> list;
    AvProjRenderAll(0.49f, &list);
    // At an even pace 0.49 of 0.5 s leaves 2 percent of the 390 units from x 110 to 500, about 8,
    // hence the tolerance of 10.
    EXPECT_NEAR(projectile->position.x, 500, 10);
    EXPECT_NEAR(projectile->position.z, 0, 10);
    EXPECT_EQ(m_log.Take(), "");

    // The hit waits for the landing, 0.5 s after the launch (at 0.31): the damage that
    // follows it binds to the null character's hit and lands with the projectile.
    CChar* victim = Victim(20);
    // Key 7 is the one given to AvGadgetAction11, which ties this hit to that projectile's
    // landing. The 3 is carried along as the streak.
    AvGadgetAction12(10, 7, 3);
    EXPECT_EQ(NullHits(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 3}}));
    AvCharChangeHealth(20, 0, -0.25f, 0, 0);
    // This brings the time to 0.31 + 0.49 = 0.80, just short of the landing at 0.81, and the next
    // step of 0.02 passes it.
    AvTriggerUpdate(0.49f);
    EXPECT_FLOAT_EQ(Health(victim), 1);
    AvTriggerUpdate(0.02f);
    EXPECT_FLOAT_EQ(Health(victim), 0.75f);
    EXPECT_TRUE(NullHits().empty());
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
    EXPECT_EQ(AvEffectCharLiveCount(), 0u);
    // A hit after the landing applies at once.
    AvGadgetAction12(10, 8, 0);
    AvCharChangeHealth(20, 0, -0.25f, 0, 0);
    EXPECT_FLOAT_EQ(Health(victim), 0.75f);
    // Even a hit that need not wait for a landing goes through the triggers: health stays at 0.75
    // until an update, and one of 0 seconds is enough.
    AvTriggerUpdate(0);
    EXPECT_FLOAT_EQ(Health(victim), 0.5f);
    // A creator that resets the binding source frees the damage after it.
    AvGadgetAction12(10, 9, 0);
    AvCharAction15(20);
    AvCharChangeHealth(20, 0, -0.25f, 0, 0);
    EXPECT_FLOAT_EQ(Health(victim), 0.25f);
    // Clears hit 9 as well, though the damage made after it did not wait for it.
    AvTriggerUpdate(0);
    EXPECT_TRUE(NullHits().empty());
    // Hits land by their key: the damage bound to the first waits for its own.
    AvCharNullAddProjectileHit(11, 0);
    // Made while 11 is the last hit added, so it goes with 11. Applying 12 leaves health at 0.25,
    // and applying 11 brings it to 0.125.
    AvCharChangeHealth(20, 0, -0.125f, 0, 0);
    AvCharNullAddProjectileHit(12, 0);
    AvCharNullApplyProjectileHit(12);
    AvCharNullApplyProjectileHit(13); // none waits
    EXPECT_FLOAT_EQ(Health(victim), 0.25f);
    AvCharNullApplyProjectileHit(11);
    EXPECT_FLOAT_EQ(Health(victim), 0.125f);
    EXPECT_TRUE(NullHits().empty());

    // An effect the table does not have launches nothing, and its hit still comes.
    AvGadgetLaunch(10);
    // CONST_EFFECTS is the first id past the end of the table, the 2077 in the message below.
    AvGadgetAction11(10, {500, 100, 0, 0}, 0.5f, CONST_EFFECTS, 9);
    AvTriggerUpdate(LAUNCH_EVENT);
    EXPECT_NE(m_log.Take().find("Gadget projectile of unknown effect 2077"), std::string::npos);
    // The landing is scheduled although nothing flies, so a hit with key 9 still has a moment to
    // wait for.
    EXPECT_TRUE(view->FindTrigger(AV_TRIGGER_GADGET_HIT));
    // Views without a gadget view: nothing.
    AvGadgetAction11(99, {500, 100, 0, 0}, 0.5f, GADGET_EFFECT, 7);
    AvGadgetAction12(99, 7, 0);
    AvGadgetLaunch(99);
    EXPECT_TRUE(NullHits().empty());
}

TEST_F(AvGadgetTest, LaunchWithoutSequenceOrEventFiresAtOnce) {
    const struct {
        std::vector<AvStandInSequence> sequences;
        uint32_t index;
        const char* log;
    } rows[] = {
        {{{AV_GADGET_SEQ_IDLE, 1, {}}},
         0,
         "Error: Gadget lacks launch animation\nError: Gadget launch animation lacks execute "
         "trigger\n"},
        {{{AV_GADGET_SEQ_IDLE, 1, {}}, {AV_GADGET_SEQ_LAUNCH, 1, {{2, 0.2f}}}},
         1,
         "Error: Gadget launch animation lacks execute trigger\n"},
    };
    // Does double duty: agent - 9 is the gadget's index, 1 and then 2, and also the number of
    // projectiles expected after each row.
    AgentId agent = 10;
    for (const auto& row : rows) {
        CGadget* view = Gadget(agent, agent - 9, 0x2, 100, row.sequences);
        // Throws away whatever creating the gadget logged, so the next Take holds the errors of
        // Launch alone.
        m_log.Take();
        view->Launch();
        // In the first row index 0 is the idle sequence, which simply goes on playing.
        EXPECT_EQ(Model(view)->sequenceIndex, row.index);
        EXPECT_EQ(m_log.Take(), row.log);
        view->AddProjectile({500, 100, 0, 0}, 0.5f, GADGET_EFFECT, 7);
        // With no launch event to wait for, the projectile leaves at the next trigger pass, even
        // one of no length. The one from the row before is still in the count.
        AvTriggerUpdate(0);
        EXPECT_EQ(AvProjFlyingCount(), agent - 9u);
        ++agent;
    }
}

TEST_F(AvGadgetTest, FlushLaunchesWhatWaitsFreesTheActionsAndCancelsTheRest) {
    CGadget* view = Gadget(10, 1);
    view->Launch();
    view->AddProjectile({500, 100, 0, 0}, 0.5f, GADGET_EFFECT, 7);
    view->AddProjectile({600, 100, 0, 0}, 0.5f, GADGET_EFFECT, 8); // the same launch
    // Both wait on the same launch. The flush frees both records but sends off just the first
    // projectile, so key 8 never flies.
    EXPECT_EQ(AvActionCharLiveCount(), 2u);
    view->FlushSequences();
    EXPECT_EQ(AvProjFlyingCount(), 1u); // the first held one
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
    EXPECT_EQ(AvTriggerPendingCount(), 0u); // its hit trigger too
    EXPECT_TRUE(view->m_triggerList.IsEmpty());
    EXPECT_TRUE(view->m_actionList.IsEmpty());

    // A hit waiting for its landing applies at the flush.
    view->Launch();
    view->AddProjectile({500, 100, 0, 0}, 0.5f, GADGET_EFFECT, 9);
    // Exactly the time of the launch event, which is enough to reach it. The projectile then flies
    // and only its landing is still to come.
    AvTriggerUpdate(LAUNCH_EVENT);
    view->AddProjectileHit(9, 0);
    EXPECT_EQ(NullHits().size(), 1u);
    view->FlushSequences();
    EXPECT_TRUE(NullHits().empty());
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);

    // Removal flushes too.
    view->Launch();
    view->AddProjectile({500, 100, 0, 0}, 0.5f, GADGET_EFFECT, 10);
    AvRemoveGadget(10);
    EXPECT_EQ(AvActionCharLiveCount(), 0u);
    // One projectile from each part of the test, with keys 7, 9 and 10. Nothing here moves time on
    // to their landing, so all three still count as flying.
    EXPECT_EQ(AvProjFlyingCount(), 3u);
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
}

TEST_F(AvGadgetTest, FilterNeedsASelectableGadgetThatIsNotExcluded) {
    AgentId agent = 10;
    for (uint32_t flags : {0u, 0x1u, 0x2u, 0x4u, 0x6u, 0x8u}) {
        CGadget* view = Gadget(agent, agent - 9, flags);
        // Starts at 1 so that the 0 written by MatchFilter can be seen, which it does for gadgets
        // that fail the filter too.
        float bias = 1;
        // Either of 0x2 and 0x4 makes a gadget selectable; 0x1 and 0x8 alone do not.
        EXPECT_EQ(view->MatchFilter(AV_TYPE_GADGET, &bias), (flags & 0x6) != 0) << flags;
        EXPECT_EQ(bias, 0);
        EXPECT_FALSE(view->MatchFilter(~AV_TYPE_GADGET, &bias));
        ++agent;
    }
    CGadget* view = AvGadgetViewFind(12); // flags 0x2
    view->SetSelected(true);
    view->SetMarked(true);
    // Excluding a gadget also takes away its selection and its mark, so it cannot stay selected
    // while the filter refuses it.
    AvGadgetSetExcluded(12, true);
    EXPECT_FALSE(view->m_flags & (AV_FLAG_SELECTED | AV_FLAG_MARKED));
    float bias = 0;
    EXPECT_FALSE(view->MatchFilter(AV_TYPE_GADGET, &bias));
    AvGadgetSetExcluded(12, false);
    EXPECT_TRUE(view->MatchFilter(AV_TYPE_GADGET, &bias));
    EXPECT_FALSE(view->m_flags & AV_GADGET_FLAG_EXCLUDED);
}

TEST_F(AvGadgetTest, RenderQueuesTheModelUnlessCulledOrTransparent) {
    CGadget* view = Gadget(10, 1);
    TArray<HGrModel> list;
    // The culled case returns before the model is updated, so the update count stays at 0.
    EXPECT_FALSE(view->Render(true, 0.1f, &list));
    EXPECT_EQ(Model(view)->updateCount, 0u);
    EXPECT_TRUE(view->Render(false, 0.1f, &list));
    EXPECT_EQ(Model(view)->updateCount, 1u);
    EXPECT_EQ(Model(view)->updateSeconds, 0.1f);
    EXPECT_EQ(Model(view)->updateFlags, 0u);
    EXPECT_TRUE(view->m_flags & AV_FLAG_POSED);
    // Not culled, but so far away that its opacity comes to 0, and then the model is neither
    // queued nor updated.
    CGadget* distant = Gadget(11, 2, 0x2, 100, AllSequences(), {}, 7000, 7000);
    EXPECT_FALSE(distant->Render(false, 0.1f, &list));
    EXPECT_EQ(distant->m_opacity, 0);
    EXPECT_EQ(Model(distant)->updateCount, 0u);
}

TEST_F(AvGadgetTest, TeamColoursTintTheTextureOrPaintTheCape) {
    HGrTexture t1 = GrTextureCreateColor(0xFF0000FF), t2 = GrTextureCreateColor(0xFF00FF00);
    CGadget* both = Gadget(10, 1, 0x2, 100, AllSequences(), {{1, t1}, {2, t2}});
    CGadget* first = Gadget(11, 2, 0x2, 100, AllSequences(), {{1, t1}});
    CGadget* none = Gadget(12, 3);
    auto& adjusts = GadgetCalls().adjusts;

    AvGadgetSetTexture(10, 3);
    // With both textures present the second is the one put back and tinted; the first is used only
    // when there is no second.
    EXPECT_EQ(Model(both)->textureResets, std::vector<uint32_t>{2});
    ASSERT_EQ(adjusts.size(), 1u);
    EXPECT_EQ(adjusts[0].texture, TextureObject(t2));
    EXPECT_TRUE(SameShift(adjusts[0].shift, *ConstColorGetTeamShift(3)));
    AvGadgetSetTexture(10, 0); // back to the model's own colours
    EXPECT_EQ(Model(both)->textureResets, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(adjusts.size(), 1u);
    AvGadgetSetTexture(11, 3);
    EXPECT_EQ(Model(first)->textureResets, std::vector<uint32_t>{1});
    ASSERT_EQ(adjusts.size(), 2u);
    EXPECT_EQ(adjusts[1].texture, TextureObject(t1));
    AvGadgetSetTexture(12, 3);
    EXPECT_TRUE(Model(none)->textureResets.empty());

    // Teams by token: 900 has colour 4 and no cape, 901 colour 2 and its guild's cape.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    MissionCliTestAddTeam(5, 900);
    MissionCliTestSetTeamInfo(5, 4, 0);
    GuildCliTabard tabard = {{0x55}};
    GuildCliTestDescribe(7, u"TAG", GUILD_TABARD_LEVEL, tabard, 0, 0);
    MissionCliTestAddTeam(6, 901);
    // The last argument is the team's guild. Team 901 gets its cape through guild 7 described
    // above, while the 0 given for team 900 means it has none.
    MissionCliTestSetTeamInfo(6, 2, 7);
    // Starts the counts below afresh. The tabard log needs no clearing, as nothing has painted a
    // cape yet.
    adjusts.clear();
    Model(both)->textureResets.clear();
    Model(first)->textureResets.clear();
    AvGadgetSetTeamColor(10, 900);
    // A team without a cape puts texture 2 back twice and tints it once. The team with a cape adds
    // one more reset and a painting but no tint, which makes three resets and still one tint.
    EXPECT_EQ(Model(both)->textureResets, (std::vector<uint32_t>{2, 2}));
    ASSERT_EQ(adjusts.size(), 1u);
    EXPECT_EQ(adjusts[0].texture, TextureObject(t2));
    EXPECT_TRUE(SameShift(adjusts[0].shift, *ConstColorGetTeamShift(4)));
    AvGadgetSetTeamColor(10, 901);
    EXPECT_EQ(Model(both)->textureResets, (std::vector<uint32_t>{2, 2, 2}));
    ASSERT_EQ(GadgetCalls().tabards.size(), 1u);
    EXPECT_EQ(GadgetCalls().tabards[0].texture, TextureObject(t2));
    EXPECT_EQ(GadgetCalls().tabards[0].word0, 0x55u);
    EXPECT_EQ(GadgetCalls().tabards[0].colorId, 2u);
    EXPECT_EQ(adjusts.size(), 1u);
    // Without texture 2 the team's colour tints texture 1; the cape is not painted.
    AvGadgetSetTeamColor(11, 901);
    EXPECT_EQ(Model(first)->textureResets, std::vector<uint32_t>{1});
    ASSERT_EQ(adjusts.size(), 2u);
    EXPECT_TRUE(SameShift(adjusts[1].shift, *ConstColorGetTeamShift(2)));
    EXPECT_EQ(GadgetCalls().tabards.size(), 1u);
    // An unknown token changes nothing.
    m_log.Take();
    AvGadgetSetTeamColor(10, 999);
    // The lookup fails before any texture is touched, so the three resets from the two known teams
    // are all there are.
    EXPECT_EQ(Model(both)->textureResets.size(), 3u);
    EXPECT_NE(m_log.Take().find("Gadget team 999 not found"), std::string::npos);

    AvManagerShutdown(); // the models let their textures go before the test's
    HandleClose(t1);
    HandleClose(t2);
}
