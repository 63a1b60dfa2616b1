/*
 * Carries the device object and the path its commands take to a back end. Callers reserve zeroed
 * packets in one of three byte queues, and a submit sends the non-empty queues in index order
 * through IGrDdiSend. The frame functions build on this: opening a sub-frame first sends pending
 * settings, and ending a frame queues the end packet, submits and then runs the per-frame steps of
 * other modules. The back end reaches back through the callback table, naming devices by id. The
 * current device, the device count and the frame-time smoothing are shared by all devices.
 */
#include "Engine/Gr/GrDev.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrameHooks.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMatProgram.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// A bare pointer that holds no reference. The first device created successfully fills it when it
// is empty, and the destructor of the device it names clears it.
CGrDevice* s_devCurrent;
uint32_t s_devCount;
GrDeviceHookTrace s_devHookTrace;
GrDeviceAllocTrace s_devAllocTrace;
// Frame-time smoothing shared by all devices: smoothed seconds and carried remainder.
float s_devSmoothSec;
float s_devSmoothRest;

void GrDevHook(const char* name) {
    if (s_devHookTrace)
        s_devHookTrace(name);
}

// The frame-time graph: raw and smoothed milliseconds.
const char16_t* const s_devGraphSeries[] = {u"Time", u"Smooth time"};
const uint32_t s_devGraphColors[] = {0xFF4040FF, 0xFFFFFF00};

// The initialiser is positional, so the order here must match the members of GrDdiCallbacks. Two
// swapped functions of the same type would still compile and be called in each other's place.
const GrDdiCallbacks s_devCallbacks = {
    DdiTextureListGet,       // 0
    DebugTrace,              // 1
    DdiDeviceGetConstants,   // 2
    DdiDeviceGetMetric,      // 3
    DdiDeviceGetMode,        // 4
    DdiDeviceGetWindowParam, // 5
    DdiDeviceGetTitle,       // 6
    DdiDeviceSetMetric,      // 7
    DdiDeviceSetMode,        // 8
    DdiDeviceNotifyReset,    // 9
    DdiDynasetGetFvf,        // 10
    DdiDynasetGetIndexCount, // 11
    DdiDynasetGetVertexCount, // 12
    DdiDynasetOutput,        // 13
    DdiFvfTransform,         // 14
    DdiFvfConvert,           // 15
    DdiGeosetGetIndices,     // 16
    DdiGeosetGetVertices,    // 17
    DdiIdSetBit,             // 18
    DdiModelGetUserData,     // 19
    GrPerfAddCounter,        // 20
    DdiPerfGraphGetData,     // 21
    DdiPerfGraphSetToggles,  // 22
    DdiMaterialGetPass,      // 23
    GrMatConstRegister,      // 24
    GrMatConstGetName,       // 25
    DdiMaterialGetShaderData, // 26
    DdiProgramGetData,       // 27
    DdiProgramGetData2,      // 28
    DdiMaterialIsBinary,     // 29
    DdiTextureDiscardBits,   // 30
    DdiTextureBlt,           // 31
    DdiTextureBltRect,       // 32
    DdiTextureCubeBlt,       // 33
    DdiTextureGetInfo,       // 34
    DdiTextureGetFormat,     // 35
    DdiTextureGetType,       // 36
    DdiTextureIsValid,       // 37
    DdiFrustumGetView,       // 38
    DdiFrustumGetSubmodelMatrices, // 39
    DdiModelGetMatrix,       // 40
    DdiModelGetMatrices4x4,  // 41
    DdiModelGetTransformIndices, // 42
    DdiModelGetTextureMatrices, // 43
};

// T must begin with a GrDdiPacket header, because the type is written through that cast. Fields
// the caller leaves alone are zero.
template <class T> T* GrDevAlloc(CGrDevice* device, uint32_t queue, uint32_t type) {
    void* packet = IGrDeviceObjAllocCommand(device, queue, DdiPacketSize(uint32_t(sizeof(T))));
    static_cast<GrDdiPacket*>(packet)->type = type;
    return static_cast<T*>(packet);
}

} // namespace

CGrDevice::CGrDevice() : CIGrIdObject(DDI_ID_DEVICE) {
    // The haze stack starts with one all-zero entry, so it is not empty on a new device.
    m_hazeStack.Add(GrHazeEntry{});
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        m_metric[mode][GR_METRIC_SHADER_QUALITY] = GR_DEVICE_QUALITY_DEFAULT;
        // Only the shader quality bit is set, so all other metrics count as absent until they are
        // stored.
        m_metricPresent[mode] = 1u << GR_METRIC_SHADER_QUALITY;
    }
    // Counted here, not in GrDeviceCreate, so that deleting a refused device brings the count back
    // into balance.
    ++s_devCount;
    const GrPerfRange range = {0.0f, 100.0f};
    m_frameTimeGraph = GrPerfGraphCreate(u"Frame Time (ms)", 2, s_devGraphSeries, s_devGraphColors,
                                         &range, 0, nullptr);
}

// Also runs for a device the back end refused, so DDI_DESTROY_DEVICE is sent in that case too. The
// submit needs m_id for the preloads and the send, so it comes before GrIdDeviceDestroy.
CGrDevice::~CGrDevice() {
    GrDevHook("GrModelEndSubFrame");
    GrModelEndSubFrame(m_id);
    GrDevHook("GrFontEndFrame");
    GrFontEndFrame();
    GrDevAlloc<GrDdiPacket>(this, GR_QUEUE_DEVICE, DDI_DESTROY_DEVICE);
    IGrDeviceObjSubmit(this);
    GrIdDeviceDestroy(m_id);
    HandleCloseIfValid(m_debug);
    HandleCloseIfValid(m_cursor);
    HandleCloseIfValid(m_renderTarget);
    HandleCloseIfValid(m_frameTimeGraph);
    MemFree(m_title);
    m_title = nullptr;
    // Without this, a null device handle would go on resolving to freed memory.
    if (s_devCurrent == this)
        s_devCurrent = nullptr;
    // The frustum pool and the font cache are not tied to one device, so they are torn down only
    // with the last one.
    if (!--s_devCount) {
        GrDevHook("GrFrustumDestroyPool");
        GrFrustumDestroyPool();
        GrDevHook("FntCacheEndFrame(all)");
        FntCacheEndFrame(true);
    }
    // The queues, constants and haze stack go with the members; the base releases the id.
}

CGrDevice* IGrDeviceResolve(HGrDevice device) {
    if (!device) {
        CGrDevice* ptr = s_devCurrent;
        ASSERT(ptr);
        return ptr;
    }
    return static_cast<CGrDevice*>(IGrIdFromHandle(device, GR_DEVICE_KEY, DDI_ID_DEVICE));
}

CGrDevice* IGrDeviceFromId(uint32_t deviceId) {
    return IGrIdGet<CGrDevice>(DDI_ID_DEVICE, deviceId);
}

// Callers that pass this id on must first know that a device exists, as GrDebugCreate does with
// GrDeviceExists.
uint32_t IGrDeviceGetCurrentId() {
    return s_devCurrent ? s_devCurrent->m_id : DDI_INVALID_ID;
}

uint32_t IGrDeviceGetCount() {
    return s_devCount;
}

bool GrDeviceExists() {
    return s_devCurrent != nullptr;
}

void GrDeviceSetCurrent(HGrDevice device) {
    // A null handle would resolve to the device that is already current, so the call would
    // silently do nothing.
    ASSERT(device);
    s_devCurrent = IGrDeviceResolve(device);
}

uint32_t GrDeviceGetInterface(HGrDevice device) {
    return IGrDeviceResolve(device)->m_interfaceId;
}

uint32_t IGrDeviceGetQualityLevel(uint32_t deviceId) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    uint32_t mode = device->m_mode;
    // m_mode equals GR_MODES until a mode is set, which would index past the arrays; that case and
    // an absent metric both give the default.
    if (mode < GR_MODES && (device->m_metricPresent[mode] & (1u << GR_METRIC_SHADER_QUALITY)))
        return device->m_metric[mode][GR_METRIC_SHADER_QUALITY];
    return GR_DEVICE_QUALITY_DEFAULT;
}

// The new device is filled in first, then the create packet is submitted on its own device.
// GR_QUEUE_DEVICE is the last queue sent, so the submit's result is the answer to the buffer
// holding that packet. A refusal deletes the device and returns null.
HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice copyFrom) {
    CGrDevice* from = copyFrom ? IGrDeviceResolve(copyFrom) : nullptr;
    auto device = new CGrDevice;
    device->m_interfaceId = interfaceId ? interfaceId : IGrDdiChooseInterface();
    // Copied before the submit, so a back end that asks for metrics, mode or title through the
    // callbacks while creating its device sees the final values. Values and presence bits go
    // together. m_dirty is not copied, so the first sub-frame still sends the settings.
    if (from) {
        MemCopy(device->m_metric, from->m_metric, sizeof(device->m_metric));
        MemCopy(device->m_metricPresent, from->m_metricPresent, sizeof(device->m_metricPresent));
        device->m_mode = from->m_mode;
        if (from->m_title) {
            ASSERT_MSG(!device->m_title, "!m_title");
            device->m_title = StrDup(from->m_title);
        }
    }
    auto packet = GrDevAlloc<DdiCreateDevice>(device, GR_QUEUE_DEVICE, DDI_CREATE_DEVICE);
    packet->adapter = adapter;
    packet->callbacks = &s_devCallbacks;
    if (!IGrDeviceObjSubmit(device)) {
        delete device;
        return nullptr;
    }
    if (!s_devCurrent)
        s_devCurrent = device;
    ASSERT(PropIsInteractive());
    return HandleCreate(device, "HGrDevice", GR_DEVICE_KEY);
}

void* IGrDeviceObjAllocCommand(CGrDevice* device, uint32_t queue, uint32_t bytes) {
    ASSERT_MSG(queue < GR_QUEUES, "type < GR_QUEUES");
    ASSERT(bytes >= sizeof(GrDdiPacket) && !(bytes % DDI_PACKET_ALIGN));
    // The buffer being sent must not grow, as that could move it while the back end reads it.
    // Packets meant for queue 1 during its own send go to queue 2 and leave in the same submit;
    // those meant for queue 2 wrap to queue 0 and wait for the next submit. Outside a submit
    // m_queueFlushing is GR_QUEUES and matches nothing.
    if (queue == device->m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    if (s_devAllocTrace)
        s_devAllocTrace(device->m_id, queue);
    TArray<uint8_t>& q = device->m_queue[queue];
    uint32_t at = q.Count();
    // Keeps the rounding below from wrapping around 32 bits.
    ASSERT(bytes <= UINT32_MAX - GR_QUEUE_GROWTH - at);
    if (q.Alloc() < at + bytes) {
        // Rounds up to whole steps of 65536: with 65520 bytes used and 96 wanted, 65616 becomes
        // 131072. The contents may move here, which is why earlier packet pointers end with the
        // next reservation.
        uint32_t alloc = (at + bytes + GR_QUEUE_GROWTH - 1) / GR_QUEUE_GROWTH * GR_QUEUE_GROWTH;
        q.SetAlloc(alloc, at);
    }
    q.SetCount(at + bytes);
    auto packet = reinterpret_cast<GrDdiPacket*>(q.Ptr() + at);
    // The queue's storage is reused after each submit, so old packet bytes could otherwise show
    // through.
    MemZero(packet, bytes);
    packet->size = bytes;
    return packet;
}

void* IGrDeviceAllocCommand(HGrDevice device, uint32_t queue, uint32_t bytes) {
    return IGrDeviceObjAllocCommand(IGrDeviceResolve(device), queue, bytes);
}

void* IGrDeviceAllocCommandById(uint32_t deviceId, uint32_t queue, uint32_t bytes) {
    return IGrDeviceObjAllocCommand(IGrDeviceFromId(deviceId), queue, bytes);
}

// Must not be entered again while a queue is being sent; the assert catches a callback that tries.
bool IGrDeviceObjSubmit(CGrDevice* device) {
    ASSERT_MSG(device->m_queueFlushing == GR_QUEUES, "m_queueFlushing == GR_QUEUES");
    // These two steps can queue packets of their own, so they run before the loop to have them
    // sent in this submit.
    GrIdFlushPreload(device->m_id);
    IGrTextureFlushUpdates();
    bool result = true;
    // The order is by queue, not by time of writing: a texture update queued after a draw command
    // still reaches the back end before it.
    for (uint32_t i = 0; i < GR_QUEUES; ++i) {
        device->m_queueFlushing = i;
        TArray<uint8_t>& q = device->m_queue[i];
        if (q.Count()) {
            // Packets queued for this queue during the call land in the next one.
            uint32_t code = IGrDdiSend(device->m_interfaceId, device->m_id, q.Count(), q.Ptr());
            q.Shrink(0);
            result = code == DDI_RESULT_OK;
        }
    }
    device->m_queueFlushing = GR_QUEUES;
    GrIdClearPreload(device->m_id);
    return result;
}

bool IGrDeviceSubmit(HGrDevice device) {
    return IGrDeviceObjSubmit(IGrDeviceResolve(device));
}

// Does nothing when a sub-frame is already open, so drawing functions can call it freely. If the
// back end refuses the settings, m_dirty stays set and the next sub-frame sends them again.
void IGrDeviceOpenFrame(CGrDevice* device) {
    if (!device->m_inFrame)
        device->m_inFrame = 1;
    if (!device->m_inSubFrame) {
        if (device->m_dirty) {
            auto packet = GrDevAlloc<DdiApplySettings>(device, GR_QUEUE_DEVICE, DDI_APPLY_SETTINGS);
            packet->mask = device->m_dirty;
            if (IGrDeviceObjSubmit(device))
                device->m_dirty = 0;
        }
        device->m_inSubFrame = 1;
    }
}

// The submit comes first because the back end can read model matrices through the callbacks while
// it works on the packets. The sub-frame is closed even when the submit fails.
bool IGrDeviceCloseSubFrame(CGrDevice* device) {
    bool result = IGrDeviceObjSubmit(device);
    GrDevHook("GrModelEndSubFrame");
    GrModelEndSubFrame(device->m_id);
    GrDevHook("GrLightEndSubFrame");
    GrLightEndSubFrame();
    device->m_inSubFrame = 0;
    return result;
}

// The frame itself stays open: m_inFrame is left set, and the next IGrDeviceOpenFrame only starts
// another sub-frame.
bool GrDeviceFlush(HGrDevice device) {
    CGrDevice* dev = IGrDeviceResolve(device);
    IGrDeviceOpenFrame(dev);
    return IGrDeviceCloseSubFrame(dev);
}

void IGrDeviceEndFrameAt(CGrDevice* device, uint64_t now) {
    IGrDeviceOpenFrame(device);
    ASSERT_MSG(device->InFrame(), "InFrame()");
    if (device->m_frameTimeGraph) {
        // File time counts in units of 100 ns, so a difference of 160000 is 16 ms, or 0.016 s. On
        // a device's first frame m_lastFrameTime is 0, which gives a huge value that takes the
        // long-frame branch.
        float delta = float(int64_t(now - device->m_lastFrameTime));
        float rawMs = delta / 10000.0f;
        float sec = rawMs / 1000.0f;
        float smoothed;
        if (sec < 0.25f) {
            // The average moves an eighth of the way to the new time, and time not yet shown is
            // carried in the remainder. From zero, a 0.016 s frame gives an average and a smoothed
            // value of 0.002 and leaves 0.014 to be paid out over later frames.
            s_devSmoothSec = s_devSmoothSec + (sec - s_devSmoothSec) * 0.125f;
            smoothed = s_devSmoothSec + s_devSmoothRest * 0.125f;
            s_devSmoothRest = s_devSmoothRest + sec - smoothed;
        } else {
            // A frame of a quarter second or more is shown unsmoothed together with the whole
            // remainder, and leaves the running average untouched.
            smoothed = sec + s_devSmoothRest;
            s_devSmoothRest = 0.0f;
        }
        device->m_lastFrameTime = now;
        const float values[2] = {rawMs, smoothed * 1000.0f};
        IGrPerfGraphUpdate(IGrPerfGraphGetId(device->m_frameTimeGraph), values, device->m_id);
    }
    auto packet = GrDevAlloc<DdiEndFrame>(device, GR_QUEUE_DEVICE, DDI_END_FRAME);
    // The flag is read and cleared before the submit below. A reset the back end reports during
    // that submit therefore sets it again and is kept for the next frame's packet.
    packet->skipPresent = device->m_resetPending;
    device->m_resetPending = 0;
    if (device->m_inSubFrame)
        IGrDeviceCloseSubFrame(device);
    device->m_inFrame = 0;

    // From here on the packets have been sent and the frame is marked closed. None of these calls
    // takes the device, so with several devices they run once for each device's frame end.
    GrDevHook("GrFontEndFrame");
    GrFontEndFrame();
    GrDevHook("GrLightEndFrame");
    GrLightEndFrame();
    GrDevHook("GrPerfEndFrame");
    GrPerfEndFrame();
    GrDevHook("GrTextureResetModificationCount");
    GrTextureResetModificationCount();
    GrDevHook("IGrMaterialPollFiles");
    IGrMaterialPollFiles();
    GrDevHook("GrTextureEndFrame");
    GrTextureEndFrame();
    GrDevHook("GrTextureCubeEndFrame");
    GrTextureCubeEndFrame();
    GrDevHook("FntCacheEndFrame");
    FntCacheEndFrame(false);
}

void GrDeviceEndFrame(HGrDevice device) {
    IGrDeviceEndFrameAt(IGrDeviceResolve(device), TimeGetFileTime());
}

// Commands already queued go out first. The reset packet is then sent from the stack outside any
// submit, so packets queued while it is handled wait in their own queues. The count rises whatever
// the back end answers, and rises again if it also calls DdiDeviceNotifyReset.
void GrDeviceReset(HGrDevice device) {
    CGrDevice* dev = IGrDeviceResolve(device);
    IGrDeviceObjSubmit(dev);
    GrDdiPacket packet = {sizeof(GrDdiPacket), DDI_RESET};
    IGrDdiSend(dev->m_interfaceId, dev->m_id, sizeof(packet), &packet);
    ++dev->m_resetCount;
}

uint32_t GrDeviceGetResetCount(HGrDevice device) {
    return IGrDeviceResolve(device)->m_resetCount;
}

const GrDdiCallbacks* IGrDdiGetCallbacks() {
    return &s_devCallbacks;
}

void IGrDeviceSetHookTrace(GrDeviceHookTrace trace) {
    s_devHookTrace = trace;
}

void IGrDeviceSetAllocTrace(GrDeviceAllocTrace trace) {
    s_devAllocTrace = trace;
}

// Clears the shared smoothing only; each device keeps its own m_lastFrameTime.
void IGrDeviceResetFrameTime() {
    s_devSmoothSec = s_devSmoothRest = 0.0f;
}

// Hands out a pointer into the device's own array, valid until that array is changed. The count is
// in constants of four floats each, and an empty array gives a null pointer.
void DdiDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** values) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    *count = device->m_constants.Count();
    *values = device->m_constants.Count() ? device->m_constants.Ptr()->value : nullptr;
}

// A mode must have been set before this is called. When the metric is absent, value is left
// untouched.
bool DdiDeviceGetMetric(uint32_t deviceId, uint32_t metric, uint32_t* value) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    uint32_t mode = device->m_mode;
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    if (!(device->m_metricPresent[mode] & (1u << metric)))
        return false;
    *value = device->m_metric[mode][metric];
    return true;
}

bool DdiDeviceGetMode(uint32_t deviceId, uint32_t* mode) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    // GR_MODES stands for no mode set yet.
    if (device->m_mode == GR_MODES)
        return false;
    *mode = device->m_mode;
    return true;
}

uint32_t DdiDeviceGetWindowParam(uint32_t deviceId) {
    return IGrDeviceFromId(deviceId)->m_windowStyle;
}

const char* DdiDeviceGetTitle(uint32_t deviceId) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    return device->m_title ? device->m_title : "Untitled";
}

void DdiDeviceSetMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                        bool markDirty) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    device->m_metric[mode][metric] = value;
    device->m_metricPresent[mode] |= 1u << metric;
    // A value for another mode is only stored, as the back end is not using it. With markDirty
    // false nothing is scheduled for the current mode either.
    if (markDirty && mode == device->m_mode)
        device->m_dirty |= DdiMetricSettingsMask(metric);
}

uint32_t DdiDeviceSetMode(uint32_t deviceId, uint32_t mode, bool markAllDirty) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    // Setting the same mode again leaves the dirty settings as they are.
    if (mode != device->m_mode) {
        device->m_mode = mode;
        if (markAllDirty)
            device->m_dirty = DDI_SETTINGS_MODE_CHANGE;
    }
    return mode;
}

void DdiDeviceNotifyReset(uint32_t deviceId) {
    CGrDevice* device = IGrDeviceFromId(deviceId);
    ++device->m_resetCount;
    // Makes the next DDI_END_FRAME carry skipPresent, once.
    device->m_resetPending = 1;
}
