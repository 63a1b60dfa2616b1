// The login screen on the UI test kit: its children and dialog slots, the rating notice
// by region, the logo by language, the order of the steps after a login, the answers to
// each step's dialog and the events of the auth server.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstEula.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiArt.h"
#include "Kv/Ui/UiRoot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

// Our own thread's CPU time.
double ActFrThreadMs() {
#if defined(_WIN32)
    // Of the four times, just kernel and user are used. They are summed because work done inside
    // system calls on this thread counts as its cost too.
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) {
        // The two 32-bit halves are joined as a 64-bit integer before the conversion to double,
        // since the high half counts units of 2^32 ticks.
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // A FILETIME tick is 100 ns, so 10,000 ticks make one millisecond: 25,000 ticks give 2.5.
    return (ticks(kernel) + ticks(user)) / 1e4;
#else
    // The thread clock stands still while the thread sleeps or waits. Seconds and nanoseconds are
    // both brought to milliseconds: 2 s and 500,000 ns give 2000.5.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
#endif
}

// The pregame frame's stand-in: hears the screen's notifications.
struct ActFrHeard {
    // The id tells which of the other fields is meaningful: login is filled for
    // ACT_LOGIN_NOTIFY_DONE, region for ACT_LOGIN_NOTIFY_CREATE_ACCOUNT. Otherwise they stay zero.
    uint32_t id;
    NetLoginRecord login;
    int32_t region;
};
// The frame procedure is a plain function without access to the fixture, so what it hears goes
// into this one static list. It outlives a single test, which is why SetUp empties it.
std::vector<ActFrHeard>& ActFrNotes() {
    static std::vector<ActFrHeard> notes;
    return notes;
}
// Notifications from FRAME_NOTIFY_EX upward are recorded and end here with 0. Lower notification
// ids and all other messages take the default procedure, so the host still behaves as an ordinary
// frame.
int ActFrParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        ActFrHeard heard = {note->notifyId, {}, 0};
        // The record is copied out of the message, so a test can read it after the notification
        // has returned and the sender has gone on.
        if (note->notifyId == ACT_LOGIN_NOTIFY_DONE)
            std::memcpy(&heard.login, note->data, sizeof(heard.login));
        // For this notification the data points at a 32-bit region, not at a login record, so the
        // id has to be checked before the pointer is read.
        if (note->notifyId == ACT_LOGIN_NOTIFY_CREATE_ACCOUNT)
            heard.region = *static_cast<const int32_t*>(note->data);
        ActFrNotes().push_back(heard);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Each test runs the screen under a host frame that records its notifications. The helpers open
// the screen, look up its dialogs, play the login dialog's report and count the completed logins.
class ActFrLoginTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        ActFrNotes().clear();
        // The host needs m_parent, so it is created after the base class has set itself up.
        m_host =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, ActFrParentProc, nullptr, nullptr);
        // The territory is set back to 0 before and after each test, so a value chosen by one test
        // does not decide the agreement check in the next.
        KcApiAccountTestSetTerritory(0);
    }
    void TearDown() override {
        // Several tests destroy the screen themselves and leave its old id in m_screen. The
        // validity check keeps such a frame from being destroyed twice.
        if (m_screen && FrameIsValid(m_screen))
            FrameDestroy(m_screen);
        KcApiAccountTestSetTerritory(0);
        UiKitTest::TearDown();
    }
    // This replaces m_screen without destroying the former screen. Tests that open several in a
    // loop therefore destroy each one first, since TearDown knows just the last.
    FrameId OpenScreen() {
        m_screen =
            FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginFrameProc, nullptr, nullptr);
        return m_screen;
    }
    // The result is zero when the slot holds no dialog, so callers can test it as a condition.
    FrameId Slot(uint32_t slot) const { return ActFrGetDialog(m_screen, slot); }
    FrameId Login() const { return Slot(DLG_LOGIN); }
    // The slots open now, as a bit set.
    uint32_t OpenSlots() const {
        uint32_t slots = 0;
        // Bit n stands for slot n. With just the login dialog in slot 1 the result is 2; a hidden
        // dialog still counts, because its frame still exists.
        for (uint32_t slot = 0; slot < DIALOGS; ++slot)
            slots |= Slot(slot) ? 1u << slot : 0;
        return slots;
    }
    // The login dialog reports a login: its record and the e-mail status.
    void LoggedIn(const NetLoginRecord& record, uint32_t emailStatus) {
        // The struct points at the caller's record, often a temporary that ends with the calling
        // statement. Steps played later in a test must not count on that memory.
        const ActDlgLoginDone done = {&record, emailStatus};
        Notify(Login(), ACT_DLG_LOGIN_NOTIFY_DONE, &done);
    }
    // Builds a login whose two arguments decide the later steps: the agreement number the account
    // last accepted, and whether a matrix card is asked for. The rest of the record is zero.
    static NetLoginRecord Record(uint32_t agreement, bool matrix) {
        NetLoginRecord record = {};
        // The address has 18 characters; with the terminating zero that is 19 units of two bytes,
        // or 38 bytes.
        std::memcpy(record.accountName, u"player@example.net", 38);
        record.replyByte = agreement;
        record.hasExtra = matrix;
        record.extra[0] = 7;
        return record;
    }
    // Counts the completed logins alone, so an account-creation notification in the same list does
    // not disturb it.
    size_t Done() const {
        size_t count = 0;
        for (const ActFrHeard& heard : ActFrNotes())
            count += heard.id == ACT_LOGIN_NOTIFY_DONE;
        return count;
    }

    FrameId m_host = 0;
    // May name a frame that is already gone, after a test has destroyed the screen itself.
    FrameId m_screen = 0;
};
using ActFrLoginDeathTest = ActFrLoginTest;

// The step table also tries the numbers on either side, 23 and 25. Both bring up the agreement, so
// the check is for equality and not for "at least".
constexpr uint32_t kAgreement = 24; // every territory's current agreement

TEST_F(ActFrLoginTest, CreationBuildsTheFurnitureAndTheLoginDialogInSlotOne) {
    // Set before the screen opens, because the toggle's state is expected to be right straight
    // after creation.
    PrefSetFlag(ACT_FR_PREF_HIDE_UI, 1);
    OpenScreen();
    Decode();
    EXPECT_TRUE(FrameHasClass(m_screen, CtlDefDlgProc)) << "its base";
    for (int32_t code : {ACT_FR_CHILD_BOTTOM_BAR, ACT_FR_CHILD_HIDE_UI, ACT_FR_CHILD_OPTIONS})
        EXPECT_TRUE(FrameGetChild(m_screen, code)) << code;
    EXPECT_EQ(FrameGetLayer(FrameGetChild(m_screen, ACT_FR_CHILD_BOTTOM_BAR)), -1);
    EXPECT_EQ(CtlGetMsg73(FrameGetChild(m_screen, ACT_FR_CHILD_HIDE_UI)), 1u)
        << "the toggle is checked from preference 20";
    EXPECT_EQ(OpenSlots(), 1u << DLG_LOGIN);
    // A dialog's child code is 10 plus its slot, so the login dialog in slot 1 is child 11.
    EXPECT_EQ(FrameGetChild(m_screen, 11), Login());
    EXPECT_TRUE(FrameHasClass(Login(), UiCtlDlgProc));
    EXPECT_EQ(std::u16string(FrameGetTitle(Login())), Id(173));
    EXPECT_TRUE(FrameIsVisible(Login()));
    EXPECT_FALSE(FrameGetChild(m_screen, ACT_FR_CHILD_RATING)) << "country 1: no notice";
    // The focus may sit on a control inside the dialog, so ancestry is tested and not the dialog's
    // own id.
    EXPECT_TRUE(FrameIsAncestorOf(Login(), FrameGetKeyFocus()));
}

// Each slot's frame name and title (ids from 100298 on would not be set; none is).
TEST_F(ActFrLoginTest, EverySlotGetsItsNameTitleAndTheDialogClass) {
    OpenScreen();
    // A null name means that no frame name is checked for that slot. The login dialog is left out
    // because it already occupies its slot once the screen is open.
    const struct {
        uint32_t slot;
        const char16_t* name;
        uint32_t title;
    } slots[] = {{DLG_EULA, u"Eula", 292},
                 {DLG_MATRIX_CARD, u"MatrixCard", 58760},
                 {DLG_CHANGE_EMAIL, u"Rename", 311},
                 {DLG_VALIDATION_ERROR, u"ValidationError", 333},
                 {DLG_CHOOSE_ACCOUNT, u"ChooseAccount", 1},
                 {DLG_SECONDARY_AUTH, nullptr, 1}};
    // The two dialogs that need a create parameter get one like a login's.
    NetLoginRecord login = Record(0, true);
    const ActDlgLoginDone done = {&login, 2};
    for (const auto& s : slots) {
        SCOPED_TRACE(s.slot);
        const void* param = s.slot == DLG_MATRIX_CARD        ? static_cast<const void*>(login.extra)
                            : s.slot == DLG_VALIDATION_ERROR ? static_cast<const void*>(&done)
                                                              : nullptr;
        // The dialogs are created directly, without playing the login steps that normally lead to
        // them.
        const FrameId dialog = ActFrCreateDialog(m_screen, s.slot, 0, param);
        Decode();
        EXPECT_EQ(FrameGetChild(m_screen, 10 + int32_t(s.slot)), dialog);
        if (s.name) {
            EXPECT_EQ(FrameFindChildByName(F(m_screen), s.name), F(dialog));
        }
        EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
        EXPECT_EQ(std::u16string(FrameGetTitle(dialog)), Id(s.title));
        // Destroyed at once, so that each round has just the login dialog and the one under test.
        FrameDestroy(dialog);
    }
}

TEST_F(ActFrLoginDeathTest, ADialogNeedsAFreeSlotBelowSeven) {
    OpenScreen();
    // The last valid slot is accepted. This dialog also stays open as the sender for the final
    // check below.
    EXPECT_TRUE(ActFrCreateDialog(m_screen, DIALOGS - 1, 0, nullptr));
    // DIALOGS is the first number past the end, so this tests the exact boundary. A death test
    // runs its statement in a child process, so the screen here survives.
    EXPECT_DEATH(ActFrCreateDialog(m_screen, DIALOGS, 0, nullptr), "dialog < DIALOGS");
    // The login dialog has held this slot since the screen was created, and a second dialog may
    // not take over a used child code. The brackets are escaped because the expected text is a
    // regular expression.
    EXPECT_DEATH(ActFrCreateDialog(m_screen, DLG_LOGIN, 0, nullptr),
                 "!FrameGetChild\\(frame, code\\)");
    // With the login dialog gone, an answer from any other dialog must stop at the assertion:
    // handling it relies on the login dialog still existing, hidden or not.
    FrameDestroy(Login());
    EXPECT_DEATH(Notify(Slot(DIALOGS - 1), 6), "GetDialog\\(frame, DLG_LOGIN\\)");
}

// The notice shows for region 1 only: announced later, repeated (no change), replaced
// (removed); a short event changes nothing.
TEST_F(ActFrLoginTest, TheRatingNoticeFollowsTheAnnouncedRegion) {
    OpenScreen();
    // Collects the three frames of the notice in a fixed order, with zero for a missing one.
    // Comparing two such lists shows whether the frames were kept or rebuilt.
    auto notice = [&] {
        std::vector<FrameId> frames;
        for (int32_t code :
             {ACT_FR_CHILD_RATING, ACT_FR_CHILD_RATING_REASON, ACT_FR_CHILD_RATING_TEXT})
            frames.push_back(FrameGetChild(m_screen, code));
        return frames;
    };
    const uint32_t rated = 1, other = 5;
    // Sends three of the region's four bytes. The event must be logged and dropped, not read as a
    // region.
    EventBytes(NET_EVENT_AUTH_OPENED, &rated, 3);
    EXPECT_FALSE(notice()[0]) << "three bytes are no region";
    EXPECT_NE(Logged().find("Error: ActFrLoginFrameProc(event 10): 3 bytes"), std::string::npos);
    Event(NET_EVENT_AUTH_OPENED, rated);
    const std::vector<FrameId> shown = notice();
    for (FrameId frame : shown)
        EXPECT_TRUE(frame);
    EXPECT_EQ(FrameGetUserData(shown[0]), 1u);
    EXPECT_TRUE(FrameHasClass(shown[1], ActFrRatingBorderProc));
    EXPECT_EQ(Coded(shown[2]), Id(ACT_FR_TEXT_RATING));
    EXPECT_EQ(ActFrLoginGetRegion(m_screen), 1);
    Event(NET_EVENT_AUTH_OPENED, rated);
    // Equal ids mean that the frames were left alone. Removing and rebuilding them would show the
    // same notice but fail here.
    EXPECT_EQ(notice(), shown) << "the same region keeps the same frames";
    Event(NET_EVENT_AUTH_OPENED, other);
    for (FrameId frame : notice())
        EXPECT_FALSE(frame);
    // The region is remembered even when it has no notice, so account creation can still pass it
    // on.
    EXPECT_EQ(ActFrLoginGetRegion(m_screen), 5);
}

// No region announced: the locale's default country decides (82 gives region 1).
TEST_F(ActFrLoginTest, WithoutARegionTheLocalesCountryDecides) {
    // The neighbours 81 and 83 are tried as well, so a range or an off-by-one comparison would be
    // caught.
    for (uint32_t country : {82u, 81u, 83u, 1u, 2u}) {
        SCOPED_TRACE(country);
        // Set before the screen opens, since the notice is decided during creation when no region
        // has been announced.
        OsTestSetLocaleCountry(country);
        EXPECT_EQ(OsGetLocaleRegion(), country == 82 ? 1 : 0);
        OpenScreen();
        EXPECT_EQ(bool(FrameGetChild(m_screen, ACT_FR_CHILD_RATING)), country == 82);
        EXPECT_EQ(ActFrLoginGetRegion(m_screen), country == 82 ? 1 : 0);
        FrameDestroy(m_screen);
    }
}

// The logo by text or user language, placed from the top of the paint record: worked
// for a 1,024 x 768 screen.
TEST_F(ActFrLoginTest, TheLogoIsChosenByLanguage) {
    // The rectangles are centred and measured upward from the bottom: (1024 - 512) / 2 = 256. The
    // first logo is 128 high and ends 18 below the top edge at 768; the third is 256 high and
    // reaches 26 above it. The row 7/6 shows that 6 in either place wins over 7.
    const struct {
        uint32_t text, user;
        uint32_t art;
        Rect2f rect;
    } cases[] = {
        {0, 0, 134737, {256, 622, 768, 750}}, {6, 0, 164309, {256, 512, 768, 768}},
        {0, 6, 164309, {256, 512, 768, 768}}, {7, 0, 199311, {256, 538, 768, 794}},
        {0, 7, 199311, {256, 538, 768, 794}}, {7, 6, 164309, {256, 512, 768, 768}},
        {8, 1, 134737, {256, 622, 768, 750}},
    };
    OpenScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << "/" << c.user);
        // The screen stays open while the languages change, so the logo has to be chosen again at
        // each paint and not once at creation.
        TextSetLanguage(Language(c.text));
        OsTestSetUserLanguage(c.user);
        const UiCtlTestRecord logo = Find(Paint(m_screen), UI_CTL_CONTENT_ART, 5);
        EXPECT_EQ(logo.art, c.art);
        EXPECT_FLOAT_EQ(logo.rect.x0, c.rect.x0);
        EXPECT_FLOAT_EQ(logo.rect.y0, c.rect.y0);
        EXPECT_FLOAT_EQ(logo.rect.x1, c.rect.x1);
        EXPECT_FLOAT_EQ(logo.rect.y1, c.rect.y1);
    }
}

TEST_F(ActFrLoginTest, TheBarAndTheRatingBorderArt) {
    OsTestSetLocaleCountry(82);
    OpenScreen();
    const FrameId bar = FrameGetChild(m_screen, ACT_FR_CHILD_BOTTOM_BAR);
    // The bar is made higher than its art on purpose: the art spans the full 1,024 width but stays
    // 64 high at the bottom of the 100.
    FrameSetRect(bar, {0, 0}, {1024, 100});
    const UiCtlTestRecord art = Find(Paint(bar), UI_CTL_CONTENT_ART, 1);
    EXPECT_EQ(art.art, UI_ART_HEADER);
    EXPECT_FLOAT_EQ(art.rect.x1, 1024);
    EXPECT_FLOAT_EQ(art.rect.y0, 0);
    EXPECT_FLOAT_EQ(art.rect.y1, 64);

    const FrameId reason = FrameGetChild(m_screen, ACT_FR_CHILD_RATING_REASON);
    // The border is painted larger than its frame: 256 x 128 gives 262 x 145, that is 6 wider and
    // 17 higher. The insets keep the content clear of it.
    FrameSetRect(reason, {100, 100}, {256, 128});
    const FrameInsets insets = FrameGetInsets(reason);
    EXPECT_EQ(insets.left, 9);
    EXPECT_EQ(insets.top, 10);
    EXPECT_EQ(insets.right, 9);
    EXPECT_EQ(insets.bottom, 3);
    const UiCtlTestRecord border = Find(Paint(reason), UI_CTL_CONTENT_BORDER, 0);
    EXPECT_EQ(border.art, ACT_FR_ART_RATING_BORDER);
    EXPECT_FLOAT_EQ(border.rect.x1 - border.rect.x0, 256 + 6);
    EXPECT_FLOAT_EQ(border.rect.y1 - border.rect.y0, 128 + 17);
}

// The order after a login: validation error, agreement, matrix card, done.
TEST_F(ActFrLoginTest, TheStepsAfterALoginComeInOrder) {
    // Several rows have more than one step due, which is what proves the order. Status 2 comes
    // with an old agreement and a matrix card, yet the validation error opens first; "old
    // agreement" also has a matrix card, yet the agreement opens first. Territories -1 and 7 have
    // no agreement to compare, so even 0 passes.
    const struct {
        const char* name;
        uint32_t emailStatus;
        int32_t territory;
        uint32_t agreement;
        bool matrix;
        uint32_t slot; // DIALOGS: done
    } cases[] = {
        {"all accepted", 0, 3, kAgreement, false, DIALOGS},
        {"status 1 is fine", 1, 3, kAgreement, false, DIALOGS},
        {"status 2", 2, 3, 0, true, DLG_VALIDATION_ERROR},
        {"status 3", 3, 3, 0, true, DLG_VALIDATION_ERROR},
        {"status 4 is fine", 4, 3, kAgreement, false, DIALOGS},
        {"old agreement", 0, 3, kAgreement - 1, true, DLG_EULA},
        {"newer agreement", 0, 6, kAgreement + 1, false, DLG_EULA},
        {"no territory", 0, -1, 0, false, DIALOGS},
        {"territory past the table", 0, 7, 0, false, DIALOGS},
        {"matrix card", 0, 0, kAgreement, true, DLG_MATRIX_CARD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Done() counts over the whole list, so the notes of the previous row must go before this
        // one is judged.
        ActFrNotes().clear();
        KcApiAccountTestSetTerritory(c.territory);
        OpenScreen();
        LoggedIn(Record(c.agreement, c.matrix), c.emailStatus);
        // DIALOGS is no valid slot and serves as the mark for "no further step, login completed".
        if (c.slot == DIALOGS) {
            ASSERT_EQ(Done(), 1u);
            EXPECT_FALSE(FrameIsEnabled(m_screen)) << "disabled before it told";
            EXPECT_EQ(UiKitNarrow(ActFrNotes().back().login.accountName), "player@example.net");
            // On completion no dialog was added and the login dialog is still there.
            EXPECT_EQ(OpenSlots(), 1u << DLG_LOGIN);
        } else {
            EXPECT_EQ(Done(), 0u);
            EXPECT_EQ(OpenSlots(), (1u << DLG_LOGIN) | (1u << c.slot));
            // The login dialog is hidden, not destroyed: its bit is still set in OpenSlots(), so a
            // cancel can bring it back.
            EXPECT_FALSE(FrameIsShown(Login()));
        }
        // A territory beyond the table must be logged, although the login itself goes through.
        if (c.territory == 7) {
            EXPECT_NE(Logged().find("Error: ActFrLoginContinue(territory 7)"), std::string::npos);
        }
        FrameDestroy(m_screen);
    }
}

// The whole road: validation error, "go on", the agreement accepted, the matrix card
// answered wrongly, then rightly.
TEST_F(ActFrLoginTest, EachStepsAnswerLeadsToTheNext) {
    KcApiAccountTestSetTerritory(3);
    OpenScreen();
    // All three steps are due at once: status 2, an agreement of 0 and a matrix card.
    LoggedIn(Record(0, true), 2);
    Notify(Slot(DLG_VALIDATION_ERROR), 8);
    EXPECT_EQ(OpenSlots(), (1u << DLG_LOGIN) | (1u << DLG_EULA));
    // The argument travels in the pointer itself. 0x118 has the low byte 0x18, which is 24, and
    // that is the number expected in the call; the higher bits must be dropped.
    Notify(Slot(DLG_EULA), 6, reinterpret_cast<const void*>(uintptr_t(0x118)));
    EXPECT_EQ(Api(), std::vector<std::string>({"eula 24"})) << "the low byte";
    const FrameId matrix = Slot(DLG_MATRIX_CARD);
    ASSERT_TRUE(matrix) << "the agreement comes before the challenge";
    EXPECT_EQ(OpenSlots(), (1u << DLG_LOGIN) | (1u << DLG_MATRIX_CARD));
    Notify(matrix, 7, u"A1B2");
    EXPECT_EQ(Api().back(), "matrix A1B2");
    // Disabled while the server's answer is awaited, so the code cannot be sent twice.
    EXPECT_FALSE(FrameIsEnabled(matrix));
    const uint32_t wrong = 17, right = 0;
    // A non-zero code is a refusal: the dialog is enabled again for another try and an error
    // message opens beside it. Zero closes the dialog and completes the login.
    Event(NET_EVENT_AUTH_CODE, wrong);
    EXPECT_TRUE(FrameIsEnabled(matrix));
    EXPECT_TRUE(FrameGetChild(m_screen, ACT_FR_CHILD_MATRIX_ERROR));
    EXPECT_EQ(Done(), 0u);
    Event(NET_EVENT_AUTH_CODE, right);
    EXPECT_FALSE(Slot(DLG_MATRIX_CARD));
    EXPECT_EQ(Done(), 1u);
    EXPECT_FALSE(FrameIsEnabled(m_screen));
}

// Every cancel logs out and brings the login dialog back, except the portal's step,
// which cancels the login request.
TEST_F(ActFrLoginTest, CancelsLogOutAndReshowTheLoginDialog) {
    // The notification numbers belong to each dialog and are not shared. 7 declines the agreement
    // and cancels the validation error, but sends the code from the matrix card, where 6 is the
    // cancel; 6 on the agreement accepts it.
    const struct {
        const char* name;
        uint32_t slot;
        uint32_t emailStatus;
        uint32_t agreement;
        bool matrix;
        uint32_t notifyId;
        const char* api;
    } cases[] = {
        {"agreement declined", DLG_EULA, 0, 0, false, 7, "logout"},
        {"challenge cancelled", DLG_MATRIX_CARD, 0, kAgreement, true, 6, "logout"},
        {"validation cancelled", DLG_VALIDATION_ERROR, 2, kAgreement, false, 7, "logout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each round because the calls are compared as a complete list: exactly one
        // logout, with nothing before or after it.
        Api().clear();
        KcApiAccountTestSetTerritory(3);
        OpenScreen();
        LoggedIn(Record(c.agreement, c.matrix), c.emailStatus);
        ASSERT_TRUE(Slot(c.slot));
        Notify(Slot(c.slot), c.notifyId);
        EXPECT_EQ(Api(), std::vector<std::string>({c.api}));
        EXPECT_EQ(OpenSlots(), 1u << DLG_LOGIN);
        EXPECT_TRUE(FrameIsShown(Login()));
        // Being visible is not enough. The dialog must also be enabled, or the player could not
        // log in again.
        EXPECT_TRUE(FrameIsEnabled(Login()));
        FrameDestroy(m_screen);
    }
    // The portal's secondary code: asked for by the login dialog, closed by the player.
    Api().clear();
    OpenScreen();
    // The value 3 is passed in the pointer itself and is not an address to read.
    Notify(Login(), ACT_DLG_LOGIN_NOTIFY_PORTAL, reinterpret_cast<const void*>(uintptr_t(3)));
    ASSERT_TRUE(Slot(DLG_SECONDARY_AUTH));
    EXPECT_FALSE(FrameIsShown(Login()));
    Notify(Slot(DLG_SECONDARY_AUTH), 6);
    // No login has been completed at this point, so the pending request is cancelled and there is
    // no logout in the list.
    EXPECT_EQ(Api(), std::vector<std::string>({"cancel 1"}));
    EXPECT_TRUE(FrameIsShown(Login()));
    // A matrix-card error confirmed: both go and the account is logged out.
    Api().clear();
    // The screen from the portal step is used again. The territory is still 3 and the agreement is
    // current, so this login goes straight to the matrix card.
    LoggedIn(Record(kAgreement, true), 0);
    const uint32_t error = 9;
    Event(NET_EVENT_AUTH_CODE, error);
    // Confirming the error ends the attempt, unlike a second try at the code, which leaves the
    // error alone. The matrix card must close together with its message.
    Notify(FrameGetChild(m_screen, ACT_FR_CHILD_MATRIX_ERROR), 6);
    EXPECT_FALSE(FrameGetChild(m_screen, ACT_FR_CHILD_MATRIX_ERROR));
    EXPECT_EQ(Api(), std::vector<std::string>({"logout"}));
    EXPECT_EQ(OpenSlots(), 1u << DLG_LOGIN);
}

// The validation error's other answers: a new address, and "mail sent" with its message,
// whose confirmation goes on.
TEST_F(ActFrLoginTest, TheValidationErrorsOtherAnswers) {
    KcApiAccountTestSetTerritory(3);
    OpenScreen();
    LoggedIn(Record(kAgreement, false), 3);
    // The same dialog gives four answers across these tests: 6 changes the address, 7 cancels, 8
    // goes on and 9 reports the mail as sent.
    Notify(Slot(DLG_VALIDATION_ERROR), 6);
    EXPECT_EQ(OpenSlots(), (1u << DLG_LOGIN) | (1u << DLG_CHANGE_EMAIL));
    // The change is confirmed with the two addresses; the form is cleared.
    struct {
        // The layout must match what the screen reads from the notification: one 32-bit word, then
        // two fields of 64 characters, the new address before the old.
        uint32_t word;
        char16_t address[64];
        char16_t second[64];
    } changed = {0, u"new@example.net", u"old@example.net"};
    Notify(Slot(DLG_CHANGE_EMAIL), 6, &changed);
    // Changing the address ends this login, so the player has to log in again and no completion is
    // reported.
    EXPECT_EQ(Api(), std::vector<std::string>({"logout"}));
    EXPECT_EQ(OpenSlots(), 1u << DLG_LOGIN);
    EXPECT_TRUE(FrameGetChild(m_screen, 8)) << "the confirmation, beside the bottom bar";
    // The texts are compared just where the kit can decode them; the message frame itself is
    // checked in either case.
    if (UI_KIT_DECODES) {
        EXPECT_EQ(Decoded(MessageCoded(FrameGetChild(m_screen, 8))),
                  u"#315(new@example.net,old@example.net)");
    }
    EXPECT_TRUE(FrameGetChild(m_screen, ACT_FR_CHILD_BOTTOM_BAR));

    // A second login on the same screen, which shows that the logout before it left the screen
    // usable.
    LoggedIn(Record(kAgreement, false), 2);
    Notify(Slot(DLG_VALIDATION_ERROR), 9);
    EXPECT_TRUE(FrameIsShown(Login()));
    const FrameId sent = FrameGetChild(m_screen, ACT_FR_CHILD_MAIL_SENT);
    ASSERT_TRUE(sent);
    if (UI_KIT_DECODES) {
        // The address comes from the login record, although the notification that opens this
        // message carries no data.
        EXPECT_EQ(Decoded(MessageCoded(sent)), u"#338(player@example.net)");
    }
    // The login is held back while the message is open; its confirmation is what completes it. The
    // agreement is current and no matrix card is due, so nothing comes between.
    EXPECT_EQ(Done(), 0u);
    Notify(sent, 6);
    EXPECT_EQ(Done(), 1u);
}

TEST_F(ActFrLoginTest, TheFurnituresNotifications) {
    // Listening starts before the screen opens, so an options message sent too early would also be
    // counted and fail the size check.
    Listen(UI_MSG_OPTIONS);
    OpenScreen();
    // The toggle is played both ways, so the preference is seen to follow it and not just to be
    // set once.
    Notify(FrameGetChild(m_screen, ACT_FR_CHILD_HIDE_UI), CTL_BTN_NOTIFY_CHECKED);
    EXPECT_EQ(PrefGetFlag(ACT_FR_PREF_HIDE_UI), 1u);
    Notify(FrameGetChild(m_screen, ACT_FR_CHILD_HIDE_UI), CTL_BTN_NOTIFY_UNCHECKED);
    EXPECT_EQ(PrefGetFlag(ACT_FR_PREF_HIDE_UI), 0u);
    Notify(FrameGetChild(m_screen, ACT_FR_CHILD_OPTIONS), 6);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].msg, uint32_t(UI_MSG_OPTIONS));
    // Account creation asked for: the effective region goes to the pregame.
    const uint32_t region = 6;
    // The region is announced first because the request from the login dialog carries none; the
    // screen has to add the one it remembers.
    Event(NET_EVENT_AUTH_OPENED, region);
    Notify(Login(), ACT_DLG_LOGIN_NOTIFY_CREATE);
    // Exactly one note is expected, so announcing the region must not itself notify the host.
    ASSERT_EQ(ActFrNotes().size(), 1u);
    EXPECT_EQ(ActFrNotes()[0].id, uint32_t(ACT_LOGIN_NOTIFY_CREATE_ACCOUNT));
    EXPECT_EQ(ActFrNotes()[0].region, 6);
}

// The account panels' border class: its art along the top edge, as a material in
// content layer 1 (the texture comes from the archive).
TEST_F(ActFrLoginTest, TheBorderPanelClassAddsItsBackground) {
#if !defined(_WIN32)
    GTEST_SKIP() << "the art is read from the Windows build's archive";
#else
    // The class parameter must not change the result: each of these values gives exactly one model
    // in content layer 1.
    for (uint32_t classParam : {0u, 1u, 4u, 9u}) {
        SCOPED_TRACE(classParam);
        const FrameId panel = Make(FrameDefProc, 0, {400, 500});
        FrameAddClass(panel, ActFrBorderProc, classParam);
        // The count is taken after a paint, because the background is added as content and not as
        // a child frame.
        Paint(panel);
        EXPECT_EQ(ModelCount(panel, 1), 1u);
        FrameDestroy(panel);
    }
#endif
}

// A matrix-card result without a challenge open completes nothing.
TEST_F(ActFrLoginTest, AStrayChallengeResultIsIgnored) {
    OpenScreen();
    const uint32_t ok = 0;
    // Zero is the code that completes a login when a matrix card is open, so this is the case
    // where a missing check would show.
    Event(NET_EVENT_AUTH_CODE, ok);
    // The same event without any bytes must be ignored as well, without reading a code from it.
    EventBytes(NET_EVENT_AUTH_CODE, &ok, 0);
    EXPECT_EQ(Done(), 0u);
    // Completion disables the screen, so its being enabled confirms that nothing was completed.
    EXPECT_TRUE(FrameIsEnabled(m_screen));
}

// The screen must come up inside one 11.1-ms frame (90 Hz): creation, a layout and a
// content pass, as our thread's CPU time (wall time beside it).
TEST_F(ActFrLoginTest, TheScreenIsCreatedWithinOneFrame) {
    OsTestSetLocaleCountry(82); // with the rating notice: the most to build
    constexpr int kRuns = 25;
    std::vector<double> wall;
    // CPU time is measured around the whole loop and divided by the runs, which evens out a coarse
    // thread clock. It therefore includes destroying the screens, which the wall samples leave
    // out.
    const double cpuStart = ActFrThreadMs();
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        OpenScreen();
        // One turn of the kit follows creation, so the first layout and content pass count towards
        // the time.
        Turn();
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        FrameDestroy(m_screen);
    }
    const double cpu = (ActFrThreadMs() - cpuStart) / kRuns;
    // Sorting gives the figures by position: with 25 runs, index 12 is the median, 0 the fastest
    // and 24 the slowest.
    std::sort(wall.begin(), wall.end());
    std::printf("login screen created: %.3f ms CPU each (%d runs), wall median %.3f ms "
                "(min %.3f, max %.3f), of an 11.1-ms frame\n",
                cpu, kRuns, wall[kRuns / 2], wall[0], wall[kRuns - 1]);
    // The limit applies to CPU time alone. Wall time also depends on what else the machine is
    // running, so it is printed but not tested.
    EXPECT_LT(cpu, 11.1);
}

} // namespace
