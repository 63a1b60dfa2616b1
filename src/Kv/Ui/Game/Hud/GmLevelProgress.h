// The head-up display's experience bar: the own character's progress from the experience
// of its last skill point to that of the next, a caption with its skill points, and a
// marker beside the bar while preference flag 49 is set. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"

#include <cstdint>

struct FrameMsgHdr;

int GmLevelProgressFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr int32_t GM_LEVEL_CHILD_MARKER = 0;
constexpr int32_t GM_LEVEL_CHILD_BAR = 1;
constexpr uint32_t GM_LEVEL_PREF_MARKER = 49;
constexpr uint32_t GM_LEVEL_TEXT_CAPTION = 821;
constexpr uint32_t GM_LEVEL_TEXT_MARKER = 822;
constexpr uint32_t GM_LEVEL_STAT_EXPERIENCE = 0;
constexpr uint32_t GM_LEVEL_STAT_SKILL_POINTS = 9;
constexpr uint8_t GM_LEVEL_CALL_KIND = 2;

// The bar's value of its maximum for an experience and the skill point's range: a full
// bar (1 of 1) outside the range.
struct GmLevelFill {
    uint32_t maximum;
    uint32_t value;
};
GmLevelFill GmLevelProgressFill(uint32_t experience, uint32_t start, uint32_t end);
// The bar's size in the space available: horizontal unless taller than wide, its
// thickness 0.08 of its length within the space, at least 4.
struct GmLevelSize {
    float width, height;
};
GmLevelSize GmLevelProgressMeasure(float width, float height);

// Test seam (never armed by the product): the character client, agent view and call key
// the bar asks (null members: the real ones).
struct GmLevelProgressCalls {
    int32_t (*getStat)(uint32_t stat);
    void (*skillRange)(uint32_t experience, uint32_t* start, uint32_t* end);
    AgentId (*controlled)();
    bool (*isValid)(AgentId agent);
    void (*setTarget)(AgentId agent);
    bool (*callKeyDown)();
    void (*sendCall)(uint8_t kind, AgentId agent);
};
void GmLevelProgressTestSetCalls(const GmLevelProgressCalls* calls);
