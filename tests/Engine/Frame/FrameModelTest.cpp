/*
 * Checks the geometry, textures, materials and finished models that the frame model functions
 * build. The first tests compare raw vertex and index arrays with values worked out by hand, and
 * the later ones look inside the graphics objects behind the returned handles. File access goes
 * through stub procedures that find no file and record each path asked for, which lets the cache
 * test count loads. After each test the fixture releases the art cache and expects no texture data
 * to remain, so a test has to close the handles it creates.
 */
#include "Engine/Frame/FrameModel.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

struct ModelTestRow {
    float x, y, s, t;
};

// Compares only as many vertices as there are rows in want, so got must hold at least that many.
// The depth has no column because it must be 0 throughout.
void ModelTestExpect(const FrameModelVertex* got, const std::vector<ModelTestRow>& want) {
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << "vertex " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << "vertex " << i;
        EXPECT_EQ(got[i].z, 0) << "vertex " << i;
        EXPECT_FLOAT_EQ(got[i].s, want[i].s) << "vertex " << i;
        EXPECT_FLOAT_EQ(got[i].t, want[i].t) << "vertex " << i;
    }
}

// Paths passed to the open stub, in call order; SetUp empties it so that counts start at zero in
// each test.
std::vector<std::u16string> s_modelTestOpens;

void* ModelTestOpen(const char16_t* path, uint32_t) {
    s_modelTestOpens.push_back(path);
    return nullptr; // not there: the texture shows its placeholder
}
bool ModelTestIsReady(void*) {
    return true;
}
// Reports zero bytes along with the null pointer, so a caller that goes by the size reads nothing.
const void* ModelTestLock(void*, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
// Nothing to do in these three, since the open stub never hands out a file object.
void ModelTestUnlock(void*, const void*) {}
void ModelTestWrite(void*, const void*, uint32_t) {}
void ModelTestClose(void*) {}
const GrFileProcs s_modelTestProcs = {ModelTestOpen, ModelTestIsReady, ModelTestLock,
                                      ModelTestUnlock, ModelTestWrite, ModelTestClose};

class FrameModel : public ::testing::Test {
protected:
    void SetUp() override {
        ImgStartup();
        s_modelTestOpens.clear();
        IGrFileSetProcs(&s_modelTestProcs);
    }
    // The cache must be emptied before the count is read, or the art textures it holds would be
    // reported as leaks. A handle that a test forgot to close also shows up here.
    void TearDown() override {
        FrameReleaseArtModels();
        IGrFileSetProcs(nullptr);
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "texture data left alive";
    }
};

TEST_F(FrameModel, QuadAndArtImageGeometry) {
    FrameModelVertex v[FRAME_MODEL_QUAD_VERTICES];
    uint16_t index[FRAME_MODEL_QUAD_INDICES];
    // The t axis runs against y: the low edge y 20 gets the larger t, 0.5, and the high edge y 60
    // gets 0.125.
    FrameModelQuadData({10, 20, 30, 60}, {0.25f, 0.125f}, {0.75f, 0.5f}, v, index);
    ModelTestExpect(v, {{10, 20, 0.25f, 0.5f}, {30, 20, 0.75f, 0.5f}, {10, 60, 0.25f, 0.125f}, {30, 60, 0.75f, 0.125f}});
    EXPECT_THAT(std::vector<uint16_t>(index, index + 6), ElementsAreArray({0, 2, 1, 1, 2, 3}));

    // Texels 16..47 across and 8..23 down of a 64 x 32 art, inset by half a texel.
    FrameModelArtImageData({0, 0, 32, 16}, {64, 32}, {16, 8}, {32, 16}, v, index);
    const float s0 = 16.5f / 64, s1 = 47.5f / 64, t0 = 8.5f / 32, t1 = 23.5f / 32;
    ModelTestExpect(v, {{0, 0, s0, t1}, {32, 0, s1, t1}, {32, 16, s1, t0}, {0, 16, s0, t0}});
    // These vertices go round the rectangle instead of row by row, so the triangles share the
    // diagonal 0-2 rather than 1-2. The winding is the same as the quad's.
    EXPECT_THAT(std::vector<uint16_t>(index, index + 6), ElementsAreArray({0, 2, 1, 0, 3, 2}));
}

TEST_F(FrameModel, OutlinesRepeatThePatternEvery32Units) {
    FrameModelVertex v[FRAME_MODEL_OUTLINE_VERTICES];
    uint16_t index[FRAME_MODEL_OUTLINE_INDICES];
    // The pattern coordinate is length / 32, so the 64 long edges run from 0 to 2 and the 16 long
    // ones from 0 to 0.5. Corners appear twice because s starts at 0 again on the vertical edges.
    FrameModelOutlineData({0, 0, 64, 16}, v, index);
    ModelTestExpect(v, {{0, 0, 0, 0},
                        {64, 0, 2, 0},
                        {0, 16, 0, 0},
                        {64, 16, 2, 0},
                        {0, 0, 0, 0},
                        {0, 16, 0.5f, 0},
                        {64, 0, 0, 0},
                        {64, 16, 0.5f, 0}});
    // Each edge is a triangle whose last index is repeated, which collapses it to a line between
    // two vertices.
    EXPECT_THAT(std::vector<uint16_t>(index, index + 12), ElementsAreArray({0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));

    // Bit x of the pattern, counted from the lowest, decides texel x: 0x0F0F0F0F lights 0 to 3, 8
    // to 11 and so on. An unlit texel is 0 in all four bytes, and the rows are alike, so three of
    // them are sampled.
    const struct {
        uint32_t pattern;
        uint32_t lit[32];
    } cases[] = {
        {0xFFFFFFFF, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0x0F0F0F0F, {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}},
        {0x80000001, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        HGrTexture texture = FrameModelCreateOutlineTexture(0xFF336699, c.pattern);
        CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(texture));
        EXPECT_EQ(data->m_dims.x, 32u);
        EXPECT_EQ(data->m_levels, 1u);
        for (uint32_t y : {0u, 17u, 31u})
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t texel;
                std::memcpy(&texel, data->m_bits[0] + 4 * (y * 32 + x), 4);
                EXPECT_EQ(texel, c.lit[x] ? 0xFF336699u : 0u) << std::hex << c.pattern << " x " << x << " y " << y;
            }
        HandleClose(texture);
    }
    HGrMaterial material = FrameModelCreateOutlineMaterial(0xFFFFFFFF, 0xFFFFFFFF);
    CIGrMaterial* object = IGrMaterialFromHandle(material);
    EXPECT_EQ(object->m_shader->m_data->normal.texOp[0], 7u);
    EXPECT_EQ(object->m_shader->m_data->normal.layerFlags[0], 0x400312u);
    HandleClose(material);
}

TEST_F(FrameModel, BordersStretchNineParts) {
    FrameModelVertex v[FRAME_MODEL_BORDER_VERTICES];
    uint16_t index[FRAME_MODEL_BORDER_INDICES];
    const float borders[4] = {8, 6, 12, 4}; // left, bottom, right, top
    // Half a texel of the 64 x 32 art. Coordinates from 0 to 1 are squeezed into the range from
    // half a texel to 1 minus half a texel, so uL is 0.125 * 0.984375 + 0.0078125 = 0.130859375.
    const float hx = 0.5f / 64, hy = 0.5f / 32;
    const float uL = (8.0f / 64) * (1 - 2 * hx) + hx, uR = (1 - 12.0f / 64) * (1 - 2 * hx) + hx;
    const float vT = (6.0f / 32) * (1 - 2 * hy) + hy, vB = (1 - 4.0f / 32) * (1 - 2 * hy) + hy;
    // Border sizes are kept in units: 10 + 8 = 18 and 110 - 12 = 98 across, 20 + 6 = 26 and 70 - 4
    // = 66 up.
    const float xs[4] = {10, 18, 98, 110}, ys[4] = {20, 26, 66, 70};
    const float ss[4] = {hx, uL, uR, 1 - hx}, ts[4] = {1 - hy, vB, vT, hy};
    std::vector<ModelTestRow> want;
    // Vertex r * 4 + c is column c of row r, with rows going from low y to high y.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            want.push_back({xs[c], ys[r], ss[c], ts[r]});
    FrameModelBorderData({10, 20, 110, 70}, borders, {64, 32}, v, index);
    ModelTestExpect(v, want);
    // Six indices for each of the nine cells. The first cell starts at vertex 0 and the last, at
    // index 48, starts at vertex 10.
    EXPECT_THAT(std::vector<uint16_t>(index, index + 6), ElementsAreArray({0, 4, 1, 1, 4, 5}));
    EXPECT_THAT(std::vector<uint16_t>(index + 48, index + 54), ElementsAreArray({10, 14, 11, 11, 14, 15}));

    // Mirrored across x: the borders stay at the outer edges, the art runs backwards.
    FrameModelBorderData({110, 20, 10, 70}, borders, {64, 32}, v, index);
    // The left border is measured from the first x even when that is the larger one: 110 - 8 =
    // 102, and 10 + 12 = 22 on the other side.
    EXPECT_FLOAT_EQ(v[1].x, 102);
    EXPECT_FLOAT_EQ(v[2].x, 22);
    EXPECT_FLOAT_EQ(v[1].s, uL);
    EXPECT_FLOAT_EQ(v[2].s, uR);

    // Narrower than both borders: split 8 : 12 with the art's edges only.
    FrameModelBorderData({0, 0, 10, 5}, borders, {64, 32}, v, index);
    // 10 * 8 / 20 = 4 puts both inner columns in one place, leaving the middle part no width.
    // Likewise 5 * 6 / 10 = 3 for the rows. The texture coordinates are cut to match, 4 and 6
    // texels, without the half texel inset.
    EXPECT_FLOAT_EQ(v[1].x, 4);
    EXPECT_FLOAT_EQ(v[2].x, 4);
    EXPECT_FLOAT_EQ(v[1].s, 4.0f / 64);
    EXPECT_FLOAT_EQ(v[2].s, 1 - 6.0f / 64);
    EXPECT_FLOAT_EQ(v[4].y, 3);
    EXPECT_FLOAT_EQ(v[8].y, 3);
    EXPECT_FLOAT_EQ(v[4].t, 1 - 2.0f / 32); // vB
    EXPECT_FLOAT_EQ(v[8].t, 3.0f / 32);     // vT
    // A mirrored rectangle that is too narrow splits the same way.
    FrameModelBorderData({10, 0, 0, 5}, borders, {64, 32}, v, index);
    EXPECT_FLOAT_EQ(v[1].x, 6);
    EXPECT_FLOAT_EQ(v[1].s, 4.0f / 64);
}

// Names that differ only in case share one texture and one load, while sort order and layer flags
// belong to each material.
TEST_F(FrameModel, ArtTexturesAreCachedByNameUntilReleased) {
    HGrMaterial one = FrameModelCreateArtMaterial(u"Art.tga", 2, 0);
    HGrMaterial two = FrameModelCreateArtMaterial(u"ART.TGA", 13, 0x100000);
    EXPECT_EQ(FrameArtGetCount(), 1u);
    EXPECT_EQ(s_modelTestOpens.size(), 1u);
    CIGrMaterial* first = IGrMaterialFromHandle(one);
    CIGrMaterial* second = IGrMaterialFromHandle(two);
    EXPECT_EQ(first->m_collage->m_texture[0], second->m_collage->m_texture[0]);
    EXPECT_TRUE(IGrTextureGetData(first->m_collage->m_texture[0])->m_flags & GR_TEXTURE_SINGLE_LEVEL);
    EXPECT_EQ(first->m_shader->m_data->normal.layerFlags[0], 0x12u);
    EXPECT_EQ(second->m_shader->m_data->normal.layerFlags[0], 0x100000u);
    // The 13 passed in is stored as 12.
    EXPECT_EQ(second->m_sortOrder, 12u);
    HandleClose(one);
    HandleClose(two);

    FrameReleaseArtModels();
    EXPECT_EQ(FrameArtGetCount(), 0u);
    // The release forgot the name, so asking again opens the file a second time. TearDown frees
    // this texture.
    FrameArtGetTexture(u"Art.tga");
    EXPECT_EQ(s_modelTestOpens.size(), 2u); // loaded again
}

} // namespace

namespace {

// Returns the data of the model's only submodel. The pointer belongs to the model and must not be
// used once its handle is closed.
const CIGrGeosetData* ModelTestGeoset(HGrModel model) {
    CIGrModel* object = IGrModelFromHandle(model);
    EXPECT_EQ(object->m_submodel.Count(), 1u);
    return static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(object, 0))->m_data;
}

TEST_F(FrameModel, ModelsCarryTheFrameMarks) {
    // The world transform stack is reset, whatever it held.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {5, 6, 7});
    HGrMaterial material = FrameModelCreateOutlineMaterial(0xFFFFFFFF, 0xFFFFFFFF);
    const float borders[4] = {4, 4, 4, 4};
    // Index counts follow from the shapes: two triangles for a quad, four edges of three indices
    // for an outline, and nine cells of six for a border.
    const struct {
        HGrModel model;
        uint32_t vertices, indices;
    } models[] = {
        {FrameModelCreateQuad({0, 0, 10, 10}, {0, 0}, {1, 1}, material), 4, 6},
        {FrameModelCreateArtImage({0, 0, 10, 10}, u"Art.tga", {64, 64}, {0, 0}, {16, 16}, 2, 0), 4, 6},
        {FrameModelCreateOutline({0, 0, 10, 10}, 0xFF00FF00, 0x0F0F0F0F), 8, 12},
        {FrameModelCreateBorder({0, 0, 40, 40}, borders, u"ART.tga", {64, 64}, 2, 0), 16, 54},
    };
    for (const auto& m : models) {
        CIGrModel* object = IGrModelFromHandle(m.model);
        EXPECT_EQ(IGrModelGetUserData(object), 0x66726D65u);
        EXPECT_EQ(object->m_renderGroup, 6u);
        const GrMatrix* world = IGrModelGetWorldTransform(object, 0);
        EXPECT_EQ(std::memcmp(world->m, GR_MATRIX_IDENTITY.m, sizeof(world->m)), 0);
        const CIGrGeosetData* geo = ModelTestGeoset(m.model);
        EXPECT_EQ(geo->m_vertexFvf, 0x101u);
        EXPECT_EQ(geo->m_vertexCount, m.vertices);
        EXPECT_EQ(geo->m_indexCount, m.indices);
    }
    // The art image and the border share the cached art; their layers add 0x180 | 0x12.
    EXPECT_EQ(FrameArtGetCount(), 1u);
    CIGrMaterial* art = IGrModelFromHandle(models[1].model)->m_submodel[0].material;
    CIGrMaterial* border = IGrModelFromHandle(models[3].model)->m_submodel[0].material;
    EXPECT_EQ(art->m_collage->m_texture[0], border->m_collage->m_texture[0]);
    EXPECT_EQ(art->m_shader->m_data->normal.layerFlags[0], 0x192u);
    // The quad draws the caller's material, which the caller still holds.
    EXPECT_EQ(IGrModelFromHandle(models[0].model)->m_submodel[0].material, IGrMaterialFromHandle(material));
    // The border model must hold byte for byte what the data function gives for the same
    // arguments.
    FrameModelVertex want[FRAME_MODEL_BORDER_VERTICES];
    uint16_t wantIndex[FRAME_MODEL_BORDER_INDICES];
    FrameModelBorderData({0, 0, 40, 40}, borders, {64, 64}, want, wantIndex);
    EXPECT_EQ(std::memcmp(ModelTestGeoset(models[3].model)->m_vertices, want, sizeof(want)), 0);
    for (const auto& m : models)
        HandleClose(m.model);
    // Closed apart from the quad that uses it, because creating the model did not take over the
    // caller's handle.
    HandleClose(material);
}

} // namespace
