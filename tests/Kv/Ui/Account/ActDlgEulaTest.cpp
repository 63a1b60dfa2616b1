// The agreement (its file by language, the text's bounds, the answers), the e-mail
// validation error and the change-e-mail form with their requests and events.
#include "Kv/Ui/Account/ActStepKit.h"

#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActDlgEula.h"

namespace {

// Drives three account dialogs on the UI test kit: the agreement, the e-mail validation error and
// the change-e-mail form. A fixture opens its dialog under the kit's host and keeps the frame in
// m_dialog, which the child and text helpers read, so a dialog has to be open before they are
// used. Tests then act as the user or the network would, through clicks, notifications and events.
// The results are read from what the host heard, the recorded client API calls, the log and the
// enabled state of the frames. Tests that loop over cases destroy one dialog before opening the
// next.
class ActDlgEulaTest : public ActStepTest {
protected:
    // The territory number itself travels in the create parameter, cast to a pointer; it is not an
    // address to read from. The width of 500 given here is the one the line-width check in
    // TheTextStaysWithinTheFile counts on.
    FrameId OpenEula(intptr_t territory = 3) {
        return m_dialog = OpenDialog(ActDlgEulaProc, reinterpret_cast<const void*>(territory),
                                     {500, 460});
    }
    // The laid-out lines' texts, in order.
    std::vector<std::u16string> Lines() const {
        std::vector<std::u16string> lines;
        const FrameId page = CtlViewGetPageFrame(FrameGetChild(m_dialog, ACT_EULA_CHILD_TEXT));
        // Item codes are taken to run from 0 without a gap: the first code with no frame ends the
        // walk, so lines after a gap would be missed.
        for (int32_t code = 0;; ++code) {
            const FrameId line = CtlFrameListGetItemFrameId(page, code);
            if (!line)
                break;
            std::u16string text;
            // A line may be painted in several pieces, so its text records on layer 6 are joined
            // in paint order and other records are left out.
            for (const UiCtlTestRecord& r : Paint(line))
                if (r.kind == UI_CTL_CONTENT_TEXT && r.layer == 6)
                    text += r.text;
            lines.push_back(text);
        }
        return lines;
    }
    // Joins the lines without a separator, so a test can compare the whole text wherever it
    // happened to wrap. That works as long as the painted lines keep their blanks.
    std::u16string AllText() const {
        std::u16string all;
        for (const std::u16string& line : Lines())
            all += line;
        return all;
    }
#if defined(_WIN32)
    // Replaces the language-0 agreement file (every territory's) with these bytes.
    void WriteAgreement(const std::vector<uint8_t>& bytes) {
        uint32_t error = 0;
        HFile out = FileOpenArchiveId(m_archive, 381417, 0, FILE_OPEN_WRITE, &error);
        // ASSERT_TRUE returns from this helper and not from the test that called it, and it needs
        // a function returning void, which is why nothing is handed back.
        ASSERT_TRUE(out);
        FileWrite(out, bytes.data(), uint32_t(bytes.size()));
        HandleClose(out);
    }
#endif
    static std::vector<uint8_t> Utf16(const std::u16string& text) {
        std::vector<uint8_t> bytes;
        for (char16_t c : text) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        return bytes;
    }
    FrameId Accept() const { return FrameGetChild(m_dialog, ACT_EULA_CHILD_ACCEPT); }

    FrameId m_dialog = 0;
};
using ActDlgEulaDeathTest = ActDlgEulaTest;

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself; inside a helper the test would carry on.
#define ACT_EULA_NEEDS_ARCHIVE()                                                            \
    do {                                                                                    \
        if (!ACT_EULA_HAS_ARCHIVE)                                                          \
            GTEST_SKIP() << "the agreement files are read from the Windows build's archive"; \
    } while (0)
#if defined(_WIN32)
// A constant and not just a preprocessor switch, so that ordinary expressions can use it too, as
// the expected version in AcceptTellsTheVersionAndDeclineSeven does.
constexpr bool ACT_EULA_HAS_ARCHIVE = true;
#else
constexpr bool ACT_EULA_HAS_ARCHIVE = false;
#endif

// The file of the text language's column; languages from 11 on read column 0; the
// byte-order mark is not shown; a language change loads the other file.
TEST_F(ActDlgEulaTest, TheAgreementIsReadInTheTextLanguage) {
    ACT_EULA_NEEDS_ARCHIVE();
    // Languages 10 and 11 stand on either side of the limit named above, and both expect the same
    // text as language 0.
    const struct {
        uint32_t language;
        const char16_t* text;
    } cases[] = {
        {0, u"Agreement A. Read it whole before you play."},
        {2, u"Agreement B, language 2."},
        {5, u"Agreement D, language 5."},
        {10, u"Agreement A. Read it whole before you play."},
        {11, u"Agreement A. Read it whole before you play."},
        {17, u"Agreement A. Read it whole before you play."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TextSetLanguage(Language(c.language));
        OpenEula();
        EXPECT_EQ(AllText(), c.text);
        // The agreement can be accepted as soon as it is open; no scrolling or other step comes
        // first.
        EXPECT_TRUE(FrameIsEnabled(Accept()));
        // OpenEula overwrites m_dialog, so without this the previous dialog would stay open with
        // nothing left to destroy it by.
        FrameDestroy(m_dialog);
    }
    TextSetLanguage(Language(0));
    OpenEula();
    const uint32_t language = 3;
    TextSetLanguage(Language(language));
    // The test sends the language message itself, with the address of the new number as its
    // parameter, after TextSetLanguage has taken effect. In the other order the dialog would still
    // find language 0 when it reloads.
    FrameMsgSendToClasses(F(m_dialog), FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Turn();
    EXPECT_EQ(AllText(), u"Agreement C, language 3.");
}

// The file's own bounds: empty, an odd byte, no terminator, a terminator inside, a mark
// only; the text is laid out within the dialog's width less 20.
TEST_F(ActDlgEulaTest, TheTextStaysWithinTheFile) {
    ACT_EULA_NEEDS_ARCHIVE();
#if defined(_WIN32)
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string shown;
    } cases[] = {
        {"empty", {}, u""},
        {"a mark only", Utf16(u"\uFEFF"), u""},
        {"odd length", [] {
             std::vector<uint8_t> b = Utf16(u"\uFEFFAbc");
             // The mark and three letters make 8 bytes and this is the ninth, half a character,
             // which must not show up in the text.
             b.push_back('Z');
             return b;
         }(),
         u"Abc"},
        {"no mark, no terminator", Utf16(u"Plain"), u"Plain"},
        {"a terminator inside", Utf16(std::u16string(u"\uFEFFUp to\0hidden", 13)), u"Up to"},
        {"a mark later is text", Utf16(u"A\uFEFF"), u"A\uFEFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the dialog opens, because opening is when the text is taken from the
        // file.
        WriteAgreement(c.bytes);
        OpenEula();
        EXPECT_EQ(AllText(), c.shown);
        FrameDestroy(m_dialog);
    }
    // A long text breaks into lines no wider than the dialog less 20.
    std::u16string words;
    // Sixty words of five characters give 300 characters, far too many for one line at this width.
    for (int i = 0; i < 60; ++i)
        words += u"word ";
    WriteAgreement(Utf16(words));
    OpenEula();
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(m_dialog, ACT_EULA_CHILD_TEXT));
    // Without a second line the text would not have wrapped and the width check below would prove
    // little.
    ASSERT_GT(Lines().size(), 1u);
    for (int32_t code = 0; CtlFrameListGetItemFrameId(page, code); ++code) {
        // The measure is offered 1000, twice the dialog's width, so the size that comes back is
        // the line's own need and not a limit imposed by the offer.
        const Coord2f size = FrameMeasure(CtlFrameListGetItemFrameId(page, code), {1000, 1000});
        EXPECT_LE(size.x, 500 - ACT_EULA_TEXT_INSET);
    }
#endif
}

TEST_F(ActDlgEulaTest, AcceptTellsTheVersionAndDeclineSeven) {
    // The two answers need a dialog apiece, because giving one disables both buttons. What the
    // host heard outlives the dialog, so it is cleared for each round.
    for (int32_t button : {ACT_EULA_CHILD_ACCEPT, ACT_EULA_CHILD_DECLINE}) {
        SCOPED_TRACE(button);
        ActStep().heard.clear();
        OpenEula(6);
        Click(FrameGetChild(m_dialog, button));
        ASSERT_EQ(ActStep().heard.size(), 1u);
        if (button == ACT_EULA_CHILD_ACCEPT) {
            EXPECT_EQ(ActStep().heard[0].id, ACT_EULA_NOTIFY_ACCEPT);
            // The territory's version, taken with its file (the host build has none).
            EXPECT_EQ(ActStep().heard[0].word, ACT_EULA_HAS_ARCHIVE ? 24u : 0u);
        } else {
            EXPECT_EQ(ActStep().heard[0].id, ACT_EULA_NOTIFY_DECLINE);
        }
        // Whichever answer was given, both buttons go dead, so a second click cannot send a second
        // or contradicting answer.
        EXPECT_FALSE(FrameIsEnabled(Accept()));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_dialog, ACT_EULA_CHILD_DECLINE)));
        FrameDestroy(m_dialog);
    }
}

// Territory 6 opens in the test above, so 7 is the first index past the end. The pattern matches
// the text of the asserted expression, so renaming either name in it breaks this test.
TEST_F(ActDlgEulaDeathTest, ATerritoryPastTheTableIsAProgrammersFault) {
    EXPECT_DEATH(OpenEula(7), "m_territory < TERRITORIES");
}

// ---- Validation error ----

class ActValidationTest : public ActStepTest {
protected:
    // The dialog gets a pointer to m_done, which in turn points to m_login. Both are fixture
    // members, so they stay valid for as long as the dialog may read them.
    FrameId OpenValidation(uint32_t status = 2) {
        // 18 characters and the terminator, two bytes apiece, make 38.
        std::memcpy(m_login.accountName, u"player@example.net", 38);
        m_done = {&m_login, status};
        return m_dialog = OpenDialog(ActDlgValidationErrorProc, &m_done);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }

    NetLoginRecord m_login = {};
    ActDlgLoginDone m_done = {};
    FrameId m_dialog = 0;
};
using ActValidationDeathTest = ActValidationTest;

TEST_F(ActValidationTest, ItsTextsAndAnswers) {
    OpenValidation(3);
    const char16_t name[] = u"player@example.net";
    const TextParam params[] = {TextParamText(7, name), TEXT_PARAM_END};
    EXPECT_EQ(Coded(Child(ACT_VALIDATION_CHILD_TITLE)), TextEncodeIdParams(334, params));
    EXPECT_EQ(MarkupCoded(Child(ACT_VALIDATION_CHILD_CHANGE)), Id(335));
    EXPECT_EQ(MarkupCoded(Child(ACT_VALIDATION_CHILD_GO_ON)), Id(337));
    Notify(Child(ACT_VALIDATION_CHILD_CHANGE), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED);
    Notify(Child(ACT_VALIDATION_CHILD_GO_ON), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED);
    Click(Child(ACT_VALIDATION_CHILD_CANCEL));
    // The ids come in the order of the actions: change 6, go on 8, cancel 7. None of the three
    // shuts the dialog to the next one, and none makes a client API call.
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({6, 8, 7}));
    EXPECT_TRUE(Api().empty());
}

// Send again: disabled with the wait dialog until event 17; 0 tells 9, 1 re-enables at
// once, another error shows its message, whose confirmation re-enables and whose second
// answer sends again; the wait dialog cancels the validation mail's request; a short
// event is dropped.
TEST_F(ActValidationTest, SendingAgainWaitsForItsEvent) {
    OpenValidation();
    Notify(Child(ACT_VALIDATION_CHILD_RESEND), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED);
    EXPECT_EQ(Api(), std::vector<std::string>({"resend"}));
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    ASSERT_TRUE(Child(ACT_VALIDATION_CHILD_WAIT));
    // Cancelling asks for the request to be dropped but does not close the wait dialog; that is
    // left to the event, which the checks below rely on.
    Notify(Child(ACT_VALIDATION_CHILD_WAIT), 7);
    EXPECT_EQ(Api().back(), "cancel 3");
    const uint16_t half = 0;
    EventBytes(NET_EVENT_EMAIL_VALIDATION, &half, 3);
    EXPECT_TRUE(Child(ACT_VALIDATION_CHILD_WAIT)) << "three bytes are no error word";
    EXPECT_NE(Logged().find("Error: ActDlg(event 17): 3 bytes, too short"), std::string::npos);
    // Error 1 is what ends a cancelled request: the form comes back without a message.
    const uint32_t cancelled = 1;
    Event(NET_EVENT_EMAIL_VALIDATION, cancelled);
    EXPECT_FALSE(Child(ACT_VALIDATION_CHILD_WAIT));
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    EXPECT_FALSE(Child(ACT_VALIDATION_CHILD_MESSAGE));

    Notify(Child(ACT_VALIDATION_CHILD_RESEND), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED);
    const uint32_t failed = 21;
    Event(NET_EVENT_EMAIL_VALIDATION, failed);
    ASSERT_TRUE(Child(ACT_VALIDATION_CHILD_MESSAGE));
    EXPECT_FALSE(FrameIsEnabled(m_dialog)) << "until the message is confirmed";
    Confirm(Child(ACT_VALIDATION_CHILD_MESSAGE));
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    // The first answer ended the subscription, so the same event sent again must not bring up a
    // second message.
    Event(NET_EVENT_EMAIL_VALIDATION, failed);
    EXPECT_FALSE(Child(ACT_VALIDATION_CHILD_MESSAGE)) << "not subscribed any more";

    Notify(Child(ACT_VALIDATION_CHILD_RESEND), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED);
    const uint32_t sent = 0;
    Event(NET_EVENT_EMAIL_VALIDATION, sent);
    // The list covers the whole test, so the cancelled and the failed attempt told the host
    // nothing; the successful one did.
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({9}));
}

// Statuses 2 and 3 open the dialog in the tests above. 1 and 4 are their neighbours, and each is
// stopped by the check that names the limit it breaks.
TEST_F(ActValidationDeathTest, OnlyTheTwoFailedStatusesOpenIt) {
    EXPECT_DEATH(OpenValidation(1), "NET_MAIL_VALIDATION_REJECTED");
    EXPECT_DEATH(OpenValidation(4), "NET_MAIL_VALIDATION_RETURNED");
}

// ---- Change e-mail ----

class ActChangeEmailTest : public ActStepTest {
protected:
    void SetUp() override {
        ActStepTest::SetUp();
        // Notification 6 carries the changed record, whose bytes TheChangeGoesUpAndItsEventDecides
        // compares, so its data has to be recorded before the form can send it.
        ActStep().recordNotify = 6;
        m_dialog = OpenDialog(ActCtlChangeEmailProc, nullptr);
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    void Fill(const char16_t* first, const char16_t* second, const char16_t* password) {
        CtlEditSetText(Child(ACT_EMAIL_CHILD_EMAIL_1), first);
        CtlEditSetText(Child(ACT_EMAIL_CHILD_EMAIL_2), second);
        CtlEditSetText(Child(ACT_EMAIL_CHILD_PASSWORD), password);
        // The change notice is sent by hand after the three texts are in place, so the form judges
        // the finished set and does not depend on CtlEditSetText to raise it.
        for (int32_t code :
             {ACT_EMAIL_CHILD_EMAIL_1, ACT_EMAIL_CHILD_EMAIL_2, ACT_EMAIL_CHILD_PASSWORD})
            Notify(Child(code), CTL_EDIT_NOTIFY_CHANGED);
    }
    std::u16string Message() const {
        const FrameId message = Child(ACT_EMAIL_CHILD_MESSAGE);
        // The dash stands for no message at all, which an empty string could not tell apart from a
        // message without text.
        return message ? MarkupCoded(At(message, {0, DLG_MSG_CHILD_MESSAGE})) : u"-";
    }

    FrameId m_dialog = 0;
};

TEST_F(ActChangeEmailTest, SubmitNeedsAllThreeFields) {
    const char16_t name[] = u"player@example.net";
    const TextParam params[] = {TextParamText(7, name), TEXT_PARAM_END};
    EXPECT_EQ(Coded(Child(ACT_EMAIL_CHILD_TITLE)), TextEncodeIdParams(310, params));
    const FrameId submit = Child(ACT_EMAIL_CHILD_SUBMIT);
    EXPECT_FALSE(FrameIsEnabled(submit));
    Fill(u"a@b.c", u"a@b.c", u"");
    EXPECT_FALSE(FrameIsEnabled(submit));
    // Here the second address is the missing field, and above it was the password, so neither can
    // be left out.
    Fill(u"a@b.c", u"", u"secret");
    EXPECT_FALSE(FrameIsEnabled(submit));
    Fill(u"a@b.c", u"a@b.c", u"secret");
    EXPECT_TRUE(FrameIsEnabled(submit));
    Click(Child(ACT_EMAIL_CHILD_CANCEL));
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>({7}));
    EXPECT_EQ(EditText(Child(ACT_EMAIL_CHILD_PASSWORD)), u"") << "cancel forgets the password";
}

// Checked in order: the address's form (1276), the current name (317, before the second
// field is looked at), the second field (316); each message disables the form until it
// is confirmed, which empties the password.
TEST_F(ActChangeEmailTest, TheAddressIsCheckedInOrder) {
    // The third row breaks two rules at once: its first address is the current name and its second
    // one differs from it. Expecting ACT_EMAIL_TEXT_SAME there proves that the name is compared
    // before the second field. The second row has its '@' but no dot after it.
    const struct {
        const char16_t* first;
        const char16_t* second;
        uint32_t text;
    } cases[] = {
        {u"no-at-sign", u"no-at-sign", ACT_EMAIL_TEXT_BAD},
        {u"a@nodot", u"a@nodot", ACT_EMAIL_TEXT_BAD},
        {u"player@example.net", u"something@else.net", ACT_EMAIL_TEXT_SAME},
        {u"new@example.net", u"new@example.org", ACT_EMAIL_TEXT_MISMATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(UiKitNarrow(c.first));
        Fill(c.first, c.second, u"secret");
        // The button asks just for filled fields; the addresses themselves are judged on this
        // click.
        Click(Child(ACT_EMAIL_CHILD_SUBMIT));
        ASSERT_TRUE(Child(ACT_EMAIL_CHILD_MESSAGE));
        const TextParam params[] = {TextParamText(7, c.first), TEXT_PARAM_END};
        // The bad-address text takes the address as a parameter and has to be encoded with it; the
        // other two are compared by id alone.
        EXPECT_EQ(Message(), c.text == ACT_EMAIL_TEXT_BAD
                                 ? std::u16string(TextEncodeIdParams(c.text, params))
                                 : Id(c.text));
        EXPECT_FALSE(FrameIsEnabled(m_dialog));
        Confirm(Child(ACT_EMAIL_CHILD_MESSAGE));
        EXPECT_FALSE(Child(ACT_EMAIL_CHILD_MESSAGE));
        EXPECT_TRUE(FrameIsEnabled(m_dialog));
        EXPECT_EQ(EditText(Child(ACT_EMAIL_CHILD_PASSWORD)), u"");
    }
    EXPECT_TRUE(Api().empty());
}

// A good address goes with the password, which leaves the form; event 16 decides: 0 hands
// the record on, 1 re-enables, others show their error; a success record that is short
// is dropped; the wait dialog cancels the change-e-mail request.
TEST_F(ActChangeEmailTest, TheChangeGoesUpAndItsEventDecides) {
    Fill(u"new@example.net", u"new@example.net", u"secret7");
    Click(Child(ACT_EMAIL_CHILD_SUBMIT));
    // The number after the address is the length of the password, 7 for "secret7".
    EXPECT_EQ(Api(), std::vector<std::string>({"email new@example.net 7"}));
    EXPECT_EQ(EditText(Child(ACT_EMAIL_CHILD_PASSWORD)), u"");
    EXPECT_FALSE(FrameIsEnabled(m_dialog));
    ASSERT_TRUE(Child(ACT_EMAIL_CHILD_WAIT));
    Notify(Child(ACT_EMAIL_CHILD_WAIT), 7);
    EXPECT_EQ(Api().back(), "cancel 2");

    KcChangeEmailRecord record = {};
    std::memcpy(record.accountName, u"player@example.net", 38);
    std::memcpy(record.newEmail, u"new@example.net", 32);
    // One byte short: the record has 260 bytes and the log speaks of 259. With error 0 the full
    // record is required, because it is handed on.
    EventBytes(NET_EVENT_CHANGE_EMAIL, &record, sizeof(record) - 1);
    EXPECT_TRUE(Child(ACT_EMAIL_CHILD_WAIT)) << "a short success record is dropped";
    EXPECT_NE(Logged().find("259 bytes, too short"), std::string::npos);
    record.error = 1;
    // For a nonzero error the leading four bytes are enough, since nothing else of the record is
    // used.
    EventBytes(NET_EVENT_CHANGE_EMAIL, &record, 4);
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    EXPECT_FALSE(Child(ACT_EMAIL_CHILD_WAIT));

    // The password left the form with the first request, so the fields have to be filled again
    // before submit is enabled.
    Fill(u"new@example.net", u"new@example.net", u"secret7");
    Click(Child(ACT_EMAIL_CHILD_SUBMIT));
    record.error = 33;
    Event(NET_EVENT_CHANGE_EMAIL, record);
    EXPECT_TRUE(Child(ACT_EMAIL_CHILD_MESSAGE));
    Confirm(Child(ACT_EMAIL_CHILD_MESSAGE));

    Fill(u"new@example.net", u"new@example.net", u"secret7");
    Click(Child(ACT_EMAIL_CHILD_SUBMIT));
    record.error = 0;
    Event(NET_EVENT_CHANGE_EMAIL, record);
    // Exactly one notification for three attempts: the cancelled one and the one with error 33
    // stayed inside the form.
    ASSERT_EQ(ActStep().heard.size(), 1u);
    EXPECT_EQ(ActStep().heard[0].id, 6u);
    EXPECT_EQ(std::memcmp(ActStep().heard[0].bytes.data(), &record, sizeof(record)), 0);
}

// On the login screen: the validation error, then the form, whose success logs out and
// confirms the new address.
TEST_F(ActChangeEmailTest, TheLoginScreensRoadThroughBoth) {
    // SetUp has opened a form of its own; it goes first, so that the one tested is the form the
    // login screen opens.
    FrameDestroy(m_dialog);
    const FrameId screen =
        FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginFrameProc, nullptr, nullptr);
    NetLoginRecord login = {};
    std::memcpy(login.accountName, u"player@example.net", 38);
    // The record and this notice live on the test's stack, and the screen is destroyed before they
    // go out of scope.
    const ActDlgLoginDone done = {&login, 2};
    Notify(ActFrGetDialog(screen, DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_DONE, &done);
    const FrameId validation = ActFrGetDialog(screen, DLG_VALIDATION_ERROR);
    ASSERT_TRUE(validation);
    Notify(FrameGetChild(validation, ACT_VALIDATION_CHILD_CHANGE), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED);
    const FrameId form = ActFrGetDialog(screen, DLG_CHANGE_EMAIL);
    ASSERT_TRUE(form);
    // Child and Fill work on m_dialog, so it is pointed at the screen's form.
    m_dialog = form;
    Fill(u"new@example.net", u"new@example.net", u"pw");
    Click(Child(ACT_EMAIL_CHILD_SUBMIT));
    // The record starts out zeroed, so its error is 0 and the event counts as a success.
    KcChangeEmailRecord record = {};
    std::memcpy(record.accountName, u"player@example.net", 38);
    std::memcpy(record.newEmail, u"new@example.net", 32);
    Event(NET_EVENT_CHANGE_EMAIL, record);
    EXPECT_FALSE(ActFrGetDialog(screen, DLG_CHANGE_EMAIL));
    // Whole list and order: the request with a password of length 2, then the logout that follows
    // the success.
    EXPECT_EQ(Api(), std::vector<std::string>({"email new@example.net 2", "logout"}));
    EXPECT_TRUE(FrameGetChild(screen, 8)) << "the confirmation";
    FrameDestroy(screen);
}

} // namespace
