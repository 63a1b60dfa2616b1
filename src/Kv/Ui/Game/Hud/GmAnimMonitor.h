// The animation monitor, a developer window: one row per agent with the name, sequence
// and animation its model plays, as the agent views report them (UI_MSG_ANIM_RECORD,
// UI_MSG_ANIM_RECORD_END). It shows itself with its first row, hides with its last, and
// a close request only hides it. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int GmAnimMonitorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A row (child code: the agent id); create parameter: the AvAnimRecordMsg.
int GmAnimMonitorRowProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    GM_ANIM_CHILD_HEAD_AGENT = 0, // .. 3: the column headings
    GM_ANIM_CHILD_BAND = 4,
    GM_ANIM_CHILD_VIEW = 5,
};
enum : int32_t {
    GM_ANIM_ROW_AGENT = 0,
    GM_ANIM_ROW_NAME = 1,
    GM_ANIM_ROW_SEQUENCE = 2,
    GM_ANIM_ROW_ANIMATION = 3,
};
constexpr uint32_t GM_ANIM_COLUMNS = 4;

// A column's left edge and width for the row width w.
struct GmAnimColumn {
    float x, width;
};
GmAnimColumn GmAnimMonitorColumn(uint32_t column, float w);
// The list of rows (the view's page); 0 when missing.
FrameId GmAnimMonitorGetList(FrameId monitor);
