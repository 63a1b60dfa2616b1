// A screen's child-frame table: which children each state of a multi-state screen
// shows, and how. The child code is the row's place in the table.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_CHILD_FRAME_FOCUS = 0x1;   // takes the keyboard focus when shown
constexpr uint32_t UI_CHILD_FRAME_IF_PREV = 0x2; // shown only when the chain leads back
constexpr uint32_t UI_CHILD_FRAME_IF_NEXT = 0x4; // enabled only when the chain goes on
constexpr uint32_t UI_CHILD_FRAME_BORDER = 0x8;  // drawn inside the game's border art
constexpr uint32_t UI_CHILD_FRAME_ALL_STATES = 0xFFFFFFFF;

struct UiChildFrameDef {
    const char16_t* name;
    FrameProc proc;
    uint32_t stateMask; // bit n: shown in state n
    int32_t layer;
    uint32_t flags; // UI_CHILD_FRAME_*
};

// Shows the rows of `state` (creating missing ones with `createParam`) and hides the
// rest. hasNext / hasPrev: the screen's chain has a next / previous state.
void UiChildFramesRefresh(FrameId parent, const UiChildFrameDef* rows, uint32_t count,
                          uint32_t state, bool hasNext, bool hasPrev, const void* createParam);
// Every existing row's child enabled (rows with UI_CHILD_FRAME_IF_NEXT only while the
// chain goes on) or disabled.
void UiChildFramesEnable(FrameId parent, const UiChildFrameDef* rows, uint32_t count, bool enable,
                         bool hasNext);
