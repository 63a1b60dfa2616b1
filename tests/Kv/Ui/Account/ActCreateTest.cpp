// Account creation: the states and their children, the create request with its wait,
// cancel and results, and the login state with the portal's dialogs.
#include "Kv/Ui/Account/ActStepKit.h"

#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActCrEmail.h"
#include "Kv/Ui/Account/ActCreate.h"
#include "Kv/Ui/UiArt.h"
#include "Kv/Ui/UiError.h"

namespace {

class ActCreateTest : public ActStepTest {
protected:
    void SetUp() override {
        ActStepTest::SetUp();
        ActStep().textNotify = 0;
        static const ActCreateApi api = {[](const char16_t* email, const char16_t* password) {
            Api().push_back("create " + UiKitNarrow(email) + " " +
                            std::to_string(std::char_traits<char16_t>::length(password)));
        }};
        ActCreateTestSetApi(&api);
    }
    void TearDown() override {
        ActCreateTestSetApi(nullptr);
        ActStepTest::TearDown();
    }
    void OpenWizard() {
        m_wizard = OpenDialog(ActCreateFrameProc, nullptr, {1024, 768});
        ASSERT_TRUE(m_wizard);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_wizard, code); }
    FrameId Start(int32_t code) const { return At(m_wizard, {ACT_CREATE_CHILD_LOGIN, code}); }
    FrameId Email(int32_t code) const { return At(m_wizard, {ACT_CREATE_CHILD_EMAIL, code}); }
    // The table's children that show, by code.
    std::vector<int32_t> Shown() const {
        std::vector<int32_t> codes;
        for (int32_t code = 0; code < ACT_CREATE_CHILD_ROWS; ++code)
            if (Child(code) && FrameIsVisible(Child(code)))
                codes.push_back(code);
        return codes;
    }
    bool Enabled(int32_t code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    void ToAccountState() {
        Click(Start(ACT_CREATE_START_CHILD_CREATE));
        Click(Child(ACT_CREATE_CHILD_NEXT));
        Turn();
    }
    void Enter(int32_t edit, const char16_t* text) {
        CtlEditSetText(Email(edit), u"");
        FrameSetKeyFocus(Email(edit));
        Type(text);
        Notify(Email(edit), CTL_EDIT_NOTIFY_CHANGED);
    }
    void FillForm(const char16_t* password = u"secret77") {
        Enter(ACT_CR_EMAIL_CHILD_EMAIL, u"New@Mail.com");
        Enter(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"New@Mail.com");
        Enter(ACT_CR_EMAIL_CHILD_PASSWORD, password);
        Enter(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, password);
    }
    void Submit() {
        ToAccountState();
        FillForm();
        ASSERT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
        Click(Child(ACT_CREATE_CHILD_CREATE));
    }
    // Every table child that exists is disabled.
    bool AllDisabled() const {
        for (int32_t code = 0; code < ACT_CREATE_CHILD_ROWS; ++code)
            if (Child(code) && FrameIsEnabled(Child(code)))
                return false;
        return true;
    }
    static void Created(uint32_t error) { Event(NET_EVENT_CREATE_ACCOUNT, error); }
    void ToLoginState() {
        Click(Start(ACT_CREATE_START_CHILD_ADD));
        Notify(Start(ACT_CREATE_START_CHILD_AUTH), 6, reinterpret_cast<const void*>(uintptr_t(1)));
    }
    void LogIn() {
        ToLoginState();
        const FrameId auth = Start(ACT_CREATE_START_CHILD_AUTH);
        if (!m_accountTyped) {
            FrameSendMessage(auth, ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT, nullptr, nullptr);
            Type(u"me@x.com");
            m_accountTyped = true;
        }
        FrameSendMessage(auth, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
        Type(u"pw12345");
        Click(Child(ACT_CREATE_CHILD_BTN_LOGIN));
    }
    static void LoginResult(uint32_t error) {
        NetLoginRecord record = {};
        record.error = error;
        Event(NET_EVENT_LOGIN, record);
    }

    FrameId m_wizard = 0;
    bool m_accountTyped = false;
};

// The table as the screen's rows give it: names, states, layers and flags by code.
TEST_F(ActCreateTest, TheChildTable) {
    const UiChildFrameDef* rows = ActCreateGetChildTable();
    const uint32_t start = 1u << CREATE_STATE_START, account = 1u << CREATE_STATE_ACCOUNT,
                   login = 1u << CREATE_STATE_LOGIN;
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t states;
        int32_t layer;
        uint32_t flags;
    } expected[] = {
        {0, u"BottomBar", UI_CHILD_FRAME_ALL_STATES, -1, 0},
        {4, u"Email", account, 0, UI_CHILD_FRAME_FOCUS | UI_CHILD_FRAME_BORDER},
        {6, u"BtnCancel", start | login, 1, 0},
        {7, u"BtnCreate", account, 1, UI_CHILD_FRAME_IF_NEXT},
        {8, u"Login", start | login, 0, UI_CHILD_FRAME_BORDER},
        {9, u"BtnLogin", login, 1, UI_CHILD_FRAME_IF_NEXT},
        {10, u"BtnNext", start, 1, UI_CHILD_FRAME_IF_NEXT},
        {12, u"BtnPrev", account, 1, 0},
        {13, u"TopBarText", UI_CHILD_FRAME_ALL_STATES, 1, 0},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.code);
        const UiChildFrameDef& def = rows[row.code];
        EXPECT_EQ(std::u16string(def.name), row.name);
        EXPECT_EQ(def.stateMask, row.states);
        EXPECT_EQ(def.layer, row.layer);
        EXPECT_EQ(def.flags, row.flags);
    }
    for (int32_t empty : {1, 2, 3, 5, 11})
        EXPECT_EQ(rows[empty].stateMask, 0u) << empty;
    EXPECT_EQ(ActCreateStateTitle(CREATE_STATE_START), 78u);
    EXPECT_EQ(ActCreateStateTitle(CREATE_STATE_ACCOUNT), 76u);
    EXPECT_EQ(ActCreateStateTitle(CREATE_STATE_LOGIN), 78u);
}

// State 1 shows the start panel with "Next" off until a choice; "create" leads to state 2
// and "Prev" back; "log in" jumps to state 6 and enables the login panel.
TEST_F(ActCreateTest, TheStatesShowTheirChildren) {
    OpenWizard();
    EXPECT_TRUE(FrameGetStyle(m_wizard) & ACT_CREATE_CLASS_STYLE);
    EXPECT_EQ(Shown(), std::vector<int32_t>({0, 6, 8, 10, 13}));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_NEXT));
    EXPECT_EQ(Coded(Child(ACT_CREATE_CHILD_TITLE)), Id(ACT_CREATE_TEXT_TITLE_START));
    EXPECT_FALSE(FrameIsEnabled(Start(ACT_CREATE_START_CHILD_AUTH)));
    EXPECT_TRUE(FrameHasClass(Child(ACT_CREATE_CHILD_LOGIN), UiArtPanelProc));

    Click(Start(ACT_CREATE_START_CHILD_CREATE));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_NEXT));
    Click(Child(ACT_CREATE_CHILD_NEXT));
    EXPECT_EQ(Shown(), std::vector<int32_t>({0, 4, 7, 12, 13}));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE)) << "the form is empty";
    EXPECT_EQ(Coded(Child(ACT_CREATE_CHILD_TITLE)), Id(ACT_CREATE_TEXT_TITLE_ACCOUNT));
    const FrameId focus = FrameGetKeyFocus();
    EXPECT_TRUE(focus == Child(ACT_CREATE_CHILD_EMAIL) ||
                FrameIsAncestorOf(Child(ACT_CREATE_CHILD_EMAIL), focus));

    Click(Child(ACT_CREATE_CHILD_PREV));
    EXPECT_EQ(Shown(), std::vector<int32_t>({0, 6, 8, 10, 13}));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_NEXT)) << "the choice stands";

    Click(Start(ACT_CREATE_START_CHILD_ADD));
    EXPECT_EQ(Shown(), std::vector<int32_t>({0, 6, 8, 9, 13}));
    EXPECT_TRUE(FrameIsEnabled(Start(ACT_CREATE_START_CHILD_AUTH)));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_BTN_LOGIN));
    Notify(Start(ACT_CREATE_START_CHILD_AUTH), 6, reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_LOGIN));
    Notify(Start(ACT_CREATE_START_CHILD_AUTH), 6, nullptr);
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_BTN_LOGIN));

    // "create" from the login state: back to state 1 with state 2 next.
    Click(Start(ACT_CREATE_START_CHILD_CREATE));
    EXPECT_EQ(Shown(), std::vector<int32_t>({0, 6, 8, 10, 13}));
    EXPECT_FALSE(FrameIsEnabled(Start(ACT_CREATE_START_CHILD_AUTH)));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_NEXT));
}

// "BtnCreate" follows the four rules exactly: on when all pass, off when one fails.
TEST_F(ActCreateTest, CreateIsEnabledExactlyWhileTheRulesPass) {
    OpenWizard();
    ToAccountState();
    Enter(ACT_CR_EMAIL_CHILD_EMAIL, u"New@Mail.com");
    Enter(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"New@Mail.com");
    Enter(ACT_CR_EMAIL_CHILD_PASSWORD, u"secret7");
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE));
    Enter(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"secret7");
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
    Enter(ACT_CR_EMAIL_CHILD_PASSWORD, u"secret8");
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE)) << "rule 20 fails at once";
    Enter(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"secret8");
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CREATE));
    Enter(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"new@Mail.com");
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE)) << "case counts";
}

// The request: the form's address and password, the wizard disabled behind the wait
// dialog, the passwords gone from the form; cancelling the wait cancels request type 0 and
// the wizard stays disabled until event 13 says so.
TEST_F(ActCreateTest, CreateSendsTheFormAndWaitsForItsEvent) {
    OpenWizard();
    Submit();
    EXPECT_EQ(Api(), std::vector<std::string>({"create New@Mail.com 8"}));
    EXPECT_TRUE(Child(ACT_CREATE_CHILD_WAIT));
    EXPECT_TRUE(AllDisabled());
    EXPECT_EQ(EditText(Email(ACT_CR_EMAIL_CHILD_PASSWORD)), u"");
    EXPECT_EQ(EditText(Email(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY)), u"");

    Notify(Child(ACT_CREATE_CHILD_WAIT), 7);
    EXPECT_EQ(Api().back(), "cancel 0");
    EXPECT_TRUE(AllDisabled());
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_CREATE_CHILD_WAIT)));

    Created(1);
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_WAIT));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_ERROR));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_PREV));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_CREATE)) << "the passwords must be typed again";
    EXPECT_TRUE(ActStep().heard.empty());
}

// Each result of event 13: success shows text 298 at child 18 and its confirmation closes
// the wizard (notification 6, logout, fade); errors, unknown codes and short data show a
// message at child 17 whose confirmation gives the wizard back.
TEST_F(ActCreateTest, EachCreateResultHasItsAnswer) {
    OpenWizard();
    const struct {
        std::vector<uint8_t> data;
        bool generic;
    } failures[] = {
        {{5, 0, 0, 0}, false},
        {{0x3F, 0x42, 0x0F, 0}, false}, // a code the client does not know
        {{0, 0}, true},                 // too short for the error word
        {{}, true},
    };
    bool first = true;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.data.size());
        if (first)
            Submit();
        else {
            FillForm();
            Click(Child(ACT_CREATE_CHILD_CREATE));
        }
        first = false;
        ASSERT_TRUE(Child(ACT_CREATE_CHILD_WAIT));
        EventBytes(NET_EVENT_CREATE_ACCOUNT, f.data.data(), uint32_t(f.data.size()));
        EXPECT_FALSE(Child(ACT_CREATE_CHILD_WAIT));
        ASSERT_TRUE(Child(ACT_CREATE_CHILD_ERROR));
        if (f.generic) {
            EXPECT_EQ(MessageCoded(Child(ACT_CREATE_CHILD_ERROR)), Id(UI_ERROR_TEXT_UNKNOWN));
        }
        EXPECT_TRUE(AllDisabled());
        Confirm(Child(ACT_CREATE_CHILD_ERROR));
        EXPECT_FALSE(Child(ACT_CREATE_CHILD_ERROR));
        EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_PREV));
    }
    // An event 13 nobody waits for changes nothing.
    Created(0);
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_DONE));

    FillForm();
    Click(Child(ACT_CREATE_CHILD_CREATE));
    Api().clear();
    Created(0);
    ASSERT_TRUE(Child(ACT_CREATE_CHILD_DONE));
    EXPECT_EQ(FrameGetStyle(Child(ACT_CREATE_CHILD_DONE)) & ACT_CREATE_DONE_STYLE,
              ACT_CREATE_DONE_STYLE);
    EXPECT_EQ(MessageCoded(Child(ACT_CREATE_CHILD_DONE)), Id(ACT_CREATE_TEXT_CREATED));
    EXPECT_TRUE(ActStep().heard.empty());
    Confirm(Child(ACT_CREATE_CHILD_DONE));
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({6}));
    EXPECT_EQ(Api(), std::vector<std::string>({"logout"}));
    Turn(1.0f);
    Turn(0.0f);
    EXPECT_FALSE(FrameIsValid(m_wizard)) << "faded out and gone";
}

// "Cancel" closes the wizard as success does.
TEST_F(ActCreateTest, CancelClosesAndLogsOut) {
    OpenWizard();
    Click(Child(ACT_CREATE_CHILD_CANCEL));
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({6}));
    EXPECT_EQ(Api(), std::vector<std::string>({"logout"}));
}

// The login state: the login without a character, its wait dialog on the start panel, and
// each login result.
TEST_F(ActCreateTest, TheLoginStateLogsInAndAnswersEachResult) {
    OpenWizard();
    const struct {
        uint32_t error;
        int32_t message; // the start panel's child, -1: none
    } cases[] = {
        {1, -1},
        {11, ACT_CREATE_START_CHILD_ERROR_11},
        {5, ACT_CREATE_START_CHILD_ERROR},
        {0x7654321, ACT_CREATE_START_CHILD_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Api().clear();
        LogIn();
        EXPECT_EQ(Api(), std::vector<std::string>({"login me@x.com 7 -"}));
        EXPECT_TRUE(Start(ACT_CREATE_START_CHILD_WAIT));
        EXPECT_TRUE(AllDisabled());
        Notify(Start(ACT_CREATE_START_CHILD_WAIT), 7);
        EXPECT_EQ(Api().back(), "cancel 1");
        LoginResult(c.error);
        EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_WAIT));
        for (int32_t code : {ACT_CREATE_START_CHILD_ERROR_11, ACT_CREATE_START_CHILD_ERROR})
            EXPECT_EQ(bool(Start(code)), code == c.message) << code;
        EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CANCEL));
        if (c.message >= 0) {
            Confirm(Start(c.message));
            EXPECT_FALSE(Start(c.message));
        }
    }
    // Success: the chapter masks are computed afresh, the wizard is usable again.
    MissionCliTestSetChapterMasks(0x7FFFFFF0, 0x7FFFFFF0);
    LogIn();
    LoginResult(0);
    EXPECT_NE(MissionCliGetPvpChapterMask(), 0x7FFFFFF0u);
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CANCEL));
    EXPECT_TRUE(ActStep().heard.empty());
    // A login record of another size shows the generic error and never asserts.
    LogIn();
    const uint32_t word = 0;
    Event(NET_EVENT_LOGIN, word);
    ASSERT_TRUE(Start(ACT_CREATE_START_CHILD_ERROR));
    EXPECT_EQ(MessageCoded(Start(ACT_CREATE_START_CHILD_ERROR)), Id(UI_ERROR_TEXT_UNKNOWN));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CANCEL));
}

// The portal during the wizard's login: 205 opens the secondary code, 204 the account
// choice, whose answer continues the login behind a new wait dialog.
TEST_F(ActCreateTest, ThePortalsAsksOpenTheirDialogs) {
    ActStep().names = {u"one@x", u"two@x"};
    ActStep().count = 2;
    OpenWizard();
    LogIn();
    const uint32_t portalWord = 3;
    Event(NET_EVENT_PORTAL_VALUE, portalWord);
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_WAIT));
    const FrameId secondary = Start(ACT_CREATE_START_CHILD_SECONDARY);
    ASSERT_TRUE(secondary);
    EXPECT_EQ(FrameGetStyle(secondary) & ACT_CREATE_SECONDARY_STYLE, ACT_CREATE_SECONDARY_STYLE);
    EXPECT_TRUE(FrameHasClass(secondary, UiCtlDlgProc));

    const uint32_t none = 0;
    Event(ACT_CREATE_EVENT_PORTAL_ACCOUNTS, none);
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_SECONDARY));
    const FrameId choose = Start(ACT_CREATE_START_CHILD_CHOOSE);
    ASSERT_TRUE(choose);
    EXPECT_TRUE(FrameHasClass(choose, UiCtlDlgProc));
    Api().clear();
    Notify(choose, 6, u"two@x");
    EXPECT_EQ(Api(), std::vector<std::string>({"choose two@x"}));
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_CHOOSE));
    EXPECT_TRUE(Start(ACT_CREATE_START_CHILD_WAIT));

    Event(ACT_CREATE_EVENT_PORTAL_ACCOUNTS, none);
    Api().clear();
    Notify(Start(ACT_CREATE_START_CHILD_CHOOSE), 7);
    EXPECT_EQ(Api(), std::vector<std::string>({"cancel 1"}));
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_CHOOSE));
    LoginResult(1);
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_CANCEL));

    // Outside the login state the portal's asks open nothing.
    Click(Start(ACT_CREATE_START_CHILD_CREATE));
    FrameSubscribe(Child(ACT_CREATE_CHILD_LOGIN), FRAME_MSG_APP_EVENT);
    Event(NET_EVENT_PORTAL_VALUE, portalWord);
    Event(ACT_CREATE_EVENT_PORTAL_ACCOUNTS, none);
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_SECONDARY));
    EXPECT_FALSE(Start(ACT_CREATE_START_CHILD_CHOOSE));
}

} // namespace
