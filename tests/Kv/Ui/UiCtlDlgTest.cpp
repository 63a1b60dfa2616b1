// The dialog frame on the recording back end: art by style and tint, insets, hit tests,
// the title, the Escape hotkey and the end-of-move broadcast.
#include "UiCtlTest.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameKey.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include <gtest/gtest.h>

namespace {

std::vector<FrameId> s_uiDlgRectChanged;

int UiDlgTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_DIALOG_RECT_CHANGED)
        s_uiDlgRectChanged.push_back(*static_cast<const FrameId*>(param));
    return FrameDefProc(hdr, param, result);
}

} // namespace

class UiCtlDlgTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        s_uiDlgRectChanged.clear();
    }
    // A 200 x 100 frame wearing the dialog frame with the style.
    FrameId Dlg(uint32_t style) {
        FrameId id = Make(nullptr, 0, {200, 100});
        FrameAddClass(id, UiCtlDlgProc, style);
        return id;
    }
    static void Tint(FrameId id, uint32_t color) {
        FrameSendMessage(id, UI_CTL_DLG_MSG_SET_COLOR, &color, nullptr);
    }
    static uint32_t HitTest(FrameId id, float x, float y) {
        uint32_t element = 1;
        FrameHitTestMsg msg{x, y, 200, 100, &element};
        FrameMsgSendToClasses(F(id), FRAME_MSG_HIT_TEST, &msg, nullptr);
        return element;
    }
    static bool HasEscape(FrameId id) {
        const TList<FrameKeyRegNode>& list = F(id)->key.m_registerList;
        for (const FrameKeyRegNode* node = list.Head(); node; node = list.Next(node)) {
            if (node->key == KEY_ESCAPE && !(node->flags & ~FRAME_HOTKEY_SYSTEM))
                return true;
        }
        return false;
    }
};

// R is the frame rectangle grown by {3, 5, 3, 12}: untitled borders cover it, titled
// frames split it into a 32-unit bar and a body whose art follows sizing and tint.
TEST_F(UiCtlDlgTest, BordersFollowStyleAndTint) {
    const Rect2f r{-3, -5, 203, 112};
    const Rect2f bar{-3, 80, 203, 112};
    const Rect2f body{-3, -5, 203, 80};
    struct Case {
        uint32_t style;
        uint32_t tint;
        uint32_t bodyArt; // 0: untitled
        uint32_t color;   // untitled border's model colour
    };
    const Case cases[] = {
        {0x00, 0, 0, 0xFFFFFFFF},
        {0x80, 0, 0, 0x50FFFFFF},
        {0x01, 0xFF00FF00, 0, 0xFFFFFFFF}, // untitled frames draw no tint
        {0x40, 0, 134712, 0},
        {0x41, 0x00FFFFFF, 134712, 0},
        {0x08, 0, 293020, 0},
        {0x10, 0, 293021, 0},
        {0x18, 0, 134711, 0},
        {0x18, 0x7FFFFFFF, 158484, 0},
        {0x48, 0x01000000, 158484, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " tint " << c.tint);
        FrameId id = Dlg(c.style);
        if (c.tint)
            Tint(id, c.tint);
        std::vector<UiCtlTestRecord> got = Paint(id);
        if (!c.bodyArt) {
            ASSERT_EQ(Count(got, UI_CTL_CONTENT_BORDER), 1u);
            UiCtlTestRecord border = Find(got, UI_CTL_CONTENT_BORDER, 1);
            EXPECT_EQ(border.art, 134710u);
            EXPECT_EQ(border.rect, r);
            EXPECT_EQ(border.color, c.color);
            EXPECT_EQ(Count(got, UI_CTL_CONTENT_COLOR), 0u);
        } else {
            ASSERT_EQ(Count(got, UI_CTL_CONTENT_BORDER), 2u);
            EXPECT_EQ(got[0].art, 134731u);
            EXPECT_EQ(got[0].rect, bar);
            UiCtlTestRecord bodyRec = got[got[1].kind == UI_CTL_CONTENT_BORDER ? 1 : 2];
            EXPECT_EQ(bodyRec.art, c.bodyArt);
            EXPECT_EQ(bodyRec.rect, body);
            EXPECT_EQ((bodyRec.texOp << 8) | bodyRec.layerFlags | (bodyRec.layer << 4), 0x710u);
            UiCtlTestRecord quad = Find(got, UI_CTL_CONTENT_COLOR, 0);
            if (c.tint >> 24) {
                EXPECT_EQ(quad.color, c.tint);
                EXPECT_EQ(quad.rect, (Rect2f{7, 9, 193, 80}));
                EXPECT_EQ(quad.layerFlags, 0x3E0u);
            } else {
                EXPECT_EQ(quad.art, ~0u) << "no quad for a tint of alpha 0";
            }
        }
        FrameDestroy(id);
    }
}

TEST_F(UiCtlDlgTest, InsetsByStyle) {
    const std::pair<uint32_t, FrameInsets> cases[] = {
        {0x00, {14, 16, 14, 10}}, {0x01, {14, 16, 14, 16}}, {0x40, {14, 16, 14, 30}},
        {0x60, {9, 10, 9, 23}},   {0x10, {14, 16, 14, 30}}, {0x21, {9, 10, 9, 16}},
    };
    for (auto [style, want] : cases) {
        FrameId id = Dlg(style);
        FrameInsets got = FrameGetInsets(id);
        EXPECT_EQ((Rect2f{got.left, got.bottom, got.right, got.top}),
                  (Rect2f{want.left, want.bottom, want.right, want.top}))
            << "style " << style;
        FrameDestroy(id);
    }
}

// Grip, close square and caption in that order, each bound at its edge and one past.
TEST_F(UiCtlDlgTest, HitTestsAtTheirEdges) {
    struct Case {
        uint32_t style;
        float x, y;
        uint32_t element; // 1: left as it was
    };
    const Case cases[] = {
        {0x18, 172, 0, 6},
        {0x18, 199.9f, 23.9f, 6},
        {0x18, 171.9f, 0, 1},
        {0x18, 180, 24, 1},
        {0x08, 190, 10, 9},
        {0x10, 190, 10, 10},
        {0x00, 190, 10, 1},
        // Titled close square: x 176..192, y 82..98.
        {0x41, 176, 82, 2},
        {0x41, 191.9f, 97.9f, 2},
        {0x41, 192, 90, 12},
        {0x41, 175.9f, 90, 12},
        {0x41, 180, 81.9f, 12},
        {0x41, 180, 98, 12},
        // Untitled close square: x 174..190, y 86..102.
        {0x01, 174, 86, 2},
        {0x01, 189.9f, 99.9f, 2},
        {0x01, 190, 90, 1},
        {0x01, 180, 85.9f, 1},
        // Caption: the top 20 units of a titled frame.
        {0x40, 0, 80, 12},
        {0x40, 199.9f, 99.9f, 12},
        {0x40, 0, 79.9f, 1},
        {0x40, 200, 90, 1},
        {0x00, 10, 90, 1},
    };
    for (const Case& c : cases) {
        FrameId id = Dlg(c.style);
        EXPECT_EQ(HitTest(id, c.x, c.y), c.element)
            << "style " << c.style << " at " << c.x << ", " << c.y;
        FrameDestroy(id);
    }
}

// The title with two blanks and the hotkey text in brackets, cut at 64 characters, beside
// the close button's 28 units or 16 without one; the close image in its square.
TEST_F(UiCtlDlgTest, TitleAndCloseButton) {
    FrameId id = Dlg(0x41);
    FrameSetTitle(id, u"Inventory");
    FrameSetHotkeyText(id, u"I");
    Decode();
    std::vector<UiCtlTestRecord> got = Paint(id);
    UiCtlTestRecord title = Find(got, UI_CTL_CONTENT_TEXT, 3);
    EXPECT_EQ(title.text, u"Inventory  [I]");
    EXPECT_EQ(title.rect, (Rect2f{16, 80, 172, 100}));
    EXPECT_EQ(title.color, 0xFFDCDCDCu);
    EXPECT_EQ((Coord2f{float(title.layerFlags), float(title.texOp)}), (Coord2f{20, 0x40}));
    UiCtlTestRecord close = Find(got, UI_CTL_CONTENT_IMAGE, 2);
    EXPECT_EQ(close.art, 134733u);
    EXPECT_EQ(close.index, 0u);
    EXPECT_EQ(close.rect, (Rect2f{176, 82, 192, 98}));
    EXPECT_EQ(CloseImages(id), (std::vector<uint32_t>{0, 1, 2}));

    FrameSetClassFlags(id, UiCtlDlgProc, 0x40, 0x01);
    std::u16string longTitle(70, u'x');
    FrameSetTitle(id, longTitle.c_str());
    Decode();
    got = Paint(id);
    title = Find(got, UI_CTL_CONTENT_TEXT, 3);
    EXPECT_EQ(title.text, longTitle.substr(0, 64));
    EXPECT_EQ(title.rect.x1, 184.0f);
    EXPECT_EQ(Count(got, UI_CTL_CONTENT_IMAGE), 0u);
    // Without a hotkey text the title stands alone, uncut.
    FrameSetHotkeyText(id, u"");
    Decode();
    EXPECT_EQ(Find(Paint(id), UI_CTL_CONTENT_TEXT, 3).text, longTitle);
    // The close button's state change repaints its layer only.
    Update();
    FrameNonClientStateMsg state{0, 1u << FRAME_NC_CLOSE, 0, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_NONCLIENT_STATE, &state, nullptr);
    EXPECT_EQ(Invalid(id), 0x04u);
    FrameDestroy(id);
}

// Escape closes while the close bit is set, the escape bit is clear and preference 69 is
// off; the preference follows live. A key-down of Escape sent to the frame still closes.
TEST_F(UiCtlDlgTest, EscapeFollowsStyleAndPreference) {
    const std::pair<uint32_t, bool> cases[] = {
        {0x01, true}, {0x03, false}, {0x00, false}, {0x41, true}};
    for (auto [style, want] : cases) {
        FrameId id = Dlg(style);
        EXPECT_EQ(HasEscape(id), want) << "style " << style;
        FrameDestroy(id);
    }
    FrameId id = Dlg(0x01);
    PrefSetFlag(UI_CTL_DLG_PREF_NO_ESCAPE, 1);
    EXPECT_FALSE(HasEscape(id));
    PrefSetFlag(UI_CTL_DLG_PREF_NO_ESCAPE, 0);
    EXPECT_TRUE(HasEscape(id));
    PrefSetFlag(UI_CTL_DLG_PREF_NO_ESCAPE, 1);
    FrameId later = Dlg(0x01);
    EXPECT_FALSE(HasEscape(later));
    FrameKeyMsg key{KEY_ESCAPE, 0, 0};
    FrameMsgSendToClasses(F(later), FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_FALSE(FrameIsValid(later));
    FrameDestroy(id);
}

TEST_F(UiCtlDlgTest, TheEndOfAMoveIsBroadcastUnlessStyled) {
    FrameId listener = Make(UiDlgTestListener, 0, {1, 1});
    FrameSubscribe(listener, UI_MSG_DIALOG_RECT_CHANGED);
    FrameId plain = Dlg(0x41);
    FrameId quiet = Dlg(0x07);
    for (FrameId id : {plain, quiet}) {
        FrameMsgSendToClasses(F(id), FRAME_MSG_NONCLIENT_MOVE_END, nullptr, nullptr);
        FrameMsgSendToClasses(F(id), FRAME_MSG_NONCLIENT_SIZE_END, nullptr, nullptr);
    }
    EXPECT_EQ(s_uiDlgRectChanged, (std::vector<FrameId>{plain, plain}));
}

TEST_F(UiCtlDlgTest, TheSameTintTwiceRepaintsOnce) {
    FrameId id = Dlg(0x18);
    Update();
    Tint(id, 0x7FFFFFFF);
    EXPECT_NE(Invalid(id), 0u);
    Update();
    Tint(id, 0x7FFFFFFF);
    EXPECT_EQ(Invalid(id), 0u);
    EXPECT_EQ(Find(Paint(id), UI_CTL_CONTENT_BORDER, 1).art, 134731u);
    FrameDestroy(id);
}

// The message box made by the dialog procedure wears the game's button and text skins.
TEST_F(UiCtlDlgTest, TheMessageBoxGetsTheGameSkins) {
    FrameId id =
        Make(UiCtlDlgFrameProc, DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_DISMISS, {360, 130});
    FrameAddClass(id, UiCtlDlgProc, 0x01);
    for (int32_t code : {DLG_MSG_CHILD_BTN2, DLG_MSG_CHILD_BTN5})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(id, code), UiCtlBtnProc)) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE), UiCtlViewProc));
    FrameDestroy(id);
}

namespace {

// A game window that names the dialog frame as its base with a titled close style.
struct UiDlgTestWindow : UiCtlInstance {
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int*) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = UiCtlDlgProc;
            *query->baseFlags = UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_TITLE;
            *query->style |= 0x28;
        }
        return false;
    }
    void OnCloseQuery(void* result) override { *static_cast<uint32_t*>(result) = m_refuse; }
    uint32_t m_refuse = 1;
};

} // namespace

// A window class over the template with the dialog frame below it: the frame gets the
// dialog's insets and Escape, and the window may refuse the close that Escape asks.
TEST_F(UiCtlDlgTest, AWindowClassNamesTheDialogAsItsBase) {
    FrameId id = Make(UiCtlInstance::FrameProc<UiDlgTestWindow>, 0, {200, 100});
    EXPECT_EQ(FrameGetStyle(id) & 0x28, 0x28u);
    FrameInsets insets = FrameGetInsets(id);
    EXPECT_EQ((Rect2f{insets.left, insets.bottom, insets.right, insets.top}),
              (Rect2f{14, 16, 14, 30}));
    EXPECT_TRUE(HasEscape(id));
    FrameKeyMsg key{KEY_ESCAPE, 0, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &key, nullptr);
    ASSERT_TRUE(FrameIsValid(id)) << "refused";
    static_cast<UiDlgTestWindow*>(
        UiCtlInstance::Ptr({id, 0, &F(id)->msg.m_classes[1].slot, 0, 0, 1}))
        ->m_refuse = 0;
    FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_FALSE(FrameIsValid(id));
}

// Each class's image list is made once per class start-up.
TEST_F(UiCtlDlgTest, ASecondClassInitAsserts) {
    FrameId dlg = Dlg(0x01);
    FrameAddClass(dlg, UiCtlTipProc, 0x01u);
    FrameId button = Make(UiCtlBtnProc, UI_CTL_BTN_STYLE_PUSH, {100, 30});
    FrameMsgHdr hdr{};
    hdr.msgId = FRAME_MSG_CLASS_INIT;
    EXPECT_DEATH(UiCtlDlgProc(&hdr, nullptr, nullptr), "!s_imgList");
    EXPECT_DEATH(UiCtlTipProc(&hdr, nullptr, nullptr), "!s_closeImgList");
    EXPECT_DEATH(UiCtlBtnProc(&hdr, nullptr, nullptr), "!s_btnCheckImageList");
    FrameDestroy(button);
    FrameDestroy(dlg);
}
