// The mission image view: a square picture of a mission's map, on a panel background
// and with a caption unless its style leaves them out. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The parameter word itself is a mission id below CONST_MISSIONS (not a pointer).
constexpr uint32_t UI_MISSION_IMAGE_MSG_SET = FRAME_MSG_EX;

// View styles.
constexpr uint32_t UI_MISSION_IMAGE_STYLE_NO_PANEL = 0x1000;
constexpr uint32_t UI_MISSION_IMAGE_STYLE_NO_CAPTION = 0x2000;

// Children.
constexpr int32_t UI_MISSION_IMAGE_CHILD_PICTURE = 0;
constexpr int32_t UI_MISSION_IMAGE_CHILD_CAPTION = 1;

// Mission 0 shows this archive file; a mission without a map file a solid colour.
constexpr uint32_t UI_MISSION_IMAGE_DEFAULT_FILE = 164483;
constexpr uint32_t UI_MISSION_IMAGE_NO_MAP_COLOR = 0xFFFF00FF;
constexpr float UI_MISSION_IMAGE_SIDE = 256;

// The create parameter is a mission id cast to a pointer; CONST_MISSIONS (no mission)
// creates the view without a picture.
int UiMissionImageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Test seam: the map file of a mission in place of the mission table's (null: the table).
// Every mission of the table has a map file; the tests need one without.
void UiMissionImageTestSetMapFile(uint32_t (*mapFile)(uint32_t mission));
