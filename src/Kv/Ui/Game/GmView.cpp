#include "Kv/Ui/Game/GmView.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliProgress.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Dialog/DlgDevSound.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/Person/PersonContext.h"

#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCamera.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t GM_VIEW_CINEMATIC_ENDED = 1; // CinematicCliUpdate's out flag
constexpr uint32_t GM_VIEW_DEV_HOTKEY_FLAGS = 0x29;
// While the quick toggle is held its key is taken with any modifiers, so that its release
// is seen whatever is then held.
constexpr uint32_t GM_VIEW_DEV_HOLD_FLAGS = 5;
constexpr uint32_t GM_VIEW_DEV_MODIFIERS = 6; // Ctrl+Shift, no Alt
constexpr uint32_t GM_VIEW_PREF_CONCISE = 50; // flag preference: concise skill descriptions
constexpr uint32_t GM_VIEW_CHANNEL_MONITOR = 5;
constexpr uint32_t GM_VIEW_TEXT_UNKNOWN = 3;
constexpr uint32_t GM_VIEW_TEXT_LITERAL = 8;

// The developer keys in the order they are registered.
constexpr uint32_t s_gmViewDevKeys[] = {
    GM_VIEW_KEY_DEV_LOG,        GM_VIEW_KEY_DEV_CONCISE,    GM_VIEW_KEY_DEV_NONE,
    GM_VIEW_KEY_DEV_FLY,        GM_VIEW_KEY_DEV_MAP,        GM_VIEW_KEY_DEV_MONITOR,
    GM_VIEW_KEY_DEV_OVERLAY,    GM_VIEW_KEY_DEV_HIGHLIGHT,  GM_VIEW_KEY_DEV_COMMAND,
    GM_VIEW_KEY_DEV_AGENTS,     GM_VIEW_KEY_DEV_GO_POINTER, GM_VIEW_KEY_DEV_MAP_PREF,
    GM_VIEW_KEY_DEV_HOTKEY,     GM_VIEW_KEY_DEV_CELLS,      GM_VIEW_KEY_DEV_DETAIL,
    GM_VIEW_KEY_DEV_MODELS,     GM_VIEW_KEY_DEV_SOUND,      GM_VIEW_KEY_DEV_TEXT,
    GM_VIEW_KEY_DEV_POST,       GM_VIEW_KEY_DEV_PROPS,      GM_VIEW_KEY_DEV_CLOTH,
    GM_VIEW_KEY_DEV_WRITE,      GM_VIEW_KEY_DEV_PROP_HIT,   GM_VIEW_KEY_DEV_POINT_BACK,
    GM_VIEW_KEY_DEV_POINT_NEXT,
};
static_assert(sizeof(s_gmViewDevKeys) / sizeof(s_gmViewDevKeys[0]) == 25, "25 developer keys");

// The skill-activity monitor's messages {agent, skill} and what each line says.
constexpr uint32_t GM_VIEW_MONITOR_FIRST = 0x10000023;
constexpr const char16_t* s_gmViewMonitorWords[] = {
    u" canceled ", u" executed ", u" used ", u" was interrupted while using ", u" is warming up "};
constexpr uint32_t GM_VIEW_MONITOR_COUNT =
    sizeof(s_gmViewMonitorWords) / sizeof(s_gmViewMonitorWords[0]);

// A post-processing preset: motion blur, distortion and tint at strength 1.
struct GmViewPostPreset {
    float blurA, blurB, amplitude, frequency, speed, tint;
    uint32_t colour;
};
constexpr GmViewPostPreset s_gmViewPostPresets[GM_VIEW_POST_PRESETS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0x005CFF},
    {0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f, 0xFFFFFF},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 0x439500},
    {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 0x7878FC},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 0x1CF0F8},
    {0.9f, 1.04f, 0.04f, 0.7576f, 1.0f, 0.0f, 0xFFFFFF},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 0x125FED},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 0x439500},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, 0x7878FC},
};

// The developer switches live as long as the program, so a second game view goes on
// from them (at start: full detail off, cloth on, no preset); the view's own bits end with
// it (one game view at a time).
constexpr GmViewDevState GM_VIEW_DEV_START = {0, 1, -1, false, false};
GmViewDevState s_gmViewDev = GM_VIEW_DEV_START;

// An open developer dialog closes; a closed one opens.
bool IGmViewToggleChild(FrameId view, int32_t code) {
    FrameId child = FrameGetChild(view, code);
    if (child && !FrameIsDestroying(child)) {
        FrameDestroy(child);
        return false;
    }
    return true;
}

// Holding the key shows the other description mode until it is released.
void IGmViewConciseHold(FrameId view, bool hold) {
    LogMsg(LOG_DEBUG, hold ? "Engaging quick-toggle of concise skill descriptions."
                           : "Disengaging quick-toggle of concise skill descriptions.");
    PrefSetFlag(GM_VIEW_PREF_CONCISE, PrefGetFlag(GM_VIEW_PREF_CONCISE) ? 0 : 1);
    s_gmViewDev.conciseHeld = hold;
    FrameRemoveHotkey(view, GM_VIEW_KEY_DEV_CONCISE,
                      hold ? GM_VIEW_DEV_HOTKEY_FLAGS : GM_VIEW_DEV_HOLD_FLAGS);
    FrameAddHotkey(view, GM_VIEW_KEY_DEV_CONCISE,
                   hold ? GM_VIEW_DEV_HOLD_FLAGS : GM_VIEW_DEV_HOTKEY_FLAGS);
}

void IGmViewMonitor(FrameId view, bool on) {
    for (uint32_t i = 0; i < GM_VIEW_MONITOR_COUNT; ++i) {
        if (on)
            FrameSubscribe(view, GM_VIEW_MONITOR_FIRST + i);
        else
            FrameUnsubscribe(view, GM_VIEW_MONITOR_FIRST + i);
    }
    s_gmViewDev.monitor = on;
}

void IGmViewPostPresetNext() {
    if (++s_gmViewDev.postPreset >= int32_t(GM_VIEW_POST_PRESETS)) {
        s_gmViewDev.postPreset = -1;
        PostProcFadeOut(1.0f);
        return;
    }
    const GmViewPostPreset& p = s_gmViewPostPresets[s_gmViewDev.postPreset];
    PostProcSetMotionBlur(p.blurA, p.blurB);
    PostProcSetTint(p.tint, p.colour, 1.0f);
    PostProcSetDistortion(p.amplitude, p.frequency, p.speed);
    PostProcFadeIn(1.0f);
}

// The camera steps each frame. While no controller of its makes the view, the view is
// the running cut-scene's camera, else the map's.
void IGmViewUpdate(float seconds) {
    Coord3f eye, look;
    float fov = 0;
    GmCamUpdate(seconds, &eye, &look, &fov);
    if (GmCamHasController())
        return;
    if (CinematicCliIsRunning()) {
        uint32_t flags = 0;
        CinematicCliUpdate(seconds, &eye, &look, &fov, &flags);
        if (!(flags & GM_VIEW_CINEMATIC_ENDED))
            GmCamSnapView(eye, look, fov);
    } else if (MapIsCreated()) {
        MapGetCamera(&eye, &look);
        GmCamSnapView(eye, look, GmCamGetDefaultFov());
    }
}

} // namespace

// One monitor line into the chat: who, what happened, which skill.
void GmViewSkillActivityLine(uint32_t msg, const uint32_t* words) {
    ASSERT_MSG(msg - GM_VIEW_MONITOR_FIRST < GM_VIEW_MONITOR_COUNT, "msg");
    const AgentId agent = words[0];
    const uint32_t skill = words[1];
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "GmViewSkillActivityLine (%u, %u): skill past the table", agent, skill);
        return;
    }
    TextWordArray line;
    if (AgentIsValid(agent))
        TextAppendCoded(&line, CharCliAgentGetName(agent));
    else
        TextAppendId(&line, GM_VIEW_TEXT_UNKNOWN);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST,
                                              s_gmViewMonitorWords[msg - GM_VIEW_MONITOR_FIRST]),
                                TEXT_PARAM_END};
    TextAppendIdParams(&line, GM_VIEW_TEXT_LITERAL, params);
    TextAppendId(&line, ConstSkillGetData(skill)->name);
    const CommCliChatMsg chat = {GM_VIEW_CHANNEL_MONITOR, line.Ptr()};
    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &chat, nullptr);
}

void GmViewRegisterDevHotkeys(FrameId view) {
    ASSERT_MSG(MissionCliIsGameMaster(), "MissionCliIsGameMaster()");
    for (uint32_t key : s_gmViewDevKeys)
        FrameAddHotkey(view, key, GM_VIEW_DEV_HOTKEY_FLAGS);
}

const GmViewDevState& GmViewGetDevState() {
    return s_gmViewDev;
}

void GmViewTestResetDevState() {
    s_gmViewDev = GM_VIEW_DEV_START;
}

bool GmViewOnDevKey(FrameId view, uint32_t key, uint32_t modifiers) {
    ASSERT_MSG(MissionCliIsGameMaster(), "MissionCliIsGameMaster()");
    if (modifiers != GM_VIEW_DEV_MODIFIERS)
        return false;
    switch (key) {
    case GM_VIEW_KEY_DEV_DETAIL:
        s_gmViewDev.fullDetail ^= 1;
        ModelForceFullDetail(s_gmViewDev.fullDetail != 0);
        ModelDisableImpostors(s_gmViewDev.fullDetail != 0);
        return true;
    case GM_VIEW_KEY_DEV_POST:
        IGmViewPostPresetNext();
        return true;
    case GM_VIEW_KEY_DEV_CLOTH:
        s_gmViewDev.cloth ^= 1;
        GrClothSetGlobalMode(int(s_gmViewDev.cloth));
        return true;
    case GM_VIEW_KEY_DEV_WRITE:
        CommCliSendText(u"/.write", 0);
        return true;
    case GM_VIEW_KEY_DEV_HOTKEY:
        CommCliSendText(u"/.hotkey 1 4", 0);
        return true;
    case GM_VIEW_KEY_DEV_CONCISE:
        if (!s_gmViewDev.conciseHeld)
            IGmViewConciseHold(view, true);
        return true;
    case GM_VIEW_KEY_DEV_MONITOR:
        IGmViewMonitor(view, !s_gmViewDev.monitor);
        return true;
    case GM_VIEW_KEY_DEV_MAP_PREF:
        MapSetPref(MAP_PREF_DEBUG_VIS, MapGetPref(MAP_PREF_DEBUG_VIS) == 1 ? 0 : 1);
        return true;
    case GM_VIEW_KEY_DEV_NONE:
        return true;
    case GM_VIEW_KEY_DEV_SOUND:
        if (IGmViewToggleChild(view, GM_VIEW_CHILD_DEV_SOUND)) {
            FrameId dialog = FrameCreate(view, 0x20, GM_VIEW_CHILD_DEV_SOUND, DlgDevSoundFrameProc,
                                         nullptr, nullptr);
            FrameAddClass(dialog, UiCtlDlgProc, GM_VIEW_DEV_SOUND_DLG_FLAGS);
        }
        return true;
    case GM_VIEW_KEY_DEV_TEXT:
        if (IGmViewToggleChild(view, GM_VIEW_CHILD_DEV_TEXT)) {
            FrameCreate(view, 0, GM_VIEW_CHILD_DEV_TEXT, DlgDevTextFrameProc, nullptr, u"DevText");
            FrameApplyForm(view, u"GmView-Dialog");
        }
        return true;
    default:
        return false;
    }
}

int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The whisper partners and known names are kept while a game view is up.
        ChatEditActivate();
        s_gmViewDev.conciseHeld = s_gmViewDev.monitor = false;
        FrameSubscribe(hdr->frameId, UI_MSG_CAMERA_GET_VIEW);
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        if (MissionCliIsGameMaster())
            GmViewRegisterDevHotkeys(hdr->frameId);
        // The view is made anew on every map entry.
        if (MissionCliGetMission() < MISSIONS)
            HelpGuideAddMission(MissionCliGetMission(), MissionCliGetMap());
        break;
    case FRAME_MSG_DESTROY:
        ChatEditDeactivate();
        GmCamReset();
        s_gmViewDev.conciseHeld = s_gmViewDev.monitor = false;
        break;
    case FRAME_MSG_KEY_DOWN: {
        auto* key = static_cast<const FrameKeyMsg*>(param);
        if (MissionCliIsGameMaster() && GmViewOnDevKey(hdr->frameId, key->key, key->modifiers))
            return 1;
        break;
    }
    case FRAME_MSG_KEY_UP: {
        auto* key = static_cast<const FrameKeyMsg*>(param);
        if (key->key == GM_VIEW_KEY_DEV_CONCISE && MissionCliIsGameMaster() &&
            s_gmViewDev.conciseHeld) {
            IGmViewConciseHold(hdr->frameId, false);
            return 1;
        }
        break;
    }
    case FRAME_MSG_UPDATE: {
        const float elapsed = static_cast<const FrameUpdateMsg*>(param)->elapsed;
        MissionCliProgressTick(elapsed); // the bars move between the server's updates
        IGmViewUpdate(elapsed);
        PersonContextTick(elapsed);
        break;
    }
    case GM_VIEW_MONITOR_FIRST:
    case GM_VIEW_MONITOR_FIRST + 1:
    case GM_VIEW_MONITOR_FIRST + 2:
    case GM_VIEW_MONITOR_FIRST + 3:
    case GM_VIEW_MONITOR_FIRST + 4:
        if (s_gmViewDev.monitor)
            GmViewSkillActivityLine(hdr->msgId, static_cast<const uint32_t*>(param));
        return 1;
    case UI_MSG_CAMERA_GET_VIEW:
        // Unanswered until the camera has a view.
        if (GmCamHasView()) {
            auto* view = static_cast<const CinematicCameraView*>(param);
            GmCamGetView(view->position, view->lookAt, view->fov);
        }
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
