// Cloth: simulation steps of a 1,000-particle sheet (25 x 40, structural and shear
// constraints, one sphere collider, 8 relaxation passes) and the drawing output, beside
// what one cloth needs to keep up at 90 frames a second.
// bench-libs: Gr
#include "Engine/Gr/GrCloth.h"

#include "BenchUtil.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Times two calls on one cloth, Simulate and OutputVertices, in batches of 200, and divides each
// batch time down to seconds per call. The sheet is first built as plain arrays of records,
// triangles and constraints, from which the cloth is created. The stepping loop leaves the cloth
// in a moved state, and the output loop then draws that one state repeatedly. The closing line
// weighs both costs against a single 90 Hz frame.
constexpr uint32_t CLOTH_BENCH_W = 25;
constexpr uint32_t CLOTH_BENCH_H = 40;
constexpr uint32_t CLOTH_BENCH_STEPS = 200;

// Answers with the same identity matrix whatever the index, so the collider gets no motion of its
// own while the anchor sways.
const GrMatrix* ClothBenchCollider(void*, uint32_t) {
    return &GR_MATRIX_IDENTITY;
}

} // namespace

int main() {
    std::vector<float> records;
    for (uint32_t r = 0; r < CLOTH_BENCH_H; ++r)
        for (uint32_t c = 0; c < CLOTH_BENCH_W; ++c)
            records.insert(records.end(),
                           {float(c) * 0.1f, -float(r) * 0.1f, 0, float(c), float(r)});
    std::vector<uint16_t> tris, pairs;
    std::vector<float> lengths;
    // Each particle is linked only to the right, down and down-right, so no pair is entered twice.
    // That gives 24 x 40 + 25 x 39 + 24 x 39 = 2,871 constraints, with one length pushed per pair.
    for (uint32_t r = 0; r < CLOTH_BENCH_H; ++r)
        for (uint32_t c = 0; c < CLOTH_BENCH_W; ++c) {
            // The highest index is 39 * 25 + 24 = 999; a sheet of more than 65,536 particles would
            // wrap in 16 bits.
            const uint16_t a = uint16_t(r * CLOTH_BENCH_W + c);
            const bool right = c + 1 < CLOTH_BENCH_W, down = r + 1 < CLOTH_BENCH_H;
            if (right) {
                pairs.insert(pairs.end(), {a, uint16_t(a + 1)});
                lengths.push_back(0.1f);
            }
            if (down) {
                pairs.insert(pairs.end(), {a, uint16_t(a + CLOTH_BENCH_W)});
                lengths.push_back(0.1f);
            }
            if (right && down) {
                pairs.insert(pairs.end(), {a, uint16_t(a + CLOTH_BENCH_W + 1)});
                // The diagonal of a 0.1 square: 0.1 * sqrt(2) is about 0.1414.
                lengths.push_back(0.1414f);
                tris.insert(tris.end(),
                            {a, uint16_t(a + CLOTH_BENCH_W), uint16_t(a + 1), uint16_t(a + 1),
                             uint16_t(a + CLOTH_BENCH_W), uint16_t(a + CLOTH_BENCH_W + 1)});
            }
        }
    const uint32_t count = CLOTH_BENCH_W * CLOTH_BENCH_H;
    HGrCloth handle =
        GrClothCreate(1, count, records.data(), uint32_t(tris.size()), tris.data(), CLOTH_BENCH_W,
                      nullptr, 1, nullptr, 1, nullptr, GR_CLOTH_NORMALIZE);
    GrClothSetConstraints(handle, 0, uint32_t(lengths.size()), pairs.data(), lengths.data());
    const Coord3f centre = {1.2f, -2, 0.3f}, axis = {0, 1, 0};
    GrClothAddCollider(handle, GR_CLOTH_COLLIDER_SPHERE, 0, &centre, &axis, 0.8f);
    CIGrCloth* cloth = IGrClothResolve(handle);

    GrMatrix anchor = GR_MATRIX_IDENTITY;
    const Coord3f gravity = {0, -9.8f, 0.5f};
    // Lives outside the lambda, so the sway carries on without a jump if the batch is run again.
    // One full swing takes 2 * pi / 0.05, about 126 steps.
    uint32_t frame = 0;
    const double stepSeconds =
        bench::BestSeconds([&] {
            for (uint32_t i = 0; i < CLOTH_BENCH_STEPS; ++i) {
                anchor.m[0][3] = 0.2f * std::sin(0.05f * float(frame++)); // a swaying model
                GrClothPose pose = {&anchor, 1, ClothBenchCollider, nullptr, 0};
                cloth->Simulate(1 / 30.0f, 8, pose, gravity, 4);
            }
            bench::Keep(cloth->m_cps[0].m_curr[count - 1]);
        }) /
        CLOTH_BENCH_STEPS;

    // Allows 32 bytes a vertex; a wider format from GetFvf would need a larger buffer.
    std::vector<uint8_t> vertices(size_t(cloth->GetVertexCount()) * 32);
    std::vector<uint16_t> indices(cloth->GetIndexCount());
    const double outputSeconds =
        bench::BestSeconds([&] {
            for (uint32_t i = 0; i < CLOTH_BENCH_STEPS; ++i) {
                int transformed;
                cloth->OutputVertices(cloth->GetVertexCount(), vertices.data(), cloth->GetFvf(),
                                      cloth->GetIndexCount(), indices.data(), &GR_MATRIX_IDENTITY,
                                      &GR_MATRIX_IDENTITY, &transformed, 0);
            }
            bench::Keep(vertices[0]);
        }) /
        CLOTH_BENCH_STEPS;

    // The peer: a cloth steps 30 times and is drawn 90 times a second at 90 Hz.
    bench::Table table("Cloth, 1,000 particles, 8 passes, vs one cloth at 90 Hz", "per s",
                       "needed");
    table.Row("steps", 1 / stepSeconds, 30);
    table.Row("outputs", 1 / outputSeconds, 90);
    // With 30 steps to 90 frames, a frame carries a third of a step: a 0.3 ms step and a 0.05 ms
    // output make 0.15 ms.
    std::printf("ms per 90 Hz frame for one cloth (a step every third frame, on average): %.4f "
                "(step %.4f ms, output %.4f ms); budget 11.111 ms\n",
                (stepSeconds / 3 + outputSeconds) * 1000, stepSeconds * 1000, outputSeconds * 1000);
    HandleClose(handle);
    return 0;
}
