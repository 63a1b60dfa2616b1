/*
 * Exercises how the store asks for, opens, watches and releases its files, against a fake
 * downloader and archive. The fixture points a global at its own StoreFileWorld and installs a
 * table of lambdas that log requests, opens and closes there. A test moves a file along by adding
 * its id to the delivered and then the complete set, and reads the effect from return values,
 * counters and announced messages. The world has to stay in place until StoreFileDestroyAll has
 * run, because held files are closed through the same table.
 */
#include "Kv/Ui/Store/StoreFile.h"

#include "Kv/Ui/Store/StoreTestSeams.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The downloader and the archive: a file opens once delivered and is ready once complete.
struct StoreFileWorld {
    std::vector<std::vector<uint32_t>> downloads; // ids of each request (flags checked)
    std::set<uint32_t> delivered, complete, open;
    uint32_t opens = 0, closes = 0;
};
// The lambdas in the table are plain function pointers and can't capture the fixture, so they
// reach its world through this pointer. It is null outside SetUp and TearDown.
StoreFileWorld* g_storeFileWorld;

// The id is shifted by four bits to make a handle and shifted back to read it: 500 becomes 8000
// and returns as 500. Id 0 would give a null handle, which looks like a failed open.
HFile StoreFileTestHandle(uint32_t id) {
    return reinterpret_cast<HFile>(uintptr_t(id) << 4);
}
uint32_t StoreFileTestId(HFile file) {
    return uint32_t(reinterpret_cast<uintptr_t>(file) >> 4);
}

const StoreFileProcs g_storeFileTestProcs = {
    [](uint32_t count, const uint32_t* ids, uint32_t flags) {
        EXPECT_EQ(flags, 0x10u);
        g_storeFileWorld->downloads.emplace_back(ids, ids + count);
    },
    [](uint32_t id, uint32_t flags, uint32_t*) -> HFile {
        EXPECT_EQ(flags, 1u);
        // Counted before the delivery check, so an attempt on a file that hasn't arrived counts as
        // an open too.
        ++g_storeFileWorld->opens;
        if (!g_storeFileWorld->delivered.count(id))
            return nullptr;
        EXPECT_TRUE(g_storeFileWorld->open.insert(id).second) << "opened twice: " << id;
        return StoreFileTestHandle(id);
    },
    [](HFile file) { return g_storeFileWorld->complete.count(StoreFileTestId(file)) != 0; },
    [](HFile file) {
        ++g_storeFileWorld->closes;
        // Erase returns 0 for a file that isn't open, which catches a second close of the same
        // handle.
        EXPECT_EQ(g_storeFileWorld->open.erase(StoreFileTestId(file)), 1u);
    },
};

class StoreFileTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        g_storeFileWorld = &m_world;
        StoreFileSetProcs(&g_storeFileTestProcs);
    }
    void TearDown() override {
        // This has to come before the table is reset: held files are closed through the fake, and
        // the next line then checks that none is left open.
        StoreFileDestroyAll();
        EXPECT_TRUE(m_world.open.empty());
        StoreFileSetProcs(nullptr);
        g_storeFileWorld = nullptr;
        StoreTest::TearDown();
    }
    StoreFileWorld m_world;
};

TEST_F(StoreFileTest, ALateFileIsAskedForOnceAndAnnouncedOnce) {
    EXPECT_FALSE(StoreFileIsReady(500));
    EXPECT_FALSE(StoreFileIsReady(500));
    EXPECT_EQ(m_world.downloads, (std::vector<std::vector<uint32_t>>{{500}}));
    EXPECT_EQ(m_world.opens, 2u); // not delivered: each request tries again

    m_world.delivered.insert(500);
    EXPECT_FALSE(StoreFileIsReady(500));
    EXPECT_EQ(m_world.opens, 3u);
    EXPECT_FALSE(StoreFileIsReady(500)); // held open, still arriving
    EXPECT_EQ(m_world.opens, 3u);
    EXPECT_TRUE(Take().empty());

    m_world.complete.insert(500);
    EXPECT_TRUE(StoreFileIsReady(500));
    EXPECT_EQ(Take(), (std::vector<StoreTestMsg>{{STORE_MSG_FILE_READY, {500}}}));
    EXPECT_EQ(m_world.closes, 1u);
    // Released, but remembered as ready.
    EXPECT_TRUE(StoreFileIsReady(500));
    EXPECT_TRUE(StoreFileRequest(500, false));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(m_world.opens, 3u);
    EXPECT_EQ(m_world.downloads.size(), 1u);
}

TEST_F(StoreFileTest, HeldFilesCloseWithTheStore) {
    m_world.delivered = {600, 601};
    m_world.complete = {600};
    EXPECT_TRUE(StoreFileRequest(600, false));
    EXPECT_FALSE(StoreFileRequest(601, false));
    EXPECT_EQ(m_world.open.size(), 2u);
    // StoreFileRequest reports 600 as complete yet keeps it open, whereas StoreFileIsReady closed
    // the finished file in the test above.
    EXPECT_EQ(m_world.closes, 0u);
    StoreFileDestroyAll();
    EXPECT_EQ(m_world.closes, 2u);
    // Forgotten: the next request asks the downloader again.
    EXPECT_TRUE(StoreFileIsReady(600));
    // Three requests: 600 and 601 at first, then 600 again after the store forgot it.
    EXPECT_EQ(m_world.downloads.size(), 3u);
}

TEST_F(StoreFileTest, IdZeroIsNoFile) {
    EXPECT_FALSE(StoreFileIsReady(0));
    EXPECT_FALSE(StoreFileRequest(0, false));
    EXPECT_TRUE(m_world.downloads.empty());
    EXPECT_EQ(m_world.opens, 0u);
}

TEST_F(StoreFileTest, ACategoryAsksForTheFilesOfItsLocale) {
    m_account.territory = 2;
    m_account.language = LANGUAGE_ITALIAN; // locale 4
    StoreFileRequestCategory(ConstStoreGetCategory(0));
    std::set<uint32_t> asked;
    for (const auto& ids : m_world.downloads) {
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_NE(ids[0], 0u);
        // The insert fails on a repeated id, so a file asked for twice in one category is noticed.
        EXPECT_TRUE(asked.insert(ids[0]).second) << ids[0];
    }
    // The 36 items of category 0 less the other locales' variants: of items 0..5,
    // 7..12, 31..36 and 43..48 only 3, 10, 34 and 46 (locale 4).
    std::set<uint32_t> expected;
    // The expected set is built from the item table with the locale rule written out by hand, so
    // it doesn't lean on the code under test.
    for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item) {
        const ConstStoreItem* record = ConstStoreGetItem(item);
        if (record->category != 0)
            continue;
        const bool variant = item <= 5 || (item >= 7 && item <= 12) || (item >= 31 && item <= 36) ||
                             (item >= 43 && item <= 48);
        if (variant && item != 3 && item != 10 && item != 34 && item != 46)
            continue;
        for (uint32_t id : record->fileIds)
            if (id)
                expected.insert(id);
    }
    EXPECT_EQ(asked, expected);
    EXPECT_TRUE(asked.count(120003));
    EXPECT_FALSE(asked.count(120002));
    EXPECT_TRUE(asked.count(120063)); // item 63, every locale
    EXPECT_FALSE(asked.count(120037)); // category 1
    EXPECT_FALSE(asked.count(120045));
}

} // namespace
