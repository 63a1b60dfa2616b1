#include "Kv/AgentView/AvCharUpdate.h"

#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/GrModel.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvCharStatusBar.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/AgentView/AvSndRecorder.h"
#include "Kv/AgentView/AvTestFixture.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/File.h"
#endif

#include <cmath>
#include <limits>
#include <vector>

using IAgentView::CChar;

namespace {

// What the update asks outside: the water and a composite slot's item class flags.
struct UpdateAnswers {
    float waterLevel = std::numeric_limits<float>::infinity();
    uint32_t waterKind = 0;
    uint32_t itemClassFlags = 0;
    std::vector<uint32_t> slotsAsked;
};
UpdateAnswers g_answers;

const AvCharUpdateCalls s_updateTestCalls = {
    [] { return g_answers.waterLevel; },
    [] { return g_answers.waterKind; },
    [](HHandle, uint32_t slot) {
        g_answers.slotsAsked.push_back(slot);
        return g_answers.itemClassFlags;
    },
};

// The bar's 16 vertices of 7 floats.
std::vector<float> BarVertices(const CChar::StatusBar& bar) {
    const CIGrDynaset* d = IGrDynasetResolve(bar.dynaset);
    const auto* f = reinterpret_cast<const float*>(d->m_vertexData.Ptr());
    return std::vector<float>(f, f + AV_BAR_VERTICES * AV_BAR_FLOATS);
}

const GrMatrix& WorldOf(HGrModel model) {
    return *IGrModelGetWorldTransform(IGrModelFromHandle(model), 0);
}

bool Holds(const TArray<HGrModel>& list, HGrModel model) {
    for (HGrModel m : list)
        if (m == model)
            return true;
    return false;
}

} // namespace

class AvCharUpdateTest : public AvTest {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // The shadows' blob texture is read from the default archive, set before the context.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        AvTest::SetUp();
        AvTriggerReset();
        g_answers = {};
        AvCharSetUpdateCalls(&s_updateTestCalls);
        av_test::SndRecorderInstall();
        SetMapKind(MISSION_MAP_GAME);
        AvCharInitialize();
    }
    void TearDown() override {
        AvManagerShutdown();
        if (AvShadowIsInitialized())
            AvShadowShutdown();
        AvShadowSetQuality(0);
        AvShadowSetLights(nullptr, nullptr);
        AvCharShutdown();
        AvGhostShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        AvCharSetUpdateCalls(nullptr);
        AvSndSetCalls(nullptr);
        AvMapShutdown();
        MissionCliTestReset();
        AvTest::TearDown();
#if defined(_WIN32)
        HandleClose(m_archive);
#endif
    }
    static void SetMapKind(uint32_t kind) {
        MissionCliTestSetMap(kind);
        AvMapInitialize();
    }
    // A character at (100, 100) standing at z = -1, 100 high.
    static CChar* MakeChar(AgentId agent, uint32_t playerId = 0) {
        MakeAgent(agent, 100, 100);
        auto* view = new CChar({agent, AV_TYPE_CHAR, 0x1234, 1, playerId});
        HModel model = AvStandInCreate();
        AvStandInGet(model)->cylinders[1] = {20, 100, 0};
        view->SetModel(model);
        AvModel().close(model);
        AvManagerAdd(view);
        return view;
    }
    static AvStandInModel* ModelOf(CChar* view) { return AvStandInGet(view->m_model); }
    // The record and the shown copy (the shown bars catch up with the record whenever no
    // effect waits).
    static void Hurt(CChar* view, float health) {
        if (view->m_data)
            view->m_data->stats[AV_CHAR_STAT_HEALTH].value = health;
        view->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].value = health;
    }
    // The camera d units from the character's position along +x, looking at it.
    static void CameraAt(float d) {
        AvMapSetCamera({100 + d, 100, -1}, {100, 100, -1});
    }
    static TArray<HGrModel> Render(CChar* view, float elapsed = 0.1f, bool culled = false) {
        TArray<HGrModel> list;
        view->Render(culled, elapsed, &list);
        return list;
    }

#if defined(_WIN32)
    CIoTestFolder m_folder{"avcharupdate"};
    HArchive m_archive = nullptr;
#endif
};

// The armour flags of every class-flag bit the sounds read, and the default when none.
TEST(AvCharArmour, FlagsOfClassFlags) {
    const struct {
        uint32_t classFlags, armour;
    } cases[] = {
        {0, 0x8},           {0x1, 0x1},        {0x800, 0x2},      {0x400, 0x4},
        {0x10, 0x20},       {0x8, 0x40},       {0x80, 0x80},      {0x2000, 0x10},
        {0x100, 0x100},     {0x4000, 0x200},   {0x4001, 0x201},   {0x2 | 0x20 | 0x40, 0x8},
        {0xFFFFFFFF, 0x3F7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvCharArmourFlags(c.classFlags), c.armour) << std::hex << c.classFlags;
}

// Players ask their composite's slot, others their model's class flags.
TEST_F(AvCharUpdateTest, ArmourFlagsBySource) {
    CChar* monster = MakeChar(2);
    ModelOf(monster)->classFlags = 0x800;
    g_answers.itemClassFlags = 0x400;
    EXPECT_EQ(monster->GetArmourFlags(4), 0x2u);
    EXPECT_TRUE(g_answers.slotsAsked.empty());

    CChar* player = MakeChar(3, 9);
    player->m_composite = reinterpret_cast<HHandle>(uintptr_t(0x77)); // only passed along
    EXPECT_EQ(player->GetArmourFlags(4), 0x4u);
    EXPECT_EQ(g_answers.slotsAsked, std::vector<uint32_t>{4});
    player->m_composite = nullptr;
    EXPECT_EQ(player->GetArmourFlags(4), 0x8u); // no composite yet
}

// Without other calls installed, a player's armour is its composite item's class flags.
TEST_F(AvCharUpdateTest, ArmourFlagsFromTheComposites) {
    AvCharSetUpdateCalls(nullptr);
    AvCharCompositeCalls calls = AvCharComposite();
    calls.getItemClassFlags = [](HHandle, uint32_t slot) { return slot == 3 ? 0x400u : 0u; };
    AvCharSetCompositeCalls(&calls);
    CChar* player = MakeChar(3, 9);
    player->m_composite = reinterpret_cast<HHandle>(uintptr_t(0x77)); // only passed along
    EXPECT_EQ(player->GetArmourFlags(3), 0x4u);
    EXPECT_EQ(player->GetArmourFlags(2), 0x8u);
    player->m_composite = nullptr;
    AvCharSetCompositeCalls(nullptr);
}

// The bar's four quads: caps of 1/63 at a fill of 2/63 and above, half the fill below;
// the texture rows by part and highlight.
TEST_F(AvCharUpdateTest, StatusBarGeometry) {
    CChar* view = MakeChar(2);
    CChar::StatusBar& bar = view->m_statusBar;
    // Both models in the display colour (allegiance 1: green).
    EXPECT_EQ(IGrModelFromHandle(bar.bar)->m_submodel[0].color, 0xFF00FF00u);
    EXPECT_EQ(IGrModelFromHandle(bar.pointer)->m_submodel[0].color, 0xFF00FF00u);
    EXPECT_NE(AvCharGetNull()->m_statusBar.bar, nullptr);
    // Made full: quad 3 (the empty part) has no width.
    std::vector<float> v = BarVertices(bar);
    EXPECT_FLOAT_EQ(v[3 * 28 + 1], 13.5f);
    EXPECT_FLOAT_EQ(v[3 * 28 + 3 * 7 + 1], 13.5f);

    bar.fill = 0.5f;
    bar.highlighted = 0;
    CChar::FillStatusBar(&bar);
    v = BarVertices(bar);
    const float c = 1.0f / 63;
    // {quad, vertex, x, y, z, u0, v0, u1, v1}
    const struct {
        uint32_t quad, vertex;
        float y, z, u0, v0, u1, v1;
    } cases[] = {
        {0, 0, -13.5f, 1.5f, 2 / 256.0f, 66 / 128.0f, 2 / 256.0f, 2 / 128.0f},
        {0, 3, -13.5f + 27 * c, -1.5f, (2 + 252 * c) / 256, 66 / 128.0f + 0.21875f,
         (2 + 252 * c) / 256, 2 / 128.0f + 0.21875f},
        {1, 0, -13.5f + 27 * c, 1.5f, (252 * c + 2) / 256, 66 / 128.0f, (252 * c + 2) / 256,
         2 / 128.0f},
        {1, 2, -27 * c, 1.5f, (252 * (0.5f - c) + 2) / 256, 66 / 128.0f,
         (252 * (0.5f - c) + 2) / 256, 2 / 128.0f},
        {2, 0, -27 * c, 1.5f, (252 * (1 - c) + 2) / 256, 66 / 128.0f,
         (252 * (0.5f - c) + 2) / 256, 2 / 128.0f},
        {2, 3, 0, -1.5f, 254 / 256.0f, 66 / 128.0f + 0.21875f, (126 + 2) / 256.0f,
         2 / 128.0f + 0.21875f},
        {3, 1, 0, -1.5f, 128 / 256.0f, 98 / 128.0f + 0.21875f, 128 / 256.0f,
         2 / 128.0f + 0.21875f},
        {3, 2, 13.5f, 1.5f, 254 / 256.0f, 98 / 128.0f, 254 / 256.0f, 2 / 128.0f},
    };
    for (const auto& e : cases) {
        const float* p = &v[(e.quad * 4 + e.vertex) * 7];
        const float want[7] = {0, e.y, e.z, e.u0, e.v0, e.u1, e.v1};
        for (uint32_t i = 0; i < 7; ++i)
            EXPECT_NEAR(p[i], want[i], 1e-5f) << "quad " << e.quad << " vertex " << e.vertex
                                              << " float " << i;
    }

    // Highlighted: the second layer reads row 1.
    bar.highlighted = 1;
    CChar::FillStatusBar(&bar);
    v = BarVertices(bar);
    EXPECT_NEAR(v[6], 34 / 128.0f, 1e-6f);
    EXPECT_NEAR(v[7 + 6], 34 / 128.0f + 0.21875f, 1e-6f);

    // Caps: 1/63 exactly at a fill of 2/63, half the fill just below it.
    for (const float fill : {0.031746034f, 0.03f}) {
        bar.fill = fill;
        CChar::FillStatusBar(&bar);
        v = BarVertices(bar);
        const float cap = fill >= 0.031746034f ? c : fill / 2;
        EXPECT_NEAR(v[2 * 7 + 1] - v[1], 27 * cap, 1e-5f) << fill; // quad 0's width
        EXPECT_NEAR(v[(4 + 2) * 7 + 1] - v[4 * 7 + 1], 27 * (fill - 2 * cap), 1e-5f) << fill;
    }
}

// The fill follows the shown health only when the bar can show (highlighted or hurt), by
// steps of 0.005 or on reaching 0.
TEST_F(AvCharUpdateTest, StatusBarFillFollowsHealth) {
    CChar* view = MakeChar(2);
    Hurt(view, 0.5f);
    view->Update(0.1f);
    EXPECT_FLOAT_EQ(view->m_statusBar.fill, 0.5f);
    Hurt(view, 0.504f); // a smaller step keeps the old fill
    view->Update(0.1f);
    EXPECT_FLOAT_EQ(view->m_statusBar.fill, 0.5f);
    Hurt(view, 0.5052f);
    view->Update(0.1f);
    EXPECT_FLOAT_EQ(view->m_statusBar.fill, 0.5052f);
    Hurt(view, 0.003f);
    view->Update(0.1f);
    EXPECT_FLOAT_EQ(view->m_statusBar.fill, 0.003f);
    Hurt(view, 0); // reaching 0 always shows
    view->Update(0.1f);
    EXPECT_EQ(view->m_statusBar.fill, 0);

    // Full health, not highlighted: the old fill stays until the bar shows again.
    view->m_statusBar.fill = 0.5f;
    Hurt(view, 1);
    view->Update(0.1f);
    EXPECT_FLOAT_EQ(view->m_statusBar.fill, 0.5f);
    view->SetHighlight(true);
    view->Update(0.1f);
    EXPECT_FLOAT_EQ(view->m_statusBar.fill, 1);

    // The dead keep theirs.
    view->m_statusBar.fill = 0.5f;
    view->m_charFlags |= AV_CHAR_DEAD;
    view->Update(0.1f);
    EXPECT_FLOAT_EQ(view->m_statusBar.fill, 0.5f);
}

// Whether a bar is drawn: not for the own character, the dead, outposts, out of 100 to
// 3,000 units, at full health unless highlighted, selected or marked, or during cut-scenes.
TEST_F(AvCharUpdateTest, StatusBarShownWhen) {
    CChar* view = MakeChar(2);
    CChar* own = MakeChar(3, 7);
    own->m_charFlags |= AV_CHAR_OWN;
    Hurt(own, 0.5f);
    Hurt(view, 0.5f);
    CameraAt(500);
    EXPECT_TRUE(Holds(Render(view), view->m_statusBar.bar));
    EXPECT_FALSE(Holds(Render(own), own->m_statusBar.bar));

    // The camera distance is the table square root's: 100 reads 100.24, 99.5 reads 99.6,
    // 2995 reads 2996.4 and 2999 reads 3007.3.
    const float d[] = {99.5f, 100, 2995, 2999};
    const bool shown[] = {false, true, true, false};
    for (uint32_t i = 0; i < 4; ++i) {
        CameraAt(d[i]);
        EXPECT_EQ(Holds(Render(view), view->m_statusBar.bar), shown[i]) << d[i];
    }
    CameraAt(500);

    Hurt(view, 1);
    EXPECT_FALSE(Holds(Render(view), view->m_statusBar.bar));
    for (uint32_t flags : {AV_FLAG_HIGHLIGHT, AV_FLAG_SELECTED, AV_FLAG_MARKED}) {
        view->m_flags |= flags;
        EXPECT_TRUE(Holds(Render(view), view->m_statusBar.bar)) << flags;
        view->m_flags &= ~flags;
    }
    Hurt(view, 0.5f);

    view->m_charFlags |= AV_CHAR_DEAD;
    EXPECT_FALSE(Holds(Render(view), view->m_statusBar.bar));
    view->m_charFlags &= ~AV_CHAR_DEAD;

    AvManagerSetMode(AV_MODE_SUSPENDED, true);
    EXPECT_FALSE(Holds(Render(view), view->m_statusBar.bar));
    AvManagerSetMode(AV_MODE_SUSPENDED, false);

    SetMapKind(MISSION_MAP_OUTPOST);
    EXPECT_FALSE(Holds(Render(view), view->m_statusBar.bar));
    SetMapKind(MISSION_MAP_GAME);

    // A culled view draws nothing and answers false.
    TArray<HGrModel> list;
    EXPECT_FALSE(view->Render(true, 0.1f, &list));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(view->Render(false, 0.1f, &list));
}

// The bar faces the camera 16 units above the head, 2.25 times larger when highlighted;
// the pointer over a selected character bobs with the manager's phase.
TEST_F(AvCharUpdateTest, StatusBarAndPointerPlacement) {
    CChar* view = MakeChar(2);
    Hurt(view, 0.5f);
    AvMapSetCamera({100 + 300, 100 + 400, -1}, {100, 100, -1}); // facing (-0.6, -0.8)
    Render(view);
    const float a = -0.6f, b = -0.8f;
    const float rows[3][4] = {{-a, b, 0, 100}, {-b, -a, 0, 100}, {0, 0, -1, -1 - 100 - 16}};
    const GrMatrix& m = WorldOf(view->m_statusBar.bar);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t col = 0; col < 4; ++col)
            EXPECT_NEAR(m.m[r][col], rows[r][col], 1e-4f) << r << " " << col;

    AvManagerUpdate(0.5f); // the bob: 4 radians
    view->SetSelected(true);
    TArray<HGrModel> list = Render(view);
    EXPECT_TRUE(Holds(list, view->m_statusBar.pointer));
    EXPECT_EQ(view->m_statusBar.highlighted, 1u);
    const GrMatrix& bar = WorldOf(view->m_statusBar.bar);
    EXPECT_NEAR(bar.m[0][0], -a * 2.25f, 1e-4f);
    EXPECT_NEAR(bar.m[2][2], -2.25f, 1e-4f);
    EXPECT_NEAR(bar.m[2][3], -117, 1e-4f);
    const GrMatrix& pointer = WorldOf(view->m_statusBar.pointer);
    EXPECT_NEAR(pointer.m[0][1], b * 1.5f, 1e-4f);
    EXPECT_NEAR(pointer.m[2][3], -1 - 100 - 29 + 2.5f * std::sin(4.0f), 1e-3f);
    EXPECT_NEAR(AvCharGetPointerBob(), 4, 1e-5f);
    AvManagerUpdate(0.5f); // wraps at 2 pi
    EXPECT_NEAR(AvCharGetPointerBob(), 8 - 2 * 3.14159265f, 1e-4f);

    // Losing the highlight refills the bar with the plain row.
    view->SetSelected(false);
    Render(view);
    EXPECT_EQ(view->m_statusBar.highlighted, 0u);
    EXPECT_NEAR(BarVertices(view->m_statusBar)[6], 2 / 128.0f, 1e-6f);
}

// The model advances by elapsed x scale, a scale of 0 counting as 1; a product outside
// [0, 10,000) is logged and kept in range. The first render marks the view posed.
TEST_F(AvCharUpdateTest, RenderAdvancesTheModel) {
    CChar* view = MakeChar(2);
    EXPECT_FALSE(view->m_flags & AV_FLAG_POSED);
    const struct {
        float scale, elapsed, advance;
        bool logged;
    } cases[] = {
        {1, 0.25f, 0.25f, false}, {2, 0.25f, 0.5f, false},   {0, 0.25f, 0.25f, false},
        {1, 0, 0, false},         {1, -0.5f, 0, true},       {-1, 0.5f, 0, true},
        {2, 4999.5f, 9999, false}, {2, 5000, 9999.999f, true}, {1, NAN, 0, true},
    };
    for (const auto& c : cases) {
        view->m_animScale = c.scale;
        m_log.Take();
        Render(view, c.elapsed);
        EXPECT_NEAR(ModelOf(view)->updateSeconds, c.advance, 1e-3f) << c.scale << " " << c.elapsed;
        EXPECT_EQ(m_log.Take().find("scale=") != std::string::npos, c.logged)
            << c.scale << " " << c.elapsed;
    }
    EXPECT_TRUE(view->m_flags & AV_FLAG_POSED);
    // Culled: advanced without a draw list.
    const uint32_t updates = ModelOf(view)->updateCount;
    TArray<HGrModel> list;
    view->Render(true, 0.1f, &list);
    EXPECT_EQ(ModelOf(view)->updateCount, updates + 1);
    EXPECT_EQ(list.Count(), 0u);
}

// A fade moves at its rate without passing the target; the opacity is the base class's
// wanted one and leaves the suspended mode's full opacity while below 255.
TEST_F(AvCharUpdateTest, Fade) {
    CChar* view = MakeChar(2);
    view->SetFade(0, 1000);
    EXPECT_EQ(view->m_baseOpacity, 255u);
    view->Update(0.5f);
    EXPECT_FLOAT_EQ(view->m_fade[0], 0.5f);
    EXPECT_EQ(view->m_baseOpacity, 127u); // truncated
    EXPECT_TRUE(view->m_flags & AV_FLAG_NO_HIDE_OPACITY);
    view->Update(0.6f);
    EXPECT_EQ(view->m_fade[0], 0);
    EXPECT_EQ(view->m_baseOpacity, 0u);

    view->SetFade(1, 2000);
    EXPECT_FLOAT_EQ(view->m_fade[1], 0.5f);
    view->Update(1);
    EXPECT_FLOAT_EQ(view->m_fade[0], 0.5f);
    view->Update(1.5f);
    EXPECT_EQ(view->m_fade[0], 1);
    EXPECT_EQ(view->m_baseOpacity, 255u);
    EXPECT_FALSE(view->m_flags & AV_FLAG_NO_HIDE_OPACITY);

    view->SetFade(0.2f, 0); // at once
    EXPECT_FLOAT_EQ(view->m_fade[0], 0.2f);
    EXPECT_EQ(view->m_fade[1], 0);
    EXPECT_EQ(view->m_baseOpacity, 51u);
}

// A voice plays at the character without the no-handle flag (players' with priority)
// and drops a new one while it plays; it follows the character and is closed when done.
TEST_F(AvCharUpdateTest, VoiceSound) {
    av_test::SndRecorder& snd = av_test::Snd();
    CChar* player = MakeChar(2, 5);
    const std::u16string file = av_test::SndRecorder::Path(900);
    player->PlayVoice(file.c_str(), 0x40 | 0x1);
    ASSERT_EQ(snd.Of('p').size(), 1u);
    EXPECT_EQ(snd.Of('p')[0].flags, 0x2001u);
    EXPECT_EQ(snd.Of('p')[0].x, 100);
    player->PlayVoice(av_test::SndRecorder::Path(901).c_str(), 0);
    EXPECT_EQ(snd.PlayedFiles(), std::vector<uint32_t>{900});

    player->Update(0.1f);
    EXPECT_EQ(snd.Of('P').size(), 1u);
    snd.finished.insert(1);
    player->Update(0.1f);
    EXPECT_EQ(player->m_voiceSound, nullptr);
    ASSERT_EQ(snd.Of('c').size(), 1u);
    EXPECT_EQ(snd.Of('c')[0].sound, 1u);

    CChar* monster = MakeChar(3);
    monster->PlayVoice(file.c_str(), 0x1);
    EXPECT_EQ(snd.Of('p').back().flags, 0x1u);
    // A finished voice is replaced at once.
    snd.finished.insert(2);
    monster->PlayVoice(av_test::SndRecorder::Path(902).c_str(), 0);
    EXPECT_EQ(snd.PlayedFiles().back(), 902u);
}

// Lip sync: a voice with 0x10000 starts deformer 0x339EC012 and drives it by the sound's
// level (at most 1) until it ends.
TEST_F(AvCharUpdateTest, LipSync) {
    av_test::SndRecorder& snd = av_test::Snd();
    CChar* view = MakeChar(2);
    view->PlayVoice(av_test::SndRecorder::Path(900).c_str(), AV_VOICE_LIP_SYNC);
    ASSERT_NE(view->m_lipSyncSound, nullptr);
    EXPECT_EQ(snd.Of('u').size(), 1u); // its own handle
    const auto& deformers = ModelOf(view)->deformers;
    ASSERT_EQ(deformers.count(AV_LIP_SYNC_SEQUENCE), 1u);
    EXPECT_EQ(deformers.at(AV_LIP_SYNC_SEQUENCE).weight, 1);
    EXPECT_EQ(deformers.at(AV_LIP_SYNC_SEQUENCE).flags, 0u);

    for (const float level : {0.3f, 1.0f, 1.7f}) {
        snd.levels[1] = level;
        view->Update(0.1f);
        EXPECT_FLOAT_EQ(deformers.at(AV_LIP_SYNC_SEQUENCE).fraction, level > 1 ? 1 : level);
    }
    snd.finished.insert(1);
    view->Update(0.1f);
    EXPECT_EQ(view->m_lipSyncSound, nullptr);
    EXPECT_EQ(deformers.count(AV_LIP_SYNC_SEQUENCE), 0u);

    // A new lip-sync sound stops the one still playing.
    snd.finished.clear();
    view->m_voiceSound = nullptr;
    view->PlayVoice(av_test::SndRecorder::Path(901).c_str(), AV_VOICE_LIP_SYNC);
    view->SetLipSyncSound(reinterpret_cast<HSound>(uintptr_t(7)));
    ASSERT_EQ(snd.Of('x').size(), 1u);
    EXPECT_EQ(snd.Of('x')[0].sound, 2u);
    view->StopLipSync();
    EXPECT_EQ(snd.Of('x').size(), 2u);
    EXPECT_EQ(ModelOf(view)->deformerStops, 3u);
}

// Cut-scene deformers: weight 1 with flags 4 once, 12 looping; the weight sets the time.
TEST_F(AvCharUpdateTest, Deformers) {
    CChar* view = MakeChar(2);
    view->StartDeformer(0x10, true);
    view->StartDeformer(0x20, false);
    const auto& deformers = ModelOf(view)->deformers;
    EXPECT_EQ(deformers.at(0x10).flags, 4u);
    EXPECT_EQ(deformers.at(0x20).flags, 12u);
    EXPECT_EQ(deformers.at(0x20).weight, 1);
    view->SetDeformerWeight(0x20, 0.25f);
    EXPECT_EQ(deformers.at(0x20).fraction, 0.25f);
    view->StopDeformer(0x10);
    EXPECT_EQ(deformers.count(0x10), 0u);
}

// Entering the water: under below the level, deep 24 units under it; the marked agent's
// splash and every swimmer's wake by water kind; leaving ends the wake.
TEST_F(AvCharUpdateTest, Water) {
    CChar* view = MakeChar(2); // z = -1
    view->m_charFlags |= AV_CHAR_MARKED;
    g_answers.waterKind = 1;
    g_answers.waterLevel = -1; // at the surface is not under
    view->Update(0.1f);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_UNDER_WATER);
    EXPECT_EQ(AvGhostLiveCount(), 0u);

    g_answers.waterLevel = -25; // 24 under: not deep yet
    view->Update(0.1f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_UNDER_WATER);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_DEEP_WATER);
    EXPECT_EQ(AvGhostLiveCount(), 2u);
    AvGhost* wake = AvGhostFindWater(2);
    ASSERT_NE(wake, nullptr);
    const AvStandInModel* model = AvStandInGet(wake->model);
    EXPECT_EQ(model->file, av_test::SndRecorder::Path(42631));
    EXPECT_EQ(model->createFlags, 10u);
    g_answers.waterLevel = -25.5f;
    view->Update(0.1f);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_DEEP_WATER);
    EXPECT_EQ(AvGhostLiveCount(), 2u); // entered once

    // Stopping switches the wake to its still sequence.
    view->m_animFlags |= 0x8;
    view->Update(0.1f);
    EXPECT_EQ(model->sequenceSet, AV_WATER_SEQ_STILL);

    g_answers.waterLevel = std::numeric_limits<float>::infinity();
    view->Update(0.1f);
    EXPECT_FALSE(view->m_charFlags & (AV_CHAR_UNDER_WATER | AV_CHAR_DEEP_WATER));
    EXPECT_EQ(AvGhostFindWater(2), nullptr);

    // Not marked: a wake only, loaded with flags 2; kinds without files make nothing.
    const struct {
        uint32_t kind, ghosts;
    } kinds[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}};
    CChar* other = MakeChar(3);
    for (const auto& k : kinds) {
        AvGhostShutdown();
        g_answers.waterKind = k.kind;
        g_answers.waterLevel = -10;
        other->Update(0.1f);
        EXPECT_EQ(AvGhostLiveCount(), k.ghosts) << k.kind;
        if (AvGhost* ghost = AvGhostFindWater(3)) {
            EXPECT_EQ(AvStandInGet(ghost->model)->createFlags, 2u);
        }
        g_answers.waterLevel = std::numeric_limits<float>::infinity();
        other->Update(0.1f);
    }

    // Splash and wake are the character's ghosts: they wait for their files, the wake
    // then following as the agent's water ghost.
    AvGhostShutdown();
    g_answers.waterKind = 1;
    for (uint32_t file : {43043u, 42631u})
        AvStandInSetAbsent(av_test::SndRecorder::Path(file), true);
    g_answers.waterLevel = -10;
    view->Update(0.1f);
    EXPECT_EQ(AvCharPendingGhostCount(), 2u);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    for (uint32_t file : {43043u, 42631u})
        AvStandInSetAbsent(av_test::SndRecorder::Path(file), false);
    AvCharUpdatePendingGhosts();
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostLiveCount(), 2u);
    wake = AvGhostFindWater(2);
    ASSERT_NE(wake, nullptr);
    EXPECT_EQ(AvStandInGet(wake->model)->createFlags, 10u);
}

// Moving plays the movement animation and the moving wake; stopping plays the idle and
// the still wake.
TEST_F(AvCharUpdateTest, MovementAndStopping) {
    CChar* view = MakeChar(2); // facing +x
    g_answers.waterKind = 1;
    g_answers.waterLevel = -10;
    view->Update(0.1f);
    AvGhost* wake = AvGhostFindWater(2);
    ASSERT_NE(wake, nullptr);
    const AvStandInModel* model = AvStandInGet(wake->model);
    view->PlayAnimation(2);

    SetPosition(2, 110, 100);
    view->m_velocity = {400, 0, 0}; // averaged with the simulation's: 200, running
    view->Update(0.1f);
    EXPECT_EQ(view->m_animation, 24u);
    EXPECT_EQ(model->sequenceSet, AV_WATER_SEQ_MOVING);
    // A higher animation is not cut by movement.
    view->PlayAnimation(62);
    SetPosition(2, 120, 100);
    view->m_velocity = {400, 0, 0};
    view->Update(0.1f);
    EXPECT_EQ(view->m_animation, 62u);

    view->PlayAnimation(24);
    view->Update(0.1f); // not moved: the speed drops to 0
    EXPECT_EQ(view->m_animation, 2u);
    EXPECT_EQ(model->sequenceSet, AV_WATER_SEQ_STILL);
}

// The death animation's end fades the shadow over 5 seconds; resurrection brings it back
// and recolours bar and pointer.
TEST_F(AvCharUpdateTest, DeathAndResurrectionShadowAndColours) {
    TimeUseContextClock(); // the selection asks the time
    const uint64_t fileTime = TimeSecondsToFileTime(1000);
    TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
    const MapLights none = {};
    AvShadowSetLights(&none, &none);
    AvShadowInitialize();
    CChar* view = MakeChar(2);
    CameraAt(500);
    view->m_drawCount = 1;
    Render(view);
    ASSERT_NE(view->m_shadow, nullptr);
    AvShadowState state;
    view->OnAnimationEnd(62);
    AvShadowGetState(view->m_shadow, &state);
    EXPECT_FLOAT_EQ(state.alpha, 1);
    EXPECT_FLOAT_EQ(state.alphaRate, 1.0f / 5);

    view->m_dataVisible.status = CHAR_STATUS_DEAD;
    view->m_charFlags |= AV_CHAR_DEAD;
    AvCharStatusBarSetColor(&view->m_statusBar, view->GetDisplayColor(false));
    EXPECT_EQ(IGrModelFromHandle(view->m_statusBar.bar)->m_submodel[0].color, 0xFFA0A0A0u);
    view->ChangeDeadStatus(0);
    AvShadowGetState(view->m_shadow, &state);
    EXPECT_EQ(state.alphaRate, 0);
    EXPECT_EQ(IGrModelFromHandle(view->m_statusBar.bar)->m_submodel[0].color, 0xFF00FF00u);
    EXPECT_EQ(IGrModelFromHandle(view->m_statusBar.pointer)->m_submodel[0].color, 0xFF00FF00u);
    AvManagerShutdown(); // the views' shadows go before the module
    TimeUseSystemClock();
}

// The marked agent tells the manager where it is; an emote's prop and dancer bits end
// with the emote animation.
TEST_F(AvCharUpdateTest, MarkedAgentAndEmoteBits) {
    CChar* view = MakeChar(2);
    view->m_charFlags |= AV_CHAR_MARKED;
    SetPosition(2, 300, 200);
    view->Update(0.1f);
    EXPECT_EQ(AvManagerGetFocusPoint().x, 300);
    EXPECT_EQ(AvManagerGetFocusPoint().y, 200);

    view->m_charFlags |= AV_CHAR_EMOTE_PROP | AV_CHAR_DANCER;
    for (uint32_t animation : {12u, 13u}) {
        view->m_animation = animation;
        view->Update(0.1f);
        EXPECT_EQ(view->m_charFlags & 0xC0, 0xC0u) << animation;
    }
    view->m_animation = 2;
    view->Update(0.1f);
    EXPECT_EQ(view->m_charFlags & 0xC0, 0u);
}

// A shadow while the character is drawn within the shadow distance (farther with the far
// quality), not for classes without one, seated characters or culled views.
TEST_F(AvCharUpdateTest, ShadowWithinItsDistance) {
    const MapLights none = {};
    AvShadowSetLights(&none, &none);
    AvShadowInitialize();
    CChar* view = MakeChar(2);
    CameraAt(500);
    Render(view);
    EXPECT_EQ(view->m_shadow, nullptr); // the manager saw nothing queued yet
    view->m_drawCount = 1;
    Render(view);
    ASSERT_NE(view->m_shadow, nullptr);

    const struct {
        float distance;
        uint32_t quality, classFlags, status;
        bool shadow;
    } cases[] = {
        {1400, 0, 0, 0, true},     {1600, 0, 0, 0, false},  {1600, 4, 0, 0, true},
        {2400, 4, 0, 0, true},     {2600, 4, 0, 0, false},  {500, 0, 0x20, 0, false},
        {500, 0, 0, 0x1000, false}, {500, 0, 0x1F, 0x2FFF, true},
    };
    for (const auto& c : cases) {
        CameraAt(c.distance);
        AvShadowSetQuality(c.quality);
        ModelOf(view)->classFlags = c.classFlags;
        view->m_dataVisible.status = c.status;
        Render(view);
        EXPECT_EQ(view->m_shadow != nullptr, c.shadow) << c.distance << " " << c.quality << " "
                                                       << c.classFlags << " " << c.status;
    }
    Render(view, 0.1f, true);
    EXPECT_EQ(view->m_shadow, nullptr);
    Render(view);
    EXPECT_NE(view->m_shadow, nullptr);
    AvManagerShutdown(); // the views' shadows go before the module
}

// Through the manager's render pass on the recording back end: the bar joins the models
// the character queued (its range and the caller's list) and takes the frame's frustum.
TEST_F(AvCharUpdateTest, ManagerQueuesTheBar) {
    CGrDdiRecorder rec;
    TimeUseContextClock(); // the device asks the time
    const uint64_t fileTime = TimeSecondsToFileTime(1000);
    TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
    ImgStartup();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    CChar* view = MakeChar(2);
    ModelOf(view)->draws = false; // stand-in models are no graphics models
    CameraAt(500);
    TArray<HGrModel> list;
    AvManagerRender(0.1f, &list);
    EXPECT_FALSE(Holds(list, view->m_statusBar.bar)); // full health
    Hurt(view, 0.5f);
    list.Clear();
    AvManagerRender(0.1f, &list);
    ASSERT_TRUE(Holds(list, view->m_statusBar.bar));
    EXPECT_EQ(view->m_drawCount, 1u);
    EXPECT_EQ(list[view->m_drawStart], view->m_statusBar.bar);
    EXPECT_NE(IGrModelFromHandle(view->m_statusBar.bar)->m_frustum, nullptr);
    AvManagerShutdown();
    AvCharShutdown();
    HandleClose(device);
}

// A new allegiance recolours the bar and pointer at once.
TEST_F(AvCharUpdateTest, AllegianceRecoloursTheBarAndPointer) {
    TimeUseContextClock(); // the selection asks the time
    const uint64_t fileTime = TimeSecondsToFileTime(1000);
    TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
    CChar* view = MakeChar(2);
    ASSERT_NE(view->m_statusBar.bar, nullptr);
    const uint32_t before = view->GetDisplayColor(false);
    AvCharEffect8(2, 3);
    const uint32_t after = view->GetDisplayColor(false);
    ASSERT_NE(after, before);
    EXPECT_EQ(IGrModelFromHandle(view->m_statusBar.bar)->m_submodel[0].color, after);
    EXPECT_EQ(IGrModelFromHandle(view->m_statusBar.pointer)->m_submodel[0].color, after);
    AvManagerShutdown();
    TimeUseSystemClock();
}
