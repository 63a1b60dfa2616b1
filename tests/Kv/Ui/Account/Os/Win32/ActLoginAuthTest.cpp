// The login screen against the real client API: the login dialog's request goes through
// KcApiLogin to the stand-in login-client library and on channel 3 to msgpeer, whose
// answers come back as the application events the screen reacts to.
#include "Kv/Ui/UiKit/Os/Win32/UiKitAuth.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstEula.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"

#include <cstring>

namespace {

using kc_test::PeerMsg;

constexpr uint32_t kTrans = UI_KIT_AUTH_LOGIN_TRANS;
constexpr uint32_t kTerritory = 3; // the territory the address message names

// The stand-in's answers: the portal login, one game account, its token.
const char* const kStubLogin = "accounts player\n"
                               "on login 0:0\n"
                               "on list 4:0\n"
                               "on token 2:0:7b7b7b7b7b7b7b7b7b7b7b7b7b7b7b7b\n";

std::vector<uint8_t> ActAuthWords(std::initializer_list<uint32_t> words) {
    return kc_auth_test::KcAuthWords(words);
}

// The login's reply (message 17) with the accepted agreement version.
std::vector<uint8_t> ActAuthReply(uint32_t agreement) {
    const uint64_t access = 0;
    const std::vector<uint8_t> id(16, 0xAC), character(16, 0);
    return PeerMsg(17)
        .U32(kTrans)
        .U32(5)
        .U32(77)
        .Bytes(&access, 8)
        .Bytes(&access, 8)
        .Bytes(id.data(), 16)
        .Bytes(character.data(), 16)
        .U32(0)
        .Array(nullptr, 0, 1, 200)
        .U32(agreement)
        .U32(0)
        .Data();
}

// The game server's address (message 8), which ends a login.
std::vector<uint8_t> ActAuthAddress() {
    IoAddr addr = {};
    addr.family = IOADDR_FAMILY_INET;
    addr.port = 9112;
    addr.addr = 0x0100007F;
    return PeerMsg(8).U32(kTrans).U32(kTerritory).Bytes(&addr, sizeof(addr)).U32(0).Data();
}

// Up to the login request: the connection opened with the region word, then message 56.
std::vector<MsgPeerStep> ActAuthOpen(uint32_t region) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, region);
    script.push_back(MsgPeerStep::ExpectId(56));
    return script;
}

struct ActAuthHeard {
    uint32_t id;
    std::string account;
};
std::vector<ActAuthHeard>& ActAuthNotes() {
    static std::vector<ActAuthHeard> notes;
    return notes;
}
// The pregame frame's stand-in.
int ActAuthParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        ActAuthHeard heard = {note->notifyId, {}};
        if (note->notifyId == ACT_LOGIN_NOTIFY_DONE)
            heard.account =
                UiKitNarrow(static_cast<const NetLoginRecord*>(note->data)->accountName);
        ActAuthNotes().push_back(heard);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// The client API's functions, as the program's start-up installs them.
const ActLoginApi kActAuthClientApi = {KcApiLogin, KcApiLogout, KcApiCancel, KcApiAcceptEula,
                                       KcApiSendAuthCode};

class ActLoginAuthTest : public UiKitTest {
protected:
    void SetUp() override {
        m_auth.Up();
        UiKitTest::SetUp();
        ActLoginInstallCalls(&kActAuthClientApi);
        ActAuthNotes().clear();
        m_host =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, ActAuthParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (m_screen && FrameIsValid(m_screen))
            FrameDestroy(m_screen);
        UiKitTest::TearDown();
        m_auth.Down();
    }
    void Start(std::vector<MsgPeerStep> peer, const char* stub = kStubLogin) {
        m_auth.Start(std::move(peer), stub);
        // The screen is up before the connection opens: the region comes with event 10.
        m_screen =
            FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginFrameProc, nullptr, nullptr);
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_AUTH_OPENED) == 1; }));
        Turn();
    }
    FrameId Dialog() const { return ActFrGetDialog(m_screen, DLG_LOGIN); }
    FrameId Edit(int32_t code) const {
        return At(Dialog(), {ACT_DLG_LOGIN_CHILD_PANEL, 0, 0, code});
    }
    // The player types the credentials and presses "BtnLogin" (with the mouse, or by code).
    void LogIn(const char16_t* account, const char16_t* password, bool mouse = false) {
        FrameSetKeyFocus(Edit(ACT_CTL_LOGIN_CHILD_ACCOUNT));
        Type(account);
        FrameSetKeyFocus(Edit(ACT_CTL_LOGIN_CHILD_PASSWORD));
        Type(password);
        const FrameId button = FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_LOGIN);
        ASSERT_TRUE(FrameIsEnabled(button));
        if (mouse)
            MouseClick(button);
        else
            Click(button);
    }
    bool Answered() {
        return m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_LOGIN) == 1; });
    }
    static std::u16string Text(FrameId edit) {
        char16_t text[128] = {};
        CtlEditGetText(edit, 128, text);
        return text;
    }

    CUiKitAuth m_auth;
    FrameId m_host = 0;
    FrameId m_screen = 0;
};

// The whole road: the region the auth server announced shows the rating notice, the
// request reaches the library (the password as its length only) and the server, the
// server's configuration and answers come back, and the screen hands the login on.
TEST_F(ActLoginAuthTest, ALoginThroughTheClientApiCompletesTheScreen) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 1);
    script.push_back(MsgPeerStep::Send(
        kc_auth_test::KcAuthConfigPiece(kc_auth_test::KcAuthConfigFile("Motd=1"))));
    script.push_back(MsgPeerStep::Send(kc_auth_test::KcAuthConfigPiece({})));
    script.push_back(MsgPeerStep::ExpectId(56));
    script.push_back(MsgPeerStep::Send(ActAuthWords({20, kTrans, 0})));
    script.push_back(MsgPeerStep::Send(ActAuthReply(ConstEulaGetData(kTerritory)->value)));
    script.push_back(MsgPeerStep::Send(ActAuthAddress()));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script);
    EXPECT_TRUE(FrameGetChild(m_screen, ACT_FR_CHILD_RATING)) << "region 1 from the open";
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_SERVER_CONFIG) == 1; }));

    LogIn(u"player@example.net", u"secret", true);
    EXPECT_EQ(Text(Edit(ACT_CTL_LOGIN_CHILD_PASSWORD)), u"") << "no copy stays in the form";
    EXPECT_TRUE(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_WAIT));
    ASSERT_TRUE(Answered());
    const std::string calls = m_auth.StubCalls();
    EXPECT_NE(calls.find("PortalLogin player@example.net ****** "), std::string::npos) << calls;
    EXPECT_NE(calls.find("PortalRequestGameToken kv1 player"), std::string::npos) << calls;
    ASSERT_EQ(m_auth.Sent(56).size(), 1u);
    EXPECT_EQ(m_auth.Sent(56)[0][24], 0x7B) << "the token from the library";
    EXPECT_EQ(m_auth.Relayed(NET_EVENT_LOGIN_STATUS), 1u);
    ASSERT_EQ(ActAuthNotes().size(), 1u);
    EXPECT_EQ(ActAuthNotes()[0].id, uint32_t(ACT_LOGIN_NOTIFY_DONE));
    EXPECT_EQ(ActAuthNotes()[0].account, "player@example.net");
    EXPECT_FALSE(FrameIsEnabled(m_screen));
    EXPECT_TRUE(KcApiIsLoggedIn());
    EXPECT_EQ(Logged().find("secret"), std::string::npos);
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// The login's error as the server gives it (1: the player cancelled in the wait dialog),
// and what the dialog then shows and asks.
struct ActAuthErrorCase {
    uint32_t error;
    int32_t message; // the dialog's message child, -1 none
    bool enabled;
    bool logout;
};
class ActLoginAuthErrorTest : public ActLoginAuthTest,
                              public testing::WithParamInterface<ActAuthErrorCase> {};

TEST_P(ActLoginAuthErrorTest, TheServersErrorIsShownOrRetried) {
    const ActAuthErrorCase& c = GetParam();
    std::vector<MsgPeerStep> script = ActAuthOpen(7);
    if (c.error != NET_ERROR_CANCELLED)
        script.push_back(MsgPeerStep::Send(ActAuthWords({3, kTrans, c.error})));
    if (c.logout)
        script.push_back(MsgPeerStep::ExpectId(13));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script);
    LogIn(u"player@example.net", u"secret");
    if (c.error == NET_ERROR_CANCELLED) {
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Sent(56).size() == 1; }));
        Notify(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_WAIT), 7);
    }
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_WAIT));
    for (int32_t code : {ACT_DLG_LOGIN_CHILD_MESSAGE, ACT_DLG_LOGIN_CHILD_ERROR})
        EXPECT_EQ(bool(FrameGetChild(Dialog(), code)), code == c.message) << code;
    EXPECT_EQ(FrameIsEnabled(Dialog()), c.enabled);
    EXPECT_TRUE(ActAuthNotes().empty());
    EXPECT_NE(Logged().find("OnAccountLogin err=" + std::to_string(c.error)), std::string::npos);
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
    EXPECT_EQ(m_auth.Sent(13).size(), size_t(c.logout)) << "message 13: the logout";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ActLoginAuthErrorTest,
    testing::Values(ActAuthErrorCase{NET_ERROR_CANCELLED, -1, true, false},
                    ActAuthErrorCase{8, ACT_DLG_LOGIN_CHILD_ERROR, false, true},
                    ActAuthErrorCase{3039, ACT_DLG_LOGIN_CHILD_MESSAGE, true, false},
                    ActAuthErrorCase{58, ACT_DLG_LOGIN_CHILD_ERROR, false, false}));

// Event 15 during the login: a failed validation (status 2) opens the validation error
// before anything else; the login is not handed on.
TEST_F(ActLoginAuthTest, TheEmailStatusOfTheLoginOpensTheValidationError) {
    std::vector<MsgPeerStep> script = ActAuthOpen(7);
    script.push_back(MsgPeerStep::Send(ActAuthWords({20, kTrans, 2})));
    script.push_back(MsgPeerStep::Send(ActAuthReply(ConstEulaGetData(kTerritory)->value)));
    script.push_back(MsgPeerStep::Send(ActAuthAddress()));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script);
    LogIn(u"player@example.net", u"secret");
    ASSERT_TRUE(Answered());
    EXPECT_EQ(m_auth.Relayed(NET_EVENT_LOGIN_STATUS), 1u);
    EXPECT_TRUE(ActFrGetDialog(m_screen, DLG_VALIDATION_ERROR));
    EXPECT_FALSE(FrameIsVisible(Dialog()));
    EXPECT_TRUE(ActAuthNotes().empty());
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// Event 205: the library asks for a secondary code; closing that dialog cancels the
// login request at the library.
TEST_F(ActLoginAuthTest, ThePortalsSecondaryCodeOpensItsDialogAndClosingCancels) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 7);
    script.push_back(MsgPeerStep::Silence(200));
    Start(script, "on login 1:0:77\n");
    LogIn(u"player@example.net", u"secret");
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_PORTAL_VALUE) == 1; }));
    const FrameId secondary = ActFrGetDialog(m_screen, DLG_SECONDARY_AUTH);
    ASSERT_TRUE(secondary);
    EXPECT_FALSE(FrameIsVisible(Dialog()));
    Notify(secondary, 6);
    EXPECT_FALSE(ActFrGetDialog(m_screen, DLG_SECONDARY_AUTH));
    EXPECT_TRUE(FrameIsVisible(Dialog()));
    EXPECT_NE(m_auth.StubCalls().find("PortalCancelLogin"), std::string::npos);
    EXPECT_TRUE(m_auth.Sent(56).empty()) << "no token, no request to the server";
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// An outdated agreement and a matrix-card challenge in the login's answers: the agreement
// is accepted with message 38, the challenge answered with message 50, and the server's
// result (event 191) completes the screen.
TEST_F(ActLoginAuthTest, TheAgreementAndTheMatrixCardGoToTheServer) {
    const uint8_t agreement = uint8_t(ConstEulaGetData(kTerritory)->value);
    ASSERT_NE(agreement, 0u);
    std::vector<MsgPeerStep> script = ActAuthOpen(7);
    script.push_back(MsgPeerStep::Send(ActAuthWords({20, kTrans, 0})));
    script.push_back(MsgPeerStep::Send(ActAuthReply(0)));
    const std::vector<uint8_t> challenge = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    script.push_back(MsgPeerStep::Send(PeerMsg(34).U32(kTrans).Bytes(challenge.data(), 12).Data()));
    script.push_back(MsgPeerStep::Send(ActAuthAddress()));
    script.push_back(MsgPeerStep::ExpectId(38));
    script.push_back(MsgPeerStep::ExpectId(50));
    script.push_back(MsgPeerStep::Send(ActAuthWords({3, kTrans + 1, 0})));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script);
    LogIn(u"player@example.net", u"secret");
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(ActFrGetDialog(m_screen, DLG_EULA)) << "the agreement first";
    Notify(ActFrGetDialog(m_screen, DLG_EULA), 6,
           reinterpret_cast<const void*>(uintptr_t(agreement)));
    const FrameId matrix = ActFrGetDialog(m_screen, DLG_MATRIX_CARD);
    ASSERT_TRUE(matrix) << "then the challenge";
    Notify(matrix, 7, u"123456789");
    EXPECT_FALSE(FrameIsEnabled(matrix)) << "until the result";
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_AUTH_CODE) == 1; }));
    EXPECT_FALSE(ActFrGetDialog(m_screen, DLG_MATRIX_CARD));
    ASSERT_EQ(ActAuthNotes().size(), 1u);
    EXPECT_EQ(ActAuthNotes()[0].id, uint32_t(ACT_LOGIN_NOTIFY_DONE));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
    ASSERT_EQ(m_auth.Sent(38).size(), 1u);
    EXPECT_EQ(m_auth.Sent(38)[0], PeerMsg(38).U32(agreement).Data());
    ASSERT_EQ(m_auth.Sent(50).size(), 1u);
    EXPECT_EQ(m_auth.Sent(50)[0], PeerMsg(50).U32(kTrans + 1).Text(u"123456789", 10).Data());
}

// A portal account with two game accounts: the client API refuses the login itself (the
// screen has no step for choosing one), and the dialog shows that error.
TEST_F(ActLoginAuthTest, APortalAccountWithTwoGameAccountsIsRefused) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 7);
    script.push_back(MsgPeerStep::Silence(200));
    Start(script, "accounts first second\non login 0:0\non list 4:0\n");
    LogIn(u"player@example.net", u"secret");
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_ERROR));
    EXPECT_FALSE(FrameIsEnabled(Dialog()));
    EXPECT_NE(Logged().find("OnAccountLogin err=" + std::to_string(NET_ERROR_MANY_GAME_ACCOUNTS)),
              std::string::npos);
    EXPECT_EQ(m_auth.StubCalls().find("PortalRequestGameToken"), std::string::npos);
    EXPECT_TRUE(m_auth.Sent(56).empty());
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

} // namespace
