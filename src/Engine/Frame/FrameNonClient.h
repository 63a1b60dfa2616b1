// Non-client elements of window-like frames: the title bar that moves a frame, the
// borders and corners that size it, the close button, and each frame's title and
// hotkey texts. The mouse hands pointer events over a frame whose hit test answered
// an element here. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <cstdint>

struct EventMouseMsg;

// Element codes a frame's hit test answers.
enum : uint32_t {
    FRAME_NC_NONE = 0,
    FRAME_NC_CLIENT = 1,
    FRAME_NC_CLOSE = 2,
    FRAME_NC_TOP_LEFT = 4,
    FRAME_NC_TOP_RIGHT = 5,
    FRAME_NC_BOTTOM_RIGHT = 6,
    FRAME_NC_BOTTOM_LEFT = 7,
    FRAME_NC_TOP = 8,
    FRAME_NC_RIGHT = 9,
    FRAME_NC_BOTTOM = 10,
    FRAME_NC_LEFT = 11,
    FRAME_NC_TITLE = 12,
};

// FRAME_MSG_NONCLIENT_STATE: the event's flags (bit 0 double click), bit e set for each
// element e that entered or left the click or track role, and the two elements.
struct FrameNonClientStateMsg {
    uint32_t flags;
    uint32_t changed;
    uint32_t click;
    uint32_t track;
};
static_assert(sizeof(FrameNonClientStateMsg) == 16);

// A frame's non-client part; its texts live in a table sorted by part.
class CFrameNonClient {
public:
    CFrameNonClient() = default;
    ~CFrameNonClient();
    CFrameNonClient(const CFrameNonClient&) = delete;
    CFrameNonClient& operator=(const CFrameNonClient&) = delete;

    uint32_t m_texts = 0; // it has a record in the table
};

// Titles and hotkey texts are coded strings, shown once decoded.
void FrameNonClientSetTitle(Frame* frame, const char16_t* coded);
void FrameNonClientSetHotkeyText(Frame* frame, const char16_t* coded);
// The decoded texts; empty while there is none.
const char16_t* FrameNonClientGetTitle(const Frame* frame);
const char16_t* FrameNonClientGetHotkeyText(const Frame* frame);
// The language changed: titles decode again; hotkey texts keep theirs.
void FrameNonClientRedecodeTitles();

// The mouse's hooks for the frame that has the non-client focus.
void FrameNonClientOnEnter(Frame* frame);
void FrameNonClientOnLeave(Frame* frame);
void FrameNonClientOnPress(Frame* frame, const EventMouseMsg* msg, uint32_t element);
// element: 0 while the pointer is over another frame.
void FrameNonClientOnMove(Frame* frame, const EventMouseMsg* msg, uint32_t element);
void FrameNonClientOnRelease(Frame* frame, const EventMouseMsg* msg, uint32_t element);
Frame* FrameNonClientGetFocus();
// The pressed and the hovered element of the focus frame; 0 and 0 for other frames.
void FrameNonClientGetElements(FrameId frameId, uint32_t* clickElement, uint32_t* trackElement);
// Test seam: where titles are decoded (null: the text service).
struct FrameNonClientDecoder {
    TextDecodeRec* (*decode)(const char16_t* coded, TextDecodeResultProc proc, uintptr_t param);
    void (*cancel)(TextDecodeResultProc proc, uintptr_t param);
};
void FrameNonClientSetDecoder(const FrameNonClientDecoder* decoder);
// The sizing cursor kind of an element (0 for the rest).
uint32_t FrameNonClientCursorKind(uint32_t element);
