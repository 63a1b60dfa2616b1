/*
 * Keeps one matrix stack per transform, plus a sixth that holds the inverse of the projection.
 * Builders such as scale, rotate and frustum work out the rows of one step and, where needed,
 * their inverse, then hand both to IGrTransformMultiply, which writes the product into the next
 * slot. A push records only the index of the current matrix, so pops and restores move indices and
 * copy no matrix. The projection and its inverse are pushed, popped and restored together, so both
 * stay at the same depth. The queries near the end read the stacks without changing them, so they
 * leave the cached frustum alone.
 */
#include "Engine/Gr/GrTransform.h"

#include "Engine/Gr/GrDev.h"

#include <cmath>

namespace {

// pushes[n] is the slot that was current when level n was opened; level 0 starts at slot 0. Slots
// after the recorded one belong to the open level and may be overwritten. The recorded slot must
// stay as it is, because a pop or restore goes back to it by index alone.
struct IGrStack {
    uint32_t pushes[GR_TRANSFORM_PUSH_COUNT];
    uint32_t pushIndex;
    GrMatrix matrices[GR_TRANSFORM_MATRIX_COUNT];
    uint32_t matrixIndex;

    constexpr IGrStack() : pushes{}, pushIndex(0), matrices{}, matrixIndex(0) {
        matrices[0] = GR_MATRIX_IDENTITY;
    }
    GrMatrix& Current() { return matrices[matrixIndex]; }
    GrMatrix& Recorded() { return matrices[pushes[pushIndex]]; }
};

// Stack 5 is the kept inverse of the projection stack.
constexpr uint32_t GR_TRANSFORM_INVERSE = GR_TRANSFORMS;
// constinit makes the compiler build the stacks, so they hold identities before any start-up code
// runs, whatever the order in which other files are initialised.
constinit IGrStack s_grStacks[GR_TRANSFORMS + 1];
void (*s_grFrustumDrop)() = nullptr;

const char ASSERT_POP_COUNT[] = "m_pushIndex >= popCount";
const char ASSERT_NOT_VIEW[] = "transform != GR_TRANSFORM_VIEW";

// Checks the index and, for the projection and view stacks, drops the frustum
// built on them.
IGrStack& IGrTransformChange(uint32_t transform) {
    ASSERT_MSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    // Relies on projection and view being the first two values of EGrTransform. The drop comes
    // before the caller gets the stack, so it runs ahead of the change itself.
    if (transform <= GR_TRANSFORM_VIEW && s_grFrustumDrop)
        s_grFrustumDrop();
    return s_grStacks[transform];
}

// Null means the stack keeps no inverse. Callers use the result both to skip the inverse work and
// to repeat a change on the inverse stack.
IGrStack* IGrTransformInverseOf(uint32_t transform) {
    return transform == GR_TRANSFORM_PROJECTION ? &s_grStacks[GR_TRANSFORM_INVERSE] : nullptr;
}

// Opening a level copies no matrix, it only notes which slot is current. Level 0 is there from the
// start, which leaves 29 levels to open.
void IGrStackPush(IGrStack& s) {
    ASSERT_MSG(s.pushIndex + 1 != GR_TRANSFORM_PUSH_COUNT, "m_pushIndex != PUSH_COUNT");
    s.pushes[++s.pushIndex] = s.matrixIndex;
}

void IGrStackPop(IGrStack& s, uint32_t count) {
    ASSERT_MSG(count, "popCount");
    ASSERT_MSG(s.pushIndex >= count, ASSERT_POP_COUNT);
    // Goes back to the matrix that was current just before the oldest of the popped pushes. With 3
    // levels open and a count of 2, the index falls to 1, and pushes[2], recorded as the second
    // level opened, names the slot to use.
    s.pushIndex -= count;
    s.matrixIndex = s.pushes[s.pushIndex + 1];
}

void IGrStackRestore(IGrStack& s, uint32_t count) {
    // This push makes up for one of the levels dropped below. With 2 levels open and a count of 1,
    // it makes 3, the index falls back to 2, and pushes[2] is the slot recorded when that level
    // opened: the level's own changes go, but it stays open. The push needs a free entry even so.
    // A count of 0 acts as a plain push.
    IGrStackPush(s);
    ASSERT_MSG(s.pushIndex >= count, ASSERT_POP_COUNT);
    s.pushIndex -= count;
    s.matrixIndex = s.pushes[s.pushIndex];
}

// The slot after the given index, which the caller then fills and makes current.
GrMatrix& IGrStackSlotAfter(IGrStack& s, uint32_t index) {
    ASSERT_MSG(index + 1 != GR_TRANSFORM_MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    // The slot is current from here on, so a caller must take its reference to the old matrix
    // before this call.
    s.matrixIndex = index + 1;
    return s.matrices[index + 1];
}

// Operations that change the current matrix in place never touch the one a push
// recorded: they move to the next slot first.
GrMatrix& IGrStackWritable(IGrStack& s) {
    // A difference means that this level already owns its current slot and may edit it. If slot 3
    // was recorded, the first translate copies it to slot 4 and the following ones edit slot 4, so
    // a run of translates takes one slot, while each multiply takes a new one.
    if (s.pushes[s.pushIndex] != s.matrixIndex)
        return s.Current();
    const GrMatrix& recorded = s.Current();
    GrMatrix& next = IGrStackSlotAfter(s, s.matrixIndex);
    next = recorded;
    return next;
}

void IGrStackSetMatrix(IGrStack& s, const GrMatrix& matrix) {
    // Starts from the slot after the recorded one, so matrices built earlier in this level are
    // discarded and repeated sets do not use up the stack.
    IGrStackSlotAfter(s, s.pushes[s.pushIndex]) = matrix;
}

// current = current x r on the stack; on the projection stack the kept inverse
// becomes rInverse x its current.
void IGrTransformMultiply(uint32_t transform, const GrMatrixRows& r, uint32_t flags,
                          const GrMatrixRows* rInverse) {
    IGrStack& s = IGrTransformChange(transform);
    // The next slot is never the current one: no copy of the current matrix is needed.
    const GrMatrix& current = s.Current();
    GrMatrixMultiplyByRows(&IGrStackSlotAfter(s, s.matrixIndex), current, r, flags);
    if (IGrStack* inv = IGrTransformInverseOf(transform)) {
        // The inverse of C x R is R^-1 x C^-1, so the new factor goes on the left. rInverse is
        // read only here, which is why callers may pass null or zeros for the other stacks.
        const GrMatrix& invCurrent = inv->Current();
        GrMatrixMultiplyRows(&IGrStackSlotAfter(*inv, inv->matrixIndex), *rInverse, flags,
                             invCurrent);
    }
}

// Extents of a view of the given aspect across each field-of-view convention.
float IGrTransformFovExtent(float aspect, uint32_t type) {
    switch (type) {
    case GR_PERSPECTIVE_DIAGONAL:
        // The extents take the height as 1. For an aspect of 4/3 they are 5/3 along the diagonal,
        // 4/3 across and 1 upwards.
        return std::sqrt(aspect * aspect + 1);
    case GR_PERSPECTIVE_HORIZONTAL:
        return aspect;
    case GR_PERSPECTIVE_VERTICAL:
        return 1;
    default:
        ASSERT_NO_VALID_CASE(EGrPerspectiveType);
    }
}

} // namespace

void IGrTransformSetFrustumDropProc(void (*proc)()) {
    // A null procedure turns the call off, as IGrTransformChange tests for it.
    s_grFrustumDrop = proc;
}

void IGrTransformReset() {
    // Covers the inverse stack too, so the projection and its inverse match again. The drop
    // procedure stays registered and is not called.
    for (IGrStack& s : s_grStacks)
        s = IGrStack();
}

void GrTransformPush(uint32_t transform) {
    IGrStackPush(IGrTransformChange(transform));
    // The inverse stack must see the same pushes and the same pop and restore counts as the
    // projection, or the two would go back to matrices that do not belong together.
    if (IGrStack* inv = IGrTransformInverseOf(transform))
        IGrStackPush(*inv);
}

void GrTransformPop(uint32_t transform, uint32_t count) {
    IGrStackPop(IGrTransformChange(transform), count);
    if (IGrStack* inv = IGrTransformInverseOf(transform))
        IGrStackPop(*inv, count);
}

void GrTransformRestore(uint32_t transform, uint32_t count) {
    IGrStackRestore(IGrTransformChange(transform), count);
    if (IGrStack* inv = IGrTransformInverseOf(transform))
        IGrStackRestore(*inv, count);
}

void GrTransformSetIdentity(uint32_t transform) {
    IGrStackSetMatrix(IGrTransformChange(transform), GR_MATRIX_IDENTITY);
    if (IGrStack* inv = IGrTransformInverseOf(transform))
        IGrStackSetMatrix(*inv, GR_MATRIX_IDENTITY);
}

void GrTransformSetMatrix(uint32_t transform, const GrMatrix& matrix) {
    ASSERT_MSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    IGrStackSetMatrix(s_grStacks[transform], matrix);
}

const GrMatrix* GrTransformGetMatrix(uint32_t transform) {
    ASSERT_MSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    return &s_grStacks[transform].Current();
}

void GrTransformMultiply(uint32_t transform, const GrMatrixRows& rows) {
    // Only the projection stack keeps an inverse; the posing pass multiplies the world
    // stack once a node, so the others skip building it.
    GrMatrixRows inverse;
    if (!IGrTransformInverseOf(transform)) {
        IGrTransformMultiply(transform, rows, GR_MATRIX_ROTATION, nullptr);
        return;
    }
    // The inverse of a rotation is its transpose, and the new translation is minus the old one
    // turned by that transpose. Without rotation, (1, 2, 3) becomes (-1, -2, -3). This holds for
    // pure rotations only: rows with scale or shear would leave the kept inverse wrong.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            inverse[r][c] = rows[c][r];
        inverse[r][3] =
            -(rows[0][r] * rows[0][3] + rows[1][r] * rows[1][3] + rows[2][r] * rows[2][3]);
    }
    IGrTransformMultiply(transform, rows, GR_MATRIX_ROTATION, &inverse);
}

void GrTransformTranslate(uint32_t transform, const Coord3f& v) {
    IGrStack& s = IGrTransformChange(transform);
    GrMatrix& current = IGrStackWritable(s);
    GrMatrixTranslate(&current, current, v);
    if (IGrStack* inv = IGrTransformInverseOf(transform)) {
        // The opposite translation goes on the left of the inverse (T^-1 x C^-1), so it simply
        // adds to the last column.
        GrMatrix& invCurrent = IGrStackWritable(*inv);
        GrMatrixAddTranslation(&invCurrent, {-v.x, -v.y, -v.z}, invCurrent);
    }
}

void GrTransformScale(uint32_t transform, float scale) {
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT_MSG(scale > 0, "scale > 0");
        ASSERT_MSG(scale < 10000.0f, "scale < 10000.0f");
        ASSERT_MSG(transform != GR_TRANSFORM_VIEW, ASSERT_NOT_VIEW);
    }
    GrMatrixRows r = {{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}};
    // Stays zero unless this is the projection stack, the one case in which IGrTransformMultiply
    // reads it. That also spares the texture stack, which accepts a scale of 0, a division by
    // zero.
    GrMatrixRows inverse = {};
    if (transform == GR_TRANSFORM_PROJECTION) {
        ASSERT_MSG(scale != 0, "scale");
        float i = 1 / scale;
        inverse[0][0] = inverse[1][1] = inverse[2][2] = i;
    }
    IGrTransformMultiply(transform, r, GR_MATRIX_SCALE, &inverse);
}

namespace {
uint32_t IGrTransformScaleFlags(const Coord3f& s) {
    float dxy = s.x - s.y, dyz = s.y - s.z;
    // Small differences still count as uniform: (1, 1, 1.005) gives 0.000025 and passes, (1, 1,
    // 1.02) gives 0.0004 and is flagged. GrTransformInvert chooses its kind of inversion by this
    // flag on the current matrix.
    return GR_MATRIX_SCALE | (dxy * dxy + dyz * dyz >= 0.0001f ? GR_MATRIX_NON_UNIFORM_SCALE : 0);
}
void IGrTransformCheckScale(uint32_t transform, const Coord3f& s) {
    ASSERT_MSG(s.x > 0, "scale.x > 0");
    ASSERT_MSG(s.y > 0, "scale.y > 0");
    ASSERT_MSG(s.z > 0, "scale.z > 0");
    ASSERT_MSG(transform != GR_TRANSFORM_VIEW, ASSERT_NOT_VIEW);
}
// Only the projection stack needs the inverse, so only it refuses a zero scale.
void IGrTransformCheckInvertible(uint32_t transform, const Coord3f& s) {
    if (transform != GR_TRANSFORM_PROJECTION)
        return;
    ASSERT_MSG(s.x != 0, "scale.x");
    ASSERT_MSG(s.y != 0, "scale.y");
    ASSERT_MSG(s.z != 0, "scale.z");
}
} // namespace

void GrTransformScaleXyz(uint32_t transform, const Coord3f& s) {
    if (transform != GR_TRANSFORM_TEXTURE && transform != GR_TRANSFORM_AUX)
        IGrTransformCheckScale(transform, s);
    IGrTransformCheckInvertible(transform, s);
    GrMatrixRows r = {{s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}};
    GrMatrixRows inverse = {};
    if (transform == GR_TRANSFORM_PROJECTION) {
        inverse[0][0] = 1 / s.x;
        inverse[1][1] = 1 / s.y;
        inverse[2][2] = 1 / s.z;
    }
    IGrTransformMultiply(transform, r, IGrTransformScaleFlags(s), &inverse);
}

void GrTransformScaleTranslate(uint32_t transform, const Coord3f& s, const Coord3f& t) {
    if (transform != GR_TRANSFORM_TEXTURE)
        IGrTransformCheckScale(transform, s);
    IGrTransformCheckInvertible(transform, s);
    GrMatrixRows r = {{s.x, 0, 0, t.x}, {0, s.y, 0, t.y}, {0, 0, s.z, t.z}};
    GrMatrixRows inverse = {};
    if (transform == GR_TRANSFORM_PROJECTION) {
        inverse[0][0] = 1 / s.x;
        // Undoes q = s * p + t as p = q / s - t / s. With scale 2 and translation 6, 1 goes to 8,
        // and 8 / 2 - 3 brings it back to 1.
        inverse[0][3] = -t.x / s.x;
        inverse[1][1] = 1 / s.y;
        inverse[1][3] = -t.y / s.y;
        inverse[2][2] = 1 / s.z;
        inverse[2][3] = -t.z / s.z;
    }
    IGrTransformMultiply(transform, r, IGrTransformScaleFlags(s), &inverse);
}

void GrTransformRotate(uint32_t transform, float angle, const Coord3f& axis) {
    float magSq = MathVec3LengthSq(axis);
    // The rows below form a rotation only for an axis of unit length; the angle is in radians.
    ASSERT_MSG(std::fabs(magSq - 1.0f) < 0.02f, "fabs(magSq - 1.0f) < 0.02f");
    float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    // A positive quarter turn about z sends (1, 0, 0) to (0, -1, 0). Flipping the signs of the s
    // terms would reverse the turn.
    GrMatrixRows r = {{x * x * k + c, x * y * k + z * s, x * z * k - y * s, 0},
                      {x * y * k - z * s, y * y * k + c, y * z * k + x * s, 0},
                      {x * z * k + y * s, y * z * k - x * s, z * z * k + c, 0}};
    GrMatrixRows inverse = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inverse[i][j] = r[j][i];
    IGrTransformMultiply(transform, r, GR_MATRIX_ROTATION, &inverse);
}

void GrTransformLookAt(uint32_t transform, const Coord3f& eye, const Coord3f& target,
                       const Coord3f& up) {
    float upMag = std::sqrt(MathVec3LengthSq(up));
    // up needs unit length but no exact right angle to the view direction, since up2 is rebuilt
    // from f and right. It must not be parallel to that direction, and eye and target must differ,
    // or a zero vector would be left with no direction to normalise.
    ASSERT_MSG(std::fabs(upMag - 1.0f) < 0.01f, "fabs(upMag - 1.0f) < 0.01f");
    Coord3f f, right, up2;
    MathNormalize(MathVec3Sub(&f, target, eye));
    MathNormalize(MathCross(&right, up, f));
    MathNormalize(MathCross(&up2, f, right));
    // The rows are the camera axes, and the last column brings the eye to the origin. With the eye
    // at (0, 0, -10) looking at the origin, f is (0, 0, 1) and the target lands at depth 10.
    GrMatrixRows r = {{right.x, right.y, right.z, -MathVec3Dot(right, eye)},
                      {up2.x, up2.y, up2.z, -MathVec3Dot(up2, eye)},
                      {f.x, f.y, f.z, -MathVec3Dot(f, eye)}};
    // The axes transposed. The eye is the translation, because the view-space origin must map back
    // to it.
    GrMatrixRows inverse = {
        {right.x, up2.x, f.x, eye.x}, {right.y, up2.y, f.y, eye.y}, {right.z, up2.z, f.z, eye.z}};
    IGrTransformMultiply(transform, r, GR_MATRIX_ROTATION, &inverse);
}

void GrTransformFrustum(uint32_t transform, const Rect2f& rect, float farDist) {
    ASSERT_MSG(transform != GR_TRANSFORM_VIEW, ASSERT_NOT_VIEW);
    // rect is the cross-section of the view at the far plane. With x from 0 to 4 and farDist 100,
    // sx is 0.5 and ox is -0.01: at z = 100, x = 4 gives 1 and x = 0 gives -1, with W = 1. The
    // width, height and farDist are divisors and must not be zero.
    float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    float sx = 2 / w, sy = 2 / h;
    float ox = -(rect.x0 + rect.x1) / (w * farDist);
    float oy = -(rect.y0 + rect.y1) / (h * farDist);
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    if (ox != 0 || oy != 0)
        flags |= GR_MATRIX_SHEAR;
    GrMatrixRows r = {{sx, 0, ox, 0}, {0, sy, oy, 0}, {0, 0, 1 / farDist, 0}};
    // Solves for the input: z = farDist * W, then x = (X - ox * z) / sx, and the same for y.
    GrMatrixRows inverse = {
        {1 / sx, 0, -ox * farDist / sx, 0}, {0, 1 / sy, -oy * farDist / sy, 0}, {0, 0, farDist, 0}};
    IGrTransformMultiply(transform, r, flags, &inverse);
}

void GrTransformOrtho(uint32_t transform, const Rect2f& rect, float depth) {
    float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    float sx = 2 / w, sy = 2 / h;
    // Takes the edges of rect to -1 and 1. For x from 0 to 800, sx is 0.0025 and tx is -1, so 800
    // gives 1. Unlike in GrTransformFrustum, the offset is a translation and does not depend on
    // depth.
    float tx = -(rect.x0 + rect.x1) / w, ty = -(rect.y0 + rect.y1) / h;
    GrMatrixRows r = {{sx, 0, 0, tx}, {0, sy, 0, ty}, {0, 0, 1 / depth, 0}};
    GrMatrixRows inverse = {{1 / sx, 0, 0, -tx / sx}, {0, 1 / sy, 0, -ty / sy}, {0, 0, depth, 0}};
    IGrTransformMultiply(transform, r,
                         GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHOGRAPHIC,
                         &inverse);
}

void GrTransformMapRect(uint32_t transform, const Rect2f& source, const Rect2f& dest,
                        const Coord2f& offset, const Coord2f& scale, bool shear) {
    ASSERT_MSG(transform != GR_TRANSFORM_VIEW, ASSERT_NOT_VIEW);
    float sx = scale.x * (dest.x1 - dest.x0) / (source.x1 - source.x0);
    float sy = scale.y * (dest.y1 - dest.y0) / (source.y1 - source.y0);
    // The offset is the distance between the two centres plus the caller's own. Mapping -1..1 onto
    // 0..1 with scale 1 and offset 0 gives sx = 0.5 and ox = 0.5, so -1 lands on 0 and 1 on 1.
    float ox = offset.x + ((dest.x0 + dest.x1) - (source.x0 + source.x1)) * 0.5f;
    float oy = offset.y + ((dest.y0 + dest.y1) - (source.y0 + source.y1)) * 0.5f;
    uint32_t flags = 0;
    if (sx != 1 || sy != 1)
        flags = GR_MATRIX_SCALE | (sx != sy ? GR_MATRIX_NON_UNIFORM_SCALE : 0);
    if (!shear) {
        GrMatrixRows r = {{sx, 0, 0, ox}, {0, sy, 0, oy}, {0, 0, 1, 0}};
        GrMatrixRows inverse = {{1 / sx, 0, 0, -ox / sx}, {0, 1 / sy, 0, -oy / sy}, {0, 0, 1, 0}};
        IGrTransformMultiply(transform, r, flags, &inverse);
        return;
    }
    if (ox != 0 || oy != 0)
        flags |= GR_MATRIX_SHEAR;
    // Here the offset sits in the z column. If the incoming points hold W there, as the output of
    // a perspective projection does, the later divide by W turns it into a constant shift on
    // screen.
    GrMatrixRows r = {{sx, 0, ox, 0}, {0, sy, oy, 0}, {0, 0, 1, 0}};
    GrMatrixRows inverse = {{1 / sx, 0, -ox / sx, 0}, {0, 1 / sy, -oy / sy, 0}, {0, 0, 1, 0}};
    IGrTransformMultiply(transform, r, flags, &inverse);
}

void GrTransformMultiplyInverseView(uint32_t transform) {
    const GrMatrix view = s_grStacks[GR_TRANSFORM_VIEW].Current();
    GrMatrix r = view;
    // Relies on the view stack holding no scale. The inverse of this factor is the view itself,
    // which is passed on below, so no second inversion is needed.
    GrMatrixInvertOrthogonal(&r);
    IGrTransformMultiply(transform, r.m, view.flags, &view.m);
}

void GrTransformPerspective(uint32_t transform, float fov, float farDist, float aspect,
                            uint32_t type) {
    // fov is the full angle in radians, so farDist * t is the half extent at the far plane along
    // the side that type names.
    float t = std::tan(fov / 2);
    float w, h;
    switch (type) {
    case GR_PERSPECTIVE_HORIZONTAL:
        w = farDist * t;
        h = w / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        h = farDist * t;
        w = h * aspect;
        break;
    case GR_PERSPECTIVE_DIAGONAL: {
        // Views wider than 16:9 keep the 16:9 height and widen.
        float a = aspect > 1.777778f ? 1.777778f : aspect;
        // Here farDist * t is the half diagonal. For an aspect of 4/3, a fov of 90 degrees and
        // farDist 100, the root is 5/3, so h is 60 and w is 80, which gives a half diagonal of
        // 100.
        h = farDist * t / std::sqrt(a * a + 1);
        w = h * aspect;
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(EGrPerspectiveType);
    }
    GrTransformFrustum(transform, {-w, -h, w, h}, farDist);
}

void GrTransformPerspectiveScreen(uint32_t transform, float fov, float farDist, uint32_t type) {
    uint32_t width = GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CX);
    uint32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CY);
    float aspect = width && height ? float(width) / float(height) : 1.0f;
    GrTransformPerspective(transform, fov, farDist, aspect, type);
}

float GrTransformConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType) {
    // Both extents are worked out before the shortcut for equal types, so an invalid type asserts
    // even then.
    float from = IGrTransformFovExtent(aspect, fromType);
    float to = IGrTransformFovExtent(aspect, toType);
    if (fromType == toType)
        return fov;
    // from / tan(fov / 2) is the distance at which the extent fills the angle, and the other
    // extent is seen from that same distance. With aspect 2, 90 degrees vertical gives distance 1
    // and 2 * atan(2), about 127 degrees, horizontal.
    return 2 * std::atan2(to, from / std::tan(fov / 2));
}

void GrTransformInvert(uint32_t transform) {
    IGrStack& s = IGrTransformChange(transform);
    ASSERT_MSG(s.pushIndex >= 1, ASSERT_POP_COUNT);
    // Must be a copy: the result goes into the slot after the recorded one, which may be this very
    // matrix, and the projection case still needs it afterwards.
    const GrMatrix current = s.Current();
    GrMatrix inverse;
    IGrStack* inv = IGrTransformInverseOf(transform);
    if (inv) {
        inverse = inv->Current();
    } else {
        inverse = current;
        // Only non-uniform scale or shear calls for the full inversion; the other matrices take
        // the orthogonal one.
        if (current.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&inverse);
        else
            GrMatrixInvertOrthogonal(&inverse);
    }
    // Read before the level is closed, since the entry belongs to that level. The result then
    // becomes the current matrix of the level outside. If nothing changed since the push, it is
    // the identity up to rounding.
    uint32_t recorded = s.pushes[s.pushIndex];
    const GrMatrix base = s.matrices[recorded];
    s.pushIndex -= 1;
    GrMatrixMultiply(&IGrStackSlotAfter(s, recorded), inverse, base);
    if (inv) {
        // The new projection is C^-1 x S, so its inverse is S^-1 x C.
        uint32_t invRecorded = inv->pushes[inv->pushIndex];
        const GrMatrix invBase = inv->matrices[invRecorded];
        inv->pushIndex -= 1;
        GrMatrixMultiply(&IGrStackSlotAfter(*inv, invRecorded), invBase, current);
    }
}

void GrTransformRemoveScale(uint32_t transform, uint32_t options) {
    IGrStack& s = IGrTransformChange(transform);
    // Works on a writable slot, so the matrix recorded by the last push keeps its scale and comes
    // back with a pop.
    GrMatrixRemoveScale(&IGrStackWritable(s), options);
    if (IGrStack* inv = IGrTransformInverseOf(transform))
        GrMatrixRemoveScale(&IGrStackWritable(*inv), options);
}

void GrTransformPoints(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f points[]) {
    ASSERT_MSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    const GrMatrix& current = s_grStacks[transform].Current();
    if (!inverse) {
        for (uint32_t i = 0; i < count; ++i)
            points[i] = GrMatrixTransformPoint(current, points[i]);
    } else if (transform == GR_TRANSFORM_PROJECTION) {
        // The projection uses the inverse kept beside it instead of inverting through its own
        // matrix. That inverse fits only while both stacks have gone through the same changes.
        const GrMatrix& kept = s_grStacks[GR_TRANSFORM_INVERSE].Current();
        for (uint32_t i = 0; i < count; ++i)
            points[i] = GrMatrixTransformPoint(kept, points[i]);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            points[i] = GrMatrixInverseTransformPoint(current, points[i]);
    }
}

void GrTransformVectors(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f vectors[]) {
    ASSERT_MSG(transform < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
    const GrMatrix& current = s_grStacks[transform].Current();
    if (!inverse) {
        for (uint32_t i = 0; i < count; ++i)
            vectors[i] = GrMatrixTransformVector(current, vectors[i]);
    } else if (transform == GR_TRANSFORM_PROJECTION) {
        const GrMatrix& kept = s_grStacks[GR_TRANSFORM_INVERSE].Current();
        for (uint32_t i = 0; i < count; ++i)
            vectors[i] = GrMatrixTransformVector(kept, vectors[i]);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            vectors[i] = GrMatrixInverseTransformVector(current, vectors[i]);
    }
}

void IGrTransformPerspectiveTo4x4(const GrMatrix& projection, float out[4][4]) {
    const float(&m)[3][4] = projection.m;
    // 1024 / 1023 to single precision: depth 0 at W = 1/1024, 1 at W = 1.
    const float depthScale = 1.0009775f;
    // The stored matrix works on column vectors and the output on row vectors, hence the
    // transpose. W is written twice: as it is for the divide, and shifted and scaled as depth.
    for (int i = 0; i < 4; ++i) {
        out[i][0] = m[0][i];
        out[i][1] = m[1][i];
        out[i][2] = depthScale * (m[2][i] - (i == 3 ? 0.0009765625f : 0.0f));
        out[i][3] = m[2][i];
    }
    // Dividing all 16 values changes no projected position, because x, y, depth and w shrink or
    // grow alike. For a far distance of 100, out[2][3] is 0.01 before the step and 1 after it, so
    // w becomes the view depth.
    if (out[2][3] != 1) {
        float w = out[2][3];
        ASSERT_MSG(w != 0, "m[2][3]");
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                out[i][j] /= w;
    }
    // W may depend on z alone. A projection stack that also holds a tilt or a shift along z fails
    // here.
    ASSERT_MSG(out[0][3] == 0, "m[0][3] == 0");
    ASSERT_MSG(out[1][3] == 0, "m[1][3] == 0");
    ASSERT_MSG(out[2][3] == 1, "m[2][3] == 1");
    ASSERT_MSG(out[3][3] == 0, "m[3][3] == 0");
}

void IGrTransformProjectionTo4x4(const GrMatrix& projection, float out[4][4]) {
    if (!(projection.flags & GR_MATRIX_ORTHOGRAPHIC)) {
        IGrTransformPerspectiveTo4x4(projection, out);
        return;
    }
    // The last column is (0, 0, 0, 1), so w stays 1 and the divide has no effect.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            out[i][j] = projection.m[j][i];
        out[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

void GrTransformProjectPoints(uint32_t count, float points[][4]) {
    float m[4][4];
    IGrTransformPerspectiveTo4x4(s_grStacks[GR_TRANSFORM_PROJECTION].Current(), m);
    for (uint32_t n = 0; n < count; ++n) {
        float* p = points[n];
        // Each result needs all four inputs, so p is overwritten only once the whole point is
        // done.
        float out[4];
        for (int j = 0; j < 4; ++j)
            out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + p[3] * m[3][j];
        for (int j = 0; j < 4; ++j)
            p[j] = out[j];
    }
}

Coord3f* GrTransformScreenToWorld(Coord3f* out, float x, float y, uint32_t farFlag) {
    // f is W at the wanted plane. Multiplying x and y by it undoes the perspective divide before
    // the kept inverse is applied. With a far distance of 100 the point lies at view depth 100, or
    // about 0.098 without farFlag.
    float f = farFlag ? 1.0f : 0.0009765625f;
    Coord3f view =
        GrMatrixTransformPoint(s_grStacks[GR_TRANSFORM_INVERSE].Current(), {x * f, y * f, f});
    *out = GrMatrixInverseTransformPoint(s_grStacks[GR_TRANSFORM_VIEW].Current(), view);
    return out;
}

Coord3f* GrTransformScreenToRay(Coord3f* out, float x, float y) {
    // Transformed as a vector, so translations drop out and the result is the direction from the
    // eye through the screen point.
    Coord3f view = GrMatrixTransformVector(s_grStacks[GR_TRANSFORM_INVERSE].Current(), {x, y, 1});
    Coord3f d = GrMatrixInverseTransformVector(s_grStacks[GR_TRANSFORM_VIEW].Current(), view);
    float inv = IGrMathFastInverseSqrt(MathVec3LengthSq(d));
    *out = {d.x * inv, d.y * inv, d.z * inv};
    return out;
}

void GrTransformGetProjectionScale(float out[2]) {
    const float(&m)[3][4] = s_grStacks[GR_TRANSFORM_PROJECTION].Current().m;
    // For a projection from GrTransformFrustum this is (1 / far) / (2 / width). A view 160 wide at
    // a far distance of 100 gives 0.01 / 0.0125 = 0.8.
    out[0] = m[2][2] / m[0][0];
    out[1] = m[2][2] / m[1][1];
}
