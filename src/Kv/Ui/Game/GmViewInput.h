// The game view's command keys: registration, the key-down order and the command table,
// the key-up releases, and the agent masks its targeting and name display use.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameInput.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// Modifier bits of a key message.
constexpr uint32_t GM_VIEW_MOD_ALT = 0x1;
constexpr uint32_t GM_VIEW_MOD_CTRL = 0x2;
constexpr uint32_t GM_VIEW_MOD_SHIFT = 0x4;

// The compass's commands among the key commands.
constexpr uint32_t CONST_KEY_ACTION_CANCEL = 175;
constexpr uint32_t CONST_KEY_COMMAND_HENCHMEN = 214;
constexpr uint32_t CONST_KEY_COMMAND_HERO1 = 215;
constexpr uint32_t CONST_KEY_COMMAND_HERO2 = 216;
constexpr uint32_t CONST_KEY_COMMAND_HERO3 = 217;
constexpr uint32_t CONST_KEY_COMMAND_PARTY_CANCEL = 219;
constexpr uint32_t CONST_KEY_COMMAND_HERO4 = 258;
constexpr uint32_t CONST_KEY_COMMAND_HERO5 = 259;
constexpr uint32_t CONST_KEY_COMMAND_HERO6 = 260;
constexpr uint32_t CONST_KEY_COMMAND_HERO7 = 261;

// Agent filter masks of the targeting commands.
constexpr uint32_t GM_VIEW_MASK_FOE_EXPLORABLE = 0x2008;
constexpr uint32_t GM_VIEW_MASK_FOE = 0x2000001;
constexpr uint32_t GM_VIEW_MASK_ALLY = 0x1000600;
constexpr uint32_t GM_VIEW_MASK_NPC_EXPLORABLE = 0xA000093;
constexpr uint32_t GM_VIEW_MASK_NPC_OBSERVING = 0x8000093;
constexpr uint32_t GM_VIEW_MASK_NPC = 0xA0;
constexpr uint32_t GM_VIEW_MASK_CLICK = 0x60026DB;
constexpr uint32_t GM_VIEW_MASK_CLICK_OBSERVING = 0x40026DB;

// A selection: UI_MSG_GAME_SELECT {flags, agent}, UI_MSG_GAME_SELECT_PLAYER {flags, player}.
constexpr uint32_t UI_MSG_GAME_SELECT = 0x100000B1;
constexpr uint32_t UI_MSG_GAME_SELECT_PLAYER = 0x100000B2;
struct UiMsgGameSelect {
    enum : uint32_t {
        FLAG_DBL_CLICK = 0x1,
        FLAG_DUE_TO_CLICK = 0x2,
        FLAG_NO_INTERACT = 0x4,
    };
    uint32_t selectFlags;
    uint32_t id;
};

// The reminder hint of repeated attacks on a mission that teaches them.
constexpr uint32_t GM_VIEW_REMINDER_TEXT = 2243;
constexpr uint32_t GM_VIEW_REMINDER_MS = 15000;

uint32_t GmViewFoeMask();
uint32_t GmViewNpcMask();
// The name display's agent mask from the view flags 0x4000 (A) and 0x8000 (B).
void GmViewApplyNameDisplay();
// Every command key the view takes (with any modifiers); the walking keys while playing,
// the developer keys for a game master.
void GmViewRegisterHotkeys(FrameId view);
// The command table alone; false for a command it does not know.
bool GmViewOnCommand(FrameId view, uint32_t key, uint32_t modifiers);
int GmViewOnKeyDown(FrameId view, const FrameKeyMsg& msg);
int GmViewOnKeyUp(FrameId view, const FrameKeyMsg& msg);
// A left click alone in the world at the normalised pointer: selects the agent under it
// or walks to the ground there.
void GmViewWorldClick(FrameId view, const Coord2f& at, uint32_t modifiers, uint32_t clickFlag);
// FRAME_MSG_MOUSE_DOWN, _UP, _MOVE, _DELTA and _WHEEL.
int GmViewOnMouse(FrameId view, uint32_t msgId, const FrameMouseMsg& msg);
// FRAME_MSG_DRAG_OVER: the result word by drop type.
void GmViewOnDragOver(const FrameDragMsg& msg);
// FRAME_MSG_DRAG_DROP on the view.
void GmViewOnDragDrop(FrameId view, const FrameDragMsg& msg);
// The action of start-menu item 0..16 (an item that is not usable does nothing).
void GmViewStartMenuAction(FrameId view, uint32_t item);
// The default action on an agent the player acts on (command keys, clicks): select flags
// from UiMsgGameSelect, without FLAG_NO_INTERACT.
void GmViewInteract(AgentId agent, bool force, uint32_t selectFlags);
// Selects the member in slot `slot` of the own party.
void GmViewSelectPartySlot(uint32_t slot);
// Selects the next (or previous) member of the own party after the current target.
void GmViewCyclePartyTarget(bool forward);
// The question whether to stop observing.
void GmViewLeaveObserveQuestion(FrameId view);
// FRAME_MSG_GAMEPAD_STATE: the second stick turns the camera, the first walks.
void GmViewOnGamepadState(const FrameGamepadStateMsg& msg);
// The start-menu bar's notification 9: an item dropped at a position.
struct GmViewStartMenuPlace {
    uint32_t item;
    Coord2f position;
};
// The camera swipe zone's notifications 6..10: the touch and its point (7) or delta (9).
struct GmViewSwipeTouch {
    uint32_t touch;
    Coord2f point;
};
// The HUD children's notifications the input takes; false for the others.
bool GmViewOnChildNotify(FrameId view, const FrameNotifyMsg& notify);
