/*
 * Routes the broadcast UI messages the game view listens to into its camera, HUD children,
 * dialogs, chat and sounds. One table pairs each message id with a handler and says whether its
 * data must be present; GmViewMsgSubscribe subscribes every row and GmViewOnUiMessage runs the row
 * that matches. A message's data pointer is either the address of a record or the value itself,
 * and each handler must read it in the form its message uses. The handlers keep no variables of
 * their own: what lasts between messages lives in the view's flags, its pending kit and upgrade,
 * and its child frames, which are found again by code.
 */
#include "Kv/Ui/Game/GmViewMsg.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/AgentText/AtModelNumber.h"
#include "Kv/Ui/Game/AgentText/AtMonolog.h"
#include "Kv/Ui/Game/AgentText/AtName.h"
#include "Kv/Ui/Game/Book/BkMain.h"
#include "Kv/Ui/Game/Credits/Credits.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmAgentDialogue.h"
#include "Kv/Ui/Game/Hud/GmLabel.h"
#include "Kv/Ui/Game/Hud/GmNotifyText.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDev.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/GmWalk.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/Hud/GmOverlay.h"
#include "Kv/Ui/Game/Match/GmMatch.h"
#include "Kv/Ui/Game/Quest/GmQuestComplete.h"
#include "Kv/Ui/Game/Hud/GmHint.h"
#include "Kv/Ui/Game/Hud/GmAnimMonitor.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiFrameQueue.h"
#include "Kv/Ui/UiIcon.h"
#include "Kv/Ui/UiRoot.h"
#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Char/Cli/ChCliBase.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/AgentText/AtName.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliSearch.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtlDistrict.h"
#include "Engine/Frame/FrameKey.h"
#include <cmath>
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Game/Friend/GmFriends.h"
#include "Kv/Ui/Game/Person/PersonContext.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Friend/FriendTable.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrPost.h"

namespace {

constexpr uint32_t GM_MSG_BUBBLES = 0x10000017; // dropped while a cut-scene runs

using GmMsgProc = void (*)(FrameId view, uint32_t msg, const void* param, void* result);
// A row without the payload mark hands its pointer on unchecked. It may be a plain value, where 0
// is a meaningful answer, or a record that may be absent, so the handler itself must know which.
struct GmMsgRow {
    uint32_t msg;
    bool payload; // the data word points at a record
    GmMsgProc proc;
};

// The index counts 32-bit words, so index 2 reads the bytes 8..11 of the record. The record must
// be at least that long, as only the caller knows its length. Copying the bytes avoids reading the
// record through a type it was not written with.
uint32_t IGmMsgWord(const void* param, uint32_t index) {
    uint32_t word;
    MemCopy(&word, static_cast<const uint32_t*>(param) + index, sizeof(word));
    return word;
}

// The bits are taken over as a float, not converted: a word of 0x3F800000 becomes 1.0.
float IGmMsgFloat(const void* param, uint32_t index) {
    float value;
    MemCopy(&value, static_cast<const uint32_t*>(param) + index, sizeof(value));
    return value;
}

// For messages whose pointer is the value itself. The pointer is never followed, and its low 32
// bits are the result.
uint32_t IGmMsgValue(const void* param) {
    return uint32_t(reinterpret_cast<uintptr_t>(param));
}

// An agent id from the server that no agent can have.
bool IGmMsgBadAgent(uint32_t msg, AgentId agent) {
    // Ids 0 up to GM_VIEW_RANGE_IDS - 1 pass, so a caller that cannot use agent 0 tests for it
    // separately. The limit matters because agent children are created and found under family +
    // agent, and a larger id would give a code beyond its family's range.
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

// Bubbles and name plates have a child family each. The other three removal messages share the
// floating-text family, because IGmMsgTextCreate puts texts, numbers and model texts all there.
// The agent id is the message's value, not a record.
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
    // The preset is checked against the count before it is handed on; a bad one leaves the current
    // picture as it is.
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
    // The plain shake has two floats and the smooth one three. The third may be read only for the
    // smooth message, since the other record need not have it.
    if (msg == GM_VIEW_MSG_CAM_SHAKE)
        GmCamShake(IGmMsgFloat(param, 0), IGmMsgFloat(param, 1));
    else
        GmCamShakeSmooth(IGmMsgFloat(param, 0), IGmMsgFloat(param, 1), IGmMsgFloat(param, 2));
}

// The HUD makes way for the cut-scene and the bubbles wait for its end.
void IGmMsgCutScene(FrameId view, uint32_t msg, const void*, void*) {
    // Begin and end run through the same steps in opposite directions, so each switch made at the
    // begin has its counterpart at the end. Three steps belong to one side only: the walk and the
    // labels are stopped at the begin, and the match frame is made at the end.
    const bool begins = msg == GM_VIEW_MSG_CUTSCENE_BEGIN;
    if (begins) {
        if (GmViewGetFlags() & GM_VIEW_FLAG_OPENING_LAYOUT) {
            // The flag is cleared before the layout is invalidated, so the next layout pass
            // already sees the opening layout gone.
            GmViewSetFlags(GM_VIEW_FLAG_OPENING_LAYOUT, 0);
            FrameInvalidateLayout(view, 1);
        }
        // While unsubscribed, the view does not hear these messages at all. Bubbles sent during
        // the cut-scene are lost, not queued.
        FrameUnsubscribe(view, GM_MSG_BUBBLES);
        GmWalkCancel();
    } else {
        FrameSubscribe(view, GM_MSG_BUBBLES);
    }
    GmCamSetMode(GM_CAM_MODE_CINEMATIC, begins ? 1 : 0);
    // The cut-scene is one show reason among others, such as the player's own customization, so
    // ending it lifts only this reason.
    GmViewShowHud(view, GM_VIEW_SHOW_CUTSCENE, !begins);
    // The agents' hide count: the cut-scene shows them over any hide of its own time.
    if (begins)
        AvShowAgents();
    else
        AvHideAgents();
    // The match frame is made at the end of the first cut-scene, and the flag keeps later
    // cut-scenes from making another.
    if (!begins && !(GmViewGetFlags() & GM_VIEW_FLAG_MATCH_CREATED)) {
        GmMatchCreate(view);
        GmViewSetFlags(GM_VIEW_FLAG_MATCH_CREATED, GM_VIEW_FLAG_MATCH_CREATED);
    }
    if (begins)
        GmLabelFadeAll(); // no caption stays over the cut-scene
    // The map name waits for two things, the end of the cut-scene and the guild's word. Each side
    // clears its own flag and creates the caption only if the other flag is already down, so
    // whichever comes last shows it, once. IGmMsgCaption is the other side.
    if (!begins && (GmViewGetFlags() & GM_VIEW_FLAG_CAPTION_CUTSCENE)) {
        GmViewSetFlags(GM_VIEW_FLAG_CAPTION_CUTSCENE, 0);
        if (!(GmViewGetFlags() & GM_VIEW_FLAG_CAPTION_WAIT))
            GmLabelCreateMapName(view);
    }
}

// A friend who came online (type 1) or went offline (type 0) joins the person's notice.
void IGmMsgFriendNotice(FrameId, uint32_t, const void* param, void*) {
    const auto& changed = *static_cast<const FriendCliChangedMsg*>(param);
    const FriendEntry* entry = changed.entry;
    if (!entry) {
        LogMsg(LOG_ERROR, "GmView: friend notice without its entry");
        return;
    }
    if (entry->category != FRIEND_CATEGORY_FRIEND)
        return;
    // Only a change across status 0 counts. From 0 to another status gives notice 1, and from a
    // known status to 0 gives notice 0. A change between two nonzero statuses gives none, nor does
    // a change from FRIEND_STATUS_UNKNOWN, so the first report about a friend stays quiet.
    const uint32_t state = changed.previousStatus;
    if (state == 0 && entry->status != 0)
        PersonSetFriendName(1, entry->friendName, entry->characterName);
    else if (state != 0 && state != FRIEND_STATUS_UNKNOWN && entry->status == 0)
        PersonSetFriendName(0, entry->friendName, entry->characterName);
}

// The item client's item and skill changes: the skill's icon is made again when next drawn.
void IGmMsgSkillIcon(FrameId, uint32_t, const void* param, void*) {
    UiIconSkillRefresh(IGmMsgWord(param, 0));
}

// The upgrade item of the pending upgrade is named to the item client.
void IGmMsgUpgradeItem(FrameId, uint32_t, const void* param, void*) {
    // The new value is stored before the pending upgrade is fetched, so the item tested and sent
    // below belongs to an upgrade that already includes this message. If that item is unknown, the
    // item client is told nothing.
    GmViewSetPendingUpgradeValue(IGmMsgWord(param, 1));
    const uint32_t* pending = GmViewGetPendingUpgrade();
    if (!ItemCliValidate(pending[3])) {
        LogMsg(LOG_ERROR, "GmView: the pending upgrade's item %u is not known", pending[3]);
        return;
    }
    ItemCliUpgradeSetItem(pending[1], pending[3]);
}

// A caption the server or the mission asks for.
void IGmMsgShowMessage(FrameId view, uint32_t, const void* param, void*) {
    const auto& show = *static_cast<const MissionCliShowMessage*>(param);
    GmLabelCreate(view, 0, {show.text, show.text2, show.zero, show.duration, show.color});
}

// The controlled character's own views turn the camera to its face.
void IGmMsgFaceAgent(FrameId, uint32_t msg, const void*, void*) {
    const bool on = msg == GM_VIEW_MSG_FACE_AGENT_ON;
    GmCamSetMode(GM_CAM_MODE_FACE_AGENT, on ? 1 : 0);
    // Leaving the face view also stops a walk in progress.
    if (!on)
        GmWalkCancel();
    // An observer gets the camera turn but neither the fade and tint nor the sounds.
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
    // The steps are independent. An agent that cannot become the target still passes through the
    // focus, timer and action steps, and each of those has its own condition.
    const uint32_t flags = IGmMsgWord(param, 0);
    AgentId agent = IGmMsgWord(param, 1);
    uint32_t player = 0;
    // The same word is a player number in one message and an agent id in the other. After this
    // step agent holds an agent id in both cases, and the range test below covers both.
    if (msg == GM_VIEW_MSG_SELECT_PLAYER) {
        player = agent;
        agent = CharCliPlayerGetAgent(player);
    }
    if (IGmMsgBadAgent(msg, agent))
        return;
    // An id within the range can still belong to no agent in the world; then the manual target
    // stays as it was.
    if (agent && AvValidate(agent)) {
        AvSetTarget(agent);
        // The player is looked up only when the message did not name one, so a selected agent that
        // belongs to a player is focused as that player.
        if (!player)
            player = AvGetPlayerId(agent);
    }
    // Nothing about the focus is sent while actions are suppressed. Otherwise the player is
    // preferred, and the agent is the fallback when there is no player or the player's view cannot
    // be focused.
    if (!(GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS)) {
        if (player && GmPlayerCanFocusView(player))
            CharCliSendFocusPlayer(player);
        else if (agent && GmAgentCanFocusView(agent))
            CharCliSendFocusAgent(agent);
    }
    if (flags & GM_VIEW_SELECT_TOUCH)
        GmCamTouchSelect();
    // With GM_VIEW_SELECT_NO_INTERACT the call only selects. Otherwise the default action runs,
    // with the same flags, so it can tell a click from a double click.
    if (!(flags & GM_VIEW_SELECT_NO_INTERACT))
        GmViewInteract(agent, false, flags);
}

void IGmMsgSuppressQuery(FrameId, uint32_t, const void*, void* result) {
    ASSERT_MSG(result, "suppressingActions");
    // The answer is the flag's own bit, not 1, so the asker should test it against zero.
    if (result)
        *static_cast<uint32_t*>(result) = GmViewGetFlags() & GM_VIEW_FLAG_SUPPRESS;
}

// A UI element holds the hover agent while it names one.
void IGmMsgUiHover(FrameId, uint32_t msg, const void* param, void*) {
    const AgentId agent = IGmMsgValue(param);
    // A value of 0 ends the hold. The highlight itself is not touched here; it stays until
    // something else sets it.
    if (!agent) {
        GmViewSetFlags(GM_VIEW_FLAG_UI_HOVER, 0);
        return;
    }
    // An unusable id changes nothing, so a hold that is already in force goes on.
    if (IGmMsgBadAgent(msg, agent) || !AvValidate(agent))
        return;
    GmViewSetFlags(GM_VIEW_FLAG_UI_HOVER, GM_VIEW_FLAG_UI_HOVER);
    AvSelectSetHighlight(agent);
}

// A target change: the trade button follows the new target, a changed shown target is
// the hover agent, a changed manual one ends the camera's look at an agent.
void IGmMsgTargetChanged(FrameId view, const AvTargetChangedMsg& change) {
    // The record carries the shown target together with two marks that say whether the shown or
    // the manual target changed. The trade button is decided at every message, the other two steps
    // only on their mark.
    const AgentId agent = change.shown;
    if (IGmMsgBadAgent(GM_VIEW_MSG_TARGET_CHANGED, agent))
        return;
    // The button appears for a player other than the own character who is not hostile, and only
    // while no trade window is open. With no target the condition is false, which hides the button
    // again.
    GmViewSetShown(view, GM_VIEW_CHILD_BTN_TRADE,
                   agent && AvIsPlayer(agent) && agent != CharCliAgentGetControlled() &&
                       CharCliAgentGetAllegiance(agent) != CHAR_ALLEGIANCE_HOSTILE &&
                       !GmViewDialogGetFrame(view, GM_DIALOG_TRADE),
                   GM_VIEW_SHOW_OWN);
    if (change.shownChanged) {
        GmViewSetFlags(GM_VIEW_FLAG_POINTER_MOVED, 0);
        AvSelectSetHighlight(agent);
    }
    // Agent 0 means that the camera looks at no one in particular.
    if (change.manualChanged)
        GmCamSetLookAgent(0);
}

// The three messages meet here because each can lead to an examination. A target change arrives
// without the payload mark, so its record is tested here; without one, an active examine mode
// still examines the target.
void IGmMsgExamine(FrameId view, uint32_t msg, const void* param, void*) {
    if (msg == GM_VIEW_MSG_TARGET_CHANGED && param)
        IGmMsgTargetChanged(view, *static_cast<const AvTargetChangedMsg*>(param));
    // The toggle message only switches the mode. The direct request examines at any time, and a
    // target change does so only while the mode is on.
    if (msg == GM_VIEW_MSG_EXAMINE_TOGGLE)
        GmViewExamineToggle();
    else if (msg == GM_VIEW_MSG_EXAMINE || (GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE))
        GmViewExamineTarget();
}

// ----- Agent texts, NPC lines, bubbles, popups and queues

constexpr int32_t GM_MSG_TEXT_LAYER = -7;
constexpr uint32_t GM_MSG_PLATE_STYLE = 0x100;
constexpr uint32_t GM_MSG_PLATE_STATUS = 0x1000001C; // forwarded to the name plate
constexpr uint32_t GM_MSG_BUBBLE_MS = 3000;
constexpr uint32_t GM_MSG_EXPLORABLE = 1;
constexpr uint32_t GM_MSG_MISSION_NO_BUBBLES = 0x40000;
constexpr uint32_t GM_MSG_CHANNEL_ERROR = 7;
constexpr uint32_t GM_MSG_CHANNEL_NOTICE = 10;
constexpr uint32_t GM_MSG_CHANNEL_TEAM = 11;
constexpr uint32_t GM_MSG_ERROR_STYLE = 0x24020;
constexpr int32_t GM_MSG_ERROR_TEXT_STYLE = 8;
constexpr uint32_t GM_MSG_ERROR_TIMER = 0;
constexpr float GM_MSG_ERROR_SECONDS = 1.5f;
constexpr uint32_t GM_MSG_SOUND_ERROR = 230194;
constexpr uint32_t GM_MSG_SOUND_TRADE = 134899;
constexpr int32_t GM_MSG_QUEUE_NPC_1 = 94, GM_MSG_QUEUE_NPC_2 = 95, GM_MSG_QUEUE_HINT = 97,
                  GM_MSG_QUEUE_NOTIFY = 98;
constexpr uint32_t GM_MSG_QUEUE_NPC_2_STYLE = 0x1000;
constexpr uint32_t GM_MSG_FRIEND_TRADE = 4;
// The same number goes to several kinds of child frames (the district control, the tournament
// dialog, the score summary and the book), each with a parameter of its own type. Its meaning
// depends on the receiver.
constexpr uint32_t GM_MSG_SET = FRAME_MSG_EX; // 71
constexpr uint32_t GM_MSG_CHAT_WHISPER = 76; // the chat window's whisper-to

// Kit question: the item's data flags and the kit's modifier decide.
constexpr uint32_t GM_MSG_FORMULA_NONE = 1498;
// The four masks here combine several bits, and the tests in IGmMsgKit are met by any one of them:
// 0x1100, for example, is met by 0x1000 alone and by 0x100 alone.
constexpr uint32_t GM_MSG_KIT_NOT_PLAIN = 0x1100;
constexpr uint32_t GM_MSG_KIT_MARKED = 0x4110000;
constexpr uint32_t GM_MSG_KIT_ASK_A = 0x420000;
constexpr uint32_t GM_MSG_KIT_ASK_B = 0x800000;
constexpr uint32_t GM_MSG_KIT_QUICK = 3; // modifier 606 of the quick kit
constexpr uint32_t GM_MSG_TEXT_NOT_SALVAGEABLE = 2516;
constexpr uint32_t GM_MSG_TEXT_KIT_A = 31618, GM_MSG_TEXT_KIT_B = 44178;
constexpr int32_t GM_MSG_CHILD_KIT_A = 100, GM_MSG_CHILD_KIT_B = 101;
constexpr uint32_t GM_MSG_KIT_BOX_STYLE = 0x254030;
constexpr uint32_t GM_MSG_TEXT_YES = 25, GM_MSG_TEXT_NO = 26;
constexpr uint32_t GM_MSG_ITEM_NAME_FULL = 0xFF;

// Floating dialogs the rows open (child code: 19 + dialog).
enum : uint32_t {
    GM_MSG_DLG_ANNOUNCE = 7,
    GM_MSG_DLG_AUTO_TOURN = 9,
    GM_MSG_DLG_DECK = 10,
    GM_MSG_DLG_FEAT_BOARD = 12,
    GM_MSG_DLG_HAIR = 15,
    GM_MSG_DLG_HELP = 16,
    GM_MSG_DLG_INV_ACCOUNT = 18,
    GM_MSG_DLG_UPGRADE = 22,
    GM_MSG_DLG_ROSTER = 24,
    GM_MSG_DLG_SALVAGE = 40,
    GM_MSG_DLG_SKILL_CAPTURE = 43,
    GM_MSG_DLG_SKILL_TOME = 45,
};

int32_t IGmMsgDialogChild(uint32_t dialog) {
    // With the dialogs starting at child 19, the salvage dialog 40 is child 59.
    return GM_VIEW_CHILD_DIALOG_FIRST + int32_t(dialog);
}

// A child that does not exist is no error, so callers can clear a code before they use it again.
void IGmMsgDestroyChild(FrameId view, int32_t code) {
    if (FrameId child = FrameGetChild(view, code))
        FrameDestroy(child);
}

bool IGmMsgHiddenByCustomization(int32_t code) {
    // The mask has one bit for each show reason, and only the player's customization is asked for.
    // A queue hidden for a cut-scene therefore still takes new entries.
    return (GmViewGetHideMask(code) & (1u << GM_VIEW_SHOW_CUSTOMIZE)) != 0;
}

// An agent-text child at the agents' layer, the message record its create parameter.
FrameId IGmMsgCreateText(FrameId view, int32_t family, AgentId agent, const void* record,
                         FrameProc proc, uint32_t style = 0, bool layered = true) {
    // The child code is the family plus the agent id, so a family has one place for each agent:
    // family 1000 and agent 25 would give child 1025. The caller must have passed the id through
    // IGmMsgBadAgent.
    FrameId child = FrameCreate(view, style, family + int32_t(agent), proc, record, nullptr);
    if (child && layered)
        FrameSetLayer(child, GM_MSG_TEXT_LAYER);
    return child;
}

void IGmMsgTextCreate(FrameId view, uint32_t msg, const void* param, void*) {
    // Each of these records starts with the agent id, whatever follows it, so the range test needs
    // no knowledge of the rest. The whole record goes to the new child, which reads it by its own
    // type.
    const AgentId agent = IGmMsgWord(param, 0);
    if (IGmMsgBadAgent(msg, agent))
        return;
    // The name plate has a family of its own and stays off the text layer. The other three
    // messages share one family and differ only in the frame procedure that draws them.
    if (msg == AV_UI_MSG_LABEL_NEW)
        IGmMsgCreateText(view, GM_VIEW_CHILD_NAME_PLATE, agent, param, AtNameFrameProc,
                         GM_MSG_PLATE_STYLE, false);
    else
        IGmMsgCreateText(view, GM_VIEW_CHILD_FLOATING_TEXT, agent, param,
                         msg == AV_UI_MSG_FLOAT_NUMBER    ? AtModelNumberFrameProc
                         : msg == AV_UI_MSG_FLOAT_MESSAGE ? AtModelTextFrameProc
                                                          : AtFloatFrameProc);
}

// The monologue bubble replaces the agent's last one.
void IGmMsgBubbleCreate(FrameId view, AgentId agent, const void* record) {
    // The old bubble goes first because the new one takes the same child code.
    GmViewDestroyRanged(view, GM_VIEW_CHILD_MONOLOGUE, agent);
    IGmMsgCreateText(view, GM_VIEW_CHILD_MONOLOGUE, agent, record, AtMonologFrameProc);
}

// The character client's record is {agent, text}: the display time follows the text.
void IGmMsgBubble(FrameId view, uint32_t msg, const void* param, void*) {
    const auto& say = *static_cast<const CharCliAgentTextMsg*>(param);
    if (IGmMsgBadAgent(msg, say.agent))
        return;
    // The two zeros stand in the places where IGmMsgSpeech puts a fixed time and the kind.
    const UiMsgAgentMonolog bubble = {say.agent, say.text, 0, 0};
    IGmMsgBubbleCreate(view, say.agent, &bubble);
}

// Status and label changes go to the agent's name plate.
void IGmMsgPlateForward(FrameId view, uint32_t msg, const void* param, void*) {
    const AgentId agent = IGmMsgWord(param, 0);
    if (IGmMsgBadAgent(msg, agent))
        return;
    // A status message goes on only when its third word is negative as a signed number, that is,
    // when its top bit is set. A word of 0x80000000 passes; 5 is dropped.
    if (msg == AV_UI_MSG_CHAR_STATUS && int32_t(IGmMsgWord(param, 2)) >= 0)
        return;
    // An agent without a plate ignores the change. A label change is sent under the plate's own
    // message number, while the status message keeps its number.
    if (FrameId plate = FrameGetChild(view, GM_VIEW_CHILD_NAME_PLATE + int32_t(agent)))
        FrameSendMessage(plate, msg == AV_UI_MSG_CHAR_STATUS ? msg : GM_MSG_PLATE_STATUS, param,
                         nullptr);
}

// The agent's talk to the player: queued with the NPC lines, or into the chat when the
// player hid that queue.
void IGmMsgNpcLine(FrameId view, uint32_t, const void* param, void*) {
    const auto& line = *static_cast<const CharCliSpeechMsg*>(param);
    // A nonzero word picks the first queue and zero the second; the second queue's entries also
    // get a style of their own below.
    const int32_t queue = line.a ? GM_MSG_QUEUE_NPC_1 : GM_MSG_QUEUE_NPC_2;
    // The line is broadcast as a team-channel message instead. This module listens to that message
    // too, so the line can also come back to IGmMsgSpeech and appear as a bubble over the agent.
    if (IGmMsgHiddenByCustomization(queue)) {
        const CharCliChatAgentMsg chat = {line.agent, line.text, line.name, GM_MSG_CHANNEL_TEAM,
                                          0};
        FrameBroadcast(UI_MSG_CHAT_AGENT, &chat, nullptr);
        return;
    }
    FrameId frame = FrameGetChild(view, queue);
    ASSERT_MSG(frame, "dialogueFrame");
    if (!frame)
        return;
    const GmAgentDialogueCreate create = {line.agent, line.name, line.text, line.zero};
    const UiPlacementItem item = {queue == GM_MSG_QUEUE_NPC_2 ? GM_MSG_QUEUE_NPC_2_STYLE : 0u, 0,
                                  GmAgentDialogueFrameProc, &create};
    FrameSendMessage(frame, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}

// Bubbles stay off the maps whose mission keeps the agents quiet.
bool IGmMsgBubblesAllowed() {
    // Both must hold: the map is of the explorable kind and its mission has the flag. The same
    // flag on another kind of map does not silence the bubbles.
    return !(MissionCliGetMap() == GM_MSG_EXPLORABLE &&
             (MissionCliGetMissionFlags() & GM_MSG_MISSION_NO_BUBBLES));
}

// What an agent or a player says in the local and team channels shows over its head.
void IGmMsgSpeech(FrameId view, uint32_t msg, const void* param, void*) {
    // The two messages have different records, so each branch reads its own and fills the same
    // four variables. Agents are heard in channels 1 and 11, players in 1, 3 and 11.
    AgentId agent;
    const char16_t* text;
    uint32_t channel;
    uint32_t kind = 0;
    if (msg == UI_MSG_CHAT_AGENT) {
        const auto& chat = *static_cast<const CharCliChatAgentMsg*>(param);
        // An agent message in which this word is set shows no bubble.
        if (chat.zero)
            return;
        agent = chat.agent;
        text = chat.text;
        channel = chat.channel;
        if (channel != 1 && channel != GM_MSG_CHANNEL_TEAM)
            return;
    } else {
        const auto& chat = *static_cast<const CharCliChatPlainMsg*>(param);
        agent = CharCliPlayerGetAgent(chat.player);
        text = chat.text;
        channel = chat.channel;
        kind = 1;
        if (channel != 1 && channel != 3 && channel != GM_MSG_CHANNEL_TEAM)
            return;
    }
    // The agent is 0 when the speaking player has none at the moment; there is no head to put the
    // bubble over.
    if (!agent || !IGmMsgBubblesAllowed() || IGmMsgBadAgent(msg, agent))
        return;
    // Chat bubbles have a fixed time of 3000 ms, unlike those of IGmMsgBubble. The kind is 0 for
    // an agent's message and 1 for a player's.
    const UiMsgAgentMonolog bubble = {agent, text, GM_MSG_BUBBLE_MS, kind};
    IGmMsgBubbleCreate(view, agent, &bubble);
}

// The error channel's line pops up over the world for a moment.
void IGmMsgError(FrameId view, uint32_t, const void* param, void*) {
    const auto& chat = *static_cast<const CommCliChatMsg*>(param);
    if (chat.channel != GM_MSG_CHANNEL_ERROR)
        return;
    // One line is shown at a time. The old timer is stopped together with the old line, because it
    // would otherwise run out during the new one and cut its 1.5 seconds short.
    IGmMsgDestroyChild(view, GM_VIEW_CHILD_ERROR);
    FrameKillTimer(view, GM_MSG_ERROR_TIMER);
    FrameId text = FrameCreate(view, GM_MSG_ERROR_STYLE, GM_VIEW_CHILD_ERROR, CtlTextProc, nullptr,
                               u"TxtError");
    // Without the frame there is nothing to time or announce, so neither the timer nor the sound
    // starts.
    if (!text)
        return;
    if (chat.text)
        CtlTextSetCodedText(text, chat.text);
    FrameSetLayer(text, 1);
    FrameSetTextStyle(text, GM_MSG_ERROR_TEXT_STYLE);
    FrameSetTimer(view, GM_MSG_ERROR_TIMER, GM_MSG_ERROR_SECONDS);
    IGmMsgSound(GM_MSG_SOUND_ERROR);
    FrameApplyForm(view, u"GmView-Popup");
}

void IGmMsgNotifyText(FrameId view, uint32_t, const void* param, void*) {
    const auto* notice = static_cast<const GmNotifyTextParam*>(param);
    // A text that is present but empty counts as missing and is logged as well, so no blank notice
    // reaches the queue.
    if (!notice || !notice->codedText || !notice->codedText[0]) {
        LogMsg(LOG_ERROR, "IGmMsgNotifyText: a notice without text");
        return;
    }
    if (FrameId queue = FrameGetChild(view, GM_MSG_QUEUE_NOTIFY)) {
        const UiPlacementItem item = {0, 0, GmNotifyTextFrameProc, param};
        FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
    }
}

// Hints wait in their queue unless the player hid it: then they are dropped, not kept.
void IGmMsgHint(FrameId view, uint32_t msg, const void* param, void*) {
    if (IGmMsgHiddenByCustomization(GM_MSG_QUEUE_HINT))
        return;
    FrameId queue = FrameGetChild(view, GM_MSG_QUEUE_HINT);
    ASSERT_MSG(queue, "hintQueueFrame");
    if (!queue)
        return;
    // The other message of this handler takes a hint away. The queue expects the hint's id as the
    // value of the pointer, so the id is read from the record and passed without a record of its
    // own.
    if (msg != UI_MSG_HINT) {
        FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_REMOVE,
                         reinterpret_cast<const void*>(uintptr_t(IGmMsgWord(param, 0))), nullptr);
        return;
    }
    const auto& hint = *static_cast<const UiMsgHint*>(param);
    // The queue is asked for the id first, so a hint that is already in it is not added a second
    // time. The variable stays 0 when the queue writes no answer.
    FrameId queued = 0;
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_GET_ITEM,
                     reinterpret_cast<const void*>(uintptr_t(hint.hintId)), &queued);
    if (queued)
        return;
    const UiPlacementItem item = {0, 0, GmHintFrameProc, param};
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}

// The salvage record the dialog opens with: the item, the message's next three words and
// the pending kit use.
struct GmMsgSalvage {
    // The field order is what the salvage dialog receives as its creation data. The last two
    // fields come from the pair stored when the kit was used, not from this message.
    uint32_t item;
    uint32_t words[3];
    uint32_t pendingItem;
    uint32_t pendingKit;
};

void IGmMsgKitQuestion(FrameId view, int32_t code, uint32_t text, uint32_t item) {
    // An open question under the same code is replaced, so the box speaks of the newest item.
    IGmMsgDestroyChild(view, code);
    // This array holds the coded text that coded points into, so it must live until FrameCreate
    // has returned.
    TextWordArray words;
    const char16_t* name = ItemCliGetName(item, GM_MSG_ITEM_NAME_FULL, ItemCliGetQuantity(item));
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, name ? name : u""),
                                TEXT_PARAM_END};
    const char16_t* coded = TextEncodeIdParamsTo(&words, text, params);
    FrameId box = FrameCreate(view, GM_MSG_KIT_BOX_STYLE, code, UiCtlDlgFrameProc, &coded, nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, uint32_t(0));
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(GM_MSG_TEXT_YES), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(GM_MSG_TEXT_NO), nullptr);
}

// Decides whether a kit use goes ahead at once, asks a question first or opens the salvage dialog.
// The item's flags and the kept kit decide. Every early exit cancels the kit use with the item
// client, so that it does not stay pending after a refusal.
void IGmMsgKit(FrameId view, uint32_t, const void* param, void*) {
    const uint32_t item = IGmMsgWord(param, 1);
    const ItemCliData* data = ItemCliGetData(item);
    if (!data) {
        LogMsg(LOG_ERROR, "GmView: kit question for item %u: no such item", item);
        ItemCliKitCancel();
        return;
    }
    const uint32_t flags = data->flags;
    // An item is plain when it has a usable formula and neither bit of 0x1100. It can be plain and
    // marked at once; it is refused only when it is neither.
    const bool plain = ItemCliGetFormula(item) != GM_MSG_FORMULA_NONE && !(flags & GM_MSG_KIT_NOT_PLAIN);
    const bool marked = (flags & GM_MSG_KIT_MARKED) != 0;
    if (!plain && !marked) {
        CommCliShowText(GM_MSG_CHANNEL_ERROR, TextEncodeId(GM_MSG_TEXT_NOT_SALVAGEABLE));
        ItemCliKitCancel();
        return;
    }
    const uint32_t* pending = GmViewGetPendingKit();
    if (!ItemCliValidate(pending[1])) {
        LogMsg(LOG_ERROR, "GmView: kit question for item %u: kit %u unknown", item, pending[1]);
        ItemCliKitCancel();
        return;
    }
    // The dialog's record is built in one place for the two branches that open it, so both pass
    // the same data: the item, words 2 to 4 of the message and the pending pair.
    const auto salvage = [&] {
        const GmMsgSalvage record = {item,
                                     {IGmMsgWord(param, 2), IGmMsgWord(param, 3), IGmMsgWord(param, 4)},
                                     pending[0],
                                     pending[1]};
        GmViewDialogShow(view, GM_MSG_DLG_SALVAGE, true, &record);
    };
    // The quick kit does not open the salvage dialog. It either asks question A or confirms
    // straight away, whether the item is plain or marked.
    if (ItemCliGetModifier606(pending[1]) == GM_MSG_KIT_QUICK) {
        if (flags & GM_MSG_KIT_ASK_A)
            IGmMsgKitQuestion(view, GM_MSG_CHILD_KIT_A, GM_MSG_TEXT_KIT_A, item);
        else
            ItemCliKitConfirm();
    } else if (plain && !marked) {
        // Question B goes before the A bits here. For a plain item, flags of 0x820000 ask question
        // B, 0x20000 opens the salvage dialog and 0 confirms at once. With the quick kit, the
        // first two would both ask question A.
        if (flags & GM_MSG_KIT_ASK_B)
            IGmMsgKitQuestion(view, GM_MSG_CHILD_KIT_B, GM_MSG_TEXT_KIT_B, item);
        else if (flags & GM_MSG_KIT_ASK_A)
            salvage();
        else
            ItemCliKitConfirm();
    } else if (flags & GM_MSG_KIT_ASK_B) {
        // A marked item is not confirmed without the player: it gets question B or the salvage
        // dialog.
        IGmMsgKitQuestion(view, GM_MSG_CHILD_KIT_B, GM_MSG_TEXT_KIT_B, item);
    } else {
        salvage();
    }
}

void IGmMsgKitAlt(FrameId, uint32_t, const void*, void*) {
    ItemCliKitConfirmAlt();
}

void IGmMsgCloseDialog(FrameId view, uint32_t msg, const void*, void*) {
    const uint32_t dialog = msg == UI_MSG_ITEM_VIEW_FC ? GM_MSG_DLG_SALVAGE : GM_MSG_DLG_UPGRADE;
    // Only a dialog that is shown is destroyed; a hidden one is left in place.
    if (FrameId frame = FrameGetChild(view, IGmMsgDialogChild(dialog)))
        if (FrameIsShown(frame))
            FrameDestroy(frame);
}

// A trade partner asked (prompt) or the trade opened: the partner is remembered and the
// trade window opens.
void IGmMsgTradeOpened(FrameId view, uint32_t, const void* param, void*) {
    // The trade window must not be open yet: each trade begins with a window created for it.
    ASSERT_MSG(!GmViewDialogGetFrame(view, GM_DIALOG_TRADE), "!DialogGetFrame(frame, DLG_TRADE)");
    const uint32_t prompt = IGmMsgWord(param, 0);
    const uint32_t player = IGmMsgWord(param, 1);
    // The partner is added to the friend module's list only when the player has an agent at this
    // moment.
    if (CharCliPlayerGetAgent(player))
        GmFriendAddPlayer(player, GM_MSG_FRIEND_TRADE);
    // A nonzero word means that the other player is asking, which plays the sound and uses the
    // prompt's form. Zero means that the trade is open, so the inventory comes up beside it and
    // the trade button goes.
    if (prompt) {
        IGmMsgSound(GM_MSG_SOUND_TRADE);
        FrameApplyForm(view, u"GmView-Trade-Prompt");
    } else {
        GmViewDialogShow(view, GM_DIALOG_INVENTORY, true, nullptr);
        GmViewSetShown(view, GM_VIEW_CHILD_BTN_TRADE, false, GM_VIEW_SHOW_OWN);
        FrameApplyForm(view, u"GmView-Trade");
    }
    // The trade window itself opens in both cases and reads the same record, so it can tell the
    // prompt from the open trade.
    GmViewDialogShow(view, GM_DIALOG_TRADE, true, param);
}

// ----- Rows that open, toggle or close the floating dialogs

void IGmMsgDialogs(FrameId view, uint32_t msg, const void* param, void*) {
    // The cases differ in how they treat a window that is already open. Some destroy it first so
    // that it starts again with the new data, some show it, and some toggle it. Rows without the
    // payload mark must not read param here, only pass it on.
    switch (msg) {
    case UI_MSG_ANNOUNCE_TEXT:
        IGmMsgDestroyChild(view, IGmMsgDialogChild(GM_MSG_DLG_ANNOUNCE));
        GmViewDialogShow(view, GM_MSG_DLG_ANNOUNCE, true, param);
        break;
    case UI_MSG_AGENT_KIND0:
        IGmMsgDestroyChild(view, IGmMsgDialogChild(GM_MSG_DLG_INV_ACCOUNT));
        GmViewDialogShow(view, GM_MSG_DLG_INV_ACCOUNT, true, param);
        break;
    case GM_VIEW_MSG_AUTO_TOURN:
        GmViewDialogShow(view, GM_MSG_DLG_AUTO_TOURN, true, param);
        break;
    case GM_VIEW_MSG_FEAT_BOARD:
        // An open board is left alone. A new one is created without data and then gets the message
        // that called for it.
        if (!FrameGetChild(view, IGmMsgDialogChild(GM_MSG_DLG_FEAT_BOARD)))
            if (FrameId board = GmViewDialogShow(view, GM_MSG_DLG_FEAT_BOARD, true, nullptr))
                FrameSendMessage(board, msg, param, nullptr);
        break;
    case GM_VIEW_MSG_HAIR:
    case GM_VIEW_MSG_HAIR_B:
        GmViewDialogShow(view, GM_MSG_DLG_HAIR, true, nullptr);
        break;
    case GM_VIEW_MSG_ROSTER:
        GmViewDialogShow(view, GM_MSG_DLG_ROSTER, true, nullptr);
        break;
    case GM_VIEW_MSG_LEAVE_ASK: {
        const uint32_t one[1] = {1};
        FrameBroadcast(UI_MSG_CONFIRM_LEAVE_GAME, one, nullptr);
        break;
    }
    case UI_MSG_LISTS_52:
        IGmMsgDestroyChild(view, IGmMsgDialogChild(GM_MSG_DLG_SKILL_CAPTURE));
        GmViewDialogShow(view, GM_MSG_DLG_SKILL_CAPTURE, true, param);
        break;
    case UI_MSG_ITEM_VIEW_101: {
        // The old window goes before the item is tested, so an unknown item leaves no tome window
        // open.
        IGmMsgDestroyChild(view, IGmMsgDialogChild(GM_MSG_DLG_SKILL_TOME));
        const uint32_t item = IGmMsgWord(param, 0);
        if (!ItemCliValidate(item))
            break;
        if (FrameId tome = GmViewDialogShow(view, GM_MSG_DLG_SKILL_TOME, true, param))
            if (const char16_t* name = ItemCliGetName(item, 0, ItemCliGetQuantity(item)))
                FrameSetTitle(tome, name);
        break;
    }
    case UI_MSG_ITEM_VIEW_107:
        // The dialog opens with the pending upgrade kept by the view; the message's own data is
        // not used.
        GmViewDialogShow(view, GM_MSG_DLG_UPGRADE, true, GmViewGetPendingUpgrade());
        break;
    case GM_VIEW_MSG_AUTO_TOURN_TOGGLE:
        GmViewDialogToggle(view, GM_MSG_DLG_AUTO_TOURN, nullptr);
        break;
    case GM_VIEW_MSG_AUTO_TOURN_SET:
        // The data is sent as a message after the dialog is up, so it reaches a dialog that was
        // already open as well as a new one.
        if (FrameId tourn = GmViewDialogShow(view, GM_MSG_DLG_AUTO_TOURN, true, nullptr))
            FrameSendMessage(tourn, GM_MSG_SET, param, nullptr);
        break;
    case UI_MSG_SKILL_BAR_BUILDER_OPEN:
        GmViewDialogToggle(view, GM_MSG_DLG_DECK, param);
        break;
    case GM_VIEW_MSG_HELP:
        GmViewDialogShow(view, GM_MSG_DLG_HELP, true, nullptr);
        break;
    case UI_MSG_WHISPER_TO:
        if (FrameId chat = FrameGetChild(view, GM_VIEW_CHILD_CHAT))
            FrameSendMessage(chat, GM_MSG_CHAT_WHISPER, param, nullptr);
        break;
    case UI_MSG_PARTY_RESULT:
        if (const char16_t* text = static_cast<const PartyCliResultMsg*>(param)->text)
            CommCliShowText(GM_MSG_CHANNEL_ERROR, text);
        break;
    case UI_MSG_ITEM_REMOVE:
        // The removal names the item in its second word, the deletion below in its first. Both
        // drop the cached icon, so that it cannot be shown for a later item.
        UiIconForgetItem(IGmMsgWord(param, 1));
        break;
    case UI_MSG_ITEM_DELETE:
        UiIconForgetItem(IGmMsgWord(param, 0));
        break;
    default:
        break;
    }
}

// ----- Preferences, party tags, the walking module, shakes by distance

constexpr float GM_MSG_SHAKE_FALLOFF = 0.0032f; // strength lost per unit of distance
constexpr uint32_t GM_MSG_FRIEND_PARTY = 3;
constexpr uint32_t GM_MSG_WINDOW_PARTY_SEARCH = 73;
constexpr uint32_t GM_MSG_VENDOR_PREF_ON = 1;
constexpr uint32_t GM_MSG_TEXT_AI_MODE = 1643;
// Indexed by the hero's AI mode, 0 to 2. IGmMsgAiMode checks the mode against the length of this
// array, so a new mode needs only its text added here.
constexpr uint32_t s_gmMsgAiModeTexts[] = {56359, 56360, 56361};
constexpr uint32_t GM_MSG_TEXT_QUEST = 1735;
constexpr int32_t GM_MSG_CHILD_CREDITS_ROLL = 2, GM_MSG_CHILD_CREDITS = 3;
constexpr int32_t GM_MSG_CREDITS_ROLL_LAYER = -4;
constexpr uint32_t GM_MSG_CREDITS_ROLL_STYLE = 0x80, GM_MSG_CREDITS_STYLE = 0x1020;
constexpr uint32_t GM_MSG_CREDITS_DLG_STYLE = 0x59, GM_MSG_CREDITS_CHAPTER = 5;
constexpr Coord2f GM_MSG_CREDITS_POS = {362, 234}, GM_MSG_CREDITS_SIZE = {300, 300};
constexpr int32_t GM_MSG_CHILD_QUEST_DONE = 8, GM_MSG_CHILD_BOOK = 10,
                  GM_MSG_CHILD_OVERLAY = 9, GM_MSG_CHILD_UNLOCKS = 99,
                  GM_MSG_CHILD_ANIM_MONITOR = 0;
constexpr int32_t GM_MSG_QUEST_DONE_LAYER = 6, GM_MSG_SCORE_LAYER = 3;
constexpr uint32_t GM_MSG_UNLOCK_QUEUE_PRIORITY = 1;
constexpr float GM_MSG_OVERLAY_OPACITY = 0.5f, GM_MSG_OVERLAY_FADE = 0.25f;
constexpr uint32_t GM_MSG_OVERLAY_FADE_FLAGS = 5;

enum : uint32_t {
    GM_MSG_DLG_PARTY_BATTLE = 27,
    GM_MSG_DLG_PARTY_SEARCH = 29,
};

// Flag preferences the view follows while it is up.
enum : uint32_t {
    GM_MSG_PREF_SKILL_TEXT = 17,
    GM_MSG_PREF_DOUBLE_CLICK = 21,
    GM_MSG_PREF_INVERT_Y = 22,
    GM_MSG_PREF_CLICK_WALK = 23,
    GM_MSG_PREF_SELECT_A = 57,
    GM_MSG_PREF_SELECT_B = 58,
    GM_MSG_PREF_TEAM_COLOURS = 59,
    GM_MSG_PREF_DOUBLE_PRESS = 66,
    GM_MSG_PREF_NAMES_A = 89,
    GM_MSG_PREF_NAMES_B = 90,
};

void IGmMsgPrefFlag(FrameId, uint32_t, const void* param, void*) {
    const auto& pref = *static_cast<const PrefMsg*>(param);
    // Any nonzero word counts as on. Preferences outside the list are ignored, because the message
    // is sent for other flags as well.
    const bool on = pref.word != 0;
    switch (pref.pref) {
    case GM_MSG_PREF_SKILL_TEXT:
        AvSetSkillTextOption(on);
        break;
    case GM_MSG_PREF_DOUBLE_CLICK:
        // The view's flag is the opposite of the preference: switching double click on clears the
        // flag. The click-walk case below works the same way.
        GmViewSetFlags(GM_VIEW_FLAG_NO_DOUBLE_CLICK, on ? 0u : GM_VIEW_FLAG_NO_DOUBLE_CLICK);
        break;
    case GM_MSG_PREF_INVERT_Y:
        GmCamSetInvertY(on);
        break;
    case GM_MSG_PREF_CLICK_WALK:
        GmViewSetFlags(GM_VIEW_FLAG_NO_CLICK_WALK, on ? 0u : GM_VIEW_FLAG_NO_CLICK_WALK);
        break;
    case GM_MSG_PREF_SELECT_A:
        AvSetSelectOption1(on);
        break;
    case GM_MSG_PREF_SELECT_B:
        AvSetSelectOption2(on);
        break;
    case GM_MSG_PREF_TEAM_COLOURS:
        // The preference is only one input of the mask. The map, the mission flags and the
        // observer state are read again, so the mask also fits the present mission.
        AvSetFilterMask2(AvChooseFilterMask2(on, MissionCliGetMap(), MissionCliGetMissionFlags(),
                                             MissionCliIsObserver()));
        break;
    case GM_MSG_PREF_DOUBLE_PRESS:
        GmWalkSetDoubleTap(on);
        break;
    case GM_MSG_PREF_NAMES_A:
    case GM_MSG_PREF_NAMES_B: {
        // The bit is stored first, since GmViewApplyNameDisplay builds the mask from the view's
        // flags and needs the new state of both name bits.
        const uint32_t bit = pref.pref == GM_MSG_PREF_NAMES_A ? GM_VIEW_FLAG_NAMES_A : GM_VIEW_FLAG_NAMES_B;
        GmViewSetFlags(bit, on ? bit : 0u);
        GmViewApplyNameDisplay();
        break;
    }
    default:
        break;
    }
}

// A player's group changed (its value: the player), or an agent's appearance (a record
// {agent}, as the agent views send it).
void IGmMsgPartyTag(FrameId view, uint32_t msg, const void* param, void*) {
    // The variable holds an agent id at first for the appearance message and is turned into a
    // player below. The range test belongs to that form only, as the other message gives a player
    // number.
    uint32_t player =
        msg == UI_MSG_CONTROLLED_APPEARANCE ? IGmMsgWord(param, 0) : IGmMsgValue(param);
    if (msg == UI_MSG_CONTROLLED_APPEARANCE) {
        if (IGmMsgBadAgent(msg, player))
            return;
        player = AvGetPlayerId(player);
        // An agent that is no player has no party tag.
        if (!player)
            return;
    }
    GmViewCreatePartyTag(view, player);
}

void IGmMsgWalkPlayer(FrameId, uint32_t, const void* param, void*) {
    GmWalkBegin(CharCliPlayerGetAgent(IGmMsgValue(param)));
}

// The character stopped: an NPC's windows close unless it is the one being talked to.
void IGmMsgStopped(FrameId view, uint32_t, const void*, void*) {
    // The windows stay when the target is still their owner. The walk is cancelled in either case.
    if (AvGetTarget() != GmViewGetDialogOwner())
        GmViewCloseNpcDialogs(view);
    GmWalkCancel();
}

// A shake from a point in the world, weaker with the focus agent's distance from it.
void IGmMsgShakeFrom(FrameId, uint32_t msg, const void* param, void*) {
    // Distance is measured from the agent the camera is focused on. Without a valid one there is
    // nothing to measure from, and the shake is dropped.
    const AgentId focus = AvGetFocusAgent();
    if (!focus || !AvValidate(focus))
        return;
    Coord3f from;
    AvGetPosition(focus, &from);
    float distance;
    // One message names an agent, whose position gives a distance in three dimensions. The other
    // carries only x and y in its words 2 and 3, so height is left out.
    if (msg == UI_MSG_PAIR_72) {
        const AgentId agent = IGmMsgWord(param, 2);
        if (IGmMsgBadAgent(msg, agent) || !AvValidate(agent))
            return;
        Coord3f at;
        AvGetPosition(agent, &at);
        const float dx = at.x - from.x, dy = at.y - from.y, dz = at.z - from.z;
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    } else {
        const float dx = IGmMsgFloat(param, 2) - from.x, dy = IGmMsgFloat(param, 3) - from.y;
        distance = std::sqrt(dx * dx + dy * dy);
    }
    // The strength falls in a straight line with the distance: 1.0 at 100 units leaves 1.0 - 0.32
    // = 0.68, and at 312.5 units nothing is left. A result of 0 or less must not reach the camera,
    // hence the test below.
    const float strength = IGmMsgFloat(param, 0) - GM_MSG_SHAKE_FALLOFF * distance;
    if (strength > 0)
        GmCamShake(strength, IGmMsgFloat(param, 1));
}

// A hero's behaviour changed: told in the team channel.
void IGmMsgAiMode(FrameId, uint32_t msg, const void* param, void*) {
    const auto& hero = *static_cast<const HeroActivated*>(param);
    // The mode comes with the record and is used as an index, so it is checked first; with three
    // texts, 3 and above are refused.
    if (hero.aiMode >= sizeof(s_gmMsgAiModeTexts) / sizeof(s_gmMsgAiModeTexts[0])) {
        LogMsg(LOG_ERROR, "GmView: UI message 0x%x names AI mode %u", msg, hero.aiMode);
        return;
    }
    // The mode's text is coded first and then put inside the line as its second parameter. It
    // needs a buffer of its own that lives until the line has been built.
    TextWordArray mode, line;
    TextAppendId(&mode, s_gmMsgAiModeTexts[hero.aiMode]);
    const char16_t* name = CharCliAgentGetName(hero.agent);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, name ? name : u""),
                                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, mode.Ptr()),
                                TEXT_PARAM_END};
    TextAppendIdParams(&line, GM_MSG_TEXT_AI_MODE, params);
    CommCliShowText(GM_MSG_CHANNEL_TEAM, line.Ptr());
}

void IGmMsgDistrict(FrameId view, uint32_t, const void* param, void*) {
    if (FrameId district = FrameGetChild(view, GM_VIEW_CHILD_DISTRICT)) {
        // Only the last field comes from the message, as its value. The others are read from the
        // present mission and connection.
        const UiDistrict current = {MissionCliGetMission(), KcApiGetTerritory(),
                                    MissionCliGetDistrictLanguage(), IGmMsgValue(param)};
        FrameSendMessage(district, GM_MSG_SET, &current, nullptr);
    }
}

// The map's name waits for the guild's word where the mission asks.
void IGmMsgCaption(FrameId view, uint32_t, const void*, void*) {
    // The flags are read once, before the wait flag is cleared, and the cut-scene test uses that
    // reading. A second guild message finds the wait flag down and does nothing. If a cut-scene is
    // still holding the caption, IGmMsgCutScene shows it at its end.
    const uint32_t flags = GmViewGetFlags();
    if (!(flags & GM_VIEW_FLAG_CAPTION_WAIT))
        return;
    GmViewSetFlags(GM_VIEW_FLAG_CAPTION_WAIT, 0);
    if (!(flags & GM_VIEW_FLAG_CAPTION_CUTSCENE))
        GmLabelCreateMapName(view);
}

void IGmMsgParty(FrameId view, uint32_t msg, const void* param, void*) {
    // Two of these messages carry a record and the two dialog requests a plain value. For the
    // added player the value is not used; that case reads its own record.
    const bool words = msg == UI_MSG_PARTY_STARTED || msg == UI_MSG_PARTY_MEMBERSHIP_LOCK;
    const uint32_t value = words ? IGmMsgWord(param, 0) : IGmMsgValue(param);
    switch (msg) {
    case UI_MSG_PARTY_STARTED:
        // A word of 0 closes the party-battle dialog, and only for the leader, the one for whom
        // the show message below opens it.
        if (!value && PartyCliIsLeader())
            IGmMsgDestroyChild(view, IGmMsgDialogChild(GM_MSG_DLG_PARTY_BATTLE));
        break;
    case UI_MSG_PARTY_PLAYER_ADDED: {
        const PartyClient::PlayerEntry* entry = static_cast<const PartyCliPlayerMsg*>(param)->entry;
        // The own player joining is no new acquaintance, so he is left out.
        if (entry && entry->playerId != MissionCliGetPlayerId())
            GmFriendAddPlayer(entry->playerId, GM_MSG_FRIEND_PARTY);
        break;
    }
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
        if (value) {
            // The stored visibility is switched off along with the window, so that the preference
            // does not contradict what is on the screen.
            PrefSetWindowVisible(GM_MSG_WINDOW_PARTY_SEARCH, false);
            IGmMsgDestroyChild(view, IGmMsgDialogChild(GM_MSG_DLG_PARTY_SEARCH));
        }
        break;
    case GM_VIEW_MSG_PARTY_BATTLE_SHOW:
        if (PartyCliIsLeader())
            GmViewDialogShow(view, GM_MSG_DLG_PARTY_BATTLE, value != 0, nullptr);
        break;
    case GM_VIEW_MSG_PARTY_SEARCH_TOGGLE:
        GmViewDialogToggle(view, GM_MSG_DLG_PARTY_SEARCH, nullptr);
        break;
    default:
        break;
    }
}

// A quest's name as a notice of its own.
void IGmMsgQuest(FrameId, uint32_t, const void* param, void*) {
    // The structure starts out empty, so a quest whose text is not filled in has no name and gives
    // no notice.
    CharCliQuestText text = {};
    CharCliQuestGetText(static_cast<const CharCliQuestMsg*>(param)->quest, &text);
    if (!text.name || !text.name[0])
        return;
    TextWordArray line;
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, text.name),
                                TEXT_PARAM_END};
    const char16_t* coded = TextAppendIdParams(&line, GM_MSG_TEXT_QUEST, params);
    // This broadcast comes back through the table to IGmMsgNotifyText, which puts it into the
    // notice queue. The buffer behind the text must therefore live until the broadcast is over.
    FrameBroadcast(UI_MSG_UNLOCK_TEXT, &coded, nullptr);
}

// The rolling credits over the view, and the credits browser.
void IGmMsgCredits(FrameId view, uint32_t msg, const void* param, void*) {
    const bool roll = msg == UI_MSG_CREDITS_ROLL;
    const int32_t code = roll ? GM_MSG_CHILD_CREDITS_ROLL : GM_MSG_CHILD_CREDITS;
    // A frame that exists is used again and only told the chapter; style, layer and size are set
    // when it is created.
    FrameId credits = FrameGetChild(view, code);
    if (!credits) {
        credits = FrameCreate(view, roll ? GM_MSG_CREDITS_ROLL_STYLE : GM_MSG_CREDITS_STYLE, code,
                              CreditsFrameProc, nullptr, nullptr);
        if (!credits)
            return;
        if (roll) {
            FrameSetLayer(credits, GM_MSG_CREDITS_ROLL_LAYER);
        } else {
            FrameAddClass(credits, UiCtlDlgProc, GM_MSG_CREDITS_DLG_STYLE);
            FrameSetMinSize(credits, {int32_t(GM_MSG_CREDITS_SIZE.x), int32_t(GM_MSG_CREDITS_SIZE.y)});
            FrameSetRect(credits, GM_MSG_CREDITS_POS, GM_MSG_CREDITS_SIZE);
        }
    }
    // The chapter is in the record only for the rolling credits. The browser's message is not
    // marked as having data, so its chapter is fixed and param is not read.
    const uint32_t chapter = roll ? IGmMsgWord(param, 0) : GM_MSG_CREDITS_CHAPTER;
    FrameSendMessage(credits, CREDITS_MSG_SHOW, reinterpret_cast<const void*>(uintptr_t(chapter)), nullptr);
}

// Windows created on first need and then told every message of theirs.
void IGmMsgOnDemand(FrameId view, uint32_t msg, const void* param, void*) {
    // The test takes every id from the first quest notice to the location message, so it relies on
    // the table's rows for this window lying between those two ids. An open window is not sent the
    // message from here.
    if (msg >= UI_MSG_QUEST_NOTICE && msg <= UI_MSG_LOCATION) {
        if (FrameGetChild(view, GM_MSG_CHILD_QUEST_DONE))
            return;
        if (FrameId done = FrameCreate(view, 0x80, GM_MSG_CHILD_QUEST_DONE,
                                       GmQuestCompleteFrameProc, nullptr, nullptr)) {
            FrameSetLayer(done, GM_MSG_QUEST_DONE_LAYER);
            FrameSendMessage(done, msg, param, nullptr);
        }
    } else if (msg == UI_MSG_NOTICE_158) {
        // An existing score summary gets the data as a message, a new one as its creation
        // parameter.
        if (FrameId score = FrameGetChild(view, GM_VIEW_CHILD_SCORE_SUMMARY))
            FrameSendMessage(score, GM_MSG_SET, param, nullptr);
        else if ((score = FrameCreate(view, 0x100, GM_VIEW_CHILD_SCORE_SUMMARY, ScoreBoxFrameProc,
                                      param, nullptr)))
            FrameSetLayer(score, GM_MSG_SCORE_LAYER);
    } else if (msg == UI_MSG_ITEM_BOOK_OPEN) {
        GmViewCloseNpcDialogs(view);
        FrameId book = FrameGetChild(view, GM_MSG_CHILD_BOOK);
        // The form is applied only when the book has just been created. The message below goes to
        // the book in both cases, so a book already open turns to the new content.
        if (!book && (book = FrameCreate(view, 0x20, GM_MSG_CHILD_BOOK, BkMainFrameProc, nullptr,
                                         u"Book")))
            FrameApplyForm(view, u"GmView");
        if (book)
            FrameSendMessage(book, GM_MSG_SET, param, nullptr);
    } else if (msg == GM_VIEW_MSG_OVERLAY) {
        // Each overlay starts afresh: the old one goes first because the new one takes the same
        // child code.
        IGmMsgDestroyChild(view, GM_MSG_CHILD_OVERLAY);
        if (FrameId overlay =
                FrameCreate(view, 0x80, GM_MSG_CHILD_OVERLAY, GmOverlayFrameProc, param, nullptr)) {
            FrameSetLayer(overlay, 1);
            FrameFadeOpacity(overlay, GM_MSG_OVERLAY_OPACITY, 0, GM_MSG_OVERLAY_FADE,
                             GM_MSG_OVERLAY_FADE_FLAGS);
        }
    }
}

// The first animation record opens the developers' animation monitor, which hears the
// later ones itself.
void IGmMsgAnimMonitor(FrameId view, uint32_t msg, const void* param, void*) {
    if (FrameGetChild(view, GM_MSG_CHILD_ANIM_MONITOR))
        return;
    // The new monitor missed the message that caused it, so that record is handed to it after the
    // form is applied.
    if (FrameId monitor = FrameCreate(view, 0, GM_MSG_CHILD_ANIM_MONITOR, GmAnimMonitorFrameProc,
                                      nullptr, u"AnimMonitor")) {
        FrameApplyForm(view, u"GmView");
        FrameSendMessage(monitor, msg, param, nullptr);
    }
}

// Unlocks wait in a queue of their own, made when the first one comes.
struct GmMsgUnlock {
    // The kind tells the blurb which of the four records msg points to, because the pointer itself
    // has no type.
    uint32_t kind;
    const void* msg;
};

void IGmMsgUnlock(FrameId view, uint32_t msg, const void* param, void*) {
    // A mission bit whose second word is 0 was not gained, so it is no unlock and does not even
    // create the queue.
    if (msg == UI_MSG_MISSION_BIT && !IGmMsgWord(param, 1))
        return;
    const uint32_t kind = msg == UI_MSG_HERO_UNLOCKED  ? 0
                          : msg == UI_MSG_PVP_UNLOCKED ? 1
                          : msg == UI_MSG_MISSION_BIT  ? 2
                                                       : 3;
    FrameId queue = FrameGetChild(view, GM_MSG_CHILD_UNLOCKS);
    // The queue has the auto-destroy style, so it may be gone between two unlocks. It is looked up
    // each time and made again when needed, with its form applied anew.
    if (!queue) {
        const uint32_t priority = GM_MSG_UNLOCK_QUEUE_PRIORITY;
        queue = FrameCreate(view, UI_FRAME_QUEUE_STYLE_AUTO_DESTROY, GM_MSG_CHILD_UNLOCKS,
                            UiFrameQueueFrameProc, &priority, u"UnlockBlurb");
        if (!queue)
            return;
        FrameApplyForm(view, u"GmView-Popup");
    }
    // The blurb gets a pointer to the message's own record, not a copy; the record is the
    // sender's.
    const GmMsgUnlock unlock = {kind, param};
    const UiPlacementItem item = {0, 0, GmUnlockBlurb, &unlock};
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}

void IGmMsgVendorPref(FrameId, uint32_t, const void* param, void*) {
    const uint32_t pref = VnGetKindPref(IGmMsgWord(param, 1));
    // A kind of vendor without a preference returns VN_KIND_PREF_NONE, which must not be used as a
    // preference number.
    if (pref != VN_KIND_PREF_NONE)
        PrefSetFlag(pref, GM_MSG_VENDOR_PREF_ON);
}

// The key map was replaced: the view's keys again; examine mode is a game master's only.
void IGmMsgKeyMap(FrameId view, uint32_t, const void*, void*) {
    GmViewRegisterHotkeysAgain(view);
    // The same message can mean that the player's rights changed, so examine mode is ended for
    // anyone who is not a game master now.
    if (!MissionCliIsGameMaster())
        GmViewSetFlags(GM_VIEW_FLAG_EXAMINE, 0);
}

// ----- Stats, picked-up items and the party search's notices

constexpr uint32_t GM_MSG_STAT_DECK = 9, GM_MSG_STAT_DECK_READY = 2;
constexpr uint32_t GM_MSG_MISSION_NO_DECK = 212, GM_MSG_MISSION_NO_DECK_FLAGS = 0x40000;
constexpr uint32_t GM_MSG_DLG_DECK_BUILDER = 10;
constexpr uint32_t GM_MSG_PREF_OPEN_ON_PICKUP = 48;
constexpr uint8_t GM_MSG_ITEM_TYPE_GOLD = 20, GM_MSG_ITEM_TYPE_BUNDLE = 6;
constexpr uint32_t GM_MSG_INVENTORY_SHOW_ITEM = FRAME_MSG_EX + 2; // 73
constexpr uint32_t GM_MSG_TEXT_SEARCH_REQUEST = 57793;
constexpr uint32_t GM_MSG_TRAVEL_KIND_NOTICE = 8, GM_MSG_TRAVEL_CODE_LONG = 81;
constexpr int32_t GM_MSG_CHILD_PARTY_NOTICE = 6;

void IGmMsgStat(FrameId view, uint32_t, const void* param, void*) {
    // Two conditions keep the deck builder shut: the mission's flag 0x40000, or mission 212 by its
    // number.
    if ((MissionCliGetMissionFlags() & GM_MSG_MISSION_NO_DECK_FLAGS) ||
        MissionCliGetMission() == GM_MSG_MISSION_NO_DECK)
        return;
    // The message says only which stat changed, and the value is read from the character client.
    // The builder opens when stat 9 changes and now stands at 2.
    if (IGmMsgWord(param, 0) == GM_MSG_STAT_DECK &&
        CharCliGetStat(GM_MSG_STAT_DECK) == int32_t(GM_MSG_STAT_DECK_READY))
        GmViewDialogShow(view, GM_MSG_DLG_DECK_BUILDER, true, nullptr);
}

// The first item picked up after the player asked shows the inventory, once.
void IGmMsgPickedUp(FrameId view, uint32_t, const void* param, void*) {
    // The preference works as a one-time request: it is set elsewhere and cleared here once it has
    // been served.
    if (!PrefGetFlag(GM_MSG_PREF_OPEN_ON_PICKUP))
        return;
    if (MissionCliGetMap() == GM_MSG_EXPLORABLE) {
        const uint32_t item = IGmMsgWord(param, 0);
        const ItemCliData* data = ItemCliGetData(item);
        // These returns leave the preference set. Gold, a bundle or an unknown item does not use
        // up the request, and the next item gets its chance.
        if (!data || data->type == GM_MSG_ITEM_TYPE_BUNDLE || data->type == GM_MSG_ITEM_TYPE_GOLD)
            return;
        if (FrameId inventory = GmViewDialogShow(view, GM_DIALOG_INVENTORY, true, nullptr))
            FrameSendMessage(inventory, GM_MSG_INVENTORY_SHOW_ITEM,
                             reinterpret_cast<const void*>(uintptr_t(item)), nullptr);
    }
    // On a map that is not explorable this is reached without opening anything, so the request
    // ends there too.
    PrefSetFlag(GM_MSG_PREF_OPEN_ON_PICKUP, 0);
}

void IGmMsgSearchRequest(FrameId, uint32_t msg, const void* param, void*) {
    const PartyClient::SearchParty* party = PartyCliSearchGetParty(IGmMsgWord(param, 0));
    if (!party) {
        LogMsg(LOG_ERROR, "GmView: UI message 0x%x names search %u, unknown", msg,
               IGmMsgWord(param, 0));
        return;
    }
    TextWordArray line;
    // The party's name is plain text and not coded, so it takes the literal kind of parameter,
    // unlike the coded names elsewhere in this module.
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, party->name),
                                TEXT_PARAM_END};
    TextAppendIdParams(&line, GM_MSG_TEXT_SEARCH_REQUEST, params);
    CommCliShowText(GM_MSG_CHANNEL_NOTICE, line.Ptr());
}

void IGmMsgTravelResult(FrameId view, uint32_t, const void* param, void*) {
    const auto& result = *static_cast<const PartyCliTravelResultMsg*>(param);
    // Only the party leader sees the notice, and only for search code 8 with a text. All other
    // results pass without a word.
    if (!PartyCliIsLeader() || result.searchCode != GM_MSG_TRAVEL_KIND_NOTICE || !result.text)
        return;
    UiErrorCreateFrame(view, GM_MSG_CHILD_PARTY_NOTICE, result.text,
                       result.code == GM_MSG_TRAVEL_CODE_LONG, false);
}

// A row here is all that subscription and dispatch need. The search stops at the first match, so a
// second row for the same id would never run; messages that need several effects must share one
// handler. Mark the payload only where the data is a record that must be there: a marked message
// whose value is 0 would be logged as missing its data and not handled.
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
    {UI_MSG_SHOW_MESSAGE, true, IGmMsgShowMessage},
    {UI_MSG_FRIEND_CHANGED, true, IGmMsgFriendNotice},
    {UI_MSG_ITEM_CHANGE, true, IGmMsgSkillIcon},
    {UI_MSG_ITEM_CHANGE + 1, true, IGmMsgSkillIcon},
    {UI_MSG_ITEM_VIEW_106, true, IGmMsgUpgradeItem},
    {GM_VIEW_MSG_FACE_AGENT_ON, false, IGmMsgFaceAgent},
    {GM_VIEW_MSG_FACE_AGENT_OFF, false, IGmMsgFaceAgent},
    {GM_VIEW_MSG_SELECT, true, IGmMsgSelect},
    {GM_VIEW_MSG_SELECT_PLAYER, true, IGmMsgSelect},
    {GM_VIEW_MSG_SUPPRESS_QUERY, false, IGmMsgSuppressQuery},
    {GM_VIEW_MSG_UI_HOVER, false, IGmMsgUiHover},
    {AV_UI_MSG_CHAR_STATUS, true, IGmMsgPlateForward},
    {UI_MSG_SPEECH, true, IGmMsgNpcLine},
    {AV_UI_MSG_FLOAT_TEXT, true, IGmMsgTextCreate},
    {AV_UI_MSG_FLOAT_NUMBER, true, IGmMsgTextCreate},
    {AV_UI_MSG_FLOAT_MESSAGE, true, IGmMsgTextCreate},
    {GM_MSG_BUBBLES, true, IGmMsgBubble},
    {AV_UI_MSG_LABEL_NEW, true, IGmMsgTextCreate},
    {AV_UI_MSG_LABEL_CHANGED, true, IGmMsgPlateForward},
    {UI_MSG_CHAT_MESSAGE, true, IGmMsgError},
    {UI_MSG_CHAT_AGENT, true, IGmMsgSpeech},
    {UI_MSG_CHAT_PLAIN, true, IGmMsgSpeech},
    {UI_MSG_UNLOCK_TEXT, true, IGmMsgNotifyText},
    {UI_MSG_HINT, true, IGmMsgHint},
    {UI_MSG_NOTICE_E0, true, IGmMsgHint},
    {UI_MSG_ITEM_VIEW_FB, true, IGmMsgKit},
    {UI_MSG_ITEM_VIEW_FC, false, IGmMsgCloseDialog},
    {UI_MSG_ITEM_VIEW_FE, false, IGmMsgKitAlt},
    {UI_MSG_ITEM_VIEW_FF, false, IGmMsgKitAlt},
    {UI_MSG_ITEM_VIEW_108, false, IGmMsgCloseDialog},
    {UI_MSG_TRADE_OPENED, true, IGmMsgTradeOpened},
    {UI_MSG_ANNOUNCE_TEXT, false, IGmMsgDialogs},
    {UI_MSG_AGENT_KIND0, false, IGmMsgDialogs},
    {GM_VIEW_MSG_AUTO_TOURN, false, IGmMsgDialogs},
    {GM_VIEW_MSG_FEAT_BOARD, false, IGmMsgDialogs},
    {GM_VIEW_MSG_HAIR, false, IGmMsgDialogs},
    {GM_VIEW_MSG_HAIR_B, false, IGmMsgDialogs},
    {GM_VIEW_MSG_ROSTER, false, IGmMsgDialogs},
    {GM_VIEW_MSG_LEAVE_ASK, false, IGmMsgDialogs},
    {UI_MSG_LISTS_52, true, IGmMsgDialogs},
    {UI_MSG_ITEM_VIEW_101, true, IGmMsgDialogs},
    {UI_MSG_ITEM_VIEW_107, false, IGmMsgDialogs},
    {GM_VIEW_MSG_AUTO_TOURN_TOGGLE, false, IGmMsgDialogs},
    {GM_VIEW_MSG_AUTO_TOURN_SET, false, IGmMsgDialogs},
    {UI_MSG_SKILL_BAR_BUILDER_OPEN, true, IGmMsgDialogs},
    {GM_VIEW_MSG_HELP, false, IGmMsgDialogs},
    {UI_MSG_WHISPER_TO, false, IGmMsgDialogs},
    {UI_MSG_PARTY_RESULT, true, IGmMsgDialogs},
    {UI_MSG_ITEM_REMOVE, true, IGmMsgDialogs},
    {UI_MSG_ITEM_DELETE, true, IGmMsgDialogs},
    {UI_MSG_PREF_FLAG, true, IGmMsgPrefFlag},
    {UI_MSG_CONTROLLED_APPEARANCE, true, IGmMsgPartyTag},
    {UI_MSG_PLAYER_GROUP, false, IGmMsgPartyTag},
    {UI_MSG_CONTROLLED_PLAYER, false, IGmMsgWalkPlayer},
    {UI_MSG_CONTROLLED_STOPPED, false, IGmMsgStopped},
    {UI_MSG_PAIR_72, true, IGmMsgShakeFrom},
    {UI_MSG_PAIR_73, true, IGmMsgShakeFrom},
    {UI_MSG_HERO_AI_MODE, true, IGmMsgAiMode},
    {UI_MSG_DISTRICT, false, IGmMsgDistrict},
    {UI_MSG_GUILD_JOINED, false, IGmMsgCaption},
    {UI_MSG_GUILD_LEFT, false, IGmMsgCaption},
    {UI_MSG_PARTY_STARTED, true, IGmMsgParty},
    {UI_MSG_PARTY_PLAYER_ADDED, true, IGmMsgParty},
    {UI_MSG_PARTY_MEMBERSHIP_LOCK, true, IGmMsgParty},
    {GM_VIEW_MSG_PARTY_BATTLE_SHOW, false, IGmMsgParty},
    {GM_VIEW_MSG_PARTY_SEARCH_TOGGLE, false, IGmMsgParty},
    {UI_MSG_QUEST, true, IGmMsgQuest},
    {UI_MSG_CREDITS_ROLL, true, IGmMsgCredits},
    {UI_MSG_CREDITS_SHOW, false, IGmMsgCredits},
    {UI_MSG_QUEST_NOTICE, true, IGmMsgOnDemand},
    {UI_MSG_QUEST_NOTICE + 1, true, IGmMsgOnDemand},
    {UI_MSG_QUEST_NOTICE + 2, true, IGmMsgOnDemand},
    {UI_MSG_QUEST_NOTICE + 3, true, IGmMsgOnDemand},
    {UI_MSG_LOCATION, true, IGmMsgOnDemand},
    {UI_MSG_NOTICE_158, true, IGmMsgOnDemand},
    {UI_MSG_ITEM_BOOK_OPEN, true, IGmMsgOnDemand},
    {GM_VIEW_MSG_OVERLAY, true, IGmMsgOnDemand},
    {UI_MSG_ANIM_RECORD, true, IGmMsgAnimMonitor},
    {UI_MSG_HERO_UNLOCKED, true, IGmMsgUnlock},
    {UI_MSG_PVP_UNLOCKED, true, IGmMsgUnlock},
    {UI_MSG_MISSION_BIT, true, IGmMsgUnlock},
    {UI_MSG_SKILL_UNLOCKED, true, IGmMsgUnlock},
    {UI_MSG_ITEM_MARKET, true, IGmMsgVendorPref},
    {UI_MSG_PLAYER_FLAGS, false, IGmMsgKeyMap},
    {CHAR_UI_MSG_STAT, true, IGmMsgStat},
    {AV_UI_MSG_ITEM_PICKED_UP, true, IGmMsgPickedUp},
    {UI_MSG_PARTY_SEARCH_REQUEST_RECEIVED, true, IGmMsgSearchRequest},
    {UI_MSG_PARTY_TRAVEL_RESULT, true, IGmMsgTravelResult},
};

} // namespace

// This subscribes every row without exception, the bubble message included, so it belongs to the
// view's creation. Run during a cut-scene, it would bring back the bubbles that IGmMsgCutScene has
// switched off.
void GmViewMsgSubscribe(FrameId view) {
    for (const GmMsgRow& row : s_gmMsgRows)
        FrameSubscribe(view, row.msg);
}

// Returns true for each message in the table, also when its data was missing and the handler did
// not run. False means that the message is not one of these, and the caller can offer it to
// another handler. The result pointer is handed on as it came; the suppress query is the one row
// that writes to it.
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
