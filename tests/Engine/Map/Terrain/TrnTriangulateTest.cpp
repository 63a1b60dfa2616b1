/*
 * Checks that terrain chunks at differing levels of detail meet without gaps or T-junctions.
 * TriFixture builds a small terrain, and its Run drives level selection, triangulation, the
 * exchange of border splits and modelling in that order, leaving an index list pending on each
 * chunk. CheckMesh turns those lists into triangles on one grid shared by the whole terrain and
 * hands them to CheckCover. TrnChunkDraw sends the same lists through a device and repeats the
 * check on what the back end holds for the geosets it was told to draw.
 */
#include "Engine/Map/Terrain/TrnLod.h"
#include "TrnTestMesh.h"

#include "../../Gr/GrTestFixture.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgStartup.h"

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
                // The top 12 bits over 4096 give noise from 0 up to but not including 1, so
                // roughness is the largest depth the noise can add to the smooth waves. With
                // roughness 0 only the waves remain.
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
                // Corner samples are shared: column 32 * cx + 32 of one chunk is column 32 * (cx +
                // 1) of the next, so neighbours agree on their common corners.
                c->SetCornerHeights(h.At(32 * cx, 32 * cy), h.At(32 * cx + 32, 32 * cy), h.At(32 * cx, 32 * cy + 32),
                                    h.At(32 * cx + 32, 32 * cy + 32));
                TrnComputeBoxErrors(terrain, {cx, cy});
                TrnComputeBoxPeaks(terrain, {cx, cy});
                c->flags |= CHUNK_FLAG_BUILT;
            }
        }
        // Linking needs a pass of its own, because a chunk can only be linked to neighbours that
        // already exist.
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
            // Triangulate is handed the same lists it is being driven from and may add to them.
            // Hence the index and the Count() read again on each step, which also reach entries
            // added on the way.
            for (uint32_t i = 0; i < tris->Count(); ++i) {
                TrnChunk* c = (*tris)[i];
                // A chunk can be listed more than once; the flag tells whether its triangulation
                // is still owed.
                if (!c->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                    continue;
                c->Triangulate(grid, tris, stitches);
                c->RequestNeighbourSplits(stitches);
            }
            tris->Clear();
            for (uint32_t i = 0; i < stitches->Count(); ++i) {
                // Copied out of the array, since SendSplits receives that array to add further
                // jobs and growth could move its elements.
                TrnStitchJob job = (*stitches)[i];
                TrnChunk* sender = Get(job.x, job.y);
                TrnChunk* receiver = sender->neighbours[job.direction];
                // A job must name a direction that has a chunk; the outer edge of the terrain has
                // nobody to send to.
                ASSERT_TRUE(receiver);
                TrnChunk::SendSplits(sender, grid, receiver, job.direction, stitches);
            }
            stitches->Clear();
        }
        for (uint32_t cy = 0; cy < 2; ++cy) {
            for (uint32_t cx = 0; cx < 3; ++cx) {
                TrnChunk* c = Get(cx, cy);
                // The list from an earlier run is released before Model makes a new one. The flag
                // is set on all chunks, including those the camera change left alone, so that
                // CheckMesh finds a current list on each.
                MemFree(c->pendingIndices);
                c->pendingIndices = nullptr;
                c->flags |= CHUNK_FLAG_AWAITING_MODELING;
                c->Model();
            }
        }
    }
};

// The pending index lists: indices within their vertex count, which is the largest plus one.
void CheckMesh(TriFixture& f, uint32_t* totalTriangles) {
    std::vector<Triangles> chunks;
    *totalTriangles = 0;
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 3; ++cx) {
            TrnChunk* c = f.Get(cx, cy);
            Triangles t;
            uint32_t largest = 0;
            for (uint32_t i = 0; i < c->pendingIndexCount; ++i) {
                uint32_t v = c->pendingIndices[i];
                // Must come before the table lookup below, which v indexes. A failure returns from
                // this helper only, so the calling test has to ask HasFatalFailure itself.
                ASSERT_LT(v, TRN_VERTEX_COUNT);
                largest = v > largest ? v : largest;
                // Adds the chunk's place to the vertex's place within it. A vertex on a shared
                // border thus gets the same coordinates from both chunks: x = 32 in chunk 0 and x
                // = 0 in chunk 1 are both column 32.
                t.push_back({int(32 * cx + g_trnTables.vertices[v].x), int(32 * cy + g_trnTables.vertices[v].y)});
            }
            EXPECT_EQ(c->pendingVertexCount, largest + 1);
            *totalTriangles += c->pendingIndexCount / 3;
            chunks.push_back(std::move(t));
        }
    }
    CheckCover(chunks);
}

// The cameras range from just above the middle of the terrain, (4608, 3072), to far outside it and
// high overhead, so that neighbouring chunks settle at different levels.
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
        // Two triangles per chunk is the coarsest mesh, 12 in all. More than that shows that
        // splitting took place and the border check had something to test.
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
    // The chunk was already selected with the far camera, so the flag is followed by a second
    // selection that adds to the same list. Its neighbours stay coarse, which gives the steepest
    // step in detail across a border.
    f.Get(1, 0)->flags |= CHUNK_FLAG_FULL_DETAIL;
    f.Get(1, 0)->SelectLod({0, 0, 0}, &tris);
    f.Settle(&tris, &stitches);
    uint32_t triangles;
    CheckMesh(f, &triangles);
    // 32 x 32 cells of two triangles each make 2048 triangles, or 6144 indices.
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
    // The triangles (1, 2, 0) and (3, 0, 2) share the diagonal between vertices 0 and 2. They run
    // along it in opposite directions, so both have the same winding.
    const uint16_t want[] = {1, 2, 0, 3, 0, 2};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(c->pendingIndices[i], want[i]);
}

// A device on the recording back end.
class TrnChunkDraw : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        // Fixes the time the device sees, so that a run does not depend on the machine's clock.
        // TearDown returns to the system clock for later tests.
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x200 | 0x8000 | 0x80000 | 0x400000 | 0x800000);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 640);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 480);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x4000000);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        GrDeviceSetCurrent(m_device);
    }
    void TearDown() override {
        // Undone in reverse: the device goes first, while the graphics state it was made under is
        // still up, and the base class last.
        HandleClose(m_device);
        IGrTransformReset();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    CGrDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
};

// Chunks of random heights installed as the update installs them (normal vertices, then
// the pending index list with its vertex count) and drawn: what the back end reads of
// each drawn geoset covers its chunk without T-junctions, and its vertex range is the
// largest index plus one.
TEST_F(TrnChunkDraw, BackEndReadsConformingChunks) {
    const Coord3f cameras[] = {{700, 5200, -900}, {4608, 100, -300}, {8900, 3000, -5000}};
    for (uint32_t seed = 0; seed < 3; ++seed) {
        TriFixture f(20 + seed, 2500);
        f.Run(cameras[seed]);
        const Rect2f rect = f.terrain->rect;
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 100000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {rect.x0 + 4608, rect.y1 - 3072, -40000},
                          {rect.x0 + 4608, rect.y1 - 3072, 0}, {0, 1, 0});
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        HGrMaterial material = GrMaterialCreateColor(0xFFFFFFFF);
        std::vector<HGrModel> models;
        for (uint32_t cy = 0; cy < 2; ++cy) {
            for (uint32_t cx = 0; cx < 3; ++cx) {
                TrnChunk* c = f.Get(cx, cy);
                // The vertices go to one buffer in the terrain's update state, used for all six
                // chunks in turn, so each geoset is made straight after its chunk's build.
                TrnBuildVertices(&f.terrain->update, f.terrain, {cx, cy});
                HGrGeoset geoset = GrGeosetCreate(TRN_VERTEX_COUNT, TRN_FVF_NORMAL_DETAIL,
                                                  f.terrain->update.vertices.Ptr(), 0, nullptr, 0);
                GrGeosetSetIndices(geoset, c->pendingIndexCount, c->pendingIndices, c->pendingVertexCount, 0);
                HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
                // Only this handle is given up; the model still draws the geoset further down.
                HandleClose(geoset);
                GrModelSetWorldTransform(model, 0);
                GrModelSetFrustum(model);
                models.push_back(model);
            }
        }
        // Drops what was recorded so far, so the packets read below belong to this seed's frame
        // alone.
        m_recorder.Clear();
        GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), 0);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        // A set, so a geoset drawn in several packets counts once. The camera looks straight down
        // on the middle of the terrain, and all six chunks must turn up.
        std::set<uint32_t> drawn;
        for (const GrDdiRecordedPacket& batch : m_recorder.PacketsOf(DDI_DRAW_BATCH))
            for (const GrTestPacket& p : GrTestPackets(batch.bytes))
                if (p.type == DDI_DRAW_GEOSET)
                    drawn.insert(reinterpret_cast<const DdiDraw*>(p.data)->geometryId);
        ASSERT_EQ(drawn.size(), 6u) << seed;
        std::vector<Triangles> chunks;
        for (uint32_t id : drawn) {
            uint32_t indexCount, range, vertexCount, fvf;
            const uint16_t* indices;
            const void* vertices;
            // Read back by id while the models are still open; their handles are closed only after
            // the check.
            DdiGeosetGetIndices(id, &indexCount, &indices, &range);
            DdiGeosetGetVertices(id, &vertexCount, &vertices, &fvf);
            EXPECT_EQ(fvf, TRN_FVF_NORMAL_DETAIL);
            EXPECT_EQ(vertexCount, TRN_VERTEX_COUNT);
            const auto* v = static_cast<const TrnVertex*>(vertices);
            uint32_t largest = 0;
            Triangles t;
            for (uint32_t i = 0; i < indexCount; ++i) {
                uint32_t k = indices[i];
                largest = k > largest ? k : largest;
                // Turns world positions back into the grid CheckCover works on, with rows counted
                // downwards from y1. At 3072 units per 32 cells, a vertex 3072 to the right of x0
                // is column 32. Rounding absorbs the floating-point error, so equal border
                // vertices compare equal as integers.
                t.push_back({int(std::lround((v[k].position.x - rect.x0) / XY_DIST)),
                             int(std::lround((rect.y1 - v[k].position.y) / XY_DIST))});
            }
            EXPECT_EQ(range, largest + 1);
            chunks.push_back(std::move(t));
        }
        CheckCover(chunks);
        for (HGrModel model : models)
            HandleClose(model);
        HandleClose(material);
        // A fatal failure inside Settle or another helper leaves only that helper, so the loop
        // stops here instead of going on to the next seed.
        if (HasFatalFailure())
            return;
    }
}

} // namespace
