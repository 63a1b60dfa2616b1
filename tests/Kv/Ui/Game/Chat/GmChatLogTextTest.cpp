// The chat log's rewrite of a decoded line: quoted runs, paragraph runs on the team
// channel, template links, and the word filter kept inside the player's words.
#include "Kv/Ui/Game/Chat/GmChatLogText.h"

#include "Kv/Chat/CtFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Codes beginning with S are skill templates, with E equipment; others are no template.
uint32_t GmChatLogTestCodeType(const char16_t* code) {
    return code[0] == u'S' ? 0u : code[0] == u'E' ? 1u : 2u;
}

const char16_t* GmChatLogTestDisclaimer(void* user, uint32_t type) {
    ++*static_cast<uint32_t*>(user);
    return type == 0 ? u"Skill:" : u"Equip:";
}

struct GmChatLogTestLink {
    uint32_t id, type;
    std::u16string code, name;
    bool operator==(const GmChatLogTestLink&) const = default;
};

} // namespace

class GmChatLogTextTest : public ::testing::Test {
protected:
    void TearDown() override {
        ChatFilterTestReset(nullptr);
    }
    // The rewrite of `decoded` on the channel; links and the empty flag kept.
    std::u16string Rewrite(const std::u16string& decoded, uint32_t channel) {
        TArray<char16_t> text;
        text.Add(decoded.data(), uint32_t(decoded.size()));
        text.Add(u'\0');
        const GmChatLogRewriteEnv env = {channel, 0, 0xFF112233, GmChatLogTestCodeType,
                                         GmChatLogTestDisclaimer, &m_asked};
        m_empty = GmChatLogRewrite(&text, env, &m_links);
        EXPECT_TRUE(text.Count() && !*text.Top()) << "terminated";
        return std::u16string(text.Ptr());
    }
    std::vector<GmChatLogTestLink> Links() const {
        std::vector<GmChatLogTestLink> out;
        const char16_t* chars = m_links.chars.Ptr();
        for (const ChatLogTemplateLink& link : m_links.links)
            out.push_back({link.linkId, link.templateType,
                           std::u16string(chars + link.codeStart, link.codeChars),
                           std::u16string(chars + link.nameStart, link.nameChars)});
        return out;
    }

    GmChatLogLinks m_links;
    bool m_empty = false;
    uint32_t m_asked = 0;
};

// Each row: the decoded line, its channel and the rewrite.
TEST_F(GmChatLogTextTest, RunsAndLinksByChannel) {
    // The link markup of template N with the type's disclaimer and name.
    const auto link = [](const char* id, const char16_t* disclaimer, const char16_t* name,
                         const char* length) {
        const std::u16string n(id, id + std::char_traits<char>::length(id));
        const std::u16string l(length, length + std::char_traits<char>::length(length));
        return u"<a=" + n + u" color=@Quest>[" + disclaimer + u"</a><a=" + n +
               u" color=4279312947><quote=" + l + u">" + name + u"</a><a=" + n +
               u" color=@Quest>]</a>";
    };
    const struct {
        const char16_t* decoded;
        uint32_t channel;
        std::u16string rewritten;
    } rows[] = {
        // Text without the player's words stays as it is.
        {u"Ann joined", 0, u"Ann joined"},
        {u"", 0, u""},
        {u"<a=1>Ann</a>: <quote>hi", 0, u"<a=1>Ann</a>: <quote=2>hi"},
        {u"A: <quote>", 0, u"A: "},
        // Player text that looks like markup stays inside its run.
        {u"A: <quote><b>x</b>", 0, u"A: <quote=8><b>x</b>"},
        {u"A: <quote>a<quote>b", 0, u"A: <quote=9>a<quote>b"},
        // Paragraph marks split runs only on the team channel.
        {u"A: <quote>a<p>bc", 11, u"A: <quote=1>a<quote=2>bc"},
        {u"A: <quote>a<p>bc", 10, u"A: <quote=6>a<p>bc"},
        {u"A: <quote><p>x<p>", 11, u"A: <quote=0><quote=1>x"},
        // A template link: brackets and disclaimer in the quest colour, the name in the
        // channel's text colour.
        {u"A: <quote>see [Bo;S1] ok", 0,
         u"A: <quote=4>see " + link("2", u"Skill:", u"Bo", "2") + u"<quote=3> ok"},
        {u"A: <quote>[Bo;E1][Cy;S2]", 2,
         u"A: <quote=0>" + link("2", u"Equip:", u"Bo", "2") + u"<quote=0>" +
             link("3", u"Skill:", u"Cy", "2")},
        // An invalid code, an empty name or code, a missing bracket: the rest stays plain.
        {u"A: <quote>[Bo;X1] [Cy;S2]", 0, u"A: <quote=15>[Bo;X1] [Cy;S2]"},
        {u"A: <quote>[;S1] [Cy;S2]", 0, u"A: <quote=13>[;S1] [Cy;S2]"},
        {u"A: <quote>[Bo;] [Cy;S2]", 0, u"A: <quote=13>[Bo;] [Cy;S2]"},
        {u"A: <quote>[Bo;S1", 0, u"A: <quote=6>[Bo;S1"},
        {u"A: <quote>[Bo S1]", 0, u"A: <quote=7>[Bo S1]"},
        // Channels 3 and 12 never link.
        {u"A: <quote>[Bo;S1]", 3, u"A: <quote=7>[Bo;S1]"},
        {u"A: <quote>[Bo;S1]", 12, u"A: <quote=7>[Bo;S1]"},
        // On the team channel the runs before the last mark are never linked.
        {u"A: <quote>[Bo;S1]<p>[Cy;E1]", 11,
         u"A: <quote=7>[Bo;S1]<quote=0>" + link("2", u"Equip:", u"Cy", "2")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.decoded, row.decoded + std::char_traits<char16_t>::length(row.decoded)));
        EXPECT_EQ(Rewrite(row.decoded, row.channel), row.rewritten);
        EXPECT_EQ(m_empty, row.rewritten.empty());
    }
}

TEST_F(GmChatLogTextTest, LinksKeepTheirCodeNameAndType) {
    Rewrite(u"A: <quote>x [My build;S1a] y [Gear;E99]", 0);
    const std::vector<GmChatLogTestLink> want = {{2, 0, u"S1a", u"My build"}, {3, 1, u"E99", u"Gear"}};
    EXPECT_EQ(Links(), want);
    EXPECT_EQ(m_asked, 2u);
    // A new decoding forgets the old links, also when it has none.
    Rewrite(u"A: <quote>plain", 0);
    EXPECT_TRUE(Links().empty());
    Rewrite(u"A: <quote>[a;S1]", 0);
    Rewrite(u"no quote", 0);
    EXPECT_TRUE(Links().empty());
}

// A censored word never reaches the tags: "quote" as a whole word masked inside the
// player's run leaves the run's length and markup whole, and a template name is shown
// and kept in its filtered form.
TEST_F(GmChatLogTextTest, CensorStaysInsideThePlayersWords) {
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nquote = Censor, Word\ndarn = Censor\n");
    EXPECT_EQ(Rewrite(u"A: <quote>quote me", 0), u"A: <quote=8>----- me");
    EXPECT_FALSE(m_empty);
    EXPECT_EQ(Rewrite(u"A: <quote>a<p>quote", 11), u"A: <quote=1>a<quote=5>-----");
    EXPECT_EQ(Rewrite(u"A: <quote>[darn it;S1]", 0),
              u"A: <quote=0><a=2 color=@Quest>[Skill:</a><a=2 color=4279312947><quote=7>---- "
              u"it</a><a=2 color=@Quest>]</a>");
    ASSERT_EQ(Links().size(), 1u);
    EXPECT_EQ(Links()[0].name, u"---- it");
    // Text outside the player's words is the string files': left alone.
    EXPECT_EQ(Rewrite(u"darn: <quote>hi", 0), u"darn: <quote=2>hi");
}

// A suppressing entry empties the line wherever it matches, the link markup included,
// and its links go.
TEST_F(GmChatLogTextTest, SuppressAnywhereEmptiesTheLine) {
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nspam = Suppress\nquest = Suppress\n");
    for (const char16_t* decoded : {u"A: <quote>buy spam", u"spam: <quote>hi",
                                    u"A: <quote>[spam;S1]", u"A: <quote>[x;S1]"}) {
        SCOPED_TRACE(std::string(decoded, decoded + std::char_traits<char16_t>::length(decoded)));
        EXPECT_EQ(Rewrite(decoded, 0), u"");
        EXPECT_TRUE(m_empty);
        EXPECT_TRUE(Links().empty());
    }
    // Without the player's words the line is not filtered at all.
    EXPECT_EQ(Rewrite(u"spam", 0), u"spam");
    EXPECT_FALSE(m_empty);
}
