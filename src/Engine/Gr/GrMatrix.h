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
// dest = rows x b; flags = b.flags | flags.
void GrMatrixMultiplyRows(GrMatrix* dest, const GrMatrixRows& rows, uint32_t flags,
                          const GrMatrix& b);
// dest = a x rows; flags = a.flags | flags.
void GrMatrixMultiplyByRows(GrMatrix* dest, const GrMatrix& a, const GrMatrixRows& rows,
                            uint32_t flags);
// General inverse; a determinant <= 1e-8 (mirrors included) gives all zeros. Flags stay.
void GrMatrixInvert(GrMatrix* matrix);
// Transpose over the squared scale; no non-uniform scale or shear allowed. Flags stay.
void GrMatrixInvertOrthogonal(GrMatrix* matrix);
void GrMatrixRemoveScale(GrMatrix* matrix, uint32_t options);
// dest = source x T(v); dest may be source.
void GrMatrixTranslate(GrMatrix* dest, const GrMatrix& source, const Coord3f& v);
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
