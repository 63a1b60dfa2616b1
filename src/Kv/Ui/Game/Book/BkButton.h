// The books' own buttons: the close and contents buttons of the book's corner, and the
// small icon buttons of the pages (insert a page, a page's state in the contents). Game
// thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Close button (frame style BK_BUTTON_STYLE_CLOSE) or contents button
// (BK_BUTTON_STYLE_TOC), 64 x 36.
constexpr uint32_t BK_BUTTON_STYLE_CLOSE = 0x800000, BK_BUTTON_STYLE_TOC = 0x1000000;
constexpr float BK_BUTTON_WIDTH = 64, BK_BUTTON_HEIGHT = 36;
constexpr uint32_t BK_BUTTON_ART_CLOSE = 329767, BK_BUTTON_ART_TOC = 332772;
int BkButtonFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Icon button, 22 x 22: class messages {state} and {group}; the image is state + 3 x group
// of the icon art, the automatic state following the button (disabled or latched, hovered,
// else normal). Groups: 2 and 4 insert a page, 3 a held page; 5 (the first) draws nothing.
constexpr uint32_t BK_ICON_MSG_STATE = FRAME_MSG_EX + 11, BK_ICON_MSG_GROUP = FRAME_MSG_EX + 12;
constexpr uint32_t BK_ICON_STATE_AUTO = 3;
constexpr uint32_t BK_ICON_GROUP_MODEL_INSERT = 2, BK_ICON_GROUP_HELD = 3, BK_ICON_GROUP_INSERT = 4,
                   BK_ICON_GROUP_NONE = 5;
constexpr float BK_ICON_SIZE = 22;
constexpr uint32_t BK_ICON_ART = 329741;
int BkIconButtonFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The image drawn for a state (automatic resolved) and group; none above the last image.
constexpr uint32_t BK_ICON_IMAGES = 15;
