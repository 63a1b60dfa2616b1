// The game view's keyboard: the command keys it registers, the order in which a key down
// is offered (developer keys, fly camera, cut-scene, world map, walking) and the command
// table that turns a key into a window toggle, a targeting step, a camera or a skill use.
#include "Kv/Ui/Game/GmViewInput.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmCoreAction.h"
#include "Kv/Ui/UiPlacementContainer.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmSkHelpers.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmViewInputItem.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/GmWalk.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <cmath>

namespace {

// Turns the player's input on the game view into game actions. Keys, mouse, touch swipes, drags,
// gamepad axes and child notifications come in through the GmViewOn... handlers, which pass them
// on to walking, camera, targeting, chat, compass and dialog code. A click or tap on an agent is
// broadcast as a selection message, while the interact keys call GmViewInteract directly; clicks
// on free ground go to walking. Held commands set a view flag or camera state on key down that
// GmViewOnKeyUp must undo. Which command keys arrive is settled by GmViewRegisterHotkeys, and
// several command branches rely on that choice instead of checking for an observer themselves.
constexpr uint32_t GM_INPUT_MSG_71 = FRAME_MSG_EX;
constexpr uint32_t GM_INPUT_MSG_72 = FRAME_MSG_EX + 1;
constexpr uint32_t GM_INPUT_MSG_73 = FRAME_MSG_EX + 2;
constexpr uint32_t GM_INPUT_MSG_74 = FRAME_MSG_EX + 3;
constexpr uint32_t GM_INPUT_MSG_75 = FRAME_MSG_EX + 4;
constexpr uint32_t GM_INPUT_MSG_76 = FRAME_MSG_EX + 5;
constexpr uint32_t GM_INPUT_MSG_82 = FRAME_MSG_EX + 11;
constexpr uint32_t GM_INPUT_MAP_EXPLORABLE = 1;
constexpr uint32_t GM_INPUT_CAM_FLY = 2;
constexpr uint32_t GM_INPUT_PREF_NAMES_A = 89;
constexpr uint32_t GM_INPUT_PREF_NAMES_B = 90;
constexpr uint32_t GM_INPUT_COMPASS_CANCEL = 8; // the flag index of the cancel command

constexpr uint32_t GM_INPUT_CAM_MOUSE_LOOK = 5;
// The wheel message's amount is divided by this to get whole steps for the camera.
constexpr uint32_t GM_INPUT_WHEEL_NOTCH = 120;
constexpr uint32_t GM_INPUT_MISSION_NO_CLICK_WALK = 467;
constexpr uint32_t GM_INPUT_DEV_PICK_MASK = 219;
constexpr uint32_t GM_INPUT_MODS_DEV = GM_VIEW_MOD_ALT | GM_VIEW_MOD_CTRL | GM_VIEW_MOD_SHIFT;
constexpr uint32_t GM_INPUT_DEAD = 0x10;
constexpr uint32_t GM_INPUT_MISSION_NO_REMINDER = 0x40000;
constexpr uint32_t GM_INPUT_REMINDER_AT = 5;
constexpr int32_t GM_INPUT_CHILD_HINT = 97;
constexpr uint32_t GM_INPUT_HINT_KIND = 18;
constexpr uint32_t GM_INPUT_DIALOG_OBSERVE_SELECT = 26;
constexpr uint32_t GM_INPUT_LEAVE_OBSERVE_STYLE = 0x254000;
constexpr uint32_t GM_INPUT_LEAVE_OBSERVE_TEXT = 830;
constexpr uint32_t GM_INPUT_TEXT_YES = 25;
constexpr uint32_t GM_INPUT_TEXT_NO = 26;
constexpr int32_t GM_INPUT_CHILD_PARTY_STATUS = 6;
constexpr uint32_t GM_INPUT_DRAG_USE = 15;
constexpr uint32_t GM_INPUT_GADGET_TAKES_USE = 4;
constexpr int32_t GM_INPUT_CHILD_MISSION_STATUS = 87;
constexpr int32_t GM_INPUT_CHILD_QUIT = 98;
constexpr int32_t GM_INPUT_CHILD_KIT_A = 100;
constexpr int32_t GM_INPUT_CHILD_KIT_B = 101;
constexpr uint32_t GM_INPUT_DIALOG_PARTY_BATTLE = 27;
// Stands in for the mouse button state when a swipe is handed to GmCamOnDrag, which otherwise gets
// the state from a mouse message.
constexpr uint32_t GM_INPUT_SWIPE_DRAG_BUTTONS = 4;

// The camera swipe zone's one touch.
struct GmInputSwipeState {
    // While this is false the touch id below has no meaning; a new touch is adopted only in that
    // state.
    bool held;
    uint32_t touch;
};
GmInputSwipeState s_gmInputSwipe = {};

constexpr uint32_t UI_MSG_START_MENU_3 = 0x1000016C;
constexpr uint32_t UI_MSG_START_MENU_12 = 0x1000016D;
constexpr uint32_t UI_MSG_ACCOUNT_QUESTION = 0x10000178;
constexpr uint32_t UI_MSG_TRADE_TARGET = 0x100001A0;
// Start-menu item n is child 116 + n, so the last child, 132, is item 16. The two bounds, the item
// count and the dialog table below must change together.
constexpr int32_t GM_INPUT_CHILD_START_ITEM_FIRST = 116;
constexpr int32_t GM_INPUT_CHILD_START_ITEM_LAST = 132;
constexpr int32_t GM_INPUT_CHILD_LEVEL_PROGRESS = 81;
constexpr int32_t GM_INPUT_CHILD_QUESTION = 89;
constexpr uint32_t GM_INPUT_START_MENU_ITEMS = 17;

// The dialog each start-menu item toggles (0: the item does something else).
constexpr uint32_t GM_INPUT_START_MENU_DIALOGS[GM_INPUT_START_MENU_ITEMS] = {
    19, 8, 10, 0, 13, 14, 16, 17, 0, 23, 26, 0, 0, 0, 29, 39, 41,
};

// The joystick's notification 6.
struct GmInputStick {
    // Not read here, but the words keep the vector at the offset the notification's data has,
    // since the struct is laid over a raw pointer.
    uint32_t words[2];
    Coord2f vector;
};

// Both ends are included, so a single key is written as {k, k}.
struct GmInputRange {
    uint16_t first, last;
};

// Taken only while playing (not observing).
constexpr GmInputRange GM_INPUT_KEYS_PLAYING[] = {
    {175, 175}, {204, 204}, {129, 132}, {178, 181}, {205, 205}, {134, 134}, {143, 143},
    {138, 138}, {139, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 202}, {203, 203},
    {184, 184}, {301, 301}, {164, 171}, {229, 236}, {237, 244}, {245, 252}, {262, 269},
    {270, 277}, {278, 285}, {286, 293},
};
// Taken always.
constexpr GmInputRange GM_INPUT_KEYS_ALWAYS[] = {
    {128, 128}, {176, 176}, {206, 206}, {207, 207}, {133, 133}, {140, 140}, {185, 185},
    {186, 186}, {228, 228}, {194, 194}, {191, 191}, {189, 189}, {182, 182}, {302, 302},
    {303, 303}, {209, 213}, {144, 144}, {208, 208}, {218, 218}, {136, 136}, {190, 190},
    {161, 161}, {137, 137}, {148, 148}, {304, 304}, {150, 157}, {198, 201}, {147, 147},
    {188, 188}, {195, 195}, {149, 149}, {227, 227}, {158, 158}, {196, 196}, {197, 197},
    {159, 159}, {160, 160}, {300, 300}, {305, 305}, {306, 306}, {214, 217}, {258, 261},
    {219, 222}, {294, 297}, {223, 226}, {254, 257},
};

// Commands that toggle one floating dialog.
struct GmInputToggle {
    // The dialog is a row of the floating dialog table, as GmViewDialogToggle takes it.
    uint16_t command;
    uint16_t dialog;
};
constexpr GmInputToggle GM_INPUT_TOGGLES[] = {
    {138, 8},  {139, 17}, {142, 39}, {143, 10}, {182, 23}, {184, 19},
    {185, 13}, {186, 14}, {189, 41}, {228, 16}, {253, 28},
};

bool IGmInputExplorable() {
    return MissionCliGetMap() == GM_INPUT_MAP_EXPLORABLE;
}

// A child that does not exist is skipped without a sign, so a result variable keeps the value the
// caller gave it and must be initialized.
void IGmInputSendChild(FrameId view, int32_t code, uint32_t msg, uintptr_t value,
                       void* result = nullptr) {
    if (FrameId child = FrameGetChild(view, code))
        FrameSendMessage(child, msg, reinterpret_cast<const void*>(value), result);
}

void IGmInputTargetStep(uint32_t mask, bool forward) {
    if (forward)
        AvTargetNext(mask);
    else
        AvTargetPrevious(mask);
}

// The mask a name-display command reads its preference for.
void IGmInputNamesHold(uint32_t bit, uint32_t pref) {
    // Holding the key shows the opposite of the preference: with the preference off the bit is
    // set, with it on the bit is cleared. IGmInputNamesRelease puts the preferred state back.
    GmViewSetFlags(bit, PrefGetFlag(pref) ? 0 : bit);
    GmViewApplyNameDisplay();
}

void IGmInputNamesRelease(uint32_t bit, uint32_t pref) {
    GmViewSetFlags(bit, PrefGetFlag(pref) ? bit : 0);
    GmViewApplyNameDisplay();
}

// Commands 209..213: template dialog kinds 2..6 close when open, else open with the
// controlled agent (kinds 2 and 5 only for a PvP character).
void IGmInputTemplate(uint32_t kind) {
    if ((kind == 2 || kind == 5) && !CharCliIsPvpCharacter())
        return;
    // Stays 0 when nobody answers the query, which then counts as closed and leads to opening.
    uint32_t open = 0;
    const uint32_t query[1] = {kind};
    FrameBroadcast(UI_MSG_TEMPLATE_IS_OPEN, query, &open);
    if (open) {
        FrameBroadcast(UI_MSG_TEMPLATE_CLOSE, query, nullptr);
        return;
    }
    const AgentId agent = CharCliAgentGetControlled();
    // Kinds 2 and 5, the ones limited to PvP characters, carry 1 in the first word; kinds 3 and 6
    // carry 0. Kinds 2 and 3 load, 5 and 6 save, and kind 4 manages without naming an agent.
    const uint32_t kindFlag = kind == 2 || kind == 5 ? 1 : 0;
    const uint32_t withAgent[2] = {kindFlag, agent};
    const uint32_t manage[1] = {2};
    switch (kind) {
    case 2:
    case 3:
        FrameBroadcast(UI_MSG_TEMPLATE_LOAD, withAgent, nullptr);
        break;
    case 4:
        FrameBroadcast(UI_MSG_TEMPLATE_MANAGE, manage, nullptr);
        break;
    default:
        FrameBroadcast(UI_MSG_TEMPLATE_SAVE, withAgent, nullptr);
        break;
    }
}

// Command 300: a manual foe goes on to the next, an automatic one becomes manual.
void IGmInputFoeCycle() {
    const uint32_t mask = GmViewFoeMask();
    const AgentId manual = AvGetManualTarget();
    // A manual target outside the foe mask, such as an ally, does not count and falls through to
    // the automatic target. With neither matching, the nearest foe is taken.
    if (manual && AvMatchFilter(manual, mask)) {
        AvTargetNext(mask);
        return;
    }
    const AgentId automatic = AvGetAutoTarget();
    if (automatic && AvMatchFilter(automatic, mask))
        AvSetTarget(automatic);
    else
        AvTargetNearest(mask);
}

// The camera swipe zone: the first touch is followed; a tap is a left click in the world,
// a drag turns the camera.
void IGmInputSwipe(FrameId view, const FrameNotifyMsg& notify) {
    const auto* touch = static_cast<const GmViewSwipeTouch*>(notify.data);
    // Also proves that touch is not null, so cases 7 and 9 may read it once held is true. Events
    // of a second finger fail the id comparison and are ignored.
    const bool held = s_gmInputSwipe.held && touch && touch->touch == s_gmInputSwipe.touch;
    switch (notify.notifyId) {
    case 6:
        if (!s_gmInputSwipe.held && touch)
            s_gmInputSwipe = {true, touch->touch};
        break;
    case 7:
        if (held) {
            // The touch point is in the notifying frame's coordinates; it is mapped to the view
            // first and then normalized, the form GmViewWorldClick picks with.
            const Coord2f at = FramePointToNormalized(
                view, FrameMapPoint(notify.frameId, touch->point, view));
            // Passes no modifiers and no click flag, so a tap is never a developer pick or a
            // double click. The left-up call follows as it does after a real mouse click.
            GmViewWorldClick(view, at, 0, 0);
            GmWalkOnLeftUp();
            s_gmInputSwipe = {};
        }
        break;
    case 8:
        GmCamSetMode(GM_INPUT_CAM_MOUSE_LOOK, 1);
        break;
    case 9:
        if (held)
            GmCamOnDrag(GM_INPUT_SWIPE_DRAG_BUTTONS, touch->point);
        break;
    case 10:
        // Drops the followed touch without comparing ids, so that the next notification 6 can
        // start a new one.
        s_gmInputSwipe = {};
        break;
    default:
        break;
    }
}

// The compass's flag commands: the henchmen's and the heroes' flags 0..7, the cancel (8)
// and the party's cancel.
void IGmInputCompass(FrameId view, uint32_t key) {
    // The key must be one of the flag commands because the arithmetic below would turn another key
    // into a meaningless flag index.
    ASSERT_MSG(key == CONST_KEY_COMMAND_HENCHMEN || key == CONST_KEY_COMMAND_HERO1 ||
                   key == CONST_KEY_COMMAND_HERO2 || key == CONST_KEY_COMMAND_HERO3 ||
                   key == CONST_KEY_COMMAND_HERO4 || key == CONST_KEY_COMMAND_HERO5 ||
                   key == CONST_KEY_COMMAND_HERO6 || key == CONST_KEY_COMMAND_HERO7 ||
                   key == CONST_KEY_ACTION_CANCEL || key == CONST_KEY_COMMAND_PARTY_CANCEL,
               "key == CONST_KEY_COMMAND_HENCHMEN || key == CONST_KEY_COMMAND_HERO1 || key == "
               "CONST_KEY_COMMAND_HERO2 || key == CONST_KEY_COMMAND_HERO3 || key == "
               "CONST_KEY_COMMAND_HERO4 || key == CONST_KEY_COMMAND_HERO5 || key == "
               "CONST_KEY_COMMAND_HERO6 || key == CONST_KEY_COMMAND_HERO7 || key == "
               "CONST_KEY_ACTION_CANCEL || key == CONST_KEY_COMMAND_PARTY_CANCEL");
    if (key == CONST_KEY_COMMAND_PARTY_CANCEL) {
        // Cancelling for the whole party has its own message and carries no flag index; everything
        // else goes out as message 75 with an index.
        IGmInputSendChild(view, GM_VIEW_CHILD_COMPASS, GM_INPUT_MSG_76, 0);
        return;
    }
    // The keys come in two blocks, each of which must be consecutive: henchmen to hero 3 give 0..3
    // and hero 4 to hero 7 give 4..7. Hero 6, for example, is 2 above hero 4 and gets 2 + 4 = 6.
    // The cancel key is tested first, as it belongs to neither block.
    const uint32_t avFlag = key == CONST_KEY_ACTION_CANCEL ? GM_INPUT_COMPASS_CANCEL
                            : key <= CONST_KEY_COMMAND_HERO3
                                ? key - CONST_KEY_COMMAND_HENCHMEN
                                : key - CONST_KEY_COMMAND_HERO4 + 4;
    ASSERT_MSG(avFlag < GM_INPUT_COMPASS_CANCEL || key == CONST_KEY_ACTION_CANCEL,
               "avFlag < AV_FLAGS || key == CONST_KEY_ACTION_CANCEL");
    IGmInputSendChild(view, GM_VIEW_CHILD_COMPASS, GM_INPUT_MSG_75, avFlag);
}

bool IGmInputIsDead(AgentId agent) {
    return (AvGetCharFlags(agent) & GM_INPUT_DEAD) != 0;
}

// Action 0 over and over on a mission that teaches it: the hint after five in a row
// (the countdown runs down by the second between them).
void IGmInputReminder() {
    // Counts only on mission types 7 and 11, and not when the mission's flags switch the reminder
    // off.
    if ((MissionCliGetMissionFlags() & GM_INPUT_MISSION_NO_REMINDER) ||
        (MissionCliGetMissionType() != 7 && MissionCliGetMissionType() != 11))
        return;
    // With no decay between calls the value goes 1, 2, 3, 4, 5 and the fifth call reaches the
    // limit. Time lost between calls lowers it, so slower repeats need more of them.
    float countdown = GmViewGetReminderCountdown() + 1.0f;
    if (countdown >= float(GM_INPUT_REMINDER_AT)) {
        countdown = 0.0f;
        // While the hint is hidden the broadcast is skipped, but the count has already gone back
        // to 0, so the next five have to be done again.
        if (!(GmViewGetHideMask(GM_INPUT_CHILD_HINT) & (1u << GM_VIEW_SHOW_CUSTOMIZE))) {
            const UiMsgHint hint = {UiMsgHint::HINT_ID_BIT_CLIENT,
                                    TextEncodeId(GM_VIEW_REMINDER_TEXT), 0, GM_VIEW_REMINDER_MS,
                                    GM_INPUT_HINT_KIND};
            FrameBroadcast(UI_MSG_HINT, &hint, nullptr);
        }
    }
    GmViewSetReminderCountdown(countdown);
}

AgentId IGmInputMemberAgent(const PartyClient::MemberEntry& member) {
    // A member's id means two things: for a player it is a player id that still has to be turned
    // into an agent, for other kinds it already is the agent id.
    return member.kind == PARTY_MEMBER_PLAYER ? CharCliPlayerGetAgent(member.id) : member.id;
}

void IGmInputSelectMember(const PartyClient::MemberEntry* member) {
    ASSERT_MSG(member, "slot");
    // The id goes out untranslated, so the message has to match the member's kind: the player
    // message for a player id, the plain one for an agent id. The flag asks for selection without
    // interaction.
    const UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, member->id};
    FrameBroadcast(member->kind == PARTY_MEMBER_PLAYER ? UI_MSG_GAME_SELECT_PLAYER
                                                       : UI_MSG_GAME_SELECT,
                   &select, nullptr);
}

// Command 159: the party member the ordered list named last.
void IGmInputSelectOrdered() {
    const PartyClient::PlayerEntry* entry = PartyCliGetMarkedPlayer(0);
    // Both a missing entry and a player without an agent end up as 0, and then nothing is
    // selected. The player is resolved to an agent here, so the plain select message is the right
    // one.
    const AgentId agent = entry ? CharCliPlayerGetAgent(entry->playerId) : 0;
    if (!agent)
        return;
    const UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, agent};
    FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
}

} // namespace

// Chooses a world action for the agent and runs it; when no action applies, GmWalkOnAgent gets the
// agent instead. Selections marked as not interacting must be filtered out by the caller, and a
// double click must also be marked as a click. An invalid agent or an observer ends it at once.
void GmViewInteract(AgentId agent, bool force, uint32_t selectFlags) {
    ASSERT_MSG(!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT),
               "!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)");
    ASSERT_MSG(!((selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) &&
                 !(selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)),
               "!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
               "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )");
    if (!AvValidate(agent) || MissionCliIsObserver())
        return;
    const bool twice = (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) != 0;
    const uint32_t flags = GmViewGetFlags();
    uint32_t action = WORLD_ACTION_NONE;
    // When the suppress flag is set, or double clicks are switched off and this is one, the action
    // stays at none and only the walking code hears of the agent.
    if (!(flags & GM_VIEW_FLAG_SUPPRESS) && (!twice || !(flags & GM_VIEW_FLAG_NO_DOUBLE_CLICK))) {
        const AgentId controlled = CharCliAgentGetControlled();
        // Without a living controlled agent, or when the agent is the controlled one itself, no
        // action is looked up.
        if (controlled && !IGmInputIsDead(controlled) && agent != controlled) {
            // A double click attacks a foe; on anyone else it is no command.
            if (twice && AvGetAgentType(agent) == AV_TYPE_CHAR) {
                const uint32_t allegiance = AvGetAllegiance(agent);
                // Leaves the whole function, so not even GmWalkOnAgent is called. This hits
                // characters of allegiance 1, 2, 4 and 5; allegiance 3, values outside 1..5 and
                // agents that are not characters go on.
                if (allegiance >= 1 && allegiance <= 5 && allegiance != 3)
                    return;
            }
            action = GmCoreActionForAgent(agent);
            // A forced interaction replaces the chosen action with 1, except that 4 stays 4. The
            // bound leaves values outside the action range untouched.
            if (force && action != 1 && action != 4 && action < WORLD_ACTIONS)
                action = 1;
        }
    }
    if (action == WORLD_ACTION_NONE) {
        GmWalkOnAgent(agent, twice);
        return;
    }
    // Tested after forcing, so an action 0 that command 204 turned into 1 does not count towards
    // the reminder.
    if (action == 0)
        IGmInputReminder();
    // Only clicks are reported to the camera; the interact keys pass no flags and skip this.
    if (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        GmCamTouchClick();
    GmCoreActionRun(action, agent, twice);
}

// Slots count from 0 within the player's own party. An empty slot selects nothing.
void GmViewSelectPartySlot(uint32_t slot) {
    if (const PartyClient::MemberEntry* member =
            PartyCliGetMember(PartyCliGetOwnPartyId(), slot))
        IGmInputSelectMember(member);
}

// Selects the next or previous party member, wrapping at both ends. The starting point is the
// current target, or the focus agent when the controlled agent is dead or missing.
void GmViewCyclePartyTarget(bool forward) {
    const uint32_t party = PartyCliGetOwnPartyId();
    const uint32_t size = PartyCliGetMemberCount(party);
    if (!size)
        return;
    const AgentId controlled = CharCliAgentGetControlled();
    const bool alive = controlled && !IGmInputIsDead(controlled);
    const AgentId reference = alive ? AvGetTarget() : AvGetFocusAgent();
    const PartyClient::MemberEntry* at = reference ? PartyCliGetMemberByAgent(party, reference) : nullptr;
    // The lookup by agent can fail for a party member who is a player, so the agent's player id is
    // tried as well.
    if (!at && reference) {
        if (const uint32_t player = AvGetPlayerId(reference))
            at = PartyCliGetMemberByPlayer(party, player);
    }
    // Size is one past the last position and means that the reference is not in the party. In a
    // party of 8, going forward from 8 gives 0 and going back gives 7, so the cycle starts at the
    // matching end.
    const uint32_t start = at ? at->position : size;
    uint32_t index = start;
    // At most once round the party: a party of nobody valid selects no one.
    for (uint32_t step = 0; step < size; ++step) {
        if (forward)
            index = index + 1 >= size ? 0 : index + 1;
        else
            index = index == 0 || index > size ? size - 1 : index - 1;
        const PartyClient::MemberEntry* member = PartyCliGetMember(party, index);
        if (!member)
            return;
        // While alive, members whose agent is not valid are passed over. Otherwise the first
        // neighbour is taken without that check.
        if (!alive || AvValidate(IGmInputMemberAgent(*member))) {
            IGmInputSelectMember(member);
            return;
        }
    }
}

// Asks whether to leave observing. The answer does not come back here but as notification 11 of
// the question child in GmViewOnChildNotify.
void GmViewLeaveObserveQuestion(FrameId view) {
    // The child code can hold one box at a time, so an earlier question is removed before the new
    // one is made.
    if (FrameId old = FrameGetChild(view, GM_INPUT_CHILD_QUESTION))
        FrameDestroy(old);
    const char16_t* text = TextEncodeId(GM_INPUT_LEAVE_OBSERVE_TEXT);
    // The creation parameter is the address of the local text pointer, so it can be read only
    // while this call runs.
    FrameId box = FrameCreate(view, GM_INPUT_LEAVE_OBSERVE_STYLE, GM_INPUT_CHILD_QUESTION,
                              UiCtlDlgFrameProc, &text, nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, uint32_t(0));
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(GM_INPUT_TEXT_YES), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(GM_INPUT_TEXT_NO), nullptr);
}

void GmViewOnGamepadState(const FrameGamepadStateMsg& msg) {
    // Axes 2 and 3 turn the camera, axes 0 and 1 walk.
    GmCamSetStick({msg.axes[2], msg.axes[3]});
    GmWalkSetAnalog({msg.axes[0], msg.axes[1]});
}

uint32_t GmViewFoeMask() {
    return IGmInputExplorable() ? GM_VIEW_MASK_FOE_EXPLORABLE : GM_VIEW_MASK_FOE;
}

// Observing matters only on an explorable map; elsewhere observers and players share one mask.
uint32_t GmViewNpcMask() {
    if (!IGmInputExplorable())
        return GM_VIEW_MASK_NPC;
    return MissionCliIsObserver() ? GM_VIEW_MASK_NPC_OBSERVING : GM_VIEW_MASK_NPC_EXPLORABLE;
}

// Rebuilds the whole name filter from the two flags, so it has to be called after every change to
// them. With both flags set the masks are joined; with neither the filter becomes 0.
void GmViewApplyNameDisplay() {
    const uint32_t flags = GmViewGetFlags();
    uint32_t mask = 0;
    if (flags & GM_VIEW_FLAG_NAMES_B)
        mask = GmViewFoeMask();
    if (flags & GM_VIEW_FLAG_NAMES_A) {
        if (!IGmInputExplorable())
            mask |= 0x6A0;
        else
            mask |= MissionCliIsObserver() ? 0x8000693 : 0xA000693;
    }
    AvSetFilterMask1(mask);
}

// Decides what GmViewOnCommand will get to see. Commands such as 205 or 129..132 have no observer
// check of their own and depend on being left out here while observing.
void GmViewRegisterHotkeys(FrameId view) {
    if (!MissionCliIsObserver()) {
        // Keys are added for any modifiers because the handlers look at shift and ctrl themselves,
        // for example to reverse a targeting step.
        for (const GmInputRange& range : GM_INPUT_KEYS_PLAYING)
            for (uint32_t key = range.first; key <= range.last; ++key)
                FrameAddHotkey(view, key, FRAME_HOTKEY_ANY_MODIFIERS);
        GmWalkAddHotkeys(view);
    }
    for (const GmInputRange& range : GM_INPUT_KEYS_ALWAYS)
        for (uint32_t key = range.first; key <= range.last; ++key)
            FrameAddHotkey(view, key, FRAME_HOTKEY_ANY_MODIFIERS);
    if (MissionCliIsGameMaster())
        GmViewRegisterDevHotkeys(view);
}

// Runs one command and returns whether the key was known. A known command returns true even when
// its conditions kept it from doing anything. Hero commands come first, then the toggle table, the
// key ranges and the single keys.
bool GmViewOnCommand(FrameId view, uint32_t key, uint32_t modifiers) {
    const bool shift = (modifiers & GM_VIEW_MOD_SHIFT) != 0;
    // Hero commanders, pets and hero skills.
    if (GmViewOnHeroCommand(view, key))
        return true;
    for (const GmInputToggle& toggle : GM_INPUT_TOGGLES) {
        if (toggle.command == key) {
            GmViewDialogToggle(view, toggle.dialog, nullptr);
            return true;
        }
    }
    if (key >= 129 && key <= 132) {
        // Commands 129..132 send the indices 0..3.
        IGmInputSendChild(view, GM_VIEW_CHILD_WEAPON_BAR, GM_INPUT_MSG_71, key - 129);
        return true;
    }
    if (key >= 164 && key <= 171) {
        // Commands 164..171 use skills 0..7 of the controlled agent; without one the key is still
        // consumed.
        if (const AgentId agent = CharCliAgentGetControlled())
            GmSkUseHotkey(agent, key - 164);
        return true;
    }
    if (key >= 178 && key <= 181) {
        // These commands only open the inventory and never close it: when it is already up,
        // nothing is sent.
        if (!GmViewDialogGetFrame(view, GM_DIALOG_INVENTORY) &&
            !(IGmInputExplorable() && MissionCliIsMissionChapter5())) {
            GmViewDialogShow(view, GM_DIALOG_INVENTORY, true, nullptr);
            // Fetched again because opening may have failed. Commands 178..181 then pass 0..3 to
            // the new frame.
            if (FrameId inventory = GmViewDialogGetFrame(view, GM_DIALOG_INVENTORY))
                FrameSendMessage(inventory, GM_INPUT_MSG_73,
                                 reinterpret_cast<const void*>(uintptr_t(key - 178)), nullptr);
        }
        return true;
    }
    if (key >= 209 && key <= 213) {
        // Maps 209..213 to kinds 2..6.
        IGmInputTemplate(key - 207);
        return true;
    }
    if ((key >= CONST_KEY_COMMAND_HENCHMEN && key <= CONST_KEY_COMMAND_HERO3) ||
        (key >= CONST_KEY_COMMAND_HERO4 && key <= CONST_KEY_COMMAND_HERO7)) {
        IGmInputCompass(view, key);
        return true;
    }
    if (key >= 150 && key <= 157) {
        GmViewSelectPartySlot(key - 150);
        return true;
    }
    if (key >= 198 && key <= 201) {
        // Continues the slots of 150..157, which are 0..7: command 198 is slot 8 and 201 is slot
        // 11.
        GmViewSelectPartySlot(key - 198 + 8);
        return true;
    }
    switch (key) {
    case 128:
    case 204:
        // Both act on the current target; 204 forces the interaction and 128 takes the action that
        // suits the agent.
        GmViewInteract(AvGetTarget(), key == 204, 0);
        return true;
    case 202:
    case 203:
        // Command 202 goes forward and 203 back, and shift swaps them: shift with 203 gives false
        // != true, which is forward.
        GmViewCyclePartyTarget((key == 202) != shift);
        return true;
    case 159:
        IGmInputSelectOrdered();
        return true;
    case 190:
        IGmInputSendChild(view, GM_VIEW_CHILD_CHAT, GM_INPUT_MSG_75, 0);
        IGmInputSendChild(view, GM_VIEW_CHILD_CHAT, GM_INPUT_MSG_76,
                          reinterpret_cast<uintptr_t>(ChatEditGetLastWhisperName()));
        return true;
    case 194:
        // One key serves both ways: an observer is asked about leaving, a player toggles the
        // selection dialog.
        if (MissionCliIsObserver())
            GmViewLeaveObserveQuestion(view);
        else
            GmViewDialogToggle(view, GM_INPUT_DIALOG_OBSERVE_SELECT, nullptr);
        return true;
    case 134:
        IGmInputSendChild(view, GM_VIEW_CHILD_WEAPON_BAR, GM_INPUT_MSG_72, shift ? 0 : 1);
        return true;
    case 133:
        GmViewCloseAllDialogs(view);
        return true;
    case 302:
        // Works in two steps: the first press drops a manual target, and only a press without one
        // closes the dialogs.
        if (AvGetManualTarget())
            AvTargetClear();
        else
            GmViewCloseAllDialogs(view);
        return true;
    case 136:
        if (modifiers & GM_VIEW_MOD_CTRL) {
            // A whisper to the targeted player character.
            const AgentId target = AvGetTarget();
            const uint32_t player = target ? AvGetPlayerId(target) : 0;
            const char16_t* name = player ? CharCliPlayerGetCharName(player) : nullptr;
            // With no target, a target that is no player, or an empty name, the key does nothing.
            if (name && *name)
                IGmInputSendChild(view, GM_VIEW_CHILD_CHAT, GM_INPUT_MSG_76,
                                  reinterpret_cast<uintptr_t>(name));
        } else {
            IGmInputSendChild(view, GM_VIEW_CHILD_CHAT, GM_INPUT_MSG_75, 0);
            IGmInputSendChild(view, GM_VIEW_CHILD_CHAT, GM_INPUT_MSG_72, 0);
        }
        return true;
    case 161: {
        // The chat's answer to message 73 picks the follow-up: 74 for a nonzero answer, else 71.
        // It starts at 0 for a chat that leaves it unset.
        uint32_t answer = 0;
        IGmInputSendChild(view, GM_VIEW_CHILD_CHAT, GM_INPUT_MSG_73, 0, &answer);
        IGmInputSendChild(view, GM_VIEW_CHILD_CHAT, answer ? GM_INPUT_MSG_74 : GM_INPUT_MSG_71,
                          0);
        return true;
    }
    case 137:
        // Acts as long as the key is held; the matching case in GmViewOnKeyUp returns to the
        // preference. The same pairing holds for 148 and 304.
        IGmInputNamesHold(GM_VIEW_FLAG_NAMES_A, GM_INPUT_PREF_NAMES_A);
        return true;
    case 148:
        IGmInputNamesHold(GM_VIEW_FLAG_NAMES_B, GM_INPUT_PREF_NAMES_B);
        return true;
    case 304:
        // Unlike 137 and 148 this does not invert the preferences but turns both name flags on.
        GmViewSetFlags(GM_VIEW_FLAG_NAMES_A | GM_VIEW_FLAG_NAMES_B,
                       GM_VIEW_FLAG_NAMES_A | GM_VIEW_FLAG_NAMES_B);
        GmViewApplyNameDisplay();
        return true;
    case 191:
        // Map value 0 opens dialog 29 in place of the party window.
        if (MissionCliGetMap() == 0)
            GmViewDialogToggle(view, 29, nullptr);
        else
            GmViewPartyWindowToggle(view);
        return true;
    case 218:
        if (MissionCliGetMap() == 0 && CharCliIsPvpCharacter())
            GmViewDialogToggle(view, GM_DIALOG_PVP_ITEM_CREATE, nullptr);
        return true;
    case CONST_KEY_COMMAND_PARTY_CANCEL:
        IGmInputCompass(view, key);
        return true;
    case CONST_KEY_ACTION_CANCEL:
        // The same key also stops walking before the compass gets its cancel.
        GmWalkCancel();
        IGmInputCompass(view, key);
        return true;
    case 205:
        CharCliSendControlledLinkCommand();
        return true;
    case 144:
        // Stays on until GmViewOnKeyUp clears it, as do keep-facing (176) and the suppress flag
        // (208).
        GmCamSetReverseView(1);
        return true;
    case 176:
        GmCamSetKeepFacing(1);
        return true;
    case 206:
    case 207:
        // Each press counts as one wheel step, up for 206 and down for 207.
        GmCamOnWheel(key == 206 ? 1 : -1);
        return true;
    case 208:
        GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, GM_VIEW_FLAG_SUPPRESS);
        return true;
    case 160:
        AvSetTarget(CharCliAgentGetControlled());
        return true;
    case 227:
        AvSetTarget(0);
        return true;
    case 147:
        AvTargetNearest(GmViewFoeMask());
        return true;
    case 188:
        AvTargetNearest(GmViewNpcMask());
        return true;
    case 195:
        AvTargetNearest(GM_VIEW_MASK_ALLY);
        return true;
    case 149:
        // Commands 149 and 158 are opposites, and so are 196 and 197: the first steps forward, the
        // second back, and shift reverses either.
        IGmInputTargetStep(GmViewFoeMask(), !shift);
        return true;
    case 158:
        IGmInputTargetStep(GmViewFoeMask(), shift);
        return true;
    case 196:
        IGmInputTargetStep(GM_VIEW_MASK_ALLY, !shift);
        return true;
    case 197:
        IGmInputTargetStep(GM_VIEW_MASK_ALLY, shift);
        return true;
    case 300:
        IGmInputFoeCycle();
        return true;
    case 301: {
        AgentId target = AvGetManualTarget();
        // An automatic target is made manual first, so that the target and the agent the camera
        // looks at are the same. With no target at all the camera is given 0.
        if (!target && (target = AvGetAutoTarget()))
            AvSetTarget(target);
        GmCamSetLookAgent(target);
        return true;
    }
    case 303:
        IGmInputSendChild(view, GM_VIEW_CHILD_START_MENU, GM_INPUT_MSG_82, 0);
        return true;
    case 305:
        AvManagerCycleTarget(AV_CYCLE_NEXT, GmViewFoeMask());
        return true;
    case 306:
        AvManagerCycleTarget(AV_CYCLE_PREVIOUS, GmViewFoeMask());
        return true;
    default:
        return false;
    }
}

// Offers the key to one handler after another and stops at the first that takes it. Every path
// returns 1, so even a key nobody knows is consumed.
int GmViewOnKeyDown(FrameId view, const FrameKeyMsg& msg) {
    if (MissionCliIsGameMaster() && GmViewOnDevKey(view, msg.key, msg.modifiers))
        return 1;
    const bool fly = GmCamGetMode(GM_INPUT_CAM_FLY) != 0;
    // Remembered for later as well: fly mode keeps the keys it does not handle away from walking,
    // but they can still run commands.
    if (fly) {
        uint32_t handled = 0;
        GmCamFlyKeyDown(msg.key, &handled);
        if (handled)
            return 1;
    }
    if (CinematicCliIsRunning())
        return 1;
    // A key bound to start-menu items does nothing while none of them is usable.
    uint32_t iterator = 0, bound = 0, usable = 0;
    // The iterator carries the position from one call to the next, and an item value past the last
    // one ends the loop. A key with two items of which one is enabled gives bound 2 and usable 1
    // and goes on.
    for (uint32_t item; (item = GmStartMenuItemForKey(msg.key, &iterator)) < GM_START_MENU_ITEMS;) {
        ++bound;
        usable += GmStartMenuItemIsEnabled(item);
    }
    if (bound && !usable)
        return 1;
    // Must stay ahead of the world map test below, which swallows all other keys; otherwise the
    // key could not close the map it opened.
    if (msg.key == 140) {
        GmViewWorldMapToggle(view);
        return 1;
    }
    if (GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP)
        return 1;
    if (!MissionCliIsObserver() && !fly) {
        uint32_t handled = 0;
        GmWalkOnCommandDown(msg.key, &handled);
        if (handled) {
            // Starting to walk by key ends a conversation, as a click into the world does.
            GmViewCloseNpcDialogs(view);
            return 1;
        }
    }
    GmViewOnCommand(view, msg.key, msg.modifiers);
    return 1;
}

// Undoes what held keys started. It does not test for a cut-scene or the open world map, so a key
// pressed before either began is still released properly.
int GmViewOnKeyUp(FrameId view, const FrameKeyMsg& msg) {
    (void)view;
    switch (msg.key) {
    case 137:
        IGmInputNamesRelease(GM_VIEW_FLAG_NAMES_A, GM_INPUT_PREF_NAMES_A);
        break;
    case 148:
        IGmInputNamesRelease(GM_VIEW_FLAG_NAMES_B, GM_INPUT_PREF_NAMES_B);
        break;
    case 304: {
        // Collects only the flags whose preference is off. With names A preferred and B not, B is
        // cleared and A stays shown.
        uint32_t clear = 0;
        if (!PrefGetFlag(GM_INPUT_PREF_NAMES_A))
            clear |= GM_VIEW_FLAG_NAMES_A;
        if (!PrefGetFlag(GM_INPUT_PREF_NAMES_B))
            clear |= GM_VIEW_FLAG_NAMES_B;
        GmViewSetFlags(clear, 0);
        GmViewApplyNameDisplay();
        break;
    }
    case 144:
        GmCamSetReverseView(0);
        break;
    case 176:
        GmCamSetKeepFacing(0);
        break;
    case 208:
        GmViewSetFlags(GM_VIEW_FLAG_SUPPRESS, 0);
        break;
    default:
        break;
    }
    uint32_t handled = 0;
    // Called in any camera mode, so a fly key released after the mode has ended is still reported.
    GmCamFlyKeyUp(msg.key, &handled);
    if (!MissionCliIsObserver()) {
        // The walking code gets the release whether or not the fly camera handled it; neither
        // answer is used.
        uint32_t handled = 0;
        GmWalkOnCommandUp(msg.key, &handled);
    }
    return 1;
}

// Handles a click or tap at a normalized view point. The order decides the meaning: developer
// pick, then an agent under the point, then the ground.
void GmViewWorldClick(FrameId view, const Coord2f& at, uint32_t modifiers, uint32_t clickFlag) {
    // A point that could not be mapped to finite coordinates is dropped before it can close
    // dialogs or reach the pick.
    if (std::isinf(at.x) || std::isinf(at.y))
        return;
    GmViewCloseNpcDialogs(view);
    // Takes the key focus away from whichever frame had it, so that later keys are not typed into
    // an edit field.
    FrameSetKeyFocus(0);
    // Needs all three modifiers at once. The function ends here even when the pick finds no agent.
    if ((modifiers & GM_INPUT_MODS_DEV) == GM_INPUT_MODS_DEV && MissionCliIsDeveloper()) {
        if (const AgentId agent = AvPick(GM_INPUT_DEV_PICK_MASK, at.x, at.y))
            GmCamSetTargetAgent(agent);
        return;
    }
    const bool observer = MissionCliIsObserver();
    if (const AgentId agent = AvPick(observer ? GM_VIEW_MASK_CLICK_OBSERVING : GM_VIEW_MASK_CLICK,
                                     at.x, at.y)) {
        // The selection is broadcast and not acted on here. Bit 0 of clickFlag adds the
        // double-click flag, always together with the click flag that GmViewInteract demands.
        const UiMsgGameSelect select = {
            UiMsgGameSelect::FLAG_DUE_TO_CLICK | (clickFlag & 1 ? UiMsgGameSelect::FLAG_DBL_CLICK : 0u),
            agent};
        FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
        return;
    }
    // Observers can select agents but have nobody to walk; the view flags and one mission also
    // switch off walking by click.
    if (observer || (GmViewGetFlags() & (GM_VIEW_FLAG_SUPPRESS | GM_VIEW_FLAG_NO_CLICK_WALK)) ||
        MissionCliGetMission() == GM_INPUT_MISSION_NO_CLICK_WALK)
        return;
    GmCamTouchClick();
    GmWalkOnClickGround(at);
}

int GmViewOnMouse(FrameId view, uint32_t msgId, const FrameMouseMsg& msg) {
    if (GmViewHasMobileHud())
        return 1;
    const bool observer = MissionCliIsObserver();
    // Blocks new presses and the wheel only. Releases, moves and drags still pass, so an action
    // under way can be finished.
    const bool blocked = (GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP) || CinematicCliIsRunning();
    switch (msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        if (blocked)
            return 1;
        if (msg.button == 0) {
            // A state of 1 means the left button alone is down. If another button is held too, the
            // press goes to walking and picks nothing.
            if (msg.buttonState == 1) {
                GmViewWorldClick(view, {msg.x, msg.y}, msg.modifiers, msg.doubleClick);
            } else if (!observer) {
                GmViewCloseNpcDialogs(view);
                GmWalkOnLeftDown();
            }
        } else if ((msg.button == 1 && !(msg.buttonState & 4u)) ||
                   (msg.button == 2 && !(msg.buttonState & 2u))) {
            // Mouse look starts with the first of the two look buttons.
            GmCamSetMode(GM_INPUT_CAM_MOUSE_LOOK, 1);
            FrameCheckMouseButtonDown(uint32_t(msg.button));
        }
        if (!observer)
            GmWalkSetMouseButtons(msg.buttonState, false);
        return 1;
    // Not subject to the blocked test, so that mouse look and walking also end when a cut-scene or
    // the world map came up during the press.
    case FRAME_MSG_MOUSE_UP:
        if (msg.button == 1 || msg.button == 2)
            GmCamSetMode(GM_INPUT_CAM_MOUSE_LOOK, 0);
        else if (msg.button == 0 && !observer)
            GmWalkOnLeftUp();
        if (!observer)
            GmWalkSetMouseButtons(msg.buttonState, false);
        return 1;
    case FRAME_MSG_MOUSE_MOVE:
        GmViewSetPointer({msg.x, msg.y});
        // The mask names both flags but the value sets at most the first, so each move also ends
        // the reduced pick that a drag may have switched on.
        GmViewSetFlags(GM_VIEW_FLAG_POINTER_OVER | GM_VIEW_FLAG_REDUCED_PICK,
                       msg.underPointer ? uint32_t(GM_VIEW_FLAG_POINTER_OVER) : 0u);
        if (!observer)
            GmWalkOnMouseMove({msg.x, msg.y});
        return 1;
    case FRAME_MSG_MOUSE_DELTA:
        // In this message x and y are passed on as the drag amount and not as a pointer position.
        GmCamOnDrag(msg.buttonState, {msg.x, msg.y});
        return 1;
    case FRAME_MSG_MOUSE_WHEEL:
        // The button field carries the wheel amount here. Integer division drops partial steps:
        // 240 gives 2, -120 gives -1 and 60 gives 0.
        if (!blocked)
            GmCamOnWheel(msg.button / int32_t(GM_INPUT_WHEEL_NOTCH));
        return 1;
    default:
        return 0;
    }
}

// Writes the drop answer for the dragged kind, where 0 refuses. Kinds that are not listed leave
// the caller's value as it was.
void GmViewOnDragOver(const FrameDragMsg& msg) {
    if (!msg.acceptOut)
        return;
    const bool droppable = IGmInputExplorable() && !CinematicCliIsRunning();
    uint32_t& result = *msg.acceptOut;
    switch (msg.kind) {
    case 0:
        result = 1;
        break;
    case 3:
        result = droppable ? 5 : 0;
        break;
    case 7:
        result = 5;
        break;
    case 8: {
        const auto* source = static_cast<const uint32_t*>(msg.data);
        // The condition covers both tests: the drag is refused if the source's third word is 8 or
        // the map value is not 0. A null source is accepted on map 0.
        result = (source && source[2] == 8) || MissionCliGetMap() != 0 ? 0 : 5;
        break;
    }
    case 9:
    case 10:
        result = msg.kind;
        break;
    case GM_INPUT_DRAG_USE: {
        // A value used on an agent: only a gadget that takes it; the pick is reduced meanwhile.
        GmViewSetPointer({msg.x, msg.y});
        GmViewSetFlags(GM_VIEW_FLAG_POINTER_OVER | GM_VIEW_FLAG_REDUCED_PICK,
                       GM_VIEW_FLAG_POINTER_OVER | GM_VIEW_FLAG_REDUCED_PICK);
        const AgentId hover = AvGetHighlight();
        // The highlight may name an agent that no longer exists, so it is validated before its
        // type and gadget flags are read.
        result = hover && AvValidate(hover) && AvGetAgentType(hover) == AV_TYPE_GADGET &&
                         (GadgetCliAgentGetFlags(hover) & GM_INPUT_GADGET_TAKES_USE)
                     ? GM_INPUT_DRAG_USE
                     : 0;
        break;
    }
    default:
        break;
    }
}

void GmViewOnDragDrop(FrameId view, const FrameDragMsg& msg) {
    // Only kind 0 is passed on. The compass gets the address of the caller's message, which is
    // good only during the send.
    if (msg.kind == 0)
        IGmInputSendChild(view, GM_VIEW_CHILD_COMPASS, GM_INPUT_MSG_71,
                          reinterpret_cast<uintptr_t>(&msg));
}

void GmViewStartMenuAction(FrameId view, uint32_t item) {
    // The range test comes first because item indexes the dialog table further down.
    if (item >= GM_INPUT_START_MENU_ITEMS || !GmStartMenuItemIsEnabled(item))
        return;
    switch (item) {
    case 3:
        FrameBroadcast(UI_MSG_START_MENU_3, nullptr, nullptr);
        return;
    case 8:
        GmViewWorldMapToggle(view);
        return;
    case 12:
        FrameBroadcast(UI_MSG_START_MENU_12, nullptr, nullptr);
        return;
    case 13:
        GmViewPartyWindowToggle(view);
        return;
    default:
        // A 0 in the table means no dialog. Items 3, 8, 12 and 13 have their own cases above,
        // which leaves item 11 doing nothing.
        if (const uint32_t dialog = GM_INPUT_START_MENU_DIALOGS[item])
            GmViewDialogToggle(view, dialog, nullptr);
        return;
    }
}

// Returns true for a child this function knows, even when the notification itself is ignored, and
// false to leave other children to the caller.
bool GmViewOnChildNotify(FrameId view, const FrameNotifyMsg& notify) {
    const int32_t code = notify.childCode;
    const uint32_t id = notify.notifyId;
    if (code >= GM_INPUT_CHILD_START_ITEM_FIRST && code <= GM_INPUT_CHILD_START_ITEM_LAST) {
        // Child 116 is item 0 and child 132 is item 16.
        const uint32_t item = uint32_t(code - GM_INPUT_CHILD_START_ITEM_FIRST);
        if (id == 6) {
            GmViewStartMenuAction(view, item);
        } else if (id == 9) {
            GmStartMenuItemCreate(view, item);
        } else if (id == 11 && notify.data) {
            const Coord2f at = *static_cast<const Coord2f*>(notify.data);
            GmStartMenuItemCreateAt(item, view, code, at);
        }
        return true;
    }
    switch (code) {
    case GM_VIEW_CHILD_START_MENU:
        if (id == 9 && notify.data) {
            // The menu names the item in its data, so the child code is rebuilt from it: item 5
            // becomes child 121, the same code the branch above takes apart.
            const auto* place = static_cast<const GmViewStartMenuPlace*>(notify.data);
            GmStartMenuItemCreateAt(place->item, view,
                                    GM_INPUT_CHILD_START_ITEM_FIRST + int32_t(place->item),
                                    place->position);
        } else if (id == 10 && notify.data) {
            GmViewStartMenuAction(view, *static_cast<const uint32_t*>(notify.data));
        }
        return true;
    case GM_VIEW_CHILD_SWIPE:
        IGmInputSwipe(view, notify);
        return true;
    case GM_INPUT_CHILD_PARTY_STATUS:
        if (id == 6 && PartyCliIsFlag40()) {
            // Only the leader gets the party battle dialog, while the mission status content is
            // told in either case.
            if (PartyCliIsLeader())
                GmViewDialogShow(view, GM_INPUT_DIALOG_PARTY_BATTLE, true, nullptr);
            if (FrameId status = FrameGetChild(view, GM_INPUT_CHILD_MISSION_STATUS))
                if (FrameId content = UiPlacementContainerGetItem(status, 0))
                    FrameSendMessage(content, GM_INPUT_MSG_71, reinterpret_cast<const void*>(1),
                                     nullptr);
        }
        return true;
    case GM_INPUT_CHILD_QUIT:
        if (id == 11)
            EventQuit();
        return true;
    case GM_INPUT_CHILD_KIT_A:
    case GM_INPUT_CHILD_KIT_B:
        if (id == 11) {
            // The two kit questions differ only in which confirmation they send; cancelling is the
            // same for both.
            if (code == GM_INPUT_CHILD_KIT_A)
                ItemCliKitConfirm();
            else
                ItemCliKitConfirmAlt();
        } else if (id == 9) {
            ItemCliKitCancel();
        }
        return true;
    case GM_INPUT_CHILD_LEVEL_PROGRESS:
        if (id == 6)
            GmViewDialogToggle(view, 10, nullptr);
        return true;
    case GM_INPUT_CHILD_QUESTION:
        if (id == 11)
            FrameBroadcast(UI_MSG_ACCOUNT_QUESTION, nullptr, nullptr);
        return true;
    case GM_VIEW_CHILD_BTN_TRADE:
        if (id == 6) {
            // Copied to a local because the broadcast takes an address. Without a target, 0 is
            // sent.
            const AgentId target = AvGetTarget();
            FrameBroadcast(UI_MSG_TRADE_TARGET, &target, nullptr);
        }
        return true;
    case GM_VIEW_CHILD_WORLD_MAP:
        // A map that is already closing must not be toggled again, so its user data is checked for
        // the closing mark.
        if (id == 6 && FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP) &&
            FrameGetUserData(FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP)) !=
                GM_VIEW_WORLD_MAP_CLOSING)
            GmViewWorldMapToggle(view);
        return true;
    case GM_VIEW_CHILD_SPLIT_MOVE:
        GmViewOnItemSplitMoveNotify(notify);
        return true;
    case GM_VIEW_CHILD_JOYSTICK:
        // Notification 6 sets the walking vector and 7 sets it back to zero, without which the
        // last direction would stay in force.
        if (id == 6 && notify.data)
            GmWalkSetAnalog(static_cast<const GmInputStick*>(notify.data)->vector);
        else if (id == 7)
            GmWalkSetAnalog({0, 0});
        return true;
    default:
        return false;
    }
}
