// The UI controls: frame procedures pushed onto a frame's class stack. Each control
// numbers its messages from FRAME_MSG_EX and its notifications from FRAME_NOTIFY_EX.
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct HandleRec;

// A control that takes the key focus on a left click and stops Tab.
constexpr uint32_t CTL_STYLE_TABSTOP = 0x1000;

// Lends the image control to the frame system, which cannot link the controls: the
// gamepad focus indicator is one. Call after FrameInitialize.
void CtlStartup();

// The base of the controls: draws nothing on a content rebuild and lets element
// requests through to the frame system's plain painter; a tab stop takes the focus on a
// left press, and Tab (Shift+Tab backwards) moves it inside the nearest dialog.
int CtlDefProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The base of dialog frames: the first tab stop takes the focus when the dialog is
// activated, clicked or given the focus; enabling reaches every child but popups.
int CtlDefDlgProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Tab order: children before their container, siblings in child order, wrapping inside
// the nearest dialog. The visitor's first non-zero answer ends the walk and is returned.
constexpr uint32_t CTL_TAB_BACKWARDS = 0x1;
constexpr uint32_t CTL_TAB_SKIP_START = 0x2; // the start frame's own subtree is not visited
using CtlTabVisitor = uintptr_t (*)(FrameId frameId, uintptr_t user);
uintptr_t CtlDefWalkTabOrder(FrameId start, uint32_t flags, CtlTabVisitor visitor, uintptr_t user);
// The subtree below frameId (children first, then frameId); 1 when it reached stopId.
uintptr_t CtlDefWalkSubtree(FrameId frameId, FrameId stopId, uint32_t firstRelation,
                            uint32_t stepRelation, CtlTabVisitor visitor, uintptr_t user);
// Gives the focus to a tab stop: 1 when it did.
uintptr_t CtlDefFocusIfTabStop(FrameId frameId, uintptr_t user);
// The value to every descendant, leaving popups and what lies in them as they are.
void CtlDefEnableChildren(FrameId frameId, uint32_t enable);

// The controls' public functions share one body per shape and message id. Words are
// pointer-sized: a value or a pointer.
struct CtlPairMsg {
    uintptr_t first;
    uintptr_t second;
};
// The scroll bar's range.
struct CtlRangeMsg {
    int32_t min;
    int32_t max;
};
static_assert(sizeof(CtlRangeMsg) == 8);

void CtlSendMsg71(FrameId frameId);
void CtlSendMsg74(FrameId frameId);
void CtlSendMsg80(FrameId frameId);
void CtlSetMsg72(FrameId frameId, uintptr_t word);
void CtlSetMsg75(FrameId frameId, uintptr_t word);
void CtlSetMsg78(FrameId frameId, uintptr_t word);
void CtlSetMsg79(FrameId frameId, uintptr_t word);
void CtlSetMsg80(FrameId frameId, uintptr_t word);
void CtlSetMsg81(FrameId frameId, uintptr_t word);
// The parameter points at the argument.
void CtlSetMsg74(FrameId frameId, float value);
void CtlSetRefMsg77(FrameId frameId, uint32_t flags);
// The parameter points at a CtlPairMsg.
void CtlSetPairMsg74(FrameId frameId, uintptr_t first, uintptr_t second);
void CtlSetPairMsg78(FrameId frameId, uintptr_t first, uintptr_t second);
void CtlSetPairMsg84(FrameId frameId, uintptr_t first, uintptr_t second);
// The control's result word (0 when it wrote none).
uintptr_t CtlGetMsg71(FrameId frameId);
uintptr_t CtlGetMsg73(FrameId frameId);
uintptr_t CtlGetMsg74b(FrameId frameId);
uintptr_t CtlGetMsg75(FrameId frameId);
uintptr_t CtlGetMsg72b(FrameId frameId);
// Messages whose control always writes the word.
uintptr_t CtlGetMsg72(FrameId frameId);
uintptr_t CtlGetMsg73Raw(FrameId frameId);
uintptr_t CtlGetMsg74(FrameId frameId);
uintptr_t CtlGetByMsg76(FrameId frameId, uintptr_t word);
// The control fills the caller's record.
CtlRangeMsg CtlGetIntoMsg75(CtlRangeMsg* record, FrameId frameId);
void CtlGetIntoMsg71(void* record, FrameId frameId);

// The image: a material shown as a quad of the client area.
enum : uint32_t {
    CTL_IMG_MSG_IMAGE_TO_FRAME = FRAME_MSG_EX,
    CTL_IMG_MSG_FRAME_TO_IMAGE,
    CTL_IMG_MSG_SET_IMAGE,
    CTL_IMG_MSG_SET_TEX_TRANSFORMS,
};
enum : uint32_t {
    CTL_IMG_NOTIFY_HOVER = FRAME_NOTIFY_EX,
    CTL_IMG_NOTIFY_MOUSE_DOWN,
    CTL_IMG_NOTIFY_DRAG_END,
};
// Styles: the whole image inside the frame, or the frame covered with the excess cropped
// on both sides or only on the far side from the texture origin; none stretches.
constexpr uint32_t CTL_IMG_STYLE_COVER = 0x2000;
constexpr uint32_t CTL_IMG_STYLE_COVER_ORIGIN = 0x4000;
constexpr uint32_t CTL_IMG_STYLE_FIT = 0x8000;
// The content layer the image draws in.
constexpr uint32_t CTL_IMG_LAYER = 5;

// CTL_IMG_MSG_SET_IMAGE and the optional create parameter.
struct CtlImgSetRecord {
    HandleRec* material;
    Coord2f texExtent;
    Coord2f texOrigin;
    Coord2f imageSize;
};
static_assert(sizeof(CtlImgSetRecord) == (sizeof(void*) == 8 ? 32 : 28));

// CTL_IMG_MSG_IMAGE_TO_FRAME and CTL_IMG_MSG_FRAME_TO_IMAGE.
struct CtlImgMapMsg {
    float x, y;
    Coord2f* out;
};

// One texture layer's transform: three rows of a 3 x 4 matrix.
struct CtlImgTexTransform {
    uint32_t layer;
    float rows[3][4];
};
static_assert(sizeof(CtlImgTexTransform) == 52);

struct CtlImgTexTransformsMsg {
    uint32_t count;
    const CtlImgTexTransform* records;
};

int CtlImgProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The frame keeps its own reference to the material (which may be null).
void CtlImgSetImage(FrameId frameId, HandleRec* material, Coord2f imageSize, Coord2f texExtent,
                    Coord2f texOrigin);

// The static text: a coded text decoded in the current language, or a plain text.
enum : uint32_t {
    CTL_TEXT_MSG_GET_CODED_TEXT = FRAME_MSG_EX, // result: TArray<char16_t>
    CTL_TEXT_MSG_GET_COLOR,                     // result: uint32_t
    CTL_TEXT_MSG_GET_TEXT,                      // result: TArray<char16_t>
    CTL_TEXT_MSG_SET_MODEL_COLOR,
    CTL_TEXT_MSG_SET_COLOR,
    CTL_TEXT_MSG_SET_FLAGS,
    CTL_TEXT_MSG_SET_CODED_TEXT,
    CTL_TEXT_MSG_SET_TEXT,
};
enum : uint32_t {
    CTL_TEXT_NOTIFY_DECODED = FRAME_NOTIFY_EX, // data: the decoding's user value
};
constexpr uint32_t CTLTEXT_STYLE_CENTER_H = 0x4000;
constexpr uint32_t CTLTEXT_STYLE_RIGHT = 0x8000;
constexpr uint32_t CTLTEXT_STYLE_BOTTOM = 0x10000;
constexpr uint32_t CTLTEXT_STYLE_CENTER_V = 0x20000;
constexpr uint32_t CTLTEXT_STYLE_SINGLE_LINE = 0x80000;
// Keeps the text's models so that their colour changes without a new layout.
constexpr uint32_t CTLTEXT_STYLE_MODEL = 0x100000;
constexpr uint32_t CTL_TEXT_LAYER = 6;

// Coded texts are plain 16-bit strings of the text system.
using CodedString = const char16_t*;

int CtlTextProc(const FrameMsgHdr* hdr, const void* param, void* result);
template <typename T> class TArray;
// The decoded or plain text, or an empty one.
void CtlTextGetText(FrameId frameId, TArray<char16_t>* text);
void CtlTextSetCodedText(FrameId frameId, CodedString codedText);
void CtlTextSetText(FrameId frameId, const char16_t* text);

// The image-list image: one image of a frame image list.
enum : uint32_t {
    CTL_IMAGELIST_MSG_GET_IMAGE = FRAME_MSG_EX, // result: CtlImageListImage (a new reference)
    CTL_IMAGELIST_MSG_GET_INDEX,                // result: uint32_t
    CTL_IMAGELIST_MSG_SET_INDEX,
    CTL_IMAGELIST_MSG_SET_IMAGE, // parameter: const CtlImageListImage*
};
enum : uint32_t {
    CTL_IMAGELIST_NOTIFY_HOVER = FRAME_NOTIFY_EX,
    CTL_IMAGELIST_NOTIFY_MOUSE_DOWN,
    CTL_IMAGELIST_NOTIFY_DRAG_END,
};
constexpr uint32_t CTL_IMAGELIST_LAYER = 5;
constexpr uint32_t CTL_IMAGELIST_NO_INDEX = ~0u;
// Also the optional create parameter.
struct CtlImageListImage {
    HandleRec* imageList;
    uint32_t index;
};

int CtlImageListProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Either output may be null; the list is a new reference the caller closes.
void CtlImageListGetImageList(FrameId frameId, HandleRec** imageList, uint32_t* index);

// The button: push button, check box or radio button with an optional image-list image
// and a label whose character after the first underscore is its accelerator.
enum : uint32_t {
    CTL_BTN_MSG_CLICK = FRAME_MSG_EX,
    CTL_BTN_MSG_SET_CHECK,
    CTL_BTN_MSG_GET_CHECK,  // result: uintptr_t
    CTL_BTN_MSG_GET_PUSHED, // result: uintptr_t
    CTL_BTN_MSG_SET_IMAGE_INDEX,
    CTL_BTN_MSG_SET_IMAGE_LIST,
    CTL_BTN_MSG_SET_CODED_TEXT,
    CTL_BTN_MSG_SET_BLINK, // parameter: const float* period, or null
    CTL_BTN_MSG_SET_TEXT,
    CTL_BTN_MSG_DRAW_LABEL,      // parameter: FrameTextRequest, `unused` = hide
    CTL_BTN_MSG_GET_BOX_METRICS, // result: CtlBtnBoxMetrics, answered by a skin
};
enum : uint32_t {
    CTL_BTN_NOTIFY_CLICKED = FRAME_NOTIFY_EX,
    CTL_BTN_NOTIFY_CHECKED,
    CTL_BTN_NOTIFY_UNCHECKED,
};
constexpr uint32_t CTL_BTN_STYLE_CANCEL = 0x2000;
constexpr uint32_t CTL_BTN_STYLE_DEFAULT = 0x4000;
constexpr uint32_t CTL_BTN_STYLE_CHECK = 0x8000;
constexpr uint32_t CTL_BTN_STYLE_CLICK_ON_PRESS = 0x10000;
constexpr uint32_t CTL_BTN_STYLE_PUSHLIKE = 0x20000;
constexpr uint32_t CTL_BTN_STYLE_RADIO = 0x40000;
constexpr uint32_t CTL_BTN_STYLE_GROUP = 0x80000;
// The least width as a multiple of the height: 3, 4.5 or 6.
constexpr uint32_t CTL_BTN_STYLE_MIN_WIDTH_MASK = 0x300000;
constexpr uint32_t CTL_BTN_STYLE_ENTER = 0x400000;
constexpr uint32_t CTL_BTN_BOX_LAYER = 4;
constexpr uint32_t CTL_BTN_LABEL_LAYER = 6;

struct CtlBtnBoxMetrics {
    float boxHeight;
    float boxWidth;
    float gap; // between the box and the label
};

int CtlBtnProc(const FrameMsgHdr* hdr, const void* param, void* result);
void CtlBtnSetCodedText(FrameId frameId, CodedString codedText);
void CtlBtnSetText(FrameId frameId, const char16_t* text);

// The text button: a clickable text in a normal and a hover colour. Every parameter
// points at its value (in for setters, out for getters).
enum : uint32_t {
    CTL_TEXTBTN_MSG_ACTIVATE = FRAME_MSG_EX,
    CTL_TEXTBTN_MSG_GET_COLOR,
    CTL_TEXTBTN_MSG_GET_HOVER_COLOR,
    CTL_TEXTBTN_MSG_GET_TEXT, // CtlTextBtnBuffer
    CTL_TEXTBTN_MSG_GET_TEXT_LENGTH,
    CTL_TEXTBTN_MSG_SET_COLOR,
    CTL_TEXTBTN_MSG_SET_FLAGS,
    CTL_TEXTBTN_MSG_SET_HOVER_COLOR,
    CTL_TEXTBTN_MSG_SET_MODEL_COLOR,
    CTL_TEXTBTN_MSG_SET_CODED_TEXT, // const CodedString*
    CTL_TEXTBTN_MSG_SET_TEXT,       // CtlTextBtnSetTextMsg
};
enum : uint32_t {
    CTL_TEXTBTN_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX,
    CTL_TEXTBTN_NOTIFY_HOVER,
    CTL_TEXTBTN_NOTIFY_DECODED,
};
constexpr uint32_t CTL_TEXTBTN_STYLE_CLICK_ON_PRESS = 0x2000;
constexpr uint32_t CTL_TEXTBTN_STYLE_MODEL = 0x4000;
constexpr uint32_t CTL_TEXTBTN_LAYER = 6;

struct CtlTextBtnBuffer {
    char16_t* buffer;
    uint32_t size; // characters, the terminator included
};
struct CtlTextBtnSetTextMsg {
    const char16_t* text;
    uint32_t maxChars;
};

int CtlTextBtnProc(const FrameMsgHdr* hdr, const void* param, void* result);
void CtlTextBtnGetText(FrameId frameId, char16_t* buffer, uint32_t size);
void CtlTextBtnSetCodedText(FrameId frameId, CodedString codedText);
void CtlTextBtnSetText(FrameId frameId, const char16_t* text, uint32_t maxChars);
// The label's extra text flags (message 77), e.g. 16.
void CtlTextBtnSetOption(FrameId frameId, uint32_t option);

// The selectable text: one line of a list of frames, optionally after a number column;
// the parent decides the selection and answers a select request with the select message.
enum : uint32_t {
    CTL_TEXTSEL_MSG_DESELECT = FRAME_MSG_EX,
    CTL_TEXTSEL_MSG_SELECT,
    CTL_TEXTSEL_MSG_GET_NUMBER,     // result: CtlTextSelNumber
    CTL_TEXTSEL_MSG_GET_SELECTABLE, // result: uintptr_t
    CTL_TEXTSEL_MSG_GET_SELECTED,   // result: uintptr_t
    CTL_TEXTSEL_MSG_GET_TEXT,       // result: TArray<char16_t>
    CTL_TEXTSEL_MSG_SET_NUMBER,     // parameter: const CtlTextSelNumber*
    CTL_TEXTSEL_MSG_SET_SELECTABLE,
    CTL_TEXTSEL_MSG_SET_CODED_TEXT,
    CTL_TEXTSEL_MSG_SET_TEXT,
    CTL_TEXTSEL_MSG_DRAW_TEXT,       // parameter: FrameTextRequest
    CTL_TEXTSEL_MSG_DRAW_NUMBER,     // parameter: FrameTextRequest
    CTL_TEXTSEL_MSG_DRAW_BACKGROUND, // parameter: FramePaintDoneMsg
};
enum : uint32_t {
    CTL_TEXTSEL_NOTIFY_DROP_SELECTION = FRAME_NOTIFY_EX,
    CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
    CTL_TEXTSEL_NOTIFY_ACTIVATED, // data: the mouse record
    CTL_TEXTSEL_NOTIFY_DECODED,   // data: the decoding's user value
};
constexpr uint32_t CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE = 0x2000;
constexpr uint32_t CTL_TEXTSEL_STYLE_SINGLE_LINE = 0x4000;
constexpr uint32_t CTL_TEXTSEL_STYLE_SELECT_ON_HOVER = 0x8000;
constexpr uint32_t CTL_TEXTSEL_LAYER = 6;
constexpr uint32_t CTL_TEXTSEL_BACKGROUND_LAYER = 0;

struct CtlTextSelNumber {
    int32_t number; // -1 none
    float columnWidth;
};

int CtlTextSelectableProc(const FrameMsgHdr* hdr, const void* param, void* result);
void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text);
void CtlTextSelectableSetNumber(FrameId frameId, int32_t number, float columnWidth);
// Natural order: digit runs compare by value (0x hexadecimal, a leading 0 octal), a
// differing character after them first. 1, -1 or 0.
int CtlTextSelectableCompare(const char16_t* text1, const char16_t* text2);
// A frame list's sort handler: 1 when the first frame's text sorts after the second's.
int CtlTextSelectableSortCompare(FrameId frame1, FrameId frame2);

// ---- Scroll bar, slider, progress bar and tab pages ----

// The scroll bar: a range, a page size and a position as two arrows, a track and a thumb.
// It never moves itself: it asks its parent for lines, pages and positions, and the
// parent sets the position.
enum : uint32_t {
    CTL_SCROLL_MSG_GET_METRICS = FRAME_MSG_EX, // result: CtlScrollMetrics, answered by a skin
    CTL_SCROLL_MSG_GET_ELEMENT,                // result: uintptr_t
    CTL_SCROLL_MSG_GET_SIZE,                   // result: uintptr_t
    CTL_SCROLL_MSG_GET_POS,                    // result: uintptr_t (a sign-extended int32_t)
    CTL_SCROLL_MSG_GET_RANGE,                  // result: CtlRangeMsg
    CTL_SCROLL_MSG_SMOOTH_SCROLL,              // parameter: the signed delta as a word
    CTL_SCROLL_MSG_MAKE_VISIBLE,               // parameter: const CtlRangeMsg* {first, end}
    CTL_SCROLL_MSG_SET_SIZE,
    CTL_SCROLL_MSG_SET_POS,
    CTL_SCROLL_MSG_SET_RANGE, // parameter: const CtlRangeMsg*
};
enum : uint32_t {
    CTL_SCROLL_NOTIFY_LINE_FORWARD = FRAME_NOTIFY_EX,
    CTL_SCROLL_NOTIFY_LINE_BACK,
    CTL_SCROLL_NOTIFY_PAGE_FORWARD,
    CTL_SCROLL_NOTIFY_PAGE_BACK,
    CTL_SCROLL_NOTIFY_POS, // data: the wanted position (clamped) as a word
};
// Pressed elements: arrows at the ends, page areas either side of the thumb.
enum : uint32_t {
    CTL_SCROLL_ELEMENT_NONE,
    CTL_SCROLL_ELEMENT_ARROW_FORWARD,
    CTL_SCROLL_ELEMENT_ARROW_BACK,
    CTL_SCROLL_ELEMENT_PAGE_FORWARD,
    CTL_SCROLL_ELEMENT_PAGE_BACK,
    CTL_SCROLL_ELEMENT_THUMB,
};
// Forward is rightwards or downwards.
constexpr uint32_t CTL_SCROLL_STYLE_HORZ = 0x2000;
constexpr uint32_t CTL_SCROLL_STYLE_REVERSE = 0x4000;
constexpr uint32_t CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000;
// Element requests: kind 1 forward arrow, 2 back arrow, 3 track (layer 4), 4 thumb (layer 5).
constexpr uint32_t CTL_SCROLL_TRACK_LAYER = 4;
constexpr uint32_t CTL_SCROLL_THUMB_LAYER = 5;

// Zero thickness means 12, zero arrow length the thickness.
struct CtlScrollMetrics {
    float thickness;
    float arrowLength;
};

int CtlScrollProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Whether the page is smaller than the range.
bool CtlScrollIsScrollable(FrameId frameId);

// The slider: a value in a range, held as a fraction 0..1, moved by dragging, track
// presses with repeat and arrow keys.
enum : uint32_t {
    CTL_SLIDER_MSG_SET_RANGE = FRAME_MSG_EX, // parameter: const CtlRangeMsg*
    CTL_SLIDER_MSG_SET_VALUE,                // parameter: the value as a word
    CTL_SLIDER_MSG_GET_VALUE,                // result: uintptr_t (a sign-extended int32_t)
    CTL_SLIDER_MSG_GET_METRICS,              // result: CtlSliderMetrics
};
enum : uint32_t {
    CTL_SLIDER_NOTIFY_PRESSED = FRAME_NOTIFY_EX,
    CTL_SLIDER_NOTIFY_CHANGED,  // data: the new value
    CTL_SLIDER_NOTIFY_RELEASED, // data: the final value
};
constexpr uint32_t CTL_SLIDER_STYLE_VERT = 0x2000;
// Element requests: kind 1 track (layer 4), 2 thumb (layer 5).
constexpr uint32_t CTL_SLIDER_TRACK_LAYER = 4;
constexpr uint32_t CTL_SLIDER_THUMB_LAYER = 5;

struct CtlSliderMetrics {
    float trackThickness;
    float thumbHeight; // across the track
    float thumbWidth;  // along it
};

// The optional create parameter is a const CtlRangeMsg*.
int CtlSliderProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The progress bar: a current value against a maximum, filled from the left or, when
// taller than wide, from the bottom; with an automatic or a coded text, and animated
// towards 0 or the maximum at a speed.
enum : uint32_t {
    CTL_PROGRESS_MSG_GET_CURR = FRAME_MSG_EX, // result: uintptr_t
    CTL_PROGRESS_MSG_GET_MAX,                 // result: uintptr_t
    CTL_PROGRESS_MSG_SET_CURR,
    CTL_PROGRESS_MSG_SET_SPEED, // parameter: const float* increments per second
    CTL_PROGRESS_MSG_SET_MAX,
    CTL_PROGRESS_MSG_SET_PERCENT,
    CTL_PROGRESS_MSG_SET_CODED_TEXT, // parameter: CodedString or null
    CTL_PROGRESS_MSG_DRAW_TEXT,      // parameter: FrameTextRequest
    CTL_PROGRESS_MSG_DRAW_BAR,       // parameter: CtlProgressDrawMsg
    CTL_PROGRESS_MSG_INVALIDATE,     // parameter: the mask as a word
};
enum : uint32_t {
    CTL_PROGRESS_NOTIFY_DONE = FRAME_NOTIFY_EX,
};
constexpr uint32_t CTL_PROGRESS_STYLE_PERCENT = 0x2000;
constexpr uint32_t CTL_PROGRESS_STYLE_FRACTION = 0x4000;
constexpr uint32_t CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000;
// CTL_PROGRESS_MSG_INVALIDATE masks.
constexpr uint32_t CTL_PROGRESS_INVALIDATE_BAR = 0x3;
constexpr uint32_t CTL_PROGRESS_INVALIDATE_TEXT = 0x4;
constexpr uint32_t CTL_PROGRESS_BAR_LAYER = 4;
constexpr uint32_t CTL_PROGRESS_TEXT_LAYER = 6;

struct CtlProgressDrawMsg {
    uint32_t layers;
    Rect2f client;
    Rect2f outer;
    uint32_t curr;
    uint32_t max;
    const char16_t* text; // null when empty
};

int CtlProgressProc(const FrameMsgHdr* hdr, const void* param, void* result);
bool CtlProgressRectIsVertical(const Rect2f& rect);
// A quarter turn: {left, bottom, right, top} becomes {bottom, -right, top, -left}.
void CtlProgressRectRotate(Rect2f* rect);
// Each model's world transform maps a turned rectangle back (x' = -y, y' = x).
void CtlProgressRotateModels(uint32_t count, HandleRec* const* models);

// Tab pages: child pages with a tab button each; one page shows at a time. A page has
// its code (>= 0), its tab the code ~page.
enum : uint32_t {
    CTL_PAGE_MSG_ADD_PAGE = FRAME_MSG_EX, // parameter: const CtlPageAddMsg*; result: FrameId
    CTL_PAGE_MSG_DISABLE_TAB,             // parameter: the page code as a word
    CTL_PAGE_MSG_ENABLE_TAB,
    CTL_PAGE_MSG_GET_CURRENT,    // result: uintptr_t (a sign-extended page code, -1 none)
    CTL_PAGE_MSG_GET_PAGE_FRAME, // parameter: page code; result: uintptr_t
    CTL_PAGE_MSG_GET_PAGE_CODE,  // parameter: tab code; result: uintptr_t
    CTL_PAGE_MSG_IS_TAB_ENABLED, // parameter: page code; result: uintptr_t
    CTL_PAGE_MSG_SELECT,         // parameter: page code; no notification
    CTL_PAGE_MSG_GET_SKIN,       // parameter: the single-tab flag; result: CtlPageSkin
};
enum : uint32_t {
    CTL_PAGE_NOTIFY_SELECTED = FRAME_NOTIFY_EX, // data: the page code (a tab click only)
    CTL_PAGE_NOTIFY_PAGE,                       // data: const CtlPageNotifyMsg*
};
constexpr uint32_t CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000;
constexpr uint32_t CTL_PAGE_STYLE_FIT_CURRENT_H = 0x8000;
constexpr uint32_t CTL_PAGE_STYLE_FIT_CURRENT_W = 0x10000;
constexpr uint32_t CTL_PAGE_STYLE_MULTIROW = 0x20000;

inline bool IsBtnCode(int32_t code) {
    return code < 0;
}

struct CtlPageAddMsg {
    const void* tabCreateParam; // a record whose first word is the tab's coded label
    uint32_t pageStyle;
    int32_t pageCode;
    FrameProc pageProc;
    const void* pageCreateParam;
};
// The look a skin above the control gives; the procedures (when set) are pushed onto
// every page and tab.
struct CtlPageSkin {
    FrameProc pageProc;
    FrameProc tabProc;
    float tabLeft;     // the tab row's left offset
    float tabGap;      // between tabs
    float tabGapBelow; // between the tab row and the pages
    float tabHeight;
    float tabMinWidth;
};
struct CtlPageNotifyMsg {
    int32_t pageCode;
    uint32_t notifyId;
    const void* data;
};

int CtlPageProc(const FrameMsgHdr* hdr, const void* param, void* result);
FrameId CtlPageAddPage(FrameId frameId, const void* tabCreateParam, uint32_t pageStyle,
                       int32_t pageCode, FrameProc pageProc, const void* pageCreateParam);
FrameId CtlPageQuery75(FrameId frameId, int32_t pageCode);
uintptr_t CtlPageQuery77(FrameId frameId, int32_t pageCode);
// The widths of tabs squeezed into a row of `available` (gap after each): each natural
// width clamped to the returned cap; FLT_MAX when they fit.
float CtlPageTabWidthCap(uint32_t count, const float* natural, float available, float gap);

// ---- end of scroll bar, slider, progress bar and tab pages ----

// --- The markup-text control: a coded text in the markup language, laid out with
// styles, list bullets, floating images and clickable anchors (text buttons).
enum : uint32_t {
    CTL_TEXTML_MSG_REDECODE = FRAME_MSG_EX, // with the decoded-text hook on
    CTL_TEXTML_MSG_GET_ANCHOR_TEXT,         // CtlTextMlAnchorQuery, result: char16_t*
    CTL_TEXTML_MSG_GET_ANCHOR_PARAM_TEXT,   // CtlTextMlAnchorQuery, result: char16_t*
    CTL_TEXTML_MSG_GET_TEXT,                // result: TArray<char16_t>
    CTL_TEXTML_MSG_GET_CODED_TEXT,          // result: TArray<char16_t>
    CTL_TEXTML_MSG_SET_ANCHOR_COLOR,        // const uint32_t*
    CTL_TEXTML_MSG_SET_ANCHOR_FLAGS,        // the word
    CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR,  // const uint32_t*
    CTL_TEXTML_MSG_SET_TEXT_COLOR,          // const uint32_t*
    CTL_TEXTML_MSG_SET_DECODE_HOOK,         // the word
    CTL_TEXTML_MSG_SET_TEXT_FLAGS,          // the word
    CTL_TEXTML_MSG_SET_CODED_TEXT = FRAME_MSG_EX + 12, // CodedString
    CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES,              // const CtlTextMlSetImagesMsg*
};
enum : uint32_t {
    CTL_TEXTML_NOTIFY_ANCHOR_LIST = FRAME_NOTIFY_EX, // data: const CtlTextMlAnchorList*
    CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,                // data: the anchor value
    CTL_TEXTML_NOTIFY_DECODED_HOOK,                  // result: TArray<char16_t>, may be changed
    CTL_TEXTML_NOTIFY_DECODED,                       // data: the decoding's user value
};
// Text measured and drawn on one line.
constexpr uint32_t CTL_TEXTML_STYLE_SINGLE_LINE = 0x2000;
// Anchors are not shown but listed to the parent after each decoding.
constexpr uint32_t CTL_TEXTML_STYLE_ANCHOR_LIST = 0x4000;
// Anchor text buttons click on press.
constexpr uint32_t CTL_TEXTML_STYLE_CLICK_ON_PRESS = 0x8000;
constexpr uint32_t CTL_TEXTML_LAYER = 6;
// Child codes.
enum : int32_t {
    CTL_TEXTML_CHILD_IMAGE,
    CTL_TEXTML_CHILD_ANCHOR_IMAGE,
    CTL_TEXTML_CHILD_ANCHOR_TEXT,
};

struct CtlTextMlAnchorQuery {
    uint32_t value;
    uint32_t size; // characters of the result buffer
};
struct CtlTextMlAnchor {
    uint32_t value;
    char16_t* text;
};
struct CtlTextMlAnchorList {
    const CtlTextMlAnchor* anchors; // null when none
    uint32_t count;
};
struct CtlTextMlSetImagesMsg {
    CodedString codedText;
    uint32_t imageCount;
    const char16_t* const* imageFilenames;
};

int CtlTextMlProc(const FrameMsgHdr* hdr, const void* param, void* result);
void CtlTextMlGetAnchorText(FrameId frameId, uint32_t value, char16_t* buffer, uint32_t size);
void CtlTextMlGetAnchorParamText(FrameId frameId, uint32_t value, char16_t* buffer, uint32_t size);
void CtlTextMlGetText(FrameId frameId, TArray<char16_t>* text);
void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* text);
void CtlTextMlSetCodedText(FrameId frameId, CodedString codedText);
// The bullet of list items for every markup text; a null name clears it.
void CtlTextMlSetBulletImage(const char16_t* fileName, Coord2f artSize, Coord2f viewPos,
                             Coord2f viewSize, Coord2f offset);
// --- end of the markup-text control

// ---- Multi-column list and scrolling view ----

// The multi-column list: rows of fields in fixed-proportion columns, an optional header
// row, a vertical scroll bar child (code 0) and whole-row selection. Getters write
// through the parameter pointer.
enum : uint32_t {
    CTL_LIST_MSG_INSERT_ROW = FRAME_MSG_EX, // parameter: one CtlListItem per column
    CTL_LIST_MSG_CLEAR,
    CTL_LIST_MSG_DELETE_ROW, // parameter: the row as a word, -1 = the selection
    CTL_LIST_MSG_REFRESH,    // parameter: const CtlListField* ({column, row}, -1 = all)
    CTL_LIST_MSG_FIND,       // parameter: CtlListItem*, `index` receives the row or -1
    CTL_LIST_MSG_HIT_TEST,   // parameter: CtlListHitTest*
    CTL_LIST_MSG_GET_ITEM,   // parameter: CtlListItem*
    CTL_LIST_MSG_GET_ROW_COUNT, // parameter: uint32_t*
    CTL_LIST_MSG_GET_METRICS,   // result: CtlListMetrics, answered by a skin
    CTL_LIST_MSG_GET_SCROLL,    // parameter: uint32_t*
    CTL_LIST_MSG_GET_SELECTION, // parameter: uint32_t*
    CTL_LIST_MSG_CLICK_ROW,     // parameter: const CtlListRowPoint*
    CTL_LIST_MSG_MOVE_ROW,      // parameter: const CtlListMove*
    CTL_LIST_MSG_RIGHT_CLICK_ROW,
    CTL_LIST_MSG_SET_IMAGE_LIST, // parameter: HFrameImageList or null
    CTL_LIST_MSG_SET_ITEM,       // parameter: const CtlListItem*
    CTL_LIST_MSG_SET_SCROLL,     // parameter: the row as a word
    CTL_LIST_MSG_ADD_SCROLL_CLASS, // parameter: FrameProc
    CTL_LIST_MSG_SELECT,           // parameter: the row as a word; no notification
    CTL_LIST_MSG_DRAW_TEXT,        // parameter: FrameTextRequest
    CTL_LIST_MSG_DRAW_TEXT_DISABLED,
    CTL_LIST_MSG_DRAW_TEXT_SELECTED,
};
enum : uint32_t {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = FRAME_NOTIFY_EX, // const CtlListRowPoint*
    CTL_LIST_NOTIFY_ROW_DELETE,                     // data: the row
    CTL_LIST_NOTIFY_PRESS,                          // const CtlListPressNote*
    CTL_LIST_NOTIFY_DRAW_ITEM,                      // const CtlListDrawNote*
    CTL_LIST_NOTIFY_CLICK,                          // const CtlListRowPoint*
    CTL_LIST_NOTIFY_MEASURE_ITEM,                   // const CtlListMeasureNote*
    CTL_LIST_NOTIFY_DRAG_END,                       // const CtlListDragNote* (all four)
    CTL_LIST_NOTIFY_DRAG_MOVE,
    CTL_LIST_NOTIFY_DROP,
    CTL_LIST_NOTIFY_DRAG_OVER,
    CTL_LIST_NOTIFY_RIGHT_CLICK, // const CtlListRowPoint*
    CTL_LIST_NOTIFY_SELECTION,   // data: the selection
    CTL_LIST_NOTIFY_HOVER_ENTER, // const CtlListHoverNote*
    CTL_LIST_NOTIFY_HOVER_LEAVE,
};
constexpr uint32_t CTL_LIST_STYLE_HEADER = 0x2000;
constexpr uint32_t CTL_LIST_STYLE_SCROLL_ON_LEFT = 0x4000;
constexpr uint32_t CTL_LIST_STYLE_NO_SELECTION = 0x8000;
// Rows stacked from the bottom edge; not with the header.
constexpr uint32_t CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000;
constexpr uint32_t CTL_LIST_STYLE_OWNER_DRAW = 0x20000;
constexpr uint32_t CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000;
constexpr uint32_t CTL_LIST_INDEX_NULL = ~0u;
constexpr uint32_t CTL_LIST_INDEX_HEADER = 0;
// Fields draw in this layer; the selection mark is element request kind 1 in its own.
constexpr uint32_t CTL_LIST_LAYER = 6;
constexpr uint32_t CTL_LIST_SELECTION_LAYER = 4;

struct CtlListField {
    uint32_t column;
    uint32_t row;
};

struct CtlListItem {
    static constexpr uint32_t FIELD_DATA = 0x1;
    static constexpr uint32_t FIELD_STATE = 0x2;
    static constexpr uint32_t FIELD_IMAGES = 0x4;
    static constexpr uint32_t FIELD_INDEX = 0x8;
    static constexpr uint32_t FIELD_PARAM = 0x10;
    static constexpr uint32_t FIELD_TEXT = 0x20;
    static constexpr uint32_t FIELD_COLOR = 0x40;
    // State bits.
    static constexpr uint32_t STATE_NOT_SELECTABLE = 0x1;
    static constexpr uint32_t STATE_SINGLE_LINE = 0x2;

    uint32_t fieldMask;
    uint32_t dataBytes;
    void* data; // read from when storing, written to when reading
    uint32_t state;
    uint32_t imageCount;
    uint32_t* images;
    uint32_t index;
    uint32_t column;
    uint32_t param;
    uint32_t textChars; // the buffer's size when reading
    char16_t* text;     // coded when storing; the decoded text when reading
    uint32_t color;     // alpha 0: the text style's colour
    uint32_t textFlags;
};

// The create parameter (may be null: one column).
struct CtlListCreate {
    uint32_t columns;
    const float* widths;            // columns - 1 fractions; the last takes the rest
    const CtlListItem* headerItems; // one per column, with CTL_LIST_STYLE_HEADER
};

// Asked of the class stack; zero without a skin.
struct CtlListMetrics {
    FrameProc scrollProc; // pushed onto the scroll bar, or null
    float leftBorder;
    float bottomBorder;
    float rightBorder;
    float topBorder;
    float rowSpacing;
    float columnSpacing;
};

struct CtlListHitTest {
    float x, y;
    uint32_t row;    // out
    uint32_t column; // out
};
struct CtlListRowPoint {
    uint32_t row;
    uint32_t column;
    Coord2f point;
};
struct CtlListMove {
    uint32_t srcIndex;
    uint32_t dstIndex;
};
struct CtlListPressNote {
    uint32_t row;
    uint32_t column;
    uint32_t param;
    Coord2f point; // in the parent
    Coord2f local; // from the field's corner
    Coord2f size;  // measured width, row height
    uint32_t buttons;
    uint32_t modifiers;
};
struct CtlListDrawNote {
    uint32_t row;
    uint32_t column;
    Rect2f rect;
    Coord2f corner;
    TArray<HandleRec*>* models;
};
struct CtlListMeasureNote {
    uint32_t row;
    uint32_t column;
    Coord2f available;
    Coord2f* size; // preset to {0, 0}
};
struct CtlListDragNote {
    uint32_t row; // -1 when none is under the point
    uint32_t param;
    Coord2f point;
    Coord2f local;
    const FrameDragMsg* drag;
};
struct CtlListHoverNote {
    uint32_t row;
    uint32_t column;
    uint32_t param;
    Coord2f point;
    Coord2f local;
};

int CtlListProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The scrolling view: one page of any size seen through a port, with an optional header
// strip and scroll bars that appear when the page does not fit. Its own messages count
// down from 0x7fffffff; every other class message goes to the page.
enum : uint32_t {
    CTL_VIEW_MSG_GET_HEADER = 0x7fffffff, // result: FrameId
    CTL_VIEW_MSG_GET_SCROLL_INFO_X = 0x7ffffffe, // result: CtlViewScrollInfo
    CTL_VIEW_MSG_GET_SCROLL_CLASS = 0x7ffffffd,  // result: FrameProc, answered by a class above
    CTL_VIEW_MSG_GET_PAGE = 0x7ffffffc,          // result: FrameId
    CTL_VIEW_MSG_GET_SCROLL_INFO_Y = 0x7ffffffb,
    CTL_VIEW_MSG_SHOW_SCROLL_BARS = 0x7ffffffa,
    CTL_VIEW_MSG_SHOW_RECT = 0x7ffffff9, // parameter: const Rect2f* in page coordinates
    CTL_VIEW_MSG_CREATE_HEADER = 0x7ffffff8, // parameter: const CtlViewFrameCreate*
    CTL_VIEW_MSG_SET_SCROLL_X = 0x7ffffff7,
    CTL_VIEW_MSG_SET_STEP = 0x7ffffff6,
    CTL_VIEW_MSG_CREATE_PAGE = 0x7ffffff5, // parameter: const CtlViewFrameCreate*
    CTL_VIEW_MSG_SET_SCROLL_Y = 0x7ffffff4,
    CTL_VIEW_MSG_SHOW_HEADER = 0x7ffffff3,
};
enum : uint32_t {
    CTL_VIEW_NOTIFY_PAGE_RESIZED = 0x7fffffff, // const CtlViewResizedNote*
};
constexpr uint32_t CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000;
constexpr uint32_t CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ALWAYS = 0x80000;
// Child codes of the view; the page is child 0 of the port.
constexpr int32_t CTL_VIEW_CODE_PORT = 0;
constexpr int32_t CTL_VIEW_CODE_HEADER = 1;
constexpr int32_t CTL_VIEW_CODE_SCROLL_X = 2;
constexpr int32_t CTL_VIEW_CODE_SCROLL_Y = 3;

struct CtlViewFrameCreate {
    uint32_t style;
    FrameProc proc;
    const void* createParam;
};
// All 0 when the bar does not exist.
struct CtlViewScrollInfo {
    uint32_t pageSize;
    int32_t min, max;
    uint32_t pos;
};
struct CtlViewResizedNote {
    Coord2f oldSize;
    CtlViewScrollInfo oldX, oldY;
    Coord2f newSize;
    CtlViewScrollInfo newX, newY;
};

// The optional create parameter is a const CtlViewFrameCreate* for the page.
int CtlViewProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CtlViewPortProc(const FrameMsgHdr* hdr, const void* param, void* result);
FrameId CtlViewGetHeaderFrame(FrameId frameId);
FrameId CtlViewGetPageFrame(FrameId frameId);
void CtlViewGetScrollInfoX(FrameId frameId, CtlViewScrollInfo* info);
void CtlViewGetScrollInfoY(FrameId frameId, CtlViewScrollInfo* info);
void CtlViewSetLayoutParam(FrameId frameId, uint32_t showScrollBars);
void CtlViewShowRect(FrameId frameId, const Rect2f& rect);
void CtlViewSetScrollX(FrameId frameId, uint32_t pos);
void CtlViewSetScrollY(FrameId frameId, uint32_t pos);
void CtlViewCreateHeader(FrameId frameId, uint32_t style, FrameProc proc, const void* createParam);
void CtlViewCreatePage(FrameId frameId, uint32_t style, FrameProc proc, const void* createParam);
void CtlViewSetOption(FrameId frameId, uint32_t step);
void CtlViewSendMsgFFF3(FrameId frameId, uint32_t show);

// ---- end of multi-column list and scrolling view ----

// ---- Edit box ----

// The edit box: one line of text, or with CTL_EDIT_STYLE_MULTILINE a wrapped text with a
// scroll bar (child 0); a cursor and a selection, a maximum count, a placeholder while
// empty, per-character classes, the input method and the clipboard.
enum : uint32_t {
    CTL_EDIT_MSG_GET_READ_ONLY = FRAME_MSG_EX, // result: uintptr_t
    CTL_EDIT_MSG_GET_TEXT,          // parameter: buffer size as a word; result: char16_t buffer
    CTL_EDIT_MSG_GET_TEXT_LENGTH,   // result: uintptr_t
    CTL_EDIT_MSG_SET_CLASSES,       // parameter: const CtlPairMsg* {count, const uint32_t*}
    CTL_EDIT_MSG_SET_MAX_CHARS,     // parameter: the count with the terminator as a word
    CTL_EDIT_MSG_SET_READ_ONLY,     // parameter: the flag as a word
    CTL_EDIT_MSG_SET_PLACEHOLDER,   // parameter: CodedString or null
    CTL_EDIT_MSG_SET_SELECTION,     // parameter: const CtlPairMsg* {cursor, selection}
    CTL_EDIT_MSG_SET_TEXT,          // parameter: const char16_t*
    CTL_EDIT_MSG_DRAW_TEXT,         // parameter: FrameTextRequest
    CTL_EDIT_MSG_GET_CAPS_INDICATOR, // result: CtlEditCapsIndicator, answered by a skin
    CTL_EDIT_MSG_GET_CHILD_PROCS,    // result: CtlEditChildProcs, answered by a skin
};
enum : uint32_t {
    CTL_EDIT_NOTIFY_CHANGED = FRAME_NOTIFY_EX,
    CTL_EDIT_NOTIFY_FOCUS_GAINED,
    CTL_EDIT_NOTIFY_FOCUS_LOST,
    CTL_EDIT_NOTIFY_ENTER,
    CTL_EDIT_NOTIFY_ESCAPE,
    CTL_EDIT_NOTIFY_TAB,
};
constexpr uint32_t CTL_EDIT_STYLE_ALPHA = 0x2000;
constexpr uint32_t CTL_EDIT_STYLE_LOWERCASE = 0x4000;
constexpr uint32_t CTL_EDIT_STYLE_UPPERCASE = 0x8000; // with LOWERCASE: capitalised words
constexpr uint32_t CTL_EDIT_STYLE_NO_PASTE = 0x10000;
constexpr uint32_t CTL_EDIT_STYLE_ENABLE_IME = 0x20000;
constexpr uint32_t CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000;
constexpr uint32_t CTL_EDIT_STYLE_MULTILINE = 0x80000;
constexpr uint32_t CTL_EDIT_STYLE_MULTIWORD = 0x100000;
constexpr uint32_t CTL_EDIT_STYLE_NO_NEWLINE = 0x200000;
constexpr uint32_t CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000;
constexpr uint32_t CTL_EDIT_STYLE_NUMERIC = 0x800000;
constexpr uint32_t CTL_EDIT_STYLE_PASSWORD = 0x1000000;
constexpr uint32_t CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000;
constexpr uint32_t CTL_EDIT_MAX_CHARS = 65535; // the terminator included
// Element requests (kind: 0 background, 1 caret, 3..11 classes and clauses, 12 the
// input-mode indicator, 13 selection) go to these layers; the text is in layer 6.
constexpr uint32_t CTL_EDIT_CLASS_LAYER = 4;
constexpr uint32_t CTL_EDIT_TEXT_LAYER = 6;
constexpr uint32_t CTL_EDIT_CARET_LAYER = 7;
constexpr uint32_t CTL_EDIT_SELECTION_LAYER = 8;
constexpr uint32_t CTL_EDIT_INDICATOR_LAYER = 9;
// Child codes.
constexpr int32_t CTL_EDIT_CHILD_SCROLL = 0;
constexpr int32_t CTL_EDIT_CHILD_CANDIDATES = 1;
constexpr int32_t CTL_EDIT_CHILD_READING = 2;
constexpr int32_t CTL_EDIT_CHILD_CAPS = 3;

// A null create parameter: no caps-lock indicator.
struct CtlEditCapsIndicator {
    const void* createParam;
    FrameProc extraProc;
};
// Preset to {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc}; a null procedure: that child
// is not created.
struct CtlEditChildProcs {
    FrameProc candidates;
    FrameProc reading;
    FrameProc scroll;
};

int CtlEditProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Copies at most chars - 1 characters and a terminator.
void CtlEditGetText(FrameId frameId, uint32_t chars, char16_t* buffer);
void CtlEditSetText(FrameId frameId, const char16_t* text);
void CtlEditEnableOnScreenKeyboard(bool enable);

// The operating system's services the box uses; tests put their own in. Null members
// (and a null record) restore the platform's.
struct CtlEditOsProcs {
    uint32_t (*clipboardGet)(uint32_t maxChars, TArray<char16_t>* text);
    void (*clipboardSet)(const char16_t* text);
    void (*imeSetText)(const char16_t* text, uint32_t count);
    void (*imeSetSelection)(uint32_t start, uint32_t end, uint32_t length);
    void (*imeSetCaretRect)(int left, int top, int right, int bottom);
    bool (*capsLockToggled)();
};
void CtlEditTestSetOsProcs(const CtlEditOsProcs* procs);
// Prefix measurements of single-line layouts since the last call.
uint32_t CtlEditTestTakeMeasureCount();

// ---- end of edit box ----

// ---- Drop-down list, frame list and selectable frame list ----

// The drop-down list: a one-line box showing the selected entry of a list of coded texts;
// opened, it shows every entry in a pop-up multi-column list (child CTL_LIST) below the
// box, or above it when there is no room below. Getters write through the parameter.
enum : uint32_t {
    CTL_DROPLIST_MSG_ADD_ITEM = FRAME_MSG_EX, // parameter: const CtlDropListAddMsg*
    CTL_DROPLIST_MSG_ADD_LABEL,               // the same, an entry the list's clicks skip
    CTL_DROPLIST_MSG_CLEAR,
    CTL_DROPLIST_MSG_CLOSE,
    CTL_DROPLIST_MSG_GET_COUNT,       // parameter: uint32_t*
    CTL_DROPLIST_MSG_GET_METRICS,     // result: CtlDropListMetrics, answered by a skin
    CTL_DROPLIST_MSG_GET_SELECTION,   // parameter: uint32_t*
    CTL_DROPLIST_MSG_GET_TEXT,        // parameter: CtlDropListTextMsg*
    CTL_DROPLIST_MSG_GET_VALUE,       // parameter: CtlDropListValueMsg*
    CTL_DROPLIST_MSG_OPEN,
    CTL_DROPLIST_MSG_SET_MAX_HEIGHT,  // parameter: const float*
    CTL_DROPLIST_MSG_SELECT,          // parameter: the index as a word, -1 = the last; silent
    CTL_DROPLIST_MSG_SET_SORT,        // parameter: CtlDropListSortFunc or null
    CTL_DROPLIST_MSG_SET_VALUE,       // parameter: const CtlPairMsg* {index (-1 = the last), value}
    CTL_DROPLIST_MSG_DRAW_TEXT,       // parameter: FrameTextRequest
};
enum : uint32_t {
    CTL_DROPLIST_NOTIFY_SELECT = FRAME_NOTIFY_EX, // data: the new selection
    CTL_DROPLIST_NOTIFY_CLOSED,
    CTL_DROPLIST_NOTIFY_OPENED, // by the mouse or the keyboard
};
constexpr uint32_t CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000;
constexpr uint32_t CTL_DROPLIST_INDEX_NULL = ~0u;
// The child code of the pop-up list; the drop-down list is open while it exists.
constexpr int32_t CTL_LIST = 0;
// The pop-up list's frame style: a popup, closed by a press elsewhere, laid out again
// with its parent.
constexpr uint32_t CTL_DROPLIST_POPUP_STYLE = FRAME_STYLE_POPUP | FRAME_STYLE_EPHEMERAL | FRAME_STYLE_PARENT_RELAYOUT;

struct CtlDropListAddMsg {
    const char16_t* text; // coded
    uint32_t value;
};
struct CtlDropListTextMsg {
    uint32_t index;
    uint32_t textChars;
    char16_t* text;
};
struct CtlDropListValueMsg {
    uint32_t index;
    uint32_t value; // out
};
// Asked of the class stack; zero without a skin.
struct CtlDropListMetrics {
    FrameProc listProc; // the pop-up list's class (based on CtlListProc), null = CtlDropListListProc
    float xOffset;
    float widthAdjust;
    float downOffset;
    float upOffset;
};
// Non-zero when entry A (decoded text and value) must come after entry B.
using CtlDropListSortFunc = int (*)(const char16_t* textA, uint32_t valueA, const char16_t* textB,
                                    uint32_t valueB);

// The create parameter: null, or a run of terminated coded texts ended by an empty one.
int CtlDropListProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The default pop-up list: an opaque black list.
int CtlDropListListProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Pushed onto the pop-up list: the highlight follows the pointer.
int CtlDropListTrackProc(const FrameMsgHdr* hdr, const void* param, void* result);
void CtlDropListAddItem(FrameId frameId, const char16_t* text, uint32_t value);
void CtlDropListAddItem2(FrameId frameId, const char16_t* text, uint32_t value);
uint32_t CtlDropListGetCount(FrameId frameId);
uint32_t CtlDropListGetSelection(FrameId frameId);
// The decoded text, empty while not decoded.
void CtlDropListGetItemText(FrameId frameId, uint32_t index, uint32_t textChars, char16_t* text);
uint32_t CtlDropListGetItemValue(FrameId frameId, uint32_t index);
bool CtlDropListIsOpen(FrameId frameId);
void CtlDropListSetFloat(FrameId frameId, float maxHeight);
void CtlDropListSelect(FrameId frameId, uint32_t index);
void CtlDropListSetParam(FrameId frameId, CtlDropListSortFunc sortFunc);

// The frame list: whole child frames as items, identified by their child codes, kept in
// the child order (sorted when a handler is set) and stacked from the top. Items'
// notifications reach the list's parent as CTL_FRAMELIST_NOTIFY_ITEM.
enum : uint32_t {
    CTL_FRAMELIST_MSG_CLEAR = FRAME_MSG_EX,
    CTL_FRAMELIST_MSG_ADD_ITEM,          // parameter: const CtlFrameListItemCreate*; result: FrameId
    CTL_FRAMELIST_MSG_DELETE_ITEM,       // parameter: the code as a word
    CTL_FRAMELIST_MSG_GET_RELATED,       // parameter: const CtlFrameListRelatedMsg*
    CTL_FRAMELIST_MSG_GET_RELATED_SHOWN, // the same, hidden items skipped
    CTL_FRAMELIST_MSG_GET_ITEM,          // parameter: code; result: FrameId (0 none)
    CTL_FRAMELIST_MSG_GET_ITEM_RECT,     // parameter: code; result: Rect2f in root coordinates
    CTL_FRAMELIST_MSG_IS_EMPTY,          // result: uint32_t
    CTL_FRAMELIST_MSG_IS_ITEM_SHOWN,     // parameter: code; result: uint32_t
    CTL_FRAMELIST_MSG_MOVE_ITEM,         // parameter: const CtlFrameListMoveMsg*
    CTL_FRAMELIST_MSG_SORT,
    CTL_FRAMELIST_MSG_SORT_ITEM,         // parameter: code
    CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC,   // parameter: CtlFrameListLayoutFunc or null
    CTL_FRAMELIST_MSG_SET_MEASURE_FUNC,  // parameter: CtlFrameListMeasureFunc or null
    CTL_FRAMELIST_MSG_SET_SORT_HANDLER,  // parameter: CtlFrameListSortFunc or null
    CTL_FRAMELIST_MSG_SHOW_ITEM,         // parameter: const CtlFrameListShowMsg*
    // The selectable frame list's.
    CTL_FRAMELIST_MSG_CLEAR_SELECTION,
    CTL_FRAMELIST_MSG_GET_SELECTION, // result: CtlFrameListSelection
    CTL_FRAMELIST_MSG_SELECT,        // parameter: code
};
enum : uint32_t {
    CTL_FRAMELIST_NOTIFY_ITEM = FRAME_NOTIFY_EX, // data: const FrameNotifyMsg* (the item's)
    CTL_FRAMELIST_NOTIFY_DESELECT,               // data: the code
    CTL_FRAMELIST_NOTIFY_SELECT,                 // data: the code
};
// Between a selectable list and its items: class messages to the item, and the item's
// notifications to the list.
enum : uint32_t {
    CTL_FRAMELIST_ITEM_MSG_DESELECTED = FRAME_MSG_EX,
    CTL_FRAMELIST_ITEM_MSG_SELECTED,
};
enum : uint32_t {
    CTL_FRAMELIST_ITEM_NOTIFY_RELEASE = FRAME_NOTIFY_EX,
    CTL_FRAMELIST_ITEM_NOTIFY_SELECT,
};
enum : uint32_t {
    CTL_FRAMELIST_RELATION_AFTER,
    CTL_FRAMELIST_RELATION_BEFORE,
    CTL_FRAMELIST_RELATION_FIRST,
    CTL_FRAMELIST_RELATION_LAST,
};
// Hidden items keep their place in layout and measure.
constexpr uint32_t CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN = 0x2000;
// The desired width is the widest item's, not the whole available width.
constexpr uint32_t CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x4000;
// (Selectable) a lost selection moves to the next shown item, else the previous one.
constexpr uint32_t CTL_FRAMELIST_STYLE_KEEP_SELECTION = 0x8000;
// (Selectable) the first item added to an empty list is selected.
constexpr uint32_t CTL_FRAMELIST_STYLE_SELECT_FIRST = 0x10000;
// OR-ed into every item's style: a change of the item lays the list out and sizes it again.
constexpr uint32_t CTL_FRAMELIST_ITEM_STYLE = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;

// The items in child order (hidden ones only with LAYOUT_HIDDEN).
using CtlFrameListLayoutFunc = void (*)(TArray<FrameId>* items, const FrameResizedMsg* msg);
using CtlFrameListMeasureFunc = void (*)(TArray<FrameId>* items, const FrameMeasureMsg* msg);
// Non-zero when item a must come after item b.
using CtlFrameListSortFunc = int (*)(FrameId a, FrameId b);

struct CtlFrameListItemCreate {
    uint32_t style;
    int32_t code;
    FrameProc proc;
    const void* createParam;
};
struct CtlFrameListRelatedMsg {
    uint32_t relation;
    int32_t siblingCode;   // for AFTER and BEFORE
    FrameId* itemFrameId;  // out, may be null; 0 when none
    int32_t* itemCode;     // out, may be null; 0 when none
};
struct CtlFrameListMoveMsg {
    int32_t code;
    uint32_t relation;
    int32_t siblingCode;
};
struct CtlFrameListShowMsg {
    int32_t code;
    uint32_t shown;
};
struct CtlFrameListSelection {
    uint32_t selected;
    int32_t code;
};

int CtlFrameListProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Based on CtlFrameListProc: one selected item by code.
int CtlFrameListSelectProc(const FrameMsgHdr* hdr, const void* param, void* result);
FrameId CtlFrameListAddItem(FrameId frameId, uint32_t style, int32_t code, FrameProc proc,
                            const void* createParam);
// Either output may be null; both 0 when there is no such item.
void CtlFrameListGetRelatedItem(FrameId frameId, uint32_t relation, int32_t siblingCode,
                                FrameId* itemFrameId, int32_t* itemCode);
void CtlFrameListGetRelatedShownItem(FrameId frameId, uint32_t relation, int32_t siblingCode,
                                     FrameId* itemFrameId, int32_t* itemCode);
FrameId CtlFrameListGetItemFrameId(FrameId frameId, int32_t code);
void CtlFrameListGetItemRect(FrameId frameId, int32_t code, Rect2f* itemRect);
bool CtlFrameListIsEmpty(FrameId frameId);
bool CtlFrameListIsItemShown(FrameId frameId, int32_t code);
void CtlFrameListMoveItem(FrameId frameId, int32_t code, uint32_t relation, int32_t siblingCode);
void CtlFrameListSort(FrameId frameId);
void CtlFrameListSetLayoutParam(FrameId frameId, CtlFrameListMeasureFunc measureFunc);
void CtlFrameListSetSortHandler(FrameId frameId, CtlFrameListSortFunc sortHandler);
void CtlFrameListShowItem(FrameId frameId, int32_t code, uint32_t shown);
void CtlFrameListClearSelection(FrameId frameId);
// The selected flag; the code goes to *selectedCode.
uint32_t CtlFrameListGetSelection(FrameId frameId, int32_t* selectedCode);
void CtlFrameListSelect(FrameId frameId, int32_t code);

// ---- end of drop-down list, frame list and selectable frame list ----

// ---- Input-method candidate and reading windows ----

// The candidate window: one page of up to ten numbered candidates of the input method,
// with page buttons and a page text (horizontal lists) or a scroll bar (vertical ones);
// a pressed entry picks its candidate. The edit box opens it as its child and forwards
// the input method's reports (FrameImeCandidateMsg: vertical, count, first label,
// selection (-1 none), page start, page size, candidates on the page, text bytes; the
// texts follow each other, terminated).
enum : uint32_t {
    CTL_IME_CAND_MSG_SET_CANDIDATES = FRAME_MSG_EX, // parameter: const FrameImeCandidateMsg*
    CTL_IME_CAND_MSG_GET_METRICS,                   // result: CtlImeCandMetrics, sent to itself
};
namespace CtlImeCand {
enum : int32_t {
    CHILD_PAGE_NEXT = 0,
    CHILD_PAGE_PREV = 1,
    CHILD_CANDIDATE_FIRST = 2,
    CHILD_CANDIDATE_TERM = 12, // exclusive
    CHILD_SCROLL = 13,
    CHILD_PAGE_TEXT = 14,
};
}
// Preset with the defaults; a skin above may replace any of them.
struct CtlImeCandMetrics {
    FrameProc nextPageProc;
    FrameProc prevPageProc;
    FrameProc entryProc;
    FrameProc scrollProc;
    FrameProc pageTextProc;
    float gapAfterPrev;
    float gapAfterScroll;
    float gapAfterPageText;
    float labelWidthH;
    float minWidthV;
    float labelWidthV;
};
int CtlImeCandProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CtlImeCandNextPageProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CtlImeCandPrevPageProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CtlImeCandEntryProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The reading window: up to twenty reading strings in a row or in a column with the
// current one marked (FrameImeReadingMsg: row, count, selection, unused; the strings
// follow each other, terminated).
enum : uint32_t {
    CTL_IME_READING_MSG_SET = FRAME_MSG_EX, // parameter: const FrameImeReadingMsg*
    CTL_IME_READING_MSG_DRAW_TEXT,          // parameter: FrameTextRequest
};
constexpr uint32_t CTL_IME_READING_MAX = 20;
constexpr uint32_t CTL_IME_READING_MARK_LAYER = 4;
int CtlImeReadingProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The input method's page turns; tests put their own in (null restores the platform's).
struct CtlImeOsProcs {
    void (*nextPage)();
    void (*prevPage)();
};
void CtlImeTestSetOsProcs(const CtlImeOsProcs* procs);

// ---- end of input-method candidate and reading windows ----

// ---- Message box ----

// A modal message box: an optional icon, a scrollable marked-up message, up to four push
// buttons and an optional check box. A button reports to the parent and then destroys
// the box (unless KEEP_OPEN). Its state is its children, by code (DLG_MSG_CHILD_*).
enum : uint32_t {
    DLG_MSG_MSG_GET_SKIN = FRAME_MSG_EX, // result: DlgMsgSkin, answered by a skin above
    DLG_MSG_MSG_GET_CHECK,               // result: uintptr_t
    DLG_MSG_MSG_SET_TEXT,                // parameter: CodedString
    DLG_MSG_MSG_SET_BTN2_TEXT,           // parameter: CodedString (and the other labels)
    DLG_MSG_MSG_SET_CHECK,               // parameter: 0 or 1
    DLG_MSG_MSG_SET_CHECK_TEXT,
    DLG_MSG_MSG_SET_BTN4_TEXT,
    DLG_MSG_MSG_SET_BTN5_TEXT,
    DLG_MSG_MSG_SET_BTN6_TEXT,
    DLG_MSG_MSG_SET_ICON, // parameter: const CtlImgSetRecord*
};
enum : uint32_t {
    DLG_MSG_NOTIFY_LINK = FRAME_NOTIFY_EX, // data: the message's anchor value
    DLG_MSG_NOTIFY_BTN2,
    DLG_MSG_NOTIFY_CHECK, // data: 1 checked, 0 unchecked
    DLG_MSG_NOTIFY_BTN4,
    DLG_MSG_NOTIFY_BTN5,
    DLG_MSG_NOTIFY_BTN6,
};
constexpr uint32_t DLG_MSG_STYLE_BTN_DISMISS = 0x1000;
constexpr uint32_t DLG_MSG_STYLE_BTN_CHECK = 0x2000;
constexpr uint32_t DLG_MSG_STYLE_BTN_CHOICE2 = 0x4000;
constexpr uint32_t DLG_MSG_STYLE_BTN_ACCEPT = 0x8000;
constexpr uint32_t DLG_MSG_STYLE_BTN_CHOICE1 = 0x10000;
constexpr uint32_t DLG_MSG_STYLE_ICON_MASK = 0xE0000;
constexpr uint32_t DLG_MSG_STYLE_KEEP_OPEN = 0x100000;
constexpr uint32_t DLG_MSG_STYLE_WIDE = 0x400000;
enum : int32_t {
    DLG_MSG_CHILD_ICON,
    DLG_MSG_CHILD_MESSAGE, // a scrolling view whose page is a markup text
    DLG_MSG_CHILD_BTN2,    // dismiss
    DLG_MSG_CHILD_CHECK,
    DLG_MSG_CHILD_BTN4, // second choice
    DLG_MSG_CHILD_BTN5, // accept
    DLG_MSG_CHILD_BTN6, // first choice
};
// Null members leave those children as they are.
struct DlgMsgSkin {
    FrameProc buttonProc;
    FrameProc messageProc;
};
// The create parameter: null, or a record whose first word is the coded message or null.
int DlgMsgProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The icons of every message box; the box holds a reference until the event context closes.
void DlgMsgSetImageList(HandleRec* imageList);

// ---- end of message box ----

// ---- Auto-complete edit box ----

// Pushed above the edit box: shows the candidates that begin with the typed text in a
// pop-up list (child 0), completes the text inline with the first of them (the completed
// part selected), walks them with Up and Down and takes a clicked one.
enum : uint32_t {
    // parameter: const TArray<char16_t>* of coded texts one after another, each ended by 0
    CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES = FRAME_MSG_EX + 12,
    CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST, // result: CtlEditAutoCompleteList, sent to itself
};
// The list opens when the box gains the focus and stays open while the text is empty.
constexpr uint32_t CTL_EDIT_STYLE_LIST_ON_FOCUS = 0x4000000;
namespace CtlEditAutoComplete {
constexpr int32_t CHILD_CANDIDATE_LIST = 0;
// The list's frame style and that of its items.
constexpr uint32_t LIST_STYLE = 0x20128;
constexpr uint32_t ITEM_STYLE = 0xE001;
} // namespace CtlEditAutoComplete
// Preset with the defaults; a skin above may change the list's look. Offsets and the
// height are in frame units.
struct CtlEditAutoCompleteList {
    FrameProc itemProc; // CtlTextSelectableProc
    FrameProc listProc; // CtlViewProc
    float xOffset;
    float widthAdjust;
    float offsetAbove;
    float offsetBelow;
    float maxHeight; // 100
};
int CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- end of auto-complete edit box ----

// ---- 3-D model view and drag model ----
// The model view shows one animated model with its own camera and one directional light
// in the frame's custom draw pass (the frame needs custom drawing and its draw style).
enum : uint32_t {
    CTL_3DMODEL_MSG_SET_EYE = FRAME_MSG_EX,          // const Coord3f*
    CTL_3DMODEL_MSG_SET_LIGHT = FRAME_MSG_EX + 1,    // const Ctl3dModelLight*
    CTL_3DMODEL_MSG_SET_MODEL = FRAME_MSG_EX + 3,    // const char16_t* const* (the file name)
    CTL_3DMODEL_MSG_SET_SEQUENCE = FRAME_MSG_EX + 4, // const Ctl3dModelSequence*
    CTL_3DMODEL_MSG_SET_TARGET = FRAME_MSG_EX + 5,   // const Coord3f*
};
// Colours are R, G, B bytes. Both intensities 0: no light.
struct Ctl3dModelLight {
    uint8_t colorB[3];
    float intensityB;
    Coord3f direction;
    uint8_t colorA[3];
    float intensityA;
};
static_assert(sizeof(Ctl3dModelLight) == 28);
struct Ctl3dModelSequence {
    uint32_t playFlags;
    uint32_t id;
};
int Ctl3dModelProc(const FrameMsgHdr* hdr, const void* param, void* result);
void Ctl3dModelSetEye(FrameId frameId, const Coord3f& eye);
void Ctl3dModelSetLight(FrameId frameId, const Coord3f& direction, const uint8_t colorA[3],
                        float intensityA, const uint8_t colorB[3], float intensityB);
void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName);
void Ctl3dModelSetSequence(FrameId frameId, uint32_t id, uint32_t playFlags);

// The picture that follows the pointer while dragging: one graphics model in content
// layer 4, no mouse input. Create parameter: an optional const HGrModel*.
enum : uint32_t {
    CTL_DRAGMODEL_MSG_SET_MODEL = FRAME_MSG_EX, // const HGrModel* (the handle may be null)
};
constexpr uint32_t CTL_DRAGMODEL_LAYER = 4;
// The record holds one reference on the shown model (HGrModel), or null.
struct CtlDragModelProp {
    HHandle model;
};
static_assert(sizeof(CtlDragModelProp) == sizeof(void*));
int CtlDragModelProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- end of 3-D model view and drag model ----
