/*
 * Turns device settings and commands into DDI packets on a device's queue. Outside a frame a
 * setter's packet is accompanied by a bit in m_dirty, and the whole mask later goes out as one
 * DDI_APPLY_SETTINGS packet, sent by a validate, by a query or by a command that needs the
 * settings in place. Calls that need an answer submit the queue before they return and read the
 * result, or a variable whose address the packet carried. Adapter and mode enumeration work
 * without a device, so they build a packet on the stack and send it directly.
 */
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Space.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// T has to begin with a GrDdiPacket header, since the type is written through that cast. A packet
// with trailing data passes its own byte count; otherwise sizeof(T) is used. The caller fills the
// remaining fields in place and must finish before the next submit.
template <class T> T* GrDevSetAlloc(CGrDevice* device, uint32_t type, uint32_t bytes = sizeof(T)) {
    void* packet = IGrDeviceObjAllocCommand(device, GR_QUEUE_DEVICE, DdiPacketSize(bytes));
    static_cast<GrDdiPacket*>(packet)->type = type;
    return static_cast<T*>(packet);
}

// Sends the dirty mask; the mask is kept for the next try when the back end refuses.
bool GrDevSetApply(CGrDevice* device) {
    // The mask is copied into the packet, so clearing m_dirty after the submit does not change
    // what was sent.
    GrDevSetAlloc<DdiApplySettings>(device, DDI_APPLY_SETTINGS)->mask = device->m_dirty;
    bool accepted = IGrDeviceObjSubmit(device);
    if (accepted)
        device->m_dirty = 0;
    return accepted;
}

// Drops the result: after a refusal the mask is still set, so the next apply tries again while the
// caller carries on.
void GrDevSetApplyIfDirty(CGrDevice* device) {
    if (device->m_dirty)
        GrDevSetApply(device);
}

// Queries answer what the back end applied and reported; inside a frame they may not
// submit.
void GrDevSetApplyForQuery(CGrDevice* device) {
    // Inside a frame the mask stays as it is, so a query there answers from the state of the last
    // apply.
    if (!device->InFrame() && device->m_dirty)
        GrDevSetApply(device);
}

// Inside a frame a command takes effect at once; outside it waits for the settings.
uint32_t GrDevSetApplied(CGrDevice* device, uint32_t dirtyBit) {
    // The return value goes into the packet's immediate field. Setting the viewport and then the
    // clip planes outside a frame gives 0 twice and leaves both bits in the mask, so a single
    // apply covers the two.
    if (device->InFrame())
        return 1;
    device->m_dirty |= dirtyBit;
    return 0;
}

void GrDevSetSendHaze(CGrDevice* device, const GrHazeEntry& entry) {
    auto haze = GrDevSetAlloc<DdiSetHaze>(device, DDI_SET_HAZE);
    haze->color = entry.color;
    haze->start = entry.start;
    haze->end = entry.end;
    haze->immediate = GrDevSetApplied(device, DDI_SETTING_HAZE);
}

// Shares DDI_SETTING_HAZE with the colour packet, so a change to either part marks the same bit.
void GrDevSetSendHazeHeight(CGrDevice* device, const GrHazeEntry& entry) {
    auto height = GrDevSetAlloc<DdiSetHazeHeight>(device, DDI_SET_HAZE_HEIGHT);
    height->lower = entry.firstHeight;
    height->upper = entry.secondHeight;
    height->immediate = GrDevSetApplied(device, DDI_SETTING_HAZE);
}

// A null handle ends in the assert, so callers with an optional texture test the handle before
// they come here.
CIGrIdObject* GrDevSetTexture(HHandle texture) {
    CIGrIdObject* object = IGrTextureFromHandle(texture);
    ASSERT_MSG(object, "texturePtr");
    return object;
}

// Keeps a reference to the new texture (or none) and drops the old one.
void GrDevSetReplace(HHandle* slot, HHandle texture) {
    HHandle old = *slot;
    *slot = texture ? HandleDuplicate(texture) : nullptr;
    // Closed only after the new reference is taken. When the slot already holds the same texture,
    // closing first could free the object before it is duplicated.
    HandleCloseIfValid(old);
}

// Interface 0 leaves the choice to IGrDdiChooseInterface. The caller must have set packet->size,
// because no queue allocation happens on this path.
uint32_t GrDevSetSendDirect(uint32_t interfaceId, GrDdiPacket* packet) {
    return IGrDdiSend(interfaceId ? interfaceId : IGrDdiChooseInterface(), 0, packet->size, packet);
}

} // namespace

void GrDeviceSetMode(HGrDevice device, uint32_t mode) {
    ASSERT_MSG(mode < GR_MODES, "mode < GR_MODES");
    CGrDevice* dev = IGrDeviceResolve(device);
    // Choosing the current mode again leaves the mask alone and so causes no apply. A real change
    // queues no packet; it is only recorded here until something applies the mask.
    if (mode != dev->m_mode) {
        dev->m_mode = mode;
        dev->m_dirty = DDI_SETTINGS_MODE_CHANGE;
    }
}

uint32_t GrDeviceGetMode(HGrDevice device) {
    CGrDevice* dev = IGrDeviceResolve(device);
    GrDevSetApplyForQuery(dev);
    return dev->m_mode;
}

void GrDeviceSetMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value) {
    ASSERT_MSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERT_MSG(metric < GR_METRICS, "metric < GR_METRICS");
    ASSERT_MSG(metric != GR_METRIC_TEXTURE_MAX_CX, "metric != GR_METRIC_TEXTURE_MAX_CX");
    ASSERT_MSG(metric != GR_METRIC_TEXTURE_MAX_CY, "metric != GR_METRIC_TEXTURE_MAX_CY");
    DdiDeviceSetMetric(IGrDeviceResolve(device)->m_id, mode, metric, value, true);
}

uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric) {
    ASSERT_MSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERT_MSG(metric < GR_METRICS, "metric < GR_METRICS");
    CGrDevice* dev = IGrDeviceResolve(device);
    GrDevSetApplyForQuery(dev);
    // Each mode has a mask with one bit per metric: metric 3 tests bit value 8. The shift holds
    // for metrics below 32. An absent metric reads as 0, which a caller can't tell from a stored
    // 0.
    return (dev->m_metricPresent[mode] & (1u << metric)) ? dev->m_metric[mode][metric] : 0;
}

uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric) {
    ASSERT_MSG(metric < GR_METRICS, "metric < GR_METRICS");
    CGrDevice* dev = IGrDeviceResolve(device);
    GrDevSetApplyForQuery(dev);
    // Read after the apply, so the mode and its table belong to the same state. A mode outside the
    // table answers 0 instead of indexing past m_metric.
    uint32_t mode = dev->m_mode;
    if (mode >= GR_MODES || !(dev->m_metricPresent[mode] & (1u << metric)))
        return 0;
    return dev->m_metric[mode][metric];
}

// With a clear mask this returns true without contacting the back end. False means the apply was
// refused; the mask is kept, so the call can be repeated until it succeeds.
bool GrDeviceValidate(HGrDevice device) {
    CGrDevice* dev = IGrDeviceResolve(device);
    ASSERT_MSG(!dev->InSubFrame(), "!ptr->InSubFrame()");
    return !dev->m_dirty || GrDevSetApply(dev);
}

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* colour) {
    CGrDevice* dev = IGrDeviceResolve(device);
    IGrDeviceOpenFrame(dev);
    // A local copy lets the debug object change the colour of this clear without writing to the
    // caller's value.
    uint32_t argb = *colour;
    if (dev->m_debug)
        GrDebugAdjustClear(dev->m_debug, &flags, &argb);
    auto clear = GrDevSetAlloc<DdiClear>(dev, DDI_CLEAR);
    clear->flags = flags;
    clear->color = argb;
}

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes) {
    CGrDevice* dev = IGrDeviceResolve(device);
    // The planes follow the struct in the same packet at 16 bytes each, four floats, so 6 planes
    // add 96 bytes. The limit keeps the packet within GR_QUEUE_GROWTH. With count 0 the planes
    // pointer is not read and may be null.
    ASSERT(count <= (GR_QUEUE_GROWTH - sizeof(DdiSetClipPlanes)) / 16);
    auto packet = GrDevSetAlloc<DdiSetClipPlanes>(dev, DDI_SET_CLIP_PLANES, DdiSetClipPlanesSize(count));
    packet->count = count;
    if (count)
        MemCopy(DdiSetClipPlanesData(packet), planes, size_t(count) * 16);
    packet->immediate = GrDevSetApplied(dev, DDI_SETTING_CLIP_PLANES);
}

void GrDeviceSetViewport(HGrDevice device, const float rect[4]) {
    CGrDevice* dev = IGrDeviceResolve(device);
    // Edges lie in 0 to 1 and must be ordered, but may coincide: {0.5, 0, 0.5, 1} passes with zero
    // width. A NaN fails these comparisons too.
    ASSERT_MSG(rect[0] >= 0, "viewport.x0 >= 0");
    ASSERT_MSG(rect[1] >= 0, "viewport.y0 >= 0");
    ASSERT_MSG(rect[2] >= rect[0], "viewport.x1 >= viewport.x0");
    ASSERT_MSG(rect[3] >= rect[1], "viewport.y1 >= viewport.y0");
    ASSERT_MSG(rect[2] <= 1, "viewport.x1 <= 1");
    ASSERT_MSG(rect[3] <= 1, "viewport.y1 <= 1");
    auto packet = GrDevSetAlloc<DdiSetViewport>(dev, DDI_SET_VIEWPORT);
    packet->x0 = rect[0];
    packet->y0 = rect[1];
    packet->x1 = rect[2];
    packet->y1 = rect[3];
    packet->immediate = GrDevSetApplied(dev, DDI_SETTING_VIEWPORT);
}

void GrDeviceSetRenderTarget(HGrDevice device, HHandle texture, bool useDepthBuffer) {
    ASSERT_MSG(texture || useDepthBuffer, "texture || useDepthBuffer");
    CGrDevice* dev = IGrDeviceResolve(device);
    // Without a texture this id stays in the packet and selects the back buffer, which the first
    // assert allows only together with depth.
    uint32_t textureId = DDI_INVALID_ID;
    if (texture) {
        textureId = IGrTextureGetId(GrDevSetTexture(texture));
        ASSERT_MSG(!dev->InSubFrame(), "!ptr->InSubFrame()");
    }
    // Pending settings and queued packets go out before the old target's reference is dropped,
    // since they may still name its texture id.
    GrDevSetApplyIfDirty(dev);
    IGrDeviceObjSubmit(dev);
    GrDevSetReplace(&dev->m_renderTarget, texture);
    auto packet = GrDevSetAlloc<DdiSetRenderTarget>(dev, DDI_SET_RENDER_TARGET);
    packet->textureId = textureId;
    packet->useDepth = useDepthBuffer ? 1 : 0;
    IGrDeviceOpenFrame(dev);
    // Drawing into a texture goes on in this sub-frame; the back buffer ends it.
    if (!texture)
        IGrDeviceCloseSubFrame(dev);
}

void GrDeviceSetConstant(HGrDevice device, uint32_t constantId, const float value[4]) {
    CGrDevice* dev = IGrDeviceResolve(device);
    // The largest id is refused because constantId + 1 would wrap to 0 and shrink the array.
    ASSERT(constantId < UINT32_MAX);
    TArray<GrDeviceConstant>& constants = dev->m_constants;
    uint32_t old = constants.Count();
    // Growth also zeroes the gap below the new id: with 2 constants and id 5 the count becomes 6
    // and entries 2 to 5 are cleared before entry 5 is written. A smaller id overwrites its entry
    // and leaves the count alone.
    if (constantId >= old) {
        constants.SetCount(constantId + 1);
        MemZero(constants.Ptr() + old, size_t(constantId + 1 - old) * sizeof(GrDeviceConstant));
    }
    MemCopy(constants[constantId].value, value, sizeof(GrDeviceConstant));
}

void GrDeviceSetHaze(HGrDevice device, uint32_t colour, float start, float end) {
    CGrDevice* dev = IGrDeviceResolve(device);
    // Only the top entry is edited, so the values below it are intact when a pop brings them back.
    GrHazeEntry* top = dev->m_hazeStack.Top();
    top->color = colour;
    top->start = start;
    top->end = end;
    GrDevSetSendHaze(dev, *top);
}

void GrDeviceSetHazeHeight(HGrDevice device, float first, float second) {
    CGrDevice* dev = IGrDeviceResolve(device);
    GrHazeEntry* top = dev->m_hazeStack.Top();
    top->firstHeight = first;
    top->secondHeight = second;
    GrDevSetSendHazeHeight(dev, *top);
}

// Queues nothing: the new top equals the old one, so the haze in effect does not change until a
// setter edits it.
void GrDevicePushHaze(HGrDevice device) {
    CGrDevice* dev = IGrDeviceResolve(device);
    dev->m_hazeStack.Add(*dev->m_hazeStack.Top());
}

void GrDevicePopHaze(HGrDevice device) {
    CGrDevice* dev = IGrDeviceResolve(device);
    uint32_t count = dev->m_hazeStack.Count();
    // The base entry stays: there is always a current haze.
    ASSERT_MSG(count > 1, "m_count");
    dev->m_hazeStack.Shrink(count - 1);
    // Both packets are sent again, since the colour, the range and the heights may each have been
    // changed since the push.
    GrHazeEntry top = *dev->m_hazeStack.Top();
    GrDevSetSendHaze(dev, top);
    GrDevSetSendHazeHeight(dev, top);
}

void* GrDeviceGetWindow(HGrDevice device) {
    CGrDevice* dev = IGrDeviceResolve(device);
    ASSERT_MSG(!dev->InSubFrame(), "!ptr->InSubFrame()");
    GrDevSetApplyIfDirty(dev);
    void* window = nullptr;
    // The packet carries the address of a local variable, so it must be submitted before this
    // function returns. If nothing is written there, the caller gets null.
    GrDevSetAlloc<DdiGetWindow>(dev, DDI_GET_WINDOW)->window = &window;
    IGrDeviceObjSubmit(dev);
    return window;
}

bool GrDeviceWindowCommand(HGrDevice device, uint32_t command, uint32_t first, uint32_t second) {
    CGrDevice* dev = IGrDeviceResolve(device);
    ASSERT_MSG(!dev->InSubFrame(), "!ptr->InSubFrame()");
    auto packet = GrDevSetAlloc<DdiWindowCommand>(dev, DDI_WINDOW_COMMAND);
    packet->command = command;
    packet->arg1 = first;
    packet->arg2 = second;
    return IGrDeviceObjSubmit(dev);
}

uint32_t GrDeviceSetCursor(HGrDevice device, HHandle texture, const int32_t hotSpot[2]) {
    CGrDevice* dev = IGrDeviceResolve(device);
    CIGrIdObject* object = nullptr;
    if (texture) {
        object = GrDevSetTexture(texture);
        ASSERT_MSG(!dev->InSubFrame(), "!ptr->InSubFrame()");
    }
    // The queue is emptied while the old cursor texture is still referenced, as in
    // GrDeviceSetRenderTarget. The new cursor packet is only queued; a null hot spot becomes 0, 0.
    GrDevSetApplyIfDirty(dev);
    IGrDeviceObjSubmit(dev);
    uint32_t textureId = DDI_INVALID_ID;
    if (object) {
        IGrTextureResolve(object);
        textureId = IGrTextureGetId(object);
    }
    GrDevSetReplace(&dev->m_cursor, texture);
    auto packet = GrDevSetAlloc<DdiSetCursor>(dev, DDI_SET_CURSOR);
    packet->textureId = textureId;
    packet->hotX = hotSpot ? hotSpot[0] : 0;
    packet->hotY = hotSpot ? hotSpot[1] : 0;
    return textureId;
}

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    ASSERT(title);
    CGrDevice* dev = IGrDeviceResolve(device);
    uint32_t chars = StrLen(title);
    // Four bytes are reserved for each UTF-16 unit plus one for the terminator, so a 4-unit title
    // gets 17. The limit keeps that sum within 32 bits.
    ASSERT(chars < (UINT32_MAX - 1) / 4);
    uint32_t bytes = chars * 4 + 1;
    auto text = static_cast<char*>(MemAlloc(bytes));
    StrUnicodeToAnsi(text, title, bytes);
    MemFree(dev->m_title);
    // The device owns this block and frees it when the next title arrives. No packet is queued;
    // the dirty bit alone announces the change.
    dev->m_title = text;
    dev->m_dirty |= DDI_SETTING_TITLE;
}

void GrDeviceDisableCaps(HGrDevice device, uint32_t bits) {
    CGrDevice* dev = IGrDeviceResolve(device);
    GrDevSetAlloc<DdiDisableCaps>(dev, DDI_DISABLE_CAPS)->caps = bits;
    IGrDeviceObjSubmit(dev);
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode) {
    ASSERT_MSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    CGrDevice* dev = IGrDeviceResolve(device);
    HandleCloseIfValid(dev->m_debug);
    // Cleared so that the device does not hold a closed handle while GrDebugCreate runs. The field
    // may be null later as well, which is why GrDeviceClear tests it.
    dev->m_debug = nullptr;
    dev->m_debug = GrDebugCreate(mode);
    dev->m_debugMode = mode;
}

uint32_t GrDeviceGetDebugMode(HGrDevice device) {
    return IGrDeviceResolve(device)->m_debugMode;
}

bool GrDeviceCopyToTexture(HGrDevice device, HHandle texture) {
    CGrDevice* dev = IGrDeviceResolve(device);
    ASSERT_MSG(!dev->InSubFrame(), "!ptr->InSubFrame()");
    uint32_t textureId = IGrTextureGetId(GrDevSetTexture(texture));
    // No reference is kept as for a render target: the packet is submitted before returning, while
    // the caller's handle is still held.
    GrDevSetAlloc<DdiCopyToTexture>(dev, DDI_COPY_TO_TEXTURE)->textureId = textureId;
    return IGrDeviceObjSubmit(dev);
}

bool GrDeviceReadBackBuffer(HGrDevice device, uint32_t format, const Coord2u& size, void* bits) {
    CGrDevice* dev = IGrDeviceResolve(device);
    ASSERT(bits);
    // The copy callback works out rows from bits per pixel, which does not fit block-compressed
    // formats.
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED), "!(flags & IMG_FMT_COMPRESSED)");
    if (dev->InSubFrame())
        IGrDeviceCloseSubFrame(dev);
    auto packet = GrDevSetAlloc<DdiReadBack>(dev, DDI_READ_BACK);
    // The back end is given IGrDeviceReadBackCopy to fill the caller's buffer. That buffer must
    // hold size.y tightly packed rows: 640 x 480 at 32 bits takes 2560 bytes a row, 1,228,800 in
    // all.
    packet->copy = IGrDeviceReadBackCopy;
    packet->format = format;
    packet->width = size.x;
    packet->height = size.y;
    packet->bits = bits;
    return IGrDeviceObjSubmit(dev);
}

void IGrDeviceReadBackCopy(void* dest, uint32_t destFormat, uint32_t destCx, uint32_t destCy,
                           const void* source, uint32_t sourceFormat, uint32_t sourceCx,
                           uint32_t sourceCy, uint32_t sourcePitch) {
    // Computed in 64 bits because width times bit count can pass 32 bits before the division by 8.
    uint64_t destPitch64 = uint64_t(destCx) * ImgFmtGetBitCount(destFormat) / 8;
    ASSERT(destPitch64 <= UINT32_MAX);
    uint32_t destPitch = uint32_t(destPitch64);
    // With no source image the whole destination is zeroed, so the caller does not read stale
    // memory.
    if (!source) {
        MemZero(dest, size_t(destPitch64 * destCy));
        return;
    }
    // An 800 x 600 source and a 640 x 720 destination share 640 x 600 pixels; destination rows 600
    // to 719 lie outside the copy. The pitches still describe the full rows.
    uint32_t cx = destCx < sourceCx ? destCx : sourceCx;
    uint32_t cy = destCy < sourceCy ? destCy : sourceCy;
    if (!cx || !cy)
        return;
    uint8_t* destBits = static_cast<uint8_t*>(dest);
    auto sourceBits = static_cast<const uint8_t*>(source);
    // Back buffers are any size: one level of the common rectangle, rows by pitch.
    ImgBltLevels(&destBits, nullptr, destFormat, &destPitch, &sourceBits, nullptr, sourceFormat,
                 &sourcePitch, Coord2u{cx, cy}, 1, 0, nullptr);
}

bool GrDeviceEnumAdapters(uint32_t interfaceId, uint32_t adapter, uint32_t nameCapacity,
                          char16_t* name, uint32_t* flags, uint32_t* videoMemory) {
    if (name && nameCapacity)
        MemZero(name, size_t(nameCapacity) * sizeof(char16_t));
    if (flags)
        *flags = 0;
    if (videoMemory)
        *videoMemory = 0;
    DdiEnumAdapters packet = {};
    packet.hdr = {uint32_t(sizeof(packet)), DDI_ENUM_ADAPTERS};
    packet.adapter = adapter;
    // Name and capacity are made to agree: if either is missing, the packet carries a null pointer
    // and capacity 0. The outputs were zeroed above, so they have defined values even when the
    // send fails.
    packet.capacity = name ? nameCapacity : 0;
    packet.description = nameCapacity ? name : nullptr;
    packet.caps = flags;
    packet.videoMemory = videoMemory;
    return GrDevSetSendDirect(interfaceId, &packet.hdr) == DDI_RESULT_OK;
}

bool GrDeviceEnumModes(uint32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width,
                       uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate) {
    // Unlike the adapter query, all four outputs are required. They are zeroed before the send so
    // that a failure leaves no old values behind.
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    *width = *height = *colorBits = *refreshRate = 0;
    DdiEnumModes packet = {};
    packet.hdr = {uint32_t(sizeof(packet)), DDI_ENUM_MODES};
    packet.adapter = adapter;
    packet.mode = mode;
    packet.width = width;
    packet.height = height;
    packet.bits = colorBits;
    packet.refresh = refreshRate;
    return GrDevSetSendDirect(interfaceId, &packet.hdr) == DDI_RESULT_OK;
}

bool GrDeviceValidateMaterial(HGrDevice device, HHandle material) {
    uint32_t currentId = IGrDeviceGetCurrentId();
    // A null device falls back to the current one; when there is none either, the assert below
    // fires.
    CGrDevice* dev = device                          ? IGrDeviceResolve(device)
                     : currentId != DDI_INVALID_ID ? IGrDeviceFromId(currentId)
                                                   : nullptr;
    ASSERT_MSG(dev, "devicePtr");
    CIGrMaterial* object = IGrMaterialFromHandle(material);
    ASSERT_MSG(object, "materialPtr");
    ASSERT_MSG(!dev->InSubFrame(), "!devicePtr->InSubFrame()");
    // An invalid material is answered here, without a packet to the back end.
    if (!IGrMaterialIsValid(object))
        return false;
    GrMaterialRenderInfo info;
    IGrMaterialGetRenderInfo(object, &info);
    GrDevSetAlloc<DdiValidateMaterial>(dev, DDI_VALIDATE_MATERIAL)->shaderId = info.shaderId;
    return IGrDeviceObjSubmit(dev);
}

void GrDevicePreloadTextures(HGrDevice device, uint32_t count, const HHandle* textures) {
    if (!count)
        return;
    CGrDevice* dev = IGrDeviceResolve(device);
    // Keeps count * 4 within 32 bits. Every entry must be a real texture, because GrDevSetTexture
    // asserts on null.
    ASSERT(count <= UINT32_MAX / 4);
    auto ids = static_cast<uint32_t*>(SpaceAlloc(count * 4, false));
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = IGrTextureGetId(GrDevSetTexture(textures[i]));
    GrIdPreloadTextures(dev->m_id, count, ids, ~0u, 0.0f);
    SpaceFree(ids);
    IGrDeviceObjSubmit(dev);
}
