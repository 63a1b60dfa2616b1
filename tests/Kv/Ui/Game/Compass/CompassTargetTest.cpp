// The compass's dot layer over the game feeder: agents as the server announces them, the
// disc's edge, the own arrow with north up, the target ring and the quest marker.
#include "../GameFeeder.h"

#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Compass/CompassQuestEffect.h"
#include "Kv/Ui/Game/Compass/CompassTarget.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The layer's art comes from a scratch archive: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"

namespace {

constexpr AgentId COMPASS_DOTS_OWN = 1, COMPASS_DOTS_RIM = 2, COMPASS_DOTS_BEYOND = 3, COMPASS_DOTS_NEAR = 4,
                  COMPASS_DOTS_DEAD = 5, COMPASS_DOTS_MATE = 6, COMPASS_DOTS_DEAD_ALLY = 7;
// The square starts 18.2 down the frame, so its centre is (90.9, 18.2 + 90.9 = 109.1). The tests
// expect vertices and model transforms in these frame coordinates, while dotPositions stay
// relative to the rectangle.
const Rect2f COMPASS_DOTS_RECT = {0, 18.2f, 181.8f, 200}; // W = H = 181.8
// Half a dot's side, 6/256 of the square's width: about 4.26.
constexpr float COMPASS_DOTS_HALF = 181.8f * 6 / 256;

// The length of the matrix's first column. A rotation leaves that length alone, so a uniform scale
// can be read from a turned model without knowing its angle.
float CompassDotsScale(const GrMatrix& m) {
    return std::sqrt(m.m[0][0] * m.m[0][0] + m.m[1][0] * m.m[1][0] + m.m[2][0] * m.m[2][0]);
}

} // namespace

// Puts a small cast of agents around the own character at (1000, 1000), then creates the dot layer
// on a bare frame. Tests change one thing, call Update and read the layer's lists and models
// directly.
class CompassDotsTest : public CGameFeedTest {
protected:
    void SetUp() override {
        // The layer's art is read from the default archive (empty: the textures stay blank).
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        CGameFeedTest::SetUp();
        // Preferences run on a fixed clock, with timers that never fire, a load that finds nothing
        // and a save that only reports success. The seams are set before PrefInitialize so that
        // whatever it loads or schedules already goes through them.
        PrefTestSeams seams = {};
        seams.nowMs = [] { return 1000u; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        PrefTestSetSeams(&seams);
        PrefTestReset();
        PrefInitialize();
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        // Update passes this same position as the disc's centre, so each other agent's offset from
        // here decides where it lands: 4,500 units reach the rim at 0.40625.
        OwnCharacter(COMPASS_DOTS_OWN, {1000, 1000});
        Npc(COMPASS_DOTS_RIM, {5500, 1000}, 0x300);    // |d| = 0.40625 exactly
        Npc(COMPASS_DOTS_BEYOND, {1000, 5501}, 0x300); // one unit beyond
        Npc(COMPASS_DOTS_NEAR, {2000, 1000}, 0x300);
        Npc(COMPASS_DOTS_DEAD, {1500, 1500}, 0x300);
        SetStatus(COMPASS_DOTS_DEAD, 0x10);
        Npc(COMPASS_DOTS_DEAD_ALLY, {1200, 800}, gm_feed::GAME_FEED_OWN_TEAM);
        SetStatus(COMPASS_DOTS_DEAD_ALLY, 0x10);
        Player(12, COMPASS_DOTS_MATE, {800, 1200}, gm_feed::GAME_FEED_OWN_TEAM);
        Turn(3000); // the dead fall
        AvSetFocusAgent(COMPASS_DOTS_OWN, true); // as the game view does for the controlled agent
        m_frame = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        m_layer = CompassTargetCreate(m_frame, COMPASS_DOTS_RECT);
    }
    // The layer goes before the frame it was created on, preferences are reset while the seams are
    // still in place, and the archive is closed last, after the base fixture has shut down.
    void TearDown() override {
        CompassTargetDestroy(m_layer);
        FrameDestroy(m_frame);
        PrefTestReset();
        PrefTestSetSeams(nullptr);
        CGameFeedTest::TearDown();
        HandleClose(m_archive);
    }
    // With the default of zero seconds the layer is refreshed without any time passing, so only
    // the tests that pass a step see animation advance.
    void Update(const Coord2f& camera = {0, 1}, float seconds = 0) {
        CompassTargetUpdate(m_layer, {1000, 1000}, {0, 1}, camera, seconds);
    }
    // The list entries of one agent.
    std::vector<uint32_t> Entries(AgentId agent) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < m_layer->agents.Count(); ++i)
            if (m_layer->agents[i] == agent)
                out.push_back(i);
        return out;
    }
    static bool Visible(HGrModel model) { return IGrModelFromHandle(model)->m_submodel[0].visible != 0; }
    // Returns a reference into the model, not a copy: read the values before the next Update, or
    // call this again afterwards.
    static const GrMatrix& World(HGrModel model) { return *IGrModelGetWorldTransform(IGrModelFromHandle(model), 0); }
    // TearDown closes the archive inside this folder before the member is destroyed.
    CIoTestFolder m_folder{"compassdots"};
    HArchive m_archive = nullptr;
    FrameId m_frame = 0;
    CompassTarget* m_layer = nullptr;
};

TEST_F(CompassDotsTest, DotsInsideTheDiscAtTheEdgeAndBeyond) {
    ASSERT_EQ(AvGetFocusAgent(), COMPASS_DOTS_OWN);
    Update();
    ASSERT_FALSE(Entries(COMPASS_DOTS_RIM).empty()) << "at the rim: drawn";
    EXPECT_TRUE(Entries(COMPASS_DOTS_BEYOND).empty()) << "one unit beyond: not drawn";
    EXPECT_FALSE(Entries(COMPASS_DOTS_OWN).empty()) << "the own character without north up";
    EXPECT_EQ(m_layer->vertices.Count(), m_layer->agents.Count() * 4);
    // The rim agent: sx = (0.40625 + 0.5) x 181.8, sy = 0.5 x 181.8 (+ y0 in the vertices).
    const uint32_t first = Entries(COMPASS_DOTS_RIM)[0];
    EXPECT_NEAR(m_layer->dotPositions[first].x, 164.75625f, 1e-3);
    EXPECT_NEAR(m_layer->dotPositions[first].y, 90.9f, 1e-3);
    const CompassDotVertex* v = &m_layer->vertices[first * 4];
    // Vertices 0 and 3 are opposite corners of the quad: about (160.50, 113.36) and (169.02,
    // 104.84).
    EXPECT_NEAR(v[0].x, 164.75625f - COMPASS_DOTS_HALF, 1e-3);
    EXPECT_NEAR(v[0].y, 109.1f + COMPASS_DOTS_HALF, 1e-3);
    EXPECT_NEAR(v[3].x, 164.75625f + COMPASS_DOTS_HALF, 1e-3);
    EXPECT_NEAR(v[3].y, 109.1f - COMPASS_DOTS_HALF, 1e-3);
    EXPECT_EQ(v[3].v, 0.484375f);
    // One entry per matching pass, in pass order: darker in the passes of style 1, the
    // second shape in the passes of style 2.
    for (AgentId agent : {COMPASS_DOTS_OWN, COMPASS_DOTS_RIM, COMPASS_DOTS_NEAR, COMPASS_DOTS_DEAD, COMPASS_DOTS_MATE,
                          COMPASS_DOTS_DEAD_ALLY}) {
        const uint32_t color = AvGetCharColor(agent, false);
        std::vector<uint32_t> wantColors;
        std::vector<float> wantU;
        for (const CompassTargetPass& pass : g_compassTargetPasses)
            if (AvMatchFilter(agent, pass.mask)) {
                // Halves each colour channel and keeps alpha. The mask drops the bit that the
                // shift carries in from the neighbouring channel: 0xFF80FF01 becomes 0xFF407F00.
                wantColors.push_back((pass.style & 1) ? (color & 0xFF000000) | ((color >> 1) & 0x7F7F7F) : color);
                wantU.push_back((pass.style & 2) ? 0.5f : 0.0f);
            }
        std::vector<uint32_t> gotColors;
        std::vector<float> gotU;
        for (uint32_t i : Entries(agent)) {
            gotColors.push_back(m_layer->vertices[i * 4].color);
            gotU.push_back(m_layer->vertices[i * 4].u);
        }
        // Comparing whole lists checks the number and order of entries as well as their values, so
        // a missing or repeated pass fails too.
        EXPECT_EQ(gotColors, wantColors) << "agent " << agent;
        EXPECT_EQ(gotU, wantU) << "agent " << agent;
    }
    // The loop above takes its expectations from this same table and would follow a changed entry
    // unnoticed, so a few entries are pinned here.
    EXPECT_EQ(g_compassTargetPasses[0].mask, 0xFC0008u);
    EXPECT_EQ(g_compassTargetPasses[3].style, 2u);
    EXPECT_EQ(g_compassTargetPasses[6].mask, 0x801u);
}

TEST_F(CompassDotsTest, NorthUpDrawsTheOwnArrowTurnedByTheCamera) {
    Update();
    EXPECT_FALSE(Visible(m_layer->arrow));
    PrefSetFlag(COMPASS_PREF_NORTH_UP, 1);
    Update({1, 0});
    // The arrow replaces the own dot; the two are not shown together.
    EXPECT_TRUE(Entries(COMPASS_DOTS_OWN).empty());
    ASSERT_TRUE(Visible(m_layer->arrow));
    const GrMatrix& m = World(m_layer->arrow);
    EXPECT_NEAR(m.m[0][3], 90.9f, 1e-3);
    EXPECT_NEAR(m.m[1][3], 109.1f, 1e-3);
    EXPECT_NEAR(CompassDotsScale(m), 181.8f * 0.6f / 256, 1e-5);
    // Rows (cy, cx), (-cx, cy) with the camera looking east: a quarter turn.
    const float s = 181.8f * 0.6f / 256;
    EXPECT_NEAR(m.m[0][0], 0, 1e-5);
    EXPECT_NEAR(m.m[0][1], s, 1e-5);
    EXPECT_NEAR(m.m[1][0], -s, 1e-5);
    Update({0, 1});
    EXPECT_NEAR(World(m_layer->arrow).m[0][0], s, 1e-5);
}

TEST_F(CompassDotsTest, TargetRing) {
    Update();
    EXPECT_FALSE(Visible(m_layer->ring));
    AvSetTarget(COMPASS_DOTS_NEAR);
    Update();
    ASSERT_TRUE(Visible(m_layer->ring));
    EXPECT_EQ(m_layer->target, COMPASS_DOTS_NEAR);
    const GrMatrix& m = World(m_layer->ring);
    // 1,000 east: sx = (1000 x 0.40625 / 4500 + 0.5) x 181.8.
    EXPECT_NEAR(m.m[0][3], (1000 * 0.40625f / 4500 + 0.5f) * 181.8f, 1e-3);
    EXPECT_NEAR(m.m[1][3], 109.1f, 1e-3);
    EXPECT_NEAR(CompassDotsScale(m), 3 * COMPASS_DOTS_HALF, 1e-4);
    // The target still exists, but its offset of 4,501 units projects just past 0.40625.
    AvSetTarget(COMPASS_DOTS_BEYOND); // outside the disc: no ring
    Update();
    EXPECT_FALSE(Visible(m_layer->ring));
}

TEST_F(CompassDotsTest, QuestMarkerInsideOnTheRimAndAtThePlayer) {
    EXPECT_EQ(CompassTargetGetQuest(m_layer), COMPASS_QUEST_NONE);
    Update();
    EXPECT_FALSE(Visible(m_layer->questModel));
    // 10,000 units east: the arrow half on the rim, pulsing 1.4..1.6 times its size.
    CompassTargetSetQuest(m_layer, 9, {11000, 1000}, false);
    EXPECT_EQ(CompassTargetGetQuest(m_layer), 9u);
    const float unit = 16 * 181.8f / 256;
    // These are steps, not points in time: they add up to 5.0 s and sample the pulse at uneven
    // intervals. The bounds are 15.91 and 18.18.
    for (float t : {0.0f, 0.3f, 0.7f, 1.1f, 2.9f}) {
        Update({0, 1}, t);
        ASSERT_TRUE(Visible(m_layer->questModel));
        const CIGrModel* model = IGrModelFromHandle(m_layer->questModel);
        EXPECT_EQ(model->m_submodel[0].color, 0xFFFFFFFFu);
        const GrMatrix& m = World(m_layer->questModel);
        EXPECT_NEAR(m.m[0][3], (0.40625f + 0.5f) * 181.8f, 1e-3) << "on the rim";
        EXPECT_GE(CompassDotsScale(m), 1.4f * unit - 1e-3) << t;
        EXPECT_LE(CompassDotsScale(m), 1.6f * unit + 1e-3) << t;
        uint32_t count = 0;
        const GrMatrix* tex = IGrModelGetTextureTransforms(model, &count);
        ASSERT_GE(count, 1u);
        EXPECT_NEAR(tex[0].m[0][3], 0.5f, 1e-6) << "the right half";
    }
    // A sixteenth of a turn a second.
    const float before = m_layer->spin;
    Update({0, 1}, 1);
    float turned = before - m_layer->spin;
    // The spin runs downwards and may wrap past zero. From 0.1 it would go to about 5.99, a
    // difference of -5.89; adding a full turn gives the expected 0.3927.
    if (turned < 0)
        turned += 2 * 3.14159265f;
    EXPECT_NEAR(turned, 2 * 3.14159265f / 16, 1e-4);
    // At the player: alpha 0, the left half.
    CompassTargetSetQuest(m_layer, 9, {1000, 1000}, false);
    Update();
    EXPECT_EQ(IGrModelFromHandle(m_layer->questModel)->m_submodel[0].color >> 24, 0u);
    CompassTargetClearQuest(m_layer);
    // Clearing hides the model at once, without waiting for an Update.
    EXPECT_FALSE(Visible(m_layer->questModel));

    const struct {
        float r;
        uint32_t alpha;
    } alphas[] = {{0, 0}, {0.05078125f, 127}, {0.1015625f, 255}, {0.1015624f, 254}, {0.3f, 255}};
    for (const auto& a : alphas)
        EXPECT_EQ(CompassTargetQuestAlpha(a.r), a.alpha) << a.r;
}

#endif // _WIN32

TEST(CompassQuestFlash, AlphaEnvelopeAndEnd) {
    const struct {
        float e;
        uint32_t alpha; // floor(envelope x 0.85 x 255)
    } rows[] = {{0, 0}, {0.05f, 108}, {0.1f, 216}, {0.5f, 216}, {0.9f, 216}, {0.95f, 108}, {1.0f, 0}, {1.5f, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(CompassQuestEffectAlpha(row.e), row.alpha) << row.e;
    // The effect carries its elapsed time and spring value from one step to the next, so the order
    // of the calls below matters. The first three steps, 0.25 + 0.25 + 0.5, are exact in binary
    // and land on 1.0 precisely, which tests that the end itself still counts as running.
    CompassQuestEffect effect = {};
    effect.smoothTime = 0.5f;
    effect.value = 0.0001f;
    // The spring swells towards 1 in the first half second and shrinks after.
    EXPECT_TRUE(CompassQuestEffectStep(&effect, 0.25f, {65, 65}));
    const float swelling = effect.value;
    EXPECT_GT(swelling, 0.0001f);
    EXPECT_TRUE(CompassQuestEffectStep(&effect, 0.25f, {65, 65}));
    EXPECT_GT(effect.value, swelling);
    EXPECT_TRUE(CompassQuestEffectStep(&effect, 0.5f, {65, 65})) << "at 1.0 s still running";
    EXPECT_FALSE(CompassQuestEffectStep(&effect, 0.01f, {65, 65})) << "past 1.0 s: ended";
}
