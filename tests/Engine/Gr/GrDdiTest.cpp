/*
 * Tests the packet interface between the core and a back end: the layout of the callback table,
 * how Execute walks a buffer and passes packets to handlers, the life of the device contexts, and
 * the null back end. Most tests write packets with CGrPacketWriter, run them through the Execute
 * of a scripted back end, and compare the result with the commands it logged. Contexts, scripted
 * answers and logs stay in the back end object between Execute calls, so the steps of a test build
 * on one another and their order matters.
 */
#include "GrTestFixture.h"

#include "Base/Os/OsInput.h"
#include "Engine/Gr/GrDdiExec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto kDdiExits = ::testing::ExitedWithCode(1);

// The back end below sets only m_created. The context test expects m_deviceIndex to hold the index
// given to Execute, so that one is filled in by the base.
struct GrDdiTestContext {
    uint32_t m_deviceIndex;
    uint32_t m_created;
};

// A back end that logs what reaches it and answers by script.
class CGrDdiTestBackEnd : public TDdiBackEnd<CGrDdiTestBackEnd, GrDdiTestContext> {
public:
    // Any adapter but 0 fails, yet the context is marked and the command logged first. The last
    // create of the context test depends on this.
    uint32_t OnCreateDevice(GrDdiTestContext* context, const DdiCreateDevice& packet) {
        context->m_created = 1;
        m_log.push_back(DDI_CREATE_DEVICE);
        return packet.adapter ? DDI_RESULT_NO_DEVICE : DDI_RESULT_OK;
    }
    uint32_t OnDestroyDevice(GrDdiTestContext*) {
        m_log.push_back(DDI_DESTROY_DEVICE);
        return Answer(DDI_DESTROY_DEVICE);
    }
    // Neither this handler nor the next one writes to the log, so the logs compared below have no
    // entry for such packets.
    uint32_t OnDestroyWithoutDevice() { return DDI_RESULT_NO_DEVICE; }
    uint32_t OnUnusedCommand(GrDdiPacket*) { return DDI_RESULT_NOT_IMPLEMENTED; }
    // The batch is one entry in m_log, while its sub-packets go to m_batchLog. The two logs
    // together show who consumed what.
    uint32_t OnDrawBatch(GrDdiTestContext*, DdiDrawBatch* batch) {
        m_log.push_back(DDI_DRAW_BATCH);
        DdiBatchWalk(batch, [&](GrDdiPacket* packet) { m_batchLog.push_back(packet->type); });
        return Answer(DDI_DRAW_BATCH);
    }
    uint32_t OnCommand(GrDdiTestContext*, GrDdiPacket* packet) {
        m_log.push_back(packet->type);
        // Sampled inside the handler, so it is the precision Execute has set for the back end and
        // not the caller's.
        m_precision.push_back(OsFpuGetPrecision());
        return Answer(packet->type);
    }
    // A command without a scripted answer gives OK.
    uint32_t Answer(uint32_t type) {
        auto found = m_answers.find(type);
        return found == m_answers.end() ? DDI_RESULT_OK : found->second;
    }

    std::map<uint32_t, uint32_t> m_answers;
    std::vector<uint32_t> m_log;
    std::vector<uint32_t> m_batchLog;
    std::vector<uint32_t> m_precision;
};

DdiCreateDevice* GrDdiTestAddCreate(CGrPacketWriter& writer, uint32_t adapter = 0) {
    auto* create = writer.Add<DdiCreateDevice>(DDI_CREATE_DEVICE);
    create->adapter = adapter;
    // The back end takes its own copy of this table on create, which the context test compares
    // byte for byte.
    create->callbacks = &GrTestCallbacks();
    return create;
}

TEST(GrDdi, SettingsBitsAndCallbackSlotsByName) {
    // A metric can map to several bits (0x82400 is bits 10, 13 and 19), share one with another (6
    // and 7 both give 0x400) or have none (25 gives 0). The mode change mask is every bit except
    // 19.
    EXPECT_EQ(DdiMetricSettingsMask(GR_METRIC_WINDOW_STYLE), 0x82400u);
    EXPECT_EQ(DdiMetricSettingsMask(0), 0x1u);
    EXPECT_EQ(DdiMetricSettingsMask(6), 0x400u);
    EXPECT_EQ(DdiMetricSettingsMask(7), 0x400u);
    EXPECT_EQ(DdiMetricSettingsMask(15), 0x800u);
    EXPECT_EQ(DdiMetricSettingsMask(14), 0x20000u);
    EXPECT_EQ(DdiMetricSettingsMask(25), 0u);
    EXPECT_EQ(DdiMetricSettingsMask(GR_METRICS), 0u);
    EXPECT_EQ(DDI_SETTINGS_MODE_CHANGE, 0xFFF7FFFFu);

    // The table's members in slot order, by the names the back ends know them by.
#define GR_DDI_TEST_SLOT(name) {offsetof(GrDdiCallbacks, name) / sizeof(void*), #name}
    // A member's offset divided by the pointer size is its slot: with 8-byte pointers, offset 16
    // is slot 2. Adding, removing or moving a member shifts the slots and fails the comparison
    // with the place in this list.
    const std::pair<size_t, const char*> slots[] = {
        GR_DDI_TEST_SLOT(DdiTextureListGet), GR_DDI_TEST_SLOT(DebugTrace),
        GR_DDI_TEST_SLOT(DdiDeviceGetConstants), GR_DDI_TEST_SLOT(DdiDeviceGetMetric),
        GR_DDI_TEST_SLOT(DdiDeviceGetMode), GR_DDI_TEST_SLOT(DdiDeviceGetWindowParam),
        GR_DDI_TEST_SLOT(DdiDeviceGetTitle), GR_DDI_TEST_SLOT(DdiDeviceSetMetric),
        GR_DDI_TEST_SLOT(DdiDeviceSetMode), GR_DDI_TEST_SLOT(DdiDeviceNotifyReset),
        GR_DDI_TEST_SLOT(DdiDynasetGetFvf), GR_DDI_TEST_SLOT(DdiDynasetGetIndexCount),
        GR_DDI_TEST_SLOT(DdiDynasetGetVertexCount), GR_DDI_TEST_SLOT(DdiDynasetOutput),
        GR_DDI_TEST_SLOT(DdiFvfTransform), GR_DDI_TEST_SLOT(DdiFvfConvert),
        GR_DDI_TEST_SLOT(DdiGeosetGetIndices), GR_DDI_TEST_SLOT(DdiGeosetGetVertices),
        GR_DDI_TEST_SLOT(DdiIdSetBit), GR_DDI_TEST_SLOT(DdiModelGetUserData),
        GR_DDI_TEST_SLOT(GrPerfAddCounter), GR_DDI_TEST_SLOT(DdiPerfGraphGetData),
        GR_DDI_TEST_SLOT(DdiPerfGraphSetToggles), GR_DDI_TEST_SLOT(DdiMaterialGetPass),
        GR_DDI_TEST_SLOT(GrMatConstRegister), GR_DDI_TEST_SLOT(GrMatConstGetName),
        GR_DDI_TEST_SLOT(DdiMaterialGetShaderData), GR_DDI_TEST_SLOT(DdiProgramGetData),
        GR_DDI_TEST_SLOT(DdiProgramGetData2), GR_DDI_TEST_SLOT(DdiMaterialIsBinary),
        GR_DDI_TEST_SLOT(DdiTextureDiscardBits), GR_DDI_TEST_SLOT(DdiTextureBlt),
        GR_DDI_TEST_SLOT(DdiTextureBltRect), GR_DDI_TEST_SLOT(DdiTextureCubeBlt),
        GR_DDI_TEST_SLOT(DdiTextureGetInfo), GR_DDI_TEST_SLOT(DdiTextureGetFormat),
        GR_DDI_TEST_SLOT(DdiTextureGetType), GR_DDI_TEST_SLOT(DdiTextureIsValid),
        GR_DDI_TEST_SLOT(DdiFrustumGetView), GR_DDI_TEST_SLOT(DdiFrustumGetSubmodelMatrices),
        GR_DDI_TEST_SLOT(DdiModelGetMatrix), GR_DDI_TEST_SLOT(DdiModelGetMatrices4x4),
        GR_DDI_TEST_SLOT(DdiModelGetTransformIndices), GR_DDI_TEST_SLOT(DdiModelGetTextureMatrices),
    };
#undef GR_DDI_TEST_SLOT
    // An assertion that stops the test, because the loop uses the same index for the table of
    // names.
    ASSERT_EQ(std::size(slots), size_t(DDI_CALLBACKS));
    for (size_t i = 0; i < std::size(slots); ++i) {
        EXPECT_EQ(slots[i].first, i) << slots[i].second;
        EXPECT_STREQ(slots[i].second, GR_TEST_CALLBACK_NAMES[i]);
    }
}

TEST(GrDdi, EntryAnswersTheLastPacketsResultWithLostAndResetAsDone) {
    // The first answer never shows in the result: NO_DEVICE followed by OK gives OK. Of the last
    // answers, only lost and needs reset are turned into OK, and the others pass unchanged.
    struct Case {
        uint32_t firstAnswer, lastAnswer, expected;
    } cases[] = {
        {DDI_RESULT_OK, DDI_RESULT_DEVICE_LOST, DDI_RESULT_OK},
        {DDI_RESULT_OK, DDI_RESULT_NEEDS_RESET, DDI_RESULT_OK},
        {DDI_RESULT_OK, DDI_RESULT_NOT_IMPLEMENTED, DDI_RESULT_NOT_IMPLEMENTED},
        {DDI_RESULT_NO_DEVICE, DDI_RESULT_OK, DDI_RESULT_OK},
        {DDI_RESULT_OK, DDI_RESULT_OUT_OF_MEMORY, DDI_RESULT_OUT_OF_MEMORY},
        {DDI_RESULT_OK, DDI_RESULT_SETTINGS_FAILED, DDI_RESULT_SETTINGS_FAILED},
    };
    for (const Case& c : cases) {
        CGrDdiTestBackEnd backEnd;
        backEnd.m_answers[DDI_CLEAR] = c.firstAnswer;
        backEnd.m_answers[DDI_END_FRAME] = c.lastAnswer;
        CGrPacketWriter writer;
        writer.Add<DdiClear>(DDI_CLEAR);
        writer.Add<DdiEndFrame>(DDI_END_FRAME);
        EXPECT_EQ(backEnd.Execute(1, writer.Bytes(), writer.Data()), c.expected);
        // Both commands must run whatever the first one answered. They also reach the back end
        // although device 1 was never created.
        EXPECT_THAT(backEnd.m_log, ElementsAre(DDI_CLEAR, DDI_END_FRAME));
    }

    // Nothing to run: done, nothing dispatched; unknown commands go to the back end.
    CGrDdiTestBackEnd backEnd;
    EXPECT_EQ(backEnd.Execute(0, 0, nullptr), DDI_RESULT_OK);
    EXPECT_TRUE(backEnd.m_log.empty());
    // Unused and unknown numbers answer 9 without reaching the back end's switch.
    for (uint32_t type : {19u, 31u, uint32_t(DDI_COMMANDS), 0xFFFFFFFFu}) {
        CGrPacketWriter writer;
        writer.AddEmpty(type);
        EXPECT_EQ(backEnd.Execute(0, writer.Bytes(), writer.Data()), DDI_RESULT_NOT_IMPLEMENTED)
            << type;
    }
    // OnUnusedCommand does not log, so the empty log rules out the handlers that do, OnCommand
    // among them.
    EXPECT_TRUE(backEnd.m_log.empty());
}

TEST(GrDdi, DrawBatchIsConsumedWholeByItsLength) {
    CGrDdiTestBackEnd backEnd;
    CGrPacketWriter writer;
    writer.Add<DdiApplySettings>(DDI_APPLY_SETTINGS);
    // Packets added from here to EndBatch become sub-packets and are covered by the batch's
    // length.
    writer.BeginBatch(0xFF202020);
    writer.Add<DdiSetShader>(DDI_SET_SHADER)->shaderId = 1;
    writer.Add<DdiSetTextures>(DDI_SET_TEXTURES)->listId = 1;
    writer.Add<DdiDraw>(DDI_DRAW_GEOSET)->geometryId = 1;
    writer.Add<DdiDraw>(DDI_DRAW_DYNASET)->geometryId = 1;
    writer.EndBatch();
    writer.Add<DdiEndFrame>(DDI_END_FRAME);
    // The batch fails, but END_FRAME comes after it and so decides the buffer's result. The same
    // script makes the batch-only buffer below fail.
    backEnd.m_answers[DDI_DRAW_BATCH] = DDI_RESULT_NOT_IMPLEMENTED;
    EXPECT_EQ(backEnd.Execute(1, writer.Bytes(), writer.Data()), DDI_RESULT_OK);
    // Had the walk advanced by the batch's header alone, the sub-packets would have been treated
    // as draw commands outside a batch, which is fatal.
    EXPECT_THAT(backEnd.m_log, ElementsAre(DDI_APPLY_SETTINGS, DDI_DRAW_BATCH, DDI_END_FRAME));
    EXPECT_THAT(backEnd.m_batchLog,
                ElementsAre(DDI_SET_SHADER, DDI_SET_TEXTURES, DDI_DRAW_GEOSET, DDI_DRAW_DYNASET));

    // A batch as the last packet answers for the buffer.
    CGrPacketWriter only;
    only.BeginBatch(0);
    only.Add<DdiDraw>(DDI_DRAW_GEOSET);
    only.EndBatch();
    EXPECT_EQ(backEnd.Execute(1, only.Bytes(), only.Data()), DDI_RESULT_NOT_IMPLEMENTED);
}

TEST(GrDdi, DrawCommandsOutsideABatchAreFatal) {
    for (uint32_t type : {DDI_SET_TEXTURES, DDI_DRAW_DYNASET, DDI_DRAW_GEOSET}) {
        CGrPacketWriter writer;
        writer.Add<DdiClear>(DDI_CLEAR);
        writer.Add<DdiDraw>(type);
        // The statement runs in a child process that is expected to exit, so the back end is built
        // inside it.
        EXPECT_EXIT(
            {
                CGrDdiTestBackEnd backEnd;
                backEnd.Execute(1, writer.Bytes(), writer.Data());
            },
            kDdiExits, HasSubstr("Encountered draw command outside of draw batch"))
            << type;
    }
}

TEST(GrDdi, ContextsGrowToTheIndexAndShrinkByTrailingEmptySlots) {
    CGrDdiTestBackEnd backEnd;
    CGrPacketWriter create;
    GrDdiTestAddCreate(create);
    CGrPacketWriter destroy;
    destroy.AddEmpty(DDI_DESTROY_DEVICE);

    // Creating device 3 first makes four slots, of which 0 to 2 stay empty and read as null.
    EXPECT_EQ(backEnd.Execute(3, create.Bytes(), create.Data()), DDI_RESULT_OK);
    EXPECT_EQ(backEnd.GetContextCount(), 4u);
    ASSERT_NE(backEnd.GetContext(3), nullptr);
    EXPECT_EQ(backEnd.GetContext(3)->m_deviceIndex, 3u);
    EXPECT_EQ(backEnd.GetContext(3)->m_created, 1u);
    EXPECT_EQ(backEnd.GetContext(2), nullptr);
    // The whole table is copied.
    EXPECT_EQ(memcmp(&backEnd.Callbacks(), &GrTestCallbacks(), sizeof(GrDdiCallbacks)), 0);

    EXPECT_EQ(backEnd.Execute(1, create.Bytes(), create.Data()), DDI_RESULT_OK);
    // Slot 3 is freed, and slot 2 goes with it because it was never filled. Trimming stops at slot
    // 1, which is in use, so two slots remain.
    EXPECT_EQ(backEnd.Execute(3, destroy.Bytes(), destroy.Data()), DDI_RESULT_OK);
    EXPECT_EQ(backEnd.GetContextCount(), 2u);
    // The back end's answer to a destroy is the command's; the context goes all the same.
    backEnd.m_answers[DDI_DESTROY_DEVICE] = DDI_RESULT_NO_API;
    EXPECT_EQ(backEnd.Execute(1, destroy.Bytes(), destroy.Data()), DDI_RESULT_NO_API);
    // Without this the scripted failure would also apply to the destroy in the last buffer.
    backEnd.m_answers.erase(DDI_DESTROY_DEVICE);
    EXPECT_EQ(backEnd.GetContextCount(), 0u);
    // A command with no device only grows the array; destroying nothing answers 4.
    EXPECT_EQ(backEnd.Execute(2, destroy.Bytes(), destroy.Data()), DDI_RESULT_NO_DEVICE);
    // Destroying nothing does not trim: the three empty slots made for index 2 remain.
    EXPECT_EQ(backEnd.GetContextCount(), 3u);

    // Destroy and create again in one buffer reuse the slot; the create's answer is the
    // buffer's.
    CGrPacketWriter both;
    GrDdiTestAddCreate(both);
    both.AddEmpty(DDI_DESTROY_DEVICE);
    GrDdiTestAddCreate(both, 7);
    // The three packets answer OK, OK and NO_DEVICE, the last because adapter 7 is refused. Slot 5
    // still holds a context afterwards, as a failed create does not remove it.
    EXPECT_EQ(backEnd.Execute(5, both.Bytes(), both.Data()), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(backEnd.GetContextCount(), 6u);
    EXPECT_NE(backEnd.GetContext(5), nullptr);
    // Eight packets were run but seven are listed: the destroy on device 2 went to
    // OnDestroyWithoutDevice, which logs nothing.
    EXPECT_THAT(backEnd.m_log, ElementsAre(DDI_CREATE_DEVICE, DDI_CREATE_DEVICE,
                                           DDI_DESTROY_DEVICE, DDI_DESTROY_DEVICE,
                                           DDI_CREATE_DEVICE, DDI_DESTROY_DEVICE,
                                           DDI_CREATE_DEVICE));
}

TEST(GrDdi, EntryRunsAtSinglePrecisionAndRestoresTheCallersPrecision) {
#if defined(__i386__) || defined(__x86_64__)
    const uint32_t kDouble = 0x200, kExtended = 0x300;
    for (uint32_t before : {kDouble, kExtended}) {
        // The precision is state of the running thread, so the old value is kept and put back
        // below, before the checks.
        uint32_t saved = OsFpuSetPrecision(before);
        CGrDdiTestBackEnd backEnd;
        CGrPacketWriter writer;
        writer.Add<DdiClear>(DDI_CLEAR);
        writer.Add<DdiEndFrame>(DDI_END_FRAME);
        // A failing last command shows that the precision is restored on that path too.
        backEnd.m_answers[DDI_END_FRAME] = DDI_RESULT_NOT_IMPLEMENTED;
        backEnd.Execute(1, writer.Bytes(), writer.Data());
        uint32_t after = OsFpuGetPrecision();
        OsFpuSetPrecision(saved);
        // 0 is single precision, and there is one sample for each of the two packets.
        EXPECT_THAT(backEnd.m_precision, ElementsAre(0u, 0u));
        EXPECT_EQ(after, before);
    }
#else
    GTEST_SKIP() << "no x87 unit";
#endif
}

TEST(GrDdi, NullBackEndAnswersSevenWithoutReadingOrWriting) {
    EXPECT_EQ(NullDdiExecute(0, 0, nullptr), DDI_RESULT_UNSUPPORTED);
    // 4096 bytes are claimed behind a null pointer, so any attempt to read the buffer would crash.
    EXPECT_EQ(NullDdiExecute(5, 4096, nullptr), DDI_RESULT_UNSUPPORTED);

    uint32_t caps = 0x1234, memory = 0x5678;
    CGrPacketWriter writer;
    auto* enumAdapters = writer.Add<DdiEnumAdapters>(DDI_ENUM_ADAPTERS);
    enumAdapters->caps = &caps;
    enumAdapters->videoMemory = &memory;
    // A copy of the packet from before the call. Together with the two marked variables it shows
    // that neither the buffer nor what it points to is written.
    std::vector<uint8_t> before(writer.Data(), writer.Data() + writer.Bytes());
    EXPECT_EQ(NullDdiExecute(0, writer.Bytes(), writer.Data()), DDI_RESULT_UNSUPPORTED);
    EXPECT_EQ(caps, 0x1234u);
    EXPECT_EQ(memory, 0x5678u);
    EXPECT_EQ(memcmp(before.data(), writer.Data(), before.size()), 0);

    // No device can be created on it.
    CGrPacketWriter create;
    GrDdiTestAddCreate(create);
    EXPECT_EQ(NullDdiExecute(1, create.Bytes(), create.Data()), DDI_RESULT_UNSUPPORTED);
}

TEST(GrDdi, TestCallbackTableAnswersForTheFixtureObjects) {
    const GrDdiCallbacks& cb = GrTestCallbacks();
    // The slot log is shared between tests, so old entries must go before the order is compared.
    GrTestCallbackSlots().clear();
    uint32_t indexCount = 0, vertexCount = 0, fvf = 0;
    const uint16_t* indices = nullptr;
    const void* vertices = nullptr;
    cb.DdiGeosetGetIndices(GR_TEST_ID, &indexCount, &indices, &vertexCount);
    cb.DdiGeosetGetVertices(GR_TEST_ID, &vertexCount, &vertices, &fvf);
    EXPECT_EQ(indexCount, 3u);
    EXPECT_EQ(vertexCount, 3u);
    EXPECT_EQ(fvf, 0x1u);
    // The counts go in as 7, the room in stages, and the first comes back as 1, the number of
    // stages filled in.
    uint32_t stageCount[2] = {7, 7}, flags = 0;
    DdiStageDef stages[7];
    bool last = false;
    EXPECT_TRUE(cb.DdiMaterialGetPass(GR_TEST_ID, 0, stageCount, stages, &flags, &last));
    EXPECT_EQ(stageCount[0], 1u);
    EXPECT_TRUE(last);
    // The material has a single pass, already reported as the last, so asking for pass 1 must
    // fail.
    EXPECT_FALSE(cb.DdiMaterialGetPass(GR_TEST_ID, 1, stageCount, stages, &flags, &last));
    EXPECT_EQ(cb.DdiModelGetUserData(GR_TEST_ID), GR_TEST_MODEL_USER_DATA);
    EXPECT_TRUE(cb.DdiTextureIsValid(GR_TEST_ID));
    // The slots appear in call order, numbered as in the slot table above: 16 is
    // DdiGeosetGetIndices and 37 is DdiTextureIsValid. Slot 23 appears twice because the refused
    // pass is logged as well.
    EXPECT_THAT(GrTestCallbackSlots(), ElementsAre(16u, 17u, 23u, 23u, 19u, 37u));
}

} // namespace
