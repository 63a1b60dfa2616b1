// The login dialog, the account login panel and control on the UI test kit: the
// credentials and their limits, the account domain suffix, validity, the login request
// and its answers, the territory list and the links.
#include "Kv/Ui/UiArt.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiError.h"

#include <cstring>

namespace {

struct ActDlgHeard {
    uint32_t id;
    std::string account;
    uint32_t emailStatus;
    uintptr_t word;
};
// A plain function cannot reach the fixture, so the frame procedure and the tests meet in this
// static list. It is built on first use and lives until the program ends, which is why old entries
// have to be cleared.
std::vector<ActDlgHeard>& ActDlgNotes() {
    static std::vector<ActDlgHeard> notes;
    return notes;
}
// The login screen's stand-in: hears the dialog.
int ActDlgParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Ids below FRAME_NOTIFY_EX, and messages that are no notification, go on to the default
    // procedure; the rest are recorded and end here.
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // The data is kept as a bare number. For the portal notification that number is the value
        // itself; for ACT_DLG_LOGIN_NOTIFY_DONE it is an address, which is not to be followed
        // later.
        ActDlgHeard heard = {note->notifyId, {}, 0, reinterpret_cast<uintptr_t>(note->data)};
        if (note->notifyId == ACT_DLG_LOGIN_NOTIFY_DONE) {
            // Read while the notification is being handled: the list keeps copies of the name and
            // the status, so the tests do not depend on how long the sender's record lives.
            auto done = static_cast<const ActDlgLoginDone*>(note->data);
            heard.account = UiKitNarrow(done->login->accountName);
            heard.emailStatus = done->emailStatus;
        }
        ActDlgNotes().push_back(heard);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

class ActDlgLoginTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        ActDlgNotes().clear();
        // The host is the dialog's parent, so the dialog's notifications arrive at
        // ActDlgParentProc.
        m_host =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, ActDlgParentProc, nullptr, nullptr);
    }
    // A null account leaves the starting name to the remembered preference; a given one takes its
    // place, as TheStartingAccountName shows.
    FrameId OpenDialog(const char16_t* account = nullptr) {
        m_dialog = FrameCreate(m_host, 0, 11, ActDlgLoginProc, account, u"Login");
        FrameSetRect(m_dialog, {100, 100}, {500, 400});
        Turn();
        return m_dialog;
    }
    FrameId Panel() const { return FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_PANEL); }
    // The control on the panel's page.
    FrameId Control() const { return At(Panel(), {0, 0}); }
    FrameId AccountEdit() const { return FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_ACCOUNT); }
    FrameId PasswordEdit() const { return FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_PASSWORD); }
    // The suffix is a child frame of the account edit that exists just while there is a suffix to
    // show, so a zero frame id means there is none.
    FrameId Suffix() const { return FrameGetChild(AccountEdit(), 0); }
    void Fill(const char16_t* account, const char16_t* password) {
        CtlEditSetText(AccountEdit(), account);
        CtlEditSetText(PasswordEdit(), password);
    }
    ActLoginCredentials Read() {
        ActLoginCredentials credentials;
        // The record is filled with 0x55 first, so a zero found in it afterwards was written by
        // the dialog and was not there by chance.
        std::memset(&credentials, 0x55, sizeof(credentials));
        FrameSendMessage(m_dialog, ACT_DLG_LOGIN_MSG_READ, &credentials, nullptr);
        return credentials;
    }
    uint32_t Valid() {
        // 7 is neither of the two answers, so a message nobody handles fails the comparison
        // instead of passing as 0.
        uint32_t valid = 7;
        FrameSendMessage(Panel(), ACT_CTL_LOGIN_MSG_IS_VALID, nullptr, &valid);
        return valid;
    }
    static std::u16string Text(FrameId edit) {
        // 256 is well above the limits of the two edits, 63 and 100, so a shortened text was cut
        // by the edit and not by this buffer.
        char16_t text[256] = {};
        CtlEditGetText(edit, 256, text);
        return text;
    }
    static NetLoginRecord Record(uint32_t error) {
        NetLoginRecord record = {};
        record.error = error;
        // 18 characters and the terminator at two bytes apiece are 38; the rest of the record
        // stays zero.
        std::memcpy(record.accountName, u"player@example.net", 38);
        return record;
    }

    FrameId m_host = 0;
    FrameId m_dialog = 0;
};

TEST_F(ActDlgLoginTest, TheDialogsChildrenAndThePanelsControl) {
    OpenDialog();
    for (int32_t code : {1, 2, 3, 4, 5, 6, 8, 9})
        EXPECT_TRUE(FrameGetChild(m_dialog, code)) << code;
    // The three text buttons and the support link carry the bullet, the login button not.
    for (int32_t code : {3, 6, 8, 9})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(m_dialog, code), UiArtBulletProc)) << code;
    EXPECT_FALSE(FrameHasClass(FrameGetChild(m_dialog, 2), UiArtBulletProc));
    EXPECT_EQ(FrameGetLayer(Panel()), -1);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN)))
        << "nothing to log in with yet";
    EXPECT_TRUE(FrameHasClass(Control(), ActCtlLoginLegacyProc));
    EXPECT_EQ(Coded(FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT)), Id(171));
    EXPECT_EQ(Coded(FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_TXT_PASSWORD)), Id(172));
    // The encoded text is compared in every build; the decoded form is checked where the kit is
    // able to decode.
    if (UI_KIT_DECODES) {
        EXPECT_EQ(Decoded(Coded(FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT))),
                  u"#171()");
    }
    EXPECT_TRUE(FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_REMEMBER));
    EXPECT_TRUE(FrameTestStyles(PasswordEdit(), CTL_EDIT_STYLE_PASSWORD));
    EXPECT_TRUE(FrameTestStyles(AccountEdit(), CTL_EDIT_STYLE_NO_WHITESPACE));
    EXPECT_EQ(FrameGetKeyFocus(), AccountEdit()) << "no account name given";
}

// The starting account name: remembered (flag 45), then the pregame's, then `email`.
TEST_F(ActDlgLoginTest, TheStartingAccountName) {
    PrefSetString(ACT_DLG_LOGIN_PREF_ACCOUNT, u"kept@example.net");
    // The name is stored already, so an empty edit shows that the flag decides and not the
    // presence of a name.
    PrefSetFlag(ACT_DLG_LOGIN_PREF_REMEMBER, 0);
    OpenDialog();
    EXPECT_EQ(Text(AccountEdit()), u"") << "not remembered without flag 45";
    FrameDestroy(m_dialog);
    PrefSetFlag(ACT_DLG_LOGIN_PREF_REMEMBER, 1);
    OpenDialog();
    EXPECT_EQ(Text(AccountEdit()), u"kept@example.net");
    // With a name in place the focus starts on the password, the next thing to type.
    EXPECT_EQ(FrameGetKeyFocus(), PasswordEdit());
    EXPECT_EQ(CtlGetMsg73(FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_REMEMBER)), 1u);
    FrameDestroy(m_dialog);
    // The flag and the stored name are still set from the step before, so this shows that the name
    // given at creation wins over the remembered one.
    OpenDialog(u"given@example.net");
    EXPECT_EQ(Text(AccountEdit()), u"given@example.net");
}

// The record: account name with its suffix in 64 characters, the password in 101 (the
// terminators included); the rest zero.
TEST_F(ActDlgLoginTest, TheCredentialsRecordAndItsLimits) {
    OpenDialog();
    // 100 characters and a terminator fill the 101 exactly; the second string is one character too
    // long.
    const std::u16string at100(100, u'p'), at101(101, u'q');
    Fill(u"a@b.c", at100.c_str());
    ActLoginCredentials read = Read();
    EXPECT_EQ(std::u16string(read.account), u"a@b.c");
    EXPECT_EQ(std::u16string(read.password), at100);
    // Starts at the terminator's place and runs to the end of the area: an unwritten element would
    // still hold the filler from Read.
    for (uint32_t i = 100; i < ACT_LOGIN_PASSWORD_AREA; ++i)
        ASSERT_EQ(read.password[i], 0) << i;
    for (uint32_t i = 5; i < ACT_LOGIN_ACCOUNT_CHARS; ++i)
        ASSERT_EQ(read.account[i], 0) << i;
    Fill(u"a@b.c", at101.c_str());
    EXPECT_EQ(Text(PasswordEdit()).size(), 100u) << "the edit takes 100";
    read = Read();
    EXPECT_EQ(std::u16string(read.password).size(), 100u) << "the edit holds 100";
    // The account edit takes 63 characters; a suffix is cut at the record's end.
    const std::u16string name63(63, u'n'), name64(64, u'n');
    CtlEditSetText(AccountEdit(), name64.c_str());
    EXPECT_EQ(Text(AccountEdit()), name63);
    // The territory number is passed as the parameter itself. Territory 1 brings "@ruzad-oz", 9
    // characters, and 63 for the name already fill the 64 places together with the terminator, so
    // none of it fits.
    FrameSendMessage(Panel(), ACT_CTL_LOGIN_MSG_SET_TERRITORY, reinterpret_cast<const void*>(1),
                     nullptr);
    read = Read();
    EXPECT_EQ(std::u16string(read.account), name63) << "no room for the suffix";
    CtlEditSetText(AccountEdit(), u"name");
    read = Read();
    // With a short name the same suffix is added in full: 4 and 9 characters, far below the limit.
    EXPECT_EQ(std::u16string(read.account), u"name@ruzad-oz");
}

// The suffix by territory and text language; '@' in the text removes it.
TEST_F(ActDlgLoginTest, TheAccountDomainSuffix) {
    // With -1 no territory is sent and the language alone decides. A chosen territory goes before
    // it: language 1 gives "@tarnwick" by itself but "@doriz-ara" with territory 2. Language 0 has
    // no suffix until a territory brings one, and territory 0 brings none.
    const struct {
        uint32_t language;
        int territory; // -1: none chosen
        const char16_t* suffix;
    } cases[] = {
        {0, -1, nullptr},       {1, -1, u"@tarnwick"}, {6, -1, u"@tarntaiwan"},
        {8, -1, u"@tarnjapan"}, {7, -1, u"@ruzad-oz"}, {1, 2, u"@doriz-ara"},
        {0, 1, u"@ruzad-oz"},   {0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << "/" << c.territory);
        TextSetLanguage(Language(c.language));
        OpenDialog();
        if (c.territory >= 0)
            FrameSendMessage(Panel(), ACT_CTL_LOGIN_MSG_SET_TERRITORY,
                             reinterpret_cast<const void*>(uintptr_t(c.territory)), nullptr);
        CtlEditSetText(AccountEdit(), u"name");
        const ActLoginCredentials read = Read();
        EXPECT_EQ(std::u16string(read.account),
                  std::u16string(u"name") + (c.suffix ? c.suffix : u""));
        EXPECT_EQ(bool(Suffix()), c.suffix != nullptr);
        if (c.suffix) {
            // The suffix is drawn through text 8 with the literal as its parameter. The temporary
            // vector lives to the end of the full expression, so its data is still valid during
            // the call.
            EXPECT_EQ(
                Coded(Suffix()),
                TextEncodeIdParams(
                    8,
                    std::vector<TextParam>({TextParamText(7, c.suffix), TEXT_PARAM_END}).data()));
            if (UI_KIT_DECODES && c.language == LANGUAGE_ENGLISH) {
                EXPECT_EQ(Decoded(Coded(Suffix())), c.suffix) << "text 8 shows its literal";
            }
            // A name with its own '@' is already a full address, so the suffix frame goes away;
            // the next change shows that it is made anew.
            CtlEditSetText(AccountEdit(), u"name@home");
            EXPECT_FALSE(Suffix());
            CtlEditSetText(AccountEdit(), u"name");
            EXPECT_TRUE(Suffix()) << "back without the '@'";
        }
        FrameDestroy(m_dialog);
    }
}

// Complete: an account name, and a password or a backslash in the name.
TEST_F(ActDlgLoginTest, ValidityAndTheLoginButton) {
    OpenDialog();
    const FrameId button = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN);
    // The last row has no password and is still complete, because of the backslash in its name.
    // The rows before it show that neither field is enough alone otherwise.
    const struct {
        const char16_t* account;
        const char16_t* password;
        uint32_t valid;
    } cases[] = {
        {u"", u"", 0}, {u"a", u"", 0}, {u"", u"x", 0}, {u"a", u"x", 1}, {u"a\\b", u"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(UiKitNarrow(c.account));
        // The same dialog serves all rows, so the previous texts are removed first. The texts are
        // then typed, as a user would, and go to whichever edit has the focus.
        FrameSetKeyFocus(AccountEdit());
        CtlEditSetText(AccountEdit(), u"");
        CtlEditSetText(PasswordEdit(), u"");
        Type(c.account);
        FrameSetKeyFocus(PasswordEdit());
        Type(c.password);
        EXPECT_EQ(Valid(), c.valid);
        EXPECT_EQ(FrameIsEnabled(button), bool(c.valid)) << "the button follows every change";
    }
}

// Characters outside the set are marked for the edit, never refused.
TEST_F(ActDlgLoginTest, TypedCharactersOutsideTheSetAreKept) {
    OpenDialog();
    FrameSetKeyFocus(AccountEdit());
    // Twelve characters are typed and eleven stay: the '!' is kept although it is outside the set,
    // and the blank is gone.
    Type(u"Ab+-._;\\@9 !");
    EXPECT_EQ(Text(AccountEdit()), u"Ab+-._;\\@9!") << "only the blank is refused, by the style";
}

// An account name that is no address never reaches the client API; text 1276 shows the
// cleaned address and the dialog stays disabled until it is confirmed.
TEST_F(ActDlgLoginTest, ABadAddressIsShownAndNotSent) {
    OpenDialog();
    Fill(u"no!address", u"secret");
    Click(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN));
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
    EXPECT_TRUE(Api().empty());
    const FrameId message = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_ERROR);
    ASSERT_TRUE(message);
    if (UI_KIT_DECODES) {
        // The '!' of "no!address" appears as '#' in the message.
        EXPECT_EQ(Decoded(MessageCoded(message)), u"#1276(no#address)") << "the cleaned address";
    }
    // The message leaves the dialog disabled, so nothing can be sent again until notification 6
    // confirms it; dialog and panel then come back together.
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    EXPECT_EQ(Text(PasswordEdit()), u"") << "the password goes on failure too";
    Notify(message, 6);
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    EXPECT_TRUE(FrameIsEnabled(Panel()));
}

// The request: the friend list reset, the wait dialog, the account name (a backslash
// read as '@'), and no copy of the password left in the form.
TEST_F(ActDlgLoginTest, TheLoginRequest) {
    // Starts from reset parameters, so settings of an earlier test do not reach the request.
    ParamReset();
    OpenDialog();
    Fill(u"Player@Example.net", u"secret");
    // Notification 6 is sent as if from the button, without going through a mouse click.
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
    // The recorded line holds the name with its capitals untouched, the password's length, 6 for
    // "secret", and the character name, with a dash when there is none.
    EXPECT_EQ(Api(), std::vector<std::string>({"login Player@Example.net 6 -"}));
    EXPECT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT));
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    EXPECT_EQ(Text(PasswordEdit()), u"");
    // The wait dialog's cancel cancels the login request; the dialog waits for the event.
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT), 7);
    EXPECT_EQ(Api().back(), "cancel 1");
    // Cancel disables the wait dialog but leaves it open, so it cannot be pressed twice; the event
    // with error 1 then closes it and enables the form.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT)));
    Event(NET_EVENT_LOGIN, Record(1));
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    EXPECT_FALSE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT));

    Api().clear();
    Fill(u"user\\realm", u"");
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
    // The backslash arrives at the client API as it was typed, and the empty password is recorded
    // as length 0.
    EXPECT_EQ(Api(), std::vector<std::string>({"login user\\realm 0 -"}));
    // Message 71: the panel's account name with the given password and character.
    Event(NET_EVENT_LOGIN, Record(1));
    Api().clear();
    CtlEditSetText(AccountEdit(), u"a@b.c");
    const ActDlgLoginSubmit submit = {nullptr, u"pw", u"Hero"};
    FrameSendMessage(m_dialog, ACT_DLG_LOGIN_MSG_SUBMIT, &submit, nullptr);
    EXPECT_EQ(Api(), std::vector<std::string>({"login a@b.c 2 Hero"}));
}

// Before start-up installs the client API a login goes nowhere, and says so.
TEST_F(ActDlgLoginTest, WithoutAnInstalledClientApiTheRequestIsDroppedWithALogLine) {
    // A null set of calls means that none is installed; the request then ends in the log line
    // checked below.
    ActLoginInstallCalls(nullptr);
    OpenDialog();
    Fill(u"player@example.net", u"secret");
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
    EXPECT_TRUE(Api().empty());
    EXPECT_NE(Logged().find("Error: ActLoginGetApi(login): no client API installed"),
              std::string::npos);
    EXPECT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT)) << "it waits as for any login";
}

// The answer by error code; a record of the wrong size is dropped with a log line.
TEST_F(ActDlgLoginTest, TheLoginAnswers) {
    // Error 0 tells the host and leaves the dialog disabled, as the screen goes on from there. 1
    // enables it again in silence. 8 shows its error and logs out as well. 3039 has a child code
    // of its own and does not block the dialog, while the other errors keep it disabled behind
    // their message. 0xFFFFFFFF makes sure that an extreme code is treated like an ordinary error.
    const struct {
        uint32_t error;
        bool done;
        bool logout;
        int32_t message; // child code of the message shown, -1 none
        bool enabled;
    } cases[] = {
        {0, true, false, -1, false},
        {1, false, false, -1, true},
        {8, false, true, ACT_DLG_LOGIN_CHILD_ERROR, false},
        {3039, false, false, ACT_DLG_LOGIN_CHILD_MESSAGE, true},
        {58, false, false, ACT_DLG_LOGIN_CHILD_ERROR, false},
        {0xFFFFFFFF, false, false, ACT_DLG_LOGIN_CHILD_ERROR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ActDlgNotes().clear();
        Api().clear();
        OpenDialog();
        Fill(u"player@example.net", u"secret");
        Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
        // The status comes in an event of its own before the login's answer, so the dialog has to
        // hold on to it until it tells the host; the 3 is found again in emailStatus.
        const uint32_t status = 3;
        Event(NET_EVENT_LOGIN_STATUS, status);
        NetLoginRecord record = Record(c.error);
        // The record has 304 bytes and one is held back. It is dropped for every row, error or
        // not, and the dialog goes on waiting for a complete one.
        EventBytes(NET_EVENT_LOGIN, &record, sizeof(record) - 1);
        EXPECT_TRUE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT))
            << "a short record is dropped";
        EXPECT_NE(Logged().find("Error: ActDlgLoginProc(event 14): 303 bytes"), std::string::npos);
        Event(NET_EVENT_LOGIN, record);
        EXPECT_FALSE(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_WAIT));
        const std::string logged = Logged();
        // The line is written for the nonzero errors, the silent 1 included, and the password must
        // not turn up in the log.
        EXPECT_EQ(logged.find("OnAccountLogin err=") != std::string::npos, c.error != 0);
        EXPECT_EQ(logged.find("secret"), std::string::npos);
        // An assertion and not an expectation, because the checks below read the first entry.
        ASSERT_EQ(ActDlgNotes().size(), size_t(c.done));
        if (c.done) {
            EXPECT_EQ(ActDlgNotes()[0].id, uint32_t(ACT_DLG_LOGIN_NOTIFY_DONE));
            EXPECT_EQ(ActDlgNotes()[0].account, "player@example.net");
            EXPECT_EQ(ActDlgNotes()[0].emailStatus, 3u);
        }
        // The login request is the first recorded call, so a logout can be found just as the
        // second.
        EXPECT_EQ(Api().size() == 2 && Api()[1] == "logout", c.logout);
        // Both codes are tried, so a message under the wrong one fails as well; -1 matches neither
        // and asks for both to be missing.
        for (int32_t code : {ACT_DLG_LOGIN_CHILD_MESSAGE, ACT_DLG_LOGIN_CHILD_ERROR})
            EXPECT_EQ(bool(FrameGetChild(m_dialog, code)), code == c.message) << code;
        if (c.message >= 0) {
            // The error's own message, 3039 as 247.
            UiErrorRecord shown = {};
            // The expected text is not written out. The same error is shown once more under the
            // host, and the two encoded messages are compared, so a change of wording does not
            // break the test.
            shown.code =
                c.error == ACT_DLG_LOGIN_ERROR_RETRY ? ACT_DLG_LOGIN_ERROR_SHOWN_AS : c.error;
            const FrameId reference = UiErrorShow(m_host, 90, NET_EVENT_LOGIN, &shown);
            EXPECT_EQ(MessageCoded(FrameGetChild(m_dialog, c.message)), MessageCoded(reference));
            FrameDestroy(reference);
        }
        EXPECT_EQ(FrameIsEnabled(m_dialog), c.enabled);
        // Another answer is no longer the dialog's.
        ActDlgNotes().clear();
        // The dialog stops listening with the first answer: even a success must not make it tell
        // the host a second time.
        Event(NET_EVENT_LOGIN, Record(0));
        EXPECT_TRUE(ActDlgNotes().empty());
        FrameDestroy(m_dialog);
    }
}

// A successful login keeps the account name only with flag 45; the character name goes.
TEST_F(ActDlgLoginTest, ASuccessfulLoginUpdatesTheRememberedNames) {
    for (uint32_t remember : {0u, 1u}) {
        SCOPED_TRACE(remember);
        PrefSetFlag(ACT_DLG_LOGIN_PREF_REMEMBER, remember);
        PrefSetString(ACT_DLG_LOGIN_PREF_ACCOUNT, u"old@example.net");
        PrefSetString(ACT_DLG_LOGIN_PREF_CHARACTER, u"Old Hero");
        OpenDialog();
        Fill(u"player@example.net", u"secret");
        Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
        NetLoginRecord record = Record(0);
        // A name without its end is cut at the field's end.
        for (uint32_t i = 0; i < NET_ACCOUNT_NAME_CHARS; ++i)
            record.accountName[i] = u'x';
        Event(NET_EVENT_LOGIN, record);
        // Without the flag the stored name is emptied, not left at its old value. The character
        // name below goes in both cases.
        EXPECT_EQ(UiKitNarrow(PrefGetString(ACT_DLG_LOGIN_PREF_ACCOUNT)),
                  remember ? std::string(63, 'x') : "");
        EXPECT_EQ(UiKitNarrow(PrefGetString(ACT_DLG_LOGIN_PREF_CHARACTER)), "");
        FrameDestroy(m_dialog);
    }
}

// Events 15 and 205 carry a word: shorter data is dropped.
TEST_F(ActDlgLoginTest, ShortWordEventsAreDropped) {
    OpenDialog();
    Fill(u"player@example.net", u"secret");
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
    const uint32_t word = 2;
    // Three bytes are one short of a word; the same value with all four is accepted two lines on.
    EventBytes(NET_EVENT_PORTAL_VALUE, &word, 3);
    EXPECT_TRUE(ActDlgNotes().empty());
    EventBytes(NET_EVENT_PORTAL_VALUE, &word, 4);
    ASSERT_EQ(ActDlgNotes().size(), 1u);
    EXPECT_EQ(ActDlgNotes()[0].id, uint32_t(ACT_DLG_LOGIN_NOTIFY_PORTAL));
    EXPECT_EQ(ActDlgNotes()[0].word, 2u);
    EventBytes(NET_EVENT_LOGIN_STATUS, &word, 3);
    // The portal word did not end the wait, so the login's answer is still heard after it. The
    // status reads 0 because its short event was dropped and the 2 was not taken over.
    Event(NET_EVENT_LOGIN, Record(0));
    ASSERT_EQ(ActDlgNotes().size(), 2u);
    EXPECT_EQ(ActDlgNotes()[1].emailStatus, 0u) << "three bytes set no status";
}

// The territory list: entry by language and region, shown for territories 5 and 6 or
// simplified Chinese.
TEST_F(ActDlgLoginTest, TheTerritoryList) {
    // 4 and 7 stand on either side of the two territories that show the list. In the second row
    // the language alone is enough to show it, and it also picks entry 1 where the others start at
    // 0.
    const struct {
        uint32_t language;
        int install;
        uint32_t entry;
        bool shown;
    } cases[] = {
        {0, -1, 0, false}, {7, -1, 1, true}, {0, 5, 0, true},
        {0, 6, 0, true},   {0, 4, 0, false}, {0, 7, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << "/" << c.install);
        TextSetLanguage(Language(c.language));
        // Language and territory are set before the dialog opens, because its list is already
        // chosen and shown or hidden when it is looked at.
        UiLanguageTestSetInstallTerritory(c.install);
        OpenDialog();
        const FrameId drop = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_TERRITORY);
        // The entries are there even when the list is hidden, so a selection exists in both cases.
        EXPECT_EQ(CtlDropListGetCount(drop), 3u);
        EXPECT_EQ(CtlDropListGetSelection(drop), c.entry);
        EXPECT_EQ(FrameIsShown(drop), c.shown);
        EXPECT_EQ(FrameIsShown(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)),
                  c.shown);
        FrameDestroy(m_dialog);
    }
    // A choice sends the entry's value to the control: entry 2 is territory 2's suffix.
    TextSetLanguage(Language(0));
    OpenDialog();
    // The data of the notification is the entry's number itself, not a pointer to it.
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_TERRITORY), 6,
           reinterpret_cast<const void*>(uintptr_t(2)));
    CtlEditSetText(AccountEdit(), u"n");
    EXPECT_EQ(std::u16string(Read().account), u"n@doriz-ara");
    // The three entries are 0 to 2, so 3 lies past the end; it is ignored and the earlier choice
    // stays in force.
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_TERRITORY), 6,
           reinterpret_cast<const void*>(uintptr_t(3)));
    EXPECT_EQ(std::u16string(Read().account), u"n@doriz-ara") << "no entry 3";
}

TEST_F(ActDlgLoginTest, TheLinksAndTheRememberBox) {
    // Listening starts before the link is used, or the message with the address would go by
    // unheard.
    Listen(UI_MSG_OPEN_URL);
    OpenDialog();
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_FORGOT), 6);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_FALSE(Heard()[0].text.empty());
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_NET_DIAG), 6);
    ASSERT_EQ(Diag().size(), 1u);
    const std::u16string& report = Diag()[0];
    // "NetworkDiag.log" has 15 characters. Just the end is compared, since the folder in front of
    // it depends on the machine.
    EXPECT_EQ(report.substr(report.size() - 15), u"NetworkDiag.log");
    ActDlgNotes().clear();
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_CREATE), 6);
    ASSERT_EQ(ActDlgNotes().size(), 1u);
    EXPECT_EQ(ActDlgNotes()[0].id, uint32_t(ACT_DLG_LOGIN_NOTIFY_CREATE));
    const FrameId remember = FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_REMEMBER);
    // The flag is written as soon as the box changes and does not wait for a login.
    Notify(remember, CTL_BTN_NOTIFY_CHECKED);
    EXPECT_EQ(PrefGetFlag(ACT_DLG_LOGIN_PREF_REMEMBER), 1u);
    Notify(remember, CTL_BTN_NOTIFY_UNCHECKED);
    EXPECT_EQ(PrefGetFlag(ACT_DLG_LOGIN_PREF_REMEMBER), 0u);
}

// Messages 72 and 73 clear through the panel; the fixed-account style keeps the edit
// disabled and the no-remember style drops the box.
TEST_F(ActDlgLoginTest, ClearingAndTheControlsStyles) {
    OpenDialog();
    Fill(u"a@b.c", u"pw");
    // Takes away the password and leaves the account name; ACT_DLG_LOGIN_MSG_CLEAR below empties
    // both and puts the focus back on the account.
    FrameSendMessage(m_dialog, ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    EXPECT_EQ(Text(AccountEdit()), u"a@b.c");
    EXPECT_EQ(Text(PasswordEdit()), u"");
    CtlEditSetText(PasswordEdit(), u"pw");
    FrameSendMessage(m_dialog, ACT_DLG_LOGIN_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(Text(AccountEdit()), u"");
    EXPECT_EQ(Text(PasswordEdit()), u"");
    EXPECT_EQ(FrameGetKeyFocus(), AccountEdit());

    const ActDlgLoginPanelCreate create = {u"fixed@example.net", nullptr};
    // The panel is created straight on the host, without a login dialog around it, so the two
    // styles can be given to it directly.
    const FrameId panel =
        FrameCreate(m_host, ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT | ACT_CTL_LOGIN_STYLE_NO_REMEMBER, 1,
                    ActDlgLoginPanelProc, &create, u"Login");
    const FrameId control = At(panel, {0, 0});
    EXPECT_FALSE(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_REMEMBER));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_ACCOUNT)));
    // Disabling and enabling the panel reaches its edits too. The account edit has to stay
    // disabled through that, while the password edit must come back.
    FrameEnable(panel, 0);
    FrameEnable(panel, 1);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_ACCOUNT)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_PASSWORD)));
    FrameDestroy(panel);
}

using ActDlgLoginDeathTest = ActDlgLoginTest;

TEST_F(ActDlgLoginDeathTest, PreconditionsAreAsserted) {
    OpenDialog();
    // LOGIN_TERRITORIES is the first value past the end. EXPECT_DEATH runs its statement in a
    // child process, so the dialog is still whole for the next check.
    EXPECT_DEATH(FrameSendMessage(AccountEdit(), ACT_CTL_LOGIN_EDIT_MSG_SET_TERRITORY,
                                  reinterpret_cast<const void*>(uintptr_t(LOGIN_TERRITORIES)),
                                  nullptr),
                 "territory < LOGIN_TERRITORIES");
    EXPECT_DEATH(FrameCreate(m_host, 0, 2, ActCtlLoginLegacyProc, nullptr, nullptr),
                 "msg.createParam");
    Fill(u"player@example.net", u"secret");
    Notify(FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN), 6);
    // This runs in the test's own process and really takes the panel away, so it stands last. The
    // request has to be under way, because the dialog listens for the answer just while it waits,
    // and error 1 then leads it to the missing panel.
    FrameDestroy(Panel());
    EXPECT_DEATH(Event(NET_EVENT_LOGIN, Record(1)), "loginId");
}

} // namespace
