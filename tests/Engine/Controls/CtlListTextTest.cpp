#include "CtlListTest.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"

#include <array>
#include <fstream>
#include <iterator>

namespace {

// The text tests' string file (0 "Hello", 2 "bee"), absent until a test lets it in.
std::vector<uint8_t> s_ctlListFile;
bool s_ctlListFilePresent = false;

HFile CtlListTestOpen(const char16_t*) {
    return s_ctlListFilePresent ? reinterpret_cast<HFile>(uintptr_t(16)) : nullptr;
}
bool CtlListTestIsReady(HFile) {
    return true;
}
const void* CtlListTestLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_ctlListFile.size());
    return s_ctlListFile.data();
}
void CtlListTestUnlock(HFile, const void*) {}
void CtlListTestClose(HFile) {}
const TextFileProcs s_ctlListProcs = {CtlListTestOpen, CtlListTestIsReady, CtlListTestLock, CtlListTestUnlock,
                                      CtlListTestClose};
void CtlListTestDownload(uint32_t) {}

} // namespace

// Plain lists with coded texts decoded from a string file.
class CtlListTextTest : public CtlListTest {
protected:
    void SetUp() override {
        CtlListTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/Engine/Text/data/decode.bin", std::ios::binary);
        ASSERT_TRUE(in);
        s_ctlListFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        s_ctlListFilePresent = false;
        TextCacheSetFileProcs(&s_ctlListProcs);
        TextSetDownloadProc(CtlListTestDownload, 32);
        MakeArchiveFileIdPath(100, m_path.data());
        m_pathPtr = m_path.data();
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, &m_pathPtr);
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        m_parent = 0;
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        CtlListTest::TearDown();
        TextCacheSetFileProcs(nullptr);
    }
    static void Deliver() {
        s_ctlListFilePresent = true;
        TextUpdate(40);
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
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
    std::array<char16_t, FILE_ID_MAX_PATH> m_path{};
    const char16_t* m_pathPtr = nullptr;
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
    FrameId id = List(0, nullptr, {200, 100}, true);
    std::u16string hello = TextEncodeId(0);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_PARAM;
    item.text = const_cast<char16_t*>(hello.c_str());
    uint64_t start = OsTimeGetPerfCounter();
    for (uint32_t i = 0; i < 10000; ++i) {
        item.param = i;
        FrameSendMessage(id, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }
    double insertMs = double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
    start = OsTimeGetPerfCounter();
    Deliver();
    double decodeMs = double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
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
