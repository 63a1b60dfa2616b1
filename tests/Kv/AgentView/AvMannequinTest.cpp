// Mannequins: composed figures at given points, scaled, in their first pose, drawn near.
#include "AvTestFixture.h"
#include "Kv/AgentView/AvMannequin.h"

namespace {

// One record per create call. The item and close callbacks add to it later, so a test can read a
// figure's whole life from one entry.
struct Made {
    uint32_t kind, appearance;
    Coord3f at;
    std::vector<std::vector<uint32_t>> items;
    bool closed = false;
};
std::vector<Made>& MannequinsMade() {
    static std::vector<Made> made;
    return made;
}
// The composite handle is the record's index plus one, taken after the push: the first figure gets
// 1, not null, and the other callbacks subtract 1 to find record 0.
const AvMannequinCalls MANNEQUIN_RECORDING = {
    [](uint32_t kind, uint32_t appearance, const Coord3f& at, HModel* model) -> void* {
        MannequinsMade().push_back({kind, appearance, at, {}});
        *model = AvStandInCreate();
        return reinterpret_cast<void*>(MannequinsMade().size());
    },
    [](void* composite, uint32_t a, uint32_t b, uint32_t c) {
        MannequinsMade()[reinterpret_cast<size_t>(composite) - 1].items.push_back({a, b, c});
    },
    [](void*, TArray<uint32_t>*) {},
    [](void* composite) { MannequinsMade()[reinterpret_cast<size_t>(composite) - 1].closed = true; },
};

} // namespace

class AvMannequinTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        // The list is static and outlives a test. Clearing it restarts the handles at 1, so index
        // 0 is the test's own first figure.
        MannequinsMade().clear();
        AvMannequinSetCalls(&MANNEQUIN_RECORDING);
    }
    void TearDown() override {
        // Shut down while the recording calls are still installed, so any close made here still
        // has its callback.
        AvMannequinShutdown();
        AvMannequinSetCalls(nullptr);
        AvTest::TearDown();
    }
};

TEST_F(AvMannequinTest, FiguresAreComposedScaledAndPosedWhereTheyWerePlaced) {
    // Parallel arrays: item i takes a[i], b[i] and c[i], which gives {1, 10, 100} and {2, 20,
    // 200}.
    const uint32_t a[] = {1, 2}, b[] = {10, 20}, c[] = {100, 200};
    AvMannequinSet(5, 77, 2, a, b, c); // never placed
    ASSERT_EQ(MannequinsMade().size(), 1u);
    EXPECT_EQ(MannequinsMade()[0].kind, 2u);
    EXPECT_EQ(MannequinsMade()[0].appearance, 77u);
    EXPECT_EQ(MannequinsMade()[0].items, (std::vector<std::vector<uint32_t>>{{1, 10, 100}, {2, 20, 200}}));
    const AvStandInModel* model = AvStandInGet(AvMannequinGetModel(5));
    EXPECT_EQ(model->position.x, 0);
    EXPECT_EQ(model->forward.x, 1);
    EXPECT_EQ(model->scale, 2.5f);
    EXPECT_EQ(model->sequenceId, AV_MANNEQUIN_SEQUENCE);
    EXPECT_EQ(model->playFlags, 0u);

    // Placing alone composes nothing. The next Set closes the old figure and builds record 1 at
    // the stored point and facing.
    AvMannequinPlace(5, {0, 1}, {100, 200, 0});
    AvMannequinSet(5, 78, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(MannequinsMade()[0].closed);
    EXPECT_EQ(MannequinsMade()[1].at.y, 200);
    model = AvStandInGet(AvMannequinGetModel(5));
    EXPECT_EQ(model->position.y, 200);
    EXPECT_EQ(model->forward.y, 1);

    AvMannequinRemove(5);
    EXPECT_FALSE(AvMannequinGetModel(5));
    EXPECT_TRUE(MannequinsMade()[1].closed);
    AvMannequinRemove(63); // beyond the table
}

// The limit is exclusive: 4999 is drawn, 5000 is not. The drawn model is updated once with 0
// seconds although 0.5 is passed in, so its pose does not advance.
TEST_F(AvMannequinTest, DrawnInTheirFirstPoseWithin5000) {
    AvMannequinPlace(0, {1, 0}, {4999, 0, 0});
    AvMannequinSet(0, 1, 0, nullptr, nullptr, nullptr);
    AvMannequinPlace(1, {1, 0}, {5000, 0, 0});
    AvMannequinSet(1, 1, 0, nullptr, nullptr, nullptr);
    AvMannequinPlace(2, {1, 0}, {0, 0, 0}); // no figure
    TArray<HGrModel> list;
    AvMannequinRender({0, 0, 0}, 0.5f, &list);
    EXPECT_EQ(AvStandInGet(AvMannequinGetModel(0))->updateCount, 1u);
    EXPECT_EQ(AvStandInGet(AvMannequinGetModel(0))->updateSeconds, 0);
    EXPECT_EQ(AvStandInGet(AvMannequinGetModel(1))->updateCount, 0u);
}
