/*
 * Builds, combines, inverts and applies affine 3x4 transforms, with a flag word that lets later
 * calls skip work. The builders measure the rows they are given and set the flags; products take
 * the union of both inputs' flags; the inverses leave them alone. Readers such as GrMatrixGetScale
 * and the transposing inverses go by the flags and not by the numbers, so code that writes the
 * rows by hand must set the flags to match. Scale is measured on squared row lengths throughout,
 * which saves a square root until a true length is needed.
 */
#include "Engine/Gr/GrMatrix.h"

#include <cmath>

namespace {

float IGrMatrixRowLengthSq(const GrMatrix& matrix, int row) {
    const float* r = matrix.m[row];
    return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
}

const char ASSERT_NO_NON_UNIFORM[] = "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)";

} // namespace

void GrMatrixSetIdentity(GrMatrix* matrix) {
    *matrix = GR_MATRIX_IDENTITY;
}

void GrMatrixMultiply(GrMatrix* dest, const GrMatrix& a, const GrMatrix& b) {
    // The union may claim too much: a rotation times its own inverse still carries the rotation
    // bit. That costs speed, not correctness.
    uint32_t flags = a.flags | b.flags;
    IGrMatrixMultiplyRows(dest->m, a.m, b.m);
    dest->flags = flags;
}

void GrMatrixMultiplyRows(GrMatrix* dest, const GrMatrixRows& rows, uint32_t flags,
                          const GrMatrix& b) {
    uint32_t result = b.flags | flags;
    IGrMatrixMultiplyRows(dest->m, rows, b.m);
    dest->flags = result;
}

// Divides the cofactors by the determinant, so it needs no flag and takes shear and uneven scale
// too.
void GrMatrixInvert(GrMatrix* matrix) {
    float(&m)[3][4] = matrix->m;
    float det = m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]) +
                m[2][2] * (m[0][0] * m[1][1] - m[0][1] * m[1][0]) -
                m[1][2] * (m[0][0] * m[2][1] - m[0][1] * m[2][0]);
    // Written as a negated test so that a NaN determinant also ends here. The limit is absolute: a
    // uniform scale of 0.001 has determinant 1e-9 and gives zeros although it could be inverted.
    if (!(det > 1e-8f)) {
        for (auto& row : m)
            for (float& v : row)
                v = 0;
        return;
    }
    float inv[3][3];
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    // The old translation is saved because the loop overwrites column 3 row by row while later
    // rows still need it. The new one is -(inverse x t): scale 2 with translation 4 gives scale
    // 0.5 with translation -2.
    float t[3] = {m[0][3], m[1][3], m[2][3]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m[r][c] = inv[r][c];
        m[r][3] = -(inv[r][0] * t[0] + inv[r][1] * t[1] + inv[r][2] * t[2]);
    }
}

// For a linear part s x R the transpose is s x R^T, and dividing by s squared gives the inverse
// R^T / s. With scale 2, row 0 has squared length 4, so an entry of 2 becomes 2 x 0.25 = 0.5. Row
// 0 must not be zero, as its squared length is the divisor.
void GrMatrixInvertOrthogonal(GrMatrix* matrix) {
    ASSERT_MSG(!(matrix->flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)),
               "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
    float(&m)[3][4] = matrix->m;
    // One division: the point of keeping the flags.
    float invS2 = 1 / IGrMatrixRowLengthSq(*matrix, 0);
    // The transpose goes to a temporary, since writing it in place would overwrite elements still
    // to be read.
    float lin[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            lin[r][c] = m[c][r] * invS2;
    float t[3] = {m[0][3], m[1][3], m[2][3]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m[r][c] = lin[r][c];
        m[r][3] = -(lin[r][0] * t[0] + lin[r][1] * t[1] + lin[r][2] * t[2]);
    }
}

// Removing the rotation decides the whole linear part: it becomes a diagonal of the old row
// lengths, or of ones if the scale goes too. Only when the rotation stays are the rows normalised
// in place. The lengths must be read before the rows are overwritten.
void GrMatrixRemoveScale(GrMatrix* matrix, uint32_t options) {
    float(&m)[3][4] = matrix->m;
    if (options & GR_MATRIX_REMOVE_ROTATION) {
        float diag[3] = {1, 1, 1};
        if (!(options & GR_MATRIX_REMOVE_SCALE))
            for (int r = 0; r < 3; ++r)
                diag[r] = IGrMathFastSqrt(IGrMatrixRowLengthSq(*matrix, r));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c ? diag[r] : 0;
    } else if (options & GR_MATRIX_REMOVE_SCALE) {
        for (int r = 0; r < 3; ++r) {
            float inv = IGrMathFastInverseSqrt(IGrMatrixRowLengthSq(*matrix, r));
            for (int c = 0; c < 3; ++c)
                m[r][c] *= inv;
        }
    }
    if (options & GR_MATRIX_REMOVE_TRANSLATION)
        m[0][3] = m[1][3] = m[2][3] = 0;
    // Only the bits of the removed parts are cleared; translation has no bit of its own.
    if (options & GR_MATRIX_REMOVE_SCALE)
        matrix->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (options & GR_MATRIX_REMOVE_ROTATION)
        matrix->flags &= ~GR_MATRIX_ROTATION;
}

// The offset is added after the linear part, so v is in the destination space and is neither
// rotated nor scaled by source, unlike in GrMatrixTranslate.
void GrMatrixAddTranslation(GrMatrix* dest, const Coord3f& v, const GrMatrix& source) {
    *dest = source;
    dest->m[0][3] += v.x;
    dest->m[1][3] += v.y;
    dest->m[2][3] += v.z;
}

namespace {
// Takes squared lengths, so the 0.01 tolerance is about half a percent of length: 1.004 squares to
// 1.008 and counts as unit, 1.01 squares to 1.0201 and counts as scale. Rows that all pass as unit
// return 0 before they are compared with each other.
uint32_t IGrMatrixClassifyScale(float l0, float l1, float l2) {
    if (!(std::fabs(l0 - 1) > 0.01f || std::fabs(l1 - 1) > 0.01f || std::fabs(l2 - 1) > 0.01f))
        return 0;
    uint32_t flags = GR_MATRIX_SCALE;
    if (std::fabs(l0 - l1) > 0.01f || std::fabs(l0 - l2) > 0.01f || std::fabs(l1 - l2) > 0.01f)
        flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    return flags;
}
} // namespace

void GrMatrixFromRows(GrMatrix* dest, const GrMatrixRows& rows) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            dest->m[r][c] = rows[r][c];
    const float(&m)[3][4] = dest->m;
    uint32_t flags = 0;
    // Exact comparison: the smallest off-diagonal term sets the bit, while the scale test below
    // has a tolerance.
    if (m[0][1] != 0 || m[0][2] != 0 || m[1][0] != 0 || m[1][2] != 0 || m[2][0] != 0 ||
        m[2][1] != 0)
        flags |= GR_MATRIX_ROTATION;
    flags |= IGrMatrixClassifyScale(IGrMatrixRowLengthSq(*dest, 0), IGrMatrixRowLengthSq(*dest, 1),
                                    IGrMatrixRowLengthSq(*dest, 2));
    dest->flags = flags;
}

// Judges scale by the two given rows only, unlike GrMatrixFromRows2d. A 2-D scale of 2 gives la =
// lb = 4 and so a uniform scale here, while there the row z of length 1 makes it non-uniform.
void GrMatrixFrom2d(GrMatrix* dest, const float a[3], const float b[3]) {
    *dest = {{{a[0], a[1], 0, a[2]}, {b[0], b[1], 0, b[2]}, {0, 0, 1, 0}}, 0};
    uint32_t flags = 0;
    if (a[1] != 0 || b[0] != 0)
        flags |= GR_MATRIX_ROTATION;
    float la = a[0] * a[0] + a[1] * a[1];
    float lb = b[0] * b[0] + b[1] * b[1];
    if (std::fabs(la - 1) > 0.01f || std::fabs(lb - 1) > 0.01f) {
        flags |= GR_MATRIX_SCALE;
        if (std::fabs(la - lb) > 0.01f)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    dest->flags = flags;
}

void GrMatrixFromRows(GrMatrix* dest, const float rowX[4], const float rowY[4],
                      const float rowZ[4]) {
    const GrMatrixRows rows = {{rowX[0], rowX[1], rowX[2], rowX[3]},
                               {rowY[0], rowY[1], rowY[2], rowY[3]},
                               {rowZ[0], rowZ[1], rowZ[2], rowZ[3]}};
    GrMatrixFromRows(dest, rows);
}

void GrMatrixFromRows2d(GrMatrix* dest, const float rowX[3], const float rowY[3]) {
    const GrMatrixRows rows = {
        {rowX[0], rowX[1], 0, rowX[2]}, {rowY[0], rowY[1], 0, rowY[2]}, {0, 0, 1, 0}};
    GrMatrixFromRows(dest, rows);
}

// A clear scale bit gives exactly 1 without reading the rows. With non-uniform scale the longest
// row wins: squared lengths 1, 4 and 9 give about 3.
float GrMatrixGetScale(const GrMatrix& matrix) {
    if (!(matrix.flags & GR_MATRIX_SCALE))
        return 1.0f;
    float lenSq = IGrMatrixRowLengthSq(matrix, 0);
    if (matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        lenSq = std::fmax(lenSq, IGrMatrixRowLengthSq(matrix, 1));
        lenSq = std::fmax(lenSq, IGrMatrixRowLengthSq(matrix, 2));
    }
    return IGrMathFastSqrt(lenSq);
}

// up need not be perpendicular to forward, only not parallel to it, because the second cross
// product rebuilds it from forward and right.
void GrMatrixSetView(GrMatrix* dest, const Coord3f& eye, const Coord3f& forward,
                     const Coord3f& up) {
    Coord3f right, up2;
    MathNormalize(MathCross(&right, up, forward));
    MathNormalize(MathCross(&up2, forward, right));
    const Coord3f* rows[3] = {&right, &up2, &forward};
    for (int r = 0; r < 3; ++r) {
        dest->m[r][0] = rows[r]->x;
        dest->m[r][1] = rows[r]->y;
        dest->m[r][2] = rows[r]->z;
        // Makes the eye land on the origin. With the eye at (0, 0, -5) looking along +z, the third
        // row's translation is 5, so the world origin gets depth 5.
        dest->m[r][3] = -MathVec3Dot(*rows[r], eye);
    }
    dest->flags = GR_MATRIX_ROTATION;
}

Coord3f GrMatrixTransformPoint(const GrMatrix& matrix, const Coord3f& p) {
    const float(&m)[3][4] = matrix.m;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Coord3f GrMatrixTransformVector(const GrMatrix& matrix, const Coord3f& v) {
    const float(&m)[3][4] = matrix.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Multiplies by the transpose, which is the whole inverse for a pure rotation. With scale the
// result is too large by s squared: scale 2 takes (2, 0, 0) to 4, and a quarter of that is the
// right answer, 1. Column 0 serves for s squared because in a uniformly scaled rotation rows and
// columns have the same length.
Coord3f GrMatrixInverseTransformVector(const GrMatrix& matrix, const Coord3f& v) {
    ASSERT_MSG(!(matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE), ASSERT_NO_NON_UNIFORM);
    const float(&m)[3][4] = matrix.m;
    Coord3f out = {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
                   m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                   m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    if (matrix.flags & GR_MATRIX_SCALE) {
        float invS2 = 1 / (m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0]);
        out = {out.x * invS2, out.y * invS2, out.z * invS2};
    }
    return out;
}

// The translation was applied last going forward, so it comes off first here.
Coord3f GrMatrixInverseTransformPoint(const GrMatrix& matrix, const Coord3f& p) {
    ASSERT_MSG(!(matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE), ASSERT_NO_NON_UNIFORM);
    const float(&m)[3][4] = matrix.m;
    return GrMatrixInverseTransformVector(matrix, {p.x - m[0][3], p.y - m[1][3], p.z - m[2][3]});
}

// The order of the points sets the side the normal faces: swapping a and c flips the plane. The
// points must not lie on one line, which would leave a zero normal to scale.
void GrMathPlaneFromPoints(float plane[4], const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    Coord3f cb, ab, n;
    MathCross(&n, *MathVec3Sub(&cb, c, b), *MathVec3Sub(&ab, a, b));
    float inv = IGrMathFastInverseSqrt(MathVec3LengthSq(n));
    n = {n.x * inv, n.y * inv, n.z * inv};
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    plane[3] = -MathVec3Dot(n, a);
}
