/*
 * Checks how web addresses are built from a numbered table, a language and an optional page name,
 * and how they are escaped, cut to a buffer and opened. The language is process-wide state, so
 * tests that change it put it back to 0. Opening goes through a replaceable procedure, which lets
 * a recorder stand in for the shell and show exactly what would be launched. Server names are
 * assembled by a separate function, tested here as well, and the death tests list the arguments
 * that assert.
 */
#include "Base/Services/Url.h"
#include "Base/Services/DnsName.h"

#include "Base/Rtl/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

std::string Build(uint32_t id, int language, const char* page = "") {
    UrlSetLanguage(language);
    char buffer[256];
    UrlBuild(id, page, sizeof(buffer), buffer);
    // Back to English, since the setting outlives this call and would leak into other tests.
    UrlSetLanguage(0);
    return buffer;
}

TEST(Url, LanguageOutsideTheTableIsEnglish) {
    for (int language : {11, -1, 1000}) {
        // Set to another valid language first, so that 0 can only come from the rejected value and
        // not from the state before.
        UrlSetLanguage(5);
        UrlSetLanguage(language);
        EXPECT_EQ(UrlGetLanguage(), 0) << language;
    }
    // The last valid index: the table runs from 0 to 10, and 11 above is the first one outside.
    UrlSetLanguage(10);
    EXPECT_EQ(UrlGetLanguage(), 10);
    UrlSetLanguage(0);
}

TEST(Url, EachKindOfRow) {
    // The language can end up in the path, in a lang parameter or nowhere, depending on the row.
    // Row 3 replaces its default page with the one given, while row 51 accepts a page name and
    // leaves it out. Row 18 adds a language part for some languages only: 7 and 0 get none.
    const struct {
        uint32_t id;
        int language;
        const char* page;
        const char* url;
    } cases[] = {
        {4, 2, "", "http://www.quorvast.example/fr"},
        {11, 3, "", "https://account.hollowmere.example/password-reset"},
        {21, 5, "", "http://www.quorvast.example/herald/default.php?id=2&lang=es"},
        {25, 1, "", "http://www.quorvast.example/herald/default.php?id=3&lang=en"},
        {40, 3, "", "http://www.quorvast.example/herald/default.php?id=11&lang=de"},
        {51, 0, "ignored", "http://www.quorvast.example/herald/default.php?id=23&lang=en"},
        {48, 2, "", "https://store.quorvast.example/"},
        {1, 0, "", "https://help.quorvast.example/hc/en-us/"},
        {1, 1, "", "https://help.quorvast.example/hc/en/"},
        {39, 2, "", "https://help.quorvast.example/hc/fr/articles/115015910888-Error-Code-45"},
        {3, 0, "", "http://wiki.quorvast.example/wiki/List_of_fansites"},
        {3, 0, "Other", "http://wiki.quorvast.example/wiki/Other"},
        {20, 0, "", "http://wiki.quorvast.example/wiki/Main_Page"},
        {19, 4, "", "http://wiki.quorvast.example/wiki/Game_updates"},
        {18, 2, "", "https://support.publisher.example/fr/password"},
        {18, 4, "", "https://support.publisher.example/it/password"},
        {18, 8, "", "https://support.publisher.example/ja/password"},
        {18, 7, "", "https://support.publisher.example/password"},
        {18, 0, "", "https://support.publisher.example/password"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Build(c.id, c.language, c.page), c.url) << c.id << " " << c.language;

    // Every row builds some web address.
    for (uint32_t id = 1; id < URL_ID_COUNT; ++id) {
        // Uses one language and no page name, so the rows are checked for a usable scheme rather
        // than for exact text.
        std::string url = Build(id, 8);
        EXPECT_TRUE(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) << id;
    }
}

TEST(Url, CutToTheBuffer) {
    char buffer[12];
    std::memset(buffer, 'x', sizeof(buffer));
    UrlGet(4, 12, buffer);
    EXPECT_STREQ(buffer, "http://www.");
    // Room for the terminator alone gives an empty string.
    UrlGet(48, 1, buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(Url, Encode) {
    // Letters, digits and the underscore pass through, a space becomes a plus, and other bytes
    // become a percent sign with two hex digits. For "a&" the size must be 1 + 3 + 1 = 5 before
    // the escape fits.
    const struct {
        const char* text;
        uint32_t chars;
        const char* encoded;
    } cases[] = {
        {"a b&c", 64, "a+b%26c"},
        {"Az09_-.~/", 64, "Az09_%2D%2E%7E%2F"},
        {"\xC3\xA9", 64, "%C3%A9"},
        {"a&", 3, "a"}, // the group does not fit whole: left out
        {"a&", 4, "a"},
        {"a&", 5, "a%26"},
        {"a&b", 5, "a%26"}, // encoding stops at the first piece that does not fit
        {"ab", 1, ""},
        {"", 8, ""},
    };
    for (const auto& c : cases) {
        char buffer[64];
        // Filled with x so that a missing terminator would show up in the comparison.
        std::memset(buffer, 'x', sizeof(buffer));
        UrlEncode(buffer, c.text, c.chars);
        EXPECT_STREQ(buffer, c.encoded) << c.text << " " << c.chars;
    }
    // Worst case, with each byte escaped: 3 * 3 + 1 = 10, whatever the text really needs.
    EXPECT_EQ(UrlEncodeSize("abc"), 10u);
    EXPECT_EQ(UrlEncodeSize(""), 1u);
}

TEST(Url, WikiSearch) {
    char buffer[256];
    UrlGetSearch(u"a b&c", sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "http://wiki.quorvast.example/wiki/?search=a+b%26c");
    // The search text is turned into UTF-8 before escaping, so one accented letter gives two
    // groups.
    UrlGetSearch(u"\u00E9t\u00E9", sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "http://wiki.quorvast.example/wiki/?search=%C3%A9t%C3%A9");
    // An overlong search keeps whole escapes only.
    std::u16string longText(400, u'&');
    // The address takes 34 characters and "?search=" another 8. Of the 255 that fit, 213 remain,
    // room for 71 groups of three, while the 400 ampersands would need 1200.
    UrlGetSearch(longText.c_str(), sizeof(buffer), buffer);
    std::string url = buffer;
    std::string page = url.substr(url.find("?search="));
    EXPECT_LE(page.size(), 255u);
    // The 8 characters of "?search=" are taken off; a remainder would mean that a group was cut in
    // the middle.
    EXPECT_EQ((page.size() - 8) % 3, 0u) << page;
}

std::vector<std::u16string> s_opened;

// Stands in for the shell. Its 42 has to come back from the open functions, which shows that the
// result is passed through.
intptr_t IRecordOpen(const char16_t* url) {
    s_opened.push_back(url);
    return 42;
}

// Only web pages reach the shell.
TEST(Url, OpenOnlyWebAddresses) {
    UrlTestSetOpenProc(IRecordOpen);
    // The list is shared by the whole process, so it is emptied before counting.
    s_opened.clear();
    EXPECT_EQ(UrlOpen("http://www.example.com/a?b=c"), 42);
    EXPECT_EQ(UrlOpen(u"HTTPS://www.example.com/"), 42);
    EXPECT_EQ(UrlOpenId(48), 42);
    // Narrow addresses arrive widened, and the upper-case scheme is accepted and passed on
    // unchanged.
    EXPECT_EQ(s_opened, (std::vector<std::u16string>{u"http://www.example.com/a?b=c",
                                                     u"HTTPS://www.example.com/",
                                                     u"https://store.quorvast.example/"}));
    // Refused are other schemes, local and network paths, a scheme with one slash or no host, and
    // web addresses containing a quote, a space or a tab, which could end the address early on a
    // command line.
    const char* refused[] = {
        "file:///C:/Windows/System32/calc.exe",
        "C:\\Windows\\System32\\calc.exe",
        "calc.exe",
        "javascript:alert(1)",
        "ftp://example.com/",
        "httpx://example.com/",
        "http:/example.com/",
        "http://",
        "http://a\" --new-window \"file:///C:/",
        "http://a b",
        "http://a\tb",
        "\\\\server\\share\\x.exe",
    };
    for (const char* url : refused)
        EXPECT_EQ(UrlOpen(url), URL_OPEN_REFUSED) << url;
    // Still the three from above: a refused address must never reach the procedure.
    EXPECT_EQ(s_opened.size(), 3u);
    // Takes the recorder out again so that it does not stay in use after this test.
    UrlTestSetOpenProc(nullptr);
}

// Instance 1 is left out unless flag 2 asks for it, and flag 1 adds the closing dot. The instance
// text is cut to two characters: 1234 becomes 12, while -5 just fits.
TEST(DnsName, Names) {
    const struct {
        int base;
        const char16_t* name;
        uint32_t number;
        int instance;
        uint32_t flags;
        const char16_t* expected;
    } cases[] = {
        {0, u"Auth", 1, 1, 0, u"Auth1.servers.hollowmere.example"},
        {0, u"Auth", 1, 1, 2, u"Auth1.1.servers.hollowmere.example"},
        {0, u"Auth", 1, 1, 1, u"Auth1.servers.hollowmere.example."},
        {0, u"File", 12, 2, 0, u"File12.2.servers.hollowmere.example"},
        {0, u"File", 0, 1234, 3, u"File0.12.servers.hollowmere.example."},
        {0, u"File", 3, -5, 0, u"File3.-5.servers.hollowmere.example"},
        {1, u"Auth", 4294967295u, 1, 0, u"Auth4294967295.platform.publisher.example"},
    };
    for (const auto& c : cases) {
        char16_t out[128];
        DnsNameGet(c.base, c.name, c.number, c.instance, 128, out, c.flags);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    char16_t small[8];
    DnsNameGet(0, u"Auth", 1, 1, 8, small, 0);
    // Seven characters and the terminator fill the buffer of 8.
    EXPECT_EQ(std::u16string(small), u"Auth1.s");
}

TEST(UrlDeathTest, BadArguments) {
    char buffer[64];
    EXPECT_EXIT(UrlGet(URL_ID_NONE, 64, buffer), ExitedWithCode(1),
                HasSubstr("urlId != URL_ID_NONE"));
    EXPECT_EXIT(UrlGet(URL_ID_COUNT, 64, buffer), ExitedWithCode(1),
                HasSubstr("urlId < arrsize(s_urls)"));
    // Rows 10 and 21 have no place for a page name and assert when given one, unlike row 51 above.
    EXPECT_EXIT(UrlBuild(10, "page", 64, buffer), ExitedWithCode(1), HasSubstr("!pageName[0]"));
    EXPECT_EXIT(UrlBuild(21, "page", 64, buffer), ExitedWithCode(1), HasSubstr("!pageName[0]"));
    EXPECT_EXIT(UrlGet(4, 0, buffer), ExitedWithCode(1), HasSubstr("chars > 0"));
    EXPECT_EXIT(UrlOpen(""), ExitedWithCode(1), HasSubstr("url[0]"));
    EXPECT_EXIT(UrlGetSearch(u"", 64, buffer), ExitedWithCode(1), HasSubstr("searchText[0]"));
    char16_t out[64];
    EXPECT_EXIT(DnsNameGet(2, u"Auth", 1, 1, 64, out, 0), ExitedWithCode(1),
                HasSubstr("(unsigned)dnsBase < arrsize(s_dnsBaseNames)"));
    // Cast to unsigned, -1 becomes a huge number, so the single upper bound catches negative
    // indexes too.
    EXPECT_EXIT(DnsNameGet(-1, u"Auth", 1, 1, 64, out, 0), ExitedWithCode(1),
                HasSubstr("(unsigned)dnsBase < arrsize(s_dnsBaseNames)"));
}

} // namespace
