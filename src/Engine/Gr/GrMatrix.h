// The graphics core's one matrix type: an affine 3x4 float matrix (column vectors,
// implied fourth row 0 0 0 1) with a flag word saying what kind of transform it
// holds, so rigid and uniformly scaled matrices invert by transposition.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// A set bit may over-state; a clear bit must be true.
constexpr uint32_t GR_MATRIX_ROTATION = 0x1;          // off-diagonal linear terms
constexpr uint32_t GR_MATRIX_SCALE = 0x2;             // rows not of unit length
constexpr uint32_t GR_MATRIX_NON_UNIFORM_SCALE = 0x4; // rows of different lengths
constexpr uint32_t GR_MATRIX_SHEAR = 0x8;             // not a rotation times a scale
constexpr uint32_t GR_MATRIX_ORTHOGRAPHIC = 0x10;     // third row is depth, no divide

// Options of GrMatrixRemoveScale.
constexpr uint32_t GR_MATRIX_REMOVE_TRANSLATION = 0x1;
constexpr uint32_t GR_MATRIX_REMOVE_ROTATION = 0x2;
constexpr uint32_t GR_MATRIX_REMOVE_SCALE = 0x4;

struct GrMatrix {
    float m[3][4]; // columns 0..2 linear part, column 3 translation
    uint32_t flags;
};
static_assert(sizeof(GrMatrix) == 52);

using GrMatrixRows = float[3][4];

constexpr GrMatrix GR_MATRIX_IDENTITY = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};

// The table square root as a value; 0 for 0, which the table form cannot take.
inline float IGrMathFastSqrt(float val) {
    if (!(val > 0))
        return 0;
    MathFastSqrt(val);
    return val;
}
inline float IGrMathFastInverseSqrt(float val) {
    MathFastInverseSqrt(val);
    return val;
}

void GrMatrixSetIdentity(GrMatrix* matrix);
// dest = a x b (b applies to a point first); dest may be a or b.
void GrMatrixMultiply(GrMatrix* dest, const GrMatrix& a, const GrMatrix& b);
// a x b over plain rows; the result goes to a temporary so that dest may alias. Inline
// with the two below: the posing pass composes every bone of every model with them, on
// the transform stack or on its own, and both must give the same bits.
inline void IGrMatrixMultiplyRows(float dest[3][4], const float a[3][4], const float b[3][4]) {
    float out[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        out[r][3] += a[r][3];
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            dest[r][c] = out[r][c];
}

// dest = rows x b; flags = b.flags | flags.
void GrMatrixMultiplyRows(GrMatrix* dest, const GrMatrixRows& rows, uint32_t flags,
                          const GrMatrix& b);
// dest = a x rows; flags = a.flags | flags.
inline void GrMatrixMultiplyByRows(GrMatrix* dest, const GrMatrix& a, const GrMatrixRows& rows,
                                   uint32_t flags) {
    uint32_t result = a.flags | flags;
    IGrMatrixMultiplyRows(dest->m, a.m, rows);
    dest->flags = result;
}
// General inverse; a determinant <= 1e-8 (mirrors included) gives all zeros. Flags stay.
void GrMatrixInvert(GrMatrix* matrix);
// Transpose over the squared scale; no non-uniform scale or shear allowed. Flags stay.
void GrMatrixInvertOrthogonal(GrMatrix* matrix);
void GrMatrixRemoveScale(GrMatrix* matrix, uint32_t options);
// dest = source x T(v); dest may be source.
inline void GrMatrixTranslate(GrMatrix* dest, const GrMatrix& source, const Coord3f& v) {
    GrMatrix out = source;
    for (int r = 0; r < 3; ++r) {
        const float* s = source.m[r];
        out.m[r][3] = s[0] * v.x + s[1] * v.y + s[2] * v.z + s[3];
    }
    *dest = out;
}
// dest = T(v) x source; dest may be source.
void GrMatrixAddTranslation(GrMatrix* dest, const Coord3f& v, const GrMatrix& source);
void GrMatrixFromRows(GrMatrix* dest, const GrMatrixRows& rows);
// The 2-D map x' = a0 x + a1 y + a2, y' = b0 x + b1 y + b2.
void GrMatrixFrom2d(GrMatrix* dest, const float a[3], const float b[3]);
// Three rows of four floats, with the flag word set from them.
void GrMatrixFromRows(GrMatrix* dest, const float rowX[4], const float rowY[4],
                      const float rowZ[4]);
// Rows (a, b, c) stored as (a, b, 0, c) over row z (0, 0, 1, 0); the flags count row z
// too, so a 2-D scale is a non-uniform one.
void GrMatrixFromRows2d(GrMatrix* dest, const float rowX[3], const float rowY[3]);
float GrMatrixGetScale(const GrMatrix& matrix);
// Left-handed view: x right, y up, z = forward (passed as a unit vector).
void GrMatrixSetView(GrMatrix* dest, const Coord3f& eye, const Coord3f& forward, const Coord3f& up);
Coord3f GrMatrixTransformPoint(const GrMatrix& matrix, const Coord3f& point);
Coord3f GrMatrixTransformVector(const GrMatrix& matrix, const Coord3f& vector);
// Through the inverse without computing it; no non-uniform scale allowed.
Coord3f GrMatrixInverseTransformPoint(const GrMatrix& matrix, const Coord3f& point);
Coord3f GrMatrixInverseTransformVector(const GrMatrix& matrix, const Coord3f& vector);
// Plane (nx, ny, nz, d) through a, b, c: n = normalise((c - b) x (a - b)), d = -n.a.
void GrMathPlaneFromPoints(float plane[4], const Coord3f& a, const Coord3f& b, const Coord3f& c);
