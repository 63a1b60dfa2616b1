// The login's road through the login-client library, against a stand-in library:
// which calls the client makes, and what each notification turns into. No server
// is reached, so it runs in the host build too.
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/KcTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each call is appended as text ending in a semicolon, so one string comparison checks calls,
// arguments and order. The tests invoke proc to play the library's part and deliver notifications.
struct KcAcctLib {
    std::string calls;
    KcPortalNotifyProc proc = nullptr;
};
// The library's functions are plain pointers with no room for a test object, so they share this
// one instance, which SetUp resets.
KcAcctLib& KcAcctL() {
    static KcAcctLib lib;
    return lib;
}

// Null gives "-" and an empty text gives "", so the two stay distinct in the log. Each character
// is cut to one byte, which suits the plain ASCII used here.
std::string KcAcctNarrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return text ? out : "-";
}

void KcAcctNop(uint32_t) {}
void KcAcctNopWith(uint32_t, uint32_t, const IoAddr*, uint32_t, const char16_t*) {}
void KcAcctNop0() {}
void KcAcctRegister(KcPortalNotifyProc proc, void*) {
    KcAcctL().proc = proc;
    KcAcctL().calls += "register;";
}
void KcAcctLogin(const char16_t* email, const char16_t* password, const char16_t* language) {
    KcAcctL().calls += "login " + KcAcctNarrow(email) + " " + KcAcctNarrow(password) + " " +
                       (language ? KcAcctNarrow(language) : "-") + ";";
}
uint32_t KcAcctSecondary(const char16_t*, uint32_t value) {
    // Doubling makes the answer differ from the argument, so a test sees that the value went in
    // and the result came back.
    return value * 2;
}
void KcAcctUserId(uint8_t id[16]) {
    std::memset(id, 0x11, 16);
}
void KcAcctList(const char16_t* code) {
    KcAcctL().calls += "list " + KcAcctNarrow(code) + ";";
}
void KcAcctToken(const char16_t* code, const char16_t* name) {
    KcAcctL().calls += "token " + KcAcctNarrow(code) + " " + KcAcctNarrow(name) + ";";
}
void KcAcctCancel() {
    KcAcctL().calls += "cancel;";
}
void KcAcctAccounts(uint8_t record[16]) {
    // Each byte equals its offset, so a number read from the record reveals where it was read.
    for (int i = 0; i < 16; ++i)
        record[i] = uint8_t(i);
}
// The entries are matched by position and must follow the member order of KcPortalApi. Neighbours
// of the same type could be swapped without the compiler noticing.
const KcPortalApi kKcAcctApi = {KcAcctNop,      KcAcctNopWith, KcAcctNop0,      KcAcctNop0,
                                KcAcctRegister, KcAcctLogin,   KcAcctSecondary, KcAcctUserId,
                                KcAcctList,     KcAcctToken,   KcAcctCancel,    KcAcctAccounts};

class KcApiAccountTest : public kc_test::KcApiFixture {
protected:
    void SetUp() override {
        KcApiFixture::SetUp();
        KcAcctL() = {};
    }
    void TearDown() override {
        // The binding outlives a test, and the test without the library needs it gone.
        KcLoginClientUnload();
        KcApiSetLanguage(0); // the auth handshake of later tests sends a set language
        KcApiFixture::TearDown();
    }
    void Bind() { ASSERT_TRUE(KcLoginClientBind(&kKcAcctApi, u"stand-in", u"")); }
    static NetLoginRecord Login(const kc_test::AppEvent& event) {
        NetLoginRecord rec = {};
        EXPECT_EQ(event.data.size(), sizeof(rec));
        // Copies no more than the event holds, so a short one fails the size check above without
        // being read past its end; the rest of the record stays zero.
        std::memcpy(&rec, event.data.data(), std::min(event.data.size(), sizeof(rec)));
        return rec;
    }
};

TEST_F(KcApiAccountTest, WithoutTheLibraryALoginEndsWithOneError248) {
    StartApi(6112);
    char16_t before[NET_CHARACTER_NAME_CHARS];
    // The current name is compared with its earlier value rather than with an empty text, so the
    // test doesn't depend on what was set before it.
    KcApiGetCurrentCharacter(before, nullptr);
    InTurn([] { KcApiLogin(u"a@b.c", u"secret", u"Name"); });
    Turn();
    std::vector<kc_test::AppEvent> results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, NET_EVENT_LOGIN);
    NetLoginRecord rec = Login(results[0]);
    EXPECT_EQ(rec.error, NET_ERROR_NO_LOGIN_CLIENT);
    EXPECT_EQ(rec.accountName[0], 0);
    char16_t name[NET_CHARACTER_NAME_CHARS];
    KcApiGetCurrentCharacter(name, nullptr);
    EXPECT_EQ(KcAcctNarrow(name), KcAcctNarrow(before)); // no state taken from the call
}

TEST_F(KcApiAccountTest, APortalLoginAsksForTheAccountListThenATokenForItsOnlyAccount) {
    Bind();
    StartApi(6112);
    InTurn([] {
        KcApiSetLanguage(7);
        KcApiLogin(u"a@b.c", u"secret", u"Hero");
    });
    // Registration comes first so that the library has a procedure to answer through. Language 7
    // is handed over as its name, zh-Hans.
    EXPECT_EQ(KcAcctL().calls, "register;login a@b.c secret zh-Hans;");
    ASSERT_TRUE(KcAcctL().proc);
    KcAcctL().calls.clear();
    InTurn([] {
        // A zeroed notice has status 0, which means success.
        KcPortalNotice ok = {};
        KcAcctL().proc(PORTAL_NOTIFY_LOGIN, nullptr, &ok);
        const char16_t* names[] = {u"Game One"};
        KcPortalNotice list = {};
        list.accounts.names = names;
        list.accounts.count = 1;
        KcAcctL().proc(PORTAL_NOTIFY_GAME_ACCOUNTS, nullptr, &list);
        // A login without e-mail asks for a token again, without registering again.
        KcApiLogin(nullptr, nullptr, nullptr);
    });
    // The login's success leads to the list request, the single account to the first token
    // request, and the login without e-mail to the second.
    EXPECT_EQ(KcAcctL().calls, "list kv1;token kv1 Game One;token kv1 Game One;");
    EXPECT_TRUE(Results().empty());
    // The record is the answer's last bytes: its count is the word after the pointer.
    NetGameAccountList list = {};
    KcApiGetGameAccountList(&list);
    // With a 16-byte record and 8-byte pointers this is 8, so the count is made of the bytes 8 to
    // 11, low byte first: 0x0B0A0908.
    const uint32_t at = uint32_t(16 - sizeof(list) + sizeof(void*));
    EXPECT_EQ(list.count, at | (at + 1) << 8 | (at + 2) << 16 | (at + 3) << 24);
    EXPECT_EQ(KcApiLoginSecondaryAuth(u"x", 21), 42u);
}

TEST_F(KcApiAccountTest, EveryFailingNotificationEndsTheLoginWithItsError) {
    Bind();
    StartApi(6112);
    struct Case {
        uint32_t notification;
        int16_t code;
        uint32_t accounts; // notification 4
        uint32_t error;
    };
    // The status travels as 16 bits and is widened with its sign: -5 is sent as 0xFFFB and becomes
    // error 0xFFFFFFFB. For the account list a non-zero status is reported before the number of
    // accounts is looked at.
    const Case cases[] = {
        {PORTAL_NOTIFY_LOGIN, 42, 0, NET_ERROR_LOGIN_PORTAL_42},
        {PORTAL_NOTIFY_LOGIN, 17, 0, 17},
        {PORTAL_NOTIFY_VALUE, 42, 0, 42}, // the 42 rule is the login's alone
        {PORTAL_NOTIFY_GAME_TOKEN, -5, 0, 0xFFFFFFFB},
        {PORTAL_NOTIFY_GAME_ACCOUNTS, 0, 0, NET_ERROR_NO_GAME_ACCOUNT},
        {PORTAL_NOTIFY_GAME_ACCOUNTS, 3, 0, NET_ERROR_NO_GAME_ACCOUNT_CODE},
        {PORTAL_NOTIFY_GAME_ACCOUNTS, 0, 2, NET_ERROR_MANY_GAME_ACCOUNTS},
        {5, 0, 0, NET_ERROR_LOGIN_NOTIFY},
        {16, 0, 0, NET_ERROR_LOGIN_NOTIFY},
        {99, 0, 0, NET_ERROR_LOGIN_NOTIFY},
    };
    // One login serves all the cases. A failure ends it with an event, yet later notifications are
    // still answered, and its e-mail is kept for the account name checked below.
    InTurn([] { KcApiLogin(u"me@x.y", u"pw", u"Hero"); });
    for (const Case& c : cases) {
        // Without this the events of earlier cases would add up and the count of one would not
        // hold.
        s_events().clear();
        InTurn([&c] {
            const char16_t* names[] = {u"A", u"B"};
            KcPortalNotice notice = {};
            notice.status = uint16_t(c.code);
            notice.detail[0] = 0xD0;
            notice.detail[5] = 0xD5;
            if (c.notification == PORTAL_NOTIFY_GAME_ACCOUNTS) {
                notice.accounts.names = names;
                notice.accounts.count = c.accounts;
            }
            KcAcctL().proc(c.notification, nullptr, &notice);
        });
        std::vector<kc_test::AppEvent> results = Results();
        ASSERT_EQ(results.size(), 1u) << c.notification;
        EXPECT_EQ(results[0].code, NET_EVENT_LOGIN);
        NetLoginRecord rec = Login(results[0]);
        EXPECT_EQ(rec.error, c.error) << c.notification << " " << c.code;
        // The raw status is compared as unsigned 16 bits, so -5 must arrive as 0xFFFB. The
        // notifications above this range are checked for their error alone.
        if (c.notification <= PORTAL_NOTIFY_GAME_ACCOUNTS) {
            EXPECT_EQ(rec.portalCode, uint16_t(c.code));
            // The condition groups as (accounts or code) and then the choice. An account list
            // keeps the detail even with status 0, as in its two cases with that status.
            EXPECT_EQ(rec.portalDetail[0],
                      c.notification == PORTAL_NOTIFY_GAME_ACCOUNTS || c.code ? 0xD0 : 0);
        }
        // With no game account the record names the e-mail used for the login, as there is no
        // account name to give.
        if (c.error == NET_ERROR_NO_GAME_ACCOUNT) {
            EXPECT_EQ(KcAcctNarrow(rec.accountName), "me@x.y");
        }
    }
    // Notification 6 is ignored; a value goes to the screens.
    s_events().clear();
    InTurn([] {
        KcPortalNotice notice = {};
        KcAcctL().proc(6, nullptr, &notice);
        notice.value = 1234;
        // The status is 0 here, so the value is passed on instead of ending the login. A single
        // event in total proves that notification 6 raised none.
        KcAcctL().proc(PORTAL_NOTIFY_VALUE, nullptr, &notice);
    });
    std::vector<kc_test::AppEvent> results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, NET_EVENT_PORTAL_VALUE);
    EXPECT_EQ(results[0].Word(), 1234u);
}

TEST_F(KcApiAccountTest, SettersKeepTheirRanges) {
    StartApi(6112);
    InTurn([] {
        KcApiSetTerritory(4);
        // This value leaves the territory set before it in place, so 4 is read back.
        KcApiSetTerritory(NET_TERRITORY_CURRENT);
        KcApiSetLanguage(3);
        // Out of range, so the 3 set just before survives.
        KcApiSetLanguage(11);
    });
    EXPECT_EQ(KcApiGetTerritory(), 4);
    EXPECT_EQ(KcApiGetLanguage(), 3u);
    // Each language up to the last is taken; one past it leaves the language as it was.
    const struct {
        // The order matters: the third row expects the language set by the second, and the last
        // shows that a valid one is still taken after a refusal.
        uint32_t language, after;
    } languages[] = {{0, 0}, {NET_LANGUAGE_LAST, NET_LANGUAGE_LAST},
                     {NET_LANGUAGE_LAST + 1, NET_LANGUAGE_LAST}, {5, 5}};
    for (const auto& c : languages) {
        InTurn([&] { KcApiSetLanguage(c.language); });
        EXPECT_EQ(KcApiGetLanguage(), c.after) << c.language;
    }
    uint32_t renames = KcApiGetRenameCount();
    KcApiAddRenameCount();
    EXPECT_EQ(KcApiGetRenameCount(), renames + 1);
    NetCharacterSummary summary;
    // The fill makes sure that the 0 read below was written by the call. The index equals the
    // count, which is the first one past the end.
    std::memset(&summary, 0xFF, sizeof(summary));
    EXPECT_FALSE(KcApiGetCharacterSummaryAt(KcApiGetCharacterCount(), &summary));
    EXPECT_EQ(summary.summaryBytes, 0u);
    // Starts at a value that can't pass for the expected -1, so the call must have written it even
    // though it fails.
    int32_t word = 5;
    EXPECT_NE(KcApiGetAuthState(&word), 0); // nothing connected on this build
    EXPECT_EQ(word, -1);
}

} // namespace
