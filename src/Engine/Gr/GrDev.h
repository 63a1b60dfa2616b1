// The graphics device: the core's one door to a rendering back end. Commands are
// written as packets into three byte queues, and one submit hands each non-empty
// queue to the back end's entry. Every device function takes a device handle first;
// a null handle means the current device. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"

#include <cstdint>

// Handle type "HGrDevice", access key 'grdv'.
using HGrDevice = HHandle;
constexpr uint32_t GR_DEVICE_KEY = HandleKey("grdv");

constexpr uint32_t GR_QUEUE_RELEASE = 0; // DDI_RELEASE
constexpr uint32_t GR_QUEUE_IDS = 1;     // preloads, texture updates, the overlay switch
constexpr uint32_t GR_QUEUE_DEVICE = 2;  // everything else
constexpr uint32_t GR_QUEUE_GROWTH = 65536;

constexpr uint32_t GR_DEBUGS = 6;
constexpr uint32_t GR_DEVICE_QUALITY_DEFAULT = 3; // metric 9 of every mode at creation

// A shader constant value.
struct GrDeviceConstant {
    float value[4];
};

// One element of the haze stack.
struct GrHazeEntry {
    uint32_t color; // ARGB
    float start;
    float end;
    float secondHeight;
    float firstHeight;
};
static_assert(sizeof(GrHazeEntry) == 20);

// interfaceId 0 chooses (IGrDdiChooseInterface). copyFrom (or null) gives the metrics
// of all modes, the current mode and the title. Null when the back end refuses.
// HandleClose of the last reference destroys the device.
HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice copyFrom);
void GrDeviceSetCurrent(HGrDevice device);
bool GrDeviceExists();
uint32_t GrDeviceGetInterface(HGrDevice device);
// Opens a frame and sub-frame when needed, submits everything and closes the sub-frame.
bool GrDeviceFlush(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);
// Submits, then asks the back end to re-create its device (sent at once, not queued).
void GrDeviceReset(HGrDevice device);
uint32_t GrDeviceGetResetCount(HGrDevice device);

// Modes and metrics. The getters first apply pending settings when no frame is open.
void GrDeviceSetMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value);
uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric);          // 0 when absent
uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
// Sends the dirty settings in one DDI_APPLY_SETTINGS; true when accepted (or none).
bool GrDeviceValidate(HGrDevice device);

// Drawing state. colour: an ARGB word; flags DDI_CLEAR_*.
void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* colour);
// planes: count x (a, b, c, d).
void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes);
// rect: x0, y0, x1, y1 in 0..1 of the drawing area.
void GrDeviceSetViewport(HGrDevice device, const float rect[4]);
// texture: an HGrTexture, or null for the back buffer (which ends the sub-frame).
void GrDeviceSetRenderTarget(HGrDevice device, HHandle texture, bool useDepthBuffer);
void GrDeviceSetConstant(HGrDevice device, uint32_t constantId, const float value[4]);

// Haze and its stack; outside a frame the commands wait for the next settings.
void GrDeviceSetHaze(HGrDevice device, uint32_t colour, float start, float end);
void GrDeviceSetHazeHeight(HGrDevice device, float first, float second);
void GrDevicePushHaze(HGrDevice device);
void GrDevicePopHaze(HGrDevice device);

// Window, cursor and title.
void* GrDeviceGetWindow(HGrDevice device);
bool GrDeviceWindowCommand(HGrDevice device, uint32_t command, uint32_t first, uint32_t second);
// texture: an HGrTexture or null; returns its data id or DDI_INVALID_ID.
uint32_t GrDeviceSetCursor(HGrDevice device, HHandle texture, const int32_t hotSpot[2]);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void GrDeviceDisableCaps(HGrDevice device, uint32_t bits);

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetDebugMode(HGrDevice device);

// Copy and read back of the render target.
bool GrDeviceCopyToTexture(HGrDevice device, HHandle texture);
// bits: size.x x size.y pixels of an uncompressed format, rows packed.
bool GrDeviceReadBackBuffer(HGrDevice device, uint32_t format, const Coord2u& size, void* bits);
// The conversion routine handed to the back end with DDI_READ_BACK.
void IGrDeviceReadBackCopy(void* dest, uint32_t destFormat, uint32_t destCx, uint32_t destCy,
                           const void* source, uint32_t sourceFormat, uint32_t sourceCx,
                           uint32_t sourceCy, uint32_t sourcePitch);

// Enumeration without a device; interfaceId 0 chooses. Outputs are cleared first.
bool GrDeviceEnumAdapters(uint32_t interfaceId, uint32_t adapter, uint32_t nameCapacity,
                          char16_t* name, uint32_t* flags, uint32_t* videoMemory);
bool GrDeviceEnumModes(uint32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width,
                       uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate);

void GrDevicePreloadTextures(HGrDevice device, uint32_t count, const HHandle* textures);
// Whether the back end can draw the material (an HGrMaterial); asks it to build what
// it needs for that, so callers try a material here before they keep it.
bool GrDeviceValidateMaterial(HGrDevice device, HHandle material);

// Core internals.
class CGrDevice;
// The device of a handle (null: the current one); asserts "ptr" and the id type.
CGrDevice* IGrDeviceResolve(HGrDevice device);
// The device of a DDI id, for callbacks.
CGrDevice* IGrDeviceFromId(uint32_t deviceId);
uint32_t IGrDeviceGetCurrentId(); // DDI_INVALID_ID when there is none
uint32_t IGrDeviceGetCount();     // live devices
uint32_t IGrDeviceGetQualityLevel(uint32_t deviceId);
// A new packet of `bytes` (a multiple of the packet alignment) at the end of a queue,
// zeroed, its size word written. While that queue is being sent the packet goes to the
// next one. Valid until the next reservation on the device: fill it first.
void* IGrDeviceAllocCommand(HGrDevice device, uint32_t queue, uint32_t bytes);
void* IGrDeviceObjAllocCommand(CGrDevice* device, uint32_t queue, uint32_t bytes);
void* IGrDeviceAllocCommandById(uint32_t deviceId, uint32_t queue, uint32_t bytes);
// True when the back end accepted the last non-empty queue (true when all were empty).
bool IGrDeviceSubmit(HGrDevice device);
bool IGrDeviceObjSubmit(CGrDevice* device);
// The frame steps the device functions use.
void IGrDeviceOpenFrame(CGrDevice* device);
bool IGrDeviceCloseSubFrame(CGrDevice* device);
void IGrDeviceEndFrameAt(CGrDevice* device, uint64_t nowFileTime);
// The table handed to back ends in DDI_CREATE_DEVICE; slots of modules that are not
// built yet are null.
const GrDdiCallbacks* IGrDdiGetCallbacks();

// Test seams: the per-frame hooks of other modules name themselves to a trace as the
// device runs them; the frame-time smoothing starts over.
using GrDeviceHookTrace = void (*)(const char* hook);
void IGrDeviceSetHookTrace(GrDeviceHookTrace trace);
// Test seam: every packet reservation names its device and (final) queue.
using GrDeviceAllocTrace = void (*)(uint32_t deviceId, uint32_t queue);
void IGrDeviceSetAllocTrace(GrDeviceAllocTrace trace);
void IGrDeviceResetFrameTime();

// Callback slots 2 to 9.
void DdiDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** values);
bool DdiDeviceGetMetric(uint32_t deviceId, uint32_t metric, uint32_t* value);
bool DdiDeviceGetMode(uint32_t deviceId, uint32_t* mode);
uint32_t DdiDeviceGetWindowParam(uint32_t deviceId);
const char* DdiDeviceGetTitle(uint32_t deviceId);
void DdiDeviceSetMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                        bool markDirty);
uint32_t DdiDeviceSetMode(uint32_t deviceId, uint32_t mode, bool markAllDirty);
void DdiDeviceNotifyReset(uint32_t deviceId);

class CGrDevice : public CIGrIdObject {
public:
    CGrDevice();
    ~CGrDevice() override;

    bool InFrame() const { return m_inFrame != 0; }
    bool InSubFrame() const { return m_inSubFrame != 0; }

    HHandle m_debug = nullptr; // debug-draw object of the current debug mode
    uint32_t m_debugMode = 0;
    uint32_t m_resetPending = 0; // sent once in DDI_END_FRAME
    TArray<GrHazeEntry> m_hazeStack{12};
    uint32_t m_inFrame = 0;
    uint32_t m_inSubFrame = 0;
    uint32_t m_interfaceId = uint32_t(-1);
    TArray<GrDeviceConstant> m_constants{16}; // by material-constant id
    uint32_t m_metric[GR_MODES][GR_METRICS] = {};
    uint32_t m_metricPresent[GR_MODES] = {};
    uint32_t m_mode = GR_MODES; // none set yet
    uint32_t m_windowStyle = 0;
    TArray<uint8_t> m_queue[GR_QUEUES] = {TArray<uint8_t>(GR_QUEUE_GROWTH),
                                          TArray<uint8_t>(GR_QUEUE_GROWTH),
                                          TArray<uint8_t>(GR_QUEUE_GROWTH)};
    uint32_t m_queueFlushing = GR_QUEUES; // the queue being sent
    HHandle m_cursor = nullptr;           // texture references held
    HHandle m_renderTarget = nullptr;
    uint32_t m_resetCount = 0;
    char* m_title = nullptr;
    uint32_t m_dirty = DDI_SETTINGS_MODE_CHANGE; // settings the back end has not applied
    uint64_t m_lastFrameTime = 0;
    HGrPerfGraph m_frameTimeGraph = nullptr;
};
