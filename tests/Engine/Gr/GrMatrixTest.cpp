/*
 * Tests for affine matrices of three rows and four columns, with translation in the last column
 * and a flag word that says which kinds of transform the rows hold. Results are compared with
 * numbers worked by hand, with a double-precision product, or with a second function that should
 * agree. The flags are checked along with the numbers, because functions such as GrMatrixGetScale
 * and GrMatrixInvertOrthogonal go by the flags they are given and not by the rows. The random
 * generators have fixed seeds, so a failing case comes back on the next run.
 */
#include "Engine/Gr/GrMatrix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using ::testing::HasSubstr;
const auto kMatrixExits = ::testing::ExitedWithCode(1);

// The flags are stored as given and not derived from the rows, unlike in GrMatrixFromRows. Tests
// use this to pair rows with flags of their choice.
GrMatrix Rows(const GrMatrixRows& rows, uint32_t flags) {
    GrMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    m.flags = flags;
    return m;
}

// Double-precision reference of a x b with the implied row 0 0 0 1.
void RefMultiply(double out[3][4], const GrMatrix& a, const GrMatrix& b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            // The implied last row of b is 0 0 0 1, so the translation of a enters column 3 alone,
            // with factor 1.
            double v = c == 3 ? a.m[r][3] : 0;
            for (int k = 0; k < 3; ++k)
                v += double(a.m[r][k]) * b.m[k][c];
            out[r][c] = v;
        }
}

// A tolerance of 0 asks for exact equality, which several callers use where the arithmetic has no
// rounding.
void ExpectNear(const GrMatrix& m, const double ref[3][4], double tol) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], ref[r][c], tol) << r << "," << c;
}

void ExpectIdentity(const GrMatrix& m, double tol) {
    const double id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    ExpectNear(m, id, tol);
}

GrMatrix RandomAffine(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-3, 3);
    GrMatrix m;
    // Draws again until the determinant is above 0.5. That leaves out singular and mirrored
    // matrices, which GrMatrixInvert turns into zeros, and nearly singular ones, whose inverse
    // would be too inexact for the tolerances used.
    do {
        for (auto& row : m.m)
            for (float& v : row)
                v = d(rng);
        double det = 0;
        const float(&a)[3][4] = m.m;
        // Expansion along the first row, in double so that cancelling terms do not spoil the test
        // against 0.5.
        det = double(a[0][0]) * (double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1]) -
              double(a[0][1]) * (double(a[1][0]) * a[2][2] - double(a[1][2]) * a[2][0]) +
              double(a[0][2]) * (double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0]);
        if (det > 0.5)
            break;
    } while (true);
    // All four bits are set whatever was drawn, since a random matrix will in general have them
    // all.
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR;
    return m;
}

// A rotation about a unit axis, times a uniform scale, plus a translation.
GrMatrix RandomSimilarity(std::mt19937& rng, float scale) {
    std::uniform_real_distribution<float> d(-1, 1);
    // The z part lies between 1 and 3, so the axis cannot have length 0 and the division below is
    // valid.
    double ax = d(rng), ay = d(rng), az = d(rng) + 2;
    double len = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= len, ay /= len, az /= len;
    // The angle is up to 3 radians either way. The matrix below is the usual axis and angle form,
    // with k = 1 - cos.
    double angle = d(rng) * 3, c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    double rot[3][3] = {{ax * ax * k + c, ax * ay * k - az * s, ax * az * k + ay * s},
                        {ax * ay * k + az * s, ay * ay * k + c, ay * az * k - ax * s},
                        {ax * az * k - ay * s, ay * az * k + ax * s, az * az * k + c}};
    GrMatrix m;
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col)
            m.m[r][col] = float(rot[r][col] * scale);
        m.m[r][3] = d(rng) * 10;
    }
    // The non-uniform and shear bits stay clear, which GrMatrixInvertOrthogonal requires. A scale
    // of 1 leaves the scale bit out as well, so both kinds of input are covered.
    m.flags = GR_MATRIX_ROTATION | (scale != 1 ? GR_MATRIX_SCALE : 0);
    return m;
}

TEST(GrMatrix, MultiplyMatchesReferenceAndOrsFlags) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        GrMatrix a = RandomAffine(rng), b = RandomSimilarity(rng, 2);
        // Reduced to one bit that b does not have, so the result shows that the flags of both
        // sides were combined.
        a.flags = GR_MATRIX_SHEAR;
        double ref[3][4];
        RefMultiply(ref, a, b);
        GrMatrix out;
        GrMatrixMultiply(&out, a, b);
        ExpectNear(out, ref, 1e-4);
        EXPECT_EQ(out.flags, GR_MATRIX_SHEAR | b.flags);
        // The destination may be one of the sources.
        GrMatrix alias = a;
        GrMatrixMultiply(&alias, alias, b);
        ExpectNear(alias, ref, 1e-4);
        // The forms that take bare rows need the flags of that side as an argument. The value
        // passed, and not a.flags, must show up in the result.
        GrMatrixMultiplyRows(&out, a.m, 0x10, b);
        ExpectNear(out, ref, 1e-4);
        EXPECT_EQ(out.flags, b.flags | 0x10);
        GrMatrixMultiplyByRows(&out, a, b.m, 0x1);
        ExpectNear(out, ref, 1e-4);
        EXPECT_EQ(out.flags, GR_MATRIX_SHEAR | 0x1);
    }
}

TEST(GrMatrix, GeneralInverse) {
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        GrMatrix a = RandomAffine(rng), inv = a, product;
        GrMatrixInvert(&inv);
        EXPECT_EQ(inv.flags, a.flags);
        // The inverse is checked by multiplying back. The tolerance is wider than for a plain
        // product because entries of the inverse can be large when the determinant is near 0.5.
        GrMatrixMultiply(&product, a, inv);
        ExpectIdentity(product, 2e-3);
    }
    GrMatrix id;
    GrMatrixSetIdentity(&id);
    GrMatrixInvert(&id);
    ExpectIdentity(id, 0);
    EXPECT_EQ(id.flags, 0u);
    // Singular and mirrored matrices become all zeros, flags kept.
    float tiny = std::cbrt(1e-9f);
    // The determinant is tiny cubed, about 1e-9: not zero, but small enough to count as singular.
    // The mirrored matrix has determinant -1, so a negative value is refused too, not just a small
    // one.
    const GrMatrixRows singular = {{tiny, 0, 0, 1}, {0, tiny, 0, 2}, {0, 0, tiny, 3}};
    const GrMatrixRows mirror = {{-1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
    for (const auto* rows : {&singular, &mirror}) {
        GrMatrix m = Rows(*rows, GR_MATRIX_SCALE);
        GrMatrixInvert(&m);
        for (auto& row : m.m)
            for (float v : row)
                EXPECT_EQ(v, 0);
        EXPECT_EQ(m.flags, GR_MATRIX_SCALE);
    }
}

TEST(GrMatrix, OrthogonalInverse) {
    const GrMatrix scaled = Rows({{2, 0, 0, 4}, {0, 2, 0, -6}, {0, 0, 2, 8}}, GR_MATRIX_SCALE);
    GrMatrix inv = scaled;
    GrMatrixInvertOrthogonal(&inv);
    // Transposed rows divided by the squared scale: 2 / 4 = 0.5. The translation is then -(0.5 *
    // 4) = -2, -(0.5 * -6) = 3 and -(0.5 * 8) = -4.
    const double expected[3][4] = {{0.5, 0, 0, -2}, {0, 0.5, 0, 3}, {0, 0, 0.5, -4}};
    ExpectNear(inv, expected, 0);
    EXPECT_EQ(inv.flags, GR_MATRIX_SCALE);

    std::mt19937 rng(3);
    for (float scale : {1.0f, 0.25f, 3.0f}) {
        for (int i = 0; i < 50; ++i) {
            GrMatrix a = RandomSimilarity(rng, scale), ortho = a, general = a;
            GrMatrixInvertOrthogonal(&ortho);
            // The general inverse serves as the reference, since it makes no assumption about the
            // rows.
            GrMatrixInvert(&general);
            double ref[3][4];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    ref[r][c] = general.m[r][c];
            ExpectNear(ortho, ref, 1e-4);
            // Mapping back through the inverse without computing it.
            Coord3f p = {1.5f, -2, 7};
            Coord3f q = GrMatrixInverseTransformPoint(a, GrMatrixTransformPoint(a, p));
            EXPECT_NEAR(q.x, p.x, 1e-3);
            EXPECT_NEAR(q.y, p.y, 1e-3);
            EXPECT_NEAR(q.z, p.z, 1e-3);
            // A vector is mapped without the translation, so p comes back whatever column 3 holds.
            Coord3f v = GrMatrixInverseTransformVector(a, GrMatrixTransformVector(a, p));
            EXPECT_NEAR(v.z, p.z, 1e-3);
        }
    }
    GrMatrix bad = scaled;
    // The shortcut through the transpose holds only for rows that are perpendicular and equally
    // long, so these flags are refused. The check reads the flags alone: the rows are still the
    // uniform ones from above.
    bad.flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    EXPECT_EXIT(GrMatrixInvertOrthogonal(&bad), kMatrixExits,
                HasSubstr("Assertion: !(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))"));
    bad.flags = GR_MATRIX_SHEAR;
    EXPECT_EXIT(GrMatrixInvertOrthogonal(&bad), kMatrixExits, HasSubstr("GR_MATRIX_SHEAR))"));
    // The point version asserts on the non-uniform bit alone; its condition does not mention
    // shear.
    bad.flags = GR_MATRIX_NON_UNIFORM_SCALE;
    EXPECT_EXIT(GrMatrixInverseTransformPoint(bad, {}), kMatrixExits,
                HasSubstr("Assertion: !(flags & GR_MATRIX_NON_UNIFORM_SCALE)"));
}

TEST(GrMatrix, ClassifiesRows) {
    // Takes squared row lengths. The square roots on the diagonal give rows of just that squared
    // length, and the translation 5, 6, 7 must have no effect.
    auto lengths = [](float l0, float l1, float l2) {
        GrMatrix m;
        GrMatrixFromRows(&m, {{std::sqrt(l0), 0, 0, 5}, {0, std::sqrt(l1), 0, 6}, {0, 0, std::sqrt(l2), 7}});
        return m.flags;
    };
    // Squared lengths are compared with a tolerance of about 0.01: 1.005 and 0.995 still count as
    // 1, while 1.05 does not. In the same way 4.009 is equal to 4 and 4.02 is not.
    EXPECT_EQ(lengths(1.005f, 1.0f, 0.995f), 0u);
    EXPECT_EQ(lengths(1.0f, 1.0f, 1.05f), GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    EXPECT_EQ(lengths(4, 4, 4), GR_MATRIX_SCALE);
    EXPECT_EQ(lengths(4, 4, 4.02f), GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    EXPECT_EQ(lengths(4, 4.009f, 4), GR_MATRIX_SCALE);
    // Any off-diagonal term is a rotation; translation never counts.
    for (int k = 0; k < 6; ++k) {
        GrMatrixRows rows = {{1, 0, 0, 9}, {0, 1, 0, 9}, {0, 0, 1, 9}};
        const int at[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
        // Adds just 1e-6 to the squared length of its row, far inside the tolerance, so no scale
        // bit may come along with the rotation.
        rows[at[k][0]][at[k][1]] = 0.001f;
        GrMatrix m;
        GrMatrixFromRows(&m, rows);
        EXPECT_EQ(m.flags, GR_MATRIX_ROTATION) << k;
    }
    const float a[3] = {0, 2, 5}, b[3] = {-2, 0, 6};
    GrMatrix m;
    GrMatrixFrom2d(&m, a, b);
    // Both rows have squared length 4 and row z is left out of the comparison, so the scale is
    // uniform. GrMatrixFromRows2d counts row z and calls such a scale non-uniform.
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
    EXPECT_EQ(m.m[0][3], 5);
    EXPECT_EQ(m.m[1][3], 6);
    EXPECT_EQ(m.m[2][2], 1);
    const float a2[3] = {1, 0, 0}, b2[3] = {0, 1.5f, 0};
    GrMatrixFrom2d(&m, a2, b2);
    EXPECT_EQ(m.flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
}

TEST(GrMatrix, RemoveScaleAndGetScale) {
    // The rows have lengths 2, 3 and 4 and are turned by 90 degrees about z, so each row, and with
    // it each part that is removed, can be told from the others.
    const GrMatrix base = Rows({{0, 2, 0, 1}, {-3, 0, 0, 2}, {0, 0, 4, 3}},
                               GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE |
                                   GR_MATRIX_ORTHOGRAPHIC);
    GrMatrix m = base;
    // With both removed the linear part is exactly the identity and the translation stays. The
    // orthographic bit describes neither part and is kept in all three cases.
    GrMatrixRemoveScale(&m, GR_MATRIX_REMOVE_ROTATION | GR_MATRIX_REMOVE_SCALE);
    const double identityLinear[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
    ExpectNear(m, identityLinear, 0);
    EXPECT_EQ(m.flags, GR_MATRIX_ORTHOGRAPHIC);

    m = base;
    GrMatrixRemoveScale(&m, GR_MATRIX_REMOVE_ROTATION);
    // Without the rotation, the row lengths 2, 3 and 4 are left on the diagonal.
    const double diag[3][4] = {{2, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 4, 3}};
    ExpectNear(m, diag, 0.02); // table square roots
    EXPECT_EQ(m.flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHOGRAPHIC);

    m = base;
    GrMatrixRemoveScale(&m, GR_MATRIX_REMOVE_SCALE | GR_MATRIX_REMOVE_TRANSLATION);
    // Rows divided by their lengths: (0, 2, 0) / 2 and (-3, 0, 0) / 3. The translation column is
    // cleared by the third flag.
    const double unitRows[3][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}};
    ExpectNear(m, unitRows, 0.01);
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATION | GR_MATRIX_ORTHOGRAPHIC);

    // With the non-uniform bit set the answer is the longest row, here row 2 with length 4.
    EXPECT_NEAR(GrMatrixGetScale(base), 4, 0.02);
    GrMatrix uniform = base;
    uniform.flags = GR_MATRIX_SCALE;
    EXPECT_NEAR(GrMatrixGetScale(uniform), 2, 0.01); // row 0 only
    uniform.flags = 0;
    // Without the scale bit the rows are not measured: the answer is 1 although row 0 has length
    // 2.
    EXPECT_EQ(GrMatrixGetScale(uniform), 1.0f);
}

TEST(GrMatrix, TranslationsViewAndPlane) {
    const GrMatrix a = Rows({{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 2, 3}}, GR_MATRIX_ROTATION);
    GrMatrix t;
    // The offset is applied before a, so it goes through the rows: x = -1 + 1 = 0, y = 1 + 2 = 3,
    // z = 2 + 3 = 5.
    GrMatrixTranslate(&t, a, {1, 1, 1});
    EXPECT_EQ(t.m[0][3], 0);
    EXPECT_EQ(t.m[1][3], 3);
    EXPECT_EQ(t.m[2][3], 5);
    EXPECT_EQ(t.flags, a.flags);
    // Here the offset is applied after a and is simply added to the last column: 1 + 1 = 2 for x.
    // The linear part does not change.
    GrMatrixAddTranslation(&t, {1, 1, 1}, a);
    EXPECT_EQ(t.m[0][3], 2);
    EXPECT_EQ(t.m[0][1], -1);

    GrMatrix view;
    Coord3f eye = {10, 0, 0};
    // The eye, then the forward direction, then up. The view maps the eye to the origin and a
    // point 5 ahead of it to z = 5.
    GrMatrixSetView(&view, eye, {0, 0, 1}, {0, 2, 0}); // up need not be unit
    EXPECT_EQ(view.flags, GR_MATRIX_ROTATION);
    Coord3f origin = GrMatrixTransformPoint(view, eye);
    EXPECT_NEAR(origin.x, 0, 1e-6);
    EXPECT_NEAR(origin.z, 0, 1e-6);
    Coord3f ahead = GrMatrixTransformPoint(view, {10, 0, 5});
    EXPECT_NEAR(ahead.z, 5, 1e-6);
    Coord3f right = GrMatrixTransformPoint(view, {11, 0, 0});
    EXPECT_NEAR(right.x, 1, 1e-6); // left-handed: x right of forward z with y up

    float plane[4];
    // The first edges are (1, 0, 0) and (0, 1, 0), so the normal is +z. The fourth number is minus
    // the distance along it, -5, which makes the plane equation 0 at z = 5.
    GrMathPlaneFromPoints(plane, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    EXPECT_NEAR(plane[2], 1, 0.01);
    EXPECT_NEAR(plane[3], -5, 0.05);
    EXPECT_NEAR(plane[0], 0, 1e-6);
}

TEST(GrMatrix, RowsFromSeparateArraysAndTheTwoDimensionalForm) {
    // Rows y and z each within 0.01 of row x but not of each
    // other are still non-uniform.
    const float x[4] = {std::sqrt(1.02f), 0, 0, 1}, y[4] = {0, std::sqrt(1.011f), 0, 2},
                z[4] = {0, 0, std::sqrt(1.029f), 3};
    GrMatrix m;
    // The squared lengths are 1.02, 1.011 and 1.029. Against row x both differ by 0.009, but y and
    // z differ by 0.018, so comparing with row x alone would miss it.
    GrMatrixFromRows(&m, x, y, z);
    EXPECT_EQ(m.flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    EXPECT_EQ(m.m[2][3], 3);
    EXPECT_EQ(m.m[1][1], y[1]);

    // (a, b, c) is stored as (a, b, 0, c) over row z (0, 0, 1, 0), which counts: a 2-D
    // scale leaves z alone, so it is non-uniform.
    struct Case {
        float a[3], b[3];
        uint32_t flags;
    } cases[] = {
        {{1, 0, 0.5f}, {0, 1, 0.25f}, 0},
        {{2, 0, 0}, {0, 2, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{0, 1, 0}, {-1, 0, 0}, GR_MATRIX_ROTATION},
        {{0.6f, 0.8f, 3}, {-0.8f, 0.6f, 4}, GR_MATRIX_ROTATION},
    };
    // The row (0.6, 0.8) has squared length 0.36 + 0.64 = 1, so it counts as pure rotation,
    // rounding included. The first case has a translation and nothing else, and that sets no flag.
    for (const Case& c : cases) {
        GrMatrixFromRows2d(&m, c.a, c.b);
        EXPECT_EQ(m.flags, c.flags) << c.a[0];
        EXPECT_EQ(m.m[0][2], 0);
        // The third number of a 2-D row is its translation, so it moves to column 3 and column 2
        // is 0.
        EXPECT_EQ(m.m[0][3], c.a[2]);
        EXPECT_EQ(m.m[1][3], c.b[2]);
        EXPECT_EQ(m.m[2][2], 1);
        EXPECT_EQ(m.m[2][3], 0);
    }
}

} // namespace
