// The start page and its banner over real frames: the banner's kind and promoted item by
// first-matching promotion flag (unknown bits ignored), the banner's picture and texts by
// kind, a banner click that shows the promoted item in its category, section headers
// that lead into their category, empty strips, and pictures that arrive late or never.
#include "StoreTestPanels.h"

#include "Kv/Const/ConstItem.h"
#include "Kv/Ui/Store/StoreStart.h"

#include <algorithm>

class StoreStartTest : public StorePanelTest {
protected:
    FrameId Start(uint32_t promoFlags) {
        StoreShopCartSetPromoFlags(&m_cart, promoFlags);
        FrameId page =
            FrameCreate(m_store, 0, STORE_CHILD_START_PAGE, StoreStartPageProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {1024, 700});
        Update();
        return page;
    }
    FrameId Banner(uint32_t kind) {
        FrameId banner = FrameCreate(m_store, 0, 5, StorePromoBannerProc, &kind, nullptr);
        FrameSetRect(banner, {0, 0}, {1280, 256});
        return banner;
    }
    static void Press(FrameId id, int32_t button = 0) {
        FrameMouseMsg mouse = {button, 0, 10, 10, 1, 1u << button, 0};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    }
    static uint32_t Colour(FrameId id) {
        uint32_t colour = 0;
        FrameSendMessage(id, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
        return colour;
    }
    static FrameId Section(FrameId page, int32_t index) {
        return CtlFrameListGetItemFrameId(
            CtlViewGetPageFrame(FrameGetChild(page, STORE_START_CHILD_SECTIONS)), index);
    }
};

// First match wins; bits no rule names change nothing; the 256 rows depend on the second
// access set's 0x20000.
TEST(StorePromoRules, KindAndItemByFlags) {
    const struct {
        uint32_t flags, accessEx, kind, item;
    } cases[] = {
        {0, 0, 12, STORE_PROMO_NO_ITEM},
        {4, 0, 1, STORE_PROMO_NO_ITEM},
        {4 | 32, 0, 1, 73},
        {8, 0, 4, 61},
        {8 | 32, 0, 4, 73},
        {32, 0, 7, 73},
        {64, 0, 8, 76},
        {0x40000, 0, 20, 95},
        {256, 0, 10, 17},
        {256, 0x20000, 10, STORE_PROMO_NO_ITEM},
        {256 | 128, 0, 10, 17},
        {256 | 128, 0x20000, 9, 79},
        {128, 0, 9, 79},
        {0x80000, 0, 21, 98},
        {512, 0, 11, 83},
        {1024, 0, 12, 87},
        {0x4000, 0, 16, STORE_PROMO_NO_ITEM},
        {0x8000, 0, 17, STORE_PROMO_NO_ITEM},
        {0x10000, 0, 18, STORE_PROMO_NO_ITEM},
        {0x20000, 0, 19, 92},
        {0x4000 | 0x20000, 0, 16, 92},
        // Unknown bits alone: nothing matches.
        {1 | 2 | 16 | 0x800 | 0x1000 | 0x2000 | 0x100000 | 0x80000000u, 0xFFFFFFFF, 12,
         STORE_PROMO_NO_ITEM},
        {0xFFFFFFFF, 0, 1, 73},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StorePromoKind(c.flags, c.accessEx), c.kind) << std::hex << c.flags;
        EXPECT_EQ(StorePromoItem(c.flags, c.accessEx), c.item) << std::hex << c.flags;
    }
    const uint32_t pictures[STORE_PROMO_KINDS] = {
        337049, 347722, 341300, 0,      352364, 353690, 354847, 357498, 361133, 368340, 353690,
        365004, 369093, 369569, 369567, 369559, 369565, 369563, 369561, 371688, 373561, 375812,
    };
    for (uint32_t kind = 0; kind < STORE_PROMO_KINDS; ++kind)
        EXPECT_EQ(StorePromoGetPicture(kind), pictures[kind]) << kind;
    EXPECT_EQ(StorePromoGetPicture(STORE_PROMO_KINDS), 0u);
    // The columns of the table, worked by hand.
    EXPECT_FLOAT_EQ(StorePromoGetColumn(1).e, 0.575f);
    EXPECT_FLOAT_EQ(StorePromoGetColumn(3).a, 0.28333f);
    EXPECT_FLOAT_EQ(StorePromoGetColumn(10).e, -0.16f);
    EXPECT_FLOAT_EQ(StorePromoGetColumn(18).m, 0.47f);
    EXPECT_FLOAT_EQ(StorePromoGetColumn(13).e, 0.025f);
    EXPECT_FLOAT_EQ(StorePromoGetColumn(19).m, 0.5f);
}

// Texts by kind: headline, subline, its style and colour, the plate of kinds 2 and 3.
TEST_F(StoreStartTest, BannerTextsByKind) {
    const struct {
        uint32_t kind, headline, subline, colour;
        bool plate;
    } cases[] = {
        {1, 78769, 78771, 0xFFFFFFFF, false},  {2, 80948, 80949, 0xFFFFFFFF, true},
        {3, 78770, 78772, 0xFFFFFFFF, true},   {4, 0, 88095, 0xFFFFFFFF, false},
        {10, 93367, 92304, 0xFFFFFFFF, false}, {12, 0, 94066, 0xFFFFFFFF, false},
        {13, 0, 94706, 0xFFFFBA00, false},     {15, 0, 94706, 0xFFFFBA00, false},
        {16, 94703, 94699, 0xFFFFBA00, false}, {18, 94705, 94699, 0xFFFFBA00, false},
        {19, 0, 96305, 0xFFFFFFFF, false},     {21, 0, 97841, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases) {
        FrameId banner = Banner(c.kind);
        FrameId headline = FrameGetChild(banner, STORE_BANNER_CHILD_HEADLINE);
        FrameId subline = FrameGetChild(banner, STORE_BANNER_CHILD_SUBLINE);
        ASSERT_TRUE(headline && subline) << c.kind;
        EXPECT_EQ(Coded(headline), c.headline ? Encoded(c.headline) : u"") << c.kind;
        EXPECT_EQ(Coded(subline), Encoded(c.subline)) << c.kind;
        EXPECT_EQ(Colour(subline), c.colour) << c.kind;
        EXPECT_EQ(Colour(headline), 0xFFFFFFFFu) << c.kind;
        EXPECT_EQ(FrameGetLayer(subline), 1) << c.kind;
        EXPECT_EQ(FrameGetChild(banner, STORE_BANNER_CHILD_PLATE) != 0, c.plate) << c.kind;
        EXPECT_EQ(FrameGetLayer(FrameGetChild(banner, STORE_BANNER_CHILD_LEFT)), -1) << c.kind;
        FrameDestroy(banner);
    }
    EXPECT_EQ(StorePromoGetTexts(4).big, true);
    EXPECT_EQ(StorePromoGetTexts(10).big, true);
    EXPECT_EQ(StorePromoGetTexts(1).big, false);
    // Kind 3 asks for no picture; kind 1 for its own and the side art.
    StoreFileDestroyAll();
    m_files.asked.clear();
    FrameDestroy(Banner(3));
    EXPECT_EQ(m_files.asked, (std::vector<uint32_t>{STORE_BANNER_ART_SIDE}));
    StoreFileDestroyAll();
    m_files.asked.clear();
    FrameDestroy(Banner(1));
    EXPECT_EQ(m_files.asked, (std::vector<uint32_t>{347722, STORE_BANNER_ART_SIDE}));
}

// Flags 4 | 32: kind 1, and a click shows item 73 in its category (1), category first.
// A right click does nothing; flags 0x4000 (kind 16) and no flags (kind 12) open nothing.
TEST_F(StoreStartTest, TheBannerOpensThePromotedItem) {
    FrameId page = Start(4 | 32);
    FrameId banner = FrameGetChild(page, STORE_START_CHILD_BANNER);
    ASSERT_TRUE(banner);
    EXPECT_EQ(Coded(FrameGetChild(banner, STORE_BANNER_CHILD_SUBLINE)), Encoded(78771));
    TakeSent();
    Press(banner, 1);
    EXPECT_TRUE(TakeSent().empty());
    Press(banner);
    ASSERT_EQ(ConstStoreGetItem(73)->category, 1u);
    EXPECT_EQ(TakeSent(), (std::vector<StoreTestMsg>{{STORE_MSG_SHOW_CATEGORY, {1}},
                                                     {STORE_MSG_SHOW_ITEM, {73}}}));
    FrameDestroy(page);

    for (uint32_t flags : {0x4000u, 0u}) {
        page = Start(flags);
        banner = FrameGetChild(page, STORE_START_CHILD_BANNER);
        EXPECT_EQ(Coded(FrameGetChild(banner, STORE_BANNER_CHILD_SUBLINE)),
                  Encoded(flags ? 94699 : 94066));
        TakeSent();
        Press(banner);
        EXPECT_TRUE(TakeSent().empty()) << flags;
        FrameDestroy(page);
    }
    // Promotion flags with the 256 row: the second access set decides.
    m_account.accessEx = 0x20000;
    page = Start(256 | 128);
    TakeSent();
    Press(FrameGetChild(page, STORE_START_CHILD_BANNER));
    EXPECT_EQ(TakeSent(), (std::vector<StoreTestMsg>{
                              {STORE_MSG_SHOW_CATEGORY, {ConstStoreGetItem(79)->category}},
                              {STORE_MSG_SHOW_ITEM, {79}}}));
}

// A section header (press or its link) shows its category by index alone; the strips
// stay empty; the secondary title is hidden.
TEST_F(StoreStartTest, SectionsLeadIntoTheirCategories) {
    FrameId page = Start(0);
    EXPECT_EQ(CodedMl(FrameGetChild(page, STORE_START_CHILD_TITLE)),
              Encoded(STORE_START_TEXT_TITLE));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(FrameGetChild(page, STORE_START_CHILD_TITLE2), 0)));
    for (int32_t index : {0, 1}) {
        FrameId section = Section(page, index);
        ASSERT_TRUE(section) << index;
        EXPECT_FALSE(FrameGetChild(FrameGetChild(section, STORE_SECTION_CHILD_STRIP), 0)) << index;
        FrameId header = FrameGetChild(section, STORE_SECTION_CHILD_HEADER);
        EXPECT_EQ(CodedMl(FrameGetChild(header, STORE_SECTION_HEADER_CHILD_TITLE)),
                  Encoded(g_storeSectionTitles[index]));
        TakeSent();
        Press(header);
        Press(header, 1);
        FrameNotifyParent(FrameGetChild(header, STORE_SECTION_HEADER_CHILD_MORE),
                          CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,
                          reinterpret_cast<const void*>(uintptr_t(3)), nullptr);
        const StoreTestMsg shown = {STORE_MSG_SHOW_CATEGORY, {uint32_t(index)}};
        EXPECT_EQ(TakeSent(), (std::vector<StoreTestMsg>{shown, shown})) << index;
        // Refilled with a cart and every locale, the strip stays empty.
        StoreShopCartAdd(&m_cart, 16);
        StoreSectionFill(section);
        EXPECT_FALSE(FrameGetChild(FrameGetChild(section, STORE_SECTION_CHILD_STRIP), 0)) << index;
    }
    EXPECT_FALSE(Section(page, 2));
}

// A late picture is asked for each frame until it arrives, then shown once (one
// FILE_READY) and no more asked for; one that never arrives costs a try per frame.
TEST_F(StoreStartTest, PicturesArrivingLateOrNever) {
    FrameId banner = Banner(12);
    Render(3);
    EXPECT_GE(m_files.opens[369093], 3u);
    EXPECT_GE(m_files.opens[STORE_BANNER_ART_SIDE], 3u);
    m_files.delivered.insert(369093);
    TakeSent();
    Render(3);
    const std::vector<StoreTestMsg> sent = TakeSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), StoreTestMsg{STORE_MSG_FILE_READY, {369093}}),
              1);
    const uint32_t opened = m_files.opens[369093];
    Render(5);
    EXPECT_EQ(m_files.opens[369093], opened);
    // The side art never comes: still asked, nothing else happens.
    const uint32_t sides = m_files.opens[STORE_BANNER_ART_SIDE];
    Render(5);
    EXPECT_EQ(m_files.opens[STORE_BANNER_ART_SIDE], sides + 5);
    EXPECT_TRUE(TakeSent().empty());
    FrameDestroy(banner);
}
