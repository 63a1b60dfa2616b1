// Procedural shapes: vertices and triangle lists of the box, disc, cylinder and quad.
#include "Engine/Gr/GrShape.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"

#include <cmath>

namespace {

// 2 pi as the float the disc's angle step is taken from.
constexpr float GR_SHAPE_TWO_PI = 6.2831855f;
// Scales the sphere's polar angle, and turns the cylinder's rim elevation into a fraction of a
// half turn.
constexpr float GR_SHAPE_PI = 3.14159265f;

// Texture coordinates are stored as given, so each builder settles its own direction of v.
void GrShapeSet(GrShapeVertex* vertex, float x, float y, float z, const Coord3f& normal, float u, float v) {
    *vertex = {{x, y, z}, normal, u, v};
}

// Vertex count and segment count fit the 16-bit indices.
void GrShapeCheckSegments(uint32_t segments, uint32_t perSegment) {
    // Fewer than three segments would enclose no area.
    ASSERT_MSG(segments >= 3, "rings >= 3");
    // The sum is the cylinder's exact vertex count, 4 * segments + 6, and leaves the disc, with
    // segments + 1 vertices, a few to spare. For the cylinder 16382 segments pass with 65534
    // vertices, while 16383 would need 65538. The product is taken in 64 bits so that a huge
    // segment count cannot wrap round and pass.
    ASSERT_MSG(uint64_t(segments) * perSegment + 6 <= 0x10000, "segments fit 16-bit indices");
}

// The callers pass local arrays that die when they return, so the pointers are good only for the
// length of this call.
HGrGeoset GrShapeGeoset(uint32_t vertexCount, const GrShapeVertex* vertices, uint32_t indexCount,
                        const uint16_t* indices) {
    return GrGeosetCreate(vertexCount, GR_SHAPE_FVF, vertices, indexCount, indices, 0);
}

// One submodel over the geoset, whose reference the model takes over from the builder.
HGrModel GrShapeModel(HGrGeoset geoset, HGrMaterial material) {
    ASSERT_MSG(IGrMaterialFromHandle(material), "materialPtr");
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Closed before the model is checked, so the builder's reference goes whether or not a model
    // was made. The geoset handle must not be used by the caller afterwards.
    HandleClose(geoset);
    ASSERT_MSG(model, "model");
    return model;
}

} // namespace

HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint) {
    // The box's counts are fixed, so plain local arrays do; the shapes with a segment or ring
    // count need TArray.
    GrShapeVertex vertices[GR_BOX_VERTICES];
    uint16_t indices[GR_BOX_INDICES];
    IGrBuildBoxData(minPoint, maxPoint, vertices, indices);
    return GrShapeGeoset(GR_BOX_VERTICES, vertices, GR_BOX_INDICES, indices);
}

HGrModel GrBuildDisc(const Coord3f& centre, float radius, uint32_t segments, bool mapped, HGrMaterial material) {
    // The data builder and GrShapeModel check these again; testing them first stops a bad call
    // before any vertices are built.
    ASSERT_MSG(segments >= 3, "rings >= 3");
    ASSERT_MSG(IGrMaterialFromHandle(material), "materialPtr");
    TArray<GrShapeVertex> vertices;
    TArray<uint16_t> indices;
    IGrBuildDiscData(centre, radius, segments, mapped, &vertices, &indices);
    return GrShapeModel(GrShapeGeoset(vertices.Count(), vertices.Ptr(), indices.Count(), indices.Ptr()), material);
}

HGrModel GrBuildSphere(const Coord3f& centre, float radius, uint32_t rings, bool mapped, HGrMaterial material) {
    ASSERT_MSG(rings >= 3, "rings >= 3");
    ASSERT_MSG(IGrMaterialFromHandle(material), "materialPtr");
    TArray<GrShapeVertex> vertices;
    TArray<uint16_t> indices;
    IGrBuildSphereData(centre, radius, rings, mapped, &vertices, &indices);
    return GrShapeModel(GrShapeGeoset(vertices.Count(), vertices.Ptr(), indices.Count(), indices.Ptr()), material);
}

HGrGeoset GrBuildCylinderGeoset(const Coord2f& centre, float radius, const Coord2f& zRange, uint32_t segments) {
    TArray<GrShapeVertex> vertices;
    TArray<uint16_t> indices;
    // The arrays go in empty, and the data builder sets their counts from segments.
    IGrBuildCylinderData(centre, radius, zRange, segments, &vertices, &indices);
    return GrShapeGeoset(vertices.Count(), vertices.Ptr(), indices.Count(), indices.Ptr());
}

HGrModel GrBuildCylinder(const Coord2f& centre, float radius, const Coord2f& zRange, uint32_t segments,
                         HGrMaterial material) {
    return GrShapeModel(GrBuildCylinderGeoset(centre, radius, zRange, segments), material);
}

HGrGeoset GrBuildQuadGeoset(const Rect2f& rect, float z, uint32_t mapping) {
    GrShapeVertex vertices[GR_QUAD_VERTICES];
    uint16_t indices[GR_QUAD_INDICES];
    IGrBuildQuadData(rect, z, mapping, vertices, indices);
    return GrShapeGeoset(GR_QUAD_VERTICES, vertices, GR_QUAD_INDICES, indices);
}

HGrModel GrBuildQuad(const Rect2f& rect, float z, uint32_t mapping, HGrMaterial material) {
    return GrShapeModel(GrBuildQuadGeoset(rect, z, mapping), material);
}

// Each cap is a fan of four triangles round a centre vertex and each side is two triangles: 2 * 5
// + 4 * 4 = 26 vertices and 2 * 12 + 4 * 6 = 48 indices. The texture wraps round the box: u
// advances a quarter per side, v runs from 0.25 to 0.75 up the sides, and the cap centres sit at v
// 0 and 1.
void IGrBuildBoxData(const Coord3f& minPoint, const Coord3f& maxPoint, GrShapeVertex vertices[GR_BOX_VERTICES],
                     uint16_t indices[GR_BOX_INDICES]) {
    // Equal bounds pass and give a box flattened on that axis; only reversed bounds are refused,
    // as they would turn the faces inside out.
    ASSERT_MSG(maxPoint.x >= minPoint.x, "maxPoint.x >= minPoint.x");
    ASSERT_MSG(maxPoint.y >= minPoint.y, "maxPoint.y >= minPoint.y");
    ASSERT_MSG(maxPoint.z >= minPoint.z, "maxPoint.z >= minPoint.z");
    const float x0 = minPoint.x, y0 = minPoint.y, z0 = minPoint.z;
    const float x1 = maxPoint.x, y1 = maxPoint.y, z1 = maxPoint.z;
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const Coord3f down = {0, 0, -1}, up = {0, 0, 1}, front = {0, -1, 0}, right = {1, 0, 0}, back = {0, 1, 0},
                  left = {-1, 0, 0};
    // The order of these writes fixes each vertex's index, and the table below depends on it:
    // bottom 0 to 4, top 5 to 9, front 10 to 13, right 14 to 17, back 18 to 21, left 22 to 25.
    GrShapeVertex* v = vertices;
    GrShapeSet(v++, cx, cy, z0, down, 0, 0);
    GrShapeSet(v++, x0, y0, z0, down, 0, 0.25f);
    GrShapeSet(v++, x1, y0, z0, down, 0.25f, 0.25f);
    GrShapeSet(v++, x1, y1, z0, down, 0.5f, 0.25f);
    GrShapeSet(v++, x0, y1, z0, down, 0.75f, 0.25f);
    GrShapeSet(v++, cx, cy, z1, up, 0, 1);
    GrShapeSet(v++, x0, y0, z1, up, 0, 0.75f);
    GrShapeSet(v++, x1, y0, z1, up, 0.25f, 0.75f);
    GrShapeSet(v++, x1, y1, z1, up, 0.5f, 0.75f);
    GrShapeSet(v++, x0, y1, z1, up, 0.75f, 0.75f);
    // The corners are stored again for the sides because a vertex has one normal: each box corner
    // appears three times, once per face that meets there.
    GrShapeSet(v++, x0, y0, z0, front, 0, 0.25f);
    GrShapeSet(v++, x1, y0, z0, front, 0.25f, 0.25f);
    GrShapeSet(v++, x0, y0, z1, front, 0, 0.75f);
    GrShapeSet(v++, x1, y0, z1, front, 0.25f, 0.75f);
    GrShapeSet(v++, x1, y0, z0, right, 0.25f, 0.25f);
    GrShapeSet(v++, x1, y1, z0, right, 0.5f, 0.25f);
    GrShapeSet(v++, x1, y0, z1, right, 0.25f, 0.75f);
    GrShapeSet(v++, x1, y1, z1, right, 0.5f, 0.75f);
    GrShapeSet(v++, x1, y1, z0, back, 0.5f, 0.25f);
    GrShapeSet(v++, x0, y1, z0, back, 0.75f, 0.25f);
    GrShapeSet(v++, x1, y1, z1, back, 0.5f, 0.75f);
    GrShapeSet(v++, x0, y1, z1, back, 0.75f, 0.75f);
    GrShapeSet(v++, x0, y1, z0, left, 0.75f, 0.25f);
    // This edge has u 0 on the front face but u 1 here, so the left face spans 0.75 to 1 instead
    // of running backwards to 0.
    GrShapeSet(v++, x0, y0, z0, left, 1, 0.25f);
    GrShapeSet(v++, x0, y1, z1, left, 0.75f, 0.75f);
    GrShapeSet(v++, x0, y0, z1, left, 1, 0.75f);
    // The first 24 indices fan the two caps and the last 24 cover the sides. Each triangle is
    // ordered so that the cross product of its edges points along the face's normal: 10, 11, 12
    // goes along +x and then up +z, which gives -y, the front.
    static const uint16_t s_shapeBoxIndices[GR_BOX_INDICES] = {
        0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
        10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25,
    };
    for (uint32_t i = 0; i < GR_BOX_INDICES; ++i)
        indices[i] = s_shapeBoxIndices[i];
}

void IGrBuildDiscData(const Coord3f& centre, float radius, uint32_t segments, bool mapped,
                      TArray<GrShapeVertex>* vertices, TArray<uint16_t>* indices) {
    // The check must come before the counts are set, since the indices below are cut to 16 bits
    // without a further test.
    GrShapeCheckSegments(segments, 1);
    const Coord3f down = {0, 0, -1};
    vertices->SetCount(segments + 1);
    indices->SetCount(3 * segments);
    GrShapeVertex* v = vertices->Ptr();
    // Vertex 0 is the centre and the rim follows from 1. The centre's coordinates are the rim
    // formulas at radius zero, 0.5 when mapped and 0 when not.
    GrShapeSet(v++, centre.x, centre.y, centre.z, down, mapped ? 0.5f : 0, mapped ? 0.5f : 0);
    const float step = GR_SHAPE_TWO_PI / float(segments);
    float angle = 0;
    // The angle is summed step by step, so rounding builds up a little. That opens no gap, because
    // no vertex is placed at the full turn: the last triangle goes back to rim vertex 1.
    for (uint32_t i = 1; i <= segments; ++i, angle += step) {
        const float c = std::cos(angle), s = std::sin(angle);
        // When mapped, v falls as y rises, so the +y edge of the disc takes the v 0 edge of the
        // texture.
        GrShapeSet(v++, centre.x + radius * c, centre.y + radius * s, centre.z, down, mapped ? 0.5f + 0.5f * c : c,
                   mapped ? 0.5f - 0.5f * s : s);
    }
    uint16_t* index = indices->Ptr();
    // The modulo closes the fan: with 8 segments, i = 7 gives the triangle 0, 7, 8 and i = 8 gives
    // 0, 8, 1.
    for (uint32_t i = 1; i <= segments; ++i) {
        *index++ = 0;
        *index++ = uint16_t(i);
        *index++ = uint16_t(i % segments + 1);
    }
}

void IGrBuildSphereData(const Coord3f& centre, float radius, uint32_t rings, bool mapped,
                        TArray<GrShapeVertex>* vertices, TArray<uint16_t>* indices) {
    ASSERT_MSG(rings >= 3, "rings >= 3");
    // (rings + 1) * (2 * rings + 1) vertices must fit the 16-bit indices.
    ASSERT_MSG(rings <= 180, "rings fit 16-bit indices");
    // There is one more column than meridians, as the seam is stored twice; each row can then join
    // column j to j + 1 without wrapping. At the limit of 180 rings this makes 181 * 361 = 65341
    // vertices, while 181 rings would make 66066.
    const uint32_t meridians = 2 * rings, columns = meridians + 1;
    vertices->SetCount((rings + 1) * columns);
    indices->SetCount(6 * rings * meridians);
    GrShapeVertex* v = vertices->Ptr();
    for (uint32_t i = 0; i <= rings; ++i) {
        // From the south pole (-z) to the north pole (+z); the poles sit exactly on the axis.
        const float polar = float(i) * GR_SHAPE_PI / float(rings);
        // The poles are set outright because the sine of a float pi is not exactly zero and would
        // leave a tiny ring there.
        const float z = i == 0 ? -1.0f : i == rings ? 1.0f : -std::cos(polar);
        // With ring 0 all columns of a pole row share one position, so one triangle of each quad
        // touching a pole has no area. They are kept so that every band has the same number of
        // indices.
        const float ring = i == 0 || i == rings ? 0.0f : std::sin(polar);
        for (uint32_t j = 0; j <= meridians; ++j) {
            // The seam's last column sits exactly on the first.
            const float angle = j == meridians ? 0 : float(j) * GR_SHAPE_TWO_PI / float(meridians);
            const float nx = ring * std::cos(angle), ny = ring * std::sin(angle);
            // nx, ny and z form a unit vector for the polar angle and meridian, so it serves as
            // the normal unscaled and as the position once multiplied by the radius.
            GrShapeSet(v++, centre.x + radius * nx, centre.y + radius * ny, centre.z + radius * z, {nx, ny, z},
                       mapped ? 0.5f + 0.5f * nx : nx, mapped ? 0.5f - 0.5f * ny : ny);
        }
    }
    uint16_t* index = indices->Ptr();
    for (uint32_t i = 0; i < rings; ++i) {
        for (uint32_t j = 0; j < meridians; ++j) {
            // a is the quad's corner in the lower row and b the same column one row up. The
            // largest index, b + 1 in the last band, is the last vertex.
            const uint32_t a = i * columns + j, b = a + columns;
            // Outward-facing, wound like the cylinder's sides.
            *index++ = uint16_t(b);
            *index++ = uint16_t(a);
            *index++ = uint16_t(b + 1);
            *index++ = uint16_t(b + 1);
            *index++ = uint16_t(a);
            *index++ = uint16_t(a + 1);
        }
    }
}

// The vertices lie in four runs: the top centre at 0 with its rim from 1 to n + 1, the bottom
// centre at n + 2 with its rim from n + 3 to 2n + 3, then n + 1 top and bottom pairs for the side
// from 2n + 4. The index loops below rely on this layout.
void IGrBuildCylinderData(const Coord2f& centre, float radius, const Coord2f& zRange, uint32_t segments,
                          TArray<GrShapeVertex>* vertices, TArray<uint16_t>* indices) {
    GrShapeCheckSegments(segments, 4);
    const uint32_t n = segments;
    // zRange.x is taken as the lower end: z1 gets the upward cap and z0 the downward one.
    const float z0 = zRange.x, z1 = zRange.y;
    // The rim's elevation seen from the cylinder's middle, as a fraction of a half turn, so v acts
    // like a latitude with the cap centres at 1 and 0. With height 2 and radius 1 it is atan2(1,
    // 1) / pi = 0.25, which puts the rims at v 0.75 and 0.25.
    const float a = std::atan2(std::fabs(z1 - z0) / 2, radius) / GR_SHAPE_PI;
    const Coord3f up = {0, 0, 1}, down = {0, 0, -1};
    vertices->SetCount(4 * n + 6);
    indices->SetCount(12 * n);
    GrShapeVertex* v = vertices->Ptr();
    GrShapeSet(&v[0], centre.x, centre.y, z1, up, 0.5f, 1);
    GrShapeSet(&v[n + 2], centre.x, centre.y, z0, down, 0.5f, 0);
    for (uint32_t j = 0; j <= n; ++j) {
        // The seam's last column sits exactly on the first.
        const float angle = j == n ? 0 : float(j) * GR_SHAPE_TWO_PI / float(n);
        const float c = std::cos(angle), s = std::sin(angle);
        // u reaches 1 in the last column although its position equals the first, so the texture
        // does not run backwards across the seam.
        const float x = centre.x + radius * c, y = centre.y + radius * s, u = float(j) / float(n);
        GrShapeSet(&v[1 + j], x, y, z1, up, u, 0.5f + a);
        GrShapeSet(&v[n + 3 + j], x, y, z0, down, u, 0.5f - a);
        // The side repeats the rim positions because its normals point outward, while the caps'
        // normals point along the axis.
        GrShapeSet(&v[2 * n + 4 + 2 * j], x, y, z1, {c, s, 0}, u, 0.5f + a);
        GrShapeSet(&v[2 * n + 5 + 2 * j], x, y, z0, {c, s, 0}, u, 0.5f - a);
    }
    uint16_t* index = indices->Ptr();
    // Captures index by reference, so each call moves the write position on. The three loops write
    // 3n + 3n + 6n = 12n indices, exactly the count set above.
    auto triangle = [&index](uint32_t i0, uint32_t i1, uint32_t i2) {
        *index++ = uint16_t(i0);
        *index++ = uint16_t(i1);
        *index++ = uint16_t(i2);
    };
    for (uint32_t i = 0; i < n; ++i)
        triangle(0, i + 1, i + 2);
    // The later rim vertex comes first here, the reverse of the top fan, so that the bottom faces
    // down.
    for (uint32_t k = 0; k < n; ++k)
        triangle(n + 2, n + 4 + k, n + 3 + k);
    for (uint32_t l = 0; l < n; ++l) {
        // Even offsets from base are top vertices and odd ones bottom, so base + 2 and base + 3
        // are the next column's pair.
        const uint32_t base = 2 * n + 4 + 2 * l;
        triangle(base, base + 1, base + 2);
        triangle(base + 2, base + 1, base + 3);
    }
}

void IGrBuildQuadData(const Rect2f& rect, float z, uint32_t mapping, GrShapeVertex vertices[GR_QUAD_VERTICES],
                      uint16_t indices[GR_QUAD_INDICES]) {
    const Coord3f down = {0, 0, -1};
    // Every value other than 1 selects the -1 to 1 mapping.
    const bool once = mapping == 1;
    // The two mappings run v in opposite directions: once over the quad, y0 gets v 1 and y1 gets
    // 0; otherwise v rises with y from -1 to 1.
    GrShapeSet(&vertices[0], rect.x0, rect.y0, z, down, once ? 0 : -1, once ? 1 : -1);
    GrShapeSet(&vertices[1], rect.x0, rect.y1, z, down, once ? 0 : -1, once ? 0 : 1);
    GrShapeSet(&vertices[2], rect.x1, rect.y0, z, down, 1, once ? 1 : -1);
    GrShapeSet(&vertices[3], rect.x1, rect.y1, z, down, 1, once ? 0 : 1);
    // Both triangles share the diagonal from vertex 1 to vertex 2 and are wound to face -z, like
    // the normal.
    static const uint16_t s_shapeQuadIndices[GR_QUAD_INDICES] = {0, 1, 2, 2, 1, 3};
    for (uint32_t i = 0; i < GR_QUAD_INDICES; ++i)
        indices[i] = s_shapeQuadIndices[i];
}
