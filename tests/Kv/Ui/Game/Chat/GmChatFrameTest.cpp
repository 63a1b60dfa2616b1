// The chat window on the UI kit: tabs and their keys, the states, the send path read
// off the wire as the server would, the slash commands, validation, text inserts and a
// window rebuilt over the unsent text.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Chat/GmChatCompose.h"
#include "Kv/Ui/Game/Chat/GmChatBtn.h"
#include "Kv/Ui/Game/Chat/GmChatFrame.h"
#include "Kv/Ui/Game/Chat/GmChatPage.h"
#include "Kv/Ui/Game/GmViewDev.h"
#include "Kv/Ui/Game/GmViewMsg.h"

#include "Base/Os/OsInput.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKeyPart.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using ChatLine = std::pair<uint32_t, std::u16string>;

} // namespace

class GmChatFrameTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        ChatEditReset();
        ChatEditStart();
        ChatEditActivate();
        CommCliTestReset();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        KcApiSetTerritory(0);
        PrefSetValue(GM_CHAT_PREF_STATE, GM_CHAT_STATE_CLOSED);
        PrefSetValue(GM_CHAT_PREF_TAB, 0);
        PrefSetFlag(GM_CHAT_PREF_OUTPOST_HINT, 0);
        RecordChat();
    }
    void TearDown() override {
        if (FrameIsValid(m_chat))
            FrameDestroy(m_chat);
        FrameSetKeyFocus(0);
        ChatEditDeactivate();
        ChatEditReset();
        KcApiSetTerritory(0);
        UiKitTest::TearDown();
    }
    FrameId Make() {
        m_chat = FrameCreate(m_parent, 0, 13, GmChatFrameProc, nullptr, u"Chat");
        FrameSetRect(m_chat, {0, 0}, {400, 300});
        Turn();
        return m_chat;
    }
    void Remake() {
        FrameDestroy(m_chat);
        Turn();
        Make();
    }
    GmChatTestView View() const {
        GmChatTestView view = {99, 99, 99, 99};
        EXPECT_TRUE(GmChatTestGetView(m_chat, &view));
        return view;
    }
    FrameId Message() const {
        return At(m_chat, {GM_CHAT_CHILD_MESSAGE});
    }
    FrameId Name() const {
        return At(m_chat, {GM_CHAT_CHILD_NAME});
    }
    static std::u16string Text(FrameId edit) {
        char16_t buffer[256] = {};
        CtlEditGetText(edit, 256, buffer);
        return buffer;
    }
    // A key down and up as the event loop hands them to the frame system, with the
    // character the key types in between.
    static void Key(uint32_t key, uint32_t modifiers = 0, char16_t ch = 0) {
        const EventKeyMsg msg = {key, 0, modifiers};
        const EventInfo down{0, EVENT_KEY_DOWN, sizeof msg, nullptr, nullptr};
        FrameKeyOnKeyDown(&down, &msg);
        if (ch) {
            const FrameCharMsg typed = {ch, 0, modifiers};
            const EventInfo info{0, EVENT_CHAR, sizeof typed, nullptr, nullptr};
            FrameKeyOnChar(&info, &typed);
        }
        const EventInfo up{0, EVENT_KEY_UP, sizeof msg, nullptr, nullptr};
        FrameKeyOnKeyUp(&up, &msg);
    }
    // The message edit's text as a paste leaves it (the edit tells its parent).
    void SetMessage(const std::u16string& text) {
        CtlEditSetText(Message(), text.c_str());
        Notify(Message(), CTL_EDIT_NOTIFY_CHANGED);
    }
    // Types a line into the message edit and presses Enter there.
    void Say(const std::u16string& text) {
        FrameSetKeyFocus(Message());
        SetMessage(text);
        Key(20);
    }
    uint32_t EditColor() const {
        uint32_t color = 0;
        FrameNotifyParent(Message(), GM_CHAT_NOTIFY_COLOR, &color, nullptr);
        return color;
    }
    size_t HeardCount(uint32_t msg) const {
        size_t count = 0;
        for (const UiKitHeard& heard : Heard())
            count += heard.msg == msg;
        return count;
    }

    FrameId m_chat = 0;
};

// Every tab: its hotkey (Shift and the designator key) opens the typing state on it, the
// edit wears its colour and a line goes out behind its designator, to target 0.
TEST_F(GmChatFrameTest, TabsKeysColoursAndDesignators) {
    const struct {
        uint32_t tab, key;
        uint32_t color;
        const char16_t* sent;
    } rows[] = {
        {0, 49, 0xFFFFFFFF, u"!hi"},       {2, 50, 0xFF00FF60, u"@hi"},
        {3, 51, 0xFF80C0FF, u"#hi"},       {4, 52, 0xFFFFC0C4, u"$hi"},
        {1, 53, 0xFFFFC060, u"%hi"},       {5, 3, 0xFFE0E0E0, u"\"Ann,hi"},
    };
    Make();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tab);
        ASSERT_EQ(View().state, GM_CHAT_STATE_CLOSED);
        EXPECT_EQ(GmChatKeyToTab(row.key), row.tab);
        if (row.tab == GM_CHAT_TAB_WHISPER)
            CtlEditSetText(Name(), u"Ann");
        Key(row.key, OS_MODIFIER_SHIFT);
        EXPECT_EQ(View().state, GM_CHAT_STATE_TYPING);
        EXPECT_EQ(View().tab, row.tab);
        EXPECT_EQ(FrameGetKeyFocus(), Message());
        EXPECT_EQ(FrameIsShown(Name()), row.tab == GM_CHAT_TAB_WHISPER);
        EXPECT_EQ(EditColor(), row.color);
        Say(u"hi");
        EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, row.sent}}));
        EXPECT_EQ(View().state, GM_CHAT_STATE_CLOSED) << "Enter leaves the typing state";
        EXPECT_EQ(Text(Message()), u"");
        EXPECT_EQ(PrefGetValue(GM_CHAT_PREF_TAB), row.tab);
    }
    // Without Shift the keys are no hotkeys; the edit's text starting with '/' is white.
    Key(49);
    EXPECT_EQ(View().tab, 5u);
    EXPECT_EQ(GmChatKeyToTab(54), CHAT_TABS);
    SetMessage(u"/x");
    EXPECT_EQ(EditColor(), 0xFFFFFFFFu);
}

// Lines are sent as the Part of the edit composes them: a leading designator overrides
// the tab; blank lines and a slash with blanks stay home; the edit is limited to 121
// characters, in the whisper tab to 120 less the name.
TEST_F(GmChatFrameTest, SendPathAndLimits) {
    Make();
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"#hi");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"   ");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/  \t ");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"");
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"#hi"}}));
    Key(49, OS_MODIFIER_SHIFT);
    Key(31);
    EXPECT_EQ(Text(Message()), u"#hi") << "lines not sent are not kept either";
    Key(9);

    Key(49, OS_MODIFIER_SHIFT);
    FrameSetKeyFocus(Message());
    Type(std::u16string(130, u'm').c_str());
    EXPECT_EQ(Text(Message()).size(), 121u);
    Key(20);
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"!" + std::u16string(121, u'm')}}));

    CtlEditSetText(Name(), std::u16string(20, u'n').c_str());
    Key(3, OS_MODIFIER_SHIFT);
    ASSERT_EQ(View().tab, GM_CHAT_TAB_WHISPER);
    Type(std::u16string(130, u'm').c_str());
    EXPECT_EQ(Text(Message()).size(), 100u);
    Key(20);
    const std::vector<ChatLine> lines = ChatLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.size(), GM_CHAT_COMPOSED_MAX);
}

// Up walks the sent lines from the newest; a recalled line sent again is not stored twice.
TEST_F(GmChatFrameTest, HistoryRecall) {
    Make();
    for (const char16_t* line : {u"one", u"two"}) {
        Key(51, OS_MODIFIER_SHIFT);
        Say(line);
    }
    Key(51, OS_MODIFIER_SHIFT);
    FrameSetKeyFocus(Message());
    Key(31);
    EXPECT_EQ(Text(Message()), u"two");
    Key(31);
    EXPECT_EQ(Text(Message()), u"one");
    Key(31);
    EXPECT_EQ(Text(Message()), u"one") << "stops at the oldest";
    Key(28);
    EXPECT_EQ(Text(Message()), u"two");
    Key(28);
    EXPECT_EQ(Text(Message()), u"two") << "past the newest the text stays";
    Key(20);
    Key(51, OS_MODIFIER_SHIFT);
    FrameSetKeyFocus(Message());
    Key(31);
    EXPECT_EQ(Text(Message()), u"two");
    Key(31);
    EXPECT_EQ(Text(Message()), u"one") << "the resent line was not stored again";
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"#one"}, {0, u"#two"}, {0, u"#two"}}));
}

// Shift and 3 in an empty edit switch to tab 3 and the '#' never reaches the edit;
// after other text the same keys type '#'.
TEST_F(GmChatFrameTest, DesignatorTypedIntoEmptyEdit) {
    Make();
    Key(49, OS_MODIFIER_SHIFT);
    ASSERT_EQ(FrameGetKeyFocus(), Message());
    Key(51, OS_MODIFIER_SHIFT, u'#');
    EXPECT_EQ(View().tab, 3u);
    EXPECT_EQ(Text(Message()), u"");
    Type(u"a");
    Key(49, OS_MODIFIER_SHIFT, u'!');
    EXPECT_EQ(View().tab, 3u);
    EXPECT_EQ(Text(Message()), u"a!");
}

// Tabs 1 and 2 need a guild, tabs 0 and 4 are off while observing; a saved tab that is
// off falls back to the first usable one.
TEST_F(GmChatFrameTest, PagesOffWithoutGuildOrWhileObserving) {
    Make();
    Key(50, OS_MODIFIER_SHIFT);
    ASSERT_EQ(View().tab, 2u);
    Key(9);
    FrameBroadcast(UI_MSG_GUILD_LEFT, nullptr, nullptr);
    EXPECT_EQ(View().guild, 0u);
    EXPECT_EQ(View().tab, 0u) << "tab 2 went off";
    for (uint32_t tab = 0; tab < CHAT_TABS; ++tab) {
        uintptr_t enabled = 9;
        FrameSendMessage(At(m_chat, {GM_CHAT_CHILD_TABS}), CTL_PAGE_MSG_IS_TAB_ENABLED,
                         reinterpret_cast<const void*>(uintptr_t(tab)), &enabled);
        EXPECT_EQ(enabled, tab == 1 || tab == 2 ? 0u : 1u) << tab;
    }
    for (uint32_t key : {50u, 53u}) {
        Key(key, OS_MODIFIER_SHIFT);
        EXPECT_EQ(View().state, GM_CHAT_STATE_CLOSED) << key;
    }
    FrameBroadcast(UI_MSG_GUILD_JOINED, nullptr, nullptr);
    Key(53, OS_MODIFIER_SHIFT);
    EXPECT_EQ(View().tab, 1u);

    PrefSetValue(GM_CHAT_PREF_TAB, 4);
    MissionCliTestSetObserver(true);
    Remake();
    EXPECT_EQ(View().tab, 1u) << "tab 4 is off while observing, tab 0 as well";
    Key(49, OS_MODIFIER_SHIFT, u'!');
    EXPECT_EQ(View().tab, 1u);
    EXPECT_EQ(Text(Message()), u"") << "the designator of a channel that is off is dropped too";
}

// States: the button toggles 0 and 1; class messages 71..75; the state is kept in the
// preferences and restored; in an outpost with flag 47 the window opens typing with
// prompt 728, and the first sent line clears the flag.
TEST_F(GmChatFrameTest, StatesAndOutpostHint) {
    Make();
    EXPECT_EQ(View().state, GM_CHAT_STATE_CLOSED);
    EXPECT_FALSE(FrameIsShown(Message()));
    EXPECT_TRUE(FrameIsShown(At(m_chat, {GM_CHAT_CHILD_LOG})));
    Notify(At(m_chat, {GM_CHAT_CHILD_STATE_BUTTON}), FRAME_NOTIFY_EX);
    EXPECT_EQ(View().state, GM_CHAT_STATE_OPEN);
    EXPECT_TRUE(FrameIsShown(At(m_chat, {GM_CHAT_CHILD_FILTERS})));
    EXPECT_EQ(PrefGetValue(GM_CHAT_PREF_STATE), GM_CHAT_STATE_OPEN);
    uint32_t closed = 7;
    FrameSendMessage(m_chat, GM_CHAT_MSG_IS_CLOSED, nullptr, &closed);
    EXPECT_EQ(closed, 0u);
    Remake();
    EXPECT_EQ(View().state, GM_CHAT_STATE_OPEN) << "restored";
    FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
    EXPECT_EQ(View().state, GM_CHAT_STATE_OPEN) << "only from closed";
    Notify(At(m_chat, {GM_CHAT_CHILD_STATE_BUTTON}), FRAME_NOTIFY_EX);
    EXPECT_EQ(View().state, GM_CHAT_STATE_CLOSED);
    FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
    EXPECT_EQ(View().state, GM_CHAT_STATE_TYPING);
    EXPECT_FALSE(FrameIsShown(At(m_chat, {GM_CHAT_CHILD_FILTERS})));
    FrameSendMessage(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    EXPECT_EQ(View().state, GM_CHAT_STATE_CLOSED);
    FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN, nullptr, nullptr);
    EXPECT_EQ(View().state, GM_CHAT_STATE_OPEN);
    // The chat-command key: typing "/" in the message edit.
    FrameSendMessage(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    Key(GM_CHAT_KEY_COMMAND);
    EXPECT_EQ(View().state, GM_CHAT_STATE_TYPING);
    EXPECT_EQ(Text(Message()), u"/");
    EXPECT_EQ(FrameGetKeyFocus(), Message());
    Key(9);
    EXPECT_EQ(View().state, GM_CHAT_STATE_CLOSED) << "Escape closes the typing state";

    // The outpost hint, only in an outpost.
    PrefSetFlag(GM_CHAT_PREF_OUTPOST_HINT, 1);
    Remake();
    EXPECT_EQ(View().state, GM_CHAT_STATE_CLOSED);
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    Remake();
    EXPECT_EQ(View().state, GM_CHAT_STATE_TYPING);
    Say(u"hello");
    EXPECT_EQ(PrefGetFlag(GM_CHAT_PREF_OUTPOST_HINT), 0u);
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"!hello"}}));
}

// Slash commands: the game master's run at home only for game masters; the client's
// run for everyone; "report" leaves home only outside the whisper tab or without a name.
TEST_F(GmChatFrameTest, SlashCommands) {
    Listen(GM_VIEW_MSG_EXAMINE);
    Listen(GM_VIEW_MSG_EXAMINE_TOGGLE);
    Listen(GM_VIEW_MSG_HELP);
    Listen(UI_MSG_NOTICE_6D);
    Listen(UI_MSG_OPEN_URL);
    Make();
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/.chatDump");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/.TOGGLEEXAMINE");
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"/.chatDump"}, {0, u"/.TOGGLEEXAMINE"}}))
        << "not a game master: the server hears them";
    MissionCliTestSetGameMaster(true);
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/.toggleexamine");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/.examine");
    EXPECT_EQ(HeardCount(GM_VIEW_MSG_EXAMINE_TOGGLE), 1u);
    EXPECT_EQ(HeardCount(GM_VIEW_MSG_EXAMINE), 0u) << "no target";
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"/.examine"}}));

    const char16_t* helps[] = {u"help",   u"\uB3C4\uC6C0", u"\uB3C4\uC6C0\uC918", u"aide",
                               u"HILFE",  u"aiuto",        u"ayuda",              u"\u5E6B\u52A9",
                               u"\u5E2E\u52A9", u"\u30D8\u30EB\u30D7", u"pomoc"};
    for (const char16_t* help : helps) {
        Key(53, OS_MODIFIER_SHIFT); // a channel that takes every script
        Say(u"/" + std::u16string(help) + u"  ");
    }
    EXPECT_EQ(HeardCount(GM_VIEW_MSG_HELP), 11u);
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/helper");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/wiki");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/wiki Fire Ball");
    EXPECT_EQ(HeardCount(UI_MSG_OPEN_URL), 2u);
    EXPECT_NE(Heard().back().text.find("Fire"), std::string::npos) << Heard().back().text;

    CtlEditSetText(Name(), u"Ann");
    Key(49, OS_MODIFIER_SHIFT);
    Say(u"/report");
    Key(3, OS_MODIFIER_SHIFT);
    Say(u"/report x");
    Key(3, OS_MODIFIER_SHIFT);
    Say(u"/report");
    EXPECT_EQ(HeardCount(UI_MSG_NOTICE_6D), 1u);
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"/helper"}, {0, u"/report"}, {0, u"/report x"}}));
}

// A line the server would refuse cannot be sent: the refused characters are marked, the
// hint names the problem and Enter does nothing; the local channels take every script
// only in an international district, the others always.
TEST_F(GmChatFrameTest, ValidationBlocksEnter) {
    Make();
    Key(49, OS_MODIFIER_SHIFT);
    SetMessage(u"a\u3042");
    EXPECT_EQ(View().failureFlags, GM_CHAT_TEXT_TERRITORY_CHAR);
    const FrameId hint = At(Message(), {GM_CHAT_CHILD_HINT});
    ASSERT_TRUE(hint);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(hint, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), Id(GM_CHAT_HINT_TERRITORY));
    EXPECT_EQ(EditColor(), 0xFFFFFFFFu);
    Key(20);
    EXPECT_EQ(Text(Message()), u"a\u3042") << "Enter is blocked";
    SetMessage(u"\uFFFFz");
    EXPECT_EQ(View().failureFlags, GM_CHAT_TEXT_INVALID_CHAR);
    CtlTextMlGetCodedText(At(Message(), {GM_CHAT_CHILD_HINT}), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), Id(GM_CHAT_HINT_INVALID));
    SetMessage(u"ok");
    EXPECT_EQ(View().failureFlags, 0u);
    EXPECT_FALSE(At(Message(), {GM_CHAT_CHILD_HINT})) << "the hint goes with the fault";

    // Another channel takes the kana; so does the local one in an international district.
    SetMessage(u"a\u3042");
    Key(9);
    Key(53, OS_MODIFIER_SHIFT);
    SetMessage(u"a\u3042");
    EXPECT_EQ(View().failureFlags, 0u);
    Say(u"a\u3042");
    KcApiSetTerritory(-2);
    Key(49, OS_MODIFIER_SHIFT);
    SetMessage(u"a\u3042");
    EXPECT_EQ(View().failureFlags, 0u);
    Key(20);
    EXPECT_EQ(ChatLines(), (std::vector<ChatLine>{{0, u"%a\u3042"}, {0, u"!a\u3042"}}));
}

// An inserted text grows the message to 120 characters at most; more is refused with a
// line in the chat and leaves the edit alone.
TEST_F(GmChatFrameTest, InsertText) {
    Make();
    const std::u16string start(100, u'a');
    const std::u16string fits(20, u'b'), over(21, u'b');
    SetMessage(start);
    const char16_t* text = over.c_str();
    FrameBroadcast(UI_MSG_CHAT_INSERT_TEXT, &text, nullptr);
    EXPECT_EQ(View().state, GM_CHAT_STATE_OPEN);
    EXPECT_EQ(Text(Message()), start);
    ASSERT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_EQ(CommCliTestShownChannel(0), GM_CHAT_INSERT_COMM_TYPE);
    EXPECT_EQ(std::u16string(CommCliTestShownText(0)), Id(GM_CHAT_TEXT_INSERT_TOO_LONG));
    text = fits.c_str();
    FrameBroadcast(UI_MSG_CHAT_INSERT_TEXT, &text, nullptr);
    EXPECT_EQ(Text(Message()), start + fits);
    EXPECT_EQ(CommCliTestShownCount(), 1u);
}

// A rebuilt window shows the unsent text with the caret at its end when the edit had the
// focus, and the whisper name; the names go to the name edit's list.
TEST_F(GmChatFrameTest, RebuiltWindowKeepsTypedText) {
    Make();
    CtlEditSetText(Name(), u"Ann");
    Key(3, OS_MODIFIER_SHIFT);
    Type(u"abc");
    Remake();
    EXPECT_EQ(View().tab, GM_CHAT_TAB_WHISPER);
    EXPECT_EQ(Text(Message()), u"abc");
    EXPECT_EQ(Text(Name()), u"Ann");
    EXPECT_EQ(FrameGetKeyFocus(), Message());
    Type(u"d");
    EXPECT_EQ(Text(Message()), u"abcd") << "the caret sits at the end";
    FrameSetKeyFocus(0);
    Remake();
    EXPECT_EQ(Text(Message()), u"abcd");
    EXPECT_NE(FrameGetKeyFocus(), Message());

    // A whisper from the log fills the name from the display text.
    Notify(At(m_chat, {GM_CHAT_CHILD_LOG}), FRAME_NOTIFY_EX, u"  Bo Bee [Guild]");
    EXPECT_EQ(Text(Name()), u"Bo Bee");
    EXPECT_EQ(FrameGetKeyFocus(), Message());
}

// The filter buttons show and set the channel filter preferences.
TEST_F(GmChatFrameTest, FilterButtons) {
    PrefSetFlag(7, 1);
    Make();
    const FrameId filters = At(m_chat, {GM_CHAT_CHILD_FILTERS});
    const struct {
        int32_t button;
        uint32_t pref;
    } rows[] = {{0, 8}, {1, 7}, {2, 9}, {3, 10}, {4, 4}, {5, 6}};
    for (const auto& row : rows) {
        uintptr_t checked = 0;
        FrameSendMessage(At(filters, {row.button}), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        EXPECT_EQ(checked, row.pref == 7 ? 0u : 1u) << row.button;
        Notify(At(filters, {row.button}), CTL_BTN_NOTIFY_UNCHECKED);
        EXPECT_EQ(PrefGetFlag(row.pref), 1u) << row.button;
        Notify(At(filters, {row.button}), CTL_BTN_NOTIFY_CHECKED);
        EXPECT_EQ(PrefGetFlag(row.pref), 0u) << row.button;
    }
}

// The state button shows the window's state; a click on a tab button switches the
// window's tab, and the window's tab selects the strip's page.
TEST_F(GmChatFrameTest, StateButtonAndTabStrip) {
    PrefSetValue(GM_CHAT_PREF_TAB, 4);
    Make();
    const FrameId btn = At(m_chat, {GM_CHAT_CHILD_STATE_BUTTON});
    const FrameId strip = At(m_chat, {GM_CHAT_CHILD_TABS});
    ASSERT_TRUE(FrameHasClass(btn, GmChatBtnFrameProc));
    ASSERT_TRUE(FrameHasClass(strip, GmChatPageFrameProc));
    const auto current = [&] {
        uintptr_t page = 99;
        FrameSendMessage(strip, CTL_PAGE_MSG_GET_CURRENT, nullptr, &page);
        return page;
    };
    EXPECT_EQ(current(), 4u) << "the saved tab";
    EXPECT_EQ(Find(Paint(btn), UI_CTL_CONTENT_IMAGE, GM_CHAT_BTN_IMAGE_LAYER).index, 0u);
    Click(btn);
    EXPECT_EQ(View().state, GM_CHAT_STATE_OPEN);
    EXPECT_EQ(Find(Paint(btn), UI_CTL_CONTENT_IMAGE, GM_CHAT_BTN_IMAGE_LAYER).index, 1u);

    Click(At(strip, {~3}));
    Turn();
    EXPECT_EQ(View().tab, 3u);
    EXPECT_EQ(current(), 3u);
    Key(49, OS_MODIFIER_SHIFT);
    EXPECT_EQ(View().tab, 0u);
    EXPECT_EQ(current(), 0u);
}
