// Graphics-core maths: matrix products and inverses, and the culling test of bounds
// against a frustum, each beside a plain version of the same work.
// bench-libs: Gr
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

#include "BenchUtil.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

// Items handled in one timed pass; Mops divides by this same count, so each measured lambda must
// go through exactly this many.
constexpr size_t COUNT = 4096;

struct Plain4x4 {
    float m[4][4];
};

// The output is written while the inputs are still being read, so it must be neither a nor b.
void PlainMultiply(Plain4x4* out, const Plain4x4& a, const Plain4x4& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                           a.m[r][3] * b.m[3][c];
}

// Mops per second of fn over COUNT items.
template <class Fn> double Mops(Fn&& fn) {
    // One call of fn is a full pass: 4096 items in 40.96 us give 100 Mops/s.
    return COUNT / bench::BestSeconds([&] { fn(); }, 0.2) / 1e6;
}

} // namespace

int main() {
    // The fixed seed makes repeated runs of one build measure the same data.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-2, 2);
    std::vector<GrMatrix> mats(COUNT), out(COUNT);
    std::vector<Plain4x4> plain(COUNT), plainOut(COUNT);
    for (size_t i = 0; i < COUNT; ++i) {
        // Diagonal entries stay within 0.2 of 1 and the others within 0.2 of 0, so in each row at
        // least 0.8 stands against at most 0.4: the matrix is invertible, as the general inverse
        // below needs.
        GrMatrixRows rows = {{1 + d(rng) * 0.1f, d(rng) * 0.1f, d(rng) * 0.1f, d(rng)},
                             {d(rng) * 0.1f, 1 + d(rng) * 0.1f, d(rng) * 0.1f, d(rng)},
                             {d(rng) * 0.1f, d(rng) * 0.1f, 1 + d(rng) * 0.1f, d(rng)}};
        GrMatrixFromRows(&mats[i], rows);
        // GrMatrixRows holds three rows; the plain matrix gets the implied fourth, 0 0 0 1.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                plain[i].m[r][c] = r < 3 ? rows[r][c] : (c == 3 ? 1.0f : 0.0f);
    }

    bench::Table m("Matrices (Mops/s)", "Mops/s", "plain 4x4");
    double ours = Mops([&] {
        for (size_t i = 0; i < COUNT; ++i)
            GrMatrixMultiply(&out[i], mats[i], mats[(i + 1) % COUNT]);
        bench::Keep(out[0]);
    });
    double peer = Mops([&] {
        for (size_t i = 0; i < COUNT; ++i)
            PlainMultiply(&plainOut[i], plain[i], plain[(i + 1) % COUNT]);
        bench::Keep(plainOut[0]);
    });
    m.Row("multiply", ours, peer);
    double general = Mops([&] {
        for (size_t i = 0; i < COUNT; ++i) {
            // The inverse works in place, so each pass starts from a fresh copy, and that copy is
            // part of the time on both inverse measurements.
            out[i] = mats[i];
            GrMatrixInvert(&out[i]);
        }
        bench::Keep(out[0]);
    });
    std::vector<GrMatrix> rigid(COUNT);
    for (size_t i = 0; i < COUNT; ++i) {
        float a = d(rng);
        // A rotation about z plus a translation: the 3x3 part is orthonormal, which the orthogonal
        // inverse relies on.
        GrMatrixRows rows = {{std::cos(a), -std::sin(a), 0, d(rng)}, {std::sin(a), std::cos(a), 0, d(rng)},
                             {0, 0, 1, d(rng)}};
        GrMatrixFromRows(&rigid[i], rows);
    }
    double ortho = Mops([&] {
        for (size_t i = 0; i < COUNT; ++i) {
            out[i] = rigid[i];
            GrMatrixInvertOrthogonal(&out[i]);
        }
        bench::Keep(out[0]);
    });
    // In this row the peer column holds our own general inverse, not the plain 4x4.
    m.Row("orthogonal vs general inverse", ortho, general);

    // Bounds scattered around a frustum along +z: about half are culled.
    float k = std::sqrt(0.5f);
    // Normals point outwards, so inside means a distance of at most zero. The side planes keep |x|
    // and |y| up to z, and k gives them unit length, without which distances could not be compared
    // with a radius.
    Plane4f planes[GR_FRUSTUM_PLANES] = {
        {-k, 0, -k, 0}, {0, -k, -k, 0}, {k, 0, -k, 0}, {0, k, -k, 0}, {0, 0, 1, -1000}};
    std::uniform_real_distribution<float> pos(-1200, 1200), rad(0.5f, 30);
    std::vector<GrBound> bounds(COUNT);
    for (GrBound& b : bounds) {
        float r = rad(rng);
        b = {{pos(rng), pos(rng), pos(rng) * 0.5f + 600}, r, {r * 0.6f, r * 0.6f, r * 0.6f}};
    }
    bench::Table f("Frustum culling (Mbounds/s)", "Mb/s", "6-plane sphere");
    int keep = 0;
    ours = Mops([&] {
        float depth;
        for (const GrBound& b : bounds)
            keep += GrBoundTestFrustum(b, planes, 1000, 0, nullptr, &depth);
        bench::Keep(keep);
    });
    Plane4f six[6];
    for (int i = 0; i < 5; ++i)
        six[i] = planes[i];
    // The peer's sixth plane is the near one, at z = 1000 / 1024, about 0.98.
    six[5] = {0, 0, -1, 1000.0f / 1024};
    peer = Mops([&] {
        for (const GrBound& b : bounds) {
            bool in = true;
            // All six planes are tested without an early exit. A sphere is dropped only when
            // wholly outside one: with radius 30, a centre at z = 1020 is 20 beyond the far plane
            // and stays, one at 1040 goes.
            for (const Plane4f& p : six)
                in &= GrMathPlaneDistance(b.m_centre, p) <= b.m_sphereRadius;
            keep += in;
        }
        bench::Keep(keep);
    });
    f.Row("bounds (sphere, then box, depth)", ours, peer);
    return 0;
}
