/*
 * Turns a URL id into an address and hands addresses to the user's browser. UrlBuild looks the id
 * up in s_urls, and the row's kind decides how host, text, language and page name are joined; the
 * search and open-by-id calls go through it. Both UrlOpen forms and UrlOpenId end in the wide
 * UrlOpen, which checks the address before the shell or the test procedure sees it. The language
 * and that procedure are the only shared mutable state, both atomic.
 */
#include "Base/Services/Url.h"

#include "Base/Os/OsShell.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <atomic>

namespace {

// Deployment values: the hosts are named by role.
constexpr char URL_WEB_SITE[] = "http://www.quorvast.example";
constexpr char URL_ACCOUNT_SITE[] = "https://account.hollowmere.example";
constexpr char URL_HELP_CENTRE[] = "https://help.quorvast.example";
constexpr char URL_WIKI[] = "http://wiki.quorvast.example";
constexpr char URL_ACCOUNT_HOME[] = "https://account.hollowmere.example/";
constexpr char URL_HELP_HOME[] = "https://help.quorvast.example/hc";
constexpr char URL_HELP_ARTICLE[] =
    "https://help.quorvast.example/hc/en-us/articles/getting-started";
constexpr char URL_OTHER_PRODUCT[] = "https://www.hollowmere.example/";
constexpr char URL_STORE[] = "https://store.quorvast.example/";

enum : uint8_t {
    URL_KIND_SITE = 0,      // site/text/L, or site/L
    URL_KIND_ACCOUNT = 1,   // account site/text
    URL_KIND_NEWS_ONLY = 2, // the news page; no page name allowed
    URL_KIND_WHOLE = 3,     // text is the whole address
    URL_KIND_HELP = 4,      // help centre/hc/locale/text
    URL_KIND_WIKI = 5,      // wiki/wiki/page
    URL_KIND_PASSWORD = 6,  // password help by language
    URL_KIND_NEWS = 7,      // the news page
};

struct UrlData {
    uint8_t type;
    const char* text;
};

// The row position is the URL id, so inserting or reordering a row changes the meaning of every id
// after it. The assertion below the table checks the number of rows, not their order.
const UrlData s_urls[] = {
    {URL_KIND_WHOLE, ""}, // URL_ID_NONE
    {URL_KIND_HELP, ""},
    {URL_KIND_HELP, ""},
    {URL_KIND_WIKI, "List_of_fansites"},
    {URL_KIND_SITE, ""},
    {URL_KIND_WIKI, "Category:Guides"},
    {URL_KIND_HELP, ""}, // 6
    {URL_KIND_HELP, ""},
    {URL_KIND_HELP, ""},
    {URL_KIND_HELP, ""},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME}, // 10
    {URL_KIND_ACCOUNT, "password-reset"},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_HELP, ""},
    {URL_KIND_HELP, ""},
    {URL_KIND_WHOLE, URL_HELP_ARTICLE}, // 15
    {URL_KIND_HELP, ""},
    {URL_KIND_WHOLE, URL_HELP_HOME},
    {URL_KIND_PASSWORD, ""},
    {URL_KIND_WIKI, "Game_updates"},
    {URL_KIND_WIKI, ""}, // 20: the wiki search
    {URL_KIND_NEWS_ONLY, "2"},
    {URL_KIND_NEWS_ONLY, "4"},
    {URL_KIND_NEWS_ONLY, "5"},
    {URL_KIND_NEWS_ONLY, "1"},
    {URL_KIND_NEWS_ONLY, "3"}, // 25
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME}, // 30
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME}, // 35
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_ACCOUNT_HOME},
    {URL_KIND_WHOLE, URL_OTHER_PRODUCT},
    {URL_KIND_HELP, "articles/115015910888-Error-Code-45"},
    {URL_KIND_NEWS, "11"}, // 40
    {URL_KIND_NEWS, "12"},
    {URL_KIND_NEWS, "13"},
    {URL_KIND_NEWS, "14"},
    {URL_KIND_NEWS, "15"},
    {URL_KIND_NEWS, "16"}, // 45
    {URL_KIND_NEWS, "17"},
    {URL_KIND_NEWS, "18"},
    {URL_KIND_WHOLE, URL_STORE},
    {URL_KIND_NEWS, "20"},
    {URL_KIND_NEWS, "21"}, // 50
    {URL_KIND_NEWS, "23"},
};
static_assert(sizeof(s_urls) / sizeof(s_urls[0]) == URL_ID_COUNT);

// Indexed by language 0 to 10. Languages without an abbreviation of their own here fall back to
// "en", so the length of this array also sets the range that UrlSetLanguage accepts.
const char* const s_languageAbbrev[] = {"en", "en", "fr", "de", "en", "es",
                                        "en", "en", "en", "en", "en"};
constexpr uint32_t URL_LANGUAGES = sizeof(s_languageAbbrev) / sizeof(s_languageAbbrev[0]);

// Password help: French, German, Italian, Spanish and Japanese have their own page.
const char* IUrlPasswordPage(int language) {
    switch (language) {
    case 2:
        return "https://support.publisher.example/fr/password";
    case 3:
        return "https://support.publisher.example/de/password";
    case 4:
        return "https://support.publisher.example/it/password";
    case 5:
        return "https://support.publisher.example/es/password";
    case 8:
        return "https://support.publisher.example/ja/password";
    default:
        return "https://support.publisher.example/password";
    }
}

std::atomic<int> s_urlLanguage{0};
// Null means that UrlOpen calls the shell.
std::atomic<UrlOpenProc> s_urlOpenProc{nullptr};

// Takes an unsigned byte, so UTF-8 bytes from 0x80 up fall outside the ranges and get escaped. The
// comparison does not depend on the locale.
bool IUrlKeep(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Only web pages: an address of another scheme, or with characters that could end
// its quoting on the browser's command line, could start a file or a program.
bool IUrlIsWebAddress(const char16_t* url) {
    uint32_t prefix;
    // The scheme is compared without regard to case, and prefix then marks where the host begins.
    if (!StrCmpI(url, u"http://", 7))
        prefix = 7;
    else if (!StrCmpI(url, u"https://", 8))
        prefix = 8;
    else
        return false;
    // A bare scheme with nothing behind it is refused.
    if (!url[prefix])
        return false;
    for (const char16_t* p = url; *p; ++p) {
        // This drops control characters, the space, DEL and the double quote wherever they stand.
        // Characters above 0x7F pass.
        if (*p <= 0x20 || *p == 0x7F || *p == u'"')
            return false;
    }
    return true;
}

} // namespace

void UrlSetLanguage(int language) {
    // Out-of-range values become 0 before they are stored, which is why UrlBuild can index the
    // language table with what it reads. Relaxed order is enough because no other data is
    // published with the value.
    s_urlLanguage.store(language >= 0 && language < int(URL_LANGUAGES) ? language : 0,
                        std::memory_order_relaxed);
}

int UrlGetLanguage() {
    return s_urlLanguage.load(std::memory_order_relaxed);
}

// Only the wiki kind uses pageName. The news-only, whole-address and help kinds assert that it is
// empty, and the others ignore it. For example, id 21 in language 2 takes the news row with text
// "2" and ends in "?id=2&lang=fr".
void UrlBuild(uint32_t urlId, const char* pageName, uint32_t chars, char* buffer) {
    ASSERT_MSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERT_MSG(urlId < URL_ID_COUNT, "urlId < arrsize(s_urls)");
    ASSERT_MSG(pageName, "pageName");
    ASSERT_MSG(chars > 0, "chars > 0");
    ASSERT_MSG(buffer, "buffer");
    // Read once, so the abbreviation, the help locale and the password page agree even if another
    // thread changes the language meanwhile.
    const int language = UrlGetLanguage();
    ASSERT_MSG((unsigned)language < URL_LANGUAGES,
               "(unsigned)language < arrsize(s_languageAbbrev)");
    const char* abbrev = s_languageAbbrev[language];
    const UrlData& urlData = s_urls[urlId];
    switch (urlData.type) {
    case URL_KIND_SITE:
        if (urlData.text[0])
            StrPrintf(buffer, chars, "%s/%s/%s", URL_WEB_SITE, urlData.text, abbrev);
        else
            StrPrintf(buffer, chars, "%s/%s", URL_WEB_SITE, abbrev);
        break;
    case URL_KIND_ACCOUNT:
        StrPrintf(buffer, chars, "%s/%s", URL_ACCOUNT_SITE, urlData.text);
        break;
    case URL_KIND_NEWS_ONLY:
        // The only difference from the plain news kind is this check; the address is built by the
        // case below.
        ASSERT_MSG(!pageName[0], "!pageName[0]");
        [[fallthrough]];
    case URL_KIND_NEWS:
        StrPrintf(buffer, chars, "%s/herald/default.php?id=%s&lang=%s", URL_WEB_SITE, urlData.text,
                  abbrev);
        break;
    case URL_KIND_WHOLE:
        ASSERT_MSG(!pageName[0], "!pageName[0]");
        StrCopy(buffer, urlData.text, chars);
        break;
    case URL_KIND_HELP:
        ASSERT_MSG(!pageName[0], "!pageName[0]");
        // Only language 0 uses "en-us". The other languages that fall back to English use the
        // plain "en" of the table.
        StrPrintf(buffer, chars, "%s/hc/%s/%s", URL_HELP_CENTRE, language == 0 ? "en-us" : abbrev,
                  urlData.text);
        break;
    case URL_KIND_WIKI: {
        // A page name from the caller wins over the row's text, and the main page is the last
        // resort. UrlGetSearch relies on this to put its query where the page would stand.
        const char* page = pageName[0] ? pageName : urlData.text[0] ? urlData.text : "Main_Page";
        StrPrintf(buffer, chars, "%s/wiki/%s", URL_WIKI, page);
        break;
    }
    case URL_KIND_PASSWORD:
        StrCopy(buffer, IUrlPasswordPage(language), chars);
        break;
    default:
        ASSERT_NO_VALID_CASE(urlData.type);
    }
}

void UrlGet(uint32_t urlId, uint32_t chars, char* buffer) {
    UrlBuild(urlId, "", chars, buffer);
}

void UrlGetSearch(const char16_t* searchText, uint32_t chars, char* buffer) {
    ASSERT(searchText);
    ASSERT_MSG(searchText[0], "searchText[0]");
    char utf8[256];
    StrToUtf8(utf8, searchText, sizeof(utf8));
    // Encoded in place after the key, so a search cut to the page's 255 characters
    // loses whole characters only, never half an escape.
    char page[256] = "?search=";
    // The length of "?search=". Encoding starts on its terminator and has 248 bytes left, so at
    // most 247 encoded characters, or 82 three-character escapes, fit.
    const uint32_t keyChars = 8;
    UrlEncode(page + keyChars, utf8, sizeof(page) - keyChars);
    UrlBuild(URL_ID_WIKI_SEARCH, page, chars, buffer);
}

void UrlEncode(char* buffer, const char* text, uint32_t chars) {
    ASSERT(buffer || !chars);
    ASSERT(text);
    if (!chars)
        return;
    uint32_t at = 0;
    for (; *text; ++text) {
        // Unsigned, so that the shift for the high hex digit brings in no sign bits.
        uint8_t c = uint8_t(*text);
        uint32_t need = (c == ' ' || IUrlKeep(c)) ? 1 : 3;
        // One place is held back for the terminator, and at never passes chars - 1, so the
        // subtraction cannot wrap. With "a b&" and chars = 6, "a+b" is written and two places
        // remain; "%26" needs three, so the result is "a+b".
        if (need > chars - 1 - at)
            break;
        if (c == ' ') {
            buffer[at++] = '+';
        } else if (need == 1) {
            buffer[at++] = char(c);
        } else {
            buffer[at++] = '%';
            buffer[at++] = StrHexDigit<char>(c >> 4);
            // The byte goes in unmasked, so the digit helper has to use its low four bits only.
            buffer[at++] = StrHexDigit<char>(c);
        }
    }
    buffer[at] = 0;
}

uint32_t UrlEncodeSize(const char* text) {
    // Computed in 64 bits, so a very long text trips the assertion instead of wrapping to a small
    // size. A text of two bytes gives 7.
    uint64_t size = uint64_t(StrLen(text)) * 3 + 1;
    ASSERT_MSG(size <= UINT32_MAX, "size <= UINT32_MAX");
    return uint32_t(size);
}

intptr_t UrlOpen(const char16_t* url) {
    ASSERT(url);
    ASSERT_MSG(url[0], "url[0]");
    if (!IUrlIsWebAddress(url)) {
        LogMsg(LOG_ERROR, "UrlOpen() refused an address that is not a web page");
        return URL_OPEN_REFUSED;
    }
    // Loaded once, so the null test and the call see the same pointer even if it is exchanged in
    // between.
    UrlOpenProc proc = s_urlOpenProc.load();
    return proc ? proc(url) : OsShellOpen(url);
}

intptr_t UrlOpen(const char* url) {
    ASSERT(url);
    ASSERT_MSG(url[0], "url[0]");
    TArray<char16_t> wide;
    // The count includes the terminator, which the wide overload needs to find the end.
    uint32_t chars = StrLen(url) + 1;
    wide.SetCount(chars);
    StrAnsiToUnicode(wide.Ptr(), url, chars);
    return UrlOpen(wide.Ptr());
}

// The id must be a valid one other than URL_ID_NONE, as UrlBuild asserts. The built address passes
// the same check as one given by a caller.
intptr_t UrlOpenId(uint32_t urlId) {
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    return UrlOpen(url);
}

void UrlTestSetOpenProc(UrlOpenProc proc) {
    s_urlOpenProc.store(proc);
}
