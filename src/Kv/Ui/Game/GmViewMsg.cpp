#include "Kv/Ui/Game/GmViewMsg.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDev.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmWalk.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrPost.h"

namespace {

constexpr uint32_t GM_MSG_BUBBLES = 0x10000017; // dropped while a cut-scene runs

using GmMsgProc = void (*)(FrameId view, uint32_t msg, const void* param, void* result);
struct GmMsgRow {
    uint32_t msg;
    bool payload; // the data word points at a record
    GmMsgProc proc;
};

uint32_t IGmMsgWord(const void* param, uint32_t index) {
    uint32_t word;
    MemCopy(&word, static_cast<const uint32_t*>(param) + index, sizeof(word));
    return word;
}

float IGmMsgFloat(const void* param, uint32_t index) {
    float value;
    MemCopy(&value, static_cast<const uint32_t*>(param) + index, sizeof(value));
    return value;
}

uint32_t IGmMsgValue(const void* param) {
    return uint32_t(reinterpret_cast<uintptr_t>(param));
}

// An agent id from the server that no agent can have.
bool IGmMsgBadAgent(uint32_t msg, AgentId agent) {
    if (agent < GM_VIEW_RANGE_IDS)
        return false;
    LogMsg(LOG_ERROR, "GmView: UI message 0x%x names agent %u past the range", msg, agent);
    return true;
}

void IGmMsgSound(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    UiSoundPlay(path, true);
}

void IGmMsgDestroyText(FrameId view, uint32_t msg, const void* param, void*) {
    const int32_t family = msg == GM_VIEW_MSG_BUBBLE_REMOVE  ? GM_VIEW_CHILD_MONOLOGUE
                           : msg == GM_VIEW_MSG_PLATE_REMOVE ? GM_VIEW_CHILD_NAME_PLATE
                                                             : GM_VIEW_CHILD_FLOATING_TEXT;
    GmViewDestroyRanged(view, family, IGmMsgValue(param));
}

// The agent views send these two as a record {agent}.
void IGmMsgAgentRemoved(FrameId, uint32_t msg, const void* param, void*) {
    const AgentId agent = IGmMsgWord(param, 0);
    if (!IGmMsgBadAgent(msg, agent))
        GmCamOnAgentRemoved(agent);
}

void IGmMsgFocus(FrameId, uint32_t msg, const void* param, void*) {
    const AgentId agent = IGmMsgWord(param, 0);
    if (!IGmMsgBadAgent(msg, agent))
        GmCamSetTargetAgent(agent);
}

void IGmMsgPostPreset(FrameId, uint32_t msg, const void* param, void*) {
    const uint32_t preset = IGmMsgWord(param, 0);
    if (preset >= GM_VIEW_POST_PRESETS) {
        LogMsg(LOG_ERROR, "GmView: UI message 0x%x names preset %u", msg, preset);
        return;
    }
    GmViewApplyPostPreset(preset, IGmMsgFloat(param, 1));
}

void IGmMsgAnchorRemove(FrameId, uint32_t, const void* param, void*) {
    GmCamRemoveAnchor(IGmMsgValue(param));
}

void IGmMsgMarker(FrameId, uint32_t, const void* param, void*) {
    GmCamSetTargetMarker(IGmMsgValue(param));
}

void IGmMsgShake(FrameId, uint32_t msg, const void* param, void*) {
    if (msg == GM_VIEW_MSG_CAM_SHAKE)
        GmCamShake(IGmMsgFloat(param, 0), IGmMsgFloat(param, 1));
    else
        GmCamShakeSmooth(IGmMsgFloat(param, 0), IGmMsgFloat(param, 1), IGmMsgFloat(param, 2));
}

// The HUD makes way for the cut-scene and the bubbles wait for its end.
void IGmMsgCutScene(FrameId view, uint32_t msg, const void*, void*) {
    const bool begins = msg == GM_VIEW_MSG_CUTSCENE_BEGIN;
    if (begins) {
        if (GmViewGetFlags() & GM_VIEW_FLAG_OPENING_LAYOUT) {
            GmViewSetFlags(GM_VIEW_FLAG_OPENING_LAYOUT, 0);
            FrameInvalidateLayout(view, 1);
        }
        FrameUnsubscribe(view, GM_MSG_BUBBLES);
        GmWalkStop();
    } else {
        FrameSubscribe(view, GM_MSG_BUBBLES);
    }
    GmCamSetMode(GM_CAM_MODE_CINEMATIC, begins ? 1 : 0);
    GmViewShowHud(view, GM_VIEW_SHOW_CUTSCENE, !begins);
    if (!begins && (GmViewGetFlags() & GM_VIEW_FLAG_CAPTION_CUTSCENE)) {
        GmViewSetFlags(GM_VIEW_FLAG_CAPTION_CUTSCENE, 0);
        if (!(GmViewGetFlags() & GM_VIEW_FLAG_CAPTION_WAIT))
            GmLabelCreateMapName(view);
    }
}

// The controlled character's own views turn the camera to its face.
void IGmMsgFaceAgent(FrameId, uint32_t msg, const void*, void*) {
    const bool on = msg == GM_VIEW_MSG_FACE_AGENT_ON;
    GmCamSetMode(GM_CAM_MODE_FACE_AGENT, on ? 1 : 0);
    if (!on)
        GmWalkStop();
    if (MissionCliIsObserver())
        return;
    if (on) {
        PostProcFadeIn(4.0f);
        PostProcSetTint(0.0f, 0x000000, 0.4f);
        IGmMsgSound(GM_VIEW_SOUND_FACE_ON);
    } else {
        PostProcFadeOut(1.0f);
        IGmMsgSound(GM_VIEW_SOUND_FACE_OFF);
    }
}

// A selection from the HUD or a world click: the manual target, the server's focus, the
// camera's select timer and the default action.
void IGmMsgSelect(FrameId, uint32_t msg, const void* param, void*) {
    const uint32_t flags = IGmMsgWord(param, 0);
    AgentId agent = IGmMsgWord(param, 1);
    uint32_t player = 0;
    if (msg == GM_VIEW_MSG_SELECT_PLAYER) {
        player = agent;
        agent = CharCliPlayerGetAgent(player);
    }
    if (IGmMsgBadAgent(msg, agent))
        return;
    if (agent && AvValidate(agent)) {
        AvSetTarget(agent);
        if (!player)
            player = AvGetPlayerId(agent);
    }
    if (!(GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS)) {
        if (player && GmPlayerCanFocusView(player))
            CharCliSendFocusPlayer(player);
        else if (agent && GmAgentCanFocusView(agent))
            CharCliSendFocusAgent(agent);
    }
    if (flags & GM_VIEW_SELECT_TOUCH)
        GmCamTouchSelect();
    if (!(flags & GM_VIEW_SELECT_NO_INTERACT))
        GmViewInteract(agent, false, flags);
}

void IGmMsgSuppressQuery(FrameId, uint32_t, const void*, void* result) {
    ASSERT_MSG(result, "suppressingActions");
    if (result)
        *static_cast<uint32_t*>(result) = GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS;
}

// A UI element holds the hover agent while it names one.
void IGmMsgUiHover(FrameId, uint32_t msg, const void* param, void*) {
    const AgentId agent = IGmMsgValue(param);
    if (!agent) {
        GmViewSetFlags(GM_VIEW_FLAG_UI_HOVER, 0);
        return;
    }
    if (IGmMsgBadAgent(msg, agent) || !AvValidate(agent))
        return;
    GmViewSetFlags(GM_VIEW_FLAG_UI_HOVER, GM_VIEW_FLAG_UI_HOVER);
    AvSelectSetHighlight(agent);
}

void IGmMsgExamine(FrameId, uint32_t msg, const void*, void*) {
    if (msg == GM_VIEW_MSG_EXAMINE_TOGGLE)
        GmViewExamineToggle();
    else if (msg == GM_VIEW_MSG_EXAMINE || (GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE))
        GmViewExamineTarget();
}

constexpr GmMsgRow s_gmMsgRows[] = {
    {GM_VIEW_MSG_TARGET_CHANGED, false, IGmMsgExamine},
    {GM_VIEW_MSG_EXAMINE, false, IGmMsgExamine},
    {GM_VIEW_MSG_EXAMINE_TOGGLE, false, IGmMsgExamine},
    {GM_VIEW_MSG_AGENT_REMOVED, true, IGmMsgAgentRemoved},
    {GM_VIEW_MSG_TEXT_REMOVE, false, IGmMsgDestroyText},
    {GM_VIEW_MSG_NUMBER_REMOVE, false, IGmMsgDestroyText},
    {GM_VIEW_MSG_MODEL_TEXT_REMOVE, false, IGmMsgDestroyText},
    {GM_VIEW_MSG_BUBBLE_REMOVE, false, IGmMsgDestroyText},
    {GM_VIEW_MSG_PLATE_REMOVE, false, IGmMsgDestroyText},
    {GM_VIEW_MSG_FOCUS, true, IGmMsgFocus},
    {GM_VIEW_MSG_POST_PRESET, true, IGmMsgPostPreset},
    {GM_VIEW_MSG_ANCHOR_REMOVE, false, IGmMsgAnchorRemove},
    {GM_VIEW_MSG_CAM_MARKER, false, IGmMsgMarker},
    {GM_VIEW_MSG_CAM_SHAKE, true, IGmMsgShake},
    {GM_VIEW_MSG_CAM_SHAKE_SMOOTH, true, IGmMsgShake},
    {GM_VIEW_MSG_CUTSCENE_BEGIN, false, IGmMsgCutScene},
    {GM_VIEW_MSG_CUTSCENE_END, false, IGmMsgCutScene},
    {GM_VIEW_MSG_FACE_AGENT_ON, false, IGmMsgFaceAgent},
    {GM_VIEW_MSG_FACE_AGENT_OFF, false, IGmMsgFaceAgent},
    {GM_VIEW_MSG_SELECT, true, IGmMsgSelect},
    {GM_VIEW_MSG_SELECT_PLAYER, true, IGmMsgSelect},
    {GM_VIEW_MSG_SUPPRESS_QUERY, false, IGmMsgSuppressQuery},
    {GM_VIEW_MSG_UI_HOVER, false, IGmMsgUiHover},
};

} // namespace

void GmViewMsgSubscribe(FrameId view) {
    for (const GmMsgRow& row : s_gmMsgRows)
        FrameSubscribe(view, row.msg);
}

bool GmViewOnUiMessage(FrameId view, uint32_t msg, const void* param, void* result) {
    for (const GmMsgRow& row : s_gmMsgRows) {
        if (row.msg != msg)
            continue;
        if (row.payload && !param)
            LogMsg(LOG_ERROR, "GmView: UI message 0x%x without its data", msg);
        else
            row.proc(view, msg, param, result);
        return true;
    }
    return false;
}
