// The command-buffer contract between the graphics core and the rendering back ends:
// command packets, result codes, id kinds, device metrics, settings bits and the
// table of core operations a back end calls.
//
// Packets lie end to end in one byte buffer; each starts with its byte size and its
// command. On 32-bit builds the layouts are the documented ones (32-bit words). On
// 64-bit builds every address is pointer-sized and 8-aligned and every packet size is
// a multiple of 8, so the next packet's addresses stay aligned too.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------
// Id kinds

enum EDdiIdType : uint32_t {
    DDI_ID_TEXTURE_LIST = 0, // material texture lists
    DDI_ID_DEVICE = 1,
    DDI_ID_DYNASET = 2, // also cloth, clouds, lightning and streaks
    DDI_ID_FRUSTUM = 3,
    DDI_ID_GEOSET = 4,
    DDI_ID_MODEL = 5,
    DDI_ID_PERF_GRAPH = 6,
    DDI_ID_SHADER = 7,   // material shader data
    DDI_ID_PROGRAM = 8,  // material programs of the first kind
    DDI_ID_PROGRAM2 = 9, // material programs of the second kind
    DDI_ID_TEXTURE = 10, // texture data, 2-D and cube
    DDI_IDS = 11,
};
constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFFu; // -1: no id

// Texture types as the back ends see them.
constexpr uint32_t DDI_TEXTURE_2D = 0;
constexpr uint32_t DDI_TEXTURE_CUBE = 2;

// ---------------------------------------------------------------------------------
// Device metrics and modes

constexpr uint32_t GR_MODE_FULLSCREEN = 0;
constexpr uint32_t GR_MODE_HIDDEN = 1;
constexpr uint32_t GR_MODE_WINDOWED = 2;
constexpr uint32_t GR_MODES = 3;

constexpr uint32_t GR_QUEUES = 3; // 0 releases, 1 per-id traffic, 2 everything else

constexpr uint32_t GR_METRIC_COLOR_BITS = 0;
constexpr uint32_t GR_METRIC_LOCKABLE_BACK_BUFFER = 2;
constexpr uint32_t GR_METRIC_FPS_LIMIT = 3;
constexpr uint32_t GR_METRIC_GAMMA = 4; // 16.16, 0 = 1.0
constexpr uint32_t GR_METRIC_ANTIALIAS = 5;
constexpr uint32_t GR_METRIC_WINDOW_X = 6;
constexpr uint32_t GR_METRIC_WINDOW_Y = 7;
constexpr uint32_t GR_METRIC_REFRESH_RATE = 8;
constexpr uint32_t GR_METRIC_SHADER_QUALITY = 9;
constexpr uint32_t GR_METRIC_BACK_BUFFER_CX = 10;
constexpr uint32_t GR_METRIC_BACK_BUFFER_CY = 11;
constexpr uint32_t GR_METRIC_HIGH_QUALITY_FILTER = 12;
constexpr uint32_t GR_METRIC_TEXTURE_REDUCTION = 13;
constexpr uint32_t GR_METRIC_TRILINEAR = 14;
constexpr uint32_t GR_METRIC_VSYNC = 15;
constexpr uint32_t GR_METRIC_WINDOW_STYLE = 16;
constexpr uint32_t GR_METRIC_DEVICE_ID = 17;
constexpr uint32_t GR_METRIC_VENDOR_ID = 18;
constexpr uint32_t GR_METRIC_CAPS = 19;
constexpr uint32_t GR_METRIC_COMPAT_VALUE1 = 20;
constexpr uint32_t GR_METRIC_COMPAT_VALUE2 = 21;
constexpr uint32_t GR_METRIC_DESKTOP_REFRESH = 22;
constexpr uint32_t GR_METRIC_TEXTURE_MAX_CX = 23;
constexpr uint32_t GR_METRIC_TEXTURE_MAX_CY = 24;
constexpr uint32_t GR_METRIC_VIDEO_MEMORY = 25;
constexpr uint32_t GR_METRICS = 26;

// ---------------------------------------------------------------------------------
// Settings mask of DDI_APPLY_SETTINGS

constexpr uint32_t DDI_SETTING_COLOR_BITS = 0x1;         // metric 0
constexpr uint32_t DDI_SETTING_CLIP_PLANES = 0x2;
constexpr uint32_t DDI_SETTING_METRIC1 = 0x4;            // metric 1
constexpr uint32_t DDI_SETTING_LOCKABLE = 0x8;           // metric 2
constexpr uint32_t DDI_SETTING_FPS_LIMIT = 0x10;         // metric 3
constexpr uint32_t DDI_SETTING_GAMMA = 0x20;             // metric 4
constexpr uint32_t DDI_SETTING_HAZE = 0x40;
constexpr uint32_t DDI_SETTING_RECREATE = 0x80;          // set by the back end itself
constexpr uint32_t DDI_SETTING_ANTIALIAS = 0x100;        // metric 5
constexpr uint32_t DDI_SETTING_WINDOW_POS = 0x400;       // metrics 6 and 7
constexpr uint32_t DDI_SETTING_REFRESH = 0x800;          // metrics 8 and 15
constexpr uint32_t DDI_SETTING_SHADER_QUALITY = 0x1000;  // metric 9
constexpr uint32_t DDI_SETTING_BACK_BUFFER = 0x2000;     // metrics 10 and 11
constexpr uint32_t DDI_SETTING_FILTER = 0x4000;          // metric 12
constexpr uint32_t DDI_SETTING_TEXTURE_REDUCTION = 0x8000; // metric 13
constexpr uint32_t DDI_SETTING_TITLE = 0x10000;
constexpr uint32_t DDI_SETTING_TRILINEAR = 0x20000;      // metric 14
constexpr uint32_t DDI_SETTING_VIEWPORT = 0x40000;
constexpr uint32_t DDI_SETTING_WINDOW_STYLE = 0x80000;   // only with metric 16
constexpr uint32_t DDI_SETTINGS_MODE_CHANGE = 0xFFF7FFFF; // every bit but 0x80000
constexpr uint32_t DDI_SETTINGS_NEW_DEVICE = DDI_SETTINGS_MODE_CHANGE;

// The settings bits a change of a metric of the current mode marks dirty; 0 for the
// metrics only back ends report.
constexpr uint32_t DdiMetricSettingsMask(uint32_t metric) {
    constexpr uint32_t table[GR_METRICS] = {
        DDI_SETTING_COLOR_BITS,    DDI_SETTING_METRIC1,   DDI_SETTING_LOCKABLE,
        DDI_SETTING_FPS_LIMIT,     DDI_SETTING_GAMMA,     DDI_SETTING_ANTIALIAS,
        DDI_SETTING_WINDOW_POS,    DDI_SETTING_WINDOW_POS, DDI_SETTING_REFRESH,
        DDI_SETTING_SHADER_QUALITY, DDI_SETTING_BACK_BUFFER, DDI_SETTING_BACK_BUFFER,
        DDI_SETTING_FILTER,        DDI_SETTING_TEXTURE_REDUCTION, DDI_SETTING_TRILINEAR,
        DDI_SETTING_REFRESH,
        DDI_SETTING_WINDOW_STYLE | DDI_SETTING_BACK_BUFFER | DDI_SETTING_WINDOW_POS,
        0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    return metric < GR_METRICS ? table[metric] : 0;
}
static_assert(DdiMetricSettingsMask(16) == 0x82400);

// Capability bits as the adapters report them (DDI_ENUM_ADAPTERS, metric 19).
constexpr uint32_t DDI_CAPS_HARDWARE_CURSOR = 0x40;
constexpr uint32_t DDI_NOT_AVAILABLE = 0x40000; // the interface cannot be used (reference rasterizer)

// ---------------------------------------------------------------------------------
// Result codes: one per packet; the entry returns the last packet's (2 and 3 as 0).

enum EDdiResult : uint32_t {
    DDI_RESULT_OK = 0,
    DDI_RESULT_SETTINGS_FAILED = 1, // DDI_APPLY_SETTINGS only: the device could not be re-created
    DDI_RESULT_DEVICE_LOST = 2,     // skipped; reported as 0
    DDI_RESULT_NEEDS_RESET = 3,     // skipped; reported as 0
    DDI_RESULT_NO_DEVICE = 4,       // or adapter index out of range
    DDI_RESULT_NO_API = 5,          // the graphics API could not be loaded
    DDI_RESULT_BAD_MODE = 6,        // mode index out of range
    DDI_RESULT_UNSUPPORTED = 7,     // not supported, or failed; the null back end's answer
    DDI_RESULT_OUT_OF_MEMORY = 8,   // out of video memory, or the texture has no device object
    DDI_RESULT_NOT_IMPLEMENTED = 9, // or an API failure on read-back
};

// ---------------------------------------------------------------------------------
// Commands

enum EDdiCommand : uint32_t {
    DDI_CLEAR = 0,
    DDI_SET_CLIP_PLANES = 1,
    DDI_DESTROY_WINDOW = 2,
    DDI_COPY_TO_TEXTURE = 3,
    DDI_SET_CURSOR = 4,
    DDI_DESTROY_DEVICE = 5,
    DDI_DISABLE_CAPS = 6,
    DDI_GET_DESCRIPTION = 7,
    DDI_GET_WINDOW = 8,
    DDI_SET_HAZE = 9,
    DDI_SET_HAZE_HEIGHT = 10,
    DDI_WINDOW_COMMAND = 11,
    DDI_CREATE_DEVICE = 12,
    DDI_RESET = 13,
    DDI_PERF_HUD = 14,
    DDI_END_FRAME = 15,
    DDI_READ_BACK = 16,
    DDI_APPLY_SETTINGS = 17,
    DDI_SET_RENDER_TARGET = 18,
    // 19 unused
    DDI_SET_VIEWPORT = 20,
    DDI_DRAW_BATCH = 21,
    DDI_SET_TEXTURES = 22, // 22..25 only inside a batch
    DDI_DRAW_DYNASET = 23,
    DDI_DRAW_GEOSET = 24,
    DDI_SET_SHADER = 25,
    DDI_ENUM_ADAPTERS = 26,
    DDI_ENUM_MODES = 27,
    DDI_RELEASE = 28,
    DDI_SET_LIGHT = 29,
    DDI_PERF_GRAPH = 30,
    // 31 unused
    DDI_VALIDATE_MATERIAL = 32,
    DDI_PRELOAD_TEXTURES = 33,
    DDI_UPDATE_TEX = 34,
    DDI_COMMANDS = 35,
};

// DDI_CLEAR flags
constexpr uint32_t DDI_CLEAR_TARGET = 0x1;
constexpr uint32_t DDI_CLEAR_DEPTH = 0x2;
constexpr uint32_t DDI_CLEAR_STENCIL = 0x4;

// DDI_WINDOW_COMMAND sub-commands (the device window's input method)
enum EDdiWindowCommand : uint32_t {
    DDI_WINDOW_IME_OFF = 0,
    DDI_WINDOW_IME_ON = 1,
    DDI_WINDOW_IME_CLOSE_CANDIDATES = 2,
    DDI_WINDOW_IME_SELECT = 3,
    DDI_WINDOW_IME_SELECT_PAGE = 4,
    DDI_WINDOW_IME_CANCEL = 5,
    DDI_WINDOW_IME_COMPLETE = 6,
};

// Draw flags carried in a draw record (+24)
constexpr uint32_t DDI_DRAW_DEPTH_EQUAL = 0x4;
constexpr uint32_t DDI_DRAW_DEPTH_LESS_EQUAL = 0x40;
constexpr uint32_t DDI_DRAW_NO_HAZE = 0x100;
constexpr uint32_t DDI_DRAW_NO_MULTISAMPLE = 0x200;
constexpr uint32_t DDI_DRAW_NO_DIRECTIONAL_LIGHTS = 0x1000;
constexpr uint32_t DDI_DRAW_COLOR_HALVED = 0x2000;
constexpr uint32_t DDI_DRAW_SORT_NEAREST = 0x20000;
constexpr uint32_t DDI_DRAW_SORT_SUM = 0x40000;
constexpr uint32_t DDI_DRAW_SORT_FARTHEST = 0x80000;

constexpr uint32_t GR_LIGHT_DIRECTIONAL = 0;
constexpr uint32_t GR_LIGHT_OMNI = 1;
constexpr uint32_t DDI_LIGHT_SLOTS = 32;

// Packets without addresses keep the 32-bit layout and are padded to 8 on 64-bit.
constexpr size_t DDI_PACKET_ALIGN = sizeof(void*);
#define DDI_PACKET struct alignas(DDI_PACKET_ALIGN)

// Rounds a packet size up to the packet alignment.
constexpr uint32_t DdiPacketSize(uint32_t bytes) {
    return uint32_t((bytes + (DDI_PACKET_ALIGN - 1)) & ~uint32_t(DDI_PACKET_ALIGN - 1));
}

struct GrDdiPacket {
    uint32_t size; // bytes of the whole packet; the next packet starts here
    uint32_t type; // EDdiCommand
};
static_assert(sizeof(GrDdiPacket) == 8);

struct GrDdiCallbacks;
struct DdiMatConstant;

// Copy routine handed over in DDI_READ_BACK: (destination bits, destination format,
// destination width, height, source bits or null, source format, source width,
// height, source row pitch).
using DdiReadBackCopyFn = void (*)(void* dest, uint32_t destFormat, uint32_t destCx,
                                   uint32_t destCy, const void* source, uint32_t sourceFormat,
                                   uint32_t sourceCx, uint32_t sourceCy, uint32_t sourcePitch);

DDI_PACKET DdiClear { GrDdiPacket hdr; uint32_t flags; uint32_t color; };
// Followed by count planes of four floats (a, b, c, d).
DDI_PACKET DdiSetClipPlanes { GrDdiPacket hdr; uint32_t immediate; uint32_t count; };
DDI_PACKET DdiCopyToTexture { GrDdiPacket hdr; uint32_t textureId; };
DDI_PACKET DdiSetCursor { GrDdiPacket hdr; uint32_t textureId; int32_t hotX; int32_t hotY; };
DDI_PACKET DdiDisableCaps { GrDdiPacket hdr; uint32_t caps; };
struct DdiGetDescription {
    GrDdiPacket hdr;
    uint32_t* compatible; // out: 1 when compatibility flag 0x400000 is clear
    uint32_t capacity;    // 16-bit chars
    char16_t* text;       // out: the adapter's compatibility class name
};
struct DdiGetWindow { GrDdiPacket hdr; void** window; /* out: the window handle */ };
DDI_PACKET DdiSetHaze { GrDdiPacket hdr; uint32_t color; float start; float end; uint32_t immediate; };
DDI_PACKET DdiSetHazeHeight { GrDdiPacket hdr; float lower; float upper; uint32_t immediate; };
DDI_PACKET DdiWindowCommand { GrDdiPacket hdr; uint32_t command; uint32_t arg1; uint32_t arg2; };
struct DdiCreateDevice { GrDdiPacket hdr; uint32_t adapter; const GrDdiCallbacks* callbacks; };
DDI_PACKET DdiPerfHud { GrDdiPacket hdr; uint32_t show; };
DDI_PACKET DdiEndFrame { GrDdiPacket hdr; uint32_t skipPresent; };
struct DdiReadBack {
    GrDdiPacket hdr;
    DdiReadBackCopyFn copy;
    uint32_t format; // uncompressed destination format
    uint32_t width;
    uint32_t height;
    void* bits;
};
DDI_PACKET DdiApplySettings { GrDdiPacket hdr; uint32_t mask; };
DDI_PACKET DdiSetRenderTarget { GrDdiPacket hdr; uint32_t textureId; uint32_t useDepth; };
DDI_PACKET DdiSetViewport {
    GrDdiPacket hdr;
    float x0, y0, x1, y1; // 0..1, origin at the bottom left
    uint32_t immediate;
};
// Followed by the batch's sub-packets (22..25) up to length bytes from its start.
DDI_PACKET DdiDrawBatch { GrDdiPacket hdr; uint32_t ambient; uint32_t length; };
DDI_PACKET DdiSetTextures { GrDdiPacket hdr; uint32_t listId; float distance; };
// DDI_DRAW_DYNASET and DDI_DRAW_GEOSET
struct DdiDraw {
    GrDdiPacket hdr;
    uint32_t modelId;
    uint32_t submodel;
    uint32_t geometryId; // dynaset (23) or geoset (24)
    uint32_t frustumId;
    uint32_t flags;      // DDI_DRAW_*
    uint32_t color;      // ARGB
    uint32_t layer;      // draws are reordered only within equal layers
    uint32_t lightMask;  // bit i: light slot i
    const DdiMatConstant* constants; // sorted by id; valid during the entry call
    uint32_t constantCount;
};
DDI_PACKET DdiSetShader { GrDdiPacket hdr; uint32_t shaderId; uint32_t shaderFlags; };
struct DdiEnumAdapters {
    GrDdiPacket hdr;
    uint32_t adapter;
    uint32_t capacity;    // 16-bit chars of description
    char16_t* description; // out, may be null
    uint32_t* caps;        // out, may be null
    uint32_t* videoMemory; // out, may be null
};
struct DdiEnumModes {
    GrDdiPacket hdr;
    uint32_t adapter;
    uint32_t mode;
    uint32_t* width;   // out
    uint32_t* height;  // out
    uint32_t* bits;    // out
    uint32_t* refresh; // out
};
DDI_PACKET DdiRelease { GrDdiPacket hdr; uint32_t kind; uint32_t id; };
DDI_PACKET DdiSetLight {
    GrDdiPacket hdr;
    uint32_t slot; // 0..31
    uint32_t type; // GR_LIGHT_*
    float color[3];  // blue, green, red, scaled by intensity
    float color2[3]; // blue, green, red
    float position[3]; // direction (directional) or position (omni)
    float nearDist;
    float farDist;
};
struct DdiPerfGraph { GrDdiPacket hdr; uint32_t graphId; const float* samples; };
DDI_PACKET DdiValidateMaterial { GrDdiPacket hdr; uint32_t shaderId; };
// Followed by wordCount words: bit b of word w is texture id 32w + b.
struct DdiPreloadTextures { GrDdiPacket hdr; uint32_t wordCount; };
DDI_PACKET DdiUpdateTex {
    GrDdiPacket hdr;
    uint32_t textureId;
    uint32_t left, top, right, bottom; // texels; right and bottom exclusive
};

// A material constant handed with a draw: constant id and its four floats.
struct DdiMatConstant {
    uint32_t id;
    float value[4];
};
static_assert(sizeof(DdiMatConstant) == 20);

#undef DDI_PACKET

constexpr uint32_t DdiSetClipPlanesSize(uint32_t count) {
    return DdiPacketSize(uint32_t(sizeof(DdiSetClipPlanes)) + 16 * count);
}
constexpr uint32_t DdiPreloadTexturesSize(uint32_t words) {
    return DdiPacketSize(uint32_t(sizeof(DdiPreloadTextures)) + 4 * words);
}
inline uint32_t* DdiPreloadTexturesWords(DdiPreloadTextures* packet) {
    return reinterpret_cast<uint32_t*>(packet + 1);
}
inline const uint32_t* DdiPreloadTexturesWords(const DdiPreloadTextures* packet) {
    return reinterpret_cast<const uint32_t*>(packet + 1);
}
inline float* DdiSetClipPlanesData(DdiSetClipPlanes* packet) {
    return reinterpret_cast<float*>(packet + 1);
}

// Sizes: the documented ones on 32-bit, addresses widened and 8-rounded on 64-bit.
#define DDI_CHECK_SIZE(type, bytes32, bytes64)                                            \
    static_assert(sizeof(type) == (sizeof(void*) == 8 ? (bytes64) : (bytes32)), #type)
DDI_CHECK_SIZE(DdiClear, 16, 16);
DDI_CHECK_SIZE(DdiSetClipPlanes, 16, 16);
DDI_CHECK_SIZE(DdiCopyToTexture, 12, 16);
DDI_CHECK_SIZE(DdiSetCursor, 20, 24);
DDI_CHECK_SIZE(DdiDisableCaps, 12, 16);
DDI_CHECK_SIZE(DdiGetDescription, 20, 32);
DDI_CHECK_SIZE(DdiGetWindow, 12, 16);
DDI_CHECK_SIZE(DdiSetHaze, 24, 24);
DDI_CHECK_SIZE(DdiSetHazeHeight, 20, 24);
DDI_CHECK_SIZE(DdiWindowCommand, 20, 24);
DDI_CHECK_SIZE(DdiCreateDevice, 16, 24);
DDI_CHECK_SIZE(DdiPerfHud, 12, 16);
DDI_CHECK_SIZE(DdiEndFrame, 12, 16);
DDI_CHECK_SIZE(DdiReadBack, 28, 40);
DDI_CHECK_SIZE(DdiApplySettings, 12, 16);
DDI_CHECK_SIZE(DdiSetRenderTarget, 16, 16);
DDI_CHECK_SIZE(DdiSetViewport, 28, 32);
DDI_CHECK_SIZE(DdiDrawBatch, 16, 16);
DDI_CHECK_SIZE(DdiSetTextures, 16, 16);
DDI_CHECK_SIZE(DdiDraw, 48, 56);
DDI_CHECK_SIZE(DdiSetShader, 16, 16);
DDI_CHECK_SIZE(DdiEnumAdapters, 28, 40);
DDI_CHECK_SIZE(DdiEnumModes, 32, 48);
DDI_CHECK_SIZE(DdiRelease, 16, 16);
DDI_CHECK_SIZE(DdiSetLight, 60, 64);
DDI_CHECK_SIZE(DdiPerfGraph, 16, 24);
DDI_CHECK_SIZE(DdiValidateMaterial, 12, 16);
DDI_CHECK_SIZE(DdiPreloadTextures, 12, 12);
DDI_CHECK_SIZE(DdiUpdateTex, 28, 32);
#undef DDI_CHECK_SIZE

// Offsets of the address fields: documented 32-bit offsets, 8-aligned on 64-bit.
#define DDI_CHECK_OFFSET(type, field, off32, off64)                                       \
    static_assert(offsetof(type, field) == (sizeof(void*) == 8 ? (off64) : (off32)),      \
                  #type "." #field)
DDI_CHECK_OFFSET(DdiCreateDevice, callbacks, 12, 16);
DDI_CHECK_OFFSET(DdiGetDescription, compatible, 8, 8);
DDI_CHECK_OFFSET(DdiGetDescription, capacity, 12, 16);
DDI_CHECK_OFFSET(DdiGetDescription, text, 16, 24);
DDI_CHECK_OFFSET(DdiGetWindow, window, 8, 8);
DDI_CHECK_OFFSET(DdiReadBack, copy, 8, 8);
DDI_CHECK_OFFSET(DdiReadBack, format, 12, 16);
DDI_CHECK_OFFSET(DdiReadBack, bits, 24, 32);
DDI_CHECK_OFFSET(DdiEnumAdapters, description, 16, 16);
DDI_CHECK_OFFSET(DdiEnumAdapters, caps, 20, 24);
DDI_CHECK_OFFSET(DdiEnumAdapters, videoMemory, 24, 32);
DDI_CHECK_OFFSET(DdiEnumModes, width, 16, 16);
DDI_CHECK_OFFSET(DdiEnumModes, height, 20, 24);
DDI_CHECK_OFFSET(DdiEnumModes, bits, 24, 32);
DDI_CHECK_OFFSET(DdiEnumModes, refresh, 28, 40);
DDI_CHECK_OFFSET(DdiPerfGraph, samples, 12, 16);
DDI_CHECK_OFFSET(DdiDraw, modelId, 8, 8);
DDI_CHECK_OFFSET(DdiDraw, lightMask, 36, 36);
DDI_CHECK_OFFSET(DdiDraw, constants, 40, 40);
DDI_CHECK_OFFSET(DdiDraw, constantCount, 44, 48);
DDI_CHECK_OFFSET(DdiDrawBatch, length, 12, 12);
DDI_CHECK_OFFSET(DdiSetLight, farDist, 56, 56);
DDI_CHECK_OFFSET(DdiUpdateTex, bottom, 24, 24);
#undef DDI_CHECK_OFFSET

// ---------------------------------------------------------------------------------
// Core operations a back end calls, handed over by DDI_CREATE_DEVICE. Every one takes
// DDI ids and runs on the thread that calls the back end's entry.

struct DdiStageDef;
struct GrMatrix;

struct GrDdiCallbacks {
    // 0: count and texture ids of a material texture list
    void (*DdiTextureListGet)(uint32_t listId, uint32_t* count, const uint32_t** textureIds);
    // 1: debug trace line (writes nothing in this program)
    void (*DebugTrace)(const char* format, ...);
    // 2: the device's shader constants, count entries of four floats by constant id
    void (*DdiDeviceGetConstants)(uint32_t deviceId, uint32_t* count, const float** values);
    // 3: a metric of the current mode; false when absent (value untouched)
    bool (*DdiDeviceGetMetric)(uint32_t deviceId, uint32_t metric, uint32_t* value);
    // 4: the current mode; false while none is set
    bool (*DdiDeviceGetMode)(uint32_t deviceId, uint32_t* mode);
    // 5: the word handed to the device window with each mode
    uint32_t (*DdiDeviceGetWindowParam)(uint32_t deviceId);
    // 6: the device title ("Untitled" when none)
    const char* (*DdiDeviceGetTitle)(uint32_t deviceId);
    // 7: stores a metric for a mode, optionally marking its settings bits dirty
    void (*DdiDeviceSetMetric)(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                               bool markDirty);
    // 8: sets the current mode, optionally marking every setting dirty
    uint32_t (*DdiDeviceSetMode)(uint32_t deviceId, uint32_t mode, bool markAllDirty);
    // 9: counts a reset; the next DDI_END_FRAME skips its present
    void (*DdiDeviceNotifyReset)(uint32_t deviceId);
    // 10..13: dynasets
    uint32_t (*DdiDynasetGetFvf)(uint32_t dynasetId);
    uint32_t (*DdiDynasetGetIndexCount)(uint32_t dynasetId);
    uint32_t (*DdiDynasetGetVertexCount)(uint32_t dynasetId);
    // writes a dynaset's vertices (in its own fvf) and 16-bit indices for a frustum;
    // transformed = 1 when the positions need no per-group transform
    void (*DdiDynasetOutput)(uint32_t vertexCount, void* vertices, uint32_t fvf,
                             uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                             uint32_t frustumId, const GrMatrix* transforms, int* transformed,
                             uint32_t renderFlags);
    // 14: one depth per vertex, out[i] = rows[group] . (x, y, z, 1)
    void (*DdiFvfTransform)(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                            const float (*rows)[4], uint32_t rowCount);
    // 15: converts vertices to another vertex format (groups through the palette)
    void (*DdiFvfConvert)(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                          uint32_t count, const GrMatrix* palette, uint32_t paletteCount);
    // 16, 17: geosets
    void (*DdiGeosetGetIndices)(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                                uint32_t* vertexCount);
    void (*DdiGeosetGetVertices)(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                                 uint32_t* fvf);
    // 18: the back end holds an object for (kind, id) on the device
    void (*DdiIdSetBit)(uint32_t deviceId, uint32_t kind, uint32_t id);
    // 19: the caller-defined word of a model
    uint32_t (*DdiModelGetUserData)(uint32_t modelId);
    // 20: adds to one of the back-end performance counters
    void (*GrPerfAddCounter)(uint32_t counter, uint32_t amount);
    // 21, 22: performance graphs
    void (*DdiPerfGraphGetData)(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                                const char16_t* const** seriesNames, const uint32_t** seriesColors,
                                const float** range /* min, max */, uint32_t* toggleCount,
                                const char16_t* const** toggleNames, uint32_t* toggles);
    void (*DdiPerfGraphSetToggles)(uint32_t graphId, uint32_t toggles);
    // 23: up to stageCount[pass] stage definitions of one pass; lowers it to those filled
    bool (*DdiMaterialGetPass)(uint32_t shaderId, uint32_t pass, uint32_t stageCount[],
                               DdiStageDef* stages, uint32_t* materialFlags, bool* last);
    // 24, 25: material shader constants
    uint32_t (*GrMatConstRegister)(const char* name, uint32_t registers);
    const char* (*GrMatConstGetName)(uint32_t id);
    // 26: a binary material's shader chunk with a four-character tag, null when absent
    const void* (*DdiMaterialGetShaderData)(uint32_t shaderId, uint32_t tag, uint32_t* materialFlags,
                                            uint32_t* layerMapCount, const uint32_t** layerMap,
                                            uint32_t* bytes);
    // 27, 28: code and constant names of the two kinds of material program
    void (*DdiProgramGetData)(uint32_t programId, uint32_t* codeBytes, const void** code,
                              uint32_t* constantCount, const char* const** constantNames);
    void (*DdiProgramGetData2)(uint32_t programId, uint32_t* codeBytes, const void** code,
                               uint32_t* constantCount, const char* const** constantNames);
    // 29: whether a material's shader data is binary
    bool (*DdiMaterialIsBinary)(uint32_t shaderId);
    // 30..37: textures
    void (*DdiTextureDiscardBits)(uint32_t textureId);
    bool (*DdiTextureBlt)(uint32_t textureId, uint32_t level, void* dest, uint32_t pitch,
                          uint32_t destFormat);
    bool (*DdiTextureBltRect)(uint32_t textureId, const uint32_t rect[4], void* const dest[],
                              const uint32_t pitch[], uint32_t destFormat);
    bool (*DdiTextureCubeBlt)(uint32_t textureId, uint32_t face, uint32_t level, void* dest,
                              uint32_t pitch, uint32_t destFormat);
    bool (*DdiTextureGetInfo)(uint32_t textureId, uint32_t* width, uint32_t* height,
                              uint32_t* levels, uint32_t* flags);
    bool (*DdiTextureGetFormat)(uint32_t textureId, uint32_t quality, uint32_t* format,
                                uint32_t* bitsPerPixel);
    uint32_t (*DdiTextureGetType)(uint32_t textureId);
    bool (*DdiTextureIsValid)(uint32_t textureId);
    // 38, 39: frustums (4x4 row-vector matrices)
    void (*DdiFrustumGetView)(uint32_t frustumId, float view[16], float projection[16],
                              float eye[3]);
    // per transform of a submodel, the W row of projection x view x transform (count
    // returned; rows in a scratch array until the next call)
    uint32_t (*DdiFrustumGetSubmodelMatrices)(uint32_t frustumId, uint32_t modelId,
                                              uint32_t submodel, const float (**rows)[4]);
    // 40..43: models
    // the submodel's first transform in the model's own storage
    void (*DdiModelGetMatrix)(uint32_t modelId, uint32_t submodel, const GrMatrix** matrix);
    void (*DdiModelGetMatrices4x4)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                   const float (**matrices)[16]);
    // 2x2 blocks of the model's auxiliary transforms by index (texture perturbation);
    // entries of index -1 keep the previous call's values
    void (*DdiModelGetTransformIndices)(uint32_t modelId, uint32_t count, const uint32_t indices[],
                                        const float (**blocks)[4]);
    void (*DdiModelGetTextureMatrices)(uint32_t modelId, uint32_t count, const uint32_t indices[],
                                       const uint32_t threeD[], const float (**matrices)[16]);
};
constexpr uint32_t DDI_CALLBACKS = 44;
static_assert(sizeof(GrDdiCallbacks) == DDI_CALLBACKS * sizeof(void*));
static_assert(offsetof(GrDdiCallbacks, DdiIdSetBit) == 18 * sizeof(void*));
static_assert(offsetof(GrDdiCallbacks, DdiModelGetUserData) == 19 * sizeof(void*));
static_assert(offsetof(GrDdiCallbacks, GrMatConstRegister) == 24 * sizeof(void*));
static_assert(offsetof(GrDdiCallbacks, DdiModelGetTextureMatrices) == 43 * sizeof(void*));

// ---------------------------------------------------------------------------------
// Back-end entries: (device index, byte count, buffer) -> last packet's result.

using DdiExecuteFn = uint32_t (*)(uint32_t deviceIndex, uint32_t bytes, void* buffer);

constexpr uint32_t DDI_INTERFACE_CHOOSE = 0;
constexpr uint32_t DDI_INTERFACE_DX9 = 1;
constexpr uint32_t DDI_INTERFACE_GLES = 2;
constexpr uint32_t DDI_INTERFACE_NULL = 3;

// Answers 7 without reading the buffer.
uint32_t NullDdiExecute(uint32_t deviceIndex, uint32_t bytes, void* buffer);

// One texture stage of a pass as a fixed-function back end compiles it; the last
// definition of a pass carries the pass-wide data (colorOp is the blend mode).
struct DdiStageDef {
    uint32_t flags;   // argument sources of the combine operations
    uint32_t colorOp; // a texture op below GR_TEXOPS
    uint32_t alphaOp; // 16 keeps the current alpha
    uint32_t texFlags;
    int32_t textureId;    // -1 for none
    int32_t texArray;     // texture-coordinate set, or -1..-3 for generated ones
    int32_t texTransform; // -1 for none
    int32_t trailing[2];  // -1 in the final definition
};
static_assert(sizeof(DdiStageDef) == 36);
