// Mouse input of frames: input masks, the hover frame, capture by held buttons and
// drag and drop. Included from Frame.h.
#pragma once

#include <cstdint>

using FrameId = uint32_t;

// Which mouse input a frame takes; a new frame has LEFT | MOVE.
constexpr uint32_t FRAME_MOUSE_MASK_LEFT = 0x1;
constexpr uint32_t FRAME_MOUSE_MASK_MIDDLE = 0x2;
constexpr uint32_t FRAME_MOUSE_MASK_RIGHT = 0x4;
constexpr uint32_t FRAME_MOUSE_MASK_DROP = 0x8;
constexpr uint32_t FRAME_MOUSE_MASK_MOVE = 0x10;
constexpr uint32_t FRAME_MOUSE_MASK_WHEEL = 0x20;
constexpr uint32_t FRAME_MOUSE_MASK_DEFAULT = FRAME_MOUSE_MASK_LEFT | FRAME_MOUSE_MASK_MOVE;

constexpr uint32_t FRAME_MOUSE_BUTTONS = 5;

// The drop is made by pressing the drag button again instead of by releasing it.
constexpr uint32_t FRAME_DRAG_DROP_ON_PRESS = 0x1;

// FRAME_MSG_MOUSE_DOWN, _MOVE, _DELTA, _UP and _WHEEL. The position is in the receiver's
// frame coordinates (normalised with FRAME_STYLE_NORMALIZED_MOUSE); for _DELTA the
// motion in UI units; `button` is the wheel delta for _WHEEL.
struct FrameMouseMsg {
    int32_t button;
    uint32_t doubleClick;
    float x, y;
    uint32_t underPointer; // the receiver is the frame under the pointer
    uint32_t buttonState;  // the receiver's held buttons, after the change
    uint32_t modifiers;
};
static_assert(sizeof(FrameMouseMsg) == 28);

// FRAME_MSG_DRAG_OVER and _DROP go to the target with `acceptOut`, which it sets non-zero
// to accept; FRAME_MSG_DRAG_MOVE and _END go to the source with the `accepted` value.
struct FrameDragMsg {
    float x, y;
    uint32_t kind;
    const void* data;
    union {
        uint32_t* acceptOut;
        intptr_t accepted;
    };
    uint32_t modifiers;
    uint32_t doubleClick;
};
static_assert(sizeof(FrameDragMsg) == (sizeof(void*) == 8 ? 40 : 28));

// FRAME_MSG_HOVER_CHANGED (broadcast).
struct FrameHoverChangedMsg {
    FrameId newFocus;
    FrameId oldFocus; // 0 when it died
};
static_assert(sizeof(FrameHoverChangedMsg) == 8);

// new mask = set | (old & ~clear).
void FrameSetMouseInputMask(FrameId frameId, uint32_t set, uint32_t clear);
// The frame under the pointer (the gamepad focus in gamepad mode); 0 for none.
FrameId FrameGetHoverFrame();
bool FrameIsMouseButtonDown(uint32_t button);
// The event loop compares the button with the system's state and posts the release
// that went missing; nothing while recorded input is replayed.
void FrameCheckMouseButtonDown(uint32_t button);
// Ends a running drag first (not accepted). With bytes > 0 the data is copied.
void FrameDragBegin(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t kind,
                    const void* data, uint32_t bytes);
void FrameDragCancel();
