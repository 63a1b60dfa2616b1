// Particle clouds: advancing 10,000 particles with two obstacle planes and writing them
// as camera-facing quads (unsorted and depth-sorted), beside 10,000 particles at 90
// frames a second.
// bench-libs: Gr
#include "Engine/Gr/GrCloud.h"

#include "BenchUtil.h"

#include <cstdio>
#include <random>
#include <vector>

namespace {

// Measures three costs on one cloud: advancing it, writing its quads as they stand, and writing
// them with a sorting flag. The cloud is set up through its handle, but the particles are put
// straight into its array, so the load is known from the start. Advancing comes first and moves
// the particles for good; both output runs then work on the positions it left. Each time is per
// frame and is turned into particles per second.
constexpr uint32_t CLOUD_BENCH_PARTICLES = 10000;
constexpr uint32_t CLOUD_BENCH_FRAMES = 50;

// Empties the array and refills it with particles in a box 10 units wide, y running from 1 to 11.
// The random field cycles through 0 to 15.
void CloudBenchFill(CIGrCloud* cloud, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1, 1);
    cloud->m_particleArray.SetCount(0);
    for (uint32_t i = 0; i < CLOUD_BENCH_PARTICLES; ++i) {
        GrCloudParticle p = {};
        p.position = {unit(rng) * 5, unit(rng) * 5 + 6, unit(rng) * 5};
        p.velocity = {unit(rng), unit(rng) * 4, unit(rng)};
        p.acceleration = {0, -9.8f, 0};
        p.invMass = 1;
        // A run of 50 frames covers only about 0.56 s, so a lifetime of a million seconds keeps
        // age from thinning out the load.
        p.lifetime = 1e6f;
        p.random = i & 15;
        cloud->m_particleArray.Add(p);
    }
}

} // namespace

int main() {
    std::mt19937 rng(9);
    const Coord3f zero = {0, 0, 0}, gravity = {0, -9.8f, 0};
    const float life[2] = {1e6f, 1e6f};
    HGrCloud handle =
        GrCloudCreate(0, 0.2f, &zero, &gravity, 0.1f, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    CIGrCloud* cloud = IGrCloudResolve(handle);
    // A floor that bounces and a wall that damps.
    const float planes[8] = {0, 1, 0, 0, -1, 0, 0, 4};
    const uint32_t types[2] = {GR_CLOUD_OBSTACLE_REFLECT, GR_CLOUD_OBSTACLE_DAMP};
    const float damping[2] = {0.3f, 0.5f};
    GrCloudSetObstacles(handle, 2, planes, types, damping);
    const float times[3] = {0, 1, 3};
    const uint32_t colors[3] = {0xFFFFFFFF, 0x80FF8000, 0};
    GrCloudSetColorRamp(handle, 3, times, colors);
    GrCloudSetFlipbook(handle, 4, 4, 0, 16, 12);
    CloudBenchFill(cloud, rng);

    const double advanceSeconds = bench::BestSeconds([&] {
                                      for (uint32_t i = 0; i < CLOUD_BENCH_FRAMES; ++i)
                                          cloud->Advance(1 / 90.0f, 0, nullptr);
                                      bench::Keep(cloud->m_particleArray[0]);
                                  }) /
                                  CLOUD_BENCH_FRAMES;

    // Sized once, after the last Advance: the output runs only reorder particles, so the counts
    // still hold. 10,000 quads of four corners need 40,000 vertices, which 16-bit indices can
    // reach.
    std::vector<CIGrCloud::Vertex> vertices(cloud->GetVertexCount());
    std::vector<uint16_t> indices(cloud->GetIndexCount());
    GrMatrix view = GR_MATRIX_IDENTITY;
    view.m[2][3] = 20;
    auto output = [&](uint32_t flags) {
        return bench::BestSeconds([&] {
                   // With flags set, frame i swaps particles i and 5000 + i, so the array must
                   // hold at least 5,050. A second run of the batch swaps the same pairs back. The
                   // swap is inside the timed part, but is only one per frame.
                   for (uint32_t i = 0; i < CLOUD_BENCH_FRAMES; ++i) {
                       int transformed;
                       cloud->OutputVertices(uint32_t(vertices.size()), vertices.data(),
                                             CIGrCloud::Vertex::Fvf, uint32_t(indices.size()),
                                             indices.data(), &GR_MATRIX_IDENTITY, &view,
                                             &transformed, flags);
                       // A new order each frame, as moving particles give.
                       if (flags)
                           std::swap(cloud->m_particleArray[i], cloud->m_particleArray[5000 + i]);
                   }
                   bench::Keep(vertices[0]);
               }) /
               CLOUD_BENCH_FRAMES;
    };
    const uint32_t count = cloud->m_particleArray.Count();
    const double plainSeconds = output(0);
    // Being non-zero, this value also switches on the swapping in the loop above.
    const double sortedSeconds = output(0x20000);

    bench::Table table("Particle clouds, 10,000 particles, 2 obstacles, vs 10,000 at 90 Hz",
                       "M particles/s", "needed");
    // 10,000 * 90 / 1e6 = 0.9 million particles a second.
    const double needed = double(CLOUD_BENCH_PARTICLES) * 90 / 1e6;
    table.Row("advance", count / advanceSeconds / 1e6, needed);
    table.Row("output quads", count / plainSeconds / 1e6, needed);
    table.Row("output quads, depth-sorted", count / sortedSeconds / 1e6, needed);
    std::printf("ms per 90 Hz frame (advance + sorted output): %.3f (advance %.3f, output %.3f, "
                "sorted output %.3f); budget 11.111 ms; %u particles alive\n",
                (advanceSeconds + sortedSeconds) * 1000, advanceSeconds * 1000, plainSeconds * 1000,
                sortedSeconds * 1000, count);
    HandleClose(handle);
    return 0;
}
