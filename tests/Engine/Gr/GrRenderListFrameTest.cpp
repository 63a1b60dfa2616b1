// A whole frame of 1,000 models: what reaches the back end is checked against batches
// rebuilt here from the rules, and the same frame runs on the Direct3D 9 back end.
#include "Engine/Gr/GrRender.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#ifdef _WIN32
#include "Dx9/Win32/Dx9TestDevice.h"
#include "support/DeviceSkip.h"
#endif

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

class CRenderFrameDyn final : public CIGrDynGeometry {
public:
    CRenderFrameDyn(uint32_t fvf, const GrBound& bound) : CIGrDynGeometry(0), m_fvf(fvf) {
        m_bound = bound;
    }
    uint32_t GetFvf() const override { return m_fvf; }
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix*, int*, uint32_t) override {}
    uint32_t GetIndexCount() const override { return 6; }
    uint32_t GetVertexCount() const override { return 4; }

    uint32_t m_fvf;
};

constexpr uint32_t RENDER_FRAME_MODELS = 1000;

// At most four light slots a batch; each item wants the slot of its depth.
GrTestLightAnswer RenderFrameLights(const GrBound& bound, uint32_t batchLights) {
    // The slot comes from depth alone: a centre at z = 10 gives 70 % 32 = 6, so bit 6.
    uint32_t lights = 1u << (uint32_t(bound.m_centre.z * 7) % 32);
    // The union is counted, so a slot the batch already holds costs nothing. With four slots
    // taken, a fifth distinct one is refused and a repeat still fits.
    if (std::popcount(batchLights | lights) > 4)
        return {false, 0};
    return {true, lights};
}

// MakeModels fills the records, the test renders them, and Rebuild then reads the ids and
// distances that rendering left in those same records, so the calls must come in that order.
class GrRenderListFrameTest : public GrTest {
protected:
    void TearDown() override {
        // Handles go before the base fixture is torn down. A test that closes them earlier must
        // clear the list, or they would be closed twice here.
        for (HHandle h : m_handles)
            HandleClose(h);
        m_handles.clear();
        IGrTransformReset();
        GrTest::TearDown();
    }

    // Models of one to three submodels spread over the view, behind the camera and off
    // to the sides too, some hidden, with random state ids, flags and sort groups. For a
    // real back end (drawable): one real triangle each, and the material's own state.
    void MakeModels(bool drawable = false) {
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        HGrTexture texture = Keep(IGrTextureCreate());
        const uint32_t op = 0;
        const int32_t slot = 0;
        HGrMaterial material =
            Keep(GrMaterialCreate(1, &texture, &op, nullptr, &slot, nullptr, 0, 1));
        const float triangle[3][3] = {{-1, -1, 20}, {1, -1, 20}, {0, 1, 20}};
        const uint16_t corners[3] = {0, 1, 2};
        // All submodels of a drawable frame share this one geoset, so it is kept, and closed,
        // once.
        HHandle geoset = drawable ? Keep(GrGeosetCreate(3, GR_FVF_POSITION, triangle, 3, corners, 0))
                                  : nullptr;
        // The fixed seed repeats the frame on each run. The float distribution may differ between
        // standard libraries, which is harmless because Rebuild reads the resulting records
        // instead of expecting set positions.
        std::mt19937 rng(53);
        std::uniform_real_distribution<float> depth(-20, 600), side(-300, 300);
        for (uint32_t m = 0; m < RENDER_FRAME_MODELS; ++m) {
            uint32_t count = 1 + rng() % 3;
            std::vector<HHandle> geometry, materials;
            std::vector<uint32_t> visible, color;
            for (uint32_t i = 0; i < count; ++i) {
                float z = depth(rng);
                // Sideways spread narrows with depth, as the view does: at z = 300 the offset is
                // halved to at most 150. At or behind the camera the full 300 applies.
                GrBound bound = {{side(rng) * (z > 0 ? z / 600 : 1), 0, z}, 2, {2, 2, 2}};
                uint32_t fvf = rng() % 2 ? GR_FVF_POSITION | GR_FVF_NORMAL : GR_FVF_POSITION;
                geometry.push_back(drawable ? geoset
                                            : Keep(HandleCreate(new CRenderFrameDyn(fvf, bound),
                                                                "HGrDynaset", GR_GEOMETRY_KEY)));
                materials.push_back(material);
                visible.push_back(rng() % 10 != 0);
                color.push_back(uint32_t(rng()));
            }
            HGrModel model = Keep(GrModelCreate(count, geometry.data(), materials.data(),
                                                visible.data(), color.data()));
            GrModelSetFrustum(model);
            for (GrSubmodel& sub : IGrModelFromHandle(model)->m_submodel) {
                // Gives 1 to GR_SORTS - 2. Zero must stay unused, because Rebuild takes group 0 to
                // mean that no draw has come yet.
                sub.sortOrder = 1 + rng() % (GR_SORTS - 2);
                // A real back end needs the state ids that came with the material, so these are
                // left alone. Such models are not recorded either, so Rebuild can't be used on
                // them.
                if (drawable)
                    continue;
                // Few distinct ids over some 2,000 submodels make many draws share a state, which
                // gives the grouping rules something to do.
                sub.shaderId = 1 + rng() % 6;
                sub.collageId = 1 + rng() % 5;
                sub.materialFlags = (rng() % 2 ? GR_MATERIAL_LIGHTS : 0) |
                                    (rng() % 8 ? 0 : GR_MATERIAL_HALF_COLOR);
                // Model id in the high half, submodel index in the low: model 3, submodel 2 is
                // 0x0000000300000002. The pointer refers into the model, so it holds only while
                // the model lives.
                m_records[(uint64_t(sub.modelId) << 32) | sub.index] = &sub;
            }
            m_models.push_back(model);
        }
    }
    // Hands the handle back so that a create call can be wrapped in place; TearDown closes what
    // was kept.
    HHandle Keep(HHandle h) {
        m_handles.push_back(h);
        return h;
    }

    // Checks the drawing order in the queued bytes against the sort rules, then builds
    // the batches for that order from the rules and returns them.
    std::vector<uint8_t> Rebuild(const std::vector<uint8_t>& queued, uint32_t ambient) {
        std::vector<GrSubmodel*> order;
        for (const GrTestPacket& p : GrTestPackets(queued))
            if (p.type == DDI_DRAW_DYNASET || p.type == DDI_DRAW_GEOSET) {
                auto draw = reinterpret_cast<const DdiDraw*>(p.data);
                // A draw naming an unknown model or submodel makes at() throw, which fails the
                // test.
                order.push_back(m_records.at((uint64_t(draw->modelId) << 32) | draw->submodel));
            }

        // Every queued record once, and only those.
        std::map<uint32_t, float> shaderNear, collageNear;
        uint32_t queuedCount = 0;
        for (auto& [key, sub] : m_records)
            if (sub->frustumId != DDI_INVALID_ID) {
                ++queuedCount;
                // Keeps the smallest distance per id. The find is needed because operator[] would
                // insert 0 for a new id, and no positive distance could then replace it.
                auto lower = [&](std::map<uint32_t, float>& table, uint32_t id) {
                    auto it = table.find(id);
                    if (it == table.end() || sub->distance < it->second)
                        table[id] = sub->distance;
                };
                lower(shaderNear, sub->shaderId);
                lower(collageNear, sub->collageId);
            }
        std::map<GrSubmodel*, uint32_t> seen;
        // The count starts at zero, so a record drawn a second time reads 2 and fails.
        for (GrSubmodel* sub : order)
            EXPECT_EQ(++seen[sub], 1u) << sub->modelId << "." << sub->index;
        EXPECT_EQ(order.size(), queuedCount);
        // Guards against a frame so heavily culled that the remaining checks would prove little.
        EXPECT_GT(queuedCount, 600u);
        for (auto& [id, d] : shaderNear)
            EXPECT_EQ(IGrRenderGetShaderDistance(id), d) << id;
        for (auto& [id, d] : collageNear)
            EXPECT_EQ(IGrRenderGetCollageDistance(id), d) << id;

        // No neighbours out of order.
        for (size_t i = 1; i < order.size(); ++i) {
            // Comparing neighbours is enough: both the group order and the key order are
            // transitive.
            const GrSubmodel* a = order[i - 1];
            const GrSubmodel* b = order[i];
            if (a->sortOrder > b->sortOrder) {
                ADD_FAILURE() << "groups out of order at " << i;
                // The empty result can't match the queued size, so the caller's assertion ends the
                // test instead of comparing batches built from a bad order.
                return {};
            }
            if (a->sortOrder != b->sortOrder)
                continue;
            // Vectors compare element by element, so earlier entries outrank later ones.
            auto key = [&](const GrSubmodel* s) {
                switch (IGrRenderGetSortType(s->sortOrder)) {
                case GR_SORT_TYPE_NEAREST_STATE:
                    // The state with the nearest item goes first. The id follows its distance so
                    // that two shaders equally near don't interleave their draws.
                    return std::vector<float>{shaderNear[s->shaderId], float(s->shaderId),
                                              collageNear[s->collageId], float(s->collageId),
                                              float(s->frustumId)};
                case GR_SORT_TYPE_BACK_TO_FRONT:
                    // Negating the distance puts the farthest first under an ascending order: 500
                    // and 20 become -500 and -20.
                    return std::vector<float>{-s->distance, float(s->shaderId),
                                              float(s->collageId), float(s->frustumId)};
                default:
                    return std::vector<float>{float(s->shaderId), float(s->collageId),
                                              float(s->frustumId)};
                }
            };
            // Equal keys pass; only a strictly smaller successor is an error.
            if (key(b) < key(a)) {
                ADD_FAILURE() << "keys out of order at " << i;
                return {};
            }
        }

        CGrPacketWriter writer;
        // Each turn builds one batch in two passes: the first finds where it ends and assigns
        // lights, the second writes the packets. An empty order writes nothing.
        for (size_t first = 0; first < order.size();) {
            size_t end = first;
            uint32_t batchLights = 0;
            for (; end < order.size(); ++end) {
                GrSubmodel* sub = order[end];
                // Cleared first so that an item skipped below as unlit gets a light mask of 0.
                // Unlit items never end a batch.
                sub->lightSet = 0;
                bool normals = sub->dynaset->GetFvf() & GR_FVF_NORMAL;
                if (!normals || !(sub->materialFlags & GR_MATERIAL_LIGHTS))
                    continue;
                // The same function is installed as the light script in the test, so both sides
                // must split at the same items.
                GrTestLightAnswer answer = RenderFrameLights(sub->bound, batchLights);
                sub->lightSet = answer.lights;
                batchLights |= answer.lights;
                // The refused item opens the next batch, where it is asked again with no slots
                // taken. Letting the first item through regardless ensures progress; otherwise
                // first would never advance. Items wanting slots 1, 2, 3, 4 and 5 split before the
                // fifth.
                if (!answer.fits && end != first)
                    break;
            }
            EXPECT_LT(end - first, order.size()) << "the script splits the frame";
            writer.BeginBatch(ambient);
            // State is forgotten at each batch start, so the first draw of a batch brings its own
            // shader and texture packets even if the previous batch ended with the same ones.
            uint32_t shader = DDI_INVALID_ID, collage = DDI_INVALID_ID, group = 0, index = 0;
            for (size_t i = first; i < end; ++i) {
                const GrSubmodel* sub = order[i];
                if (sub->shaderId != shader) {
                    auto p = writer.Add<DdiSetShader>(DDI_SET_SHADER);
                    p->shaderId = shader = sub->shaderId;
                    p->shaderFlags = sub->shaderFlags;
                }
                if (sub->collageId != collage) {
                    auto p = writer.Add<DdiSetTextures>(DDI_SET_TEXTURES);
                    p->listId = collage = sub->collageId;
                    // This is the nearest distance over the whole frame, not over this batch.
                    p->distance = collageNear[collage];
                }
                // Draws of a group share a layer, except back to front, where each draw gets its
                // own. Groups 1, 1, 2, 2 with group 2 back to front give layers 1, 1, 2, 3.
                if (sub->sortOrder != group ||
                    IGrRenderGetSortType(sub->sortOrder) == GR_SORT_TYPE_BACK_TO_FRONT)
                    ++index;
                group = sub->sortOrder;
                auto d = writer.Add<DdiDraw>(DDI_DRAW_DYNASET);
                d->modelId = sub->modelId;
                d->submodel = sub->index;
                d->geometryId = sub->dynasetId;
                d->frustumId = sub->frustumId;
                d->flags = sub->materialFlags;
                // Halves all four bytes at once; the mask drops the bit that each byte shifts into
                // its neighbour. 0xFF804020 shifts to 0x7FC02010 and is masked to 0x7F402010.
                d->color = sub->materialFlags & GR_MATERIAL_HALF_COLOR
                               ? (sub->color >> 1) & 0x7F7F7F7F
                               : sub->color;
                d->layer = index;
                d->lightMask = sub->lightSet;
                // The address itself is stored, so the byte comparison also requires the queued
                // draw to point at the record's own constants.
                d->constants = reinterpret_cast<const DdiMatConstant*>(sub->constant);
                d->constantCount = sub->constantCount;
            }
            writer.EndBatch();
            first = end;
        }
        return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Bytes());
    }

    std::vector<HHandle> m_handles;
    // The same handles are also in m_handles, which does the closing.
    std::vector<HGrModel> m_models;
    std::map<uint64_t, GrSubmodel*> m_records;
};

TEST_F(GrRenderListFrameTest, ThousandModelsReachTheBackEndAsRebuilt) {
    CGrTestDevices devices(1);
    const uint32_t deviceId = devices.Ids()[0];
    // The ambient colour must equal the one passed to Rebuild, since it is written into each
    // batch.
    CGrTestLights lights(0xFF303030);
    lights.script = RenderFrameLights;
    MakeModels();
    // Emptied first so that the copy below holds this frame's packets alone.
    GrTestQueueClear(deviceId, GR_QUEUE_DEVICE);
    GrDeviceRenderModels(nullptr, uint32_t(m_models.size()), m_models.data(), 0);
    // Copied before the frame ends, because the queue is sent on then and Rebuild needs the bytes
    // as they were queued.
    const std::vector<uint8_t> queued = GrTestQueue(deviceId, GR_QUEUE_DEVICE);
    const std::vector<uint8_t> rebuilt = Rebuild(queued, 0xFF303030);
    ASSERT_EQ(queued.size(), rebuilt.size());
    // Compared as a plain bool so that a mismatch doesn't print both byte arrays.
    EXPECT_TRUE(queued == rebuilt);

    devices.Recorder().Clear();
    GrDeviceEndFrame(nullptr);
    uint32_t batches = 0;
    for (const GrTestPacket& p : GrTestPackets(queued))
        batches += p.type == DDI_DRAW_BATCH;
    EXPECT_EQ(devices.Recorder().PacketsOf(DDI_DRAW_BATCH).size(), batches);
    bool sent = false;
    // The call must be longer than the queue, since the end of the frame follows the batches.
    // Testing the size first also keeps memcmp within the call's bytes.
    for (const GrDdiRecordedCall& call : devices.Recorder().Calls())
        sent |= call.bytes.size() > queued.size() &&
                std::memcmp(call.bytes.data(), queued.data(), queued.size()) == 0;
    EXPECT_TRUE(sent) << "the batches as queued, then the end of the frame";
    EXPECT_EQ(IGrModelGetRenderListCount(deviceId), 0u);
}

#ifdef _WIN32
// The back end runs on this thread, as it must; both frames are drawn whole. Named as
// the back end's suites, so it runs in their entry (one desktop).
class Dx9RenderListFrameTest : public GrRenderListFrameTest {};
TEST_F(Dx9RenderListFrameTest, TheSameFrameRunsOnDirect3D9) {
    HGrDevice device = Dx9TestCreateSuiteDevice(128, 128, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        // The inner block ends the recorder's life before the handles and the device are closed.
        MakeModels(true);
        CGrDdiRecorder recorder;
        recorder.SetForward(true);
        for (uint32_t frame = 0; frame < 2; ++frame) {
            GrDeviceRenderModels(device, uint32_t(m_models.size()), m_models.data(), 0);
            GrDeviceEndFrame(device);
        }
        uint32_t batchCalls = 0;
        for (const GrDdiRecordedCall& call : recorder.Calls()) {
            bool batch = false;
            // A call may carry several batches, yet it is counted once.
            for (const GrTestPacket& p : GrTestPackets(call.bytes))
                batch |= p.type == DDI_DRAW_BATCH;
            if (!batch)
                continue;
            ++batchCalls;
            EXPECT_EQ(call.result, uint32_t(DDI_RESULT_OK));
        }
        // Two frames, two calls: each frame's batches must arrive together in a single call.
        EXPECT_EQ(batchCalls, 2u);
        EXPECT_GE(recorder.PacketsOf(DDI_END_FRAME).size(), 2u);
    }
    // Closed here because TearDown runs only after the device is gone; clearing the list leaves it
    // nothing to close again.
    for (HHandle h : m_handles)
        HandleClose(h);
    m_handles.clear();
    Dx9TestCloseSuiteDevice(device);
}
#endif

} // namespace
