// The UI frame system's public face: the frame tree, frame messages and classes,
// and UI broadcast messages. Callers hold frame ids, never frame objects.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameTipApi.h"

#include <cstddef>
#include <cstdint>

using FrameId = uint32_t;
struct Frame;
struct FrameMsgHdr;
struct HandleRec;

// One signature for every class: the header, the message's input and an optional
// pointer to its output; the return value is the message's immediate answer.
using FrameProc = int (*)(const FrameMsgHdr* hdr, const void* param, void* result);

// The header handed to a procedure. `param` points at the class's instance slot on
// this frame; it is pointer-sized, so on 64-bit builds the record is 32 bytes.
struct FrameMsgHdr {
    FrameId frameId;
    uint32_t msgId;
    void** param;
    uint32_t style;
    uint32_t flags;
    uint32_t reserved; // the class's index in the stack, 0 = most basic
};
static_assert(sizeof(FrameMsgHdr) == (sizeof(void*) == 8 ? 32 : 24));

struct FrameNotifyMsg {
    FrameId frameId;
    int32_t childCode;
    uint32_t notifyId;
    const void* data;
    void* result;
};
static_assert(sizeof(FrameNotifyMsg) == (sizeof(void*) == 8 ? 32 : 20));

// What a class answers to FRAME_MSG_CLASS_QUERY: its base, the base's flags and
// create parameter; it may also change the frame's style.
struct FrameClassQuery {
    FrameId parentId;
    uint32_t* style;
    const void* createParam;
    FrameProc* baseProc;
    uint32_t* baseFlags;
    const void** baseCreateParam;
};

// Style bits of the frame system; higher bits belong to the classes.
constexpr uint32_t FRAME_STYLE_HIDDEN = 0x1;
constexpr uint32_t FRAME_STYLE_DISABLED = 0x2;
constexpr uint32_t FRAME_STYLE_EPHEMERAL = 0x8;
constexpr uint32_t FRAME_STYLE_MODAL = 0x10;
constexpr uint32_t FRAME_STYLE_POPUP = 0x20;
constexpr uint32_t FRAME_STYLE_NORMALIZED_MOUSE = 0x40;
constexpr uint32_t FRAME_STYLE_FILL_PARENT = 0x80;
constexpr uint32_t FRAME_STYLE_PARENT_RELAYOUT = 0x100;
constexpr uint32_t FRAME_STYLE_PARENT_RESIZE = 0x200;
constexpr uint32_t FRAME_STYLE_OVERLAY = 0x400;

// State bits.
constexpr uint32_t FRAME_STATE_CHILD_OFFSET = 0x1;
constexpr uint32_t FRAME_STATE_CLIPPED_OUT = 0x2;
constexpr uint32_t FRAME_STATE_CREATED = 0x4;
constexpr uint32_t FRAME_STATE_DESTROYING = 0x8;
constexpr uint32_t FRAME_STATE_DISABLED = 0x10;
constexpr uint32_t FRAME_STATE_KEY_FOCUS = 0x20;
constexpr uint32_t FRAME_STATE_HOVER = 0x40;
constexpr uint32_t FRAME_STATE_DRAG_TARGET = 0x80;
constexpr uint32_t FRAME_STATE_HIDDEN = 0x200;
constexpr uint32_t FRAME_STATE_OPACITY_NOTIFY = 0x400;
constexpr uint32_t FRAME_STATE_LAID_OUT = 0x800;
constexpr uint32_t FRAME_STATE_NO_CUSTOM_DRAW = 0x1000;
constexpr uint32_t FRAME_STATE_LAYOUT_DIRTY = 0x2000;
constexpr uint32_t FRAME_STATE_HIDE_WITH_UI = 0x4000;
constexpr uint32_t FRAME_STATE_NONCLIENT_MOVING = 0x8000;
constexpr uint32_t FRAME_STATE_NONCLIENT_SIZING = 0x10000;
constexpr uint32_t FRAME_STATE_TRANSPARENT = 0x20000;
constexpr uint32_t FRAME_STATE_INITIAL = 0x4100;
constexpr uint32_t FRAME_STATE_INVISIBLE = FRAME_STATE_CLIPPED_OUT | FRAME_STATE_HIDDEN | FRAME_STATE_TRANSPARENT;

constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000;

// Child codes of the frame system's own children of the root.
constexpr int32_t FRAME_CODE_TOOLTIP = -1;
constexpr int32_t FRAME_CODE_DRAG_IMAGE = -2;

// Relations of FrameGetRelative.
constexpr uint32_t FRAME_RELATION_DEPTH_FIRST = 0;
constexpr uint32_t FRAME_RELATION_FIRST = 1;
constexpr uint32_t FRAME_RELATION_DEPTH_NEXT = 2;
constexpr uint32_t FRAME_RELATION_LAST = 3;
constexpr uint32_t FRAME_RELATION_DEPTH_PREV = 4;
constexpr uint32_t FRAME_RELATION_NEXT = 5;
constexpr uint32_t FRAME_RELATION_PREV = 6;
constexpr uint32_t FRAME_RELATION_DEPTH_LAST = 7;

constexpr uint32_t FRAME_REORDER_AFTER = 0;
constexpr uint32_t FRAME_REORDER_BEFORE = 1;

// Frame message ids.
enum : uint32_t {
    FRAME_MSG_PAINT = 1,
    FRAME_MSG_ACTIVATE,
    FRAME_MSG_CHAR,
    FRAME_MSG_CLASS_QUERY,
    FRAME_MSG_CLASS_INIT,
    FRAME_MSG_CLASS_SHUTDOWN,
    FRAME_MSG_CLOSE_QUERY,
    FRAME_MSG_PAINT_DONE,
    FRAME_MSG_CREATE,
    FRAME_MSG_CREATED,
    FRAME_MSG_DESTROY,
    FRAME_MSG_ENABLE,
    FRAME_MSG_GAMEPAD_CONNECTED,
    FRAME_MSG_GAMEPAD_DISCONNECTED,
    FRAME_MSG_GAMEPAD_ACTION,
    FRAME_MSG_GAMEPAD_STATE,
    FRAME_MSG_GAMEPAD_BUTTON_DOWN,
    FRAME_MSG_GAMEPAD_BUTTON_UP,
    FRAME_MSG_GET_INSETS,
    FRAME_MSG_HIT_TEST_CLIENT,
    FRAME_MSG_HIT_TEST,
    FRAME_MSG_IME_CANDIDATE_UPDATE,
    FRAME_MSG_IME_CANDIDATE_CLOSE,
    FRAME_MSG_IME_CANDIDATE_OPEN,
    FRAME_MSG_IME_STATE,
    FRAME_MSG_IME_READING_CLOSE,
    FRAME_MSG_IME_READING,
    FRAME_MSG_IME_COMPOSITION_CURSOR,
    FRAME_MSG_IME_COMPOSITION,
    FRAME_MSG_KEY_DOWN,
    FRAME_MSG_KEY_FOCUS,
    FRAME_MSG_KEY_UP,
    FRAME_MSG_OPACITY,
    FRAME_MSG_MOUSE_DOWN,
    FRAME_MSG_HOVER,
    FRAME_MSG_DRAG_END,
    FRAME_MSG_DRAG_MOVE,
    FRAME_MSG_DRAG_DROP,
    FRAME_MSG_DRAG_TARGET,
    FRAME_MSG_DRAG_OVER,
    FRAME_MSG_NONCLIENT_STATE,
    FRAME_MSG_MOUSE_MOVE,
    FRAME_MSG_MOUSE_DELTA,
    FRAME_MSG_MOUSE_UP,
    FRAME_MSG_MOUSE_WHEEL,
    FRAME_MSG_NOTIFY,
    FRAME_MSG_NOTIFY_SELF,
    FRAME_MSG_MOVED,
    FRAME_MSG_DRAW,
    FRAME_MSG_SHOW,
    FRAME_MSG_RESIZED,
    FRAME_MSG_MEASURE,
    FRAME_MSG_TEXT_STYLE,
    FRAME_MSG_TEXT_DECODED,
    FRAME_MSG_TIMER,
    FRAME_MSG_NONCLIENT_MOVE_BEGIN,
    FRAME_MSG_NONCLIENT_MOVE_END,
    FRAME_MSG_NONCLIENT_SIZE_BEGIN,
    FRAME_MSG_NONCLIENT_SIZE_END,
    FRAME_MSG_RENDER_BEGIN,
    FRAME_MSG_UPDATE,
    FRAME_MSG_INPUT_MODE_CHANGED,
    FRAME_MSG_KEY_MAP_CHANGED,
    FRAME_MSG_LANGUAGE_CHANGED,
    FRAME_MSG_HOVER_CHANGED,
    FRAME_MSG_APP_EVENT,
    FRAME_MSG_INPUT_EVENT2,
    FRAME_MSG_RENDER,
    FRAME_MSG_RENDER_END,
    FRAME_MSG_SCREEN_CHANGED,
    FRAME_MSG_EX, // 71: the first class-defined id
};
static_assert(FRAME_MSG_NOTIFY == 46 && FRAME_MSG_SCREEN_CHANGED == 70 && FRAME_MSG_EX == 71);

constexpr uint32_t UI_MSG = 0x10000000; // UI broadcast messages are UI_MSG + n

// Notification ids.
enum : uint32_t {
    FRAME_NOTIFY_CLOSE = 1,
    FRAME_NOTIFY_CHILD_CREATED,
    FRAME_NOTIFY_CHILD_DESTROYED,
    FRAME_NOTIFY_CHILD_SIZE,
    FRAME_NOTIFY_MOUSE_DOWN,
    FRAME_NOTIFY_EX, // 6: the first application id
};

// Start and stop: the root frame lives between the two. Without a device only the tree
// exists (tools and tests); with one, the frame system also takes the interactive
// event context's ticks, draws and input, and draws the UI each turn.
void FrameInitialize();
void FrameInitialize(HandleRec* device);
void FrameShutdown();
// Once per update turn: ids of frames that died since the last turn become reusable.
void FrameIdReleasePending();

// Creation and destruction. The new frame's id may be invalid already when a handler
// destroyed it during its creation; it is 0 when the parent was being destroyed.
FrameId FrameCreate(FrameId parent, uint32_t style, int32_t childCode, FrameProc proc,
                    const void* createParam, const char16_t* name);
Frame* FrameCreateObject(Frame* parent, uint32_t style, int32_t childCode, FrameProc proc,
                         const void* createParam, const char16_t* name);
void FrameDestroy(FrameId frameId);
void FrameDestroyObject(Frame* frame);
void FrameDestroyChildren(FrameId frameId);
void FrameClose(FrameId frameId);
int FrameCloseObject(Frame* frame);

// Tree queries.
FrameId FrameGetChild(FrameId parent, int32_t code);
FrameId FrameGetParent(FrameId frameId);
int32_t FrameGetChildCode(FrameId frameId);
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId sibling);
bool FrameIsAncestorOf(FrameId ancestor, FrameId frameId);
Frame* FrameGetRoot();
Frame* FrameFromId(FrameId frameId);
FrameId FrameGetId(const Frame* frame);
bool FrameIsValid(FrameId frameId);
Frame* FrameFindChildByName(Frame* parent, const char16_t* name);

// Order, layers and popups.
void FrameSetLayer(FrameId frameId, int32_t layer);
int32_t FrameGetLayer(FrameId frameId);
void FrameReorder(FrameId frameId, uint32_t where, FrameId sibling);
void FrameActivatePopup(FrameId frameId);

// State and style words (the API Parts build on these).
uint32_t FrameGetState(FrameId frameId);
uint32_t FrameGetStyle(FrameId frameId);

// Messages and classes.
int FrameSendMessage(FrameId frameId, uint32_t msgId, const void* param, void* result);
void FrameNotifyParent(FrameId childId, uint32_t notifyId, const void* data, void* result);
int FrameDefProc(const FrameMsgHdr* hdr, const void* param, void* result);
uint32_t FrameAddClass(FrameId frameId, FrameProc proc, uint32_t flags);
// The same with no class flags; the new class's FRAME_MSG_CREATE carries createParam.
uint32_t FrameAddClass(FrameId frameId, FrameProc proc, const void* createParam);
void FrameSetClassAt(FrameId frameId, uint32_t index, FrameProc proc, uint32_t flags);
void FrameRemoveClass(FrameId frameId, uint32_t index);
void FrameSetClassFlags(FrameId frameId, FrameProc proc, uint32_t set, uint32_t clear);
bool FrameHasClass(FrameId frameId, FrameProc proc);

// UI broadcast messages.
void FrameSubscribe(FrameId frameId, uint32_t msgId);
void FrameUnsubscribe(FrameId frameId, uint32_t msgId);
void FrameBroadcast(uint32_t msgId, const void* data, void* result);

// The key remap table: entry k is the code physical key k produces (k when not
// remapped). A set broadcasts FRAME_MSG_KEY_MAP_CHANGED, also when nothing changed.
constexpr uint32_t FRAME_KEYS = 117;
void FrameKeyMapGet(uint32_t count, uint32_t* table);
void FrameKeyMapSet(uint32_t count, const uint32_t* table);

// Geometry. UI units are floats; screen coordinates have their origin at the bottom-left
// corner with y upward; a frame's own coordinates start at its client's bottom-left.

// Anchor flags of a position record: which edges keep their distance to the parent's.
constexpr uint32_t FRAME_ANCHOR_FORM = 0x1;
constexpr uint32_t FRAME_ANCHOR_LEFT = 0x2;
constexpr uint32_t FRAME_ANCHOR_BOTTOM = 0x4;
constexpr uint32_t FRAME_ANCHOR_RIGHT = 0x8;
constexpr uint32_t FRAME_ANCHOR_TOP = 0x10;

// How a frame is anchored in its parent's client area; the offsets mean what the flags
// of their axis make them mean.
struct FramePosition {
    uint32_t flags;
    float left, bottom, right, top;
};
static_assert(sizeof(FramePosition) == 20);

struct FrameInsets {
    float left, bottom, right, top;
};
static_assert(sizeof(FrameInsets) == 16);

struct FrameSizeInt {
    int32_t width, height;
};
static_assert(sizeof(FrameSizeInt) == 8);

// FRAME_MSG_MOVED: the frame rectangle in the parent's frame coordinates, its size and
// the parent's client size.
struct FrameMovedMsg {
    float x, y, width, height, parentWidth, parentHeight;
};
static_assert(sizeof(FrameMovedMsg) == 24);

// FRAME_MSG_RESIZED: the client size and the frame rectangle in the frame's own
// coordinates (x0 is minus the left inset).
struct FrameResizedMsg {
    float clientWidth, clientHeight;
    float x0, y0, x1, y1;
};
static_assert(sizeof(FrameResizedMsg) == 24);

// FRAME_MSG_MEASURE: the space inside the insets; a class writes the size it wants.
struct FrameMeasureMsg {
    float availWidth, availHeight;
    Coord2f* desired;
};
static_assert(sizeof(FrameMeasureMsg) == (sizeof(void*) == 8 ? 16 : 12));

// FRAME_MSG_HIT_TEST and FRAME_MSG_HIT_TEST_CLIENT: the point relative to the tested
// rectangle's bottom-left corner and that rectangle's size; a class may change *result.
struct FrameHitTestMsg {
    float x, y, width, height;
    uint32_t* result;
};
static_assert(sizeof(FrameHitTestMsg) == (sizeof(void*) == 8 ? 24 : 20));

void FrameGetPosition(FrameId frameId, FramePosition* position);
void FrameSetPosition(FrameId frameId, const FramePosition* position);
// The frame at offset (from the parent's client origin) with size, following the
// edges the flags name when the parent's client size changes.
void FrameSetAnchoredRect(FrameId frameId, Coord2f offset, Coord2f size, uint32_t anchorFlags);
void FrameSetRect(FrameId frameId, Coord2f offset, Coord2f size);
// The bottom-left corner in the parent's frame coordinates; the size is kept.
void FrameMoveTo(FrameId frameId, Coord2f pos);
// A negative extent is taken as 1; an axis anchored at both edges keeps following them.
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetSize(FrameId frameId, Coord2f size);
void FrameSetMinSize(FrameId frameId, FrameSizeInt size);
void FrameSetMaxSize(FrameId frameId, FrameSizeInt size);
FrameSizeInt FrameGetMinSize(FrameId frameId);
void FrameSetChildOffset(FrameId frameId, Coord2f offset);
// A non-zero mark makes the next layout send FRAME_MSG_RESIZED even without a change.
void FrameInvalidateLayout(FrameId frameId, uint32_t mark);
// The frame's desired size changed: tells the parent and queues what depends on it.
void FrameInvalidateSize(FrameId frameId);
// Every frame is laid out again from scratch at the next layout pass.
void FrameRelayoutAll();
// The layout pass: once per render turn.
void FrameLayoutRun();
// The size the frame wants within the available size (0 or less: unlimited).
Coord2f FrameMeasure(FrameId frameId, Coord2f available);
Coord2f FrameGetNaturalSize(FrameId frameId);
FrameInsets FrameGetInsets(FrameId frameId);
Rect2f FrameGetClipRect(FrameId frameId);
Coord2f FrameNormalizedToPoint(FrameId frameId, Coord2f normalized);
Coord2f FramePointToNormalized(FrameId frameId, Coord2f point);
// Frame coordinates of one frame into those of another (0 = the root for either).
Coord2f FrameMapPoint(FrameId srcFrameId, Coord2f point, FrameId dstFrameId);
// A perspective projection for the frame's content, set on the transform stack at once.
void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t flags);

// UI scale: the screen in UI units and the size of one screen pixel in UI units.
void FrameComputeScale(uint32_t windowWidth, uint32_t windowHeight);
Coord2f FrameGetScreenSize();
float FrameGetPixelSize();
// The pixel grid in UI units.
Coord2f FrameSnapPoint(Coord2f point);
float FrameSnapValueUp(float value);
Rect2f FrameSnapRectOut(const Rect2f& rect);
Rect2f FrameSnapRect(const Rect2f& rect);

// Sibling anchors: a frame places the child of a code in its client area, in a region
// or beside a child it placed before (sibling key: that child's code, -1 = the one
// placed just before).
constexpr uint32_t FRAME_LAYOUT_ABOVE = 0x1;
constexpr uint32_t FRAME_LAYOUT_RIGHT_OF = 0x2;
constexpr uint32_t FRAME_LAYOUT_LEFT_OF = 0x4;
constexpr uint32_t FRAME_LAYOUT_BELOW = 0x8;
constexpr uint32_t FRAME_LAYOUT_BAND = 0x10;
constexpr uint32_t FRAME_LAYOUT_GAP = 0x20;
constexpr uint32_t FRAME_LAYOUT_BOTTOM = 0x40;
constexpr uint32_t FRAME_LAYOUT_CENTER = 0x80;
constexpr uint32_t FRAME_LAYOUT_LEFT = 0x100;
constexpr uint32_t FRAME_LAYOUT_RIGHT = 0x200;
constexpr uint32_t FRAME_LAYOUT_TOP = 0x400;
constexpr uint32_t FRAME_LAYOUT_CONTAINER = 0x800;
constexpr uint32_t FRAME_LAYOUT_FILL_WIDTH = 0x10000;
constexpr uint32_t FRAME_LAYOUT_FILL_HEIGHT = 0x20000;
constexpr uint32_t FRAME_LAYOUT_MEASURE_NO_HEIGHT = 0x40000;
constexpr uint32_t FRAME_LAYOUT_MEASURE_NO_WIDTH = 0x80000;
constexpr uint32_t FRAME_LAYOUT_MATCH_SIBLING = 0x100000;
constexpr uint32_t FRAME_LAYOUT_AVAIL_BY_SIBLING = 0x200000;
constexpr uint32_t FRAME_LAYOUT_MIN_SIBLING = 0x400000;
constexpr uint32_t FRAME_LAYOUT_AVAIL_LIMIT = 0x800000;
constexpr uint32_t FRAME_LAYOUT_MIN_POINT = 0x1000000;
constexpr uint32_t FRAME_LAYOUT_MARGIN = 0x2000000;
constexpr uint32_t FRAME_LAYOUT_SKIP_INVISIBLE = 0x4000000;
void FrameAddAnchor(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingKey);

// Forms: per child of a frame, a rectangle in a design size and the edges it follows.
// Anchor flags of a control (letters B L R T S in a form file).
constexpr uint32_t FRAME_FORM_BOTTOM = 0x01;
constexpr uint32_t FRAME_FORM_LEFT = 0x02;
constexpr uint32_t FRAME_FORM_RIGHT = 0x04;
constexpr uint32_t FRAME_FORM_TOP = 0x08;
constexpr uint32_t FRAME_FORM_SCREEN = 0x10;

struct FrameFormSize {
    uint32_t width, height;
};
// A control of a form defined in code; each value is used in its low 16 bits.
struct FrameFormControl {
    uint32_t childCode;
    int32_t x, y;
    uint32_t width, height;
    uint32_t flags;
    uint32_t minWidth, minHeight;
};
static_assert(sizeof(FrameFormControl) == 32);

// False (logged) when the file cannot be read.
bool FrameLoadForms(const char16_t* fileName);
void FrameApplyForm(FrameId frameId, const char16_t* formName);
// The first definition under a name is kept.
void FrameDefineForm(FrameId frameId, const char16_t* formName, FrameFormSize defaultSize,
                     uint32_t controlCount, const FrameFormControl* controls);

// Text-size factor and text-style line heights of the font sets.
constexpr int32_t FRAME_TEXT_STYLE_DEFAULT = -1;
void FrameFontSelectScale(int32_t scale);
void FrameFontSelectSet(int32_t set);
float FrameFontGetScale();
float FrameGetTextStyleHeight(int32_t style);

// Content layers: a frame shows the models its classes add to its layers while the
// frame system asks them to repaint. Layers 0-3 and 9 lie in the frame's outer
// coordinate frame, 4-8 in its client's; layer 7 blinks on the focused frame.
constexpr uint32_t FRAME_CONTENT_LAYERS = 10;
constexpr uint32_t FRAME_LAYERS_OUTER = 0x20F;
constexpr uint32_t FRAME_LAYERS_CLIENT = 0x1F0;
constexpr uint32_t FRAME_LAYER_FOCUS = 7;

// FRAME_MSG_PAINT: a class may add models to `layer` (and store one in *modelOut).
struct FramePaintMsg {
    uint32_t first;
    uint32_t second;
    Rect2f rect;
    uint32_t layer;
    HandleRec** modelOut;
};
static_assert(sizeof(FramePaintMsg) == (sizeof(void*) == 8 ? 40 : 32));

// FRAME_MSG_PAINT_DONE: the layers being repainted; the frame rectangle relative to
// itself and the client rectangle relative to the frame's bottom-left corner.
struct FramePaintDoneMsg {
    uint32_t layers;
    float width, height;
    Rect2f frame;
    Rect2f client;
};
static_assert(sizeof(FramePaintDoneMsg) == 44);

// The frame system's background class: paints a quad of its layer's colour.
int FrameLayerColorProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Fade flags of the content part.
constexpr uint32_t FRAME_FADE_DESTROY = 0x1;
constexpr uint32_t FRAME_FADE_FOCUS = 0x2;
constexpr uint32_t FRAME_FADE_FROM_SOURCE = 0x4;

// FRAME_MSG_OPACITY: the effective opacity.
struct FrameOpacityMsg {
    float opacity;
};

// One-shot timers in rendered time: FRAME_MSG_TIMER with the code and the seconds
// accumulated (at least the period). Codes need not be unique.
struct FrameTimerMsg {
    uint32_t code;
    float seconds;
};
static_assert(sizeof(FrameTimerMsg) == 8);
void FrameSetTimer(FrameId frameId, uint32_t code, float seconds);
void FrameKillTimer(FrameId frameId, uint32_t code);

// Turn messages.
struct FrameUpdateMsg {
    float elapsed; // smoothed seconds
    float raw;
};
static_assert(sizeof(FrameUpdateMsg) == 8);
// The render parameter is the draw event's result record.
struct FrameRenderBeginMsg {
    float elapsed;
    float raw;
    void* param;
};
static_assert(sizeof(FrameRenderBeginMsg) == (sizeof(void*) == 8 ? 16 : 12));
struct FrameRenderMsg {
    float elapsed;
};
// FRAME_MSG_DRAW: the current viewport in device units (0..1) and the render time.
struct FrameDrawMsg {
    float viewport[4];
    float elapsed;
};
static_assert(sizeof(FrameDrawMsg) == 20);
struct FrameAppEventMsg {
    uint32_t source;
    uint32_t code;
    uint32_t bytes;
    const void* data;
};
static_assert(sizeof(FrameAppEventMsg) == (sizeof(void*) == 8 ? 24 : 16));
struct FrameInputModeMsg {
    uint32_t oldMode;
    uint32_t newMode;
};

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Frame/FrameInput.h"
