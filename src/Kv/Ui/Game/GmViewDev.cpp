/*
 * Carries out the game master keys that reach past the view itself, and the two examine requests.
 * GmViewOnDevKeyMore maps one key to one action and tells its caller whether the key was taken;
 * the longer actions, stepping through spawn points and naming the prop under the pointer, have
 * helpers of their own. Results go to the debug log, the chat or the server. The state kept here
 * is the index of the last spawn point, while the examine switch lives in the view's flag word.
 */
#include "Kv/Ui/Game/GmViewDev.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Ui/Game/GmWalk.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

#include <cmath>

namespace {

constexpr uint32_t GM_DEV_CHANNEL_NOTICE = 10;
constexpr uint32_t GM_DEV_TEXT_LITERAL = 8;

// Wraps the plain string as the literal parameter of an encoded text line, because the chat call
// is handed encoded words and not characters.
void IGmDevNotice(const char16_t* text) {
    TextWordArray line;
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text), TEXT_PARAM_END};
    TextAppendIdParams(&line, GM_DEV_TEXT_LITERAL, params);
    CommCliShowText(GM_DEV_CHANNEL_NOTICE, line.Ptr());
}

constexpr uint32_t GM_DEV_POINT_KIND = 1; // the map's spawn points
constexpr float GM_DEV_PROP_REACH = 25000.0f;
constexpr uint32_t GM_DEV_HOTKEY_FLAGS = 0x29, GM_DEV_HOLD_FLAGS = 5;

// The map point last visited with Page Up / Page Down, kept for the program's life.
uint32_t s_gmDevPoint = 0;

// Steps through the map's spawn points, wrapping at both ends.
void IGmDevPointStep(bool forward) {
    const uint32_t count = MapGetMissionStartCount(GM_DEV_POINT_KIND);
    if (!count)
        return;
    // The index outlives the map, so it may lie past the end of a smaller map's list. With 5
    // points, forward goes from 4 to 0 and back from 0 to 4; a kept 9 becomes 0 going forward and
    // 4 going back.
    if (forward)
        s_gmDevPoint = s_gmDevPoint + 1 >= count ? 0 : s_gmDevPoint + 1;
    else
        s_gmDevPoint = s_gmDevPoint == 0 || s_gmDevPoint > count ? count - 1 : s_gmDevPoint - 1;
    // The game master's position request, not a walk.
    if (const MapMissionStart* point = MapGetMissionStart(GM_DEV_POINT_KIND, s_gmDevPoint)) {
        const float at[2] = {point->x, point->y};
        CharCliSendMapPoint(at);
    }
}

// Which prop the ray under the pointer meets first, before the ground.
void IGmDevPropReport() {
    if (!MapIsCreated()) {
        LogMsg(LOG_DEBUG, "No prop intersection found");
        return;
    }
    const Coord2f pointer = GmViewGetPointer();
    Coord3f nearPoint, farPoint;
    // The pointer is unprojected at depth 0 and depth 1, and the ray runs from the first point
    // towards the second.
    GrTransformScreenToWorld(&nearPoint, pointer.x, pointer.y, 0);
    GrTransformScreenToWorld(&farPoint, pointer.x, pointer.y, 1);
    Coord3f direction = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y,
                         farPoint.z - nearPoint.z};
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    uint32_t prop = 0;
    float reach = GM_DEV_PROP_REACH;
    // The ground shortens the reach once the terrain is there (it streams in after the
    // map is created).
    TrnVertexRect terrain;
    // The direction is scaled to length 1 so that reach is a distance in world units. A zero
    // length cannot be divided by and is reported below as no hit.
    if (length > 0) {
        direction = {direction.x / length, direction.y / length, direction.z / length};
        if (MapGetTerrainBasics(&terrain))
            MapQueryIntersection(nearPoint, direction, &reach);
    }
    // Written as a negated comparison so that a NaN length also ends here and the prop query is
    // not made with it.
    if (!(length > 0) || !MapQueryPropAt(nearPoint, direction, &reach, &prop)) {
        LogMsg(LOG_DEBUG, "No prop intersection found");
        return;
    }
    const char16_t* name = MapGetPropName(prop);
    uint8_t stream = 0;
    // A name that encodes an archive file is logged as its id; an id of 0, which a prop without a
    // name also gets, falls through to the text form.
    if (const uint32_t fileId = name ? ExtractArchiveFileId(name, &stream) : 0) {
        LogMsg(LOG_DEBUG, "Intersection with prop file 0x%x found", fileId);
        return;
    }
    char utf8[256];
    StrToUtf8(utf8, name ? name : u"", sizeof(utf8));
    LogMsg(LOG_DEBUG, "Intersection with prop file \"%s\" found", utf8);
}

} // namespace

void GmViewRegisterHotkeysAgain(FrameId view) {
    FrameRemoveHotkeys(view);
    GmViewRegisterHotkeys(view);
    // A held quick toggle keeps its key taken with any modifiers until its release.
    if (MissionCliIsGameMaster() && GmViewGetDevState().conciseHeld) {
        // Registering anew has just put the key back in its ordinary form, so the swap to the hold
        // form has to come after it.
        FrameRemoveHotkey(view, GM_VIEW_KEY_DEV_CONCISE, GM_DEV_HOTKEY_FLAGS);
        FrameAddHotkey(view, GM_VIEW_KEY_DEV_CONCISE, GM_DEV_HOLD_FLAGS);
    }
}

uint32_t GmViewDevGetMapPoint() {
    return s_gmDevPoint;
}

void GmViewDevTestSetMapPoint(uint32_t index) {
    s_gmDevPoint = index;
}

bool GmViewOnDevKeyMore(FrameId view, uint32_t key) {
    switch (key) {
    case GM_VIEW_KEY_DEV_CELLS:
        MapDevToggleCellDebug();
        return true;
    case GM_VIEW_KEY_DEV_PROPS:
        MapPropCycleVisMode();
        return true;
    case GM_VIEW_KEY_DEV_LOG:
        AvLogSaved();
        return true;
    case GM_VIEW_KEY_DEV_POINT_BACK:
    case GM_VIEW_KEY_DEV_POINT_NEXT:
        IGmDevPointStep(key == GM_VIEW_KEY_DEV_POINT_NEXT);
        return true;
    case GM_VIEW_KEY_DEV_GO_POINTER:
        GmWalkGmTeleportToCursor(GmViewGetPointer());
        return true;
    case GM_VIEW_KEY_DEV_FLY:
        // The mode changes before the keys are registered, so that the registration sees the new
        // camera state.
        GmCamSetMode(GM_CAM_MODE_FLY, GmCamGetMode(GM_CAM_MODE_FLY) ? 0 : 1);
        GmViewRegisterHotkeysAgain(view);
        return true;
    case GM_VIEW_KEY_DEV_PROP_HIT:
        IGmDevPropReport();
        return true;
    case GM_VIEW_KEY_DEV_HIGHLIGHT:
        MapTogglePathDebug(GM_VIEW_PATH_HIGHLIGHT);
        return true;
    case GM_VIEW_KEY_DEV_MODELS:
        ModelDevToggle();
        return true;
    case GM_VIEW_KEY_DEV_MAP:
        MapDevAction();
        return true;
    case GM_VIEW_KEY_DEV_OVERLAY:
        MapDevOverlay();
        return true;
    case GM_VIEW_KEY_DEV_AGENTS:
        AgentDevReset();
        return true;
    case GM_VIEW_KEY_DEV_MAP_PREF:
        // Any value other than 1 turns into 1, so the first press always leaves a known state.
        MapSetPref(MAP_PREF_DEBUG_VIS, MapGetPref(MAP_PREF_DEBUG_VIS) == 1 ? 0 : 1);
        MapDevReport();
        return true;
    default:
        return false;
    }
}

void GmViewExamineTarget() {
    if (!MissionCliIsGameMaster())
        return;
    const AgentId target = AvGetTarget();
    if (!target)
        return;
    char16_t command[GM_VIEW_EXAMINE_CHARS];
    StrPrintf(command, GM_VIEW_EXAMINE_CHARS, u"/.examine %u", target);
    CommCliSendText(command, target);
}

void GmViewExamineToggle() {
    if (!MissionCliIsGameMaster())
        return;
    // The new state is worked out from the flag word first, then only the examine bit is written;
    // the other view flags keep their values.
    const bool on = !(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    GmViewSetFlags(GM_VIEW_FLAG_EXAMINE, on ? GM_VIEW_FLAG_EXAMINE : 0u);
    IGmDevNotice(on ? u"Examine mode enabled." : u"Examine mode disabled.");
}
