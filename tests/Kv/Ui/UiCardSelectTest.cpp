// The card carousel on the recording back end: where the cards stand and when they are
// in view, the fade-in, the scroll clamp and edge scrolling, keys, picking with the
// pointer through the frame system's handlers, what the owner hears and which sounds
// play; and the start-up tables the carousel and the game windows read.
#include "UiCtlTest.h"

#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Const/ConstFeat.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/UiCardSelect.h"
#include "Kv/Ui/UiStartTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CardHeard {
    uint32_t notifyId;
    uint32_t flag;  // hovered or confirm; 0 for 8
    uint32_t index;
    bool operator==(const CardHeard&) const = default;
};
std::vector<CardHeard> g_cardHeard;
std::vector<uint32_t> g_cardSounds;
bool g_cardClearConfirm;

int CardOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId == UI_CARD_SELECT_NOTIFY_DISABLED) {
            g_cardHeard.push_back({notify->notifyId, 0, uint32_t(reinterpret_cast<uintptr_t>(notify->data))});
        } else if (notify->notifyId == UI_CARD_SELECT_NOTIFY_HOVER ||
                   notify->notifyId == UI_CARD_SELECT_NOTIFY_SELECT) {
            auto card = static_cast<const UiCardSelectNotify*>(notify->data);
            g_cardHeard.push_back({notify->notifyId, card->flag, card->index});
            if (notify->notifyId == UI_CARD_SELECT_NOTIFY_SELECT && g_cardClearConfirm)
                const_cast<UiCardSelectNotify*>(card)->flag = 0;
        }
    }
    return FrameDefProc(hdr, param, result);
}

class UiCardSelectTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // A hidden UI takes no pointer: undo hides an earlier test left outstanding.
        for (int i = 0; i < 16 && !FrameIsUiShown(); ++i)
            FrameShowUi(1);
        g_cardHeard.clear();
        g_cardSounds.clear();
        g_cardClearConfirm = false;
        UiCardSelectTestSetSoundProc([](uint32_t art) { g_cardSounds.push_back(art); });
        m_material = GrMaterialCreateColor(0xFF4080C0);
        m_owner = FrameCreate(m_parent, 0, 0, CardOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        HandleClose(m_material);
        UiCardSelectTestSetSoundProc(nullptr);
        UiCtlTest::TearDown();
    }
    // A carousel over the owner at (112, 84), 800 x 600, with the cards' enabled flags.
    FrameId Carousel(std::vector<uint32_t> enabled, uint32_t visible = 4) {
        const UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0, 1.0f, visible};
        FrameId id = FrameCreate(m_owner, 0, 2, UiCardSelectFrameProc, &params, nullptr);
        FrameSetRect(id, {112, 84}, {800, 600});
        FrameLayoutRun();
        for (uint32_t e : enabled) {
            UiCardSelectAdd add = {e, m_material, 0, 0, 1, 1};
            FrameSendMessage(id, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
        }
        return id;
    }
    static void Render(FrameId id, float dt, uint32_t turns = 1) {
        for (uint32_t i = 0; i < turns; ++i) {
            FrameRenderMsg msg = {dt};
            FrameMsgSendToClasses(F(id), FRAME_MSG_RENDER, &msg, nullptr);
        }
    }
    // Two settling turns, then long enough for every card to stand.
    static void Settle(FrameId id) {
        Render(id, 0.05f, 2);
        Render(id, 0.1f, 40);
    }
    static uint32_t Selected(FrameId id) {
        uint32_t selected = 0;
        FrameSendMessage(id, UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }
    static uint32_t InView(FrameId id, uint32_t index) {
        uint32_t in = 7;
        FrameSendMessage(id, UI_CARD_SELECT_MSG_IS_IN_VIEW, reinterpret_cast<const void*>(uintptr_t(index)),
                         &in);
        return in;
    }
    static void Key(FrameId id, uint32_t key) {
        FrameKeyMsg msg = {key, 0, 0};
        FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    // The pointer at a point of the root (UI units, y up), through the frame system's
    // handlers, which take it as a fraction of the screen.
    static void Mouse(uint32_t id, int32_t button, float x, float y, uint32_t buttons,
                      uint32_t doubleClick = 0) {
        const Coord2f screen = FrameGetScreenSize();
        EventMouseMsg e{button, doubleClick, x / screen.x, y / screen.y, buttons, 0};
        EventInfo info{0, id, sizeof(e), nullptr, nullptr};
        if (id == EVENT_MOUSE_DOWN)
            FrameOnMouseDown(&info, &e);
        else if (id == EVENT_MOUSE_UP)
            FrameOnMouseUp(&info, &e);
        else
            FrameOnMouseMove(&info, &e);
    }
    static void Click(float x, float y, uint32_t doubleClick = 0) {
        Mouse(EVENT_MOUSE_DOWN, 0, x, y, 1, doubleClick);
        Mouse(EVENT_MOUSE_UP, 0, x, y, 0);
    }
    static std::vector<CardHeard> Heard(uint32_t notifyId) {
        std::vector<CardHeard> out;
        for (const CardHeard& h : g_cardHeard)
            if (h.notifyId == notifyId)
                out.push_back(h);
        return out;
    }

    HGrMaterial m_material = nullptr;
    FrameId m_owner = 0;
};
using UiCardSelectDeathTest = UiCardSelectTest;

// Cards are 1 / (v - 1) apart around t = 0.5; in view exactly within 0..1.
TEST_F(UiCardSelectTest, CardsStandAroundTheMiddleAndCountInViewWithinZeroToOne) {
    struct Case {
        uint32_t cards, visible;
        std::vector<uint32_t> inView;
    };
    const Case cases[] = {
        {1, 4, {1}},
        {2, 4, {1, 1}},
        {4, 4, {1, 1, 1, 1}},          // t = 0, 1/3, 2/3, 1: both ends count
        {5, 4, {0, 1, 1, 1, 0}},       // t = -1/6 .. 7/6
        {3, 2, {0, 1, 0}},             // one card a whole view apart
        {8, 8, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        FrameId id = Carousel(std::vector<uint32_t>(c.cards, 1), c.visible);
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < c.cards; ++i)
            got.push_back(InView(id, i));
        EXPECT_EQ(got, c.inView) << c.cards << " cards, " << c.visible << " visible";
        FrameDestroy(id);
    }
}

TEST_F(UiCardSelectTest, TheSharedFrameModelIsCountedOverAllCarouselsAndClears) {
    EXPECT_EQ(UiCardSelectGetCardCount(), 0u);
    FrameId a = Carousel({1, 1});
    FrameId b = Carousel({1, 0, 1});
    EXPECT_EQ(UiCardSelectGetCardCount(), 5u);
    FrameSendMessage(a, UI_CARD_SELECT_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(UiCardSelectGetCardCount(), 3u);
    EXPECT_EQ(Selected(a), UI_CARD_SELECT_NONE);
    FrameDestroy(b);
    EXPECT_EQ(UiCardSelectGetCardCount(), 0u);
    // A new card after the last went makes the shared model again.
    UiCardSelectAdd add = {1, m_material, 0, 0, 1, 1};
    FrameSendMessage(a, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
    EXPECT_EQ(UiCardSelectGetCardCount(), 1u);
    FrameDestroy(a);
    EXPECT_EQ(UiCardSelectGetCardCount(), 0u);
}

// The first two turns after a restart only settle; then the cards rise one after another,
// the last 0.5 s after the first, each with the appear sound once.
TEST_F(UiCardSelectTest, CardsRiseOneAfterAnotherAfterTwoSettlingTurns) {
    FrameId id = Carousel({1, 1, 1});
    Render(id, 0.2f, 2);
    EXPECT_TRUE(g_cardSounds.empty()) << "the settling turns";
    Render(id, 0.2f); // clock 0.2: card 0 (delay 0) rises
    EXPECT_EQ(g_cardSounds, std::vector<uint32_t>{0x0102AFDD});
    Render(id, 0.05f); // 0.25: card 1 (delay 0.25) not yet
    EXPECT_EQ(g_cardSounds.size(), 1u);
    Render(id, 0.01f); // 0.26
    EXPECT_EQ(g_cardSounds.size(), 2u);
    Render(id, 0.3f); // 0.56: card 2 (delay 0.5)
    EXPECT_EQ(g_cardSounds.size(), 3u);
    Render(id, 0.3f, 5);
    EXPECT_EQ(g_cardSounds.size(), 3u) << "once per card";
    // A restart starts it again.
    FrameSendMessage(id, UI_CARD_SELECT_MSG_RESTART_FADE_IN, nullptr, nullptr);
    Render(id, 0.2f, 2);
    EXPECT_EQ(g_cardSounds.size(), 3u);
    Render(id, 0.2f);
    EXPECT_EQ(g_cardSounds.size(), 4u);
    FrameDestroy(id);
}

// With one card the spread has no denominator: the card rises at once.
TEST_F(UiCardSelectTest, ASingleCardRisesWithoutDelay) {
    FrameId id = Carousel({1});
    Render(id, 0.1f, 3);
    EXPECT_EQ(g_cardSounds, std::vector<uint32_t>{0x0102AFDD});
    FrameDestroy(id);
}

// Two visible cards: the path is its one middle point; cards there are in view and pickable.
TEST_F(UiCardSelectTest, TwoVisibleCardsUseTheMiddleOfThePath) {
    FrameId id = Carousel({1}, 2);
    Settle(id);
    EXPECT_EQ(InView(id, 0), 1u);
    Click(130, 100); // the frame's corner, far from the card
    EXPECT_TRUE(g_cardHeard.empty());
    Click(512, 400);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_SELECT), (std::vector<CardHeard>{{7, 0, 0}}));
    FrameDestroy(id);
}

TEST_F(UiCardSelectTest, KeysStepOverDisabledCardsAndWrap) {
    FrameId id = Carousel({0, 1, 0, 1});
    Key(id, 30); // none selected: from before the first
    EXPECT_EQ(Selected(id), 1u);
    Key(id, 31);
    EXPECT_EQ(Selected(id), 3u);
    Key(id, 30); // wraps to the first enabled
    EXPECT_EQ(Selected(id), 1u);
    Key(id, 28); // back, wrapping
    EXPECT_EQ(Selected(id), 3u);
    Key(id, 32); // not an arrow
    Key(id, 27);
    EXPECT_EQ(Selected(id), 3u);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_SELECT),
              (std::vector<CardHeard>{{7, 0, 1}, {7, 0, 3}, {7, 0, 1}, {7, 0, 3}}));
    EXPECT_EQ(std::count(g_cardSounds.begin(), g_cardSounds.end(), 0x0102AFE1u), 4);
    FrameDestroy(id);

    // Without a selection, back starts after the last card.
    id = Carousel({1, 1, 1});
    Key(id, 29);
    EXPECT_EQ(Selected(id), 2u);
    FrameDestroy(id);
}

TEST_F(UiCardSelectTest, KeysChangeNothingWithoutAnEnabledCard) {
    FrameId id = Carousel({0, 0});
    Key(id, 30);
    Key(id, 28);
    EXPECT_EQ(Selected(id), UI_CARD_SELECT_NONE);
    EXPECT_TRUE(g_cardHeard.empty());
    FrameDestroy(id);
    id = Carousel({});
    Key(id, 30);
    EXPECT_EQ(Selected(id), UI_CARD_SELECT_NONE);
    FrameDestroy(id);
}

TEST_F(UiCardSelectTest, DisablingTheSelectionMovesItToTheNextEnabledCard) {
    FrameId id = Carousel({1, 1, 1});
    FrameSendMessage(id, UI_CARD_SELECT_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(2)), nullptr);
    EXPECT_TRUE(g_cardHeard.empty()) << "selecting by message tells nobody";
    FrameSendMessage(id, UI_CARD_SELECT_MSG_DISABLE, reinterpret_cast<const void*>(uintptr_t(2)), nullptr);
    EXPECT_EQ(Selected(id), 0u) << "wrapped";
    FrameSendMessage(id, UI_CARD_SELECT_MSG_DISABLE, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(Selected(id), 0u) << "another card's change leaves the selection";
    FrameSendMessage(id, UI_CARD_SELECT_MSG_DISABLE, reinterpret_cast<const void*>(uintptr_t(0)), nullptr);
    EXPECT_EQ(Selected(id), 0u) << "kept: no card is enabled";
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_SELECT), (std::vector<CardHeard>{{7, 0, 0}}));
    FrameSendMessage(id, UI_CARD_SELECT_MSG_ENABLE, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    Key(id, 30);
    EXPECT_EQ(Selected(id), 1u);
    FrameDestroy(id);
}

// A single click selects, a double click selects and confirms, a disabled card only
// tells its index; the pointer hovers the middle card once the cards stand.
TEST_F(UiCardSelectTest, PickingAndHoveringWithThePointer) {
    FrameId id = Carousel({1, 0, 1}, 3); // t = 0, 0.5, 1: card 1 in the middle
    Render(id, 0.05f, 2);
    Mouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_NO_BUTTON, 512, 430, 0);
    Render(id, 0.001f, 1);
    EXPECT_TRUE(Heard(UI_CARD_SELECT_NOTIFY_HOVER).empty()) << "the cards still lie flat";
    Settle(id);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_HOVER), (std::vector<CardHeard>{{6, 1, 1}}));
    EXPECT_EQ(std::count(g_cardSounds.begin(), g_cardSounds.end(), 0x0102AFDBu), 1);
    Click(512, 430);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_DISABLED), (std::vector<CardHeard>{{8, 0, 1}}));
    EXPECT_EQ(Selected(id), UI_CARD_SELECT_NONE);
    // Leaving it ends the hover.
    Mouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_NO_BUTTON, 1020, 10, 0);
    Render(id, 0.01f);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_HOVER).back(), (CardHeard{6, 0, 1}));
    FrameSendMessage(id, UI_CARD_SELECT_MSG_ENABLE, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    Click(512, 430);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_SELECT).back(), (CardHeard{7, 0, 1}));
    Click(512, 430, 1);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_SELECT).back(), (CardHeard{7, 1, 1}));
    EXPECT_EQ(Selected(id), 1u);
    // Empty space picks nothing.
    g_cardHeard.clear();
    Click(130, 100);
    EXPECT_TRUE(g_cardHeard.empty());
    FrameDestroy(id);
}

// A restart lays the cards flat: the hover it ends in the first settling turn is silent.
TEST_F(UiCardSelectTest, HoverIsSilentInTheFirstTurnAfterARestart) {
    FrameId id = Carousel({1}, 3);
    Mouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_NO_BUTTON, 512, 430, 0);
    Settle(id);
    ASSERT_EQ(Heard(UI_CARD_SELECT_NOTIFY_HOVER), (std::vector<CardHeard>{{6, 1, 0}}));
    g_cardSounds.clear();
    FrameSendMessage(id, UI_CARD_SELECT_MSG_RESTART_FADE_IN, nullptr, nullptr);
    Render(id, 0.01f);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_HOVER).back(), (CardHeard{6, 0, 0}));
    EXPECT_TRUE(g_cardSounds.empty());
    Settle(id);
    EXPECT_EQ(Heard(UI_CARD_SELECT_NOTIFY_HOVER).back(), (CardHeard{6, 1, 0}));
    EXPECT_EQ(std::count(g_cardSounds.begin(), g_cardSounds.end(), 0x0102AFDBu), 1);
    FrameDestroy(id);
}

// Two cards of four visible never scroll; many cards scroll at the edges up to the clamp.
TEST_F(UiCardSelectTest, EdgeScrollingStopsAtTheClamp) {
    FrameId few = Carousel({1, 1});
    Settle(few);
    Mouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_NO_BUTTON, 113, 384, 0); // the far left edge
    Render(few, 0.1f, 20);
    EXPECT_EQ(InView(few, 0), 1u);
    EXPECT_EQ(InView(few, 1), 1u);
    // Unmoved, the middle stays the gap between the two cards (t = 1/3 and 2/3).
    Click(512, 384);
    EXPECT_EQ(Selected(few), UI_CARD_SELECT_NONE);
    FrameDestroy(few);

    // 8 cards, 4 visible: t_i = -2/3 + i/3 + scroll; m = (3.5 - 0) / 3.
    FrameId many = Carousel(std::vector<uint32_t>(8, 1));
    EXPECT_EQ(InView(many, 1), 0u);
    EXPECT_EQ(InView(many, 2), 1u);
    Mouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_NO_BUTTON, 113, 384, 0);
    Render(many, 0.1f, 200);
    // Clamped at +m = 7/6: t_0 = 0.5, t_7 = 2.83.
    EXPECT_EQ(InView(many, 0), 1u);
    EXPECT_EQ(InView(many, 1), 1u);
    EXPECT_EQ(InView(many, 2), 0u) << "t = 7/6";
    Mouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_NO_BUTTON, 910, 384, 0);
    Render(many, 0.1f, 400);
    EXPECT_EQ(InView(many, 7), 1u);
    EXPECT_EQ(InView(many, 6), 1u);
    EXPECT_EQ(InView(many, 5), 0u) << "clamped at -m";
    // In the middle nothing moves.
    Mouse(EVENT_MOUSE_MOVE, EVENT_MOUSE_NO_BUTTON, 512, 384, 0);
    Render(many, 0.1f, 50);
    EXPECT_EQ(InView(many, 5), 0u);
    FrameDestroy(many);
}

// A selection at an edge scrolls one place inside the view.
TEST_F(UiCardSelectTest, SelectingAtAnEdgeScrollsItIntoView) {
    FrameId id = Carousel(std::vector<uint32_t>(8, 1));
    Key(id, 30); // card 0, t = -2/3
    Render(id, 0.1f, 60);
    EXPECT_EQ(InView(id, 0), 1u);
    for (uint32_t i = 0; i < 7; ++i)
        Key(id, 30);
    Render(id, 0.1f, 60);
    EXPECT_EQ(Selected(id), 7u);
    EXPECT_EQ(InView(id, 7), 1u);
    FrameDestroy(id);
}

// A confirm the owner clears leaves the card selected and marked as with a key.
TEST_F(UiCardSelectTest, TheOwnerMayTakeTheConfirmBack) {
    FrameId id = Carousel({1, 1}, 3);
    Settle(id);
    g_cardClearConfirm = true;
    Click(820, 384, 1); // the cards stand at t = 0.25 and 0.75, 0.77 of the half width out
    Click(204, 384, 1);
    ASSERT_EQ(Heard(UI_CARD_SELECT_NOTIFY_SELECT).size(), 2u);
    EXPECT_EQ(Selected(id), Heard(UI_CARD_SELECT_NOTIFY_SELECT).back().index);
    FrameDestroy(id);
}

// Labels decode, then lay out: one model a line, or one a character for the column
// language's vertical labels; a language change drops them until the text comes again.
class UiCardSelectLabelTest : public UiCardSelectTest {
protected:
    void SetUp() override {
        UiCardSelectTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
    }
    void TearDown() override {
        UiCardSelectTestSetColumnLabels(-1);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        UiCardSelectTest::TearDown();
    }
    static void Label(FrameId id, uint32_t index, uint32_t flags, const char16_t* decoded) {
        const UiCardSelectLabel label = {index, flags, 0, TextEncodeId(0x17C)};
        FrameSendMessage(id, UI_CARD_SELECT_MSG_SET_LABEL, &label, nullptr);
        FrameTextDecodedMsg msg = {index, decoded};
        FrameMsgSendToClasses(F(id), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(UiCardSelectLabelTest, LabelsLayOutByLineOrByCharacter) {
    FrameId id = Carousel({1, 1, 0});
    Label(id, 0, 0, u"Abc");
    EXPECT_EQ(UiCardSelectTestGetLabelModels(id, 0), 1u) << "horizontal: one line";
    Label(id, 1, UI_CARD_SELECT_LABEL_VERTICAL, u"Abc");
    EXPECT_EQ(UiCardSelectTestGetLabelModels(id, 1), 1u) << "vertical: one line, turned";
    UiCardSelectTestSetColumnLabels(1);
    Label(id, 1, UI_CARD_SELECT_LABEL_VERTICAL, u"Abcd");
    EXPECT_EQ(UiCardSelectTestGetLabelModels(id, 1), 4u) << "a column of characters";
    Label(id, 2, 0, u"Abc");
    EXPECT_EQ(UiCardSelectTestGetLabelModels(id, 2), 1u) << "only vertical labels stand in columns";
    // Drawing the turns with labels places them without trouble.
    Settle(id);
    FrameLanguageMsg language = {0, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    EXPECT_EQ(UiCardSelectTestGetLabelModels(id, 1), 0u);
    FrameTextDecodedMsg again = {1, u"Ab"};
    FrameMsgSendToClasses(F(id), FRAME_MSG_TEXT_DECODED, &again, nullptr);
    EXPECT_EQ(UiCardSelectTestGetLabelModels(id, 1), 2u);
    FrameDestroy(id);
}

TEST_F(UiCardSelectDeathTest, ParametersAndIndicesAreChecked) {
    const UiCardSelectParams one = {0.6f, 0.6f, -0.2f, 0, 1.0f, 1};
    EXPECT_DEATH(FrameCreate(m_owner, 0, 2, UiCardSelectFrameProc, &one, nullptr),
                 "m_params.visibleCards >= 2");
    FrameId id = Carousel({1});
    const UiCardSelectPicture picture = {1, m_material};
    EXPECT_DEATH(FrameSendMessage(id, UI_CARD_SELECT_MSG_SET_PICTURE, &picture, nullptr),
                 "msg.index < m_cards.Count\\(\\)");
    const UiCardSelectLabel label = {1, 0, 0, u"x"};
    EXPECT_DEATH(FrameSendMessage(id, UI_CARD_SELECT_MSG_SET_LABEL, &label, nullptr),
                 "msg.index < m_cards.Count\\(\\)");
    FrameDestroy(id);
}

// ---- Start-up tables ----

TEST(UiStartTablesTest, TheFeatRowsAreSortedByValue) {
    EXPECT_EQ(UiFeatGetSorted(0)->value, 3u);
    EXPECT_EQ(UiFeatGetSorted(CONST_FEATS - 1)->value, 868u);
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < CONST_FEATS; ++i) {
        if (i) {
            EXPECT_LE(UiFeatGetSorted(i - 1)->value, UiFeatGetSorted(i)->value) << i;
        }
        seen.push_back(UiFeatGetSorted(i)->index);
    }
    std::sort(seen.begin(), seen.end());
    for (uint32_t i = 0; i < CONST_FEATS; ++i)
        EXPECT_EQ(seen[i], i) << "every row once";
}

TEST(UiStartTablesDeathTest, TheFeatOrderIsBounded) {
    EXPECT_DEATH(UiFeatGetSorted(CONST_FEATS), "index < arrsize");
}

// 184 vertices in four corner groups of 49, 49, 43 and 43, each in its quadrant about
// 0.18 from its origin; 338 triangles over them.
TEST(UiStartTablesTest, TheCardFrameMeshHasItsGroupsInTheirQuadrants) {
    const UiCardFrameVertex* v = UiCardFrameGetVertices();
    uint32_t counts[UI_CARD_FRAME_GROUPS] = {};
    const float sx[4] = {-1, 1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (uint32_t i = 0; i < UI_CARD_FRAME_VERTICES; ++i) {
        ASSERT_LT(v[i].group, UI_CARD_FRAME_GROUPS);
        ++counts[v[i].group];
        EXPECT_GE(v[i].position.x * sx[v[i].group], -1e-6f) << i;
        EXPECT_GE(v[i].position.y * sy[v[i].group], -1e-6f) << i;
        float r = std::sqrt(v[i].position.x * v[i].position.x + v[i].position.y * v[i].position.y);
        EXPECT_GT(r, 0.15f) << i;
        EXPECT_LT(r, 0.32f) << i;
        float n = std::sqrt(v[i].normal.x * v[i].normal.x + v[i].normal.y * v[i].normal.y +
                            v[i].normal.z * v[i].normal.z);
        EXPECT_NEAR(n, 1.0f, 1e-4f) << i;
    }
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 4), (std::vector<uint32_t>{49, 49, 43, 43}));
    const uint16_t* idx = UiCardFrameGetIndices();
    for (uint32_t i = 0; i < UI_CARD_FRAME_INDICES; i += 3) {
        EXPECT_LT(idx[i], UI_CARD_FRAME_VERTICES);
        EXPECT_LT(idx[i + 1], UI_CARD_FRAME_VERTICES);
        EXPECT_LT(idx[i + 2], UI_CARD_FRAME_VERTICES);
        EXPECT_TRUE(idx[i] != idx[i + 1] && idx[i + 1] != idx[i + 2] && idx[i] != idx[i + 2]) << i;
    }
    static_assert(UI_CARD_FRAME_INDICES == 3 * 338);
}

} // namespace
