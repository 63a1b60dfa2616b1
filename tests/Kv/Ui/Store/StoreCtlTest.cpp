// The store's controls on the recording back end: button skins, images and caption
// colours, the pulse, the panel and hover borders, the markup-free edit field, prices and
// the order totals.
#include "Kv/Ui/Store/StoreCtl.h"

#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Only the notification ids are kept here, without child codes, as the button test has a single
// child to listen to.
std::vector<uint32_t> g_storeCtlNotes;

// A parent that keeps its children's notifications.
int StoreCtlTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The header is tested before param is read as a FrameNotifyMsg, and lower ids are skipped so
    // that the vector counts clicks alone.
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        g_storeCtlNotes.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// Lets a null coded text compare as an empty string, where constructing the string from null would
// be undefined.
std::u16string StoreCtlTestCoded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

} // namespace

// The controls are made with Make or Button, then driven by messages sent straight to their
// classes. The results are read from the recorded paint, from child frames, or from the coded text
// before it is decoded.
class StoreCtlTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        g_storeCtlNotes.clear();
        // Captions and prices are coded texts.
        m_text = std::make_unique<UiCtlTestTextContext>();
    }
    void TearDown() override {
        m_text.reset();
        UiCtlTest::TearDown();
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
    // No mouse is involved: the state bit is set or cleared directly, and the message then tells
    // the classes about it. Setting the bit alone would leave out whatever they do on the change,
    // such as recolouring the caption.
    static void Hover(FrameId id, bool on) {
        F(id)->state.Set(F(id), on ? FRAME_STATE_HOVER : 0, on ? 0 : FRAME_STATE_HOVER);
        FrameMsgSendToClasses(F(id), FRAME_MSG_HOVER_CHANGED, nullptr, nullptr);
    }
    static uint32_t CaptionColor(FrameId id) {
        uint32_t color = 0;
        // The button keeps its caption in a text control as child 0; this colour is that
        // control's, not the image's.
        FrameSendMessage(FrameGetChild(id, 0), CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        return color;
    }
    static std::u16string Coded(FrameId id) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(id, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The style alone decides the skin, so the tests vary only that. The default 200 by 50 makes
    // the square image easy to tell from the whole button.
    FrameId Button(uint32_t style, Coord2f size = {200, 50}) {
        CodedString caption = TextEncodeId(1000);
        return Make(StoreButtonProc, style, size, caption);
    }
};

TEST_F(StoreCtlTest, ButtonSkinsByStyle) {
    // Each row pairs a style with its skin, and the mixed rows show which bit wins: 0x1000 over
    // 0x10000, 0x10000 over 0x4000, 0x4000 over 0x2000 and 0x8000, and 0x2000 over 0x8000. With
    // none of them the skin is 0.
    const uint32_t rows[][2] = {
        {0x1000 | 0x10000, 0}, {0x10000 | 0x4000, 4}, {0x4000 | 0x2000 | 0x8000, 2},
        {0x2000 | 0x8000, 1},  {0x8000, 3},           {0, 0},
        {0x800 | 0x20000, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StoreButtonGetSkin(row[0]), row[1]) << std::hex << row[0];
    // The skin number is the index into the art table. The ids don't run on to the end: skin 3 has
    // 200544 but skin 4 has 200547.
    const uint32_t art[] = {200541, 200542, 200543, 200544, 200547};
    for (uint32_t skin = 0; skin < 5; ++skin)
        EXPECT_EQ(g_storeBtnSkinArt[skin], art[skin]);
}

// Skins 0 and 4 sit bottom-left, 1..3 bottom-right, in a square of the smaller side.
TEST_F(StoreCtlTest, ButtonImageByStateAndCorner) {
    FrameId right = Button(0x2000);
    UiCtlTestRecord r = Find(Paint(right), UI_CTL_CONTENT_IMAGE, 0);
    // Style 0x2000 alone gives skin 1, hence this art; the button made with 0x10000 below gets
    // skin 4.
    EXPECT_EQ(r.art, 200542u);
    EXPECT_EQ(r.index, 0u);
    EXPECT_EQ(r.color, 0xFFFFFFFFu);
    const float w = r.rect.x1 - r.rect.x0, h = r.rect.y1 - r.rect.y0;
    EXPECT_EQ(w, 50.0f);
    EXPECT_EQ(h, 50.0f);
    FrameId left = Button(0x10000);
    UiCtlTestRecord l = Find(Paint(left), UI_CTL_CONTENT_IMAGE, 0);
    EXPECT_EQ(l.art, 200547u);
    // The image is 50 wide in a button of 200, so the right corner starts 150 further along. The
    // frames themselves are placed alike.
    EXPECT_EQ(l.rect.x0 + 150.0f, r.rect.x0);
    EXPECT_EQ(l.rect.y0, r.rect.y0);

    // Hovered: image 1; selected (skins 0 and 4 only) and not hovered: image 2.
    Hover(left, true);
    EXPECT_EQ(Find(Paint(left), UI_CTL_CONTENT_IMAGE, 0).index, 1u);
    EXPECT_EQ(CaptionColor(left), 0xFFFFFFFFu);
    Hover(left, false);
    EXPECT_EQ(CaptionColor(left), 0xFFDCDCDCu);
    // The flag travels in the pointer value itself: 1 selects. Nothing is read through it.
    FrameSendMessage(left, STORE_BTN_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(Find(Paint(left), UI_CTL_CONTENT_IMAGE, 0).index, 2u);
    FrameSendMessage(right, STORE_BTN_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    // Skin 1 has no selected look, so the message leaves its image at 0.
    EXPECT_EQ(Find(Paint(right), UI_CTL_CONTENT_IMAGE, 0).index, 0u);

    // Disabled and hovered: image 0, tinted, a grey caption.
    FrameEnable(left, 0);
    Hover(left, true);
    UiCtlTestRecord d = Find(Paint(left), UI_CTL_CONTENT_IMAGE, 0);
    EXPECT_EQ(d.index, 0u);
    // The tint is 0x8F in all four channels, so the image also becomes partly transparent, while
    // the caption's grey stays opaque.
    EXPECT_EQ(d.color, 0x8F8F8F8Fu);
    EXPECT_EQ(CaptionColor(left), 0xFF808080u);
    // Checks the tint on the frame's stored content as well as in the recorded draw.
    EXPECT_EQ(Submodel(F(left)->content.m_layers[0][0]).color, 0x8F8F8F8Fu);
}

TEST_F(StoreCtlTest, ButtonPulseAndClick) {
    // The button gets a parent of its own, because its clicks are read from what that parent
    // notes.
    FrameId parent = FrameCreate(m_parent, 0, 0, StoreCtlTestParent, nullptr, nullptr);
    FrameSetRect(parent, {0, 0}, {800, 600});
    CodedString caption = TextEncodeId(1000);
    // Style 0x1000 gives skin 0, one of the two skins with a selected image, which the click check
    // below relies on.
    FrameId id = FrameCreate(parent, 0x1000, 0, StoreButtonProc, caption, nullptr);
    FrameSetRect(id, {100, 100}, {200, 50});
    EXPECT_EQ(Count(Paint(id), UI_CTL_CONTENT_IMAGE), 1u);
    FrameSendMessage(id, STORE_BTN_MSG_PULSE, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    // The pulse is a second image over the first, so the count of images tells whether it is on.
    UiCtlTestRecord pulse = Find(Paint(id), UI_CTL_CONTENT_IMAGE, 1);
    EXPECT_EQ(pulse.index, 3u);
    // The glow rises past 0.9, turns, falls below 0.1 and turns again.
    uint32_t lowest = 255, highest = 0;
    bool fell = false;
    // 240 steps of 1/60 second are 4 seconds, which has to be enough for one full rise and fall.
    for (int i = 0; i < 240; ++i) {
        FrameRenderMsg render{1.0f / 60};
        FrameMsgSendToClasses(F(id), FRAME_MSG_RENDER, &render, nullptr);
        const uint32_t alpha = Alpha(id, 1);
        highest = std::max(highest, alpha);
        // A low value counts as the fall only once the glow has been above 229.5. Otherwise a dim
        // start would be taken for it.
        if (highest > 0.9f * 255)
            fell |= alpha < 0.1f * 255;
        // lowest stays at 255 until the fall has happened, so it holds the bottom of the turn and
        // not the start.
        if (fell)
            lowest = std::min(lowest, alpha);
    }
    // Together with the two checks after the turn, this leaves narrow bands in whole alpha steps:
    // the peak must lie from 230 to 234 and the low point from 20 to 24.
    EXPECT_GT(highest, uint32_t(0.9f * 255));
    EXPECT_TRUE(fell);
    EXPECT_LT(lowest, uint32_t(0.1f * 255));
    // It turns right past the marks, not at some later point.
    EXPECT_LE(highest, uint32_t(0.92f * 255));
    EXPECT_GE(lowest, uint32_t(0.08f * 255));
    FrameSendMessage(id, STORE_BTN_MSG_PULSE, nullptr, nullptr);
    EXPECT_EQ(Count(Paint(id), UI_CTL_CONTENT_IMAGE), 1u);

    FrameSendMessage(id, STORE_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(g_storeCtlNotes, (std::vector<uint32_t>{FRAME_NOTIFY_EX}));
    // The click did two things: it told the parent and it selected the button, which switches skin
    // 0 to image 2.
    EXPECT_EQ(Find(Paint(id), UI_CTL_CONTENT_IMAGE, 0).index, 2u); // selected
    // A press of the second button is no click.
    FrameMouseMsg mouse{1, 0, 5, 5, 1, 2, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    mouse.button = 0;
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    // One note is from the click message and one from the press of button 0; the press of button 1
    // added nothing.
    EXPECT_EQ(g_storeCtlNotes.size(), 2u);
}

TEST_F(StoreCtlTest, PanelAndHoverBorders) {
    FrameId panel = Make(nullptr, 0, {300, 200});
    // The border is a class added to a plain frame, and its parameter picks the art: 0 here, 1 for
    // the other panel below.
    FrameAddClass(panel, StorePanelFrameProc, uint32_t(0));
    UiCtlTestRecord b = Find(Paint(panel), UI_CTL_CONTENT_BORDER, 1);
    EXPECT_EQ(b.art, 200552u);
    // The border reaches outside the frame it belongs to: 300 grows to 324 across and 200 to 242
    // up and down.
    EXPECT_EQ(b.rect.x1 - b.rect.x0, 300.0f + 13 + 11);
    EXPECT_EQ(b.rect.y1 - b.rect.y0, 200.0f + 16 + 26);
    FrameInsets insets{};
    FrameMsgSendToClasses(F(panel), FRAME_MSG_GET_INSETS, nullptr, &insets);
    // The four insets are packed into a rectangle only to compare them in one go; the content
    // keeps 5 clear on each side.
    EXPECT_EQ((Rect2f{insets.left, insets.bottom, insets.right, insets.top}), (Rect2f{5, 5, 5, 5}));
    FrameId alt = Make(nullptr, 0, {300, 200});
    FrameAddClass(alt, StorePanelFrameProc, uint32_t(1));
    UiCtlTestRecord a = Find(Paint(alt), UI_CTL_CONTENT_BORDER, 1);
    EXPECT_EQ(a.art, 200554u);
    // The grown rectangle keeps its place: 13 left, 26 down.
    EXPECT_EQ(a.rect.x0 + 13, b.rect.x0 + 13);

    FrameId tile = Make(nullptr, 0, {100, 100});
    FrameAddClass(tile, StoreHoverFrameProc, uint32_t(0));
    // Without the pointer over it the tile has no border at all, so the one found after Hover was
    // added by the change.
    EXPECT_EQ(Count(Paint(tile), UI_CTL_CONTENT_BORDER), 0u);
    Hover(tile, true);
    UiCtlTestRecord h = Find(Paint(tile), UI_CTL_CONTENT_BORDER, 5);
    EXPECT_EQ(h.art, 296963u);
    // The hover border is 8 larger than the tile of 100 in both directions.
    EXPECT_EQ(h.rect.x1 - h.rect.x0, 108.0f);
    EXPECT_EQ(h.rect.y1 - h.rect.y0, 108.0f);
}

TEST_F(StoreCtlTest, EditFieldsKeepMarkupOut) {
    FrameId edit = Make(CtlEditProc, 0, {300, 24});
    // The filter is a class added to an ordinary edit control, which still does the editing.
    FrameAddClass(edit, StoreEditProc, uint32_t(0));
    // The text is typed one character at a time, because that message is what the filter works on.
    // Just the four angle brackets are dropped; the ampersand and the slash stay.
    for (char16_t c : std::u16string(u"<b>Tom & Co</b>")) {
        FrameCharMsg msg{c, 0, 0};
        FrameMsgSendToClasses(F(edit), FRAME_MSG_CHAR, &msg, nullptr);
    }
    char16_t text[64];
    CtlEditGetText(edit, 64, text);
    EXPECT_EQ(std::u16string(text), u"bTom & Co/b");
}

TEST_F(StoreCtlTest, PriceTextFollowsItsRecord) {
    // Currency 1 picks price[1], so the 12.5 sits at that index; the second record below moves it
    // to index 2 along with its currency.
    StorePriceRecord record = {{0, 12.5f, 0, 0}, 1, 0};
    FrameId price = Make(StorePriceProc, 0, {200, 20}, &record);
    EXPECT_EQ(Coded(price), StoreCtlTestCoded(StorePriceFormat(&record)));
    record = {{0, 0, 12.5f, 0}, 2, 0};
    FrameSendMessage(price, STORE_PRICE_MSG_SET, &record, nullptr);
    // The expected text comes from the currency and amount directly this time, which also shows
    // that the record's own index was followed.
    EXPECT_EQ(Coded(price), StoreCtlTestCoded(StoreCurrencyFormat(2, 12.5f)));
    FrameId empty = Make(StorePriceProc, 0, {200, 20});
    // Made without a record, the control simply has no text.
    EXPECT_EQ(Coded(empty), u"");
}

// Amount 3 of the record is the discount (child 0), amount 2 child 1, amount 4 child 3.
TEST_F(StoreCtlTest, TotalsShowTheRowsThatCarryAnAmount) {
    FrameId totals = Make(StoreTotalsProc, 0, {300, 200});
    // Amounts are children 0 to 4 and their labels children 5 to 9, so the label for child i is
    // child 5 + i. These are the labels' text ids in that order.
    const uint32_t labels[] = {34893, 34885, 34880, 34883, 34881};
    for (uint32_t i = 0; i < 5; ++i) {
        TArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(totals, int32_t(5 + i)), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr,
                         &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()), StoreCtlTestCoded(TextEncodeId(labels[i])));
        EXPECT_EQ(FrameGetStyle(FrameGetChild(totals, int32_t(5 + i))) & 0x8300u, 0x8300u);
    }
    // The record's third member is the currency, 3. Its amounts are in another order than the
    // children: counted from 0, children 0, 1 and 2 show amounts 2, 1 and 0, while 3 and 4 match.
    StoreTotalsRecord record = {0, 0, 3, 0, {20.0f, 0.0f, 2.5f, 1.0f, 17.5f}};
    FrameSendMessage(totals, STORE_TOTALS_MSG_SET, &record, nullptr);
    // Only child 1 is hidden, as its amount is 0.0, and its label goes with it.
    const bool shown[] = {true, false, true, true, true};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(FrameIsShown(FrameGetChild(totals, int32_t(i))), shown[i]) << i;
        EXPECT_EQ(FrameIsShown(FrameGetChild(totals, int32_t(5 + i))), shown[i]) << i;
    }
    // The record's amounts in the children's order. The hidden child is compared too: it still
    // gets the text for zero.
    const float amounts[] = {2.5f, 0.0f, 20.0f, 1.0f, 17.5f};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Coded(FrameGetChild(totals, int32_t(i))),
                  StoreCtlTestCoded(StoreCurrencyFormat(3, amounts[i])))
            << i;

    // Layout: rows from the top (child 2, [1 hidden], 0, 3, 4), half a font height apart;
    // labels at the left, amounts right-aligned at the right edge. (Without a string file
    // the texts here measure as nothing: the rows' order, gaps and edges are what shows.)
    Decode();
    Update();
    const float gap = FrameGetFontHeight(totals) * 0.5f;
    ASSERT_GT(gap, 0.0f);
    auto measure = [](FrameId child) { return FrameMeasure(child, {0, 0}); };
    // 200 is the height of the frame, and y points up, so top starts at the upper edge and moves
    // down row by row.
    float top = 200, labelWidth = 0, amountWidth = 0;
    // The order the rows appear in, from the top. Child 1 is left out because a hidden row takes
    // neither height nor gap.
    for (uint32_t child : {2u, 0u, 3u, 4u}) {
        const Coord2f amount = measure(FrameGetChild(totals, int32_t(child)));
        const Coord2f label = measure(FrameGetChild(totals, int32_t(child + 5)));
        // A label and its amount share one row, which is as high as the taller of the two.
        const float row = std::max(amount.y, label.y);
        FramePosition at;
        FrameGetPosition(FrameGetChild(totals, int32_t(child + 5)), &at);
        EXPECT_FLOAT_EQ(at.left, 0) << child;
        EXPECT_FLOAT_EQ(at.top, top) << child;
        EXPECT_FLOAT_EQ(at.bottom, top - row) << child;
        FrameGetPosition(FrameGetChild(totals, int32_t(child)), &at);
        EXPECT_FLOAT_EQ(at.right, 300) << child;
        EXPECT_FLOAT_EQ(at.left, 300 - amount.x) << child;
        EXPECT_FLOAT_EQ(at.top, top) << child;
        top -= row + gap;
        labelWidth = std::max(labelWidth, label.x);
        amountWidth = std::max(amountWidth, amount.x);
    }
    // The preferred size: the four rows and their three gaps; the widest label and amount
    // and three half font heights.
    const Coord2f preferred = FrameMeasure(totals, {0, 0});
    EXPECT_FLOAT_EQ(preferred.x, labelWidth + amountWidth + 3 * gap);
    // The loop took off a gap after each of the four rows, the last included, so one is taken away
    // again to leave three.
    EXPECT_FLOAT_EQ(preferred.y, 200 - top - gap);

    // Zero totals still show the total and the last row.
    record = {0, 0, 1, 0, {0, 0, 0, 0, 0}};
    FrameSendMessage(totals, STORE_TOTALS_MSG_SET, &record, nullptr);
    // Children 2 and 4 are shown even at zero, unlike the other three.
    const bool zero[] = {false, false, true, false, true};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(FrameIsShown(FrameGetChild(totals, int32_t(i))), zero[i]) << i;
    // Two rows and one gap: the size follows the rows shown.
    const Coord2f two = FrameMeasure(totals, {0, 0});
    // Measured again after the second record, so a size kept from the four-row state would fail
    // here.
    EXPECT_FLOAT_EQ(two.y, std::max(measure(FrameGetChild(totals, 2)).y,
                                    measure(FrameGetChild(totals, 7)).y) +
                               std::max(measure(FrameGetChild(totals, 4)).y,
                                        measure(FrameGetChild(totals, 9)).y) +
                               gap);
}

TEST_F(StoreCtlTest, ErrorPanelTextAndIcon) {
    const uint32_t textId = 1234;
    // The text id is handed over by address as the creation parameter; the panel puts the text in
    // child 1 and the icon in child 0.
    FrameId error = Make(StoreErrorProc, 0, {300, 60}, &textId);
    TArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(error, 1), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), StoreCtlTestCoded(TextEncodeId(1234)));
    auto index = [&] {
        // Starting from all ones keeps an unanswered message from passing for one of the real
        // indexes, 1 and 3.
        uintptr_t i = ~uintptr_t(0);
        FrameSendMessage(FrameGetChild(error, 0), CTL_IMAGELIST_MSG_GET_INDEX, nullptr, &i);
        return uint32_t(i);
    };
    EXPECT_EQ(index(), 1u);
    // The icon's state is carried in the pointer value: 1 gives image 3, and null brings back
    // image 1.
    FrameSendMessage(error, STORE_ERROR_MSG_ICON, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(index(), 3u);
    FrameSendMessage(error, STORE_ERROR_MSG_ICON, nullptr, nullptr);
    EXPECT_EQ(index(), 1u);
}

// Worked from the path: one loop of half the start size around the straight line.
TEST_F(StoreCtlTest, FlyImagePath) {
    const StoreFlyRecord record = {555, {100, 100}, {50, 40}, {300, 200}, 999, 20};
    const struct {
        // At 0.25 the straight line from 100, 100 to 300, 200 is at 150, 125, and half the start
        // size, 25 by 20, shifts that to 125, 145. At 0.75 the shift is the other way, from 250,
        // 175 to 275, 155. The size runs evenly to 20: the width at 0.25 is 50 - 30 * 0.25 = 42.5.
        float t;
        Rect2f place; // x, y, width, height
    } rows[] = {
        {0.0f, {100, 100, 50, 40}},
        {0.25f, {125, 145, 42.5f, 35}},
        {0.5f, {200, 150, 35, 30}},
        {0.75f, {275, 155, 27.5f, 25}},
        {1.0f, {300, 200, 20, 20}},
    };
    for (const auto& row : rows) {
        const Rect2f got = StoreFlyPlace(record, row.t);
        // The loop's positions are rounded floating point, so they are compared within a small
        // margin.
        EXPECT_NEAR(got.x0, row.place.x0, 1e-3) << row.t;
        EXPECT_NEAR(got.y0, row.place.y0, 1e-3) << row.t;
        EXPECT_NEAR(got.x1, row.place.x1, 1e-3) << row.t;
        EXPECT_NEAR(got.y1, row.place.y1, 1e-3) << row.t;
    }

    // The frame follows the spring, then fades once past 0.98.
    FrameId fly = Make(StoreFlyImageProc, 0, {50, 40}, &record);
    float opacity = 1.0f;
    // Runs for at most 120 steps, or 2 seconds, and stops at the first step where the fade has
    // begun. If the image never got that far, the check after the loop fails instead of the test
    // hanging.
    for (int i = 0; i < 120 && opacity == 1.0f; ++i) {
        FrameRenderMsg render{1.0f / 60};
        FrameMsgSendToClasses(F(fly), FRAME_MSG_RENDER, &render, nullptr);
        Update(1.0f / 60);
        opacity = FrameGetOpacity(fly);
    }
    EXPECT_LT(opacity, 1.0f);
    // No more render messages are sent: once begun, the fade finishes through Update alone, within
    // 0.3 seconds.
    Update(0.3f);
    EXPECT_EQ(FrameGetOpacity(fly), 0.0f);
}

TEST_F(StoreCtlTest, MaterialOfATexture) {
    char16_t path[FILE_ID_MAX_PATH];
    // Builds the path that stands for an archive file id, so the material is made from a texture
    // in the archive.
    MakeArchiveFileIdPath(200559, path);
    for (bool dimmed : {false, true}) {
        HGrMaterial material = StoreMaterialFromTexture(path, dimmed);
        ASSERT_TRUE(material);
        // The handle belongs to the caller, so each of the two materials is closed before the next
        // is made.
        HandleClose(material);
    }
}

using StoreCtlDeathTest = StoreCtlTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is why this one
// uses the fixture under a second name.
TEST_F(StoreCtlDeathTest, ErrorIconsWithoutAClassStart) {
    // The header is built by hand so that the class is shut down without ever having been started.
    FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_SHUTDOWN, nullptr, 0, 0, 0};
    // The call runs in a child process, which has to die with "sm_imageList" in its error output;
    // dying for another reason would not pass.
    EXPECT_DEATH(StoreErrorProc(&hdr, nullptr, nullptr), "sm_imageList");
}
