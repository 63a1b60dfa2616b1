// Footprints: the quad draped on the terrain's triangle grid, the rules that skip one,
// the chunks' vertex rings and their eviction by drawing order.
#include "AvTestFixture.h"

#include "Engine/Gr/GrDynaset.h"
#include "Kv/AgentView/AvFootprint.h"
#include "support/Map/MapStandIn.h"

#include <cmath>
#include <cstring>

namespace av_footprint_test {

// A sloped ground on the terrain's grid: vertex (i, j) at height ((7i + 13j) mod 5) x 10,
// each 96-unit cell cut by its diagonal from (x0, y0) to (x0 + 96, y0 + 96).
float GridHeight(int32_t i, int32_t j) {
    return float(((i * 7 + j * 13) % 5 + 5) % 5) * 10.0f;
}
float Altitude(float x, float y) {
    const int32_t i = int32_t(std::floor(x / 96)), j = int32_t(std::floor(y / 96));
    const float fx = x / 96 - float(i), fy = y / 96 - float(j);
    const float h00 = GridHeight(i, j), h10 = GridHeight(i + 1, j), h01 = GridHeight(i, j + 1),
                h11 = GridHeight(i + 1, j + 1);
    if (fx >= fy)
        return h00 + fx * (h10 - h00) + fy * (h11 - h10);
    return h00 + fy * (h01 - h00) + fx * (h11 - h01);
}
uint32_t s_surface = 4;
uint32_t Surface(float, float, uint32_t) {
    return s_surface;
}
void Normal(float, float, uint32_t, Coord3f* normal) {
    *normal = {0, 0, -1};
}
const AvFootprintGroundCalls kGround = {Altitude, Surface, Normal};

class AvFootprintTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        MapStandInDestroy();
        MapStandInCreate({0, 0, 55296, 55296}); // 18 x 18 chunks
        AvFootprintSetGroundCalls(&kGround);
        s_surface = 4;
        AvFootprintInitialize();
    }
    void TearDown() override {
        AvFootprintShutdown();
        AvFootprintSetGroundCalls(nullptr);
        AvTest::TearDown();
    }
    static void Drape(const Coord3f& c, float size, uint32_t kind, uint32_t column, uint32_t row,
                      TArray<AvFootprintVertex>* v, TArray<uint16_t>* i) {
        AvFootprintDrape(c, {1, 0, 0}, {0, 0, -1}, size, kind, column, row, 0, v, i);
    }
    static void Add(float x, float y, uint32_t plane = 0, float size = 1, uint32_t kind = 0) {
        AvFootprintAdd({x, y, plane}, {x, y, Altitude(x, y) - 1}, {1, 0}, size, kind);
    }
    static AvFootprintChunkInfo Chunk(uint32_t index) {
        AvFootprintChunkInfo info = {};
        EXPECT_TRUE(AvFootprintGetChunk(index, &info));
        return info;
    }
};

TEST_F(AvFootprintTest, DrapedPiecesLieFlatOnTheTerrainTriangles) {
    const struct {
        Coord3f c;
        float size;
        uint32_t vertices, triangles; // 0: more than one cell, checked by area alone
    } cases[] = {
        {{960 + 70, 960 + 15, 0}, 1, 4, 2}, // inside one triangle: the quad
        {{960 + 48, 960 + 48, 0}, 1, 8, 4}, // across the diagonal: two pieces
        {{960 + 48, 960 + 90, 0}, 1, 0, 0}, // across a cell edge
        {{960, 960, 0}, 10, 0, 0},          // over many cells
        {{2000.5f, 1234.25f, 0}, 3.3f, 0, 0},
    };
    for (const auto& c : cases) {
        TArray<AvFootprintVertex> v;
        TArray<uint16_t> idx;
        Drape(c.c, c.size, 0, 2, 0, &v, &idx);
        if (c.vertices) {
            EXPECT_EQ(v.Count(), c.vertices) << c.c.x;
            EXPECT_EQ(idx.Count(), c.triangles * 3) << c.c.x;
        }
        double area = 0;
        for (uint32_t t = 0; t + 2 < idx.Count(); t += 3) {
            const Coord3f& a = v[idx[t]].position;
            const Coord3f& b = v[idx[t + 1]].position;
            const Coord3f& d = v[idx[t + 2]].position;
            area += std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
            // Flat on one terrain triangle: the ground under the centroid is the
            // triangle's own height there.
            const float cx = (a.x + b.x + d.x) / 3, cy = (a.y + b.y + d.y) / 3;
            EXPECT_NEAR(Altitude(cx, cy) - 1, (a.z + b.z + d.z) / 3, 2e-3f)
                << c.c.x << " triangle " << t / 3;
            for (const Coord3f* p : {&a, &b, &d})
                EXPECT_NEAR(p->z, Altitude(p->x, p->y) - 1, 1e-3f);
        }
        EXPECT_NEAR(area, 2 * 3.5 * c.size * 2 * 7 * c.size, 1e-2 * c.size * c.size) << c.c.x;
    }
}

TEST_F(AvFootprintTest, TextureColumnsRowsAndMirroring) {
    const struct {
        uint32_t kind, column, row;
        float u0, u1, v0, v2;
    } cases[] = {{0, 2, 0, 0.5f, 0.75f, 0, 0.5f},
                 {1, 2, 0, 0.75f, 0.5f, 0, 0.5f},
                 {2, 0, 1, 0, 0.25f, 0.5f, 1},
                 {3, 1, 1, 0.5f, 0.25f, 0.5f, 1}};
    for (const auto& c : cases) {
        TArray<AvFootprintVertex> v;
        TArray<uint16_t> idx;
        Drape({960 + 70, 960 + 15, 0}, 1, c.kind, c.column, c.row, &v, &idx);
        ASSERT_EQ(v.Count(), 4u);
        EXPECT_EQ(v[0].u, c.u0) << c.kind;
        EXPECT_EQ(v[1].u, c.u1) << c.kind;
        EXPECT_EQ(v[2].u, c.u1) << c.kind;
        EXPECT_EQ(v[0].v, c.v0) << c.kind;
        EXPECT_EQ(v[2].v, c.v2) << c.kind;
    }
    // The column of a footprint: style A (kinds 0, 1) in columns 2 and 3, B in 0 and 1.
    for (uint32_t kind = 0; kind < 4; ++kind)
        for (int i = 0; i < 8; ++i) {
            Add(960 + 70 + float(i) * 96, 960 + 15 + float(kind) * 96, 0, 1, kind);
            TArray<AvFootprintVertex> v;
            TArray<uint16_t> idx;
            AvFootprintGetChunkData(0, &v, &idx);
            const float u = std::fmin(v[v.Count() - 4].u, v[v.Count() - 3].u);
            EXPECT_EQ(u >= 0.5f, kind < 2) << kind;
        }
    EXPECT_TRUE(AvFootprintChooseAdvanced(0x808000));
    EXPECT_TRUE(AvFootprintChooseAdvanced(0x80807F));
    EXPECT_FALSE(AvFootprintChooseAdvanced(0x808200));
    EXPECT_FALSE(AvFootprintChooseAdvanced(0x800000));
}

TEST_F(AvFootprintTest, FootprintsNeedAStepTheMapInsideAndTheBareTerrain) {
    Add(1030, 975);
    Add(1032, 975); // 2 units from the last
    EXPECT_EQ(Chunk(0).footprints, 1u);
    EXPECT_EQ(Chunk(0).minZ, Altitude(1030, 975) - 1 - 7);
    EXPECT_EQ(Chunk(0).maxZ, Altitude(1030, 975) - 1 + 7);
    Add(1033, 975); // 3 units
    EXPECT_EQ(Chunk(0).footprints, 2u);
    // 7 x size from the map's edge: inside at the bound, not beyond.
    Add(1020, 6.9f);
    Add(1010, 7);
    EXPECT_EQ(Chunk(0).footprints, 3u);
    Add(2 * 7 - 0.1f, 1500, 0, 2);
    EXPECT_EQ(Chunk(0).footprints, 3u);
    // Not on a prop's plane, nor on the refused surfaces.
    Add(1200, 975, 1);
    Add(1201, 975); // still within 3 units of the refused one
    for (uint32_t kind : {8u, 12u, 28u, 40u}) {
        s_surface = kind;
        Add(1300 + float(kind) * 10, 975);
    }
    EXPECT_EQ(Chunk(0).footprints, 3u);
    s_surface = 44;
    Add(1800, 975);
    EXPECT_EQ(Chunk(0).footprints, 4u);
    float intensity;
    uint32_t row;
    const struct {
        uint32_t kind;
        bool advanced;
        float intensity;
        uint32_t row;
    } table[] = {{0, true, 0, 0},   {12 + 4, true, 4, 0}, {24, true, 0.1f, 0}, {44, true, 0.15f, 0},
                 {48, true, 4, 1},  {52, true, 1, 0},     {200, true, 1, 0},   {4, false, 1, 1},
                 {24, false, 1, 0}, {44, false, 1, 0},    {48, false, 1, 0},   {52, false, 1, 1}};
    for (const auto& t : table) {
        ASSERT_TRUE(AvFootprintSurface(t.kind, t.advanced, &intensity, &row)) << t.kind;
        if (t.advanced) {
            EXPECT_EQ(intensity, t.intensity) << t.kind;
        }
        EXPECT_EQ(row, t.row) << t.kind << " " << t.advanced;
    }
    const AvFootprintChunkInfo info = Chunk(0);
    EXPECT_EQ(info.cellX, 0);
    EXPECT_EQ(info.cellY, 0);
    EXPECT_EQ(AvFootprintChunkCount(), 1u);
    // The chunk's dynaset: position and texture coordinate a vertex, bounded by the chunk's
    // square and z range.
    const CIGrDynaset* dynaset = IGrDynasetResolve(info.dynaset);
    EXPECT_EQ(dynaset->m_vertexFvf, AV_FOOTPRINT_FVF_SIMPLE);
    EXPECT_EQ(dynaset->m_vertexCount, info.vertexCount);
    EXPECT_EQ(dynaset->m_index.Count(), info.indexCount);
    TArray<AvFootprintVertex> v;
    TArray<uint16_t> idx;
    AvFootprintGetChunkData(0, &v, &idx);
    float fifth[5];
    memcpy(fifth, dynaset->m_vertexData.Ptr() + 20 * 5, sizeof fifth);
    EXPECT_EQ(fifth[0], v[5].position.x);
    EXPECT_EQ(fifth[2], v[5].position.z);
    EXPECT_EQ(fifth[3], v[5].u);
    EXPECT_EQ(fifth[4], v[5].v);
    EXPECT_EQ(dynaset->m_bound.m_centre.x, 1536);
    EXPECT_EQ(dynaset->m_bound.m_boxExtent.y, 1536);
    EXPECT_FLOAT_EQ(dynaset->m_bound.m_centre.z, (info.minZ + info.maxZ) / 2);
}

TEST_F(AvFootprintTest, AFullChunkRecyclesItsOldestFootprints) {
    // 128 footprints of four vertices fill the 512.
    for (uint32_t n = 0; n < 129; ++n)
        Add(float(n % 30 + 1) * 96 + 70, float(n / 30 + 1) * 96 + 15);
    const AvFootprintChunkInfo info = Chunk(0);
    EXPECT_EQ(info.vertexCount, AV_FOOTPRINT_MAX_VERTICES);
    EXPECT_EQ(info.indexCount, 128u * 6);
    EXPECT_EQ(info.footprints, 128u);
    TArray<AvFootprintVertex> v;
    TArray<uint16_t> idx;
    AvFootprintGetChunkData(0, &v, &idx);
    // The newest took the oldest's slots; its indices are the last ones.
    const float x = float(128 % 30 + 1) * 96 + 70;
    EXPECT_NEAR(v[0].position.x, x + 7, 1e-3f); // the first corner is the front one
    EXPECT_NEAR(v[4].position.x, 2 * 96 + 70 + 7, 1e-3f);
    const uint16_t last[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(idx[idx.Count() - 6 + i], last[i]);
    EXPECT_EQ(idx[0], 4u); // the second footprint's first index
    // The next one goes to slots 4..7.
    Add(float(129 % 30 + 1) * 96 + 70, float(129 / 30 + 1) * 96 + 15);
    idx.Shrink(0);
    v.Shrink(0);
    AvFootprintGetChunkData(0, &v, &idx);
    EXPECT_EQ(idx[idx.Count() - 6], 4u);
    EXPECT_EQ(idx[0], 8u);
    // The ring wraps at 512: the 128th recycled footprint takes slots 508..511, the next 0..3.
    const auto add = [](uint32_t n) {
        Add(float(n % 30 + 1) * 96 + 70, float(n / 30 + 1) * 96 + 15 + float(n / 120) * 480);
    };
    for (uint32_t n = 130; n < 256; ++n)
        add(n);
    for (const uint16_t first : {508, 0}) {
        idx.Shrink(0);
        v.Shrink(0);
        AvFootprintGetChunkData(0, &v, &idx);
        EXPECT_EQ(idx[idx.Count() - 6], first);
        EXPECT_EQ(idx[idx.Count() - 1], first + 3);
        EXPECT_EQ(Chunk(0).vertexCount, AV_FOOTPRINT_MAX_VERTICES);
        add(256);
    }
}

TEST_F(AvFootprintTest, TheChunkLeastRecentlyDrawnGoesFirst) {
    // 256 chunks: a footprint in each (16 x 16 chunks).
    for (int32_t cy = 0; cy < 16; ++cy)
        for (int32_t cx = 0; cx < 16; ++cx)
            Add(float(cx) * 3072 + 1030, float(cy) * 3072 + 975);
    EXPECT_EQ(AvFootprintChunkCount(), AV_FOOTPRINT_MAX_CHUNKS);
    // Drawing around chunk (1, 1) takes the 3 x 3 from (0, 0) to (2, 2).
    AvMapSetCamera({3072 + 100, 3072 + 100, -500}, {3072 + 200, 3072 + 100, -500});
    TArray<HGrModel> list;
    AvFootprintCollect(&list);
    EXPECT_EQ(list.Count(), 9u);
    EXPECT_EQ(Chunk(AV_FOOTPRINT_MAX_CHUNKS - 1).model, list[8]);
    // A new chunk evicts the least recently drawn: (3, 0), not (0, 0).
    Add(16 * 3072 + 1030, 975);
    EXPECT_EQ(AvFootprintChunkCount(), AV_FOOTPRINT_MAX_CHUNKS);
    EXPECT_EQ(Chunk(0).cellX, 4);
    bool origin = false;
    for (uint32_t i = 0; i < AV_FOOTPRINT_MAX_CHUNKS; ++i) {
        const AvFootprintChunkInfo info = Chunk(i);
        origin |= info.cellX == 0 && info.cellY == 0;
        EXPECT_FALSE(info.cellX == 3 && info.cellY == 0);
    }
    EXPECT_TRUE(origin);
}

} // namespace av_footprint_test
