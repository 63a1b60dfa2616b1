#include "Engine/Map/Terrain/TrnLod.h"

#include "../../Gr/GrTestFixture.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTexShader.h"
#include "TrnTestMesh.h"
#include "mapgen/MapGenTerrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

// ---- Task queue ----

struct Step {
    uint32_t type, key;
    bool operator==(const Step& o) const { return type == o.type && key == o.key; }
};

// Works the queue to its end, each record finishing as it is handed out.
std::vector<Step> Drain(TrnTaskQueue* q) {
    std::vector<Step> order;
    while (q->Count()) {
        uint32_t key = q->CurrentKey();
        uint32_t type = q->ActiveTask();
        EXPECT_NE(type, TASK_NONE);
        if (type == TASK_NONE)
            break;
        EXPECT_EQ(q->Head(type)->key, key);
        order.push_back({type, key});
        q->RemoveHead(type);
    }
    return order;
}

TEST(TrnTaskQueue, OldestKeyFirstThenTypeOrder) {
    struct Case {
        const char* name;
        std::vector<Step> added; // type, key; Decimate added with AddDecimate
        std::vector<Step> want;
    } cases[] = {
        {"light of an older key first",
         {{TASK_BUILD, 7}, {TASK_DECIMATE, 7}, {TASK_TEXTURE, 7}, {TASK_LIGHT, 6}},
         {{TASK_LIGHT, 6}, {TASK_BUILD, 7}, {TASK_DECIMATE, 7}, {TASK_TEXTURE, 7}}},
        {"a type is left at a newer key",
         {{TASK_BUILD, 3}, {TASK_BUILD, 3}, {TASK_BUILD, 5}, {TASK_TEXTURE, 3}},
         {{TASK_BUILD, 3}, {TASK_BUILD, 3}, {TASK_TEXTURE, 3}, {TASK_BUILD, 5}}},
        {"every type of one key in order",
         {{TASK_TEXTURE, 1}, {TASK_LIGHT, 1}, {TASK_DECIMATE, 1}, {TASK_PREDECIMATE, 1}, {TASK_BUILD, 1}},
         {{TASK_BUILD, 1}, {TASK_PREDECIMATE, 1}, {TASK_DECIMATE, 1}, {TASK_LIGHT, 1}, {TASK_TEXTURE, 1}}},
        {"keys compare unsigned",
         {{TASK_BUILD, 0x80000000u}, {TASK_TEXTURE, 2}},
         {{TASK_TEXTURE, 2}, {TASK_BUILD, 0x80000000u}}},
    };
    for (const Case& c : cases) {
        TrnTaskQueue q;
        for (const Step& s : c.added) {
            if (s.type == TASK_DECIMATE)
                q.AddDecimate(s.type, s.key);
            else
                q.Add(s.type, s.key, {1, 2});
        }
        EXPECT_EQ(q.Count(), c.added.size());
        std::vector<Step> order = Drain(&q);
        ASSERT_EQ(order.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(order[i].type, c.want[i].type) << c.name << " " << i;
            EXPECT_EQ(order[i].key, c.want[i].key) << c.name << " " << i;
        }
        EXPECT_EQ(q.CurrentKey(), 0u) << c.name;
        EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_NONE)) << c.name;
    }
}

TEST(TrnTaskQueue, RecordsStartAtPhaseZeroAndRemoveByChunk) {
    TrnTaskQueue q;
    EXPECT_EQ(q.CurrentKey(), 0u);
    q.Add(TASK_BUILD, 4, {3, 9});
    q.Add(TASK_PREDECIMATE, 4, {3, 9});
    q.Add(TASK_PREDECIMATE, 4, {5, 9});
    q.Add(TASK_PREDECIMATE, 4, {3, 9});
    q.Add(TASK_TEXTURE, 4, {3, 9});
    q.AddDecimate(TASK_DECIMATE, 4);
    auto* build = static_cast<ITerrain::BuildTask*>(q.Head(TASK_BUILD));
    EXPECT_EQ(build->x, 3u);
    EXPECT_EQ(build->y, 9u);
    EXPECT_EQ(build->phase, 0u);
    auto* texture = static_cast<ITerrain::TextureTask*>(q.Head(TASK_TEXTURE));
    EXPECT_EQ(texture->phase, 0u);
    EXPECT_EQ(texture->cursor, 0u);
    EXPECT_EQ(static_cast<ITerrain::DecimateTask*>(q.Head(TASK_DECIMATE))->phase, 0u);
    EXPECT_EQ(q.CurrentKey(), 4u);
    EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_BUILD));
    // Another type's records of a chunk go; the active type stays.
    q.RemoveChunk(TASK_PREDECIMATE, {3, 9});
    EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_BUILD));
    EXPECT_EQ(q.Count(TASK_PREDECIMATE), 1u);
    EXPECT_EQ(static_cast<ITerrain::PredecimateTask*>(q.Head(TASK_PREDECIMATE))->x, 5u);
    EXPECT_EQ(q.Count(), 4u);
    // The active type's last record of the key goes: the next type of the same key.
    q.RemoveChunk(TASK_BUILD, {3, 9});
    EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_PREDECIMATE));
    // A Build of the same key queued meanwhile waits until the key's later types ran.
    q.Add(TASK_BUILD, 4, {7, 7});
    q.RemoveHead(TASK_PREDECIMATE);
    EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_DECIMATE));
    // Removing from an empty queue changes nothing.
    q.RemoveHead(TASK_LIGHT);
    EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_DECIMATE));
    q.RemoveHead(TASK_DECIMATE);
    EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_TEXTURE));
    q.RemoveHead(TASK_TEXTURE);
    EXPECT_EQ(q.ActiveTask(), uint32_t(TASK_BUILD));
    EXPECT_EQ(q.CurrentKey(), 4u);
    q.RemoveHead(TASK_BUILD);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.CurrentKey(), 0u);
    // Records are reused after removal; Destroy frees what is left.
    for (uint32_t i = 0; i < 100; ++i)
        q.Add(TASK_LIGHT, i, {i, i});
    q.Destroy();
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Head(TASK_LIGHT), nullptr);
}

TEST(TrnTaskQueueDeathTest, WrongTypes) {
    EXPECT_DEATH(
        {
            TrnTaskQueue q;
            q.Add(TASK_DECIMATE, 1, {0, 0});
        },
        HasSubstr("No valid case for switch variable 'taskType'"));
    EXPECT_DEATH(
        {
            TrnTaskQueue q;
            q.AddDecimate(TASK_BUILD, 1);
        },
        HasSubstr("taskType == TASK_DECIMATE"));
}

// ---- Preferences ----

TEST(TrnPrefs, StartValuesAndRange) {
    EXPECT_EQ(TrnGetPref(1), 1);
    EXPECT_EQ(TrnGetPref(2), 2);
    TrnSetPref(0, 3);
    TrnSetPref(3, 3);
    EXPECT_EQ(TrnGetPref(1), 1);
    EXPECT_EQ(TrnGetPref(2), 2);
    TrnSetPref(1, 3);
    TrnSetPref(2, 4);
    EXPECT_EQ(TrnGetPref(1), 3);
    EXPECT_EQ(TrnGetPref(2), 4);
    TrnSetPref(1, 1);
    TrnSetPref(2, 2);
}

TEST(TrnPrefsDeathTest, OutOfRange) {
    EXPECT_DEATH(TrnSetPref(2, 5), HasSubstr("s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM"));
    EXPECT_DEATH(TrnSetPref(1, 4), HasSubstr("s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM"));
    EXPECT_DEATH(TrnGetPref(3), HasSubstr("No valid case for switch variable '\"Invalid pref\"'"));
    TrnTerrain* terrain = TrnCreate({0, 0, 3072, 3072}, 0);
    EXPECT_DEATH(TrnSetBudget(terrain, 3), HasSubstr("budget < MAP_TERRAIN_BUDGETS"));
    TrnDestroy(terrain);
}

// The current device on the recording back end: the texturing's last phase reads its caps.
HGrDevice TrnTestDevice() {
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x200 | 0x8000 | 0x80000 | 0x400000 | 0x800000);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 640);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 480);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x4000000);
    GrDeviceFlush(device);
    GrDeviceEndFrame(device);
    GrDeviceSetCurrent(device);
    return device;
}

// ---- Camera and active rectangle (no chunk is built here) ----

// Runs and the destroy's flush texture chunks, on a device.
class TrnCameraRect : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        m_device = TrnTestDevice();
    }
    void TearDown() override {
        HandleClose(m_device);
        IGrTransformReset();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    CGrDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
};

struct CameraFixture {
    TrnTerrain* terrain;
    explicit CameraFixture(uint32_t chunks) { terrain = TrnCreate({0, 0, 3072.0f * chunks, 3072.0f * chunks}, 0); }
    ~CameraFixture() { TrnDestroy(terrain); }
    // The camera over the point (cx, cy) in chunk units from the top-left corner.
    void Camera(float cx, float cy, bool run = false) {
        const Rect2f& r = terrain->rect;
        TrnUpdate::SetCamera(terrain, {r.x0 + cx * 3072, r.y1 - cy * 3072, -500}, run);
    }
    const TrnChunkRect& Active() const { return terrain->update.active; }
    uint32_t ChunkCount() const {
        uint32_t n = 0;
        for (TrnChunk* c : terrain->chunkMgr.m_chunks)
            n += c != nullptr;
        return n;
    }
};

TEST_F(TrnCameraRect, ActiveRectangleFollowsTheCamera) {
    struct Case {
        uint32_t grid, viewDistance, scale;
        float cx, cy;
        TrnChunkRect want;
    } cases[] = {
        {32, 8, 1, 0.5f, 0.5f, {0, 0, 9, 9}},      // clipped at the corner
        {32, 8, 1, 16.2f, 16.7f, {8, 8, 25, 25}},  // 17 x 17
        {32, 8, 2, 16.2f, 16.7f, {4, 4, 29, 29}},  // min(16, 12)
        {32, 3, 1, 31.9f, 31.9f, {28, 28, 32, 32}},
        {32, 12, 1, 16.5f, 16.5f, {4, 4, 29, 29}},
        {32, 13, 1, 16.5f, 16.5f, {4, 4, 29, 29}},
        {32, 8, 1, -3.0f, 2.0f, {0, 0, 6, 11}},    // left of the terrain
        {32, 8, 1, 60.0f, 2.0f, {32, 0, 32, 11}},  // far right: empty
    };
    for (const Case& c : cases) {
        CameraFixture f(c.grid);
        f.terrain->update.viewDistance = c.viewDistance;
        TrnSetViewScale(c.scale);
        f.Camera(c.cx, c.cy);
        const TrnChunkRect& a = f.Active();
        EXPECT_EQ(a.x0, c.want.x0) << c.cx << "," << c.cy;
        EXPECT_EQ(a.y0, c.want.y0) << c.cx << "," << c.cy;
        EXPECT_EQ(a.x1, c.want.x1) << c.cx << "," << c.cy;
        EXPECT_EQ(a.y1, c.want.y1) << c.cx << "," << c.cy;
        uint32_t area = a.x1 > a.x0 ? (a.x1 - a.x0) * (a.y1 - a.y0) : 0;
        EXPECT_EQ(f.ChunkCount(), area);
        // Build, Predecimate and Texture per chunk, one Decimate.
        EXPECT_EQ(f.terrain->taskQueue.Count(), area ? 3 * area + 1 : 0);
    }
    TrnSetViewScale(0);
    EXPECT_EQ(TrnGetViewScale(), 1u);
}

TEST_F(TrnCameraRect, HalfChunksGenerationsAndUrgency) {
    CameraFixture f(16);
    TrnUpdate& u = f.terrain->update;
    EXPECT_EQ(u.urgency, 3u);
    EXPECT_EQ(u.viewDistance, 8u);
    const uint32_t g0 = u.generation; // the creation's preferences may have taken one
    f.Camera(4.1f, 4.1f);
    EXPECT_EQ(u.urgency, 5000u); // from (-50000, 50000)
    EXPECT_EQ(u.generation, g0 + 1);
    EXPECT_EQ(u.cameraChunk[0], 4);
    EXPECT_EQ(u.cameraHalf[1], 8);
    EXPECT_EQ(u.flags & TRN_UPDATE_SKIPPED_RUN, uint32_t(TRN_UPDATE_SKIPPED_RUN));
    u.flags &= ~TRN_UPDATE_RESELECT;
    // Inside the half-chunk: only the position changes; the skipped run keeps the urgency.
    f.Camera(4.3f, 4.4f, true);
    EXPECT_EQ(u.generation, g0 + 1);
    EXPECT_EQ(u.flags & TRN_UPDATE_RESELECT, 0u);
    EXPECT_EQ(u.camera.x, f.terrain->rect.x0 + 4.3f * 3072);
    EXPECT_EQ(u.urgency, 5000u);
    EXPECT_EQ(u.flags & TRN_UPDATE_SKIPPED_RUN, 0u);
    f.Camera(4.35f, 4.4f, true);
    EXPECT_EQ(u.urgency, 3u);
    // Across a half-chunk line in the same chunk: a new generation and a reselection,
    // the active rectangle stays.
    uint32_t chunks = f.ChunkCount();
    f.Camera(4.6f, 4.4f, true);
    EXPECT_EQ(u.generation, g0 + 2);
    EXPECT_EQ(u.flags & TRN_UPDATE_RESELECT, uint32_t(TRN_UPDATE_RESELECT));
    EXPECT_EQ(f.ChunkCount(), chunks);
    // A jump: 1,536 units across in x and y is not more than 1,536 away; one unit more is.
    const Coord3f p = u.camera;
    TrnUpdate::SetCamera(f.terrain, {p.x + 1086.0f, p.y + 1086.0f, p.z}, true);
    EXPECT_EQ(u.urgency, 3u); // 1086^2 * 2 < 1536^2
    TrnUpdate::SetCamera(f.terrain, {p.x + 1086.0f + 1536.0f, p.y + 1086.0f, p.z}, true);
    EXPECT_EQ(u.urgency, 3u); // 1536 exactly
    TrnUpdate::SetCamera(f.terrain, {p.x + 1086.0f + 3073.0f, p.y + 1086.0f, p.z}, true);
    EXPECT_EQ(u.urgency, 5000u);
    // Moving one chunk releases a column and queues one.
    f.Camera(4.6f, 4.4f, true);
    uint32_t before = f.ChunkCount();
    f.Camera(5.6f, 4.4f, true);
    EXPECT_EQ(f.Active().x0, 0u);
    EXPECT_EQ(f.Active().x1, 14u);
    EXPECT_EQ(f.ChunkCount(), before + 13);
    f.Camera(14.9f, 4.4f, true);
    EXPECT_EQ(f.Active().x0, 6u);
    EXPECT_EQ(f.Active().x1, 16u);
    EXPECT_EQ(f.ChunkCount(), 10u * 13u);
    // The queue holds only tasks of chunks that are still there.
    for (uint32_t type : {TASK_BUILD, TASK_PREDECIMATE, TASK_TEXTURE}) {
        for (ITerrain::Task* t = f.terrain->taskQueue.Head(type); t; t = t->link.Next()) {
            const uint32_t* xy = type == TASK_BUILD         ? &static_cast<ITerrain::BuildTask*>(t)->x
                               : type == TASK_PREDECIMATE   ? &static_cast<ITerrain::PredecimateTask*>(t)->x
                                                            : &static_cast<ITerrain::TextureTask*>(t)->x;
            EXPECT_NE(f.terrain->chunkMgr.Get({xy[0], xy[1]}), nullptr);
        }
    }
    EXPECT_EQ(f.terrain->taskQueue.Count(TASK_BUILD), 10u * 13u);
}

// The charges of one chunk's Texture task, phase by phase: shadow, light (level 0 in two
// halves), light encode, then the high-detail material, or the bake rows of each tile
// level, the baked texture's levels and the normal material.
std::vector<uint32_t> TrnTexCosts(bool high, uint32_t level) {
    std::vector<uint32_t> want = {300};
    const uint32_t light[4] = {1000, 1000, 210, 125}, encode[4] = {1000, 601, 151, 38};
    want.insert(want.end(), level == 0 ? 2 : 1, light[level]);
    want.push_back(encode[level]);
    if (high) {
        want.push_back(500);
        return want;
    }
    const uint32_t steps[4] = {32, 8, 2, 1}, finish[4] = {1000, 900, 90, 50};
    for (uint32_t b = level; b < 4; ++b)
        want.insert(want.end(), steps[b], 1000);
    want.push_back(265);
    want.push_back(finish[level]);
    return want;
}

// ---- The update on the recording back end ----

class TrnUpdateRun : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        m_device = TrnTestDevice();
        MapVisWindowFillVisible();
        TrnUpdateTestLogCharges(&m_charges);
    }
    void TearDown() override {
        TrnUpdateTestLogCharges(nullptr);
        if (m_terrain)
            TrnDestroy(m_terrain);
        HandleClose(m_device);
        IGrTransformReset();
        TimeUseSystemClock();
        GrTest::TearDown();
    }

    // Rolling hills with seeded noise over a grid of chunks.
    void MakeTerrain(uint32_t chunksX, uint32_t chunksY, uint32_t seed, float roughness = 1200) {
        m_terrain = TrnCreate({0, 0, 3072.0f * chunksX, 3072.0f * chunksY}, 0);
        uint32_t state = seed * 2654435761u + 7;
        for (uint32_t y = 0; y <= 32 * chunksY; ++y) {
            for (uint32_t x = 0; x <= 32 * chunksX; ++x) {
                state = state * 1664525u + 1013904223u;
                float noise = float(state >> 20) / 4096.0f;
                m_terrain->mapMgr.heights.At(x, y) =
                    -900.0f * std::sin(float(x) * 0.07f + float(seed)) * std::cos(float(y) * 0.05f) - roughness * noise;
            }
        }
    }
    Coord3f At(float cx, float cy, float height = -2000) const {
        const Rect2f& r = m_terrain->rect;
        return {r.x0 + cx * 3072, r.y1 - cy * 3072, height};
    }
    void Frame(const Coord3f& camera) { TrnUpdateCamera(m_terrain, camera, camera, true); }
    // Frames at one camera until no work waits; the number of frames.
    uint32_t Settle(const Coord3f& camera, uint32_t limit = 2000) {
        uint32_t frames = 0;
        do {
            Frame(camera);
            ++frames;
        } while (m_terrain->taskQueue.Count() && frames < limit);
        EXPECT_LT(frames, limit);
        return frames;
    }
    // Every run spent no more than its allowance.
    void CheckCharges() {
        int64_t allowance = -1, spent = 0;
        for (const TrnCharge& c : m_charges) {
            if (c.step == TRN_STEP_RUN) {
                allowance = c.left;
                spent = 0;
                continue;
            }
            ASSERT_GE(allowance, 0);
            spent += c.cost;
            ASSERT_LE(spent, allowance);
            ASSERT_EQ(c.left, allowance - spent);
        }
    }
    // Every chunk of the active rectangle drawn from its installed model, and what the
    // back end reads of them.
    void CheckInstalled() {
        const TrnChunkRect a = m_terrain->update.active;
        ASSERT_LT(a.x0, a.x1);
        std::vector<HGrModel> models;
        for (uint32_t y = a.y0; y < a.y1; ++y) {
            for (uint32_t x = a.x0; x < a.x1; ++x) {
                TrnChunk* c = m_terrain->chunkMgr.Get({x, y});
                ASSERT_TRUE(c) << x << "," << y;
                EXPECT_TRUE(c->ChunkIsBuilt());
                EXPECT_TRUE(c->model) << x << "," << y;
                EXPECT_FALSE(c->pendingGeoset) << x << "," << y;
                EXPECT_FALSE(c->pendingMaterial) << x << "," << y;
                EXPECT_FALSE(c->pendingIndices) << x << "," << y;
                EXPECT_EQ(c->flags & (CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_FIRST_TRIANGULATION |
                                      CHUNK_FLAG_UPGRADE_PENDING | CHUNK_FLAG_BUILDING | CHUNK_FLAG_TEXTURING),
                          0u)
                    << x << "," << y;
                EXPECT_EQ(c->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL), c->FlagTest(CHUNK_FLAG_HIGH_DETAIL));
            }
        }
        if (HasFailure())
            return;
        TArray<HGrModel> list;
        TrnCollectModels(m_terrain, 0, &list);
        ASSERT_EQ(list.Count(), (a.x1 - a.x0) * (a.y1 - a.y0));
        const Rect2f rect = m_terrain->rect;
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        Coord3f centre = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, {centre.x, centre.y, -400000}, centre, {0, 1, 0});
        for (HGrModel m : list)
            GrModelSetFrustum(m);
        m_recorder.Clear();
        GrDeviceRenderModels(m_device, list.Count(), list.Ptr(), 0);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        std::set<uint32_t> drawn;
        for (const GrDdiRecordedPacket& batch : m_recorder.PacketsOf(DDI_DRAW_BATCH))
            for (const GrTestPacket& p : GrTestPackets(batch.bytes))
                if (p.type == DDI_DRAW_GEOSET)
                    drawn.insert(reinterpret_cast<const DdiDraw*>(p.data)->geometryId);
        ASSERT_EQ(drawn.size(), list.Count());
        std::vector<Triangles> chunks;
        for (uint32_t id : drawn) {
            uint32_t indexCount, range, vertexCount, fvf;
            const uint16_t* indices;
            const void* vertices;
            DdiGeosetGetIndices(id, &indexCount, &indices, &range);
            DdiGeosetGetVertices(id, &vertexCount, &vertices, &fvf);
            ASSERT_TRUE(fvf == TRN_FVF_NORMAL_DETAIL || fvf == TRN_FVF_HIGH_DETAIL);
            uint32_t stride = GrFvfGetLayout(fvf).size;
            Triangles t;
            for (uint32_t i = 0; i < indexCount; ++i) {
                ASSERT_LT(indices[i], vertexCount);
                const auto* pos = reinterpret_cast<const Coord3f*>(static_cast<const uint8_t*>(vertices) +
                                                                   size_t(stride) * indices[i]);
                t.push_back({int(std::lround((pos->x - rect.x0) / XY_DIST)),
                             int(std::lround((rect.y1 - pos->y) / XY_DIST))});
            }
            chunks.push_back(std::move(t));
        }
        CheckCover(chunks);
    }

    CGrDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    TrnTerrain* m_terrain = nullptr;
    TArray<TrnCharge> m_charges;
};

// A camera path over hills: every frame within its allowance, and at every stop each
// active chunk installed, conforming with its neighbours.
TEST_F(TrnUpdateRun, ScriptedPathsEndInstalledWithoutTJunctions) {
    struct Path {
        uint32_t seed, budget;
        std::vector<Coord3f> stops; // chunk units and height
    } paths[] = {
        {1, 0, {{5.5f, 5.5f, -3000}, {6.2f, 5.4f, -1500}, {8.7f, 7.1f, -800}, {8.9f, 7.9f, -200}}},
        {2, 1, {{1.2f, 9.7f, -5000}, {3.4f, 8.1f, -900}, {10.8f, 1.1f, -2500}}},
        {3, 0, {{9.9f, 9.9f, -400}, {9.2f, 9.5f, -400}, {0.1f, 0.1f, -9000}}},
    };
    for (const Path& p : paths) {
        MakeTerrain(11, 11, p.seed);
        TrnSetBudget(m_terrain, p.budget);
        for (const Coord3f& s : p.stops) {
            // Glide to the stop over a few frames, then let the work finish.
            Coord3f from = m_terrain->update.camera;
            bool first = from.x < m_terrain->rect.x0;
            Coord3f to = At(s.x, s.y, s.z);
            for (uint32_t i = 1; i <= 6 && !first; ++i) {
                float t = float(i) / 6;
                Frame({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, to.z});
            }
            Settle(to);
            CheckCharges();
            CheckInstalled();
            if (HasFatalFailure())
                return;
        }
        TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
}

TEST_F(TrnUpdateRun, StepCostsAndAllowances) {
    MakeTerrain(3, 3, 4, 10);
    const Coord3f camera = At(0.2f, 0.2f, -300);
    m_charges.Clear();
    Frame(camera);
    // The jump from the start position: 5,000 x 1000 units, enough for everything.
    ASSERT_GE(m_charges.Count(), 1u);
    EXPECT_EQ(m_charges[0].step, uint32_t(TRN_STEP_RUN));
    EXPECT_EQ(m_charges[0].left, 5000000);
    EXPECT_EQ(m_terrain->taskQueue.Count(), 0u);
    EXPECT_EQ(m_terrain->update.urgency, 3u); // straight back after the one update
    // Within 3,072 units of the camera chunks are high-detail (quality 2).
    auto high = [&](const TrnCharge& c) { return m_terrain->chunkMgr.Get({c.x, c.y})->FlagTest(CHUNK_FLAG_HIGH_DETAIL); };
    uint32_t highCount = 0;
    std::map<uint32_t, uint32_t> count;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> lastTri, lastModel;
    for (const TrnCharge& c : m_charges) {
        ++count[c.step];
        switch (c.step) {
        case TRN_STEP_BUILD: // fresh chunks: not high-detail before they are built
            EXPECT_EQ(c.cost, 120u);
            break;
        case TRN_STEP_GEOSET: // dirty geometry
            EXPECT_EQ(c.cost, high(c) ? 1000u : 970u);
            highCount += high(c);
            break;
        case TRN_STEP_PREDECIMATE:
            EXPECT_EQ(c.cost, 45u);
            break;
        case TRN_STEP_STITCH:
            EXPECT_EQ(c.cost, 5u);
            break;
        case TRN_STEP_TRIANGULATE:
            lastTri[{c.x, c.y}] = c.cost;
            break;
        case TRN_STEP_MODEL:
            lastModel[{c.x, c.y}] = c.cost;
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(highCount, 4u);
    EXPECT_EQ(count[TRN_STEP_BUILD], 9u);
    EXPECT_EQ(count[TRN_STEP_GEOSET], 9u);
    EXPECT_EQ(count[TRN_STEP_PREDECIMATE], 9u);
    EXPECT_GT(count[TRN_STEP_STITCH], 0u);
    // Triangulation and modelling by the chunk's leaf count (the last charge per chunk).
    ASSERT_EQ(lastTri.size(), 9u);
    ASSERT_EQ(lastModel.size(), 9u);
    bool capped = false, under = false;
    for (auto& [xy, cost] : lastTri) {
        uint32_t leaves = m_terrain->chunkMgr.Get({xy.first, xy.second})->treeA.leafCount;
        uint32_t want = (leaves * 1433 + 204800) >> 10;
        EXPECT_EQ(cost, want < 1000 ? want : 1000u) << leaves;
        EXPECT_EQ(lastModel[xy], leaves + 100 < 1000 ? leaves + 100 : 1000u) << leaves;
        capped = capped || want > 1000;
        under = under || want < 1000;
    }
    EXPECT_TRUE(capped);
    EXPECT_TRUE(under);
    // Texturing, chunk by chunk in phase order.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> texCosts;
    for (const TrnCharge& c : m_charges)
        if (c.step == TRN_STEP_TEXTURE)
            texCosts[{c.x, c.y}].push_back(c.cost);
    ASSERT_EQ(texCosts.size(), 9u);
    std::set<uint32_t> forms;
    for (auto& [xy, costs] : texCosts) {
        const TrnChunk* chunk = m_terrain->chunkMgr.Get({xy.first, xy.second});
        const bool isHigh = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL);
        const uint32_t level = uint32_t(chunk->buildTexLevel);
        ASSERT_LT(level, 4u);
        forms.insert(isHigh ? 4 : level);
        const std::vector<uint32_t> want = TrnTexCosts(isHigh, level);
        EXPECT_EQ(costs, want) << xy.first << "," << xy.second << " level " << level;
    }
    EXPECT_TRUE(forms.count(4)) << "no high-detail chunk";
    EXPECT_GE(forms.size(), 2u) << "no normal-detail chunk";
    CheckInstalled();

    // Urgency decays to 3: the start budget level gives 3,000 units. Clean geometry now,
    // and the high-detail chunks pay 1,000 to fill.
    m_charges.Clear();
    TrnUpdate::Invalidate(m_terrain, {0, 0, 3, 3}, 2);
    Frame(camera);
    EXPECT_EQ(m_charges[0].left, 3000);
    uint32_t frames = 1 + Settle(camera);
    EXPECT_GT(frames, 4u);
    count.clear();
    for (const TrnCharge& c : m_charges) {
        ++count[c.step];
        if (c.step == TRN_STEP_LIGHT) {
            EXPECT_EQ(c.cost, 1000u);
        }
        if (c.step == TRN_STEP_BUILD) {
            EXPECT_EQ(c.cost, high(c) ? 1000u : 120u);
        }
        if (c.step == TRN_STEP_GEOSET) {
            EXPECT_EQ(c.cost, high(c) ? 130u : 100u);
        }
    }
    EXPECT_EQ(count[TRN_STEP_LIGHT], 9u);
    EXPECT_EQ(count[TRN_STEP_GEOSET], 9u);
    CheckCharges();
    CheckInstalled();

    // Budget levels (the urgency is 3 here): 3,000 / 5,000 / 5,000,000 times 1000, the
    // last clamped to what 32 bits hold.
    const int32_t want[3] = {3000000, 5000000, INT32_MAX};
    for (uint32_t level = 0; level < 3; ++level) {
        TrnSetBudget(m_terrain, level);
        TrnUpdate::Invalidate(m_terrain, {0, 0, 3, 3}, 1);
        m_charges.Clear();
        Frame(camera);
        EXPECT_EQ(m_charges[0].left, want[level]);
        EXPECT_EQ(m_terrain->taskQueue.Count(), 0u);
    }
    // A skipped run keeps the jump's urgency for the next frame that runs.
    TrnSetBudget(m_terrain, 0);
    TrnUpdate::SetCamera(m_terrain, At(2.5f, 2.5f, -300), false);
    m_charges.Clear();
    Frame(At(2.5f, 2.5f, -300));
    EXPECT_EQ(m_charges[0].left, 5000000);
    Settle(At(2.5f, 2.5f, -300));
    CheckInstalled();
}

TEST_F(TrnUpdateRun, SmallAllowanceSpreadsTheWorkOverFrames) {
    // Quality 1: no high-detail chunk, so no upgrade raises the urgency.
    TrnSetPref(2, 1);
    MakeTerrain(6, 6, 5);
    TrnSetPref(2, 2);
    // Place the camera without running, then take the urgency back to the start level.
    TrnUpdate::SetCamera(m_terrain, At(2.5f, 2.5f, -700), true);
    m_terrain->update.urgency = 3;
    m_charges.Clear();
    uint32_t frames = Settle(At(2.5f, 2.5f, -700));
    // 36 chunks of some 1,200 units each at 3,000 units a frame.
    EXPECT_GT(frames, 12u);
    CheckCharges();
    for (const TrnCharge& c : m_charges) {
        if (c.step == TRN_STEP_RUN) {
            EXPECT_EQ(c.left, 3000);
        }
    }
    CheckInstalled();
}

// A chunk released while its colour levels are half baked gives its scratch levels up:
// the next chunks' light encode and bake start from empty ones.
TEST_F(TrnUpdateRun, ReleasedChunkGivesUpItsTextureLevels) {
    TrnSetPref(2, 1);
    MakeTerrain(30, 1, 8);
    TrnSetPref(2, 2);
    TrnUpdate::SetCamera(m_terrain, At(2.5f, 0.5f, -700), true);
    m_terrain->update.urgency = 3;
    TrnChunk* texturing = nullptr;
    for (uint32_t frame = 0; frame < 2000 && !texturing; ++frame) {
        Frame(At(2.5f, 0.5f, -700));
        for (uint32_t x = 0; x < 11 && !texturing; ++x) {
            TrnChunk* chunk = m_terrain->chunkMgr.Get({x, 0});
            if (chunk && chunk->FlagTest(CHUNK_FLAG_TEXTURING) && m_terrain->tex.loResBuffer)
                texturing = chunk;
        }
    }
    ASSERT_TRUE(texturing);
    ASSERT_TRUE(m_terrain->tex.lightMap);
    TrnUpdate::SetCamera(m_terrain, At(27.5f, 0.5f, -700), false);
    EXPECT_FALSE(m_terrain->tex.lightMap);
    EXPECT_FALSE(m_terrain->tex.loResBuffer);
    Settle(At(27.5f, 0.5f, -700));
    CheckInstalled();
}

TEST_F(TrnUpdateRun, UrgencyNearAnUpgrade) {
    MakeTerrain(6, 5, 6);
    Settle(At(2.5f, 2.5f, -500));
    EXPECT_TRUE(m_terrain->chunkMgr.Get({1, 2})->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
    EXPECT_FALSE(m_terrain->chunkMgr.Get({4, 2})->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
    // Into the next chunk's lower right quadrant: chunk (4, 2) comes within 3,072 units
    // and waits for its high-detail rebuild; the frame after finds it next to the camera.
    TrnUpdate::SetCamera(m_terrain, At(3.6f, 2.6f, -500), false);
    m_terrain->update.urgency = 3;
    m_terrain->update.flags &= ~TRN_UPDATE_SKIPPED_RUN;
    TrnUpdate::Run(m_terrain, 1);
    EXPECT_TRUE(m_terrain->chunkMgr.Get({4, 2})->FlagTest(CHUNK_FLAG_UPGRADE_PENDING));
    m_charges.Clear();
    Frame(At(3.65f, 2.6f, -500));
    EXPECT_EQ(m_terrain->update.flags & TRN_UPDATE_NEAR_UPGRADE, uint32_t(TRN_UPDATE_NEAR_UPGRADE));
    EXPECT_EQ(m_charges[0].left, 10000); // max(3, 10) x 1000 before a budget is set
    EXPECT_EQ(m_terrain->update.urgency, 9u);
    Settle(At(3.65f, 2.6f, -500));
    EXPECT_FALSE(m_terrain->chunkMgr.Get({4, 2})->FlagTest(CHUNK_FLAG_UPGRADE_PENDING));
    EXPECT_TRUE(m_terrain->chunkMgr.Get({4, 2})->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
    EXPECT_FALSE(m_terrain->chunkMgr.Get({1, 2})->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
    Frame(At(3.65f, 2.6f, -500));
    EXPECT_EQ(m_terrain->update.flags & TRN_UPDATE_NEAR_UPGRADE, 0u);
    CheckInstalled();
}

TEST_F(TrnUpdateRun, ReleaseFinishesDecimateFirst) {
    MakeTerrain(24, 24, 7);
    m_terrain->update.viewDistance = 3; // 7 x 7: the teleport leaves no chunk behind
    TrnSetBudget(m_terrain, 0);
    Settle(At(4.5f, 4.5f, -600));
    // New work, run until its Decimate task is half done.
    TrnUpdate::Invalidate(m_terrain, m_terrain->update.active, 1);
    TrnUpdate& u = m_terrain->update;
    uint32_t guard = 0;
    while (!(m_terrain->taskQueue.ActiveTask() == TASK_DECIMATE && u.triangulationCursor) && guard++ < 500)
        TrnUpdate::Run(m_terrain, 1);
    ASSERT_EQ(m_terrain->taskQueue.ActiveTask(), uint32_t(TASK_DECIMATE));
    ASSERT_GT(u.triangulationList.Count(), u.triangulationCursor);
    // A teleport releases every chunk: the Decimate task is completed before.
    TrnUpdate::SetCamera(m_terrain, At(19.5f, 19.5f, -600), false);
    EXPECT_EQ(u.triangulationList.Count(), 0u);
    EXPECT_EQ(u.modelingList.Count(), 0u);
    EXPECT_EQ(u.stitchList.Count(), 0u);
    EXPECT_EQ(u.installList.Count(), 0u);
    EXPECT_EQ(u.geometryCoord.x, 0xFFFFFFFFu);
    Settle(At(19.5f, 19.5f, -600));
    CheckInstalled();
    // A chunk released while its geoset waits for budget loses its Build task.
    TrnUpdate::Invalidate(m_terrain, m_terrain->update.active, 1);
    guard = 0;
    while (!(m_terrain->taskQueue.ActiveTask() == TASK_BUILD &&
             static_cast<ITerrain::BuildTask*>(m_terrain->taskQueue.Head(TASK_BUILD))->phase == 1) &&
           guard++ < 500)
        TrnUpdate::Run(m_terrain, 1);
    auto* head = static_cast<ITerrain::BuildTask*>(m_terrain->taskQueue.Head(TASK_BUILD));
    ASSERT_EQ(head->phase, 1u);
    TrnChunkCoord building = {head->x, head->y};
    EXPECT_TRUE(m_terrain->chunkMgr.Get(building)->FlagTest(CHUNK_FLAG_BUILDING));
    TrnUpdate::ReleaseRect(m_terrain, {building.x, building.y, building.x + 1, building.y + 1});
    EXPECT_EQ(m_terrain->chunkMgr.Get(building), nullptr);
    head = static_cast<ITerrain::BuildTask*>(m_terrain->taskQueue.Head(TASK_BUILD));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->phase, 0u);
    EXPECT_FALSE(head->x == building.x && head->y == building.y);
    // Its neighbours no longer point at it.
    TrnChunk* left = building.x ? m_terrain->chunkMgr.Get({building.x - 1, building.y}) : nullptr;
    if (left) {
        EXPECT_EQ(left->neighbours[1], nullptr);
    }
    // Moving back re-creates it.
    TrnUpdate::QueueRect(m_terrain, {building.x, building.y, building.x + 1, building.y + 1}, 0);
    Settle(At(19.5f, 19.5f, -600));
    CheckInstalled();
}

TEST_F(TrnUpdateRun, DisabledKeepsItsQueue) {
    MakeTerrain(4, 4, 8);
    TrnEnable(m_terrain, 0);
    Frame(At(2, 2, -500));
    uint32_t queued = m_terrain->taskQueue.Count();
    EXPECT_EQ(queued, 3u * 16 + 1);
    Frame(At(2, 2, -500));
    EXPECT_EQ(m_terrain->taskQueue.Count(), queued);
    // The terrain queries work through a disabled update and leave it disabled.
    TrnChunk* chunk = m_terrain->chunkMgr.Get({1, 1});
    TrnUpdate::BuildChunkNow(m_terrain, chunk, 3);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_FIRST_TRIANGULATION));
    EXPECT_EQ(m_terrain->update.flags & TRN_UPDATE_DISABLED, uint32_t(TRN_UPDATE_DISABLED));
    TrnEnable(m_terrain, 1);
    Settle(At(2, 2, -500));
    CheckInstalled();
}

TEST_F(TrnUpdateRun, PreferencesApplyOnlyAChange) {
    MakeTerrain(4, 4, 9);
    Settle(At(2, 2, -500));
    EXPECT_EQ(m_terrain->tex.textureQuality, 2u);
    EXPECT_TRUE(m_terrain->chunkMgr.Get({2, 2})->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
    m_charges.Clear();
    uint32_t generation = m_terrain->update.generation;
    TrnPrefsApply(m_terrain);
    EXPECT_EQ(m_charges.Count(), 0u);
    EXPECT_EQ(m_terrain->update.generation, generation);
    // Quality 1: every active chunk is rebuilt, one flush of 5,000 x 1000 units runs,
    // and the chunk under the camera leaves high detail.
    TrnSetPref(2, 1);
    TrnPrefsApply(m_terrain);
    TrnSetPref(2, 2);
    EXPECT_EQ(m_terrain->tex.textureQuality, 1u);
    ASSERT_GE(m_charges.Count(), 1u);
    EXPECT_EQ(m_charges[0].left, 5000000);
    EXPECT_EQ(std::count_if(m_charges.begin(), m_charges.end(),
                            [](const TrnCharge& c) { return c.step == TRN_STEP_RUN; }),
              1);
    EXPECT_EQ(std::count_if(m_charges.begin(), m_charges.end(),
                            [](const TrnCharge& c) { return c.step == TRN_STEP_BUILD; }),
              16);
    Settle(At(2, 2, -500));
    EXPECT_FALSE(m_terrain->chunkMgr.Get({2, 2})->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
    CheckInstalled();
}

TEST_F(TrnUpdateRun, CollectionFollowsTheLevelFourBits) {
    MakeTerrain(9, 9, 10);
    Settle(At(4.5f, 3.5f, -500));
    auto* rows = const_cast<uint32_t*>(MapVisGetLevel(1, 4, nullptr));
    for (uint32_t r = 0; r < 25; ++r)
        rows[r] = 0;
    // Chunk (6, 1): bit 6 - 4 + 12 of row 1 - 3 + 12, in the reflection's pyramid.
    rows[10] = 1u << 14;
    TArray<HGrModel> list;
    TrnCollectModels(m_terrain, 1, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], m_terrain->chunkMgr.Get({6, 1})->model);
    EXPECT_GE(list.Alloc(), 2u * 81);
    // The main view is untouched: everything visible.
    list.Clear();
    TrnCollectModels(m_terrain, 0, &list);
    EXPECT_EQ(list.Count(), 81u);
    // Edge display: each visible chunk brings its debug model.
    m_terrain->showEdges = 1;
    list.Clear();
    TrnCollectModels(m_terrain, 1, &list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[1], m_terrain->chunkMgr.Get({6, 1})->debugModel);
    m_terrain->showEdges = 0;
    MapVisWindowFillVisible();
}

TEST_F(TrnUpdateRun, OverlayModeTextureTransform) {
    MakeTerrain(4, 2, 11);
    HGrTexture overlay = GrTextureCreateColor(0xFF336699);
    TrnSetOverlayTexture(m_terrain, overlay);
    HandleClose(overlay);
    m_terrain->tex.displayMode = 1;
    Settle(At(1.5f, 0.5f, -500));
    CheckInstalled();
    // Install one chunk again and read what it set.
    TrnChunk* chunk = m_terrain->chunkMgr.Get({3, 1});
    chunk->Install(m_terrain);
    // The scale applies to the chunk's coordinates first, then the chunk's offset.
    const GrMatrix& m = *GrTransformGetMatrix(GR_TRANSFORM_TEXTURE);
    EXPECT_FLOAT_EQ(m.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(m.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(m.m[2][2], 0.0f);
    EXPECT_FLOAT_EQ(m.m[0][3], 3.0f / 4 - 0.25f / 64);
    EXPECT_FLOAT_EQ(m.m[1][3], 1.0f / 2 - 0.5f / 64);
}

// Tile files in memory behind the graphics core's file procedures: plain DXT3 images of
// one colour each, bloated on first load and written back.
std::map<std::u16string, std::vector<uint8_t>> s_trnTileFiles;

std::vector<uint8_t> TrnTileImage(uint16_t colour) {
    uint8_t** bits = GrImageAllocate(GR_FORMAT_DXT3, {256, 256}, 9, nullptr);
    for (uint32_t l = 0; l < 9; ++l) {
        const uint32_t side = (256u >> l) < 4 ? 1 : (256u >> l) / 4;
        for (uint32_t b = 0; b < side * side; ++b) {
            uint8_t* block = bits[l] + 16 * b;
            std::memset(block, 0xFF, 8);
            block[8] = block[10] = uint8_t(colour);
            block[9] = block[11] = uint8_t(colour >> 8);
            std::memset(block + 12, 0, 4);
        }
    }
    TArray<uint8_t> out;
    EXPECT_TRUE(GrImageSave(&out, "dds", bits, nullptr, GR_FORMAT_DXT3, {256, 256}, 9));
    GrImageFree(bits);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

const GrFileProcs s_trnTileProcs = {
    [](const char16_t* path, uint32_t) -> void* {
        auto it = s_trnTileFiles.find(path);
        return it == s_trnTileFiles.end() ? nullptr : &it->second;
    },
    [](void*) { return true; },
    [](void* file, uint32_t* bytes) -> const void* {
        auto* d = static_cast<std::vector<uint8_t>*>(file);
        *bytes = uint32_t(d->size());
        return d->data();
    },
    [](void*, const void*) {},
    [](void* file, const void* data, uint32_t bytes) {
        auto* p = static_cast<const uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(file)->assign(p, p + bytes);
    },
    [](void*) {},
};

// A generated map of four chunks in a row with four tile kinds, seen from over its first
// chunk: each Texture task runs whole, at the level its distance gives, through every
// phase in order, and leaves the chunk its light texture and material with no scratch
// levels behind. Quality 1: normal detail at levels 0 to 3; quality 2: high detail for
// the two near chunks, levels 1 and 2 beyond.
TEST_F(TrnUpdateRun, GeneratedMapTexturesEachChunkAtItsLevel) {
    MapGenTerrainOptions o;
    o.chunksX = 4;
    o.chunksY = 1;
    o.tiles = 4;
    TArray<uint8_t> stripped, bloated;
    MapGenTerrain(o, &stripped);
    TrnMapContext ctx = {{0, 0, 4 * 3072.0f, 3072.0f}, 0, 0, 0, 0};
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    ASSERT_TRUE(TrnBloatData(&ctx, stripped.Ptr(), stripped.Count(), &progress, &bloated));
    s_trnTileFiles.clear();
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
    std::u16string deps;
    for (uint32_t t = 0; t < 4; ++t) {
        const std::u16string name = u"tile" + std::u16string(1, char16_t(u'0' + t)) + u".dds";
        s_trnTileFiles[name] = TrnTileImage(colours[t]);
        deps += name;
        deps += char16_t(0);
    }
    deps += char16_t(0);
    IGrFileSetProcs(&s_trnTileProcs);
    struct Case {
        uint32_t quality;
        int32_t levels[4]; // -1: high detail
    } cases[] = {{1, {0, 1, 2, 3}}, {2, {-1, -1, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        TrnSetPref(2, c.quality);
        m_terrain = TrnImportData(ctx, 0, bloated.Ptr(), bloated.Count(), deps.c_str(), &progress);
        ASSERT_TRUE(m_terrain);
        ASSERT_EQ(m_terrain->tex.tileSet.Count(), 4u);
        for (uint32_t t = 0; t < 4; ++t)
            EXPECT_NE(m_terrain->tex.tileColours[t], 0xFFFF) << "tile " << t << " not loaded";
        m_charges.Clear();
        Settle(At(0.3f, 0.5f, -3000));
        CheckCharges();
        CheckInstalled();
        std::map<uint32_t, std::vector<uint32_t>> costs;
        for (const TrnCharge& ch : m_charges)
            if (ch.step == TRN_STEP_TEXTURE)
                costs[ch.x].push_back(ch.cost);
        EXPECT_FALSE(m_terrain->tex.lightMap);
        EXPECT_FALSE(m_terrain->tex.loResBuffer);
        for (uint32_t x = 0; x < 4; ++x) {
            const TrnChunk* chunk = m_terrain->chunkMgr.Get({x, 0});
            ASSERT_TRUE(chunk);
            const bool high = c.levels[x] < 0;
            const uint32_t level = high ? 0 : uint32_t(c.levels[x]);
            EXPECT_EQ(chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL), high) << x;
            EXPECT_EQ(costs[x], TrnTexCosts(high, level)) << x;
            EXPECT_TRUE(chunk->material) << x;
            uint32_t got = 99;
            HHandle light = TrnGetChunkLightTexture(m_terrain, {32 * x + 5, 7}, &got);
            EXPECT_TRUE(light) << x;
            EXPECT_EQ(got, level) << x;
            if (light)
                HandleClose(light);
        }
        TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
    IGrFileSetProcs(nullptr);
    TrnSetPref(2, 2);
}

} // namespace

namespace {

// Install rules without a rebuild: a pending geoset of the other detail form waits for
// its material; an index list never reaches a high-detail model's geoset.
TEST_F(TrnUpdateRun, InstallKeepsDetailFormsApart) {
    MakeTerrain(3, 3, 12);
    Settle(At(1.5f, 1.5f, -500));
    TrnChunk* chunk = m_terrain->chunkMgr.Get({1, 1});
    ASSERT_TRUE(chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
    HGrModel model = chunk->model;
    HGrGeoset geoset = chunk->geoset;
    uint32_t triangles = chunk->triangleCount;
    // The chunk left high detail; its normal geoset and index list came, its material not.
    chunk->flags &= ~CHUNK_FLAG_HIGH_DETAIL;
    TrnBuildVertices(&m_terrain->update, m_terrain, {1, 1});
    HGrGeoset normal = GrGeosetCreate(TRN_VERTEX_COUNT, TRN_FVF_NORMAL_DETAIL, m_terrain->update.vertices.Ptr(), 0,
                                      nullptr, 0);
    chunk->SetPendingGeoset(normal);
    HandleClose(normal);
    chunk->pendingIndexCount = 6;
    chunk->pendingVertexCount = 34;
    chunk->pendingIndices = static_cast<uint16_t*>(MemAlloc(6 * sizeof(uint16_t)));
    const uint16_t tri[6] = {0, 1, 33, 1, 34, 33};
    MemCopy(chunk->pendingIndices, tri, sizeof(tri));
    chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
    chunk->Install(m_terrain);
    EXPECT_EQ(chunk->model, model);
    EXPECT_EQ(chunk->geoset, geoset);
    EXPECT_TRUE(chunk->pendingGeoset);
    EXPECT_EQ(chunk->pendingIndices, nullptr);
    EXPECT_EQ(chunk->triangleCount, triangles);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
    // The material of the same form completes it: a new normal model.
    HGrMaterial material = GrMaterialCreateColor(0xFF00FF00);
    chunk->SetPendingMaterial(material);
    HandleClose(material);
    chunk->Install(m_terrain);
    EXPECT_TRUE(chunk->model);
    EXPECT_FALSE(chunk->pendingGeoset);
    EXPECT_FALSE(chunk->pendingMaterial);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL));
}

} // namespace

namespace {

// The drawn-mesh altitude against a scan of the triangles the back end draws: vertices
// inside the disc and a dense walk of its rim over those triangles.
TEST_F(TrnUpdateRun, DrawnMeshAltitudeMatchesTheDrawnTriangles) {
    MakeTerrain(4, 4, 13, 15);
    Settle(At(0.3f, 0.3f, -500));
    // What is drawn, in world space.
    TArray<HGrModel> list;
    TrnCollectModels(m_terrain, 0, &list);
    ASSERT_EQ(list.Count(), 16u);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    const Rect2f rect = m_terrain->rect;
    Coord3f centre = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, {centre.x, centre.y, -400000}, centre, {0, 1, 0});
    for (HGrModel m : list)
        GrModelSetFrustum(m);
    m_recorder.Clear();
    GrDeviceRenderModels(m_device, list.Count(), list.Ptr(), 0);
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    std::set<uint32_t> drawn;
    for (const GrDdiRecordedPacket& batch : m_recorder.PacketsOf(DDI_DRAW_BATCH))
        for (const GrTestPacket& p : GrTestPackets(batch.bytes))
            if (p.type == DDI_DRAW_GEOSET)
                drawn.insert(reinterpret_cast<const DdiDraw*>(p.data)->geometryId);
    std::vector<Coord3f> tris;
    for (uint32_t id : drawn) {
        uint32_t indexCount, range, vertexCount, fvf;
        const uint16_t* indices;
        const void* vertices;
        DdiGeosetGetIndices(id, &indexCount, &indices, &range);
        DdiGeosetGetVertices(id, &vertexCount, &vertices, &fvf);
        uint32_t stride = GrFvfGetLayout(fvf).size;
        for (uint32_t i = 0; i < indexCount; ++i)
            tris.push_back(*reinterpret_cast<const Coord3f*>(static_cast<const uint8_t*>(vertices) +
                                                             size_t(stride) * indices[i]));
    }
    ASSERT_GT(tris.size(), 0u);
    uint32_t state = 3, differs = 0;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    for (uint32_t n = 0; n < 60; ++n) {
        float r = n % 3 ? 30 + 300 * rnd() : 1;
        Coord3f c = At(0.2f + 3.6f * rnd(), 0.2f + 3.6f * rnd(), 0);
        float want = INFINITY;
        std::vector<const Coord3f*> nearby;
        for (size_t k = 0; k < tris.size(); k += 3) {
            const Coord3f* t = &tris[k];
            float lo = std::fmin(t[0].x, std::fmin(t[1].x, t[2].x)), hi = std::fmax(t[0].x, std::fmax(t[1].x, t[2].x));
            float blo = std::fmin(t[0].y, std::fmin(t[1].y, t[2].y)), bhi = std::fmax(t[0].y, std::fmax(t[1].y, t[2].y));
            if (hi < c.x - r || lo > c.x + r || bhi < c.y - r || blo > c.y + r)
                continue;
            nearby.push_back(t);
            for (int e = 0; e < 3; ++e)
                if ((t[e].x - c.x) * (t[e].x - c.x) + (t[e].y - c.y) * (t[e].y - c.y) < r * r)
                    want = std::fmin(want, t[e].z);
        }
        for (uint32_t k = 0; k < 1500; ++k) {
            float a = 6.2831853f * float(k) / 1500;
            float x = c.x + r * std::cos(a), y = c.y + r * std::sin(a);
            for (const Coord3f* t : nearby) {
                // Barycentric weights of (x, y) in the triangle.
                float d = (t[1].y - t[2].y) * (t[0].x - t[2].x) + (t[2].x - t[1].x) * (t[0].y - t[2].y);
                float w0 = ((t[1].y - t[2].y) * (x - t[2].x) + (t[2].x - t[1].x) * (y - t[2].y)) / d;
                float w1 = ((t[2].y - t[0].y) * (x - t[2].x) + (t[0].x - t[2].x) * (y - t[2].y)) / d;
                float w2 = 1 - w0 - w1;
                if (w0 >= -1e-4f && w1 >= -1e-4f && w2 >= -1e-4f)
                    want = std::fmin(want, w0 * t[0].z + w1 * t[1].z + w2 * t[2].z);
            }
        }
        float got = 0, full = 0;
        ASSERT_TRUE(TrnQueryAltitudeCircleLod(m_terrain, {c.x, c.y, r}, &got));
        TrnQueryAltitudeCircle(m_terrain, {c.x, c.y, r}, &full, nullptr);
        float tolerance = 0.05f + 25.0f * (6.2831853f * r / 1500);
        EXPECT_LE(got, want + 0.05f) << n << " r " << r;
        EXPECT_GE(got, want - tolerance) << n << " r " << r;
        differs += std::fabs(got - full) > 1.0f;
    }
    // The far chunks are drawn coarse: the drawn mesh is not the full-resolution one.
    EXPECT_GT(differs, 5u);

    // A spike inside boxes the disc covers whole: their stored highest vertex answers.
    TrnDestroy(m_terrain);
    MakeTerrain(3, 3, 14, 0);
    m_terrain->mapMgr.heights.At(49, 47) = -5000;
    Settle(At(0.2f, 0.2f, -500));
    Coord3f spike = At(49.0f / 32, 47.0f / 32, 0);
    for (float r : {250.0f, 600.0f, 1400.0f}) {
        float got = 0;
        ASSERT_TRUE(TrnQueryAltitudeCircleLod(m_terrain, {spike.x + 7, spike.y - 5, r}, &got));
        EXPECT_EQ(got, -5000.0f) << r;
    }
    // One chunk under a disc that covers all of it: ground found, its highest vertex.
    TrnDestroy(m_terrain);
    MakeTerrain(1, 1, 15, 0);
    m_terrain->mapMgr.heights.At(20, 9) = -4000;
    Settle(At(0.5f, 0.5f, -500));
    float got = 0;
    Coord3f mid = At(0.5f, 0.5f, 0);
    EXPECT_TRUE(TrnQueryAltitudeCircleLod(m_terrain, {mid.x, mid.y, 3000}, &got));
    EXPECT_EQ(got, -4000.0f);
}

} // namespace

namespace {

// The mesh under a shape follows the drawn triangles and is replaced only when they change.
TEST_F(TrnUpdateRun, MeshUnderShapes) {
    MakeTerrain(4, 4, 16, 15);
    Settle(At(0.3f, 0.3f, -500));
    HGrGeoset geoset = HHandle();
    uint32_t checksum = 0;
    bool changed = false;
    Coord3f c = At(2.6f, 2.4f, 0);
    TrnQueryGeoCircle(m_terrain, {c.x, c.y, 700}, &geoset, &checksum, &changed);
    ASSERT_TRUE(geoset);
    EXPECT_TRUE(changed);
    EXPECT_NE(checksum, 0u);
    HGrGeoset first = geoset;
    uint32_t firstSum = checksum;
    TrnQueryGeoCircle(m_terrain, {c.x, c.y, 700}, &geoset, &checksum, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(geoset, first);
    EXPECT_EQ(checksum, firstSum);
    // A wider circle: more triangles, a new geoset.
    TrnQueryGeoCircle(m_terrain, {c.x, c.y, 1500}, &geoset, &checksum, &changed);
    EXPECT_TRUE(changed);
    EXPECT_NE(checksum, firstSum);
    // Radius 0 and a circle off the terrain: no mesh.
    TrnQueryGeoCircle(m_terrain, {c.x, c.y, 0}, &geoset, &checksum, &changed);
    EXPECT_FALSE(geoset);
    EXPECT_EQ(checksum, 0u);
    EXPECT_TRUE(changed);
    TrnQueryGeoCircle(m_terrain, {c.x - 1e6f, c.y, 50}, &geoset, &checksum, &changed);
    EXPECT_FALSE(geoset);
    // What a geoset holds, as the back end reads it.
    auto drawnVertices = [&](HGrGeoset g, const Coord3f& at) {
        HGrMaterial material = GrMaterialCreateColor(0xFFFFFFFF);
        HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
        HandleClose(material);
        GrModelSetWorldTransform(model, 0);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {at.x, at.y, -40000}, {at.x, at.y, 0}, {0, 1, 0});
        GrModelSetFrustum(model);
        m_recorder.Clear();
        GrDeviceRenderModels(m_device, 1, &model, 0);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        HandleClose(model);
        std::vector<Coord3f> out;
        for (const GrDdiRecordedPacket& batch : m_recorder.PacketsOf(DDI_DRAW_BATCH))
            for (const GrTestPacket& p : GrTestPackets(batch.bytes))
                if (p.type == DDI_DRAW_GEOSET) {
                    uint32_t vertexCount, fvf;
                    const void* vertices;
                    DdiGeosetGetVertices(reinterpret_cast<const DdiDraw*>(p.data)->geometryId, &vertexCount,
                                         &vertices, &fvf);
                    const auto* v = static_cast<const Coord3f*>(vertices);
                    out.assign(v, v + vertexCount);
                }
        return out;
    };
    // The mesh's checksum is MemHash of its vertex bytes exclusive-or their count.
    TrnQueryGeoCircle(m_terrain, {c.x, c.y, 700}, &geoset, &checksum, &changed);
    std::vector<Coord3f> mesh = drawnVertices(geoset, c);
    ASSERT_FALSE(mesh.empty());
    EXPECT_EQ(mesh.size() % 3, 0u);
    uint32_t hash;
    MemHash(&hash, mesh.data(), mesh.size() * sizeof(Coord3f));
    EXPECT_EQ(checksum, hash ^ uint32_t(mesh.size()));
    // A small quad inside the largest of those triangles: that triangle alone, found
    // through the quad's first corner.
    size_t best = 0;
    float bestArea = 0;
    for (size_t k = 0; k < mesh.size(); k += 3) {
        const Coord3f* t = &mesh[k];
        float area = std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x));
        if (area > bestArea) {
            bestArea = area;
            best = k;
        }
    }
    ASSERT_GT(bestArea, 2 * 96.0f * 96.0f);
    Coord3f q = {(mesh[best].x + mesh[best + 1].x + mesh[best + 2].x) / 3,
                 (mesh[best].y + mesh[best + 1].y + mesh[best + 2].y) / 3, 0};
    const Coord2f quad[4] = {{q.x - 5, q.y + 5}, {q.x + 5, q.y + 5}, {q.x + 5, q.y - 5}, {q.x - 5, q.y - 5}};
    TrnQueryGeoQuad(m_terrain, quad, &geoset, &checksum, &changed);
    ASSERT_TRUE(geoset);
    EXPECT_TRUE(changed);
    std::vector<Coord3f> one = drawnVertices(geoset, q);
    ASSERT_EQ(one.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(one[k].x, mesh[best + k].x);
        EXPECT_EQ(one[k].y, mesh[best + k].y);
        EXPECT_EQ(one[k].z, mesh[best + k].z);
    }
    // A circle over too many drawn triangles: no mesh and a log line.
    TrnQueryGeoCircle(m_terrain, {At(0.5f, 0.5f, 0).x, At(0.5f, 0.5f, 0).y, 9000}, &geoset, &checksum, &changed);
    EXPECT_FALSE(geoset);
    EXPECT_EQ(checksum, 0u);
}

} // namespace

namespace {

// The triangles the terrain's chunk models draw, in world space, read from the back end.
std::vector<Coord3f> DrawnTriangles(TrnTerrain* terrain, HGrDevice device, CGrDdiRecorder& recorder) {
    TArray<HGrModel> list;
    TrnCollectModels(terrain, 0, &list);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    const Rect2f rect = terrain->rect;
    Coord3f centre = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, {centre.x, centre.y, -400000}, centre, {0, 1, 0});
    for (HGrModel m : list)
        GrModelSetFrustum(m);
    recorder.Clear();
    GrDeviceRenderModels(device, list.Count(), list.Ptr(), 0);
    GrDeviceFlush(device);
    GrDeviceEndFrame(device);
    std::set<uint32_t> drawn;
    for (const GrDdiRecordedPacket& batch : recorder.PacketsOf(DDI_DRAW_BATCH))
        for (const GrTestPacket& p : GrTestPackets(batch.bytes))
            if (p.type == DDI_DRAW_GEOSET)
                drawn.insert(reinterpret_cast<const DdiDraw*>(p.data)->geometryId);
    std::vector<Coord3f> tris;
    for (uint32_t id : drawn) {
        uint32_t indexCount, range, vertexCount, fvf;
        const uint16_t* indices;
        const void* vertices;
        DdiGeosetGetIndices(id, &indexCount, &indices, &range);
        DdiGeosetGetVertices(id, &vertexCount, &vertices, &fvf);
        uint32_t stride = GrFvfGetLayout(fvf).size;
        for (uint32_t i = 0; i < indexCount; ++i)
            tris.push_back(*reinterpret_cast<const Coord3f*>(static_cast<const uint8_t*>(vertices) +
                                                             size_t(stride) * indices[i]));
    }
    return tris;
}

TEST_F(TrnUpdateRun, LineFollowsTheDrawnTriangles) {
    MakeTerrain(4, 4, 21, 15);
    Settle(At(0.3f, 0.3f, -500));
    std::vector<Coord3f> tris = DrawnTriangles(m_terrain, m_device, m_recorder);
    ASSERT_GT(tris.size(), 0u);
    uint32_t state = 5;
    auto rnd = [&] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1 << 24);
    };
    for (uint32_t n = 0; n < 25; ++n) {
        Coord3f a = At(0.1f + 3.8f * rnd(), 0.1f + 3.8f * rnd(), 0), b = At(0.1f + 3.8f * rnd(), 0.1f + 3.8f * rnd(), 0);
        float dx = b.x - a.x, dy = b.y - a.y;
        // Every drawn edge the segment crosses, as (t, z).
        std::vector<std::pair<float, float>> crossings;
        for (size_t k = 0; k < tris.size(); k += 3)
            for (int e = 0; e < 3; ++e) {
                const Coord3f& o = tris[k + e];
                const Coord3f& w = tris[k + (e + 1) % 3];
                float ex = w.x - o.x, ey = w.y - o.y;
                float den = ex * dy - ey * dx;
                if (den == 0)
                    continue;
                float px = a.x - o.x, py = a.y - o.y;
                float s = (px * dy - py * dx) / den, t = (px * ey - py * ex) / den;
                if (s >= 0 && s <= 1 && t >= 0 && t <= 1)
                    crossings.push_back({t, o.z + s * (w.z - o.z)});
            }
        TArray<Coord3f> line;
        ASSERT_TRUE(TrnQueryLine(m_terrain, {a.x, a.y}, {b.x, b.y}, &line));
        ASSERT_GE(line.Count(), 2u);
        const float length = std::sqrt(dx * dx + dy * dy);
        // The inner vertices are edge crossings, in order along the line.
        float last = -1;
        for (uint32_t k = 1; k + 1 < line.Count(); ++k) {
            const Coord3f& v = line[k];
            float t = ((v.x - a.x) * dx + (v.y - a.y) * dy) / (length * length);
            EXPECT_NEAR(std::fabs((v.x - a.x) * dy - (v.y - a.y) * dx) / length, 0, 0.05f) << n << " " << k;
            EXPECT_GE(t, last - 0.01f / length) << n << " " << k;
            last = t;
            bool matched = false;
            for (const auto& c : crossings)
                matched = matched || (std::fabs(c.first - t) * length < 0.2f && std::fabs(c.second - v.z) < 0.2f);
            EXPECT_TRUE(matched) << n << " " << k << " t " << t;
        }
        // Every crossing away from the ends has a vertex (near-duplicates merged; a
        // triangle narrower than the unit step past each edge may go unseen).
        for (const auto& c : crossings) {
            if (c.first * length < 2 || (1 - c.first) * length < 2)
                continue;
            bool matched = false;
            for (uint32_t k = 0; k < line.Count(); ++k) {
                float t = ((line[k].x - a.x) * dx + (line[k].y - a.y) * dy) / (length * length);
                matched = matched || std::fabs(c.first - t) * length < 1.0f;
            }
            EXPECT_TRUE(matched) << n << " t " << c.first;
        }
        // The last vertex: the end point, or the last crossing when the end lies within the
        // walk's stopping length (squared 10) past it.
        const Coord3f& end = line[line.Count() - 1];
        EXPECT_LT(std::hypot(end.x - b.x, end.y - b.y), 3.17f) << n;
    }
    // Within one flat triangle: the two ends.
    TrnDestroy(m_terrain);
    m_terrain = TrnCreate({0, 0, 6144, 6144}, 0);
    for (uint32_t j = 0; j <= 64; ++j)
        for (uint32_t i = 0; i <= 64; ++i)
            m_terrain->mapMgr.heights.At(i, j) = 75;
    Settle(At(0.5f, 0.5f, -500));
    // Triangle A of cell (6, 6): fu + fv stays below 96.
    Coord3f p = At(0.2f, 0.2f, 0), q = At(0.205f, 0.2f, 0);
    TArray<Coord3f> line;
    ASSERT_TRUE(TrnQueryLine(m_terrain, {p.x, p.y}, {q.x, q.y}, &line));
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].z, 75);
    EXPECT_NEAR(line[1].x, q.x, 0.01f);
    EXPECT_NEAR(line[1].z, 75, 0.01f);
}

TEST_F(TrnUpdateRun, LineAddsNothingInChunksWithoutRecords) {
    // 14 x 2 chunks; the active rectangle from the west corner stops short of the east.
    MakeTerrain(14, 2, 4, 15);
    Settle(At(0.3f, 0.3f, -500));
    const uint32_t x1 = m_terrain->update.active.x1;
    ASSERT_LT(x1, 12u);
    Coord3f a = At(float(x1) - 1.5f, 1.2f, 0), b = At(12.5f, 0.7f, 0);
    TArray<Coord3f> line;
    ASSERT_TRUE(TrnQueryLine(m_terrain, {a.x, a.y}, {b.x, b.y}, &line));
    ASSERT_GE(line.Count(), 3u);
    const float edge = At(float(x1), 0).x;
    for (uint32_t k = 0; k < line.Count(); ++k)
        EXPECT_LE(line[k].x, edge + 1.5f) << k;
}

} // namespace
