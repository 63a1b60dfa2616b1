// The head-up display's mission progress list: one entry per progress bar the mission
// client opens, each a bar with a caption and a tooltip, faded in and out and stacked
// from the screen edge nearest to the list. Game thread only.
#pragma once

#include "Kv/Mission/Cli/MsCliProgress.h"

#include "Engine/Frame/Frame.h"

#include <cstdint>

int GmMissionProgressFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// An entry: create parameter the progress id as the pointer's value; child code = the id.
int GmMissionProgressEntryProc(const FrameMsgHdr* hdr, const void* param, void* result);
// An entry's bar: create parameter the progress id as the pointer's value.
int GmMissionProgressBarProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    GM_PROGRESS_ENTRY_CHILD_BAR = 0,
    GM_PROGRESS_ENTRY_CHILD_CAPTION = 1,
    GM_PROGRESS_BAR_CHILD_CONTROL = 0,
};
// Class message of the entry and the bar: the orientation (0 along x, 1 along y) as the
// pointer's value.
constexpr uint32_t GM_PROGRESS_MSG_ORIENTATION = 71;
constexpr uint32_t GM_PROGRESS_ORIENTATIONS = 2;

constexpr uint32_t GM_PROGRESS_MAX = 2048;
constexpr float GM_PROGRESS_FADE_IN = 0.2f;
constexpr float GM_PROGRESS_FADE_OUT = 0.4f;
constexpr float GM_PROGRESS_SMOOTHING = 0.5f;
constexpr uint32_t GM_PROGRESS_SMOOTHED_MISSION = 467;
constexpr float GM_PROGRESS_LENGTH = 150;
constexpr float GM_PROGRESS_THICKNESS = 16;
constexpr uint32_t GM_PROGRESS_BORDER_ART = 0x0102319C;

// The bar's value of a fraction: within 0..1 (NaN 0), times 2048, rounded.
uint32_t GmMissionProgressValue(float fraction);

// One smoothing step: the shown value and its velocity move towards the target over dt.
struct GmProgressSmooth {
    float shown, velocity;
};
GmProgressSmooth GmMissionProgressSmooth(GmProgressSmooth state, float target, float dt);

// What the list asks the mission client (null restores the product's).
struct GmMissionProgressCalls {
    bool (*get)(uint32_t id, MissionCliProgressBar* out);
    uint32_t (*mission)();
};
void GmMissionProgressTestSetCalls(const GmMissionProgressCalls* calls);
