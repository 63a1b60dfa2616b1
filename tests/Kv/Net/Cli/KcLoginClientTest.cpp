// The login-client binding over an entry-point table of the test's own: how the
// library is initialised from the portal text and port, that every call reaches its
// entry point only while bound, and the Steam id text of the log.
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Base/Os/ExeAddr.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcSteamId.h"
#include "Kv/Param/Param.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The entry points are plain functions without a context, so they share this string. Each entry
// ends with a semicolon, which lets one comparison check the calls, their arguments and their
// order.
std::string& KcLcCalls() {
    static std::string calls;
    return calls;
}

// Null is written as "-", so that it can be told from an empty text in the log.
std::string KcLcNarrow(const char16_t* text) {
    return text ? LogTestNarrow(text) : "-";
}

void KcLcInit(uint32_t port) {
    KcLcCalls() += "init " + std::to_string(port) + ";";
}
// The address is logged with its own port next to the separate port argument, because the two can
// differ.
void KcLcInitWith(uint32_t product, uint32_t zero, const IoAddr* addr, uint32_t port,
                  const char16_t* code) {
    char16_t text[32];
    IoAddrToString(addr, text, 32, IOADDR_FORMAT_ADDR_PORT);
    KcLcCalls() += "initWith " + std::to_string(product) + " " + std::to_string(zero) + " " +
                   KcLcNarrow(text) + " " + std::to_string(port) + " " + KcLcNarrow(code) + ";";
}
void KcLcCleanup() {
    KcLcCalls() += "cleanup;";
}
void KcLcDestroy() {
    KcLcCalls() += "destroy;";
}
void KcLcRegister(KcPortalNotifyProc, void* param) {
    KcLcCalls() += "register;";
}
void KcLcLogin(const char16_t* email, const char16_t* password, const char16_t* language) {
    KcLcCalls() += "login " + KcLcNarrow(email) + " " + KcLcNarrow(password) + " " +
                   KcLcNarrow(language) + ";";
}
// Returning the value plus one proves that the result came from here: 41 gives 42, while an
// unbound client gives 0.
uint32_t KcLcSecondary(const char16_t* text, uint32_t value) {
    KcLcCalls() += "secondary " + KcLcNarrow(text) + ";";
    return value + 1;
}
// Writes 1 to 16 and logs nothing, so the tests judge this call by the first and last byte.
void KcLcUserId(uint8_t id[16]) {
    for (int i = 0; i < 16; ++i)
        id[i] = uint8_t(i + 1);
}
void KcLcList(const char16_t* code) {
    KcLcCalls() += "list " + KcLcNarrow(code) + ";";
}
void KcLcToken(const char16_t* code, const char16_t* name) {
    KcLcCalls() += "token " + KcLcNarrow(code) + " " + KcLcNarrow(name) + ";";
}
void KcLcCancel() {
    KcLcCalls() += "cancel;";
}
void KcLcAccountList(uint8_t record[16]) {
    std::memset(record, 0xAB, 16);
}

// Filled by position, so the order must follow KcPortalApi. Cleanup, destroy and cancel have the
// same signature, and swapping them would still compile and show up only in the call log.
const KcPortalApi kKcLcApi = {KcLcInit,     KcLcInitWith, KcLcCleanup,   KcLcDestroy,
                              KcLcRegister, KcLcLogin,    KcLcSecondary, KcLcUserId,
                              KcLcList,     KcLcToken,    KcLcCancel,    KcLcAccountList};

class KcLoginClientBinding : public testing::Test {
protected:
    void SetUp() override {
        ParamReset();
        KcLcCalls().clear();
    }
    // The binding outlives the fixture, so it is dropped here even if a test stopped halfway.
    // Unloading twice does no harm, as a test below checks.
    void TearDown() override {
        KcLoginClientUnload();
        ParamReset();
    }
};

TEST_F(KcLoginClientBinding, ThePortalTextAndPortPickTheInitialisation) {
    struct Case {
        const char16_t* portal;
        uint32_t port; // parameter 52
        const char* call;
    };
    // With no portal text the port defaults to 6112, with an address to 6600. An address without a
    // port takes the port argument's value. One with its own port keeps it, so the last row has
    // 9000 in the address and still 6600 as the argument.
    const Case cases[] = {
        {u"", 0, "init 6112;"},
        {u"", 7000, "init 7000;"},
        {u"10.1.2.3", 0, "initWith 1 0 10.1.2.3:6600 6600 kv1;"},
        {u"10.1.2.3", 7000, "initWith 1 0 10.1.2.3:7000 7000 kv1;"},
        {u"10.1.2.3:9000", 0, "initWith 1 0 10.1.2.3:9000 6600 kv1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KcLcNarrow(c.portal) + " " + std::to_string(c.port));
        KcLcCalls().clear();
        // Set before the bind, which reads it to choose the port. A value of 0 selects the
        // default.
        ParamSetValue(PARAM_VALUE_PORTAL_PORT, c.port);
        CLogCapture log;
        ASSERT_TRUE(KcLoginClientBind(&kKcLcApi, u"C:\\x\\KvLoginClient.dll", c.portal));
        EXPECT_TRUE(KcLoginClientIsLoaded());
        EXPECT_EQ(KcLcCalls(), c.call);
        std::string text = log.Take();
        // The found state is compared with whether there is a portal text, so the log line must be
        // present for an address and absent without one.
        EXPECT_EQ(text.find("Perf: Using LoginClient DLL C:\\x\\KvLoginClient.dll with 1, 0, ") !=
                      std::string::npos,
                  *c.portal != 0)
            << text;
        // Lets the next row bind from the unloaded state. The "destroy;" that this logs is removed
        // by the clear at the top of the loop.
        KcLoginClientUnload();
        EXPECT_FALSE(KcLoginClientIsLoaded());
    }
}

TEST_F(KcLoginClientBinding, APortalTextThatIsNoAddressLeavesTheLibraryOff) {
    CLogCapture log;
    // A host name is refused and not looked up. The bind fails before any entry point is called,
    // so the log stays empty.
    EXPECT_FALSE(KcLoginClientBind(&kKcLcApi, u"KvLoginClient.dll", u"portal.example"));
    EXPECT_FALSE(KcLoginClientIsLoaded());
    EXPECT_EQ(KcLcCalls(), "");
    EXPECT_NE(log.Take().find("Error: LoginClient portal 'portal.example' is not an address"),
              std::string::npos);
}

TEST_F(KcLoginClientBinding, CallsReachTheLibraryOnlyWhileItIsBound) {
    // Goes through the calls in a fixed order and returns the last one's result, so the same
    // sequence can be run unbound and bound.
    auto callAll = [] {
        KcLoginClientRegisterNotify(nullptr, nullptr);
        KcLoginClientLogin(u"a@b.example", u"pw", nullptr);
        KcLoginClientListGameAccounts();
        KcLoginClientRequestGameToken(u"Name");
        KcLoginClientCancelLogin();
        KcLoginClientStartCleanup();
        return KcLoginClientLoginSecondaryAuth(u"code", 41);
    };
    uint8_t id[16];
    uint8_t record[16];
    EXPECT_EQ(callAll(), 0u);
    KcLoginClientGetUserId(id);
    KcLoginClientGetGameAccountList(record);
    EXPECT_EQ(KcLcCalls(), "");
    // The arrays start uninitialised, so these zeros must have been written by the unbound calls
    // themselves.
    EXPECT_EQ(id[0] | id[15] | record[0] | record[15], 0);

    ASSERT_TRUE(KcLoginClientBind(&kKcLcApi, u"", u""));
    // Drops the "init" entry made by the bind, leaving just what the calls below add.
    KcLcCalls().clear();
    EXPECT_EQ(callAll(), 42u);
    // The list and token calls arrive with the code "kv1", which the binding adds, as the callers
    // pass no code.
    EXPECT_EQ(KcLcCalls(), "register;login a@b.example pw -;list kv1;token kv1 Name;cancel;"
                           "cleanup;secondary code;");
    KcLoginClientGetUserId(id);
    KcLoginClientGetGameAccountList(record);
    EXPECT_EQ(id[0], 1);
    EXPECT_EQ(id[15], 16);
    EXPECT_EQ(record[15], 0xAB);
    KcLcCalls().clear();
    KcLoginClientUnload();
    KcLoginClientUnload();
    // The second unload finds nothing bound and must not reach the library again.
    EXPECT_EQ(KcLcCalls(), "destroy;");
}

TEST_F(KcLoginClientBinding, CancellingTheLoginRequestAlsoStopsThePortalLogin) {
    ASSERT_TRUE(KcLoginClientBind(&kKcLcApi, u"", u""));
    KcLcCalls().clear();
    // No request is queued here, so it is the requested type itself, not a matching request, that
    // decides whether the portal login is stopped.
    KcApiCancel(TRANS_TYPE_CHANGE_EMAIL);
    EXPECT_EQ(KcLcCalls(), "");
    KcApiCancel(TRANS_TYPE_LOGIN);
    EXPECT_EQ(KcLcCalls(), "cancel;");
}

TEST(KcSteamId, TheTypeLetterUniverseAndAccountNumberAreFormatted) {
    struct Case {
        uint64_t id;
        const char* text;
    };
    // The top 8 bits are the universe, the next 4 the type and the low 32 the account. For
    // 0x0110000100000005 that is 1, type 1 for the letter U, and 5. The letter's case matters:
    // type 3 is G and 7 is g, 4 is A and 10 is a. The types 2 and 15 used here give a question
    // mark.
    const Case cases[] = {
        {0x0110000100000005ull, "[U:1:5]"},
        {0x0130000000000007ull, "[G:1:7]"},
        {0x0240000000000001ull, "[A:2:1]"},
        {0x0170000000000002ull, "[g:1:2]"},
        {0x01A0000000000003ull, "[a:1:3]"},
        {0x0120000000000004ull, "[?:1:4]"},
        {0xFFF00000FFFFFFFFull, "[?:255:4294967295]"},
        {0x001FFFFF00000000ull, "[U:0:0]"}, // bits 32..51 are not the account
    };
    for (const Case& c : cases) {
        char text[48];
        KcSteamFormatId(c.id, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }
}

} // namespace
