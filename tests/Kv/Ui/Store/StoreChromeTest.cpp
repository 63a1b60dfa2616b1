// The wizard's buttons, the store's logo, top bar and warning line, and the confirmation
// panel, on the recording back end: their class records, art, captions, clicks and layout.
#include "Kv/Ui/Store/StoreConfirm.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreWizard.h"

#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Kv/Ui/Store/StoreFormat.h"

#include "Engine/Controls/Ctl.h"
#include "Kv/Net/Cli/KcApiStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A frame procedure is a free function and can't reach the fixture, so the notes live in a global.
// SetUp empties it, which keeps one test's notes out of the next.
std::vector<std::pair<int32_t, uint32_t>> g_storeChromeNotes; // child code, notification

// Notifications below FRAME_NOTIFY_EX are left out of the notes, so the tests can compare the
// whole vector with the exact clicks they expect. Each message still goes on to FrameDefProc,
// noted or not.
int StoreChromeTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            g_storeChromeNotes.push_back({notify->childCode, notify->notifyId});
    }
    return FrameDefProc(hdr, param, result);
}

// A null pointer becomes an empty string here, because building a std::u16string from null is
// undefined.
std::u16string StoreChromeCoded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

} // namespace

// The frames under test are children of m_owner, whose procedure notes what they notify. A test
// makes a control with Child, drives it with messages or Press, then compares g_storeChromeNotes,
// the recorded paint or the layout with what it expects.
class StoreChromeTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        g_storeChromeNotes.clear();
        m_owner = FrameCreate(m_parent, 0, 0, StoreChromeTestParent, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1000, 700});
    }
    // This undoes SetUp in reverse: the owner goes while the text context still exists, and the
    // base fixture goes last.
    void TearDown() override {
        FrameDestroy(m_owner);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // The code given here is the one that comes back as childCode in the notes, so a test picks a
    // distinctive one and looks for it there.
    FrameId Child(FrameProc proc, int32_t code, Coord2f offset, Coord2f size) {
        FrameId id = FrameCreate(m_owner, 0, code, proc, nullptr, nullptr);
        FrameSetRect(id, offset, size);
        return id;
    }
    static std::u16string Coded(FrameId id) {
        TArray<char16_t> text;
        FrameSendMessage(id, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        // An empty array has no terminator to read up to, so it is answered with an empty string
        // before Ptr is used.
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // In the parent's frame coordinates.
    static Rect2f Geometry(FrameId id) {
        Coord2f at = {}, size = {};
        FrameGetClientGeometry(id, &at, &size, nullptr, nullptr);
        // Origin and size become edges. The y axis points up, so y1 is the top edge; the
        // confirmation's layout checks depend on that.
        return {at.x, at.y, at.x + size.x, at.y + size.y};
    }
    // The message goes straight to the frame's classes, with no hit test on the way. The mask is
    // the button's own bit: button 0 gives 1, button 1 gives 2, button 2 gives 4.
    static void Press(FrameId id, int32_t button) {
        FrameMouseMsg mouse{button, 0, 5, 5, 1, 1u << button, 0};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_owner = 0;
};

// Each button's class record: the skinned button, its art set and its caption.
TEST_F(StoreChromeTest, WizardButtonClassRecords) {
    const struct {
        FrameProc proc;
        uint32_t text;
        uint32_t style;
    } rows[] = {
        {WizardBtnCancelProc, 24, 0x20000 | 0x2000},
        {WizardBtnPrevProc, 27, 0x20000 | 0x2000},
        {WizardBtnNextProc, 28, 0x20000 | 0x4000},
        {WizardBtnCheckoutProc, 37736, 0x20000 | 0x4000},
    };
    for (const auto& row : rows) {
        // One bit is set beforehand and expected back below, so a class that overwrote the style
        // instead of adding its bits would fail.
        uint32_t style = 0x1;
        FrameProc base = nullptr;
        uint32_t baseFlags = 0;
        const void* baseParam = nullptr;
        // The answers come back through these addresses, so the procedure can be asked directly,
        // with no frame made and a header that is zero except for the message id.
        const FrameClassQuery query = {0, &style, nullptr, &base, &baseFlags, &baseParam};
        const FrameMsgHdr hdr = {};
        FrameMsgHdr q = hdr;
        q.msgId = FRAME_MSG_CLASS_QUERY;
        row.proc(&q, &query, nullptr);
        EXPECT_EQ(style, row.style | 0x1) << row.text;
        EXPECT_EQ(base, UiCtlBtnProc) << row.text;
        // The next check reads a CodedString through this pointer, so the test has to stop here
        // when it is null.
        ASSERT_TRUE(baseParam) << row.text;
        EXPECT_EQ(StoreChromeCoded(*static_cast<const CodedString*>(baseParam)),
                  StoreChromeCoded(TextEncodeId(row.text)))
            << row.text;

        // Made for real: the game's button, whose click reaches the parent as 6 with the
        // child code that placed it.
        FrameId button = Child(row.proc, 12, {10, 10}, {120, 30});
        EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc)) << row.text;
        // The mask 0x26000 covers 0x20000, 0x4000 and 0x2000 together. A Cancel button that
        // carried 0x4000 as well as its 0x22000 would therefore fail.
        EXPECT_EQ(FrameGetStyle(button) & 0x26000, row.style) << row.text;
        // Whatever was noted while the button was being made, or for the row before, must not
        // count as this click.
        g_storeChromeNotes.clear();
        FrameSendMessage(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(g_storeChromeNotes, (std::vector<std::pair<int32_t, uint32_t>>{{12, 6}})) << row.text;
        FrameDestroy(button);
    }
}

TEST_F(StoreChromeTest, LogoCaptionArtAndClicks) {
    FrameId logo = Child(StoreLogoProc, 13, {20, 600}, {256, 64});
    FrameId caption = FrameGetChild(logo, 0);
    ASSERT_TRUE(caption);
    EXPECT_TRUE(FrameHasClass(caption, CtlTextProc));
    // Mask and expected value are the same, so 0x4000, 0x200 and 0x100 must all be set, while
    // other style bits are free.
    EXPECT_EQ(FrameGetStyle(caption) & 0x4300, 0x4300u);
    EXPECT_EQ(Coded(caption), StoreChromeCoded(TextEncodeId(33141)));
    uint32_t color = 0;
    FrameSendMessage(caption, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFFFFFFFFu);

    const std::vector<UiCtlTestRecord> records = Paint(logo);
    UiCtlTestRecord art = Find(records, UI_CTL_CONTENT_ART, 1);
    EXPECT_EQ(art.art, 134737u);
    EXPECT_EQ(art.texOp, 7u);
    EXPECT_EQ(art.layerFlags, 18u);
    EXPECT_EQ(art.rect.x1 - art.rect.x0, 256.0f);
    EXPECT_EQ(art.rect.y1 - art.rect.y0, 64.0f);
    EXPECT_EQ(Count(records, UI_CTL_CONTENT_ART), 1u);
    // The caption covers the whole logo.
    Update();
    // These are the logo's own coordinates, so the caption starts at 0, 0 although the logo itself
    // sits at 20, 600 in its owner.
    EXPECT_EQ(Geometry(caption), (Rect2f{0, 0, 256, 64}));

    // Only the left button is a click.
    Press(logo, 1);
    Press(logo, 2);
    EXPECT_TRUE(g_storeChromeNotes.empty());
    Press(logo, 0);
    // The presses of buttons 1 and 2 left nothing behind, so this single entry comes from button
    // 0, with the logo's child code 13.
    EXPECT_EQ(g_storeChromeNotes, (std::vector<std::pair<int32_t, uint32_t>>{{13, 6}}));
}

TEST_F(StoreChromeTest, TopBarAndWarning) {
    FrameId bar = Child(StoreTopBarProc, 19, {0, 650}, {1000, 50});
    const std::vector<UiCtlTestRecord> records = Paint(bar);
    UiCtlTestRecord art = Find(records, UI_CTL_CONTENT_ART, 0);
    EXPECT_EQ(art.art, 200563u);
    EXPECT_EQ(art.layerFlags, 18u);
    EXPECT_EQ(art.texOp, 7u);
    // The art spans the bar's full 1000 by 50, so it follows the frame's size.
    EXPECT_EQ(art.rect.x1 - art.rect.x0, 1000.0f);
    EXPECT_EQ(art.rect.y1 - art.rect.y0, 50.0f);
    EXPECT_EQ(Count(records, UI_CTL_CONTENT_ART), 1u);

    FrameId warning = Child(StoreWarningProc, 20, {0, 0}, {400, 30});
    // The warning is itself a text control, so its text is read from the frame directly; the logo
    // keeps its caption in child 0.
    EXPECT_TRUE(FrameHasClass(warning, CtlTextProc));
    EXPECT_EQ(Coded(warning), StoreChromeCoded(TextEncodeId(40542)));
}

// One panel is used for the whole test: its children are checked first, then three orders are sent
// to it in turn, then both buttons are clicked, and the layout is measured last with the third
// order still shown.
TEST_F(StoreChromeTest, ConfirmationShowsTheOrderAndAnswers) {
    FrameId confirm = Child(StoreConfirmProc, 7, {100, 100}, {400, 300});
    for (int32_t code : {STORE_CONFIRM_CHILD_SHOP_ON, STORE_CONFIRM_CHILD_LEAVE}) {
        FrameId button = FrameGetChild(confirm, code);
        ASSERT_TRUE(button) << code;
        EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc));
        EXPECT_EQ(FrameGetStyle(button) & 0x20300, 0x20300u);
    }
    ASSERT_TRUE(FrameHasClass(FrameGetChild(confirm, STORE_CONFIRM_CHILD_TOTALS), StoreTotalsProc));

    // The order number is written with "%d"; the amounts go on to the totals.
    const struct {
        uint32_t order;
        const char16_t* text;
    } orders[] = {{1234, u"1234"}, {0x80000000u, u"-2147483648"}, {0, u"0"}};
    for (const auto& o : orders) {
        // The three non-zero amounts differ, so the grand total can only read 3.5 if amount 0 was
        // taken; 1.25 or 9.75 would show that another one was. Order 0x80000000 has only the sign
        // bit set, which "%d" reads as -2147483648.
        const KcStorePurchaseRecord record = {0, 0, 1, o.order, {3.5f, 0, 1.25f, 0, 9.75f}};
        FrameSendMessage(confirm, FRAME_MSG_EX, &record, nullptr);
        // The expected line is built the same way as a coded text: text 34894 with the number as
        // parameter 7, the list closed by TEXT_PARAM_END.
        const TextParam params[] = {TextParamText(7, o.text), TEXT_PARAM_END};
        EXPECT_EQ(Coded(FrameGetChild(confirm, STORE_CONFIRM_CHILD_ORDER)),
                  StoreChromeCoded(TextEncodeIdParams(34894, params)))
            << o.order;
        // Totals child 2 is the grand total: amount 0 in the record's currency.
        StorePriceRecord price = {};
        price.currency = 1;
        // A price record holds an amount per currency and picks by index, so currency 1 needs its
        // amount in price[1].
        price.price[1] = 3.5f;
        TArray<char16_t> shown;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(confirm, STORE_CONFIRM_CHILD_TOTALS), 2), &shown);
        ASSERT_TRUE(shown.Count());
        EXPECT_EQ(std::u16string(shown.Ptr()), StoreChromeCoded(StorePriceFormat(&price)));
    }

    // Shop on notifies 7, leave 6.
    FrameSendMessage(FrameGetChild(confirm, STORE_CONFIRM_CHILD_SHOP_ON), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(FrameGetChild(confirm, STORE_CONFIRM_CHILD_LEAVE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    // The first number in each pair is the panel's own child code, 7, not the code of the button
    // inside it: the panel answers for its buttons. Sending the three orders must have notified
    // nothing, since the vector wasn't cleared after them.
    EXPECT_EQ(g_storeChromeNotes, (std::vector<std::pair<int32_t, uint32_t>>{{7, 7}, {7, 6}}));

    // The order line at the top under half a line, the totals 4 half lines below it, the
    // buttons at the bottom on either side of the middle.
    Update();
    const float h = FrameGetFontHeight(confirm) * 0.5f;
    // With a font height of zero the gaps below would vanish and the position checks would prove
    // nothing.
    ASSERT_GT(h, 0.0f);
    const Rect2f panel = {0, 0, 400, 300};
    const Rect2f order = Geometry(FrameGetChild(confirm, STORE_CONFIRM_CHILD_ORDER));
    const Rect2f totals = Geometry(FrameGetChild(confirm, STORE_CONFIRM_CHILD_TOTALS));
    const Rect2f shopOn = Geometry(FrameGetChild(confirm, STORE_CONFIRM_CHILD_SHOP_ON));
    const Rect2f leave = Geometry(FrameGetChild(confirm, STORE_CONFIRM_CHILD_LEAVE));
    EXPECT_FLOAT_EQ(order.y1, panel.y1 - h);
    EXPECT_FLOAT_EQ(order.x1 - order.x0, 400.0f); // its text is not decoded here: no height
    // The gap runs from the bottom of the order line (y0) down to the top of the totals (y1).
    EXPECT_FLOAT_EQ(totals.y1, order.y0 - 4 * h);
    EXPECT_GT(totals.y1, totals.y0);
    const float middle = (panel.x0 + panel.x1) * 0.5f;
    // The middle is 200, so the buttons end at 200 - h and start at 200 + h, with one full font
    // height between them.
    EXPECT_FLOAT_EQ(shopOn.x1, middle - h);
    EXPECT_FLOAT_EQ(leave.x0, middle + h);
    EXPECT_FLOAT_EQ(shopOn.y0, panel.y0);
    EXPECT_FLOAT_EQ(leave.y0, panel.y0);

    // The measured height holds every row and the gaps.
    const Coord2f wanted = FrameMeasure(confirm, {400, 0});
    // The 5 half lines are the 1 above the order line and the 4 between it and the totals. The
    // buttons stand side by side, so only the taller one adds to the height.
    EXPECT_FLOAT_EQ(wanted.y, 5 * h + (order.y1 - order.y0) + (totals.y1 - totals.y0) +
                                  std::max(shopOn.y1 - shopOn.y0, leave.y1 - leave.y0));
}
