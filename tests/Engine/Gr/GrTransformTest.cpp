/*
 * Drives the engine's matrix stacks through their free functions and checks the results two ways:
 * by reading the current matrix and its flags, and by sending points forward and back through the
 * inverse. The stacks are process-wide, so the fixture resets them before each test and counts
 * frustum drops through a callback. The projection stack gets extra attention because it keeps an
 * inverse next to its matrix, which has to follow the operations applied to it. Failed
 * preconditions are checked as process exits with the assertion text.
 */
#include "Engine/Gr/GrTransform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using ::testing::HasSubstr;
// A failed engine assertion ends the process with status 1. EXPECT_EXIT runs its statement in a
// child process, so the stacks and s_drops of the test itself stay as they were and the test can
// go on after a refused call.
const auto kTransformExits = ::testing::ExitedWithCode(1);

// File-level because the hook is a plain function pointer without a context argument, so CountDrop
// has no other place to keep its count.
int s_drops;
void CountDrop() {
    ++s_drops;
}

class GrTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the reset runs while no callback is installed and the counter is
        // cleared after it, so a test starts at 0 whatever the reset does.
        IGrTransformReset();
        s_drops = 0;
        IGrTransformSetFrustumDropProc(CountDrop);
    }
    // Takes the callback out again so that code running after this test does not call into the
    // counter.
    void TearDown() override { IGrTransformSetFrustumDropProc(nullptr); }
};

// The kept inverse times the projection is the identity.
void ExpectInverseKept(double tol) {
    // Nonzero and zero coordinates, both signs and a fraction; the point {0, 0, 1} shows an error
    // in the offsets without x and y scales hiding it.
    Coord3f probes[] = {{1, 2, 3}, {-4, 0.5f, 9}, {0, 0, 1}};
    for (Coord3f p : probes) {
        Coord3f q = p;
        // The second argument picks the direction: 0 applies the matrix, 1 applies its inverse.
        // Both calls work in place on q, so q should come back to p.
        GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &q);
        GrTransformPoints(GR_TRANSFORM_PROJECTION, 1, 1, &q);
        EXPECT_NEAR(q.x, p.x, tol);
        EXPECT_NEAR(q.y, p.y, tol);
        EXPECT_NEAR(q.z, p.z, tol);
    }
}

TEST_F(GrTransformTest, PushPopRestoreAndCopyOnWrite) {
    // The test compares addresses inside the stack's matrix array, not just values, to see which
    // slot an operation wrote. After a reset the first write goes to a new slot, and further
    // writes at the same level reuse it.
    const GrMatrix* base = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    const GrMatrix* one = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_EQ(one, base + 1); // matrix 1 written, matrix 0 untouched
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 0, 0});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), one); // in place
    EXPECT_EQ(base->m[0][3], 0);

    // The push itself copies nothing visible; the first write after it moves on to the next slot.
    // Translation sits in column 3, so x there becomes 1 + 2 = 3 in the new matrix while the old
    // one keeps 1, and the next translate makes it 4 in place.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {2, 0, 0}); // the pushed one stays intact
    const GrMatrix* two = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    EXPECT_EQ(two, one + 1);
    EXPECT_EQ(one->m[0][3], 1);
    EXPECT_EQ(two->m[0][3], 3);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 0, 0});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), two);
    EXPECT_EQ(two->m[0][3], 4);

    // A second open level, so that one pop with a count of 2 has two levels to discard at once.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformScale(GR_TRANSFORM_WORLD, 2);
    GrTransformPop(GR_TRANSFORM_WORLD, 2); // back to the matrix before the first push
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), one);

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformScale(GR_TRANSFORM_WORLD, 3);
    // Restore goes back to the pushed matrix but does not close the level, so the pop below is
    // still needed. After that pop no level is open, and one more has nothing to take.
    GrTransformRestore(GR_TRANSFORM_WORLD, 1); // back, and the level stays open
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), one);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EXIT(GrTransformPop(GR_TRANSFORM_WORLD, 1), kTransformExits,
                HasSubstr("Assertion: m_pushIndex >= popCount"));
    // A count of 0 is refused by its own check, even though it would ask for no open level.
    EXPECT_EXIT(GrTransformPop(GR_TRANSFORM_WORLD, 0), kTransformExits, HasSubstr("Assertion: popCount"));
    // GR_TRANSFORMS is one past the last valid stack index.
    EXPECT_EXIT(GrTransformPush(GR_TRANSFORMS), kTransformExits,
                HasSubstr("Assertion: transform < GR_TRANSFORMS"));
    EXPECT_EQ(s_drops, 0); // only the projection and view stacks drop the frustum
}

TEST_F(GrTransformTest, Limits) {
    // Together with the push after the loop this opens GR_TRANSFORM_PUSH_COUNT - 1 levels, which
    // is the capacity; the next push is refused.
    for (uint32_t i = 0; i < GR_TRANSFORM_PUSH_COUNT - 2; ++i)
        GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformPush(GR_TRANSFORM_TEXTURE); // the 29th open push is the last
    EXPECT_EXIT(GrTransformPush(GR_TRANSFORM_TEXTURE), kTransformExits,
                HasSubstr("Assertion: m_pushIndex != PUSH_COUNT"));

    for (uint32_t i = 0; i < GR_TRANSFORM_MATRIX_COUNT - 1; ++i)
        GrTransformScale(GR_TRANSFORM_AUX, 1);
    EXPECT_EXIT(GrTransformScale(GR_TRANSFORM_AUX, 1), kTransformExits,
                HasSubstr("Assertion: m_matrixIndex != MATRIX_COUNT"));
}

TEST_F(GrTransformTest, ScaleChecks) {
    GrTransformScale(GR_TRANSFORM_TEXTURE, 0.0f); // allowed on the texture stack
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_TEXTURE)->m[0][0], 0);
    // A mirroring scale is accepted here, while the table below shows GrTransformScaleTranslate
    // refusing a negative x on the same stack.
    GrTransformScaleXyz(GR_TRANSFORM_AUX, {-1, 1, 1});
    // Each row names a stack, a call (op selects the case in the switch), the argument that should
    // break the precondition, and part of the expected assertion text.
    struct {
        uint32_t transform;
        int op;
        float value;
        const char* text;
    } cases[] = {
        {GR_TRANSFORM_WORLD, 0, 0.0f, "Assertion: scale > 0"},
        {GR_TRANSFORM_VIEW, 0, 2.0f, "Assertion: transform != GR_TRANSFORM_VIEW"},
        {GR_TRANSFORM_VIEW, 1, 2.0f, "Assertion: transform != GR_TRANSFORM_VIEW"},
        {GR_TRANSFORM_AUX, 2, -1.0f, "Assertion: scale.x > 0"},
        {GR_TRANSFORM_VIEW, 3, 0.0f, "Assertion: transform != GR_TRANSFORM_VIEW"},
        {GR_TRANSFORM_WORLD, 5, 1.5f, "Assertion: fabs(magSq - 1.0f) < 0.02f"},
        {GR_TRANSFORM_WORLD, 7, 9.0f, "Assertion: No valid case for switch variable 'EGrPerspectiveType'"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                switch (c.op) {
                case 0:
                    GrTransformScale(c.transform, c.value);
                    break;
                case 1:
                    GrTransformScaleXyz(c.transform, {c.value, 1, 1});
                    break;
                case 2:
                    GrTransformScaleTranslate(c.transform, {c.value, 1, 1}, {});
                    break;
                case 3:
                    // The arguments are valid and value is not used: the view stack alone is the
                    // reason for the refusal.
                    GrTransformFrustum(c.transform, {-1, -1, 1, 1}, 10);
                    break;
                case 4:
                    GrTransformMapRect(c.transform, {0, 0, 1, 1}, {0, 0, 2, 2}, {}, {1, 1}, false);
                    break;
                case 5:
                    // With value 1.5 the axis has squared length 2.25, which is 1.25 away from 1
                    // and far beyond the 0.02 allowed. Axes have to come in normalised.
                    GrTransformRotate(c.transform, 1, {c.value, 0, 0});
                    break;
                case 6:
                    GrTransformLookAt(c.transform, {}, {0, 0, 1}, {0, c.value, 0});
                    break;
                case 7:
                    // The table stores the perspective type as a float; 9.0 converts exactly to 9,
                    // which matches no type and ends in the switch's failure branch.
                    GrTransformPerspective(c.transform, 1, 10, 1, uint32_t(c.value));
                    break;
                }
            },
            kTransformExits, HasSubstr(c.text))
            << c.text;
    }
}

TEST_F(GrTransformTest, PerspectiveConventions) {
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    // A diagonal angle of 90 degrees has a half-angle tangent of 1, so half the diagonal at the
    // far plane is 1000. With the ratio capped at 16:9, half the height is 1000 / sqrt(1.7778^2 +
    // 1) = 490.26, and half the width is twice that for the aspect of 2.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 1000, 2.0f,
                           GR_PERSPECTIVE_DIAGONAL);
    const GrMatrix* p = GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    // Aspect capped at 16:9 for the height; the width keeps the real aspect.
    double h = 1000 / std::sqrt(1.777778 * 1.777778 + 1);
    EXPECT_NEAR(2 / p->m[1][1] * 1, 2 * h / 1, 0.05);
    // The matrix divides x and y by the half extents of the far plane and z by the far distance,
    // so the reciprocals of the diagonal give those extents back.
    EXPECT_NEAR(1 / p->m[1][1], h, 0.02);
    EXPECT_NEAR(1 / p->m[0][0], 2 * h, 0.05);
    EXPECT_NEAR(h, 490.26, 0.01);
    EXPECT_EQ(p->flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    EXPECT_FLOAT_EQ(p->m[2][2], 1 / 1000.0f);

    float scale[2];
    GrTransformGetProjectionScale(scale);
    // The projection scale is the half extent per unit of depth: 490.26 / 1000 = 0.49026 for the
    // height.
    EXPECT_NEAR(scale[1], h / 1000, 1e-5);

    // Screen to world at the near plane (far / 1024) and the far plane.
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, -5}); // camera at z = 5
    Coord3f nearPoint, farPoint, ray;
    // Screen position 0, 0 lies on the view axis and 1, 1 at the positive x and y edge. Depth 0 is
    // the near plane, 1000 / 1024 = 0.977 in front of the camera, so world z is 5.977; depth 1
    // gives 5 + 1000.
    GrTransformScreenToWorld(&nearPoint, 0, 0, 0);
    GrTransformScreenToWorld(&farPoint, 1, 1, 1);
    EXPECT_NEAR(nearPoint.z, 5 + 1000.0 / 1024, 1e-4);
    EXPECT_NEAR(farPoint.z, 1005, 1e-2);
    EXPECT_NEAR(farPoint.x, 2 * h, 0.05);
    EXPECT_NEAR(farPoint.y, h, 0.05);
    // The ray is a direction, so the camera's offset of 5 does not show up in it.
    GrTransformScreenToRay(&ray, 0, 0);
    EXPECT_NEAR(ray.z, 1, 0.01);
    EXPECT_NEAR(ray.x, 0, 1e-6);

    // 4x4 form: depth 0 at W = 1/1024, 1 at W = 1.
    float pts[2][4] = {{0, 0, 1000.0f / 1024, 1}, {0, 0, 1000, 1}};
    // Results are homogeneous and stay undivided, hence the divisions by W below. The view stack
    // still holds its offset of -5, yet the depths come out as for view-space points: only the
    // projection is applied.
    GrTransformProjectPoints(2, pts);
    EXPECT_NEAR(pts[0][2] / pts[0][3], 0, 1e-6);
    EXPECT_NEAR(pts[1][2] / pts[1][3], 1, 1e-6);
    float m[4][4];
    IGrTransformPerspectiveTo4x4(*p, m);
    // With row vectors these two entries make W follow depth with no constant part, as in the
    // usual perspective form.
    EXPECT_EQ(m[2][3], 1);
    EXPECT_EQ(m[3][3], 0);
}

TEST_F(GrTransformTest, FrustumFlagsAndFovConversion) {
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, 100);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 0x6u);
    // Starts again from identity so that the scales and flags of the previous frustum do not carry
    // over into the next result.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    // This rectangle is centred on x = 1, and the off-centre frustum adds bit 0x8 to the flags of
    // the symmetric one. The orthographic projection below has bit 0x10 instead.
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-1, -1, 3, 1}, 100);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 0xEu);
    ExpectInverseKept(1e-3);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 640, 480}, 10);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 0x16u);
    ExpectInverseKept(1e-3);

    float fov = 1.2f;
    // At aspect 1 horizontal and vertical angles are equal. Converting a type to itself returns
    // the angle unchanged whatever the aspect, so the next check can be exact.
    EXPECT_FLOAT_EQ(GrTransformConvertFov(fov, 1, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_HORIZONTAL), fov);
    EXPECT_EQ(GrTransformConvertFov(fov, 3, GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_DIAGONAL), fov);
    // Horizontal -> vertical for aspect 2 halves the tangent.
    float v = GrTransformConvertFov(fov, 2, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL);
    // tan(0.6) is about 0.684, half of it is 0.342, so v is about 0.66. Halving the angle itself
    // would give 0.6.
    EXPECT_NEAR(std::tan(v / 2), std::tan(fov / 2) / 2, 1e-5);
    float back = GrTransformConvertFov(v, 2, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_HORIZONTAL);
    EXPECT_NEAR(back, fov, 1e-5);
    EXPECT_EXIT(GrTransformConvertFov(fov, 1, 0, 3), kTransformExits, HasSubstr("EGrPerspectiveType"));
}

TEST_F(GrTransformTest, KeptInverseFollowsEveryOperation) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.1f, 500, 1.5f, GR_PERSPECTIVE_VERTICAL);
    // The operations pile up on one matrix and the inverse is checked once at the end, so a single
    // operation that updates just one of the two sides spoils the result.
    GrTransformTranslate(GR_TRANSFORM_PROJECTION, {1, -2, 3});
    GrTransformRotate(GR_TRANSFORM_PROJECTION, 0.7f, {0, 0.6f, 0.8f});
    GrTransformScaleXyz(GR_TRANSFORM_PROJECTION, {2, 3, 4});
    GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, {0.5f, 1, 2}, {3, 4, 5});
    GrTransformScale(GR_TRANSFORM_PROJECTION, 1.5f);
    GrTransformMapRect(GR_TRANSFORM_PROJECTION, {0, 0, 10, 10}, {5, 5, 25, 15}, {1, 2}, {1, 1},
                       true);
    GrTransformLookAt(GR_TRANSFORM_PROJECTION, {1, 2, 3}, {4, 6, 3}, {0, 0, 1});
    // A quarter turn about z plus an offset: the rows are orthonormal, so the matrix has no scale
    // or shear.
    const GrMatrixRows rigid = {{0, 1, 0, 3}, {-1, 0, 0, 4}, {0, 0, 1, 5}};
    GrTransformMultiply(GR_TRANSFORM_PROJECTION, rigid);
    ExpectInverseKept(2e-3);

    // Invert closes a level: for C built on S as S x M the result is M^-1, and the
    // kept inverse is still the inverse when S is not the identity.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    // Here M takes v to 2v + 1, so after the inversion 3 becomes (3 - 1) / 2 = 1, with nothing
    // left of the long chain in S.
    GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, {2, 2, 2}, {1, 1, 1});
    GrTransformInvert(GR_TRANSFORM_PROJECTION);
    ExpectInverseKept(2e-3);
    Coord3f p = {3, 3, 3};
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &p);
    EXPECT_NEAR(p.x, 1, 1e-5);
    // The first Invert closed the one open level, so a second has no pushed matrix to work
    // against.
    EXPECT_EXIT(GrTransformInvert(GR_TRANSFORM_PROJECTION), kTransformExits,
                HasSubstr("Assertion: m_pushIndex >= popCount"));
    // Eleven calls up to here change the projection, from the perspective to the inversion, so one
    // drop for each is enough to pass.
    EXPECT_GT(s_drops, 10);

    // On other stacks: general or orthogonal inverse as the flags allow.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformScaleXyz(GR_TRANSFORM_WORLD, {2, 4, 8});
    GrTransformInvert(GR_TRANSFORM_WORLD);
    EXPECT_NEAR(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[2][2], 0.125, 1e-6);
    // S is now the scale by 1/2, 1/4 and 1/8 that the previous inversion left behind, not the
    // identity.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 2, 3});
    GrTransformInvert(GR_TRANSFORM_WORLD);
    // Built on S as S x T(v): the result is T(-v).
    EXPECT_NEAR(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[2][3], -3, 1e-6);
}

TEST_F(GrTransformTest, ViewStackAndSetMatrix) {
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    // A look-at combines a rotation and an offset but reports one drop.
    EXPECT_EQ(s_drops, 1);
    Coord3f p = {0, 0, 0};
    // The camera stands at z = -10 looking at the origin, so the origin has view depth 10; the
    // inverse takes it back to 0.
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
    EXPECT_NEAR(p.z, 10, 1e-5);
    GrTransformPoints(GR_TRANSFORM_VIEW, 1, 1, &p);
    EXPECT_NEAR(p.z, 0, 1e-5);
    Coord3f v = {0, 0, 1};
    // Vectors ignore the offset. A point with z = 1 would come back as -9, while the direction
    // stays 1.
    GrTransformVectors(GR_TRANSFORM_VIEW, 1, 1, &v);
    EXPECT_NEAR(v.z, 1, 1e-6);

    // The inverse view applied to the world stack undoes the camera.
    GrTransformMultiplyInverseView(GR_TRANSFORM_WORLD);
    Coord3f q = {0, 0, 10};
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &q);
    EXPECT_NEAR(q.z, 0, 1e-5);

    GrMatrix m = {{{2, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 2, 1}}, GR_MATRIX_SCALE};
    int before = s_drops;
    // Setting a matrix stores it with the flags the caller passes. The kept inverse is still the
    // one from the reset, so the point below stays at 1; a true inverse of m would give (1 - 1) /
    // 2 = 0.
    GrTransformSetMatrix(GR_TRANSFORM_PROJECTION, m);
    EXPECT_EQ(s_drops, before); // neither the frustum nor the kept inverse change
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, GR_MATRIX_SCALE);
    Coord3f r = {1, 1, 1};
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 1, 1, &r);
    EXPECT_EQ(r.x, 1);

    GrTransformPush(GR_TRANSFORM_WORLD);
    // Sending points through the inverse refuses non-uniform scale on this stack, although
    // GrTransformInvert accepts such a matrix.
    GrTransformScaleXyz(GR_TRANSFORM_WORLD, {1, 2, 1});
    Coord3f s = {};
    EXPECT_EXIT(GrTransformPoints(GR_TRANSFORM_WORLD, 1, 1, &s), kTransformExits,
                HasSubstr("Assertion: !(flags & GR_MATRIX_NON_UNIFORM_SCALE)"));
}

TEST_F(GrTransformTest, RemoveScaleOnProjectionKeepsInverseShape) {
    GrTransformScale(GR_TRANSFORM_PROJECTION, 3);
    // Both sides have to lose their scale. If the inverse kept its factor of 1/3, the probe {1, 2,
    // 3} would come back as about {0.33, 0.67, 1}.
    GrTransformRemoveScale(GR_TRANSFORM_PROJECTION, GR_MATRIX_REMOVE_SCALE);
    EXPECT_NEAR(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->m[0][0], 1, 0.01);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION)->flags, 0u);
    ExpectInverseKept(0.1); // both sides normalised by table square roots
}

} // namespace
