/*
 * Checks the line builder, which turns coloured segments into a model whose submodels pair a
 * dynaset with a material. The tests compare the submodels' vertices, indices and bounds directly,
 * while a shared helper reads a material's colour back from its texture and its wireframe flag
 * from its pass. Handles that a test makes must be closed before it ends, because the fixture
 * counts live texture data on the way out.
 */
#include "GrTestFixture.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrLines.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GrLines : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
    }
    void TearDown() override {
        // The count is taken before the base class tears down, so a model or material left open
        // shows up here as live texture data.
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "texture data left alive";
        GrTest::TearDown();
    }
};

// The colour a line material draws and whether its pass closes with wireframe fill.
void LinesMaterial(const CIGrMaterial* material, uint32_t* color, bool* wireframe) {
    // A failed ASSERT returns from this helper only, not from the test; the caller then goes on
    // with colour 0 and wireframe false, which its own checks reject.
    ASSERT_EQ(material->m_collage->m_texture.Count(), 1u);
    uint32_t pixels[16] = {};
    const uint32_t id = IGrTextureGetId(material->m_collage->m_texture[0]);
    ASSERT_TRUE(DdiTextureBlt(id, 0, pixels, 16, GR_FORMAT_ARGB_8888));
    *color = pixels[0];
    uint32_t stageCount[1] = {8};
    GrStageDef stages[8];
    bool last = false;
    ASSERT_TRUE(material->m_shader->GetPass(0, stageCount, stages, &last));
    // The count went in as the room in stages and came back as the number written; at 0 the
    // unsigned index below would wrap.
    ASSERT_GE(stageCount[0], 1u);
    *wireframe = (stages[stageCount[0] - 1].texFlags & GR_TEXFLAG_WIREFRAME) != 0;
    EXPECT_TRUE(material->m_flags & GR_MATERIAL_DISABLE_CULLING);
}

// Submodels follow the first appearance of their colour, and segments of one colour keep their
// input order: green takes segments 0, 2 and 4, red 1 and blue 3.
TEST_F(GrLines, OneSubmodelPerColourOfLineTrianglesInTheGivenBound) {
    const uint32_t green = 0xFF00FF00, red = 0xFFFF0000, blue = 0xFF0000FF;
    const GrLineSegment segments[] = {
        {{0, 0, 0}, {1, 0, 0}, green}, {{0, 0, 0}, {0, 1, 0}, red},   {{1, 1, 1}, {2, 2, 2}, green},
        {{5, 5, 5}, {6, 6, 6}, blue},  {{3, 0, 0}, {3, 0, -4}, green},
    };
    const Coord3f lo = {-90000, -90000, -90000}, hi = {90000, 90000, 90000};
    HGrModel model = GrBuildLines(5, segments, lo, hi);
    ASSERT_NE(model, nullptr);
    CIGrModel* object = IGrModelFromHandle(model);
    ASSERT_EQ(object->m_submodel.Count(), 3u);
    GrBound bound;
    GrBoundFromBox(&bound, lo, hi);
    const struct {
        uint32_t color;
        std::vector<uint32_t> segments;
    } want[] = {{green, {0, 2, 4}}, {red, {1}}, {blue, {3}}};
    for (uint32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const GrSubmodel& sub = object->m_submodel[s];
        ASSERT_NE(sub.dynaset, nullptr);
        auto* dynaset = static_cast<const CIGrDynaset*>(sub.dynaset);
        EXPECT_EQ(dynaset->GetFvf(), uint32_t(GR_FVF_POSITION));
        const std::vector<uint32_t>& picks = want[s].segments;
        ASSERT_EQ(dynaset->GetVertexCount(), 2 * picks.size());
        // Each segment gives two vertices and one triangle, so green's three segments make 6
        // vertices and 9 indices.
        ASSERT_EQ(dynaset->GetIndexCount(), 3 * picks.size());
        auto* vertices = reinterpret_cast<const Coord3f*>(dynaset->m_vertexData.Ptr());
        for (uint32_t i = 0; i < picks.size(); ++i) {
            const GrLineSegment& line = segments[picks[i]];
            EXPECT_EQ(vertices[2 * i].x, line.from.x);
            EXPECT_EQ(vertices[2 * i].z, line.from.z);
            EXPECT_EQ(vertices[2 * i + 1].y, line.to.y);
            EXPECT_EQ(vertices[2 * i + 1].z, line.to.z);
            // The triangle repeats its second corner, so it has no area and wireframe fill leaves
            // just the edge; the third segment of a submodel gets indices 4, 5, 5.
            EXPECT_EQ(dynaset->m_index[3 * i], 2 * i);
            EXPECT_EQ(dynaset->m_index[3 * i + 1], 2 * i + 1);
            EXPECT_EQ(dynaset->m_index[3 * i + 2], 2 * i + 1);
        }
        // The bound is the caller's box, not one fitted to the submodel's own segments.
        EXPECT_EQ(dynaset->m_bound.m_centre.x, bound.m_centre.x);
        EXPECT_EQ(dynaset->m_bound.m_boxExtent.x, 90000.0f);
        EXPECT_EQ(dynaset->m_bound.m_boxExtent.z, 90000.0f);
        uint32_t color = 0;
        bool wireframe = false;
        LinesMaterial(sub.material, &color, &wireframe);
        EXPECT_EQ(color, want[s].color);
        EXPECT_TRUE(wireframe);
    }
    HandleClose(model);
    EXPECT_EQ(GrBuildLines(0, nullptr, lo, hi), nullptr);
}

TEST_F(GrLines, AColourPastTheGeometryLimitTakesAnotherSubmodel) {
    for (uint32_t count : {GR_LINES_PER_GEOMETRY, GR_LINES_PER_GEOMETRY + 1}) {
        SCOPED_TRACE(count);
        std::vector<GrLineSegment> segments(count);
        for (uint32_t i = 0; i < count; ++i)
            segments[i] = {{float(i), 0, 0}, {float(i), 1, 0}, 0xFFFFFFFF};
        HGrModel model = GrBuildLines(count, segments.data(), {-1, -1, -1}, {1e5f, 2, 1});
        CIGrModel* object = IGrModelFromHandle(model);
        const uint32_t pieces = count > GR_LINES_PER_GEOMETRY ? 2 : 1;
        ASSERT_EQ(object->m_submodel.Count(), pieces);
        auto* first = static_cast<const CIGrDynaset*>(object->m_submodel[0].dynaset);
        // Segment i ends at index 2i + 1, so a last index of 0xFFFF means that 32768 segments, or
        // 65536 vertices, fill one geometry.
        EXPECT_EQ(first->GetVertexCount(), 2 * GR_LINES_PER_GEOMETRY);
        // The last index still fits in 16 bits.
        EXPECT_EQ(first->m_index[3 * GR_LINES_PER_GEOMETRY - 1], 0xFFFF);
        if (pieces == 2) {
            auto* second = static_cast<const CIGrDynaset*>(object->m_submodel[1].dynaset);
            ASSERT_EQ(second->GetVertexCount(), 2u);
            // x carries the segment number, so this shows that the one segment past the limit, not
            // an earlier one, moved to the second submodel.
            EXPECT_EQ(reinterpret_cast<const Coord3f*>(second->m_vertexData.Ptr())[0].x,
                      float(GR_LINES_PER_GEOMETRY));
            EXPECT_EQ(object->m_submodel[1].material, object->m_submodel[0].material);
        }
        HandleClose(model);
    }
}

TEST_F(GrLines, TranslucentLinesBlend) {
    HGrMaterial material = GrMaterialCreateLine(0x80FF0000);
    const CIGrMaterial* object = IGrMaterialFromHandle(material);
    ASSERT_EQ(object->m_shader->m_data->normal.texOp.Count(), 1u);
    EXPECT_EQ(object->m_shader->m_data->normal.texOp[0], 7u);
    uint32_t color = 0;
    bool wireframe = false;
    LinesMaterial(object, &color, &wireframe);
    EXPECT_EQ(color >> 24, 0x80u);
    EXPECT_TRUE(wireframe);
    HandleClose(material);
}

} // namespace
