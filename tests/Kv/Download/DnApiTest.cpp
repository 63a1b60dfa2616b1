/*
 * Checks how the download layer turns requests, modes, suspension and completion into calls on the
 * file client, which is replaced by a table of recording functions. Each call lands in
 * s_dnApiFake, where the tests read back the ids, request words and cancelled sequence numbers.
 * Completion is driven by scripting a state and progress record and then polling
 * DownloadGetProgress. The layer keeps its state between tests, so SetUp installs a fresh fake and
 * TearDown brings the layer back to rest before removing it.
 */
#include "Kv/Download/Download.h"

#include "Kv/Download/DnTrack.h"

#include "Kv/Const/ConstManifest.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// One request as handed over. The ids are copied, so they can be compared after the call has
// returned.
struct DnApiTask {
    std::vector<uint32_t> ids;
    uint32_t word;
};

// The file client as the request layer sees it: tasks are recorded, their states and
// the progress record are scripted.
struct DnApiFake {
    std::vector<DnApiTask> tasks; // task n has sequence number n + 1
    std::vector<uint32_t> cancelled;
    std::map<uint32_t, uint32_t> taskStates; // absent: running (2)
    uint32_t mode = 0;
    // With all files counted as downloaded, 2 runs the first set of completion procedures and
    // FILECLI_STATE_READY the second.
    uint32_t state = 2;
    FileCliProgress progress = {};
};
DnApiFake s_dnApiFake;

// The entries are positional: their order must follow the members of DnFileCliProcs, and several
// share a signature, so the compiler would not notice a swap.
const DnFileCliProcs s_dnApiProcs = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return s_dnApiFake.state;
    },
    [](FileCliProgress* p) {
        *p = s_dnApiFake.progress;
        return s_dnApiFake.state;
    },
    [](const uint32_t* ids, uint32_t count, uint32_t word) {
        s_dnApiFake.tasks.push_back({std::vector<uint32_t>(ids, ids + count), word});
        // The size after the push is the new task's number, so the first task is 1 and zero is not
        // handed out.
        return uint32_t(s_dnApiFake.tasks.size());
    },
    [](uint32_t seq) { s_dnApiFake.cancelled.push_back(seq); },
    [](uint32_t seq) {
        auto it = s_dnApiFake.taskStates.find(seq);
        return it == s_dnApiFake.taskStates.end() ? 2u : it->second;
    },
    [](uint32_t mode) { s_dnApiFake.mode = mode; },
    [] { return 0u; },
    [] {},
};

class DnApi : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the table is installed, so calls made by DownloadEnable are already
        // recorded in the fresh fake.
        s_dnApiFake = {};
        DnFileCliSet(&s_dnApiProcs);
        DownloadEnable(true);
    }
    void TearDown() override {
        // Back to rest: no batch, no suspension, everything complete.
        DownloadSetMode(0);
        DownloadSuspend(0);
        s_dnApiFake.state = FILECLI_STATE_READY;
        s_dnApiFake.progress = {};
        uint32_t bytes;
        // Polling with the ready state and equal progress counts is what makes the layer drop its
        // pending work.
        DownloadGetProgress(&bytes);
        EXPECT_FALSE(DownloadIsPending());
        DownloadEnable(true);
        DnFileCliSet(nullptr);
    }
    static void Complete(uint32_t state) {
        s_dnApiFake.state = state;
        // Equal downloadIndex and indexTotal mean that everything is downloaded; the state passed
        // in decides whether the job is complete too.
        s_dnApiFake.progress.downloadIndex = s_dnApiFake.progress.indexTotal = 5;
        uint32_t bytes;
        DownloadGetProgress(&bytes);
    }
};

const uint32_t s_dnApiIds[] = {10, 11, 12};

TEST_F(DnApi, FlagsBecomeTheFileClientsRequestWord) {
    struct {
        // The low bits carry the priority: 1 by default, 2 for high, 0 for low, and high wins over
        // low. NO_DEPENDENCIES adds 0x20 and IMAGE 0x40, while TRACKED leaves no bit. So the last
        // row is 2 + 0x20 = 0x22.
        uint32_t flags, word;
    } const cases[] = {
        {0, 1},
        {DOWNLOAD_FLAG_HIGH_PRIORITY, 2},
        {DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_CANCELABLE, 0},
        {DOWNLOAD_FLAG_LOW_PRIORITY | DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_CANCELABLE, 2},
        {DOWNLOAD_FLAG_NO_DEPENDENCIES, 0x21},
        {DOWNLOAD_FLAG_IMAGE, 0x41},
        {DOWNLOAD_FLAG_TRACKED | DOWNLOAD_FLAG_NO_DEPENDENCIES | DOWNLOAD_FLAG_HIGH_PRIORITY, 0x22},
    };
    for (const auto& c : cases) {
        s_dnApiFake.tasks.clear();
        DownloadRequest(3, s_dnApiIds, c.flags);
        ASSERT_EQ(s_dnApiFake.tasks.size(), 1u) << c.flags;
        EXPECT_EQ(s_dnApiFake.tasks[0].word, c.word) << c.flags;
        EXPECT_EQ(s_dnApiFake.tasks[0].ids, std::vector<uint32_t>({10, 11, 12}));
    }
    EXPECT_TRUE(DownloadIsPending());
}

TEST_F(DnApi, ModesSetTheFileClientsModeWord) {
    struct {
        uint32_t mode, word;
    } const cases[] = {{1, 0x40000002}, {0, 1}, {2, 0x40000002}, {3, 1}, {4, 0xC0000002}};
    // Modes are set one after another without a reset, so each word must depend on the new mode
    // alone.
    for (const auto& c : cases) {
        DownloadSetMode(c.mode);
        EXPECT_EQ(s_dnApiFake.mode, c.word) << c.mode;
    }
}

TEST_F(DnApi, ANonZeroModeBatchesRequestsWithEqualFlags) {
    DownloadSetMode(1);
    DownloadRequest(2, s_dnApiIds, DOWNLOAD_FLAG_HIGH_PRIORITY);
    // Starts at the third id, so the merged batch reads 10, 11, 12 in the order of the requests.
    DownloadRequest(1, s_dnApiIds + 2, DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_TRUE(s_dnApiFake.tasks.empty());
    DownloadRequest(1, s_dnApiIds, 0); // other flags: the batch goes first
    ASSERT_EQ(s_dnApiFake.tasks.size(), 1u);
    EXPECT_EQ(s_dnApiFake.tasks[0].ids, std::vector<uint32_t>({10, 11, 12}));
    EXPECT_EQ(s_dnApiFake.tasks[0].word, 2u);
    uint32_t bytes;
    DownloadGetProgress(&bytes); // flushes
    ASSERT_EQ(s_dnApiFake.tasks.size(), 2u);
    EXPECT_EQ(s_dnApiFake.tasks[1].ids, std::vector<uint32_t>({10}));
    EXPECT_EQ(s_dnApiFake.tasks[1].word, 1u);
}

TEST_F(DnApi, SuspendCancelsAndResumeResubmitsTheCancelableRequests) {
    DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_CANCELABLE);                       // seq 1
    DownloadRequest(1, s_dnApiIds + 1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);             // seq 2
    DownloadRequest(1, s_dnApiIds + 2, DOWNLOAD_FLAG_CANCELABLE);                   // seq 3
    // Only tasks still running are cancelled on suspension, so 3 is absent from the cancelled
    // list.
    s_dnApiFake.taskStates[3] = 3;                                                  // finished
    DownloadSuspend(1);
    EXPECT_EQ(s_dnApiFake.cancelled, std::vector<uint32_t>({1, 2}));
    DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_EQ(s_dnApiFake.tasks.size(), 3u); // filed, not handed over
    DownloadRequest(1, s_dnApiIds + 1, 0);
    EXPECT_EQ(s_dnApiFake.tasks.size(), 4u); // not cancelable: at once
    DownloadSuspend(0);
    // The cancelable list first (the running one, then the unsent one), then the extra.
    ASSERT_EQ(s_dnApiFake.tasks.size(), 7u);
    // Index 4 is task 5. Resuming adds three tasks to the four already there, and finished task 3
    // is not sent again.
    EXPECT_EQ(s_dnApiFake.tasks[4].ids, std::vector<uint32_t>({10}));
    EXPECT_EQ(s_dnApiFake.tasks[5].word, 2u);
    EXPECT_EQ(s_dnApiFake.tasks[6].ids, std::vector<uint32_t>({11}));
    // Cancelling all reaches the re-submitted tasks by their new numbers.
    s_dnApiFake.cancelled.clear();
    DownloadCancelAll();
    // Task 4 was requested without a cancelable flag, so it is left alone. The lists are empty
    // afterwards, and a second call cancels nothing.
    EXPECT_EQ(s_dnApiFake.cancelled, std::vector<uint32_t>({5, 6, 7}));
    s_dnApiFake.cancelled.clear();
    DownloadCancelAll();
    EXPECT_TRUE(s_dnApiFake.cancelled.empty());
}

int s_dnApiRuns[3];
void DnApiProcA() { ++s_dnApiRuns[0]; }
void DnApiProcB() { ++s_dnApiRuns[1]; }
void DnApiProcC() { ++s_dnApiRuns[2]; }

TEST_F(DnApi, CompletionRunsTheDownloadedThenTheInstalledProcedures) {
    // The counters are global and outlast a test, so they start from zero here.
    s_dnApiRuns[0] = s_dnApiRuns[1] = s_dnApiRuns[2] = 0;
    DownloadWhenDone(DnApiProcA, 0); // nothing pending: at once
    EXPECT_EQ(s_dnApiRuns[0], 1);

    // A pending request is needed first, or the procedures below would run at once instead of
    // being kept.
    DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_CANCELABLE);
    DownloadWhenDone(DnApiProcA, 0);
    DownloadWhenDone(DnApiProcA, 0); // kept once
    DownloadWhenDone(DnApiProcC, 0);
    DownloadWhenDone(DnApiProcB, 1);
    DownloadWhenDone(DnApiProcC, 1);
    DownloadCancelWhenDone(DnApiProcC); // from both sets
    EXPECT_EQ(s_dnApiRuns[0], 1);

    Complete(2); // all downloaded, job not complete
    EXPECT_EQ(s_dnApiRuns[0], 2);
    EXPECT_EQ(s_dnApiRuns[1], 0);
    EXPECT_EQ(s_dnApiRuns[2], 0);
    EXPECT_FALSE(DownloadIsPending());

    Complete(FILECLI_STATE_READY);
    // Still 2: the first set was used up by the earlier poll and does not run again.
    EXPECT_EQ(s_dnApiRuns[0], 2);
    EXPECT_EQ(s_dnApiRuns[1], 1);
    EXPECT_EQ(s_dnApiRuns[2], 0);
    DownloadCancelAll(); // the lists were freed
    EXPECT_TRUE(s_dnApiFake.cancelled.empty());
}

TEST_F(DnApi, ListsSurviveCompletionWhileSuspended) {
    DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_CANCELABLE);
    DownloadSuspend(1);
    Complete(FILECLI_STATE_READY);
    DownloadSuspend(0);
    // Completion normally frees the cancelable lists, but while suspended they hold the work to
    // resume, so the request goes out a second time.
    ASSERT_EQ(s_dnApiFake.tasks.size(), 2u);
    EXPECT_EQ(s_dnApiFake.tasks[1].ids, std::vector<uint32_t>({10}));
}

TEST_F(DnApi, DisabledDownloadsAskForNothing) {
    DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_CANCELABLE);
    DownloadEnable(false);
    EXPECT_FALSE(DownloadIsEnabled());
    DownloadRequest(1, s_dnApiIds, 0);
    DownloadCancelAll(); // disabling freed the list
    // The count stays at the one task sent before disabling; the later request is dropped without
    // an error.
    EXPECT_EQ(s_dnApiFake.tasks.size(), 1u);
    EXPECT_TRUE(s_dnApiFake.cancelled.empty());
}

TEST_F(DnApi, BackgroundManifestsReplaceTheExtraList) {
    DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    DownloadRequest(1, s_dnApiIds + 1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    s_dnApiFake.taskStates[2] = 3;
    DownloadRequestBackground();
    // Task 2 has finished, so replacing the list cancels task 1 only.
    EXPECT_EQ(s_dnApiFake.cancelled, std::vector<uint32_t>({1}));
    s_dnApiFake.cancelled.clear();
    // The background manifests (tasks 3 and 4) give way to the load manifest (task 5),
    // which is not cancelled with the rest.
    DownloadRequestLoadManifest();
    DownloadCancelAll();
    EXPECT_EQ(s_dnApiFake.cancelled, std::vector<uint32_t>({3, 4}));
    // Two requests, two background manifests and one load manifest make five, so the load manifest
    // is at index 4.
    ASSERT_EQ(s_dnApiFake.tasks.size(), 5u);
    uint32_t count = 0;
    ConstManifestGet(1, &count);
    EXPECT_EQ(s_dnApiFake.tasks[4].ids.size(), count);
}

using DnApiDeathTest = DnApi;

TEST_F(DnApiDeathTest, MisuseIsFatal) {
    // This style runs each death test in a freshly started process, so the mode and disabled state
    // set inside the statements do not reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DownloadSetMode(5), "No valid case for switch variable 'mode'");
    EXPECT_DEATH(DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_LOW_PRIORITY),
                 "DOWNLOAD_FLAG_LOW_PRIORITY\\) \\|\\| \\(flags & \\(DOWNLOAD_FLAG_CANCELABLE");
    EXPECT_DEATH(
        {
            DownloadSetMode(1);
            DownloadRequest(1, s_dnApiIds, DOWNLOAD_FLAG_CANCELABLE);
            DownloadEnable(false);
            DownloadCancelWhenDone(DnApiProcA); // flushes
        },
        "count && DownloadIsEnabled\\(\\)");
}

} // namespace
