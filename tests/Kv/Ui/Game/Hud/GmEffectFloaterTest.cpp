// The effect floater: its key layouts, the track sampling worked by hand, the timing and
// the completion notice, and the model it paints on the recording back end.
#include "Kv/Ui/Game/Hud/GmEffectFloater.h"

#include "../../../../Engine/Frame/FrameDrawTest.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> s_gmFloaterNotices;

int GmFloaterParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            s_gmFloaterNotices.push_back(notify->notifyId * 1000 +
                                         uint32_t(uintptr_t(notify->data)));
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

class GmEffectFloaterTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        s_gmFloaterNotices.clear();
        m_parent =
            FrameCreate(FrameGetId(FrameGetRoot()), 0, 3, GmFloaterParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {10, 20}, {200, 40});
    }
    FrameId Make(const EffectFloaterCreate& create, uint32_t style = 0) {
        const FrameId floater =
            FrameCreate(m_parent, style, 0, GmEffectFloaterProc, &create, nullptr);
        FrameSetRect(floater, {0, 0}, {200, 40});
        return floater;
    }
    static GmEffectFloaterValues Values(FrameId floater) {
        GmEffectFloaterValues values = {};
        EXPECT_TRUE(GmEffectFloaterGetValues(floater, &values));
        return values;
    }
    static void Tick(float seconds) {
        const FrameUpdateMsg update = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    }
    FrameId m_parent = 0;
};

// A track with times from the start, as the floater keeps it.
TEST(GmEffectFloaterSample, EachKindOnTheWayToItsKey) {
    const EffectFloaterKey keys[] = {
        {0, 0, 0}, {1, 1, 10}, {3, 2, 20}, {4, 3, 28}, {5, 0, 100}, {6, 7, 50},
    };
    const struct {
        float t, value;
    } cases[] = {
        {0, 0},              // linear from key 0, fraction 0
        {0.5f, 5},           // linear half way
        {1, 10},             // exactly on key 1: the next segment starts at its value
        {2, 11.25f},         // cubic: 10 + 0.5^3 * 10
        {2.9999f, 19.9985f}, // 10 + 0.99995^3 * 10
        {3.5f, 26.349604f},  // cube root: 20 + 0.5^0.33333334 * 8
        {4, 28},
        {4.5f, 28}, // step: the previous value until the key's time
        {5, 100},
        {5.5f, 100}, // an unknown kind steps as well
        {6, 50},     // none later: the last value
        {1000, 50},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GmEffectFloaterSample(keys, 6, c.t), c.value, 1e-4f) << c.t;
    const EffectFloaterKey one[] = {{0, 1, 7}};
    for (float t : {0.0f, 0.5f, 99.0f})
        EXPECT_EQ(GmEffectFloaterSample(one, 1, t), 7) << "one key holds";
}

// The first key's time and kind do not count; later times add up; the longest track sets
// the length and the shorter ones hold their last value; the parent hears 6 once.
TEST_F(GmEffectFloaterTest, TracksPlayToTheLongestThenNotifyOnce) {
    const EffectFloaterKey opacity[] = {{9, 1, 0}, {0.5f, 1, 1}};
    const EffectFloaterKey2d position[] = {{7, 3, 0, 0}, {0.25f, 1, 1, 2}, {0.75f, 1, 3, 2}};
    const EffectFloaterKey scale[] = {{5, 1, 2}};
    const EffectFloaterCreate create = {nullptr, {0, 0, 16, 16}, 16, 16,    opacity,
                                        2,       position,       3,  scale, 1};
    const FrameId floater = Make(create);
    GmEffectFloaterValues v = Values(floater);
    EXPECT_FLOAT_EQ(v.duration, 1.0f);
    EXPECT_EQ(v.opacity, 0);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.scale, 2);
    const struct {
        float tick, elapsed, opacity, x, y;
        bool done;
    } steps[] = {
        {0.125f, 0.125f, 0.25f, 0.5f, 1, false},
        {0.125f, 0.25f, 0.5f, 1, 2, false},
        {0.25f, 0.5f, 1, 5.0f / 3, 2, false}, // a third of the way from 1 to 3
        {0.25f, 0.75f, 1, 7.0f / 3, 2, false},
        {0.25f, 1, 1, 3, 2, true}, // reaching the length exactly ends it
        {0.25f, 1, 1, 3, 2, true},
    };
    for (const auto& s : steps) {
        Tick(s.tick);
        v = Values(floater);
        EXPECT_FLOAT_EQ(v.elapsed, s.elapsed);
        EXPECT_FLOAT_EQ(v.opacity, s.opacity) << s.elapsed;
        EXPECT_NEAR(v.x, s.x, 1e-6f) << s.elapsed;
        EXPECT_FLOAT_EQ(v.y, s.y) << s.elapsed;
        EXPECT_EQ(v.scale, 2);
        EXPECT_EQ(v.finished, s.done);
        EXPECT_EQ(s_gmFloaterNotices,
                  s.done ? std::vector<uint32_t>{6000} : std::vector<uint32_t>{});
    }
    // Past the end in one step: clamped to the length.
    const FrameId second = Make(create);
    Tick(5);
    EXPECT_FLOAT_EQ(Values(second).elapsed, 1.0f);
    EXPECT_EQ(s_gmFloaterNotices.size(), 2u);
}

// The model's centre on the position at the animated size, as fractions of the client
// with style 0x1000, white with the opacity rounded into alpha.
TEST_F(GmEffectFloaterTest, PaintsTheModelCentredAtItsAnimatedSize) {
    // A quad model the parent painted.
    const FrameId painter = MakeAt(FrameGetId(FrameGetRoot()), 0, 0, 10, 10);
    g_frameDrawLayers[painter] = {0};
    Update();
    ASSERT_EQ(ModelCount(painter, 0), 1u);
    HGrModel image = HandleDuplicate(F(painter)->content.m_layers[0][0]);
    const EffectFloaterKey opacity[] = {{0, 0, 0.25f}};
    const EffectFloaterKey2d position[] = {{0, 0, 0.5f, 0.25f}};
    const EffectFloaterKey scale[] = {{0, 0, 2}};
    const struct {
        uint32_t style;
        float baseW, baseH;
        float sx, sy, tx, ty;
    } cases[] = {
        // 0.5 x 200 wide over 32 units, 1 x 40 high over 16; centre (16, 8) to (100, 10).
        {GM_EFFECT_FLOATER_STYLE_RELATIVE, 0.25f, 0.5f, 3.125f, 2.5f, 50, -10},
        // Plain units: 64 x 16 at (0.5, 0.25).
        {0, 32, 8, 2, 1, -31.5f, -7.75f},
    };
    for (const auto& c : cases) {
        const EffectFloaterCreate create = {image, {0, 0, 32, 16}, c.baseW, c.baseH, opacity,
                                            1,     position,       1,       scale,   1};
        const FrameId floater = Make(create, c.style);
        Update();
        ASSERT_EQ(ModelCount(floater, GM_EFFECT_FLOATER_LAYER), 1u);
        EXPECT_EQ(IGrModelFromHandle(F(floater)->content.m_layers[GM_EFFECT_FLOATER_LAYER][0]),
                  IGrModelFromHandle(image));
        EXPECT_EQ(Alpha(floater, GM_EFFECT_FLOATER_LAYER), 64u) << "0.25 * 255 = 63.75";
        EXPECT_EQ(Submodel(image).color & 0xFFFFFF, 0xFFFFFFu);
        const GrMatrix* m = IGrModelGetWorldTransform(IGrModelFromHandle(image), 0);
        ASSERT_TRUE(m);
        EXPECT_FLOAT_EQ(m->m[0][0], c.sx);
        EXPECT_FLOAT_EQ(m->m[1][1], c.sy);
        EXPECT_FLOAT_EQ(m->m[0][3], c.tx);
        EXPECT_FLOAT_EQ(m->m[1][3], c.ty);
        EXPECT_EQ(m->m[0][1], 0);
        FrameDestroy(floater);
    }
    HandleClose(image);
}

} // namespace
