// The game's progress bars: four skins over the engine's progress bar (CtlProgressProc).
// The engine keeps value, range and text and asks its frame to draw (CTL_PROGRESS_MSG_
// DRAW_BAR) and to drop layers (CTL_PROGRESS_MSG_INVALIDATE); the skins answer with their
// own models. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// ---- Common operations ----

// 1 when total <= 0; else with s = 1 - t/total, 3s^2 - 2s^3 clamped to 0..1.
float UiCtlProgressSmoothStep(float t, float total);
// A 0.5-second transition: time 0 gives to, 0.5 gives from.
uint32_t UiCtlProgressLerpColor(float time, uint32_t from, uint32_t to);

// A fill image: its material, texture rectangle, image size and the edge columns s..e
// that mark the fill's end.
struct UiCtlProgressFillSource {
    HGrMaterial material;
    float uL, vT, uR, vB;
    uint32_t width, height;
    uint32_t edgeStart, edgeEnd;
};

constexpr uint32_t UI_CTL_PROGRESS_STRIP_VERTICES = 8;
constexpr uint32_t UI_CTL_PROGRESS_STRIP_INDICES = 18;
struct UiCtlProgressVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(UiCtlProgressVertex) == 20);
// The fill as one strip: the used vertices and indices.
struct UiCtlProgressStrip {
    UiCtlProgressVertex vertices[UI_CTL_PROGRESS_STRIP_VERTICES];
    uint16_t indices[UI_CTL_PROGRESS_STRIP_INDICES];
    uint32_t vertexCount;
    uint32_t indexCount;
};
void UiCtlProgressBuildStrip(const Rect2f& rect, const UiCtlProgressFillSource& source,
                             uint32_t value, uint32_t range, UiCtlProgressStrip* strip);
// The strip as a model in the source's material (render group 6); the caller's handle.
HGrModel UiCtlProgressBuildFill(const Rect2f& rect, const UiCtlProgressFillSource& source,
                                uint32_t value, uint32_t range);
// Where no fill source exists: the filled part magenta, the rest purple.
constexpr uint32_t UI_CTL_PROGRESS_FALLBACK_FILLED = 0xFFFF00FF;
constexpr uint32_t UI_CTL_PROGRESS_FALLBACK_EMPTY = 0xFF800080;
// The x where the filled part ends (not rounded).
float UiCtlProgressFallbackSplit(const Rect2f& rect, uint32_t value, uint32_t range);
HGrModel UiCtlProgressBuildFallbackFill(const Rect2f& rect, uint32_t value, uint32_t range);

// Rate arrows of the colour and stat bars: image 1 for a positive count, 0 for negative.
constexpr uint32_t UI_CTL_PROGRESS_ARROW_ART = 31522;
void UiCtlProgressDrawArrows(FrameId frameId, uint32_t contentLayer, const Rect2f& boundingRect,
                             int32_t arrows, float arrowHeight, float textWidth,
                             TArray<HGrModel>* modelsOut);

// ---- Action bar ----

constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4; // none
enum : uint32_t {
    UI_CTL_PROGRESS_ACTION_MSG_FLASH = 81,  // the first flash art
    UI_CTL_PROGRESS_ACTION_MSG_FLASH2 = 82, // the second flash art
    UI_CTL_PROGRESS_ACTION_MSG_SKIN = 83,   // parameter: skin 0..4 as a word
};
int UiCtlProgressActionProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Colour bar ----

enum : uint32_t {
    UI_CTL_PROGRESS_COLOR_MSG_BORDER = 81, // parameter: const uint32_t* ARGB
    UI_CTL_PROGRESS_COLOR_MSG_FILL = 82,   // parameter: const uint32_t* ARGB
    UI_CTL_PROGRESS_COLOR_MSG_ARROWS = 83, // parameter: signed count as a word
};
int UiCtlProgressColorProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Thin bar ----

enum : uint32_t {
    UI_CTL_PROGRESS_THIN_MSG_FLASH = 81,
    UI_CTL_PROGRESS_THIN_MSG_COLOR = 82, // parameter: const uint32_t* ARGB
};
int UiCtlProgressThinProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The foreground colour at a flash value: white at 1, the colour at 0.
uint32_t UiCtlProgressThinFlashColor(uint32_t color, float flash);

// ---- Stat bar ----

constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS = 9; // none
constexpr uint32_t UI_CTL_PROGRESS_COLOR_IDS = 8;  // none
constexpr uint32_t UI_CTL_PROGRESS_FILL_SOURCE_INDICES = 18; // none
constexpr uint32_t UI_CTL_PROGRESS_FILL_TEAM_HEALTH_FIRST = 10;
constexpr uint32_t UI_CTL_PROGRESS_FILL_TEAM_HEALTH_TERM = 18;
constexpr uint32_t UI_CTL_PROGRESS_FILL_MARKER = 7;
constexpr uint32_t UI_CTL_PROGRESS_STAT_SKIN_HEALTH = 5;
constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_TEXT_ALWAYS = 0x8000;
constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_LARGE = 0x10000;
constexpr uint32_t UI_CTL_PROGRESS_STAT_STYLE_NO_FADE = 0x20000;
enum : uint32_t {
    UI_CTL_PROGRESS_STAT_MSG_SET_FLAG = 81,   // parameter: flag bits 0..1
    UI_CTL_PROGRESS_STAT_MSG_MARKER = 82,     // parameter: marker value, -1 none
    UI_CTL_PROGRESS_STAT_MSG_ARROWS = 83,     // parameter: signed count as a word
    UI_CTL_PROGRESS_STAT_MSG_CLEAR_FLAG = 84, // parameter: flag bits 0..1
    UI_CTL_PROGRESS_STAT_MSG_SKIN = 85,       // parameter: skin 0..9
    UI_CTL_PROGRESS_STAT_MSG_COLOR_ID = 86,   // parameter: colour id 0..8
};
// The fill of a skin and a team colour id (8: none); 18 when the pair has none.
uint32_t UiCtlProgressSelectFill(uint32_t skin, uint32_t colorId);
int UiCtlProgressStatProc(const FrameMsgHdr* hdr, const void* param, void* result);
