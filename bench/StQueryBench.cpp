// bench-libs: Map embree3
// Line-of-sight queries over 5,000 placed boxes on a 60 x 60 km map: the sight tree's
// StQueryLine against a BVH library's occlusion rays over the same boxes as triangles.
#include "BenchUtil.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Sight/Sight.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Loads one set of random boxes twice, as a sight tree payload read by StImport and as a triangle
// mesh in an Embree scene, then sends the same segments through both and prints blocked counts and
// queries per second. Payload packs the tree builder's three outputs into the import stream, and
// main does the rest in order: boxes, import, segments, scene, timing, teardown. The random values
// share one seed, so adding or moving a draw changes everything drawn after it, while repeated
// runs see the same input.
constexpr uint32_t kBoxes = 5000;
constexpr uint32_t kQueries = 20000;
constexpr float kMapSize = 61440;

uint32_t s_seed = 12345;
float Rand01() {
    // Unsigned overflow supplies the generator's modulus of 2^32. Dropping the low 8 bits leaves
    // 24, which a float holds exactly, so the result stays below 1: at most 16777215 / 16777216.
    s_seed = s_seed * 1664525 + 1013904223;
    return float(s_seed >> 8) / float(1 << 24);
}

struct Box {
    float lo[3], hi[3];
};

// Appends to the cube's arrays, so the cube must arrive empty: a second call with the same one
// would add six more planes.
std::vector<uint8_t> Payload(const std::vector<Box>& boxes, StBuildSolids* cube) {
    cube->flags.Add(ST_SOLID_CLASS_8);
    cube->planeCounts.Add(6);
    // Each plane is a normal and an offset, and a point is inside where normal · point + offset is
    // at most 0. For x = 0.5 the first two give -0.5 and -0.5; for x = 2 the first gives 1,
    // outside.
    const float planes[6][4] = {{1, 0, 0, -1}, {-1, 0, 0, 0}, {0, 1, 0, -1},
                                {0, -1, 0, 0}, {0, 0, 1, -1}, {0, 0, -1, 0}};
    for (const auto& p : planes)
        cube->planes.Add(p, 4);
    TArray<const StBuildSolids*> models;
    models.Add(cube);
    // The scale comes from the x extent alone, which is enough because main gives a box the same
    // side on all three axes. A box with unequal sides would become a cube here and no longer
    // match the mesh.
    TArray<StBuildItem> items;
    // Forward (0, 1, 0) and up (0, 0, -1) map model axes onto world axes.
    for (const Box& b : boxes)
        items.Add({0, {b.lo[0], b.lo[1], b.lo[2]}, {0, 1, 0}, {0, 0, -1}, b.hi[0] - b.lo[0],
                   ST_NO_KEY});
    TArray<uint8_t> tags[3];
    IStBuildTree(models, items, {0, 0, kMapSize, kMapSize}, &tags[0], &tags[1], &tags[2]);
    std::vector<uint8_t> out(8);
    const uint32_t header[2] = {ST_MAGIC, ST_VERSION};
    std::memcpy(out.data(), header, 8);
    for (uint32_t t = 0; t < 3; ++t) {
        // A section is a tag byte, a 4-byte length in host byte order and the data. The end tag
        // carries a zero length too, so the stream is 28 bytes plus the three data blocks.
        out.push_back(uint8_t(t));
        uint32_t n = tags[t].Count();
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        out.insert(out.end(), tags[t].Ptr(), tags[t].Ptr() + n);
    }
    out.push_back(ST_TAG_END);
    out.insert(out.end(), 4, 0);
    return out;
}

} // namespace

int main() {
    std::vector<Box> boxes;
    for (uint32_t i = 0; i < kBoxes; ++i) {
        // Sides run from 20 to just under 220, and subtracting s keeps the box within the map. The
        // z draw puts the box across the zero level: s = 100 and a draw of 0.25 give z from -25 to
        // 75.
        float s = 20 + 200 * Rand01();
        float x = Rand01() * (kMapSize - s), y = Rand01() * (kMapSize - s), z = -s * Rand01();
        boxes.push_back({{x, y, z}, {x + s, y + s, z + s}});
    }
    StBuildSolids cube;
    std::vector<uint8_t> payload = Payload(boxes, &cube);
    StSight* sight = StImport(MAP_STAGE_BLOAT, payload.data(), uint32_t(payload.size()));
    if (!sight)
        return 1;

    // Segments of 50 to 3,000 units, as the camera and the sound occlusion ask.
    std::vector<Coord3f> from(kQueries), to(kQueries);
    for (uint32_t i = 0; i < kQueries; ++i) {
        // The length is horizontal, in a random direction. The margin of 200 applies to the start
        // only, so a long segment near the border can end outside the map.
        float len = 50 + 2950 * Rand01(), a = 6.2831853f * Rand01();
        from[i] = {200 + Rand01() * (kMapSize - 400), 200 + Rand01() * (kMapSize - 400),
                   -100 * Rand01()};
        to[i] = {from[i].x + len * std::cos(a), from[i].y + len * std::sin(a),
                 from[i].z + 50 * (Rand01() - 0.5f)};
    }

    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0,
                                                          RTC_FORMAT_FLOAT3, 12, kBoxes * 8));
    auto* idx = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, kBoxes * 12));
    // A corner's number is three bits: 4 picks the high x, 2 the high y, 1 the high z. Corner 5 is
    // high x, low y, high z, and corner 5 of box 2 is vertex 21.
    const uint32_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (uint32_t b = 0; b < kBoxes; ++b) {
        for (uint32_t c = 0; c < 8; ++c) {
            v[(b * 8 + c) * 3 + 0] = (c & 4) ? boxes[b].hi[0] : boxes[b].lo[0];
            v[(b * 8 + c) * 3 + 1] = (c & 2) ? boxes[b].hi[1] : boxes[b].lo[1];
            v[(b * 8 + c) * 3 + 2] = (c & 1) ? boxes[b].hi[2] : boxes[b].lo[2];
        }
        for (uint32_t f = 0; f < 12; ++f)
            for (uint32_t k = 0; k < 3; ++k)
                idx[(b * 12 + f) * 3 + k] = b * 8 + faces[f][k];
    }
    // The buffers must be filled before this commit. Attaching gives the scene its own reference,
    // so the geometry can be released at once, and the scene commit builds the BVH that the rays
    // need.
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);

    uint32_t oursBlocked = 0, peerBlocked = 0;
    double ours = bench::BestSeconds([&] {
        // Reset inside the lambda so that the printed count belongs to one run, however often the
        // lambda is called.
        oursBlocked = 0;
        for (uint32_t i = 0; i < kQueries; ++i) {
            float fraction;
            oursBlocked += StQueryLine(sight, from[i], to[i], 0, &fraction, 0);
        }
        bench::Keep(oursBlocked);
    });
    double peer = bench::BestSeconds([&] {
        peerBlocked = 0;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (uint32_t i = 0; i < kQueries; ++i) {
            RTCRay ray = {};
            ray.org_x = from[i].x;
            ray.org_y = from[i].y;
            ray.org_z = from[i].z;
            // The direction is left at full segment length, so ray parameters 0 to 1 cover exactly
            // the stretch between the two points.
            ray.dir_x = to[i].x - from[i].x;
            ray.dir_y = to[i].y - from[i].y;
            ray.dir_z = to[i].z - from[i].z;
            ray.tnear = 0;
            ray.tfar = 1;
            ray.mask = 0xFFFFFFFF;
            rtcOccluded1(scene, &context, &ray);
            // Embree reports a hit by setting tfar to minus infinity, which is also why the ray is
            // filled anew for each query.
            peerBlocked += ray.tfar < 0;
        }
        bench::Keep(peerBlocked);
    });
    bench::Table table("Line of sight, 5,000 boxes over 60 x 60 km", "queries/s", "BVH occluded");
    // A segment starting inside a box is not blocked by it here but is for the rays.
    std::printf("blocked: ours %u, peer %u of %u\n", oursBlocked, peerBlocked, kQueries);
    table.Row("StQueryLine vs occluded ray", kQueries / ours, kQueries / peer);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    StDestroy(sight);
    return 0;
}
