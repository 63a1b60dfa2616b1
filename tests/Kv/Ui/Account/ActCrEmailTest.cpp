// The e-mail and password panel: the four rules on their own, and the panel that checks
// them on every change, marks them and tells the wizard.
#include "Kv/Ui/Account/ActStepKit.h"

#include "Kv/Ui/Account/ActCrEmail.h"

namespace {

// Rule bits by case, worked from the rules: "*@*.*" for the address, 7 characters or more
// for the password, each second copy exactly the first.
TEST(ActCrEmailRulesTest, EachRuleByCase) {
    constexpr uint32_t A = ACT_CR_EMAIL_RULE_ADDRESS, AV = ACT_CR_EMAIL_RULE_ADDRESS_VERIFY,
                       P = ACT_CR_EMAIL_RULE_PASSWORD, PV = ACT_CR_EMAIL_RULE_PASSWORD_VERIFY;
    const std::u16string long63 = u"a@" + std::u16string(57, u'b') + u".com";
    const std::u16string long64 = u"a@" + std::u16string(58, u'b') + u".com";
    const std::u16string pw100(100, u'p'), pw101(101, u'p');
    const struct {
        const char16_t *address, *addressVerify, *password, *passwordVerify;
        uint32_t passed;
    } cases[] = {
        {u"me@mail.com", u"me@mail.com", u"secret7", u"secret7", A | AV | P | PV},
        // No dot after the '@': 17 fails, and 18 with it though both copies agree.
        {u"me@mailcom", u"me@mailcom", u"secret7", u"secret7", P | PV},
        {u"me.x@mailcom", u"me.x@mailcom", u"secret7", u"secret7", P | PV},
        {u"mail.com", u"mail.com", u"secret7", u"secret7", P | PV},
        {u"", u"", u"", u"", 0},
        // The second copy is compared exactly: case counts.
        {u"Me@mail.com", u"me@mail.com", u"secret7", u"secret7", A | P | PV},
        {u"me@mail.com", u"me@mail.co", u"secret7", u"secret7", A | P | PV},
        // Seven characters pass 19; six fail 19 and 20 with it.
        {u"me@mail.com", u"me@mail.com", u"secret", u"secret", A | AV},
        {u"me@mail.com", u"me@mail.com", u"secret7", u"Secret7", A | AV | P},
        {u"me@mail.com", u"me@mail.com", u"secret7", u"secret78", A | AV | P},
        // What the fields hold, at the limit and one past it.
        {long63.c_str(), long63.c_str(), u"secret7", u"secret7", A | AV | P | PV},
        {long64.c_str(), long64.c_str(), u"secret7", u"secret7", P | PV},
        {u"me@mail.com", u"me@mail.com", pw100.c_str(), pw100.c_str(), A | AV | P | PV},
        {u"me@mail.com", u"me@mail.com", pw101.c_str(), pw101.c_str(), A | AV},
        {nullptr, nullptr, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(UiKitNarrow(c.address) + " / " + UiKitNarrow(c.password));
        EXPECT_EQ(ActCrEmailCheckRules(c.address, c.addressVerify, c.password, c.passwordVerify),
                  c.passed);
    }
}

class ActCrEmailTest : public ActStepTest {
protected:
    void OpenPanel() {
        m_panel = OpenDialog(ActCrEmailFrameProc, nullptr, {600, 560});
        ASSERT_TRUE(m_panel);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_panel, code); }
    void Enter(int32_t edit, const char16_t* text) {
        CtlEditSetText(Child(edit), u"");
        FrameSetKeyFocus(Child(edit));
        Type(text);
        Notify(Child(edit), CTL_EDIT_NOTIFY_CHANGED);
    }
    void Fill(const char16_t* address, const char16_t* verify, const char16_t* password,
              const char16_t* passwordVerify) {
        Enter(ACT_CR_EMAIL_CHILD_EMAIL, address);
        Enter(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, verify);
        Enter(ACT_CR_EMAIL_CHILD_PASSWORD, password);
        Enter(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, passwordVerify);
    }
    // The icons as 1 (valid) or 3 (invalid), rule 17 first.
    std::vector<uint32_t> Icons() const {
        std::vector<uint32_t> icons;
        for (int32_t i = 0; i < int32_t(ACT_CR_EMAIL_RULES); ++i) {
            HandleRec* list = nullptr;
            uint32_t index = 0;
            CtlImageListGetImageList(Child(ACT_CR_EMAIL_CHILD_ICON + i), &list, &index);
            EXPECT_TRUE(list);
            HandleCloseIfValid(list);
            icons.push_back(index);
        }
        return icons;
    }
    uint32_t LastHeard() const { return ActStep().heard.empty() ? 0 : ActStep().heard.back().id; }

    FrameId m_panel = 0;
};

// The children, the form's places and the icons' list that lives while the class does.
TEST_F(ActCrEmailTest, ThePanelBuildsItsChildrenWithEveryRuleInvalid) {
    OpenPanel();
    const struct {
        int32_t code;
        const char16_t* name;
    } named[] = {
        {0, u"EmailExplain"},        {1, u"EmailPolicyText"},
        {2, u"EmailAgeText"},        {3, u"EmailText"},
        {4, u"EmailEdit"},           {5, u"EmailVerifyText"},
        {6, u"EmailVerifyEdit"},     {7, u"PasswordText"},
        {8, u"PasswordEdit"},        {9, u"PasswordVerifyText"},
        {10, u"PasswordVerifyEdit"}, {11, u"Border"},
        {12, u"ErrorEmailImg"},      {13, u"ErrorEmailVerifyImg"},
        {14, u"ErrorPasswordImg"},   {15, u"ErrorPasswordVerifyImg"},
        {17, u"ErrorEmail"},         {18, u"ErrorEmailVerify"},
        {19, u"ErrorPassword"},      {20, u"ErrorPasswordVerify"},
    };
    for (const auto& row : named) {
        SCOPED_TRACE(row.code);
        ASSERT_TRUE(Child(row.code));
        EXPECT_EQ(FrameFindChildByName(F(m_panel), row.name), F(Child(row.code)));
    }
    EXPECT_TRUE(FrameGetStyle(Child(ACT_CR_EMAIL_CHILD_PASSWORD)) & CTL_EDIT_STYLE_PASSWORD);
    EXPECT_FALSE(FrameGetStyle(Child(ACT_CR_EMAIL_CHILD_EMAIL)) & CTL_EDIT_STYLE_PASSWORD);
    EXPECT_TRUE(FrameHasClass(m_panel, CtlDefDlgProc));
    EXPECT_TRUE(FrameHasClass(m_panel, ActFrBorderProc));
    EXPECT_TRUE(ActCrEmailTestGetImageList());
    EXPECT_EQ(Icons(), std::vector<uint32_t>(4, ACT_CR_EMAIL_ICON_INVALID));
    EXPECT_EQ(Coded(Child(ACT_CR_EMAIL_CHILD_RULE)), Id(ACT_CR_EMAIL_TEXT_RULE_ADDRESS));
}

// Every change checks all four rules, sets their icons and tells the wizard; changing the
// first password turns rule 20 invalid at once.
TEST_F(ActCrEmailTest, EveryChangeChecksTheRulesAndTellsTheWizard) {
    OpenPanel();
    Fill(u"me@mail.com", u"me@mail.com", u"secret7", u"secret7");
    EXPECT_EQ(Icons(), std::vector<uint32_t>(4, ACT_CR_EMAIL_ICON_VALID));
    EXPECT_EQ(LastHeard(), ACT_CR_EMAIL_NOTIFY_VALID);

    Enter(ACT_CR_EMAIL_CHILD_PASSWORD, u"secret78");
    EXPECT_EQ(Icons(), std::vector<uint32_t>({1, 1, 1, 3}));
    EXPECT_EQ(LastHeard(), ACT_CR_EMAIL_NOTIFY_INVALID);

    Enter(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"secret78");
    EXPECT_EQ(LastHeard(), ACT_CR_EMAIL_NOTIFY_VALID);
    Enter(ACT_CR_EMAIL_CHILD_EMAIL, u"me@mailcom");
    EXPECT_EQ(Icons(), std::vector<uint32_t>({3, 3, 1, 1}));
    EXPECT_EQ(LastHeard(), ACT_CR_EMAIL_NOTIFY_INVALID);

    // A notification of a child that is no edit checks nothing.
    const size_t heard = ActStep().heard.size();
    Notify(Child(ACT_CR_EMAIL_CHILD_EXPLAIN), CTL_EDIT_NOTIFY_CHANGED);
    EXPECT_EQ(ActStep().heard.size(), heard);
}

// Message 71 hands the address and the password over; message 72 empties both passwords
// and the rules follow. A rule text's click focuses its edit.
TEST_F(ActCrEmailTest, TheRecordAndTheRuleLinks) {
    OpenPanel();
    Fill(u"me@mail.com", u"me@mail.com", u"secret7", u"secret7");
    ActCrEmailRecord record;
    std::memset(&record, 0x55, sizeof(record));
    FrameSendMessage(m_panel, ACT_CR_EMAIL_MSG_READ, &record, nullptr);
    EXPECT_EQ(std::u16string(record.address), u"me@mail.com");
    EXPECT_EQ(std::u16string(record.password), u"secret7");
    EXPECT_EQ(record.password[ACT_CR_EMAIL_PASSWORD_CHARS - 1], 0) << "zero-filled";

    FrameSendMessage(m_panel, ACT_CR_EMAIL_MSG_CLEAR_PASSWORDS, nullptr, nullptr);
    EXPECT_EQ(EditText(Child(ACT_CR_EMAIL_CHILD_PASSWORD)), u"");
    EXPECT_EQ(EditText(Child(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY)), u"");
    EXPECT_EQ(EditText(Child(ACT_CR_EMAIL_CHILD_EMAIL)), u"me@mail.com");
    EXPECT_EQ(Icons(), std::vector<uint32_t>({1, 1, 3, 3}));
    EXPECT_EQ(LastHeard(), ACT_CR_EMAIL_NOTIFY_INVALID);

    const int32_t edits[] = {ACT_CR_EMAIL_CHILD_EMAIL, ACT_CR_EMAIL_CHILD_EMAIL_VERIFY,
                             ACT_CR_EMAIL_CHILD_PASSWORD, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY};
    for (int32_t i = 3; i >= 0; --i) {
        MouseClick(Child(ACT_CR_EMAIL_CHILD_RULE + i));
        EXPECT_EQ(FrameGetKeyFocus(), Child(edits[i])) << i;
    }
}

} // namespace
