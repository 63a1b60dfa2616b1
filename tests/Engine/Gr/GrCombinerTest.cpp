#include "Engine/Gr/GrCombiner.h"

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr uint32_t END = GR_COMBINER_END;

// One submodel's geometry: groups with their transform lists, and the one bound every
// group shares.
struct CombinerGeo {
    std::vector<std::vector<uint32_t>> groups;
    GrBound bound = {{0, 0, 0}, 1, {1, 1, 1}};
};

// Submodel records over dynaset doubles, enough for the combiner alone.
class CombinerSubmodels {
public:
    explicit CombinerSubmodels(const std::vector<CombinerGeo>& geos) {
        m_subs.resize(geos.size());
        for (size_t s = 0; s < geos.size(); ++s) {
            std::vector<uint32_t> counts, indices;
            for (const auto& group : geos[s].groups) {
                counts.push_back(uint32_t(group.size()));
                indices.insert(indices.end(), group.begin(), group.end());
            }
            auto geo = new CGrTestDynGeometry(uint32_t(counts.size()), counts.data(),
                                              uint32_t(indices.size()), indices.data(),
                                              geos[s].bound);
            m_handles.push_back(HandleCreate(geo, "HGrDynaset", GR_GEOMETRY_KEY));
            std::memset(&m_subs[s], 0, sizeof(GrSubmodel));
            m_subs[s].dynaset = geo;
        }
    }
    ~CombinerSubmodels() {
        for (HHandle h : m_handles)
            HandleClose(h);
    }
    uint32_t Count() const { return uint32_t(m_subs.size()); }
    GrSubmodel* Ptr() { return m_subs.data(); }
    CIGrDynGeometry* Geo(size_t s) { return m_subs[s].dynaset; }

private:
    std::vector<GrSubmodel> m_subs;
    std::vector<HHandle> m_handles;
};

GrMatrix CombinerTranslation(float x, float y, float z) {
    GrMatrix m = GR_MATRIX_IDENTITY;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

std::vector<uint32_t> CombinerStream(const GrCombiner& c) {
    return {c.m_instruction.begin(), c.m_instruction.end()};
}
std::vector<uint32_t> CombinerMap(const GrCombiner& c) {
    return {c.m_worldToCombined.begin(), c.m_worldToCombined.end()};
}

class GrCombinerTest : public GrTest {};

TEST_F(GrCombinerTest, LayoutAndStream) {
    struct Case {
        const char* name;
        std::vector<CombinerGeo> geos;
        std::vector<uint32_t> stream;
        std::vector<uint32_t> map;
        uint32_t slots;
    } cases[] = {
        // Every group its own single transform: stored directly, nothing to run.
        {"own", {{{{0}, {1}, {2}}}}, {END, END, END, END}, {0, 1, 2}, 3},
        // Two groups on transform 3: the higher slot stores it, the lower copies it;
        // unused transforms still get slots of their own, highest index first.
        {"shared single", {{{{3}, {3}}}}, {END, END, END, 0, 1, END}, {4, 3, 2, 1}, 5},
        // A pair: transform 0 in the group's slot, transform 1 at slot R.
        {"pair", {{{{0, 1}}}}, {END, END, 0, 0, 1, END, END}, {0, 1}, 2},
        // Sections by size across submodels: transform 2 belongs to the one-transform
        // group, 0 to the pair (fewest), 1 and 3 to the higher triple, whose slot 1
        // keeps and 3 leaves.
        {"sections",
         {{{{0, 1, 2, 3}, {0, 1, 2}}}, {{{1, 2, 3}, {0, 4}, {2}}}},
         {0, 3, 2, 4, 6, END, 1, 3, 2, 4, 2, 2, 4, 6, END, 3, 3, 5, END, END},
         {3, 2, 4, 6, 5},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CombinerSubmodels subs(c.geos);
        GrCombiner combiner;
        combiner.Build(subs.Count(), subs.Ptr());
        EXPECT_THAT(CombinerStream(combiner), ElementsAreArray(c.stream));
        EXPECT_THAT(CombinerMap(combiner), ElementsAreArray(c.map));
        EXPECT_EQ(combiner.m_combined.Count(), c.slots);
        EXPECT_TRUE(combiner.m_combinedDirty);
        for (const GrMatrix& m : combiner.m_combined)
            EXPECT_EQ(m.m[0][0], 0.0f);
    }
}

// The in-place stream against a plain per-group average over random layouts.
TEST_F(GrCombinerTest, MatchesNaivePerGroupAverage) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    const float factor[5] = {0, 1.0f, 0.5f, 0.3333333432674408f, 0.25f};
    // Every build gives the same bits: one hash over every result.
    uint64_t hash = 1469598103934665603ull;
    for (int round = 0; round < 300; ++round) {
        uint32_t worlds = 1 + rng() % 12;
        std::vector<CombinerGeo> geos(1 + rng() % 3);
        for (CombinerGeo& geo : geos) {
            geo.groups.resize(1 + rng() % 6);
            for (auto& group : geo.groups) {
                group.resize(1 + rng() % 4);
                for (uint32_t& t : group)
                    t = rng() % worlds; // repeats within a group allowed
            }
        }
        CombinerSubmodels subs(geos);
        GrCombiner combiner;
        combiner.Build(subs.Count(), subs.Ptr());
        const uint32_t w = combiner.GetWorldTransformCount();
        std::vector<GrMatrix> world(w);
        for (uint32_t t = 0; t < w; ++t) {
            for (auto& row : world[t].m)
                for (float& e : row)
                    e = value(rng);
            world[t].flags = rng() % 8 & ~GR_MATRIX_SHEAR;
            combiner.SetWorldTransformMatrix(t, world[t], 0);
        }
        combiner.Update(subs.Count(), subs.Ptr(), 0);
        uint32_t slot = 0;
        for (const CombinerGeo& geo : geos) {
            for (const auto& group : geo.groups) {
                float expect[12];
                uint32_t flags = 0;
                for (int k = 0; k < 12; ++k) {
                    float sum = world[group[0]].m[k / 4][k % 4];
                    for (size_t i = 1; i < group.size(); ++i)
                        sum += world[group[i]].m[k / 4][k % 4];
                    expect[k] = group.size() == 1 ? sum : sum * factor[group.size()];
                }
                for (uint32_t t : group)
                    flags |= world[t].flags;
                const GrMatrix& got = combiner.m_combined[slot];
                ASSERT_EQ(std::memcmp(&got.m[0][0], expect, sizeof(expect)), 0)
                    << "round " << round << " slot " << slot;
                ASSERT_EQ(got.flags, flags) << "round " << round << " slot " << slot;
                for (size_t i = 0; i < sizeof(GrMatrix); ++i)
                    hash = (hash ^ reinterpret_cast<const uint8_t*>(&got)[i]) * 1099511628211ull;
                ++slot;
            }
        }
        EXPECT_FALSE(combiner.m_combinedDirty);
    }
    EXPECT_EQ(hash, 10349976719107967995ull);
}

TEST_F(GrCombinerTest, ThirdIsTheSinglePrecisionValue) {
    CombinerSubmodels subs(std::vector<CombinerGeo>{CombinerGeo{{{0, 1, 2}}}});
    GrCombiner combiner;
    combiner.Build(subs.Count(), subs.Ptr());
    combiner.SetWorldTransformMatrix(0, CombinerTranslation(1, 3, 0), 0);
    combiner.SetWorldTransformMatrix(1, CombinerTranslation(0, 0, 0), 0);
    combiner.SetWorldTransformMatrix(2, CombinerTranslation(0, 0, 0), 0);
    combiner.Update(subs.Count(), subs.Ptr(), 0);
    EXPECT_EQ(double(combiner.m_combined[0].m[0][3]), 0.3333333432674408);
    EXPECT_EQ(combiner.m_combined[0].m[1][3], 1.0f);
}

TEST_F(GrCombinerTest, BadTransformsBecomeIdentityWithEightReports) {
    CombinerSubmodels subs(std::vector<CombinerGeo>{{{{0}, {1}}}});
    GrCombiner combiner;
    combiner.Build(subs.Count(), subs.Ptr());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t row, column;
        float value;
        bool bad;
    } cases[] = {
        {0, 3, 2000000.0f, true}, {1, 3, -1000000.0f, true}, {2, 3, 999999.0f, false},
        {0, 0, inf, true},        {2, 1, 1e20f, true},       {1, 3, nan, true},
        {1, 1, 3.0f, false},
    };
    IGrCombinerResetBadTransformCount();
    CGrLogCapture log;
    for (const Case& c : cases) {
        GrMatrix m = GR_MATRIX_IDENTITY;
        m.m[0][3] = 5;
        m.m[c.row][c.column] = c.value;
        combiner.SetWorldTransformMatrix(1, m, 0xAB);
        const GrMatrix& got = combiner.m_combined[1];
        if (c.bad)
            EXPECT_EQ(std::memcmp(&got, &GR_MATRIX_IDENTITY, sizeof(GrMatrix)), 0) << c.value;
        else
            EXPECT_EQ(got.m[c.row][c.column], c.value);
    }
    ASSERT_EQ(log.Messages().size(), 5u);
    EXPECT_THAT(log.Messages()[0],
                HasSubstr("Bad transform (index 1) set on model 0xab. (1.000000, 1.000000, "
                          "1.000000) (1.000000, 0.000000, 0.000000, 2000000.000000)"));
    for (int i = 0; i < 10; ++i)
        combiner.SetWorldTransformMatrix(0, CombinerTranslation(0, 0, 3e6f), 0);
    EXPECT_EQ(log.Messages().size(), size_t(GR_COMBINER_BAD_REPORTS));
    EXPECT_EQ(IGrCombinerGetBadTransformCount(), 15u);
    IGrCombinerResetBadTransformCount();
}

#if defined(__SSE2__)
TEST_F(GrCombinerTest, RowsInRegistersMeetTheChecksOfAStoredMatrix) {
    // Each value in each of the twelve places of a moved identity. A row is bad when
    // x x + y y + z z is beyond FLT_MAX or not a number, or when its translation
    // reaches 1e6 either way or is not a number; a bad one stores the identity.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        bool badLinear, badTranslation;
    } cases[] = {
        {inf, true, true},           {-inf, true, true},    {nan, true, true},
        {2e19f, true, true},         {-2e19f, true, true},  {1.8e19f, false, true},
        {1e6f, false, true},         {-1e6f, false, true},  {999999.94f, false, false},
        {-999999.94f, false, false}, {-0.0f, false, false}, {3.0f, false, false},
    };
    CombinerSubmodels subs(std::vector<CombinerGeo>{{{{0}, {1}}}});
    GrCombiner stored, rows;
    stored.Build(subs.Count(), subs.Ptr());
    rows.Build(subs.Count(), subs.Ptr());
    CGrLogCapture log;
    for (const Case& c : cases)
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t k = 0; k < 4; ++k) {
                GrMatrix m = CombinerTranslation(5, -7, 0.5f);
                m.m[r][k] = c.value;
                m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
                IGrCombinerResetBadTransformCount();
                stored.SetWorldTransformMatrix(1, m, 0);
                uint32_t storedBad = IGrCombinerGetBadTransformCount();
                IGrCombinerResetBadTransformCount();
                rows.m_combinedDirty = false;
                GrCombinerRows in = {
                    {_mm_loadu_ps(m.m[0]), _mm_loadu_ps(m.m[1]), _mm_loadu_ps(m.m[2])}};
                rows.SetWorldTransformRows(1, in, m.flags, 0);
                bool bad = k == 3 ? c.badTranslation : c.badLinear;
                EXPECT_EQ(IGrCombinerGetBadTransformCount(), bad ? 1u : 0u)
                    << c.value << " at " << r << k;
                EXPECT_EQ(storedBad, bad ? 1u : 0u) << c.value << " at " << r << k;
                EXPECT_TRUE(rows.m_combinedDirty);
                const GrMatrix& expected = bad ? GR_MATRIX_IDENTITY : m;
                EXPECT_EQ(std::memcmp(&rows.m_combined[1], &expected, sizeof(GrMatrix)), 0)
                    << c.value << " at " << r << k;
                EXPECT_EQ(std::memcmp(&rows.m_combined[1], &stored.m_combined[1], sizeof(GrMatrix)),
                          0);
            }
    // World transform 0 reaches its own slot through the rows too.
    GrMatrix m = CombinerTranslation(1, 2, 3);
    rows.SetWorldTransformRows(
        0, {{_mm_loadu_ps(m.m[0]), _mm_loadu_ps(m.m[1]), _mm_loadu_ps(m.m[2])}}, 0, 0);
    EXPECT_EQ(std::memcmp(&rows.m_combined[0], &m, sizeof(GrMatrix)), 0);
    IGrCombinerResetBadTransformCount();
}
#endif

TEST_F(GrCombinerTest, InvalidInstructionIsReportedAndRebuilt) {
    constexpr uint32_t KEEP = ~0u; // the word is left as built
    struct Case {
        std::vector<CombinerGeo> geos;
        uint32_t corrupt, position;
        const char* dump;
        uint32_t value = 0x63;
        uint32_t cut = 0; // words dropped from the end of the stream
    } cases[] = {
        {{{{{0}}}}, 0, 0, "GrCombiner: All instructions: 00000063 ffffffff ffffffff ffffffff "},
        // The report names the record's first word and dumps eight words from there.
        {{{{{0, 1}, {1, 2}, {0, 2}, {3, 4}}}},
         6,
         5,
         "GrCombiner: Instructions: 00000001 00000063 00000005 00000002 00000002 00000005 "
         "00000003 00000003 "},
        // The pair's stream {END, END, 0, 0, 1, END, END} over 2 slots: a slot index equal to
        // the slot count is past the end.
        {{{{{0, 1}}}},
         4,
         2,
         "GrCombiner: All instructions: ffffffff ffffffff 00000000 00000000 00000002 ffffffff "
         "ffffffff ",
         2},
        // The last instruction one word short, without its END.
        {{{{{0, 1}}}},
         KEEP,
         2,
         "GrCombiner: All instructions: ffffffff ffffffff 00000000 00000000 ",
         0,
         3},
    };
    for (const Case& c : cases) {
        CombinerSubmodels subs(c.geos);
        GrCombiner combiner;
        combiner.Build(subs.Count(), subs.Ptr());
        std::vector<uint32_t> stream = CombinerStream(combiner);
        for (uint32_t t = 0; t < combiner.GetWorldTransformCount(); ++t)
            combiner.SetWorldTransformMatrix(t, CombinerTranslation(1, 2, 3), 0);
        if (c.corrupt != KEEP)
            combiner.m_instruction[c.corrupt] = c.value;
        combiner.m_instruction.Shrink(combiner.m_instruction.Count() - c.cut);
        CGrLogCapture log;
        combiner.Update(subs.Count(), subs.Ptr(), 0x5EED);
        ASSERT_EQ(log.Messages().size(), 2u);
        std::string first = "GrCombiner: Invalid combine instruction at " +
                            std::to_string(c.position) + " of " +
                            std::to_string(stream.size() - c.cut) + " for model 0x5eed";
        EXPECT_THAT(log.Messages()[0], HasSubstr(first));
        EXPECT_THAT(log.Messages()[1], HasSubstr(c.dump));
        // Rebuilt: the stream is whole again, the transforms zero until set again.
        EXPECT_THAT(CombinerStream(combiner), ElementsAreArray(stream));
        EXPECT_TRUE(combiner.m_combinedDirty);
        for (const GrMatrix& m : combiner.m_combined)
            EXPECT_EQ(m.m[0][3], 0.0f);
    }
}

TEST_F(GrCombinerTest, GroupAndSubmodelBounds) {
    CombinerGeo single = {{{0}}, {{1, 2, 3}, 2, {1, 1.5f, 2}}};
    CombinerGeo pair = {{{1}, {2}}, {{0, 0, 0}, 1, {1, 1, 1}}};
    CombinerSubmodels subs({single, pair, single});
    GrCombiner combiner;
    combiner.Build(subs.Count(), subs.Ptr());
    ASSERT_EQ(combiner.m_dynasetToBound.Count(), 3u);

    combiner.SetWorldTransformMatrix(0, CombinerTranslation(10, 0, 0), 0);
    combiner.SetWorldTransformMatrix(1, CombinerTranslation(0, 5, 0), 0);
    GrMatrix scaled = GR_MATRIX_IDENTITY;
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 3;
    scaled.m[2][3] = 7;
    scaled.flags = GR_MATRIX_SCALE;
    combiner.SetWorldTransformMatrix(2, scaled, 0);
    combiner.Update(subs.Count(), subs.Ptr(), 0);

    // One group under a translation: the box moves with it and keeps its extents.
    const GrBound& moved = subs.Ptr()[0].bound;
    EXPECT_EQ(moved.m_centre.x, 11);
    EXPECT_EQ(moved.m_centre.y, 2);
    EXPECT_EQ(moved.m_boxExtent.y, 1.5f);
    EXPECT_EQ(moved.m_sphereRadius, 2);
    // Transformed spheres: translated, or transformed and scaled.
    const GrCombinerSphere* spheres = combiner.m_combinedTransformedBound.Ptr();
    // (The scale comes from the table square root: near, not exact.)
    auto within = [](float b) { return ::testing::FloatNear(b, 0.01f * (1 + std::fabs(b))); };
    auto sphereIs = [&](const GrCombinerSphere& s, float x, float y, float z, float r) {
        EXPECT_THAT(s.v, ::testing::ElementsAre(within(x), within(y), within(z), within(r)));
    };
    sphereIs(spheres[1], 0, 5, 0, 1);
    sphereIs(spheres[2], 0, 0, 7, 3);
    // Two groups: the box around both spheres, x -3..3, y -3..6, z -1..10.
    const GrBound& both = subs.Ptr()[1].bound;
    EXPECT_NEAR(both.m_centre.y, 1.5f, 0.05);
    EXPECT_NEAR(both.m_centre.z, 4.5f, 0.05);
    EXPECT_NEAR(both.m_boxExtent.x, 3.0f, 0.05);
    EXPECT_NEAR(both.m_boxExtent.y, 4.5f, 0.05);

    // A dynaset's bound follows it at every update, for each of its groups.
    subs.Geo(1)->m_bound = {{0, 0, 1}, 2, {2, 2, 2}};
    combiner.Update(subs.Count(), subs.Ptr(), 0);
    sphereIs(spheres[1], 0, 5, 1, 2);
    sphereIs(spheres[2], 0, 0, 10, 6);
}

TEST_F(GrCombinerTest, SaveRestoreAndReset) {
    CombinerSubmodels subs(std::vector<CombinerGeo>{{{{0}, {1, 2}}}});
    GrCombiner combiner;
    combiner.Build(subs.Count(), subs.Ptr());
    for (uint32_t t = 0; t < 3; ++t)
        combiner.SetWorldTransformMatrix(t, CombinerTranslation(float(t + 1), 0, 0), 0);
    TArray<GrMatrix> saved;
    combiner.SaveWorldTransforms(&saved);
    ASSERT_EQ(saved.Count(), 3u);
    EXPECT_EQ(saved[2].m[0][3], 3);

    // A layout with fewer world transforms takes only the first ones back.
    CombinerSubmodels smaller(std::vector<CombinerGeo>{CombinerGeo{{{0, 1}}}});
    GrCombiner other;
    other.Build(smaller.Count(), smaller.Ptr());
    other.m_combinedDirty = false;
    other.RestoreWorldTransforms(saved.Count(), saved.Ptr());
    EXPECT_TRUE(other.m_combinedDirty);
    other.Update(smaller.Count(), smaller.Ptr(), 0);
    EXPECT_EQ(other.m_combined[0].m[0][3], 1.5f);

    combiner.ResetWorldTransform(1);
    EXPECT_EQ(std::memcmp(combiner.GetWorldSlot(1), &GR_MATRIX_IDENTITY, sizeof(GrMatrix)), 0);
    uint32_t count = 0;
    const GrMatrix* first = combiner.GetSubmodelTransforms(0, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, combiner.m_combined.Ptr());
}

TEST_F(GrCombinerTest, NoGroupsFails) {
    GrCombiner combiner;
    EXPECT_EXIT(combiner.Build(0, nullptr), testing::ExitedWithCode(1),
                HasSubstr("combinedTransformRange"));
}

TEST_F(GrCombinerTest, WorldTransformZeroReachesItsSlotAfterBuildAndCopy) {
    // World transform 0 belongs to the second group here, so its slot is not slot 0.
    CombinerSubmodels subs(std::vector<CombinerGeo>{CombinerGeo{{{1}, {0}}}});
    GrCombiner built;
    built.Build(subs.Count(), subs.Ptr());
    ASSERT_EQ(built.m_worldToCombined[0], 1u);
    GrCombiner copy;
    copy.CopyFrom(built);
    for (GrCombiner* c : {&built, &copy}) {
        c->SetWorldTransformMatrix(0, CombinerTranslation(7, 0, 0), 0);
        c->SetWorldTransformMatrix(1, CombinerTranslation(9, 0, 0), 0);
        EXPECT_EQ(c->m_combined[1].m[0][3], 7);
        EXPECT_EQ(c->m_combined[0].m[0][3], 9);
    }
    // A rebuild to another layout moves it.
    CombinerSubmodels other(std::vector<CombinerGeo>{CombinerGeo{{{0}, {1}}}});
    built.Build(other.Count(), other.Ptr());
    built.SetWorldTransformMatrix(0, CombinerTranslation(5, 0, 0), 0);
    EXPECT_EQ(built.GetWorldSlot(0)->m[0][3], 5);
}

} // namespace
