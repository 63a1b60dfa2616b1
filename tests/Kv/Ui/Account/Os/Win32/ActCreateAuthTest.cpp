// Account creation against the real client API: the form's request goes on channel 3 to
// msgpeer as message 6, whose answer comes back as event 13; the wizard's login goes
// through the stand-in login-client library, whose ask for a secondary code is event 205.
#include "Kv/Ui/UiKit/Os/Win32/UiKitAuth.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActCrEmail.h"
#include "Kv/Ui/Account/ActCreate.h"
#include "Net/GameLib/GmCredential.h"

#include <algorithm>
#include <cstring>

namespace {

using kc_test::PeerMsg;

// Plays the create-account wizard from clicks and typing through to the server's answer, with a
// scripted peer as the server. The fixture's Start runs the peer and creates the wizard, Create
// fills and submits the form, and Pump runs until the count of relayed events or sent messages
// that a test waits for is reached. Notifications the wizard sends to its parent land in one
// static list, which SetUp empties because it outlives a single test. Each test ends by asserting
// Finish, with the server's error as the failure text.
const ActLoginApi kActCreateClientApi = {KcApiLogin, KcApiLogout, KcApiCancel, KcApiAcceptEula,
                                         KcApiSendAuthCode};

// A function-local static, because the parent's frame procedure is a plain function with no
// fixture to store into.
std::vector<uint32_t>& ActCreateAuthNotes() {
    static std::vector<uint32_t> notes;
    return notes;
}
// Notifications from FRAME_NOTIFY_EX upwards are recorded and answered with 0; everything else
// takes the default handling. The message id is tested first, since param is a FrameNotifyMsg only
// for FRAME_MSG_NOTIFY.
int ActCreateAuthParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        ActCreateAuthNotes().push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Compares raw bytes, so the text is found at any offset, odd ones included. A char16_t takes two
// bytes: "secret77" is searched for as 16 bytes. An empty text would match every non-empty
// message.
bool ActCreateAuthContains(const std::vector<uint8_t>& bytes, const std::u16string& text) {
    auto* p = reinterpret_cast<const uint8_t*>(text.data());
    return std::search(bytes.begin(), bytes.end(), p, p + text.size() * 2) != bytes.end();
}

class ActCreateAuthTest : public UiKitTest {
protected:
    void SetUp() override {
        m_auth.Up();
        UiKitTest::SetUp();
        // The wizard's login calls must be installed before Start creates a wizard.
        ActLoginInstallCalls(&kActCreateClientApi);
        ActCreateAuthNotes().clear();
        m_host = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, ActCreateAuthParentProc, nullptr,
                             nullptr);
    }
    void TearDown() override {
        // The wizard goes while the kit and the connection are still up. The id is 0 if Start
        // never ran, and the frame may already be gone when the test ends.
        if (m_wizard && FrameIsValid(m_wizard))
            FrameDestroy(m_wizard);
        UiKitTest::TearDown();
        m_auth.Down();
    }
    void Start(std::vector<MsgPeerStep> peer, const char* stub) {
        m_auth.Start(std::move(peer), stub);
        m_wizard =
            FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, ActCreateFrameProc, nullptr, nullptr);
        // A failed ASSERT leaves only this helper; the calling test continues with its next line.
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_AUTH_OPENED) == 1; }));
        Turn();
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_wizard, code); }
    // Looks two levels down, through the wizard's login panel, where Child looks only one. The
    // tests read an id of 0 as "no such child".
    FrameId Start(int32_t code) const { return At(m_wizard, {ACT_CREATE_CHILD_LOGIN, code}); }
    void Enter(int32_t edit, const char16_t* text) {
        const FrameId field = At(m_wizard, {ACT_CREATE_CHILD_EMAIL, edit});
        // Type names no target, so the focus decides which field receives the text. The change
        // notification is then sent by hand.
        FrameSetKeyFocus(field);
        Type(text);
        Notify(field, CTL_EDIT_NOTIFY_CHANGED);
    }
    // The player chooses "create", fills the form and presses "BtnCreate".
    void Create(const char16_t* address, const char16_t* password) {
        Click(Start(ACT_CREATE_START_CHILD_CREATE));
        Click(Child(ACT_CREATE_CHILD_NEXT));
        Turn();
        Enter(ACT_CR_EMAIL_CHILD_EMAIL, address);
        Enter(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, address);
        Enter(ACT_CR_EMAIL_CHILD_PASSWORD, password);
        Enter(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, password);
        const FrameId button = Child(ACT_CREATE_CHILD_CREATE);
        // The button being enabled shows that the form accepted all four fields.
        ASSERT_TRUE(FrameIsEnabled(button));
        Click(button);
    }
    // A message frame's OK, as the player presses it.
    static void Confirm(FrameId message) { Notify(FrameGetChild(message, 0), DLG_MSG_NOTIFY_BTN5); }
    bool Answered() {
        // The count runs from the start of the test, so this fits the first answer only; a second
        // one has to be awaited with 2.
        return m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_CREATE_ACCOUNT) == 1; });
    }

    CUiKitAuth m_auth;
    FrameId m_host = 0;
    FrameId m_wizard = 0;
};

// The server gets the lowered address and the credential hash, never the password; its
// success shows the created message, whose confirmation closes the wizard and logs out.
TEST_F(ActCreateAuthTest, ANewAccountReachesTheServerAsItsHash) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 7);
    script.push_back(MsgPeerStep::ExpectId(6));
    // The last word is the result: 0 means success here, while the next test sends an error code
    // in the same place.
    script.push_back(MsgPeerStep::Send(kc_auth_test::KcAuthWords({3, UI_KIT_AUTH_LOGIN_TRANS, 0})));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script, "");
    Create(u"New.Player@Mail.com", u"secret77");
    // The wait frame is up straight after the click, before Pump has handled any answer.
    EXPECT_TRUE(Child(ACT_CREATE_CHILD_WAIT));
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_WAIT));
    ASSERT_TRUE(Child(ACT_CREATE_CHILD_DONE));
    ASSERT_EQ(m_auth.Sent(6).size(), 1u);
    uint8_t hash[GM_CREDENTIAL_BYTES];
    GmCredentialHash(u"new.player@mail.com", u"secret77", hash);
    EXPECT_EQ(m_auth.Sent(6)[0], PeerMsg(6)
                                     .U32(UI_KIT_AUTH_LOGIN_TRANS)
                                     .Text(u"new.player@mail.com", 64)
                                     .Bytes(hash, sizeof(hash))
                                     .Data());
    // Searches every message the server received, not only the request, and then the log.
    for (const std::vector<uint8_t>& msg : m_auth.Server().Received())
        EXPECT_FALSE(ActCreateAuthContains(msg, u"secret77"));
    EXPECT_EQ(Logged().find("secret77"), std::string::npos);
    Confirm(Child(ACT_CREATE_CHILD_DONE));
    // Comparing the whole list also proves that no other notification came earlier.
    EXPECT_EQ(ActCreateAuthNotes(), std::vector<uint32_t>({6}));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// A code the client does not know shows a message and leaves the wizard usable once
// confirmed; cancelling the wait of the next try ends request type 0 with event 13.
TEST_F(ActCreateAuthTest, AnUnknownErrorAndACancelledWait) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 7);
    script.push_back(MsgPeerStep::ExpectId(6));
    script.push_back(
        MsgPeerStep::Send(kc_auth_test::KcAuthWords({3, UI_KIT_AUTH_LOGIN_TRANS, 0xBADC0DE})));
    // No Send follows this second request, so it stays unanswered and only the cancel can end it.
    script.push_back(MsgPeerStep::ExpectId(6));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script, "");
    Create(u"me@mail.com", u"secret77");
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(Child(ACT_CREATE_CHILD_ERROR));
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CREATE_CHILD_PREV)));
    Confirm(Child(ACT_CREATE_CHILD_ERROR));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_CREATE_CHILD_PREV)));

    // Only the passwords are entered again; the address fields are not touched after Create.
    Enter(ACT_CR_EMAIL_CHILD_PASSWORD, u"secret77");
    Enter(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"secret77");
    Click(Child(ACT_CREATE_CHILD_CREATE));
    // Waits until the server holds the second request, so that the cancel meets one already sent.
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Sent(6).size() == 2; }));
    Notify(Child(ACT_CREATE_CHILD_WAIT), 7);
    // The count reaches 2 without a reply from the peer: the cancel itself produces the event, and
    // it is not shown as an error.
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_CREATE_ACCOUNT) == 2; }));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_WAIT));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_ERROR));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_CREATE_CHILD_PREV)));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// The wizard's login through the stand-in library: its ask for a secondary code (event
// 205) opens the dialog on the start panel; closing it cancels the login at the library.
TEST_F(ActCreateAuthTest, TheLoginsSecondaryCodeOpensItsDialog) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 7);
    script.push_back(MsgPeerStep::Silence(200));
    Start(script, "on login 1:0:77\n");
    Click(Start(ACT_CREATE_START_CHILD_ADD));
    const FrameId auth = Start(ACT_CREATE_START_CHILD_AUTH);
    // Each focus message picks the field that the following Type fills, first the account and then
    // the password.
    FrameSendMessage(auth, ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT, nullptr, nullptr);
    Type(u"player@example.net");
    FrameSendMessage(auth, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
    Type(u"secret");
    // The data is the number 1 carried in the pointer itself, not an address to read.
    Notify(auth, 6, reinterpret_cast<const void*>(uintptr_t(1)));
    Click(Child(ACT_CREATE_CHILD_BTN_LOGIN));
    EXPECT_TRUE(Start(ACT_CREATE_START_CHILD_WAIT));
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_PORTAL_VALUE) == 1; }));
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_WAIT));
    const FrameId secondary = Start(ACT_CREATE_START_CHILD_SECONDARY);
    ASSERT_TRUE(secondary);
    const std::string calls = m_auth.StubCalls();
    // The library's call log shows the password as asterisks, so only the account name is compared
    // in clear.
    EXPECT_NE(calls.find("PortalLogin player@example.net ****** "), std::string::npos) << calls;
    Notify(secondary, 6);
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_SECONDARY));
    // The log is fetched again because the copy in calls was taken before the cancel.
    EXPECT_NE(m_auth.StubCalls().find("PortalCancelLogin"), std::string::npos);
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

} // namespace
