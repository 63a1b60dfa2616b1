// The NPC interaction dialog on the UI test kit: the rows and buttons the entries make, the
// link rows of the dialog text, the one answer that reaches the game server (read off the
// wire as the server would), the web-page answers and the layout's bounds.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Base/Services/Url.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Ui/Game/Npc/GmNpc.h"
#include "Kv/Ui/UiRoot.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class GmNpcTest : public UiKitTest {
protected:
    void SetUp() override {
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        UiKitTest::SetUp();
        // Answers go out only for a living controlled character.
        m_own = std::make_unique<CharCliChar>();
        CharCliContextGet()->playerControlledChar = m_own.get();
        RecordGameMessages();
        AgentSetConnection(KcGameCmdGetConn());
    }
    void TearDown() override {
        if (FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        CharCliContextGet()->playerControlledChar = nullptr;
        AgentSetConnection(nullptr);
        UiKitTest::TearDown();
        m_own.reset();
    }

    void OpenNpc(uint32_t kind, uint32_t agent = 0) {
        const CharCliDialogMsg msg = {kind, agent, TextEncodeId(1000)};
        m_dialog = Open(GmNpcFrameProc, FRAME_STYLE_FILL_PARENT, &msg);
        Turn();
    }
    FrameId Page() const {
        const FrameId view = At(m_dialog, {GM_NPC_CHILD_VIEW});
        return view ? CtlViewGetPageFrame(view) : 0;
    }
    static void Entry(uint32_t iconKind, uint32_t value, uint32_t extra = 0,
                      const char16_t* text = nullptr) {
        const CharCliNoticeA1Msg msg = {iconKind, text ? text : TextEncodeId(2000 + value), value,
                                        extra};
        FrameBroadcast(UI_MSG_NOTICE_A1, &msg, nullptr);
    }
    // The children of a code, in child order.
    static std::vector<FrameId> Children(FrameId parent, int32_t code) {
        std::vector<FrameId> out;
        for (FrameId child = FrameGetRelative(parent, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(parent, FRAME_RELATION_NEXT, child)) {
            if (FrameGetChildCode(child) == code)
                out.push_back(child);
        }
        return out;
    }
    // The page's rows (entries and links) in child order, by user data.
    std::vector<uint32_t> RowValues() const {
        std::vector<uint32_t> out;
        for (FrameId child = FrameGetRelative(Page(), FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(Page(), FRAME_RELATION_NEXT, child)) {
            const int32_t code = FrameGetChildCode(child);
            if (code == GM_NPC_PAGE_ENTRY || code == GM_NPC_PAGE_LINK)
                out.push_back(uint32_t(FrameGetUserData(child)));
        }
        return out;
    }
    static uint32_t IconIndex(FrameId row) {
        uint32_t index = CTL_IMAGELIST_NO_INDEX;
        if (FrameId icon = At(row, {GM_NPC_ROW_ICON}))
            CtlImageListGetImageList(icon, nullptr, &index);
        return index;
    }
    static void Click(FrameId row) {
        FrameMouseMsg mouse = {0, 0, 1, 1, 1, 0, 0};
        FrameMsgSendToClasses(F(row), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
        FrameMsgSendToClasses(F(row), FRAME_MSG_MOUSE_UP, &mouse, nullptr);
    }
    // {message id, value} of each game message sent.
    std::vector<std::pair<uint32_t, uint32_t>> Answers() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const std::vector<uint8_t>& msg : GameMessages()) {
            uint32_t words[2] = {};
            std::memcpy(words, msg.data(), std::min<size_t>(msg.size(), sizeof(words)));
            out.emplace_back(words[0], words[1]);
        }
        return out;
    }
    using Sent = std::vector<std::pair<uint32_t, uint32_t>>;

    std::unique_ptr<CharCliChar> m_own;
    FrameId m_dialog = 0;
};

// Every icon kind's list and image, worked from the table; the button, the skill and
// kinds past the table have none. Link ids pick their kinds.
TEST_F(GmNpcTest, IconAndLinkTables) {
    struct Icon {
        uint32_t kind;
        bool has, large;
        uint32_t image;
    };
    const Icon icons[] = {
        {0, true, true, 20},           {1, true, true, 12},
        {2, true, true, 14},           {3, true, true, 2},
        {4, true, true, 16},           {5, true, true, 8},
        {6, true, true, 10},           {7, true, true, 6},
        {8, true, true, 22},           {9, true, true, 18},
        {10, true, true, 24},          {11, true, false, 0},
        {12, false, false, 0},         {13, true, false, 10},
        {14, true, false, 12},         {15, true, false, 2},
        {16, true, true, 0},           {17, true, true, 2},
        {18, true, false, 4},          {19, true, false, 20},
        {20, true, false, 18},         {21, true, false, 6},
        {22, true, false, 8},          {23, true, true, 4},
        {24, true, false, 10},         {25, true, false, 12},
        {26, true, false, 14},         {27, false, false, 0},
        {28, true, false, 16},         {29, false, false, 0},
        {0xFFFFFFFF, false, false, 0},
    };
    for (const Icon& icon : icons) {
        bool large = !icon.large;
        uint32_t image = 99;
        EXPECT_EQ(GmNpcIconImage(icon.kind, &large, &image), icon.has) << icon.kind;
        if (icon.has) {
            EXPECT_EQ(large, icon.large) << icon.kind;
            EXPECT_EQ(image, icon.image) << icon.kind;
        }
    }
    const uint32_t links[][2] = {{126, 11}, {127, 26}, {128, 15}, {129, 11},
                                 {130, 21}, {131, 11}, {0, 11}};
    for (const auto& [link, kind] : links)
        EXPECT_EQ(GmNpcLinkIconKind(link), kind) << link;
}

// Entries become rows in their order with their icons (a skill its image, an unknown kind
// none, with a log line); kind 12 becomes a bottom button, the latest standing rightmost.
// An invalid agent shows no name.
TEST_F(GmNpcTest, EntriesMakeRowsAndButtons) {
    OpenNpc(1, 77);
    EXPECT_FALSE(At(m_dialog, {GM_NPC_CHILD_NAME}));
    ASSERT_TRUE(Page());
    Logged();
    Entry(0, 10);
    Entry(12, 11);
    Entry(11, 12);
    Entry(27, 13, 5);
    Entry(29, 14);
    Entry(12, 15);
    Entry(28, 16, 3);
    EXPECT_NE(Logged().find("icon kind 29"), std::string::npos);
    EXPECT_EQ(RowValues(), (std::vector<uint32_t>{10, 12, 13, 14, 16}));
    const std::vector<FrameId> rows = Children(Page(), GM_NPC_PAGE_ENTRY);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(IconIndex(rows[0]), 20u);
    EXPECT_EQ(IconIndex(rows[1]), 0u);
    EXPECT_FALSE(At(rows[2], {GM_NPC_ROW_ICON}));
    EXPECT_TRUE(At(rows[2], {GM_NPC_ROW_SKILL}));
    EXPECT_TRUE(FrameHasTip(rows[2]));
    EXPECT_FALSE(At(rows[3], {GM_NPC_ROW_ICON}));
    EXPECT_FALSE(At(rows[3], {GM_NPC_ROW_SKILL}));
    EXPECT_EQ(IconIndex(rows[4]), 16u);

    const std::vector<FrameId> buttons = Children(m_dialog, GM_NPC_CHILD_BUTTON);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(FrameGetUserData(buttons[0]), 15u); // the latest first in child order
    EXPECT_EQ(FrameGetUserData(buttons[1]), 11u);
    Turn();
    EXPECT_GT(Middle(buttons[0]).x, Middle(buttons[1]).x) << "the latest at the right edge";

    // Hovering a row shows its icon's highlighted image.
    const FrameHoverChangedMsg hover = {At(rows[0], {GM_NPC_ROW_TEXT}), 0};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &hover, nullptr);
    EXPECT_EQ(IconIndex(rows[0]), 21u);
    EXPECT_EQ(IconIndex(rows[1]), 0u);
    const FrameHoverChangedMsg away = {m_dialog, hover.newFocus};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &away, nullptr);
    EXPECT_EQ(IconIndex(rows[0]), 20u);
}

// Texts from the server that are not coded texts are logged and shown empty: the dialog
// text, an entry's and a button's.
TEST_F(GmNpcTest, TextsThatAreNotCodedShowEmpty) {
    ASSERT_FALSE(TextValidateCoded(u"Hail"));
    Logged();
    const CharCliDialogMsg msg = {1, 0, u"Hail"};
    m_dialog = Open(GmNpcFrameProc, FRAME_STYLE_FILL_PARENT, &msg);
    Entry(0, 1, 0, u"Hail");
    Entry(12, 2, 0, u"Hail");
    Turn();
    const std::string log = Logged();
    for (const char* what : {"the dialog text", "an entry", "a button"})
        EXPECT_NE(log.find(std::string("NpcInteract: ") + what + " is not a valid coded text"),
                  std::string::npos)
            << what;
    EXPECT_EQ(RowValues(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Children(m_dialog, GM_NPC_CHILD_BUTTON).size(), 1u);
}

// The text's links become rows ahead of the entry rows, in their order, their kinds by
// link id; links reported again replace the old rows.
TEST_F(GmNpcTest, LinkRowsStandAheadAndAreReplaced) {
    OpenNpc(1);
    Entry(0, 10);
    char16_t a[] = u"a", b[] = u"b", c[] = u"c", d[] = u"d";
    const CtlTextMlAnchor anchors[] = {{127, a}, {128, b}, {130, c}, {5, d}};
    const CtlTextMlAnchorList list = {anchors, 4};
    const FrameId text = At(Page(), {GM_NPC_PAGE_TEXT});
    ASSERT_TRUE(text);
    Notify(text, CTL_TEXTML_NOTIFY_ANCHOR_LIST, &list);
    Entry(1, 11);
    EXPECT_EQ(RowValues(), (std::vector<uint32_t>{127, 128, 130, 5, 10, 11}));
    const std::vector<FrameId> links = Children(Page(), GM_NPC_PAGE_LINK);
    ASSERT_EQ(links.size(), 4u);
    // Kinds 26, 15, 21 and 11: small images 14, 2, 6 and 0.
    const uint32_t images[] = {14, 2, 6, 0};
    for (size_t i = 0; i < links.size(); ++i)
        EXPECT_EQ(IconIndex(links[i]), images[i]) << i;

    const CtlTextMlAnchorList again = {anchors + 3, 1};
    Notify(text, CTL_TEXTML_NOTIFY_ANCHOR_LIST, &again);
    EXPECT_EQ(RowValues(), (std::vector<uint32_t>{5, 10, 11}));
    for (FrameId gone : links)
        EXPECT_FALSE(FrameIsValid(gone));
    const CtlTextMlAnchorList none = {nullptr, 0};
    Notify(text, CTL_TEXTML_NOTIFY_ANCHOR_LIST, &none);
    EXPECT_EQ(RowValues(), (std::vector<uint32_t>{10, 11}));

    // Before any entry row the links go to the end, still in their order.
    FrameDestroy(m_dialog);
    OpenNpc(1);
    Notify(At(Page(), {GM_NPC_PAGE_TEXT}), CTL_TEXTML_NOTIFY_ANCHOR_LIST, &list);
    EXPECT_EQ(RowValues(), (std::vector<uint32_t>{127, 128, 130, 5}));
}

// The first pick is sent, by the dialog's kind: gadget dialogs as 0x52, character dialogs
// as 0x3A, any other kind not at all; later picks are dropped. A bottom button and the
// gamepad answer like a row.
TEST_F(GmNpcTest, OnlyTheFirstAnswerIsSent) {
    struct Case {
        uint32_t kind;
        Sent sent;
    };
    for (const Case& c : {Case{0, {{0x52, 21}}}, Case{1, {{0x3A, 21}}}, Case{2, {}}}) {
        SCOPED_TRACE(c.kind);
        OpenNpc(c.kind);
        Entry(0, 21);
        Entry(0, 22);
        Entry(12, 23);
        const std::vector<FrameId> rows = Children(Page(), GM_NPC_PAGE_ENTRY);
        ASSERT_EQ(rows.size(), 2u);
        Click(rows[0]);
        Click(rows[1]);
        Notify(At(m_dialog, {GM_NPC_CHILD_BUTTON}), CTL_BTN_NOTIFY_CLICKED);
        EXPECT_EQ(Answers(), c.sent);
        FrameDestroy(m_dialog);
    }

    OpenNpc(1);
    Entry(12, 31);
    Entry(0, 32);
    Notify(At(m_dialog, {GM_NPC_CHILD_BUTTON}), CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(Answers(), (Sent{{0x3A, 31}}));
    FrameDestroy(m_dialog);

    OpenNpc(1);
    Entry(0, 41);
    const FrameId row = Children(Page(), GM_NPC_PAGE_ENTRY).at(0);
    FrameGamepadActionMsg action = {0, FRAME_GAMEPAD_ACTION_BACK};
    uint32_t handled = 0;
    FrameMsgSendToClasses(F(row), FRAME_MSG_GAMEPAD_ACTION, &action, &handled);
    EXPECT_EQ(handled, 0u);
    action.action = FRAME_GAMEPAD_ACTION_ENTER;
    FrameMsgSendToClasses(F(row), FRAME_MSG_GAMEPAD_ACTION, &action, &handled);
    EXPECT_EQ(handled, 1u);
    // A press that started elsewhere does not answer.
    FrameDestroy(m_dialog);
    OpenNpc(1);
    Entry(0, 42);
    FrameMouseMsg outside = {0, 0, 1, 1, 0, 0, 0};
    FrameMsgSendToClasses(F(Children(Page(), GM_NPC_PAGE_ENTRY).at(0)), FRAME_MSG_MOUSE_UP,
                          &outside, nullptr);
    EXPECT_EQ(Answers(), (Sent{{0x3A, 41}}));
}

// Answer 128 (the closing link) closes the dialog and sends nothing.
TEST_F(GmNpcTest, AnswerOneTwentyEightCloses) {
    OpenNpc(1);
    char16_t bye[] = u"bye";
    const CtlTextMlAnchor anchor = {128, bye};
    const CtlTextMlAnchorList list = {&anchor, 1};
    Notify(At(Page(), {GM_NPC_PAGE_TEXT}), CTL_TEXTML_NOTIFY_ANCHOR_LIST, &list);
    const FrameId page = Page();
    Click(Children(page, GM_NPC_PAGE_LINK).at(0));
    Turn();
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(Answers().empty());
}

// A web row opens its page and answers once the page is opened or declined; any page
// opened or declined answers an unanswered dialog, 0 when nothing waits. A web-address
// id past the table is logged and the row answers at once.
TEST_F(GmNpcTest, WebPagesAnswerWhenOpenedOrDeclined) {
    Listen(UI_MSG_OPEN_URL);
    OpenNpc(1);
    Entry(28, 77, URL_ID_COUNT - 1);
    Click(Children(Page(), GM_NPC_PAGE_ENTRY).at(0));
    EXPECT_EQ(Heard().size(), 1u);
    EXPECT_TRUE(Answers().empty());
    FrameBroadcast(UI_MSG_URL_OPENED, "http://x", nullptr);
    FrameBroadcast(UI_MSG_URL_DECLINED, "http://x", nullptr);
    EXPECT_EQ(Answers(), (Sent{{0x3A, 77}}));
    FrameDestroy(m_dialog);

    for (uint32_t msg : {uint32_t(UI_MSG_URL_OPENED), uint32_t(UI_MSG_URL_DECLINED)}) {
        OpenNpc(0);
        FrameBroadcast(msg, "http://x", nullptr);
        EXPECT_EQ(Answers(), (Sent{{0x52, 0}})) << msg;
        FrameDestroy(m_dialog);
    }

    Heard().clear();
    Logged();
    OpenNpc(1);
    Entry(28, 78, URL_ID_COUNT);
    Entry(28, 79, 0); // no page: an ordinary answer
    Click(Children(Page(), GM_NPC_PAGE_ENTRY).at(0));
    EXPECT_TRUE(Heard().empty());
    EXPECT_NE(Logged().find("web page 52"), std::string::npos);
    EXPECT_EQ(Answers(), (Sent{{0x3A, 78}}));
    FrameDestroy(m_dialog);
    OpenNpc(1);
    Entry(28, 79, 0);
    Click(Children(Page(), GM_NPC_PAGE_ENTRY).at(0));
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Answers(), (Sent{{0x3A, 79}}));
}

// The dialog is at least 272 wide and as wide as its buttons (each at least 100); rows are
// at most 250 wide, centred, 4 apart, under the text.
TEST_F(GmNpcTest, LayoutBounds) {
    OpenNpc(1);
    for (uint32_t value = 1; value <= 3; ++value)
        Entry(0, value);
    Turn();
    EXPECT_EQ(FrameMeasure(m_dialog, {0, 0}).x, GM_NPC_MIN_WIDTH);
    const std::vector<FrameId> rows = Children(Page(), GM_NPC_PAGE_ENTRY);
    ASSERT_EQ(rows.size(), 3u);
    const Rect2f page = F(Page())->rect.m_frame;
    const float pageWidth = page.x1 - page.x0;
    ASSERT_GT(pageWidth, GM_NPC_ROW_MAX_WIDTH);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Rect2f rect = F(rows[i])->rect.m_frame;
        EXPECT_EQ(rect.x1 - rect.x0, GM_NPC_ROW_MAX_WIDTH) << i;
        EXPECT_FLOAT_EQ((rect.x0 + rect.x1) / 2, (page.x0 + page.x1) / 2) << i;
        if (i) {
            EXPECT_FLOAT_EQ(F(rows[i - 1])->rect.m_frame.y0 - rect.y1, 4.0f) << i;
        }
        EXPECT_GE(rect.y1 - rect.y0, 32.0f) << "an icon row";
    }
    // A pressed row shifts its content by a pixel.
    auto insets = [&](FrameId row) {
        const FrameInsets in = FrameGetInsets(row);
        return std::vector<float>{in.left, in.bottom, in.right, in.top};
    };
    EXPECT_EQ(insets(rows[0]), (std::vector<float>{4, 4, 4, 4}));
    FrameMouseMsg press = {0, 0, 1, 1, 1, 1, 0};
    FrameMsgSendToClasses(F(rows[0]), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    Turn();
    EXPECT_EQ(insets(rows[0]), (std::vector<float>{5, 5, 3, 3}));
    FrameMsgSendToClasses(F(rows[0]), FRAME_MSG_MOUSE_UP, &press, nullptr);
    Turn();
    EXPECT_EQ(insets(rows[0]), (std::vector<float>{4, 4, 4, 4}));
    const Rect2f text = F(At(Page(), {GM_NPC_PAGE_TEXT}))->rect.m_frame;
    EXPECT_GT(text.y0, F(rows[0])->rect.m_frame.y1);

    for (uint32_t value = 1; value <= 3; ++value)
        Entry(12, value);
    Turn();
    float buttons = 0;
    for (FrameId button : Children(m_dialog, GM_NPC_CHILD_BUTTON))
        buttons += std::max(FrameMeasure(button, {0, 0}).x, GM_NPC_BUTTON_MIN_WIDTH);
    EXPECT_GE(buttons, 300.0f);
    EXPECT_EQ(FrameMeasure(m_dialog, {0, 0}).x, buttons);
    EXPECT_LE(FrameMeasure(m_dialog, {0, 0}).y, GM_NPC_VIEW_MAX_HEIGHT + 200);
}

} // namespace
