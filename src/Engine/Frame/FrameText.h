// Fonts by style number, text styles and plain-text layout for frames: font sets give
// the fonts of the current language and text size, text styles name a font style with
// effects and a colour, and layout breaks a text into lines of text models. Coded
// strings are decoded on a frame's behalf. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

using HGrFont = HHandle;

// Font sets: descriptions by (set, scale, style), registered once at UI start-up.
// A range covers characters first up to end (exclusive); a file name may be empty.
struct FrameFontRange {
    uint32_t first;
    uint32_t end;
};
static_assert(sizeof(FrameFontRange) == 8);
void FrameFontRegister(uint32_t set, uint32_t scale, uint32_t style, uint32_t flags, Coord2u extents,
                       uint32_t fileCount, const char16_t* const* fileNames, const FrameFontRange* charRanges);
// Each output optional; the font is a new handle the caller closes; the height is in
// UI units.
void FrameFontGet(uint32_t style, HGrFont* font, float* height, uint32_t* flags);
void FrameFontSelectSet(int32_t set);
int32_t FrameFontGetSelectedSet();
int32_t FrameFontGetSelectedScale();
// Closes every cached font; handles callers hold stay valid.
void FrameFontFlush();
// Forgets every description and selects set 0, scale 0 (tests and tools).
void FrameFontReset();

// Text styles. Colours are ARGB and must have alpha; the tag is not copied.
struct FrameTextStyle {
    uint32_t fontStyle;
    uint32_t flags; // OR-ed into the font's layout flags
    uint32_t color;
    const char16_t* tag;
};
void FrameTextStyleRegister(uint32_t style, uint32_t fontStyle, uint32_t flags, uint32_t color,
                            const char16_t* tag);
FrameTextStyle FrameTextStyleGet(int32_t style);
// The first style whose tag equals the name ignoring case, or -1.
int32_t FrameTextStyleFindTag(const char16_t* tag);
// Forgets every style (tests and tools).
void FrameTextStyleReset();

// Layout flags of frame text.
constexpr uint32_t FRAME_TEXT_CENTER = 0x01;
constexpr uint32_t FRAME_TEXT_RIGHT = 0x02;
constexpr uint32_t FRAME_TEXT_VCENTER = 0x04;
constexpr uint32_t FRAME_TEXT_BOTTOM = 0x08;
constexpr uint32_t FRAME_TEXT_SINGLE_LINE = 0x10;
// A count of all ones lays out up to the terminating 0.
constexpr uint32_t FRAME_TEXT_ALL = ~0u;

// One laid-out line: its characters, those drawn and those taken with the break.
struct FrameTextLine {
    const char16_t* start;
    uint32_t drawn;
    uint32_t taken;
    Rect2f box;
};
static_assert(sizeof(FrameTextLine) == (sizeof(void*) == 8 ? 32 : 28));

// What a layout reports; flags select the outputs that are given.
constexpr uint8_t FRAME_TEXT_PARAM_BOUNDS = 0x01;
constexpr uint8_t FRAME_TEXT_PARAM_CONSUMED = 0x02;
constexpr uint8_t FRAME_TEXT_PARAM_LINES = 0x04;
constexpr uint8_t FRAME_TEXT_PARAM_PEN = 0x08;
constexpr uint8_t FRAME_TEXT_PARAM_HIT = 0x10;
// Hit testing: a point in the rectangle's coordinates in; out the index (from the
// text's start) of the character under it on the line at its height (the nearest line
// when none is), or that line's drawn end when the point lies beyond it, with the
// character's left and right edges (both the end's x for the drawn end).
struct FrameTextHit {
    Coord2f point;
    uint32_t index;
    float left, right;
};
struct FrameTextParams {
    uint8_t flags;
    Rect2f* bounds;
    uint32_t* consumed;
    TArray<FrameTextLine>* lines;
    // Where a previous text ended, from the rectangle's left edge and top; updated.
    Coord2f* pen;
    FrameTextHit* hit = nullptr;
};
static_assert(sizeof(FrameTextParams) == (sizeof(void*) == 8 ? 48 : 24));

// The record form of FrameContentAddText; unused is not read.
struct FrameTextRequest {
    const char16_t* text;
    uint32_t count;
    Rect2f rect;
    uint32_t layoutFlags;
    uint32_t fontFlags;
    uint32_t unused;
    FrameTextParams* params;
    TArray<HGrModel>* models;
};
static_assert(sizeof(FrameTextRequest) == (sizeof(void*) == 8 ? 56 : 44));

// A frame's text part: its current text style.
struct CFrameText {
    explicit CFrameText(const CFrameText* parent) : m_style(parent ? parent->m_style : 0) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Pending decodes of the frame end with it.
    void Release(Frame* frame);

    int32_t m_style;
    uint32_t m_decodes = 0;
};

void FrameTextInit(CFrameText* part, const CFrameText* parent);
void FrameTextSetStyle(CFrameText* part, int32_t style);
// style -1: the part's; colour with alpha 0: the style's. Models, when given, get one
// model per line appended.
void FrameTextLayout(CFrameText* part, const char16_t* text, uint32_t count, const Rect2f& rect,
                     uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                     FrameTextParams* params, TArray<HGrModel>* models);
// Takes one line off *text; returns the characters taken (the break included).
uint32_t FrameTextBreakLine(const char16_t** text, uint32_t* count, float maxWidth, float indent,
                            uint32_t layoutFlags, HGrFont font, float height, uint32_t fontFlags,
                            uint32_t* chars, float* width);
bool FrameTextIsBreak(const char16_t* position, const char16_t* lineStart);
bool FrameTextIsIdeographic(uint32_t ch);
// Of bold, outline, glow and shadow only the first set stays.
uint32_t FrameTextOneEffect(uint32_t flags);

// FRAME_MSG_TEXT_DECODED: the caller's value and the text (valid during the message).
struct FrameTextDecodedMsg {
    uint32_t userValue;
    const char16_t* text;
};
// The latest request per (frame, value) wins; a frame's requests end with it.
void FrameDecodeText(FrameId frameId, const char16_t* coded, uint32_t userValue);
void FrameTextCancelFrame(Frame* frame);
uint32_t FrameTextGetPendingDecodes();

// The frame API's text and content operations.
void FrameContentAddText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer);
void FrameContentAddTextEx(FrameId frameId, const FrameTextRequest* request);
// Sends a text request (the record above, the rectangle copied; none reads as empty) to
// the frame's classes as the message's parameter.
void FrameSendTextMessage(FrameId frameId, uint32_t msgId, const char16_t* text, uint32_t count,
                          const Rect2f* rect, uint32_t layoutFlags, uint32_t fontFlags, uint32_t unused,
                          FrameTextParams* params, TArray<HGrModel>* models);
void FrameBuildText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                    uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                    FrameTextParams* params, TArray<HGrModel>* models);
Coord2f FrameMeasureText(FrameId frameId, const char16_t* text, uint32_t count, const Rect2f& rect,
                         uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                         FrameTextParams* params);
float FrameGetFontHeight(FrameId frameId);
