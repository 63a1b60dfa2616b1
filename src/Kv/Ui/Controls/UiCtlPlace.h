// The placement handle of the interface customisation mode: laid over one movable element
// of the head-up display, it lets the player drag the element by its body or one of its
// eight sizing handles, or nudge it a pixel with the arrow keys; each placement is stored
// in the element's window preference. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Ends every placement handle (broadcast by the customisation page when it goes).
constexpr uint32_t UI_MSG_CUSTOMIZE_END = 0x10000174;

// The create parameter.
struct UiCtlPlaceCreate {
    int32_t targetCode; // the element: a sibling of the handle
    uint32_t windowPref;
};

constexpr uint32_t UI_CTL_PLACE_SIZE_HANDLE = 8;
constexpr uint32_t UI_CTL_PLACE_DASHED = 0x0F0F0F0F;
constexpr uint32_t UI_CTL_PLACE_SOLID = ~0u;
constexpr uint32_t UI_CTL_PLACE_COLOR_FOCUS = 0xFFFFFF00;
constexpr uint32_t UI_CTL_PLACE_COLOR_HOVER = 0xFFFFFFFF;
constexpr uint32_t UI_CTL_PLACE_COLOR_IDLE = 0xFFC8C8C8;
constexpr uint32_t UI_CTL_PLACE_TITLE_COLOR = 0xFFFFFF00;

// The 8 x 8 square of sizing element 4..11 (FRAME_NC_*) around the rectangle, the
// rectangle itself for the body (12), an empty rectangle for any other element.
Rect2f UiCtlPlaceGetHandleRect(const Rect2f& rect, uint32_t element);

int UiCtlPlaceProc(const FrameMsgHdr* hdr, const void* param, void* result);
