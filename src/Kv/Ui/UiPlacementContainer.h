// An invisible frame that fills the space it is given and places each child at one of
// nine anchor positions, chosen by where the container itself sits in its parent. The
// head-up display creates its widgets inside such containers. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    UI_PLACEMENT_MSG_CREATE_ITEM = 71,  // parameter: const UiPlacementItem*; result: FrameId
    UI_PLACEMENT_MSG_DESTROY_ITEM = 72, // parameter: child code as a word
    UI_PLACEMENT_MSG_GET_ITEM = 73,     // parameter: child code as a word; result: FrameId or 0
};
// Items are created with the style plus 0x300 and no name.
constexpr uint32_t UI_PLACEMENT_ITEM_STYLE = 0x300;

struct UiPlacementItem {
    uint32_t style;
    int32_t childCode;
    FrameProc proc;
    const void* createParam;
};

// The class-instance word holds the anchor bits (UI_ANCHOR_*; none centred).
int UiPlacementContainerFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
FrameId UiPlacementContainerCreateItem(FrameId container, uint32_t style, int32_t childCode,
                                       FrameProc proc, const void* createParam);
FrameId UiPlacementContainerGetItem(FrameId container, int32_t childCode);
