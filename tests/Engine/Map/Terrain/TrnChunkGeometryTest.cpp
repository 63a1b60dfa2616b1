// High-detail vertices, the chunk-edge debug model and the split-node pool.
#include "Engine/Map/Terrain/TrnLod.h"

#include "../../Gr/GrTestFixture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

// A terrain of w x h chunks with seeded heights.
TrnTerrain* TrnGeoTerrain(uint32_t w, uint32_t h) {
    TrnTerrain* terrain = TrnCreate({0, 0, float(w) * 3072, float(h) * 3072}, 0);
    uint32_t state = 77;
    for (uint32_t y = 0; y <= 32 * h; ++y) {
        for (uint32_t x = 0; x <= 32 * w; ++x) {
            state = state * 1664525u + 1013904223u;
            terrain->mapMgr.heights.At(x, y) = -float(state >> 22) - float(x) * 3.0f + float(y);
        }
    }
    return terrain;
}

TEST(TrnChunkGeometry, HighDetailVertices) {
    static_assert(GrFvfGetLayout(TRN_FVF_HIGH_DETAIL).size == sizeof(TrnHighVertex));
    static_assert(GrFvfGetLayout(TRN_FVF_HIGH_DETAIL).normal == offsetof(TrnHighVertex, normal));
    static_assert(GrFvfGetLayout(TRN_FVF_HIGH_DETAIL).texCoord[3] == offsetof(TrnHighVertex, tex[3]));
    TrnTerrain* terrain = TrnGeoTerrain(2, 2);
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    // The second chunk of each row and column: its last samples are the grid's border.
    for (TrnChunkCoord coord : {TrnChunkCoord{0, 0}, TrnChunkCoord{1, 1}}) {
        TrnBuildHighDetailVertices(&terrain->update, terrain, coord);
        const TrnHighVertex* v = terrain->update.highVertices;
        ASSERT_TRUE(v);
        float left = terrain->rect.x0 + 3072 * float(coord.x), top = terrain->rect.y1 - 3072 * float(coord.y);
        for (uint32_t q = 0; q < 1024; ++q) {
            for (uint32_t k = 0; k < 4; ++k) {
                const TrnHighVertex& p = v[4 * q + k];
                uint32_t sx = q % 32 + (k & 1), sy = q / 32 + (k >> 1);
                uint32_t gx = 32 * coord.x + sx, gy = 32 * coord.y + sy;
                ASSERT_EQ(p.position.x, left + 96 * float(sx)) << q << "." << k;
                ASSERT_EQ(p.position.y, top - 96 * float(sy));
                ASSERT_EQ(p.position.z, h.At(gx, gy));
                ASSERT_EQ(p.tex[3][0], float(sx) * 0.03125f);
                ASSERT_EQ(p.tex[3][1], float(sy) * 0.03125f);
                Coord3f n = TrnCellNormal(terrain, gx, gy);
                ASSERT_EQ(p.normal.x, n.x);
                ASSERT_EQ(p.normal.y, n.y);
                ASSERT_EQ(p.normal.z, -2.0f);
                // One tile kind: layer 0 a whole quadrant of tile 0, layers 1 and 2 the
                // filler's one texel.
                const TrnTileSet& atlas = terrain->tex.tileSet;
                const TrnHighVertex& q0 = v[4 * q];
                ASSERT_FLOAT_EQ(p.tex[0][0] - q0.tex[0][0], (k & 1) ? atlas.quadSize.x : 0.0f) << q << "." << k;
                ASSERT_FLOAT_EQ(p.tex[0][1] - q0.tex[0][1], (k >> 1) ? atlas.quadSize.y : 0.0f);
                for (uint32_t set = 1; set < 3; ++set) {
                    ASSERT_FLOAT_EQ(p.tex[set][0], atlas.filler.x + ((k & 1) ? atlas.texel.x : 0.0f));
                    ASSERT_FLOAT_EQ(p.tex[set][1], atlas.filler.y + ((k >> 1) ? atlas.texel.y : 0.0f));
                }
            }
        }
    }
    // The variants are drawn from the chunk's own seed: a second build has the same layers,
    // and the cells do not all take one quadrant.
    std::vector<TrnHighVertex> first(terrain->update.highVertices, terrain->update.highVertices + 4096);
    TrnBuildHighDetailVertices(&terrain->update, terrain, {0, 0});
    TrnBuildHighDetailVertices(&terrain->update, terrain, {1, 1});
    std::set<std::pair<float, float>> quadrants;
    for (uint32_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(std::memcmp(first[i].tex, terrain->update.highVertices[i].tex, sizeof(first[i].tex)), 0) << i;
        quadrants.insert({first[i].tex[0][0], first[i].tex[0][1]});
    }
    EXPECT_GT(quadrants.size(), 4u);
    // Last quad of the grid's corner chunk: the one-sided differences at the border.
    const TrnHighVertex& corner = terrain->update.highVertices[4095];
    EXPECT_EQ(corner.normal.x, (h.At(64, 64) - h.At(63, 64)) / 96);
    EXPECT_EQ(corner.normal.y, (h.At(64, 63) - h.At(64, 64)) / 96);
    TrnDestroy(terrain);
}

class TrnDebugModel : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
    }
    // Index and vertex counts of each part of the chunk's debug model.
    static std::vector<std::pair<uint32_t, uint32_t>> Parts(const TrnChunk* c) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        CIGrModel* model = IGrModelFromHandle(c->debugModel);
        for (uint32_t i = 0; i < model->m_submodel.Count(); ++i) {
            auto* data = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, i))->m_data;
            out.push_back({data->m_indexCount, data->m_vertexCount});
        }
        return out;
    }
};

TEST_F(TrnDebugModel, EdgesAndMiddleLines) {
    TrnTerrain* terrain = TrnGeoTerrain(5, 5);
    const std::pair<uint32_t, uint32_t> edges = {768, 384}, line = {384, 192};
    struct Case {
        uint32_t x, y;
        std::vector<std::pair<uint32_t, uint32_t>> parts;
    } cases[] = {
        {0, 0, {edges}},       {4, 1, {edges}},       {1, 0, {edges}},      {2, 2, {edges}},
        {2, 1, {edges, line}}, {1, 2, {edges, line}}, {3, 2, {edges, line}}, {2, 3, {edges, line}},
        {1, 1, {edges, line, line}}, {3, 3, {edges, line, line}},
    };
    terrain->showEdges = 1;
    for (const Case& k : cases) {
        TrnChunk* c = terrain->chunkMgr.GetOrCreate({k.x, k.y});
        c->SetCoord({k.x, k.y}, terrain->rect);
        c->RefreshDebugModel(terrain);
        ASSERT_TRUE(c->debugModel) << k.x << "," << k.y;
        EXPECT_EQ(Parts(c), k.parts) << k.x << "," << k.y;
    }
    // The first tent of the top edge of chunk (1, 1): feet 12 units to either side, ridge 50 above.
    TrnChunk* c = terrain->chunkMgr.Get({1, 1});
    CIGrModel* model = IGrModelFromHandle(c->debugModel);
    auto* data = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, 0))->m_data;
    const auto* v = reinterpret_cast<const Coord3f*>(data->m_vertices);
    float z0 = terrain->mapMgr.heights.At(32, 32), z1 = terrain->mapMgr.heights.At(33, 32);
    float top = terrain->rect.y1 - 3072;
    const Coord3f want[6] = {{3072, top - 12, z0}, {3072, top, z0 - 50}, {3072, top + 12, z0},
                             {3168, top - 12, z1}, {3168, top, z1 - 50}, {3168, top + 12, z1}};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, want[i].x) << i;
        EXPECT_EQ(v[i].y, want[i].y) << i;
        EXPECT_EQ(v[i].z, want[i].z) << i;
    }
    // The left edge runs down the column: feet to either side in x.
    const Coord3f* l = v + 192;
    EXPECT_EQ(l[0].x, 3072 - 12);
    EXPECT_EQ(l[2].x, 3072 + 12);
    EXPECT_EQ(l[4].y, top - 96);
    EXPECT_EQ(l[4].z, terrain->mapMgr.heights.At(32, 33) - 50);
    EXPECT_EQ(data->m_indices[0], 0);
    EXPECT_EQ(data->m_indices[11], 4);

    // Kept while the switch stays on; closed when it goes off; made again when back on.
    HGrModel kept = c->debugModel;
    c->RefreshDebugModel(terrain);
    EXPECT_EQ(c->debugModel, kept);
    terrain->showEdges = 0;
    c->RefreshDebugModel(terrain);
    EXPECT_FALSE(c->debugModel);
    c->RefreshDebugModel(terrain);
    EXPECT_FALSE(c->debugModel);
    terrain->showEdges = 1;
    c->RefreshDebugModel(terrain);
    EXPECT_TRUE(c->debugModel);
    TrnDestroy(terrain);
}

TEST(TrnSplitPool, BlocksLiveWhileChunkRecordsDo) {
    const uint32_t users = TrnSplitPoolUsers();
    EXPECT_EQ(users, TRN_SPLIT_POOL_MODULE_USERS);
    TrnTerrain* terrain = TrnGeoTerrain(2, 1);
    TrnChunk* a = terrain->chunkMgr.GetOrCreate({0, 0});
    TrnChunk* b = terrain->chunkMgr.GetOrCreate({1, 0});
    EXPECT_EQ(TrnSplitPoolUsers(), users + 8);
    // 33 nodes take a second block of 32.
    for (uint32_t i = 0; i < 33; ++i)
        TrnSplitListAdd(&a->splits[i % 4], i);
    EXPECT_EQ(TrnSplitPoolBlocks(), 2u);
    EXPECT_EQ(a->splits[1].count, 8u);
    EXPECT_EQ(a->splits[1].head->value, 29u);
    // Given back nodes are taken again before a new block.
    TrnSplitListClear(&a->splits[0]);
    for (uint32_t i = 0; i < 9; ++i)
        TrnSplitListAdd(&b->splits[2], i);
    EXPECT_EQ(TrnSplitPoolBlocks(), 2u);
    // A released record keeps its place on the free list; its lists are emptied when reused.
    terrain->chunkMgr.Release({1, 0});
    EXPECT_EQ(TrnSplitPoolUsers(), users + 8);
    TrnChunk* again = terrain->chunkMgr.GetOrCreate({1, 0});
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->splits[2].count, 0u);
    EXPECT_FALSE(again->splits[2].head);
    TrnDestroy(terrain);
    EXPECT_EQ(TrnSplitPoolUsers(), users);
    EXPECT_EQ(TrnSplitPoolBlocks(), 0u);
}

} // namespace
