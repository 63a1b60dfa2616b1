#include "Kv/Ui/Game/Chat/GmChatCompose.h"

#include "Kv/Comm/CommCli.h"
#include "Net/GameLib/GmChatText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Compose(uint32_t tab, const std::u16string& message, const char16_t* name = u"") {
    char16_t out[GM_CHAT_COMPOSED_MAX + 1];
    const uint32_t length =
        GmChatComposeText(out, tab, message.c_str(), uint32_t(message.size()), name);
    EXPECT_EQ(length, std::u16string(out).size());
    return out;
}

} // namespace

TEST(GmChatCompose, TabsAndDesignators) {
    struct Row {
        uint32_t tab, commType;
        char16_t designator;
    };
    for (const Row& row : {Row{0, 3, u'!'}, Row{1, 0, u'%'}, Row{2, 9, u'@'}, Row{3, 11, u'#'},
                           Row{4, 12, u'$'}, Row{5, 14, u'"'}}) {
        EXPECT_EQ(GmChatTabToCommType(row.tab), row.commType) << row.tab;
        EXPECT_EQ(GmChatCommDesignator(row.commType), row.designator) << row.tab;
        EXPECT_TRUE(GmChatIsLeadDesignator(row.designator));
    }
    EXPECT_EQ(GmChatTabToCommType(6), COMM_TYPES);
    EXPECT_EQ(GmChatCommDesignator(7), 0);
    EXPECT_TRUE(GmChatIsLeadDesignator(u'/'));
    EXPECT_FALSE(GmChatIsLeadDesignator(u'&'));
    EXPECT_FALSE(GmChatIsLeadDesignator(u'h'));
}

TEST(GmChatCompose, ComposedText) {
    EXPECT_EQ(Compose(0, u"hi"), u"!hi");
    EXPECT_EQ(Compose(1, u"hi"), u"%hi");
    EXPECT_EQ(Compose(3, u"hi"), u"#hi");
    // A leading designator names the channel whatever the tab.
    EXPECT_EQ(Compose(0, u"#hi"), u"#hi");
    EXPECT_EQ(Compose(5, u"@x", u"Ann"), u"@x");
    EXPECT_EQ(Compose(2, u"/report"), u"/report");
    // The private message to Ann.
    EXPECT_EQ(Compose(5, u"hi", u"Ann"), u"\"Ann,hi");
    // The name only counts in the whisper tab.
    EXPECT_EQ(Compose(4, u"hi", u"Ann"), u"$hi");
}

TEST(GmChatCompose, LimitsAndCuts) {
    EXPECT_EQ(GmChatMessageLimit(0, 19), 121u);
    EXPECT_EQ(GmChatMessageLimit(4, 0), 121u);
    EXPECT_EQ(GmChatMessageLimit(5, 0), 120u);
    EXPECT_EQ(GmChatMessageLimit(5, 20), 100u);
    EXPECT_EQ(GmChatMessageLimit(5, 119), 1u);
    EXPECT_EQ(GmChatMessageLimit(5, 120), 0u);
    EXPECT_EQ(GmChatMessageLimit(5, 5000), 0u);

    // Full edits compose to exactly 122 characters.
    const std::u16string name20(20, u'n');
    EXPECT_EQ(Compose(5, std::u16string(100, u'm'), name20.c_str()).size(), 122u);
    EXPECT_EQ(Compose(0, std::u16string(121, u'm')).size(), 122u);
    EXPECT_EQ(Compose(0, u"!" + std::u16string(121, u'm')).size(), 122u);
    // A paste past the limits is cut to 122, designator kept.
    const std::u16string cut = Compose(0, std::u16string(2000, u'm'));
    EXPECT_EQ(cut, u"!" + std::u16string(121, u'm'));
    // A name of 20 characters with no terminator: only those 20 are read.
    const char16_t unterminated[21] = {u'A', u'A', u'A', u'A', u'A', u'A', u'A',
                                       u'A', u'A', u'A', u'A', u'A', u'A', u'A',
                                       u'A', u'A', u'A', u'A', u'A', u'A', u'Z'};
    EXPECT_EQ(Compose(5, u"hi", unterminated), u"\"" + std::u16string(20, u'A') + u",hi");
    // The message is read up to its given length.
    char16_t out[GM_CHAT_COMPOSED_MAX + 1];
    GmChatComposeText(out, 0, u"abcdef", 3, u"");
    EXPECT_EQ(std::u16string(out), u"!abc");
}

TEST(GmChatCompose, EmptyLines) {
    struct Row {
        const char16_t* composed;
        const char16_t* raw;
        bool empty;
    };
    for (const Row& row : {Row{u"!", u"", true}, Row{u"!   ", u"   ", true},
                           Row{u"/ \t\r\n\v\f", u"/ \t\r\n\v\f", true}, Row{u"/", u"/", true},
                           Row{u"!x", u"x", false}, Row{u"! x", u" x", false},
                           Row{u"\"Ann,", u"", true}, Row{u"/wiki", u"/wiki", false}})
        EXPECT_EQ(GmChatIsLineEmpty(row.composed, row.raw), row.empty)
            << std::string(row.composed, row.composed + std::u16string(row.composed).size());
}

TEST(GmChatCompose, AllowAllRule) {
    for (uint32_t commType = 0; commType < COMM_TYPES; ++commType) {
        const bool local = commType == 3 || commType == 11 || commType == 12;
        EXPECT_TRUE(GmChatAllowAll(commType, true, false)) << commType;
        EXPECT_TRUE(GmChatAllowAll(commType, false, true)) << commType;
        EXPECT_EQ(GmChatAllowAll(commType, false, false), !local) << commType;
    }
}

TEST(GmChatCompose, ValidationMarksAndHints) {
    char16_t checked[GM_CHAT_COMPOSED_MAX];
    uint32_t marks[GM_CHAT_MESSAGE_MAX];
    // Territory 0 refuses kana; allow-all accepts it; a control character is refused
    // everywhere.
    std::u16string text = u"a\u3042b";
    GmChatCheck check = GmChatValidateText(text.c_str(), 3, 0, false, checked, marks);
    EXPECT_EQ(check.failureFlags, GM_CHAT_TEXT_TERRITORY_CHAR);
    EXPECT_TRUE(check.anyMarked);
    EXPECT_EQ(check.chars, 3u);
    EXPECT_EQ(std::vector<uint32_t>(marks, marks + 3), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(GmChatHintTextId(check.failureFlags), GM_CHAT_HINT_TERRITORY);

    check = GmChatValidateText(text.c_str(), 3, 0, true, checked, marks);
    EXPECT_EQ(check.failureFlags, 0u);
    EXPECT_FALSE(check.anyMarked);
    EXPECT_EQ(std::vector<uint32_t>(marks, marks + 3), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(GmChatHintTextId(0), GM_CHAT_HINT_NONE);

    text = u"\x01z\u3042";
    check = GmChatValidateText(text.c_str(), 3, 0, false, checked, marks);
    EXPECT_EQ(check.failureFlags, GM_CHAT_TEXT_INVALID_CHAR | GM_CHAT_TEXT_TERRITORY_CHAR);
    EXPECT_EQ(std::vector<uint32_t>(marks, marks + 3), (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(GmChatHintTextId(check.failureFlags), GM_CHAT_HINT_INVALID);

    // Bit 4 is never set by the check but maps to its text all the same; bit 1 has no text.
    EXPECT_EQ(GmChatHintTextId(4), GM_CHAT_HINT_TOO_LONG);
    EXPECT_EQ(GmChatHintTextId(4 | 8), GM_CHAT_HINT_TOO_LONG);
    EXPECT_EQ(GmChatHintTextId(1), GM_CHAT_HINT_NONE);
}

TEST(GmChatCompose, TooLongIsUnreachable) {
    char16_t checked[GM_CHAT_COMPOSED_MAX];
    uint32_t marks[GM_CHAT_MESSAGE_MAX];
    // The edit's limit (121) leaves room for the terminator of the 122-character copy:
    // at the limit, one past it and a long paste never set the cut flag, and only the
    // first 121 characters are read.
    for (uint32_t chars : {121u, 122u, 2000u}) {
        const std::u16string text(chars, u'k');
        const GmChatCheck check = GmChatValidateText(text.c_str(), chars, 0, false, checked, marks);
        EXPECT_EQ(check.failureFlags, 0u) << chars;
        EXPECT_EQ(check.chars, 121u) << chars;
        EXPECT_FALSE(check.anyMarked);
        EXPECT_EQ(std::u16string(checked), std::u16string(121, u'k'));
    }
}

TEST(GmChatCompose, Commands) {
    const char16_t* argument = nullptr;
    EXPECT_EQ(GmChatFindGmCommand(u"/.chatDump", &argument), GM_CHAT_GM_CHAT_DUMP);
    EXPECT_EQ(GmChatFindGmCommand(u"/.CHATDUMP", &argument), GM_CHAT_GM_CHAT_DUMP);
    EXPECT_EQ(GmChatFindGmCommand(u"/.examine", &argument), GM_CHAT_GM_EXAMINE);
    EXPECT_EQ(std::u16string(argument), u"");
    EXPECT_EQ(GmChatFindGmCommand(u"/.examine  \tfoe bar", &argument), GM_CHAT_GM_EXAMINE);
    EXPECT_EQ(std::u16string(argument), u"foe bar");
    EXPECT_EQ(GmChatFindGmCommand(u"/.toggleExamine", &argument), GM_CHAT_GM_TOGGLE_EXAMINE);
    // Whole words only, a slash first.
    EXPECT_EQ(GmChatFindGmCommand(u"/.examined", &argument), GM_CHAT_CMD_NONE);
    EXPECT_EQ(GmChatFindGmCommand(u"/.exam", &argument), GM_CHAT_CMD_NONE);
    EXPECT_EQ(GmChatFindGmCommand(u".chatDump", &argument), GM_CHAT_CMD_NONE);
    EXPECT_EQ(GmChatFindGmCommand(u"/wiki", &argument), GM_CHAT_CMD_NONE);

    EXPECT_EQ(GmChatFindClientCommand(u"/wiki dragon", &argument), GM_CHAT_CMD_WIKI);
    EXPECT_EQ(std::u16string(argument), u"dragon");
    EXPECT_EQ(GmChatFindClientCommand(u"/Report", &argument), GM_CHAT_CMD_REPORT);
    EXPECT_EQ(GmChatFindClientCommand(u"/ report", &argument), GM_CHAT_CMD_NONE);
    EXPECT_EQ(GmChatFindClientCommand(u"/.chatDump", &argument), GM_CHAT_CMD_NONE);
    for (const char16_t* help : {u"/help", u"/HELP", u"/\uB3C4\uC6C0", u"/\uB3C4\uC6C0\uC918",
                                 u"/aide", u"/Hilfe", u"/aiuto", u"/ayuda", u"/\u5E6B\u52A9",
                                 u"/\u5E2E\u52A9", u"/\u30D8\u30EB\u30D7", u"/pomoc"})
        EXPECT_EQ(GmChatFindClientCommand(help, &argument), GM_CHAT_CMD_HELP);
    // Case folding is A to Z only.
    EXPECT_EQ(GmChatFindClientCommand(u"/\u00C0ide", &argument), GM_CHAT_CMD_NONE);
    // A first word of 122 characters is looked up; one of 123 matches nothing, and a
    // long word never reads past its text.
    const std::u16string longWord = u"/" + std::u16string(123, u'w');
    EXPECT_EQ(GmChatFindClientCommand(longWord.c_str(), &argument), GM_CHAT_CMD_NONE);
    EXPECT_EQ(GmChatFindClientCommand(u"/", &argument), GM_CHAT_CMD_NONE);
}
