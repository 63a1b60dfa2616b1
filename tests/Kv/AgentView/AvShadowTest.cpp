#include "Kv/AgentView/AvShadow.h"

#include "AvTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MapTrace.h"
#include "Kv/AgentView/AvApi.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/File.h"
#endif

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shadows over stand-in models, the map's traced overlays and a device on the recording
// back end that reports shadow render targets unless a test says otherwise.
class AvShadowTest : public AvTest {
protected:
    // The windowed mode is selected before SetCaps, which changes the caps of that mode. The
    // zeroed lights leave a shadow's colour at 255 per channel, so a test that sets no lights of
    // its own sees just the fade.
    void SetUp() override {
#if defined(_WIN32)
        // The blob texture's file is read from the default archive, set before the context.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        AvTest::SetUp();
        TimeUseContextClock(); // the device asks the time
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        ImgStartup();
        device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        SetCaps(AV_SHADOW_CAPS_TARGETS);
        const MapLights none = {};
        AvShadowSetLights(&none, &none);
        AvShadowSetQuality(0);
        MapTraceEnable(true);
    }
    // Shadows go before the models they were made for, and the shadow code shuts down while the
    // device that holds its textures still exists. The archive was opened before the context and
    // closes after it.
    void TearDown() override {
        for (HShadow shadow : shadows)
            HandleClose(shadow);
        for (HModel model : models)
            AvModel().close(model);
        for (HHandle posed : posedModels)
            HandleClose(posed);
        HandleCloseIfValid(material);
        AvShadowShutdown();
        AvShadowSetDetail(0);
        AvShadowSetLights(nullptr, nullptr);
        MapTraceEnable(false);
        HandleClose(device);
        AvTest::TearDown();
#if defined(_WIN32)
        HandleClose(m_archive);
#endif
    }
    // Call it before Start: whether textures are made there depends on these caps.
    void SetCaps(uint32_t caps) {
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
    }
    void Start(uint32_t detail) {
        AvShadowSetDetail(detail);
        AvShadowInitialize();
    }
    // The two cylinders share a height but not a radius. The size limit for texture shadows reads
    // the first radius, the blob circle the second. TearDown closes the model, so a test must not.
    HModel Model(float radius0 = 20, float height0 = 100, float radius1 = 40) {
        HModel model = AvStandInCreate();
        AvStandInGet(model)->draws = false; // posed only through Posed()
        AvStandInGet(model)->cylinders[0] = {radius0, height0, 0};
        AvStandInGet(model)->cylinders[1] = {radius1, height0, 0};
        models.push_back(model);
        return model;
    }
    HShadow Shadow(HModel model, float x, float y = 0, bool priority = false) {
        HShadow shadow = AvShadowCreate(model, {x, y, 0}, priority);
        shadows.push_back(shadow);
        return shadow;
    }
    static AvShadowState State(HShadow shadow) {
        AvShadowState state;
        AvShadowGetState(shadow, &state);
        return state;
    }
    static uint32_t TextureCount() {
        uint32_t n = 0;
        while (AvShadowGetGroupTexture(n))
            ++n;
        return n;
    }
    // The traced calls of one name, their arguments.
    static std::vector<std::vector<float>> Trace(const char* name) {
        // The arguments are copied out, so the result outlives the trace. Tests call
        // MapTraceEnable(true) again in mid-run because it drops the calls traced so far, and
        // their counts rely on that.
        const MapTraceCall* calls = nullptr;
        const uint32_t count = MapTraceGet(&calls);
        std::vector<std::vector<float>> out;
        for (uint32_t i = 0; i < count; ++i)
            if (!std::strcmp(calls[i].name, name))
                out.emplace_back(calls[i].args, calls[i].args + calls[i].count);
        return out;
    }
    // The colour is traced as two 16-bit halves, high half first, which floats hold exactly where
    // a full 32-bit value could be rounded. 0xFFA5 and 0xD2E8 join to 0xFFA5D2E8. With nothing
    // traced the result is 0, which matches no expected colour since those have 0xFF on top.
    static uint32_t LastColor() {
        auto colors = Trace("MapOverlaySetColor");
        if (colors.empty())
            return 0;
        return uint32_t(colors.back()[0]) << 16 | uint32_t(colors.back()[1]);
    }
    // One update of the shadow at its place, with the model's posed bound (when given).
    static bool Update(HShadow shadow, HModel model, float x, float elapsed, float distance) {
        bool rendered = false;
        AvShadowUpdate(shadow, model, {x, 0, 0}, 0, elapsed, 1, distance, &rendered);
        return rendered;
    }

    // A posed model for the stand-in to hand out whose bound spans the radius around x
    // and the height above the ground.
    HHandle Posed(HModel model) {
        if (!material)
            material = GrMaterialCreateColor(0xFFFFFFFF);
        HHandle posed = GrBuildQuad({0, 0, 1, 1}, 0, 0, material);
        posedModels.push_back(posed);
        AvStandInGet(model)->posedModels = {posed};
        return posed;
    }
    // Up is negative z: a height of 100 puts the centre at -50 with a half height of 50, so the
    // bound runs from -100 to the ground at 0.
    static void SetBound(HHandle posed, float x, float radius, float height) {
        auto* m = static_cast<CIGrModel*>(HandleGet(posed, GR_MODEL_KEY));
        m->m_submodel[0].bound = {{x, 0, -height / 2}, height, {radius, 0, height / 2}};
    }
    // The ids of the render targets selected, in order; the back buffer is 0.
    std::vector<uint32_t> Targets() const {
        std::vector<uint32_t> out;
        for (const GrDdiRecordedPacket& p : rec.PacketsOf(DDI_SET_RENDER_TARGET)) {
            DdiSetRenderTarget packet;
            std::memcpy(&packet, p.bytes.data(), sizeof(packet));
            out.push_back(packet.textureId == DDI_INVALID_ID ? 0 : packet.textureId);
        }
        return out;
    }

#if defined(_WIN32)
    CIoTestFolder m_folder{"avshadow"};
    HArchive m_archive = nullptr;
#endif
    CGrDdiRecorder rec;
    HGrDevice device = nullptr;
    HHandle material = nullptr;
    std::vector<HShadow> shadows;
    std::vector<HModel> models;
    std::vector<HHandle> posedModels;
};

// Levels 0 and 1 have no textures, level 2 has one, 3 has nine and 4 has 32 larger ones. Without
// render targets the level is still reported as set, so it doesn't tell whether textures exist.
TEST_F(AvShadowTest, DetailLevelsMakeTheirTexturesOnlyWithRenderTargets) {
    struct Case {
        uint32_t level, caps, textures, size;
    };
    for (const Case& c :
         {Case{0, AV_SHADOW_CAPS_TARGETS, 0, 0}, Case{1, AV_SHADOW_CAPS_TARGETS, 0, 0},
          Case{2, AV_SHADOW_CAPS_TARGETS, 1, 128}, Case{3, AV_SHADOW_CAPS_TARGETS, 9, 128},
          Case{4, AV_SHADOW_CAPS_TARGETS, 32, 256}, Case{4, 0x7FFFF, 0, 0}, Case{3, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " caps " << c.caps);
        SetCaps(c.caps);
        Start(c.level);
        EXPECT_EQ(AvShadowGetDetail(), c.level);
        ASSERT_EQ(TextureCount(), c.textures);
        if (c.textures) {
            auto* t = IGrTextureFromHandle(AvShadowGetGroupTexture(c.textures - 1));
            EXPECT_EQ(IGrTextureGetData(t)->m_dims.x, c.size);
            EXPECT_TRUE(IGrTextureGetData(t)->IsRenderTarget());
        }
        AvShadowShutdown();
        AvShadowSetDetail(0);
    }
}

TEST_F(AvShadowTest, DetailChangesRebuildTheGroupsAndMakeEveryShadowABlob) {
    Start(3);
    HShadow a = Shadow(Model(), 10);
    EXPECT_EQ(State(a).group, 0);
    const HHandle first = AvShadowGetGroupTexture(0);
    AvShadowSetDetail(3); // unchanged: nothing happens
    EXPECT_EQ(AvShadowGetGroupTexture(0), first);
    EXPECT_EQ(State(a).texture, 8); // the group's last free index
    AvShadowSetDetail(4);
    EXPECT_EQ(TextureCount(), 32u);
    // All 32 new textures are free here and the shadow still has none: a level change takes
    // textures away but hands none out.
    EXPECT_EQ(State(a).group, -1);
    EXPECT_EQ(State(a).texture, -1);
    AvShadowSetDetail(1);
    EXPECT_EQ(TextureCount(), 0u);
}

// Reaching either limit forces a blob, a radius of 150 or a height of 200. Priority and level 4
// rule out a lack of textures as the cause.
TEST_F(AvShadowTest, BigModelsAlwaysHaveABlob) {
    Start(4);
    struct Case {
        float radius, height;
        int32_t group;
    };
    for (const Case& c : {Case{149.9f, 199.9f, 0}, Case{150, 10, -1}, Case{10, 200, -1}}) {
        SCOPED_TRACE(testing::Message() << c.radius << " x " << c.height);
        MapTraceEnable(true);
        HShadow s = Shadow(Model(c.radius, c.height), 0, 0, true);
        EXPECT_EQ(State(s).group, c.group);
        EXPECT_EQ(Trace("MapOverlayListCreateCircle").size(), c.group < 0 ? 1u : 0u);
    }
    // The scale counts: 100 x 2 is big.
    HModel scaled = Model(100, 50);
    AvStandInGet(scaled)->scale = 2;
    // The scaled radius of 200 decides, as the scaled height of 100 stays below its limit.
    EXPECT_EQ(State(Shadow(scaled, 0, 0, true)).group, -1);
}

// The first cylinder's radius would give 15, so 30 shows that the second is used. For the wide
// model 0.75 x 400 = 300 is cut to 150.
TEST_F(AvShadowTest, BlobCircleFromTheSecondCylinder) {
    Start(0);
    HModel model = Model(20, 100, 40);
    Shadow(model, 10);
    HModel wide = Model(20, 100, 400);
    Shadow(wide, 20);
    auto circles = Trace("MapOverlayListCreateCircle");
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_FLOAT_EQ(circles[0][0], 30);  // 0.75 x 40
    EXPECT_FLOAT_EQ(circles[1][0], 150); // capped
}

TEST_F(AvShadowTest, AtDetailTwoOnlyTheFocusCharacterHasATexture) {
    Start(2);
    HShadow a = Shadow(Model(), 10);
    HShadow b = Shadow(Model(), 20);
    EXPECT_EQ(State(a).group, 0); // the first one took the only texture
    EXPECT_EQ(State(b).group, -1);
    HShadow focus = Shadow(Model(), 500, 0, true);
    EXPECT_EQ(State(focus).group, 0);
    EXPECT_EQ(State(a).group, -1);
    EXPECT_EQ(State(b).group, -1);
    // Sorted first even far from the point.
    AvShadowAssign({0, 0});
    // The focus at 500 is the farthest of the three, yet no fade starts: priority outranks
    // distance, and it took the texture when it was created.
    EXPECT_FALSE(State(focus).inTransition);
    EXPECT_FALSE(State(a).inTransition);
}

TEST_F(AvShadowTest, TheRenderPassAssignsTexturesAroundTheFocusAgent) {
    Start(2);
    HShadow nearShadow = Shadow(Model(), 10);
    HShadow farShadow = Shadow(Model(), 2000);
    EXPECT_EQ(State(nearShadow).group, 0);
    MakeView(1, 2000, 0);
    AvManagerSetFocusAgent(1, true);
    TArray<HGrModel> list;
    uint32_t first = 0, count = 0;
    AvRender(0.01f, &list, &first, &count);
    // The pass only starts the swap. The group to come waits in pendingGroup until the fade is
    // done.
    EXPECT_TRUE(State(nearShadow).inTransition);
    EXPECT_EQ(State(nearShadow).pendingGroup, -1);
    EXPECT_EQ(State(farShadow).pendingGroup, 0);
}

// Fading starts at 1000 and ends at 1500 for qualities 0 and 3, at 2500 for quality 4. Channels
// are cut to whole numbers: at 1250 that is 255 x 250 / 500 = 127.5, so 127, or 255 x 1250 / 1500
// = 212.5, so 212.
TEST_F(AvShadowTest, FadesWithDistanceAndTakesTheMapsLightColour) {
    Start(0);
    HModel model = Model();
    HShadow s = Shadow(model, 0);
    struct Case {
        uint32_t quality;
        float distance;
        uint32_t channel;
        bool drawn;
    };
    for (const Case& c :
         {Case{0, 1000, 255, true}, Case{0, 1250, 127, true}, Case{0, 1500, 0, false},
          Case{3, 1250, 127, true}, Case{4, 1250, 212, true}, Case{4, 2500, 0, false},
          Case{4, 2499, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.quality << " at " << c.distance);
        AvShadowSetQuality(c.quality);
        MapTraceEnable(true);
        Update(s, model, 0, 0.01f, c.distance);
        // The colour is set even for a shadow too far to draw, so the position call is what tells
        // them apart. At 2499 the channel is 255 / 1500, cut to 0, but the shadow still counts as
        // drawn.
        EXPECT_EQ(LastColor(), 0xFF000000 | c.channel * 0x010101);
        EXPECT_EQ(Trace("MapOverlaySetPosition").size(), c.drawn ? 1u : 0u);
    }
    // Colour c, darkness d, ambient g with factor k: (255 - c x min(0.75, d + 1 - lum(g) k / 255)).
    const MapLights light = {{0xFF804020, 0xFFFFFFFF}, {0.2f, 0.5f}, 0};
    AvShadowSetLights(&light, &light);
    Update(s, model, 0, 0.01f, 0);
    EXPECT_EQ(LastColor(), 0xFFA5D2E8); // darkness 0.7: 165, 210, 232
    const MapLights dark = {{0xFF804020, 0xFF000000}, {0.2f, 0.5f}, 0};
    // Black ambient light gives 0.2 + 1 - 0 = 1.2, which the cap brings down to 0.75.
    AvShadowSetLights(&dark, &dark);
    Update(s, model, 0, 0.01f, 0);
    EXPECT_EQ(LastColor(), 0xFF9FCFE7); // darkness capped at 0.75: 159, 207, 231
    const MapLights green = {{0xFF804020, 0xFF00FF00}, {0, 0.5f}, 0};
    AvShadowSetLights(&green, &green);
    Update(s, model, 0, 0.01f, 0);
    EXPECT_EQ(LastColor(), 0xFFACD5EA); // lum 182.4: darkness 0.6424
}

// A positive alphaRate lowers the alpha: a fade over two seconds leaves 0.5 after one second, and
// the rate is cleared once the alpha reaches 0. A time of 0 does not hide the shadow but restores
// the alpha to 1 with no fade running.
TEST_F(AvShadowTest, FadeOutRunsDownTheAlpha) {
    Start(0);
    HModel model = Model();
    HShadow s = Shadow(model, 0);
    AvShadowFadeOut(s, 2);
    Update(s, model, 0, 1, 0);
    EXPECT_FLOAT_EQ(State(s).alpha, 0.5f);
    EXPECT_EQ(LastColor(), 0xFF7F7F7F);
    Update(s, model, 0, 1, 0);
    EXPECT_FLOAT_EQ(State(s).alpha, 0);
    EXPECT_FLOAT_EQ(State(s).alphaRate, 0);
    AvShadowFadeOut(s, 0);
    EXPECT_FLOAT_EQ(State(s).alpha, 1);
    EXPECT_FLOAT_EQ(State(s).alphaRate, 0);
}

// Shadows stand at 100 to 1000 and level 3 has nine textures, so the tenth goes without. A swap
// needs its steps in order: Assign marks the pair and starts the fade, Update runs it down, and
// CompleteTransitions exchanges the groups.
TEST_F(AvShadowTest, SwapsAroundTheNinthSlotFadeOutSwapAndFadeInTogether) {
    Start(3);
    std::vector<HModel> m;
    std::vector<HShadow> s;
    for (uint32_t i = 0; i < 10; ++i) {
        m.push_back(Model());
        s.push_back(Shadow(m[i], 100.0f * float(i + 1)));
    }
    EXPECT_EQ(State(s[8]).group, 0);
    EXPECT_EQ(State(s[9]).group, -1);
    // The ninth moves beyond the tenth.
    Update(s[8], m[8], 2000, 0, 0);
    AvShadowAssign({0, 0});
    EXPECT_TRUE(State(s[8]).inTransition);
    EXPECT_EQ(State(s[8]).pendingGroup, -1);
    EXPECT_TRUE(State(s[9]).inTransition);
    EXPECT_EQ(State(s[9]).pendingGroup, 0);
    EXPECT_FALSE(State(s[0]).inTransition);
    EXPECT_FLOAT_EQ(State(s[9]).alphaRate, 4);
    // Nothing new starts, nothing completes, while they fade.
    Update(s[9], m[9], 1000, 0.2f, 0);
    Update(s[8], m[8], 2000, 0.2f, 0);
    EXPECT_TRUE(State(s[9]).inTransition);
    Update(s[7], m[7], 5000, 0, 0);
    // The shadow sent to 5000 no longer belongs to the nine nearest, but a new swap has to wait
    // until the running one is over. At rate 4 the 0.2 s so far took off 0.8 of the alpha.
    AvShadowAssign({0, 0});
    EXPECT_FALSE(State(s[7]).inTransition);
    AvShadowCompleteTransitions();
    EXPECT_EQ(State(s[9]).group, -1);
    EXPECT_EQ(State(s[8]).group, 0);
    Update(s[9], m[9], 1000, 0.05f, 0);
    // These 0.05 s complete the quarter second. inTransition is already false, yet the groups
    // change only in the next CompleteTransitions.
    Update(s[8], m[8], 2000, 0.05f, 0);
    EXPECT_FALSE(State(s[9]).inTransition);
    AvShadowCompleteTransitions();
    EXPECT_EQ(State(s[9]).group, 0);
    EXPECT_EQ(State(s[8]).group, -1);
    EXPECT_EQ(State(s[8]).texture, -1);
    // The new texture comes in from nothing: the negative rate raises the alpha, to 1 after 0.25
    // s.
    EXPECT_FLOAT_EQ(State(s[9]).alpha, 0);
    EXPECT_FLOAT_EQ(State(s[9]).alphaRate, -4);
    Update(s[9], m[9], 1000, 0.25f, 0);
    EXPECT_FLOAT_EQ(State(s[9]).alpha, 1);
    EXPECT_FLOAT_EQ(State(s[9]).alphaRate, 0);
}

// The shadow pass poses the model into a list of its drawn models, which the model keeps:
// the pass must not close them, or the model's next update finds its own graphics model
// freed (the game view's second frame stopped on that).
TEST_F(AvShadowTest, TextureShadowsLeaveTheModelsDrawnModelsOpen) {
    Start(2);
    HModel model = Model();
    HHandle posed = Posed(model);
    SetBound(posed, 100, 30, 100);
    HShadow s = Shadow(model, 100, 0, true);
    HandleStats before = {};
    // Counted once the shadow exists, so only the updates can move the number: a leak would raise
    // it, a close would lower it.
    HandleGetStats(&before);
    for (uint32_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(Update(s, model, 100, 0.01f, 0)) << frame;
        HandleStats after = {};
        HandleGetStats(&after);
        ASSERT_EQ(after.allocCount, before.allocCount) << frame;
    }
    // Equal counts could hide a close paired with a new handle, so the posed model itself is
    // looked up too.
    EXPECT_TRUE(HandleGet(posed, GR_MODEL_KEY));
}

// A bound that outgrows the current size is taken at once with 10 added. A smaller one must last
// 500 frames, and then the largest bound of that stretch is used, without the margin.
TEST_F(AvShadowTest, TextureShadowsGrowAtOnceAndShrinkAfterFiveHundredFrames) {
    Start(2);
    const float cot40 =
        std::cos(0.69813174f) / std::sin(0.69813174f); // the sun at least 40 degrees up
    HModel model = Model();
    HHandle posed = Posed(model);
    SetBound(posed, 100, 30, 100);
    rec.Clear();
    HShadow s = Shadow(model, 100, 0, true);
    ASSERT_EQ(State(s).group, 0);
    // The sides are 30 + 10 = 40 and the height 100 + 10 = 110. At 40 degrees that height reaches
    // 110 x 1.19 = 131 along x, so the rectangle ends near 171.
    auto created = Trace("MapOverlayListCreate");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_THAT(
        std::vector<float>(created[0].begin(), created[0].begin() + 4),
        testing::Pointwise(testing::FloatNear(1e-3f), {-40.0f, -40.0f, 40 + 110 * cot40, 40.0f}));
    // Drawn into the scratch target, then copied into the overlay's texture.
    const uint32_t texture = IGrTextureGetId(IGrTextureFromHandle(AvShadowGetGroupTexture(0)));
    std::vector<uint32_t> targets = Targets();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_NE(targets[0], texture);
    EXPECT_EQ(targets[1], texture);
    EXPECT_EQ(targets[2], 0u);
    // The caller's animation was advanced: elapsed x speed, posed with flags 6.
    bool rendered = false;
    // This update is the first of the smaller frames, which is why the loop below counts from 2.
    SetBound(posed, 100, 10, 50);
    AvShadowUpdate(s, model, {100, 0, 0}, 0, 0.5f, 2, 0, &rendered);
    EXPECT_TRUE(rendered);
    EXPECT_FLOAT_EQ(AvStandInGet(model)->lastUpdate.x, 1);
    EXPECT_FLOAT_EQ(AvStandInGet(model)->lastUpdate.y, 6);
    // Smaller for 499 more frames: unchanged; the 500th takes the largest seen.
    MapTraceEnable(true);
    // Frame 7 alone has a radius of 20, so a final width of 20 shows that the largest frame counts
    // and not the latest.
    for (uint32_t frame = 2; frame <= 500; ++frame) {
        SetBound(posed, 100, frame == 7 ? 20 : 10, 50);
        Update(s, model, 100, 0.01f, 0);
        ASSERT_EQ(Trace("MapOverlaySetRect").size(), frame == 500 ? 1u : 0u) << frame;
    }
    EXPECT_FLOAT_EQ(State(s).width, 20);
    EXPECT_FLOAT_EQ(State(s).length, 50);
    // Growth is at once, 10 beyond.
    MapTraceEnable(true);
    SetBound(posed, 100, 10, 300);
    // The height of 300 is cut to 200 before the margin goes on, hence the length of 210.
    Update(s, model, 100, 0.01f, 0);
    auto rects = Trace("MapOverlaySetRect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0][2], 20 + 210 * cot40, 1e-3f); // height capped at 200
    EXPECT_FLOAT_EQ(State(s).length, 210);
    // A second steady stretch, smaller than the first: the largest is counted afresh.
    for (uint32_t frame = 1; frame <= 500; ++frame) {
        // Had the earlier maximum been kept, the width would end at 20 again instead of 10.
        SetBound(posed, 100, 10, 40);
        Update(s, model, 100, 0.01f, 0);
    }
    EXPECT_FLOAT_EQ(State(s).width, 10);
    EXPECT_FLOAT_EQ(State(s).length, 40);
}

} // namespace
