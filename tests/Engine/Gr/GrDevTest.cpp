/*
 * Tests the graphics device, its command queues, the choice of back end and the performance graphs
 * by watching the packets they send. A recorder stands in for the back end: it logs calls and
 * packets, returns prepared answers and can run a callback while a packet is being sent. A typical
 * test opens a device, queues packets or changes settings, then submits, flushes or ends a frame
 * and compares the log with the expected order. The current device and the chosen interface are
 * shared state that outlives a single call, so tests close their devices and reset the choice.
 * Misuse is checked with death tests, which run in a child process and leave the parent's state as
 * it was.
 */
#include "Engine/Gr/GrDev.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMatProgram.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrModel.h"
#include "GrDdiRecorder.h"
#include "GrTestFixture.h"

#include "Engine/Gr/GrTexture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
// A failed check in the engine ends the process with exit code 1; the tests pair this with a piece
// of the failed condition's text, so an exit for another reason does not pass.
const auto kDevExits = ::testing::ExitedWithCode(1);

// The three empty fixtures add nothing to the common set-up; they only sort the tests into
// separately named suites.
class GrDeviceTest : public GrTest {};
class GrDdiSendTest : public GrTest {};
class GrPerfGraphTest : public GrTest {};

// Copies the leading bytes out of the recorded packet instead of casting the pointer, so the byte
// buffer needs no particular alignment. T has to be a plain struct that memcpy may fill.
template <class T> T DevPayload(const GrDdiRecordedPacket& p) {
    T out;
    EXPECT_GE(p.bytes.size(), sizeof(T));
    std::memcpy(&out, p.bytes.data(), sizeof(T));
    return out;
}

// A device on the recording back end, closed at the end of the test.
struct DevHolder {
    // The creation packet is wiped from the log here, so a test that uses the holder counts only
    // its own traffic from index 0.
    explicit DevHolder(CGrDdiRecorder& rec, uint32_t interfaceId = DDI_INTERFACE_DX9)
        : handle(GrDeviceCreate(interfaceId, 0, nullptr)) {
        rec.Clear();
    }
    // Declare the holder after the recorder: locals are destroyed in reverse order, so the destroy
    // packet still reaches the recorder. A test that closes the handle itself must set it to null,
    // or it would be closed twice.
    ~DevHolder() {
        if (handle)
            HandleClose(handle);
    }
    CGrDevice* Dev() const { return IGrDeviceResolve(handle); }
    HGrDevice handle;
};

// Queues a 16-byte packet with only its type filled in. The allocator has already written the
// size, and the bytes after the 8-byte header are left alone, since these tests look only at type,
// order and length. A null device means the current one.
void* DevQueue(HGrDevice device, uint32_t queue, uint32_t type) {
    auto p = static_cast<GrDdiPacket*>(IGrDeviceAllocCommand(device, queue, 16));
    p->type = type;
    return p;
}

TEST_F(GrDeviceTest, CreationStateAndDestruction) {
    CGrDdiRecorder rec;
    // Counts are compared with this starting value rather than with fixed numbers.
    uint32_t before = IGrDeviceGetCount();
    HGrDevice h = GrDeviceCreate(DDI_INTERFACE_DX9, 2, nullptr);
    ASSERT_TRUE(h);
    CGrDevice* dev = IGrDeviceResolve(h);
    EXPECT_EQ(IGrDeviceGetCount(), before + 1);
    EXPECT_TRUE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetCurrentId(), dev->m_id);
    // A null handle asks the current device, which is the one just created because there was none
    // before it.
    EXPECT_EQ(GrDeviceGetInterface(nullptr), DDI_INTERFACE_DX9);
    EXPECT_EQ(dev->m_type, uint32_t(DDI_ID_DEVICE));

    ASSERT_EQ(rec.Calls().size(), 1u);
    EXPECT_EQ(rec.Calls()[0].interfaceId, DDI_INTERFACE_DX9);
    // The device's own id travels as the device index of the call; the adapter number 2 appears
    // only inside the packet.
    EXPECT_EQ(rec.Calls()[0].deviceIndex, dev->m_id);
    ASSERT_THAT(rec.Types(), ElementsAre(DDI_CREATE_DEVICE));
    auto create = DevPayload<DdiCreateDevice>(rec.Packets()[0]);
    EXPECT_EQ(create.hdr.size, sizeof(DdiCreateDevice));
    EXPECT_EQ(create.adapter, 2u);
    EXPECT_EQ(create.callbacks, IGrDdiGetCallbacks());

    // All bits are set except 0x80000, so the first validation sends nearly every settings group.
    EXPECT_EQ(dev->m_dirty, 0xFFF7FFFFu);
    // Valid modes lie below 3, so 3 means that no mode has been chosen yet.
    EXPECT_EQ(dev->m_mode, 3u);
    // Queues are numbered 0 to 2; the value 3 means that none is being sent.
    EXPECT_EQ(dev->m_queueFlushing, 3u);
    EXPECT_EQ(dev->m_hazeStack.Count(), 1u);
    // The 7 is a marker: a failed query must return false and leave the caller's variable
    // untouched.
    uint32_t mode = 7, value = 0;
    EXPECT_FALSE(DdiDeviceGetMode(dev->m_id, &mode));
    EXPECT_EQ(mode, 7u);
    EXPECT_STREQ(DdiDeviceGetTitle(dev->m_id), "Untitled");
    EXPECT_EQ(DdiDeviceGetWindowParam(dev->m_id), 0u);
    EXPECT_EQ(IGrDeviceGetQualityLevel(dev->m_id), 3u);
    // Shader quality is preset to 3 in each mode, while the back buffer width counts as absent
    // until someone sets it. Absence is reported through the return value, not as a zero metric.
    for (uint32_t m = 0; m < GR_MODES; ++m) {
        EXPECT_EQ(DdiDeviceSetMode(dev->m_id, m, false), m);
        EXPECT_TRUE(DdiDeviceGetMetric(dev->m_id, GR_METRIC_SHADER_QUALITY, &value));
        EXPECT_EQ(value, 3u);
        EXPECT_FALSE(DdiDeviceGetMetric(dev->m_id, GR_METRIC_BACK_BUFFER_CX, &value));
    }

    rec.Clear();
    // The id is saved first because the device object is gone once its handle is closed.
    uint32_t id = dev->m_id;
    HandleClose(h);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_DESTROY_DEVICE));
    EXPECT_EQ(rec.Calls()[0].deviceIndex, id);
    EXPECT_EQ(IGrDeviceGetCount(), before);
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetCurrentId(), DDI_INVALID_ID);
}

TEST_F(GrDeviceTest, RefusedCreationDestroysTheDevice) {
    CGrDdiRecorder rec;
    uint32_t before = IGrDeviceGetCount();
    rec.QueueCallAnswer(DDI_RESULT_NO_API);
    EXPECT_FALSE(GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr));
    // The destroy packet goes out even though the back end refused the creation, so a back end has
    // to accept a destroy for a device it never finished.
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_CREATE_DEVICE, DDI_DESTROY_DEVICE));
    EXPECT_EQ(IGrDeviceGetCount(), before);
    EXPECT_FALSE(GrDeviceExists());
    // With no recorder the null back end refuses every device, and Direct3D 9 is not here.
    CGrDdiRecorder forward;
    // Forwarding passes the calls on to the real back ends while still logging them, which makes
    // their results readable below.
    forward.SetForward(true);
    EXPECT_FALSE(GrDeviceCreate(DDI_INTERFACE_NULL, 0, nullptr));
    EXPECT_EQ(forward.Calls()[0].result, DDI_RESULT_UNSUPPORTED);
    EXPECT_FALSE(GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr));
    // Each refused creation makes two calls, a create and a destroy. Calls 0 and 1 belong to the
    // null interface, so the Direct3D 9 create is call 2.
    EXPECT_EQ(forward.Calls()[2].result, DDI_RESULT_NO_API);
    EXPECT_FALSE(GrDeviceExists());
}

TEST_F(GrDeviceTest, CurrentDeviceAndCopy) {
    CGrDdiRecorder rec;
    DevHolder first(rec);
    DevHolder second(rec);
    // Creating a second device does not displace the first as the current one; that takes an
    // explicit call.
    EXPECT_EQ(IGrDeviceGetCurrentId(), first.Dev()->m_id);
    GrDeviceSetCurrent(second.handle);
    EXPECT_EQ(IGrDeviceGetCurrentId(), second.Dev()->m_id);
    GrDeviceSetCurrent(first.handle);

    CGrDevice* dev = first.Dev();
    DdiDeviceSetMode(dev->m_id, GR_MODE_WINDOWED, false);
    DdiDeviceSetMetric(dev->m_id, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX, 640, false);
    // The title is written straight into the field as a heap copy, as the device owns it.
    dev->m_title = StrDup("Kv");
    // Passing an existing device as the last argument makes the new one start with its mode,
    // metrics, presence mask and title.
    HGrDevice copy = GrDeviceCreate(DDI_INTERFACE_DX9, 0, first.handle);
    CGrDevice* c = IGrDeviceResolve(copy);
    EXPECT_EQ(c->m_mode, GR_MODE_WINDOWED);
    EXPECT_EQ(c->m_metric[0][GR_METRIC_BACK_BUFFER_CX], 640u);
    EXPECT_EQ(c->m_metricPresent[0], dev->m_metricPresent[0]);
    EXPECT_STREQ(DdiDeviceGetTitle(c->m_id), "Kv");
    // This compares addresses, not text: both devices need their own title string, or closing the
    // copy would pull it away from the original.
    EXPECT_NE(c->m_title, dev->m_title);
    HandleClose(copy);

    // Destroying the current device leaves none; a null device then fails "ptr".
    HandleClose(first.handle);
    first.handle = nullptr;
    // The second device is still open here, yet the answer is false: the function tells whether
    // there is a current device, and closing the current one does not promote another.
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EXIT(GrDeviceFlush(nullptr), kDevExits, HasSubstr("ptr"));
    // Null cannot be used to clear the current device; here it does not stand for the current one,
    // as it does in most other calls.
    EXPECT_EXIT(GrDeviceSetCurrent(nullptr), kDevExits, HasSubstr("device"));
}

TEST_F(GrDeviceTest, CreationNeedsTheInteractiveContext) {
    CGrDdiRecorder rec;
    // The replaced property context exists only in the death test's child process, so the tests
    // that follow keep the interactive one.
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(0));
            GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        },
        kDevExits, HasSubstr("PropIsInteractive()"));
}

TEST_F(GrDeviceTest, MetricsModesAndReset) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    CGrDevice* dev = d.Dev();
    uint32_t id = dev->m_id;
    uint32_t value;
    // Reading a metric goes through the current mode, so before a mode is set it ends the process
    // instead of returning false.
    EXPECT_EXIT(DdiDeviceGetMetric(id, 0, &value), kDevExits, HasSubstr("mode < GR_MODES"));
    EXPECT_EXIT(DdiDeviceSetMetric(id, 3, 0, 0, true), kDevExits, HasSubstr("mode < GR_MODES"));
    DdiDeviceSetMode(id, GR_MODE_WINDOWED, true);
    // Choosing the mode with the flag set has marked settings bits, so the mask is cleared to make
    // the next changes visible.
    dev->m_dirty = 0;
    // Only a change of the current mode with the flag marks its settings bits.
    DdiDeviceSetMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_WINDOW_STYLE, 1, true);
    DdiDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 1, false);
    EXPECT_EQ(dev->m_dirty, 0u);
    DdiDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 5, true);
    // The mask is 0x80000 + 0x2000 + 0x400. The first of these is the very bit that a mode change
    // leaves out.
    EXPECT_EQ(dev->m_dirty, 0x82400u);
    EXPECT_TRUE(DdiDeviceGetMetric(id, GR_METRIC_WINDOW_STYLE, &value));
    EXPECT_EQ(value, 5u);
    DdiDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 1, false);
    // The quality level follows the current mode's shader quality metric, even when it was set
    // without marking anything.
    EXPECT_EQ(IGrDeviceGetQualityLevel(id), 1u);
    // The same mode again marks nothing; another one marks all but 0x80000.
    dev->m_dirty = 0;
    EXPECT_EQ(DdiDeviceSetMode(id, GR_MODE_WINDOWED, true), GR_MODE_WINDOWED);
    EXPECT_EQ(dev->m_dirty, 0u);
    // Without the flag the mode still changes but no bits are marked, so the next call is again a
    // real change, from hidden to fullscreen.
    DdiDeviceSetMode(id, GR_MODE_HIDDEN, false);
    EXPECT_EQ(dev->m_dirty, 0u);
    DdiDeviceSetMode(id, GR_MODE_FULLSCREEN, true);
    EXPECT_EQ(dev->m_dirty, 0xFFF7FFFFu);

    // Reset: what is queued goes first; DDI_RESET is sent on its own, never queued.
    rec.Clear();
    DevQueue(d.handle, GR_QUEUE_DEVICE, DDI_CLEAR);
    rec.SetAnswer(DDI_RESET, DDI_RESULT_NO_DEVICE); // its result is not used
    GrDeviceReset(d.handle);
    ASSERT_EQ(rec.Calls().size(), 2u);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_CLEAR, DDI_RESET));
    // Eight bytes is a bare packet header, which shows that the reset did not share a call with
    // the queued clear.
    EXPECT_EQ(rec.Calls()[1].bytes.size(), 8u);
    EXPECT_EQ(GrDeviceGetResetCount(d.handle), 1u);
    // A reset reported by the back end raises the same counter as one requested through the
    // engine, so the count goes from 1 to 2.
    DdiDeviceNotifyReset(id);
    EXPECT_EQ(GrDeviceGetResetCount(nullptr), 2u);

    const float* values = nullptr;
    // The 9 shows that the callback really writes a zero count when there are no constants.
    uint32_t count = 9;
    DdiDeviceGetConstants(id, &count, &values);
    EXPECT_EQ(count, 0u);
}

TEST_F(GrDeviceTest, QueuesGrowBy64KAndKeepTheirMemory) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    CGrDevice* dev = d.Dev();
    // The allocator fills in the size and leaves the type at 0 for the caller to set.
    auto p = static_cast<GrDdiPacket*>(IGrDeviceAllocCommand(d.handle, 2, 24));
    EXPECT_EQ(p->size, 24u);
    EXPECT_EQ(p->type, 0u);
    EXPECT_EQ(dev->m_queue[2].Alloc(), 65536u);
    // The loop adds 4096 packets of 16 bytes, 65536 in all. With the first 24 bytes that makes
    // 65560, just over one 64K step, so the queue must grow to 131072.
    for (int i = 0; i < 65536 / 16; ++i)
        IGrDeviceAllocCommandById(dev->m_id, 2, 16);
    EXPECT_EQ(dev->m_queue[2].Alloc(), 131072u);
    EXPECT_EQ(dev->m_queue[2].Count(), 65536u + 24u);
    EXPECT_TRUE(IGrDeviceSubmit(d.handle));
    EXPECT_EQ(dev->m_queue[2].Count(), 0u);
    // Sending empties the queue but keeps its buffer, so a later frame of the same size needs no
    // new allocation.
    EXPECT_EQ(dev->m_queue[2].Alloc(), 131072u);
    EXPECT_EQ(rec.Calls().size(), 1u);
    // All 4097 packets went out in one call: a queue is sent whole, whatever its size.
    EXPECT_EQ(rec.Packets().size(), 65536u / 16 + 1);
    EXPECT_EXIT(IGrDeviceAllocCommand(d.handle, 3, 16), kDevExits, HasSubstr("type < GR_QUEUES"));
}

TEST_F(GrDeviceTest, SubmitSendsQueuesInOrder) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    uint32_t id = d.Dev()->m_id;
    // Empty queues are skipped without a call, and a submit with nothing to send counts as a
    // success.
    EXPECT_TRUE(IGrDeviceSubmit(d.handle));
    EXPECT_TRUE(rec.Calls().empty());

    // The queues are filled in the order 2, 1, 0, 2 so that the order of sending cannot be
    // mistaken for the order of queueing.
    DevQueue(d.handle, 2, DDI_CLEAR);
    DevQueue(d.handle, 1, DDI_PERF_HUD);
    DevQueue(d.handle, 0, DDI_RELEASE);
    DevQueue(d.handle, 2, DDI_SET_CURSOR);
    // Answers are used up one per call: queue 0 gets the 7, queues 1 and 2 get 0. The early
    // failure does not stop the later queues from being sent.
    rec.QueueCallAnswer(7);
    rec.QueueCallAnswer(0);
    rec.QueueCallAnswer(0);
    EXPECT_TRUE(IGrDeviceSubmit(d.handle)); // the last queue sent decides
    ASSERT_EQ(rec.Calls().size(), 3u);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_RELEASE, DDI_PERF_HUD, DDI_CLEAR, DDI_SET_CURSOR));
    for (const GrDdiRecordedCall& c : rec.Calls())
        EXPECT_EQ(c.deviceIndex, id);
    // Both packets of queue 2, 16 bytes each, share the third call in the order they were queued.
    EXPECT_EQ(rec.Calls()[2].bytes.size(), 32u);

    rec.Clear();
    DevQueue(d.handle, 0, DDI_RELEASE);
    DevQueue(d.handle, 1, DDI_PERF_HUD);
    rec.QueueCallAnswer(0);
    // Now queue 1 is the last one with content and it answers 7, so the submit fails. Queue 2 is
    // empty and does not turn the result back into a success.
    rec.QueueCallAnswer(7);
    EXPECT_FALSE(IGrDeviceSubmit(d.handle));
    EXPECT_EQ(rec.Calls().size(), 2u);
}

TEST_F(GrDeviceTest, PacketsQueuedDuringASendAreRedirected) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    uint32_t id = d.Dev()->m_id;
    // The callback runs while a queue is being handed over. A packet meant for that same queue
    // goes to the next one, wrapping from 2 to 0, so the buffer being read is not changed.
    rec.onPacket = [&](const GrDdiRecordedPacket& p, void*) {
        if (p.type == DDI_RELEASE) // queue 0 being sent: lands in queue 1, same submit
            DevQueue(nullptr, 0, DDI_UPDATE_TEX);
        if (p.type == DDI_CLEAR) // queue 2 being sent: lands in queue 0, next submit
            static_cast<GrDdiPacket*>(IGrDeviceAllocCommandById(id, 2, 16))->type = DDI_SET_CURSOR;
    };
    DevQueue(d.handle, 0, DDI_RELEASE);
    DevQueue(d.handle, 2, DDI_CLEAR);
    IGrDeviceSubmit(d.handle);
    ASSERT_EQ(rec.Calls().size(), 3u);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_RELEASE, DDI_UPDATE_TEX, DDI_CLEAR));
    // Queue 0 had already been passed in this submit, so the 16 bytes wait there for the next one.
    EXPECT_EQ(d.Dev()->m_queue[0].Count(), 16u);
    rec.Clear();
    IGrDeviceSubmit(d.handle);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_SET_CURSOR));
    EXPECT_EQ(rec.Calls().size(), 1u);

    // A submit from inside a submit is a fault.
    rec.onPacket = [&](const GrDdiRecordedPacket&, void*) { IGrDeviceSubmit(nullptr); };
    DevQueue(d.handle, 2, DDI_CLEAR);
    EXPECT_EXIT(IGrDeviceSubmit(d.handle), kDevExits, HasSubstr("m_queueFlushing == GR_QUEUES"));
    // The exit happened in the child only, so the clear is still queued here. The callback must go
    // before the next submit, which would otherwise nest and end the test process itself.
    rec.onPacket = nullptr;
    IGrDeviceSubmit(d.handle);
}

TEST_F(GrDeviceTest, ValidationOnOpeningAFrame) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    CGrDevice* dev = d.Dev();
    // A refused validation keeps the mask for the next opening.
    rec.SetAnswer(DDI_APPLY_SETTINGS, DDI_RESULT_SETTINGS_FAILED);
    // The flush returns true although the settings were refused; the refusal shows only in the
    // mask that stays set.
    EXPECT_TRUE(GrDeviceFlush(d.handle)); // the closing submit sends nothing
    EXPECT_EQ(dev->m_dirty, 0xFFF7FFFFu);
    EXPECT_TRUE(dev->InFrame());
    rec.SetAnswer(DDI_APPLY_SETTINGS, 0);
    DevQueue(d.handle, 2, DDI_CLEAR);
    rec.Clear();
    EXPECT_TRUE(GrDeviceFlush(d.handle));
    ASSERT_EQ(rec.Calls().size(), 1u); // the clear queued before rides with the settings
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_CLEAR, DDI_APPLY_SETTINGS));
    EXPECT_EQ(DevPayload<DdiApplySettings>(rec.PacketsOf(DDI_APPLY_SETTINGS)[0]).mask, 0xFFF7FFFFu);
    // Accepted settings clear the whole mask, so the next flush sends only what has been marked
    // since.
    EXPECT_EQ(dev->m_dirty, 0u);
    rec.Clear();
    dev->m_dirty = 0x40;
    GrDeviceFlush(d.handle);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_APPLY_SETTINGS));
    EXPECT_EQ(DevPayload<DdiApplySettings>(rec.Packets()[0]).mask, 0x40u);
    rec.Clear();
    GrDeviceFlush(d.handle); // nothing dirty, nothing queued: no call
    EXPECT_TRUE(rec.Calls().empty());
}

// The trace function receives nothing but a name, so the names gather in this shared list, which
// must be cleared before use.
std::vector<std::string> s_devHooks;
void DevHookTrace(const char* hook) {
    s_devHooks.push_back(hook);
}

TEST_F(GrDeviceTest, EndFrameSendsTheResetFlagOnceAndRunsTheHooks) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    // With no dirty settings, no settings packet mixes with the ones checked below.
    d.Dev()->m_dirty = 0;
    DdiDeviceNotifyReset(d.Dev()->m_id);
    IGrDeviceSetHookTrace(DevHookTrace);
    s_devHooks.clear();
    // Ending a frame folds the current period into the running one. The sum of both beforehand,
    // plus this frame, is therefore what the running counter must show afterwards.
    uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_CURRENT) +
                      GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_RUNNING);
    GrDeviceEndFrame(d.handle);
    IGrDeviceSetHookTrace(nullptr);
    EXPECT_THAT(s_devHooks,
                ElementsAre("GrModelEndSubFrame", "GrLightEndSubFrame", "GrFontEndFrame",
                            "GrLightEndFrame", "GrPerfEndFrame", "GrTextureResetModificationCount",
                            "IGrMaterialPollFiles", "GrTextureEndFrame", "GrTextureCubeEndFrame",
                            "FntCacheEndFrame"));
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_RUNNING), frames + 1);
    EXPECT_FALSE(d.Dev()->InFrame());
    ASSERT_EQ(rec.Calls().size(), 1u);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_PERF_GRAPH, DDI_END_FRAME));
    // The reported reset makes this one frame skip its present; the next frame carries 0 again.
    EXPECT_EQ(DevPayload<DdiEndFrame>(rec.PacketsOf(DDI_END_FRAME)[0]).skipPresent, 1u);
    rec.Clear();
    GrDeviceEndFrame(d.handle);
    EXPECT_EQ(DevPayload<DdiEndFrame>(rec.PacketsOf(DDI_END_FRAME)[0]).skipPresent, 0u);
}

TEST_F(GrDeviceTest, FrameTimeSmoothing) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    CGrDevice* dev = d.Dev();
    uint32_t graphId = IGrPerfGraphGetId(dev->m_frameTimeGraph);
    std::vector<std::pair<float, float>> samples;
    // The first sample is the raw frame time in milliseconds and the second is the smoothed time,
    // taken from the packet as it is sent.
    rec.onPacket = [&](const GrDdiRecordedPacket& p, void* packet) {
        if (p.type == DDI_PERF_GRAPH) {
            auto graph = static_cast<DdiPerfGraph*>(packet);
            EXPECT_EQ(graph->graphId, graphId);
            samples.emplace_back(graph->samples[0], graph->samples[1]);
        }
    };
    // The smoothing state belongs to no single device, so frames ended by earlier tests would
    // otherwise carry over into these numbers.
    IGrDeviceResetFrameTime();
    // The first frame measures from time 0: the branch for 0.25 s or more.
    const uint64_t start = 130000000000000000ull;
    // Times count units of 100 ns, so dividing by 10000 gives milliseconds.
    IGrDeviceEndFrameAt(dev, start);
    ASSERT_EQ(samples.size(), 1u);
    float firstMs = float(int64_t(start)) / 10000.0f;
    EXPECT_EQ(samples[0].first, firstMs);
    // Dividing and multiplying by 1000 looks idle, but both steps round in float, and the
    // comparison is exact.
    EXPECT_EQ(samples[0].second, firstMs / 1000.0f * 1000.0f);

    // The same arithmetic in the same order, frame by frame.
    float s = 0, r = 0;
    // The steps are 16 ms, 17 ms, one unit below 250 ms, exactly 250 ms, 33 ms and 16 ms, which
    // covers both sides of the limit and the return to smoothing after a long frame.
    const uint64_t steps[] = {160000, 170000, 2499999, 2500000, 330000, 160000};
    uint64_t now = start;
    for (uint64_t step : steps) {
        now += step;
        IGrDeviceEndFrameAt(dev, now);
        float rawMs = float(int64_t(step)) / 10000.0f;
        float sec = rawMs / 1000.0f;
        float t;
        // Here s is the moving average and r the real time not yet handed out. For 16 ms, s
        // becomes 0.002, t is 0.002 and r is 0.014, so the graph shows 2 ms. For the next 17 ms, s
        // is 0.003875, t is 0.005625 and r is 0.025375.
        if (sec < 0.25f) {
            s = s + (sec - s) * 0.125f;
            t = s + r * 0.125f;
            r = r + sec - t;
        } else {
            // A long frame pays out the whole remainder at once and leaves s alone. In both
            // branches the sum of t plus r equals the real time passed, apart from rounding, so
            // smoothing loses no time.
            t = sec + r;
            r = 0;
        }
        EXPECT_EQ(samples.back().first, rawMs) << step;
        EXPECT_EQ(samples.back().second, t * 1000.0f) << step;
    }
    EXPECT_EQ(samples.size(), 7u);
    // Just under 0.25 s is smoothed; exactly 0.25 s is taken as it is plus the remainder.
    EXPECT_NE(samples[3].second, samples[3].first);
    // The same bits on every build (taken from the host and the Windows run alike).
    const uint32_t smoothBits[] = {0x40000000, 0x40B40000, 0x42173FFC,
                                   0x43F3C7FD, 0x4209BDFC, 0x41FF9CFB};
    for (size_t i = 1; i < samples.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &samples[i].second, 4);
        EXPECT_EQ(bits, smoothBits[i - 1]) << i;
    }
}

TEST_F(GrDeviceTest, CallbackTableSlots) {
    // Back ends reach the engine through this table, which the create packet carries, so a
    // function in the wrong slot would be called with the wrong arguments. Comparing addresses
    // catches a swap.
    const GrDdiCallbacks* cb = IGrDdiGetCallbacks();
    EXPECT_EQ(cb->DdiDeviceGetConstants, &DdiDeviceGetConstants);
    EXPECT_EQ(cb->DdiDeviceGetMetric, &DdiDeviceGetMetric);
    EXPECT_EQ(cb->DdiDeviceGetMode, &DdiDeviceGetMode);
    EXPECT_EQ(cb->DdiDeviceGetWindowParam, &DdiDeviceGetWindowParam);
    EXPECT_EQ(cb->DdiDeviceGetTitle, &DdiDeviceGetTitle);
    EXPECT_EQ(cb->DdiDeviceSetMetric, &DdiDeviceSetMetric);
    EXPECT_EQ(cb->DdiDeviceSetMode, &DdiDeviceSetMode);
    EXPECT_EQ(cb->DdiDeviceNotifyReset, &DdiDeviceNotifyReset);
    EXPECT_EQ(cb->DdiIdSetBit, &DdiIdSetBit);
    EXPECT_EQ(cb->DdiModelGetUserData, &DdiModelGetUserData);
    EXPECT_EQ(cb->GrPerfAddCounter, &GrPerfAddCounter);
    EXPECT_EQ(cb->DdiPerfGraphGetData, &DdiPerfGraphGetData);
    EXPECT_EQ(cb->DdiPerfGraphSetToggles, &DdiPerfGraphSetToggles);
    EXPECT_EQ(cb->GrMatConstRegister, &GrMatConstRegister);
    EXPECT_EQ(cb->GrMatConstGetName, &GrMatConstGetName);
    EXPECT_TRUE(cb->DebugTrace);
    EXPECT_EQ(cb->DdiDynasetOutput, &DdiDynasetOutput);
    EXPECT_EQ(cb->DdiFvfConvert, &DdiFvfConvert);
    EXPECT_EQ(cb->DdiFrustumGetSubmodelMatrices, &DdiFrustumGetSubmodelMatrices);
    EXPECT_EQ(cb->DdiModelGetTextureMatrices, &DdiModelGetTextureMatrices);
    EXPECT_EQ(cb->DdiMaterialGetPass, &DdiMaterialGetPass);
    EXPECT_EQ(cb->DdiTextureListGet, &DdiTextureListGet);
    EXPECT_EQ(cb->DdiProgramGetData, &DdiProgramGetData);
    EXPECT_EQ(cb->DdiProgramGetData2, &DdiProgramGetData2);
    EXPECT_EQ(cb->DdiMaterialIsBinary, &DdiMaterialIsBinary);
    EXPECT_EQ(cb->DdiTextureDiscardBits, &DdiTextureDiscardBits);
    EXPECT_EQ(cb->DdiTextureBlt, &DdiTextureBlt);
    EXPECT_EQ(cb->DdiTextureBltRect, &DdiTextureBltRect);
    EXPECT_EQ(cb->DdiTextureGetInfo, &DdiTextureGetInfo);
    EXPECT_EQ(cb->DdiTextureGetFormat, &DdiTextureGetFormat);
    EXPECT_EQ(cb->DdiTextureGetType, &DdiTextureGetType);
    EXPECT_EQ(cb->DdiTextureIsValid, &DdiTextureIsValid);
    EXPECT_EQ(cb->DdiTextureCubeBlt, &DdiTextureCubeBlt);
    EXPECT_EQ(cb->DdiMaterialGetShaderData, &DdiMaterialGetShaderData);
    EXPECT_EQ(cb->DdiGeosetGetIndices, &DdiGeosetGetIndices);
    EXPECT_EQ(cb->DdiGeosetGetVertices, &DdiGeosetGetVertices);
    // The slots of modules not built yet stay empty.
    auto slots = reinterpret_cast<void* const*>(cb);
    // The struct is walked as a plain array of pointers, which holds only while all its members
    // are function pointers. Filling another slot has to raise the expected total as well.
    uint32_t filled = 0;
    for (uint32_t i = 0; i < DDI_CALLBACKS; ++i)
        filled += slots[i] != nullptr;
    EXPECT_EQ(filled, 44u);
}

TEST_F(GrDdiSendTest, InterfaceChoice) {
    {
        // The null back end answers 7, so Direct3D 9 is asked next; reporting itself
        // unavailable still leaves it the choice.
        CGrDdiRecorder rec;
        // The choice is cached across calls and recorders, so it must be dropped before a new
        // search can be observed.
        IGrDdiResetChoice();
        rec.QueueCallAnswer(DDI_RESULT_UNSUPPORTED);
        // The first argument is the recorded copy and the second the live packet; only writing
        // through the latter reaches the code that asked.
        rec.onPacket = [](const GrDdiRecordedPacket& p, void* packet) {
            auto enumAdapters = static_cast<DdiEnumAdapters*>(packet);
            EXPECT_EQ(p.deviceIndex, 0u);
            EXPECT_EQ(enumAdapters->adapter, 0u);
            EXPECT_FALSE(enumAdapters->description);
            ASSERT_TRUE(enumAdapters->caps);
            if (p.interfaceId == DDI_INTERFACE_DX9)
                *enumAdapters->caps = DDI_NOT_AVAILABLE;
        };
        EXPECT_EQ(IGrDdiChooseInterface(), DDI_INTERFACE_DX9);
        ASSERT_EQ(rec.Calls().size(), 2u);
        EXPECT_EQ(rec.Calls()[0].interfaceId, DDI_INTERFACE_NULL);
        EXPECT_EQ(rec.Calls()[1].interfaceId, DDI_INTERFACE_DX9);
        EXPECT_THAT(rec.Types(), ElementsAre(DDI_ENUM_ADAPTERS, DDI_ENUM_ADAPTERS));
        EXPECT_EQ(IGrDdiChooseInterface(), DDI_INTERFACE_DX9); // cached: nothing sent
        EXPECT_EQ(rec.Calls().size(), 2u);
    }
    {
        // An interface that answers 0 without the bit is taken.
        CGrDdiRecorder rec;
        IGrDdiResetChoice();
        // A fresh recorder answers 0 and leaves the caps alone, so the search stops at the first
        // interface asked.
        EXPECT_EQ(IGrDdiChooseInterface(), DDI_INTERFACE_NULL);
        // The null interface now succeeds but reports itself unavailable. A result of 0 alone is
        // not enough, and the search moves on.
        rec.onPacket = [](const GrDdiRecordedPacket& p, void* packet) {
            if (p.interfaceId == DDI_INTERFACE_NULL)
                *static_cast<DdiEnumAdapters*>(packet)->caps = DDI_NOT_AVAILABLE;
        };
        IGrDdiResetChoice();
        EXPECT_EQ(IGrDdiChooseInterface(), DDI_INTERFACE_DX9);
        // A device created with 0 takes the choice.
        HGrDevice h = GrDeviceCreate(0, 0, nullptr);
        EXPECT_EQ(GrDeviceGetInterface(h), DDI_INTERFACE_DX9);
        HandleClose(h);
    }
    // The real entries: the null back end answers 7 and Direct3D 9 is not loaded here.
    IGrDdiResetChoice();
    EXPECT_EQ(IGrDdiChooseInterface(), DDI_INTERFACE_DX9);
    GrDdiPacket reset = {8, DDI_RESET};
    EXPECT_EQ(IGrDdiSend(DDI_INTERFACE_NULL, 0, 0, nullptr), DDI_RESULT_UNSUPPORTED);
    EXPECT_EQ(IGrDdiSend(DDI_INTERFACE_GLES, 1, 8, &reset), DDI_RESULT_NO_API);
    EXPECT_EXIT(IGrDdiSend(4, 0, 8, &reset), kDevExits,
                HasSubstr("No valid case for switch variable 'interfaceId'"));
    EXPECT_EXIT(IGrDdiSend(0, 0, 8, &reset), kDevExits, HasSubstr("interfaceId"));
    // The cached choice is dropped again so that a later test does not inherit it.
    IGrDdiResetChoice();
}

TEST_F(GrPerfGraphTest, CreateReadUpdateAndRelease) {
    CGrDdiRecorder rec;
    DevHolder d(rec);
    const char16_t* series[] = {u"a", u"b", u"c"};
    const uint32_t colors[] = {1, 2, 3};
    const char16_t* toggles[] = {u"x", u"y"};
    const GrPerfRange range = {-1.0f, 2.0f};
    HGrPerfGraph g = GrPerfGraphCreate(u"Graph", 3, series, colors, &range, 2, toggles);
    uint32_t id = IGrPerfGraphGetId(g);
    const char16_t* title = nullptr;
    uint32_t seriesCount = 0, toggleCount = 0, toggleState = 0;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* outColors = nullptr;
    const float* outRange = nullptr;
    // The graph is read by id rather than by handle, as a back end would do it through the
    // callback table.
    DdiPerfGraphGetData(id, &title, &seriesCount, &names, &outColors, &outRange, &toggleCount,
                        &toggleNames, &toggleState);
    EXPECT_EQ(std::u16string(title), u"Graph");
    // Adding 0 turns the literal into a pointer, so this compares addresses and not text.
    EXPECT_NE(title, u"Graph" + 0);
    EXPECT_EQ(seriesCount, 3u);
    EXPECT_EQ(std::u16string(names[2]), u"c");
    EXPECT_EQ(outColors[1], 2u);
    EXPECT_EQ(outRange[0], -1.0f);
    EXPECT_EQ(outRange[1], 2.0f);
    EXPECT_EQ(toggleCount, 2u);
    EXPECT_EQ(std::u16string(toggleNames[1]), u"y");
    // Toggles start switched on, including the bits above the two that have names.
    EXPECT_EQ(toggleState, 0xFFFFFFFFu);
    // The value 5 sets bits 0 and 2. It is stored whole, without masking it to the two named
    // toggles.
    DdiPerfGraphSetToggles(id, 5);

    const float values[] = {1.5f, 2.5f, 3.5f};
    // One value is read per series; the packet waits in the current device's queue until the
    // submit.
    GrPerfGraphUpdate(g, values);
    IGrDeviceSubmit(nullptr);
    ASSERT_THAT(rec.Types(), ElementsAre(DDI_PERF_GRAPH));
    auto packet = DevPayload<DdiPerfGraph>(rec.Packets()[0]);
    EXPECT_EQ(packet.graphId, id);
    EXPECT_EQ(packet.samples[2], 3.5f);
    DdiPerfGraphGetData(id, &title, &seriesCount, &names, &outColors, &outRange, &toggleCount,
                        &toggleNames, &toggleState);
    EXPECT_EQ(toggleState, 5u);

    HandleClose(g);
    // The nonzero markers prove that a query with a released id writes zero counts, so a back end
    // holding an old id finds nothing to draw.
    seriesCount = toggleCount = 9;
    DdiPerfGraphGetData(id, &title, &seriesCount, &names, &outColors, &outRange, &toggleCount,
                        &toggleNames, &toggleState);
    EXPECT_EQ(seriesCount, 0u);
    EXPECT_EQ(toggleCount, 0u);

    // One name too many: toggles are kept as bits of a 32-bit state, so 32 is the limit.
    const char16_t* many[33] = {};
    for (auto& m : many)
        m = u"t";
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 1, series, colors, &range, 33, many), kDevExits,
                HasSubstr("toggleCount <= 32"));
    EXPECT_EXIT(GrPerfGraphCreate(nullptr, 1, series, colors, &range, 0, nullptr), kDevExits,
                HasSubstr("title"));
    // A graph needs at least one series, whereas having no toggles is allowed.
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 0, series, colors, &range, 0, nullptr), kDevExits,
                HasSubstr("seriesCount"));
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 1, nullptr, colors, &range, 0, nullptr), kDevExits,
                HasSubstr("seriesName"));
    EXPECT_EXIT(GrPerfGraphCreate(u"G", 1, series, nullptr, &range, 0, nullptr), kDevExits,
                HasSubstr("seriesColor"));
}

} // namespace
