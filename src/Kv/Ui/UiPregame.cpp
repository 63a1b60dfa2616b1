/*
 * Runs the screens before play: login, character select and character creation, over a 3D stage
 * whose state is the single CPregameScene behind IScene(). Panels are child frames whose
 * notifications fill, empty, rename and select the character slots or are relayed to the parent
 * frame. Class messages drive creation and the camera. Camera changes set spring targets, the
 * render message moves the springs and updates the character models, and the draw message computes
 * the view from the spring values and renders. Equipment whose files are not in the archive waits
 * in a deferred list that a timer retries.
 */
#include "Kv/Ui/UiPregame.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Download/Download.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Param/Param.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Char/UiChSummary.h"
#include "Kv/Ui/Char/UiDownloadIndicator.h"
#include "Kv/Ui/Controls/UiCtlDistrict.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiCharType.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiRoot.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace {

constexpr float UI_PREGAME_PI = 3.14159265358979f;
constexpr float UI_PREGAME_FOV = 1.3089970f; // 75 degrees
constexpr float UI_PREGAME_FOV_CLOSE = 0.87266469f; // 50 degrees
constexpr float UI_PREGAME_PITCH_SELECT = 0.0190058f;
// The limits are about 14 degrees below level and 54 degrees above it; a positive pitch raises the
// eye.
constexpr float UI_PREGAME_PITCH_MIN = -0.24504423f;
constexpr float UI_PREGAME_PITCH_MAX = 0.9424779f;
constexpr float UI_PREGAME_ZOOM_MIN = 85.0f;
constexpr float UI_PREGAME_ZOOM_MAX = 250.0f;
constexpr float UI_PREGAME_MOUSE_RADIANS = 0.0013962634f;
constexpr float UI_PREGAME_MIDDLE_ZOOM = -750.0f;
constexpr float UI_PREGAME_WHEEL_ZOOM = 13.75f;
// A full turn at this rate takes about 628 seconds.
constexpr float UI_PREGAME_TURN_RATE = 0.01f; // radians per second in mode 0
constexpr float UI_PREGAME_FAR = 48000.0f;
constexpr float UI_PREGAME_STANDARD_HEIGHT = 70.0f; // a character not measured yet
// IOnRender fits the camera again when the shown character's height differs from the last measured
// one by more than this.
constexpr float UI_PREGAME_REFIT_HEIGHT = 1.0f;
// Shared by the deferred equipment and the ambience sound, which both wait for archive files.
constexpr float UI_PREGAME_RETRY_SECONDS = 1.0f;
constexpr float UI_PREGAME_FADE_SECONDS = 0.25f;
constexpr float UI_PREGAME_WIND = 5.6f;
constexpr float UI_PREGAME_BLOOM_BASE = 0.5f;
constexpr uint32_t UI_PREGAME_HAZE_COLOR = 0xFF111523;
constexpr float UI_PREGAME_HAZE_START = 1190.0f;
constexpr float UI_PREGAME_HAZE_END = 13503.0f;
constexpr float UI_PREGAME_HAZE_LOW = 4999.0f;
constexpr float UI_PREGAME_HAZE_HIGH = 5000.0f;
constexpr uint32_t UI_PREGAME_STAGE_LINK_KEY = 0x8EBF;
constexpr uint32_t UI_PREGAME_MARKER_LINK_KEY = 39456;
constexpr uint32_t UI_PREGAME_SOUND_FILE = 0x01017BB4;
constexpr uint32_t UI_PREGAME_SOUND_FLAGS = SND_FLAG_NO_HANDLE | 1;
constexpr uint32_t UI_PREGAME_AMBIENCE_FILE = 0x0102119B;
constexpr uint32_t UI_PREGAME_AMBIENCE_FLAGS = 0x43;
constexpr uint32_t UI_PREGAME_DOWNLOAD_FILE = 0x20E9C;
constexpr uint32_t UI_PREGAME_DOWNLOAD_FLAGS = 0x11;
constexpr uint32_t UI_PREGAME_EQUIP_DOWNLOAD_FLAGS = 16;
constexpr uint32_t UI_PREGAME_MOUSE_INPUT = 0x26; // middle and right button, wheel
constexpr uint32_t UI_PREGAME_HOTKEY_FLAGS = 4;
constexpr uint32_t UI_PREGAME_HOTKEYS[] = {28, 29, 30, 31};
constexpr uint32_t UI_PREGAME_OVERLAY_TEXTURE = 5;
constexpr uint32_t UI_PREGAME_POST_TARGET = 3;
constexpr uint32_t UI_PREGAME_OUTFIT_VALUE = 14;
constexpr uint32_t UI_PREGAME_ITEM_CLASS_WORN = 14;
constexpr uint32_t UI_PREGAME_ITEM_CLASS_HIDDEN_A = 17;
constexpr uint32_t UI_PREGAME_ITEM_CLASS_HIDDEN_B = 19;
constexpr uint32_t UI_PREGAME_RACES = 3;
constexpr uint32_t UI_PREGAME_DETAIL_CAPS = 0x10000;
constexpr uint32_t UI_PREGAME_SLOT_CHUNK = 5;
constexpr uint32_t UI_PREGAME_LIST_CHUNK = 64;
// Means no slot. As the largest uint32_t it also fails any "index < Count()" test, and several
// functions below rely on that instead of comparing with it.
constexpr uint32_t UI_PREGAME_NONE = uint32_t(-1);
constexpr float UI_PREGAME_SUN_ELEVATION = 0.27830899f;

// Timer codes.
enum : uint32_t {
    UI_PREGAME_TIMER_DEFERRED = 1,
    UI_PREGAME_TIMER_AMBIENCE = 2,
};

// The scene models in member order, with their archive files and build flags.
enum : uint32_t {
    UI_PREGAME_MODEL_STAGE,
    UI_PREGAME_MODEL_MARKER,
    UI_PREGAME_MODEL_DETAIL_LOW,
    UI_PREGAME_MODEL_DETAIL_HIGH,
    UI_PREGAME_MODEL_OVERLAY,
    UI_PREGAME_MODEL_STAND,
    UI_PREGAME_MODEL_SKY,
    UI_PREGAME_MODEL_PROP_A,
    UI_PREGAME_MODEL_PROP_B,
    UI_PREGAME_MODELS,
};
struct UiPregameModelFile {
    uint32_t fileId;
    uint32_t flags;
};
// Indexed by the model enum above, so the entries must keep its order: ISceneStart builds m_models
// from this table with the same index.
constexpr UiPregameModelFile s_uiPregameModelFiles[UI_PREGAME_MODELS] = {
    {0x01049CCE, 0x22}, {0x01049D0F, 0x22}, {0x01049C33, 0x22}, {0x01049C32, 0x22},
    {0x010383EF, 0x22}, {0x01028518, 0x22}, {0x01049D0C, 0xA2}, {0x01049CD7, 0x22},
    {0x01049CE1, 0x22},
};

// Light colours: the blue, green and red bytes of the light's colour word.
constexpr uint32_t IUiPregameColor(uint32_t b, uint32_t g, uint32_t r) {
    return b | (g << 8) | (r << 16);
}
constexpr uint32_t UI_PREGAME_SUN_COLOR = IUiPregameColor(0x46, 0x49, 0x50);
constexpr float UI_PREGAME_SUN_INTENSITY = 0.8f;
constexpr uint32_t UI_PREGAME_SUN_COLOR2 = IUiPregameColor(0x63, 0x4D, 0x34);
constexpr float UI_PREGAME_SUN_INTENSITY2 = 0.35f;
constexpr uint32_t UI_PREGAME_CHAR_COLOR = IUiPregameColor(0x57, 0x92, 0xB7);
constexpr float UI_PREGAME_CHAR_INTENSITY = 0.55355400f;
constexpr uint32_t UI_PREGAME_CHAR_COLOR2 = IUiPregameColor(0x8B, 0x55, 0x2B);
constexpr float UI_PREGAME_CHAR_INTENSITY2 = 0.50350398f;
constexpr Coord3f UI_PREGAME_CHAR_DIRECTION = {-0.26326299f, -0.80180198f, -0.17717700f};
constexpr uint32_t UI_PREGAME_FILL_COLOR = IUiPregameColor(0x46, 0x49, 0x50);
constexpr float UI_PREGAME_FILL_INTENSITY = 0.61821842f;

// Deleting a character empties its slot but leaves it in the array, so the indices held by the
// selection, the creation and the deferred records stay valid. Only IReleaseSlots shortens the
// array.
struct CharSlot {
    CCharModel* model; // one reference; null: an empty slot
    char16_t name[UI_PREGAME_NAME_CHARS + 1];
};

// Equipment waiting for its files. It keeps its own copy of the summary, because the one IAddSlot
// decodes is a local. A slot has at most one record: only IAddSlot leads here, and it appends a
// new slot each time.
struct DeferredLoad {
    uint32_t slot;
    CCharSummary summary;
    TLink<DeferredLoad> link;
};

// The camera springs' fields of one moment: the values or the targets.
struct UiPregameCamera {
    float pitch, yaw, distance, offsetX, offsetY;
};

// Plain state that the helpers below read and write through IScene(). The constructor and
// destructor neither create nor close the engine handles; ISceneStart and ISceneEnd do that and
// have to bracket the object's use.
class CPregameScene {
public:
    explicit CPregameScene(FrameId frameId) : m_frameId(frameId) {
        // The list is intrusive and finds each record's link by this offset, so it must be set
        // before the first record is linked.
        m_listDeferred.SetLinkOffset(LinkOffset<DeferredLoad>(&DeferredLoad::link));
    }

    FrameId m_frameId;
    HGrLight m_sun = nullptr;
    // Borrowed from the post processing and kept only to notice a change; ISceneEnd does not close
    // it.
    HGrTexture m_postTarget = nullptr;
    HModel m_models[UI_PREGAME_MODELS] = {};
    uint32_t m_cameraMode = 0;
    Coord3f m_eye = {0, 0, 0};
    Coord3f m_lookAt = {0, 0, 0};
    // The springs start with value equal to target and at the settings of camera mode 0, so the
    // scene opens without a camera move.
    SmoothSpring m_pitch = {1, 0, 0, 0};
    SmoothSpring2 m_offset = {1, -50, 75, -50, 75, 0, 0};
    SmoothSpring m_distance = {1, 100, 100, 0};
    SmoothSpring m_fov = {1, UI_PREGAME_FOV, UI_PREGAME_FOV, 0};
    float m_modelHeight = UI_PREGAME_STANDARD_HEIGHT;
    // Reference heights from GetHeightRange. Camera mode 1 frames the character by the second one,
    // modes 2 and 3 by m_modelHeight.
    float m_modelSpan[2] = {UI_PREGAME_STANDARD_HEIGHT, UI_PREGAME_STANDARD_HEIGHT};
    SmoothSpring m_yaw = {1, 0, 0, 0};
    float m_windClock = 0;
    // Slot of the character being created. While it is set, IOnRender leaves the composites and
    // the model clock alone, and IShownModel falls back on it when nothing is selected.
    uint32_t m_charCreation = UI_PREGAME_NONE;
    Coord3f m_origin = {0, 0, 0};
    Coord3f m_facing = {0, 0, 0};
    // The slot IOnDraw shows on the stand. The other characters are updated each turn but not
    // drawn.
    uint32_t m_selected = UI_PREGAME_NONE;
    // Keeps the selection while IShowPanel has the character list hidden.
    uint32_t m_savedSelected = UI_PREGAME_NONE;
    TArray<CharSlot> m_charSlots{UI_PREGAME_SLOT_CHUNK};
    // The slot from which creation was opened. ICreateBegin prefers it but may settle on another.
    uint32_t m_createSlot = UI_PREGAME_NONE;
    TList<DeferredLoad> m_listDeferred;
    HGrLight m_charLight = nullptr;
    HGrLight m_fillLight = nullptr;
    HGrLightZone m_charLightZone = nullptr;
    // Scratch lists that keep their storage between turns. IOnRender and IOnDraw both fill
    // m_drawList, so each has to leave it empty for the other.
    TArray<HGrModel> m_drawList{UI_PREGAME_LIST_CHUNK};
    TArray<HGrModel> m_overlayList{UI_PREGAME_LIST_CHUNK};
};

CPregameScene* s_scene;
bool (*s_testSoundProc)(uint32_t fileId, uint32_t flags);

// Plays an archive sound; false when the archive lacks the file (then it is not asked
// for: the sound layer would log it as an error).
bool IPlaySound(uint32_t fileId, uint32_t flags) {
    // A test procedure replaces both the archive check and the playing, and its result goes back
    // to the caller unchanged.
    if (s_testSoundProc)
        return s_testSoundProc(fileId, flags);
    if (!IUiPregameFilePresent(fileId))
        return false;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    SndPlay(path, flags);
    return true;
}

CPregameScene& IScene() {
    ASSERT_MSG(s_scene, "s_scene");
    return *s_scene;
}

FrameId IChild(int32_t code) {
    return FrameGetChild(IScene().m_frameId, code);
}

// A panel counts while it exists and is not being destroyed.
FrameId ILiveChild(int32_t code) {
    FrameId child = IChild(code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void IDestroyChild(int32_t code) {
    if (FrameId child = IChild(code))
        FrameDestroy(child);
}

// A unit vector at azimuth 1 radian, about (0.52, 0.81, 0.27). Up is -z, so the positive z points
// downwards.
Coord3f ISunDirection() {
    const float c = std::cos(UI_PREGAME_SUN_ELEVATION);
    return {c * std::cos(1.0f), c * std::sin(1.0f), std::sin(UI_PREGAME_SUN_ELEVATION)};
}

void ISunLight(HGrLight sun) {
    const uint32_t color = UI_PREGAME_SUN_COLOR;
    const uint32_t color2 = UI_PREGAME_SUN_COLOR2;
    GrLightSetDirection(sun, ISunDirection(), 0);
    GrLightSetColor(sun, &color, UI_PREGAME_SUN_INTENSITY);
    GrLightSetColor2(sun, &color2, UI_PREGAME_SUN_INTENSITY2);
}

// Drops z and scales the rest to length 1: (3, 4, 5) becomes (0.6, 0.8, 0). A vertical or zero
// vector comes back as zero, which the callers replace with +y.
Coord3f IFlatten(Coord3f v) {
    v.z = 0;
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length > 0) {
        v.x /= length;
        v.y /= length;
    }
    return v;
}

float IClamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// ---- Camera ----

UiPregameCamera ICameraValues(const CPregameScene& scene) {
    return {scene.m_pitch.value, scene.m_yaw.value, scene.m_distance.value, scene.m_offset.valueX,
            scene.m_offset.valueY};
}

// Fits and projections use the targets, so their result holds for the place where the camera will
// settle and not for a moment of its movement.
UiPregameCamera ICameraTargets(const CPregameScene& scene) {
    return {scene.m_pitch.target, scene.m_yaw.target, scene.m_distance.target,
            scene.m_offset.targetX, scene.m_offset.targetY};
}

// Up is -z: the offset's height and a positive pitch lift the look-at point and the eye.
void ICameraCompute(const CPregameScene& scene, const UiPregameCamera& camera, Coord3f* eye,
                    Coord3f* lookAt) {
    // With the origin at 0, yaw and pitch 0, distance 100 and offset (-50, 75), the look-at point
    // is (0, -50, -75) and the eye (0, 50, -75). offsetX thus slides both along the horizontal
    // line of sight, and offsetY lifts both.
    const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
    *lookAt = {scene.m_origin.x + camera.offsetX * sy, scene.m_origin.y + camera.offsetX * cy,
               scene.m_origin.z - camera.offsetY};
    const float level = camera.distance * std::cos(camera.pitch);
    *eye = {lookAt->x + level * sy, lookAt->y + level * cy,
            lookAt->z - camera.distance * std::sin(camera.pitch)};
}

constexpr Coord3f UI_PREGAME_UP = {0, 0, -1};

void IPerspective(float fov) {
    FrameSetPerspective(IScene().m_frameId, fov, UI_PREGAME_FAR,
                        ParamGetFlag(PARAM_FLAG_OLDFOV) ? 0 : 2);
}

void ILookAt(const Coord3f& eye, const Coord3f& target) {
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, UI_PREGAME_UP);
}

Coord3f IUnit(const Coord3f& from, const Coord3f& to) {
    Coord3f d = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0)
        d = {d.x / length, d.y / length, d.z / length};
    return d;
}

// The model slot shown: the selected one, else the one being created.
CCharModel* IShownModel(const CPregameScene& scene) {
    const uint32_t shown = scene.m_selected != UI_PREGAME_NONE ? scene.m_selected
                                                               : scene.m_charCreation;
    return shown < scene.m_charSlots.Count() ? scene.m_charSlots[shown].model : nullptr;
}

// The character's height and reference heights; one not built yet has the standard height.
void IMeasure(CPregameScene& scene, CCharModel* model) {
    float span[2];
    float height;
    model->GetHeightRange(span, &height);
    if (!span[0] && !span[1])
        span[0] = span[1] = height = UI_PREGAME_STANDARD_HEIGHT;
    scene.m_modelHeight = height;
    scene.m_modelSpan[0] = span[0];
    scene.m_modelSpan[1] = span[1];
}

// Chooses the height at which the camera looks, from how much of the world the view shows at the
// character and how tall the character is. Only the offset targets change, so the springs glide
// there. With composites set, pending composite work is brought up to date before the model is
// measured.
void ICameraFit(bool composites) {
    CPregameScene& scene = IScene();
    // Mode 0 does not frame a character: its offset is fixed, and the measured heights are left as
    // they were.
    if (!scene.m_cameraMode) {
        scene.m_offset.targetX = -50;
        scene.m_offset.targetY = 75;
        return;
    }
    scene.m_offset.targetX = 0;
    scene.m_offset.targetY = 35;
    Coord3f eye, lookAt;
    // A trial camera with the provisional offset above. The transforms are pushed first and popped
    // afterwards, so the view and projection in use outside this function are not disturbed.
    ICameraCompute(scene, ICameraTargets(scene), &eye, &lookAt);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    IPerspective(scene.m_fov.target);
    ILookAt(eye, {scene.m_origin.x, scene.m_origin.y, lookAt.z});
    Coord3f top, bottom;
    GrTransformScreenToWorld(&top, 0, -1, 0);
    GrTransformScreenToWorld(&bottom, 0, 1, 0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    // Each screen edge point is carried on by r along its ray from the eye, which brings it to
    // about the character's distance. The z difference there, h, is the height of the world the
    // view shows.
    const float r = std::hypot(top.x - scene.m_origin.x, top.y - scene.m_origin.y);
    const Coord3f dirTop = IUnit(eye, top), dirBottom = IUnit(eye, bottom);
    const float h = (top.z + r * dirTop.z) - (bottom.z + r * dirBottom.z);

    if (CCharModel* model = IShownModel(scene)) {
        if (composites)
            CompositeUpdate();
        IMeasure(scene, model);
    }
    float oy;
    if (scene.m_cameraMode == 1) {
        // With s 70 and h 80, 64 is less than 70 and the view centres on 35. With h 100 it centres
        // on 30 and reaches up to 80, leaving a tenth of the view above s. Both formulas give s /
        // 2 where they meet, so there is no jump.
        const float s = scene.m_modelSpan[1];
        oy = 0.8f * h < s ? s / 2 : s - 0.4f * h;
    } else {
        // A character of height 70 in a view of 100 is centred at 35. In a view of 50 the centre
        // is 45, so the band from 20 to 70 keeps the head at the upper edge and cuts off the feet.
        const float height = scene.m_modelHeight;
        oy = height <= h ? height / 2 : height - h / 2;
    }
    scene.m_offset.targetX = 0;
    scene.m_offset.targetY = oy;
}

// Sets the spring targets of a mode, then fits the offset. Mode 1 leaves the yaw as it is, while
// mode 2 turns it to 0. Any value outside 0 to 2 becomes mode 3.
void ICameraMode(uint32_t mode) {
    CPregameScene& scene = IScene();
    switch (mode) {
    case 0:
        scene.m_pitch.target = 0;
        scene.m_distance.target = 100;
        scene.m_fov.target = UI_PREGAME_FOV;
        scene.m_offset.targetX = -50;
        scene.m_offset.targetY = 75;
        break;
    case 1:
        scene.m_pitch.target = UI_PREGAME_PITCH_SELECT;
        scene.m_distance.target = 120.00001f;
        scene.m_fov.target = UI_PREGAME_FOV;
        break;
    case 2:
        scene.m_pitch.target = UI_PREGAME_PITCH_SELECT;
        scene.m_distance.target = 85;
        scene.m_fov.target = UI_PREGAME_FOV_CLOSE;
        scene.m_yaw.target = 0;
        break;
    default:
        scene.m_fov.target = UI_PREGAME_FOV;
        // Coming from modes 1 and 2, the pitch, distance and yaw carry over; only mode 0 needs a
        // fresh start. The test needs the old mode, so m_cameraMode is assigned after the switch.
        if (!scene.m_cameraMode) {
            scene.m_pitch.target = UI_PREGAME_PITCH_SELECT;
            scene.m_distance.target = 100;
            scene.m_yaw.target = 0;
        }
        mode = 3;
        break;
    }
    scene.m_cameraMode = mode;
    // ICameraFit branches on m_cameraMode, so the new mode must be stored by now. Mode 0 has set
    // its offset above and needs no fit.
    if (mode)
        ICameraFit(true);
}

// Which mouse actions the mode allows.
enum : uint32_t {
    UI_PREGAME_ALLOW_PITCH = 1,
    UI_PREGAME_ALLOW_YAW = 2,
    UI_PREGAME_ALLOW_ZOOM = 4,
};
// Indexed by camera mode: mode 0 allows nothing, mode 1 only yaw (2), modes 2 and 3 pitch, yaw and
// zoom (1 + 2 + 4 = 7).
constexpr uint32_t s_uiPregameModeMask[UI_PREGAME_CAMERA_MODES] = {0, 2, 7, 7};

bool IAllows(uint32_t action) {
    return s_uiPregameModeMask[IScene().m_cameraMode] & action;
}

// Value and target move together, so the change shows at once and the spring has no distance left
// to cover.
void ISpringSet(SmoothSpring* spring, float value) {
    spring->value = spring->target = value;
}

void IZoom(float amount) {
    if (!IAllows(UI_PREGAME_ALLOW_ZOOM))
        return;
    SmoothSpring& distance = IScene().m_distance;
    // Works from the current value, not the target, so zooming during a glide stops it there. From
    // 240, a step of 13.75 gives 253.75, which is clamped to 250.
    ISpringSet(&distance, IClamp(distance.value + amount, UI_PREGAME_ZOOM_MIN, UI_PREGAME_ZOOM_MAX));
}

// ---- Character slots ----

void IPlaceMarker(CCharModel* model) {
    TArray<Coord3f> positions, orientations;
    model->QueryLinkPoints(UI_PREGAME_MARKER_LINK_KEY, &positions, &orientations);
    // A model without the link point gets the marker 60 units above the scene origin, facing +y.
    const Coord3f position = positions.Count() ? positions[0] : Coord3f{0, 0, -60};
    Coord3f facing = orientations.Count() ? IFlatten(orientations[0]) : Coord3f{0, 1, 0};
    if (!facing.x && !facing.y)
        facing = {0, 1, 0};
    ModelSetPosition(IScene().m_models[UI_PREGAME_MODEL_MARKER], position, facing);
}

// All characters stand on the same point of the stage, which works because only the selected one
// is drawn. The origin and facing must have been read from the stage before the first call.
void IPlaceModel(CCharModel* model) {
    const CPregameScene& scene = IScene();
    model->SetPosition(scene.m_origin, scene.m_facing);
    model->SetSequenceSlot(CHAR_MODEL_SEQUENCE_IDLE, 1, &CHAR_MODEL_IDLE_SEQUENCE);
    model->RandomiseStart();
}

// The record was built with placement new in MemAlloc memory, so it is destroyed and freed in two
// steps. Destroying it also takes it out of the deferred list.
void IDeleteDeferred(DeferredLoad* load) {
    load->~DeferredLoad();
    MemFree(load);
}

void IDeleteAllDeferred() {
    // The loop ends only because deleting a record unlinks it and brings up a new head.
    while (DeferredLoad* load = IScene().m_listDeferred.Head())
        IDeleteDeferred(load);
}

void IRemoveDeferred(uint32_t slot) {
    CPregameScene& scene = IScene();
    for (DeferredLoad* load = scene.m_listDeferred.Head(); load;
         load = scene.m_listDeferred.Next(load)) {
        if (load->slot == slot) {
            IDeleteDeferred(load);
            // The record is freed, so the loop must not go on to read its link; a slot has no
            // second record to look for.
            break;
        }
    }
    // IOnDeferredTimer asserts that a record is waiting, so the timer must not outlive the last
    // one.
    if (!scene.m_listDeferred.Head())
        FrameKillTimer(scene.m_frameId, UI_PREGAME_TIMER_DEFERRED);
}

// Gives back the slot's one reference and clears the name. The entry itself stays, so later slots
// keep their indices. An already empty slot is allowed.
void IEmptySlot(uint32_t slot) {
    CharSlot& entry = IScene().m_charSlots[slot];
    if (entry.model)
        entry.model->Release();
    entry.model = nullptr;
    entry.name[0] = 0;
}

// The callers delete the deferred records first, since a record left behind would point at a slot
// that no longer exists.
void IReleaseSlots() {
    CPregameScene& scene = IScene();
    for (uint32_t i = 0; i < scene.m_charSlots.Count(); ++i)
        IEmptySlot(i);
    scene.m_charSlots.SetCount(0);
}

// Slots by name, over the whole text; UI_PREGAME_NONE when no slot has it.
uint32_t IFindSlot(const char16_t* name) {
    const CPregameScene& scene = IScene();
    if (!name)
        return UI_PREGAME_NONE;
    for (uint32_t i = 0; i < scene.m_charSlots.Count(); ++i)
        if (scene.m_charSlots[i].model && !StrCmp(scene.m_charSlots[i].name, name))
            return i;
    return UI_PREGAME_NONE;
}

// The summary's item files: true when every one is in the archive. request: ask the
// downloader for those that are not.
bool IEquipmentPresent(const CCharSummary& summary, bool request) {
    TArray<uint32_t> items;
    uint32_t id, color, third;
    for (uint32_t i = 0; summary.GetItem(i, &id, &color, &third); ++i)
        if (CompositeIsItem(id))
            items.Add(id);
    // A character without composite items has nothing to wait for and counts as present.
    if (!items.Count())
        return true;
    TArray<uint32_t> files;
    CompositeEnumManifestFiles(items.Count(), items.Ptr(), &files);
    // The whole file list is handed over in one request, before the loop below stops at the first
    // file missing.
    if (request && files.Count())
        DownloadRequest(files.Count(), files.Ptr(), UI_PREGAME_EQUIP_DOWNLOAD_FLAGS);
    for (uint32_t file : files)
        if (!IUiPregameFilePresent(file))
            return false;
    return true;
}

// Items of class 14 and up are worn; 17 and 19 only when the summary allows them.
void IApplyEquipment(CCharModel* model, const CCharSummary& summary, bool filter) {
    const bool showAll = summary.GetVisibility() != 0;
    uint32_t id, color, third;
    for (uint32_t i = 0; summary.GetItem(i, &id, &color, &third); ++i) {
        const uint32_t itemClass = CompositeGetType(id);
        if (filter && !showAll &&
            (itemClass == UI_PREGAME_ITEM_CLASS_HIDDEN_A ||
             itemClass == UI_PREGAME_ITEM_CLASS_HIDDEN_B))
            continue;
        if (itemClass >= UI_PREGAME_ITEM_CLASS_WORN)
            model->SetItem(id, color, third);
    }
}

// The summary's own chapter wins, then the one of its profession, then 1. A chapter of 0 counts as
// not set in both places.
uint32_t IOutfitChapter(const CCharSummary& summary) {
    if (uint32_t chapter = summary.GetChapter())
        return chapter;
    const uint32_t profession = summary.GetProfession();
    // The profession comes from the server: one past the table has no chapter.
    if (profession < CHAR_PROFESSIONS)
        if (uint32_t chapter = ConstCharGetProfessionChapter(profession))
            return chapter;
    return 1;
}

void ILoadEquipment(uint32_t slot, const CCharSummary& summary) {
    CPregameScene& scene = IScene();
    CCharModel* model = scene.m_charSlots[slot].model;
    ASSERT_MSG(model, "charModel");
    // The first try also asks the downloader for the files, so the timer's later tries only need
    // to look.
    if (IEquipmentPresent(summary, true)) {
        IApplyEquipment(model, summary, true);
        return;
    }
    // One timer serves the whole list, so it is started only for the first record. This test has
    // to come before the record is linked.
    if (!scene.m_listDeferred.Head())
        FrameSetTimer(scene.m_frameId, UI_PREGAME_TIMER_DEFERRED, UI_PREGAME_RETRY_SECONDS);
    auto* load = new (MemAlloc(sizeof(DeferredLoad))) DeferredLoad();
    load->slot = slot;
    load->summary = summary;
    scene.m_listDeferred.LinkTail(load);
    // Until the files arrive the character wears a starter outfit, which IOnDeferredTimer clears
    // before it puts on the real items.
    model->DressStarter(IOutfitChapter(summary), UI_PREGAME_OUTFIT_VALUE);
}

void IOnDeferredTimer() {
    CPregameScene& scene = IScene();
    ASSERT_MSG(scene.m_listDeferred.Head(), "m_listDeferred.Head()");
    DeferredLoad* next = nullptr;
    for (DeferredLoad* load = scene.m_listDeferred.Head(); load; load = next) {
        // Taken before the record may be deleted at the end of this pass.
        next = scene.m_listDeferred.Next(load);
        if (!IEquipmentPresent(load->summary, false))
            continue;
        CCharModel* model = load->slot < scene.m_charSlots.Count()
                                ? scene.m_charSlots[load->slot].model
                                : nullptr;
        // Holds because a slot's record is removed whenever the slot is emptied, and all records
        // go before the slots are released.
        ASSERT_MSG(model, "charModel");
        model->ClearItems();
        IApplyEquipment(model, load->summary, false);
        IDeleteDeferred(load);
    }
    // Set again only while something still waits; with all characters dressed the timer stays off.
    if (scene.m_listDeferred.Head())
        FrameSetTimer(scene.m_frameId, UI_PREGAME_TIMER_DEFERRED, UI_PREGAME_RETRY_SECONDS);
}

void IAddSlot(const UiChSelectorAdd* add) {
    CPregameScene& scene = IScene();
    CharSlot entry = {};
    // A card without a character still takes a slot. The list's slot numbers are used directly as
    // indices into m_charSlots, so leaving one out would shift those after it.
    if (!add || !add->info || !add->model) {
        scene.m_charSlots.Add(entry);
        return;
    }
    const NetCharacterSummary& record = *add->info;
    entry.model = add->model;
    // The slot holds a reference of its own, which IEmptySlot releases.
    entry.model->AddRef();
    std::memcpy(entry.name, record.name, sizeof(record.name));
    // Ends the name even if the record's name fills its whole field.
    entry.name[UI_PREGAME_NAME_CHARS] = 0;
    const uint32_t slot = scene.m_charSlots.Add(entry);
    IPlaceModel(entry.model);

    CCharSummary summary;
    uint32_t converted = 0;
    // An unreadable summary is logged and does not remove the character: the slot is already
    // filled and the model placed.
    if (!summary.Decode(record.summaryBytes, record.summary, &converted))
        LogMsg(LOG_ERROR,
               u"Character summary invalid for '%s'.  Please log in with this character to "
               u"correct the problem.",
               scene.m_charSlots[slot].name);
    const uint32_t appearance = summary.GetAppearance();
    // An appearance whose race is not one of the three known (0 to 2) is replaced as a whole by 0,
    // not just in its race part.
    entry.model->SetAppearance(
        CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, appearance) < UI_PREGAME_RACES ? appearance
                                                                                    : 0);
    ILoadEquipment(slot, summary);
}

void IRemoveSlot(uint32_t slot) {
    CPregameScene& scene = IScene();
    // Covers the name that was not found too: IFindSlot then gives UI_PREGAME_NONE, which is past
    // any count.
    if (slot >= scene.m_charSlots.Count())
        return;
    // The waiting record goes before the model, because the deferred timer asserts that a record's
    // slot has one.
    IRemoveDeferred(slot);
    IEmptySlot(slot);
}

// Removes the waiting records slot by slot while the count is still known, then the slots, then
// the indices that pointed at them. The camera is left where it is.
void IClearSlots() {
    CPregameScene& scene = IScene();
    for (uint32_t i = 0; i < scene.m_charSlots.Count(); ++i)
        IRemoveDeferred(i);
    IReleaseSlots();
    scene.m_selected = UI_PREGAME_NONE;
    scene.m_charCreation = UI_PREGAME_NONE;
}

void IRenameSlot(const UiChSelectRename* rename) {
    CPregameScene& scene = IScene();
    if (!rename)
        return;
    // The old name is copied into a buffer with room for a terminator, since IFindSlot compares up
    // to the terminating zero.
    char16_t oldName[UI_PREGAME_NAME_CHARS + 1];
    std::memcpy(oldName, rename->oldName, sizeof(rename->oldName));
    oldName[UI_PREGAME_NAME_CHARS] = 0;
    const uint32_t index = IFindSlot(oldName);
    if (index == UI_PREGAME_NONE)
        return;
    ASSERT_MSG(index < scene.m_charSlots.Count(), "index < m_charSlots.Count()");
    std::memcpy(scene.m_charSlots[index].name, rename->newName, sizeof(rename->newName));
    scene.m_charSlots[index].name[UI_PREGAME_NAME_CHARS] = 0;
}

void IShowSlot(uint32_t index) {
    CPregameScene& scene = IScene();
    // Selecting the shown character again changes nothing, so the marker is not moved and the
    // camera is not fitted a second time.
    if (index == scene.m_selected)
        return;
    ASSERT_MSG(index == UI_PREGAME_NONE || index < scene.m_charSlots.Count(),
               "index == (unsigned)-1 || index < m_charSlots.Count()");
    scene.m_selected = index;
    if (index != UI_PREGAME_NONE && scene.m_charSlots[index].model)
        IPlaceMarker(scene.m_charSlots[index].model);
    // Fitted after m_selected is set, as the fit measures the model that is shown now.
    ICameraFit(false);
}

// ---- Panels and states ----

void IAddHotkeys() {
    for (uint32_t key : UI_PREGAME_HOTKEYS)
        FrameAddHotkey(IScene().m_frameId, key, UI_PREGAME_HOTKEY_FLAGS);
}

// Reached from the scene's start when there is no login to show, and from ILoginDone. The slots
// are not filled here: the list sends a notification for each card.
void IEnterCharSelect() {
    CPregameScene& scene = IScene();
    FrameBroadcast(UI_MSG_CHAR_SELECT_OPENED, nullptr, nullptr);
    IAddHotkeys();
    // The camera first: a list without characters may open creation from its own
    // create, which sets the camera of its own.
    ICameraMode(3);
    FrameCreate(scene.m_frameId, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_CHAR_SELECT,
                UiChSelectFrameProc, nullptr, nullptr);
}

// Undoes IOpenCharType: removes the creation panel, shows and enables the list, and takes the
// selection from it. Without a live list it stops after the hotkeys and leaves the selection and
// the camera alone.
void IBackToCharSelect() {
    CPregameScene& scene = IScene();
    IDestroyChild(UI_PREGAME_CHILD_CHAR_TYPE);
    IAddHotkeys();
    FrameId select = ILiveChild(UI_PREGAME_CHILD_CHAR_SELECT);
    if (!select)
        return;
    uint32_t selected = UI_PREGAME_NONE;
    FrameSendMessage(select, UI_CH_SELECT_MSG_GET_SLOT, nullptr, &selected);
    // If the list gives no slot, the value is still UI_PREGAME_NONE, fails the range test and ends
    // as no selection.
    scene.m_selected = selected < scene.m_charSlots.Count() ? selected : UI_PREGAME_NONE;
    if (scene.m_selected != UI_PREGAME_NONE && scene.m_charSlots[scene.m_selected].model)
        scene.m_charSlots[scene.m_selected].model->MakeActive();
    FrameShow(select, 1);
    FrameEnable(select, 1);
    ICameraMode(3);
}

// Takes down everything that belongs to the account before the login panel is created: waiting
// equipment, hotkeys, the list, the slots, the chat and the connection's login.
void IBackToLogin() {
    CPregameScene& scene = IScene();
    // The timer and its records go before the slots are released below, since the records refer to
    // slots by index.
    FrameKillTimer(scene.m_frameId, UI_PREGAME_TIMER_DEFERRED);
    IDeleteAllDeferred();
    FrameRemoveHotkeys(scene.m_frameId);
    IDestroyChild(UI_PREGAME_CHILD_CHAR_SELECT);
    if (scene.m_selected != UI_PREGAME_NONE) {
        scene.m_selected = UI_PREGAME_NONE;
        ICameraFit(false);
    }
    scene.m_charCreation = UI_PREGAME_NONE;
    IReleaseSlots();
    ChatShutdown();
    KcApiLogout();
    FrameCreate(scene.m_frameId, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_LOGIN,
                ActFrLoginFrameProc, nullptr, nullptr);
    ICameraMode(0);
    FrameBroadcast(UI_MSG_LOGIN_OPENED, nullptr, nullptr);
}

// The list is hidden and disabled but not destroyed, so that IBackToCharSelect can bring it back
// with its selection. The slot is only remembered here; ICreateBegin decides which one is used.
void IOpenCharType(uintptr_t slot) {
    CPregameScene& scene = IScene();
    FrameId select = IChild(UI_PREGAME_CHILD_CHAR_SELECT);
    if (select)
        FrameEnable(select, 0);
    ASSERT_MSG(slot < scene.m_charSlots.Count(), "slot < m_charSlots.Count()");
    scene.m_createSlot = uint32_t(slot);
    if (select)
        FrameShow(select, 0);
    FrameCreate(scene.m_frameId, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_CHAR_TYPE,
                UiCharTypeFrameProc, nullptr, nullptr);
    ICameraMode(0);
    // With nothing selected, IOnDraw leaves out the stand, the marker and the character while the
    // creation panel is up.
    scene.m_selected = UI_PREGAME_NONE;
}

void IRelay(uint32_t notifyId, const void* data) {
    FrameNotifyParent(IScene().m_frameId, notifyId, data, nullptr);
}

// The list's play record as the Game frame takes it.
void IPlay(const UiChSelectPlay& record) {
    char16_t name[NET_CHARACTER_NAME_CHARS + 1] = {};
    std::memcpy(name, record.characterName, sizeof(record.characterName));
    UiPregamePlay play = {};
    std::memcpy(play.charId, record.characterKey, sizeof(play.charId));
    // The record points at a buffer on this stack frame, so the parent has to take a copy of the
    // name before the notification returns.
    play.name = name;
    // The status override is the friend status the Game frame enters with.
    play.sourceKind = record.statusOverride;
    IRelay(12, &play);
}

// Routes a notification by child first and then by its id, because each panel numbers its own.
// What notify.data means depends on the pair: a record, a name, or a number held in the pointer
// itself.
void IOnNotify(const FrameNotifyMsg& notify) {
    switch (notify.childCode) {
    case UI_PREGAME_CHILD_LOGIN:
        switch (notify.notifyId) {
        case ACT_LOGIN_NOTIFY_DONE:
            if (notify.data) {
                UiPregameAccount account;
                // The account record is local, so it lasts only as long as the relayed
                // notification.
                ActFrLoginGetAccount(static_cast<const NetLoginRecord*>(notify.data), &account);
                IRelay(11, &account);
            }
            break;
        case ACT_LOGIN_NOTIFY_CREATE_ACCOUNT:
            IRelay(6, notify.data);
            break;
        case ACT_LOGIN_NOTIFY_EDIT_ACCOUNT:
            IRelay(9, nullptr);
            break;
        default:
            break;
        }
        break;
    case UI_PREGAME_CHILD_CHAR_SELECT:
        switch (notify.notifyId) {
        case UI_CH_SELECT_NOTIFY_ACCOUNT_EDIT:
            IRelay(7, nullptr);
            break;
        case UI_CH_SELECT_NOTIFY_CARD:
            IAddSlot(static_cast<const UiChSelectorAdd*>(notify.data));
            break;
        case UI_CH_SELECT_NOTIFY_CREATE:
            // Here the data is the slot number itself, not a pointer to it.
            IOpenCharType(reinterpret_cast<uintptr_t>(notify.data));
            break;
        case UI_CH_SELECT_NOTIFY_CLEAR:
            IClearSlots();
            break;
        case UI_CH_SELECT_NOTIFY_DELETED:
            IRemoveSlot(IFindSlot(static_cast<const char16_t*>(notify.data)));
            break;
        case UI_CH_SELECT_NOTIFY_LOGOUT:
            IBackToLogin();
            break;
        case UI_CH_SELECT_NOTIFY_RENAMED:
            IRenameSlot(static_cast<const UiChSelectRename*>(notify.data));
            break;
        case UI_CH_SELECT_NOTIFY_PLAY:
            if (notify.data)
                IPlay(*static_cast<const UiChSelectPlay*>(notify.data));
            break;
        case UI_CH_SELECT_NOTIFY_STORE:
            IRelay(10, notify.data);
            break;
        case UI_CH_SELECT_NOTIFY_ACCOUNT_NAME:
            IRelay(13, notify.data);
            break;
        case UI_CH_SELECT_NOTIFY_SELECTED: {
            const uint32_t index = IFindSlot(static_cast<const char16_t*>(notify.data));
            // An unknown name keeps the present selection. Passing UI_PREGAME_NONE on would
            // instead clear it.
            if (index != UI_PREGAME_NONE)
                IShowSlot(index);
            break;
        }
        default:
            break;
        }
        break;
    case UI_PREGAME_CHILD_CHAR_TYPE:
        if (notify.notifyId == UI_CHAR_TYPE_NOTIFY_BACK)
            IBackToCharSelect();
        else if (notify.notifyId == UI_CHAR_TYPE_NOTIFY_CONFIRM)
            IRelay(14, notify.data);
        break;
    default:
        break;
    }
}

// ---- Character creation ----

CCharModel* ICreateModel() {
    CPregameScene& scene = IScene();
    const uint32_t slot = scene.m_charCreation;
    ASSERT_MSG(slot != UI_PREGAME_NONE && slot < scene.m_charSlots.Count(),
               "slot < m_charSlots.Count()");
    CCharModel* model = scene.m_charSlots[slot].model;
    ASSERT_MSG(model, "m_charSlots[m_charCreation].model");
    return model;
}

void ICreateEnded() {
    CPregameScene& scene = IScene();
    if (FrameId type = IChild(UI_PREGAME_CHILD_CHAR_TYPE)) {
        FrameShow(type, 1);
        FrameEnable(type, 1);
        // Without a creation under way the index is UI_PREGAME_NONE and fails this test, so there
        // is nothing to empty.
        if (scene.m_charCreation < scene.m_charSlots.Count()) {
            IRemoveDeferred(scene.m_charCreation);
            IEmptySlot(scene.m_charCreation);
        }
        scene.m_charCreation = UI_PREGAME_NONE;
    } else {
        IBackToCharSelect();
    }
    scene.m_selected = UI_PREGAME_NONE;
}

// The chosen slot, or the first empty one when it holds a character. With neither the
// creation is refused: the chosen slot's model is still referenced elsewhere. A refusal
// goes back to character select, before any panel was hidden; false tells the Game frame.
bool ICreateBegin() {
    CPregameScene& scene = IScene();
    // A second begin during a creation skips the search and keeps its slot; the model in it is
    // replaced below.
    if (scene.m_charCreation == UI_PREGAME_NONE) {
        uint32_t slot = scene.m_createSlot;
        if (slot != UI_PREGAME_NONE) {
            ASSERT_MSG(slot < scene.m_charSlots.Count(), "m_createSlot < m_charSlots.Count()");
            if (scene.m_charSlots[slot].model) {
                slot = UI_PREGAME_NONE;
                // With slots A, empty, B, empty and slot 2 chosen, B occupies it and the search
                // settles on slot 1, the first empty one.
                for (uint32_t i = 0; i < scene.m_charSlots.Count() && slot == UI_PREGAME_NONE; ++i)
                    if (!scene.m_charSlots[i].model)
                        slot = i;
            }
        }
        if (slot == UI_PREGAME_NONE) {
            LogMsg(LOG_ERROR, "UiPregameCreateBegin (slot %d): no empty slot for a new character",
                   int32_t(scene.m_createSlot));
            IBackToCharSelect();
            return false;
        }
        scene.m_charCreation = slot;
    }
    // The panels are only hidden, so ICreateEnded can show the creation panel again.
    for (int32_t code : {UI_PREGAME_CHILD_CHAR_TYPE, UI_PREGAME_CHILD_CHAR_SELECT}) {
        if (FrameId panel = IChild(code)) {
            FrameEnable(panel, 0);
            FrameShow(panel, 0);
        }
    }
    ASSERT_MSG(scene.m_charCreation != UI_PREGAME_NONE, "m_charCreation != (unsigned)-1");
    ASSERT_MSG(scene.m_charCreation < scene.m_charSlots.Count(),
               "m_charCreation < m_charSlots.Count()");
    CharSlot& entry = scene.m_charSlots[scene.m_charCreation];
    // Only a repeated begin finds a model here, since a newly chosen slot is empty.
    if (entry.model) {
        IRemoveDeferred(scene.m_charCreation);
        entry.model->Release();
    }
    entry.model = CCharModel::Create();
    // This is the slot's reference, given back by IEmptySlot or by the release above.
    entry.model->AddRef();
    entry.model->MakeActive();
    IPlaceModel(entry.model);
    entry.name[0] = 0;
    // The new character is updated each turn but not drawn until UI_PREGAME_MSG_SHOW_CREATE
    // selects its slot.
    scene.m_selected = UI_PREGAME_NONE;
    return true;
}

// The creation character's reference heights on screen: (lower y, higher y).
void ICreateSpan(float out[2]) {
    CPregameScene& scene = IScene();
    out[0] = out[1] = 0;
    if (scene.m_charCreation >= scene.m_charSlots.Count())
        return;
    CCharModel* model = scene.m_charSlots[scene.m_charCreation].model;
    ASSERT_MSG(model, "model");
    float span[2], height;
    model->GetHeightRange(span, &height);
    // Two zero heights mean the model is not built yet; the caller then gets (0, 0) and not a span
    // from a standard height.
    if (!span[0] && !span[1])
        return;
    Coord3f eye, lookAt;
    // Projected with the camera's targets, so the span does not drift while the springs are still
    // moving. As in ICameraFit, the pushed transforms are restored afterwards.
    ICameraCompute(scene, ICameraTargets(scene), &eye, &lookAt);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    IPerspective(scene.m_fov.target);
    ILookAt(eye, lookAt);
    // Heights are subtracted because up is -z: a reference height of 60 lies at the origin's z
    // minus 60.
    Coord3f points[2] = {{scene.m_origin.x, scene.m_origin.y, scene.m_origin.z - span[0]},
                         {scene.m_origin.x, scene.m_origin.y, scene.m_origin.z - span[1]}};
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 2, points);
    float projected[2][4] = {{points[0].x, points[0].y, points[0].z, 1},
                             {points[1].x, points[1].y, points[1].z, 1}};
    GrTransformProjectPoints(2, projected);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    float y[2];
    // The perspective division. A point with w 0 has no place on the screen and gets 0, which
    // avoids dividing by zero.
    for (uint32_t i = 0; i < 2; ++i)
        y[i] = projected[i][3] ? projected[i][1] / projected[i][3] : 0;
    out[0] = y[0] < y[1] ? y[0] : y[1];
    out[1] = y[0] < y[1] ? y[1] : y[0];
}

void ISetCreateAppearance(uint32_t appearance) {
    CPregameScene& scene = IScene();
    CCharModel* model = ICreateModel();
    model->SetAppearance(appearance);
    // An update of zero time and without a draw list applies the appearance now, so the fit and
    // the scale below read the new body and not the old one.
    model->Update(0, nullptr);
    // Modes 1 and 2 are not fitted here. There IOnRender follows once the height has changed by
    // more than its threshold.
    if (scene.m_cameraMode != 1 && scene.m_cameraMode != 2)
        ICameraFit(true);
    ModelSetScale(scene.m_models[UI_PREGAME_MODEL_STAND], model->GetScale());
}

void IShowPanel(uint32_t show) {
    CPregameScene& scene = IScene();
    uint32_t state;
    // The panel is the one that matches the present state. With creation under way and no such
    // panel alive, nothing is shown or hidden.
    UiPregameGetState(&state);
    FrameId panel = 0;
    if (state == UI_STATE_PREGAME_LOGIN)
        panel = IChild(UI_PREGAME_CHILD_LOGIN);
    else if (state == UI_STATE_PREGAME_CHAR_SELECT)
        panel = IChild(UI_PREGAME_CHILD_CHAR_SELECT);
    else if (state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE)
        panel = IChild(UI_PREGAME_CHILD_CHAR_TYPE);
    if (!panel)
        return;
    FrameShow(panel, show);
    if (state != UI_STATE_PREGAME_CHAR_SELECT)
        return;
    // Hiding the list also takes its character off the stand, and showing it puts the character
    // back. The calls should come in pairs: a second hide would save the empty selection over the
    // kept one.
    if (show) {
        scene.m_selected = scene.m_savedSelected;
    } else {
        scene.m_savedSelected = scene.m_selected;
        scene.m_selected = UI_PREGAME_NONE;
    }
}

// The login panel fades out over the new list and is destroyed by the fade itself. It is disabled
// first so that it takes no input meanwhile, and the state already reads as character select
// because UiPregameGetState asks for the list before the login.
void ILoginDone() {
    IDestroyChild(UI_PREGAME_CHILD_CHAR_SELECT);
    if (FrameId login = IChild(UI_PREGAME_CHILD_LOGIN)) {
        FrameEnable(login, 0);
        FrameFadeOpacity(login, 1, 0, UI_PREGAME_FADE_SECONDS, FRAME_FADE_DESTROY);
    }
    IEnterCharSelect();
}

// ---- Scene life ----

void ISceneStart(const char16_t* accountName) {
    CPregameScene& scene = IScene();
    const FrameId id = scene.m_frameId;
    ModelSetMaterialMode(true);
    SndStopAll(500);
    FrameSetHideWithUi(id, 0);
    FrameSubscribe(id, FRAME_MSG_RENDER);
    FrameSetMouseInputMask(id, UI_PREGAME_MOUSE_INPUT, 0);
    ModelViewSet(0, 0, 0, 0, 1, 0);

    const Coord3f zero = {0, 0, 0};
    for (uint32_t i = 0; i < UI_PREGAME_MODELS; ++i) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(s_uiPregameModelFiles[i].fileId, path);
        scene.m_models[i] = ModelCreate(path, &zero, s_uiPregameModelFiles[i].flags);
    }
    const uint32_t sunColor = UI_PREGAME_SUN_COLOR;
    scene.m_sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, &sunColor, UI_PREGAME_SUN_INTENSITY);
    ISunLight(scene.m_sun);
    // The two character lights live in a zone of their own. IOnRender assigns the character models
    // to it, and the stage keeps to the sun.
    scene.m_charLightZone = GrLightZoneCreate(1);
    const uint32_t charColor = UI_PREGAME_CHAR_COLOR, charColor2 = UI_PREGAME_CHAR_COLOR2;
    scene.m_charLight = GrLightCreateInZone(scene.m_charLightZone, GR_LIGHT_DIRECTIONAL,
                                            &charColor, UI_PREGAME_CHAR_INTENSITY);
    GrLightSetColor2(scene.m_charLight, &charColor2, UI_PREGAME_CHAR_INTENSITY2);
    GrLightSetDirection(scene.m_charLight, UI_PREGAME_CHAR_DIRECTION, 0);
    const uint32_t fillColor = UI_PREGAME_FILL_COLOR;
    scene.m_fillLight = GrLightCreateInZone(scene.m_charLightZone, GR_LIGHT_DIRECTIONAL,
                                            &fillColor, UI_PREGAME_FILL_INTENSITY);
    GrLightSetDirection(scene.m_fillLight, ISunDirection(), 0);

    PostProcReset();
    PostProcSetBloomBase(UI_PREGAME_BLOOM_BASE, true);

    HModel stage = scene.m_models[UI_PREGAME_MODEL_STAGE];
    // Updated once with no time before the link point is asked for. The models it lists are not
    // wanted here, so the list is emptied at once.
    ModelUpdate(stage, 0, &scene.m_drawList, 0);
    scene.m_drawList.SetCount(0);
    TArray<Coord3f> positions, orientations;
    ModelQueryLinkPoints(stage, UI_PREGAME_STAGE_LINK_KEY, &positions, &orientations);
    scene.m_origin = positions.Count() ? positions[0] : zero;
    // A stage without the point (or with it pointing straight up) faces the characters
    // along +y: the models take no zero direction.
    scene.m_facing = orientations.Count() ? IFlatten(orientations[0]) : zero;
    if (!scene.m_facing.x && !scene.m_facing.y)
        scene.m_facing = {0, 1, 0};
    ModelSetPosition(scene.m_models[UI_PREGAME_MODEL_STAND], scene.m_origin, scene.m_facing);

    // An account name means the login is still to be done; without one the scene opens directly on
    // the character list.
    if (accountName)
        FrameCreate(id, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_LOGIN, ActFrLoginFrameProc,
                    accountName, nullptr);
    else
        IEnterCharSelect();
    FrameId dnStat = FrameCreate(id, 0, UI_PREGAME_CHILD_DN_STAT, DnStatFrameProc, nullptr,
                                 u"DnStat");
    if (dnStat)
        FrameSetLayer(dnStat, 1);
    FrameApplyForm(id, u"UiPregame");
    DownloadRequest(1, &UI_PREGAME_DOWNLOAD_FILE, UI_PREGAME_DOWNLOAD_FLAGS);
    IPlaySound(UI_PREGAME_SOUND_FILE, UI_PREGAME_SOUND_FLAGS);
    // A timer of 0 seconds sends the first attempt down the same path as the retries, so the timer
    // case alone handles a missing file.
    FrameSetTimer(id, UI_PREGAME_TIMER_AMBIENCE, 0);
    GrDeviceSetHaze(nullptr, UI_PREGAME_HAZE_COLOR, UI_PREGAME_HAZE_START, UI_PREGAME_HAZE_END);
    GrDeviceSetHazeHeight(nullptr, UI_PREGAME_HAZE_LOW, UI_PREGAME_HAZE_HIGH);
    FrameSubscribe(id, UI_MSG_PREGAME_LEAVE);
    FrameSubscribe(id, UI_MSG_LEAVE_GAME);
}

// Closes what ISceneStart made. The waiting records go before the slots they refer to, and s_scene
// must still be set, as the helpers reach the scene through it.
void ISceneEnd() {
    CPregameScene& scene = IScene();
    ModelSetMaterialMode(false);
    IDeleteAllDeferred();
    for (uint32_t i = 0; i < UI_PREGAME_MODELS; ++i) {
        if (i == UI_PREGAME_MODEL_SKY)
            HandleCloseIfValid(scene.m_models[i]);
        else if (scene.m_models[i])
            HandleClose(scene.m_models[i]);
        scene.m_models[i] = nullptr;
    }
    // The lights are closed before the zone they were created in.
    for (HHandle handle : {scene.m_charLight, scene.m_fillLight, scene.m_charLightZone})
        if (handle)
            HandleClose(handle);
    IReleaseSlots();
    if (scene.m_sun)
        HandleClose(scene.m_sun);
}

// ---- Turns ----

void IOnRender(float dt) {
    CPregameScene& scene = IScene();
    if (CCharModel* model = IShownModel(scene)) {
        float span[2], height;
        model->GetHeightRange(span, &height);
        // Compared as the standard 70 while the model is unbuilt, the same height IMeasure stores,
        // so waiting for a build does not trigger a fit.
        if (!span[0] && !span[1])
            height = UI_PREGAME_STANDARD_HEIGHT;
        // From a measured 70, a height of 71.5 is fitted again and one of 70.6 is not.
        if (std::fabs(height - scene.m_modelHeight) > UI_PREGAME_REFIT_HEIGHT) {
            IPlaceMarker(model);
            ICameraFit(true);
        }
    }
    ISunLight(scene.m_sun);
    if (!scene.m_cameraMode) {
        // Mode 0 turns slowly by itself. Past pi the yaw wraps, so 3.15 becomes about -3.133 and
        // the angle stays small however long the screen is open.
        float yaw = scene.m_yaw.value + UI_PREGAME_TURN_RATE * dt;
        if (yaw > UI_PREGAME_PI)
            yaw -= 2 * UI_PREGAME_PI;
        ISpringSet(&scene.m_yaw, yaw);
    }
    SmoothSpringUpdate(&scene.m_pitch, dt);
    SmoothSpring2Update(&scene.m_offset, dt);
    SmoothSpringUpdate(&scene.m_distance, dt);
    SmoothSpringUpdate(&scene.m_fov, dt);
    SmoothSpringUpdate(&scene.m_yaw, dt);
    // While a character is being created its doll drives the composites and the model
    // clock (and holds the clock while a select request is out): one tick a turn.
    if (scene.m_charCreation == UI_PREGAME_NONE) {
        CompositeUpdate();
        ModelTick(dt);
    }
    PostProcSetBloomBase(UI_PREGAME_BLOOM_BASE, true);
    PostProcUpdate(dt);
    // Characters not shown are updated too, so a newly selected one is ready at once. The list
    // gathered here serves only to assign the light zone and is then emptied; IOnDraw collects its
    // own.
    for (uint32_t i = 0; i < scene.m_charSlots.Count(); ++i) {
        if (CCharModel* model = scene.m_charSlots[i].model) {
            model->ApplyHighlight();
            model->Update(dt, &scene.m_drawList);
        }
    }
    if (scene.m_drawList.Count())
        GrModelSetLightZoneList(scene.m_drawList.Count(), scene.m_drawList.Ptr(),
                                scene.m_charLightZone);
    scene.m_drawList.SetCount(0);
}

// Computes the view from the spring values, lists the visible models under that view, then the sky
// under a second view, and hands it all to the post processing. The order matters because
// GrModelSetFrustumList works with the view set at the time.
void IOnDraw(float dt) {
    CPregameScene& scene = IScene();
    scene.m_windClock += dt;
    const float t = scene.m_windClock;
    // Two sines of different speed swing the direction, and dividing by the length keeps the
    // strength at 5.6. At clock 0, b is 0 and a is about 0.124, so the wind is (0, 5.6, 0).
    const float a = std::sin(3.223f * t + 0.1243123f), b = std::sin(2.223f * t);
    const float length = std::hypot(a, b);
    ModelSetWind(length > 0 ? Coord3f{UI_PREGAME_WIND * b / length, UI_PREGAME_WIND * a / length, 0}
                            : Coord3f{0, 0, 0});

    ICameraCompute(scene, ICameraValues(scene), &scene.m_eye, &scene.m_lookAt);
    const Coord3f forward = IUnit(scene.m_eye, scene.m_lookAt);
    const float listener[3] = {scene.m_eye.x, scene.m_eye.y, scene.m_eye.z};
    const float facing[3] = {forward.x, forward.y, forward.z};
    SndSetListener(listener, facing);
    GrDeviceFlush(nullptr);

    IPerspective(scene.m_fov.value);
    HGrTexture target = PostProcGetRenderTarget(UI_PREGAME_POST_TARGET);
    // The overlay model samples the post target, so its texture is set again only when a different
    // target comes back. Without a target the overlay is left out below.
    if (target != scene.m_postTarget) {
        scene.m_postTarget = target;
        ModelSetTexture(scene.m_models[UI_PREGAME_MODEL_OVERLAY], UI_PREGAME_OVERLAY_TEXTURE,
                        target);
    }
    ILookAt(scene.m_eye, scene.m_lookAt);
    // The point and ray at the screen's centre are taken after ILookAt, since they depend on the
    // view it sets.
    Coord3f at, ray;
    GrTransformScreenToWorld(&at, 0, 0, 0);
    GrTransformScreenToRay(&ray, 0, 0);
    ModelViewSet(at.x, at.y, at.z, ray.x, ray.y, ray.z);

    ModelUpdate(scene.m_models[UI_PREGAME_MODEL_STAGE], dt, &scene.m_drawList, 0);
    if (scene.m_postTarget)
        ModelUpdate(scene.m_models[UI_PREGAME_MODEL_OVERLAY], dt, &scene.m_overlayList, 0);
    ModelUpdate(scene.m_models[UI_PREGAME_MODEL_PROP_A], dt, &scene.m_drawList, 0);
    ModelUpdate(scene.m_models[UI_PREGAME_MODEL_PROP_B], dt, &scene.m_drawList, 0);
    // One of the two detail models is drawn: the high one needs both the capability bit and a
    // shader quality above 1.
    const bool highDetail = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & UI_PREGAME_DETAIL_CAPS) &&
                            GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) > 1;
    ModelUpdate(scene.m_models[highDetail ? UI_PREGAME_MODEL_DETAIL_HIGH : UI_PREGAME_MODEL_DETAIL_LOW],
                dt, &scene.m_drawList, 0);
    if (scene.m_selected < scene.m_charSlots.Count()) {
        if (CCharModel* model = scene.m_charSlots[scene.m_selected].model) {
            ModelUpdate(scene.m_models[UI_PREGAME_MODEL_STAND], dt, &scene.m_drawList, 0);
            ModelUpdate(scene.m_models[UI_PREGAME_MODEL_MARKER], dt, &scene.m_drawList, 0);
            // The character was already updated in IOnRender, so its models are only collected; a
            // second update would advance it twice in one turn.
            model->GetModels(&scene.m_drawList);
        }
    }
    // Must come before the sky changes the view below, or the stage would be given the sky's
    // frustum.
    GrModelSetFrustumList(scene.m_drawList.Count(), scene.m_drawList.Ptr());
    if (scene.m_overlayList.Count())
        GrModelSetFrustumList(scene.m_overlayList.Count(), scene.m_overlayList.Ptr());

    // The backdrop: seen from the camera's height above the origin, so it never comes closer.
    const uint32_t skyFirst = scene.m_drawList.Count();
    ModelUpdate(scene.m_models[UI_PREGAME_MODEL_SKY], dt, &scene.m_drawList, 0);
    // Subtracting the eye's x and y from both points keeps the direction of the view and removes
    // only its horizontal position.
    ILookAt({0, 0, scene.m_eye.z}, {scene.m_lookAt.x - scene.m_eye.x,
                                    scene.m_lookAt.y - scene.m_eye.y, scene.m_lookAt.z});
    if (scene.m_drawList.Count() > skyFirst)
        GrModelSetFrustumList(scene.m_drawList.Count() - skyFirst,
                              scene.m_drawList.Ptr() + skyFirst);

    PostProcRender(&scene.m_drawList, scene.m_overlayList, true, UI_PREGAME_HAZE_COLOR);
    // Emptied after rendering so that no model is listed twice in the next turn; the storage is
    // kept.
    scene.m_drawList.SetCount(0);
    scene.m_overlayList.SetCount(0);
}

// ---- Mouse ----

void IOnMouseDown(const FrameMouseMsg& mouse) {
    if (UiGetState() == UI_STATE_STORE)
        return;
    // Button 1 is bit 2 of buttonState and button 2 is bit 4. Each of them counts only while the
    // other is up, so a second button does not start a drag of its own.
    if ((mouse.button == 1 && !(mouse.buttonState & 4)) ||
        (mouse.button == 2 && !(mouse.buttonState & 2)))
        FrameCheckMouseButtonDown(uint32_t(mouse.button));
}

void IOnMouseDelta(const FrameMouseMsg& mouse) {
    CPregameScene& scene = IScene();
    // Turning has precedence: with both buttons held, bit 4 wins and the drag does not zoom.
    if (mouse.buttonState & 4) {
        if (IAllows(UI_PREGAME_ALLOW_YAW) && mouse.x != 0) {
            float yaw = scene.m_yaw.value + mouse.x * UI_PREGAME_MOUSE_RADIANS;
            // Wrapped once in either direction, which keeps the yaw within pi of 0: 3.2 becomes
            // about -3.083.
            if (yaw > UI_PREGAME_PI)
                yaw -= 2 * UI_PREGAME_PI;
            else if (yaw < -UI_PREGAME_PI)
                yaw += 2 * UI_PREGAME_PI;
            ISpringSet(&scene.m_yaw, yaw);
        }
        if (IAllows(UI_PREGAME_ALLOW_PITCH) && mouse.y != 0)
            ISpringSet(&scene.m_pitch,
                       IClamp(scene.m_pitch.value - mouse.y * UI_PREGAME_MOUSE_RADIANS,
                              UI_PREGAME_PITCH_MIN, UI_PREGAME_PITCH_MAX));
    } else if ((mouse.buttonState & 2) && mouse.y != 0) {
        IZoom(UI_PREGAME_MIDDLE_ZOOM * mouse.y);
    }
}

void IOnWheel(const FrameMouseMsg& mouse) {
    if (UiGetState() == UI_STATE_STORE)
        return;
    // For a wheel message the button field carries the wheel's movement, not a button.
    const float delta = float(mouse.button); // 120ths of a notch
    if (delta != 0 && IScene().m_cameraMode)
        IZoom(-delta / 120 * UI_PREGAME_WHEEL_ZOOM);
}

// ---- Messages ----

void IOnLeaveGame(const UiRootLeaveMsg* leave) {
    // Only a leave with flagA set goes back to the login; the broadcast made for
    // UI_MSG_PREGAME_LEAVE has it at 0 and ends here.
    if (!leave || !leave->flagA)
        return;
    uint32_t state;
    UiPregameGetState(&state);
    if (state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        // With the list gone first, IBackToCharSelect finds no live list: it removes the creation
        // panel and does not show the list or move the camera just before the login opens.
        IDestroyChild(UI_PREGAME_CHILD_CHAR_SELECT);
        IBackToCharSelect();
    }
    IBackToLogin();
}

// Returns 1 for a message it knows, even when there was nothing to do, and 0 for others. Small
// parameters such as a mode or an appearance are carried in the pointer itself, and most results
// are optional.
int IOnClassMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
    CPregameScene& scene = IScene();
    switch (hdr->msgId) {
    case UI_PREGAME_MSG_CREATE_ENDED:
        ICreateEnded();
        break;
    case UI_PREGAME_MSG_CREATE_BEGIN: {
        const uint32_t begun = ICreateBegin() ? 1 : 0;
        if (result)
            *static_cast<uint32_t*>(result) = begun;
        break;
    }
    case UI_PREGAME_MSG_GET_CREATE_HEIGHT: {
        float height = 0;
        if (scene.m_charCreation < scene.m_charSlots.Count()) {
            float span[2];
            CCharModel* model = scene.m_charSlots[scene.m_charCreation].model;
            ASSERT_MSG(model, "model");
            model->GetHeightRange(span, &height);
            // An unbuilt model reports 0 here, so the caller can tell it from a measured one; the
            // camera alone uses the standard height.
            if (!span[0] && !span[1])
                height = 0;
        }
        if (result)
            *static_cast<float*>(result) = height;
        break;
    }
    case UI_PREGAME_MSG_GET_CREATE_SPAN: {
        float span[2];
        ICreateSpan(span);
        if (result)
            std::memcpy(result, span, sizeof(span));
        break;
    }
    case UI_PREGAME_MSG_SET_CREATE_APPEARANCE:
        ISetCreateAppearance(uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
    case UI_PREGAME_MSG_SET_CREATE_PART:
        if (param) {
            const auto* part = static_cast<const UiPregamePart*>(param);
            ICreateModel()->SetSlotItem(part->value, part->index);
        }
        break;
    case UI_PREGAME_MSG_SHOW_CREATE:
        // Selecting the creation slot is what makes IOnDraw show the new character, and clearing
        // the selection hides it. Without a creation under way both cases give no selection.
        scene.m_selected = param ? scene.m_charCreation : UI_PREGAME_NONE;
        break;
    case UI_PREGAME_MSG_GET_CREATE_SLOT:
        if (result)
            *static_cast<uint32_t*>(result) = scene.m_charCreation;
        break;
    case UI_PREGAME_MSG_GET_STATE:
        UiPregameGetState(static_cast<uint32_t*>(result));
        break;
    case UI_PREGAME_MSG_LOGIN_DONE:
        ILoginDone();
        break;
    case UI_PREGAME_MSG_SET_CAMERA_MODE: {
        const uintptr_t mode = reinterpret_cast<uintptr_t>(param);
        // A mode out of range is ignored here, whereas ICameraMode itself would take it as mode 3.
        if (mode < UI_PREGAME_CAMERA_MODES)
            ICameraMode(uint32_t(mode));
        break;
    }
    case UI_PREGAME_MSG_REFRESH_LIST:
        if (FrameId select = IChild(UI_PREGAME_CHILD_CHAR_SELECT))
            FrameSendMessage(select, UI_CH_SELECT_MSG_REFILL, nullptr, nullptr);
        break;
    case UI_PREGAME_MSG_SHOW_PANEL:
        IShowPanel(param ? 1 : 0);
        break;
    default:
        return 0;
    }
    return 1;
}

} // namespace

// The order of the tests matters, because the list stays alive behind the creation panel and the
// login panel is still fading when the list opens. The foremost panel decides, and one being
// destroyed no longer counts.
void UiPregameGetState(uint32_t* state) {
    ASSERT_MSG(state, "state");
    if (ILiveChild(UI_PREGAME_CHILD_CHAR_TYPE))
        *state = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    else if (ILiveChild(UI_PREGAME_CHILD_CHAR_SELECT))
        *state = UI_STATE_PREGAME_CHAR_SELECT;
    else if (ILiveChild(UI_PREGAME_CHILD_LOGIN))
        *state = UI_STATE_PREGAME_LOGIN;
    else
        *state = UI_STATE_PREGAME;
}

int UiPregameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        if (param)
            *static_cast<const FrameClassQuery*>(param)->style |= FRAME_STYLE_NORMALIZED_MOUSE;
        return 0;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!s_scene, "!s_scene");
        // Stored before ISceneStart runs, since that function and the panels it creates reach the
        // scene through IScene(). The assert above allows one scene at a time.
        s_scene = new (MemAlloc(sizeof(CPregameScene))) CPregameScene(hdr->frameId);
        // The create parameter: the account name, or null when the login is kept.
        ISceneStart(param ? *static_cast<const char16_t* const*>(param) : nullptr);
        return 0;
    case FRAME_MSG_DESTROY:
        if (s_scene) {
            // The handles are closed while s_scene is still set; the pointer is cleared last, so
            // that later messages are ignored.
            ISceneEnd();
            s_scene->~CPregameScene();
            MemFree(s_scene);
            s_scene = nullptr;
        }
        return 0;
    default:
        break;
    }
    // Below this point the handlers call IScene(), which asserts. Messages that come before
    // creation, after destruction or for another frame end here.
    if (!s_scene || s_scene->m_frameId != hdr->frameId)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_ENABLE: {
        const uint32_t enable = uint32_t(reinterpret_cast<uintptr_t>(param));
        // Enabling or disabling the scene is passed on to its direct children.
        for (FrameId child = FrameGetRelative(hdr->frameId, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(hdr->frameId, FRAME_RELATION_NEXT, child))
            FrameEnable(child, enable);
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (param)
            IOnMouseDown(*static_cast<const FrameMouseMsg*>(param));
        return 0;
    case FRAME_MSG_MOUSE_DELTA:
        if (param)
            IOnMouseDelta(*static_cast<const FrameMouseMsg*>(param));
        return 0;
    case FRAME_MSG_MOUSE_WHEEL:
        if (param)
            IOnWheel(*static_cast<const FrameMouseMsg*>(param));
        return 0;
    case FRAME_MSG_NOTIFY:
        if (param)
            IOnNotify(*static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case FRAME_MSG_DRAW:
        if (param)
            IOnDraw(static_cast<const FrameDrawMsg*>(param)->elapsed);
        return 0;
    case FRAME_MSG_RESIZED:
        // The visible height depends on the view, so the fit is redone. The character itself has
        // not changed, and no composite update is needed.
        ICameraFit(false);
        return 0;
    case FRAME_MSG_TIMER: {
        const uint32_t code = param ? static_cast<const FrameTimerMsg*>(param)->code : 0;
        if (code == UI_PREGAME_TIMER_DEFERRED) {
            IOnDeferredTimer();
        } else if (code == UI_PREGAME_TIMER_AMBIENCE) {
            // A false result means the archive does not have the file yet, so another attempt
            // follows in a second. Once it plays, the timer is not set again.
            if (!IPlaySound(UI_PREGAME_AMBIENCE_FILE, UI_PREGAME_AMBIENCE_FLAGS))
                FrameSetTimer(hdr->frameId, UI_PREGAME_TIMER_AMBIENCE, UI_PREGAME_RETRY_SECONDS);
        }
        return 0;
    }
    case FRAME_MSG_RENDER:
        if (param)
            IOnRender(static_cast<const FrameRenderMsg*>(param)->elapsed);
        return 0;
    case UI_MSG_LEAVE_GAME:
        IOnLeaveGame(static_cast<const UiRootLeaveMsg*>(param));
        return 0;
    case UI_MSG_PREGAME_LEAVE: {
        const UiRootLeaveMsg leave = {0, 0};
        FrameBroadcast(UI_MSG_LEAVE_GAME, &leave, nullptr);
        return 0;
    }
    default:
        break;
    }
    // The class messages are one unbroken range that ends with UI_PREGAME_MSG_SHOW_PANEL; a
    // message added after it would need this bound moved.
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= UI_PREGAME_MSG_SHOW_PANEL)
        return IOnClassMessage(hdr, param, result);
    return 0;
}

// Copies the state in the order of the view's fields, so both lists must change together. The
// count of waiting records starts at 0 and is made up by walking the list. False, with the view
// untouched, when there is no scene.
bool UiPregameGetView(UiPregameView* view) {
    if (!s_scene)
        return false;
    const CPregameScene& scene = *s_scene;
    *view = {scene.m_cameraMode,
             scene.m_pitch,
             scene.m_yaw,
             scene.m_distance,
             scene.m_fov,
             scene.m_offset,
             scene.m_eye,
             scene.m_lookAt,
             scene.m_origin,
             scene.m_facing,
             scene.m_modelHeight,
             {scene.m_modelSpan[0], scene.m_modelSpan[1]},
             scene.m_selected,
             scene.m_savedSelected,
             scene.m_charCreation,
             scene.m_createSlot,
             scene.m_charSlots.Count(),
             0};
    for (DeferredLoad* load = scene.m_listDeferred.Head(); load;
         load = scene.m_listDeferred.Next(load))
        ++view->deferredCount;
    return true;
}

// Both results are borrowed: the model gets no extra reference, and the name points into the slot
// array, so neither should be kept past a change of the slots. An empty slot succeeds with a null
// model.
bool UiPregameGetSlot(uint32_t index, CCharModel** model, const char16_t** name) {
    if (!s_scene || index >= s_scene->m_charSlots.Count())
        return false;
    *model = s_scene->m_charSlots[index].model;
    *name = s_scene->m_charSlots[index].name;
    return true;
}

// Null brings back the real sound path. The procedure is kept outside the scene, so it can be set
// before the scene exists and catches the sound played at its start.
void UiPregameTestSetSoundProc(bool (*proc)(uint32_t fileId, uint32_t flags)) {
    s_testSoundProc = proc;
}
