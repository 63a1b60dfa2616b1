/*
 * Stands in for the engine side of a graphics back end, so tests can drive one without real
 * models, textures or materials. Callbacks answer from constant file-level data and append their
 * slot numbers to one shared list. Beside that table sit the log sink, the per-test property
 * context, and the devices whose packet queues are read before a submit. These parts keep their
 * results in file-level variables that outlive a single test, so a test has to clear what it is
 * about to check. Devices need the context that GrTest makes current, and must be gone before it
 * is torn down.
 */
#include "GrTestFixture.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatrix.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <map>

namespace {

// Grows across tests, because nothing here empties it. GrTestCallbackSlots hands out a mutable
// reference, through which a test can clear it before the calls it wants to check.
std::vector<uint32_t> s_grTestSlots;
std::vector<std::string> s_grTestLog;

void GrTestCall(uint32_t slot) {
    s_grTestSlots.push_back(slot);
}

// Callbacks return pointers into these arrays instead of copying, so the data needs static storage
// to stay valid after a callback returns.
const uint32_t s_grTestTextureIds[1] = {GR_TEST_ID};
const float s_grTestConstants[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
const float s_grTestTriangle[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const uint16_t s_grTestIndices[3] = {0, 1, 2};
const char16_t* const s_grTestSeries[1] = {u"Time"};
const uint32_t s_grTestColors[1] = {0xFF4040FF};
const float s_grTestRange[2] = {0, 100};
const char* const s_grTestConstNames[1] = {"BloomAmount"};
const uint8_t s_grTestCode[4] = {1, 2, 3, 4};
const uint32_t s_grTestLayerMap[1] = {0};
// Written by slot 22 and read back by slot 21. The value carries over from one test to the next in
// the same process.
uint32_t s_grTestToggles = 0xFFFFFFFF;

// Fills a row-major 4x4 identity.
const float s_grTestDepthRow[1][4] = {{0, 0, 0, 1}};
const float s_grTestIdentity4x4[1][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
const float s_grTestBlock[1][4] = {{1, 0, 0, 1}};

// In a 4x4 stored as 16 floats the diagonal lies at 0, 5, 10 and 15, exactly the indices divisible
// by 5. Index 6, for example, leaves remainder 1 and becomes 0.
void GrTestIdentity(float* m) {
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5) ? 0.0f : 1.0f;
}

void GrTestDebugTrace(const char*, ...) {
    GrTestCall(1);
}

// Initialised by position: an entry's place must match the member order of GrDdiCallbacks, and the
// number it passes to GrTestCall must match both that place and the index in
// GR_TEST_CALLBACK_NAMES. Inserting or moving an entry means renumbering all that follow. Apart
// from slot 37, entries that take an object id do not check it.
const GrDdiCallbacks s_grTestCallbacks = {
    [](uint32_t, uint32_t* count, const uint32_t** ids) {
        GrTestCall(0);
        *count = 1;
        *ids = s_grTestTextureIds;
    },
    GrTestDebugTrace,
    [](uint32_t, uint32_t* count, const float** values) {
        GrTestCall(2);
        *count = 2;
        *values = &s_grTestConstants[0][0];
    },
    [](uint32_t, uint32_t metric, uint32_t* value) {
        GrTestCall(3);
        // Other metrics report failure and leave *value untouched.
        if (metric != GR_METRIC_SHADER_QUALITY)
            return false;
        *value = 3;
        return true;
    },
    [](uint32_t, uint32_t* mode) {
        GrTestCall(4);
        *mode = GR_MODE_WINDOWED;
        return true;
    },
    [](uint32_t) -> uint32_t {
        GrTestCall(5);
        return 0;
    },
    [](uint32_t) -> const char* {
        GrTestCall(6);
        return "Untitled";
    },
    [](uint32_t, uint32_t, uint32_t, uint32_t, bool) { GrTestCall(7); },
    [](uint32_t, uint32_t mode, bool) -> uint32_t {
        GrTestCall(8);
        return mode;
    },
    [](uint32_t) { GrTestCall(9); },
    [](uint32_t) -> uint32_t {
        GrTestCall(10);
        return 0x5;
    },
    [](uint32_t) -> uint32_t {
        GrTestCall(11);
        return 6;
    },
    [](uint32_t) -> uint32_t {
        GrTestCall(12);
        return 4;
    },
    [](uint32_t, void*, uint32_t, uint32_t, uint16_t*, uint32_t, uint32_t, const GrMatrix*,
       int* transformed, uint32_t) {
        // Neither the vertex nor the index buffer is written; a caller sees whatever it held
        // before the call.
        GrTestCall(13);
        *transformed = 0;
    },
    [](float*, const void*, uint32_t, uint32_t, const float(*)[4], uint32_t) { GrTestCall(14); },
    [](void*, uint32_t, const void*, uint32_t, uint32_t, const GrMatrix*, uint32_t) {
        GrTestCall(15);
    },
    [](uint32_t, uint32_t* indexCount, const uint16_t** indices, uint32_t* vertexCount) {
        GrTestCall(16);
        *indexCount = 3;
        *indices = s_grTestIndices;
        *vertexCount = 3;
    },
    [](uint32_t, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
        GrTestCall(17);
        *vertexCount = 3;
        *vertices = s_grTestTriangle;
        *fvf = 0x1;
    },
    [](uint32_t, uint32_t, uint32_t) { GrTestCall(18); },
    [](uint32_t) -> uint32_t {
        GrTestCall(19);
        return GR_TEST_MODEL_USER_DATA;
    },
    [](uint32_t, uint32_t) { GrTestCall(20); },
    [](uint32_t, const char16_t** title, uint32_t* seriesCount, const char16_t* const** names,
       const uint32_t** colors, const float** range, uint32_t* toggleCount,
       const char16_t* const** toggleNames, uint32_t* toggles) {
        GrTestCall(21);
        *title = u"Frame Time (ms)";
        *seriesCount = 1;
        *names = s_grTestSeries;
        *colors = s_grTestColors;
        *range = s_grTestRange;
        *toggleCount = 0;
        *toggleNames = nullptr;
        *toggles = s_grTestToggles;
    },
    [](uint32_t, uint32_t toggles) {
        GrTestCall(22);
        // Kept so that the next slot 21 call reports what was set here.
        s_grTestToggles = toggles;
    },
    [](uint32_t, uint32_t pass, uint32_t stageCount[], DdiStageDef* stages, uint32_t* flags,
       bool* last) {
        GrTestCall(23);
        // The pass test comes first, so stageCount is read at index 0 alone. A zero there on entry
        // refuses the pass before anything is written to stages; a non-zero count is replaced by
        // 1.
        if (pass > 0 || !stageCount[pass])
            return false;
        stageCount[pass] = 1;
        stages[0] = DdiStageDef{0, 0, 16, 0, 0, 0, -1, {-1, -1}};
        *flags = 0x4;
        *last = true;
        return true;
    },
    [](const char* name, uint32_t registers) {
        GrTestCall(24);
        // Goes to the real constant registry, as does slot 25, so registrations made through the
        // table persist beyond it.
        return GrMatConstRegister(name, registers);
    },
    [](uint32_t id) {
        GrTestCall(25);
        return GrMatConstGetName(id);
    },
    [](uint32_t, uint32_t, uint32_t* flags, uint32_t* layerCount, const uint32_t** layerMap,
       uint32_t* bytes) -> const void* {
        GrTestCall(26);
        *flags = 0;
        *layerCount = 1;
        *layerMap = s_grTestLayerMap;
        *bytes = 0;
        return nullptr;
    },
    [](uint32_t, uint32_t* codeBytes, const void** code, uint32_t* count,
       const char* const** names) {
        GrTestCall(27);
        *codeBytes = 4;
        *code = s_grTestCode;
        *count = 1;
        *names = s_grTestConstNames;
    },
    [](uint32_t, uint32_t* codeBytes, const void** code, uint32_t* count,
       const char* const** names) {
        GrTestCall(28);
        *codeBytes = 4;
        *code = s_grTestCode;
        *count = 1;
        *names = s_grTestConstNames;
    },
    [](uint32_t) {
        GrTestCall(29);
        return false;
    },
    [](uint32_t) { GrTestCall(30); },
    [](uint32_t, uint32_t, void*, uint32_t, uint32_t) {
        GrTestCall(31);
        // The transfer entries, slots 31 to 33, report success without touching the destination
        // memory.
        return true;
    },
    [](uint32_t, const uint32_t*, void* const*, const uint32_t*, uint32_t) {
        GrTestCall(32);
        return true;
    },
    [](uint32_t, uint32_t, uint32_t, void*, uint32_t, uint32_t) {
        GrTestCall(33);
        return true;
    },
    [](uint32_t, uint32_t* width, uint32_t* height, uint32_t* levels, uint32_t* flags) {
        GrTestCall(34);
        *width = *height = 4;
        *levels = 2;
        *flags = 0;
        return true;
    },
    [](uint32_t, uint32_t quality, uint32_t* format, uint32_t* bits) {
        GrTestCall(35);
        // One format is on offer: quality 0 gets it, and quality 1 or above fails with the outputs
        // unset.
        if (quality > 0)
            return false;
        *format = 0; // ARGB 8888
        *bits = 32;
        return true;
    },
    [](uint32_t) -> uint32_t {
        GrTestCall(36);
        return DDI_TEXTURE_2D;
    },
    [](uint32_t id) {
        GrTestCall(37);
        return id == GR_TEST_ID;
    },
    [](uint32_t, float view[16], float projection[16], float eye[3]) {
        GrTestCall(38);
        GrTestIdentity(view);
        GrTestIdentity(projection);
        eye[0] = eye[1] = eye[2] = 0;
    },
    [](uint32_t, uint32_t, uint32_t, const float(**rows)[4]) -> uint32_t {
        GrTestCall(39);
        *rows = s_grTestDepthRow;
        return 1;
    },
    [](uint32_t, uint32_t, const GrMatrix** matrix) {
        GrTestCall(40);
        *matrix = &GR_MATRIX_IDENTITY;
    },
    [](uint32_t, uint32_t, uint32_t* count, const float(**matrices)[16]) {
        GrTestCall(41);
        *count = 1;
        *matrices = s_grTestIdentity4x4;
    },
    [](uint32_t, uint32_t, const uint32_t*, const float(**blocks)[4]) {
        GrTestCall(42);
        *blocks = s_grTestBlock;
    },
    [](uint32_t, uint32_t, const uint32_t*, const uint32_t*, const float(**matrices)[16]) {
        GrTestCall(43);
        *matrices = s_grTestIdentity4x4;
    },
};

// Severity is ignored, so messages of all levels are captured. Code units from 0x80 up turn into
// '?', which makes a surrogate pair two question marks.
void GrTestLogSink(uint32_t, const char16_t* text) {
    std::string line;
    for (; *text; ++text)
        line += char(*text < 0x80 ? *text : '?');
    s_grTestLog.push_back(line);
}

// Copies by device id, then by queue. Map nodes do not move on insertion, so a reference from
// GrTestQueue survives calls for other devices.
std::map<uint32_t, std::array<std::vector<uint8_t>, GR_QUEUES>> s_grTestQueues;
std::vector<std::pair<uint32_t, uint32_t>> s_grTestQueueOrder;
// Tells GrTestQueuesClear which devices to empty. Each CGrTestDevices overwrites the list on
// construction and empties it on destruction, so keep one alive at a time.
std::vector<uint32_t> s_grTestDeviceIds;

void GrTestAllocTrace(uint32_t deviceId, uint32_t queue) {
    s_grTestQueueOrder.push_back({deviceId, queue});
}

} // namespace

// Index n names the callback that logs n; index 13, DdiDynasetOutput, belongs to the entry calling
// GrTestCall(13).
const char* const GR_TEST_CALLBACK_NAMES[DDI_CALLBACKS] = {
    "DdiTextureListGet", "DebugTrace", "DdiDeviceGetConstants", "DdiDeviceGetMetric",
    "DdiDeviceGetMode", "DdiDeviceGetWindowParam", "DdiDeviceGetTitle", "DdiDeviceSetMetric",
    "DdiDeviceSetMode", "DdiDeviceNotifyReset", "DdiDynasetGetFvf", "DdiDynasetGetIndexCount",
    "DdiDynasetGetVertexCount", "DdiDynasetOutput", "DdiFvfTransform", "DdiFvfConvert",
    "DdiGeosetGetIndices", "DdiGeosetGetVertices", "DdiIdSetBit", "DdiModelGetUserData",
    "GrPerfAddCounter", "DdiPerfGraphGetData", "DdiPerfGraphSetToggles", "DdiMaterialGetPass",
    "GrMatConstRegister", "GrMatConstGetName", "DdiMaterialGetShaderData", "DdiProgramGetData",
    "DdiProgramGetData2", "DdiMaterialIsBinary", "DdiTextureDiscardBits", "DdiTextureBlt",
    "DdiTextureBltRect", "DdiTextureCubeBlt", "DdiTextureGetInfo", "DdiTextureGetFormat",
    "DdiTextureGetType", "DdiTextureIsValid", "DdiFrustumGetView",
    "DdiFrustumGetSubmodelMatrices", "DdiModelGetMatrix", "DdiModelGetMatrices4x4",
    "DdiModelGetTransformIndices", "DdiModelGetTextureMatrices",
};

const GrDdiCallbacks& GrTestCallbacks() {
    return s_grTestCallbacks;
}

std::vector<uint32_t>& GrTestCallbackSlots() {
    return s_grTestSlots;
}

// Clearing happens here and not in the destructor, so captured lines stay readable until the next
// capture starts. Captures share one list and one sink, so they must not be nested.
CGrLogCapture::CGrLogCapture() {
    s_grTestLog.clear();
    LogAddSink(GrTestLogSink);
}

CGrLogCapture::~CGrLogCapture() {
    LogRemoveSink(GrTestLogSink);
}

const std::vector<std::string>& CGrLogCapture::Messages() const {
    return s_grTestLog;
}

// The earlier context is saved before the new one replaces it, for TearDown to put back.
void GrTest::SetUp() {
    m_previous = PropContextGet();
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(m_context);
    // The event library's context slot turns on per-context clocks wherever it is linked;
    // a test that wants one turns it on and gives it a start time itself.
    TimeUseSystemClock();
    ASSERT_TRUE(PropIsInteractive());
}

// Switches back before destroying, so the current context is never a destroyed one. A derived
// fixture closes its handles first and calls this last, as GrStreakTest does.
void GrTest::TearDown() {
    PropContextSet(m_previous);
    PropContextDestroy(m_context);
}

CGrTestDevices::CGrTestDevices(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        HHandle handle = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        m_handles.push_back(handle);
        m_ids.push_back(IGrDeviceResolve(handle)->m_id);
    }
    // Sorting affects the ids alone. Handles keep creation order, so the same index in m_ids and
    // m_handles may mean different devices.
    std::sort(m_ids.begin(), m_ids.end());
    s_grTestDeviceIds = m_ids;
    s_grTestQueueOrder.clear();
    // Hooked up last, so packets reserved during device creation do not appear in the order list.
    IGrDeviceSetAllocTrace(GrTestAllocTrace);
}

// The trace is removed before the handles close, which keeps reservations made during closing out
// of the order. m_recorder is a member, so it outlives this body and is still there while devices
// close.
CGrTestDevices::~CGrTestDevices() {
    IGrDeviceSetAllocTrace(nullptr);
    s_grTestDeviceIds.clear();
    for (HHandle handle : m_handles)
        HandleClose(handle);
}

// Takes a snapshot: packets queued later do not show up until the next call, which overwrites the
// same vector. The id must belong to a live device.
std::vector<uint8_t>& GrTestQueue(uint32_t deviceId, uint32_t queue) {
    const TArray<uint8_t>& q = IGrDeviceFromId(deviceId)->m_queue[queue];
    std::vector<uint8_t>& copy = s_grTestQueues[deviceId][queue];
    copy.assign(q.Ptr(), q.Ptr() + q.Count());
    return copy;
}

void GrTestQueueClear(uint32_t deviceId, uint32_t queue) {
    // Empties the live queue; a snapshot taken earlier keeps its bytes.
    IGrDeviceFromId(deviceId)->m_queue[queue].Shrink(0);
}

void GrTestQueuesClear() {
    for (uint32_t id : s_grTestDeviceIds) {
        for (uint32_t queue = 0; queue < GR_QUEUES; ++queue)
            GrTestQueueClear(id, queue);
    }
    // Destroys the snapshots too, so references obtained from GrTestQueue are invalid afterwards.
    s_grTestQueues.clear();
    s_grTestQueueOrder.clear();
}

std::vector<std::pair<uint32_t, uint32_t>>& GrTestQueueOrder() {
    return s_grTestQueueOrder;
}

// Each data pointer points into bytes, so the buffer must outlive the result and stay unmodified.
// Packets of 16 and 24 bytes, for example, start at offsets 0 and 16.
std::vector<GrTestPacket> GrTestPackets(const std::vector<uint8_t>& bytes) {
    std::vector<GrTestPacket> packets;
    size_t offset = 0;
    while (bytes.size() - offset >= sizeof(GrDdiPacket)) {
        GrDdiPacket header;
        // Copied out because a byte buffer does not promise the alignment that GrDdiPacket needs
        // at this offset.
        memcpy(&header, bytes.data() + offset, sizeof(header));
        packets.push_back({header.type, header.size, bytes.data() + offset});
        // A size smaller than the header cannot lead to the next packet, and a size of 0 would
        // loop forever. The packet is already in the list by then, so a test can still see it.
        if (header.size < sizeof(GrDdiPacket))
            break;
        offset += header.size;
    }
    return packets;
}
