// The UI controls: frame procedures pushed onto a frame's class stack. Each control
// numbers its messages from FRAME_MSG_EX and its notifications from FRAME_NOTIFY_EX.
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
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
