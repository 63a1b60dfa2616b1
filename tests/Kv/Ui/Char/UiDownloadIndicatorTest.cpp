// The latency and download icon and the clock: latency classes at their bounds, the
// ping average up to the history's first 0, the amount in kilobytes and megabytes, the
// tooltip's parts, the download picture's linger and the tracking switch, and the clock's
// modes through value preference 40.
#include "../UiCtlTest.h"
#include "../UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrPerf.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/UiDownloadIndicator.h"
#include "Net/Msg/MsgChannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// An empty array has no first word to point at, so it becomes an empty string before Ptr() is
// used. Otherwise the text runs up to its first 0 word, which the coded array therefore has to
// contain.
std::u16string Words(const TArray<char16_t>& coded) {
    return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
}

// Feeds ping samples oldest first through the game connection's own handler.
void FeedPings(std::initializer_list<uint32_t> samples) {
    const MsgSendDef* send = nullptr;
    const MsgRecvDef* recv = nullptr;
    uint32_t sendCount = 0, recvCount = 0;
    KcGameCmdTestGetTables(&send, &sendCount, &recv, &recvCount);
    // A failed assertion leaves only this helper, and the calling test runs on with no samples
    // fed.
    ASSERT_GE(recvCount, 4u);
    for (uint32_t ms : samples) {
        // The handler reads a two-word message, the command first and the milliseconds second. The
        // command is taken from the same table entry as the handler, so the two match.
        const uint32_t msg[2] = {recv[3].cmds[0], ms};
        recv[3].dispatch(msg, nullptr);
    }
}

// The class depends on the current ping, with steps at 250 and 750: an average of 900 leaves 749
// in class 1, and an average of 10 leaves 5000 in class 2. The average matters only when the
// current ping is 0, where 0/0 means no class but 0/40 is a reading of class 0.
TEST(DnStatRules, LatencyClassAtEachBound) {
    const struct {
        uint32_t current, average, latency;
    } cases[] = {{0, 0, DN_STAT_CLASS_NONE},
                 {0, 40, 0},
                 {1, 0, 0},
                 {249, 0, 0},
                 {250, 0, 1},
                 {749, 900, 1},
                 {750, 0, 2},
                 {5000, 10, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(DnStatLatencyClass(c.current, c.average), c.latency)
            << c.current << "/" << c.average;
}

// Bytes are divided by 1024 and rounded down, and from 1000 of those units on the amount changes
// to megabytes of 1000 units. So 1126399 bytes are 1099 units and read 1.0, 1126400 are 1100 and
// read 1.1, and the largest value gives 4194303 units, or 4194.3.
TEST(DnStatRules, AmountInKilobytesThenMegabytesOfOneDecimal) {
    const struct {
        uint32_t bytes, textId, count, first, second;
    } cases[] = {{1, DN_STAT_TEXT_KB, 1, 0, 0},
                 {1023, DN_STAT_TEXT_KB, 1, 0, 0},
                 {1024, DN_STAT_TEXT_KB, 1, 1, 0},
                 {1023999, DN_STAT_TEXT_KB, 1, 999, 0},
                 {1024000, DN_STAT_TEXT_MB, 2, 1, 0},
                 {1126399, DN_STAT_TEXT_MB, 2, 1, 0},
                 {1126400, DN_STAT_TEXT_MB, 2, 1, 1},
                 {2560000, DN_STAT_TEXT_MB, 2, 2, 5},
                 {0xFFFFFFFF, DN_STAT_TEXT_MB, 2, 4194, 3}};
    for (const auto& c : cases) {
        const DnStatAmount a = DnStatFormatAmount(c.bytes);
        EXPECT_EQ(a.textId, c.textId) << c.bytes;
        EXPECT_EQ(a.count, c.count) << c.bytes;
        EXPECT_EQ(a.number[0], c.first) << c.bytes;
        // The kilobyte text has one number, so the second is compared only when the count says it
        // is in use.
        if (c.count > 1) {
            EXPECT_EQ(a.number[1], c.second) << c.bytes;
        }
    }
}

// Replaces the downloader with counters and switches the test can set, and gives each test an
// empty ping history. The callbacks are lambdas without captures, which is why the values they use
// are static members that SetUp has to reset.
class DnStatTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        KcGameCmdClearPing();
        g_busy = false;
        g_bytes = 0;
        g_starts = g_stops = 0;
        // Only the table's address is handed over, so it is static and outlives SetUp.
        static const DnStatDownloader downloader = {
            [] { return g_busy; }, [](uint32_t* bytes) { *bytes = g_bytes; },
            [](uint32_t, uint32_t) { ++g_starts; }, [] { ++g_stops; }};
        DnStatTestSetDownloader(&downloader);
        DnStatEnableDownloadTracking(true);
    }
    void TearDown() override {
        // Tracking goes off while the test downloader is still installed, so a stop caused by this
        // lands in its counter. The frames are destroyed before the text context is released.
        DnStatEnableDownloadTracking(false);
        DnStatTestSetDownloader(nullptr);
        KcGameCmdClearPing();
        StClockTestSetSources(nullptr);
        FrameDestroyChildren(m_parent);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    FrameId MakeStat() {
        FrameId id = FrameCreate(m_parent, 0, 3, DnStatFrameProc, nullptr, u"DnStat");
        FrameSetRect(id, {10, 10}, {16, 16});
        return id;
    }
    // Sends the per-frame update that drives the download picture. The latency class and the clock
    // run on frame timers instead, which the tests move with FrameTimerAdvance, so neither call
    // stands in for the other.
    static void Turn(float seconds) {
        const FrameUpdateMsg update = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    }
    static bool PictureShown(FrameId id) {
        return !(FrameGetState(FrameGetChild(id, DN_STAT_CHILD_DOWNLOAD)) & FRAME_STATE_HIDDEN);
    }
    static std::u16string Tip(FrameId id) {
        TArray<char16_t> coded;
        DnStatTestGetTip(id, &coded);
        return Words(coded);
    }

    static inline bool g_busy;
    static inline uint32_t g_bytes;
    static inline uint32_t g_starts, g_stops;
    std::unique_ptr<UiCtlTestTextContext> m_text;
};

TEST_F(DnStatTest, PingAverageStopsAtTheHistorysFirstZero) {
    FeedPings({300, 0, 200, 100}); // newest first: 100, 200, 0, 300
    uint32_t current = 0, average = 0;
    KcApiGetPing(&current, &average);
    EXPECT_EQ(current, 100u);
    // Only 100 and 200 count, which gives 150. Had the 300 behind the 0 been included, three
    // samples would give 200.
    EXPECT_EQ(average, 150u);
}

// Each part as its text with its numbers, in one coded string; parts are separated by
// text 2 twice.
struct DnStatTipWords {
    TArray<char16_t> words;
    DnStatTipWords& Part(uint32_t id, std::vector<TextParam> params) {
        // The separator goes in front of every part except the first, so a single part has none.
        if (words.Count()) {
            TextAppendId(&words, 2);
            TextAppendId(&words, 2);
        }
        // The parameter list is taken by value because the end marker has to be added before the
        // array is passed on.
        params.push_back(TEXT_PARAM_END);
        TextAppendIdParams(&words, id, params.data());
        return *this;
    }
    std::u16string Str() const { return Words(words); }
};

// Besides whole tips of one part, this builds the amount texts that are nested as a parameter in
// the downloaded part.
std::u16string Single(uint32_t id, std::vector<TextParam> params) {
    return DnStatTipWords().Part(id, std::move(params)).Str();
}

TEST_F(DnStatTest, TipPartsInOrderWithTheirNumbers) {
    const TextParam perf = TextParamNumber(1, 57);
    TArray<char16_t> coded;

    // With ping 0/0, no address and 0 bytes only the performance part is left. The same array
    // serves every call in this test, so the builder has to replace its old contents and not
    // append to them.
    EXPECT_EQ(DnStatBuildTip(&coded, 57, 0, 0, nullptr, 0), DN_STAT_CLASS_NONE);
    EXPECT_EQ(Words(coded), Single(DN_STAT_TEXT_PERF, {perf}));

    // An average of 40 is enough to show the ping part, even with a current ping of 0.
    EXPECT_EQ(DnStatBuildTip(&coded, 57, 0, 40, u"10.0.0.1", 0), 0u);
    EXPECT_EQ(Words(coded),
              DnStatTipWords()
                  .Part(DN_STAT_TEXT_PERF, {perf})
                  .Part(DN_STAT_TEXT_PING, {TextParamNumber(1, 0), TextParamNumber(2, 40)})
                  .Part(DN_STAT_TEXT_ADDRESS, {TextParamText(7, u"10.0.0.1")})
                  .Str());

    // The amount is a coded text of its own, passed as text parameter 10. The string is kept in a
    // variable because the parameter is given only its pointer.
    const std::u16string kb = Single(DN_STAT_TEXT_KB, {TextParamNumber(1, 999)});
    EXPECT_EQ(DnStatBuildTip(&coded, 57, 750, 300, nullptr, 1023999), 2u);
    EXPECT_EQ(Words(coded),
              DnStatTipWords()
                  .Part(DN_STAT_TEXT_PERF, {perf})
                  .Part(DN_STAT_TEXT_PING, {TextParamNumber(1, 750), TextParamNumber(2, 300)})
                  .Part(DN_STAT_TEXT_DOWNLOADED, {TextParamText(10, kb.c_str())})
                  .Str());

    // 2560000 bytes are 2500 units of 1024, shown as 2 and 5.
    const std::u16string mb =
        Single(DN_STAT_TEXT_MB, {TextParamNumber(1, 2), TextParamNumber(2, 5)});
    EXPECT_EQ(DnStatBuildTip(&coded, 57, 249, 0, nullptr, 2560000), 0u);
    EXPECT_EQ(Words(coded),
              DnStatTipWords()
                  .Part(DN_STAT_TEXT_PERF, {perf})
                  .Part(DN_STAT_TEXT_PING, {TextParamNumber(1, 249), TextParamNumber(2, 0)})
                  .Part(DN_STAT_TEXT_DOWNLOADED, {TextParamText(10, mb.c_str())})
                  .Str());
}

TEST_F(DnStatTest, LatencyClassFollowsTheTimerAndPaintsItsImage) {
    const FrameId stat = MakeStat();
    EXPECT_EQ(DnStatTestGetClass(stat), DN_STAT_CLASS_NONE);
    EXPECT_FALSE(PictureShown(stat));
    EXPECT_TRUE(FrameHasTip(stat));
    EXPECT_EQ(Count(Paint(stat), UI_CTL_CONTENT_IMAGE), 0u);

    FeedPings({300, 0, 200, 250}); // current 250, average 225
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(DnStatTestGetClass(stat), DN_STAT_CLASS_NONE); // not read before the second
    FrameTimerAdvance(0.5f);
    // Current 250 is exactly the lower bound of class 1. The average of 225 would be class 0, so
    // this also shows which of the two decides.
    EXPECT_EQ(DnStatTestGetClass(stat), 1u);
    TArray<char16_t> expected;
    // The performance number is a live counter, so the expected tip reads the same counter instead
    // of a fixed number.
    DnStatBuildTip(&expected, GrPerfGetCounter(4, GR_PERIOD_TOTAL), 250, 225, nullptr, 0);
    EXPECT_EQ(Tip(stat), Words(expected));
    // The image index is the latency class. Without a class no image is painted at all, as the
    // paints before and after show.
    UiCtlTestRecord image = Find(Paint(stat), UI_CTL_CONTENT_IMAGE, 1);
    EXPECT_EQ(image.art, 277147u);
    EXPECT_EQ(image.index, 1u);

    FeedPings({800});
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(DnStatTestGetClass(stat), 2u);
    EXPECT_EQ(Find(Paint(stat), UI_CTL_CONTENT_IMAGE, 1).index, 2u);

    KcGameCmdClearPing();
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(DnStatTestGetClass(stat), DN_STAT_CLASS_NONE);
    EXPECT_EQ(Count(Paint(stat), UI_CTL_CONTENT_IMAGE), 0u);
}

// The picture hides only when the downloader is idle and more than 3 seconds have passed since the
// byte count last changed. Hiding also ends the tracking, and the next busy turn starts it again.
TEST_F(DnStatTest, DownloadPictureLingersThreeSecondsLongerWhileBusy) {
    const FrameId stat = MakeStat();
    Turn(0.1f);
    EXPECT_FALSE(PictureShown(stat)); // idle: tracking never starts
    EXPECT_EQ(g_starts, 0u);

    g_busy = true;
    Turn(0.1f);
    EXPECT_EQ(g_starts, 1u);
    EXPECT_TRUE(PictureShown(stat));
    g_bytes = 2560000;
    Turn(0.1f);
    Turn(5.0f); // no change for 5 s: busy holds it
    EXPECT_TRUE(PictureShown(stat));
    g_busy = false;
    g_bytes = 2600000;
    Turn(0.1f); // the change restarts the linger
    g_busy = true;
    EXPECT_NE(Tip(stat).size(), 0u);
    g_busy = false;
    // 2.5 and 0.5 are exact as floats, so the sum is exactly 3 and tests the bound itself. The
    // picture still shows there, and the further 0.01 hides it.
    Turn(2.5f);
    Turn(0.5f); // exactly 3 s since the last change
    EXPECT_TRUE(PictureShown(stat));
    EXPECT_EQ(g_stops, 0u);
    Turn(0.01f);
    EXPECT_FALSE(PictureShown(stat));
    EXPECT_EQ(g_stops, 1u);
    EXPECT_FALSE(DnStatTestIsTracking());

    // A change while idle is not seen without tracking; a busy downloader restarts it.
    g_bytes = 3000000;
    Turn(0.1f);
    EXPECT_FALSE(PictureShown(stat));
    g_busy = true;
    Turn(0.1f);
    EXPECT_EQ(g_starts, 2u);
    EXPECT_TRUE(PictureShown(stat));
}

TEST_F(DnStatTest, TrackingSwitchedOffStopsTrackingAndHidesThePicture) {
    const FrameId stat = MakeStat();
    g_busy = true;
    Turn(0.1f);
    ASSERT_TRUE(DnStatTestIsTracking());
    // The stop is counted at once, before any update. The turn that follows still finds the
    // downloader busy, yet does not start tracking again, so the start count stays 1.
    DnStatEnableDownloadTracking(false);
    EXPECT_EQ(g_stops, 1u);
    EXPECT_FALSE(DnStatTestIsTracking());
    Turn(0.1f);
    EXPECT_FALSE(PictureShown(stat));
    EXPECT_EQ(g_starts, 1u);
    EXPECT_FALSE(DnStatIsDownloadTrackingEnabled());
}

TEST_F(DnStatTest, MeasuresSixteenSquare) {
    const FrameId stat = MakeStat();
    Rect2f margins = {0, 0, 100, 100};
    Coord2f used = {};
    FrameMarginsMeasure(stat, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins, &used, nullptr);
    EXPECT_EQ(used.x, 16.0f);
    EXPECT_EQ(used.y, 16.0f);
}

// Builds on the download fixture for its text context and its TearDown, which also takes the
// clock's sources away again.
class StClockTest : public DnStatTest {
protected:
    FrameId MakeClock(uint32_t (*mode)() = nullptr) {
        // The sources are static because their address is handed over, and are assigned anew on
        // each call because the mode function differs by test. With a null mode the clock follows
        // the value preference.
        static StClockSources sources;
        sources = {[] { return 1u; }, [] { return kLocal; }, [] { return kServer; }, mode,
                   [](uint64_t time, uint32_t style) {
                       // Each request is logged and then passed to the real formatter, so tests
                       // can check the time, the style and how often the clock formatted.
                       g_formatted.push_back({time, style});
                       return ConstTimeFormatTimeOfDay(time, style);
                   }};
        g_formatted.clear();
        StClockTestSetSources(&sources);
        FrameId id = FrameCreate(m_parent, 0x800, 16, StClockFrameProc, nullptr, u"StClock");
        FrameSetRect(id, {10, 10}, {80, 20});
        return id;
    }
    static std::u16string Text(FrameId clock) {
        TArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(clock, ST_CLOCK_CHILD_TEXT), CTL_TEXT_MSG_GET_CODED_TEXT,
                         nullptr, &coded);
        return Words(coded);
    }
    static bool Shown(FrameId clock) {
        return !(FrameGetState(FrameGetChild(clock, ST_CLOCK_CHILD_TEXT)) & FRAME_STATE_HIDDEN);
    }
    static inline std::vector<std::pair<uint64_t, uint32_t>> g_formatted;
    // The two times differ, so the logged value tells which clock was read.
    static constexpr uint64_t kLocal = 0x01D0000000000000ull;
    static constexpr uint64_t kServer = 0x01D1000000000000ull;
};

TEST_F(StClockTest, ModesByValuePreferenceFortyRedrawAtOnce) {
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 1);
    const FrameId clock = MakeClock();
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(Text(clock), u""); // the first tick is a second away
    FrameTimerAdvance(0.5f);
    EXPECT_TRUE(Shown(clock));
    EXPECT_EQ(Text(clock), std::u16string(ConstTimeFormatTimeOfDay(kLocal, 1)));
    // One entry after a full second means that creating the clock formatted nothing.
    ASSERT_EQ(g_formatted.size(), 1u);
    EXPECT_EQ(g_formatted.back(), (std::pair<uint64_t, uint32_t>{kLocal, 1}));

    PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);
    // Advancing by 0 runs only what is already due, so this passes only if the preference change
    // itself scheduled the redraw.
    FrameTimerAdvance(0.0f); // at once, not a second later
    EXPECT_TRUE(Shown(clock));
    // Server time adds 8 to the style, making it 9, where local time used 1.
    EXPECT_EQ(Text(clock), std::u16string(ConstTimeFormatTimeOfDay(kServer, 1 | 8)));
    ASSERT_EQ(g_formatted.size(), 2u);
    EXPECT_EQ(g_formatted.back(), (std::pair<uint64_t, uint32_t>{kServer, 1 | 8}));

    PrefSetValue(PREF_VALUE_CLOCK_MODE, 0);
    FrameTimerAdvance(0.0f);
    EXPECT_FALSE(Shown(clock));
    // Mode 0 hides the text but still formats it, with a time of 0.
    EXPECT_EQ(Text(clock), std::u16string(ConstTimeFormatTimeOfDay(0, 1)));
    EXPECT_EQ(g_formatted.back(), (std::pair<uint64_t, uint32_t>{0, 1}));
}

TEST_F(StClockTest, AnyOtherModeHides) {
    // The mode function takes the place of the preference here, so no preference has to be set.
    const FrameId clock = MakeClock([] { return 3u; });
    FrameTimerAdvance(1.0f);
    EXPECT_FALSE(Shown(clock));
}

} // namespace
