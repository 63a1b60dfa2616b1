// The five transform stacks every drawing client builds its matrices on, and the
// projection conventions the back ends and frustums rely on. View space: x right,
// y up, z forward; a perspective projection's third row is W = z / far, so the near
// plane lies at far / 1024. The projection stack keeps its exact inverse alongside,
// updated analytically, for screen-to-world queries. Game thread only.
#pragma once

#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

enum EGrTransform : uint32_t {
    GR_TRANSFORM_PROJECTION,
    GR_TRANSFORM_VIEW, // no scaling
    GR_TRANSFORM_WORLD,
    GR_TRANSFORM_TEXTURE,
    GR_TRANSFORM_AUX,
    GR_TRANSFORMS
};

enum EGrPerspectiveType : uint32_t {
    GR_PERSPECTIVE_DIAGONAL,
    GR_PERSPECTIVE_HORIZONTAL,
    GR_PERSPECTIVE_VERTICAL,
};

constexpr uint32_t GR_TRANSFORM_PUSH_COUNT = 30;
constexpr uint32_t GR_TRANSFORM_MATRIX_COUNT = 96;

// Stack control.
void GrTransformPush(uint32_t transform);
void GrTransformPop(uint32_t transform, uint32_t count);
// Opens a level and goes back count levels, keeping the level open.
void GrTransformRestore(uint32_t transform, uint32_t count);
void GrTransformSetIdentity(uint32_t transform);
// As GrTransformSetIdentity with a copy of the matrix; the kept inverse and the
// current frustum are left alone (used on the world stack).
void GrTransformSetMatrix(uint32_t transform, const GrMatrix& matrix);
// Valid until the next operation on that stack.
const GrMatrix* GrTransformGetMatrix(uint32_t transform);

// current = current x R, R applying to points first. GrTransformMultiply takes a
// rotation and translation only.
void GrTransformMultiply(uint32_t transform, const GrMatrixRows& rows);
void GrTransformTranslate(uint32_t transform, const Coord3f& v);
void GrTransformScale(uint32_t transform, float scale);
void GrTransformScaleXyz(uint32_t transform, const Coord3f& scale);
void GrTransformScaleTranslate(uint32_t transform, const Coord3f& scale, const Coord3f& t);
void GrTransformRotate(uint32_t transform, float angle, const Coord3f& axis);
void GrTransformLookAt(uint32_t transform, const Coord3f& eye, const Coord3f& target,
                       const Coord3f& up);
void GrTransformFrustum(uint32_t transform, const Rect2f& rect, float farDist);
void GrTransformOrtho(uint32_t transform, const Rect2f& rect, float depth);
void GrTransformMapRect(uint32_t transform, const Rect2f& source, const Rect2f& dest,
                        const Coord2f& offset, const Coord2f& scale, bool shear);
void GrTransformMultiplyInverseView(uint32_t transform);
void GrTransformPerspective(uint32_t transform, float fov, float farDist, float aspect,
                            uint32_t type);
// As GrTransformPerspective with the current device's drawing-area width over height
// (1.0 while either is unknown).
void GrTransformPerspectiveScreen(uint32_t transform, float fov, float farDist, uint32_t type);
float GrTransformConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType);

// Closes the last push level; current = inverse(current) x the recorded matrix.
void GrTransformInvert(uint32_t transform);
void GrTransformRemoveScale(uint32_t transform, uint32_t options);

// In place through the current matrix, or its inverse when inverse != 0.
void GrTransformPoints(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f points[]);
void GrTransformVectors(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f vectors[]);
// Each point (x, y, z, w) becomes (x, y, z, w) x the perspective 4x4 projection.
void GrTransformProjectPoints(uint32_t count, float points[][4]);
// x, y in -1..1; a point at view depth far / 1024, or far with farFlag.
Coord3f* GrTransformScreenToWorld(Coord3f* out, float x, float y, uint32_t farFlag);
Coord3f* GrTransformScreenToRay(Coord3f* out, float x, float y);
// (m[2][2] / m[0][0], m[2][2] / m[1][1]) of the projection: the half-angle tangents.
void GrTransformGetProjectionScale(float out[2]);

// The 4x4 row-vector form of a projection for back ends (clip = (x, y, z, 1) x M):
// perspective depth runs 0 at the near plane to 1 at the far plane.
void IGrTransformProjectionTo4x4(const GrMatrix& projection, float out[4][4]);
void IGrTransformPerspectiveTo4x4(const GrMatrix& projection, float out[4][4]);
// Called before every change of the projection or view stack: the frustum module
// drops its cached current frustum there.
void IGrTransformSetFrustumDropProc(void (*proc)());
// Back to the start-up state: every stack holds the identity at index 0.
void IGrTransformReset();
