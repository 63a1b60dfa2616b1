/*
 * Builds collision payloads byte by byte and checks how they are imported and turned into path
 * data. A small builder writes the header and polygons, with a total and a polygon count that can
 * be made to disagree with the contents. The tests pass the bytes to CollImport, whose last
 * argument chooses between an empty record and real parsing, and then look at the record or hand
 * it to CollGetPathData. Records are released with CollDestroy.
 */
#include "Engine/Map/Collision/CollApi.h"

#include "mapgen/MapGen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CollTestVertex {
    int32_t x, y;
    uint8_t flags;
};

// Writes a 9-byte header: four signature bytes, a version byte of 0, then the polygon count and
// the vertex total as 16-bit little-endian values. A polygon is a count byte plus 9 bytes per
// vertex, so one triangle takes 28 bytes and the payload 37. A negative count means the real
// number of polygons; other values let a test lie about it.
std::vector<uint8_t> CollTestPayload(uint32_t total,
                                     const std::vector<std::vector<CollTestVertex>>& polygons,
                                     int32_t count = -1) {
    uint32_t n = count < 0 ? uint32_t(polygons.size()) : uint32_t(count);
    std::vector<uint8_t> out = {0x50, 0x85, 0x9a, 0xfa, 0,
                                uint8_t(n), uint8_t(n >> 8), uint8_t(total), uint8_t(total >> 8)};
    for (const auto& polygon : polygons) {
        out.push_back(uint8_t(polygon.size()));
        for (const CollTestVertex& v : polygon) {
            for (int32_t word : {v.x, v.y})
                for (int k = 0; k < 4; ++k)
                    out.push_back(uint8_t(uint32_t(word) >> (8 * k)));
            out.push_back(v.flags);
        }
    }
    return out;
}

TEST(CollApi, UnparsedImportIsEmptyWhateverThePayload) {
    for (uint32_t bytes : {0u, 3u}) {
        const uint8_t junk[3] = {1, 2, 3};
        CollData* record = CollImport(bytes, bytes ? junk : nullptr, 0);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->polygons.Count(), 0u);
        EXPECT_EQ(record->vertices.Count(), 0u);
        CollDestroy(record);
    }
}

// The total is an upper limit on vertices: two triangles need 6, so 6 and 7 pass and 5 fails.
// Bytes left over at the end are tolerated, while a missing one is not.
TEST(CollApi, ParsedImportBounds) {
    const std::vector<CollTestVertex> tri = {{1, 2, 0}, {-3, 4, 0}, {5, -6, 0}};
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
    } cases[] = {
        {"no polygons", CollTestPayload(0, {}), true},
        {"total exact", CollTestPayload(6, {tri, tri}), true},
        {"total larger than needed", CollTestPayload(7, {tri, tri}), true},
        {"total one short", CollTestPayload(5, {tri, tri}), false},
        {"vertex cut", [&] { auto d = CollTestPayload(3, {tri}); d.pop_back(); return d; }(), false},
        {"count byte missing", CollTestPayload(3, {tri}, 2), false},
        {"trailing bytes", [&] { auto d = CollTestPayload(3, {tri}); d.push_back(9); return d; }(),
         true},
        {"8 bytes", [&] { auto d = CollTestPayload(0, {}); d.pop_back(); return d; }(), false},
        {"version 1", [&] { auto d = CollTestPayload(0, {}); d[4] = 1; return d; }(), false},
        {"signature", [&] { auto d = CollTestPayload(0, {}); d[3] = 0; return d; }(), false},
    };
    for (const Case& c : cases) {
        CollData* record = CollImport(uint32_t(c.data.size()), c.data.data(), 1);
        EXPECT_EQ(record != nullptr, c.ok) << c.what;
        // Runs for refused payloads too, where the record is null, so CollDestroy has to accept
        // that.
        CollDestroy(record);
    }
    std::vector<uint8_t> data = CollTestPayload(7, {tri, {{9, 9, 2}}});
    CollData* record = CollImport(uint32_t(data.size()), data.data(), 1);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->polygons.Count(), 2u);
    // The array is sized by the declared total of 7, although only 3 + 1 vertices are present.
    EXPECT_EQ(record->vertices.Count(), 7u);
    EXPECT_EQ(record->polygons[1]->index, 1u);
    EXPECT_EQ(record->polygons[1]->vertexCount, 1u);
    // Polygons point into one shared vertex array, so the second begins right after the three
    // vertices of the first.
    EXPECT_EQ(record->polygons[1]->vertices, record->vertices.Ptr() + 3);
    EXPECT_EQ(record->polygons[0]->vertices[1].x, -3.0f);
    EXPECT_EQ(record->polygons[1]->vertices[0].flags, 2u);
    CollDestroy(record);
}

TEST(CollApi, PathDataIsPolylinesAndPortalPairs) {
    // Polygon 0: A (bit 0), B (bit 1), C. Polygon 1: D (both bits) as its last vertex,
    // whose pair closes on polygon 2's first vertex E.
    std::vector<uint8_t> data = CollTestPayload(
        6, {{{0, 0, 1}, {10, 0, 2}, {10, 10, 0}}, {{20, 20, 0}, {30, 30, 3}}, {{40, 40, 0}}});
    CollData* record = CollImport(uint32_t(data.size()), data.data(), 1);
    ASSERT_TRUE(record);
    TArray<CollPoint> points;
    TArray<Coord2f> portals;
    CollGetPathData(record, &points, &portals);
    ASSERT_EQ(points.Count(), 6u);
    // 0x02 marks the last point of a polygon. Vertex bit 0 adds 0x08, bit 1 adds 0x10, and either
    // of them adds 0x04; D has both bits and ends its polygon, giving 0x1E.
    const uint32_t flags[] = {0x0C, 0x14, 0x02, 0x00, 0x1C | 0x02, 0x02};
    // A flagged vertex takes one id, 0x8000 plus a running number, even when both its bits are
    // set. Unflagged ones get 0.
    const uint16_t ids[] = {0x8000, 0x8001, 0, 0, 0x8002, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(points[i].flags, flags[i]) << i;
        EXPECT_EQ(points[i].portalId, ids[i]) << i;
        EXPECT_EQ(points[i].plane, 0u);
        EXPECT_EQ(points[i].z, 0.0f);
        EXPECT_EQ(points[i].otherPlane, 0u);
    }
    // Two coordinates per portal, from the flagged vertex to the next one in the shared array: A
    // to B, B to C and D to E.
    const float want[][2] = {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {30, 30}, {40, 40}};
    ASSERT_EQ(portals.Count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(portals[i].x, want[i][0]) << i;
        EXPECT_EQ(portals[i].y, want[i][1]) << i;
    }
    // A new call starts its ids again; null adds nothing.
    points.Shrink(0);
    CollGetPathData(record, &points, &portals);
    EXPECT_EQ(points[0].portalId, 0x8000);
    CollGetPathData(nullptr, &points, &portals);
    EXPECT_EQ(points.Count(), 6u);
    CollDestroy(record);
}

// Checks the map generator against the importer; its second argument, 5, must come back as the
// number of polygons.
TEST(CollApi, GeneratedFixtureImports) {
    TArray<uint8_t> data;
    MapGenCollision(9, 5, &data);
    CollData* record = CollImport(data.Count(), data.Ptr(), 1);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->polygons.Count(), 5u);
    CollDestroy(record);
}

} // namespace
