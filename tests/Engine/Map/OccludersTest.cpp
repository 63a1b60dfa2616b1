/*
 * Checks which occluders a set reports around a point, in what order, and that damaged payloads
 * are refused. The tests fill a set by adding vertex lists or importing bytes, then ask for the
 * occluders within reach. Adding only marks the tree stale and the next query rebuilds it, so the
 * root is inspected after a query. The helpers reduce results to ids, which lets whole lists be
 * compared.
 */
#include "Engine/Map/Occluders/Occluders.h"

#include "Engine/Map/MsChunk.h"
#include "mapgen/MapGen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A triangle whose centre is the point.
void OccludersTestAdd(OccludersData* set, const Coord3f& c, uint32_t id) {
    // The x values average to c.x, so the mean of the vertices is c. The points lie on one line,
    // but only their centre matters here.
    const Coord3f v[3] = {{c.x - 1, c.y, c.z}, {c.x + 1, c.y, c.z}, {c.x, c.y, c.z}};
    OccludersAdd(set, v, 3, id);
}

std::vector<uint32_t> OccludersTestQuery(OccludersData* set, const Coord3f& p) {
    TArray<Occluder*> found;
    OccludersQuery(set, p, &found);
    std::vector<uint32_t> ids;
    for (const Occluder* o : found)
        ids.push_back(o->id);
    return ids;
}

// O1 and O2 share the root; O3, nearer O1, goes below child A with radius about 10.
TEST(Occluders, TreeSplitsByTheNearerSide) {
    OccludersData* set = OccludersCreate();
    OccludersTestAdd(set, {0, 0, 0}, 1);
    OccludersTestAdd(set, {100, 0, 0}, 2);
    OccludersTestAdd(set, {10, 0, 0}, 3);
    // This query builds the tree. It lists an occluder, then what hangs below it, then its
    // neighbour: 1, the child's 3, then 2.
    EXPECT_EQ(OccludersTestQuery(set, {0, 0, 0}), (std::vector<uint32_t>{1, 3, 2}));
    EXPECT_EQ(set->root.occluder[0]->id, 1u);
    EXPECT_EQ(set->root.occluder[1]->id, 2u);
    ASSERT_TRUE(set->root.child[0]);
    EXPECT_FALSE(set->root.child[1]);
    EXPECT_EQ(set->root.child[0]->occluder[0]->id, 3u);
    // Occluder 3 is 10 from 1 and 90 from 2, so it sets the radius of side A; nothing is below
    // side B.
    EXPECT_NEAR(set->root.radius[0], 10.0f, 0.1f);
    EXPECT_EQ(set->root.radius[1], 0.0f);
    // Equal distances go to side B.
    OccludersTestAdd(set, {50, 0, 0}, 4);
    EXPECT_EQ(OccludersTestQuery(set, {0, 0, 0}), (std::vector<uint32_t>{1, 3, 2, 4}));
    EXPECT_NEAR(set->root.radius[1], 50.0f, 0.5f); // the fast root is within 1%
    OccludersDestroy(set);
    OccludersDestroy(nullptr);
}

// Reach: a centre 20000.0 away is in, 20000.5 out, also below a child; an added occluder
// rebuilds the tree at the next query.
TEST(Occluders, ReachAndRebuild) {
    OccludersData* set = OccludersCreate();
    EXPECT_EQ(OccludersTestQuery(set, {0, 0, 0}), std::vector<uint32_t>{});
    OccludersTestAdd(set, {20000.0f, 0, 0}, 1);
    OccludersTestAdd(set, {0, 20000.5f, 0}, 2);
    OccludersTestAdd(set, {0, 0, -20000.0f}, 3); // nearer 1: below child A
    EXPECT_EQ(OccludersTestQuery(set, {0, 0, 0}), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(set->dirty, 0u);
    // At 19995 from 1 and about 20000.5 from 2, this lands on side A too and is listed after 3.
    OccludersTestAdd(set, {5, 0, 0}, 4);
    EXPECT_EQ(set->dirty, 1u);
    EXPECT_EQ(OccludersTestQuery(set, {0, 0, 0}), (std::vector<uint32_t>{1, 3, 4}));
    OccludersDestroy(set);
}

// Only three-vertex occluders reach the frustum, their points in result order.
TEST(Occluders, TrianglesOnly) {
    OccludersData* set = OccludersCreate();
    const Coord3f quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Coord3f tri[3] = {{3, 0, 0}, {6, 0, 0}, {3, 3, 3}};
    // Adding returns the index of the new occluder; a null pointer is accepted with a count of 0.
    EXPECT_EQ(OccludersAdd(set, quad, 4, 7), 0u);
    EXPECT_EQ(OccludersAdd(set, tri, 3, 8), 1u);
    EXPECT_EQ(OccludersAdd(set, nullptr, 0, 9), 2u);
    // The centre is the mean of the vertices: x is (3 + 6 + 3) / 3 = 4, z is (0 + 0 + 3) / 3 = 1.
    EXPECT_EQ(set->occluders[1]->centre.x, 4.0f);
    EXPECT_EQ(set->occluders[1]->centre.z, 1.0f);
    TArray<Coord3f> points;
    OccludersGetTriangles(set, {0, 0, 0}, &points);
    ASSERT_EQ(points.Count(), 3u);
    EXPECT_EQ(points[2].z, 3.0f);
    TArray<HGrModel> models;
    OccludersAddDebugModels(set, &models);
    EXPECT_EQ(models.Count(), 0u);
    OccludersDestroy(set);
}

// Builds a payload by hand: signature, version, a zero byte at offset 8, a 16-bit occluder count,
// then for each occluder an 8-bit vertex count, a 32-bit id and three floats per vertex, closed by
// a 255 byte. Ids run up from 50. With no occluders it is 12 bytes long.
TArray<uint8_t> OccludersTestPayload(const std::vector<std::vector<Coord3f>>& occluders) {
    TArray<uint8_t> out;
    MsChunkPut32(&out, OCCLUDERS_SIGNATURE);
    MsChunkPut32(&out, OCCLUDERS_VERSION);
    out.Add(uint8_t(0));
    MsChunkPut16(&out, uint32_t(occluders.size()));
    uint32_t id = 50;
    for (const auto& o : occluders) {
        out.Add(uint8_t(o.size()));
        MsChunkPut32(&out, id++);
        for (const Coord3f& v : o) {
            MsChunkPutF(&out, v.x);
            MsChunkPutF(&out, v.y);
            MsChunkPutF(&out, v.z);
        }
    }
    out.Add(uint8_t(255));
    return out;
}

// Whole payloads import (count 0 too); every cut and each wrong header field fails.
TEST(Occluders, ImportChecksEveryPart) {
    TArray<uint8_t> empty = OccludersTestPayload({});
    OccludersData* set = OccludersImport(empty.Count(), empty.Ptr(), nullptr);
    ASSERT_TRUE(set);
    TArray<Coord3f> points;
    OccludersGetTriangles(set, {0, 0, 0}, &points);
    EXPECT_EQ(points.Count(), 0u);
    OccludersDestroy(set);

    TArray<uint8_t> payload = OccludersTestPayload(
        {{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}});
    set = OccludersImport(payload.Count(), payload.Ptr(), nullptr);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->occluders.Count(), 3u);
    EXPECT_EQ(set->occluders[0]->id, 50u);
    EXPECT_EQ(set->occluders[1]->vertices.Count(), 0u);
    EXPECT_EQ(set->occluders[2]->centre.y, 2.5f);
    OccludersDestroy(set);
    // The payload is 12 + 41 + 5 + 53 = 111 bytes, so the cuts run from 0 to 110 bytes; the
    // longest lacks only the closing 255.
    for (uint32_t size = 0; size < payload.Count(); ++size)
        EXPECT_EQ(OccludersImport(size, payload.Ptr(), nullptr), nullptr) << size;
    // One byte each of the signature and the version, then the zero byte and the closing 255. Each
    // flip is made in a fresh copy, so a failure belongs to that byte alone.
    const uint32_t offsets[] = {0, 4, 8, payload.Count() - 1};
    for (uint32_t offset : offsets) {
        std::vector<uint8_t> bad(payload.begin(), payload.end());
        bad[offset] ^= 1;
        EXPECT_EQ(OccludersImport(uint32_t(bad.size()), bad.data(), nullptr), nullptr) << offset;
    }
    TArray<uint8_t> generated;
    MapGenOccluders(3, 3, &generated);
    set = OccludersImport(generated.Count(), generated.Ptr(), nullptr);
    ASSERT_TRUE(set);
    OccludersGetTriangles(set, {0, 0, 0}, &points);
    EXPECT_EQ(points.Count(), 9u);
    OccludersDestroy(set);
}

} // namespace
