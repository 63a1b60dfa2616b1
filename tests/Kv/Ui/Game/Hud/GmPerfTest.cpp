// The performance readout: text 1115 with its three figures once a second, the sound graph
// and the timer shared by every readout and stopped with the last, the decoded text drawn
// on its layer, and the readout's own cost per frame.
#include "../../UiCtlTest.h"
#include "../../UiCtlTestText.h"

#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameText.h"
#include "Kv/Ui/Game/Hud/GmPerf.h"
#include "Net/Msg/MsgPerf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One call on the fake timer: set is true for a start and false for a stop, which records 0
// seconds.
struct GmPerfTimerCall {
    bool set;
    float seconds;
    EventHandler handler;
};
// Global because the fake timer's functions are plain function pointers and cannot capture the
// fixture.
std::vector<GmPerfTimerCall> g_gmPerfTimer;

class GmPerfTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        g_gmPerfTimer.clear();
        // Static, so the table outlives the call that hands over its address. The fake only
        // records the handler and does not run it; tests call GmPerfUpdateText themselves where a
        // timer would.
        static const GmPerfTimer timer = {[](float seconds, EventHandler handler, uint32_t) {
                                              g_gmPerfTimer.push_back({true, seconds, handler});
                                          },
                                          [](EventHandler handler, uint32_t) {
                                              g_gmPerfTimer.push_back({false, 0, handler});
                                          }};
        GmPerfTestSetTimer(&timer);
    }
    void TearDown() override {
        // The readouts go while the fake timer is still set, so the stop from the last one reaches
        // the fake and not the real timer. The text context outlasts them too.
        FrameDestroyChildren(m_parent);
        GmPerfTestSetTimer(nullptr);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    FrameId Readout() { return Make(GmPerfFrameProc, 0, {300, 20}); }
    static std::u16string Coded(FrameId id) {
        TArray<char16_t> coded, decoded;
        GmPerfTestGetTexts(id, &coded, &decoded);
        // An empty array may have no buffer to build a string from, so the count is checked first.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
};

TEST_F(GmPerfTest, ReadoutsShareOneTimerAndGraphStoppedWithTheLast) {
    // The graph is shared by the whole process, so this also relies on earlier tests having
    // destroyed their readouts.
    EXPECT_FALSE(GmPerfTestGetGraph());
    const FrameId first = Readout();
    ASSERT_EQ(g_gmPerfTimer.size(), 1u);
    EXPECT_TRUE(g_gmPerfTimer[0].set);
    // The first wait is 0 s, so the text is filled in without a second's delay; the handler then
    // sets the timer again for 1 s.
    EXPECT_EQ(g_gmPerfTimer[0].seconds, 0.0f);
    EXPECT_EQ(g_gmPerfTimer[0].handler, &GmPerfUpdateText);
    const HGrPerfGraph graph = GmPerfTestGetGraph();
    ASSERT_TRUE(graph);
    EXPECT_EQ(F(first)->mouse.m_mask, 0u);

    const char16_t* title = nullptr;
    uint32_t series = 0, toggles = 0, toggleCount = 0;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* colors = nullptr;
    const float* range = nullptr;
    DdiPerfGraphGetData(IGrPerfGraphGetId(graph), &title, &series, &names, &colors, &range,
                        &toggleCount, &toggleNames, &toggles);
    EXPECT_EQ(std::u16string(title), u"Sounds");
    ASSERT_EQ(series, 5u);
    const char16_t* const wantNames[] = {u"Sounds", u"Streams", u"Scripts", u"Memory",
                                         u"Cache Misses"};
    // In the same order as the names, one colour for each series.
    const uint32_t wantColors[] = {0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000, 0xFFFF00FF};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::u16string(names[i]), wantNames[i]);
        EXPECT_EQ(colors[i], wantColors[i]);
    }
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 100.0f);

    const FrameId second = Readout();
    EXPECT_EQ(g_gmPerfTimer.size(), 1u); // no second timer
    EXPECT_EQ(GmPerfTestGetGraph(), graph);
    EXPECT_EQ(GmPerfTestGetCount(), 2u);

    // Traffic both ways, the received the larger: the readout shows the larger rate.
    IMsgPerfReset();
    // The two directions get clearly different amounts, and the assertion below makes sure the
    // received rate is the larger, so showing only the sent rate would fail.
    MsgPerfAdd(MSG_PERF_RECV, 40000);
    MsgPerfAdd(MSG_PERF_SEND, 1000);
    ASSERT_GT(MsgPerfGetRate(MSG_PERF_RECV), MsgPerfGetRate(MSG_PERF_SEND));
    GmPerfUpdateText(nullptr, nullptr);
    // One run of the handler writes the text of both readouts but sets the timer only once.
    ASSERT_EQ(g_gmPerfTimer.size(), 2u);
    EXPECT_TRUE(g_gmPerfTimer[1].set);
    EXPECT_EQ(g_gmPerfTimer[1].seconds, 1.0f);
    // The figures are read again after the update, so no frame or traffic may come in between or
    // the texts would differ.
    const TextParam params[] = {
        TextParamNumber(1, GrPerfGetCounter(12, GR_PERIOD_LAST_FRAME)),
        TextParamNumber(2, GrPerfGetCounter(4, GR_PERIOD_TOTAL)),
        TextParamNumber(3, std::max(MsgPerfGetRate(MSG_PERF_SEND), MsgPerfGetRate(MSG_PERF_RECV))),
        TEXT_PARAM_END};
    TArray<char16_t> want;
    TextAppendIdParams(&want, GM_PERF_TEXT, params);
    EXPECT_EQ(Coded(first), std::u16string(want.Ptr()));
    EXPECT_EQ(Coded(second), std::u16string(want.Ptr()));
    IMsgPerfReset();

    FrameDestroy(first);
    EXPECT_EQ(g_gmPerfTimer.size(), 2u); // one readout left: both keep running
    EXPECT_EQ(GmPerfTestGetGraph(), graph);
    FrameDestroy(second);
    ASSERT_EQ(g_gmPerfTimer.size(), 3u);
    EXPECT_FALSE(g_gmPerfTimer[2].set);
    EXPECT_EQ(g_gmPerfTimer[2].handler, &GmPerfUpdateText);
    EXPECT_FALSE(GmPerfTestGetGraph());

    // A new first readout starts them again.
    Readout();
    EXPECT_TRUE(GmPerfTestGetGraph());
    // The four calls are the first start, the handler's restart, the stop and this new start.
    EXPECT_EQ(g_gmPerfTimer.size(), 4u);
}

TEST_F(GmPerfTest, DecodedTextIsDrawnOnItsLayer) {
    const FrameId readout = Readout();
    Paint(readout);
    // Nothing is drawn until a decoded text has arrived.
    EXPECT_EQ(ModelCount(readout, GM_PERF_TEXT_LAYER), 0u);
    const FrameTextDecodedMsg decoded = {0, u"60 fps"};
    // The decoded text is delivered by hand, so the test does not wait for the decoder.
    FrameMsgSendToClasses(F(readout), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    TArray<char16_t> coded, text;
    GmPerfTestGetTexts(readout, &coded, &text);
    ASSERT_TRUE(text.Count());
    EXPECT_EQ(std::u16string(text.Ptr()), u"60 fps");
    // Painted again because the models counted are those of the last paint.
    Paint(readout);
    EXPECT_GT(ModelCount(readout, GM_PERF_TEXT_LAYER), 0u);
}

// The readout's share of a frame: the render turn's graph update, and the text's
// once-a-second rebuild spread over the second's 90 frames.
TEST_F(GmPerfTest, CostPerFrame) {
    const FrameId readout = Readout();
    Readout(); // a second readout hears the render too
    constexpr int frames = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        FrameMsgSendToClasses(F(readout), FRAME_MSG_RENDER, nullptr, nullptr);
    const double renderMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() /
        frames;
    constexpr int texts = 200;
    const auto textStart = std::chrono::steady_clock::now();
    // With two readouts alive, each run rebuilds two texts.
    for (int i = 0; i < texts; ++i)
        GmPerfUpdateText(nullptr, nullptr);
    const double textMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - textStart)
            .count() /
        texts;
    // The text is rebuilt once a second, so a frame bears a ninetieth of it: 0.9 ms would add 0.01
    // ms.
    const double perFrame = renderMs + textMs / 90.0;
    std::printf("GmPerf: %.5f ms per frame (render %.5f ms, text %.5f ms once a second)\n",
                perFrame, renderMs, textMs);
    // A limit in real time: 0.05 ms is under half a percent of the 11.1 ms a frame has at 90 per
    // second.
    EXPECT_LT(perFrame, 0.05);
}

} // namespace
