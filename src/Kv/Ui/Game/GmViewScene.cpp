/*
 * Draws the world once per render turn and, in a separate step, its post-processing.
 * GmViewRenderWorld ticks the models, updates the map from the camera, gathers the agents' models,
 * runs the hover pick and then draws reflection and map. The model lists it fills and the post
 * flag it sets on the view are what GmViewDrawPost reads, so the world draw has to come first in a
 * turn. The lists, the pick rhythm, the remembered cursor and the test overrides share one static
 * state.
 */
#include "Kv/Ui/Game/GmViewScene.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Param/Param.h"
#include "Kv/Ui/Game/GmView.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/ProfStage.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"

#include <algorithm>

namespace {

constexpr Coord3f GM_SCENE_UP = {0, 0, -1}; // the world's z axis points down
constexpr uint32_t GM_SCENE_PERSPECTIVE = 2;
constexpr uint32_t GM_SCENE_PERSPECTIVE_OLD = 0;
constexpr uint32_t GM_SCENE_LIST_CHUNK = 256;
constexpr uint32_t GM_SCENE_MOUSE_BUTTONS = 3;

// The lists keep their storage from turn to turn, and the pick rhythm and the cursor type
// outlive the view: a new view goes on from them.
struct GmSceneState {
    TArray<HGrModel> models{GM_SCENE_LIST_CHUNK};
    TArray<HGrModel> overlay{GM_SCENE_LIST_CHUNK};
    // Turns seen outside cinematics. Wrapping past the top keeps the rhythm, since 2^32 divides by
    // the period of 4.
    uint32_t pickCounter = 0;
    uint32_t cursorType = 0;
    uint32_t cursorFile = 0;
    uint32_t cursorChanges = 0;
    GmViewScenePickProc testPick = nullptr;
    bool testCamera = false;
    Coord3f testPosition = {}, testTarget = {};
};
GmSceneState s_gmScene;

AgentId IGmScenePick(uint32_t mask, const Coord2f& at) {
    return s_gmScene.testPick ? s_gmScene.testPick(mask, at.x, at.y) : AvPick(mask, at.x, at.y);
}

void IGmSceneCursor(FrameId view, uint32_t fileId) {
    if (s_gmScene.testPick) {
        // A test's picks have no cursor art to load.
    } else if (fileId) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        FrameSetCursorArt(view, path, {0, 0});
    } else {
        FrameClearCursor(view);
    }
    // Recorded under a test pick too, and each call counts as a change, even a clear of a cursor
    // already cleared.
    s_gmScene.cursorFile = fileId;
    ++s_gmScene.cursorChanges;
}

} // namespace

// One turn in four outside cinematics; a cinematic clears the cursor every turn.
void GmViewPickAndCursor(FrameId view) {
    if (CinematicCliIsRunning()) {
        IGmSceneCursor(view, 0);
        return;
    }
    // The counter steps on each turn that gets here, and the pick runs when it was a multiple of
    // 4: turns 0, 4, 8.
    if (s_gmScene.pickCounter++ % GM_VIEW_PICK_PERIOD)
        return;
    const uint32_t flags = GmViewGetFlags();
    AgentId picked = 0;
    if (flags & GM_VIEW_FLAG_POINTER_OVER) {
        uint32_t mask = flags & GM_VIEW_FLAG_REDUCED_PICK ? GM_VIEW_PICK_MASK_REDUCED
                                                          : GM_VIEW_PICK_MASK_FULL;
        if (!MissionCliIsObserver())
            mask |= GM_VIEW_PICK_MASK_PLAYING;
        picked = IGmScenePick(mask, GmViewGetPointer());
    }
    // Comparing both bits at once asks for a moved pointer and no UI hover, so a highlight held by
    // the UI is not overwritten by the pick.
    if ((flags & (GM_VIEW_FLAG_POINTER_MOVED | GM_VIEW_FLAG_UI_HOVER)) ==
        GM_VIEW_FLAG_POINTER_MOVED) {
        // A pressed button, as in a drag, leaves the highlight where it was.
        bool held = false;
        for (uint32_t button = 0; button < GM_SCENE_MOUSE_BUTTONS; ++button)
            held = held || FrameIsMouseButtonDown(button);
        if (!held)
            AvSelectSetHighlight(picked);
    }
    const uint32_t type = picked ? AvGetAgentType(picked) : 0;
    if (type == s_gmScene.cursorType)
        return;
    if (!type)
        IGmSceneCursor(view, 0);
    else if (type == AV_TYPE_CHAR && AvGetAllegiance(picked) == AV_CHAR_ALLEGIANCE_ENEMY)
        IGmSceneCursor(view, GM_VIEW_CURSOR_HOSTILE);
    else
        IGmSceneCursor(view, GM_VIEW_CURSOR_AGENT);
    s_gmScene.cursorType = type;
}

bool GmViewFrustumIsValid(const Coord3f points[8]) {
    Coord3f lo = points[0], hi = points[0];
    for (uint32_t i = 1; i < 8; ++i) {
        lo = {std::min(lo.x, points[i].x), std::min(lo.y, points[i].y),
              std::min(lo.z, points[i].z)};
        hi = {std::max(hi.x, points[i].x), std::max(hi.y, points[i].y),
              std::max(hi.z, points[i].z)};
    }
    // The bound itself still passes: a corner at exactly 1000000 on an axis is valid.
    return !(lo.x < -GM_VIEW_FRUSTUM_BOUND || lo.y < -GM_VIEW_FRUSTUM_BOUND ||
             lo.z < -GM_VIEW_FRUSTUM_BOUND || hi.x > GM_VIEW_FRUSTUM_BOUND ||
             hi.y > GM_VIEW_FRUSTUM_BOUND || hi.z > GM_VIEW_FRUSTUM_BOUND);
}

void GmViewSetProjection(FrameId view, const Coord3f& position, const Coord3f& target, float fov) {
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, position, target, GM_SCENE_UP);
    ASSERT_MSG(fov != 0.0f, "fov != 0.0f");
    const bool old = CinematicCliIsRunning() || ParamGetFlag(PARAM_FLAG_OLDFOV);
    FrameSetPerspective(view, fov, GM_VIEW_FAR,
                        old ? GM_SCENE_PERSPECTIVE_OLD : GM_SCENE_PERSPECTIVE);
    Coord3f points[8];
    // Bit 1 of the index picks x, bit 0 picks y and the top bit the depth: i = 5 gives x -1, y 1,
    // depth 1, a far corner. Both transforms have to be set by now, as the corners are projected
    // back through them.
    for (uint32_t i = 0; i < 8; ++i)
        GrTransformScreenToWorld(&points[i], i & 2 ? 1.0f : -1.0f, i & 1 ? 1.0f : -1.0f, i >> 2);
    if (GmViewFrustumIsValid(points))
        return;
    LogMsg(LOG_ERROR, "Invalid frustum:");
    LogMsg(LOG_ERROR, "Fov = %f", double(fov));
    LogMsg(LOG_ERROR, "Position = %f, %f, %f", double(position.x), double(position.y),
           double(position.z));
    LogMsg(LOG_ERROR, "Target = %f, %f, %f", double(target.x), double(target.y),
           double(target.z));
    LogMsg(LOG_ERROR, "Fov = %f", double(fov));
    for (uint32_t i = 0; i < 8; ++i)
        LogMsg(LOG_ERROR, "Point %u: %f, %f, %f", i, double(points[i].x), double(points[i].y),
               double(points[i].z));
    // Drops just the view transform; the perspective set above stays.
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
}

void GmViewRenderWorld(FrameId view, float elapsed) {
    Coord3f position, target;
    GmViewGetCamera(&position, &target);
    if (s_gmScene.testCamera) {
        position = s_gmScene.testPosition;
        target = s_gmScene.testTarget;
    }
    // Entering a stage returns the one before it, which every way out of this function has to
    // enter again.
    const uint32_t stage = ProfStageEnter(PROF_STAGE_AGENT_VIEWS);
    ModelTick(elapsed);
    // The view can stand before its map has loaded: nothing of the world to draw yet.
    if (!MapIsCreated()) {
        ProfStageEnter(stage);
        return;
    }
    Coord3f direction = {0, 0, 0};
    MapUpdate(elapsed, position, target, GM_SCENE_UP, &direction);
    ModelViewSet(position.x, position.y, position.z, direction.x, direction.y, direction.z);
    // Empties the lists of the last turn before anything is added.
    s_gmScene.models.SetCount(0);
    s_gmScene.overlay.SetCount(0);

    // Agents are gathered under light zone 1; zone 0 is selected again before the pick and the map
    // draw.
    MapSelectLightZone(1);
    uint32_t first = 0, count = 0;
    AvRender(elapsed, &s_gmScene.models, &first, &count);
    // The pointer is taken after the agents are added, because a growing list may move its
    // storage.
    if (count)
        GrModelResetLightZone(count, s_gmScene.models.Ptr() + first);
    MapSelectLightZone(0);

    GmViewPickAndCursor(view);
    ProfStageEnter(stage);

    // The push and pop bring back the main camera's model view for the map draw, whatever the
    // reflection sets.
    ModelViewPush();
    if (GmViewGetFlags() & GM_VIEW_FLAG_REFLECT_AGENTS)
        MapRenderReflection(elapsed, s_gmScene.models.Count(), s_gmScene.models.Ptr());
    else
        MapRenderReflection(elapsed, 0, nullptr);
    ModelViewPop();

    // The map draw reports here whether it wants post-processing, and the view's flag carries the
    // answer to GmViewDrawPost.
    bool post = false;
    MapRender(elapsed, &s_gmScene.models, &s_gmScene.overlay, &post, GmViewGetPostState());
    GmViewSetFlags(GM_VIEW_FLAG_POST, post ? GM_VIEW_FLAG_POST : 0u);
    ProfStageEnter(PROF_STAGE_WORLD_DRAW);
    if (GrDeviceExists())
        GrDeviceFlush(nullptr);
    ProfStageEnter(stage);
}

void GmViewDrawPost() {
    const uint32_t flags = GmViewGetFlags();
    if (flags & GM_VIEW_FLAG_OPENING_LAYOUT)
        return;
    // An open world map skips the pass, but one with a bit in its hide mask does not.
    if ((flags & GM_VIEW_FLAG_WORLD_MAP) && !GmViewGetHideMask(GM_VIEW_CHILD_WORLD_MAP))
        return;
    const uint32_t stage = ProfStageEnter(PROF_STAGE_WORLD_DRAW);
    PostProcRender(&s_gmScene.models, s_gmScene.overlay, (flags & GM_VIEW_FLAG_POST) != 0,
                   *GmViewGetPostState());
    ProfStageEnter(stage);
}

void GmViewSceneTestSetPick(GmViewScenePickProc proc) {
    s_gmScene.testPick = proc;
}

uint32_t GmViewSceneTestGetCursor(uint32_t* changes) {
    if (changes)
        *changes = s_gmScene.cursorChanges;
    return s_gmScene.cursorFile;
}

void GmViewSceneTestSetCamera(const Coord3f* position, const Coord3f* target) {
    // Both points are needed; with either one null the view's own camera is back.
    s_gmScene.testCamera = position && target;
    if (s_gmScene.testCamera) {
        s_gmScene.testPosition = *position;
        s_gmScene.testTarget = *target;
    }
}

void GmViewSceneTestReset() {
    s_gmScene.pickCounter = s_gmScene.cursorType = 0;
    s_gmScene.cursorFile = s_gmScene.cursorChanges = 0;
    s_gmScene.testPick = nullptr;
    s_gmScene.testCamera = false;
}
