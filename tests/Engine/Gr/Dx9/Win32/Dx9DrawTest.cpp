#include "Engine/Gr/Dx9/Win32/Dx9Draw.h"
#include "Dx9ShaderTestFixture.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

// Hand-built batches through the real back end and device, with materials, geosets,
// frustums and models scripted through the callback table.

namespace {

struct DrawTestGeoset {
    uint32_t fvf;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
};
struct DrawTestScript {
    std::map<uint32_t, DrawTestGeoset> geosets;
    uint32_t counters[GR_COUNTERS] = {};
};
DrawTestScript& DrawTestGet() {
    static DrawTestScript script;
    return script;
}

const float s_drawTestIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Dx9DrawTest : public Dx9ShaderTestBase {
protected:
    void SetUp() override {
        Dx9ShaderTestBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DrawTestGet() = DrawTestScript();
        s_table.DdiGeosetGetIndices = GetIndices;
        s_table.DdiGeosetGetVertices = GetVertices;
        s_table.DdiFrustumGetView = GetView;
        s_table.DdiModelGetMatrices4x4 = GetMatrices;
        s_table.DdiModelGetMatrix = [](uint32_t, uint32_t, const GrMatrix** matrix) {
            static const GrMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
            *matrix = &identity;
        };
        s_table.DdiTextureListGet = GetTextures;
        s_table.GrPerfAddCounter = AddCounter;
        Dx9BufferReleaseAll(m_context);
        Dx9DrawResetSelection(m_context);
    }
    void TearDown() override {
        if (m_context) {
            if (m_context->sceneBegun)
                Dx9DevEndScene(m_context);
            Dx9BufferReleaseAll(m_context);
            // The device back at the template the selection is reset to.
            IDirect3DDevice9* device = m_context->device;
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            device->SetRenderState(D3DRS_DEPTHBIAS, 0);
            device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            Dx9DrawResetSelection(m_context);
        }
        Dx9ShaderTestBase::TearDown();
    }

    // A quad of two triangles over the middle of the target, at depth 0.5 in clip space.
    static void Quad(uint32_t id, uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0) {
        DrawTestGeoset& geoset = DrawTestGet().geosets[id];
        geoset.fvf = fvf;
        const GrFvfLayout layout = GrFvfGetLayout(fvf);
        const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
        geoset.vertices.assign(size_t(layout.size) * 4, 0);
        for (uint32_t i = 0; i < 4; ++i) {
            const float position[3] = {corners[i][0], corners[i][1], 0.5f};
            std::memcpy(&geoset.vertices[size_t(i) * layout.size], position, 12);
        }
        geoset.indices = {0, 1, 2, 0, 2, 3};
    }
    // A red-from-the-texture-factor material: stage 0 selects the factor.
    static void FactorMaterial(uint32_t id, uint32_t passes = 1) {
        ShaderTestMaterial& material = Material(id);
        material.flags = 0x4;
        material.passes.assign(passes, {ShaderTestStage(0, 0, 0xC, 0, -1, 0), ShaderTestFinal()});
    }

    struct Batch {
        CGrPacketWriter writer;
        explicit Batch(uint32_t ambient = 0) { writer.BeginBatch(ambient); }
        void Shader(uint32_t id, uint32_t flags) {
            auto* packet = writer.Add<DdiSetShader>(DDI_SET_SHADER);
            packet->shaderId = id;
            packet->shaderFlags = flags;
        }
        void Textures(uint32_t listId) { writer.Add<DdiSetTextures>(DDI_SET_TEXTURES)->listId = listId; }
        DdiDraw* Geoset(uint32_t id, uint32_t layer = 0, uint32_t color = 0xFFFF0000) {
            auto* draw = writer.Add<DdiDraw>(DDI_DRAW_GEOSET);
            draw->modelId = 1;
            draw->geometryId = id;
            draw->frustumId = 1;
            draw->color = color;
            draw->layer = layer;
            return draw;
        }
    };
    uint32_t Run(Batch& batch) {
        batch.writer.EndBatch();
        return Dx9DrawBatch(m_context, reinterpret_cast<DdiDrawBatch*>(batch.writer.Data()));
    }
    // The draw records of the last batch in drawing order, as offsets in the batch.
    std::vector<uint32_t> Order(Batch& batch) {
        const DdiDraw* records[64];
        uint32_t count = Dx9DrawTestGetOrder(records, 64);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(records[i]->geometryId);
        return ids;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Draws() {
        const DdiDraw* records[64];
        uint32_t passes[64];
        uint32_t count = Dx9DrawTestGetDraws(records, passes, 64);
        std::vector<std::pair<uint32_t, uint32_t>> draws;
        for (uint32_t i = 0; i < count; ++i)
            draws.push_back({records[i]->geometryId, passes[i]});
        return draws;
    }

    static void GetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices, uint32_t* vertexCount) {
        DrawTestGeoset& geoset = DrawTestGet().geosets[id];
        *indexCount = uint32_t(geoset.indices.size());
        *indices = geoset.indices.data();
        *vertexCount = uint32_t(geoset.vertices.size() / GrFvfGetVertexSize(geoset.fvf));
    }
    static void GetVertices(uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
        DrawTestGeoset& geoset = DrawTestGet().geosets[id];
        *count = uint32_t(geoset.vertices.size() / GrFvfGetVertexSize(geoset.fvf));
        *vertices = geoset.vertices.data();
        *fvf = geoset.fvf;
    }
    static void GetView(uint32_t, float view[16], float projection[16], float eye[3]) {
        std::memcpy(view, s_drawTestIdentity, 64);
        std::memcpy(projection, s_drawTestIdentity, 64);
        eye[0] = eye[1] = eye[2] = 0.0f;
    }
    static void GetMatrices(uint32_t, uint32_t, uint32_t* count, const float (**matrices)[16]) {
        *count = 1;
        *matrices = &s_drawTestIdentity;
    }
    static void GetTextures(uint32_t, uint32_t* count, const uint32_t** ids) {
        *count = 0;
        *ids = nullptr;
    }
    static void AddCounter(uint32_t counter, uint32_t amount) {
        if (counter < GR_COUNTERS)
            DrawTestGet().counters[counter] += amount;
    }
};

TEST_F(Dx9DrawTest, RedQuadReadsBackRedAtItsCentre) {
    Quad(1);
    FactorMaterial(1);
    CGrPacketWriter clear;
    auto* packet = clear.Add<DdiClear>(DDI_CLEAR);
    packet->flags = DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH;
    packet->color = 0xFF0000FF;
    ASSERT_EQ(Dx9DdiDispatch(m_context, &packet->hdr), uint32_t(DDI_RESULT_OK));
    Batch batch;
    batch.Shader(1, DX9_DRAW_SHADER_TEXTURE_FACTOR);
    batch.Textures(0);
    batch.Geoset(1);
    ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(DrawTestGet().counters[GR_COUNTER_DRAW_CALLS], 1u);

    std::vector<uint32_t> bits(64 * 32, 0xCDCDCDCD);
    CGrPacketWriter read;
    auto* readBack = read.Add<DdiReadBack>(DDI_READ_BACK);
    readBack->copy = IGrDeviceReadBackCopy;
    readBack->format = GR_FORMAT_ARGB_8888;
    readBack->width = 64;
    readBack->height = 32;
    readBack->bits = bits.data();
    ASSERT_EQ(Dx9DdiDispatch(m_context, &readBack->hdr), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(bits[16 * 64 + 32] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(bits[1 * 64 + 1] & 0xFFFFFF, 0x0000FFu);
    // The batch end leaves no buffer, shader or frustum selected.
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(m_context->device->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(m_context->selected.frustumId, DX9_DRAW_UNKNOWN);
    EXPECT_EQ(m_context->curVertexShader, nullptr);
    EXPECT_EQ(m_context->drawInBatch, 0u);
}

TEST_F(Dx9DrawTest, TransformedDynasetsDrawWithoutTheModelMatrix) {
    FactorMaterial(1);
    s_table.DdiDynasetGetFvf = [](uint32_t) { return uint32_t(GR_FVF_POSITION | GR_FVF_TEXCOORD0); };
    s_table.DdiDynasetGetVertexCount = [](uint32_t) { return 4u; };
    s_table.DdiDynasetGetIndexCount = [](uint32_t) { return 6u; };
    s_table.DdiDynasetOutput = [](uint32_t count, void* vertices, uint32_t fvf, uint32_t indexCount,
                                  uint16_t* indices, uint32_t, uint32_t, const GrMatrix*, int* transformed,
                                  uint32_t) {
        Quad(99, fvf);
        const DrawTestGeoset& quad = DrawTestGet().geosets[99];
        std::memcpy(vertices, quad.vertices.data(), quad.vertices.size());
        std::memcpy(indices, quad.indices.data(), indexCount * 2);
        EXPECT_EQ(count, 4u);
        *transformed = 1;
    };
    // A model matrix that would shrink the quad to nothing.
    s_table.DdiModelGetMatrices4x4 = [](uint32_t, uint32_t, uint32_t* count, const float (**matrices)[16]) {
        static const float nothing[16] = {};
        *count = 1;
        *matrices = &nothing;
    };
    CGrPacketWriter clear;
    auto* packet = clear.Add<DdiClear>(DDI_CLEAR);
    packet->flags = DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH;
    packet->color = 0xFF0000FF;
    ASSERT_EQ(Dx9DdiDispatch(m_context, &packet->hdr), uint32_t(DDI_RESULT_OK));
    Batch batch;
    batch.Shader(1, DX9_DRAW_SHADER_TEXTURE_FACTOR);
    batch.Textures(0);
    batch.Geoset(5)->hdr.type = DDI_DRAW_DYNASET;
    ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
    std::vector<uint32_t> bits(64 * 32, 0xCDCDCDCD);
    CGrPacketWriter read;
    auto* readBack = read.Add<DdiReadBack>(DDI_READ_BACK);
    readBack->copy = IGrDeviceReadBackCopy;
    readBack->format = GR_FORMAT_ARGB_8888;
    readBack->width = 64;
    readBack->height = 32;
    readBack->bits = bits.data();
    ASSERT_EQ(Dx9DdiDispatch(m_context, &readBack->hdr), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(bits[16 * 64 + 32] & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Dx9DrawTest, LayersKeepFourFormatChainsInArrivalOrder) {
    const uint32_t formats[] = {0x101, 0x105, 0x109, 0x301, 0x701};
    for (uint32_t i = 0; i < 5; ++i)
        Quad(10 + i, formats[i]);
    Quad(20, 0x101);
    Quad(30, 0x105);
    FactorMaterial(1);
    Batch batch;
    batch.Shader(1, 0);
    batch.Textures(0);
    for (uint32_t id : {10u, 11u, 12u, 13u, 14u, 20u})
        batch.Geoset(id);
    // A new layer starts its own chains after the first layer's.
    batch.Geoset(30, 1);
    batch.Geoset(20, 1);
    ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Order(batch), (std::vector<uint32_t>{10, 20, 11, 12, 13, 14, 30, 20}));
    EXPECT_EQ(Draws().size(), 8u);
}

TEST_F(Dx9DrawTest, RunsAreDrawnOncePerPass) {
    for (uint32_t id : {1u, 2u, 3u, 4u})
        Quad(id);
    FactorMaterial(1, 2);
    FactorMaterial(2, 1);
    Batch batch;
    batch.Shader(1, 0);
    batch.Textures(0);
    batch.Geoset(1);
    batch.Geoset(2);
    batch.Geoset(3);
    batch.Shader(2, 0);
    batch.Geoset(4);
    ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
    using Draw = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Draws(), (std::vector<Draw>{{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}}));
    DrawTestScript& script = DrawTestGet();
    EXPECT_EQ(script.counters[GR_COUNTER_DRAW_CALLS], 7u);
    // Textures are bound once per run and pass: two runs' pass 0, one pass 1.
    EXPECT_EQ(script.counters[GR_COUNTER_MATERIALS], 2u);
    EXPECT_EQ(script.counters[GR_COUNTER_MATERIAL_PASSES], 3u);
}

TEST_F(Dx9DrawTest, AShaderWithoutPassesSkipsItsWholeRun) {
    for (uint32_t id : {1u, 2u, 3u})
        Quad(id);
    FactorMaterial(1);
    Batch batch;
    batch.Shader(9, 0); // no material: no pass can be applied
    batch.Textures(0);
    batch.Geoset(1);
    batch.Geoset(2);
    batch.Shader(1, 0);
    batch.Geoset(3);
    ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
    using Draw = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Draws(), (std::vector<Draw>{{3, 0}}));
}

TEST_F(Dx9DrawTest, OneClipPlaneFoldsIntoTheProjectionWithoutApiPlanes) {
    Quad(1);
    FactorMaterial(1);
    const uint32_t compat = m_context->adapter.compatFlags;
    const uint32_t planes = m_context->clipPlaneCount;
    m_context->adapter.compatFlags |= COMPAT_NO_CLIP_PLANES;
    m_context->clipPlaneCount = 1;
    const float plane[4] = {0.0f, 0.5f, 1.0f, -0.25f};
    std::memcpy(m_context->clipPlanes[0], plane, sizeof(plane));
    Batch batch;
    batch.Shader(1, 0);
    batch.Textures(0);
    batch.Geoset(1);
    uint32_t result = Run(batch);
    m_context->adapter.compatFlags = compat;
    m_context->clipPlaneCount = planes;
    ASSERT_EQ(result, uint32_t(DDI_RESULT_OK));
    // With identity view and projection the plane is already in clip space and becomes
    // the projection's third column; the view-projection follows it.
    const Dx9DrawSelection& sel = m_context->selected;
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(sel.projection[row * 4 + 2], plane[row]) << row;
        EXPECT_EQ(sel.viewProj[row * 4 + 2], plane[row]) << row;
        EXPECT_EQ(sel.projection[row * 4 + 0], row == 0 ? 1.0f : 0.0f) << row;
    }
}

TEST_F(Dx9DrawTest, LaterPassesGetDepthBiasAndEqualDepth) {
    Quad(1);
    FactorMaterial(1, 3);
    Batch batch;
    batch.Shader(1, DX9_DRAW_SHADER_DEPTH_BIAS);
    batch.Textures(0);
    batch.Geoset(1);
    ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Draws().size(), 3u);
    const Dx9DrawSelection& sel = m_context->selected;
    float bias;
    std::memcpy(&bias, &sel.depthBias, 4);
    EXPECT_EQ(bias, -2.0f / 65535.0f);
    EXPECT_EQ(Render(D3DRS_DEPTHBIAS), DWORD(sel.depthBias));
    EXPECT_EQ(Render(D3DRS_ZFUNC), DWORD(D3DCMP_EQUAL));
    EXPECT_EQ(Render(D3DRS_COLORWRITEENABLE), 0xFu);
    // The next batch's first pass goes back to less-or-equal without bias.
    Batch again;
    again.Shader(2, DX9_DRAW_SHADER_NO_DEPTH_TEST | DX9_DRAW_SHADER_NO_DEPTH_WRITE);
    again.Textures(0);
    again.Geoset(1);
    FactorMaterial(2, 1);
    ASSERT_EQ(Run(again), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Render(D3DRS_DEPTHBIAS), 0u);
    EXPECT_EQ(Render(D3DRS_ZFUNC), DWORD(D3DCMP_LESSEQUAL));
    EXPECT_EQ(Render(D3DRS_ZENABLE), DWORD(D3DZB_FALSE));
    EXPECT_EQ(Render(D3DRS_ZWRITEENABLE), DWORD(FALSE));
}

TEST_F(Dx9DrawTest, ColourWriteFollowsThePassFlags) {
    Quad(1);
    const struct {
        uint32_t materialFlags;
        DWORD mask;
    } cases[] = {{0x4, 0xF}, {0x24, 0}, {0x44, D3DCOLORWRITEENABLE_ALPHA}, {0x4, 0xF}};
    uint32_t id = 1;
    for (const auto& c : cases) {
        FactorMaterial(id);
        Material(id).flags = c.materialFlags;
        Batch batch;
        batch.Shader(id++, 0);
        batch.Textures(0);
        batch.Geoset(1);
        ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
        EXPECT_EQ(Render(D3DRS_COLORWRITEENABLE), c.mask) << std::hex << c.materialFlags;
    }
}

TEST_F(Dx9DrawTest, EightHighestDirectionalLightsAllTwelveInAmbient) {
    for (uint32_t slot = 0; slot < 12; ++slot) {
        DdiSetLight light{};
        light.slot = slot;
        light.type = GR_LIGHT_DIRECTIONAL;
        light.color2[2] = 1.0f; // red, as the packet orders it
        light.position[2] = 1.0f;
        Dx9DrawSetLight(m_context, light);
    }
    Quad(1, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0);
    FactorMaterial(1);
    for (uint32_t flags : {0u, uint32_t(DDI_DRAW_NO_DIRECTIONAL_LIGHTS)}) {
        Batch batch;
        batch.Shader(1, DX9_DRAW_SHADER_LIT);
        batch.Textures(0);
        DdiDraw* draw = batch.Geoset(1);
        draw->lightMask = 0xFFF;
        draw->flags = flags;
        ASSERT_EQ(Run(batch), uint32_t(DDI_RESULT_OK));
        const Dx9DrawSelection& sel = m_context->selected;
        EXPECT_EQ(sel.ambient[0], 12.0f);
        EXPECT_EQ(sel.ambient[2], 0.0f);
        if (flags) {
            EXPECT_EQ(sel.dirCount, 0u);
            continue;
        }
        ASSERT_EQ(sel.dirCount, 8u);
        EXPECT_EQ(sel.dirLights[0], 11u);
        EXPECT_EQ(sel.dirLights[7], 4u);
    }
}

TEST(Dx9DrawMathTest, InverseTimeAndProduct) {
    // A negative determinant inverts to zeros, as a tiny one does.
    const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float tiny[16] = {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1};
    for (const float* m : {mirror, tiny}) {
        float out[16];
        Dx9DrawInvert(m, out);
        for (float v : out)
            EXPECT_EQ(v, 0.0f);
    }
    const float scale[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    float inverse[16], product[16];
    Dx9DrawInvert(scale, inverse);
    Dx9DrawMultiply(scale, inverse, product);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], s_drawTestIdentity[i], 1e-6f) << i;
    // Seconds of an eight-hour cycle of 100-ns units, past 2^32.
    EXPECT_EQ(Dx9DrawTime(288000000000ull * 5 + 50000000ull), 5.0f);
    EXPECT_EQ(Dx9DrawTime(287990000000ull), 28799.0f);
}

} // namespace
