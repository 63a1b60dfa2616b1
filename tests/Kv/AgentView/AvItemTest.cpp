// Ground-item views: showing up at once or at the dropper's event, frozen pick-ups, the
// suspended mode's types, owner labels and filters.
#include "Kv/AgentView/AvItem.h"
#include "AvTestFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include <utility>

using IAgentView::CItem;

namespace {

// One sound request as the item views made it, with its place, so that tests can check where it
// was heard as well as which file it was.
struct Sound {
    uint32_t file;
    Coord3f at;
};
std::vector<Sound>& Sounds() {
    static std::vector<Sound> sounds;
    return sounds;
}
// Holds the links that exist at the moment, as (parent, child), and not a history: the unlink call
// below takes its pair out again.
std::vector<std::pair<HModel, HModel>>& Links() {
    static std::vector<std::pair<HModel, HModel>> links;
    return links;
}
// Filled by position, so the order has to match AvItemCalls: play a sound, make a composite model,
// link, unlink. The lambdas capture nothing, as plain function pointers require, which is why the
// records are reached through static functions.
const AvItemCalls ITEM_RECORDING = {
    [](uint32_t file, const Coord3f& at) { Sounds().push_back({file, at}); },
    [](uint32_t, const Coord3f&) -> HModel { return AvStandInCreate(); },
    [](HModel parent, uint32_t key, HModel child) {
        EXPECT_EQ(key, AV_ITEM_DROP_POINT);
        Links().push_back({parent, child});
    },
    [](HModel parent, uint32_t key, HModel child) {
        EXPECT_EQ(key, AV_ITEM_DROP_POINT);
        // Removes one matching pair and returns at once, so the loop does not go on over a vector
        // that has just changed. Reaching the end means the pair was unlinked twice or never
        // linked.
        for (size_t i = 0; i < Links().size(); ++i)
            if (Links()[i] == std::make_pair(parent, child)) {
                Links().erase(Links().begin() + long(i));
                return;
            }
        ADD_FAILURE() << "unlinking what was not linked";
    },
};

constexpr uint32_t AV_ITEM_TEST_DESCRIPTION = 3001;

// Builds the archive path from a file id the same way for templates and expectations, so tests can
// compare a model's file by its number.
std::u16string FilePath(uint32_t file) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    return path;
}

} // namespace

class AvItemTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvTriggerReset();
        ItemCliTestReset();
        AvItemSetCalls(&ITEM_RECORDING);
        // Without this subscription the picked-up message would not reach Received(), where the
        // pick-up test looks for it.
        FrameSubscribe(m_frame, AV_UI_MSG_ITEM_PICKED_UP);
        Sounds().clear();
        Links().clear();
    }
    // Views go first, while the recording calls are still installed, since a view that is torn
    // down may still have to unlink its models. Only then are the trigger and record pools shut
    // and the default calls put back.
    void TearDown() override {
        AvManagerShutdown();
        AvItemViewShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        AvItemSetCalls(nullptr);
        ItemCliTestReset();
        AvTest::TearDown();
    }
    // An item of the type (model file 500 + item, flags) on a new agent at (x, y).
    static CItem* Item(AgentId agent, uint32_t item, uint8_t type, uint32_t flags = 0,
                       float x = 100, float y = 100) {
        // The record has to be complete before AvItemViewCreate, which picks the model, the
        // sparkle and the sound from it; the agent has to exist by then too. Item 1 gets model
        // file 501, item 2 gets 502.
        ItemCliTestAdd(item, type, 1);
        ItemCliData data = {};
        data.modelFileId = 500 + item;
        data.type = type;
        data.flags = flags;
        ItemCliTestSetData(item, data);
        ItemCliTestSetName(item, u"thing", TextEncodeId(AV_ITEM_TEST_DESCRIPTION));
        MakeAgent(agent, x, y);
        return AvItemViewCreate(agent, item);
    }
    // Not a mere query: rendering also updates the models by 0.1 s, so each call raises the
    // updateCount that some tests check.
    static bool Draws(CItem* view) {
        TArray<HGrModel> list;
        return view->Render(false, 0.1f, &list);
    }
};

// A dyed item adjusts its model's blit texture through handles of its own: once the view is
// gone no texture is left alive (each dyed ground item used to keep one or two).
TEST_F(AvItemTest, ADyedItemLeavesNoTextureBehind) {
    GrTextureStats before = {};
    // Taken before the textures are made and compared at the end, so textures that were alive
    // already do not disturb the result.
    IGrTextureGetStats(&before);
    HGrTexture blit =
        GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {4, 4}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture second =
        GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {4, 4}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    AvStandInModel model;
    model.textures = {{1, blit}, {2, second}};
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(500 + 3, path);
    AvStandInSetFileTemplate(path, model);
    // Done by hand instead of through Item(), because the colour has to be in the record before
    // the view is created.
    ItemCliTestAdd(3, 7, 1);
    ItemCliData data = {};
    data.modelFileId = 500 + 3;
    data.type = 7;
    data.color = 0x1234; // not the identity: the texture is adjusted
    ItemCliTestSetData(3, data);
    MakeAgent(10, 100, 100);
    ASSERT_NE(AvItemViewCreate(10, 3), nullptr);
    AvItemViewRemove(10);
    // Model closes can be deferred to the manager, so it is shut down before references are
    // counted.
    AvManagerShutdown();
    AvStandInSetFileTemplate(path, AvStandInModel());
    // The one reference left is the test's own handle; a higher count would mean that the view or
    // its model still held the texture.
    EXPECT_EQ(HandleGet(blit, GR_TEXTURE_KEY)->RefCount(), 1);
    HandleClose(blit);
    HandleClose(second);
    GrTextureStats after = {};
    IGrTextureGetStats(&after);
    EXPECT_EQ(after.dataCount, before.dataCount);
}

TEST_F(AvItemTest, SoundsByItemType) {
    // The pick-up sound cannot be derived from the drop sound. Most rows differ by one, but type
    // 20 goes from 91606 to 91611 and the default pair from 91607 to 91614. Types 1, 21, 46 and
    // 255 share that default.
    const struct {
        uint8_t type;
        uint32_t drop, pickUp;
    } rows[] = {{0, 91602, 91603},  {19, 91602, 91603}, {2, 91612, 91613},  {24, 91612, 91613},
                {4, 91617, 91618},  {32, 91617, 91618}, {5, 91626, 91627},  {26, 91626, 91627},
                {7, 91604, 91605},  {10, 91619, 91620}, {20, 91606, 91611}, {1, 91607, 91614},
                {21, 91607, 91614}, {46, 91607, 91614}, {255, 91607, 91614}};
    for (const auto& row : rows) {
        // The type is printed as an int because a uint8_t would come out as a character.
        EXPECT_EQ(AvItemDropSound(row.type), row.drop) << int(row.type);
        EXPECT_EQ(AvItemPickUpSound(row.type), row.pickUp) << int(row.type);
    }
}

TEST_F(AvItemTest, ShowsAtOnceWithItsModelSparkleAndDropSound) {
    CItem* view = Item(10, 1, 7);
    EXPECT_TRUE(view->m_flags & AV_ITEM_FLAG_SHOWN);
    ASSERT_TRUE(view->m_model);
    const AvStandInModel* model = AvStandInGet(view->m_model);
    // 501 is the base 500 plus item id 1, as set up by Item().
    EXPECT_EQ(model->file, FilePath(501));
    EXPECT_EQ(model->sequenceId, AV_ITEM_IDLE_SEQUENCE);
    EXPECT_EQ(model->playFlags, 3u);
    EXPECT_EQ(model->createFlags, AV_ITEM_MODEL_FLAGS);
    ASSERT_TRUE(view->m_sparkleModel);
    EXPECT_EQ(AvStandInGet(view->m_sparkleModel)->file, FilePath(AV_ITEM_SPARKLE_FILE));
    ASSERT_EQ(Sounds().size(), 1u);
    EXPECT_EQ(Sounds()[0].file, 91604u);
    EXPECT_EQ(Sounds()[0].at.x, 100);
    EXPECT_TRUE(Draws(view));
    EXPECT_EQ(AvStandInGet(view->m_model)->updateCount, 1u);
    EXPECT_EQ(AvStandInGet(view->m_sparkleModel)->updateCount, 1u);

    // No sparkle for records with the flag; composites come from the composite call.
    CItem* plain = Item(11, 2, 1, ITEM_FLAG_NO_SPARKLE);
    EXPECT_FALSE(plain->m_sparkleModel);
    // Type 1 has no sound of its own and falls back to the default one.
    EXPECT_EQ(Sounds().back().file, AV_ITEM_DROP_SOUND);
    CItem* composite = Item(12, 3, 1, ITEM_FLAG_COMPOSITE);
    ASSERT_TRUE(composite->m_model);
    EXPECT_EQ(AvStandInGet(composite->m_model)->file, u"");
    EXPECT_EQ(AvItemViewGetItemId(12), 3u);
    EXPECT_EQ(AvItemViewGetItemId(10), 1u);
    // An agent without an item view gives 0, so callers can use 0 as "no item".
    EXPECT_EQ(AvItemViewGetItemId(99), 0u);
}

TEST_F(AvItemTest, CarriedItemsWaitForTheirDroppersEvent) {
    AvStandInModel drop;
    // The drop effect's sequence 0 sets how long the drop takes: 0.5 s here.
    drop.sequences = {{0, 0.5f, {}}};
    AvStandInSetFileTemplate(FilePath(AV_ITEM_DROP_FILE), drop);
    // Has to come before the view is created: the pending entry is what keeps the new view hidden.
    AvItemViewAddPending(10);
    AvItemViewAddPending(11);
    CItem* view = Item(10, 1, 0);
    // Creating the view used up the entry for agent 10; the one for agent 11 waits until the end
    // of the test.
    EXPECT_EQ(AvItemViewPendingCount(), 1u);
    EXPECT_FALSE(view->m_flags & AV_ITEM_FLAG_SHOWN);
    EXPECT_FALSE(view->m_sparkleModel);
    EXPECT_TRUE(Sounds().empty());
    EXPECT_FALSE(Draws(view));

    // Ties item agent 10 to holder 50 in the character list. A drop has to match both the kind of
    // holder and its id, which the next two calls each miss in one way.
    AvItemViewHold(AV_ITEM_HOLDER_CHAR, 10, 50);
    AvItemViewDropHeld(AV_ITEM_HOLDER_GADGET, 50); // another kind's list
    AvItemViewDropHeld(AV_ITEM_HOLDER_CHAR, 51);   // another holder
    EXPECT_FALSE(view->m_flags & AV_ITEM_FLAG_SHOWN);
    AvItemViewDropHeld(AV_ITEM_HOLDER_CHAR, 50);
    EXPECT_TRUE(view->m_flags & AV_ITEM_FLAG_SHOWN);
    ASSERT_TRUE(view->m_dropModel);
    ASSERT_EQ(Links().size(), 1u);
    // The drop effect is the parent and carries the item's model at its drop point.
    EXPECT_EQ(Links()[0], std::make_pair(view->m_dropModel, view->m_model));
    EXPECT_TRUE(Draws(view));
    EXPECT_EQ(AvStandInGet(view->m_dropModel)->updateCount, 1u);
    // While linked, the item's model gets no update from the view itself; just the drop model is
    // advanced.
    EXPECT_EQ(AvStandInGet(view->m_model)->updateCount, 0u);
    EXPECT_TRUE(Sounds().empty());

    // The drop ends by a trigger at 0.5 s. It is still running at 0.4, and the next 0.1 completes
    // it. The link goes then, and the sparkle and the drop sound, held back so far, appear.
    AvTriggerUpdate(0.4f);
    EXPECT_TRUE(view->m_dropModel);
    AvTriggerUpdate(0.1f);
    EXPECT_FALSE(view->m_dropModel);
    EXPECT_TRUE(Links().empty());
    EXPECT_TRUE(view->m_sparkleModel);
    ASSERT_EQ(Sounds().size(), 1u);
    EXPECT_EQ(Sounds()[0].file, 91602u);
    AvItemViewDropHeld(AV_ITEM_HOLDER_CHAR, 50); // the pair went with the drop
    EXPECT_FALSE(view->m_dropModel);

    // A drop effect without sequence 0 ends at once.
    AvStandInSetFileTemplate(FilePath(AV_ITEM_DROP_FILE), AvStandInModel());
    CItem* other = Item(11, 2, 0);
    AvItemViewHold(AV_ITEM_HOLDER_GADGET, 11, 60);
    AvItemViewDropHeld(AV_ITEM_HOLDER_GADGET, 60);
    // Without a length to wait for, the view goes straight to the state after a drop, and no
    // trigger is left behind.
    EXPECT_FALSE(other->m_dropModel);
    EXPECT_TRUE(other->m_flags & AV_ITEM_FLAG_SHOWN);
    EXPECT_TRUE(other->m_sparkleModel);
    EXPECT_EQ(Sounds().size(), 2u);
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
}

TEST_F(AvItemTest, PickUpsFreezeUntilThePickersEventAndOnlyTheFocusHearsThem) {
    MakeView(40, 0, 0); // a character
    MakeView(41, 0, 0);
    MakeView(42, 0, 0, 20, 100, AV_TYPE_GADGET);
    AvManagerSetFocusAgent(40, true);
    Item(10, 1, 20);
    Item(11, 2, 20);
    Item(12, 3, 20);
    // The three items made their drop sounds when they appeared; clearing them leaves just the
    // pick-up sounds to count.
    Sounds().clear();
    av_test::Received().clear();

    AvItemViewPickUp(12, 42); // not a character: at once
    EXPECT_FALSE(ManagerFindAgent(12));
    AvItemViewPickUp(10, 40);
    AvItemViewPickUp(11, 41);
    CItem* frozen = static_cast<CItem*>(ManagerFindAgent(10));
    EXPECT_TRUE(frozen->m_flags & AV_ITEM_FLAG_PICKING_UP);
    float bias = 1;
    // A frozen item is still drawn but can no longer be found by a filter, so it cannot be chosen
    // a second time.
    EXPECT_FALSE(frozen->MatchFilter(AV_TYPE_ITEM, &bias));
    // Neither a removal nor another pick-up gets through while the item is frozen. Picker 42 is no
    // character and would otherwise take it at once, as it did with agent 12.
    AvItemViewRemove(10);
    AvItemViewPickUp(10, 42);
    ASSERT_TRUE(ManagerFindAgent(10));
    // The agent moves, but the frozen view keeps its old place through Update. The sound below is
    // therefore expected at x = 100 and not at 300.
    SetPosition(10, 300, 300);
    frozen->Update(0.1f);
    EXPECT_EQ(frozen->m_position.x, 100);
    EXPECT_TRUE(Draws(frozen));
    EXPECT_EQ(AvItemViewPickUpCount(), 2u);

    // The event names the picker, not the item; it ends the pick-up that agent 41 began.
    AvItemViewPickUpEvent(41); // not the focus agent: silent
    EXPECT_FALSE(ManagerFindAgent(11));
    EXPECT_TRUE(Sounds().empty());
    EXPECT_TRUE(av_test::Received().empty());
    AvItemViewPickUpEvent(40);
    EXPECT_FALSE(ManagerFindAgent(10));
    ASSERT_EQ(Sounds().size(), 1u);
    EXPECT_EQ(Sounds()[0].file, 91611u);
    EXPECT_EQ(Sounds()[0].at.x, 100);
    std::vector<uint32_t> items;
    for (const av_test::Broadcast& b : av_test::Received())
        if (b.id == AV_UI_MSG_ITEM_PICKED_UP)
            items.push_back(b.agent);
    EXPECT_EQ(items, std::vector<uint32_t>{1});
    EXPECT_EQ(AvItemViewPickUpCount(), 0u);

    // A frozen item removed with the manager takes its pair along.
    Item(13, 4, 20);
    AvItemViewPickUp(13, 40);
    AvManagerRemove(ManagerFindAgent(13));
    // The pair must not outlive its view, or a later event of picker 40 would refer to an item
    // that is gone.
    EXPECT_EQ(AvItemViewPickUpCount(), 0u);
}

TEST_F(AvItemTest, SuspendedModeDrawsOnlyTypes6And21) {
    for (uint8_t type : {5, 6, 7, 20, 21, 22}) {
        // Each type gets its own agent, 15 for type 5 up to 32 for type 22, so views from earlier
        // rounds do not collide.
        CItem* view = Item(10 + type, type, type);
        AvManagerSetMode(AV_MODE_SUSPENDED, true);
        EXPECT_EQ(Draws(view), type == 6 || type == 21) << int(type);
        // Switched back within the round, since the next line expects every type to draw in the
        // normal mode.
        AvManagerSetMode(AV_MODE_SUSPENDED, false);
        EXPECT_TRUE(Draws(view));
        // With the first argument true nothing is drawn and the list may be null.
        EXPECT_FALSE(view->Render(true, 0.1f, nullptr));
    }
}

TEST_F(AvItemTest, OwnersGreyTheLabelAndFailTheOwnFilter) {
    MakeView(40, 0, 0);
    MakeAgent(41, 0, 0);
    AvManagerSetFocusAgent(40, true);
    CItem* view = Item(10, 1, 0);
    EXPECT_FALSE(view->m_flags & AV_FLAG_NO_FAINT_LABEL);
    AvLabel label;
    AvLabelExtra extra;
    view->GetLabel(&label, &extra);
    EXPECT_EQ(std::u16string(label.text), u"thing");
    EXPECT_EQ(label.bright, 1u);
    EXPECT_EQ(label.color, 0u);
    float bias = 1;
    // An item without an owner passes the own-items filter, and the match overwrites the bias of 1
    // with 0.
    EXPECT_TRUE(view->MatchFilter(AV_TYPE_ITEM | AV_FILTER_OWN_ITEMS, &bias));
    EXPECT_EQ(bias, 0);
    EXPECT_FALSE(view->MatchFilter(AV_TYPE_GADGET, &bias));

    // Agent 41 is not the focus agent, so the item is now someone else's: the label turns grey and
    // the flag is set. The item still passes the plain item filter.
    AvItemViewSetOwner(10, 41);
    EXPECT_TRUE(view->m_flags & AV_FLAG_NO_FAINT_LABEL);
    view->GetLabel(&label, &extra);
    EXPECT_EQ(label.color, AV_ITEM_OTHERS_COLOR);
    EXPECT_EQ(label.faintColor, AV_ITEM_OTHERS_COLOR);
    EXPECT_FALSE(view->MatchFilter(AV_TYPE_ITEM | AV_FILTER_OWN_ITEMS, &bias));
    EXPECT_TRUE(view->MatchFilter(AV_TYPE_ITEM, &bias));

    AvManagerSetFocusAgent(41, true);
    // The flag is stored in the view, so it follows a change of focus through this call. The same
    // is done after switching back to 40.
    AvItemViewFocusChanged();
    EXPECT_FALSE(view->m_flags & AV_FLAG_NO_FAINT_LABEL);
    EXPECT_TRUE(view->MatchFilter(AV_TYPE_ITEM | AV_FILTER_OWN_ITEMS, &bias));
    AvManagerSetFocusAgent(40, true);
    AvItemViewFocusChanged();
    EXPECT_TRUE(view->m_flags & AV_FLAG_NO_FAINT_LABEL);

    // An owner that is gone counts as nobody, and is forgotten by the label.
    AvItemViewSetOwner(10, 77); // no such agent
    // The filter runs while the owner is still 77. GetLabel is what resets m_owner to 0, so asking
    // for a label can change the view.
    EXPECT_TRUE(view->MatchFilter(AV_TYPE_ITEM | AV_FILTER_OWN_ITEMS, &bias));
    view->GetLabel(&label, &extra);
    EXPECT_EQ(label.color, 0u);
    EXPECT_EQ(view->m_owner, 0u);

    // Records with flag 8 never have a faint label; unknown items have no label.
    CItem* marked = Item(11, 2, 0, ITEM_FLAG_NO_FAINT_LABEL);
    EXPECT_TRUE(marked->m_flags & AV_FLAG_NO_FAINT_LABEL);
    // Removes the item records while the view lives on, which makes the item unknown; GetLabel
    // then has to clear the text and brightness left from before.
    ItemCliTestReset();
    marked->GetLabel(&label, &extra);
    EXPECT_EQ(label.text, nullptr);
    EXPECT_EQ(label.bright, 0u);
}

// The description, and under it the name of a character that owns the item.
TEST_F(AvItemTest, TheDescriptionNamesACharacterOwner) {
    // Static because the getName lambda below becomes a plain function pointer and cannot capture
    // a local string.
    static std::u16string ownerName;
    ownerName = TextEncodeId(2077);
    static AvCharClient client;
    // Starts from the current client and replaces getName alone, so the other calls keep working.
    client = AvCharGetClient();
    client.getName = [](AgentId agent) -> const char16_t* {
        return agent == 41 ? ownerName.c_str() : nullptr;
    };
    AvCharSetClient(&client);
    MakeAgent(41, 0, 0); // a character
    MakeAgent(43, 0, 0); // a character whose name is not known
    // Agent 42 is built by hand because it has to exist as a gadget: a valid agent that can own an
    // item but is not named in the text.
    AgentRegisterDef(KV_AGENTDEF_GADGET, av_test::Factory);
    AgentCreateInfo info = {};
    info.agent = 42;
    info.def = KV_AGENTDEF_GADGET;
    info.position = {0, 0, 0, 0};
    info.facing[0] = 1;
    info.maxSpeed = 100;
    info.moveSpeed = 1;
    info.boundingRadius = 10;
    info.teamRadius = 5;
    ASSERT_TRUE(AgentCreate(info));

    TextWordArray description, owned, ownerOnly;
    TextEncodeIdTo(&description, AV_ITEM_TEST_DESCRIPTION);
    const TextParam params[] = {TextParamText(10, ownerName.c_str()), TEXT_PARAM_END};
    TextEncodeIdTo(&owned, AV_ITEM_TEST_DESCRIPTION);
    TextAppendId(&owned, 2); // a line break
    TextAppendIdParams(&owned, 2502, params);
    TextEncodeIdParamsTo(&ownerOnly, 2502, params);
    // Leaves out the last element of the array, the terminator, so the result compares equal to a
    // string built from the label's text.
    auto words = [](const TextWordArray& a) { return std::u16string(a.Ptr(), a.Count() - 1); };

    CItem* view = Item(10, 1, 0);
    const struct {
        AgentId owner;
        bool withDescription;
        std::u16string extra; // empty: none
    } rows[] = {
        {0, true, words(description)},  {41, true, words(owned)},
        {42, true, words(description)}, // a gadget
        {43, true, words(description)}, // no name known
        {77, true, words(description)}, // gone
        {41, false, words(ownerOnly)},  {0, false, u""},
    };
    for (const auto& row : rows) {
        ItemCliTestSetName(1, u"thing", row.withDescription ? description.Ptr() : nullptr);
        // Set again in each row, since GetLabel forgets an owner that is gone, as with 77.
        view->m_owner = row.owner;
        AvLabel label;
        // Filled with old values on purpose: a row that expects no text passes only if GetLabel
        // overwrites them.
        AvLabelExtra extra = {u"old", 1, 2, 3};
        view->GetLabel(&label, &extra);
        // Null is turned into an empty string first, because a u16string cannot be built from a
        // null pointer.
        EXPECT_EQ(extra.text ? std::u16string(extra.text) : u"", row.extra) << row.owner;
        EXPECT_EQ(extra.color, 0u);
    }

    // The highlighted label carries it to the UI; an unknown item has none.
    view->m_owner = 41;
    ItemCliTestSetName(1, u"thing", description.Ptr());
    av_test::Received().clear();
    view->SetHighlight(true);
    ASSERT_FALSE(av_test::Received().empty());
    const AvLabelMsg& msg = av_test::Received().back().label;
    ASSERT_TRUE(msg.extra.text);
    EXPECT_EQ(std::u16string(msg.extra.text), words(owned));
    ItemCliTestReset();
    AvLabelExtra extra = {u"old", 1, 2, 3};
    // The label pointer may be null when just the extra text is wanted.
    view->GetLabel(nullptr, &extra);
    EXPECT_EQ(extra.text, nullptr);
    // Puts the default client back, so later tests do not get names from this one.
    AvCharSetClient(nullptr);
}

TEST_F(AvItemTest, ReloadSwapsTheModelAndOperationsWithoutAViewDoNothing) {
    CItem* view = Item(10, 1, 0);
    HModel old = view->m_model;
    AvItemViewReload(10);
    ASSERT_TRUE(view->m_model);
    // The old handle is closed later, by the update below, so its value cannot have been reused
    // for the new model and the comparison is meaningful.
    EXPECT_NE(view->m_model, old);
    AvManagerUpdate(0.1f); // the deferred close
    // Agent 40 has a view, but a character's and not an item's. All four calls have to recognise
    // that and leave it alone.
    MakeView(40, 0, 0);
    AvItemViewSetOwner(40, 5);
    AvItemViewReload(40);
    AvItemViewRemove(40);
    AvItemViewPickUp(40, 40);
    EXPECT_TRUE(ManagerFindAgent(40));
    AvItemViewRemove(10);
    EXPECT_FALSE(ManagerFindAgent(10));
}

TEST_F(AvItemTest, HitsAWideCylinderAtLeast25High) {
    CItem* view = Item(10, 1, 0);
    // Radius 10 and height 5. The hit test widens the radius to 15, so 14 hits and 16 misses, and
    // it raises the height to at least 25.
    view->m_cylinders[1] = {10, 5};
    // Sideways 14 units off the axis: inside 1.5 times the radius, not at 16.
    for (const auto& row : {std::make_pair(14.0f, true), std::make_pair(16.0f, false)}) {
        float distance = 1000;
        // The ray starts at x = 0 and runs along +x towards the item at (100, 100); the offset in
        // y is how far it passes from the axis.
        EXPECT_EQ(view->HitTest({0, 100 + row.first, view->m_position.z - 2}, {1, 0, 0}, &distance),
                  row.second)
            << row.first;
    }
    // Sideways at 20 above the base: within the 25 that a 5-high item stands for.
    float distance = 1000;
    const float z = view->m_position.z;
    EXPECT_TRUE(view->HitTest({0, 100, z - 20}, {1, 0, 0}, &distance));
    // Set back before each ray, so a shorter distance stored by an earlier hit cannot decide the
    // next result.
    distance = 1000;
    EXPECT_FALSE(view->HitTest({0, 100, z - 26}, {1, 0, 0}, &distance));
    // The ray that hit at 20 above the base now misses: an item that is fully transparent cannot
    // be hit.
    view->m_opacity = 0;
    distance = 1000;
    EXPECT_FALSE(view->HitTest({0, 100, z - 20}, {1, 0, 0}, &distance));
}
