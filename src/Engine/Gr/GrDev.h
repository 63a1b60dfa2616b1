// The graphics device: the core's one door to a rendering back end. Commands are
// written as packets into three byte queues, and one submit hands each non-empty
// queue to the back end's entry. Every device function takes a device handle first;
// a null handle means the current device. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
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
