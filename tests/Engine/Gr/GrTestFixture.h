// Shared means of the graphics tests: a packet writer, a 44-slot callback table over
// a few fixture objects, and log capture.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrRender.h"
#include "GrDdiRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Builds a buffer of packets laid end to end. A returned pointer is valid until the
// next Add.
class CGrPacketWriter {
public:
    template <class P> P* Add(uint32_t type, uint32_t bytes = uint32_t(sizeof(P))) {
        uint32_t offset = m_size;
        m_size += bytes;
        m_bytes.resize((m_size + 7) / 8, 0);
        auto* packet = reinterpret_cast<GrDdiPacket*>(Data() + offset);
        packet->size = bytes;
        packet->type = type;
        return reinterpret_cast<P*>(packet);
    }
    GrDdiPacket* AddEmpty(uint32_t type) { return Add<GrDdiPacket>(type, DdiPacketSize(8)); }

    // A batch header; EndBatch writes its length over the sub-packets added since.
    void BeginBatch(uint32_t ambient) {
        m_batch = m_size;
        Add<DdiDrawBatch>(DDI_DRAW_BATCH)->ambient = ambient;
    }
    void EndBatch() {
        reinterpret_cast<DdiDrawBatch*>(Data() + m_batch)->length = m_size - m_batch;
    }

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(m_bytes.data()); }
    uint32_t Bytes() const { return m_size; }
    void Clear() {
        m_bytes.clear();
        m_size = 0;
    }

private:
    std::vector<uint64_t> m_bytes; // 8-aligned
    uint32_t m_size = 0;
    uint32_t m_batch = 0;
};

// Fixture objects the test callback table answers for: geoset 1 (one triangle,
// position only), texture 1 (4x4, two levels), shader 1 (one pass of one stage),
// texture list 1 = {1}, model 1 (user data 0x5EED), dynaset 1 (fvf 0x5, 4 vertices,
// 6 indices), frustum 1, perf graph 1, programs 1.
constexpr uint32_t GR_TEST_ID = 1;
constexpr uint32_t GR_TEST_MODEL_USER_DATA = 0x5EED;

// The table; every call is logged by slot number.
const GrDdiCallbacks& GrTestCallbacks();
std::vector<uint32_t>& GrTestCallbackSlots();
// The slot names in table order.
extern const char* const GR_TEST_CALLBACK_NAMES[DDI_CALLBACKS];

// Captures the log's messages (as ASCII) while it lives.
class CGrLogCapture {
public:
    CGrLogCapture();
    ~CGrLogCapture();
    CGrLogCapture(const CGrLogCapture&) = delete;
    CGrLogCapture& operator=(const CGrLogCapture&) = delete;
    const std::vector<std::string>& Messages() const;
};

// Graphics tests run as the game thread does: with an interactive per-thread context
// current (device creation asserts PropIsInteractive()).
class GrTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

// Devices on the recording back end, for tests that read what was queued on them
// before any submit; ids ascending. While one lives, every packet reservation is
// noted in GrTestQueueOrder.
class CGrTestDevices {
public:
    explicit CGrTestDevices(uint32_t count);
    ~CGrTestDevices();
    CGrTestDevices(const CGrTestDevices&) = delete;
    CGrTestDevices& operator=(const CGrTestDevices&) = delete;
    const std::vector<uint32_t>& Ids() const { return m_ids; }
    CGrDdiRecorder& Recorder() { return m_recorder; }

private:
    CGrDdiRecorder m_recorder;
    std::vector<HHandle> m_handles;
    std::vector<uint32_t> m_ids;
};

// A copy of what a device's queue holds now, kept until the next call for that queue.
std::vector<uint8_t>& GrTestQueue(uint32_t deviceId, uint32_t queue);
// Empties one queue of a device, or every queue of the test devices and the order.
void GrTestQueueClear(uint32_t deviceId, uint32_t queue);
void GrTestQueuesClear();
// (device id, queue) of every packet reserved, in order.
std::vector<std::pair<uint32_t, uint32_t>>& GrTestQueueOrder();

// The packets of a buffer as (type, size) pairs and their start offsets.
struct GrTestPacket {
    uint32_t type;
    uint32_t size;
    const uint8_t* data;
};
std::vector<GrTestPacket> GrTestPackets(const std::vector<uint8_t>& bytes);

// A dynaset with chosen groups, transform indices and bound and no vertices, for the
// users of geometry groups (models, the transform combiner).
class CGrTestDynGeometry final : public CIGrDynGeometry {
public:
    CGrTestDynGeometry(uint32_t groupCount, const uint32_t* groupTransformCounts,
                       uint32_t transformCount, const uint32_t* transformIndices,
                       const GrBound& bound)
        : CIGrDynGeometry(groupCount, groupTransformCounts, transformCount, transformIndices) {
        m_bound = bound;
    }
    uint32_t GetFvf() const override { return GR_FVF_POSITION; }
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix*, int*, uint32_t) override {}
    uint32_t GetVertexCount() const override { return 0; }
};
// Its handle under the geometry key: the one reference.
inline HGrDynaset GrTestDynGeometryCreate(uint32_t groupCount, const uint32_t* groupTransformCounts,
                                          uint32_t transformCount,
                                          const uint32_t* transformIndices, const GrBound& bound) {
    return HandleCreate(new CGrTestDynGeometry(groupCount, groupTransformCounts, transformCount,
                                               transformIndices, bound),
                        "HGrDynaset", GR_GEOMETRY_KEY);
}

// The light module as draw batches see it, while one lives: an ambient colour and
// scripted answers to GrLightCollect. Each answer gives the item's light slots, or
// fails (the batch's slots ran out); with none queued, a call asks the script, and
// without one answers defaultLights.
// The calls are noted with the bound's centre z.
struct GrTestLightAnswer {
    bool fits;
    uint32_t lights;
};
class CGrTestLights {
public:
    explicit CGrTestLights(uint32_t ambient = 0) : m_ambient(ambient) {
        const GrRenderLightProcs procs = {&CGrTestLights::IAmbient, &CGrTestLights::ICollect, this};
        IGrRenderSetLightProcs(&procs);
    }
    ~CGrTestLights() { IGrRenderSetLightProcs(nullptr); }
    CGrTestLights(const CGrTestLights&) = delete;
    CGrTestLights& operator=(const CGrTestLights&) = delete;

    uint32_t m_ambient;
    uint32_t defaultLights = 0x1;
    std::deque<GrTestLightAnswer> answers;
    std::function<GrTestLightAnswer(const GrBound& bound, uint32_t batchLights)> script;
    std::vector<float> calls; // bound centre z of each call

private:
    static uint32_t IAmbient(void* param) { return static_cast<CGrTestLights*>(param)->m_ambient; }
    static bool ICollect(void* param, uint32_t, CIGrLightZone*, CIGrLightZone*,
                         const GrBound& bound, uint32_t, uint32_t* itemLights,
                         uint32_t* batchLights) {
        auto self = static_cast<CGrTestLights*>(param);
        self->calls.push_back(bound.m_centre.z);
        GrTestLightAnswer answer = {true, self->defaultLights};
        if (!self->answers.empty()) {
            answer = self->answers.front();
            self->answers.pop_front();
        } else if (self->script) {
            answer = self->script(bound, *batchLights);
        }
        *itemLights |= answer.lights;
        *batchLights |= answer.lights;
        return answer.fits;
    }
};
