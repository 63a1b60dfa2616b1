// The account editor on the UI kit: its opening states, the type panel's choices and the
// account web site, the password reset, the e-mail and password changes, and its answers
// to the auth server's replies, short and unknown ones included.
#include "Kv/Ui/Account/ActEdit.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Base/Services/Url.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActEdContent.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiInterfaceState.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// State that outlives a single frame or test: kind is what the recording API reports as the
// account kind, and notes are the notification ids the Game frame has taken from the editor, in
// order of arrival.
struct EditHeard {
    uint32_t kind = 0;
    std::vector<uint32_t> notes;
};
// A function-local static, because the captureless lambdas of the API table and the plain frame
// procedure have no fixture pointer to reach their state through. It lasts for the whole run, so
// SetUp resets it.
EditHeard& EditS() {
    static EditHeard heard;
    return heard;
}

// Counts up to the terminator, so the text must have one.
uint32_t Length(const char16_t* text) {
    return uint32_t(std::char_traits<char16_t>::length(text));
}

// The recording client API: passwords as their lengths.
const ActEditApi& RecordingApi() {
    // Static because ActEditTestSetApi is handed its address, which must stay good after SetUp
    // returns. The entries are matched by position, so their order has to follow the members of
    // ActEditApi.
    static const ActEditApi api = {
        [] { return EditS().kind; },
        [](const char16_t* address, const char16_t* password) {
            UiKitLog().api.push_back("email " + UiKitNarrow(address) + " " +
                                     std::to_string(Length(password)));
        },
        [](const char16_t* oldPassword, const char16_t* newPassword) {
            // Old length first, then new: "old-secret" and "sixsix7" give "password 10 7".
            UiKitLog().api.push_back("password " + std::to_string(Length(oldPassword)) + " " +
                                     std::to_string(Length(newPassword)));
        },
        [](const char16_t* address) { UiKitLog().api.push_back("reset " + UiKitNarrow(address)); },
        [](uint32_t type) { UiKitLog().api.push_back("cancel " + std::to_string(type)); },
    };
    return api;
}

// The procedure of the frame the editor is created under. It records the notifications the editor
// sends up and ends them there by returning 0; any other message takes the default path.
int GameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Ids below FRAME_NOTIFY_EX fall through to FrameDefProc and are not recorded, so notes
        // can be compared with an exact list.
        if (note->notifyId >= FRAME_NOTIFY_EX) {
            EditS().notes.push_back(note->notifyId);
            return 0;
        }
    }
    return FrameDefProc(hdr, param, result);
}

// Resolves the id through UrlGet, so the expectations name URL ids and do not repeat the
// addresses.
std::string EditUrl(uint32_t id) {
    char url[512] = {};
    UrlGet(id, sizeof(url), url);
    return url;
}

// Puts the editor between two recorders: what it asks of the server lands in Api(), and what it
// tells its parent lands in EditS().notes. Tests feed it clicks, typed text, child notifications
// and server events, then read its state through the ActEditTest hooks.
class ActEditTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // Cleared before any frame exists, so notes from an earlier test cannot leak into this
        // one's comparisons.
        EditS() = {};
        ActEditTestSetApi(&RecordingApi());
        // The editor's parent. The editor's notifications go to GameFrameProc because OpenEditor
        // creates it as a child of this frame.
        m_game = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, GameFrameProc, nullptr, nullptr);
        // Without this Heard() would hold no URL messages and Urls() would stay empty.
        Listen(UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        ActEditTestSetApi(nullptr);
        UiKitTest::TearDown();
    }
    // Opens an editor and makes it the one the helpers below work on. It does not destroy an
    // earlier editor, so a test that opens several in turn destroys the old one first; both would
    // otherwise sit at child code 2 of the same parent.
    FrameId OpenEditor(uint32_t style, uint32_t kind = 0) {
        // Set before the frame is created, since the opening state depends on the kind the API
        // reports.
        EditS().kind = kind;
        m_editor = FrameCreate(m_game, style | FRAME_STYLE_FILL_PARENT, 2, ActEditFrameProc,
                               nullptr, nullptr);
        Turn();
        return m_editor;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_editor, code); }
    // Returns the current state and, when next is given, also stores the state that would follow
    // it.
    static uint32_t State(uint32_t* next = nullptr) { return ActEditTestGetState(next); }
    static uint32_t Next() {
        uint32_t next = 0;
        ActEditTestGetState(&next);
        return next;
    }
    // The texts of the heard messages since the list was last cleared, not just those of the
    // latest click.
    static std::vector<std::string> Urls() {
        std::vector<std::string> urls;
        for (const UiKitHeard& heard : Heard())
            urls.push_back(heard.text);
        return urls;
    }
    // A child that does not exist counts as not shown, so a false result does not prove that the
    // child is there and hidden. Enabled() works the same way.
    bool Shown(int32_t code) const { return Child(code) && FrameIsShown(Child(code)); }
    bool Enabled(int32_t code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    // The focus stays on the edit afterwards, so a later bare Type() goes on from the text already
    // there: "sixsix" and then "7" make seven characters.
    void TypeInto(FrameId edit, const char16_t* text) {
        FrameSetKeyFocus(edit);
        Type(text);
    }
    // A request of the event's kind under way, through the panel that makes it.
    void StartRequest(uint32_t event) {
        // The panel's notification 7 is enough to enable the reset button, so no address has to be
        // typed here.
        if (event == NET_EVENT_PASSWORD_RESET) {
            OpenEditor(ACT_EDIT_STYLE_RESET);
            Notify(Child(ACT_EDIT_CHILD_PASSWORD_RESET), 7);
        } else {
            OpenEditor(0, 0);
            // A jump is needed because the type panel's "BtnNext" opens the web site and would
            // never reach these two panels.
            ActEditTestJumpToState(event == NET_EVENT_CHANGE_EMAIL ? EDIT_STATE_EMAIL
                                                                   : EDIT_STATE_PASSWORD);
            const FrameId panel = Child(event == NET_EVENT_CHANGE_EMAIL ? ACT_EDIT_CHILD_EMAIL
                                                                        : ACT_EDIT_CHILD_PASSWORD);
            // One pair of inputs serves both panels: the first is a well-formed address and also
            // passes as an old password, and the second has the seven characters the password
            // panel asks of a new one.
            TypeInto(At(panel, {ACT_EDIT_WEB_CHILD_FIRST}), u"a@b.cd");
            TypeInto(At(panel, {ACT_EDIT_WEB_CHILD_SECOND}), u"1234567");
        }
        Click(Child(event == NET_EVENT_PASSWORD_RESET ? ACT_EDIT_CHILD_RESET
                                                      : ACT_EDIT_CHILD_CHANGE));
    }
    // Every table child that exists is disabled.
    bool AllDisabled() const {
        // Missing children are skipped, so the answer is also true when none of the codes below
        // ACT_EDIT_CHILD_ROWS exists.
        for (int32_t code = 0; code < ACT_EDIT_CHILD_ROWS; ++code)
            if (Child(code) && FrameIsEnabled(Child(code)))
                return false;
        return true;
    }

    FrameId m_game = 0;
    // The editor opened last. The id is kept after the frame is destroyed, until the next
    // OpenEditor replaces it.
    FrameId m_editor = 0;
};

// ---- Opening ----

// The style picks the reset or the content; otherwise the account kind picks the type
// panel, each with its title and form.
TEST_F(ActEditTest, OpensOnTheStateTheStyleOrTheAccountKindNames) {
    // One opening: the style and account kind going in, then the state, the title's text id and
    // one child that must be visible.
    struct Case {
        uint32_t style;
        uint32_t kind;
        uint32_t state;
        uint32_t title;
        int32_t shown;
    };
    // The rows also fix the precedence. The content style with kind 8 gives title 154 and not kind
    // 8's 153, and content together with reset still gives the content. Kinds 10 and 12 show the
    // same content child, but in the billing state with its own title.
    const Case cases[] = {
        {ACT_EDIT_STYLE_CONTENT, 8, EDIT_STATE_CONTENT, 154, ACT_EDIT_CHILD_CONTENT},
        {ACT_EDIT_STYLE_CONTENT | ACT_EDIT_STYLE_RESET, 0, EDIT_STATE_CONTENT, 154,
         ACT_EDIT_CHILD_CONTENT},
        {ACT_EDIT_STYLE_RESET, 8, EDIT_STATE_RESET, 339, ACT_EDIT_CHILD_PASSWORD_RESET},
        {0, 4, EDIT_STATE_TYPE_KIND_4, 150, ACT_EDIT_CHILD_TYPE_PASSWORD},
        {0, 13, EDIT_STATE_TYPE_KIND_4, 150, ACT_EDIT_CHILD_TYPE_PASSWORD},
        {0, 8, EDIT_STATE_TYPE_KIND_8, 153, ACT_EDIT_CHILD_VANTREL_EXPLAIN},
        {0, 9, EDIT_STATE_TYPE_KIND_9, 151, ACT_EDIT_CHILD_TYPE_ADDRESS},
        {0, 10, EDIT_STATE_CONTENT_BILLING, 47370, ACT_EDIT_CHILD_CONTENT},
        {0, 12, EDIT_STATE_CONTENT_BILLING, 47370, ACT_EDIT_CHILD_CONTENT},
        {0, 0, EDIT_STATE_TYPE_DEFAULT, 149, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME},
        {0, 11, EDIT_STATE_TYPE_DEFAULT, 149, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME},
    };
    for (const Case& c : cases) {
        OpenEditor(c.style, c.kind);
        EXPECT_EQ(State(), c.state) << c.style << " " << c.kind;
        EXPECT_EQ(Coded(Child(ACT_EDIT_CHILD_TITLE)), Id(c.title)) << c.state;
        EXPECT_TRUE(Shown(c.shown)) << c.state;
        EXPECT_TRUE(Shown(ACT_EDIT_CHILD_BOTTOM_BAR));
        EXPECT_TRUE(FrameTestStyles(m_editor, ACT_EDIT_STYLE_CLASS));
        FrameDestroy(m_editor);
    }
    // Kind 8's form lays the explanation out apart from the other type panels'.
    OpenEditor(0, 8);
    // A copy of the rectangle, since the frame it comes from is destroyed before the comparison.
    const Rect2f vantrel = F(Child(ACT_EDIT_CHILD_TYPE_EXPLAIN))->rect.m_frame;
    FrameDestroy(m_editor);
    OpenEditor(0, 9);
    const Rect2f tarn = F(Child(ACT_EDIT_CHILD_TYPE_EXPLAIN))->rect.m_frame;
    // Only the heights are compared: it is enough that kind 8's form gives the explanation a
    // different one.
    EXPECT_NE(vantrel.y1 - vantrel.y0, tarn.y1 - tarn.y0) << "ActEdit-TypeVantrel";
    EXPECT_FALSE(Shown(ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME)) << "not in state 18";
}

// ---- The type panel ----

// The choices set the next state by button and state; "BtnNext" is enabled once one is
// made and opens the account web site instead of moving on.
TEST_F(ActEditTest, AChoiceThenNextOpensTheAccountWebSiteAndStays) {
    OpenEditor(0, 0);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_NEXT)) << "no choice yet";
    Click(Child(ACT_EDIT_CHILD_TYPE_PASSWORD));
    EXPECT_EQ(Next(), uint32_t(EDIT_STATE_PASSWORD));
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
    Click(Child(ACT_EDIT_CHILD_NEXT));
    EXPECT_EQ(Urls(), std::vector<std::string>({EditUrl(ACT_EDIT_URL_ACCOUNT)}));
    EXPECT_EQ(State(), uint32_t(EDIT_STATE_TYPE_DEFAULT));
    // Opening the web site neither closes the editor nor tells the Game frame anything.
    EXPECT_TRUE(EditS().notes.empty());

    // The e-mail change, state 11, is the last state that leads to the web site.
    Heard().clear();
    Click(Child(ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME));
    EXPECT_EQ(Next(), uint32_t(EDIT_STATE_EMAIL));
    Click(Child(ACT_EDIT_CHILD_NEXT));
    // A single URL is expected because the list was emptied after the first click; otherwise both
    // openings would be in it.
    EXPECT_EQ(Urls(), std::vector<std::string>({EditUrl(ACT_EDIT_URL_ACCOUNT)}));
    EXPECT_EQ(State(), uint32_t(EDIT_STATE_TYPE_DEFAULT));
}

// Checks that the same button leads to different states depending on the state the editor is in,
// without pressing "BtnNext".
TEST_F(ActEditTest, TheChoiceTable) {
    struct Case {
        uint32_t kind;
        int32_t button;
        uint32_t next;
    };
    // The password button shows the spread: it leads to 3 for kinds 0 and 8, to 7 for kind 9 and
    // to 6 for kind 4. For kinds 9 and 4 the address button leads to the same state as the
    // password button.
    const Case cases[] = {
        {0, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, 11}, {0, ACT_EDIT_CHILD_TYPE_PASSWORD, 3},
        {0, ACT_EDIT_CHILD_TYPE_ADDRESS, 2},       {9, ACT_EDIT_CHILD_TYPE_PASSWORD, 7},
        {9, ACT_EDIT_CHILD_TYPE_ADDRESS, 7},       {4, ACT_EDIT_CHILD_TYPE_PASSWORD, 6},
        {4, ACT_EDIT_CHILD_TYPE_ADDRESS, 6},       {8, ACT_EDIT_CHILD_TYPE_PASSWORD, 3},
        {8, ACT_EDIT_CHILD_TYPE_ADDRESS, 8},
    };
    for (const Case& c : cases) {
        OpenEditor(0, c.kind);
        Click(Child(c.button));
        EXPECT_EQ(Next(), c.next) << c.kind << " " << c.button;
        FrameDestroy(m_editor);
    }
    // States 16, 17 and 20 open by no kind: reached by a jump.
    const Case jumped[] = {
        {17, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, 5},
        {17, ACT_EDIT_CHILD_TYPE_PASSWORD, 3},
        {20, ACT_EDIT_CHILD_TYPE_PASSWORD, 9},
        {20, ACT_EDIT_CHILD_TYPE_ADDRESS, 10},
    };
    for (const Case& c : jumped) {
        OpenEditor(0, 0);
        // In these rows the kind field holds the state to jump to; the editor itself was opened
        // with account kind 0.
        ActEditTestJumpToState(c.kind);
        Click(Child(c.button));
        EXPECT_EQ(Next(), c.next) << c.kind << " " << c.button;
        FrameDestroy(m_editor);
    }
}

// The explanation's link opens URL 34; the content panel's store link goes on to the
// Game frame as 7; "BtnCancel" closes with 6 and fades the editor away.
TEST_F(ActEditTest, LinksAndClosing) {
    OpenEditor(0, 8);
    // The notification's parameter carries the link number: 2 must open nothing, 1 opens the URL.
    Notify(Child(ACT_EDIT_CHILD_VANTREL_EXPLAIN), 7, reinterpret_cast<const void*>(uintptr_t(2)));
    EXPECT_TRUE(Urls().empty()) << "another link";
    Notify(Child(ACT_EDIT_CHILD_VANTREL_EXPLAIN), 7, reinterpret_cast<const void*>(uintptr_t(1)));
    EXPECT_EQ(Urls(), std::vector<std::string>({EditUrl(ACT_EDIT_URL_VANTREL)}));
    FrameDestroy(m_editor);

    OpenEditor(ACT_EDIT_STYLE_CONTENT);
    Notify(Child(ACT_EDIT_CHILD_CONTENT), ACT_CONTENT_NOTIFY_STORE);
    EXPECT_EQ(EditS().notes, std::vector<uint32_t>({ACT_EDIT_NOTIFY_STORE}));
    FrameDestroy(m_editor);

    // Drops the store notification, so that the closing one can be compared as the whole list.
    EditS().notes.clear();
    OpenEditor(0, 0);
    // A bare frame with the cancel button's child code is enough, because the editor acts on the
    // code and the notification id it receives.
    Notify(FrameCreate(m_editor, 0, ACT_EDIT_CHILD_CANCEL, nullptr, nullptr, nullptr),
           CTL_BTN_NOTIFY_CLICKED);
    EXPECT_EQ(EditS().notes, std::vector<uint32_t>({ACT_EDIT_NOTIFY_CLOSED}));
    // The editor is disabled at once, while the frame itself goes on existing until the fade is
    // over.
    EXPECT_FALSE(FrameIsEnabled(m_editor));
    // Twenty steps of 0.05 make one second of rendering and updating, which must be enough for the
    // whole fade.
    for (int i = 0; i < 20; ++i) {
        FrameRenderMsg render{0.05f};
        FrameMsgBroadcast(FRAME_MSG_RENDER, &render, nullptr);
        Update(0.05f);
    }
    EXPECT_FALSE(FrameIsValid(m_editor)) << "faded out and destroyed";
}

// ---- Password reset ----

// The panel's 7 enables "BtnReset" (next link 24), 8 disables it; 6 and 9..11 move to
// state 14 with the web site's steps; every notification first makes 13 current.
TEST_F(ActEditTest, ThePasswordResetPanelDrivesTheResetButtonAndTheSteps) {
    OpenEditor(ACT_EDIT_STYLE_RESET);
    const FrameId panel = Child(ACT_EDIT_CHILD_PASSWORD_RESET);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_RESET));
    Notify(panel, 7);
    EXPECT_EQ(Next(), uint32_t(EDIT_STATE_COMPLETE));
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_RESET));
    Notify(panel, 8);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_RESET));

    // Pairs of the panel's notification and the next state it must set, so {9, 6} means that
    // notification 9 leaves state 6 as next.
    const uint32_t steps[][2] = {{6, 4}, {9, 6}, {10, 7}, {11, 8}};
    for (const auto& step : steps) {
        // From the second round on the editor is already in state 14 when this arrives. It still
        // works because the notification first goes back to 13 and then moves on again with the
        // new next state.
        Notify(panel, step[0]);
        uint32_t next = 0;
        EXPECT_EQ(State(&next), uint32_t(EDIT_STATE_RESET_NEXT)) << step[0];
        EXPECT_EQ(next, step[1]) << step[0];
        EXPECT_TRUE(Shown(ACT_EDIT_CHILD_NEXT));
        EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
        EXPECT_FALSE(Shown(ACT_EDIT_CHILD_RESET));
    }
    // Back to 13 with any notification; 8 leaves no next.
    Notify(panel, 8);
    // The last step left 14 current with 8 as next. This 8 is the panel's notification, not that
    // state: it returns to 13 and clears the next state.
    EXPECT_EQ(State(), uint32_t(EDIT_STATE_RESET));
    EXPECT_EQ(Next(), UI_INTERFACE_STATE_NONE);
}

// The typed address enables the reset; the request waits disabled at child 34; the wait
// dialog cancels type 4; the cancelled reply (error 1) enables the editor again.
TEST_F(ActEditTest, AResetRequestWaitsAndCancels) {
    OpenEditor(ACT_EDIT_STYLE_RESET);
    const FrameId panel = Child(ACT_EDIT_CHILD_PASSWORD_RESET);
    TypeInto(At(panel, {ACT_EDIT_WEB_CHILD_FIRST}), u"player@example");
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_RESET)) << "no dot after the '@'";
    Type(u".net");
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_RESET));
    Click(Child(ACT_EDIT_CHILD_RESET));
    EXPECT_EQ(Api(), std::vector<std::string>({"reset player@example.net"}));
    // The wait dialog's child code is the base code plus the request's type: for the reset, type
    // 4, that is 30 + 4 = 34. Requests of different types therefore wait at different codes.
    const FrameId wait = Child(ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_PASSWORD_RESET));
    ASSERT_TRUE(wait);
    EXPECT_TRUE(AllDisabled());
    // The dialog's 7 asks the API to cancel but does not end the wait; just the server's reply
    // does that.
    Notify(wait, 7);
    EXPECT_EQ(Api().back(), "cancel 4");
    EXPECT_TRUE(AllDisabled()) << "until the reply comes";
    KcAccountNameRecord reply = {};
    reply.error = 1;
    Event(NET_EVENT_PASSWORD_RESET, reply);
    EXPECT_FALSE(Child(ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_PASSWORD_RESET)));
    EXPECT_FALSE(Child(ACT_EDIT_CHILD_ERROR)) << "the player cancelled: nothing shown";
    // The button is usable again without the address being typed a second time.
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_RESET));
}

// Success shows text 341 with the address; its confirmation closes the editor. Error 84
// goes to the web site from state 14.
TEST_F(ActEditTest, ResetRepliesSuccessAndTheWebSiteError) {
    OpenEditor(ACT_EDIT_STYLE_RESET);
    // Notification 7 stands in for a typed address; the success text takes its address from the
    // reply.
    Notify(Child(ACT_EDIT_CHILD_PASSWORD_RESET), 7);
    Click(Child(ACT_EDIT_CHILD_RESET));
    KcAccountNameRecord reply = {};
    // Fourteen characters and the terminator. The error field stays 0 from the initialiser, which
    // makes this reply a success.
    std::memcpy(reply.name, u"me@example.net", 15 * sizeof(char16_t));
    Event(NET_EVENT_PASSWORD_RESET, reply);
    const FrameId success = Child(ACT_EDIT_CHILD_SUCCESS);
    ASSERT_TRUE(success);
    // Compared with the mask itself, so all three bits, 0x1000, 0x80 and 0x20, must be set and not
    // merely one of them.
    EXPECT_EQ(FrameGetStyle(success) & 0x10A0u, 0x10A0u);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"me@example.net"),
                                TEXT_PARAM_END};
    EXPECT_EQ(MessageCoded(success), std::u16string(TextEncodeIdParams(341, params)));
    Notify(success, 6);
    EXPECT_EQ(EditS().notes, std::vector<uint32_t>({ACT_EDIT_NOTIFY_CLOSED}));
    FrameDestroy(m_editor);

    OpenEditor(ACT_EDIT_STYLE_RESET);
    Notify(Child(ACT_EDIT_CHILD_PASSWORD_RESET), 7);
    Click(Child(ACT_EDIT_CHILD_RESET));
    // The record is reused with its name still filled in; the error code alone turns the reply
    // from a success into the web site case.
    reply.error = ACT_EDIT_ERROR_RESET_WEB;
    Event(NET_EVENT_PASSWORD_RESET, reply);
    uint32_t next = 0;
    EXPECT_EQ(State(&next), uint32_t(EDIT_STATE_RESET_NEXT));
    // The same next state that the panel's notification 10 would not give: that one leads to 7,
    // while this error leads to 10.
    EXPECT_EQ(next, 10u);
    EXPECT_EQ(Urls(), std::vector<std::string>({EditUrl(ACT_EDIT_URL_ACCOUNT)}));
    EXPECT_FALSE(Child(ACT_EDIT_CHILD_ERROR));
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
}

// ---- E-mail and password changes ----

// The password panel's input enables "BtnChange"; the change sends both passwords, waits
// at child 35 and wipes what was typed; success shows text 323.
TEST_F(ActEditTest, APasswordChangeSendsBothPasswordsAndForgetsThem) {
    OpenEditor(0, 0);
    ActEditTestJumpToState(EDIT_STATE_PASSWORD);
    const FrameId panel = Child(ACT_EDIT_CHILD_PASSWORD);
    ASSERT_TRUE(panel);
    EXPECT_EQ(Coded(Child(ACT_EDIT_CHILD_TITLE)), Id(146));
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_CHANGE));
    TypeInto(At(panel, {ACT_EDIT_WEB_CHILD_FIRST}), u"old-secret");
    TypeInto(At(panel, {ACT_EDIT_WEB_CHILD_SECOND}), u"sixsix");
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_CHANGE)) << "six characters are too few";
    Type(u"7");
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_CHANGE));
    Click(Child(ACT_EDIT_CHILD_CHANGE));
    EXPECT_EQ(Api(), std::vector<std::string>({"password 10 7"}));
    EXPECT_TRUE(Child(ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_CHANGE_PASSWORD)));
    EXPECT_TRUE(AllDisabled());
    // Starts with a character in it, so the first check below cannot pass on a buffer that was
    // never written.
    char16_t typed[128] = {u'x'};
    CtlEditGetText(At(panel, {ACT_EDIT_WEB_CHILD_FIRST}), 128, typed);
    EXPECT_EQ(typed[0], 0) << "the old password is wiped";
    CtlEditGetText(At(panel, {ACT_EDIT_WEB_CHILD_SECOND}), 128, typed);
    EXPECT_EQ(typed[0], 0) << "the new password is wiped";

    // The reply to a password change is a bare 32-bit result, with 0 for success and no record
    // behind it.
    const uint32_t ok = 0;
    Event(NET_EVENT_CHANGE_PASSWORD, ok);
    ASSERT_TRUE(Child(ACT_EDIT_CHILD_SUCCESS));
    EXPECT_EQ(MessageCoded(Child(ACT_EDIT_CHILD_SUCCESS)), Id(ACT_EDIT_TEXT_SUCCESS_PASSWORD));
}

// The e-mail change sends the new address and the password; success shows text 314 with
// the old and the new name, each cut at its 64-character field.
TEST_F(ActEditTest, AnEmailChangeShowsBothNamesCutAtTheirFields) {
    OpenEditor(0, 0);
    ActEditTestJumpToState(EDIT_STATE_EMAIL);
    const FrameId panel = Child(ACT_EDIT_CHILD_EMAIL);
    ASSERT_TRUE(panel);
    TypeInto(At(panel, {ACT_EDIT_WEB_CHILD_FIRST}), u"new@example.net");
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_CHANGE)) << "no password yet";
    // Two characters are enough here; the limit of seven applies to the new password on the
    // password panel.
    TypeInto(At(panel, {ACT_EDIT_WEB_CHILD_SECOND}), u"pw");
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_CHANGE));
    Click(Child(ACT_EDIT_CHILD_CHANGE));
    EXPECT_EQ(Api(), std::vector<std::string>({"email new@example.net 2"}));
    ASSERT_TRUE(Child(ACT_EDIT_CHILD_WAIT + int32_t(TRANS_TYPE_CHANGE_EMAIL)));

    KcChangeEmailRecord reply;
    std::memset(&reply, 0, sizeof(reply));
    // Both fields are filled to the last character with no terminator, so the expected names come
    // out right only if reading stops at the end of each field.
    std::fill(std::begin(reply.accountName), std::end(reply.accountName), u'o');
    std::fill(std::begin(reply.newEmail), std::end(reply.newEmail), u'n');
    Event(NET_EVENT_CHANGE_EMAIL, reply);
    const std::u16string oldName(NET_ACCOUNT_NAME_CHARS, u'o'),
        newName(NET_ACCOUNT_NAME_CHARS, u'n');
    // The old name takes the first literal parameter and the new one the next, so swapping them
    // would change the coded text.
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, oldName.c_str()),
                                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, newName.c_str()),
                                TEXT_PARAM_END};
    ASSERT_TRUE(Child(ACT_EDIT_CHILD_SUCCESS));
    EXPECT_EQ(MessageCoded(Child(ACT_EDIT_CHILD_SUCCESS)),
              std::u16string(TextEncodeIdParams(ACT_EDIT_TEXT_SUCCESS_EMAIL, params)));
}

// ---- Bad replies ----

// Short data, a short success and unknown codes show the generic error at child 28 and
// keep the editor off until it is confirmed; a reply nobody waits for changes nothing.
TEST_F(ActEditTest, ShortOrUnknownRepliesShowTheGenericError) {
    // The type gives the child code of the wait dialog that must be open before the data is sent
    // as the event's reply.
    struct Case {
        uint32_t event;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // Builds a reply of the given size: the word first, then zeros. Below four bytes the word
    // itself is cut, so word(0, 3) is three zero bytes and not a complete result.
    auto word = [](uint32_t w, size_t bytes) {
        std::vector<uint8_t> out(bytes, 0);
        std::memcpy(out.data(), &w, std::min<size_t>(4, bytes));
        return out;
    };
    // The sizes sit around the limits. A success of 131 bytes is one byte less than the 132 of the
    // next row, where the data is long enough and the code 77777 is what makes the reply unknown.
    // For the e-mail change, 100 bytes hold a success code but not both names.
    const Case cases[] = {
        {NET_EVENT_CHANGE_EMAIL, TRANS_TYPE_CHANGE_EMAIL, {}},
        {NET_EVENT_CHANGE_EMAIL, TRANS_TYPE_CHANGE_EMAIL, word(0, 100)},
        {NET_EVENT_CHANGE_EMAIL, TRANS_TYPE_CHANGE_EMAIL, word(0xDEAD, 4)},
        {NET_EVENT_PASSWORD_RESET, TRANS_TYPE_PASSWORD_RESET, word(0, 3)},
        {NET_EVENT_PASSWORD_RESET, TRANS_TYPE_PASSWORD_RESET, word(0, 131)},
        {NET_EVENT_PASSWORD_RESET, TRANS_TYPE_PASSWORD_RESET, word(77777, 132)},
        {NET_EVENT_CHANGE_PASSWORD, TRANS_TYPE_CHANGE_PASSWORD, word(0, 2)},
        {NET_EVENT_CHANGE_PASSWORD, TRANS_TYPE_CHANGE_PASSWORD, word(0xFFFFFFF0, 4)},
    };
    for (const Case& c : cases) {
        StartRequest(c.event);
        ASSERT_TRUE(Child(ACT_EDIT_CHILD_WAIT + int32_t(c.type)));
        // An empty reply is sent as a null pointer with size 0, the case of an event that carries
        // no data.
        EventBytes(c.event, c.data.empty() ? nullptr : c.data.data(), uint32_t(c.data.size()));
        const FrameId error = Child(ACT_EDIT_CHILD_ERROR);
        ASSERT_TRUE(error) << c.event << " " << c.data.size();
        EXPECT_FALSE(Child(ACT_EDIT_CHILD_SUCCESS));
        // A search and not an equality, because the message may hold more than the generic text.
        EXPECT_NE(MessageCoded(error).find(Id(UI_ERROR_TEXT_UNKNOWN)), std::u16string::npos)
            << c.event << " " << c.data.size();
        EXPECT_TRUE(AllDisabled());
        // The error dialog's confirmation: it destroys the dialog and gives the editor back.
        Notify(error, 6);
        EXPECT_FALSE(FrameIsValid(error));
        EXPECT_FALSE(AllDisabled()) << "confirmed: usable again";
        EXPECT_EQ(Next(), UI_INTERFACE_STATE_NONE);
        // Nobody waits any more: a second reply is dropped.
        EventBytes(c.event, c.data.empty() ? nullptr : c.data.data(), uint32_t(c.data.size()));
        EXPECT_FALSE(Child(ACT_EDIT_CHILD_ERROR));
        FrameDestroy(m_editor);
    }
    Logged();
}

} // namespace
