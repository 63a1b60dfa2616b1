// Model placement, the world transform built from it, and the model view stack.
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlImpostor.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// Stores where a model stands and turns that into the world matrix used for drawing. The public
// setters resolve the handle and check or supply axes, then pass them to SetPlacement, which keeps
// them on the model and forwards them to its impostor. LoadWorldTransform later rebuilds the
// matrix from those fields and the separate scale. The second half keeps one shared stack of
// views, whose top entry supplies the matrices that turn billboard nodes while a skeleton is
// posed.
constexpr Coord3f kMdlPlaceForward = {0, 1, 0};
constexpr Coord3f kMdlPlaceUp = {0, 0, -1};

// Built on first use with a default view on top, so ModelViewSet and ModelViewGet work before any
// push.
TArray<ModelView>& MdlPlaceViews() {
    static TArray<ModelView> s_modelView = [] {
        TArray<ModelView> views(2);
        views.Add(ModelView{});
        return views;
    }();
    return s_modelView;
}

float MdlPlaceLengthSq(const Coord3f& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

bool MdlPlaceUnit(float lengthSq) {
    return std::fabs(lengthSq - 1.0f) < 0.01f;
}

CModel* MdlPlaceGet(HModel model) {
    ASSERT(PropIsInteractive());
    CModel* ptr = ModelGet(model);
    ASSERT_MSG(ptr, "iModel");
    return ptr;
}

} // namespace

// Axes are taken as given. The posing pass calls this directly for world-placed children, so the
// length checks in ModelSetPosition do not cover every caller.
void CModel::SetPlacement(const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                          bool oriented) {
    m_position = position;
    m_forward = forward;
    m_up = up;
    m_flags = (m_flags & ~MODEL_INSTANCE_FLAG_ORIENTED) |
              (oriented ? uint32_t(MODEL_INSTANCE_FLAG_ORIENTED) : 0u);
    m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    m_flags2 &= ~uint32_t(MODEL_DRAW_POSE_KEPT);
    MdlImpostorSetPosition(m_impostorId, position, forward, up);
}

void CModel::LoadWorldTransform() const {
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    if (m_flags & MODEL_INSTANCE_FLAG_ORIENTED) {
        GrMatrixRows rows;
        // Built with scale 1 because m_scale is applied below for both branches; passing it here
        // as well would turn a scale of 2 into 4.
        ModelBuildTransform(m_position, m_forward, m_up, 1.0f, rows[0], rows[1], rows[2]);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, m_position);
    }
    if (m_scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, m_scale);
}

void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward,
                      const Coord3f& up) {
    CModel* ptr = MdlPlaceGet(model);
    float f2 = MdlPlaceLengthSq(forward), u2 = MdlPlaceLengthSq(up);
    if (!MdlPlaceUnit(f2) || !MdlPlaceUnit(u2)) {
        LogMsg(LOG_ERROR,
               "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
               double(forward.x), double(forward.y), double(forward.z), double(f2), double(up.x),
               double(up.y), double(up.z), double(u2));
        // One bad axis replaces both, since the pair defines a single rotation; the position is
        // still used.
        ptr->SetPlacement(position, kMdlPlaceForward, kMdlPlaceUp, true);
        return;
    }
    ptr->SetPlacement(position, forward, up, true);
}

void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward) {
    CModel* ptr = MdlPlaceGet(model);
    if (!MdlPlaceUnit(MdlPlaceLengthSq(forward)))
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward.x),
               double(forward.y), double(forward.z));
    ptr->SetPlacement(position, forward, kMdlPlaceUp, true);
}

// Clears the oriented flag, so LoadWorldTransform only translates and the default axes stored here
// do not affect the matrix.
void ModelSetPositionOnly(HModel model, const Coord3f& position) {
    MdlPlaceGet(model)->SetPlacement(position, kMdlPlaceForward, kMdlPlaceUp, false);
}

void ModelSetScale(HModel model, float scale) {
    CModel* ptr = MdlPlaceGet(model);
    ASSERT_MSG(scale > 0, "scale>0");
    ASSERT_MSG(scale < 10000.0f, "scale<10000.0f");
    ptr->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    ptr->m_flags2 &= ~uint32_t(MODEL_DRAW_POSE_KEPT);
    ptr->m_scale = scale;
}

float ModelGetScale(HModel model) {
    return MdlPlaceGet(model)->m_scale;
}

// The default axes give r = (-1, 0, 0) and thus an identity rotation; forward (1, 0, 0) with the
// default up sends model +y to world +x.
void ModelBuildTransform(const Coord3f& p, const Coord3f& f, const Coord3f& u, float scale,
                         float row0[4], float row1[4], float row2[4]) {
    Coord3f r = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    row0[0] = -r.x * scale;
    row0[1] = r.y * scale;
    row0[2] = -r.z * scale;
    row0[3] = p.x;
    row1[0] = -f.x * scale;
    row1[1] = f.y * scale;
    row1[2] = -f.z * scale;
    row1[3] = p.y;
    row2[0] = -u.x * scale;
    row2[1] = u.y * scale;
    row2[2] = -u.z * scale;
    row2[3] = p.z;
}

// ----- model views

void ModelViewSet(float x, float y, float z, float dirX, float dirY, float dirZ) {
    TArray<ModelView>& views = MdlPlaceViews();
    ModelView* view = views.Top();
    ASSERT_MSG(view, "view");
    view->camera = {x, y, z};
    Coord3f d = {-dirX, -dirY, -dirZ};
    // Looking straight up or down leaves h with zero length, so the previous matrices stay; the
    // camera position has already been updated.
    if (d.x == 0.0f && d.y == 0.0f)
        return;
    Coord2f h = {d.y, -d.x};
    MathNormalize(&h);
    MathNormalize(&d);
    float(&b)[3][4] = view->billboard;
    // The columns are h, d and h x d. Direction (0, 1, 0) gives h = (-1, 0) and d = (0, -1, 0), a
    // half turn about z.
    b[0][0] = h.x, b[0][1] = d.x, b[0][2] = d.z * h.y, b[0][3] = 0;
    b[1][0] = h.y, b[1][1] = d.y, b[1][2] = -h.x * d.z, b[1][3] = 0;
    b[2][0] = 0, b[2][1] = d.z, b[2][2] = h.x * d.y - h.y * d.x, b[2][3] = 0;
    float(&o)[3][4] = view->upright;
    // Uses only h, so the node turns about z and ignores the view's pitch.
    o[0][0] = h.x, o[0][1] = -h.y, o[0][2] = 0, o[0][3] = 0;
    o[1][0] = h.y, o[1][1] = h.x, o[1][2] = 0, o[1][3] = 0;
    o[2][0] = 0, o[2][1] = 0, o[2][2] = 1, o[2][3] = 0;
}

void ModelViewPush() {
    TArray<ModelView>& views = MdlPlaceViews();
    // Copied out first, so Add is not handed a reference into the array it may reallocate.
    ModelView top = *views.Top();
    views.Add(top);
    ASSERT_MSG(views.Count() < MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
}

void ModelViewPop() {
    TArray<ModelView>& views = MdlPlaceViews();
    ASSERT_MSG(views.Count(), "this->m_count");
    views.Shrink(views.Count() - 1);
    // The bottom view must remain, because ModelViewGet dereferences the top without a check.
    ASSERT_MSG(views.Count(), "s_modelView.Count()");
}

// Refers to the live top entry, so a later ModelViewSet changes what the caller sees.
const ModelView& ModelViewGet() {
    return *MdlPlaceViews().Top();
}

uint32_t ModelViewCount() {
    return MdlPlaceViews().Count();
}
