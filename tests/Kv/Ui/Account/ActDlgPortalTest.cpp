// The portal's two dialogs: the game-account list (sorted, one selection, the OK rule,
// the list the library hands out taken with care) and the secondary code.
#include "Kv/Ui/Account/ActStepKit.h"

#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActDlgPortal.h"

namespace {

class ActDlgPortalTest : public ActStepTest {
protected:
    void SetUp() override {
        ActStepTest::SetUp();
        ActStep().textNotify = 6;
    }
    void SetNames(std::vector<const char16_t*> names) {
        ActStep().names = std::move(names);
        ActStep().count = uint32_t(ActStep().names.size());
    }
    FrameId OpenChoose() { return m_dialog = OpenDialog(ActDlgChooseAcctProc, nullptr); }
    FrameId List() const { return FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_LIST); }
    FrameId Ok() const { return FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_OK); }
    // The listed names in list order, and the selected one.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
        while (item) {
            char16_t name[64] = {};
            FrameSendMessage(item, ACT_CHOOSE_ITEM_MSG_GET_NAME,
                             reinterpret_cast<const void*>(uintptr_t(64)), name);
            names.push_back(UiKitNarrow(name));
            CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_RELATION_AFTER, code, &item, &code);
        }
        return names;
    }
    std::string Selected() const {
        int32_t code = 0;
        if (!CtlFrameListGetSelection(List(), &code))
            return "-";
        char16_t name[64] = {};
        FrameSendMessage(CtlFrameListGetItemFrameId(List(), code), ACT_CHOOSE_ITEM_MSG_GET_NAME,
                         reinterpret_cast<const void*>(uintptr_t(64)), name);
        return UiKitNarrow(name);
    }

    FrameId m_dialog = 0;
};

TEST_F(ActDlgPortalTest, TheAccountsAreSortedAndTheFirstIsSelected) {
    SetNames({u"zeta@x", u"Alpha@x", u"mid@x"});
    OpenChoose();
    EXPECT_EQ(Api(), std::vector<std::string>({"accounts"}));
    EXPECT_EQ(Listed(), std::vector<std::string>({"Alpha@x", "mid@x", "zeta@x"}));
    EXPECT_EQ(Selected(), "Alpha@x");
    EXPECT_TRUE(FrameIsEnabled(Ok()));
    // The selected item wears its colour and highlight; the others not.
    const FrameId alpha = CtlFrameListGetItemFrameId(List(), 1);
    const FrameId zeta = CtlFrameListGetItemFrameId(List(), 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(alpha, ACT_CHOOSE_ITEM_CHILD_HIGHLIGHT)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(zeta, ACT_CHOOSE_ITEM_CHILD_HIGHLIGHT)));
    uintptr_t color = 0;
    FrameSendMessage(FrameGetChild(alpha, ACT_CHOOSE_ITEM_CHILD_NAME), CTL_TEXT_MSG_GET_COLOR,
                     nullptr, &color);
    EXPECT_EQ(uint32_t(color), ACT_CHOOSE_ITEM_COLOR_SELECTED);

    // A press selects another; OK sends its name once and stays disabled.
    Notify(zeta, 7);
    EXPECT_EQ(Selected(), "zeta@x");
    Click(Ok());
    ASSERT_EQ(ActStep().heard.size(), 1u);
    EXPECT_EQ(ActStep().heard[0].id, 6u);
    EXPECT_EQ(ActStep().heard[0].text, "zeta@x");
    EXPECT_FALSE(FrameIsEnabled(Ok()));
    Notify(alpha, 7);
    EXPECT_FALSE(FrameIsEnabled(Ok())) << "one selection per dialog";
    Click(Ok());
    EXPECT_EQ(ActStep().heard.size(), 1u);
}

TEST_F(ActDlgPortalTest, ADoubleClickPressesOkAndCancelTellsSeven) {
    SetNames({u"b@x", u"a@x"});
    OpenChoose();
    // The double click's first press selects the item.
    Notify(CtlFrameListGetItemFrameId(List(), 0), 7);
    Notify(CtlFrameListGetItemFrameId(List(), 0), 8);
    ASSERT_EQ(ActStep().heard.size(), 1u);
    EXPECT_EQ(ActStep().heard[0].text, "b@x");
    Click(FrameGetChild(m_dialog, ACT_CHOOSE_CHILD_CANCEL));
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({6, 7}));
}

// OK stays disabled without a name to choose: an empty list, a missing list, or one name
// that is already the character client's account.
TEST_F(ActDlgPortalTest, OkNeedsAnotherAccountToChoose) {
    OpenChoose();
    EXPECT_FALSE(FrameIsEnabled(Ok())) << "no accounts";
    FrameDestroy(m_dialog);
    ActStep().noNames = true;
    ActStep().count = 3;
    OpenChoose();
    EXPECT_FALSE(FrameIsEnabled(Ok())) << "a count without names";
    EXPECT_TRUE(Listed().empty());
    FrameDestroy(m_dialog);
    ActStep().noNames = false;

    const uint32_t values[6] = {};
    CharCliAcctNameCreate(u"same@x", values);
    SetNames({u"same@x"});
    OpenChoose();
    EXPECT_EQ(Selected(), "same@x");
    EXPECT_FALSE(FrameIsEnabled(Ok())) << "the current account";
    FrameDestroy(m_dialog);
    SetNames({u"same@x", u"Same@x", u"other@x"});
    OpenChoose();
    EXPECT_EQ(Selected(), "other@x");
    EXPECT_TRUE(FrameIsEnabled(Ok()));
    Notify(CtlFrameListGetItemFrameId(List(), 0), 7);
    EXPECT_FALSE(FrameIsEnabled(Ok()));
    Notify(CtlFrameListGetItemFrameId(List(), 1), 7);
    EXPECT_TRUE(FrameIsEnabled(Ok())) << "the names compare with case";
}

// The library's names: one of 63 characters is whole, 64 without a terminator are cut
// to 63 (never read further), an empty or missing name is skipped; past 256 names the
// rest is dropped.
TEST_F(ActDlgPortalTest, TheLibrarysListIsReadWithinItsBounds) {
    std::u16string whole(63, u'w');
    std::vector<char16_t> unterminated(64, u'u'); // no terminator at all
    std::u16string cutTo(63, u'u');
    SetNames({whole.c_str(), unterminated.data(), u"", nullptr});
    OpenChoose();
    const std::vector<std::string> listed = Listed();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], UiKitNarrow(cutTo.c_str()));
    EXPECT_EQ(listed[1], UiKitNarrow(whole.c_str()));
    const std::string log = Logged();
    EXPECT_NE(log.find("Error: ActDlgChooseAcct: a game-account name of 64"), std::string::npos);
    EXPECT_NE(log.find("game account 2 has no name"), std::string::npos);
    EXPECT_NE(log.find("game account 3 has no name"), std::string::npos);
    FrameDestroy(m_dialog);

    std::vector<std::u16string> many;
    for (uint32_t i = 0; i < ACT_CHOOSE_ACCOUNTS_MAX + 1; ++i)
        many.push_back(u"n" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'a' + i / 26));
    std::vector<const char16_t*> names;
    for (const std::u16string& name : many)
        names.push_back(name.c_str());
    ActStep().names = names;
    ActStep().count = ACT_CHOOSE_ACCOUNTS_MAX;
    OpenChoose();
    EXPECT_EQ(Listed().size(), ACT_CHOOSE_ACCOUNTS_MAX);
    EXPECT_EQ(Logged().find("game accounts, the first"), std::string::npos) << "256 is allowed";
    FrameDestroy(m_dialog);
    ActStep().count = ACT_CHOOSE_ACCOUNTS_MAX + 1;
    OpenChoose();
    EXPECT_EQ(Listed().size(), ACT_CHOOSE_ACCOUNTS_MAX);
    EXPECT_NE(Logged().find("257 game accounts, the first 256 listed"), std::string::npos);
}

TEST_F(ActDlgPortalTest, TheSecondaryCodeDialogsTextFollowsThePortalsWord) {
    for (uintptr_t word : {3u, 4u, 5u}) {
        SCOPED_TRACE(word);
        const FrameId dialog =
            OpenDialog(ActDlgSecondaryAuthProc, reinterpret_cast<const void*>(word));
        EXPECT_EQ(MarkupCoded(FrameGetChild(dialog, ACT_AUTH2_CHILD_TEXT)),
                  Id(word == 4 ? ACT_AUTH2_TEXT_WORD_4 : ACT_AUTH2_TEXT));
        EXPECT_EQ(CtlGetMsg73(FrameGetChild(dialog, ACT_AUTH2_CHILD_REMEMBER)), 1u)
            << "remembered unless unchecked";
        FrameDestroy(dialog);
    }
}

// Digits only, at most 8; OK sends them with the check box's state and empties the
// edit; any login result closes the dialog, and so does cancel.
TEST_F(ActDlgPortalTest, TheCodeGoesToTheLibraryAndAnyLoginResultCloses) {
    const FrameId dialog = OpenDialog(ActDlgSecondaryAuthProc, reinterpret_cast<const void*>(1));
    const FrameId edit = FrameGetChild(dialog, ACT_AUTH2_CHILD_CODE);
    FrameSetKeyFocus(edit);
    Type(u"12a 3456789");
    EXPECT_EQ(EditText(edit), u"12345678");
    CtlSetMsg72(FrameGetChild(dialog, ACT_AUTH2_CHILD_REMEMBER), 0);
    Click(FrameGetChild(dialog, ACT_AUTH2_CHILD_OK));
    EXPECT_EQ(Api(), std::vector<std::string>({"secondary 12345678 0"}));
    EXPECT_EQ(EditText(edit), u"") << "the code does not stay in the form";
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_AUTH2_CHILD_OK)));
    EXPECT_TRUE(ActStep().heard.empty());
    NetLoginRecord refused = {};
    refused.error = 17;
    Event(NET_EVENT_LOGIN, refused);
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({6}));
    EventBytes(NET_EVENT_LOGIN, &refused, 2);
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({6, 6})) << "whatever the record";
    Click(FrameGetChild(dialog, ACT_AUTH2_CHILD_CANCEL));
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({6, 6, 6}));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, ACT_AUTH2_CHILD_CANCEL)));
}

// On the login screen: the portal's word opens the dialog in its slot; its answer
// cancels the login and brings the login dialog back.
TEST_F(ActDlgPortalTest, TheLoginScreenOpensTheCodeDialogInItsSlot) {
    const FrameId screen =
        FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginFrameProc, nullptr, nullptr);
    const FrameId login = ActFrGetDialog(screen, DLG_LOGIN);
    Notify(login, ACT_DLG_LOGIN_NOTIFY_PORTAL, reinterpret_cast<const void*>(uintptr_t(4)));
    const FrameId dialog = ActFrGetDialog(screen, DLG_SECONDARY_AUTH);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(MarkupCoded(FrameGetChild(dialog, ACT_AUTH2_CHILD_TEXT)), Id(ACT_AUTH2_TEXT_WORD_4));
    Click(FrameGetChild(dialog, ACT_AUTH2_CHILD_CANCEL));
    EXPECT_FALSE(ActFrGetDialog(screen, DLG_SECONDARY_AUTH));
    EXPECT_EQ(Api(), std::vector<std::string>({"cancel 1"}));
    EXPECT_TRUE(FrameIsShown(login));
    FrameDestroy(screen);
}

} // namespace
