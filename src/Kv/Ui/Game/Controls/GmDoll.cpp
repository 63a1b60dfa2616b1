/*
 * Shows a character or item model in a frame with its own camera, lights and optional background.
 * GmDollProc keeps one GmDoll per frame and turns messages into stored settings, composite calls
 * or spring targets; the draw message then advances the springs, applies a postponed view and
 * renders. A composite is either the doll's own player, with compositePlayer set, or a duplicate
 * of one handed in, with just compositeBasic set, and many handlers branch on that. Settings are
 * stored before they are applied, so a composite built later can pick them up.
 */
#include "Kv/Ui/Game/Controls/GmDoll.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/UiCharModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Marks a view without a fixed field of view; IGmDollLookup tests for infinity and works one out
// from the model.
constexpr float DOLL_FITTED = std::numeric_limits<float>::infinity();
constexpr float DOLL_NEAR_SCALE = 0.99254614f; // cos 7 degrees
constexpr float DOLL_NEAR_RISE = 13.405627f;   // 110 x sin 7 degrees

// Indexed by view kind, so the order of the rows matters: DOLL_VIEW_FITTED and DOLL_VIEW_WHOLE_AIM
// below are row numbers in this table.
const GmDollView s_dollViews[GM_DOLL_VIEW_COUNT] = {
    {0x8EBF, 8.7f, 0.22f, 0.0f, 0},          {0x8EBF, -13.5f, 0.51f, 0.0f, 1},
    {0x9A20, -9.5f, 0.53f, 0.0f, 0},         {0x9A20, 0.1f, DOLL_FITTED, 0.0f, 0},
    {0x9A20, 0.0f, 0.09f, 0.0f, 0},          {0x9A20, 0.1f, 0.18f, -27.7f, 0},
    {0x2483CC, 34.0f, 0.907571f, 0.0f, 0},   {0x5F19EA9B, 3.7f, 0.42f, 0.0f, 0},
    {0x0932B878, 3.7f, 0.42f, 0.0f, 0},      {0x8EBF, 0.0f, 0.33f, 0.0f, 0},
    {0x8EBF, -20.0f, 0.5f, 0.0f, 0},         {0x9A20, 0.0f, 0.22f, 0.0f, 0},
    {0x0932A411, 12.0f, 0.4f, 0.0f, 0},      {0x0932B878, 0.0f, 0.25f, 0.0f, 0},
};

const GmDollLight s_dollLights[2] = {
    {0xFFD1A486, 0.347f, 0xFF626270, 1.0f, 0.253866f, 0.507732f},
    {0xFF7DCDFF, 0.323232f, 0, 0.0f, 0.0f, 0.0f},
};

} // namespace

const GmDollView& GmDollGetView(uint32_t kind) {
    ASSERT_MSG(kind < GM_DOLL_VIEW_COUNT, "kind < GM_DOLL_VIEW_COUNT");
    return s_dollViews[kind];
}

const GmDollLight& GmDollGetLight(uint32_t index) {
    ASSERT_MSG(index < 2, "index < 2");
    return s_dollLights[index];
}

// Rodrigues' rotation of w about a, which must have unit length. The cross product is w x a, so a
// positive angle turns the opposite way to the right-hand rule: (1, 0, 0) about (0, 0, 1) by a
// quarter turn gives (0, -1, 0).
Coord3f GmDollRotateAroundAxis(const Coord3f& w, const Coord3f& a, float t) {
    const float c = std::cos(t), s = std::sin(t);
    const Coord3f x = {w.y * a.z - w.z * a.y, w.z * a.x - w.x * a.z, w.x * a.y - w.y * a.x};
    const float k = (a.x * w.x + a.y * w.y + a.z * w.z) * (1.0f - c);
    return {w.x * c + x.x * s + a.x * k, w.y * c + x.y * s + a.y * k,
            w.z * c + x.z * s + a.z * k};
}

// Starts from the camera's level viewing direction and turns it, first about the vertical and then
// about a level side axis. The lights therefore follow the yaw and stay put as seen from the
// camera.
Coord3f GmDollLightDirection(const GmDollLight& light, float yaw) {
    const Coord3f d = {-std::cos(yaw), -std::sin(yaw), 0.0f};
    const Coord3f up = {0.0f, 0.0f, -1.0f};
    const Coord3f v = GmDollRotateAroundAxis(d, up, light.turnUp);
    // v x up = (-v.y, v.x, 0): level, so only its length in the plane counts.
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    // Written as a negation so that a NaN length also returns here, before the division.
    if (!(len > 0.0f))
        return v;
    const Coord3f side = {-v.y / len, v.x / len, 0.0f};
    return GmDollRotateAroundAxis(v, side, light.turnSide);
}

// Blends between two eye positions. At zoom 0 the eye is raised above the aim, since up is -z, and
// looks down by 7 degrees; at zoom 1 it stands at the full distance, level with the aim apart from
// eyeOffset.
Coord3f GmDollEye(const Coord3f& aim, float yaw, float zoom, float eyeOffset) {
    const float dx = -std::cos(yaw), dy = -std::sin(yaw);
    const float nearDist = GM_DOLL_CAMERA_DISTANCE * DOLL_NEAR_SCALE;
    const Coord3f nearEye = {aim.x - dx * nearDist, aim.y - dy * nearDist,
                             aim.z - DOLL_NEAR_RISE};
    const Coord3f farEye = {aim.x - dx * GM_DOLL_CAMERA_DISTANCE,
                            aim.y - dy * GM_DOLL_CAMERA_DISTANCE, aim.z + eyeOffset};
    return {nearEye.x + (farEye.x - nearEye.x) * zoom, nearEye.y + (farEye.y - nearEye.y) * zoom,
            nearEye.z + (farEye.z - nearEye.z) * zoom};
}

// Takes g as the half-extent to be seen at the camera distance, and doubles its angle for the
// whole field. The floor keeps a tiny or zero g from closing the view entirely.
float GmDollFittedFov(float g) {
    return std::max(2.0f * std::atan2(g, GM_DOLL_CAMERA_DISTANCE), GM_DOLL_FOV_MIN);
}

// The amount counts double: zoom 0.3 with amount 0.1 gives 0.5, halfway in both field of view and
// aim. Zoom 0 is the whole body, aimed at height h on the axis, and zoom 1 is exactly the view's
// own aim and field.
GmDollZoom GmDollZoomStep(float zoom, float amount, float viewFov, const Coord3f& viewAim,
                          bool fitted) {
    GmDollZoom out;
    out.zoom = std::clamp(zoom + 2.0f * amount, 0.0f, 1.0f);
    out.fov = out.zoom * (viewFov - GM_DOLL_FOV_WHOLE) + GM_DOLL_FOV_WHOLE;
    const float h = fitted ? GM_DOLL_AIM_HEIGHT_FITTED : GM_DOLL_AIM_HEIGHT;
    out.aim = {viewAim.x * out.zoom, viewAim.y * out.zoom, -h + (viewAim.z + h) * out.zoom};
    return out;
}

// Finds the yaw at which the camera looks along the given direction, by the shorter way round. Yaw
// 3.0 with a raw goal of -3.0 moves the goal to about 3.283, a turn of 0.283 instead of 6. One
// correction is enough because the gap is at most three half turns once yaw is wrapped.
GmDollFacing GmDollFaceDirection(float yaw, float dirX, float dirY) {
    constexpr float turn = 6.2831855f, half = 3.1415927f;
    GmDollFacing out;
    out.yaw = std::fmod(yaw, turn);
    out.goal = std::atan2(-dirY, -dirX);
    if (out.goal - out.yaw > half)
        out.goal -= turn;
    else if (out.yaw - out.goal > half)
        out.goal += turn;
    return out;
}

// The frame procedure.
namespace {

constexpr float DOLL_SMOOTH_TIME = 0.25f;
constexpr float DOLL_ZOOM_SMOOTH_TIME = 0.5f;
// A quarter turn, which puts the eye on the model's +y side in GmDollEye.
constexpr float DOLL_YAW_START = 1.5707964f;
// Radians per mouse unit: a drag of 100 units turns the camera by 0.2.
constexpr float DOLL_MOUSE_YAW = 0.002f;
// Zoom amount per mouse unit. IGmDollZoom doubles it, so 100 units change the zoom by 0.2.
constexpr float DOLL_MOUSE_ZOOM = 0.001f;
constexpr float DOLL_FAR = 250.0f;
constexpr float DOLL_FITTED_HEIGHT = 72.0f;
constexpr uint32_t DOLL_VIEW_WHOLE_AIM = 6;
constexpr uint32_t DOLL_VIEW_FITTED = 3;
constexpr uint32_t DOLL_CAMERA_POINT_KIND = 2;
constexpr uint32_t DOLL_SLOT_CLOSING = 0x2; // the closing call of a full refresh
constexpr float DOLL_CYL_RADIUS = 184.369f;
constexpr float DOLL_CYL_HALF = 131.263f;
constexpr uint32_t DOLL_CYL_SEGMENTS = 32;
constexpr float DOLL_BG_EYE_Y = 220.22f;
constexpr float DOLL_BG_FAR = 48000.0f;
constexpr uint32_t DOLL_CLEAR_COLOR = 0xFF000000;
// Past the doll's own messages: the record, for tests.
constexpr uint32_t DOLL_MSG_TEST_GET = FRAME_MSG_EX + 30;

bool IGmDollNoCameraPoint(HModel, uint32_t, Coord3f*, float*) {
    // Model files carry no camera point of their own: the views aim at link points.
    return false;
}

// Filled by position, so the order must match the members of GmDollCalls.
const GmDollCalls s_gmDollRealCalls = {
    CompositeCreatePlayer,
    CompositeSetAppearance,
    CompositeSetItem,
    CompositeSetComponentMasks,
    CompositeSetTabard,
    CompositeSetTeamColor,
    CompositeClearTabard,
    UiCharModelSetSlotItem,
    HandleDuplicate,
    HandleClose,
    CompositeGetModel,
    ItemCliValidate,
    IGmDollNoCameraPoint,
};
const GmDollCalls* s_gmDollCalls = &s_gmDollRealCalls;

// The header's param points to the frame's own slot for the doll; the slot is null before creation
// and after destruction.
GmDoll* IGmDollGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<GmDoll*>(*hdr->param) : nullptr;
}

// What a view lookup found.
struct GmDollLookup {
    Coord3f aim;
    float fov;
    uint32_t facing;
    // Filled just for views with facing set.
    GmDollFacing yaw;
};

// Releases the composites and the model but keeps the slots, colours and appearance for the next
// build. Clearing ready makes the draw watch for the next model's first pose, and the draw list is
// emptied because it was gathered from the old one.
void IGmDollDropComposites(GmDoll* doll) {
    if (doll->compositeBasic)
        s_gmDollCalls->close(doll->compositeBasic);
    if (doll->compositePlayer)
        s_gmDollCalls->close(doll->compositePlayer);
    if (doll->model)
        HandleClose(doll->model);
    doll->compositeBasic = nullptr;
    doll->compositePlayer = nullptr;
    doll->model = nullptr;
    doll->ready = 0;
    doll->drawList.SetCount(0);
}

// The order of the tests is the priority: the plain flag beats a tabard, a tabard takes the team
// colour along with it, and a team colour alone comes last. A team colour of 0 counts as none.
void IGmDollApplyColors(GmDoll* doll) {
    ASSERT_MSG(doll->compositePlayer, "m_compositePlayer");
    if (doll->flags & DOLL_FLAG_PLAIN_COLORS)
        s_gmDollCalls->clearTabard(doll->compositePlayer);
    else if (doll->colors)
        s_gmDollCalls->setTabard(doll->compositePlayer, doll->colors, doll->teamColor);
    else if (doll->teamColor)
        s_gmDollCalls->setTeamColor(doll->compositePlayer, doll->teamColor);
    else
        s_gmDollCalls->clearTabard(doll->compositePlayer);
}

void IGmDollApplyParts(GmDoll* doll) {
    // The composite shows the parts of the mask and hides the rest.
    s_gmDollCalls->setMasks(doll->compositePlayer, doll->parts, ~doll->parts, doll->parts,
                            ~doll->parts);
}

void IGmDollApplySlot(GmDoll* doll, uint32_t slot, uint32_t item, uint32_t dye,
                      uint32_t closing) {
    // With locked slots the call changes nothing, not even the stored item.
    if (FrameTestStyles(doll->frame, DOLL_STYLE_SLOTS_LOCKED))
        return;
    // Stored before the composite is tested, so that IGmDollRefreshSlots can apply it once one
    // exists.
    doll->slotItems[slot] = item;
    doll->slotDyes[slot] = dye;
    if (!doll->compositeBasic)
        return;
    ASSERT_MSG(doll->model, "m_model");
    // The hide flags go along with every slot call, whichever slot it is for.
    uint32_t flags = closing ? DOLL_SLOT_CLOSING : 0;
    if (doll->flags & DOLL_FLAG_HIDE_SLOT_4)
        flags |= UI_CHAR_SLOT_EMPTY_4;
    if (doll->flags & DOLL_FLAG_HIDE_SLOT_7)
        flags |= UI_CHAR_SLOT_EMPTY_7;
    if (doll->flags & DOLL_FLAG_HIDE_SLOT_8)
        flags |= UI_CHAR_SLOT_EMPTY_8;
    // The whole array is sent each time, not just the changed slot. An outside composite gets 0
    // for the slots that fail the mask test, while the stored items remain as they were.
    uint32_t items[GM_DOLL_SLOTS];
    for (uint32_t i = 0; i < GM_DOLL_SLOTS; ++i)
        items[i] = doll->compositePlayer || GmItemEquipMaskTestSlots0To1(1u << i)
                       ? doll->slotItems[i]
                       : 0;
    s_gmDollCalls->setSlot(doll->compositeBasic, doll->model, items, doll->slotDyes, slot, flags);
}

void IGmDollRefreshSlots(GmDoll* doll) {
    // Checks all items before applying any, because each IGmDollApplySlot call sends the full
    // array and a bad item in a later slot would go out with the first.
    for (uint32_t i = 0; i < GM_DOLL_SLOTS; ++i)
        if (doll->slotItems[i] && !s_gmDollCalls->validateItem(doll->slotItems[i]))
            doll->slotItems[i] = 0;
    for (uint32_t i = 0; i < GM_DOLL_SLOTS; ++i)
        IGmDollApplySlot(doll, i, doll->slotItems[i], doll->slotDyes[i], 0);
    // Scales the model to a common height: a cylinder 90 high gets the scale 72 / 90 = 0.8. A
    // height of 0 is skipped to avoid the division.
    if (FrameTestStyles(doll->frame, DOLL_STYLE_FITTED) && doll->model) {
        float radius = 0, height = 0, offset = 0;
        ModelGetBoundingCylinder(doll->model, doll->itemComposite ? 1 : 0, &radius, &height,
                                 &offset);
        // (offset + height) - offset: the cylinder's top less its bottom.
        if (height != 0.0f)
            ModelSetScale(doll->model, DOLL_FITTED_HEIGHT / height);
    }
    // Slot 0 is sent a second time just to carry the closing flag, after the other slots are in
    // place.
    IGmDollApplySlot(doll, 0, doll->slotItems[0], doll->slotDyes[0], 1);
}

// Builds the doll's own player from the stored settings. The doll must be empty, as the assertions
// say, or the old handles would be overwritten and lost. An appearance of 0 stands for unset and
// is replaced by a default with profession 1.
void IGmDollBuildPlayer(GmDoll* doll) {
    ASSERT_MSG(!doll->compositeBasic, "!m_compositeBasic");
    ASSERT_MSG(!doll->compositePlayer, "!m_compositePlayer");
    ASSERT_MSG(!doll->model, "!m_model");
    const uint32_t appearance = doll->appearance
                                    ? doll->appearance
                                    : CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, 1);
    const Coord3f origin = {0, 0, 0};
    const uint32_t createFlags = FrameTestStyles(doll->frame, DOLL_STYLE_PLAYER_KIND_7) ? 7 : 6;
    const uint32_t resolution = FrameTestStyles(doll->frame, DOLL_STYLE_PLAYER_FLAG) ? 1 : 0;
    float scale = 1.0f;
    doll->compositePlayer = s_gmDollCalls->createPlayer(createFlags, resolution, appearance,
                                                        &origin, &doll->model, &scale);
    // On failure the doll is left empty, so the next message that needs a player tries again.
    if (!doll->compositePlayer) {
        if (doll->model)
            HandleClose(doll->model);
        doll->model = nullptr;
        return;
    }
    IGmDollApplyColors(doll);
    if (doll->parts)
        IGmDollApplyParts(doll);
    // A second handle to the same composite. IGmDollDropComposites closes both, so each field must
    // own one.
    doll->compositeBasic = s_gmDollCalls->duplicate(doll->compositePlayer);
    IGmDollRefreshSlots(doll);
}

// True when the doll holds a player composite to take the message.
bool IGmDollNeedPlayer(GmDoll* doll) {
    if (!doll->compositeBasic)
        IGmDollBuildPlayer(doll);
    // False for an outside composite as well as for a failed build; the callers then just keep the
    // setting.
    return doll->compositePlayer != nullptr;
}

// Resolves a view against the model's present pose. It fails without a valid model, and on success
// it also sets the doll's eyeOffset at once, without a spring.
bool IGmDollLookup(GmDoll* doll, uint32_t kind, GmDollLookup* out) {
    if (!doll->model || !ModelIsValid(doll->model))
        return false;
    // A zero-length update gives the model a pose for the link points read below. The list it
    // fills is not wanted here and is emptied.
    if (!ModelIsPosed(doll->model)) {
        ModelUpdate(doll->model, 0, &doll->drawList, 0);
        doll->drawList.SetCount(0);
    }
    const GmDollView& row = GmDollGetView(kind);
    out->fov = row.fov;
    out->facing = row.facing;
    Coord3f point = {0, 0, 0};
    float pointScale = 0;
    const bool camera =
        s_gmDollCalls->getCameraPoint(doll->model, DOLL_CAMERA_POINT_KIND, &point, &pointScale);
    Coord3f first = {0, 0, 0};
    if (camera)
        out->aim = point;
    // Link points are still needed beside a camera point when the view sets a facing, since the
    // direction comes from them.
    if (!camera || row.facing) {
        TArray<Coord3f> positions, directions;
        ModelQueryLinkPoints(doll->model, row.linkKey, &positions, &directions);
        Coord3f dir = {0, 1, 0};
        if (positions.Count())
            first = positions[0];
        if (directions.Count())
            dir = directions[0];
        // Up is -z, so a positive offset raises the aim above the link point.
        if (!camera)
            out->aim = {first.x, first.y, first.z - row.aimOffset};
        if (row.facing)
            out->yaw = GmDollFaceDirection(doll->yaw.value, dir.x, dir.y);
    }
    // The view gave no field of view, so the extent g comes from the camera point's scale or from
    // the bounding cylinder and the link point's height.
    if (std::isinf(out->fov)) {
        float g;
        if (camera) {
            g = ModelGetScale(doll->model) * pointScale;
        } else {
            float radius = 0, height = 0, offset = 0;
            ModelGetBoundingCylinder(doll->model, 1, &radius, &height, &offset);
            g = 0.7f * std::fabs(ModelGetScale(doll->model) * (offset + height) + first.z);
        }
        out->fov = GmDollFittedFov(g);
    }
    doll->eyeOffset = row.eyeOffset;
    return true;
}

// Points the springs at a view and leaves the movement to the draw. When the view can't be
// resolved yet, it is kept with its immediate flag until the draw finds a posed model.
void IGmDollSetView(GmDoll* doll, uint32_t kind, uint32_t immediate) {
    ASSERT_MSG(kind < GM_DOLL_VIEW_COUNT, "viewKind < DOLL_VIEWS");
    GmDollLookup l = {};
    if (!IGmDollLookup(doll, kind, &l)) {
        doll->deferredView = kind;
        doll->deferredImmediate = immediate;
        return;
    }
    // An item composite takes the narrowest field of view, whatever the view says.
    if (doll->itemComposite)
        l.fov = GM_DOLL_FOV_MIN;
    doll->appliedView = kind;
    float zoomValue;
    // Choosing the current style view zooms fully in, to 1; another view gets 0 and becomes the
    // new aim. The exception is the whole-body view while a different style view is set: aim and
    // field are left alone and a zoom target above 0.9 is sent back to 0.
    if (kind == doll->viewKind || kind != DOLL_VIEW_WHOLE_AIM ||
        doll->viewKind == GM_DOLL_VIEW_NONE) {
        zoomValue = kind == doll->viewKind ? 1.0f : 0.0f;
        doll->aim.target = l.aim;
        doll->fov.target = l.fov;
        doll->zoom.target = zoomValue;
        if (l.facing) {
            doll->yaw.value = l.yaw.yaw;
            doll->yaw.target = l.yaw.goal;
        }
    } else {
        if (doll->zoom.target > 0.9f)
            doll->zoom.target = 0;
        zoomValue = doll->zoom.target;
    }
    // Skips the easing by putting the values on their targets.
    if (immediate) {
        doll->aim.value = doll->aim.target;
        doll->fov.value = doll->fov.target;
        doll->yaw.value = doll->yaw.target;
        doll->zoom.value = zoomValue;
    }
}

// Field of view and aim between the whole body and the current view's close-up by the
// current zoom (the zoom spring itself moves on).
void IGmDollViewReset(GmDoll* doll) {
    GmDollLookup l = {};
    if (doll->viewKind >= GM_DOLL_VIEW_COUNT || !IGmDollLookup(doll, doll->viewKind, &l))
        return;
    const GmDollZoom z = GmDollZoomStep(doll->zoom.value, 0.0f, l.fov, l.aim,
                                        FrameTestStyles(doll->frame, DOLL_STYLE_FITTED) != 0);
    // Value and target are set together, so these two springs have nothing left to ease; the
    // smoothness comes from the zoom.
    doll->fov.value = doll->fov.target = z.fov;
    doll->aim.value = doll->aim.target = z.aim;
}

void IGmDollZoom(GmDoll* doll, float amount) {
    // Sets value and target alike so that the zoom follows the mouse directly instead of trailing
    // behind it.
    doll->zoom.value = doll->zoom.target =
        std::clamp(doll->zoom.value + 2.0f * amount, 0.0f, 1.0f);
    IGmDollViewReset(doll);
}

// Replaces whatever the doll shows with a duplicate of the given composite, so the caller keeps
// its own handle. compositePlayer stays null, which marks the composite as an outside one; a null
// composite leaves the doll empty.
void IGmDollSetComposite(GmDoll* doll, const HComposite* composite, uint32_t item) {
    IGmDollDropComposites(doll);
    doll->itemComposite = item;
    if (composite && *composite) {
        doll->compositeBasic = s_gmDollCalls->duplicate(*composite);
        doll->model = s_gmDollCalls->getModel(doll->compositeBasic);
        IGmDollRefreshSlots(doll);
    }
}

GmDollBackground* IGmDollCreateBackground(FrameId frame) {
    auto bg = static_cast<GmDollBackground*>(
        MemAlloc(sizeof(GmDollBackground), MEM_FLAG_ZERO, __FILE__));
    bg->smoothTime = DOLL_SMOOTH_TIME;
    bg->alpha = 1.0f;
    bg->twoTexture = FrameTestStyles(frame, DOLL_STYLE_MULTI_PASS) ? 1 : 0;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(GM_DOLL_BACKGROUND_FILE_1, path);
    HGrTexture first = GrTextureCreateFromFile(path, 0);
    MakeArchiveFileIdPath(GM_DOLL_BACKGROUND_FILE_2, path);
    HGrTexture second = GrTextureCreateFromFile(path, 0);
    // The second texture is used twice. The transform numbers 0 and 1 are the slots that
    // IGmDollBackgroundUpdate scrolls, and -1 leaves the first texture out of that.
    const HGrTexture textures[3] = {first, second, second};
    const int32_t texTransform[3] = {-1, 0, 1};
    const int32_t texArray[3] = {0, 0, 0};
    HGrMaterial material = nullptr;
    if (bg->twoTexture) {
        const uint32_t bufferOp[3] = {7, 4, 4}, stageCount[3] = {1, 1, 1};
        const uint32_t stageWord[3] = {9, 265, 786};
        const uint32_t colorOp[3] = {0, 13, 13}, alphaOp[3] = {0, 0, 13};
        const uint32_t texFlags[3] = {1536, 3584, 3584};
        material = GrMaterialCreatePasses(3, bufferOp, stageCount, 3, stageWord, textures,
                                          colorOp, alphaOp, texFlags, texArray, texTransform,
                                          0x3E0, 0);
        // A device that refuses the multi-pass material gets the simpler one below, so the style
        // is a wish and not a guarantee.
        if (!GrDeviceValidateMaterial(nullptr, material)) {
            HandleClose(material);
            material = nullptr;
        }
    }
    if (!material) {
        const uint32_t texOp[3] = {0, 4, 4}, layerFlags[3] = {0x600, 0xE1A, 0xE1A};
        material = GrMaterialCreate(3, textures, texOp, layerFlags, texArray, texTransform,
                                    0x3E0, 1);
    }
    // Closed after both attempts, because the fallback needs the same textures again.
    HandleClose(first);
    HandleClose(second);
    bg->cylinder = GrBuildCylinder({0, 0}, DOLL_CYL_RADIUS, {-DOLL_CYL_HALF, DOLL_CYL_HALF},
                                   DOLL_CYL_SEGMENTS, material);
    HandleClose(material);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(bg->cylinder, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return bg;
}

void IGmDollBackgroundUpdate(GmDollBackground* bg, float dt) {
    GmDollBackgroundStep(bg, dt);
    // Grows by 0.1 a second. After ten seconds the phase is 1, and the two layers are shifted by
    // 0.4 and -0.6, so they drift against each other. The wrap keeps the float from growing
    // without bound.
    bg->phase = std::fmod(bg->phase + dt / 10.0f, 4096.0f);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {bg->phase * 0.4f, 0, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, 6.14141f);
    GrModelSetTextureTransform(bg->cylinder, 0);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-bg->phase * 0.6f, 0, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, 3.87879f);
    GrModelSetTextureTransform(bg->cylinder, 1);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    // Clamped before the conversion, because a value outside 0..255 would spill into the
    // neighbouring colour bytes.
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
    GrModelSetColor(bg->cylinder, byte(bg->alpha * 255.0f) << 24 | byte(bg->color[1]) << 16 |
                                      byte(bg->color[2]) << 8 | byte(bg->color[3]));
}

// Runs one frame in a fixed order: springs, postponed view, camera, lights, model update, then
// rendering. The camera must be set before the update, which uses it through the model view, and
// the pushed state is undone at the end. Without a model it returns at once, so the springs stand
// still too.
void IGmDollDraw(GmDoll* doll, float dt) {
    if (!doll->model)
        return;
    SmoothSpring3Update(&doll->aim, dt);
    SmoothSpringUpdate(&doll->fov, dt);
    SmoothSpringUpdate(&doll->yaw, dt);
    SmoothSpringUpdate(&doll->zoom, dt);
    if (doll->background)
        IGmDollBackgroundUpdate(doll->background, dt);
    if (!doll->ready && ModelIsValid(doll->model) && ModelIsPosed(doll->model)) {
        doll->ready = 1;
        if (doll->deferredView != GM_DOLL_VIEW_NONE) {
            const uint32_t kind = doll->deferredView;
            // Cleared before the call, since IGmDollSetView may postpone the view again and that
            // request must survive.
            doll->deferredView = GM_DOLL_VIEW_NONE;
            IGmDollSetView(doll, kind, doll->deferredImmediate);
        }
    }
    // With no style view, the fitted view's aim target is looked up anew each frame, so it follows
    // the link point as the model moves. With one, aim and field are recomputed from the current
    // zoom.
    if (doll->viewKind == GM_DOLL_VIEW_NONE) {
        GmDollLookup l = {};
        if (doll->appliedView == DOLL_VIEW_FITTED && IGmDollLookup(doll, DOLL_VIEW_FITTED, &l))
            doll->aim.target = l.aim;
    } else {
        IGmDollViewReset(doll);
    }

    const Coord3f eye = GmDollEye(doll->aim.value, doll->yaw.value, doll->zoom.value,
                                  doll->eyeOffset);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, doll->aim.value, {0, 0, -1});
    FrameSetPerspective(doll->frame, doll->fov.value, DOLL_FAR, 0);

    const float k = ModelGetMaterialMode() ? 0.5f : 1.0f;
    for (uint32_t i = 0; i < 2; ++i) {
        const GmDollLight& row = GmDollGetLight(i);
        GrLightSetColor(doll->lights[i], &row.color, row.intensity * 1.5f * k);
        GrLightSetColor2(doll->lights[i], &row.color2, row.intensity2 * k);
        GrLightSetDirection(doll->lights[i], GmDollLightDirection(row, doll->yaw.value), 0);
    }

    doll->drawList.SetCount(0);
    ModelViewPush();
    // Read back from the view and projection just set, so these lines must stay below them.
    Coord3f point = {0, 0, 0}, ray = {0, 1, 0};
    GrTransformScreenToWorld(&point, 0, 0, 0);
    GrTransformScreenToRay(&ray, 0, 0);
    ModelViewSet(point.x, point.y, point.z, ray.x, ray.y, ray.z);
    // While the delay runs, the model gets no time but the camera keeps moving. A delay of 0.05
    // with frames of 0.03 holds two frames; the third plays.
    float seconds = dt;
    if (doll->delay > 0.0f) {
        seconds = 0.0f;
        doll->delay -= dt;
    }
    ModelUpdate(doll->model, seconds, doll->parts == ~0u ? nullptr : &doll->drawList, 0);
    ModelViewPop();
    const uint32_t modelCount = doll->drawList.Count();
    GrModelSetFrustumList(modelCount, doll->drawList.Ptr());
    GrModelSetLightZoneList(modelCount, doll->drawList.Ptr(), doll->zone);
    // The haze is saved, cleared for the doll and put back after the rendering.
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, 0, 0, 0);
    GrDeviceSetHazeHeight(nullptr, 0, 0);
    for (HGrLight light : doll->lights)
        GrLightEnable(light);

    // The cylinder has a camera of its own, so it takes a pass of its own before the
    // model, whose depth starts afresh.
    const uint32_t clear = DOLL_CLEAR_COLOR;
    GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, &clear);
    if (doll->background && !GrDeviceGetDebugMode(nullptr)) {
        // A fixed eye that ignores the doll's yaw and zoom, so turning the doll does not turn the
        // background.
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, DOLL_BG_EYE_Y, 0}, {0, 0, 0}, {0, 0, -1});
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        FrameSetPerspective(doll->frame, GM_DOLL_FOV_WHOLE, DOLL_BG_FAR, 0);
        HGrModel cylinder = doll->background->cylinder;
        GrModelSetFrustumList(1, &cylinder);
        GrDeviceRenderModels(nullptr, 1, &cylinder, 0);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, &clear);
    }
    if (modelCount)
        GrDeviceRenderModels(nullptr, modelCount, doll->drawList.Ptr(), 0);

    // The lights are on just for this rendering; they are created disabled and go back to that
    // state here.
    for (HGrLight light : doll->lights)
        GrLightDisable(light);
    GrDevicePopHaze(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// The mask depends on steering and on whether a style view is set, so it must be called again
// after either changes.
void IGmDollSetMouseMask(GmDoll* doll) {
    const bool view = doll->viewKind != GM_DOLL_VIEW_NONE;
    const uint32_t mask = doll->steering ? (view ? GM_DOLL_MOUSE_STEER_VIEW : GM_DOLL_MOUSE_STEER)
                                         : (view ? GM_DOLL_MOUSE_FIXED_VIEW : GM_DOLL_MOUSE_FIXED);
    FrameSetMouseInputMask(doll->frame, mask, ~0u);
}

GmDoll* IGmDollCreate(FrameId frame) {
    // Constructed in place because the memory comes from MemAlloc; IGmDollDestroy has to run the
    // destructor itself before MemFree.
    auto doll = new (MemAlloc(sizeof(GmDoll), MEM_FLAG_ZERO, __FILE__)) GmDoll{};
    doll->frame = frame;
    doll->aim = {DOLL_SMOOTH_TIME, {0, 0, -GM_DOLL_AIM_HEIGHT_FITTED},
                 {0, 0, -GM_DOLL_AIM_HEIGHT_FITTED}, {0, 0, 0}};
    doll->fov = {DOLL_SMOOTH_TIME, 0.907571f, 0.907571f, 0};
    doll->steering = 1;
    doll->zoom = {DOLL_ZOOM_SMOOTH_TIME, 0, 0, 0};
    doll->viewKind = GM_DOLL_VIEW_NONE;
    doll->drawList.SetChunk(64);
    doll->yaw = {DOLL_SMOOTH_TIME, DOLL_YAW_START, DOLL_YAW_START, 0};
    doll->appliedView = GM_DOLL_VIEW_NONE;
    doll->deferredView = GM_DOLL_VIEW_NONE;
    // The zone comes first, since the lights are created in it; IGmDollDestroy closes them in the
    // reverse order.
    doll->zone = GrLightZoneCreate(1);
    for (uint32_t i = 0; i < 2; ++i) {
        const GmDollLight& row = GmDollGetLight(i);
        doll->lights[i] = GrLightCreateInZone(doll->zone, 0, &row.color, row.intensity);
        GrLightDisable(doll->lights[i]);
    }
    if (FrameTestStyles(frame, DOLL_STYLE_BACKGROUND))
        doll->background = IGmDollCreateBackground(frame);
    // Comes after steering and viewKind are set, because the mask is chosen from both.
    IGmDollSetMouseMask(doll);
    return doll;
}

void IGmDollDestroy(GmDoll* doll) {
    for (HGrLight light : doll->lights)
        HandleCloseIfValid(light);
    HandleCloseIfValid(doll->zone);
    IGmDollDropComposites(doll);
    if (doll->background) {
        HandleCloseIfValid(doll->background->cylinder);
        MemFree(doll->background);
    }
    if (doll->colors)
        MemFree(doll->colors);
    doll->~GmDoll();
    MemFree(doll);
}

// Touches just the bits in the mask: flags 5 with mask 4 and values 0 become 1, and the changed
// bits are 4. Nothing is sent to the composite for a flag that keeps its state.
void IGmDollSetFlags(GmDoll* doll, const GmDollFlagsMsg& msg) {
    const uint32_t old = doll->flags;
    doll->flags = (old & ~msg.mask) | (msg.values & msg.mask);
    const uint32_t changed = old ^ doll->flags;
    if ((changed & DOLL_FLAG_PLAIN_COLORS) && doll->compositePlayer)
        IGmDollApplyColors(doll);
    const struct {
        uint32_t flag, slot;
    } hides[] = {{DOLL_FLAG_HIDE_SLOT_4, 4}, {DOLL_FLAG_HIDE_SLOT_7, 7}, {DOLL_FLAG_HIDE_SLOT_8, 8}};
    // Sends the stored item again; IGmDollApplySlot reads the new hide flags from the doll, so
    // they must be stored by now.
    for (const auto& h : hides)
        if (changed & h.flag)
            IGmDollApplySlot(doll, h.slot, doll->slotItems[h.slot], doll->slotDyes[h.slot], 0);
}

// Stores the appearance first, because IGmDollBuildPlayer reads it from the doll. An empty doll is
// built, an own player is changed in place, and one that can't be changed is dropped and built
// again with its slots and colours.
void IGmDollSetAppearance(GmDoll* doll, uint32_t appearance) {
    const uint32_t old = doll->appearance;
    doll->appearance = appearance;
    if (!doll->compositeBasic) {
        IGmDollBuildPlayer(doll);
        return;
    }
    if (!doll->compositePlayer)
        return; // an outside composite: only stored
    float scale = 1.0f;
    if (!s_gmDollCalls->setAppearance(doll->compositePlayer, appearance, &scale)) {
        IGmDollDropComposites(doll);
        IGmDollBuildPlayer(doll);
        return;
    }
    const bool sameProfession = CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, old) ==
                                CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, appearance);
    const bool newHeight = CharCliAppearanceDecode(CHAR_APPEARANCE_HEIGHT, old) !=
                           CharCliAppearanceDecode(CHAR_APPEARANCE_HEIGHT, appearance);
    // A new height on the same profession moves the points the camera aims at. The model is posed
    // at once and the camera jumps to the result, instead of easing towards it over the next
    // frames.
    if (sameProfession && newHeight && doll->model && ModelIsValid(doll->model)) {
        ModelUpdate(doll->model, 0, &doll->drawList, MODEL_UPDATE_HIDE_CLOUDS);
        doll->drawList.SetCount(0);
        doll->zoom.value = doll->zoom.target;
        if (doll->viewKind != GM_DOLL_VIEW_NONE)
            IGmDollViewReset(doll);
        doll->aim.value = doll->aim.target;
        doll->fov.value = doll->fov.target;
    }
}

} // namespace

// Moves the four channels to their goals with a critically damped spring, where decay approximates
// e^-x. With smoothTime 0.25 and dt 0.125, x is 1 and decay 0.375; a channel at rest on 0 with
// goal 100 moves to 25. smoothTime must not be 0.
void GmDollBackgroundStep(GmDollBackground* bg, float dt) {
    const float x = 2.0f / bg->smoothTime * dt;
    const float decay = 1.0f / (1.0f + x + 0.5f * x * x + x * x * x / 6.0f);
    const float omega = 2.0f / bg->smoothTime;
    for (uint32_t i = 0; i < 4; ++i) {
        const float change = bg->color[i] - bg->goal[i];
        const float temp = (bg->velocity[i] + omega * change) * dt;
        bg->velocity[i] = (bg->velocity[i] - omega * temp) * decay;
        bg->color[i] = bg->goal[i] + (change + temp) * decay;
    }
}

// Dispatches the frame's messages. The doll's own messages return 1, mouse movement and wheel
// return 0, and cases that break go on to FrameDefProc. Several handlers use the doll without a
// null test, so they need a created frame.
int GmDollProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    GmDoll* doll = IGmDollGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->style |= FRAME_STYLE_NORMALIZED_MOUSE;
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!doll, "!obj");
        *hdr->param = IGmDollCreate(hdr->frameId);
        FrameSubscribe(hdr->frameId, FRAME_MSG_DRAW);
        break;
    case FRAME_MSG_DESTROY:
        if (doll) {
            IGmDollDestroy(doll);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // The button check needs steering and a button from 0 to 2, but the parent is told of the
        // press either way.
        if (doll && mouse && doll->steering && mouse->button >= 0 && mouse->button <= 2)
            FrameCheckMouseButtonDown(uint32_t(mouse->button));
        FrameNotifyParent(hdr->frameId, DOLL_NOTIFY_MOUSE_DOWN, param, nullptr);
        break;
    }
    case FRAME_MSG_HOVER:
        FrameNotifyParent(hdr->frameId, DOLL_NOTIFY_HOVER, param, nullptr);
        break;
    case FRAME_MSG_MOUSE_DELTA: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (!doll || !mouse)
            return 0;
        // This bit suppresses the turning alone; a style view still zooms. Value and target shift
        // by the same amount, so an eased turn in progress keeps its remaining distance.
        if (!(mouse->doubleClick & 2)) {
            doll->yaw.value -= mouse->x * DOLL_MOUSE_YAW;
            doll->yaw.target -= mouse->x * DOLL_MOUSE_YAW;
        }
        if (doll->viewKind != GM_DOLL_VIEW_NONE)
            IGmDollZoom(doll, mouse->y * DOLL_MOUSE_ZOOM);
        return 0;
    }
    case FRAME_MSG_MOUSE_WHEEL: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // The wheel amount arrives in the button field: 120 gives 0.12, which IGmDollZoom doubles
        // to a zoom change of 0.24.
        if (doll && mouse && doll->viewKind != GM_DOLL_VIEW_NONE)
            IGmDollZoom(doll, float(mouse->button) * DOLL_MOUSE_ZOOM);
        return 0;
    }
    case FRAME_MSG_DRAW:
        if (doll && param)
            IGmDollDraw(doll, std::max(static_cast<const FrameDrawMsg*>(param)->elapsed, 0.0f));
        break;
    case FRAME_MSG_RESIZED:
        if (doll && param) {
            auto resized = static_cast<const FrameResizedMsg*>(param);
            doll->width = resized->clientWidth;
            doll->height = resized->clientHeight;
        }
        break;
    case DOLL_MSG_SET_DELAY:
        doll->delay = *static_cast<const float*>(param);
        return 1;
    case DOLL_MSG_SET_APPEARANCE:
        // The pointer itself carries the number here; it is not an address to read from.
        IGmDollSetAppearance(doll, uint32_t(reinterpret_cast<uintptr_t>(param)));
        return 1;
    case DOLL_MSG_SET_BACKGROUND: {
        ASSERT_MSG(FrameTestStyles(doll->frame, DOLL_STYLE_BACKGROUND),
                   "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
        auto msg = static_cast<const GmDollBackgroundMsg*>(param);
        // The channel order must match the indices that IGmDollBackgroundUpdate packs: red 1,
        // green 2, blue 3.
        const float goal[4] = {float(msg->alpha), float(msg->red), float(msg->green),
                               float(msg->blue)};
        for (uint32_t i = 0; i < 4; ++i) {
            doll->background->goal[i] = goal[i];
            if (msg->immediate)
                doll->background->color[i] = goal[i];
        }
        return 1;
    }
    case DOLL_MSG_SET_PARTS:
        doll->parts = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (IGmDollNeedPlayer(doll))
            IGmDollApplyParts(doll);
        return 1;
    case DOLL_MSG_SET_COMPOSITE:
    case DOLL_MSG_SET_ITEM_COMPOSITE: {
        auto composite = static_cast<const HComposite*>(param);
        const bool item = hdr->msgId == DOLL_MSG_SET_ITEM_COMPOSITE;
        // Must be read before IGmDollSetComposite drops the handles that tell it.
        const bool wasOutside = doll->compositeBasic && !doll->compositePlayer;
        IGmDollSetComposite(doll, composite, item ? 1 : 0);
        // Taking away an outside composite brings the player back. The item message leaves the
        // doll empty instead, and so does a null composite when the doll was showing its own
        // player.
        if (!item && !(composite && *composite) && wasOutside)
            IGmDollBuildPlayer(doll);
        return 1;
    }
    case DOLL_MSG_SET_SLOT: {
        auto msg = static_cast<const GmDollSlotMsg*>(param);
        ASSERT_MSG(msg->slot < GM_DOLL_SLOTS, "slot < EQUIP_SLOTS");
        IGmDollApplySlot(doll, msg->slot, msg->item, msg->dye, 0);
        return 1;
    }
    case DOLL_MSG_SET_STYLE: {
        auto msg = static_cast<const GmDollStyleMsg*>(param);
        // GM_DOLL_VIEW_NONE is allowed here and means no style view, which also turns off zooming
        // by mouse.
        ASSERT_MSG(msg->viewKind <= GM_DOLL_VIEW_NONE, "viewKind <= DOLL_VIEW_NONE");
        doll->steering = msg->steering;
        doll->viewKind = msg->viewKind;
        IGmDollSetMouseMask(doll);
        if (msg->rotateCursor) {
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(GM_DOLL_ROTATE_CURSOR_FILE, path);
            FrameSetCursorArt(hdr->frameId, path, {16, 16});
        } else {
            FrameClearCursor(hdr->frameId);
        }
        return 1;
    }
    case DOLL_MSG_SET_OPACITY: {
        // Held in 0..1 and rounded down to a byte for the model: 0.5 gives 127. The background
        // takes the fraction as it is.
        const float value = std::clamp(*static_cast<const float*>(param), 0.0f, 1.0f);
        if (doll->model)
            ModelSetOpacity(doll->model, uint32_t(std::floor(value * 255.0f)));
        if (doll->background)
            doll->background->alpha = value;
        return 1;
    }
    case DOLL_MSG_SET_COLORS: {
        auto colors = static_cast<const GuildCliTabard*>(param);
        if (doll->colors)
            MemFree(doll->colors);
        doll->colors = nullptr;
        if (colors) {
            // The doll keeps a copy of its own, so the sender's record need not outlive the
            // message. A null parameter just removes the old one.
            doll->colors = static_cast<GuildCliTabard*>(
                MemAlloc(sizeof(GuildCliTabard), 0, __FILE__));
            *doll->colors = *colors;
        }
        if (IGmDollNeedPlayer(doll))
            IGmDollApplyColors(doll);
        return 1;
    }
    case DOLL_MSG_SET_TEAM_COLOR: {
        const uint32_t team = uint32_t(reinterpret_cast<uintptr_t>(param));
        const bool changed = team != doll->teamColor;
        doll->teamColor = team;
        // The player is asked for first, so an empty doll is built even when the team colour did
        // not change.
        if (IGmDollNeedPlayer(doll) && changed)
            IGmDollApplyColors(doll);
        return 1;
    }
    case DOLL_MSG_SET_FLAGS:
        IGmDollSetFlags(doll, *static_cast<const GmDollFlagsMsg*>(param));
        return 1;
    case DOLL_MSG_SET_VIEW: {
        auto msg = static_cast<const GmDollViewMsg*>(param);
        IGmDollSetView(doll, msg->viewKind, msg->immediate);
        return 1;
    }
    case DOLL_MSG_TEST_GET:
        *static_cast<const GmDoll**>(result) = doll;
        return 1;
    case DOLL_MSG_SET_COMPOSITE_ITEM: {
        auto msg = static_cast<const GmDollCompositeItemMsg*>(param);
        if (IGmDollNeedPlayer(doll) && msg->id < GM_DOLL_COMPOSITE_ITEM_LIMIT)
            s_gmDollCalls->setItem(doll->compositePlayer, msg->id, msg->value, msg->flag);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Gives null when the frame has no doll or does not answer the message.
const GmDoll* GmDollTestGet(FrameId frame) {
    const GmDoll* doll = nullptr;
    FrameSendMessage(frame, DOLL_MSG_TEST_GET, nullptr, &doll);
    return doll;
}

void GmDollTestSetCalls(const GmDollCalls* calls) {
    // The table is kept by pointer, so a test's table must live until null puts the real one back.
    s_gmDollCalls = calls ? calls : &s_gmDollRealCalls;
}
