#include "Engine/Map/Terrain/TrnLod.h"

#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace {

// A terrain of 3 x 2 chunks of seeded heights, every chunk built.
struct TriFixture {
    TrnTerrain* terrain;
    explicit TriFixture(uint32_t seed, float roughness) {
        terrain = TrnCreate({0, 0, 3 * 3072, 2 * 3072}, 0);
        uint32_t state = seed * 2654435761u + 1;
        for (uint32_t y = 0; y <= 64; ++y) {
            for (uint32_t x = 0; x <= 96; ++x) {
                state = state * 1664525u + 1013904223u;
                float noise = float(state >> 20) / 4096.0f;
                terrain->mapMgr.heights.At(x, y) =
                    -400.0f * std::sin(float(x) * 0.21f + float(seed)) * std::cos(float(y) * 0.17f) - roughness * noise;
            }
        }
        for (uint32_t cy = 0; cy < 2; ++cy) {
            for (uint32_t cx = 0; cx < 3; ++cx) {
                TrnChunk* c = terrain->chunkMgr.GetOrCreate({cx, cy});
                c->SetCoord({cx, cy}, terrain->rect);
                const TMapGrid<float>& h = terrain->mapMgr.heights;
                c->SetCornerHeights(h.At(32 * cx, 32 * cy), h.At(32 * cx + 32, 32 * cy), h.At(32 * cx, 32 * cy + 32),
                                    h.At(32 * cx + 32, 32 * cy + 32));
                TrnComputeBoxErrors(terrain, {cx, cy});
                TrnComputeBoxPeaks(terrain, {cx, cy});
                c->flags |= CHUNK_FLAG_BUILT;
            }
        }
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 3; ++cx)
                terrain->chunkMgr.Get({cx, cy})->LinkNeighbours(&terrain->chunkMgr, terrain->chunkMgr.m_gridDims, {cx, cy});
    }
    ~TriFixture() { TrnDestroy(terrain); }

    TrnChunk* Get(uint32_t x, uint32_t y) { return terrain->chunkMgr.Get({x, y}); }

    // Selection, triangulation and border exchange until nothing is owed, then models.
    void Run(const Coord3f& camera) {
        TArray<TrnChunk*> tris;
        TArray<TrnStitchJob> stitches;
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 3; ++cx)
                Get(cx, cy)->SelectLod(camera, &tris);
        Settle(&tris, &stitches);
    }
    void Settle(TArray<TrnChunk*>* tris, TArray<TrnStitchJob>* stitches) {
        const Coord2u grid = terrain->chunkMgr.m_gridDims;
        while (tris->Count() || stitches->Count()) {
            for (uint32_t i = 0; i < tris->Count(); ++i) {
                TrnChunk* c = (*tris)[i];
                if (!c->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                    continue;
                c->Triangulate(grid, tris, stitches);
                c->RequestNeighbourSplits(stitches);
            }
            tris->Clear();
            for (uint32_t i = 0; i < stitches->Count(); ++i) {
                TrnStitchJob job = (*stitches)[i];
                TrnChunk* sender = Get(job.x, job.y);
                TrnChunk* receiver = sender->neighbours[job.direction];
                ASSERT_TRUE(receiver);
                TrnChunk::SendSplits(sender, grid, receiver, job.direction, stitches);
            }
            stitches->Clear();
        }
        for (uint32_t cy = 0; cy < 2; ++cy) {
            for (uint32_t cx = 0; cx < 3; ++cx) {
                TrnChunk* c = Get(cx, cy);
                MemFree(c->pendingIndices);
                c->pendingIndices = nullptr;
                c->flags |= CHUNK_FLAG_AWAITING_MODELING;
                c->Model();
            }
        }
    }
};

using Point = std::pair<int, int>;

// Every chunk: indices within its vertex count, area exactly the chunk; across all
// chunks: no used vertex lies inside another triangle's edge.
void CheckMesh(TriFixture& f, uint32_t* totalTriangles) {
    std::set<Point> used;
    std::vector<Point> corners;
    *totalTriangles = 0;
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 3; ++cx) {
            TrnChunk* c = f.Get(cx, cy);
            ASSERT_EQ(c->pendingIndexCount % 3, 0u);
            uint32_t largest = 0;
            long long area2 = 0;
            for (uint32_t i = 0; i < c->pendingIndexCount; i += 3) {
                Point p[3];
                for (uint32_t k = 0; k < 3; ++k) {
                    uint32_t v = c->pendingIndices[i + k];
                    ASSERT_LT(v, TRN_VERTEX_COUNT);
                    largest = v > largest ? v : largest;
                    p[k] = {int(32 * cx + g_trnTables.vertices[v].x), int(32 * cy + g_trnTables.vertices[v].y)};
                    used.insert(p[k]);
                    corners.push_back(p[k]);
                }
                long long cross = (long long)(p[1].first - p[0].first) * (p[2].second - p[0].second) -
                                  (long long)(p[1].second - p[0].second) * (p[2].first - p[0].first);
                ASSERT_NE(cross, 0);
                area2 += std::llabs(cross);
            }
            EXPECT_EQ(area2, 2 * 1024) << cx << "," << cy;
            EXPECT_EQ(c->pendingVertexCount, largest + 1);
            *totalTriangles += c->pendingIndexCount / 3;
        }
    }
    for (size_t t = 0; t < corners.size(); t += 3) {
        for (int e = 0; e < 3; ++e) {
            Point a = corners[t + e], b = corners[t + (e + 1) % 3];
            int dx = b.first - a.first, dy = b.second - a.second;
            int steps = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
            for (int s = 1; s < steps; ++s) {
                Point mid = {a.first + dx * s / steps, a.second + dy * s / steps};
                ASSERT_FALSE(used.count(mid)) << "T-junction at " << mid.first << "," << mid.second;
            }
        }
    }
}

TEST(TrnTriangulate, CoversChunksWithoutTJunctions) {
    struct Case {
        uint32_t seed;
        float roughness;
        Coord3f camera;
    } cases[] = {
        {1, 60, {300, 6000, -1500}},   {2, 200, {4600, 3000, -800}}, {3, 20, {9000, 100, -3000}},
        {4, 400, {-20000, 3000, -500}}, {5, 0, {4608, 3072, -100}},  {6, 900, {1000, 1000, -20000}},
    };
    for (const Case& k : cases) {
        TriFixture f(k.seed, k.roughness);
        f.Run(k.camera);
        uint32_t triangles;
        CheckMesh(f, &triangles);
        EXPECT_GT(triangles, 6u * 2) << k.seed;
        // A second camera, then back: the updates stay conforming too.
        f.Run({k.camera.x + 2500, k.camera.y - 1800, k.camera.z});
        CheckMesh(f, &triangles);
        f.Run(k.camera);
        CheckMesh(f, &triangles);
        if (HasFatalFailure())
            return;
    }
}

TEST(TrnTriangulate, FullDetailAndHighDetailModels) {
    TriFixture f(7, 50);
    TArray<TrnChunk*> tris;
    TArray<TrnStitchJob> stitches;
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 3; ++cx)
            f.Get(cx, cy)->SelectLod({100000, 100000, -100}, &tris);
    f.Get(1, 0)->flags |= CHUNK_FLAG_FULL_DETAIL;
    f.Get(1, 0)->SelectLod({0, 0, 0}, &tris);
    f.Settle(&tris, &stitches);
    uint32_t triangles;
    CheckMesh(f, &triangles);
    EXPECT_EQ(f.Get(1, 0)->pendingIndexCount, 2048u * 3);
    EXPECT_EQ(f.Get(1, 0)->pendingVertexCount, TRN_VERTEX_COUNT);
    // A high-detail chunk carries its own quads: the count alone.
    TrnChunk* c = f.Get(1, 0);
    MemFree(c->pendingIndices);
    c->pendingIndices = nullptr;
    c->flags |= CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_AWAITING_MODELING;
    c->Model();
    EXPECT_EQ(c->pendingIndexCount, 4096u);
    EXPECT_EQ(c->pendingIndices, nullptr);
}

TEST(TrnTriangulate, CoarsestChunkIsTwoTriangles) {
    TriFixture f(8, 0);
    for (uint32_t cy = 0; cy < 2; ++cy)
        for (uint32_t cx = 0; cx < 3; ++cx)
            f.Get(cx, cy)->m_errorField[0] = 0;
    f.Run({1e6f, 1e6f, -10});
    TrnChunk* c = f.Get(0, 0);
    ASSERT_EQ(c->pendingIndexCount, 6u);
    EXPECT_EQ(c->pendingVertexCount, 4u);
    const uint16_t want[] = {1, 2, 0, 3, 0, 2};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(c->pendingIndices[i], want[i]);
}

} // namespace
