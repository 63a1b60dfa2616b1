#include "CtlListTest.h"
#include "CtlStringFileTest.h"

#include "Base/Os/OsTime.h"
#include "Engine/Text/Text.h"

// Plain lists with coded texts decoded from a string file.
class CtlListTextTest : public CtlListTest {
protected:
    void SetUp() override {
        CtlListTest::SetUp();
        ASSERT_TRUE(m_file.Install("tests/Engine/Text/data/decode.bin"));
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        m_parent = 0;
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        m_file.EndContext();
        CtlListTest::TearDown();
        m_file.Uninstall();
    }
    void Deliver() {
        m_file.Deliver();
        Update();
    }
    static void InsertText(FrameId id, const std::u16string& coded, uint32_t mask = 0, uint32_t state = 0) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT | mask;
        item.text = const_cast<char16_t*>(coded.c_str());
        item.state = state;
        item.color = 0xFF00FF00;
        FrameSendMessage(id, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }
    static std::u16string Text(FrameId id, uint32_t row) {
        char16_t buffer[32] = u"unset";
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row;
        item.text = buffer;
        item.textChars = 32;
        FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        return buffer;
    }
    static uint32_t Find(FrameId id, const std::u16string& coded) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.text = const_cast<char16_t*>(coded.c_str());
        FrameSendMessage(id, CTL_LIST_MSG_FIND, &item, nullptr);
        return item.index;
    }

private:
    // The text tests' string file (0 "Hello", 2 "bee"), absent until a test lets it in.
    CtlStringFile m_file;
};

TEST_F(CtlListTextTest, AnUndecodedFieldIsAThinLineUntilItsTextArrives) {
    FrameId id = List(0, nullptr, {200, 100}, true, true);
    std::u16string hello = TextEncodeId(0), bee = TextEncodeId(2);
    InsertText(id, hello);
    InsertText(id, bee, CtlListItem::FIELD_STATE, CtlListItem::STATE_NOT_SELECTABLE);
    InsertText(id, hello, CtlListItem::FIELD_COLOR);
    Update();
    // Three separators: a black strip 1..2 above each field's corner.
    ASSERT_EQ(ModelCount(id, CTL_LIST_LAYER), 3u);
    Rect2f strip = Placed(Model(id, CTL_LIST_LAYER, 0));
    EXPECT_NEAR(strip.y1 - strip.y0, 1, 1e-3);
    EXPECT_TRUE(SolidIn(Model(id, CTL_LIST_LAYER, 0), 0xFF000000));
    // Three units a row.
    CtlListHitTest hit{5, 100 - 4, 0, 0};
    FrameSendMessage(id, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 1u);
    EXPECT_EQ(Text(id, 0), u"");
    EXPECT_EQ(Find(id, hello), CTL_LIST_INDEX_NULL) << "only decoded fields are found";

    Send(id, CTL_LIST_MSG_SELECT, 0);
    g_ctlListTextMsgs.clear();
    Deliver();
    EXPECT_EQ(Text(id, 0), u"Hello");
    EXPECT_EQ(Text(id, 1), u"bee");
    EXPECT_EQ(Find(id, hello), 0u);
    EXPECT_EQ(Find(id, bee), 1u);
    EXPECT_EQ(Find(id, u"Hello"), CTL_LIST_INDEX_NULL) << "compared with the coded text";
    // Selected, not selectable; a field with its own colour draws directly.
    std::sort(g_ctlListTextMsgs.begin(), g_ctlListTextMsgs.end());
    EXPECT_EQ(g_ctlListTextMsgs,
              (std::vector<uint32_t>{CTL_LIST_MSG_DRAW_TEXT_DISABLED, CTL_LIST_MSG_DRAW_TEXT_SELECTED}));
    // A line high each now.
    hit = {5, 100 - 25, 0, 0};
    FrameSendMessage(id, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    EXPECT_EQ(hit.row, 1u);
    // A new text makes a field that could not be selected selectable again.
    CtlListItem set{};
    set.fieldMask = CtlListItem::FIELD_TEXT;
    set.index = 1;
    set.text = const_cast<char16_t*>(hello.c_str());
    FrameSendMessage(id, CTL_LIST_MSG_SET_ITEM, &set, nullptr);
    Update();
    Send(id, CTL_LIST_MSG_SELECT, 1);
    EXPECT_EQ(Selection(id), 1u);
    EXPECT_EQ(Text(id, 1), u"Hello");
}

TEST_F(CtlListTextTest, ALanguageChangeDecodesEveryTextAgain) {
    FrameId id = List(0, nullptr, {200, 100}, true);
    std::u16string hello = TextEncodeId(0);
    InsertText(id, hello);
    InsertText(id, hello);
    Deliver();
    EXPECT_EQ(Text(id, 1), u"Hello");
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 0};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Update();
    // Served again from the cache: the same texts, the coded part unchanged.
    EXPECT_EQ(Text(id, 0), u"Hello");
    EXPECT_EQ(Text(id, 1), u"Hello");
    EXPECT_EQ(Find(id, hello), 0u);
    // A short buffer gets what fits.
    char16_t small[3] = {};
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_TEXT;
    item.index = 0;
    item.text = small;
    item.textChars = 3;
    FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
    EXPECT_EQ(std::u16string(small), u"He");
}

TEST_F(CtlListTextTest, TenThousandTextRowsInsertDecodeAndScrollWithinTheirBudgets) {
    FrameId id = 0;
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_PARAM;
    // Best of three fresh lists filled: load only ever stretches a round. Each round's text is
    // one the cache has not seen, so every round waits for its decodes; the first also opens
    // the string file, and its decoding time is the one reported.
    double insertMs = 1e9, decodeMs = -1;
    uint64_t start = 0;
    for (uint32_t textId : {2u, 13u, 0u}) {
        if (id)
            FrameDestroy(id);
        id = List(0, nullptr, {200, 100}, true);
        std::u16string coded = TextEncodeId(textId);
        item.text = const_cast<char16_t*>(coded.c_str());
        start = OsTimeGetPerfCounter();
        for (uint32_t i = 0; i < 10000; ++i) {
            item.param = i;
            FrameSendMessage(id, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
        }
        double ms = double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
        insertMs = ms < insertMs ? ms : insertMs;
        start = OsTimeGetPerfCounter();
        Deliver();
        double decoded = double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
        decodeMs = decodeMs < 0 ? decoded : decodeMs;
    }
    EXPECT_EQ(Text(id, 9999), u"Hello");
    Update();
    // Best of several rounds: a loaded machine stretches single rounds, never the best one.
    const uint32_t steps = 200;
    const uint32_t rounds = 5;
    double stepMs = 1e9;
    for (uint32_t r = 0; r < rounds; ++r) {
        start = OsTimeGetPerfCounter();
        for (uint32_t i = 0; i < steps / rounds; ++i) {
            FromBar(id, CTL_SCROLL_NOTIFY_LINE_FORWARD);
            Update();
        }
        double ms = double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency()) /
                    (steps / rounds);
        stepMs = ms < stepMs ? ms : stepMs;
    }
    EXPECT_EQ(Scroll(id), steps);
    EXPECT_EQ(ModelCount(id, CTL_LIST_LAYER), 5u) << "text models for the rows in view only";
    printf("10000 text rows inserted: %.2f ms; decoded: %.2f ms; one scroll step with text layout: %.4f ms\n",
           insertMs, decodeMs, stepMs);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(insertMs, 50.0);
    EXPECT_LE(stepMs, 0.5);
#endif
}
