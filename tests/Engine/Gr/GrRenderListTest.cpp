#include "Engine/Gr/GrRender.h"

#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Three indexed vertices of a chosen format at a chosen bound.
class CRenderListDyn final : public CIGrDynGeometry {
public:
    CRenderListDyn(uint32_t fvf, const GrBound& bound) : CIGrDynGeometry(0), m_fvf(fvf) {
        m_bound = bound;
    }
    uint32_t GetFvf() const override { return m_fvf; }
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix*, int*, uint32_t) override {}
    uint32_t GetIndexCount() const override { return 3; }
    uint32_t GetVertexCount() const override { return 3; }

    uint32_t m_fvf;
};

constexpr uint32_t RL_LIT = GR_MATERIAL_LIGHTS;
constexpr uint32_t RL_NORMALS = GR_FVF_POSITION | GR_FVF_NORMAL;

// One submodel: its label in the packet listing, where it is, and what the render
// record carries.
struct RenderListItem {
    const char* label;
    float z; // bound centre on the view axis; larger is farther
    uint32_t sortOrder;
    uint32_t shaderId;
    uint32_t collageId;
    uint32_t materialFlags = 0;
    uint32_t fvf = GR_FVF_POSITION;
    uint32_t visible = 1;
    uint32_t color = 0xFFFFFFFF;
};

class GrRenderListTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup(); // a debug-draw object fills its textures by blits
        m_devices = new CGrTestDevices(1);
        m_deviceId = m_devices->Ids()[0];
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        HGrTexture texture = Keep(IGrTextureCreate());
        const uint32_t op = 0;
        const int32_t slot = 0;
        m_material = Keep(GrMaterialCreate(1, &texture, &op, nullptr, &slot, nullptr, 0, 1));
    }
    void TearDown() override {
        GrModelEndSubFrame(m_deviceId);
        for (HHandle h : m_handles)
            HandleClose(h);
        delete m_devices;
        IGrTransformReset();
        GrTest::TearDown();
    }
    HHandle Keep(HHandle h) {
        m_handles.push_back(h);
        return h;
    }
    // One model over the items, bound to the current frustum.
    HGrModel Model(const std::vector<RenderListItem>& items) {
        std::vector<HHandle> geometry, materials;
        std::vector<uint32_t> visible, color;
        for (const RenderListItem& item : items) {
            GrBound bound = {{0, 0, item.z}, 1, {1, 1, 1}};
            geometry.push_back(Keep(HandleCreate(new CRenderListDyn(item.fvf, bound), "HGrDynaset",
                                                 GR_GEOMETRY_KEY)));
            materials.push_back(m_material);
            visible.push_back(item.visible);
            color.push_back(item.color);
        }
        HGrModel model = Keep(GrModelCreate(uint32_t(items.size()), geometry.data(),
                                            materials.data(), visible.data(), color.data()));
        GrModelSetFrustum(model);
        CIGrModel* ptr = IGrModelFromHandle(model);
        // The record's state ids and sort order are what the lists read: chosen here.
        for (uint32_t i = 0; i < items.size(); ++i) {
            GrSubmodel& sub = ptr->m_submodel[i];
            sub.sortOrder = items[i].sortOrder;
            sub.shaderId = items[i].shaderId;
            sub.collageId = items[i].collageId;
            sub.materialFlags = items[i].materialFlags;
            m_labels[(uint64_t(sub.modelId) << 32) | i] = items[i].label;
        }
        return model;
    }
    // Renders the models and lists queue 2 as text: "batch", "shader N", "collage N",
    // "LABEL oN lX" per draw. Every batch's byte count must match what follows it.
    std::vector<std::string> Render(const std::vector<HGrModel>& models, uint32_t flags = 0) {
        GrTestQueueClear(m_deviceId, GR_QUEUE_DEVICE);
        GrDeviceRenderModels(nullptr, uint32_t(models.size()), models.data(), flags);
        return Listing(GrTestQueue(m_deviceId, GR_QUEUE_DEVICE));
    }
    std::vector<std::string> Listing(const std::vector<uint8_t>& bytes) {
        std::vector<std::string> out;
        uint32_t batchStart = 0, batchLength = 0, at = 0;
        auto closeBatch = [&] {
            if (batchLength) {
                EXPECT_EQ(at - batchStart, batchLength) << "batch at " << batchStart;
            }
        };
        char text[64];
        for (const GrTestPacket& p : GrTestPackets(bytes)) {
            switch (p.type) {
            case DDI_DRAW_BATCH: {
                closeBatch();
                auto batch = reinterpret_cast<const DdiDrawBatch*>(p.data);
                batchStart = at;
                batchLength = batch->length;
                m_ambients.push_back(batch->ambient);
                out.push_back("batch");
                break;
            }
            case DDI_SET_SHADER:
                std::snprintf(text, sizeof(text), "shader %u",
                              reinterpret_cast<const DdiSetShader*>(p.data)->shaderId);
                out.push_back(text);
                break;
            case DDI_SET_TEXTURES:
                std::snprintf(text, sizeof(text), "collage %u",
                              reinterpret_cast<const DdiSetTextures*>(p.data)->listId);
                out.push_back(text);
                break;
            case DDI_DRAW_DYNASET:
            case DDI_DRAW_GEOSET: {
                auto draw = reinterpret_cast<const DdiDraw*>(p.data);
                m_draws.push_back(*draw);
                std::snprintf(text, sizeof(text), "%s o%u l%x",
                              m_labels[(uint64_t(draw->modelId) << 32) | draw->submodel].c_str(),
                              draw->layer, draw->lightMask);
                out.push_back(text);
                break;
            }
            default:
                std::snprintf(text, sizeof(text), "packet %u", p.type);
                out.push_back(text);
            }
            at += p.size;
        }
        closeBatch();
        return out;
    }

    CGrTestDevices* m_devices = nullptr;
    uint32_t m_deviceId = 0;
    HGrMaterial m_material = nullptr;
    std::vector<HHandle> m_handles;
    std::map<uint64_t, std::string> m_labels;
    std::vector<uint32_t> m_ambients;
    std::vector<DdiDraw> m_draws;
};

using ::testing::ElementsAre;

TEST_F(GrRenderListTest, SortTypesOfTheGroups) {
    const uint32_t expected[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};
    for (uint32_t g = 0; g < GR_SORTS; ++g)
        EXPECT_EQ(IGrRenderGetSortType(g), expected[g]) << g;
}

// Shared state is sent once; group 1 items share an order index, each back-to-front
// item gets its own; groups come out in ascending order.
TEST_F(GrRenderListTest, GroupsStateAndOrderIndices) {
    CGrTestLights lights(0xFF204060);
    HGrModel model = Model({
        {"f3", 3, 5, 7, 9},
        {"a", 40, 1, 7, 9},
        {"f9", 9, 5, 7, 9},
        {"b", 10, 1, 7, 9},
        {"f6", 6, 5, 7, 9},
        {"c", 20, 1, 7, 9},
    });
    auto listing = Render({model});
    ASSERT_EQ(listing.size(), 9u);
    EXPECT_THAT(std::vector<std::string>(listing.begin(), listing.begin() + 3),
                ElementsAre("batch", "shader 7", "collage 9"));
    for (uint32_t i = 3; i < 6; ++i)
        EXPECT_THAT(listing[i], ::testing::EndsWith(" o1 l0"));
    EXPECT_THAT(std::vector<std::string>(listing.begin() + 6, listing.end()),
                ElementsAre("f9 o2 l0", "f6 o3 l0", "f3 o4 l0"));
    EXPECT_THAT(m_ambients, ElementsAre(0xFF204060u));
    EXPECT_TRUE(lights.calls.empty()); // nothing asks for lights
    // The collage packet carries its nearest distance.
    auto packets = GrTestPackets(GrTestQueue(m_deviceId, GR_QUEUE_DEVICE));
    auto collage = reinterpret_cast<const DdiSetTextures*>(packets[2].data);
    EXPECT_EQ(collage->distance, IGrRenderGetCollageDistance(9));
    EXPECT_EQ(IGrRenderGetCollageDistance(9), IGrModelFromHandle(model)->m_submodel[0].distance);
}

// A shader's items are drawn together, the shader with the nearest item first; within
// a shader the same by collage; then by frustum.
TEST_F(GrRenderListTest, NearestStateFirstAndKeptDistances) {
    HGrModel first = Model({
        {"A5", 5, 2, 100, 1},
        {"A7", 7, 2, 100, 2},
        {"B20", 20, 2, 50, 3},
        {"B3", 3, 2, 50, 4},
        {"B4", 4, 2, 50, 6},
    });
    EXPECT_THAT(Render({first}),
                ElementsAre("batch", "shader 50", "collage 4", "B3 o1 l0", "collage 6", "B4 o1 l0",
                            "collage 3", "B20 o1 l0", "shader 100", "collage 1", "A5 o1 l0",
                            "collage 2", "A7 o1 l0"));
    EXPECT_LT(IGrRenderGetShaderDistance(50), IGrRenderGetShaderDistance(100));

    // Now B's nearest item is farther than A's: with flag 1 the first call's
    // distances still decide, without it the new ones do.
    HGrModel second = Model({{"A6", 6, 2, 100, 1}, {"B30", 30, 2, 50, 3}});
    EXPECT_THAT(Render({second}, GR_RENDER_KEEP_DISTANCES),
                ElementsAre("batch", "shader 50", "collage 3", "B30 o1 l0", "shader 100",
                            "collage 1", "A6 o1 l0"));
    // New ids under flag 1 count as nearest (0).
    HGrModel third = Model({{"C8", 8, 2, 120, 5}, {"A9", 9, 2, 100, 1}});
    EXPECT_THAT(Render({third}, GR_RENDER_KEEP_DISTANCES),
                ElementsAre("batch", "shader 120", "collage 5", "C8 o1 l0", "shader 100",
                            "collage 1", "A9 o1 l0"));
    EXPECT_THAT(Render({second}), ElementsAre("batch", "shader 100", "collage 1", "A6 o1 l0",
                                              "shader 50", "collage 3", "B30 o1 l0"));
}

// Back to front by distance, equal distances by state ids; type 3 by ids only.
TEST_F(GrRenderListTest, BackToFrontAndStateOnlyOrders) {
    HGrModel model = Model({
        {"s2", 50, 13, 2, 1},
        {"s1c2", 10, 13, 1, 2},
        {"s1c1", 90, 13, 1, 1},
        {"t8b", 8, 15, 9, 2},
        {"t8a", 8, 15, 9, 1},
        {"t20", 20, 15, 9, 1},
    });
    EXPECT_THAT(Render({model}),
                ElementsAre("batch", "shader 1", "collage 1", "s1c1 o1 l0", "collage 2",
                            "s1c2 o1 l0", "shader 2", "collage 1", "s2 o1 l0", "shader 9",
                            "t20 o2 l0", "t8a o3 l0", "collage 2", "t8b o4 l0"));
}

// A batch ends before the item whose lights no longer fit; that item starts the next
// batch with fresh state and order indices. The first item of a batch stays in it.
TEST_F(GrRenderListTest, LightOverflowSplitsTheBatch) {
    CGrTestLights lights(0x11223344);
    HGrModel model = Model({
        {"a", 10, 1, 7, 1, RL_LIT, RL_NORMALS},
        {"b", 11, 1, 7, 2, RL_LIT, RL_NORMALS},
        {"c", 12, 1, 7, 3, RL_LIT, RL_NORMALS},
        {"d", 13, 1, 7, 3, RL_LIT, RL_NORMALS},
    });
    lights.answers = {{true, 0x1}, {true, 0x2}, {false, 0x4}, {false, 0x8}, {true, 0x10}};
    auto listing = Render({model});
    ASSERT_EQ(listing.size(), 11u) << ::testing::PrintToString(listing);
    EXPECT_THAT(std::vector<std::string>(listing.begin(), listing.begin() + 8),
                ElementsAre("batch", "shader 7", "collage 1", "a o1 l1", "collage 2", "b o1 l2",
                            "batch", "shader 7"));
    EXPECT_THAT(std::vector<std::string>(listing.begin() + 8, listing.end()),
                ::testing::AnyOf(ElementsAre("collage 3", "c o1 l8", "d o1 l10"),
                                 ElementsAre("collage 3", "d o1 l8", "c o1 l10")));
    // The third item was collected again at the start of the second batch.
    EXPECT_THAT(lights.calls, ::testing::AnyOf(ElementsAre(10, 11, 12, 12, 13),
                                               ElementsAre(10, 11, 13, 13, 12)));
    EXPECT_THAT(m_ambients, ElementsAre(0x11223344u, 0x11223344u));
}

// Only items with normals whose material asks for lights (or any with normals while the
// device draws debug objects) collect lights; the rest get light set 0.
TEST_F(GrRenderListTest, WhoCollectsLightsAndColourHalving) {
    CGrTestLights lights;
    lights.defaultLights = 0x5;
    const float vertices[3][3] = {{-1, -1, 14}, {1, -1, 14}, {0, 1, 14}};
    const uint16_t indices[3] = {0, 1, 2};
    HHandle geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices, 0));
    HGrModel model = Model({
        {"lit", 10, 1, 7, 9, RL_LIT, RL_NORMALS},
        {"noNormals", 11, 1, 7, 9, RL_LIT, GR_FVF_POSITION},
        {"unlit", 12, 1, 7, 9, 0, RL_NORMALS},
        {"half", 13, 1, 7, 9, GR_MATERIAL_HALF_COLOR, GR_FVF_POSITION, 1, 0xFFFEFDFC},
        {"geo", 14, 1, 7, 9, RL_LIT},
    });
    // A geoset item has normals whatever its format.
    GrModelSetSubmodelGeometry(model, 4, geoset);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    IGrModelFromHandle(model)->m_submodel[4].materialFlags = RL_LIT;
    IGrModelFromHandle(model)->m_submodel[4].shaderId = 7;
    IGrModelFromHandle(model)->m_submodel[4].collageId = 9;
    m_draws.clear();
    auto listing = Render({model});
    EXPECT_THAT(listing, ::testing::Contains("lit o1 l5"));
    EXPECT_THAT(listing, ::testing::Contains("noNormals o1 l0"));
    EXPECT_THAT(listing, ::testing::Contains("unlit o1 l0"));
    EXPECT_THAT(listing, ::testing::Contains("half o1 l0"));
    EXPECT_EQ(lights.calls.size(), 2u);
    for (const DdiDraw& draw : m_draws) {
        bool half = draw.flags & GR_MATERIAL_HALF_COLOR;
        EXPECT_EQ(draw.color, half ? 0x7F7F7E7Eu : 0xFFFFFFFFu);
        EXPECT_EQ(draw.hdr.type, draw.submodel == 4 ? uint32_t(DDI_DRAW_GEOSET)
                                                    : uint32_t(DDI_DRAW_DYNASET));
    }

    // With a debug-draw object every item with normals collects.
    GrDeviceSetDebugMode(nullptr, 2);
    lights.calls.clear();
    listing = Render({model});
    EXPECT_THAT(listing, ::testing::Contains("unlit o1 l5"));
    EXPECT_THAT(listing, ::testing::Contains("noNormals o1 l0"));
    EXPECT_EQ(lights.calls.size(), 3u);
    GrDeviceSetDebugMode(nullptr, 0);
}

// A debug set draws each item with the entry its flags choose; the items keep their own.
TEST_F(GrRenderListTest, DebugSetReplacesTheDrawnMaterial) {
    HGrModel model = Model({{"blend", 10, 1, 7, 9, 0x20000 | 0x80}, {"plain", 11, 1, 7, 9, 0}});
    GrDeviceSetDebugMode(nullptr, 5);
    HHandle set = IGrDeviceResolve(nullptr)->m_debug;
    ASSERT_NE(set, nullptr);
    auto entry = [set](uint32_t materialFlags) {
        std::array<uint32_t, 4> ids = {7, 0, 9, materialFlags};
        GrDebugPick(set, &ids[0], &ids[1], &ids[2], &ids[3]);
        return ids;
    };
    const std::array<uint32_t, 4> magenta = entry(0x20000 | 0x80), grey = entry(0);
    ASSERT_NE(magenta[0], grey[0]);
    m_draws.clear();
    auto listing = Render({model});
    const std::string shaders[2] = {"shader " + std::to_string(magenta[0]), "shader " + std::to_string(grey[0])};
    const std::string collages[2] = {"collage " + std::to_string(magenta[2]),
                                     "collage " + std::to_string(grey[2])};
    EXPECT_THAT(listing, ElementsAre("batch", shaders[0], collages[0], "blend o1 l0", shaders[1], collages[1],
                                     "plain o1 l0"));
    ASSERT_EQ(m_draws.size(), 2u);
    EXPECT_EQ(m_draws[0].flags, 0x180u);
    EXPECT_EQ(m_draws[1].flags, 0x100u);
    const GrSubmodel& own = IGrModelFromHandle(model)->m_submodel[0];
    EXPECT_EQ(own.shaderId, 7u);
    EXPECT_EQ(own.collageId, 9u);
    EXPECT_EQ(own.materialFlags, 0x20000u | 0x80u);
    GrDeviceSetDebugMode(nullptr, 0);
    EXPECT_THAT(Render({model}), ElementsAre("batch", "shader 7", "collage 9", "blend o1 l0", "plain o1 l0"));
}

TEST_F(GrRenderListTest, NothingVisibleStillCountsTheCall) {
    HGrModel model = Model({{"hidden", 10, 1, 7, 9, 0, GR_FVF_POSITION, 0},
                            {"behind", -50, 1, 7, 9}});
    IGrDeviceCloseSubFrame(IGrDeviceResolve(nullptr));
    uint32_t calls = GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT);
    uint32_t models = GrPerfGetCounter(GR_COUNTER_MODELS, GR_PERIOD_CURRENT);
    EXPECT_TRUE(Render({model, model}).empty());
    EXPECT_TRUE(IGrDeviceResolve(nullptr)->InSubFrame());
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT) - calls, 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MODELS, GR_PERIOD_CURRENT) - models, 2u);
    EXPECT_EQ(IGrModelGetRenderListCount(m_deviceId), 2u);
}

TEST_F(GrRenderListTest, PreconditionFailures) {
    HGrModel model = Model({{"zero", 10, 1, 7, 9}});
    IGrModelFromHandle(model)->m_submodel[0].sortOrder = GR_SORT_DEFAULT;
    EXPECT_EXIT(GrDeviceRenderModels(nullptr, 1, &model, 0), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("!array[GR_SORT_DEFAULT].Count()"));
    IGrModelFromHandle(model)->m_submodel[0].sortOrder = 1;
    HGrModel none = nullptr;
    EXPECT_EXIT(GrDeviceRenderModels(nullptr, 1, &none, 0), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("ptr"));
}

} // namespace
