// The game view's command keys: registration, the key-down order and the command table,
// the key-up releases, and the agent masks its targeting and name display use.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// Modifier bits of a key message.
constexpr uint32_t GM_VIEW_MOD_ALT = 0x1;
constexpr uint32_t GM_VIEW_MOD_CTRL = 0x2;
constexpr uint32_t GM_VIEW_MOD_SHIFT = 0x4;

// Agent filter masks of the targeting commands.
constexpr uint32_t GM_VIEW_MASK_FOE_EXPLORABLE = 0x2008;
constexpr uint32_t GM_VIEW_MASK_FOE = 0x2000001;
constexpr uint32_t GM_VIEW_MASK_ALLY = 0x1000600;
constexpr uint32_t GM_VIEW_MASK_NPC_EXPLORABLE = 0xA000093;
constexpr uint32_t GM_VIEW_MASK_NPC_OBSERVING = 0x8000093;
constexpr uint32_t GM_VIEW_MASK_NPC = 0xA0;
constexpr uint32_t GM_VIEW_MASK_CLICK = 0x60026DB;
constexpr uint32_t GM_VIEW_MASK_CLICK_OBSERVING = 0x40026DB;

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
// The action of start-menu item 0..16 (an item that is not usable does nothing).
void GmViewStartMenuAction(FrameId view, uint32_t item);
// The HUD children's notifications the input takes; false for the others.
bool GmViewOnChildNotify(FrameId view, const FrameNotifyMsg& notify);
