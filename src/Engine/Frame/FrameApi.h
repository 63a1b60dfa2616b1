// The frame API by id: a frame's state and appearance, placing frames in margins, the
// client geometry, the text size and the language. Included by Frame.h.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

using FrameId = uint32_t;

// Enable and show act only when the bit changes; the message then carries the caller's
// flag as its parameter.
void FrameEnable(FrameId frameId, uint32_t enable);
bool FrameIsEnabled(FrameId frameId);
// Stops at the first popup or overlay: what lies above it does not disable it.
bool FrameIsEnabledWithParents(FrameId frameId);
void FrameShow(FrameId frameId, uint32_t show);
// The frame's own bit; FrameIsVisible also looks at every ancestor.
bool FrameIsShown(FrameId frameId);
bool FrameIsVisible(FrameId frameId);
bool FrameIsDestroying(FrameId frameId);
bool FrameHasKeyFocus(FrameId frameId);
bool FrameIsHovered(FrameId frameId);
// Without custom drawing the frame gets no FRAME_MSG_DRAW.
void FrameSetCustomDraw(FrameId frameId, uint32_t on);
// With it, opacity changes send FRAME_MSG_OPACITY.
void FrameSetOpacityNotify(FrameId frameId, uint32_t on);
void FrameSetHideWithUi(FrameId frameId, uint32_t flag);
// Hide requests nest: each 0 needs a later non-zero to undo it. Frames hidden with the UI
// are drawn only while no hide is outstanding.
void FrameShowUi(uint32_t show);
bool FrameIsUiShown();
uint32_t FrameTestStyles(FrameId frameId, uint32_t styleMask);

void FrameSetOpacity(FrameId frameId, float opacity);
// The frame's own opacity, also while it fades.
float FrameGetOpacity(FrameId frameId);
// Flags FRAME_FADE_*. Out-of-range values are logged and start nothing.
void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags);
// Then FRAME_MSG_TEXT_STYLE with 0.
void FrameSetTextStyle(FrameId frameId, int32_t style);
// Encoded texts, decoded asynchronously; the getters give the decoded text (empty until
// it arrives). The pointer is valid until the text changes.
void FrameSetTitle(FrameId frameId, const char16_t* encodedTitle);
void FrameSetHotkeyText(FrameId frameId, const char16_t* encodedHotkey);
const char16_t* FrameGetTitle(FrameId frameId);
const char16_t* FrameGetHotkeyText(FrameId frameId);
// One pointer-sized word per frame for its owner (a record's address fits).
void FrameSetUserData(FrameId frameId, uintptr_t userData);
uintptr_t FrameGetUserData(FrameId frameId);

// Id 0 = the root. Position: the bottom-left corner in the parent's frame coordinates;
// size: the frame rectangle's; parent size: the parent's client size (the screen for the
// root); flags: the anchor flags. Every out pointer may be null.
void FrameGetClientGeometry(FrameId frameId, Coord2f* position, Coord2f* size, Coord2f* parentSize,
                            uint32_t* flags);

// Margins: a rectangle that frames are stacked into, consumed edge by edge.
constexpr uint32_t FRAME_MARGINS_BOTTOM = 0x1;
constexpr uint32_t FRAME_MARGINS_CENTER = 0x2; // on each axis that names no edge
constexpr uint32_t FRAME_MARGINS_LEFT = 0x4;
constexpr uint32_t FRAME_MARGINS_RIGHT = 0x8;
constexpr uint32_t FRAME_MARGINS_TOP = 0x10;
constexpr uint32_t FRAME_MARGINS_EDGE_FLAGS = 0x1D;
constexpr uint32_t FRAME_MARGINS_FILL_WIDTH = 0x20;
constexpr uint32_t FRAME_MARGINS_FILL_HEIGHT = 0x40;
constexpr uint32_t FRAME_MARGINS_CONSUME_X = 0x80;
constexpr uint32_t FRAME_MARGINS_CONSUME_Y = 0x100;

// Input bits: the given extent fixed, or a bound on the measured one.
constexpr uint32_t FRAME_MARGINS_WIDTH_FIXED = 0x1;
constexpr uint32_t FRAME_MARGINS_WIDTH_MIN = 0x2; // min(given, measured)
constexpr uint32_t FRAME_MARGINS_WIDTH_MAX = 0x4; // max(given, measured)
constexpr uint32_t FRAME_MARGINS_HEIGHT_FIXED = 0x8;
constexpr uint32_t FRAME_MARGINS_HEIGHT_MIN = 0x10;
constexpr uint32_t FRAME_MARGINS_HEIGHT_MAX = 0x20;

struct FrameMarginsParams {
    static constexpr uint32_t INPUT_ILLEGAL_BIT_FIRST = 0x40;
    uint32_t inputMask;
    float givenWidth, givenHeight;
    // Where the frame went.
    float x, y, width, height;
};
static_assert(sizeof(FrameMarginsParams) == 28);

// An edge never passes the opposite one.
void FrameMarginsShrink(float amount, uint32_t flags, Rect2f* margins);
// Shrinks and adds what was taken on each axis to occupiedDims.
void FrameMarginsConsume(float amount, uint32_t flags, Rect2f* margins, Coord2f* occupiedDims);
// The frame measured (unless both extents are fixed), placed by the flags, moved there when
// apply is non-zero, the margins consumed as the flags ask. Params may be null.
void FramePlaceInMargins(FrameId frameId, uint32_t flags, Rect2f* margins, FrameMarginsParams* params,
                         uint32_t apply);
void FrameMarginsPlace(FrameId frameId, uint32_t flags, Rect2f* margins, FrameMarginsParams* params);
// Places nothing; occupiedDims sums the extents on consumed axes, else keeps the largest.
void FrameMarginsMeasure(FrameId frameId, uint32_t flags, Rect2f* margins, Coord2f* occupiedDims,
                         FrameMarginsParams* params);

// Text size and language rescale and relayout the whole UI.
void FrameSetTextSize(int32_t size);
int32_t FrameGetTextSize();
// The text size is never chosen automatically.
int FrameGetTextSizeAuto();
float FrameGetTextScale();

// FrameSetLanguage flags: keep the fonts and the layout; tell subscribers bit 1.
constexpr uint32_t FRAME_LANGUAGE_KEEP_FONTS = 0x1;
constexpr uint32_t FRAME_LANGUAGE_NOTIFY_FLAG = 0x2;
struct FrameLanguageMsg {
    uint32_t language;
    uint32_t flag; // bit 1 of the flags, as 0 or 1
};
static_assert(sizeof(FrameLanguageMsg) == 8);
void FrameSetLanguage(uint32_t language, uint32_t flags);
