/*
 * Tests the handle table, in which a handle is a pointer to a record holding an object, a type
 * name and an access key. Creating or duplicating a handle takes a reference on the object and
 * closing it drops one, so the last close destroys the object. Records come from chunks of 256 and
 * pass through two free lists, one receiving closed records while the other supplies new handles.
 * The table is shared by the whole process, so the tests compare its counts with a snapshot rather
 * than with fixed numbers.
 */
#include "Base/Rtl/Handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// A key packs its characters with the first in the highest byte used: "file" is 66 69 6C 65.
// Shorter text fills the low bytes, so "cmd" has a zero on top.
constexpr uint32_t KEY_FILE = HandleKey("file");
constexpr uint32_t KEY_CMD = HandleKey("cmd");

static_assert(KEY_FILE == 0x66696C65);
static_assert(KEY_CMD == 0x00636D64);
static_assert(HandleKey("grdv") == 0x67726476);

// Counts its own destruction.
class CCounted : public CHandleObject {
public:
    // The counter is borrowed and must outlive the object. It is atomic because objects may be
    // destroyed on several threads.
    explicit CCounted(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~CCounted() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

// Returns a copy, so a stored result doesn't follow later creations and closes.
HandleStats IStats() {
    HandleStats stats;
    HandleGetStats(&stats);
    return stats;
}

// Records that a chunk can hand out before a new one is needed.
uint32_t IFreeRecords() {
    // Covers both free lists. With 2 chunks and 300 open handles, 512 - 300 = 212 records are
    // free.
    HandleStats stats = IStats();
    return stats.chunkCount * 256 - stats.allocCount;
}

TEST(Handle, NullHandle) {
    EXPECT_EQ(HandleGet(nullptr, KEY_FILE), nullptr);
    HandleCloseIfValid(nullptr);
}

// The wildcard belongs to the record, not to the caller: a record made with key 0 matches whatever
// key is asked for.
TEST(Handle, AccessKeyZeroAcceptsAnyKeyAndARecordedKeyItself) {
    std::atomic<int> destroyed{0};
    auto* object = new CCounted(&destroyed);
    HHandle any = HandleCreate(object, "HProfile", 0);
    HHandle file = HandleCreate(object, "HFile", KEY_FILE);
    for (uint32_t key : {0u, KEY_FILE, KEY_CMD, 0xFFFFFFFFu})
        EXPECT_EQ(HandleGet(any, key), object) << key;
    EXPECT_EQ(HandleGet(file, KEY_FILE), object);
    EXPECT_STREQ(any->typeName, "HProfile");
    EXPECT_STREQ(file->typeName, "HFile");
    // A new object starts without references, so the count equals the number of handles made from
    // it.
    EXPECT_EQ(object->RefCount(), 2);
    HandleClose(any);
    HandleClose(file);
    EXPECT_EQ(destroyed, 1);
}

TEST(Handle, EachHandleHoldsAReferenceAndTheLastCloseDestroys) {
    // Static, because the lambdas must capture nothing to serve as plain function pointers. They
    // are reset on entry so that a repeated run starts from zero.
    static int s_closes, s_duplicates;
    static HandleRec *s_dupOld, *s_dupNew;
    s_closes = s_duplicates = 0;
    auto closeProc = [](HandleRec* rec) {
        EXPECT_EQ(rec->object, nullptr); // already cleared when the procedure runs
        ++s_closes;
    };
    auto duplicateProc = [](HandleRec* oldRec, HandleRec* newRec) {
        s_dupOld = oldRec;
        s_dupNew = newRec;
        ++s_duplicates;
    };

    std::atomic<int> destroyed{0};
    auto* object = new CCounted(&destroyed);
    HHandle first = HandleCreate(object, "HFile", KEY_FILE, closeProc, duplicateProc);
    HHandle second = HandleDuplicate(first);
    ASSERT_NE(second, first);
    EXPECT_EQ(s_duplicates, 1);
    EXPECT_EQ(s_dupOld, first);
    EXPECT_EQ(s_dupNew, second);
    EXPECT_EQ(HandleGet(second, KEY_FILE), object);
    EXPECT_STREQ(second->typeName, "HFile");
    EXPECT_EQ(object->RefCount(), 2);

    HandleClose(first);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_EQ(HandleGet(second, KEY_FILE), object);
    HandleCloseIfValid(second);
    EXPECT_EQ(destroyed, 1);
    // Two closes were counted though the procedure was given only once: the duplicate inherits it
    // from the first handle.
    EXPECT_EQ(s_closes, 2);
}

// A freed record waits on the receiving list until the creation list is used up.
TEST(Handle, AClosedRecordIsNotReusedAtOnce) {
    std::atomic<int> destroyed{0};
    auto* object = new CCounted(&destroyed);
    // Without this handle, closing A below would destroy the object that the later creations still
    // use.
    std::vector<HHandle> held{HandleCreate(object, "HTest", 0)}; // keeps the object alive
    // Make sure the creation list still holds records once A is made.
    HHandle a = HandleCreate(object, "HTest", 0);
    // `freeIndex` names the receiving list, and `^ 1` gives the creation list. If that were empty,
    // A's record could come back on the very next creation and the test would show nothing, so
    // more handles are made until some records are left waiting.
    while (IStats().freeCount[IStats().freeIndex ^ 1] == 0) {
        held.push_back(a);
        a = HandleCreate(object, "HTest", 0);
    }
    uint32_t waiting = IStats().freeCount[IStats().freeIndex ^ 1];
    HandleClose(a);
    // Kept only to compare addresses; the record is closed by now.
    HandleRec* recA = a;

    // Every record that was waiting on the creation list comes first, then A's.
    for (uint32_t i = 0; i < waiting; ++i) {
        held.push_back(HandleCreate(object, "HTest", 0));
        EXPECT_NE(held.back(), recA) << "after " << i << " creations";
    }
    // With 3 records waiting, the three creations above use them up, and this fourth one has to
    // turn to the list that received A.
    held.push_back(HandleCreate(object, "HTest", 0));
    EXPECT_EQ(held.back(), recA);

    for (HHandle handle : held)
        HandleClose(handle);
    EXPECT_EQ(destroyed, 1);
}

// Chunks stay allocated once made, so the next creations reuse their records.
TEST(Handle, ChunksOf256AreKeptWhenEveryHandleCloses) {
    std::atomic<int> destroyed{0};
    auto* object = new CCounted(&destroyed);
    const HandleStats before = IStats();
    std::vector<HHandle> held;
    // With 200 records free this makes 457 handles: 200 from the existing chunks, 256 filling one
    // new chunk and 1 that forces a second.
    uint32_t count = IFreeRecords() + 257; // fills what is free, then two new chunks
    for (uint32_t i = 0; i < count; ++i)
        held.push_back(HandleCreate(object, "HTest", 0));
    EXPECT_EQ(IStats().chunkCount, before.chunkCount + 2);
    EXPECT_EQ(IStats().allocCount, before.allocCount + count);

    for (HHandle handle : held)
        HandleClose(handle);
    EXPECT_EQ(destroyed, 1);
    HandleStats after = IStats();
    EXPECT_EQ(after.allocCount, before.allocCount);
    EXPECT_EQ(after.chunkCount, before.chunkCount + 2);
    // The records on the two lists must add up to all those without an open handle, so none is
    // lost on a close.
    EXPECT_EQ(after.freeCount[0] + after.freeCount[1], IFreeRecords());

    // Every kept record is handed out before a further chunk is made.
    object = new CCounted(&destroyed);
    held.clear();
    count = IFreeRecords();
    for (uint32_t i = 0; i < count; ++i)
        held.push_back(HandleCreate(object, "HTest", 0));
    EXPECT_EQ(IStats().chunkCount, before.chunkCount + 2);
    // One creation beyond the free records, which is the point where a new chunk has to appear.
    held.push_back(HandleCreate(object, "HTest", 0));
    EXPECT_EQ(IStats().chunkCount, before.chunkCount + 3);
    for (HHandle handle : held)
        HandleClose(handle);
    EXPECT_EQ(destroyed, 2);
}

TEST(Handle, ThreadsCreateAndCloseTogether) {
    const uint32_t before = IStats().allocCount;
    std::atomic<int> destroyed{0};
    auto* shared = new CCounted(&destroyed);
    HHandle keep = HandleCreate(shared, "HTest", KEY_FILE);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference is fine here because the threads are joined before the locals go
        // away. In each round a thread makes 20 duplicates of the shared handle and 20 handles to
        // objects of its own, then closes all 40.
        threads.emplace_back([&] {
            std::vector<HHandle> mine;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 20; ++i) {
                    mine.push_back(HandleDuplicate(keep));
                    mine.push_back(HandleCreate(new CCounted(&destroyed), "HTest", KEY_CMD));
                }
                for (HHandle handle : mine) {
                    EXPECT_NE(HandleGet(handle, handle->accessKey), nullptr);
                    HandleClose(handle);
                }
                mine.clear();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Only the threads' own objects are gone, 4000 in all. The shared one is still held by `keep`,
    // which is also the single extra record counted below.
    EXPECT_EQ(destroyed, 4 * 50 * 20);
    EXPECT_EQ(shared->RefCount(), 1);
    EXPECT_EQ(IStats().allocCount, before + 1);
    HandleClose(keep);
    EXPECT_EQ(destroyed, 4 * 50 * 20 + 1);
}

TEST(HandleDeathTest, WrongKeyIsReportedWithBothKeys) {
    std::atomic<int> destroyed{0};
    HHandle file = HandleCreate(new CCounted(&destroyed), "HFile", KEY_FILE);
    EXPECT_EXIT(HandleGet(file, KEY_CMD), ExitedWithCode(1),
                HasSubstr("Assertion: accessKey (0x636d64) != rec->accessKey (0x66696c65),  "
                          "recObject (0x"));
    // Key 0 is no master key: asking with it fails on a record that has a key.
    EXPECT_EXIT(HandleGet(file, 0), ExitedWithCode(1),
                HasSubstr("Assertion: accessKey (0x0) != rec->accessKey (0x66696c65)"));
    HandleClose(file);
}

// The records of closed handles stay in place, so misuse fails cleanly even when
// no other handle is open.
TEST(HandleDeathTest, StaleHandleAndDoubleClose) {
    std::atomic<int> destroyed{0};
    HHandle stale = HandleCreate(new CCounted(&destroyed), "HFile", KEY_FILE);
    // No handle may be created after this close and before the checks, as a new one could take the
    // record and give it an object again.
    HandleClose(stale);
    EXPECT_EXIT(HandleGet(stale, KEY_FILE), ExitedWithCode(1),
                AllOf(HasSubstr("Assertion: rec->object"), HasSubstr("Handle.cpp(")));
    EXPECT_EXIT(HandleClose(stale), ExitedWithCode(1), HasSubstr("Assertion: rec->object"));
    EXPECT_EXIT(HandleDuplicate(stale), ExitedWithCode(1), HasSubstr("Assertion: rec->object"));
}

} // namespace
