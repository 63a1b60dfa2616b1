// The game view's command keys: registration, the key-down order and the command table,
// the key-up releases, and the agent masks its targeting and name display use.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"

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
