// The frame system's turn: start-up with a device, the smoothed update, the render pass,
// frame captures while recorded input is replayed, the viewport and the event relays.
#include "Engine/Frame/FrameRender.h"

#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/Gr/EvtGr.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"

#if defined(_WIN32)
#include "Base/Os/Win32/OsPath.h"
#endif

namespace {

// Runs the frame system through each turn: the tick handler turns elapsed milliseconds into a
// smoothed step, and the draw handler spends that step on messages, layout, hover and drawing.
// Both share s_renderTurn, so a draw uses the step left by the latest tick. Window-size events
// switch drawing off and on through viewportValid, while the input-mode and application handlers
// pass their events on as frame messages. FrameInitialize with a device must come first, because
// it resets the shared state and registers the handlers.
constexpr float RENDER_AVERAGE_START = 0.03f;
constexpr float RENDER_STALL_SECONDS = 0.25f;
constexpr float RENDER_MAX_SECONDS = 1.0f;
constexpr uint32_t RENDER_CAPTURE_CX = 640;
constexpr uint32_t RENDER_CAPTURE_CY = 480;
constexpr uint32_t RENDER_IME_CHS = 3;

FrameTurnState s_renderTurn;
bool s_renderInitialized;
// Non-null only in capture mode, so FrameOnRender uses it as the switch for saving a picture of
// the turn.
uint8_t** s_captureBits;
uint8_t** s_bufferBits;

struct RenderHandlerEntry {
    uint32_t id;
    EventHandler handler;
};
const RenderHandlerEntry s_renderHandlers[] = {
    {EVENT_TICK, FrameOnUpdate},           {EVENT_DRAW, FrameOnRender},
    {EVENT_IME_STATE, FrameOnInputMode},   {EVENT_APP, FrameOnAppEvent},
    {EVENT_OSK_CLOSED, FrameOnInputEvent2}, {EVENT_WINDOW_SIZE, FrameOnViewport},
    {EVENT_MOUSE_DOWN, FrameOnMouseDown},  {EVENT_MOUSE_UP, FrameOnMouseUp},
    {EVENT_MOUSE_MOVE, FrameOnMouseMove},  {EVENT_MOUSE_DELTA, FrameOnMouseDelta},
    {EVENT_MOUSE_WHEEL, FrameOnMouseWheel}, {EVENT_MOUSE_LEAVE, FrameOnMouseLeave},
};

bool IRenderCaptureFolderExists() {
#if defined(_WIN32)
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, u"Capture", PATH_FLAG_DIR);
    return entries.Count() != 0;
#else
    return false; // the host build has no file layer
#endif
}

void IRenderCapture() {
    char16_t name[32];
    // The count lives in s_renderTurn, so FrameRenderReset restarts it and later captures reuse
    // the earlier names.
    StrPrintf(name, 32, u"%08u.bmp", s_renderTurn.captureCount++);
    char16_t path[MAX_PATH];
    PathCombine(path, u"Capture", name, MAX_PATH);
    Coord2u size{RENDER_CAPTURE_CX, RENDER_CAPTURE_CY};
    GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, size, s_captureBits[0]);
    ASSERT_MSG(s_bufferBits, "s_bufferBits");
    GrImageBlt(s_bufferBits, nullptr, GR_FORMAT_RGB_888, nullptr, s_captureBits, nullptr, GR_FORMAT_ARGB_8888,
               nullptr, size, 1, 0, nullptr);
    GrImageSaveToFile(path, s_bufferBits, nullptr, GR_FORMAT_RGB_888, size, 1);
}

} // namespace

void FrameInitialize(HGrDevice device) {
    ASSERT_MSG(!s_renderInitialized, "!s_initialized");
    ASSERT_MSG(device, "device");
    FrameRenderReset();
    if (EventContextIsPlayback() && IRenderCaptureFolderExists()) {
        // The back buffer takes the same size as the two capture buffers, because IRenderCapture
        // uses one size for read-back, conversion and saving.
        GrDeviceSetMetric(device, 1, GR_METRIC_BACK_BUFFER_CX, RENDER_CAPTURE_CX);
        GrDeviceSetMetric(device, 1, GR_METRIC_BACK_BUFFER_CY, RENDER_CAPTURE_CY);
        GrDeviceSetMode(device, 1);
        Coord2u size{RENDER_CAPTURE_CX, RENDER_CAPTURE_CY};
        ASSERT_MSG(!s_captureBits, "!s_captureBits");
        s_captureBits = GrImageAllocate(GR_FORMAT_ARGB_8888, size, 1, nullptr);
        ASSERT_MSG(!s_bufferBits, "!s_bufferBits");
        s_bufferBits = GrImageAllocate(GR_FORMAT_RGB_888, size, 1, nullptr);
    }
    EvtGrSetDevice(device);
    for (const RenderHandlerEntry& entry : s_renderHandlers)
        EventHandlerAdd(entry.id, entry.handler, 0);
    FrameKeyRegisterHandlers();
    FrameGamepadInitialize();
    EventWindowSize size;
    EventGetWindowSize(&size);
    if (!size.width || !size.height) {
        FrameComputeScale(1024, 768);
    } else {
        FrameComputeScale(size.width, size.height);
        s_renderTurn.viewportValid = true;
    }
    FrameInitialize();
    s_renderInitialized = true;
}

void FrameRenderReset() {
    s_renderTurn = {};
    s_renderTurn.average = RENDER_AVERAGE_START;
}

void FrameRenderShutdown() {
    if (s_captureBits) {
        GrImageFree(s_captureBits);
        // Cleared as well as freed, because the next FrameInitialize asserts that both pointers
        // are null.
        s_captureBits = nullptr;
        ASSERT_MSG(s_bufferBits, "s_bufferBits");
    }
    if (s_bufferBits) {
        GrImageFree(s_bufferBits);
        s_bufferBits = nullptr;
    }
    s_renderInitialized = false;
    FrameRenderReset();
}

const FrameTurnState& FrameRenderGetState() {
    return s_renderTurn;
}

void FrameOnUpdate(const EventInfo* info, const void* payload) {
    ASSERT_MSG(info->bytes == sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    FrameTurnState& t = s_renderTurn;
    t.raw = float(*static_cast<const uint32_t*>(payload)) / 1000.0f;
    if (t.raw >= RENDER_STALL_SECONDS) {
        // A long step is passed on whole together with the owed time, and the average is left
        // alone so that one stall does not distort later steps.
        t.smoothed = t.raw + t.carry;
        t.carry = 0;
    } else {
        // The average moves an eighth of the way to the new step, and an eighth of the carry is
        // paid back. From average 0.03 and carry 0, a 50 ms tick gives average and smoothed
        // 0.0325.
        t.average += (t.raw - t.average) * 0.125f;
        t.smoothed = t.average + t.carry * 0.125f;
        // The carry holds real time not yet handed out, negative when too much was, so smoothed
        // steps plus carry add up to the raw total. In the same example it becomes 0.0175.
        t.carry += t.raw - t.smoothed;
    }
    if (!(t.smoothed > 0))
        return;
    FrameIdReleasePending();
    FrameUpdateMsg msg{t.smoothed, t.raw};
    FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
}

void FrameOnRender(const EventInfo* info, const void*) {
    FrameTurnState& t = s_renderTurn;
    if (!(t.smoothed > 0))
        return;
    ASSERT_MSG(info->out, "param");
    FrameRenderBeginMsg begin{t.smoothed, t.raw, info->out};
    FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, &begin, nullptr);
    // Timers run on the unsmoothed time, and before the viewport test, so they keep advancing
    // while nothing is drawn.
    FrameTimerAdvance(t.raw);
    if (!t.viewportValid) {
        t.pendingRender += t.smoothed;
        return;
    }
    float renderTime = t.smoothed;
    if (t.pendingRender != 0) {
        renderTime = t.pendingRender;
        t.pendingRender = 0;
    }
    ASSERT_MSG(renderTime >= 0, "renderElapsed >= 0");
    // Limits the time saved up while drawing was off: after five seconds without a viewport, the
    // first render advances by one second.
    if (renderTime > RENDER_MAX_SECONDS)
        renderTime = RENDER_MAX_SECONDS;
    // Layout comes before hover and cursor, so that both work with this turn's rectangles.
    FrameLayoutRun();
    FrameMouseUpdateHover();
    FrameCursorUpdate();
    GrDeviceValidate(nullptr);
    FrameRenderMsg render{renderTime};
    FrameMsgBroadcast(FRAME_MSG_RENDER, &render, nullptr);
    FrameContentOnUpdate(renderTime);
    if (t.screenChanged) {
        const uint32_t black = 0;
        GrDeviceClear(nullptr, 2, &black);
        t.screenChanged = false;
    }
    // Releases stay held until the device has ended the frame; a return added in between would
    // leave them held.
    FrameContentHoldReleases(true);
    FrameCacheRender(renderTime);
    FrameCursorRender();
    // Taken after the cursor is drawn and before the frame ends, so the picture includes the
    // cursor.
    if (s_captureBits)
        IRenderCapture();
    FrameMsgBroadcast(FRAME_MSG_RENDER_END, nullptr, nullptr);
    GrDeviceEndFrame(nullptr);
    FrameContentHoldReleases(false);
}

void FrameOnViewport(const EventInfo* info, const void* payload) {
    ASSERT_MSG(info->bytes == sizeof(EventWindowSize), "hdr.bytes == sizeof(*data)");
    const EventWindowSize& size = *static_cast<const EventWindowSize*>(payload);
    FrameTurnState& t = s_renderTurn;
    bool valid = size.width && size.height;
    // Only the change from valid to invalid clears the saved time; a repeated zero size falls
    // through and keeps what has built up since.
    if (t.viewportValid && !valid) {
        t.pendingRender = 0;
        t.viewportValid = false;
        return;
    }
    t.viewportValid = valid;
    if (!valid)
        return;
    FrameComputeScale(size.width, size.height);
    FrameRelayoutAll();
    FrameCursorOnViewport();
    t.screenChanged = true;
}

void FrameOnInputMode(const EventInfo* info, const void* payload) {
    // Words 0 and 2 are read below, so a shorter payload is ignored.
    if (info->bytes < 3 * sizeof(uint32_t))
        return;
    const uint32_t* words = static_cast<const uint32_t*>(payload);
    uint32_t mode = words[2];
    // The simplified-Chinese input method of the system needs a lockable back buffer
    // without anti-aliasing for its windows.
    if (mode == RENDER_IME_CHS && !words[0] && GrDeviceExists() &&
        !GrDeviceGetModeMetric(nullptr, 0, GR_METRIC_LOCKABLE_BACK_BUFFER)) {
        GrDeviceSetMetric(nullptr, 0, GR_METRIC_LOCKABLE_BACK_BUFFER, 1);
        GrDeviceSetMetric(nullptr, 0, GR_METRIC_ANTIALIAS, 0);
    }
    uint32_t previous = s_renderTurn.inputMode;
    // Stored before the calls below, so handlers that read the state already see the new mode. The
    // key module hears of every event, the frames only of a change.
    s_renderTurn.inputMode = mode;
    FrameKeyOnInputMode(words[0], mode);
    if (mode != previous) {
        FrameInputModeMsg msg{previous, mode};
        FrameMsgBroadcast(FRAME_MSG_INPUT_MODE_CHANGED, &msg, nullptr);
    }
}

void FrameOnAppEvent(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(EventAppHdr))
        return;
    const EventAppHdr& hdr = *static_cast<const EventAppHdr*>(payload);
    // The length claimed in the header is cut to what really follows it: a claim of 100 with 8
    // bytes present gives 8. The size check above keeps the subtraction from wrapping.
    uint32_t bytes = hdr.bytes <= info->bytes - sizeof(EventAppHdr) ? hdr.bytes : info->bytes - uint32_t(sizeof(EventAppHdr));
    // The data pointer refers into the event's own payload, directly behind the header; no copy is
    // made here.
    FrameAppEventMsg msg{hdr.source, hdr.code, bytes, &hdr + 1};
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
}

void FrameOnInputEvent2(const EventInfo*, const void*) {
    FrameMsgBroadcast(FRAME_MSG_INPUT_EVENT2, nullptr, nullptr);
}
