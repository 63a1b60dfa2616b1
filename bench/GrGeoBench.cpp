// Perspective picking on a geoset of 10,000 triangles (a rough height field in front of
// the start), in picks per second, beside the same walk without outcode rejection: every
// triangle transformed, back-face tested and run through the volume test.
// bench-libs: Gr
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"

#include "BenchUtil.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr uint32_t BENCH_COLUMNS = 100, BENCH_ROWS = 50; // 2 x 100 x 50 triangles
constexpr uint32_t BENCH_PICKS = 64;

struct BenchPickCase {
    const char* name;
    float radius;
    float spread; // how far off the mesh centre the directions may point; < 0: away
    float limit;  // the caller's distance of interest
};

HGrGeoset BenchMesh(std::mt19937& rng) {
    std::uniform_real_distribution<float> bump(-0.5f, 0.5f);
    std::vector<Coord3f> vertices;
    for (uint32_t r = 0; r <= BENCH_ROWS; ++r)
        for (uint32_t c = 0; c <= BENCH_COLUMNS; ++c)
            vertices.push_back({float(c) - BENCH_COLUMNS / 2.0f, float(r) - BENCH_ROWS / 2.0f,
                                60 + bump(rng)});
    std::vector<uint16_t> indices;
    auto at = [](uint32_t r, uint32_t c) { return uint16_t(r * (BENCH_COLUMNS + 1) + c); };
    for (uint32_t r = 0; r < BENCH_ROWS; ++r) {
        for (uint32_t c = 0; c < BENCH_COLUMNS; ++c) {
            // Wound to face a start at the origin looking along +z.
            for (uint16_t i : {at(r, c), at(r + 1, c), at(r, c + 1)})
                indices.push_back(i);
            for (uint16_t i : {at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)})
                indices.push_back(i);
        }
    }
    return GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION, vertices.data(),
                          uint32_t(indices.size()), indices.data(), 0);
}

} // namespace

int main() {
    std::mt19937 rng(11);
    HGrGeoset mesh = BenchMesh(rng);
    std::printf("geoset: %u triangles\n", IGrGeosetGetIndexCount(IGrGeosetFromHandle(mesh)) / 3);
    const BenchPickCase cases[] = {
        {"ray, hits", 0, 0.4f, 1e9f},
        {"cone 0.01, hits", 0.01f, 0.4f, 1e9f},
        {"cone 0.05, hits", 0.05f, 0.4f, 1e9f},
        {"cone 0.01, looking away", 0.01f, -1, 1e9f},
        {"cone 0.01, nearer than the mesh", 0.01f, 0.4f, 30},
    };
    bench::Table table("GrGeosetPickPerspective, 10k triangles", "picks/s", "brute");
    for (const BenchPickCase& c : cases) {
        std::uniform_real_distribution<float> offset(-1, 1);
        std::vector<Coord3f> dirs;
        for (uint32_t i = 0; i < BENCH_PICKS; ++i) {
            Coord3f dir = c.spread > 0 ? Coord3f{offset(rng) * c.spread, offset(rng) * c.spread, 1}
                                       : Coord3f{offset(rng), offset(rng), -1};
            MathNormalize(&dir);
            dirs.push_back(dir);
        }
        std::vector<float> ours(BENCH_PICKS), brute(BENCH_PICKS);
        auto run = [&](std::vector<float>& out) {
            for (uint32_t i = 0; i < BENCH_PICKS; ++i) {
                out[i] = c.limit;
                GrGeosetPickPerspective(mesh, {0, 0, 0}, dirs[i], c.radius, &out[i]);
            }
            bench::Keep(out[0]);
        };
        double oursSec = bench::BestSeconds([&] { run(ours); }, 0.2);
        IGrGeosetPickUseOutcodes(false);
        double bruteSec = bench::BestSeconds([&] { run(brute); }, 0.2);
        IGrGeosetPickUseOutcodes(true);
        for (uint32_t i = 0; i < BENCH_PICKS; ++i) {
            if (ours[i] != brute[i]) {
                std::printf("MISMATCH in %s: %g vs %g\n", c.name, ours[i], brute[i]);
                return 1;
            }
        }
        table.Row(c.name, BENCH_PICKS / oursSec, BENCH_PICKS / bruteSec);
    }
    HandleClose(mesh);
    return 0;
}
