// The promotion page on the recording back end: its texts by the shop's currency, the
// click on the headline that leads back, and the arts behind it.
#include "StoreTestSeams.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/Ui/Store/StorePromo.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The store proc is a plain function with no link to the fixture, so the cart reaches it through
// this pointer. SetUp sets it before the store frame exists and TearDown clears it once the frames
// are gone.
StoreShopCart* s_promoCart;
// Notification ids in the order they arrived; SetUp empties the list so that one test's clicks do
// not show up in the next.
std::vector<uint32_t> s_promoNotes;

// Stands in for the store frame around the page. It answers a cart query with a pointer to the
// fixture's own cart, not a copy, and notes the page's notifications before handing them on to
// FrameDefProc.
int StorePromoTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == STORE_MSG_GET_CART && result) {
        *static_cast<StoreShopCart**>(result) = s_promoCart;
        return 0;
    }
    // The id is tested first because param may be read as a FrameNotifyMsg only for a notify
    // message. Ids below FRAME_NOTIFY_EX are not noted.
    if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        s_promoNotes.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

} // namespace

class StorePromoTest : public UiCtlTest {
protected:
    void SetUp() override {
        // The baseline is taken before the base fixture starts and compared after it has ended, so
        // a texture that outlives the test shows as a different count.
        IGrTextureGetStats(&m_texturesBefore);
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        StoreShopCartInit(&m_cart);
        s_promoCart = &m_cart;
        s_promoNotes.clear();
        m_store = FrameCreate(m_parent, 0, 0, StorePromoTestStoreProc, nullptr, nullptr);
        FrameSetRect(m_store, {0, 0}, {1024, 768});
        FrameSubscribe(m_store, STORE_MSG_GET_CART);
    }
    void TearDown() override {
        // The store goes first and takes any page still open with it, while the text context and
        // the cart pointer are still there for its frames.
        FrameDestroy(m_store);
        m_text.reset();
        UiCtlTest::TearDown();
        s_promoCart = nullptr;
        // Every model the page made (the mirrored arrows' too) went with it.
        GrTextureStats after{};
        IGrTextureGetStats(&after);
        EXPECT_EQ(after.dataCount, m_texturesBefore.dataCount);
    }
    // The currency has to be in the cart before the page is created, so a test that wants another
    // currency opens another page. Update runs on both sides of Decode, so the page returned has
    // also been updated with the decoding done.
    FrameId Open(uint32_t currency) {
        m_cart.currency = currency;
        FrameId promo = FrameCreate(m_store, 0, 15, StorePromoProc, nullptr, nullptr);
        FrameSetRect(promo, {50, 50}, {700, 650});
        Update();
        Decode();
        Update();
        return promo;
    }
    // Reads the coded text of a control, which Id() can build from a text id, so no translated
    // words are needed. A control without text gives an empty string and the array's pointer is
    // not read.
    static std::u16string Coded(FrameId id) {
        TArray<char16_t> text;
        FrameSendMessage(id, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string Id(uint32_t id) { return std::u16string(TextEncodeId(id)); }
    // Sends the press straight to the page's classes, so it is the page that must judge the
    // position and the button. The button mask is a bit: button 0 gives 1, button 1 gives 2.
    static void Click(FrameId promo, Coord2f at, int32_t button = 0) {
        FrameMouseMsg mouse{button, 0, at.x, at.y, 1, 1u << button, 0};
        FrameMsgSendToClasses(F(promo), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreShopCart m_cart;
    FrameId m_store = 0;
    GrTextureStats m_texturesBefore{};
};

TEST_F(StorePromoTest, TextsFollowTheCurrency) {
    struct Case {
        uint32_t currency, price, second;
    };
    for (const Case& c : {Case{0, 75240, 63731}, Case{1, 75240, 63731}, Case{2, 75241, 63732},
                          Case{3, 75242, 63733}}) {
        FrameId promo = Open(c.currency);
        EXPECT_EQ(Coded(FrameGetChild(promo, 7)), Id(c.price)) << c.currency;
        EXPECT_EQ(Coded(FrameGetChild(promo, 13)), Id(c.second)) << c.currency;
        EXPECT_EQ(Coded(FrameGetChild(promo, 5)), Id(63737));
        EXPECT_EQ(Coded(FrameGetChild(promo, 16)), Id(63735));
        for (int32_t code = 0; code <= 16; ++code)
            EXPECT_TRUE(FrameGetChild(promo, code)) << code;
        // Each page is created with code 15 under the same store, so the last one goes before the
        // next currency opens.
        FrameDestroy(promo);
    }
    // A currency the cart never holds reads the first column, never past the table.
    EXPECT_EQ(StorePromoTextId(7, 4), 75240u);
    EXPECT_EQ(StorePromoTextId(13, 0xFFFFFFFF), 63731u);
    // Code 4 is a child without a text of its own, and 17 is one past the last child code, 16.
    // Both give text id 0.
    EXPECT_EQ(StorePromoTextId(4, 0), 0u);
    EXPECT_EQ(StorePromoTextId(17, 0), 0u);
}

TEST_F(StorePromoTest, OnlyTheHeadlineLeadsBack) {
    FrameId promo = Open(1);
    FrameId headline = FrameGetChild(promo, STORE_PROMO_CHILD_HEADLINE);
    // The texts have no words in the fixture: the headline gets a place of its own.
    FrameSetRect(headline, {40, 300}, {200, 30});
    Update();
    Coord2f at = {}, size = {};
    FrameGetClientGeometry(headline, &at, &size, nullptr, nullptr);
    // The clicks land one unit inside two opposite corners, which is inside the headline only if
    // it is larger than that. Without a real size the test would prove nothing, so it stops here.
    ASSERT_GT(size.x, 2.0f);
    ASSERT_GT(size.y, 2.0f);
    Click(promo, {at.x + 1, at.y + 1});
    EXPECT_EQ(s_promoNotes, std::vector<uint32_t>{STORE_PROMO_NOTIFY_HOME});
    s_promoNotes.clear();
    // This point is inside the headline, so only the button can be the reason that nothing is
    // sent. The two clicks after it use the left button and miss by one unit; y grows upwards,
    // hence at.y - 1 is below.
    Click(promo, {at.x + size.x - 1, at.y + size.y - 1}, 1); // right button: nothing
    Click(promo, {at.x + 1, at.y - 1});                      // just below it
    Click(promo, {at.x + 1, at.y + size.y + 1});             // just above it
    EXPECT_TRUE(s_promoNotes.empty());
}

TEST_F(StorePromoTest, ArtsBehindThePage) {
    FrameId promo = Open(0);
    std::vector<uint32_t> arts;
    for (const UiCtlTestRecord& r : Paint(promo))
        if (r.kind == UI_CTL_CONTENT_ART && r.layer == 5)
            arts.push_back(r.art);
    // The vector comparison checks the painting order as well as the arts themselves.
    EXPECT_EQ(arts, (std::vector<uint32_t>{341300, 296979, 327189}));
    std::vector<uint32_t> arrows;
    // Both controls get a place and size by hand, as the headline does above, before they are
    // painted. The two are expected to use the same art id.
    FrameSetRect(FrameGetChild(promo, 14), {40, 100}, {200, 20});
    FrameSetRect(FrameGetChild(promo, 16), {40, 60}, {200, 20});
    for (int32_t code : {14, 16})
        for (const UiCtlTestRecord& r : Paint(FrameGetChild(promo, code)))
            if (r.kind == UI_CTL_CONTENT_ART)
                arrows.push_back(r.art);
    EXPECT_EQ(arrows, (std::vector<uint32_t>{200548, 200548}));
}
