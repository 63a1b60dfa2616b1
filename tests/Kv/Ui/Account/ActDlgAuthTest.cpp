// The password confirmation: the fixed account in the login panel, the login it makes,
// and its answers to each login result.
#include "Kv/Ui/Account/ActStepKit.h"

#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Account/ActDlgAuth.h"

namespace {

class ActDlgAuthTest : public ActStepTest {
protected:
    FrameId OpenAuth() { return m_dialog = OpenDialog(ActDlgAuthProc, nullptr, {320, 240}); }
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    FrameId Panel() const { return Child(ACT_DLG_AUTH_CHILD_LOGIN); }
    void TypePassword(const char16_t* password) {
        FrameSendMessage(Panel(), ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
        Type(password);
    }
    static void Result(uint32_t error) {
        NetLoginRecord record = {};
        record.error = error;
        Event(NET_EVENT_LOGIN, record);
    }

    FrameId m_dialog = 0;
};

// The panel's styles and its fixed, disabled account name with the domain suffix.
TEST_F(ActDlgAuthTest, ThePanelShowsTheLoggedInAccount) {
    ActStep().accountName = u"player@example.net";
    OpenAuth();
    EXPECT_TRUE(FrameTestStyles(m_dialog, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP));
    EXPECT_TRUE(FrameHasClass(m_dialog, CtlDefDlgProc));
    EXPECT_EQ(FrameGetStyle(Panel()) & 0x7000u, 0x5000u) << "no character name";
    ActLoginCredentials read = {};
    FrameSendMessage(Panel(), ACT_CTL_LOGIN_MSG_READ, &read, nullptr);
    EXPECT_EQ(std::u16string(read.account), u"player@example.net");
    EXPECT_EQ(Coded(Child(ACT_DLG_AUTH_CHILD_TITLE)), Id(ACT_DLG_AUTH_TEXT_TITLE));
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_OK))) << "no password yet";
    FrameDestroy(m_dialog);

    PrefSetString(2, u"Hero Name");
    OpenAuth();
    EXPECT_EQ(FrameGetStyle(Panel()) & 0x7000u, 0x7000u) << "with the preference's character";
    Click(Child(ACT_DLG_AUTH_CHILD_CANCEL));
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({ACT_DLG_AUTH_NOTIFY_CANCELLED}));
}

// Login sends the fixed account and the typed password without a character; the panel
// forgets the password; the dialog waits disabled, and the wait dialog cancels.
TEST_F(ActDlgAuthTest, LoginUsesTheFixedAccountAndForgetsThePassword) {
    OpenAuth();
    Notify(Panel(), 6, reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_OK)));
    TypePassword(u"hunter22");
    Click(Child(ACT_DLG_AUTH_CHILD_OK));
    EXPECT_EQ(Api(), std::vector<std::string>({"login player@example.net 8 -"}));
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    ASSERT_TRUE(Child(ACT_DLG_AUTH_CHILD_WAIT));
    ActLoginCredentials read = {};
    FrameSendMessage(Panel(), ACT_CTL_LOGIN_MSG_READ, &read, nullptr);
    EXPECT_EQ(read.password[0], 0) << "the form keeps no password";
    Notify(Child(ACT_DLG_AUTH_CHILD_WAIT), 7);
    EXPECT_EQ(Api().back(), "cancel 1");
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_WAIT)));
}

// Each result: 0 confirms, 1 re-enables at once, the others show a message at their
// child and keep the dialog disabled until it is confirmed; 8 logs out first.
TEST_F(ActDlgAuthTest, EachLoginResultHasItsAnswer) {
    const struct {
        uint32_t error;
        int32_t message; // -1: none
        bool logout;
    } cases[] = {
        {1, -1, false},
        {11, ACT_DLG_AUTH_CHILD_MESSAGE_11, false},
        {3039, ACT_DLG_AUTH_CHILD_MESSAGE_RETRY, false},
        {8, ACT_DLG_AUTH_CHILD_MESSAGE, true},
        {5, ACT_DLG_AUTH_CHILD_MESSAGE, false},
        {247, ACT_DLG_AUTH_CHILD_MESSAGE, false},
    };
    OpenAuth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Api().clear();
        TypePassword(u"pw12345");
        Click(Child(ACT_DLG_AUTH_CHILD_OK));
        Result(c.error);
        EXPECT_FALSE(Child(ACT_DLG_AUTH_CHILD_WAIT));
        EXPECT_EQ(Api().back(), c.logout ? "logout" : "login player@example.net 7 -");
        for (int32_t code : {ACT_DLG_AUTH_CHILD_MESSAGE_11, ACT_DLG_AUTH_CHILD_MESSAGE_RETRY,
                             ACT_DLG_AUTH_CHILD_MESSAGE})
            EXPECT_EQ(bool(Child(code)), code == c.message) << code;
        if (c.message < 0) {
            EXPECT_TRUE(FrameIsEnabled(m_dialog));
            continue;
        }
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        Confirm(Child(c.message));
        EXPECT_FALSE(Child(c.message));
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
    }
    EXPECT_TRUE(ActStep().heard.empty());
    // A record of another size is dropped; success confirms.
    TypePassword(u"pw12345");
    Click(Child(ACT_DLG_AUTH_CHILD_OK));
    const uint32_t word = 0;
    Event(NET_EVENT_LOGIN, word);
    EXPECT_TRUE(Child(ACT_DLG_AUTH_CHILD_WAIT));
    EXPECT_NE(Logged().find("Error: ActDlgAuthProc(event 14): 4 bytes"), std::string::npos);
    Result(0);
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({ACT_DLG_AUTH_NOTIFY_CONFIRMED}));
}

} // namespace
