// Cursors: six system pictures and each frame's own, shown through the device's
// hardware cursor or, without one, as a model drawn over the UI; and the drag-image
// frame that follows the pointer. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct EventMouseMsg;
struct HandleRec;

constexpr uint32_t FRAME_CURSORS = 6;
constexpr uint32_t FRAME_CURSOR_SIDE = 32;
// The adapter capability that means a hardware cursor.
constexpr uint32_t FRAME_CURSOR_CAPS_HARDWARE = 0x40;

// A 32 x 32 picture and its hot spot (pixels from the top-left); dirty: the hardware
// cursor has not been given it yet.
struct FrameCursorArt {
    uint32_t hotX, hotY;
    HandleRec* material;
    HandleRec* texture;
    uint32_t dirty;
};
static_assert(sizeof(FrameCursorArt) == (sizeof(void*) == 8 ? 32 : 20));

// A frame's cursor part: its own art, or none. The first part alive sets the system
// pictures up and the last one takes them down.
class CFrameCursor {
public:
    CFrameCursor();
    ~CFrameCursor();
    CFrameCursor(const CFrameCursor&) = delete;
    CFrameCursor& operator=(const CFrameCursor&) = delete;

    FrameCursorArt* m_art = nullptr;
};

// The API by frame id.
void FrameSetCursor(FrameId frameId, uint32_t kind);
void FrameSetCursorTexture(FrameId frameId, HandleRec* texture);
void FrameSetCursorFile(FrameId frameId, const char16_t* fileName);
void FrameSetCursorArt(FrameId frameId, const char16_t* fileName, Coord2u hotSpot);
void FrameClearCursor(FrameId frameId);
void FrameSetSystemCursorArt(uint32_t kind, const char16_t* fileName, Coord2u hotSpot);
// A counter: shown while it is 0 or more.
void FrameShowCursor(bool show);
// A popup under the root that follows the pointer, hot spot measured from its
// bottom-left corner; it never takes mouse input.
FrameId FrameCursorBeginDrag(uint32_t style, FrameProc proc, const void* createParam, Coord2f size,
                             Coord2f hotSpot);
void FrameCursorEndDrag();

// The cursor part's operations, for the frame system's modules.
void FrameCursorSetKind(Frame* frame, uint32_t kind);
void FrameCursorSetTexture(Frame* frame, HandleRec* texture);
void FrameCursorSetFile(Frame* frame, const char16_t* fileName);
void FrameCursorSetArt(Frame* frame, const char16_t* fileName, Coord2u hotSpot);
void FrameCursorClear(Frame* frame);
void FrameCursorSetSystemArt(uint32_t kind, const char16_t* fileName, Coord2u hotSpot);
// The mouse's hooks: the frame under the pointer changed (null: none), the pointer moved.
void FrameCursorActivate(Frame* frame);
void FrameCursorOnMove(const EventMouseMsg* msg);
// The kind shown while no frame is under the pointer (sizing borders).
void FrameCursorSetSystemKind(uint32_t kind);
void FrameCursorShow(bool show);
void FrameCursorOnViewport();
// The render turn: the hardware cursor takes a changed picture; the software one is drawn.
void FrameCursorUpdate();
void FrameCursorRender();
void FrameCursorCloseDragFrame();
bool FrameCursorIsDragFrame(const Frame* frame);

// Inspection and seams for tests.
const FrameCursorArt* FrameCursorGetActiveArt();
const FrameCursorArt* FrameCursorGetSystemArt(uint32_t kind);
int32_t FrameCursorGetShowCount();
HandleRec* FrameCursorGetSoftwareModel();
Coord2f FrameCursorGetPosition();
// Overrides the adapter's capability word for the parts made from now on (null: ask
// the adapter).
void FrameCursorSetCapsOverride(const uint32_t* caps);
// The built-in arrow: 64 DXT1 index words, one per 4 x 4 block, rows of blocks top down.
const uint32_t* FrameCursorGetBuiltinIndices();
