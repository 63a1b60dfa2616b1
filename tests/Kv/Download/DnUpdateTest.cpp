// The request layer as the game thread drives it: inside an interactive context, with
// the file client scripted and, on Windows, the client archive open in a temp folder.
#include "Kv/Download/Download.h"

#include "Base/Rtl/Prop.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnTrack.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"

#include <memory>
#include <string>
#endif

#include <vector>

namespace {

// One call to the client's request entry, with the file ids copied so that they can be compared
// after the caller's batch has been emptied.
struct DnUpdateTask {
    std::vector<uint32_t> ids;
    uint32_t word;
};

struct DnUpdateFake {
    std::vector<DnUpdateTask> tasks; // task n has sequence number n + 1
    std::vector<uint32_t> cancelled;
    std::vector<bool> flushes; // every auto-flush switch, in order
    uint32_t state = 2;
    uint32_t now = 100000;
    FileCliProgress progress = {};
};
DnUpdateFake s_dnUpdateFake;

// Tasks stay in state 2, running, for as long as a test lasts, so whatever was requested remains
// pending and can still be cancelled. Finishing them is left to TearDown.
const DnFileCliProcs s_dnUpdateProcs = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return s_dnUpdateFake.state;
    },
    [](FileCliProgress* p) {
        *p = s_dnUpdateFake.progress;
        return s_dnUpdateFake.state;
    },
    [](const uint32_t* ids, uint32_t count, uint32_t word) {
        s_dnUpdateFake.tasks.push_back({std::vector<uint32_t>(ids, ids + count), word});
        // The size after the push is the sequence number, so the first task is 1 and the numbers
        // in the cancelled list can be matched to tasks.
        return uint32_t(s_dnUpdateFake.tasks.size());
    },
    [](uint32_t seq) { s_dnUpdateFake.cancelled.push_back(seq); },
    [](uint32_t) { return 2u; }, // running
    [](uint32_t) {},
    [] { return s_dnUpdateFake.now; },
    [] {},
};

const uint32_t s_dnUpdateManifest1[] = {5, 6, 7};
const uint32_t s_dnUpdateManifest2[] = {8, 9};

class DnUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        s_dnUpdateFake = {};
        DnFileCliSet(&s_dnUpdateProcs);
        DownloadEnable(true);
#if defined(_WIN32)
        m_folder = std::make_unique<CIoTestFolder>("dnupdate");
        uint32_t error = 0;
        std::u16string path = m_folder->Path(u"Kv.dat");
        HArchive archive =
            ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        DnArchiveAddUser(archive);
        // The watch records the auto-flush switches, which is how the tests see when the file
        // table is written.
        DnArchiveSetFlushWatch([](bool on) { s_dnUpdateFake.flushes.push_back(on); });
#endif
        // The context that was current is kept so that TearDown can put it back before it destroys
        // the interactive one.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        ASSERT_TRUE(PropIsInteractive());
    }
    void TearDown() override {
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        DownloadSetMode(0);
        // Pending requests live in the download module and would leak into the next test.
        // Reporting the client as ready with an empty progress record lets the query below finish
        // them.
        s_dnUpdateFake.state = FILECLI_STATE_READY;
        s_dnUpdateFake.progress = {};
        uint32_t bytes;
        DownloadGetProgress(&bytes); // completes what is pending
        EXPECT_FALSE(DownloadIsPending());
        DownloadEnable(true);
        for (uint32_t manifest = 0; manifest < 3; ++manifest)
            ConstManifestSetForTest(manifest, nullptr, 0);
#if defined(_WIN32)
        // Stopping the tracker switches auto-flush, so it comes before the watch is removed and
        // the archive released. The folder goes last because the archive file lies in it.
        ITrackStop();
        DnArchiveSetFlushWatch(nullptr);
        DnArchiveRelease();
        m_folder.reset();
#endif
        DnFileCliSet(nullptr);
    }
    static void SetManifests() {
        ConstManifestSetForTest(1, s_dnUpdateManifest1, 3);
        ConstManifestSetForTest(2, s_dnUpdateManifest2, 2);
    }
    // Reads the percent and drops the other outputs. The query also matters for its effect, since
    // the flush test counts the writes that happen around it.
    static uint32_t TrackPercent() {
        uint32_t key, percent, phase, bytes, rate, remaining;
        DownloadGetTrackProgress(&key, &percent, &phase, &bytes, &rate, &remaining);
        return percent;
    }

#if defined(_WIN32)
    std::unique_ptr<CIoTestFolder> m_folder;
#endif
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(DnUpdate, TheFrameTickHandsTheBatchOverOnce) {
    const uint32_t ids[] = {20, 21, 22};
    // In this mode requests collect until the next DownloadUpdate instead of going to the client
    // at once. TearDown sets the mode back to 0.
    DownloadSetMode(2);
    DownloadRequest(2, ids, DOWNLOAD_FLAG_CANCELABLE);
    // Adds the third id, 22, in a second request, to show that separate requests are joined into
    // one task in the order they were made.
    DownloadRequest(1, ids + 2, DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_TRUE(s_dnUpdateFake.tasks.empty());
    DownloadUpdate();
    ASSERT_EQ(s_dnUpdateFake.tasks.size(), 1u);
    EXPECT_EQ(s_dnUpdateFake.tasks[0].ids, std::vector<uint32_t>({20, 21, 22}));
    EXPECT_EQ(s_dnUpdateFake.tasks[0].word, 1u);
    EXPECT_TRUE(DownloadIsPending());
    DownloadUpdate(); // the batch is empty now
    EXPECT_EQ(s_dnUpdateFake.tasks.size(), 1u);
    // The batch was filed as one cancelable entry.
    DownloadCancelAll();
    EXPECT_EQ(s_dnUpdateFake.cancelled, std::vector<uint32_t>({1}));
}

TEST_F(DnUpdate, ManifestsAreRequestedWithTheirFlags) {
    SetManifests();
    DownloadRequestBackground();
    // Manifest 1 as cancelable extra (normal priority), manifest 2 also low priority.
    ASSERT_EQ(s_dnUpdateFake.tasks.size(), 2u);
    EXPECT_EQ(s_dnUpdateFake.tasks[0].ids, std::vector<uint32_t>({5, 6, 7}));
    EXPECT_EQ(s_dnUpdateFake.tasks[0].word, 1u);
    EXPECT_EQ(s_dnUpdateFake.tasks[1].ids, std::vector<uint32_t>({8, 9}));
    EXPECT_EQ(s_dnUpdateFake.tasks[1].word, 0u);
    // Asked again: the running background tasks are cancelled first.
    DownloadRequestBackground();
    EXPECT_EQ(s_dnUpdateFake.cancelled, std::vector<uint32_t>({1, 2}));
    ASSERT_EQ(s_dnUpdateFake.tasks.size(), 4u);
    // The load manifest cancels them too and is not itself cancelable.
    s_dnUpdateFake.cancelled.clear();
    DownloadRequestLoadManifest();
    EXPECT_EQ(s_dnUpdateFake.cancelled, std::vector<uint32_t>({3, 4}));
    ASSERT_EQ(s_dnUpdateFake.tasks.size(), 5u);
    // The load manifest holds the same files as the first background task, but is filed without
    // the cancelable flag, so DownloadCancelAll below must leave task 5 alone.
    EXPECT_EQ(s_dnUpdateFake.tasks[4].ids, std::vector<uint32_t>({5, 6, 7}));
    EXPECT_EQ(s_dnUpdateFake.tasks[4].word, 1u);
    s_dnUpdateFake.cancelled.clear();
    DownloadCancelAll();
    EXPECT_TRUE(s_dnUpdateFake.cancelled.empty());
}

#if defined(_WIN32)
TEST_F(DnUpdate, TrackingWritesTheFileTableAtMostEveryFiveSeconds) {
    DownloadTrackStart(0, 0);
    // Starting to track turns auto-flush off, which is the first recorded switch. From here on
    // each write of the file table adds one more.
    EXPECT_EQ(s_dnUpdateFake.flushes, std::vector<bool>({false}));
    struct {
        uint32_t advance;
        // The clock starts at 100,000. Writes fall at 105,000, at 121,999 and at 126,999: a long
        // gap brings one write and not two, and the next five seconds count from that write, not
        // from a fixed grid.
        size_t writes; // switches seen so far
    } const steps[] = {{4999, 1}, {1, 2}, {0, 2}, {4999, 2}, {12000, 3}, {4999, 3}, {1, 4}};
    for (const auto& step : steps) {
        s_dnUpdateFake.now += step.advance;
        // Both the frame tick and the progress query run in each step, and together they may add
        // no more than one write.
        DownloadUpdate();
        TrackPercent();
        EXPECT_EQ(s_dnUpdateFake.flushes.size(), step.writes) << s_dnUpdateFake.now;
    }
    for (bool on : s_dnUpdateFake.flushes)
        EXPECT_FALSE(on); // a write leaves auto-flush off
    // Stopping turns auto-flush on again, so the last recorded switch is true.
    DownloadTrackStop();
    EXPECT_TRUE(s_dnUpdateFake.flushes.back());
    // Stopped: no more writes of its own.
    s_dnUpdateFake.now += 60000;
    size_t seen = s_dnUpdateFake.flushes.size();
    TrackPercent();
    EXPECT_EQ(s_dnUpdateFake.flushes.size(), seen);
}

TEST_F(DnUpdate, ATrackedRequestOfNoFilesEndsTheWait) {
    DownloadTrackStart(1, 0);
    DownloadEnable(false); // disabled: the value shows only whether the wait is over
    EXPECT_EQ(TrackPercent(), 0u);
    DownloadEnable(true);
    // The null list is allowed because the count is 0. No task reaches the client, so no finished
    // task could end the wait later; the request has to end it itself.
    DownloadRequest(0, nullptr, DOWNLOAD_FLAG_TRACKED);
    EXPECT_TRUE(s_dnUpdateFake.tasks.empty());
    DownloadEnable(false);
    EXPECT_EQ(TrackPercent(), 100u);
}
#endif

using DnUpdateDeathTest = DnUpdate;

// Each statement runs in a child process, so the contexts, modes and switches it changes do not
// reach this process or the next check. The patterns are regular expressions matched against the
// child's error output, hence the escaped brackets.
TEST_F(DnUpdateDeathTest, SubmitAndTickMisuseIsFatal) {
    // In this style the child starts the test program afresh and runs the test up to the
    // statement, instead of forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t ids[] = {1};
    // Outside an interactive context.
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(0));
            DownloadUpdate();
        },
        "PropIsInteractive\\(\\)");
    // The request is accepted while downloads are on. Turning them off before the tick leaves a
    // batch that must not be handed over.
    EXPECT_DEATH(
        {
            DownloadSetMode(1);
            DownloadRequest(1, ids, 0);
            DownloadEnable(false);
            DownloadUpdate();
        },
        "count && DownloadIsEnabled\\(\\)");
    // Low priority on its own is refused; it has to come with another flag, such as the cancelable
    // one.
    EXPECT_DEATH(DownloadRequest(1, ids, DOWNLOAD_FLAG_LOW_PRIORITY),
                 "DOWNLOAD_FLAG_LOW_PRIORITY\\) \\|\\| \\(flags & \\(DOWNLOAD_FLAG_CANCELABLE");
#if defined(_WIN32)
    // Low-priority background work while a loading screen tracks.
    EXPECT_DEATH(
        {
            SetManifests();
            DownloadTrackStart(0, 1);
            DownloadRequestBackground();
        },
        "!\\(flags & DOWNLOAD_FLAG_LOW_PRIORITY\\) \\|\\| !ITrackIsLoadingScreenActive\\(\\)");
#endif
}

} // namespace
