// The account editor against the real client API: its password-reset request goes through
// KcApiRequestPasswordReset on channel 3 to msgpeer, whose reply comes back as event 18.
#include "Kv/Ui/UiKit/Os/Win32/UiKitAuth.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Base/Services/Url.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActEdit.h"
#include "Kv/Ui/UiError.h"

#include <algorithm>
#include <string>

namespace {

// Runs the account editor's password reset from the typed address to the outcome on screen, with a
// scripted peer as the server. Start fixes the error code the peer will answer with, then opens
// the connection and the editor; RequestReset must follow it, and returns once the reply's event
// was relayed. The tests differ in that code: 0 leads to the success message,
// ACT_EDIT_ERROR_RESET_WEB to a web page and 77777 to the generic error.
constexpr uint32_t kResetMessage = 24;

class ActEditAuthTest : public UiKitTest {
protected:
    void SetUp() override {
        m_auth.Up();
        UiKitTest::SetUp();
        ActEditTestSetApi(nullptr); // the client API's own functions
        // Has to precede the request, so that Heard() holds the page the editor asks to open.
        Listen(UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        // The editor is destroyed before the kit and the connection it works with are taken down.
        if (m_editor && FrameIsValid(m_editor))
            FrameDestroy(m_editor);
        UiKitTest::TearDown();
        m_auth.Down();
    }
    // The connection open, then the reset request answered with the error.
    void Start(uint32_t error) {
        std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 1);
        script.push_back(MsgPeerStep::ExpectId(kResetMessage));
        // The last word carries the error, so Start(0) scripts a success.
        script.push_back(
            MsgPeerStep::Send(kc_auth_test::KcAuthWords({3, UI_KIT_AUTH_LOGIN_TRANS, error})));
        script.push_back(MsgPeerStep::Silence(200));
        m_auth.Start(script, "");
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_AUTH_OPENED) == 1; }));
        m_editor = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT | ACT_EDIT_STYLE_RESET, 2,
                               ActEditFrameProc, nullptr, nullptr);
        Turn();
    }
    void RequestReset(const char16_t* address) {
        const FrameId panel = FrameGetChild(m_editor, ACT_EDIT_CHILD_PASSWORD_RESET);
        // Type goes to the focused field, so the address field needs the focus first.
        FrameSetKeyFocus(At(panel, {ACT_EDIT_WEB_CHILD_FIRST}));
        Type(address);
        const FrameId reset = FrameGetChild(m_editor, ACT_EDIT_CHILD_RESET);
        ASSERT_TRUE(FrameIsEnabled(reset));
        Click(reset);
        // Each transaction type has its own wait child, numbered from ACT_EDIT_CHILD_WAIT plus the
        // type. It is checked before Pump, as the reply takes it away.
        ASSERT_TRUE(
            FrameGetChild(m_editor, ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_PASSWORD_RESET)));
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_PASSWORD_RESET) == 1; }));
        Turn();
    }
    static bool Contains(const std::vector<uint8_t>& bytes, const std::u16string& text) {
        auto* p = reinterpret_cast<const uint8_t*>(text.data());
        return std::search(bytes.begin(), bytes.end(), p, p + text.size() * 2) != bytes.end();
    }

    CUiKitAuth m_auth;
    FrameId m_editor = 0;
};

// The address reaches the server; the success names the address the client API reports.
TEST_F(ActEditAuthTest, APasswordResetReachesTheServerAndItsSuccessIsShown) {
    Start(0);
    RequestReset(u"Who@Mail.COM");
    ASSERT_EQ(m_auth.Sent(kResetMessage).size(), 1u);
    EXPECT_TRUE(Contains(m_auth.Sent(kResetMessage)[0], u"who@mail.com"));
    EXPECT_FALSE(FrameGetChild(m_editor, ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_PASSWORD_RESET)));
    const FrameId success = FrameGetChild(m_editor, ACT_EDIT_CHILD_SUCCESS);
    ASSERT_TRUE(success);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"who@mail.com"),
                                TEXT_PARAM_END};
    // Both sides are coded text, so the id and its parameter are compared, not a translated
    // sentence.
    EXPECT_EQ(MessageCoded(success),
              std::u16string(TextEncodeIdParams(ACT_EDIT_TEXT_SUCCESS_RESET, params)));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// Error 84 sends the player to the account web site; an unknown code shows the generic error.
TEST_F(ActEditAuthTest, TheServersErrorsGoToTheWebSiteOrAreShown) {
    Start(ACT_EDIT_ERROR_RESET_WEB);
    RequestReset(u"who@mail.com");
    char url[512] = {};
    UrlGet(ACT_EDIT_URL_ACCOUNT, sizeof(url), url);
    // Exactly one page is opened, and the editor moves to its next state without an error child.
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].text, url);
    EXPECT_EQ(ActEditTestGetState(nullptr), uint32_t(EDIT_STATE_RESET_NEXT));
    EXPECT_FALSE(FrameGetChild(m_editor, ACT_EDIT_CHILD_ERROR));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

TEST_F(ActEditAuthTest, AnUnknownErrorShowsTheGenericText) {
    Start(77777);
    RequestReset(u"who@mail.com");
    const FrameId error = FrameGetChild(m_editor, ACT_EDIT_CHILD_ERROR);
    ASSERT_TRUE(error);
    // Uses find, not equality, so the message may hold more than the generic text.
    EXPECT_NE(MessageCoded(error).find(TextEncodeId(UI_ERROR_TEXT_UNKNOWN)), std::u16string::npos);
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

} // namespace
