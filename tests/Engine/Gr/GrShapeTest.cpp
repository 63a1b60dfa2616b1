/*
 * Checks the shape builders at two levels: first the plain vertex and index arrays of the box,
 * disc, sphere, cylinder and quad, then the geosets and models that hold the same shapes. The
 * array tests compare against worked tables, mostly with exact float equality, so the order of a
 * builder's arithmetic matters as well as its formula. The later tests run on a fixture, create
 * engine handles and close them again. The last one follows a sphere from its transforms through
 * the render call to a queued draw packet, whose ids lead back to the vertices, indices and
 * texture matrix.
 */
#include "GrTestFixture.h"

#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

// One expected vertex, flat so that a table line reads position, normal, then u and v. The order
// matters because the tables fill it by position.
struct ShapeTestRow {
    float x, y, z, nx, ny, nz, u, v;
};

// Compares the first want.size() vertices and nothing beyond them. It can't see how many vertices
// got holds, so callers check the count first or pass a fixed array. Equality is exact: expected
// values must be representable or computed with the same float steps as the builder.
void ShapeTestExpect(const GrShapeVertex* got, const std::vector<ShapeTestRow>& want) {
    for (size_t i = 0; i < want.size(); ++i) {
        const GrShapeVertex& g = got[i];
        const ShapeTestRow& w = want[i];
        EXPECT_EQ(g.position.x, w.x) << "vertex " << i;
        EXPECT_EQ(g.position.y, w.y) << "vertex " << i;
        EXPECT_EQ(g.position.z, w.z) << "vertex " << i;
        EXPECT_EQ(g.normal.x, w.nx) << "vertex " << i;
        EXPECT_EQ(g.normal.y, w.ny) << "vertex " << i;
        EXPECT_EQ(g.normal.z, w.nz) << "vertex " << i;
        EXPECT_EQ(g.u, w.u) << "vertex " << i;
        EXPECT_EQ(g.v, w.v) << "vertex " << i;
    }
}

// The two z faces have a centre and four corners, the other four faces only corners: 2 x 5 + 4 x 4
// = 26 vertices. Corners are repeated per face because each face needs its own normal. Four
// triangles on each z face and two on each side make 16, so 48 indices.
TEST(GrShape, BoxFollowsTheTable) {
    GrShapeVertex v[GR_BOX_VERTICES];
    uint16_t index[GR_BOX_INDICES];
    IGrBuildBoxData({1, 2, 3}, {5, 7, 11}, v, index);
    // min (1, 2, 3), max (5, 7, 11), centre (3, 4.5).
    const std::vector<ShapeTestRow> want = {
        {3, 4.5f, 3, 0, 0, -1, 0, 0},
        {1, 2, 3, 0, 0, -1, 0, 0.25f},
        {5, 2, 3, 0, 0, -1, 0.25f, 0.25f},
        {5, 7, 3, 0, 0, -1, 0.5f, 0.25f},
        {1, 7, 3, 0, 0, -1, 0.75f, 0.25f},
        {3, 4.5f, 11, 0, 0, 1, 0, 1},
        {1, 2, 11, 0, 0, 1, 0, 0.75f},
        {5, 2, 11, 0, 0, 1, 0.25f, 0.75f},
        {5, 7, 11, 0, 0, 1, 0.5f, 0.75f},
        {1, 7, 11, 0, 0, 1, 0.75f, 0.75f},
        {1, 2, 3, 0, -1, 0, 0, 0.25f},
        {5, 2, 3, 0, -1, 0, 0.25f, 0.25f},
        {1, 2, 11, 0, -1, 0, 0, 0.75f},
        {5, 2, 11, 0, -1, 0, 0.25f, 0.75f},
        {5, 2, 3, 1, 0, 0, 0.25f, 0.25f},
        {5, 7, 3, 1, 0, 0, 0.5f, 0.25f},
        {5, 2, 11, 1, 0, 0, 0.25f, 0.75f},
        {5, 7, 11, 1, 0, 0, 0.5f, 0.75f},
        {5, 7, 3, 0, 1, 0, 0.5f, 0.25f},
        {1, 7, 3, 0, 1, 0, 0.75f, 0.25f},
        {5, 7, 11, 0, 1, 0, 0.5f, 0.75f},
        {1, 7, 11, 0, 1, 0, 0.75f, 0.75f},
        {1, 7, 3, -1, 0, 0, 0.75f, 0.25f},
        {1, 2, 3, -1, 0, 0, 1, 0.25f},
        {1, 7, 11, -1, 0, 0, 0.75f, 0.75f},
        {1, 2, 11, -1, 0, 0, 1, 0.75f},
    };
    ShapeTestExpect(v, want);
    // The winding agrees with the normals. Triangle 0, 2, 1 has edges (2, -2.5) and (-2, -2.5)
    // from the centre, whose cross product has z = -10, the -z side that vertex 0's normal names.
    const uint16_t triangles[GR_BOX_INDICES] = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                                7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                                16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    EXPECT_THAT(std::vector<uint16_t>(index, index + GR_BOX_INDICES), ElementsAreArray(triangles));

    // A degenerate box keeps its 26 vertices and 16 triangles.
    IGrBuildBoxData({2, 2, 2}, {2, 2, 2}, v, index);
    // The last vertex and last index are enough to show that nothing was dropped for having zero
    // area.
    EXPECT_EQ(v[25].position.x, 2);
    EXPECT_EQ(index[47], 25);
}

TEST(GrShape, DiscFansFromTheCentre) {
    TArray<GrShapeVertex> v;
    TArray<uint16_t> index;
    IGrBuildDiscData({1, 2, 3}, 2, 3, true, &v, &index);
    ASSERT_EQ(v.Count(), 4u);
    // The last triangle returns to vertex 1, so a disc of 3 rings has 1 + 3 vertices and no
    // repeated seam vertex, unlike the sphere and cylinder.
    EXPECT_THAT(std::vector<uint16_t>(index.begin(), index.end()), ElementsAreArray({0, 1, 2, 0, 2, 3, 0, 3, 1}));
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[0].v, 0.5f);
    // The angle grows by adding the float step.
    const float step = 6.2831855f / 3;
    // Kept as a running sum on purpose: i * step can round differently in the last bit, and the
    // comparisons below are exact.
    float angle = 0;
    for (uint32_t i = 1; i <= 3; ++i, angle += step) {
        EXPECT_EQ(v[i].position.x, 1 + 2 * std::cos(angle)) << i;
        EXPECT_EQ(v[i].position.y, 2 + 2 * std::sin(angle)) << i;
        EXPECT_EQ(v[i].position.z, 3) << i;
        EXPECT_EQ(v[i].normal.z, -1) << i;
        EXPECT_EQ(v[i].u, 0.5f + 0.5f * std::cos(angle)) << i;
        // v falls as y rises, hence the minus. At angle 0 the vertex is (3, 2, 3) with u = 1 and v
        // = 0.5.
        EXPECT_EQ(v[i].v, 0.5f - 0.5f * std::sin(angle)) << i;
    }
    IGrBuildDiscData({0, 0, 0}, 1, 6, false, &v, &index);
    // 7 and not 4 + 7: the builder replaces what the arrays held from the call before.
    EXPECT_EQ(v.Count(), 7u);
    // With mapping off the centre keeps the raw (0, 0) instead of moving to (0.5, 0.5).
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[1].u, 1); // (cos, sin) unmapped
    EXPECT_EQ(v[1].v, 0);
    // Six triangles give 18 indices, and the very last one closes the fan on vertex 1.
    EXPECT_EQ(index[17], 1);
}

TEST(GrShape, SphereRingsPolesAndOutwardFaces) {
    TArray<GrShapeVertex> v;
    TArray<uint16_t> index;
    // 3 rings: 6 meridians, 7 columns with the seam, 4 rows.
    IGrBuildSphereData({1, 2, 3}, 2, 3, false, &v, &index);
    // 4 rows x 7 columns = 28 vertices; 3 bands x 6 quads x 6 indices = 108. A pole is a full row
    // of coincident vertices, not a single one.
    ASSERT_EQ(v.Count(), 28u);
    ASSERT_EQ(index.Count(), 108u);
    // South pole, first column; north pole, last vertex.
    ShapeTestExpect(&v[0], {{1, 2, 1, 0, 0, -1, 0, 0}});
    // The exact compare needs a ring radius of exactly 0 here. The sine of a float pi is about
    // -8.7e-8, which would show up in the normal.
    ShapeTestExpect(&v[27], {{1, 2, 5, 0, 0, 1, 0, 0}});
    // Row 1 lies at polar angle pi/3: z = -cos = -0.5, ring radius sin = 0.866.
    const float ring = std::sin(3.14159265f / 3);
    EXPECT_EQ(v[7].position.x, 1 + 2 * ring);
    EXPECT_EQ(v[7].position.y, 2);
    EXPECT_FLOAT_EQ(v[7].position.z, 2);
    EXPECT_EQ(v[7].u, ring); // unmapped: the normal's (x, y)
    EXPECT_EQ(v[7].v, 0);
    // Half way round, column 3: the -x side.
    EXPECT_FLOAT_EQ(v[7 + 3].position.x, 1 - 2 * ring);
    // Only near, because the sine of half a turn is not exactly 0 in float.
    EXPECT_NEAR(v[7 + 3].position.y, 2, 1e-5);
    // The seam: column 6 repeats column 0 of each row.
    for (uint32_t row = 0; row < 4; ++row) {
        // Exact equality: a seam vertex that differed by the rounding of a full turn's sine would
        // leave a crack between the first and last column.
        EXPECT_EQ(v[row * 7].position.x, v[row * 7 + 6].position.x) << row;
        EXPECT_EQ(v[row * 7].position.y, v[row * 7 + 6].position.y) << row;
    }
    // A quad joins column c of one row to the next row as (next, this, next + 1) and (next + 1,
    // this, this + 1). In the first quad 8, 0, 1 is collapsed, since 0 and 1 are both the south
    // pole; in the last quad 26, 19, 27 is, since 26 and 27 are both the north pole.
    EXPECT_THAT(std::vector<uint16_t>(index.begin(), index.begin() + 6), ElementsAreArray({7, 0, 8, 8, 0, 1}));
    EXPECT_THAT(std::vector<uint16_t>(index.end() - 6, index.end()), ElementsAreArray({26, 19, 27, 27, 19, 20}));
    // Every triangle that is not collapsed at a pole faces away from the centre.
    uint32_t outward = 0;
    for (uint32_t t = 0; t < 36; ++t) {
        const Coord3f& p0 = v[index[3 * t]].position;
        const Coord3f& p1 = v[index[3 * t + 1]].position;
        const Coord3f& p2 = v[index[3 * t + 2]].position;
        const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
        const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
        const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const float area = std::sqrt(nx * nx + ny * ny + nz * nz);
        // The cross product's length is twice the area, so a triangle with two corners on a pole
        // gives about 0 and has no usable facing.
        if (area < 1e-4f)
            continue;
        // The vector from the sphere's centre (1, 2, 3) to the triangle's centroid. Its dot
        // product with the face normal is positive just when the winding faces out.
        const float cx = (p0.x + p1.x + p2.x) / 3 - 1, cy = (p0.y + p1.y + p2.y) / 3 - 2,
                    cz = (p0.z + p1.z + p2.z) / 3 - 3;
        EXPECT_GT(nx * cx + ny * cy + nz * cz, 0) << "triangle " << t;
        ++outward;
    }
    // The count guards the skip above: 6 triangles collapse in each polar band, and if more were
    // skipped the facing check would pass without having tested them.
    EXPECT_EQ(outward, 24u); // 36 less the 12 collapsed at the poles

    // Mapped: the texture once over the sphere seen from +z.
    IGrBuildSphereData({0, 0, 0}, 0.40625f, 16, true, &v, &index);
    ASSERT_EQ(v.Count(), 17u * 33u);
    EXPECT_EQ(index.Count(), 16u * 32u * 6u);
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[0].v, 0.5f);
    // Row 8 of 16 is the equator and column 8 of 32 a quarter turn, so the index is 8 rows of 33
    // plus 8. There the normal is (0, 1), which maps to u = 0.5 and v = 0.5 - 0.5 = 0.
    const GrShapeVertex& equator = v[8 * 33 + 8]; // a quarter turn on the equator: +y
    EXPECT_FLOAT_EQ(equator.position.y, 0.40625f);
    EXPECT_NEAR(equator.u, 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(equator.v, 0);
    // The largest ring count whose vertices fit 16-bit indices, and one past it.
    IGrBuildSphereData({0, 0, 0}, 1, 180, false, &v, &index);
    // 181 x 361 = 65341 vertices fit in the 65536 values of an index; 181 rings would need 182 x
    // 363 = 66066.
    EXPECT_EQ(v.Count(), 181u * 361u);
    EXPECT_EQ(index[index.Count() - 3], 181u * 361u - 1); // the last triangle reaches the last vertex
    // The refused call runs in a child process, which must exit with code 1 and print the message;
    // this process carries on.
    EXPECT_EXIT(IGrBuildSphereData({0, 0, 0}, 1, 181, false, &v, &index), testing::ExitedWithCode(1),
                testing::HasSubstr("rings fit 16-bit indices"));
}

TEST(GrShape, CylinderCapsSidesAndSeam) {
    TArray<GrShapeVertex> v;
    TArray<uint16_t> index;
    const uint32_t n = 8;
    IGrBuildCylinderData({1, 2}, 3, {-1, 5}, n, &v, &index);
    // 4n + 6 vertices: each cap has a centre and n + 1 rim vertices, and the side has n + 1
    // columns of two. The 12n indices are 3n for each cap and 6n for the side.
    ASSERT_EQ(v.Count(), 38u);
    ASSERT_EQ(index.Count(), 96u);
    // Half the height, (5 + 1) / 2 = 3, and the radius 3 put the rim at an elevation of pi / 4, a
    // quarter of pi. Rim v is then 0.75 above and 0.25 below, between the cap centres at 1 and 0.
    const float a = std::atan2(3.0f, 3.0f) / 3.14159265f; // 0.25
    ShapeTestExpect(&v[0], {{1, 2, 5, 0, 0, 1, 0.5f, 1}});
    ShapeTestExpect(&v[n + 2], {{1, 2, -1, 0, 0, -1, 0.5f, 0}});
    // The seam: columns 0 and n share positions, u 0 and 1.
    for (uint32_t column : {1u, n + 3, 2 * n + 4, 2 * n + 5}) {
        // The starts are 1 on the top cap, 11 on the bottom cap, and 20 and 21 on the side. Side
        // vertices alternate top and bottom, so a full turn is 2n entries away there and n on a
        // cap.
        const uint32_t step = column >= 2 * n + 4 ? 2 * n : n;
        const GrShapeVertex& first = v[column];
        const GrShapeVertex& last = v[column + step];
        EXPECT_EQ(first.position.x, last.position.x) << column;
        EXPECT_EQ(first.position.y, last.position.y) << column;
        EXPECT_EQ(first.u, 0) << column;
        EXPECT_EQ(last.u, 1) << column;
    }
    ShapeTestExpect(&v[1], {{4, 2, 5, 0, 0, 1, 0, 0.5f + a}});
    ShapeTestExpect(&v[n + 3], {{4, 2, -1, 0, 0, -1, 0, 0.5f - a}});
    ShapeTestExpect(&v[2 * n + 4], {{4, 2, 5, 1, 0, 0, 0, 0.5f + a}, {4, 2, -1, 1, 0, 0, 0, 0.5f - a}});
    // Column 2 is a quarter turn: the side normal points along y.
    const GrShapeVertex& quarter = v[2 * n + 4 + 4];
    EXPECT_NEAR(quarter.normal.x, 0, 1e-6);
    EXPECT_EQ(quarter.normal.y, 1);
    EXPECT_EQ(quarter.u, 0.25f);
    // Top fan, bottom fan, sides.
    EXPECT_THAT(std::vector<uint16_t>(index.begin(), index.begin() + 6), ElementsAreArray({0, 1, 2, 0, 2, 3}));
    // The fan ends on the seam vertex 9 and does not wrap to 1; wrapping would run u from 7 / 8
    // back to 0 across the last slice.
    EXPECT_THAT(std::vector<uint16_t>(index.begin() + 21, index.begin() + 24), ElementsAreArray({0, 8, 9}));
    // The bottom fan swaps its last two indices so that it faces down while the top fan faces up.
    EXPECT_THAT(std::vector<uint16_t>(index.begin() + 24, index.begin() + 30),
                ElementsAreArray({10, 12, 11, 10, 13, 12}));
    EXPECT_THAT(std::vector<uint16_t>(index.begin() + 48, index.begin() + 54),
                ElementsAreArray({20, 21, 22, 22, 21, 23}));
    EXPECT_THAT(std::vector<uint16_t>(index.end() - 3, index.end()), ElementsAreArray({36, 35, 37}));
}

TEST(GrShape, QuadMappings) {
    GrShapeVertex v[GR_QUAD_VERTICES];
    uint16_t index[GR_QUAD_INDICES];
    // The rectangle is min x, min y, max x, max y. With mapping on, v is flipped: the low y edge
    // gets v = 1.
    IGrBuildQuadData({1, 2, 3, 4}, 5, 1, v, index);
    ShapeTestExpect(v, {{1, 2, 5, 0, 0, -1, 0, 1},
                        {1, 4, 5, 0, 0, -1, 0, 0},
                        {3, 2, 5, 0, 0, -1, 1, 1},
                        {3, 4, 5, 0, 0, -1, 1, 0}});
    // Both triangles share the diagonal 1-2. The first has edges (0, 2) and (2, 0), cross product
    // z = -4, matching the -z normal.
    EXPECT_THAT(std::vector<uint16_t>(index, index + 6), ElementsAreArray({0, 1, 2, 2, 1, 3}));
    // With mapping off, u and v run from -1 to 1 and v rises with y, so the flip is gone too.
    IGrBuildQuadData({1, 2, 3, 4}, 5, 0, v, index);
    ShapeTestExpect(v, {{1, 2, 5, 0, 0, -1, -1, -1},
                        {1, 4, 5, 0, 0, -1, -1, 1},
                        {3, 2, 5, 0, 0, -1, 1, -1},
                        {3, 4, 5, 0, 0, -1, 1, 1}});
}

} // namespace

namespace {

// Fixture for the tests that create engine objects; the array tests above do without it.
class GrShapeBuild : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
    }
};

// Borrows the geoset's data instead of copying it, so read it before the handle is closed.
const CIGrGeosetData* ShapeTestGeoset(HGrGeoset geoset) {
    return IGrGeosetFromHandle(geoset)->m_data;
}

const CIGrGeosetData* ShapeTestModelGeoset(HGrModel model) {
    CIGrModel* object = IGrModelFromHandle(model);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. The
    // cast below relies on the submodel's geometry being a geoset, as it is for the shape models.
    EXPECT_EQ(object->m_submodel.Count(), 1u);
    return static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(object, 0))->m_data;
}

TEST_F(GrShapeBuild, GeosetsAndModelsHoldTheShapes) {
    HGrGeoset box = GrBuildBox({0, 0, 0}, {1, 2, 3});
    const CIGrGeosetData* data = ShapeTestGeoset(box);
    EXPECT_EQ(data->m_vertexFvf, GR_SHAPE_FVF);
    EXPECT_EQ(data->m_vertexCount, 26u);
    EXPECT_EQ(data->m_indexCount, 48u);
    GrShapeVertex want[GR_BOX_VERTICES];
    uint16_t wantIndex[GR_BOX_INDICES];
    IGrBuildBoxData({0, 0, 0}, {1, 2, 3}, want, wantIndex);
    // A byte compare works because the same builder runs on the same input, so even the rounding
    // agrees.
    EXPECT_EQ(std::memcmp(data->m_vertices, want, sizeof(want)), 0);
    EXPECT_EQ(std::memcmp(data->m_indices, wantIndex, sizeof(wantIndex)), 0);
    HandleClose(box);

    HGrMaterial material = GrMaterialCreateColor(0xFF808080);
    const struct {
        HGrModel model;
        uint32_t vertices, indices;
    } models[] = {
        {GrBuildDisc({0, 0, 1}, 2, 3, true, material), 4, 9},
        {GrBuildCylinder({0, 0}, 1, {0, 2}, 8, material), 38, 96},
        {GrBuildQuad({0, 0, 1, 1}, 0, 1, material), 4, 6},
        {GrBuildSphere({0, 0, 0}, 0.40625f, 16, false, material), 17 * 33, 16 * 32 * 6},
    };
    for (const auto& m : models) {
        const CIGrGeosetData* geo = ShapeTestModelGeoset(m.model);
        EXPECT_EQ(geo->m_vertexCount, m.vertices);
        EXPECT_EQ(geo->m_indexCount, m.indices);
        // The submodel must point at the very material object that was passed in, not an equal
        // copy.
        EXPECT_EQ(IGrModelFromHandle(m.model)->m_submodel[0].material, IGrMaterialFromHandle(material));
        HandleClose(m.model); // the model held the only geoset reference
    }
    HGrGeoset cylinder = GrBuildCylinderGeoset({0, 0}, 1, {0, 2}, 8);
    EXPECT_EQ(ShapeTestGeoset(cylinder)->m_vertexCount, 38u);
    HGrGeoset quad = GrBuildQuadGeoset({0, 0, 1, 1}, 0, 0);
    EXPECT_EQ(reinterpret_cast<const GrShapeVertex*>(ShapeTestGeoset(quad)->m_vertices)[0].u, -1);
    HandleClose(cylinder);
    HandleClose(quad);
    HandleClose(material);
    // 2 is the largest refused count; the disc and sphere tests above build with 3.
    EXPECT_EXIT(GrBuildDisc({0, 0, 0}, 1, 2, false, material), testing::ExitedWithCode(1),
                testing::HasSubstr("rings >= 3"));
    EXPECT_EXIT(GrBuildSphere({0, 0, 0}, 1, 2, false, material), testing::ExitedWithCode(1),
                testing::HasSubstr("rings >= 3"));
    EXPECT_EXIT(GrBuildCylinderGeoset({0, 0}, 1, {0, 2}, 2), testing::ExitedWithCode(1),
                testing::HasSubstr("rings >= 3"));
}

// The sphere as a back end receives it: the draw names its geoset, whose vertices and
// indices the back end fetches, and the model's texture transform in the 2-D layout.
// The transform is the mini-map's: the unit normal's (x, y) turned by the view direction
// D = (0.6, 0.8), scaled by 4500 / (128 x 96) = 375 / 1024 and moved to (0.25, 0.75).
TEST_F(GrShapeBuild, SphereOnTheRecordingBackEnd) {
    CGrTestDevices devices(1);
    const uint32_t deviceId = devices.Ids()[0];
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    HGrTexture texture = GrTextureCreateColor(0xFF808080);
    const uint32_t op = 0, layerFlags = 0xE00;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0);
    ASSERT_TRUE(material);
    HGrModel sphere = GrBuildSphere({0, 0, 0}, 0.40625f, 16, false, material);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 5});
    // The model takes its transform from the top of the stack, so this has to come before the pop.
    GrModelSetWorldTransform(sphere, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const float dx = 0.6f, dy = 0.8f, ou = 0.25f, ov = 0.75f, scale = 375.0f / 1024;
    // Written with the translation in the last column: u' = 0.8u + 0.6v + 0.25 and v' = 0.6u -
    // 0.8v + 0.75, before scaling.
    const GrMatrixRows rows = {{dy, dx, 0, ou}, {dx, -dy, 0, ov}, {0, 0, 1, 0}};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, rows);
    // Called after the multiply, the scale acts on the incoming (u, v) and leaves the translation
    // alone: the matrix expected below still has 0.25 and 0.75.
    GrTransformScale(GR_TRANSFORM_TEXTURE, scale);
    GrModelSetTextureTransform(sphere, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrModelSetFrustum(sphere);

    // Emptied just before rendering, so packets queued by the setup can't be counted as draws.
    GrTestQueueClear(deviceId, GR_QUEUE_DEVICE);
    GrDeviceRenderModels(nullptr, 1, &sphere, 0);
    std::vector<DdiDraw> draws;
    for (const GrTestPacket& p : GrTestPackets(GrTestQueue(deviceId, GR_QUEUE_DEVICE)))
        if (p.type == DDI_DRAW_GEOSET)
            draws.push_back(*reinterpret_cast<const DdiDraw*>(p.data));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].modelId, IGrModelFromHandle(sphere)->m_id);
    EXPECT_EQ(draws[0].submodel, 0u);

    // (16 + 1) rows of (2 x 16 + 1) vertices; 16 x 32 quads of two triangles.
    uint32_t indexCount = 0, range = 0, vertexCount = 0, fvf = 0;
    const uint16_t* indices = nullptr;
    const void* vertexBytes = nullptr;
    // The draw carries only ids; the arrays are pulled with the geometry id as a back end would do
    // it.
    DdiGeosetGetIndices(draws[0].geometryId, &indexCount, &indices, &range);
    DdiGeosetGetVertices(draws[0].geometryId, &vertexCount, &vertexBytes, &fvf);
    EXPECT_EQ(indexCount, 3072u);
    EXPECT_EQ(range, 561u);
    EXPECT_EQ(vertexCount, 561u);
    EXPECT_EQ(fvf, GR_SHAPE_FVF);
    ASSERT_TRUE(indices && vertexBytes);
    // The highest index is 560, one less than the reported range of 561, so the last vertex is
    // used and none beyond it.
    EXPECT_EQ(*std::max_element(indices, indices + indexCount), 560u);

    // Row-vector (u, v, 1, 0): u' = 0.29296875 u + 0.2197265625 v + 0.25,
    // v' = 0.2197265625 u - 0.29296875 v + 0.75.
    const float (*tex)[16] = nullptr;
    const uint32_t texIndex = 0, flat = 0;
    DdiModelGetTextureMatrices(draws[0].modelId, 1, &texIndex, &flat, &tex);
    ASSERT_TRUE(tex);
    // The 2-D layout moves the translation to elements 8 and 9, where the 1 of (u, v, 1, 0) picks
    // it up. Element 0 is 0.8 x 375 / 1024 = 0.29296875.
    const float want[16] = {0.29296875f, 0.2197265625f, 0, 0, 0.2197265625f, -0.29296875f, 0, 0,
                            0.25f,       0.75f,         1, 0, 0,             0,            0, 1};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(tex[0][i], want[i]) << "element " << i;
    // Every equator vertex lands 375 / 1024 from (0.25, 0.75): the rim shows 4500 units
    // round the centre; the poles land on it.
    const auto* v = static_cast<const GrShapeVertex*>(vertexBytes);
    for (uint32_t j = 0; j <= 32; ++j) {
        const GrShapeVertex& e = v[8 * 33 + j];
        // Taking the offset away leaves the turned and scaled normal. On the equator (u, v) has
        // length 1 and turning keeps it: column 0 is (1, 0), giving (0.29296875, 0.2197265625) of
        // length 0.3662109375 = 375 / 1024.
        const float u = e.u * tex[0][0] + e.v * tex[0][4] + tex[0][8] - 0.25f;
        const float w = e.u * tex[0][1] + e.v * tex[0][5] + tex[0][9] - 0.75f;
        EXPECT_NEAR(std::sqrt(u * u + w * w), scale, 1e-6) << "equator column " << j;
    }
    // At the poles u and v are exactly 0, so only the translation is left and an exact compare
    // holds.
    EXPECT_EQ(v[0].u * tex[0][0] + v[0].v * tex[0][4] + tex[0][8], 0.25f);
    EXPECT_EQ(v[560].u * tex[0][1] + v[560].v * tex[0][5] + tex[0][9], 0.75f);

    GrModelEndSubFrame(deviceId);
    HandleClose(sphere);
    HandleClose(material);
    HandleClose(texture);
    // The projection was set without a push, so no pop takes it away; the reset keeps it from
    // reaching later tests.
    IGrTransformReset();
}

} // namespace
