#include "CtlRangeTest.h"

#include "Base/Os/OsImeBlock.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace CtlImeCand;

namespace {

uint32_t s_imeNextPages = 0;
uint32_t s_imePrevPages = 0;
void ImeTestNextPage() {
    ++s_imeNextPages;
}
void ImeTestPrevPage() {
    ++s_imePrevPages;
}

// A skin that writes down the metrics preset in the request and may replace them.
CtlImeCandMetrics s_imeSeenMetrics;
bool s_imeSkinWide = false;
int ImeTestSkinProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_IME_CAND_MSG_GET_METRICS) {
        auto metrics = static_cast<CtlImeCandMetrics*>(result);
        s_imeSeenMetrics = *metrics;
        if (s_imeSkinWide)
            metrics->minWidthV = 150;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// A candidate record as the input layer builds it: a page block with its header words.
struct ImeTestCand {
    std::vector<uint8_t> block;
    FrameImeCandidateMsg msg;
};

ImeTestCand ImeTestCandidates(uint32_t vertical, uint32_t count, uint32_t firstLabel, uint32_t selection,
                              uint32_t pageStart, uint32_t pageSize, const std::vector<std::u16string>& texts) {
    ImeCandidateHeader header{vertical, count, firstLabel, selection, pageStart, pageSize, 0, 0};
    void* block = ImeCandidateBlockCreate(header);
    for (const std::u16string& text : texts)
        ImeCandidateBlockAdd(block, text.c_str(), uint32_t(text.size()));
    ImeTestCand cand;
    auto bytes = static_cast<const uint8_t*>(block);
    cand.block.assign(bytes, bytes + IME_CANDIDATE_BLOCK_BYTES);
    MemFree(block);
    std::memcpy(cand.msg.words, cand.block.data(), sizeof(cand.msg.words));
    cand.msg.data = cand.block.data() + sizeof(cand.msg.words);
    return cand;
}

std::vector<std::u16string> ImeTestTexts(uint32_t first, uint32_t count) {
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < count; ++i)
        texts.push_back(u"c" + std::u16string(1, char16_t(u'a' + (first + i) % 26)));
    return texts;
}

} // namespace

class CtlImeTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        s_imeNextPages = s_imePrevPages = 0;
        s_imeSkinWide = false;
        CtlImeOsProcs procs{ImeTestNextPage, ImeTestPrevPage};
        CtlImeTestSetOsProcs(&procs);
    }
    void TearDown() override {
        CtlImeTestSetOsProcs(nullptr);
        CtlRangeTest::TearDown();
    }
    FrameId Cand() { return Make(CtlImeCandProc, 0, {400, 30}); }
    static void Set(FrameId cand, const ImeTestCand& record) {
        FrameSendMessage(cand, CTL_IME_CAND_MSG_SET_CANDIDATES, &record.msg, nullptr);
        Update();
    }
    static FrameId Entry(FrameId cand, uint32_t i) {
        return FrameGetChild(cand, CHILD_CANDIDATE_FIRST + int32_t(i));
    }
    static std::u16string EntryText(FrameId cand, uint32_t i) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(Entry(cand, i), &text);
        return text.Ptr();
    }
    static int32_t Label(FrameId cand, uint32_t i) {
        CtlTextSelNumber number{};
        FrameSendMessage(Entry(cand, i), CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
        return number.number;
    }
    static std::u16string PageText(FrameId cand) {
        TArray<char16_t> text;
        CtlTextGetText(FrameGetChild(cand, CHILD_PAGE_TEXT), &text);
        return text.Ptr();
    }
    // (command, second argument) of each window command sent.
    std::vector<std::pair<uint32_t, uint32_t>> Commands() const {
        std::vector<std::pair<uint32_t, uint32_t>> commands;
        for (const GrDdiRecordedPacket& packet : m_recorder->PacketsOf(DDI_WINDOW_COMMAND)) {
            DdiWindowCommand cmd;
            std::memcpy(&cmd, packet.bytes.data(), sizeof(cmd));
            EXPECT_EQ(cmd.arg1, 0u);
            commands.emplace_back(cmd.command, cmd.arg2);
        }
        return commands;
    }
};

TEST_F(CtlImeTest, PageOfCandidates) {
    FrameId cand = Cand();
    for (int32_t code = 0; code <= CHILD_PAGE_TEXT; ++code)
        EXPECT_EQ(FrameGetChild(cand, code) != 0, code != CHILD_CANDIDATE_TERM) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(cand, CHILD_SCROLL), CtlScrollProc));

    // Candidates 11 to 20 of 25, no selection: page 2 of 3, labels 1..9 then 0.
    Set(cand, ImeTestCandidates(0, 25, 1, ~0u, 10, 10, ImeTestTexts(10, 10)));
    EXPECT_EQ(PageText(cand), u"2/3");
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(FrameIsShown(Entry(cand, i)));
        EXPECT_TRUE(FrameIsEnabled(Entry(cand, i)));
        EXPECT_EQ(Label(cand, i), int32_t((i + 1) % 10));
        EXPECT_EQ(EntryText(cand, i), ImeTestTexts(10 + i, 1)[0]);
        EXPECT_EQ(CtlGetMsg74(Entry(cand, i)), 0u) << "selectable only with a selection";
    }
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, CHILD_PAGE_NEXT)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, CHILD_SCROLL)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(cand, CHILD_PAGE_TEXT)));

    // Nine per page, four on it: nine shown, the last five disabled and empty.
    Set(cand, ImeTestCandidates(0, 22, 1, ~0u, 18, 9, ImeTestTexts(18, 4)));
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(FrameIsShown(Entry(cand, i)), i < 9) << i;
        if (i < 9) {
            EXPECT_EQ(FrameIsEnabled(Entry(cand, i)), i < 4) << i;
        }
    }
    EXPECT_EQ(EntryText(cand, 4), u"");
    EXPECT_EQ(PageText(cand), u"3/3");

    // A selection: (selection + 1, count), the page buttons, the selected entry.
    Set(cand, ImeTestCandidates(0, 25, 0, 12, 10, 10, ImeTestTexts(10, 10)));
    EXPECT_EQ(PageText(cand), u"13/25");
    EXPECT_EQ(Label(cand, 0), 0);
    FrameId next = FrameGetChild(cand, CHILD_PAGE_NEXT), prev = FrameGetChild(cand, CHILD_PAGE_PREV);
    EXPECT_TRUE(FrameIsShown(next) && FrameIsShown(prev));
    EXPECT_TRUE(FrameIsEnabled(next) && FrameIsEnabled(prev));
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(CtlGetMsg75(Entry(cand, i)), i == 2 ? 1u : 0u) << i;
    // The last page (15 + 10 = 25, not below 25) and the first.
    Set(cand, ImeTestCandidates(0, 25, 1, 24, 15, 10, ImeTestTexts(15, 10)));
    EXPECT_FALSE(FrameIsEnabled(next));
    EXPECT_TRUE(FrameIsEnabled(prev));
    EXPECT_EQ(CtlGetMsg75(Entry(cand, 2)), 0u);
    EXPECT_EQ(CtlGetMsg75(Entry(cand, 9)), 1u);
    Set(cand, ImeTestCandidates(0, 25, 1, 3, 0, 10, ImeTestTexts(0, 10)));
    EXPECT_TRUE(FrameIsEnabled(next));
    EXPECT_FALSE(FrameIsEnabled(prev));
    EXPECT_EQ(CtlGetMsg75(Entry(cand, 9)), 0u);
    EXPECT_EQ(CtlGetMsg75(Entry(cand, 3)), 1u);
    // A selection off the page selects no entry.
    Set(cand, ImeTestCandidates(0, 25, 1, 20, 0, 10, ImeTestTexts(0, 10)));
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(CtlGetMsg75(Entry(cand, i)), 0u) << i;

    // A vertical list with a selection: the scroll bar, no page text.
    Set(cand, ImeTestCandidates(1, 25, 1, 12, 10, 9, ImeTestTexts(10, 9)));
    FrameId scroll = FrameGetChild(cand, CHILD_SCROLL);
    EXPECT_TRUE(FrameIsShown(scroll));
    EXPECT_FALSE(FrameIsShown(next));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(cand, CHILD_PAGE_TEXT)));
    CtlRangeMsg range{};
    CtlGetIntoMsg75(&range, scroll);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 24);
    EXPECT_EQ(CtlGetMsg73Raw(scroll), 9u);
    EXPECT_EQ(CtlGetMsg74(scroll), 10u);
}

TEST_F(CtlImeTest, PageTextWithoutPages) {
    FrameId cand = Cand();
    // No page size: nothing to divide by.
    Set(cand, ImeTestCandidates(0, 5, 1, ~0u, 0, 0, {}));
    EXPECT_EQ(PageText(cand), u"0/0");
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_FALSE(FrameIsShown(Entry(cand, i)));
    // Counts near the top of the range do not wrap.
    Set(cand, ImeTestCandidates(0, 0xFFFFFFFF, 1, ~0u, 0xFFFFFFF0, 10, ImeTestTexts(0, 10)));
    EXPECT_EQ(PageText(cand), u"429496729/429496730");
    Set(cand, ImeTestCandidates(0, 0xFFFFFFFF, 1, 0xFFFFFFFE, 0xFFFFFFF6, 10, ImeTestTexts(0, 10)));
    EXPECT_EQ(PageText(cand), u"4294967295/4294967295");
}

TEST_F(CtlImeTest, BadRecordsAreBounded) {
    FrameId cand = Cand();
    // Huge counts: held to ten entries before anything trusts them.
    ImeTestCand huge = ImeTestCandidates(0, 25, 1, ~0u, 0, 10, ImeTestTexts(0, 3));
    huge.msg.words[5] = 0xFFFFFFFF;
    huge.msg.words[6] = 0xFFFFFFFE; // FIRST + this wraps below TERM
    Set(cand, huge);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(FrameIsShown(Entry(cand, i)));
        EXPECT_TRUE(FrameIsEnabled(Entry(cand, i)));
    }
    EXPECT_EQ(EntryText(cand, 2), u"cc");
    EXPECT_EQ(EntryText(cand, 3), u"");
    // One past the page: held too, no wrap needed.
    huge.msg.words[5] = huge.msg.words[6] = 11;
    Set(cand, huge);
    EXPECT_TRUE(FrameIsShown(Entry(cand, 9)) && FrameIsEnabled(Entry(cand, 9)));

    // The text bytes bound the walk: the last text is cut where they end, and what the
    // page promises beyond them stays empty. The block is exactly that long.
    std::vector<uint8_t> bytes(32 + 10);
    const char16_t units[] = {u'a', 0, u'b', u'c', u'd'}; // "a", then "bcd" unterminated
    std::memcpy(bytes.data() + 32, units, sizeof(units));
    FrameImeCandidateMsg msg{{0, 4, 1, ~0u, 0, 4, 4, 10}, bytes.data() + 32};
    FrameSendMessage(cand, CTL_IME_CAND_MSG_SET_CANDIDATES, &msg, nullptr);
    Update();
    EXPECT_EQ(EntryText(cand, 0), u"a");
    EXPECT_EQ(EntryText(cand, 1), u"bcd");
    EXPECT_EQ(EntryText(cand, 2), u"");
    // One byte less cuts the last unit.
    msg.words[7] = 9;
    FrameSendMessage(cand, CTL_IME_CAND_MSG_SET_CANDIDATES, &msg, nullptr);
    EXPECT_EQ(EntryText(cand, 1), u"bc");
    // A text-byte word past the block is held to the largest page the input layer makes.
    ImeTestCand wide = ImeTestCandidates(0, 25, 1, ~0u, 0, 10, ImeTestTexts(0, 2));
    wide.msg.words[6] = 10;
    wide.msg.words[7] = 0xFFFFFFFF;
    Set(cand, wide);
    EXPECT_EQ(EntryText(cand, 1), u"cb");
    EXPECT_EQ(EntryText(cand, 9), u"");
    // No texts at all.
    msg.data = nullptr;
    FrameSendMessage(cand, CTL_IME_CAND_MSG_SET_CANDIDATES, &msg, nullptr);
    EXPECT_EQ(EntryText(cand, 0), u"");
}

TEST_F(CtlImeTest, PicksAndPages) {
    FrameId cand = Cand();
    Set(cand, ImeTestCandidates(0, 25, 1, 12, 10, 10, ImeTestTexts(10, 10)));
    m_recorder->Clear();
    FrameMouseMsg mouse{0, 0, 5, 5, 1, 1, 0};
    FrameMsgSendToClasses(F(Entry(cand, 4)), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_EQ(Commands(), (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_WINDOW_IME_SELECT, 14},
                                                                       {DDI_WINDOW_IME_CLOSE_CANDIDATES, 0}}));

    FrameSendMessage(FrameGetChild(cand, CHILD_PAGE_NEXT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_imeNextPages, 1u);
    EXPECT_EQ(s_imePrevPages, 0u);
    FrameSendMessage(FrameGetChild(cand, CHILD_PAGE_PREV), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_imePrevPages, 1u);

    // The scroll bar's requests, relative to the page start of the last update.
    Set(cand, ImeTestCandidates(1, 40, 1, 12, 10, 9, ImeTestTexts(10, 9)));
    FrameId scroll = FrameGetChild(cand, CHILD_SCROLL);
    const struct {
        uint32_t notifyId;
        intptr_t data;
        uint32_t pos;
    } cases[] = {
        {CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, 11}, {CTL_SCROLL_NOTIFY_LINE_BACK, 0, 9},
        {CTL_SCROLL_NOTIFY_PAGE_FORWARD, 0, 18}, {CTL_SCROLL_NOTIFY_PAGE_BACK, 0, 2},
        {CTL_SCROLL_NOTIFY_POS, 30, 30},
    };
    for (const auto& c : cases) {
        m_recorder->Clear();
        CtlSetMsg79(scroll, 10);
        FrameNotifyParent(scroll, c.notifyId, reinterpret_cast<const void*>(c.data), nullptr);
        EXPECT_EQ(CtlGetMsg74(scroll), c.pos) << c.notifyId;
        EXPECT_EQ(Commands(), (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_WINDOW_IME_SELECT_PAGE, c.pos}}))
            << c.notifyId;
    }
}

TEST_F(CtlImeTest, MetricsLayoutAndBackground) {
    FrameId cand = FrameCreate(m_parent, 0, 0, CtlImeCandProc, nullptr, nullptr);
    FrameAddClass(cand, ImeTestSkinProc, 0u);
    Set(cand, ImeTestCandidates(1, 3, 1, ~0u, 0, 3, {u"a", u"b", u"c"}));
    EXPECT_EQ(s_imeSeenMetrics.nextPageProc, CtlImeCandNextPageProc);
    EXPECT_EQ(s_imeSeenMetrics.prevPageProc, CtlImeCandPrevPageProc);
    EXPECT_EQ(s_imeSeenMetrics.entryProc, CtlImeCandEntryProc);
    EXPECT_EQ(s_imeSeenMetrics.scrollProc, CtlScrollProc);
    EXPECT_EQ(s_imeSeenMetrics.pageTextProc, CtlTextProc);
    const float floats[] = {s_imeSeenMetrics.gapAfterPrev, s_imeSeenMetrics.gapAfterScroll,
                            s_imeSeenMetrics.gapAfterPageText, s_imeSeenMetrics.labelWidthH,
                            s_imeSeenMetrics.minWidthV, s_imeSeenMetrics.labelWidthV};
    EXPECT_EQ(std::vector<float>(floats, floats + 6), (std::vector<float>{2.0f, 0.0f, 6.0f, 16.0f, 60.0f, 24.0f}));

    // A vertical list of narrow entries is widened to the minimum; the entries stack.
    Coord2f size = FrameMeasure(cand, {0, 0});
    EXPECT_EQ(size.x, 60.0f);
    Coord2f entry = FrameMeasure(Entry(cand, 0), {0, 0});
    EXPECT_EQ(size.y, 3 * entry.y);
    s_imeSkinWide = true;
    EXPECT_EQ(FrameMeasure(cand, {0, 0}).x, 150.0f);
    s_imeSkinWide = false;
    FrameSetRect(cand, {0, 0}, {100, size.y});
    Update();
    Coord2f pos, sz;
    FrameGetClientGeometry(Entry(cand, 0), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.y + sz.y, size.y);
    EXPECT_EQ(sz.x, 100.0f);
    FrameGetClientGeometry(Entry(cand, 2), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.y, 0.0f);

    // A horizontal page: entries side by side, then the page text at the right edge.
    Set(cand, ImeTestCandidates(0, 3, 1, ~0u, 0, 3, {u"a", u"b", u"c"}));
    Coord2f h = FrameMeasure(cand, {0, 0});
    Coord2f text = FrameMeasure(FrameGetChild(cand, CHILD_PAGE_TEXT), {0, 0});
    EXPECT_NEAR(h.x, 3 * FrameMeasure(Entry(cand, 0), {0, 0}).x + 6.0f + text.x, FrameGetPixelSize()); // sizes snap to pixels
    FrameSetRect(cand, {0, 0}, {300, 30});
    Update();
    FrameGetClientGeometry(FrameGetChild(cand, CHILD_PAGE_TEXT), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x + sz.x, 300.0f);
    Coord2f second;
    FrameGetClientGeometry(Entry(cand, 1), &second, nullptr, nullptr, nullptr);
    FrameGetClientGeometry(Entry(cand, 0), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(second.x, sz.x);

    ASSERT_EQ(ModelCount(cand, 0), 1u);
    EXPECT_TRUE(SolidIn(Model(cand, 0), 0x80000000));
}

// Reading records as the input layer builds them: one character per string.
TEST_F(CtlImeTest, ReadingWindow) {
    FrameId reading = FrameCreate(m_parent, 0, 0, CtlImeReadingProc, nullptr, nullptr);
    FrameInsets insets = FrameGetInsets(reading);
    EXPECT_EQ((std::vector<float>{insets.left, insets.bottom, insets.right, insets.top}),
              (std::vector<float>{3, 2, 3, 2}));
    auto send = [&](const char16_t* text, uint32_t count, bool row, uint32_t selection) {
        void* block = ImeBuildReadingBlock(text, count, row, selection);
        FrameImeReadingMsg msg;
        std::memcpy(msg.words, block, sizeof(msg.words));
        msg.data = static_cast<const uint8_t*>(block) + sizeof(msg.words);
        FrameSendMessage(reading, CTL_IME_READING_MSG_SET, &msg, nullptr);
        MemFree(block);
    };
    float line = FrameGetFontHeight(reading);
    float glyph = FrameMeasureText(reading, u"a", FRAME_TEXT_ALL, {0, 0, 1000, 1000}, FRAME_TEXT_SINGLE_LINE, -1, 0,
                                   0, nullptr)
                      .x;
    // Two strings in a column: four lines and three gaps of 2.
    send(u"ab", 2, false, 1);
    Coord2f size = FrameMeasure(reading, {0, 0});
    EXPECT_EQ(size.y, 4 * line + 6 + 4);
    EXPECT_NEAR(size.x, std::max(line, glyph) + 6, FrameGetPixelSize());
    // Five in a column: no filler lines.
    send(u"abcde", 5, false, ~0u);
    EXPECT_EQ(FrameMeasure(reading, {0, 0}).y, 5 * line + 8 + 4);
    // In a row: the widths and a gap of 3 between them.
    send(u"abc", 3, true, ~0u);
    size = FrameMeasure(reading, {0, 0});
    EXPECT_NEAR(size.x, 3 * glyph + 6 + 6, FrameGetPixelSize());
    EXPECT_EQ(size.y, line + 4);

    // The marked string of a column and the background.
    send(u"ab", 2, false, 1);
    FrameSetRect(reading, {0, 0}, size = FrameMeasure(reading, {0, 0}));
    Update();
    ASSERT_EQ(ModelCount(reading, CTL_IME_READING_MARK_LAYER), 1u);
    HGrModel mark = Model(reading, CTL_IME_READING_MARK_LAYER);
    EXPECT_TRUE(SolidIn(mark, 0xC8C83232));
    Rect2f placed = Placed(mark);
    float top = size.y - 4; // the client's top
    EXPECT_EQ(placed.y1, top - line - 2);
    EXPECT_EQ(placed.y0, top - 2 * line - 2);
    EXPECT_EQ(placed.x1 - placed.x0, size.x - 6);
    EXPECT_EQ(ModelCount(reading, CTL_TEXT_LAYER), 2u);
    ASSERT_GE(ModelCount(reading, 0), 1u);
    EXPECT_TRUE(SolidIn(Model(reading, 0), 0x80000000));
    // A row marks nothing.
    send(u"ab", 2, true, 1);
    Update();
    EXPECT_EQ(ModelCount(reading, CTL_IME_READING_MARK_LAYER), 0u);
    EXPECT_EQ(ModelCount(reading, CTL_TEXT_LAYER), 2u);
}

TEST_F(CtlImeTest, BadReadingRecords) {
    FrameId reading = FrameCreate(m_parent, 0, 0, CtlImeReadingProc, nullptr, nullptr);
    float line = FrameGetFontHeight(reading);
    auto send = [&](std::vector<char16_t> units, uint32_t count, uint32_t row) {
        FrameImeReadingMsg msg{{row, count, ~0u, 0}, units.data()};
        FrameSendMessage(reading, CTL_IME_READING_MSG_SET, &msg, nullptr);
        return FrameMeasure(reading, {0, 0});
    };
    // A huge count: twenty strings at most, read up to the terminators found.
    std::vector<char16_t> many;
    for (uint32_t i = 0; i < 25; ++i)
        many.insert(many.end(), {char16_t(u'a' + i), 0});
    EXPECT_EQ(send(many, 0xFFFFFFFF, 0).y, 20 * line + 2 * 19 + 4);
    EXPECT_EQ(send(many, 20, 0).y, 20 * line + 2 * 19 + 4);
    EXPECT_EQ(send(many, 19, 0).y, 19 * line + 2 * 18 + 4);
    // An empty string ends the strings; so does one longer than the input layer sends,
    // which is cut there.
    EXPECT_EQ(send({u'a', 0, 0, u'b', 0}, 0xFFFFFFFF, 0).y, 4 * line + 6 + 4);
    std::vector<char16_t> longText(IME_MAX_STRING + 1, u'x');
    longText.push_back(0);
    float glyph = FrameMeasureText(reading, u"x", FRAME_TEXT_ALL, {0, 0, 1e6f, 1000}, FRAME_TEXT_SINGLE_LINE, -1, 0,
                                   0, nullptr)
                      .x;
    Coord2f cut = send(longText, 3, 1);
    EXPECT_NEAR(cut.x, IME_MAX_STRING * glyph + 6, FrameGetPixelSize());
    // Count 0 keeps the old texts but shows none.
    EXPECT_EQ(send({}, 0, 0).y, 4 * line + 6 + 4);
}

// The edit box opens both windows as its children and forwards the reports.
TEST_F(CtlImeTest, TheEditBoxOpensTheWindows) {
    FrameId edit = Make(CtlEditProc, CTL_EDIT_STYLE_ENABLE_IME, {300, 24});
    FrameSetKeyFocus(edit);
    ImeTestCand record = ImeTestCandidates(0, 12, 1, ~0u, 0, 9, ImeTestTexts(0, 9));
    FrameMsgSendToClasses(F(edit), FRAME_MSG_IME_CANDIDATE_OPEN, &record.msg, nullptr);
    FrameId cand = FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES);
    ASSERT_TRUE(cand);
    EXPECT_TRUE(FrameHasClass(cand, CtlImeCandProc));
    EXPECT_EQ(PageText(cand), u"1/2");
    record = ImeTestCandidates(0, 12, 1, ~0u, 9, 9, ImeTestTexts(9, 3));
    FrameMsgSendToClasses(F(edit), FRAME_MSG_IME_CANDIDATE_UPDATE, &record.msg, nullptr);
    EXPECT_EQ(PageText(cand), u"2/2");
    EXPECT_EQ(EntryText(cand, 2), u"cl");

    void* block = ImeBuildReadingBlock(u"xy", 2, false, 0);
    FrameImeReadingMsg msg;
    std::memcpy(msg.words, block, sizeof(msg.words));
    msg.data = static_cast<const uint8_t*>(block) + sizeof(msg.words);
    FrameMsgSendToClasses(F(edit), FRAME_MSG_IME_READING, &msg, nullptr);
    MemFree(block);
    FrameId reading = FrameGetChild(edit, CTL_EDIT_CHILD_READING);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(FrameHasClass(reading, CtlImeReadingProc));
    Update();
    EXPECT_EQ(ModelCount(reading, CTL_TEXT_LAYER), 2u);
    FrameMsgSendToClasses(F(edit), FRAME_MSG_IME_CANDIDATE_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(edit, CTL_EDIT_CHILD_CANDIDATES));
}
