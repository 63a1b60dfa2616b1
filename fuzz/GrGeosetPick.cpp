// fuzz-libs: Gr
// Geoset picking over geometry, matrices and picks taken from the input: raw float bits
// (NaN, infinities, huge values) or small grid values, indices in or out of range, one
// or two groups, a replaced index list with any vertex range.
//
// Properties: nothing asserts (no NaN or tolerance assertion); a pick reports true
// exactly when it lowered dist, and a lowered dist is a number, not negative (the
// tolerance itself is asserted by the pick); the walk without outcode rejection finds
// nothing farther (it may find more only where a point lies exactly on the pick axis
// or a volume's edge), for a radius of either sign and a direction of any length, as
// the header promises; PickAll returns whole triangles of stored positions.
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class CGrGeoFuzzInput {
public:
    CGrGeoFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t U16() { return uint16_t(Byte() | Byte() << 8); }
    // Raw bits, or a small value on a 1/8 grid.
    float Float(bool raw) {
        if (!raw)
            return float(int(Byte()) - 128) / 8;
        uint32_t bits = uint32_t(U16()) | uint32_t(U16()) << 16;
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct GrGeoFuzzVertex {
    float x, y, z;
    uint32_t group;
};

// A pick keeps its promise about dist, and the rejection by outcodes loses nothing.
void GrGeoFuzzPick(bool perspective, HGrGeoset h, const Coord3f& start, const Coord3f& dir,
                   float radius, float dist) {
    auto pick = perspective ? GrGeosetPickPerspective : GrGeosetPickOrtho;
    float found = dist;
    bool hit = pick(h, start, dir, radius, &found);
    FuzzCheck(hit == (found < dist));
    if (hit)
        FuzzCheck(found >= 0 && !std::isnan(found));
    else
        FuzzCheck(found == dist || (std::isnan(found) && std::isnan(dist)));
    IGrGeosetPickUseOutcodes(false);
    float plain = dist;
    pick(h, start, dir, radius, &plain);
    IGrGeosetPickUseOutcodes(true);
    FuzzCheck(plain <= found || (std::isnan(plain) && std::isnan(found)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16))
        return 0;
    CGrGeoFuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const bool raw = mode & 0x2;
    const uint32_t vertexCount = in.Byte() % 64;
    // Two groups need vertices to hold their group indices.
    const uint32_t groups = mode & 0x1 && vertexCount ? 2 : 1;
    const uint32_t indexCount = in.Byte() % 97;

    std::vector<GrGeoFuzzVertex> vertices(vertexCount);
    for (GrGeoFuzzVertex& v : vertices) {
        v.x = in.Float(raw);
        v.y = in.Float(raw);
        v.z = in.Float(raw);
        v.group = in.Byte() % groups;
    }
    std::vector<uint16_t> indices(indexCount);
    for (uint16_t& index : indices)
        index = mode & 0x4 ? in.U16() : uint16_t(in.Byte() % (vertexCount + 1));

    GrMatrix world = GR_MATRIX_IDENTITY;
    if (mode & 0x8) {
        for (auto& row : world.m)
            for (float& value : row)
                value = in.Float(raw);
        world.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
    Coord3f start = {in.Float(raw), in.Float(raw), in.Float(raw)};
    Coord3f dir = {in.Float(raw), in.Float(raw), in.Float(raw)};
    if (!(mode & 0x10))
        MathNormalize(&dir);
    float radius = mode & 0x20 ? in.Float(true) : float(in.Byte()) / 64;
    float dist = mode & 0x40 ? in.Float(true) : float(in.Byte());

    uint32_t fvf = GR_FVF_POSITION | (groups > 1 ? uint32_t(GR_FVF_GROUP) : 0u);
    std::vector<uint8_t> bytes;
    for (const GrGeoFuzzVertex& v : vertices) {
        auto at = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), at, at + (groups > 1 ? 16 : 12));
    }
    HGrGeoset h = GrGeosetCreateGroups(vertexCount, fvf, bytes.data(), indexCount, indices.data(),
                                       groups, nullptr, 0, nullptr, 0);
    if (mode & 0x80)
        GrGeosetSetIndices(h, indexCount, indices.data(), in.Byte(), 0);

    GrTransformSetMatrix(GR_TRANSFORM_WORLD, world);
    GrGeoFuzzPick(true, h, start, dir, radius, dist);
    GrGeoFuzzPick(false, h, start, dir, radius, dist);
    GrGeoFuzzPick(true, h, start, dir, 0, dist);

    TArray<Coord3f> points;
    GrGeosetPickAll(h, start, dir, radius, &points);
    FuzzCheck(points.Count() % 3 == 0);
    for (const Coord3f& p : points) {
        bool stored = false;
        for (const GrGeoFuzzVertex& v : vertices)
            stored = stored || std::memcmp(&p, &v, sizeof(p)) == 0;
        FuzzCheck(stored);
    }

    const GrMatrix groupMatrices[2] = {world, GR_MATRIX_IDENTITY};
    float found = dist;
    bool hit = IGrGeosetPickGroups(IGrGeosetFromHandle(h), groupMatrices, start, dir, radius,
                                   &found);
    FuzzCheck(hit == (found < dist));

    HandleClose(h);
    IGrTransformReset();
    return 0;
}
