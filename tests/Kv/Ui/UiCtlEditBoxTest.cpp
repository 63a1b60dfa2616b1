// The edit box skin, the auto-complete edit and its list, and the input-method windows
// on the recording back end: art by focus, the materials' layers, the indicator image,
// colours, insets and the answers to the engine's requests.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Controls/UiCtlEditBox.h"

#include <gtest/gtest.h>

class UiCtlEditBoxTest : public UiCtlTest {
protected:
    static FrameInsets Insets(FrameId id) {
        FrameInsets insets{-1, -1, -1, -1};
        FrameMsgSendToClasses(F(id), FRAME_MSG_GET_INSETS, nullptr, &insets);
        return insets;
    }
    static Rect2f R(const FrameInsets& i) { return {i.left, i.bottom, i.right, i.top}; }
    FrameId Edit() { return Make(UiCtlEditFrameProc, 0, {200, 30}); }
    static void SetReadOnly(FrameId id, bool readOnly) {
        FrameSendMessage(id, CTL_EDIT_MSG_SET_READ_ONLY,
                         reinterpret_cast<const void*>(uintptr_t(readOnly)), nullptr);
    }
    // The input method reports itself active to the box, in language `lang` and state `s`.
    static void Ime(FrameId id, uint32_t lang, uint32_t state) {
        EventImeStateMsg os{0, state, lang};
        EventSetImeState(&os);
        FrameImeStateMsg msg{0, 1};
        FrameMsgSendToClasses(F(id), FRAME_MSG_IME_STATE, &msg, nullptr);
    }
    void TearDown() override {
        EventImeStateMsg none{0, 0, 0};
        EventSetImeState(&none);
        UiCtlTest::TearDown();
    }
};

TEST_F(UiCtlEditBoxTest, TheEditFramePushesTheSkinWithItsInsetsAndRequests) {
    FrameId id = Edit();
    EXPECT_TRUE(FrameHasClass(id, UiCtlEditBox));
    EXPECT_EQ(R(Insets(id)), (Rect2f{6, 3, 6, 3}));
    EXPECT_TRUE(UiCtlEditBoxTestGetMaterial(false));
    EXPECT_TRUE(UiCtlEditBoxTestGetMaterial(true));
    EXPECT_TRUE(UiCtlEditBoxTestGetImeImageList());

    UiCtlTestTextContext text;
    CtlEditCapsIndicator caps{nullptr, nullptr};
    FrameSendMessage(id, CTL_EDIT_MSG_GET_CAPS_INDICATOR, nullptr, &caps);
    ASSERT_TRUE(caps.createParam);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(caps.createParam)),
              std::u16string(TextEncodeId(42)));
    EXPECT_EQ(caps.extraProc, UiCtlTipProc);

    CtlEditChildProcs procs{nullptr, nullptr, nullptr};
    FrameSendMessage(id, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
    EXPECT_EQ(procs.candidates, UiCtlImeCandFrameProc);
    EXPECT_EQ(procs.reading, UiCtlImeReadingFrameProc);
    EXPECT_EQ(procs.scroll, UiCtlScrollProc);
}

// The focused art only while the box has the key focus and can be edited.
TEST_F(UiCtlEditBoxTest, BackgroundByFocusAndReadOnly) {
    struct Case {
        bool focus, readOnly;
        uint32_t art;
    };
    const Case cases[] = {
        {false, false, 134716}, {true, false, 134717}, {true, true, 134716}, {false, true, 134716}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "focus " << c.focus << " read-only " << c.readOnly);
        FrameId id = Edit();
        SetReadOnly(id, c.readOnly);
        if (c.focus)
            FrameSetKeyFocus(id);
        std::vector<UiCtlTestRecord> got = Paint(id);
        ASSERT_EQ(Count(got, UI_CTL_CONTENT_BORDER), 1u);
        for (const UiCtlTestRecord& r : got) {
            if (r.kind == UI_CTL_CONTENT_BORDER) {
                EXPECT_EQ(r.art, c.art);
            }
        }
        FrameSetKeyFocus(0);
        FrameDestroy(id);
    }
}

// Text in the normal colour, grey while disabled; the caret and the selection are quads
// of the class's materials in their layers.
TEST_F(UiCtlEditBoxTest, TextColoursCaretAndSelection) {
    FrameId id = Edit();
    CtlEditSetText(id, u"name");
    FrameSetKeyFocus(id); // selects the whole text
    std::vector<UiCtlTestRecord> got = Paint(id);
    UiCtlTestRecord text = Find(got, UI_CTL_CONTENT_TEXT, CTL_EDIT_TEXT_LAYER);
    EXPECT_EQ(text.text, u"name");
    EXPECT_EQ(text.color, 0xFFF0F0F0u);
    EXPECT_EQ(ModelCount(id, CTL_EDIT_SELECTION_LAYER), 1u);
    EXPECT_EQ(ModelCount(id, CTL_EDIT_CARET_LAYER), 0u);
    CtlPairMsg cursor{2, 2};
    FrameSendMessage(id, CTL_EDIT_MSG_SET_SELECTION, &cursor, nullptr);
    Paint(id);
    EXPECT_EQ(ModelCount(id, CTL_EDIT_SELECTION_LAYER), 0u);
    EXPECT_EQ(ModelCount(id, CTL_EDIT_CARET_LAYER), 1u);

    FrameEnable(id, 0);
    EXPECT_TRUE(Invalid(id)) << "disabling rebuilds the colours";
    got = Paint(id);
    EXPECT_EQ(Find(got, UI_CTL_CONTENT_TEXT, CTL_EDIT_TEXT_LAYER).color, 0xFFA0A0A0u);
    FrameSetKeyFocus(0);
}

// The indicator image by language and state word, only with the key focus and a
// language other than 0 and 5.
TEST_F(UiCtlEditBoxTest, InputMethodIndicatorImages) {
    struct Case {
        bool focus;
        uint32_t lang, state;
        uint32_t image; // ~0: none
    };
    const Case cases[] = {
        {true, 1, 0, 0},          {true, 1, 1, 1},        {true, 4, 0xFFFF, 4},
        {true, 2, 3 << 16, 7},    {true, 3, 3 << 16, 18}, {true, 2, 0x10000, 5},
        {true, 3, 0x10000, 16},   {true, 0, 1, ~0u},      {true, 5, 1, ~0u},
        {false, 2, 3 << 16, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "focus " << c.focus << " lang " << c.lang << " state " << c.state);
        FrameId id = Edit();
        if (c.focus)
            FrameSetKeyFocus(id);
        Ime(id, c.lang, c.state);
        UiCtlTestRecord image = Find(Paint(id), UI_CTL_CONTENT_IMAGE, CTL_EDIT_INDICATOR_LAYER);
        EXPECT_EQ(image.index, c.image);
        if (c.image != ~0u) {
            EXPECT_EQ(image.art, 8959u);
        }
        FrameSetKeyFocus(0);
        FrameDestroy(id);
    }
}

TEST(UiCtlEditBoxDeathTest, AHighStateWordOutsideChineseIsAsserted) {
    EXPECT_EQ(UiCtlEditBoxImeImage(2, 0xFFFF), 2u);
    EXPECT_DEATH(UiCtlEditBoxImeImage(4, 0x10000), "imeLang == IME_LANG_CHT");
    EXPECT_DEATH(UiCtlEditBoxImeImage(1, 0x30000), "imeLang == IME_LANG_CHT");
}

TEST_F(UiCtlEditBoxTest, TheAutoCompleteEditAndItsListSkin) {
    FrameId id = Make(UiCtlEditAutoFrameProc, 0, {200, 30});
    EXPECT_TRUE(FrameHasClass(id, CtlEditAutoCompleteProc));
    EXPECT_TRUE(FrameHasClass(id, UiCtlEditBox));
    CtlEditAutoCompleteList list{};
    FrameSendMessage(id, CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST, nullptr, &list);
    EXPECT_EQ(list.itemProc, UiCtlSelectableTextFrameProc);
    EXPECT_EQ(list.listProc, UiCtlAutoListFrameProc);
    EXPECT_EQ((std::vector<float>{list.xOffset, list.widthAdjust, list.offsetAbove,
                                  list.offsetBelow, list.maxHeight}),
              (std::vector<float>{1, -1, 0, 0, 100}));
}

// The list's art and insets are upside down while the parent's centre lies below the
// list's own: a list that opens above its box.
TEST_F(UiCtlEditBoxTest, TheCandidateListFlipsWithItsPlace) {
    struct Case {
        float y; // the list's bottom in the parent
        bool flipped;
    };
    // The parent is 40 high (centre 20), the list 60 (centre 30 above its bottom).
    const Case cases[] = {{-60, false}, {40, true}, {-11, false}, {-10, false}, {-9, true}};
    FrameId box = Make(nullptr, 0, {200, 40});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "list at " << c.y);
        FrameId list = FrameCreate(box, 0, 7, UiCtlAutoListFrameProc, nullptr, nullptr);
        FrameSetRect(list, {0, c.y}, {200, 60});
        Update();
        UiCtlTestRecord art = Find(Paint(list), UI_CTL_CONTENT_BORDER, 0);
        EXPECT_EQ(art.art, 142998u);
        FrameInsets in = Insets(list);
        Rect2f inner{in.left, in.bottom, 200 - in.right, 60 - in.top};
        Rect2f flipped{inner.x0, inner.y1, inner.x1, inner.y0};
        EXPECT_EQ(art.rect, c.flipped ? flipped : inner);
        EXPECT_EQ(R(in), c.flipped ? (Rect2f{4, 2, 4, 4}) : (Rect2f{4, 4, 4, 2}));
        FrameDestroy(list);
    }
}

TEST_F(UiCtlEditBoxTest, InputMethodWindows) {
    FrameId cand = Make(UiCtlImeCandFrameProc, 0, {200, 60});
    EXPECT_TRUE(FrameHasClass(cand, CtlImeCandProc));
    EXPECT_TRUE(FrameHasClass(cand, UiCtlPanelProc));
    CtlImeCandMetrics m{};
    FrameSendMessage(cand, CTL_IME_CAND_MSG_GET_METRICS, nullptr, &m);
    EXPECT_EQ(m.nextPageProc, UiCtlImeCandNextPageFrameProc);
    EXPECT_EQ(m.prevPageProc, UiCtlImeCandPrevPageFrameProc);
    EXPECT_EQ(m.entryProc, UiCtlImeCandEntryFrameProc);
    EXPECT_EQ(m.scrollProc, UiCtlScrollProc);
    EXPECT_EQ(m.pageTextProc, UiCtlImeCandPageTextFrameProc);
    EXPECT_EQ((std::vector<float>{m.gapAfterPrev, m.gapAfterScroll, m.gapAfterPageText,
                                  m.labelWidthH, m.minWidthV, m.labelWidthV}),
              (std::vector<float>{2, 3, 6, 16, 60, 24}));
    // The panel draws the window (light look); nothing else paints its background.
    std::vector<UiCtlTestRecord> got = Paint(cand);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].art, 134697u);

    FrameId reading = Make(UiCtlImeReadingFrameProc, 0, {100, 30});
    EXPECT_TRUE(FrameHasClass(reading, CtlImeReadingProc));
    EXPECT_TRUE(FrameHasClass(reading, UiCtlPanelProc));
    // The reading window skips the engine's background: one model fewer than the engine's
    // window under the same panel.
    FrameId plain = Make(CtlImeReadingProc, 0, {100, 30});
    FrameAddClass(plain, UiCtlPanelProc, UI_CTL_PANEL_FLAG_LIGHT);
    auto models = [](FrameId id) {
        Paint(id);
        uint32_t count = 0;
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            count += ModelCount(id, layer);
        return count;
    };
    EXPECT_EQ(models(plain), models(reading) + 1);

    // The page buttons: the check-button look, insets shifted while pressed.
    for (FrameProc proc : {UiCtlImeCandNextPageFrameProc, UiCtlImeCandPrevPageFrameProc}) {
        FrameId page = Make(proc, 0, {20, 20});
        EXPECT_TRUE(FrameHasClass(page, UiCtlCheckBtnFrameProc));
        EXPECT_EQ(R(Insets(page)), (Rect2f{4, 4, 4, 4}));
        FrameMouseMsg press{0, 0, 5, 5, 1, 1, 0};
        FrameMsgSendToClasses(F(page), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        EXPECT_EQ(R(Insets(page)), (Rect2f{6, 2, 2, 6}));
    }
    FrameId text = Make(UiCtlImeCandPageTextFrameProc, 0, {40, 20});
    EXPECT_TRUE(FrameHasClass(text, CtlTextProc));
    EXPECT_EQ(F(text)->text.m_style, 0) << "only its text flags change";
}
