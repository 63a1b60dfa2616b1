// The credits: the browser's chapters, the rolling credits' speed and end, a block's
// fills, its table columns and its layout.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstCredits.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Credits/Credits.h"
#include "Kv/Ui/Game/GmViewMsg.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameText.h"

#include <string>
#include <vector>

namespace {

const void* Word(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

std::u16string Plain(FrameId text) {
    TArray<char16_t> out;
    CtlTextGetText(text, &out);
    return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
}

} // namespace

class CreditsTest : public UiKitTest {
protected:
    // The codes of the blocks in a credits frame's list, in order.
    static std::vector<int32_t> Blocks(FrameId credits) {
        std::vector<int32_t> codes;
        const FrameId list = CreditsGetList(credits);
        for (int32_t code = 1; code <= int32_t(CONST_CREDITS); ++code)
            if (FrameId block = FrameGetChild(list, code)) {
                EXPECT_TRUE(FrameHasClass(block, CreditsCategoryProc));
                codes.push_back(code);
            }
        return codes;
    }
    static std::vector<int32_t> Range(int32_t first, int32_t last) {
        std::vector<int32_t> out;
        for (int32_t i = first; i <= last; ++i)
            out.push_back(i);
        return out;
    }
    static void Decoded(FrameId block, uint32_t value, const char16_t* text) {
        const FrameTextDecodedMsg msg = {value, text};
        FrameMsgSendToClasses(FrameFromId(block), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    static void Tick() {
        const FrameUpdateMsg msg{0.016f, 0.016f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
    }
};

// The browser opens on chapter 5, which is empty; a chapter picked in the selector is
// shown, each row a block coded by the cursor after it.
TEST_F(CreditsTest, BrowserShowsThePickedChapter) {
    const FrameId credits = Open(CreditsFrameProc, FRAME_STYLE_FILL_PARENT | CREDITS_STYLE_BROWSER);
    const FrameId drop = FrameGetChild(credits, CREDITS_CHILD_CHAPTER);
    ASSERT_TRUE(drop);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(credits, CREDITS_CHILD_LIST), UiCtlViewProc));
    for (uint32_t i = 0; i < CREDITS_CHAPTERS; ++i)
        EXPECT_EQ(CtlDropListGetItemValue(drop, i), i + 1);
    FrameSendMessage(credits, CREDITS_MSG_SHOW, Word(5), nullptr);
    Turn();
    uint32_t selection = ~0u;
    FrameSendMessage(drop, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    EXPECT_EQ(selection, 4u);
    EXPECT_TRUE(Blocks(credits).empty());
    Notify(drop, CTL_DROPLIST_NOTIFY_SELECT, Word(1));
    EXPECT_EQ(Blocks(credits), Range(1, 41)) << "chapter 2";
    Notify(drop, CTL_DROPLIST_NOTIFY_SELECT, Word(2));
    EXPECT_EQ(Blocks(credits), Range(42, 126)) << "chapter 3 replaces it";
    Notify(drop, CTL_DROPLIST_NOTIFY_SELECT, Word(7));
    EXPECT_EQ(Blocks(credits), Range(42, 126)) << "an index past the selector";
    FrameSendMessage(credits, CREDITS_MSG_SHOW, Word(9), nullptr);
    EXPECT_TRUE(Blocks(credits).empty());
    EXPECT_NE(Logged().find("Error: Credits: chapter 9 is not one of the selector's\n"), std::string::npos);
    FrameDestroy(credits);
}

// Rolling credits take no mouse input, start below the frame and rise 16 units a second;
// they go once they have passed the frame's top.
TEST_F(CreditsTest, RollingCreditsRiseAndGo) {
    const FrameId credits = Open(CreditsFrameProc, 0);
    FrameSetRect(credits, {0, 0}, {200, 100});
    FrameSendMessage(credits, CREDITS_MSG_SHOW, Word(5), nullptr);
    Turn();
    const FrameId list = CreditsGetList(credits);
    EXPECT_TRUE(FrameHasClass(list, CtlFrameListProc));
    // No content: the end is the frame's height, 100 units, passed after 6.25 s.
    TimeAdvance(6000);
    Tick();
    ASSERT_TRUE(FrameIsValid(credits)) << "96 units";
    TimeAdvance(250);
    Tick();
    ASSERT_TRUE(FrameIsValid(credits)) << "exactly 100 is not past";
    TimeAdvance(100);
    Tick();
    EXPECT_FALSE(FrameIsValid(credits));

    const FrameId rows = Open(CreditsFrameProc, 0);
    FrameSetRect(rows, {0, 0}, {400, 100});
    FrameSendMessage(rows, CREDITS_MSG_SHOW, Word(2), nullptr);
    Turn();
    Coord2f at = {}, size = {};
    FrameGetClientGeometry(CreditsGetList(rows), &at, &size, nullptr, nullptr);
    ASSERT_GT(size.y, 0.0f);
    EXPECT_EQ(at.y, -size.y) << "starts below the frame";
    const uint32_t ms = uint32_t((100 + size.y) * 1000 / 16);
    TimeAdvance(ms - 100);
    Tick();
    EXPECT_TRUE(FrameIsValid(rows));
    TimeAdvance(200);
    Tick();
    EXPECT_FALSE(FrameIsValid(rows));
}

// A block's lines and table fill from ';'-separated texts; a shorter text removes the
// surplus; an odd table leaves the last right cell empty; a lone table entry without lines
// text becomes the line.
TEST_F(CreditsTest, BlockFills) {
    const ConstCredit row = {2, {501, CONST_CREDIT_TEXT_NONE, 503, 504}};
    const FrameId block = Open(CreditsCategoryProc, 0, &row);
    Turn();
    Turn(); // the block's own decodes land first
    EXPECT_TRUE(FrameHasClass(FrameGetChild(block, CREDITS_BLOCK_CHILD_TITLE), CreditsTitleProc));
    EXPECT_EQ(Coded(FrameGetChild(block, CREDITS_BLOCK_CHILD_TITLE)), Id(501));
    EXPECT_FALSE(FrameGetChild(block, CREDITS_BLOCK_CHILD_SUBTITLE)) << "text none";
    const auto texts = [&](int32_t first) {
        std::vector<std::u16string> out;
        for (int32_t code = first; FrameId child = FrameGetChild(block, code); ++code) {
            EXPECT_TRUE(FrameHasClass(child, CreditsLineProc));
            out.push_back(Plain(child));
        }
        return out;
    };
    using V = std::vector<std::u16string>;
    Decoded(block, CREDITS_BLOCK_CHILD_LINE_FIRST, u"Ann;Bob;Cy");
    EXPECT_EQ(texts(CREDITS_BLOCK_CHILD_LINE_FIRST), (V{u"Ann", u"Bob", u"Cy"}));
    Decoded(block, CREDITS_BLOCK_CHILD_LINE_FIRST, u"Dee");
    EXPECT_EQ(texts(CREDITS_BLOCK_CHILD_LINE_FIRST), (V{u"Dee"})) << "surplus lines go";
    Decoded(block, CREDITS_BLOCK_CHILD_CELL_FIRST, u"Art;Ed;Sound");
    EXPECT_EQ(texts(CREDITS_BLOCK_CHILD_CELL_FIRST), (V{u"Art", u"Ed", u"Sound"}));
    Decoded(block, CREDITS_BLOCK_CHILD_CELL_FIRST, u"Solo");
    EXPECT_EQ(texts(CREDITS_BLOCK_CHILD_CELL_FIRST), (V{u"Solo"})) << "lines text given: a cell";
    FrameDestroy(block);

    const ConstCredit lone = {2, {CONST_CREDIT_TEXT_NONE, 502, CONST_CREDIT_TEXT_NONE, 504}};
    const FrameId other = Open(CreditsCategoryProc, 0, &lone);
    Turn();
    Turn();
    EXPECT_FALSE(FrameGetChild(other, CREDITS_BLOCK_CHILD_TITLE));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(other, CREDITS_BLOCK_CHILD_SUBTITLE), CreditsSubtitleProc));
    Decoded(other, CREDITS_BLOCK_CHILD_CELL_FIRST, u"Pair;Up");
    EXPECT_TRUE(FrameGetChild(other, CREDITS_BLOCK_CHILD_CELL_FIRST + 1));
    Decoded(other, CREDITS_BLOCK_CHILD_CELL_FIRST, u"Solo");
    EXPECT_EQ(Plain(FrameGetChild(other, CREDITS_BLOCK_CHILD_LINE_FIRST)), u"Solo");
    EXPECT_FALSE(FrameGetChild(other, CREDITS_BLOCK_CHILD_CELL_FIRST)) << "the cells go";
    FrameDestroy(other);
}

// Stacked heads and lines over two table columns: odd cells lean on the middle from the
// left half, even cells start at the middle; the block is as tall as the stack and the
// taller column.
TEST_F(CreditsTest, BlockLayout) {
    const ConstCredit row = {3, {501, CONST_CREDIT_TEXT_NONE, 503, 504}};
    const FrameId block = Open(CreditsCategoryProc, 0, &row);
    Turn();
    Turn();
    Decoded(block, CREDITS_BLOCK_CHILD_LINE_FIRST, u"Line");
    Decoded(block, CREDITS_BLOCK_CHILD_CELL_FIRST, u"L1;R1;L2");
    FrameSetRect(block, {0, 0}, {400, 600});
    Turn();
    const auto rect = [&](int32_t code) {
        Coord2f at = {}, size = {};
        FrameGetClientGeometry(FrameGetChild(block, code), &at, &size, nullptr, nullptr);
        return Rect2f{at.x, at.y, at.x + size.x, at.y + size.y};
    };
    const Rect2f title = rect(CREDITS_BLOCK_CHILD_TITLE), line = rect(CREDITS_BLOCK_CHILD_LINE_FIRST);
    const Rect2f l1 = rect(CREDITS_BLOCK_CHILD_CELL_FIRST), r1 = rect(CREDITS_BLOCK_CHILD_CELL_FIRST + 1);
    const Rect2f l2 = rect(CREDITS_BLOCK_CHILD_CELL_FIRST + 2);
    EXPECT_EQ(title.y1, 600.0f) << "from the top";
    EXPECT_EQ(line.y1, title.y0);
    EXPECT_FLOAT_EQ((line.x0 + line.x1) / 2, 200.0f) << "centred";
    EXPECT_EQ(l1.x1, 200.0f);
    EXPECT_EQ(r1.x0, 200.0f);
    EXPECT_EQ(l1.y1, line.y0);
    EXPECT_EQ(r1.y1, line.y0);
    EXPECT_EQ(l2.y1, l1.y0);
    EXPECT_FALSE(FrameGetChild(block, CREDITS_BLOCK_CHILD_CELL_FIRST + 3)) << "no right cell";
    const Coord2f size = FrameMeasure(block, {400, 0});
    EXPECT_FLOAT_EQ(size.y, (600 - l2.y0));
    FrameDestroy(block);
}

// The game view's rows: the rolling credits as child 2 at layer -4 told the chapter, the
// browser as dialog child 3 on chapter 5, each made once.
TEST_F(CreditsTest, TheGameViewOpensThem) {
    const FrameId view = Open(FrameDefProc);
    const uint32_t chapter[1] = {2};
    EXPECT_TRUE(GmViewOnUiMessage(view, UI_MSG_CREDITS_ROLL, chapter, nullptr));
    const FrameId roll = FrameGetChild(view, 2);
    ASSERT_TRUE(roll);
    EXPECT_TRUE(FrameHasClass(roll, CreditsFrameProc));
    EXPECT_EQ(FrameGetLayer(roll), -4);
    EXPECT_EQ(FrameGetStyle(roll) & CREDITS_STYLE_BROWSER, 0u);
    EXPECT_EQ(Blocks(roll), Range(1, 41));
    const uint32_t again[1] = {3};
    EXPECT_TRUE(GmViewOnUiMessage(view, UI_MSG_CREDITS_ROLL, again, nullptr));
    EXPECT_EQ(FrameGetChild(view, 2), roll);
    EXPECT_EQ(Blocks(roll), Range(42, 126)) << "told the new chapter";
    EXPECT_TRUE(GmViewOnUiMessage(view, UI_MSG_CREDITS_SHOW, nullptr, nullptr));
    const FrameId browser = FrameGetChild(view, 3);
    ASSERT_TRUE(browser);
    EXPECT_TRUE(FrameHasClass(browser, UiCtlDlgProc));
    EXPECT_EQ(FrameGetStyle(browser) & 0x1020u, 0x1020u);
    EXPECT_EQ(FrameGetMinSize(browser).width, 300);
    EXPECT_EQ(FrameGetMinSize(browser).height, 300);
    EXPECT_TRUE(Blocks(browser).empty()) << "chapter 5";
    EXPECT_TRUE(GmViewOnUiMessage(view, UI_MSG_CREDITS_SHOW, nullptr, nullptr));
    EXPECT_EQ(FrameGetChild(view, 3), browser);
    FrameDestroy(view);
}
