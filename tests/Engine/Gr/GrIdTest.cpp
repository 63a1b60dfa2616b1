/*
 * Tests the numbering of graphics objects and the per-device records of which ids a device holds.
 * An object takes an id of its kind when constructed or typed and gives it back when released or
 * destroyed; giving it back also queues a release packet on each device whose bit for that id is
 * set. Texture updates and preloads use the same kind of records but go to queue 1, while releases
 * go to queue 0. Ids and records outlive a single test, so the device tests clear the recorded
 * queues first and use ids unlikely to meet those of other tests.
 */
#include "GrTestFixture.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrId.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Exit code expected from the failed checks in this file; the message text then tells which check
// it was.
const auto kIdExits = ::testing::ExitedWithCode(1);

class CGrIdTestObject : public CIGrIdObject {
public:
    // Passing DDI_IDS, the number of kinds, makes an object without an id, which SetIdType can
    // give one later.
    explicit CGrIdTestObject(uint32_t type) : CIGrIdObject(type) {}
};

// Death tests match against stderr, so a child process adds this sink to make logged text visible
// there. Characters beyond ASCII become '?'.
void GrIdTestStderrSink(uint32_t, const char16_t* text) {
    for (; *text; ++text)
        fputc(*text < 0x80 ? char(*text) : '?', stderr);
}

// Reads a preload packet: the word count is at byte 8 and the bit words follow from byte 12. The
// fields are copied out because the packet is plain bytes.
std::vector<uint32_t> GrIdTestWords(const GrTestPacket& packet) {
    uint32_t count;
    memcpy(&count, packet.data + 8, 4);
    std::vector<uint32_t> words(count);
    memcpy(words.data(), packet.data + 12, size_t(count) * 4);
    return words;
}

TEST(GrId, LockedManagerHandsOutIdsFromOneLastReleasedFirst) {
    // Only the addresses matter; the values are never read.
    int objects[6];
    TIdMgr<int> ids(64, IDMGR_LOCKED);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ids.Add(&objects[i]), uint32_t(i + 1));
    // Id 0 is reserved as "none", so Get answers it with null.
    EXPECT_FALSE(ids.IsValid(0));
    EXPECT_EQ(ids.Get(0), nullptr);
    ids.Release(3);
    ids.Release(5);
    // Find may be asked about a released id or one never handed out and answers null for both.
    EXPECT_EQ(ids.Find(3), nullptr);
    EXPECT_EQ(ids.Find(99), nullptr);
    EXPECT_EQ(ids.Find(4), &objects[3]);
    // Released ids return in reverse order: 3 and then 5 were given back, so 5 comes first, then
    // 3, and only then the unused 6.
    EXPECT_EQ(ids.Add(&objects[5]), 5u);
    EXPECT_EQ(ids.Add(&objects[5]), 3u);
    EXPECT_EQ(ids.Add(&objects[5]), 6u);
}

// In a fresh process: the first object of every kind gets id 1.
void GrIdTestFirstIds() {
    for (uint32_t kind = 0; kind < DDI_IDS; ++kind) {
        auto* object = new CGrIdTestObject(kind);
        // The exit code names the kind that failed: 10 for kind 0, 11 for kind 1 and so on, clear
        // of the 0 that means success.
        if (object->m_id != 1)
            exit(10 + int(kind));
    }
    exit(0);
}

TEST(GrId, EveryKindStartsAtOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // re-runs the program: no ids taken yet
    EXPECT_EXIT(GrIdTestFirstIds(), ::testing::ExitedWithCode(0), "");
    // The flag belongs to the whole process, so it is set back for the tests that follow.
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST(GrId, ObjectsTakeAnIdOfTheirKindAndGiveItBack) {
    for (uint32_t kind = 0; kind < DDI_IDS; ++kind) {
        auto* first = new CGrIdTestObject(kind);
        auto* second = new CGrIdTestObject(kind);
        EXPECT_EQ(first->m_type, kind);
        EXPECT_GE(first->m_id, 1u);
        EXPECT_NE(first->m_id, second->m_id);
        EXPECT_EQ(IGrIdGetObject(kind, first->m_id), first);
        // Saved before the delete, since the object cannot be read afterwards.
        uint32_t id = first->m_id;
        delete first;
        EXPECT_FALSE(IGrIdGetMgr(kind).IsValid(id));
        // The freed id is the next one handed out in that kind.
        auto* third = new CGrIdTestObject(kind);
        EXPECT_EQ(third->m_id, id);
        delete third;
        delete second;
    }

    // Late typing, and an explicit release leaves the object untyped.
    CGrIdTestObject late(DDI_IDS);
    EXPECT_EQ(late.m_id, DDI_INVALID_ID);
    late.SetIdType(DDI_ID_PROGRAM);
    EXPECT_EQ(late.m_type, uint32_t(DDI_ID_PROGRAM));
    EXPECT_EQ(IGrIdGetObject(DDI_ID_PROGRAM, late.m_id), &late);
    // Release resets the type along with the id, so the object is back to its untyped state and a
    // second release fails its check.
    late.ReleaseId();
    EXPECT_EQ(late.m_id, DDI_INVALID_ID);
    EXPECT_EQ(late.m_type, uint32_t(DDI_IDS));
    EXPECT_EXIT(late.ReleaseId(), kIdExits, HasSubstr("m_id != DDI_INVALID_ID"));
    CGrIdTestObject typed(DDI_ID_GEOSET);
    // An object that has an id cannot be given another kind; it has to release the id first.
    EXPECT_EXIT(typed.SetIdType(DDI_ID_MODEL), kIdExits, HasSubstr("m_id == DDI_INVALID_ID"));
}

TEST(GrId, DereferencesCheckLifeAndKind) {
    CGrIdTestObject model(DDI_ID_MODEL);
    // The sink is added inside the statement, so it exists only in the child process and the
    // parent's log is left as it was.
    EXPECT_EXIT(
        {
            LogAddSink(GrIdTestStderrSink);
            IGrIdGetObject(DDI_ID_GEOSET, 0);
        },
        kIdExits, HasSubstr("Dereferenced id object of type 4 is null."));
    uint32_t dead;
    {
        CGrIdTestObject gone(DDI_ID_FRUSTUM);
        // The id outlives its object on purpose: looking it up afterwards must fail like a null
        // id.
        dead = gone.m_id;
    }
    EXPECT_EXIT(
        {
            LogAddSink(GrIdTestStderrSink);
            IGrIdGetObject(DDI_ID_FRUSTUM, dead);
        },
        kIdExits, HasSubstr("Dereferenced id object of type 3 is null."));

    const uint32_t key = HandleKey("grmo");
    auto* object = new CGrIdTestObject(DDI_ID_MODEL);
    HHandle handle = HandleCreate(object, "HGrTestModel", key);
    EXPECT_EQ(IGrIdFromHandle(handle, key, DDI_ID_MODEL), object);
    // The handle and its key are right here and only the kind is wrong, so the kind is checked
    // separately from the key.
    EXPECT_EXIT(
        {
            LogAddSink(GrIdTestStderrSink);
            IGrIdFromHandle(handle, key, DDI_ID_GEOSET);
        },
        kIdExits, HasSubstr("Unexpected type on id object.  Expected 4, got 5."));
    EXPECT_EXIT(IGrIdFromHandle(nullptr, key, DDI_ID_MODEL), kIdExits, HasSubstr("ptr"));
    HandleClose(handle);
}

class GrIdOnDevices : public GrTest {};

// Ids in these tests are picked apart from the other tests' so the process-wide
// records do not meet; the devices are real ones on the recording back end.
TEST_F(GrIdOnDevices, ReleaseQueuesOnlyOnHoldingDevicesHighestFirst) {
    CGrTestDevices devices(4);
    const uint32_t d11 = devices.Ids()[0], d12 = devices.Ids()[1], d13 = devices.Ids()[2],
                   d14 = devices.Ids()[3];
    GrTestQueuesClear();
    // No device ever marked an id of this kind: nothing at all.
    GrIdRelease(DDI_ID_PROGRAM2, 1);
    EXPECT_TRUE(GrTestQueueOrder().empty());

    CGrIdTestObject geoset(DDI_ID_GEOSET);
    DdiIdSetBit(0, DDI_ID_GEOSET, geoset.m_id); // device ids start at 1: never sent to
    DdiIdSetBit(d11, DDI_ID_GEOSET, geoset.m_id);
    DdiIdSetBit(d13, DDI_ID_GEOSET, geoset.m_id);
    // A neighbouring id on another device shows that a release looks at the exact bit, not just at
    // whether the device has ids of this kind.
    DdiIdSetBit(d12, DDI_ID_GEOSET, geoset.m_id + 1); // another id
    GrIdRelease(DDI_ID_GEOSET, geoset.m_id);
    // Devices are visited from the highest id down, so the third device comes before the first,
    // both on queue 0.
    EXPECT_THAT(GrTestQueueOrder(), ElementsAre(Pair(d13, 0u), Pair(d11, 0u)));
    for (uint32_t device : {d11, d13}) {
        auto packets = GrTestPackets(GrTestQueue(device, 0));
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].type, uint32_t(DDI_RELEASE));
        EXPECT_EQ(packets[0].size, uint32_t(sizeof(DdiRelease)));
        DdiRelease release;
        memcpy(&release, packets[0].data, sizeof(release));
        EXPECT_EQ(release.kind, uint32_t(DDI_ID_GEOSET));
        EXPECT_EQ(release.id, geoset.m_id);
    }
    // The bits were cleared: a second call sends nothing.
    GrIdRelease(DDI_ID_GEOSET, geoset.m_id);
    // The queues were not cleared in between, so the count of 2 is still that of the first call.
    EXPECT_EQ(GrTestQueueOrder().size(), 2u);

    // Destroying the object releases its id on the devices that marked it again.
    GrTestQueuesClear();
    {
        // The object's destructor sends the release at the end of this block, with no explicit
        // call.
        CGrIdTestObject model(DDI_ID_MODEL);
        DdiIdSetBit(d12, DDI_ID_MODEL, model.m_id);
    }
    EXPECT_THAT(GrTestQueueOrder(), ElementsAre(Pair(d12, 0u)));

    // A destroyed device's record holds nothing any more.
    GrTestQueuesClear();
    // No object has this id. The records are plain bits and do not ask whether an object exists.
    DdiIdSetBit(d14, DDI_ID_GEOSET, 500);
    GrIdDeviceDestroy(d14);
    GrIdRelease(DDI_ID_GEOSET, 500);
    EXPECT_TRUE(GrTestQueueOrder().empty());
    EXPECT_EXIT(DdiIdSetBit(d14, DDI_IDS, 1), kIdExits, HasSubstr("type < DDI_IDS"));
    EXPECT_EXIT(GrIdRelease(DDI_IDS, 1), kIdExits, HasSubstr("type < DDI_IDS"));
}

TEST_F(GrIdOnDevices, TextureUpdatesGoToQueueOneOfHoldingDevicesAndKeepTheBits) {
    CGrTestDevices devices(2);
    const uint32_t d21 = devices.Ids()[0], d22 = devices.Ids()[1];
    GrTestQueuesClear();
    DdiIdSetBit(d21, DDI_ID_TEXTURE, 700);
    DdiIdSetBit(d22, DDI_ID_TEXTURE, 701);
    const uint32_t rect[4] = {1, 2, 30, 40};
    GrIdNotifyTextureUpdate(700, rect);
    GrIdNotifyTextureUpdate(700, rect);
    // Two equal updates give two packets, not one, and the second works only because the first
    // left the bit set. The other device holds texture 701 and gets nothing.
    EXPECT_THAT(GrTestQueueOrder(), ElementsAre(Pair(d21, 1u), Pair(d21, 1u)));
    auto packets = GrTestPackets(GrTestQueue(d21, 1));
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].type, uint32_t(DDI_UPDATE_TEX));
    // Two header words and five fields make 28 bytes; on 64-bit this is rounded up to a multiple
    // of 8, giving 32.
    EXPECT_EQ(packets[0].size, sizeof(void*) == 8 ? 32u : 28u);
    DdiUpdateTex update;
    memcpy(&update, packets[0].data, sizeof(update));
    EXPECT_EQ(update.textureId, 700u);
    EXPECT_EQ(update.left, 1u);
    EXPECT_EQ(update.top, 2u);
    EXPECT_EQ(update.right, 30u);
    EXPECT_EQ(update.bottom, 40u);
}

TEST_F(GrIdOnDevices, PreloadMarksByMaskAndFlushesTheBitSet) {
    CGrTestDevices devices(1);
    const uint32_t device = devices.Ids()[0];
    GrTestQueuesClear();
    const uint32_t three[3] = {3, 4, 40};
    // Bit i of the mask selects entry i: 0b101 takes ids 3 and 40 and leaves out 4.
    EXPECT_EQ(GrIdPreloadTextures(device, 3, three, 0b101, 0.5f), 2u);
    // Marking again counts nothing new; -1 is skipped.
    const uint32_t again[2] = {3, DDI_INVALID_ID};
    // The result is the total now marked, not the number added, so it stays at 2.
    EXPECT_EQ(GrIdPreloadTextures(device, 2, again, 0xFFFFFFFF, 0), 2u);

    GrIdFlushPreload(device);
    auto packets = GrTestPackets(GrTestQueue(device, 1));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, uint32_t(DDI_PRELOAD_TEXTURES));
    EXPECT_EQ(packets[0].size, DdiPreloadTexturesSize(2));
    EXPECT_EQ(packets[0].size, sizeof(void*) == 8 ? 24u : 20u); // 12 + 4 x 2, 8-rounded on x64
    // Id n is bit n % 32 of word n / 32: 3 is bit 3 of word 0, and 40 is bit 8 of word 1.
    EXPECT_THAT(GrIdTestWords(packets[0]), ElementsAre(1u << 3, 1u << 8));

    // After the clear nothing is marked: no packet of zero words.
    GrIdClearPreload(device);
    // Clearing the marks does not touch packets already queued, so the old one is removed here
    // before looking for a new one.
    GrTestQueueClear(device, 1);
    GrIdFlushPreload(device);
    EXPECT_TRUE(GrTestPackets(GrTestQueue(device, 1)).empty());
    // One id marked again: the words keep their count, only its bit is set.
    const uint32_t one[1] = {40};
    EXPECT_EQ(GrIdPreloadTextures(device, 1, one, 1, 0), 1u);
    GrIdFlushPreload(device);
    packets = GrTestPackets(GrTestQueue(device, 1));
    ASSERT_EQ(packets.size(), 1u);
    // Word 0 is sent although it is empty: clearing zeroes the words but does not shorten the
    // list.
    EXPECT_THAT(GrIdTestWords(packets[0]), ElementsAre(0u, 1u << 8));
    GrIdClearPreload(device);
    GrTestQueueClear(device, 1);

    // 32 ids or more ignore the mask.
    std::vector<uint32_t> thirtyTwo;
    for (uint32_t i = 0; i < 32; ++i)
        thirtyTwo.push_back(200 + i);
    // The mask of 0 would select nothing from a shorter list; with 32 entries all of them are
    // marked.
    EXPECT_EQ(GrIdPreloadTextures(device, 32, thirtyTwo.data(), 0, 0), 32u);
    GrIdClearPreload(device);
    std::vector<uint32_t> forty;
    for (uint32_t i = 0; i < 40; ++i)
        forty.push_back(i == 7 ? DDI_INVALID_ID : 100 + i);
    EXPECT_EQ(GrIdPreloadTextures(device, 40, forty.data(), 0, 0), 39u);
    const uint32_t odd[1] = {1};
    GrTestQueueClear(device, 1);
    GrIdPreloadTextures(device, 1, odd, 0, 0); // mask bit 0 clear: not marked
    GrIdFlushPreload(device);
    packets = GrTestPackets(GrTestQueue(device, 1));
    ASSERT_EQ(packets.size(), 1u);
    auto words = GrIdTestWords(packets[0]);
    ASSERT_EQ(words.size(), 8u); // ids up to 231
    EXPECT_EQ(words[0], 0u);
    // Word 3 starts at id 96, so ids 100 to 127 are bits 4 to 31, and the skipped 107 is bit 11.
    EXPECT_EQ(words[3], 0xFFFFFFF0u & ~(1u << 11)); // 100..127 without 107
    EXPECT_EQ(words[4], 0x00000FFFu);               // 128..139

    // Devices without a record, or destroyed ones, send nothing.
    GrTestQueuesClear();
    // Devices that never had a record are accepted by flush, clear and destroy alike, and none of
    // them creates a packet.
    GrIdFlushPreload(999);
    GrIdClearPreload(999);
    GrIdDeviceDestroy(999);
    GrIdDeviceDestroy(device);
    GrIdFlushPreload(device);
    EXPECT_TRUE(GrTestQueueOrder().empty());
    EXPECT_EXIT(GrIdPreloadTextures(device, 1, odd, 1, -1.0f), kIdExits,
                HasSubstr("depth >= 0"));
}

} // namespace
