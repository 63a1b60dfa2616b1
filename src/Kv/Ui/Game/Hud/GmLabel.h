// Large centred captions over the game: a text and a sub-text that fade in one after the
// other, stay, and fade out together; the map-name caption on entering a map and the
// captions other parts of the game ask for. A new label fades out every live one first.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// A request, as UI message 0x10000029 carries it.
struct GmLabelRequest {
    const char16_t* text;    // coded
    const char16_t* subText; // coded; null: none
    uint32_t showSubText;
    float hold; // seconds; 0 or below: the default
    uint32_t color;
};

// The label frame's create parameter.
struct GmLabelData {
    const char16_t* text;
    const char16_t* subText;
    int32_t subTextStyle; // 8 or 9
    uint32_t color;
    float delay, hold, fade;
};

enum : int32_t {
    GM_LABEL_CHILD_TEXT = 0,
    GM_LABEL_CHILD_SUB_TEXT = 1,
};
constexpr float GM_LABEL_HOLD_DEFAULT = 4.0f;
constexpr float GM_LABEL_FADE = 2.0f;
constexpr float GM_LABEL_FADE_ALL = 1.0f;
constexpr float GM_LABEL_SUB_TEXT_DELAY = 1.0f;
constexpr float GM_LABEL_MAP_DELAY = 3.0f;
constexpr float GM_LABEL_MAP_HOLD = 6.0f;
constexpr float GM_LABEL_GAP = 12.0f;
constexpr uint32_t GM_LABEL_MISSION_NONE = 646;

FrameId GmLabelCreate(FrameId parent, int32_t code, const GmLabelRequest& request);
void GmLabelCreateMapName(FrameId parent);
void GmLabelFadeAll();
int GmLabelFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The live labels, ascending.
uint32_t GmLabelGetLive(const FrameId** labels);
// The packed hold (high 16 bits) and fade (low) of a label, whole seconds.
uint32_t GmLabelGetTimes(FrameId label);
int32_t GmLabelGetSubTextStyle(FrameId label);

// The map-name caption's data: the mission's name text, its map type for the sub-text
// and the guild whose hall or holding it is. The product's read the mission, guild and
// game-UI modules. Null restores them.
struct GmLabelCalls {
    uint32_t (*mission)();
    uint32_t (*mapKind)();
    uint32_t (*missionName)(uint32_t mission);
    uint32_t (*mapType)(uint32_t mission);
    uint32_t (*hallGuild)();
    const char16_t* (*guildName)(uint32_t guild);
    const char16_t* (*guildTag)(uint32_t guild);
    // The holder of the mission's map, when a guild holds it.
    bool (*holder)(uint32_t mission, const char16_t** name, const char16_t** tag);
};
void GmLabelTestSetCalls(const GmLabelCalls* calls);
// The sub-text of a map type, 0 for none (guild halls and holdings are built apart).
uint32_t GmLabelMapSubText(uint32_t mapType);
