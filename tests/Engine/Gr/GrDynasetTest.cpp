/*
 * Checks a dynaset from creation through locking, bounds and back-end output to the end of its id.
 * A test creates one by handle, resolves the handle to look inside the object, and reads it again
 * by id through the Ddi calls, so handle, object and id must agree. Contents change through lock
 * and unlock pairs or GrDynasetSetIndices, and the counts are read after the unlock. Misuse runs
 * under EXPECT_EXIT in a child process and so leaves the running test's dynaset unchanged.
 */
#include "Engine/Gr/GrDynaset.h"

#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

class GrDynasetTest : public GrTest {};

TEST_F(GrDynasetTest, CreateSizesKindAndKey) {
    // Sizes are the sums of the elements present. 0x109 is a position of 12 bytes, a diffuse
    // colour of 4 and one texture set of 8, which makes 24; 0x135 is four vectors of 12 and one
    // set of 8, which makes 56.
    struct Case {
        uint32_t fvf, size;
    } cases[] = {{0x109, 24}, {0x135, 56}, {0x301, 28}, {0x101, 20}, {0x9, 16}};
    for (const Case& c : cases) {
        HGrDynaset h = GrDynasetCreate(c.fvf, 0);
        CIGrDynaset* d = IGrDynasetResolve(h);
        EXPECT_EQ(d->m_vertexSize, c.size) << std::hex << c.fvf;
        EXPECT_EQ(d->m_vertexSize, GrFvfGetVertexSize(c.fvf));
        EXPECT_EQ(d->m_type, uint32_t(DDI_ID_DYNASET));
        EXPECT_EQ(IGrIdGetObject(DDI_ID_DYNASET, d->m_id), d);
        EXPECT_EQ(HandleGet(h, HandleKey("grgm")), d);
        EXPECT_EQ(d->m_groupCount, 1u);
        EXPECT_EQ(d->m_transformSlotCount, 1u);
        EXPECT_EQ(DdiDynasetGetFvf(d->m_id), c.fvf);
        EXPECT_EQ(DdiDynasetGetVertexCount(d->m_id), 0u);
        HandleClose(h);
    }
    // The vertex-size rule counts up to the highest texture bit.
    EXPECT_EQ(IGrDynasetVertexSize(0x0201), 28u);

    // Off the interactive thread creation is refused.
    PropContext* plain = PropContextCreate(0);
    // The context is swapped in the parent process, so it must be put back before the plain one is
    // destroyed; otherwise the fixture and later tests would run on a dead context.
    PropContext* previous = PropContextGet();
    PropContextSet(plain);
    EXPECT_EXIT(GrDynasetCreate(0x1, 0), testing::ExitedWithCode(1),
                testing::HasSubstr("PropIsInteractive()"));
    PropContextSet(previous);
    PropContextDestroy(plain);
}

TEST_F(GrDynasetTest, LocksCountsAndCapacity) {
    HGrDynaset h = GrDynasetCreate(0x101, 0);
    CIGrDynaset* d = IGrDynasetResolve(h);
    // 0x101 has 20 bytes a vertex, so ten vertices take exactly the 200 bytes written below.
    uint8_t* v = GrDynasetLockVertices(h, 10);
    for (uint32_t i = 0; i < 200; ++i)
        v[i] = uint8_t(i);
    const Coord3f min = {0, 0, 0}, max = {2, 4, 6};
    GrDynasetUnlockVertices(h, &min, &max);
    EXPECT_EQ(DdiDynasetGetVertexCount(d->m_id), 10u);
    uint32_t alloc = d->m_vertexData.Alloc();

    // Fewer vertices keep the capacity and the bytes within the new size.
    v = GrDynasetLockVertices(h, 3);
    // Three vertices of 20 bytes leave 60 bytes, so index 59 is the last one still in use and must
    // hold the value written under the first lock.
    EXPECT_EQ(v[59], 59);
    GrDynasetUnlockVertices(h, &min, &max);
    EXPECT_EQ(DdiDynasetGetVertexCount(d->m_id), 3u);
    EXPECT_EQ(d->m_vertexData.Alloc(), alloc);
    GrDynasetLockVertices(h, 0);
    GrDynasetUnlockVertices(h, &min, &max);
    EXPECT_EQ(DdiDynasetGetVertexCount(d->m_id), 0u);

    uint16_t* idx = GrDynasetLockIndices(h, 6);
    for (uint16_t i = 0; i < 6; ++i)
        idx[i] = i;
    GrDynasetUnlockIndices(h);
    EXPECT_EQ(DdiDynasetGetIndexCount(d->m_id), 6u);
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    GrDynasetSetIndices(h, 6, quad);
    EXPECT_THAT(std::vector<uint16_t>(d->m_index.begin(), d->m_index.end()),
                testing::ElementsAreArray(quad));
    GrDynasetSetIndices(h, 0, nullptr);
    EXPECT_EQ(DdiDynasetGetIndexCount(d->m_id), 0u);
    HandleClose(h);
}

TEST_F(GrDynasetTest, LockMisuseIsFatal) {
    HGrDynaset h = GrDynasetCreate(0x1, 0);
    // The locks are taken in the child process only, so the parent's dynaset is still unlocked for
    // the checks that follow, and each message comes from the misuse under test.
    EXPECT_EXIT({ GrDynasetLockVertices(h, 1); GrDynasetLockVertices(h, 1); },
                testing::ExitedWithCode(1), testing::HasSubstr("Assertion: !m_verticesLocked"));
    EXPECT_EXIT(GrDynasetUnlockVertices(h, nullptr, nullptr), testing::ExitedWithCode(1),
                testing::HasSubstr("Assertion: m_verticesLocked"));
    EXPECT_EXIT({ GrDynasetLockIndices(h, 1); GrDynasetLockIndices(h, 1); },
                testing::ExitedWithCode(1), testing::HasSubstr("Assertion: !m_indicesLocked"));
    EXPECT_EXIT(GrDynasetUnlockIndices(h), testing::ExitedWithCode(1),
                testing::HasSubstr("Assertion: m_indicesLocked"));
    // A geometry handle of another kind (a geoset) under the same key.
    HHandle geoset = HandleCreate(new CIGrIdObject(DDI_ID_GEOSET), "HGrGeoset", GR_GEOMETRY_KEY);
    EXPECT_EXIT(GrDynasetLockVertices(geoset, 1), testing::ExitedWithCode(1),
                testing::HasSubstr("ptr->m_type == type"));
    HandleClose(geoset);
    HandleClose(h);
}

TEST_F(GrDynasetTest, BoundFromTheUnlockBox) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Coord3f min, max;
        bool empty;
    } cases[] = {
        {{-2000000, 0, 0}, {1, 1, 1}, true},
        {{0, 0, 0}, {1, 1, 1000001}, true},
        {{-1000000, 0, 0}, {1000000, 1, 1}, false}, // the limits themselves pass
        {{nan, 0, 0}, {1, 1, 1}, true},             // passes the limits, makes no bound
    };
    HGrDynaset h = GrDynasetCreate(0x1, 0);
    CIGrDynaset* d = IGrDynasetResolve(h);
    for (const Case& c : cases) {
        // Each case starts from a known bound that is not empty, centred at x = 5. Without it an
        // empty result could be left over from the case before, and an unlock that set nothing
        // would pass.
        const Coord3f point = {5, 5, 5};
        GrDynasetLockVertices(h, 0);
        GrDynasetUnlockVertices(h, &point, &point);
        EXPECT_THAT(d->m_bound.m_centre.x, 5); // a point: radius 0 at (5, 5, 5)
        EXPECT_EQ(d->m_bound.m_sphereRadius, 0);
        GrDynasetLockVertices(h, 0);
        GrDynasetUnlockVertices(h, &c.min, &c.max);
        // The accepted case spans x from -1000000 to 1000000, so its centre x is 0 just as in an
        // empty bound; the radius and the extents are what tell the two apart.
        bool empty = !d->m_bound.m_centre.x && !d->m_bound.m_sphereRadius &&
                     !d->m_bound.m_boxExtent.x && !d->m_bound.m_boxExtent.z;
        EXPECT_EQ(empty, c.empty) << c.min.x << " " << c.max.z;
    }
    HandleClose(h);
}

// A geometry class of several groups, as the cloth builds it.
class DynasetTestGeometry : public CIGrDynGeometry {
public:
    using CIGrDynGeometry::CIGrDynGeometry;
    // 0x5 is position and normal. The tests look at groups and bounds only, so the output stays
    // empty and the vertex count zero.
    uint32_t GetFvf() const override { return 0x5; }
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix*, int*, uint32_t) override {}
    uint32_t GetVertexCount() const override { return 0; }
};

TEST_F(GrDynasetTest, GroupedGeometry) {
    const uint32_t counts[3] = {1, 2, 1}, indices[5] = {0, 4, 2, 1, 3};
    DynasetTestGeometry grouped(3, counts, 5, indices);
    EXPECT_EQ(grouped.m_groupCount, 3u);
    // The slot count is the highest transform index plus one, here 4 + 1, and not the number of
    // indices; the defaults below have two indices of 0 and need one slot.
    EXPECT_EQ(grouped.m_transformSlotCount, 5u);
    const uint32_t *gotCounts, *gotIndices;
    grouped.GetGroupTransforms(&gotCounts, &gotIndices);
    EXPECT_THAT(std::vector<uint32_t>(gotCounts, gotCounts + 3), testing::ElementsAreArray(counts));
    EXPECT_THAT(std::vector<uint32_t>(gotIndices, gotIndices + 5), testing::ElementsAreArray(indices));
    // The bound is set for the whole geometry and handed out per group: the middle of 0 to 2 is 1,
    // found here in the last group's entry.
    GrBoundFromBox(&grouped.m_bound, {0, 0, 0}, {2, 2, 2});
    GrBound bounds[3];
    grouped.GetGroupBounds(bounds);
    EXPECT_EQ(bounds[2].m_centre.y, 1);

    DynasetTestGeometry defaults(0, nullptr, 2, nullptr); // one group, indices all 0
    EXPECT_EQ(defaults.m_groupCount, 1u);
    EXPECT_EQ(defaults.m_transformIndex.Count(), 2u);
    EXPECT_EQ(defaults.m_transformSlotCount, 1u);
    EXPECT_EQ(defaults.GetUserData(), 0u);
    EXPECT_EQ(defaults.GetIndexCount(), 0u);

    DynasetTestGeometry simple(3); // transform slot 3
    EXPECT_EQ(simple.m_transformSlotCount, 4u);

    const uint32_t zero[2] = {1, 0};
    EXPECT_EXIT(DynasetTestGeometry(2, zero, 0, nullptr), testing::ExitedWithCode(1),
                testing::HasSubstr("m_groupTransformCount[group]"));
}

TEST_F(GrDynasetTest, OutputCopiesForTheBackEnd) {
    IGrTransformReset();
    // A current frustum needs a device, so the devices are made before GrFrustumGetCurrent is
    // called.
    CGrTestDevices devices(1);
    CIGrFrustum* frustum = GrFrustumGetCurrent();
    HGrDynaset h = GrDynasetCreate(0x9, 0);
    CIGrDynaset* d = IGrDynasetResolve(h);
    struct Vertex {
        float pos[3];
        uint32_t color;
    };
    auto v = reinterpret_cast<Vertex*>(GrDynasetLockVertices(h, 3));
    for (uint32_t i = 0; i < 3; ++i)
        v[i] = {{float(i), 1, 2}, 0xFF000000u | i};
    GrDynasetUnlockVertices(h, nullptr, nullptr);
    const uint16_t tri[3] = {2, 1, 0};
    GrDynasetSetIndices(h, 3, tri);

    Vertex out[3];
    uint16_t indices[3];
    // Starts at a value other than 0, so the check below proves that the call writes it. Zero
    // comes back although a matrix was passed, and the vertices arrive as they were stored.
    int transformed = 7;
    DdiDynasetOutput(3, out, 0x9, 3, indices, d->m_id, frustum->GetId(), &GR_MATRIX_IDENTITY,
                     &transformed, 1);
    EXPECT_EQ(transformed, 0);
    // Reads the source through the locked pointer after the unlock, which holds as long as no
    // later lock moves the vertex storage.
    EXPECT_EQ(std::memcmp(out, v, sizeof(out)), 0);
    EXPECT_THAT(indices, testing::ElementsAreArray(tri));

    // The back end must ask with the dynaset's own format and counts.
    EXPECT_EXIT(DdiDynasetOutput(3, out, 0x1, 3, indices, d->m_id, frustum->GetId(), nullptr,
                                 &transformed, 0),
                testing::ExitedWithCode(1), testing::HasSubstr("vertexFvf == m_vertexFvf"));
    EXPECT_EXIT(DdiDynasetOutput(3, out, 0x9, 2, indices, d->m_id, frustum->GetId(), nullptr,
                                 &transformed, 0),
                testing::ExitedWithCode(1), testing::HasSubstr("indexCount == m_index.Count()"));
    EXPECT_EXIT(DdiDynasetOutput(2, out, 0x9, 3, indices, d->m_id, frustum->GetId(), nullptr,
                                 &transformed, 0),
                testing::ExitedWithCode(1), testing::HasSubstr("vertexCount == m_vertexCount"));
    // No frustum lives under the next id, so looking it up fails even though the format and counts
    // are right.
    EXPECT_EXIT(DdiDynasetOutput(3, out, 0x9, 3, indices, d->m_id, frustum->GetId() + 1, nullptr,
                                 &transformed, 0),
                testing::ExitedWithCode(1), testing::HasSubstr("Assertion: ptr"));
    // The id is kept aside because d may not be read once the handle is closed. The close must
    // also retire the id, or the back end could still reach the dynaset.
    uint32_t id = d->m_id;
    HandleClose(h);
    EXPECT_EXIT(DdiDynasetGetFvf(id), testing::ExitedWithCode(1), testing::HasSubstr("Assertion: ptr"));
}

TEST_F(GrDynasetTest, GroupQueriesForTheCombiner) {
    const uint32_t counts[2] = {2, 1};
    const uint32_t indices[3] = {3, 0, 5};
    GrBound bound;
    GrBoundFromBox(&bound, {0, 0, 0}, {2, 2, 2});
    HGrDynaset h = GrTestDynGeometryCreate(2, counts, 3, indices, bound);
    auto geometry = static_cast<CIGrDynGeometry*>(HandleGet(h, GR_GEOMETRY_KEY));
    EXPECT_EQ(geometry->m_type, uint32_t(DDI_ID_DYNASET));
    EXPECT_EQ(geometry->m_transformSlotCount, 6u);
    const uint32_t *outCounts, *outIndices;
    GrDynasetGetGroupTransforms(geometry, &outCounts, &outIndices);
    EXPECT_THAT(std::vector<uint32_t>(outCounts, outCounts + 2), testing::ElementsAre(2, 1));
    EXPECT_THAT(std::vector<uint32_t>(outIndices, outIndices + 3), testing::ElementsAre(3, 0, 5));
    GrBound bounds[2];
    GrDynasetGetGroupBounds(geometry, bounds);
    // There is one bound for the whole geometry, so both groups report it unchanged: centre 1 from
    // a box of 0 to 2, with the same radius.
    for (const GrBound& b : bounds) {
        EXPECT_EQ(b.m_centre.x, 1);
        EXPECT_EQ(b.m_sphereRadius, bound.m_sphereRadius);
    }
    HandleClose(h);
}

} // namespace
