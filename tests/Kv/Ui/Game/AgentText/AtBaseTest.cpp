// Agent texts on plain numbers: the anchor's height, the on-screen test, the show/hide
// step, placement with its horizontal clamp, the name part's hit test and the overlap
// avoidance over rectangles.
#include "Kv/Ui/Game/AgentText/AtAvoid.h"
#include "Kv/Ui/Game/AgentText/AtBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr float AT_TEST_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr float AT_TEST_INF = std::numeric_limits<float>::infinity();

TEST(AtBaseTest, AnchorHeightByFlags) {
    // World z grows downward: "above" subtracts.
    struct Case {
        uint32_t flags;
        float expected;
    };
    const Case cases[] = {
        {0, 52.0f},                                        // z + 2
        {AT_FLAG_ABOVE_HEAD, 50.0f - (100.0f + 12.0f)},    // -62
        {AT_FLAG_ABOVE_CHEST, 50.0f - (75.0f + 12.0f)},    // -37
        {AT_FLAG_ABOVE_HEAD | AT_FLAG_ABOVE_CHEST, -62.0f}, // the head wins
        {AT_FLAG_CLICKABLE | AT_FLAG_HIDDEN, 52.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AtAnchorZ(50.0f, 100.0f, c.flags), c.expected) << c.flags;
}

TEST(AtBaseTest, OnScreenBoundsAreInclusive) {
    struct Case {
        Coord3f clip;
        bool on;
        Coord2f normalized;
    };
    const Case cases[] = {
        {{0.5f, -0.25f, 1.0f}, true, {0.5f, -0.25f}},
        {{2.0f, -2.0f, 2.0f}, true, {1.0f, -1.0f}}, // +-1 itself shows
        {{-2.0f, 2.0f, 2.0f}, true, {-1.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, false, {}},             // 0 / 0
        {{0.0f, 0.0f, -0.5f}, false, {}},            // behind the camera
        {{-0.1f, -0.1f, -0.5f}, false, {}},          // ratios inside, still behind
        {{2.0001f, 0.0f, 2.0f}, false, {}},
        {{0.0f, -2.0001f, 2.0f}, false, {}},
        {{AT_TEST_NAN, 0.0f, 1.0f}, false, {}},
        {{0.0f, 0.0f, AT_TEST_NAN}, false, {}},
        {{0.0f, 0.0f, AT_TEST_INF}, false, {}},
        {{AT_TEST_INF, 0.0f, 1.0f}, false, {}},
    };
    for (const Case& c : cases) {
        Coord2f normalized = {7.0f, 7.0f};
        EXPECT_EQ(AtClipOnScreen(c.clip, &normalized), c.on)
            << c.clip.x << "," << c.clip.y << "," << c.clip.z;
        if (c.on) {
            EXPECT_FLOAT_EQ(normalized.x, c.normalized.x);
            EXPECT_FLOAT_EQ(normalized.y, c.normalized.y);
        }
    }
}

TEST(AtBaseTest, HiddenFlagChangesOnlyOnChange) {
    uint32_t flags = AT_FLAG_CLICKABLE | AT_FLAG_HIDDEN; // every kind starts hidden
    EXPECT_EQ(AtVisibilityStep(&flags, false), AT_VISIBILITY_KEEP);
    EXPECT_EQ(flags, AT_FLAG_CLICKABLE | AT_FLAG_HIDDEN);
    EXPECT_EQ(AtVisibilityStep(&flags, true), AT_VISIBILITY_SHOW);
    EXPECT_EQ(flags, AT_FLAG_CLICKABLE);
    EXPECT_EQ(AtVisibilityStep(&flags, true), AT_VISIBILITY_KEEP);
    EXPECT_EQ(AtVisibilityStep(&flags, false), AT_VISIBILITY_HIDE);
    EXPECT_EQ(flags, AT_FLAG_CLICKABLE | AT_FLAG_HIDDEN);
    EXPECT_EQ(AtVisibilityStep(&flags, false), AT_VISIBILITY_KEEP);
}

TEST(AtBaseTest, PlacementClampsHorizontallyOnly) {
    struct Case {
        Coord2f anchor, offset;
        float width, height;
        AtRect expected;
    };
    const float view = 640.0f; // right edge at most 639, left edge at least 1
    const Case cases[] = {
        {{100, 200}, {0, 0}, 20, 10, {90, 195, 110, 205}},
        {{100, 200}, {5, -7}, 20, 10, {95, 188, 115, 198}},
        {{629, 200}, {0, 0}, 20, 10, {619, 195, 639, 205}}, // right = W - 1 exactly
        {{630, 200}, {0, 0}, 20, 10, {619, 195, 639, 205}}, // one past
        {{629.25f, 200}, {0, 0}, 20, 10, {619, 195, 639, 205}}, // a quarter past
        {{11, 200}, {0, 0}, 20, 10, {1, 195, 21, 205}},     // left = 1 exactly
        {{10, 200}, {0, 0}, 20, 10, {1, 195, 21, 205}},     // one past
        {{320, 200}, {0, 0}, 700, 10, {-61, 195, 639, 205}}, // wider than the view
        {{320, -900}, {0, 0}, 20, 10, {310, -905, 330, -895}}, // no vertical clamp
        {{320, 5000}, {0, 0}, 20, 10, {310, 4995, 330, 5005}},
    };
    for (const Case& c : cases) {
        AtBase text(0);
        text.m_anchor = c.anchor;
        text.m_offset = c.offset;
        AtPlaceRect(text, c.width, c.height, view);
        EXPECT_FLOAT_EQ(text.m_rect.left, c.expected.left) << c.anchor.x;
        EXPECT_FLOAT_EQ(text.m_rect.top, c.expected.top) << c.anchor.x;
        EXPECT_FLOAT_EQ(text.m_rect.right, c.expected.right) << c.anchor.x;
        EXPECT_FLOAT_EQ(text.m_rect.bottom, c.expected.bottom) << c.anchor.x;
        EXPECT_FLOAT_EQ(text.m_position.x, c.expected.left);
        EXPECT_FLOAT_EQ(text.m_position.y, c.expected.top);
    }
}

TEST(AtBaseTest, ConstructionDefaults) {
    AtBase text(42);
    EXPECT_EQ(text.m_frame, 42u);
    EXPECT_EQ(text.m_agent, 0u);
    EXPECT_EQ(text.m_flags, 0u);
    EXPECT_FLOAT_EQ(text.m_scale, 1.0f);
    EXPECT_EQ(text.m_kind, 2);
    EXPECT_EQ(text.m_value, 0);
}

TEST(AtBaseTest, DescriptionLeavesOnlyTheNamePartClickable) {
    // Client 50 high, name 40 x 12: the name part is y > 28 and x < 50.
    const Coord2f name = {40.0f, 12.0f};
    struct Case {
        float x, y;
        bool hit;
    };
    const Case cases[] = {
        {10.0f, 40.0f, true}, {49.9f, 28.1f, true}, {50.0f, 40.0f, false},
        {10.0f, 28.0f, false}, {10.0f, 5.0f, false}, // over the description
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtHitNamePart(c.x, c.y, 50.0f, name), c.hit) << c.x << "," << c.y;
}

// ----- Avoidance

// A registered text whose projection is a fixed rectangle (or hidden).
class AtAvoidTestText : public AtAvoid {
public:
    AtAvoidTestText(FrameId frame, AtRect rect, bool hidden = false)
        : AtAvoid(frame), m_placed(rect), m_off(hidden) {}
    void UpdatePosition() override {
        if (m_off) {
            m_flags |= AT_FLAG_HIDDEN;
            return;
        }
        m_flags &= ~AT_FLAG_HIDDEN;
        m_rect = m_placed;
        m_position = {m_placed.left, m_placed.top};
    }
    AtRect m_placed;
    bool m_off;
};

struct AtAvoidTestInput {
    AtRect rect;
    bool hidden;
};
struct AtAvoidTestCase {
    const char* name;
    std::vector<AtAvoidTestInput> texts; // registration order
    std::vector<uint32_t> order;         // frame ids in sorted order
    std::vector<float> tops;             // final top per sorted entry
};

class AtAvoidTest : public ::testing::Test {
protected:
    void SetUp() override { AtAvoidInitialize(); }
    void TearDown() override {
        AtAvoidDestroy();
        EXPECT_EQ(AtAvoidCount(), 0u);
    }
};

TEST_F(AtAvoidTest, EdgeCases) {
    const AtAvoidTestCase cases[] = {
        {"identical: the later one ends right beyond the other",
         {{{0, 0, 10, 10}, false}, {{0, 0, 10, 10}, false}},
         {1, 2},
         {0, 10}},
        {"no overlap keeps the projected places",
         {{{0, 0, 10, 10}, false}, {{20, 0, 30, 10}, false}},
         {1, 2},
         {0, 0}},
        {"a hidden text leaves the list and pushes nothing",
         {{{0, 0, 10, 10}, true}, {{0, 0, 10, 10}, false}},
         {2},
         {0}},
        {"three on one anchor touch edge to edge",
         {{{0, 0, 10, 10}, false}, {{0, 0, 10, 10}, false}, {{0, 0, 10, 10}, false}},
         {1, 2, 3},
         {0, 10, 20}},
        {"touching is not overlapping",
         {{{0, 10, 10, 20}, false}, {{0, 0, 10, 10}, false}},
         {2, 1},
         {0, 10}},
        {"sorted by centre, not by registration",
         {{{0, 5, 10, 15}, false}, {{0, 0, 10, 10}, false}},
         {2, 1},
         {0, 10}},
        {"corners touching in x only",
         {{{0, 0, 10, 10}, false}, {{10, 0, 20, 10}, false}},
         {1, 2},
         {0, 0}},
        {"a pushed text pushes the later ones from its new place",
         // 1 (c5) pushes 3 (c8.5) to 10..17, which then pushes 2 (c11.5) to 17..20.
         {{{0, 0, 10, 10}, false}, {{5, 10, 15, 13}, false}, {{3, 5, 9, 12}, false}},
         {1, 3, 2},
         {0, 10, 17}},
    };
    for (const AtAvoidTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AtAvoidTestText*> texts;
        FrameId id = 1;
        for (const AtAvoidTestInput& input : c.texts)
            texts.push_back(new AtAvoidTestText(id++, input.rect, input.hidden));
        EXPECT_EQ(AtAvoidCount(), texts.size());
        const AtAvoidSorted sorted = AtAvoidArrange();
        ASSERT_EQ(sorted.count, c.order.size());
        for (uint32_t i = 0; i < sorted.count; ++i) {
            const AtAvoid& text = *sorted.items[i];
            EXPECT_EQ(text.m_key, c.order[i]) << i;
            EXPECT_FLOAT_EQ(text.m_rect.top, c.tops[i]) << i;
            EXPECT_FLOAT_EQ(text.m_position.y, c.tops[i]) << i;
            const float height = static_cast<const AtAvoidTestText&>(text).m_placed.bottom -
                                 static_cast<const AtAvoidTestText&>(text).m_placed.top;
            EXPECT_FLOAT_EQ(text.m_rect.bottom - text.m_rect.top, height) << i;
            const AtRect placed = static_cast<const AtAvoidTestText&>(text).m_placed;
            EXPECT_FLOAT_EQ(text.m_rect.left, placed.left) << "x never changes";
            EXPECT_FLOAT_EQ(text.m_rect.right, placed.right);
        }
        AtAvoidDestroy();
    }
}

TEST_F(AtAvoidTest, HiddenTextLeavesTheListTheSameFrame) {
    auto* a = new AtAvoidTestText(1, {0, 0, 10, 10});
    auto* b = new AtAvoidTestText(2, {0, 0, 10, 10});
    EXPECT_EQ(AtAvoidArrange().count, 2u);
    EXPECT_FLOAT_EQ(b->m_rect.top, 10.0f);
    a->m_off = true;
    const AtAvoidSorted sorted = AtAvoidArrange();
    ASSERT_EQ(sorted.count, 1u);
    EXPECT_EQ(sorted.items[0], b);
    EXPECT_FLOAT_EQ(b->m_rect.top, 0.0f);
    delete b; // leaves the registry and the sorted list
    EXPECT_EQ(AtAvoidCount(), 1u);
    a->m_off = false;
    EXPECT_EQ(AtAvoidArrange().count, 1u);
}

TEST_F(AtAvoidTest, SteadyCrowdAllocatesNoMorePlaces) {
    std::vector<AtAvoidTestText*> texts;
    for (uint32_t i = 0; i < 200; ++i)
        texts.push_back(new AtAvoidTestText(i + 1, {float(i % 7) * 5, 0, float(i % 7) * 5 + 30, 12}));
    const AtAvoidSorted first = AtAvoidArrange();
    const AtAvoidSorted second = AtAvoidArrange();
    EXPECT_EQ(first.items, second.items); // the sorted storage is reused
    ASSERT_EQ(second.count, 200u);
    // Nothing overlaps after the pass.
    for (uint32_t i = 0; i < second.count; ++i)
        for (uint32_t j = 0; j < i; ++j) {
            const AtRect& p = second.items[j]->m_rect;
            const AtRect& n = second.items[i]->m_rect;
            const bool overlap = std::min(p.right, n.right) > std::max(p.left, n.left) &&
                                 std::min(p.bottom, n.bottom) > std::max(p.top, n.top);
            ASSERT_FALSE(overlap) << j << " " << i;
        }
}

// A crowd worked by hand from the rules: sorted by centre (ties in registration order),
// each text walks back from its nearest predecessor and is pushed onto the bottom of the
// first one it overlaps, then walks again. E is pushed by D, then by B (C, nearer, is
// still clear of it), then by C, which it reaches only after B's push.
TEST_F(AtAvoidTest, OverlappingCrowdPushesOntoTheNearestOverlapFirst) {
    const AtRect rects[] = {
        {0, 0, 40, 10},  // A, centre 5
        {10, 2, 30, 8},  // B, centre 5: after A
        {20, 1, 60, 11}, // C, centre 6
        {50, 3, 70, 9},  // D, centre 6: after C, clear of A to C in x
        {0, 4, 100, 10}, // E, centre 7
        {80, 0, 90, 20}, // F, centre 10: clear of all in x but E, which ends above it
    };
    for (uint32_t i = 0; i < 6; ++i)
        new AtAvoidTestText(i + 1, rects[i]);
    const AtAvoidSorted sorted = AtAvoidArrange();
    const uint32_t order[] = {1, 2, 3, 4, 5, 6};
    const float tops[] = {0, 10, 16, 3, 26, 0};
    ASSERT_EQ(sorted.count, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sorted.items[i]->m_key, order[i]) << i;
        EXPECT_EQ(sorted.items[i]->m_rect.top, tops[i]) << i;
        EXPECT_EQ(sorted.items[i]->m_position.y, tops[i]) << i;
    }
}

// The rules step by step as they read: the arrangement every crowd must get, bit for bit,
// the rounding of each push included.
std::vector<std::pair<uint32_t, AtRect>> AtAvoidTestLiteral(const std::vector<AtRect>& rects) {
    std::vector<std::pair<uint32_t, AtRect>> list;
    for (uint32_t i = 0; i < rects.size(); ++i) {
        const AtRect& r = rects[i];
        const float c = r.top + (r.bottom - r.top) * 0.5f;
        size_t at = 0;
        while (at < list.size()) {
            const AtRect& o = list[at].second;
            if (o.top + (o.bottom - o.top) * 0.5f > c)
                break;
            ++at;
        }
        list.insert(list.begin() + ptrdiff_t(at), {i + 1, r});
    }
    for (size_t n = 1; n < list.size(); ++n) {
        AtRect& nr = list[n].second;
        for (size_t p = n; p-- > 0;) {
            const AtRect& pr = list[p].second;
            if (std::min(pr.right, nr.right) > std::max(pr.left, nr.left) &&
                std::min(pr.bottom, nr.bottom) > std::max(pr.top, nr.top)) {
                const float d = pr.bottom - nr.top;
                nr.top += d;
                nr.bottom += d;
                p = n; // from the nearest predecessor again
            }
        }
    }
    return list;
}

bool AtAvoidTestSameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

// Crowds bunched on a few spots, with edges off the binary grid so that pushes round, and
// with odd texts (empty, upside down, not a number) among them.
TEST_F(AtAvoidTest, CrowdsMatchTheRulesBitForBit) {
    uint32_t seed = 0xA70A1D5u;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const uint32_t sizes[] = {2, 7, 40, 150, 300};
    for (uint32_t round = 0; round < 20; ++round) {
        const uint32_t count = sizes[round % 5];
        std::vector<AtRect> rects;
        for (uint32_t i = 0; i < count; ++i) {
            const float x = float(100 * next(3)) + float(next(4001)) * 0.013f;
            const float y = float(50 * next(3)) + float(next(4001)) * 0.0071f;
            const float w = float(next(900)) * 0.11f + 1.0f, h = next(3) ? 19.3f : 35.7f;
            AtRect r = {x - w * 0.5f, y - h * 0.5f, x + w * 0.5f, y + h * 0.5f};
            const uint32_t odd = next(60);
            if (odd == 0)
                r.bottom = r.top;
            else if (odd == 1)
                std::swap(r.left, r.right);
            else if (odd == 2 && round % 4 == 3)
                r.left = AT_TEST_NAN;
            rects.push_back(r);
        }
        const std::vector<std::pair<uint32_t, AtRect>> expected = AtAvoidTestLiteral(rects);
        for (uint32_t i = 0; i < count; ++i)
            new AtAvoidTestText(i + 1, rects[i]);
        const AtAvoidSorted sorted = AtAvoidArrange();
        ASSERT_EQ(sorted.count, count);
        for (uint32_t i = 0; i < count; ++i) {
            const AtRect& got = sorted.items[i]->m_rect;
            const AtRect& want = expected[i].second;
            ASSERT_EQ(sorted.items[i]->m_key, expected[i].first) << round << " " << i;
            ASSERT_TRUE(AtAvoidTestSameBits(got.top, want.top) &&
                        AtAvoidTestSameBits(got.bottom, want.bottom))
                << "round " << round << " text " << i << ": " << got.top << " want " << want.top;
        }
        AtAvoidDestroy();
    }
}

} // namespace
