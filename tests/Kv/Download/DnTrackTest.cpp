/*
 * Feeds the download tracker scripted progress records and a hand-set clock, then checks the value
 * (0 to 4096), percent, phase, rate, files left and change key it reports. A test fills the
 * record, calls ITrackStart, edits the record, moves the clock and reads the outcome through Get.
 * The script is one global that the tests and the file client table share, so SetUp clears it
 * before installing the table. These tests are built on Windows, where the archive lies in a temp
 * folder; the text formatting test at the end needs neither fixture nor script.
 */
#include "Kv/Download/DnTrack.h"

#include "Kv/Download/DnArchive.h"
#include "Kv/Download/Download.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"

#include <string>

namespace {

// The file client as the tracker sees it: a scripted progress record, state and clock.
struct DnTrackFake {
    FileCliProgress progress;
    uint32_t state;
    uint32_t now;
    uint32_t processCalls;
};
DnTrackFake s_dnTrackFake;

// The entries are positional and capture nothing, so they reach the script through the global
// record. Requests return 0 because the tests write the progress record themselves instead of
// asking for files.
const DnFileCliProcs s_dnTrackProcs = {
    [] { return ++s_dnTrackFake.processCalls, 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return s_dnTrackFake.state;
    },
    [](FileCliProgress* p) {
        *p = s_dnTrackFake.progress;
        return s_dnTrackFake.state;
    },
    [](const uint32_t*, uint32_t, uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t) { return 3u; },
    [](uint32_t) {},
    [] { return s_dnTrackFake.now; },
    [] {},
};

struct DnTrackOut {
    uint32_t key, percent, value, phase, bytes, rate, remaining;
};

class DnTrack : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        std::u16string path = m_folder.Path(u"Kv.dat");
        HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        DnArchiveAddUser(archive);
        s_dnTrackFake = {};
        s_dnTrackFake.state = 2;
        s_dnTrackFake.now = 100000;
        DnFileCliSet(&s_dnTrackProcs);
        // The download switch outlives a test, and one test turns it off, so it is set on both
        // here and in TearDown.
        DownloadEnable(true);
    }
    void TearDown() override {
        // The tracker stops while the scripted client is still installed and the archive still
        // open.
        ITrackStop();
        DownloadEnable(true);
        DnFileCliSet(nullptr);
        DnArchiveRelease();
    }
    DnTrackOut Get() {
        DnTrackOut o;
        ITrackGetProgress(s_dnTrackFake.state, &s_dnTrackFake.progress, &o.key, &o.percent,
                          &o.value, &o.phase, &o.bytes, &o.rate, &o.remaining);
        return o;
    }
    FileCliProgress& P() { return s_dnTrackFake.progress; }
    void Advance(uint32_t ms) { s_dnTrackFake.now += ms; }

    CIoTestFolder m_folder{"dntrack"};
};

TEST_F(DnTrack, OneFileMovesInEqualShares) {
    // One file of 409,500 bytes: each of the 4,095 steps costs 100 bytes.
    struct {
        uint32_t received;
        uint32_t value;
    } const cases[] = {{0, 0}, {99, 0}, {100, 1}, {1000, 10}, {409400, 4094}, {409500, 4095}};
    for (const auto& c : cases) {
        P() = {};
        P().indexTotal = 1;
        P().fileBytes = 409500;
        // Restarting for each case, with nothing received yet, makes every value start from 0
        // instead of from the case before.
        ITrackStart(false, false);
        P().fileBytesReceived = c.received;
        P().totalBytesReceived = c.received;
        Advance(1000);
        DnTrackOut o = Get();
        EXPECT_EQ(o.value, c.value) << c.received;
        // 4,095 × 100 >> 12 is 99, so a file that is fully received but not yet stored does not
        // show 100 percent.
        EXPECT_EQ(o.percent, c.value * 100 >> 12);
        EXPECT_EQ(o.phase, DN_TRACK_PHASE_DOWNLOADING);
        EXPECT_EQ(o.remaining, 1u);
    }
    // Stored: the value jumps to the end.
    P().downloadIndex = 1;
    // bloatIndex counts the stored files; once it reaches indexTotal nothing remains and the last
    // step, 4,095 to 4,096, is granted.
    P().bloatIndex = 1;
    P().fileBytes = 0;
    P().fileBytesReceived = 0;
    DnTrackOut o = Get();
    EXPECT_EQ(o.value, 4096u);
    EXPECT_EQ(o.percent, 100u);
    EXPECT_EQ(o.phase, DN_TRACK_PHASE_LOADING);
    EXPECT_EQ(o.remaining, 0u);
}

TEST_F(DnTrack, FewFilesBlendTowardTheDefaultSizeAndPadTheRest) {
    P() = {};
    P().indexTotal = 64;
    ITrackStart(false, false);
    // The first entry of the table has run once by now, before any progress was read.
    EXPECT_EQ(s_dnTrackFake.processCalls, 1u);
    EXPECT_EQ(Get().value, 0u); // nothing received yet
    // 16 files of 1,000 bytes: the average is blended to 8,180 and 131,072 bytes pad
    // the 48 files to come, so 16,000 bytes buy 121 steps.
    P().downloadIndex = 16;
    P().bloatIndex = 16;
    P().totalBytesReceived = 16000;
    Advance(1000);
    DnTrackOut o = Get();
    // The estimated total is 16,000 + 48 × 8,180 + 131,072 = 539,712 bytes, and 16,000 × 4,096 /
    // 539,712 is 121 after truncation.
    EXPECT_EQ(o.value, 121u);
    EXPECT_EQ(o.phase, DN_TRACK_PHASE_DOWNLOADING);
    EXPECT_EQ(o.remaining, 48u);
    EXPECT_EQ(o.bytes, 16000u);
}

// The ceiling is the share of the stored files plus one, rounded by adding half the divisor. 50
// stored files give 51 of 100, value 2,089. With 49 instant files taken from both sides it is 2 of
// 51, value 161.
TEST_F(DnTrack, TheValueStaysWithinOneFileOfTheStoredOnes) {
    struct {
        uint32_t elapsed; // ms between the readings
        uint32_t value;
    } const cases[] = {
        {1000, (51 * 4096 + 50) / 100}, // stored at a normal pace: 50 of 100 files
        {10, (2 * 4096 + 25) / 51},     // 49 of them counted as instant
    };
    for (const auto& c : cases) {
        P() = {};
        P().indexTotal = 100;
        ITrackStart(false, false);
        P().downloadIndex = 100;
        P().bloatIndex = 50;
        // All files are received and the byte count is large, so the count of stored files is what
        // limits the value.
        P().totalBytesReceived = 100000000;
        Advance(c.elapsed);
        DnTrackOut o = Get();
        EXPECT_EQ(o.value, c.value) << c.elapsed;
        EXPECT_EQ(o.phase, DN_TRACK_PHASE_DECOMPRESSING);
        EXPECT_EQ(o.remaining, 50u);
    }
}

TEST_F(DnTrack, WaitingOrPreparingHoldsTheValue) {
    P() = {};
    P().indexTotal = 1;
    P().fileBytes = 409500;
    ITrackStart(true, true);
    EXPECT_TRUE(ITrackIsLoadingScreenActive());
    P().fileBytesReceived = P().totalBytesReceived = 1000;
    Advance(1000);
    DnTrackOut o = Get();
    EXPECT_EQ(o.value, 0u);
    // All bits set means that the number of files left is not known while the tracker waits.
    EXPECT_EQ(o.remaining, 0xFFFFFFFFu);
    ITrackClearWait();
    // The same record now counts: 1,000 bytes at 100 bytes a step.
    EXPECT_EQ(Get().value, 10u);
    P().preparing = 1;
    P().fileBytesReceived = P().totalBytesReceived = 2000;
    o = Get();
    // 2,000 bytes would give 20, but the value reached earlier is kept while the client prepares.
    EXPECT_EQ(o.value, 10u);
    EXPECT_EQ(o.remaining, 0xFFFFFFFFu);
    ITrackStop();
    EXPECT_FALSE(ITrackIsLoadingScreenActive());
}

TEST_F(DnTrack, TheRateComesFromTheLastEightSamplesAndDecaysWhenStalled) {
    P() = {};
    P().indexTotal = 1000;
    ITrackStart(false, false);
    // A fast first second, then 1,000 bytes a second.
    uint32_t rates[10] = {};
    // Every reading adds a sample. The totals run 1,000, 101,000, 102,000 and so on up to 108,000,
    // one second apart, so only the second reading brings a large jump.
    for (uint32_t k = 1; k <= 9; ++k) {
        s_dnTrackFake.now = 100000 + 1000 * k;
        P().totalBytesReceived = k == 1 ? 1000 : 101000 + 1000 * (k - 2);
        rates[k] = Get().rate;
    }
    EXPECT_EQ(rates[1], 0u);       // one sample: no pair yet
    EXPECT_EQ(rates[2], 100000u);  // the fast pair alone
    EXPECT_EQ(rates[8], 15143u);   // (100,000 + 6,000) bytes in 7 s
    // Eight samples span seven gaps. The oldest is now the second reading, which leaves 108,000 −
    // 101,000 bytes in 7 s.
    EXPECT_EQ(rates[9], 1000u);    // the fast pair has left the ring
    // No new bytes: after twice the average gap the window grows.
    Advance(2000);
    EXPECT_EQ(Get().rate, 1000u);
    Advance(1000);
    // Three seconds have passed since the last new bytes. Two are tolerated at an average gap of
    // one second, and the third lengthens the window from 7 to 8 s.
    EXPECT_EQ(Get().rate, 875u); // 7,000 bytes over 8 s
}

TEST_F(DnTrack, PhasesAndTheChangeKey) {
    P() = {};
    P().indexTotal = 2;
    ITrackStart(false, false);
    struct {
        uint32_t state;
        uint32_t phase;
        uint32_t bytes;
    } const cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 1000}, {3, 2, 1000}, {4, 5, 0}};
    for (const auto& c : cases) {
        s_dnTrackFake.state = c.state;
        P().totalBytesReceived = 1000;
        DnTrackOut o = Get();
        EXPECT_EQ(o.phase, c.phase) << c.state;
        EXPECT_EQ(o.bytes, c.bytes) << c.state;
        uint32_t bytes = 0;
        // The short query must agree with the full one, including the 0 it gives for states
        // outside downloading and ready.
        ITrackGetBytes(c.state, &P(), &bytes);
        EXPECT_EQ(bytes, c.bytes);
    }
    // Phase 2, 1,000 bytes, no rate yet, 2 files left.
    s_dnTrackFake.state = 2;
    // A fresh start drops the samples the loop took, so the rate in the key below is 0.
    P() = {};
    P().indexTotal = 2;
    ITrackStart(false, false);
    P().totalBytesReceived = 1000;
    DnTrackOut o = Get();
    EXPECT_EQ(o.value, 25u); // still below 1 %: no part in the key
    EXPECT_EQ(o.key, (2u << 22) + 1000u + 0u + 2u);
    // The value's part of the key moves with each percent.
    P() = {};
    P().indexTotal = 1;
    P().fileBytes = 409500;
    ITrackStart(false, false);
    P().fileBytesReceived = P().totalBytesReceived = 4100; // value 41: 1,0 %
    o = Get();
    EXPECT_EQ(o.value, 41u);
    // One step adds 819,200, so 4,096 steps make 100 × 2^25 and the bits from 25 up count whole
    // percents. Value 41 gives 33,587,200, just past 2^25, while 40 would still leave those bits
    // 0.
    EXPECT_EQ(o.key & 0xFE000000u, (41u * 819200u) & 0xFE000000u);
    EXPECT_NE(o.key & 0xFE000000u, 0u);
}

TEST_F(DnTrack, DisabledDownloadsReportEverythingDone) {
    DownloadEnable(false);
    for (bool wait : {false, true}) {
        ITrackStart(wait, false);
        DnTrackOut o = Get();
        EXPECT_EQ(o.percent, wait ? 0u : 100u);
        EXPECT_EQ(o.value, wait ? 0u : 4096u);
        // With downloads disabled the key is the bare percent, without phase, bytes or files mixed
        // in.
        EXPECT_EQ(o.key, o.percent);
        EXPECT_EQ(o.phase, DN_TRACK_PHASE_LOADING);
        EXPECT_EQ(o.remaining, 0xFFFFFFFFu);
    }
}

} // namespace
#endif

// Sizes are truncated and rates rounded: 511 bytes a second shows 0KB, 512 shows 1KB. A megabyte
// counts as 1,000 KB here, so 1,126,400 bytes, which are 1,100 KB, are the first to show 1.1MB.
TEST(DnTrackText, KilobytesBelowAThousandTwentyFourThousandBytes) {
    struct {
        uint32_t bytes, rate;
        const char16_t* text;
    } const cases[] = {
        {1023999, 511, u"Downloading 999KB (0KB/sec)"},
        {1024000, 512, u"Downloading 1.0MB (1KB/sec)"},
        {1126399, 2048, u"Downloading 1.0MB (2KB/sec)"},
        {1126400, 0, u"Downloading 1.1MB (0KB/sec)"},
    };
    for (const auto& c : cases) {
        char16_t text[64];
        DnTrackFormatDownloading(c.bytes, c.rate, text, 64);
        EXPECT_EQ(std::u16string(text), std::u16string(c.text)) << c.bytes;
    }
}
