// The transforms a frame draws with: 2-D over its clip rectangle, or a perspective.
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Projection and view to identity, then the projection maps the rectangle onto -1..1.
void IRectDrawOrtho(const Rect2f& r) {
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (!(w > 0) || !(h > 0))
        return;
    // The depth at which the transform service puts the screen origin, so that the
    // divide by depth leaves the 2-D mapping as it is.
    Coord3f origin;
    GrTransformScreenToWorld(&origin, 0, 0, 0);
    float depth = origin.z;
    Coord3f scale{2 / w * depth, 2 / h * depth, depth};
    float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    GrTransformScaleTranslate(GR_TRANSFORM_PROJECTION, scale, {-cx * scale.x, -cy * scale.y, 0});
}

void IRectDrawViewAt(const Coord2f& origin) {
    GrTransformTranslate(GR_TRANSFORM_VIEW, {origin.x, origin.y, 1.0f});
}

} // namespace

void FrameRectSetClientTransforms(Frame* frame) {
    IRectDrawOrtho(FrameSnapRectOut(frame->rect.m_clip));
    Rect2f client = FrameRectGetSnappedClient(frame);
    IRectDrawViewAt({client.x0, client.y0});
}

void FrameRectSetFrameTransforms(Frame* frame) {
    Frame* parent = frame->relation.GetParent();
    Rect2f outer;
    if (!parent || (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))) {
        Coord2f screen = FrameGetScreenSize();
        outer = {0, 0, screen.x, screen.y};
    } else {
        outer = FrameSnapRectOut(parent->rect.m_clip);
    }
    IRectDrawOrtho(outer);
    // Outer layers are painted relative to the frame rectangle's corner (the paint
    // records say so), so the insets are not added twice.
    IRectDrawViewAt(FrameSnapPoint({frame->rect.m_frame.x0, frame->rect.m_frame.y0}));
}

void FrameRectSetPerspective(Frame* frame, float fov, float zFar, uint32_t flags) {
    ASSERT_MSG(fov > 0.0f, "fov > 0.0f");
    ASSERT_MSG(zFar > 0.0f, "zFar > 0.0f");
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    const Rect2f& clip = frame->rect.m_clip;
    float w = clip.x1 - clip.x0, h = clip.y1 - clip.y0;
    if (!(w > 0) || !(h > 0))
        return;
    // The angle is given across the diagonal of a 4:3 view.
    if (flags)
        fov = GrTransformConvertFov(fov, 1.3333334f, GR_PERSPECTIVE_DIAGONAL, flags);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, zFar, w / h, flags);
}
