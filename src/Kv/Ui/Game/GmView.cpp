/*
 * Runs the frame that fills the game screen: it owns the HUD children, steps the camera, draws the
 * world and passes input and UI messages on. GmViewFrameProc is the way in; creation resets the
 * state, builds the HUD, applies saved placements and subscribes. Updates move walking, agents and
 * camera, and render-begin copies the camera into the state, from which later messages project. A
 * HUD child shows only while its hide byte, with one bit per reason, is zero. The view state and
 * the developer switches are file-wide, so one view may exist at a time.
 */
#include "Kv/Ui/Game/GmView.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Download/Download.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliConfig.h"
#include "Kv/Mission/Cli/MsCliProgress.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Param/Param.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/UiDownloadIndicator.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDistrict.h"
#include "Kv/Ui/Dialog/DlgDevSound.h"
#include "Kv/Ui/Game/AgentText/AtAvoid.h"
#include "Kv/Ui/Game/AgentText/AtParty.h"
#include "Kv/Ui/Game/CameraSwipeZone.h"
#include "Kv/Ui/Game/Chat/GmChatFrame.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Controls/GmCtlVirtualJoystick.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmAgentSelection.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"
#include "Kv/Ui/Game/Hud/GmBundle.h"
#include "Kv/Ui/Game/Hud/GmBlurb.h"
#include "Kv/Ui/Game/Hud/GmCinematic.h"
#include "Kv/Ui/Game/Match/GmMatch.h"
#include "Kv/Ui/Game/Hud/GmDmgMonitor.h"
#include "Kv/Ui/Game/Hud/GmLabel.h"
#include "Kv/Ui/Game/GmViewDev.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmViewInputItem.h"
#include "Kv/Ui/Game/GmViewMsg.h"
#include "Kv/Ui/Game/GmViewScene.h"
#include "Kv/Ui/Game/GmWalk.h"
#include "Kv/Ui/Game/GmWeaponBar.h"
#include "Kv/Ui/Game/Hud/GmLevelProgress.h"
#include "Kv/Ui/Game/Hud/GmMissionProgress.h"
#include "Kv/Ui/Game/Hud/GmMissionStatus.h"
#include "Kv/Ui/Game/Hud/GmPerf.h"
#include "Kv/Ui/Game/Person/PersonContext.h"
#include "Kv/Ui/Game/SkillBar/GmEffect.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"
#include "Kv/Ui/Game/SkillBar/GmSkMonitor.h"
#include "Kv/Ui/Game/SkillBar/GmSkWarmup.h"
#include "Kv/Ui/Options/DlgCustomize.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiFrameQueue.h"
#include "Kv/Ui/UiIcon.h"
#include "Kv/Ui/UiPlacementContainer.h"
#include "Kv/Ui/UiRoot.h"
#include "Net/GameLib/GmTerritory.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrDev.h"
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
// Registration walks this table, so a key missing from it gets no hot key. The count stops the
// build if an entry is added or lost by accident.
static_assert(sizeof(s_gmViewDevKeys) / sizeof(s_gmViewDevKeys[0]) == 25, "25 developer keys");

// The skill-activity monitor's messages {agent, skill} and what each line says.
constexpr uint32_t GM_VIEW_MONITOR_FIRST = 0x10000023;
// Indexed by the message number less GM_VIEW_MONITOR_FIRST, so the order must follow the message
// numbers. The blanks at the ends keep the words apart from the agent's and the skill's names.
constexpr const char16_t* s_gmViewMonitorWords[] = {
    u" canceled ", u" executed ", u" used ", u" was interrupted while using ", u" is warming up "};
// GmViewFrameProc lists the monitor messages as separate cases, which have to grow along with this
// table.
constexpr uint32_t GM_VIEW_MONITOR_COUNT =
    sizeof(s_gmViewMonitorWords) / sizeof(s_gmViewMonitorWords[0]);

// A post-processing preset: motion blur, distortion and tint at strength 1.
struct GmViewPostPreset {
    float blurA, blurB, amplitude, frequency, speed, tint;
    uint32_t colour;
};
// The developer key uses these rows at full strength, while GmViewApplyPostPreset scales them, so
// a changed row shows in both.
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
    // True means there is no dialog and the caller should create one. A child already being
    // destroyed counts as closed, so a quick second press opens a new dialog.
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
    // Press and release both flip the preference, so the release brings back the mode from before.
    // That works only if the calls alternate, which conciseHeld ensures for both callers.
    PrefSetFlag(GM_VIEW_PREF_CONCISE, PrefGetFlag(GM_VIEW_PREF_CONCISE) ? 0 : 1);
    s_gmViewDev.conciseHeld = hold;
    // A hot key is removed with the flags it was added with. Engaging trades 0x29 for 5 and
    // releasing trades 5 for 0x29, so conciseHeld and the registered flags must change together.
    FrameRemoveHotkey(view, GM_VIEW_KEY_DEV_CONCISE,
                      hold ? GM_VIEW_DEV_HOTKEY_FLAGS : GM_VIEW_DEV_HOLD_FLAGS);
    FrameAddHotkey(view, GM_VIEW_KEY_DEV_CONCISE,
                   hold ? GM_VIEW_DEV_HOLD_FLAGS : GM_VIEW_DEV_HOTKEY_FLAGS);
}

// Subscriptions and flag change together, and the frame procedure checks the flag once more before
// it writes a line.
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
    // Each press moves one preset on, starting from -1, which means none. The press after the last
    // preset returns to -1 and fades the effect out.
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
    // The camera is stepped even during a cut-scene, because only after the step is it known
    // whether a controller makes the view.
    GmCamUpdate(seconds, &eye, &look, &fov);
    if (GmCamHasController())
        return;
    if (CinematicCliIsRunning()) {
        uint32_t flags = 0;
        CinematicCliUpdate(seconds, &eye, &look, &fov, &flags);
        // On the step that ends the scene its camera is not taken; once the scene no longer runs,
        // the map's camera takes over.
        if (!(flags & GM_VIEW_CINEMATIC_ENDED))
            GmCamSnapView(eye, look, fov);
    } else if (MapIsCreated()) {
        MapGetCamera(&eye, &look);
        // The map supplies a position and a target but no field of view, so the camera's default
        // is used.
        GmCamSnapView(eye, look, GmCamGetDefaultFov());
    }
}

} // namespace

void GmViewApplyPostPreset(uint32_t preset, float strength) {
    ASSERT_MSG(preset < GM_VIEW_POST_PRESETS, "preset");
    // Without post-processing the call does nothing, so callers need not ask first.
    if (!PostProcIsInitialized())
        return;
    if (strength == 0.0f) {
        PostProcFadeOut(1.0f);
        return;
    }
    // Squaring makes low strengths weaker for every preset but the first: strength 0.5 stays 0.5
    // for preset 0 and becomes 0.25 for the others.
    const float t = preset == 0 ? strength : strength * strength;
    const GmViewPostPreset& p = s_gmViewPostPresets[preset];
    // The second blur value is a factor near 1, so only its distance from 1 is scaled. Preset 1 at
    // strength 0.5 gives 0.8 * 0.25 = 0.2 and 1 + 0.02 * 0.25 = 1.005.
    PostProcSetMotionBlur(p.blurA * t, 1.0f + (p.blurB - 1.0f) * t);
    PostProcSetTint(p.tint * t, p.colour, 1.0f);
    // Only the amplitude shrinks with the strength; frequency and speed stay, so a weak distortion
    // moves like a strong one.
    PostProcSetDistortion(p.amplitude * t, p.frequency, p.speed);
    PostProcFadeIn(1.0f);
}

// One monitor line into the chat: who, what happened, which skill.
void GmViewSkillActivityLine(uint32_t msg, const uint32_t* words) {
    // The subtraction is unsigned, so a message below the first wraps to a huge number and fails
    // this test too.
    ASSERT_MSG(msg - GM_VIEW_MONITOR_FIRST < GM_VIEW_MONITOR_COUNT, "msg");
    const AgentId agent = words[0];
    const uint32_t skill = words[1];
    // The skill number comes with the message and indexes the skill table further down, so one
    // past the table is logged and dropped.
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "GmViewSkillActivityLine (%u, %u): skill past the table", agent, skill);
        return;
    }
    TextWordArray line;
    // An agent that is not valid has no name to ask for, so the line begins with the stock unknown
    // text.
    if (AgentIsValid(agent))
        TextAppendCoded(&line, CharCliAgentGetName(agent));
    else
        TextAppendId(&line, GM_VIEW_TEXT_UNKNOWN);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST,
                                              s_gmViewMonitorWords[msg - GM_VIEW_MONITOR_FIRST]),
                                TEXT_PARAM_END};
    TextAppendIdParams(&line, GM_VIEW_TEXT_LITERAL, params);
    TextAppendId(&line, ConstSkillGetData(skill)->name);
    // The message borrows the array's buffer, which ends with this function. A receiver that keeps
    // the text has to copy it during the broadcast.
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
    // Only the record goes back to its start values; detail, cloth and post-processing in the
    // engine stay as the keys left them.
    s_gmViewDev = GM_VIEW_DEV_START;
}

// Returns true when the key was used up. The modifiers must be exactly Ctrl+Shift; with any other
// set the key is left to the caller.
bool GmViewOnDevKey(FrameId view, uint32_t key, uint32_t modifiers) {
    ASSERT_MSG(MissionCliIsGameMaster(), "MissionCliIsGameMaster()");
    if (modifiers != GM_VIEW_DEV_MODIFIERS)
        return false;
    switch (key) {
    case GM_VIEW_KEY_DEV_DETAIL:
        s_gmViewDev.fullDetail ^= 1;
        // Full detail and impostors are switched from the same bit, so the two cannot drift apart.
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
        // Further presses while the key is held must do nothing, since a second flip would undo
        // the first. The press still counts as used.
        if (!s_gmViewDev.conciseHeld)
            IGmViewConciseHold(view, true);
        return true;
    case GM_VIEW_KEY_DEV_MONITOR:
        IGmViewMonitor(view, !s_gmViewDev.monitor);
        return true;
    // The key is registered and used up without any effect.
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
            // The form is applied after the dialog exists, so that it can reach the new child.
            FrameApplyForm(view, u"GmView-Dialog");
        }
        return true;
    default:
        return GmViewOnDevKeyMore(view, key);
    }
}

// ----- The view's state, HUD and hide masks

namespace {

// IGmViewCreateChild sets a title only for text ids below this one, so passing it leaves the child
// untitled.
constexpr uint32_t GM_VIEW_TEXT_NONE = 100298;
// Tells IGmViewCreateChild to leave the layer alone. Small negative numbers are real layers here,
// so -1 could not serve for this.
constexpr int32_t GM_VIEW_NO_LAYER = 0x7FFFFFFF;
constexpr uint32_t GM_VIEW_DROP_BACK_MS = 60000;
constexpr uint32_t GM_VIEW_MOUSE_MASK = 0x2F; // the three buttons, moves and the wheel
constexpr uint32_t GM_VIEW_GAMEPAD_FLAGS = 2;
constexpr uint32_t GM_VIEW_SOUND_LEAVE = 265626;
constexpr uint32_t GM_VIEW_FLUSH_MS = 16;
constexpr uint32_t GM_VIEW_WORLD_MAP_TIMER = 1;
constexpr uint32_t GM_VIEW_ERROR_TIMER = 0;
constexpr float GM_VIEW_ERROR_FADE = 1.5f;
constexpr uint32_t GM_VIEW_MSG_SET = FRAME_MSG_EX;       // 71: a child's agent, value or state
constexpr uint32_t GM_VIEW_MSG_SET_2 = FRAME_MSG_EX + 1; // 72
constexpr uint32_t GM_VIEW_STYLE_SKILL_BAR = 0xE000;
constexpr uint32_t GM_VIEW_STYLE_SKILL_BAR_EXPLORABLE = 0xC000;
constexpr uint32_t GM_VIEW_STYLE_CINEMATIC = 0x80;
constexpr uint32_t GM_VIEW_STYLE_CINEMATIC_OPENING = 0x1080;
constexpr int32_t GM_VIEW_LAYER_CINEMATIC = 5;
constexpr uint32_t GM_VIEW_SCORE_TOP = 95;      // the score summary's top below the view's
constexpr uint32_t GM_VIEW_SCORE_OPENING = 100; // lower still in the opening layout
constexpr uint32_t GM_VIEW_MAP_OUTPOST = 0, GM_VIEW_MAP_EXPLORABLE = 1;
constexpr uint32_t GM_VIEW_MISSION_REFLECT = 0x20000;

// Flag preferences the view reads.
enum : uint32_t {
    GM_VIEW_PREF_AV_OPTION_C = 17,
    GM_VIEW_PREF_DOUBLE_CLICK = 21,
    GM_VIEW_PREF_INVERT_Y = 22,
    GM_VIEW_PREF_CLICK_WALK = 23,
    GM_VIEW_PREF_OBSERVE_CAMERA = 24,
    GM_VIEW_PREF_AV_OPTION_A = 57,
    GM_VIEW_PREF_AV_OPTION_B = 58,
    GM_VIEW_PREF_TEAM_COLOURS = 59,
    GM_VIEW_PREF_DOUBLE_PRESS = 66,
    GM_VIEW_PREF_NAMES_A = 89,
    GM_VIEW_PREF_NAMES_B = 90,
};

// The per-view state (one game view at a time).
struct GmViewState {
    Coord2f pointer;
    Coord3f cameraPosition, cameraTarget;
    float fov;
    Coord2f size;
    uint32_t postState;
    // Target item, result class, value and component, in that order. The value has a setter of its
    // own and may come at another time than the rest.
    uint32_t pendingUpgrade[4];
    uint32_t pendingKit[2];
    uint32_t flags;
    // One byte per directly mapped child code and one bit per show type; any set bit hides the
    // child. The byte is kept even while the child does not exist.
    uint8_t hide[GM_VIEW_CHILD_TERM];
    // Seconds left, counted down to 0 by the update message.
    float reminder;
    uint32_t dropTime;
    // Set when the joystick and swipe regions are created, so that resizing knows to place them.
    uint32_t mobileHud;
};
GmViewState s_gmView = {};

// The customizable children: the code, whether it is always shown (no "shown" check)
// and the window preference of its placement and visible bit.
constexpr int32_t s_gmViewCustomCodes[GM_VIEW_CUSTOMIZE_PLAYING] = {
    11, 13, 14, 15,  16,  77,  78,  76,  81,  86,  87,  94,  95,
    96, 97, 98, 103, 104, 105, 106, 112, 110, 111, 113, 114, 115};
// The three tables are read side by side. Entry 0 is child 11, shown whatever its preference 3
// says; entry 1 is child 13, which is shown only if preference 4 says so.
constexpr uint32_t s_gmViewCustomFlags[GM_VIEW_CUSTOMIZE_PLAYING] = {
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
constexpr uint32_t s_gmViewCustomPrefs[GM_VIEW_CUSTOMIZE_PLAYING] = {
    3, 4, 7, 8, 6, 10, 11, 12, 29, 14, 15, 0, 1, 2, 13, 17, 20, 21, 23, 24, 26, 28, 30, 31, 33, 34};
// Observing uses preferences of its own for the same children: child 13 follows preference 5 here
// and 4 while playing, so the two layouts do not disturb each other.
constexpr int32_t s_gmViewObserveCodes[GM_VIEW_CUSTOMIZE_OBSERVING] = {13,  15,  87,  88, 90,
                                                                       104, 106, 112, 113};
constexpr uint32_t s_gmViewObserveFlags[GM_VIEW_CUSTOMIZE_OBSERVING] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr uint32_t s_gmViewObservePrefs[GM_VIEW_CUSTOMIZE_OBSERVING] = {5,  9,  16, 18, 19,
                                                                        22, 25, 27, 32};

UiCustomizeAnswer IGmViewCustomization(FrameId view) {
    // The answer depends on whether the player observes, so it is built at each request. Its
    // tables are static and stay valid after the call.
    if (MissionCliIsObserver())
        return {view,
                GM_VIEW_CUSTOMIZE_OBSERVING,
                s_gmViewObserveCodes,
                s_gmViewObserveFlags,
                s_gmViewObservePrefs,
                GM_VIEW_CUSTOMIZE_HANDLE_FIRST};
    return {view,
            GM_VIEW_CUSTOMIZE_PLAYING,
            s_gmViewCustomCodes,
            s_gmViewCustomFlags,
            s_gmViewCustomPrefs,
            GM_VIEW_CUSTOMIZE_HANDLE_FIRST};
}

// A HUD child: created, titled and layered; hidden at once when its mask says so.
FrameId IGmViewCreateChild(FrameId view, int32_t code, const char16_t* name, FrameProc proc,
                           uint32_t style, uint32_t title, int32_t layer,
                           const void* createParam = nullptr) {
    FrameId child = FrameCreate(view, style, code, proc, createParam, name);
    // Callers rely on 0 for a failed creation, as several test the result before sending the child
    // a message.
    if (!child)
        return 0;
    if (title < GM_VIEW_TEXT_NONE)
        FrameSetTitle(child, TextEncodeId(title));
    if (layer != GM_VIEW_NO_LAYER)
        FrameSetLayer(child, layer);
    // A bit may be set before the child exists, as for the trade button, so the mask is applied at
    // creation. The range test keeps codes without a mask from reading past the array.
    if (code < GM_VIEW_CHILD_TERM && s_gmView.hide[code])
        FrameShow(child, 0);
    return child;
}

// A message queue of the given priority.
FrameId IGmViewCreateQueue(FrameId view, int32_t code, const char16_t* name, uint32_t priority,
                           uint32_t title) {
    // The priority is passed as the address of this function's own argument, so the queue can read
    // it only while it is being created.
    return IGmViewCreateChild(view, code, name, UiFrameQueueFrameProc, 0, title, GM_VIEW_NO_LAYER,
                              &priority);
}

// Accepts 0, so a creation call can be nested in the argument. The controlled agent's id travels
// as the message word itself, not as a pointer to it.
void IGmViewSendAgent(FrameId child, uint32_t msg) {
    if (child)
        FrameSendMessage(child, msg,
                         reinterpret_cast<const void*>(uintptr_t(CharCliAgentGetControlled())),
                         nullptr);
}

// Group two: what only a playing character has.
void GmViewCreateHudGroup(FrameId view) {
    const uint32_t kind = MissionCliGetMap();
    IGmViewCreateQueue(view, 94, u"NpcDialogue1", 3, 731);
    IGmViewCreateQueue(view, 95, u"NpcDialogue2", 3, 732);
    IGmViewCreateChild(view, GM_VIEW_CHILD_BUNDLE, u"Bundle", GmBundleFrameProc, 0, 734, 2);
    if (FeatureIsEnabled(FEATURE_MOBILE_HUD)) {
        struct {
            uint32_t kind;
            float radius;
        } const joystick = {1, 3.0f};
        // The joystick record is a local, so like the queue's priority it lasts only for the
        // creation.
        IGmViewCreateChild(view, GM_VIEW_CHILD_JOYSTICK, u"JoystickRegion",
                           GmCtlVirtualJoystickFrameProc, 0, GM_VIEW_TEXT_NONE, -1, &joystick);
        s_gmView.mobileHud = 1;
        IGmViewCreateChild(view, GM_VIEW_CHILD_SWIPE, u"CameraSwipeZone", CameraSwipeZoneFrameProc,
                           0, GM_VIEW_TEXT_NONE, -1);
    }
    IGmViewCreateChild(view, GM_VIEW_CHILD_COMPASS, u"Compass", CompassFrameProc, 0, 735, -1);
    // This child gets no create parameter; it learns its agent from the message sent right after
    // creation.
    IGmViewSendAgent(
        IGmViewCreateChild(view, GM_VIEW_CHILD_EFFECTS, u"Effects", GmEffectFrameProc, 0x1000, 737, -2),
        GM_VIEW_MSG_SET);
    IGmViewCreateQueue(view, 97, u"Hint", 2, 741);
    IGmViewCreateChild(view, 81, u"LevelProgress", GmLevelProgressFrameProc, 0, 739,
                       GM_VIEW_NO_LAYER);
    IGmViewCreateChild(view, 86, u"MissionProgress", GmMissionProgressFrameProc, 0, 742,
                       GM_VIEW_NO_LAYER);
    // The style depends on the kind of map. Unlike the other HUD children here, the skill bar
    // takes its agent with the second message number.
    IGmViewSendAgent(
        IGmViewCreateChild(view, GM_VIEW_CHILD_SKILL_BAR, u"SkillBar", GmSkBarFrameProc,
                           kind == GM_VIEW_MAP_EXPLORABLE ? GM_VIEW_STYLE_SKILL_BAR_EXPLORABLE
                                                          : GM_VIEW_STYLE_SKILL_BAR,
                           745, GM_VIEW_NO_LAYER),
        GM_VIEW_MSG_SET_2);
    IGmViewCreateChild(view, 106, u"SkillWarmup", GmSkWarmupFrameProc, 0, 747, 1);
    IGmViewSendAgent(
        IGmViewCreateChild(view, 105, u"SkillUpkeep", GmEffectFrameProc, 0x3000, 748, GM_VIEW_NO_LAYER),
        GM_VIEW_MSG_SET);
    // One status procedure serves both the energy and the health child; the style word tells them
    // apart.
    IGmViewSendAgent(IGmViewCreateChild(view, 110, u"StatEnergy", GmAgentStatusFrameProc, 0x92000, 738, 1),
                     GM_VIEW_MSG_SET);
    IGmViewSendAgent(IGmViewCreateChild(view, 111, u"StatHealth", GmAgentStatusFrameProc, 0xA2000, 740, 1),
                     GM_VIEW_MSG_SET);
    // Hidden by its own condition until a trade target exists.
    s_gmView.hide[GM_VIEW_CHILD_BTN_TRADE] |= 1u << GM_VIEW_SHOW_OWN;
    // The hide bit is set before this call so that IGmViewCreateChild hides the button at once.
    if (FrameId trade = IGmViewCreateChild(view, GM_VIEW_CHILD_BTN_TRADE, u"BtnTrade", UiCtlBtnProc,
                                           UI_CTL_BTN_STYLE_PUSH, 39368, GM_VIEW_NO_LAYER))
        FrameSetTitle(trade, TextEncodeId(1094)); // the label; the title is for the HUD editor
    if (!(kind == GM_VIEW_MAP_EXPLORABLE && MissionCliIsMissionChapter5()))
        IGmViewCreateChild(view, GM_VIEW_CHILD_WEAPON_BAR, u"WeaponBar", GmWeaponBarFrameProc, 0,
                           752, GM_VIEW_NO_LAYER);
}

// The server's district, as the Game frame checks it before keeping it.
bool IGmViewDistrictValid() {
    // All three values must be in range before a district selector may be built from them. The
    // international territory is accepted by name, as the lower bound would not have to admit it.
    const uint32_t language = MissionCliGetDistrictLanguage();
    const int32_t territory = KcApiGetTerritory();
    if (language < LANGUAGES && territory <= GM_TERRITORY_LAST &&
        (territory >= GM_TERRITORY_FIRST || territory == GM_TERRITORY_INTERNATIONAL) &&
        MissionCliGetMission() < MISSIONS)
        return true;
    LogMsg(LOG_ERROR, "GmView: district (%u, %d) out of range; no district selector", language,
           territory);
    return false;
}

// Explorable maps and a few others have no party tags.
bool IGmViewPartyTagsAllowed() {
    // IGmViewCreate tests the same mission types and flags before it walks the agents, so a change
    // here belongs there as well.
    const uint32_t type = MissionCliGetMissionType();
    return MissionCliGetWorld() != 1 && MissionCliGetMap() != GM_VIEW_MAP_EXPLORABLE &&
           type != 19 && type != 13 && !(MissionCliGetMissionFlags() & 0x80010);
}

// The chat's notices at map entry (heroes: "<hero>: <text>") go to channel 11.
constexpr uint32_t GM_VIEW_CHANNEL_NOTICE = 11;
constexpr uint32_t GM_VIEW_CHANNEL_HERO_INTRO = 10;
constexpr uint32_t GM_VIEW_TEXT_NAMED = 1643;
constexpr uint32_t GM_VIEW_TEXT_ATTRIB_POINTS = 56362;
constexpr uint32_t GM_VIEW_TEXT_NO_SKILLS = 56560;
constexpr uint32_t GM_VIEW_TEXT_NO_WEAPON = 56561;
constexpr uint32_t GM_VIEW_TEXT_INTRO = 82876;
constexpr uint32_t GM_VIEW_TEXT_INTRO_HINT = 82779;
constexpr uint32_t GM_VIEW_CMD_HERO_PANEL = 143;
constexpr uint32_t GM_VIEW_CMD_INVENTORY = 139;
constexpr uint32_t GM_VIEW_ATTRIB_POINTS_MIN = 10;
constexpr uint32_t GM_VIEW_HERO_INTRO = 16;
constexpr uint32_t GM_VIEW_MISSION_HERO_INTRO = 0x40000;
constexpr uint32_t GM_VIEW_MISSION_TYPE_CAPTION_WAIT = 4;
constexpr uint32_t GM_VIEW_MISSION_WORD_CAPTION_WAIT = 10;

// The key bound to the command, or the command's own name when it has none.
const char16_t* IGmViewCommandKeyName(uint32_t command) {
    // The search starts at index 0, so with several keys bound the first one found is named.
    uint32_t index = 0, key = 0;
    return ConstKeyGetName(FrameKeyMapEnum(command, &index, &key) ? key : command);
}

// The hero's name as the pool has it, else its agent's.
const char16_t* IGmViewHeroName(const HeroActivated& hero) {
    const HeroPoolEntry* pool = CharCliHeroFindData(hero.hero);
    // The pool holds plain text, which has to be wrapped in the literal text to become a coded
    // string. The agent's name is used as it comes.
    if (pool && pool->name[0]) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, pool->name),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(GM_VIEW_TEXT_LITERAL, params);
    }
    return CharCliAgentGetName(hero.agent);
}

void IGmViewHeroNotice(const HeroActivated& hero, const char16_t* text) {
    // The name is copied into an array of its own because encoding the notice makes another coded
    // string while the name is still needed.
    TextWordArray name;
    TextAppendCoded(&name, IGmViewHeroName(hero));
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, name.Ptr()),
                                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, text),
                                TEXT_PARAM_END};
    CommCliShowTextChecked("GmView hero notice", GM_VIEW_CHANNEL_NOTICE,
                           TextEncodeIdParams(GM_VIEW_TEXT_NAMED, params));
}

// A notice naming the key of the command that fixes what the hero lacks.
void IGmViewHeroKeyNotice(const HeroActivated& hero, uint32_t textId, uint32_t command) {
    // Key and sentence are each kept in an array, since IGmViewHeroNotice encodes the hero's name
    // before it uses the sentence.
    TextWordArray key;
    TextAppendCoded(&key, IGmViewCommandKeyName(command));
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, key.Ptr()),
                                TEXT_PARAM_END};
    TextWordArray text;
    TextAppendIdParams(&text, textId, params);
    IGmViewHeroNotice(hero, text.Ptr());
}

// The introduction of the hero that joins in the tutorial.
void IGmViewHeroIntro(const HeroActivated& hero) {
    if (hero.hero != GM_VIEW_HERO_INTRO ||
        !(MissionCliGetMissionFlags() & GM_VIEW_MISSION_HERO_INTRO))
        return;
    TextWordArray hint;
    TextAppendId(&hint, GM_VIEW_TEXT_INTRO_HINT);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, hint.Ptr()),
                                TEXT_PARAM_END};
    CommCliShowText(GM_VIEW_CHANNEL_HERO_INTRO, TextEncodeIdParams(GM_VIEW_TEXT_INTRO, params));
}

bool IGmViewHeroHasSkills(AgentId agent) {
    // The first filled slot settles it; false means that every slot of the bar is empty.
    for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
        uint32_t skill = 0, copy = 0;
        CharCliSkillGetHotKey(agent, slot, &skill, &copy);
        if (skill)
            return true;
    }
    return false;
}

// Missions whose caption waits for the server's word (UI message 0x100000C9 or 0x100000CA).
bool IGmViewCaptionWaits() {
    // The mission is checked before it indexes the table. One past the end counts as not waiting,
    // so its caption is not held back for it.
    const uint32_t mission = MissionCliGetMission();
    if (mission >= MISSIONS)
        return false;
    const ConstMissionData* record = ConstMissionGetClientData(mission);
    return record->word[MISSION_WORD_TYPE] == GM_VIEW_MISSION_TYPE_CAPTION_WAIT ||
           record->word[GM_VIEW_MISSION_WORD_CAPTION_WAIT] != 0;
}

// The outpost's gadget counters, each with its chat text.
void IGmViewGadgetCounters() {
    // The order of the entries is the order of the chat lines, which is why counter 2 stands
    // first. A counter at zero gets no line.
    static constexpr struct {
        uint32_t counter, text;
    } s_counters[] = {{2, 32923}, {0, 32921}, {1, 32922}};
    for (const auto& c : s_counters) {
        const uint32_t value = GadgetCliGetCounter(c.counter);
        if (!value)
            continue;
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, value),
                                    TEXT_PARAM_END};
        CommCliShowText(GM_VIEW_CHANNEL_NOTICE, TextEncodeIdParams(c.text, params));
    }
}

// What each activated hero still lacks, told as the map opens.
void IGmViewHeroNotices() {
    const bool explorable = MissionCliGetMap() == GM_VIEW_MAP_EXPLORABLE;
    uint32_t index = 0;
    // The enumeration keeps its place in index, which must start at 0, and null ends it. Missing
    // skills and weapons are told on explorable maps only; attribute points and the introduction
    // are handled on every map.
    while (const HeroActivated* hero = CharCliHeroEnumActivated(&index)) {
        GmViewReportAttribPoints(hero->agent);
        if (explorable && !IGmViewHeroHasSkills(hero->agent))
            IGmViewHeroKeyNotice(*hero, GM_VIEW_TEXT_NO_SKILLS, GM_VIEW_CMD_HERO_PANEL);
        if (explorable && !ItemCliInventoryGetEquipped(hero->inventoryId, 0, nullptr))
            IGmViewHeroKeyNotice(*hero, GM_VIEW_TEXT_NO_WEAPON, GM_VIEW_CMD_INVENTORY);
        IGmViewHeroIntro(*hero);
    }
}

void GmViewResetState() {
    // Everything is zeroed first, hide masks and flags included, so whatever follows in this
    // function starts from nothing.
    s_gmView = {};
    GmViewDialogReset();
    // The time is put 60000 ms back so that the last drop looks long past. With the clock at 5000
    // the unsigned result wraps, but 5000 minus it still gives 60000.
    s_gmView.dropTime = TimeGetMs() - GM_VIEW_DROP_BACK_MS;
    const bool observer = MissionCliIsObserver();
    const uint32_t kind = MissionCliGetMap();
    AvSetSelectOption1(PrefGetFlag(GM_VIEW_PREF_AV_OPTION_A));
    AvSetSelectOption2(PrefGetFlag(GM_VIEW_PREF_AV_OPTION_B));
    AvSetSkillTextOption(PrefGetFlag(GM_VIEW_PREF_AV_OPTION_C));
    AvSetFilterMask2(AvChooseFilterMask2(PrefGetFlag(GM_VIEW_PREF_TEAM_COLOURS) != 0, kind,
                                         MissionCliGetMissionFlags(), observer));
    if (!FrameIsUiShown())
        AvShowAgents();
    UiIconCreateSkillOverlays();
    GmCamSetTargetAgent(AvGetFocusAgent());
    GmCamReset();
    // An observer controls no character, so walking begins only for a player. The update message
    // guards GmWalkUpdate by the same test.
    if (!observer) {
        GmWalkBegin(CharCliAgentGetControlled());
        GmCamSetMode(7, 0);
        GmCamSetMode(8, 0);
    } else {
        GmCamSetMode(7, 1);
        GmCamSetMode(8, PrefGetFlag(GM_VIEW_PREF_OBSERVE_CAMERA));
    }
    GmCamSetMode(9, kind == GM_VIEW_MAP_OUTPOST);
    GmCamSetInvertY(PrefGetFlag(GM_VIEW_PREF_INVERT_Y));
    // Beginning reset the walking state; ending it here would forget the player.
    GmWalkSetDoubleTap(PrefGetFlag(GM_VIEW_PREF_DOUBLE_PRESS) != 0);
    // The preferences say what is allowed and the flags what is not, so the zeroed flags mean that
    // both clicks work.
    if (!PrefGetFlag(GM_VIEW_PREF_CLICK_WALK))
        s_gmView.flags |= GM_VIEW_FLAG_NO_CLICK_WALK;
    if (!PrefGetFlag(GM_VIEW_PREF_DOUBLE_CLICK))
        s_gmView.flags |= GM_VIEW_FLAG_NO_DOUBLE_CLICK;
    if (kind == GM_VIEW_MAP_EXPLORABLE && (MissionCliGetMissionFlags() & GM_VIEW_MISSION_REFLECT))
        s_gmView.flags |= GM_VIEW_FLAG_REFLECT_AGENTS;
}

void IGmViewCreate(FrameId view, const void* createParam) {
    // The parameter is optional and points to a word of connect flags; without it the entry counts
    // as an ordinary one with no cut-scene.
    const uint32_t connect = createParam ? *static_cast<const uint32_t*>(createParam) : 0;
    // The whisper partners and known names are kept while a game view is up.
    ChatEditActivate();
    FrameSetHideWithUi(view, 0);
    // This has to come before any child is made. Creating the HUD sets the trade button's hide bit
    // and the mobile mark, and a later reset would wipe both.
    GmViewResetState();
    AtInitialize();
    ASSERT_MSG(!FrameGetChild(view, GM_VIEW_CHILD_PARTY_MAIN),
               "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
    // Party tags over the players standing in an outpost.
    const uint32_t type = MissionCliGetMissionType();
    if (MissionCliGetMap() == GM_VIEW_MAP_OUTPOST && MissionCliGetWorld() != 1 && type != 19 &&
        type != 13 && !(MissionCliGetMissionFlags() & 0x80010)) {
        TArray<AgentId> agents;
        AvEnumAgents(MissionCliIsObserver() ? 0x100 : 0x2000100, &agents);
        // Agents without a player id get no tag; GmViewCreatePartyTag then drops the players
        // outside the own party.
        for (AgentId agent : agents)
            if (const uint32_t player = AvGetPlayerId(agent))
                GmViewCreatePartyTag(view, player);
    }
    GmViewCreateHud(view);
    GmViewDialogReopen(view);
    FrameApplyForm(view, u"GmView");
    // Customization comes after the form, so a saved window position has the last word over the
    // form's placement. It also needs the children to exist, as it moves them directly.
    const UiCustomizeAnswer custom = IGmViewCustomization(view);
    for (uint32_t index = 0; index < custom.count; ++index)
        GmViewApplyCustomization(view, index);
    if (FeatureIsEnabled(FEATURE_GAMEPAD)) {
        FrameSetGamepadFlags(view, GM_VIEW_GAMEPAD_FLAGS, 0);
        FrameGamepadMoveToFront(view);
    }
    FrameSubscribe(view, UI_MSG_CAMERA_GET_VIEW);
    FrameSubscribe(view, UI_MSG_CUSTOMIZE_QUERY);
    FrameSubscribe(view, UI_MSG_PREF_WINDOW);
    FrameSubscribe(view, FRAME_MSG_UPDATE);
    FrameSubscribe(view, FRAME_MSG_RENDER_BEGIN);
    FrameSubscribe(view, FRAME_MSG_RENDER);
    FrameSetCustomDraw(view, 1);
    FrameSubscribe(view, UI_MSG_HERO_ACTIVATED);
    FrameSubscribe(view, UI_MSG_SKILL_BAR_SUPPRESS_QUERY);
    GmViewDialogSubscribe(view);
    GmViewHeroItemSubscribe(view);
    GmViewMsgSubscribe(view);
    GmViewRegisterHotkeys(view);
    FrameSetMouseInputMask(view, GM_VIEW_MOUSE_MASK, 0);
    if (IGmViewCaptionWaits())
        s_gmView.flags |= GM_VIEW_FLAG_CAPTION_WAIT;
    else
        s_gmView.flags &= ~GM_VIEW_FLAG_CAPTION_WAIT;
    // In a cut-scene entry the whole HUD exists but is hidden by one bit, which can later be
    // cleared without rebuilding anything. The match part is not created on this path.
    if (connect & GM_VIEW_CREATE_CUTSCENE) {
        s_gmView.flags |= GM_VIEW_FLAG_OPENING_LAYOUT | GM_VIEW_FLAG_CAPTION_CUTSCENE;
        GmViewShowHud(view, GM_VIEW_SHOW_CUTSCENE, false);
    } else {
        s_gmView.flags &= ~GM_VIEW_FLAG_CAPTION_CUTSCENE;
        // The flag keeps the match part from being created twice for one view.
        if (!(s_gmView.flags & GM_VIEW_FLAG_MATCH_CREATED)) {
            GmMatchCreate(view);
            s_gmView.flags |= GM_VIEW_FLAG_MATCH_CREATED;
        }
    }
    if (PrefGetFlag(GM_VIEW_PREF_NAMES_A))
        s_gmView.flags |= GM_VIEW_FLAG_NAMES_A;
    if (PrefGetFlag(GM_VIEW_PREF_NAMES_B))
        s_gmView.flags |= GM_VIEW_FLAG_NAMES_B;
    if (FrameId cinematic =
            FrameCreate(view,
                        connect & GM_VIEW_CREATE_CUTSCENE ? GM_VIEW_STYLE_CINEMATIC_OPENING
                                                          : GM_VIEW_STYLE_CINEMATIC,
                        GM_VIEW_CHILD_CINEMATIC, GmCinematicEffectsFrameProc, nullptr, nullptr))
        FrameSetLayer(cinematic, GM_VIEW_LAYER_CINEMATIC);
    // Both caption flags must be settled before this test, since either one holds the map name
    // back.
    if (!(s_gmView.flags & (GM_VIEW_FLAG_CAPTION_CUTSCENE | GM_VIEW_FLAG_CAPTION_WAIT)))
        GmLabelCreateMapName(view);
    if (MissionCliGetMap() == GM_VIEW_MAP_OUTPOST)
        IGmViewGadgetCounters();
    IGmViewHeroNotices();
    // The view is made anew on every map entry.
    if (MissionCliGetMissionType() != 14 && MissionCliGetMission() < MISSIONS)
        HelpGuideAddMission(MissionCliGetMission(), MissionCliGetMap());
}

void IGmViewDestroy(FrameId view) {
    if (!MissionCliIsObserver()) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(GM_VIEW_SOUND_LEAVE, path);
        UiSoundPlay(path, false);
    }
    // Ends what creation began, from the chat's partner list and walking to the agent texts
    // released last.
    ChatEditDeactivate();
    GmWalkEnd();
    GmCamReset();
    UiIconReleaseAll();
    const UiRootLeaveMsg leave = {};
    FrameBroadcast(UI_MSG_LEAVE_GAME, &leave, nullptr);
    // Of the view state only the size is cleared here; the rest can still be read until the next
    // creation resets it.
    s_gmView.size = {0, 0};
    AtDestroy();
}

void IGmViewResized(FrameId view, float width, float height) {
    // Heights count up from the bottom edge. In a view of 1000 by 800 the top line is 800 - 95 =
    // 705, or 605 in the opening layout, and a summary of 300 by 50 then sits at x 350 and y 655.
    float t = height - float(GM_VIEW_SCORE_TOP);
    if (s_gmView.flags & GM_VIEW_FLAG_OPENING_LAYOUT)
        t -= float(GM_VIEW_SCORE_OPENING);
    if (FrameId score = FrameGetChild(view, GM_VIEW_CHILD_SCORE_SUMMARY)) {
        const Coord2f size = FrameMeasure(score, {0.4f * width, height});
        FrameSetRect(score, {(width - size.x) * 0.5f, t - size.y}, size);
    }
    // The joystick takes the left 30 percent at full height. The swipe zone takes the other 70
    // percent but leaves the lowest fifth free, so the two regions do not overlap.
    if (s_gmView.mobileHud) {
        if (FrameId joystick = FrameGetChild(view, GM_VIEW_CHILD_JOYSTICK))
            FrameSetRect(joystick, {0, 0}, {0.3f * width, height});
        if (FrameId zone = FrameGetChild(view, GM_VIEW_CHILD_SWIPE))
            FrameSetRect(zone, {0.3f * width, 0.2f * height}, {0.7f * width, 0.8f * height});
    }
    // The form is chosen again at every resize because the display mode may have changed with it.
    // Without a graphics device the windowed form is used.
    FrameApplyForm(view, GrDeviceExists() && GrDeviceGetMode(nullptr) == 0 ? u"GmView-FullScreen"
                                                                           : u"GmView-Windowed");
    s_gmView.size = {width, height};
}

void IGmViewRenderBegin(FrameId view, const FrameRenderBeginMsg* msg) {
    DownloadUpdate();
    // Seconds become whole milliseconds, and the added half rounds to the nearest: 0.0166 gives
    // 16.6, then 17.1, then 17.
    TextUpdate(uint32_t(msg->elapsed * 1000.0f + 0.5f));
    TextReleaseBuffers();
    // The value is read afresh in each frame, so a change of the setting takes hold without
    // entering the map again.
    KcApiSetFlushPeriod(MissionCliConfigGetValue("MsgQueueFlushMs", GM_VIEW_FLUSH_MS));
    // Until the camera has a view the stored position and target stay equal at zero, which
    // GmViewFrameProc reads as no camera yet. Agents and projection get the same copy, so they
    // agree within the frame.
    if (GmCamHasView()) {
        GmCamGetView(&s_gmView.cameraPosition, &s_gmView.cameraTarget, &s_gmView.fov);
        AvSetCamera(s_gmView.cameraPosition, s_gmView.cameraTarget);
        GmViewSetProjection(view, s_gmView.cameraPosition, s_gmView.cameraTarget, s_gmView.fov);
    }
    AtAvoidUpdate();
    if (msg->param) {
        // The record must have room for two words: the first gets a new random number, the second
        // is zeroed.
        auto* record = static_cast<uint32_t*>(msg->param);
        record[0] = RandomGet();
        record[1] = 0;
    }
}

void IGmViewWorldMapOpen(FrameId view) {
    // The map's user data holds its state: opening, then open once the timer fires, then closing.
    // A map still closing is turned back to opening; one already opening or open is left as it is.
    FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    if (!map) {
        const uint32_t world = MissionCliGetWorld();
        // The world number is passed as the parameter's value, not as an address.
        map = FrameCreate(view, 160, GM_VIEW_CHILD_WORLD_MAP, GmWorldMapFrameProc,
                          reinterpret_cast<const void*>(uintptr_t(world)), nullptr);
        ASSERT_MSG(map, "worldMapFrameId");
        if (!map)
            return;
    } else if (FrameGetUserData(map) != GM_VIEW_WORLD_MAP_CLOSING)
        return;
    FrameSetUserData(map, GM_VIEW_WORLD_MAP_OPENING);
    FrameFadeOpacity(map, 0, 1, GM_VIEW_WORLD_MAP_FADE, FRAME_FADE_FROM_SOURCE);
    // The timer runs as long as the fade, so the state changes to open when the fade is done.
    FrameSetTimer(view, GM_VIEW_WORLD_MAP_TIMER, GM_VIEW_WORLD_MAP_FADE);
    FrameSendMessage(map, GM_VIEW_MSG_SET, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
}

void IGmViewWorldMapClose(FrameId view) {
    FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    if (!map)
        return;
    const uintptr_t state = FrameGetUserData(map);
    // While the map is still opening the HUD has not been hidden yet, so only the timer must go.
    // Left running, it would mark the closing map as open and hide the HUD.
    if (state == GM_VIEW_WORLD_MAP_OPENING)
        FrameKillTimer(view, GM_VIEW_WORLD_MAP_TIMER);
    else if (state == GM_VIEW_WORLD_MAP_OPEN) {
        // The HUD was hidden when the map became fully open, so it returns as the fade out begins.
        s_gmView.flags &= ~GM_VIEW_FLAG_WORLD_MAP;
        GmViewShowHud(view, GM_VIEW_SHOW_WORLD_MAP, true);
    }
    FrameSendMessage(map, GM_VIEW_MSG_SET, nullptr, nullptr);
    FrameSetUserData(map, GM_VIEW_WORLD_MAP_CLOSING);
    FrameFadeOpacity(map, 1, 0, GM_VIEW_WORLD_MAP_FADE, FRAME_FADE_FROM_SOURCE);
}

void IGmViewTimer(FrameId view, uint32_t code) {
    if (code == GM_VIEW_ERROR_TIMER) {
        FrameId error = FrameGetChild(view, GM_VIEW_CHILD_ERROR);
        ASSERT_MSG(error, "error");
        if (error)
            FrameFadeOpacity(error, 1, 0, GM_VIEW_ERROR_FADE, FRAME_FADE_FROM_SOURCE);
    } else if (code == GM_VIEW_WORLD_MAP_TIMER) {
        // The timer is stopped at its first firing. The HUD is hidden only now, so it stays
        // visible under the map during the fade in.
        FrameKillTimer(view, GM_VIEW_WORLD_MAP_TIMER);
        if (FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP))
            FrameSetUserData(map, GM_VIEW_WORLD_MAP_OPEN);
        s_gmView.flags |= GM_VIEW_FLAG_WORLD_MAP;
        GmViewShowHud(view, GM_VIEW_SHOW_WORLD_MAP, false);
    }
}

} // namespace

void GmViewReportAttribPoints(uint32_t agent) {
    // An agent that is not an activated hero is passed over without a word, so callers may hand in
    // any agent.
    const HeroActivated* hero = CharCliHeroFindActivated(agent);
    // A hero's attributes come after it joins: one without them yet has nothing to spend.
    if (!hero || !CharCliAgentHasAttribs(agent))
        return;
    const uint32_t points = CharCliAgentGetAttribPointsAvail(agent);
    // Ten points are the least worth telling, and they must also exceed half the counter. With 12
    // points a counter of 20 gives a notice, as 12 > 10, but a counter of 30 gives none, as 12 <=
    // 15.
    if (points < GM_VIEW_ATTRIB_POINTS_MIN || points <= CharCliAgentGetAttribCounter(agent) / 2)
        return;
    TextWordArray key;
    TextAppendCoded(&key, IGmViewCommandKeyName(GM_VIEW_CMD_HERO_PANEL));
    const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, points),
                                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, key.Ptr()),
                                TEXT_PARAM_END};
    TextWordArray text;
    TextAppendIdParams(&text, GM_VIEW_TEXT_ATTRIB_POINTS, params);
    IGmViewHeroNotice(*hero, text.Ptr());
}

void GmViewSetShown(FrameId view, int32_t code, bool shown, uint32_t showType) {
    ASSERT_MSG(code >= 0 && code < GM_VIEW_CHILD_TERM,
               "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    // The mask is a single byte, so no more than eight show types can have a bit.
    ASSERT_MSG(showType < GM_VIEW_SHOW_TYPES, "showType < SHOW_TYPES");
    // The range is tested again after the asserts, because a code past the array would write
    // outside the masks.
    if (code < 0 || code >= GM_VIEW_CHILD_TERM || showType >= GM_VIEW_SHOW_TYPES)
        return;
    // Only this reason's bit changes. A child hidden by both customization and a cut-scene stays
    // hidden when the cut-scene ends, because the customization bit is still set.
    if (shown)
        s_gmView.hide[code] &= uint8_t(~(1u << showType));
    else
        s_gmView.hide[code] |= uint8_t(1u << showType);
    // The mask is changed even without a child, and IGmViewCreateChild applies it if the child is
    // made later.
    if (FrameId child = FrameGetChild(view, code))
        FrameShow(child, s_gmView.hide[code] == 0);
}

void GmViewShowHud(FrameId view, uint32_t showType, bool shown) {
    ASSERT_MSG(showType == GM_VIEW_SHOW_CUTSCENE || showType == GM_VIEW_SHOW_WORLD_MAP, "showType");
    // A cut-scene covers codes 10 to 135 and the world map 11 to 133, so 10, 134 and 135 stay up
    // under the map. Codes without a child just keep the bit.
    const int32_t first = showType == GM_VIEW_SHOW_CUTSCENE ? 10 : 11;
    const int32_t last = showType == GM_VIEW_SHOW_CUTSCENE ? 135 : 133;
    for (int32_t code = first; code <= last; ++code)
        GmViewSetShown(view, code, shown, showType);
    if (MissionCliIsObserver()) {
        // An observer's spawned party frames follow the party window, but only its lowest bit;
        // other reasons that hide the window do not reach them.
        const bool spawnedShown = (s_gmView.hide[GM_VIEW_CHILD_PARTY_MAIN] & 1) == 0;
        GmViewDialogShowSpawnedParties(view, spawnedShown);
    }
}

void GmViewApplyCustomization(FrameId view, uint32_t index) {
    const UiCustomizeAnswer custom = IGmViewCustomization(view);
    ASSERT_MSG(index < custom.count, "customizeIndex < create.codeCount");
    if (index >= custom.count)
        return;
    const int32_t code = custom.codes[index];
    const uint32_t pref = custom.prefs[index];
    FrameId child = FrameGetChild(view, code);
    // A window still at its default is not moved, which leaves it where the form put it.
    if (child && !PrefIsWindowDefault(pref)) {
        PrefWindow window;
        PrefGetWindow(pref, &window);
        FramePosition position;
        PrefWindowToPosition(&window, &position);
        FrameSetPosition(child, &position);
    }
    // A child marked as always shown skips its preference. The result goes through the mask, so
    // customizing cannot bring up a child that a cut-scene or the map hides.
    const bool shown =
        (custom.flags[index] & UI_CUSTOMIZE_FLAG_NO_CHECK) || PrefGetWindowVisible(pref);
    GmViewSetShown(view, code, shown, GM_VIEW_SHOW_CUSTOMIZE);
}

void GmViewCreateHud(FrameId view) {
    const uint32_t kind = MissionCliGetMap();
    const bool observer = MissionCliIsObserver();
    if (observer) {
        IGmViewCreateChild(view, GM_VIEW_CHILD_OBSERVE_AUTO, u"ObserveAuto", ObAutoFrameProc, 0,
                           743, GM_VIEW_NO_LAYER);
        IGmViewCreateChild(view, GM_VIEW_CHILD_OBSERVED_PARTIES, u"ObservedPartiesHud",
                           PtObservedPartiesHudFrameProc, 0, 744, -3);
    } else
        GmViewCreateHudGroup(view);
    const uint32_t blurbPriority = 0;
    if (FrameId blurb = IGmViewCreateQueue(view, 96, u"Blurb", blurbPriority, 733)) {
        // The queue copies nothing visible by itself; it is given its one blurb item here, right
        // after creation.
        const UiPlacementItem item = {0, 0, GmBlurbFrameProc, nullptr};
        FrameSendMessage(blurb, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
    }
    IGmViewCreateChild(view, GM_VIEW_CHILD_CHAT, u"Chat", GmChatFrameProc, 0, 845, GM_VIEW_NO_LAYER);
    IGmViewCreateChild(view, 15, u"DamageMonitor", GmDmgMonitorFrameProc, 0, 51742, 1);
    // The validity test stands last because it logs a failure; maps without a district stop at the
    // earlier tests and log nothing.
    if (kind == GM_VIEW_MAP_OUTPOST && MissionCliGetDistrict() != 0 && IGmViewDistrictValid()) {
        if (FrameId district = IGmViewCreateChild(
                view, GM_VIEW_CHILD_DISTRICT, u"District", UiCtlDistrictFrameProc,
                UI_CTL_DISTRICT_STYLE_TRAVEL, 736, GM_VIEW_NO_LAYER)) {
            const UiDistrict current = {MissionCliGetMission(), KcApiGetTerritory(),
                                        MissionCliGetDistrictLanguage(),
                                        uint32_t(MissionCliGetDistrict())};
            FrameSendMessage(district, UI_CTL_DISTRICT_MSG_SET_CURRENT, &current, nullptr);
        }
    }
    IGmViewCreateChild(view, 78, u"DnStat", DnStatFrameProc, 0, 57883, GM_VIEW_NO_LAYER);
    IGmViewCreateChild(view, 16, u"StClock", StClockFrameProc, 0x800, 78872, 9);
    if (kind == GM_VIEW_MAP_OUTPOST && ItemCliHasPlayerInventory() &&
        ItemCliGetBagItemId(GM_VIEW_BAG_AUXILIARY))
        GmViewDialogShow(view, GM_DIALOG_INV_AUXILIARY, true, nullptr);
    if (FrameId status = IGmViewCreateChild(view, 87, u"MissionStatus",
                                            UiPlacementContainerFrameProc, 0, 59866, 4))
        UiPlacementContainerCreateItem(status, 0, 0, GmMissionStatusFrameProc, nullptr);
    IGmViewCreateQueue(view, 98, u"NotifyText", 0, 51771);
    if (ParamGetFlag(PARAM_FLAG_PERF))
        IGmViewCreateChild(view, GM_VIEW_CHILD_PERF, u"Perf", GmPerfFrameProc, 0, GM_VIEW_TEXT_NONE,
                           8);
    IGmViewCreateChild(view, 104, u"SkillMonitor", GmSkMonitorFrameProc, 0, 746, 1);
    IGmViewCreateChild(view, GM_VIEW_CHILD_START_MENU, u"StartMenuBar", GmStartMenuFrameProc,
                       FRAME_STYLE_POPUP, 749, 7);
    IGmViewCreateChild(view, 113, u"Target", GmAgentSelectionFrameProc, 0, 750, GM_VIEW_NO_LAYER);
    // The items are made from last to first, and one whose child already exists is skipped. The
    // counter is signed because an unsigned one could not fall below 0 to end the loop.
    for (int32_t item = int32_t(GM_START_MENU_ITEMS) - 1; item >= 0; --item) {
        if (GmStartMenuItemIsVisible(uint32_t(item)) && GmStartMenuItemIsEnabled(uint32_t(item)) &&
            !FrameGetChild(view, GM_START_MENU_ITEM_FIRST_CODE + item))
            GmStartMenuItemCreate(view, uint32_t(item));
    }
}

void GmViewDestroyRanged(FrameId view, int32_t rangeFirst, uint32_t id) {
    // Ids come with the server's agent messages: one past the range is told, not asserted.
    if (id >= GM_VIEW_RANGE_IDS) {
        LogMsg(LOG_ERROR, "GmViewDestroyRanged (0x%x, %u): id out of range", rangeFirst, id);
        return;
    }
    // Repeats until no child answers to the code, so duplicates go as well.
    while (FrameId child = FrameGetChild(view, rangeFirst + int32_t(id)))
        FrameDestroy(child);
}

void GmViewCreatePartyTag(FrameId view, uint32_t playerId) {
    if (!IGmViewPartyTagsAllowed())
        return;
    const AgentId agent = CharCliPlayerGetAgent(playerId);
    // The agent id becomes part of the child code, so one past the range would run into codes that
    // belong to other children.
    if (agent >= GM_VIEW_RANGE_IDS) {
        LogMsg(LOG_ERROR, "GmViewCreatePartyTag (%u): agent %u past the range", playerId, agent);
        return;
    }
    // The old tag goes before the remaining tests, so calling this for a player who has left the
    // party simply takes the tag away.
    GmViewDestroyRanged(view, GM_VIEW_CHILD_PARTY_TAG, agent);
    // The player's own character gets no tag, nor does a player whose agent is not valid.
    if (!AgentIsValid(agent) || playerId == MissionCliGetPlayerId())
        return;
    const uint32_t party = PartyCliGetOwnPartyId();
    if (!party || !PartyCliFindPlayer(party, playerId, nullptr))
        return;
    const uint32_t size = PartyCliGetPlayerCount(party);
    // The party's size is fixed at creation, and a party of one gets a different colour from a
    // larger one. A changed size needs the tag made again.
    const AtPartyCreate create = {playerId, size, size == 1 ? 0xFFFFFFFFu : 0xFF00FFFFu};
    if (FrameId tag = FrameCreate(view, 0x100, GM_VIEW_CHILD_PARTY_TAG + int32_t(agent),
                                  AtPartyFrameProc, &create, nullptr))
        FrameSetLayer(tag, -7);
}

void GmViewWorldMapToggle(FrameId view) {
    FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    // A press during the fade out opens the map again, and one during the fade in closes it, so
    // the key can reverse either fade midway.
    if (!map || FrameGetUserData(map) == GM_VIEW_WORLD_MAP_CLOSING)
        IGmViewWorldMapOpen(view);
    else
        IGmViewWorldMapClose(view);
}

Coord2f GmViewGetViewSize() {
    return s_gmView.size;
}

uint32_t GmViewGetFlags() {
    return s_gmView.flags;
}

void GmViewSetFlags(uint32_t mask, uint32_t value) {
    // Only bits in the mask change. With flags 0110, mask 0011 and value 0001 the result is 0100 |
    // 0001 = 0101; value bits outside the mask are ignored.
    s_gmView.flags = (s_gmView.flags & ~mask) | (value & mask);
}

bool GmViewSetPointer(const Coord2f& pointer) {
    // The exact comparison is intended: it only asks whether the same position came again. True
    // tells the caller that the pointer moved, and the flag stays set for later readers.
    if (pointer.x == s_gmView.pointer.x && pointer.y == s_gmView.pointer.y)
        return false;
    s_gmView.pointer = pointer;
    s_gmView.flags |= GM_VIEW_FLAG_POINTER_MOVED;
    return true;
}

Coord2f GmViewGetPointer() {
    return s_gmView.pointer;
}

void GmViewGetCamera(Coord3f* position, Coord3f* target) {
    *position = s_gmView.cameraPosition;
    *target = s_gmView.cameraTarget;
}

uint32_t* GmViewGetPostState() {
    // Callers get the word itself and may write through the pointer; the next creation sets it
    // back to 0.
    return &s_gmView.postState;
}

bool GmViewHasMobileHud() {
    return s_gmView.mobileHud != 0;
}

uint8_t GmViewGetHideMask(int32_t code) {
    // Codes outside the directly mapped range have no mask and read as 0, that is, not hidden.
    return code >= 0 && code < GM_VIEW_CHILD_TERM ? s_gmView.hide[code] : 0;
}

float GmViewGetReminderCountdown() {
    return s_gmView.reminder;
}

void GmViewSetReminderCountdown(float countdown) {
    s_gmView.reminder = countdown;
}

uint32_t GmViewGetDropTime() {
    return s_gmView.dropTime;
}

void GmViewSetDropTime(uint32_t ms) {
    s_gmView.dropTime = ms;
}

void GmViewSetPendingKit(uint32_t item, uint32_t kit) {
    s_gmView.pendingKit[0] = item;
    s_gmView.pendingKit[1] = kit;
}

const uint32_t* GmViewGetPendingKit() {
    // Points into the live state, so a later GmViewSetPendingKit shows through it and a new view
    // zeroes it.
    return s_gmView.pendingKit;
}

void GmViewSetPendingUpgrade(uint32_t targetItem, uint32_t resultClass, uint32_t component) {
    // Slot 2 is left alone here, because GmViewSetPendingUpgradeValue fills it separately.
    s_gmView.pendingUpgrade[0] = targetItem;
    s_gmView.pendingUpgrade[1] = resultClass;
    s_gmView.pendingUpgrade[3] = component;
}

void GmViewSetPendingUpgradeValue(uint32_t value) {
    s_gmView.pendingUpgrade[2] = value;
}

const uint32_t* GmViewGetPendingUpgrade() {
    return s_gmView.pendingUpgrade;
}

// Returns 1 for a message it has dealt with and 0 for one left to others. For every message but
// render-begin the projection is set first from the stored camera, so handlers can turn pointer
// positions into world positions.
int GmViewFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId view = hdr->frameId;
    // Input and the UI messages see the world as the camera last left it; before the
    // camera has a view there is nothing to look along.
    if (view && hdr->msgId != FRAME_MSG_RENDER_BEGIN &&
        (s_gmView.cameraPosition.x != s_gmView.cameraTarget.x ||
         s_gmView.cameraPosition.y != s_gmView.cameraTarget.y ||
         s_gmView.cameraPosition.z != s_gmView.cameraTarget.z))
        GmViewSetProjection(view, s_gmView.cameraPosition, s_gmView.cameraTarget, s_gmView.fov);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        // Pointer positions in -1..1, and the custom draw in which the world is drawn.
        if (param)
            *static_cast<const FrameClassQuery*>(param)->style |= FRAME_STYLE_NORMALIZED_MOUSE;
        return 0;
    case FRAME_MSG_CREATE:
        // The held key and the monitor belong to hot keys and subscriptions of one frame. A new
        // frame has neither, so both flags must start false.
        s_gmViewDev.conciseHeld = s_gmViewDev.monitor = false;
        IGmViewCreate(view, param ? *static_cast<const void* const*>(param) : nullptr);
        return 1;
    case FRAME_MSG_DESTROY:
        IGmViewDestroy(view);
        s_gmViewDev.conciseHeld = s_gmViewDev.monitor = false;
        return 1;
    case FRAME_MSG_KEY_DOWN:
        return GmViewOnKeyDown(view, *static_cast<const FrameKeyMsg*>(param));
    case FRAME_MSG_KEY_UP: {
        auto* key = static_cast<const FrameKeyMsg*>(param);
        // Only a release that ends a hold is taken here; otherwise the key goes the ordinary way.
        if (key->key == GM_VIEW_KEY_DEV_CONCISE && MissionCliIsGameMaster() &&
            s_gmViewDev.conciseHeld) {
            IGmViewConciseHold(view, false);
            return 1;
        }
        return GmViewOnKeyUp(view, *key);
    }
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_UP:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_DELTA:
    case FRAME_MSG_MOUSE_WHEEL:
        return GmViewOnMouse(view, hdr->msgId, *static_cast<const FrameMouseMsg*>(param));
    case FRAME_MSG_DRAG_OVER:
        GmViewOnDragOver(*static_cast<const FrameDragMsg*>(param));
        return 1;
    case FRAME_MSG_DRAG_DROP:
        GmViewOnDragDrop(view, *static_cast<const FrameDragMsg*>(param));
        return 1;
    case FRAME_MSG_GAMEPAD_STATE:
        GmViewOnGamepadState(*static_cast<const FrameGamepadStateMsg*>(param));
        return 1;
    case FRAME_MSG_RESIZED: {
        auto* size = static_cast<const FrameResizedMsg*>(param);
        IGmViewResized(view, size->clientWidth, size->clientHeight);
        return 1;
    }
    case FRAME_MSG_TIMER:
        IGmViewTimer(view, static_cast<const FrameTimerMsg*>(param)->code);
        return 1;
    case FRAME_MSG_NOTIFY:
        // The HUD's handler is asked first, and the dialogs hear only of notices it does not take.
        if (!GmViewOnChildNotify(view, *static_cast<const FrameNotifyMsg*>(param)))
            GmViewDialogOnNotify(view, static_cast<const FrameNotifyMsg*>(param));
        return 1;
    case FRAME_MSG_UPDATE: {
        auto* update = static_cast<const FrameUpdateMsg*>(param);
        // Walking and agents step before the camera, so the camera is worked out from this frame's
        // positions and not the last one's.
        if (!MissionCliIsObserver())
            GmWalkUpdate(update->elapsed);
        AvUpdate(update->elapsed);
        MissionCliProgressTick(update->elapsed); // the bars move between the server's updates
        IGmViewUpdate(update->elapsed);
        PersonContextTick(update->elapsed);
        // The countdown stops at 0: with 0.5 seconds left and 0.6 elapsed it becomes 0, not
        // negative.
        s_gmView.reminder =
            s_gmView.reminder > update->elapsed ? s_gmView.reminder - update->elapsed : 0.0f;
        return 1;
    }
    case FRAME_MSG_RENDER_BEGIN:
        IGmViewRenderBegin(view, static_cast<const FrameRenderBeginMsg*>(param));
        return 1;
    case FRAME_MSG_RENDER:
        GmViewRenderWorld(view, static_cast<const FrameRenderMsg*>(param)->elapsed);
        return 1;
    case FRAME_MSG_DRAW:
        GmViewDrawPost();
        return 1;
    case FRAME_MSG_KEY_MAP_CHANGED:
        GmViewDialogRetitle(view);
        return 1;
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
            // The message carries pointers to the asker's variables, and the view is written
            // through them.
            auto* camera = static_cast<const CinematicCameraView*>(param);
            GmCamGetView(camera->position, camera->lookAt, camera->fov);
        }
        return 1;
    case UI_MSG_HERO_ACTIVATED: {
        const auto* hero = static_cast<const HeroActivated*>(param);
        // The message is used up even without its data, so the handlers further down do not see
        // it.
        if (!hero) {
            LogMsg(LOG_ERROR, "GmView: UI message 0x%x without its data", hdr->msgId);
            return 1;
        }
        GmViewReportAttribPoints(hero->agent);
        IGmViewHeroIntro(*hero);
        return 1;
    }
    case UI_MSG_SKILL_BAR_SUPPRESS_QUERY:
        // A hero's skill-bar click toggles its hot key while actions are held back.
        if (result)
            *static_cast<uint32_t*>(result) = (GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS) ? 1 : 0;
        return 1;
    case UI_MSG_CUSTOMIZE_QUERY: {
        // Question and answer share one record. The parameter is const by the procedure's
        // signature, but the sender has to pass a record that can be written.
        ASSERT_MSG(param, "create");
        if (param)
            *const_cast<UiCustomizeAnswer*>(static_cast<const UiCustomizeAnswer*>(param)) =
                IGmViewCustomization(view);
        return 1;
    }
    case UI_MSG_PREF_WINDOW: {
        // The last customizable child with that preference follows it.
        const uint32_t pref = static_cast<const PrefMsg*>(param)->pref;
        const UiCustomizeAnswer custom = IGmViewCustomization(view);
        // The test comes before the decrement, so the unsigned index runs from count - 1 down to 0
        // without wrapping.
        for (uint32_t index = custom.count; index-- > 0;) {
            if (custom.prefs[index] == pref) {
                GmViewApplyCustomization(view, index);
                break;
            }
        }
        return 1;
    }
    default:
        // UI messages are offered to the general handler, then the hero and item handler, then the
        // dialogs, whose answer is returned as it is. The first to take a message ends the search,
        // so a message two of them know goes to the earlier one.
        if (hdr->msgId >= UI_MSG && GmViewOnUiMessage(view, hdr->msgId, param, result))
            return 1;
        if (hdr->msgId >= UI_MSG && GmViewOnHeroItemMessage(view, hdr->msgId, param))
            return 1;
        if (hdr->msgId >= UI_MSG)
            return GmViewDialogOnUiMessage(view, hdr->msgId, param, result);
        return 0;
    }
}
