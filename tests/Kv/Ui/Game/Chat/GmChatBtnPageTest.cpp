// The chat window's state button and tab strip on the UI kit over the recording back end:
// the image the button paints per state, the strip's skin and the tab buttons' border,
// and their repaint on a state change.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Game/Chat/GmChatBtn.h"
#include "Kv/Ui/Game/Chat/GmChatPage.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <vector>

class GmChatBtnPageTest : public UiKitTest {
protected:
    static void State(FrameId id, uint32_t msg, uint32_t state) {
        FrameSendMessage(id, msg, reinterpret_cast<const void*>(uintptr_t(state)), nullptr);
    }
    static Coord2f ClientSize(FrameId id) {
        const Rect2f client = F(id)->rect.m_client;
        return {client.x1 - client.x0, client.y1 - client.y0};
    }
    // The records a turn adds after the layers of the mask were cleared (none: without a
    // forced repaint).
    static std::vector<UiCtlTestRecord> Repainted(FrameId id, uint32_t layers = 0) {
        if (layers) {
            Update();
            FrameContentClearLayers(id, layers);
        }
        g_uiCtlRecords.clear();
        Update();
        Update();
        std::vector<UiCtlTestRecord> records;
        for (const UiCtlTestRecord& r : g_uiCtlRecords)
            if (r.frameId == id)
                records.push_back(r);
        return records;
    }
    FrameId Strip() {
        const FrameId strip = Make(GmChatPageFrameProc, 0, {300, 60});
        for (int32_t code : {0, 2, 3}) {
            struct {
                const char16_t* label;
            } tab = {TextEncodeId(722)};
            const CtlPageAddMsg add = {&tab, 0, code, nullptr, nullptr};
            FrameSendMessage(strip, CTL_PAGE_MSG_ADD_PAGE, &add, nullptr);
        }
        Update();
        return strip;
    }
};

// Image 0 of art 143014 while closed, 1 while open or typing, none before the first state,
// on layer 5 over the whole button; the button's own art and insets are gone.
TEST_F(GmChatBtnPageTest, StateButtonPaintsTheStateImage) {
    const FrameId btn = Make(GmChatBtnFrameProc, UI_CTL_BTN_STYLE_PUSH, {40, 32});
    ASSERT_TRUE(FrameHasClass(btn, UiCtlBtnProc));
    std::vector<UiCtlTestRecord> got = Paint(btn);
    EXPECT_TRUE(got.empty()) << "state 3 paints nothing, nor the push button's face";
    EXPECT_EQ(ModelCount(btn, GM_CHAT_BTN_IMAGE_LAYER), 0u);
    EXPECT_EQ(ClientSize(btn), (Coord2f{40, 32})) << "no insets";

    const struct {
        uint32_t state, image;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {0, 0}, {3, ~0u}};
    for (const auto& c : cases) {
        State(btn, GM_CHAT_BTN_MSG_STATE, c.state);
        got = Repainted(btn);
        if (c.image == ~0u) {
            EXPECT_EQ(Count(got, UI_CTL_CONTENT_IMAGE), 0u);
            EXPECT_EQ(ModelCount(btn, GM_CHAT_BTN_IMAGE_LAYER), 0u);
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.state;
        EXPECT_EQ(got[0].kind, UI_CTL_CONTENT_IMAGE);
        EXPECT_EQ(got[0].art, GM_CHAT_BTN_ART);
        EXPECT_EQ(got[0].index, c.image) << c.state;
        EXPECT_EQ(got[0].layer, GM_CHAT_BTN_IMAGE_LAYER);
        EXPECT_EQ(got[0].rect, (Rect2f{0, 0, 40, 32}));
        EXPECT_EQ(ModelCount(btn, GM_CHAT_BTN_IMAGE_LAYER), 1u);
        // The same state again leaves the content alone.
        State(btn, GM_CHAT_BTN_MSG_STATE, c.state);
        EXPECT_TRUE(Repainted(btn).empty()) << c.state;
        // Painted with layer 5, not with the others.
        EXPECT_TRUE(Repainted(btn, ~(1u << GM_CHAT_BTN_IMAGE_LAYER)).empty()) << c.state;
        EXPECT_EQ(Repainted(btn, 1u << GM_CHAT_BTN_IMAGE_LAYER).size(), 1u) << c.state;
    }
    FrameDestroy(btn);
}

// The strip answers the game strip's skin with its own tab buttons; the tabs wear the
// border of art 134756 in thirds and no insets; the strip takes no mouse input itself.
TEST_F(GmChatBtnPageTest, TabStripSkinAndTabBorder) {
    const FrameId strip = Strip();
    ASSERT_TRUE(FrameHasClass(strip, UiCtlPageFrameProc));
    EXPECT_EQ(F(strip)->mouse.m_mask, 0u);
    CtlPageSkin skin{};
    FrameSendMessage(strip, CTL_PAGE_MSG_GET_SKIN, nullptr, &skin);
    EXPECT_EQ(skin.tabProc, GmChatPageTabProc);
    EXPECT_EQ(skin.pageProc, UiCtlPageAreaFrameProc);
    EXPECT_EQ((std::vector<float>{skin.tabLeft, skin.tabGap, skin.tabGapBelow, skin.tabHeight,
                                  skin.tabMinWidth}),
              (std::vector<float>{8, 0, -2, 26, 0}));

    for (int32_t code : {0, 2, 3}) {
        const FrameId tab = FrameGetChild(strip, ~code);
        ASSERT_TRUE(tab) << code;
        EXPECT_TRUE(FrameHasClass(tab, GmChatPageTabProc)) << code;
        EXPECT_FALSE(FrameHasClass(tab, UiCtlTabFrameProc)) << code;
        const Rect2f rect = FrameRectOf(tab);
        const Coord2f size = {rect.x1 - rect.x0, rect.y1 - rect.y0};
        EXPECT_EQ(size.y, 26.0f);
        EXPECT_EQ(ClientSize(tab), size) << "no insets";
        const std::vector<UiCtlTestRecord> got = Paint(tab);
        const UiCtlTestRecord border = Find(got, UI_CTL_CONTENT_BORDER, 0);
        EXPECT_EQ(border.art, GM_CHAT_PAGE_ART) << code;
        EXPECT_EQ(border.rect, (Rect2f{0, 0, size.x, size.y}));
        EXPECT_EQ(border.texOp, 7u);
        EXPECT_EQ(Count(got, UI_CTL_CONTENT_BORDER), 1u);
        EXPECT_GT(ModelCount(tab, 0), 0u);
        // Painted with layer 0, not with the others.
        EXPECT_EQ(Count(Repainted(tab, ~1u), UI_CTL_CONTENT_BORDER), 0u) << code;
        EXPECT_EQ(Count(Repainted(tab, 1u), UI_CTL_CONTENT_BORDER), 1u) << code;
    }
    FrameDestroy(strip);
}

// Class message 80 repaints the strip only when the state changes.
TEST_F(GmChatBtnPageTest, TabStripRepaintsOnAStateChange) {
    const FrameId strip = Strip();
    for (uint32_t state : {0u, 1u, 2u, 3u}) {
        Update();
        ASSERT_EQ(Invalid(strip), 0u);
        State(strip, GM_CHAT_PAGE_MSG_STATE, state);
        EXPECT_NE(Invalid(strip), 0u) << state;
        Update();
        State(strip, GM_CHAT_PAGE_MSG_STATE, state);
        EXPECT_EQ(Invalid(strip), 0u) << state;
    }
    FrameDestroy(strip);
}
