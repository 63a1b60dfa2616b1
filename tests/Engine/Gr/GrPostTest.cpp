/*
 * Drives post-processing against a recorded device and checks its state, its render targets and
 * the constants it leaves on the device. A typical test sets device metrics, initializes, sets a
 * fade and some effects, runs updates until they settle, clears the recorder and renders, then
 * reads back the packets that followed. Effect state and base values are program-wide, so the
 * fixture shuts post-processing down and drops its animations after each test. The remaining tests
 * cover the spring behind the fades, the screen grid, and the committed shader chunks, which are
 * parsed directly without the fixture.
 */
#include "Engine/Gr/GrPost.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPostPass.h"
#include "Engine/Gr/GrPostShaders.h"
#include "Engine/Gr/Dx9/Dx9Dx9s.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "GrDdiRecorder.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Both bits are needed for post-processing to be available: the Availability test drops each in
// turn and expects it to be off.
constexpr uint32_t kPostCaps = 0x84000;
// 64 MiB, twice the least amount that the Availability test expects to be enough.
constexpr uint32_t kPostMemory = 0x4000000;

// A device on the recorder with the metrics post-processing reads; post-processing is
// shut down around each test, since its state is program-wide.
class GrPostTest : public GrTest {
protected:
    // The windowed mode is chosen because SetMetrics writes its values for that mode only.
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        SetMetrics(kPostCaps, kPostMemory, 1024, 768);
    }
    // A fade-out of zero length takes effect at the next update, so the update must follow it for
    // the animations to be gone before the next test. Models are closed before the device, and the
    // base fixture goes last.
    void TearDown() override {
        PostProcShutdown();
        PostProcFadeOut(0);
        PostProcUpdate(0.01f);
        // Only the scene list is closed here; a test that fills overlays closes those models
        // itself.
        for (HGrModel model : scene)
            HandleClose(model);
        HandleClose(device);
        GrTest::TearDown();
    }
    // The flush and the frame end happen here, so whatever packets they cause are recorded before
    // a test calls rec.Clear() and do not mix with the ones it checks.
    void SetMetrics(uint32_t caps, uint32_t memory, uint32_t width, uint32_t height) {
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, memory);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, width);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, height);
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
    }
    // The ids of the textures selected as render targets, in order; the back buffer is 0.
    std::vector<uint32_t> Targets() const {
        std::vector<uint32_t> out;
        for (const GrDdiRecordedPacket& p : rec.PacketsOf(DDI_SET_RENDER_TARGET)) {
            // Copied out rather than cast, since the recorded bytes need not be aligned for the
            // packet type.
            DdiSetRenderTarget packet;
            std::memcpy(&packet, p.bytes.data(), sizeof(packet));
            out.push_back(packet.textureId == DDI_INVALID_ID ? 0 : packet.textureId);
        }
        return out;
    }
    // For use once the targets exist: before initialization, on an unfit device and after a failed
    // validation PostProcGetRenderTarget gives null.
    static uint32_t TargetId(uint32_t index) {
        return IGrTextureGetId(IGrTextureFromHandle(PostProcGetRenderTarget(index)));
    }
    static Coord2u TargetDims(uint32_t index) {
        return IGrTextureGetData(IGrTextureFromHandle(PostProcGetRenderTarget(index)))->m_dims;
    }
    static std::vector<float> Constant(uint32_t which) {
        const TArray<GrDeviceConstant>& c = IGrDeviceResolve(nullptr)->m_constants;
        uint32_t id = IPostPassGetConstId(which);
        // A name without an entry in the device's table gives an empty vector, which is why
        // callers check for a size of 4 or use at() before they read a component.
        if (id >= c.Count())
            return {};
        return {c[id].value, c[id].value + 4};
    }
    // Bloom 1.0 at full strength.
    static void FullBloom() {
        PostProcFadeIn(0.01f);
        PostProcSetBloom(1.0f);
        // Five seconds in steps of 0.1 against a fade time of 0.01, so the springs have settled
        // and tests can compare with the set value.
        for (int i = 0; i < 50; ++i)
            PostProcUpdate(0.1f);
    }

    CGrDdiRecorder rec;
    HGrDevice device = nullptr;
    TArray<HGrModel> scene;
    TArray<HGrModel> overlays;
};

TEST_F(GrPostTest, SpringIsCriticallyDamped) {
    PostSpring s;
    s.smoothTime = 0.5f;
    s.target[0] = 1;
    // One step by hand: omega 4, k 0.4, decay 1 / (1 + 0.4 + 0.08 + 0.010667).
    s.Step(0.1f);
    // Omega is 2 / smoothTime and k is omega times the step; the sum is the start of the series
    // for e^0.4, 1.4907 against 1.4918. The distance to the target is -1, so the value becomes 1 -
    // 1.4 * 0.6708, about 0.061, and the velocity 1.6 * 0.6708, about 1.073.
    const float decay = 1.0f / (1.0f + 0.4f + 0.08f + 0.4f * 0.4f * 0.4f / 6.0f);
    EXPECT_NEAR(s.value[0], 1.0f + decay * (-1.0f + 0.1f * (0.0f - 4.0f)), 1e-6f);
    EXPECT_NEAR(s.velocity[0], decay * (0.0f - 4.0f * 0.1f * -4.0f), 1e-5f);
    float last = s.value[0];
    // Four more seconds are eight smoothing times, ample for the value to come within 0.001 of the
    // target. The 1e-6 in the upper bound allows for float rounding only.
    for (int i = 0; i < 40; ++i) {
        s.Step(0.1f);
        EXPECT_GE(s.value[0], last); // no overshoot
        EXPECT_LE(s.value[0], 1.0f + 1e-6f);
        last = s.value[0];
    }
    EXPECT_NEAR(last, 1.0f, 1e-3f);
}

TEST_F(GrPostTest, FadeScalesBloomAndStepsTwice) {
    PostProcSetBloomBase(0.25f, false);
    // The same smoothing time as the hand-stepped spring below, which must match for the fade
    // values to be comparable.
    PostProcFadeIn(0.5f);
    PostProcSetBloom(1.0f);
    PostProcUpdate(0.1f);
    PostProcState st;
    IPostProcGetState(&st);
    // Two fade steps from 0 land above one step's value.
    PostSpring once;
    once.smoothTime = 0.5f;
    once.target[0] = 1;
    once.Step(0.1f);
    // Copies value and velocity, so the second step continues from the first: about 0.061 after
    // one step and 0.190 after two. One update has to give the second figure.
    PostSpring twice = once;
    twice.Step(0.1f);
    EXPECT_NEAR(st.fade, twice.value[0], 1e-6f);
    EXPECT_GT(st.fade, once.value[0]);
    // While fading in, bloom lies strictly between its base of 0.25 and the set 1.0.
    EXPECT_GT(st.bloom, 0.25f);
    EXPECT_LT(st.bloom, 1.0f);
    EXPECT_EQ(st.visible, POST_EFFECT_BLOOM);
    float last = st.bloom;
    for (int i = 0; i < 60; ++i) {
        PostProcUpdate(0.1f);
        IPostProcGetState(&st);
        EXPECT_GE(st.bloom, last - 1e-6f);
        last = st.bloom;
    }
    EXPECT_NEAR(st.bloom, 1.0f, 0.01f);

    // A fade-out at once drops every animation: the next setter starts from the base.
    PostProcFadeOut(0);
    // The fade-out needs this update to act; afterwards bloom is exactly its base, hence the
    // comparison without a tolerance.
    PostProcUpdate(0.1f);
    IPostProcGetState(&st);
    EXPECT_EQ(st.animFlags, 0u);
    EXPECT_LT(st.fade, POST_VISIBLE);
    EXPECT_EQ(st.bloom, 0.25f);
    PostProcFadeIn(0.5f);
    PostProcSetBloom(1.0f);
    // A step this short leaves bloom practically where its animation starts, so a start from the
    // old value of 1.0 instead of the base would show.
    PostProcUpdate(0.0001f);
    IPostProcGetState(&st);
    EXPECT_NEAR(st.bloom, 0.25f, 1e-3f);
}

TEST_F(GrPostTest, VisibleEffects) {
    // The rows bracket the thresholds: bloom of 1/512 is not visible but 1/500 is, and saturation
    // of 0.98 is not but 0.97 is. A tint of 0.01 is enough by itself. The second motion blur value
    // makes nothing visible while the first is 0.
    const struct {
        float bloomBase;
        float motion[2];
        float tint, saturation;
        uint32_t visible;
    } cases[] = {
        {0, {0, 1}, 0, 1, 0},
        {1.0f / 512, {0, 1}, 0, 1, 0},
        {1.0f / 500, {0, 1}, 0, 1, POST_EFFECT_BLOOM},
        {0, {0.01f, 1}, 0, 1, POST_EFFECT_MOTION_BLUR},
        {0, {0, 0.5f}, 0, 1, 0},
        {0, {0, 1}, 0, 0.97f, POST_EFFECT_TINT},
        {0, {0, 1}, 0, 0.98f, 0},
        {0, {0, 1}, 0.01f, 1, POST_EFFECT_TINT},
    };
    for (const auto& c : cases) {
        // Bloom and tint are tested through their base values, which need no fade; motion blur has
        // to go through its animated setter.
        PostProcSetBloomBase(c.bloomBase, false);
        PostProcSetBaseTint(c.tint, 0xFFFFFFFF, c.saturation);
        PostProcFadeIn(0.5f);
        PostProcSetMotionBlur(c.motion[0], c.motion[1]);
        PostProcUpdate(0.1f);
        PostProcState st;
        IPostProcGetState(&st);
        // Base motion blur is (0, 1); the animated one reaches its set value as it fades in.
        EXPECT_EQ(st.visible & ~POST_EFFECT_MOTION_BLUR, c.visible & ~POST_EFFECT_MOTION_BLUR)
            << c.bloomBase << " " << c.saturation << " " << c.tint;
        EXPECT_EQ((st.visible & POST_EFFECT_MOTION_BLUR) != 0, (c.visible & POST_EFFECT_MOTION_BLUR) != 0);
        // Each case sets the bloom and tint bases anew, but motion blur is animated and must not
        // carry over: the row with 0.01 is followed by one that expects nothing visible.
        PostProcReset();
        PostProcUpdate(0.1f);
    }
}

TEST_F(GrPostTest, TintColourFromItsBytes) {
    PostProcFadeIn(0.01f);
    // The top byte must not count as the amount: 0x80 / 255 is 0.502, which misses 0.5 by more
    // than the tolerance of 0.001. The other bytes are red, green and blue from high to low, here
    // 0.2, 0.4 and 0.6.
    PostProcSetTint(0.5f, 0x80336699, 0.9f);
    for (int i = 0; i < 50; ++i)
        PostProcUpdate(0.1f);
    PostProcState st;
    IPostProcGetState(&st);
    EXPECT_NEAR(st.tintColour[0], 0x33 / 255.0f, 1e-4f);
    EXPECT_NEAR(st.tintColour[1], 0x66 / 255.0f, 1e-4f);
    EXPECT_NEAR(st.tintColour[2], 0x99 / 255.0f, 1e-4f);
    EXPECT_NEAR(st.tintAmount, 0.5f, 1e-3f);
    EXPECT_NEAR(st.saturation, 0.9f, 1e-3f);
}

TEST_F(GrPostTest, Availability) {
    // Bits 0x80000 and 0x4000 must both be set and 0x200 must be clear, while 0x100 makes no
    // difference. The memory limit is inclusive: 0x2000000 bytes (32 MiB) pass and one byte less
    // fails.
    const struct {
        uint32_t caps, memory;
        bool available;
    } cases[] = {
        {0x84000, 0x2000000, true},  {0x84000 | 0x100, 0x4000000, true},
        {0x84000, 0x1FFFFFF, false}, {0x84200, 0x4000000, false},
        {0x80000, 0x4000000, false}, {0x04000, 0x4000000, false},
    };
    for (const auto& c : cases) {
        SetMetrics(c.caps, c.memory, 1024, 768);
        PostProcInitialize();
        PostProcState st;
        IPostProcGetState(&st);
        // Initialization counts as done on an unfit device too; only the available flag and the
        // null scene target tell the difference.
        EXPECT_TRUE(PostProcIsInitialized());
        EXPECT_EQ(st.available, c.available) << std::hex << c.caps << " " << c.memory;
        EXPECT_EQ(PostProcGetRenderTarget(POST_TARGET_SCENE) != nullptr, c.available);
        PostProcShutdown();
        EXPECT_FALSE(PostProcIsInitialized());
        EXPECT_EQ(PostProcGetRenderTarget(POST_TARGET_SCENE), nullptr);
    }
}

TEST_F(GrPostTest, SubstituteQuadStandsInForBloom) {
    // 16 MiB: never post-processes.
    SetMetrics(kPostCaps, 0x1000000, 1024, 768);
    PostProcInitialize();
    // The quad is built over its own transforms; the caller's projection stays.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    // A scaled projection differs from a plain identity, so the comparison at the end would notice
    // if the quad's own setup were left in place.
    GrTransformScale(GR_TRANSFORM_PROJECTION, 2.0f);
    // Copied by value, since the returned pointer refers to the matrix that rendering might
    // change.
    const GrMatrix projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    const struct {
        bool addSmooth;
        uint32_t grey;
    } cases[] = {{false, 191}, {true, 159}};
    for (const auto& c : cases) {
        PostProcSetBloomBase(1.0f, c.addSmooth);
        PostProcUpdate(0.1f);
        TArray<HGrModel> list;
        rec.Clear();
        PostProcRender(&list, overlays, true, 0xFF000000);
        ASSERT_EQ(list.Count(), 1u);
        const uint32_t g = c.grey;
        // All four bytes, alpha included, carry the same grey: 191 gives 0xBFBFBFBF and 159 gives
        // 0x9F9F9F9F.
        EXPECT_EQ(IGrModelFromHandle(list[0])->m_submodel[0].color, g << 24 | g << 16 | g << 8 | g);
        // No target is selected at all, so the frame stays in the back buffer.
        EXPECT_THAT(Targets(), ElementsAre());
        auto clears = rec.PacketsOf(DDI_CLEAR);
        ASSERT_EQ(clears.size(), 1u);
        DdiClear clear;
        std::memcpy(&clear, clears[0].bytes.data(), sizeof(clear));
        EXPECT_EQ(clear.flags, uint32_t(DDI_CLEAR_DEPTH | DDI_CLEAR_TARGET));
        GrDeviceEndFrame(device);
    }
    EXPECT_EQ(std::memcmp(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), &projection, sizeof(projection)), 0);
    // No bloom, no quad; a colour clear only when asked.
    PostProcSetBloomBase(0, false);
    PostProcUpdate(0.1f);
    TArray<HGrModel> list;
    rec.Clear();
    PostProcRender(&list, overlays, false, 0);
    EXPECT_EQ(list.Count(), 0u);
    DdiClear clear;
    std::memcpy(&clear, rec.PacketsOf(DDI_CLEAR).at(0).bytes.data(), sizeof(clear));
    EXPECT_EQ(clear.flags, uint32_t(DDI_CLEAR_DEPTH));
}

TEST_F(GrPostTest, TargetsFollowTheBackBuffer) {
    PostProcInitialize();
    EXPECT_EQ(TargetDims(POST_TARGET_SCENE).x, 1024u);
    EXPECT_EQ(TargetDims(POST_TARGET_SCENE).y, 768u);
    // Bloom and blur targets are a quarter of the back buffer each way: 1024 / 4 = 256 and 768 / 4
    // = 192.
    EXPECT_EQ(TargetDims(POST_TARGET_BLOOM).x, 256u);
    EXPECT_EQ(TargetDims(POST_TARGET_BLUR).y, 192u);
    EXPECT_EQ(PostProcGetRenderTarget(POST_TARGET_SPARE), nullptr);
    EXPECT_EQ(PostProcGetRenderTarget(POST_TARGET_BACK_BUFFER), nullptr);
    EXPECT_EQ(PostProcGetRenderTarget(7), nullptr);
    HGrTexture scene3 = PostProcGetRenderTarget(POST_TARGET_SCENE);
    auto data = IGrTextureGetData(IGrTextureFromHandle(scene3));
    EXPECT_EQ(data->m_format, uint32_t(GR_FORMAT_XRGB_8888));
    EXPECT_EQ(data->GetFlags() & GR_TEXTURE_HIGH_PRIORITY, GR_TEXTURE_HIGH_PRIORITY);

    // A new size resizes the same textures and resets the device once.
    SetMetrics(kPostCaps, kPostMemory, 1026, 770);
    // Read after the metrics are set, so the one further reset expected below belongs to
    // IPostPassMakeTargetsReady.
    const uint32_t resets = GrDeviceGetResetCount(device);
    rec.Clear();
    ASSERT_TRUE(IPostPassMakeTargetsReady());
    EXPECT_EQ(PostProcGetRenderTarget(POST_TARGET_SCENE), scene3);
    EXPECT_EQ(TargetDims(POST_TARGET_SCENE).x, 1026u);
    EXPECT_EQ(TargetDims(POST_TARGET_BLOOM).x, 256u);
    EXPECT_EQ(TargetDims(POST_TARGET_BLOOM).y, 192u);
    EXPECT_EQ(rec.PacketsOf(DDI_RESET).size(), 1u);
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 1);
    // Validated in order 3, 1, 2, then the back buffer.
    EXPECT_THAT(Targets(), ElementsAre(TargetId(POST_TARGET_SCENE), TargetId(POST_TARGET_BLOOM),
                                       TargetId(POST_TARGET_BLUR), 0u));
    // Same size and reset count: nothing to do.
    rec.Clear();
    EXPECT_TRUE(IPostPassMakeTargetsReady());
    EXPECT_TRUE(rec.Packets().empty());
}

TEST_F(GrPostTest, FailedValidationDrawsPlainly) {
    // Has to be set before initialization, which already validates the targets by selecting them.
    rec.SetAnswer(DDI_SET_RENDER_TARGET, DDI_RESULT_OUT_OF_MEMORY);
    PostProcInitialize();
    EXPECT_EQ(PostProcGetRenderTarget(POST_TARGET_SCENE), nullptr);
    // Selecting would succeed from here on, so the failures below can only come from the
    // remembered result.
    rec.SetAnswer(DDI_SET_RENDER_TARGET, DDI_RESULT_OK);
    // Failed stays failed until shut down.
    EXPECT_FALSE(IPostPassMakeTargetsReady());
    FullBloom();
    TArray<HGrModel> list;
    rec.Clear();
    PostProcRender(&list, overlays, true, 0);
    EXPECT_EQ(list.Count(), 1u); // the substitute quad
    EXPECT_THAT(Targets(), ElementsAre());
    PostProcShutdown();
    PostProcInitialize();
    EXPECT_NE(PostProcGetRenderTarget(POST_TARGET_SCENE), nullptr);
}

TEST_F(GrPostTest, BloomChainSelectsTargetsAndSetsConstants) {
    PostProcInitialize();
    GrDeviceEndFrame(device);
    FullBloom();
    rec.Clear();
    PostProcRender(&scene, overlays, true, 0);
    EXPECT_EQ(scene.Count(), 0u);
    const uint32_t t3 = TargetId(POST_TARGET_SCENE), t1 = TargetId(POST_TARGET_BLOOM),
                   t2 = TargetId(POST_TARGET_BLUR);
    // The scene goes into target 3, the chain then alternates between the two quarter-size
    // targets, and the composite ends in the back buffer.
    EXPECT_THAT(Targets(), ElementsAre(t3, t1, t2, t1, t2, t1, 0u));
    // The first two values are the size of one texel: of the quarter-size targets for the blur, of
    // the full back buffer for the screen dimensions.
    EXPECT_THAT(Constant(POST_CONST_BLUR_PARAMS), ElementsAre(1.0f / 256, 1.0f / 192, 0.0f, 1.0f));
    EXPECT_THAT(Constant(POST_CONST_SCREEN_DIMS_INV), ElementsAre(1.0f / 1024, 1.0f / 768, 0.0f, 0.0f));
    // The shader gets a scaled and shifted amount: 1.0 becomes 0.988. The raw value would miss the
    // tolerance of 0.001 below.
    const float b = 1.0f * 0.98f + 0.008f;
    std::vector<float> bloom = Constant(POST_CONST_BLOOM_AMOUNT);
    ASSERT_EQ(bloom.size(), 4u);
    for (float v : bloom)
        EXPECT_NEAR(v, b, 1e-3f);
    // Seven passes, one draw batch each.
    EXPECT_EQ(rec.PacketsOf(DDI_DRAW_BATCH).size(), 6u);
    GrDeviceEndFrame(device);

    // Anti-aliasing: the scene goes to the back buffer and is copied into target 3.
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, 4);
    GrDeviceFlush(device);
    GrDeviceEndFrame(device);
    rec.Clear();
    PostProcRender(&scene, overlays, true, 0);
    auto copies = rec.PacketsOf(DDI_COPY_TO_TEXTURE);
    ASSERT_EQ(copies.size(), 1u);
    DdiCopyToTexture copy;
    std::memcpy(&copy, copies[0].bytes.data(), sizeof(copy));
    EXPECT_EQ(copy.textureId, t3);
    // Target 3 is no longer selected, because the copy fills it; the rest of the chain is
    // unchanged.
    EXPECT_THAT(Targets(), ElementsAre(t1, t2, t1, t2, t1, 0u));
    std::vector<uint32_t> types = rec.Types();
    // The copy has to come after the clear that starts the scene. A clear that was never recorded
    // gives end() and fails the comparison too.
    EXPECT_LT(std::find(types.begin(), types.end(), uint32_t(DDI_CLEAR)),
              std::find(types.begin(), types.end(), uint32_t(DDI_COPY_TO_TEXTURE)));
}

TEST_F(GrPostTest, TintAndMotionBlurConstants) {
    PostProcInitialize();
    GrDeviceEndFrame(device);
    PostProcFadeIn(0.01f);
    PostProcSetTint(0.5f, 0xFF336699, 0.5f);
    PostProcSetMotionBlur(0.25f, 1.5f);
    for (int i = 0; i < 50; ++i)
        PostProcUpdate(0.1f);
    rec.Clear();
    PostProcRender(&scene, overlays, false, 0);
    const uint32_t t1 = TargetId(POST_TARGET_BLOOM), t2 = TargetId(POST_TARGET_BLUR);
    // Motion blur draws the scene into the back buffer first, blends target 3 over it
    // and keeps the result as the next frame's previous frame.
    EXPECT_THAT(Targets(), ElementsAre(t1, t2, t1, t2, t1, 0u));
    EXPECT_EQ(rec.PacketsOf(DDI_COPY_TO_TEXTURE).size(), 1u);
    std::vector<float> m = Constant(POST_CONST_MOTION_BLUR);
    ASSERT_EQ(m.size(), 4u);
    // The first and last components both carry the set 0.25. The second is 0.5 for a set value of
    // 1.5, so it is not passed through as it is.
    EXPECT_NEAR(m[0], 0.25f, 1e-3f);
    EXPECT_NEAR(m[1], 0.5f, 1e-3f);
    EXPECT_NEAR(m[3], 0.25f, 1e-3f);
    std::vector<float> tint = Constant(POST_CONST_TINT_COLOR);
    std::vector<float> comp = Constant(POST_CONST_TINT_COLOR_COMP);
    ASSERT_EQ(tint.size(), 4u);
    ASSERT_EQ(comp.size(), 4u);
    const float rgb[3] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(tint[i], rgb[i], 1e-3f);
        // The complement is one minus each channel: 0.8, 0.6 and 0.4 for this colour.
        EXPECT_NEAR(comp[i], 1 - rgb[i], 1e-3f);
    }
    // The fourth component is the tint amount; the colour's top byte, 0xFF, would give 1 here.
    EXPECT_NEAR(tint[3], 0.5f, 1e-3f);
    // Saturation is mapped like the bloom amount: 0.5 becomes 0.498, just far enough from 0.5 for
    // the tolerance to tell them apart.
    EXPECT_NEAR(Constant(POST_CONST_SATURATION).at(0), 0.5f * 0.98f + 0.008f, 1e-3f);
}

TEST_F(GrPostTest, OverlaysAloneCopyTheScene) {
    PostProcInitialize();
    GrDeviceEndFrame(device);
    PostProcUpdate(0.1f);
    HGrMaterial material = GrMaterialCreateColor(0xFFFFFFFF);
    HGrModel overlay = GrBuildQuad({0, 0, 1, 1}, 0, 1, material);
    HandleClose(material);
    GrModelSetFrustum(overlay);
    overlays.Add(overlay);
    rec.Clear();
    PostProcRender(&scene, overlays, true, 0);
    const uint32_t t3 = TargetId(POST_TARGET_SCENE);
    // With an overlay but no effect to show, the scene still goes through target 3, and the two
    // quarter-size targets are left out.
    EXPECT_THAT(Targets(), ElementsAre(t3, 0u));
    // The list is emptied before the handle is closed, so the fixture's array never holds a closed
    // handle.
    overlays.Shrink(0);
    HandleClose(overlay);
}

TEST_F(GrPostTest, GridCoversTheScreen) {
    std::vector<float> positions(POST_GRID_VERTICES * 3);
    std::vector<uint16_t> indices(POST_GRID_INDICES);
    IPostPassBuildGrid(positions.data(), indices.data());
    // 40 by 40 vertices with three floats each, and 39 by 39 cells with two triangles, or six
    // indices, each: 1521 * 6 = 9126.
    EXPECT_EQ(POST_GRID_VERTICES, 1600u);
    EXPECT_EQ(POST_GRID_INDICES, 9126u);
    // Vertex (row 2, column 5) and the last one.
    EXPECT_FLOAT_EQ(positions[3 * (2 * 40 + 5)], 5.0f / 39);
    EXPECT_FLOAT_EQ(positions[3 * (2 * 40 + 5) + 1], 2.0f / 39);
    EXPECT_FLOAT_EQ(positions[3 * 1599], 1.0f);
    EXPECT_FLOAT_EQ(positions[3 * 1599 + 1], 1.0f);
    // Cell (row 1, column 2): a = 42.
    const size_t cell = (1 * 39 + 2) * 6;
    EXPECT_THAT(std::vector<uint16_t>(indices.begin() + cell, indices.begin() + cell + 6),
                ElementsAre(42, 43, 82, 82, 43, 83));
    EXPECT_EQ(indices.back(), 1599);
}

TEST_F(GrPostTest, ConstantNamesAreRegisteredInOrder) {
    PostProcInitialize();
    // Pass code looks a constant up by its index, so the names must be registered in exactly this
    // order.
    for (uint32_t i = 0; i < POST_CONSTS; ++i)
        EXPECT_STREQ(GrMatConstGetName(IPostPassGetConstId(i)), POST_CONST_NAMES[i]);
    // The names are spelled out again so that a change to the table itself fails, which the loop
    // above would not notice.
    EXPECT_THAT(std::vector<std::string>(POST_CONST_NAMES, POST_CONST_NAMES + POST_CONSTS),
                ElementsAre("BloomAmount", "BlurParams", "DistortAFT", "MotionBlur", "Levels",
                            "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor",
                            "PostProcTintColorComp", "TransferAmount"));
}

// The constant names a shader record of a checked chunk lists.
std::vector<std::string> PostTestShaderNames(const uint8_t* chunk, uint32_t record) {
    // Reads through memcpy because the chunk is a plain byte array with no promise of alignment.
    auto word = [chunk](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, chunk + at, 4);
        return v;
    };
    std::vector<std::string> names;
    // Offsets count from the field that holds them: if the field at 124 holds 16, the table starts
    // at 140. The entries of the table work the same way, each leading to a zero-terminated name.
    const uint32_t table = record + 24 + word(record + 24);
    for (uint32_t i = 0; i < word(record + 16); ++i) {
        const uint32_t field = table + 4 * i;
        names.emplace_back(reinterpret_cast<const char*>(chunk + field + word(field)));
    }
    return names;
}

// Each pass's programs, in the order of the passes' data: version 1.1 programs for the
// device's high quality, reading the constants the pass sets.
TEST(GrPostShaders, EachPassHasItsPrograms) {
    using Names = std::vector<std::string>;
    const Names tint = {"BloomAmount", "PostProcSaturation", "PostProcTintColor", "PostProcTintColorComp"};
    // One row per pass, in the order of POST_SHADER_CHUNKS: the constants its vertex and pixel
    // programs read, and its sampler count.
    const struct {
        Names vertex, pixel;
        uint32_t samplers;
    } expected[POST_SHADER_PASSES] = {
        {{"MotionBlur", "ScreenDimsInv"}, {"MotionBlur"}, 1},
        {{"ScreenDimsInv"}, {}, 4},
        {{"BlurParams"}, {}, 4},
        {{"BlurParams"}, {}, 4},
        {{"ScreenDimsInv"}, {}, 1},
        {{"ScreenDimsInv"}, {"BloomAmount"}, 2},
        {{"ScreenDimsInv"}, {"BloomAmount"}, 2},
        {{"ScreenDimsInv"}, {"BloomAmount", "PostProcSaturation"}, 2},
        {{"ScreenDimsInv"}, tint, 2},
        {{"DistortAFT", "ScreenDimsInv"}, tint, 2},
    };
    // Direct3D version tokens: 0xFFFF0101 is pixel shader 1.1 and 0xFFFE0101 vertex shader 1.1.
    // The second device differs only in its pixel shader version, 1.0, which must be enough to
    // leave no usable technique.
    const Dx9sDevice device = {3, 0xFFFF0101, 0xFFFE0101, 0};
    const Dx9sDevice tooOld = {3, 0xFFFF0100, 0xFFFE0101, 0};
    for (uint32_t i = 0; i < POST_SHADER_PASSES; ++i) {
        const GrPostShaderChunk& chunk = POST_SHADER_CHUNKS[i];
        // Fatal checks from here on, because the calls that follow read the chunk by the offsets
        // stored in it.
        ASSERT_TRUE(Dx9sCheck(chunk.bytes, chunk.count - 8)) << i;
        ASSERT_EQ(Dx9sChooseTechnique(chunk.bytes, device, 1), 0u) << i;
        EXPECT_EQ(Dx9sChooseTechnique(chunk.bytes, tooOld, 1), 0xFFFFFFFFu) << i;
        ASSERT_EQ(Dx9sGetPassCount(chunk.bytes, 0), 1u);
        Dx9sPass pass;
        TArray<uint32_t> words;
        Dx9sBuildPass(chunk.bytes, 0, 0, 0, 0, nullptr, 0, &pass, &words);
        // Zero stands for no program; going on with it would make PostTestShaderNames read the
        // start of the chunk as a shader record.
        ASSERT_NE(pass.vertexShader, 0u) << i;
        EXPECT_EQ(PostTestShaderNames(chunk.bytes, pass.vertexShader), expected[i].vertex) << i;
        EXPECT_EQ(PostTestShaderNames(chunk.bytes, pass.pixelShader), expected[i].pixel) << i;
        EXPECT_EQ(pass.samplerCount, expected[i].samplers) << i;
        // The composites read the scene, then the bloom.
        EXPECT_EQ(pass.texLayer[pass.samplerCount - 1], expected[i].samplers == 2 ? 1u : 0u) << i;
    }
}

#if !defined(_WIN32)
// The committed programs are what the generator makes.
TEST(GrPostShaders, AreCurrent) {
    // A non-zero result means that python3 cannot be run, and the test is skipped rather than
    // failed. The redirection is POSIX shell syntax, in keeping with the exclusion of Windows
    // above.
    if (std::system("python3 -c '' 2>/dev/null"))
        GTEST_SKIP() << "no python3";
    const std::string cmd = "python3 " + std::string(KV_SOURCE_DIR) + "/tools/gen/dx9s.py --check-post " +
                            KV_SOURCE_DIR + "/src/Engine/Gr/GrPostShaders.cpp";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/dx9s.py --post on the stale file";
}
#endif

} // namespace
