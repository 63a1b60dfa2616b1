// The message-of-the-day panel on the login screen: created by the screen (hidden behind
// an open secondary-authentication dialog), filled from archive file 10 by region and
// language, the seasonal announcements on the injected clock and the weekly ones; it
// fades, refills on the auth server's events and a language change, and its items
// expand, lay out and open only web links. The file is read from the scratch archive,
// which exists under Windows; the host build checks what needs no file.
#include "Kv/Ui/UiKit/UiKit.h"

#include "uifixture/UiFixtureMotd.h"

#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Account/ActMotd.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameApi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

#if defined(_WIN32)
constexpr bool kMotdFile = true;
#else
constexpr bool kMotdFile = false;
#endif

// Our own thread's CPU time.
double MotdThreadMs() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 1e4;
#else
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
#endif
}

// The auth connection as the panel asks it: the status and the region.
int32_t s_motdStatus;
int32_t s_motdRegion;
int32_t MotdAuthState(int32_t* region) {
    *region = s_motdStatus ? -1 : s_motdRegion;
    return s_motdStatus;
}

int MotdHostProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}

// Seconds since 2001 of a day of 2026..2027 at an hour (worked from the calendar).
uint32_t MotdAt(int year, int month, int day, int hour) {
    static const int s_before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // 2001-01-01 to 2026-01-01: 25 years, 6 of them leap years (2004 .. 2024).
    int days = 25 * 365 + 6 + (year - 2026) * 365 + s_before[month - 1] + day - 1;
    return uint32_t(days) * 86400u + uint32_t(hour) * 3600u;
}

class ActMotdTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        s_motdStatus = 0;
        s_motdRegion = 2;
        ActMotdTestSetAuthState(MotdAuthState);
        SetClock(MotdAt(2027, 6, 1, 12)); // outside every seasonal window
        TextSetLanguage(LANGUAGE_GERMAN);
        WriteFile(uifix::MotdBytes(uifix::MotdRegionsText()));
        m_host = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, MotdHostProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (m_screen && FrameIsValid(m_screen))
            FrameDestroy(m_screen);
        ActMotdTestSetAuthState(nullptr);
        UiKitTest::TearDown();
    }

    void OpenScreen() {
        m_screen =
            FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginFrameProc, nullptr, nullptr);
        Turn();
    }
    static void SetClock(uint32_t seconds) {
        static_cast<TimeClock*>(PropGet(PROP_SLOT_CLOCK))->realTime =
            TimeSecondsToFileTime(seconds);
    }
    void WriteFile(const std::vector<uint8_t>& bytes) {
#if defined(_WIN32)
        uint32_t error = 0;
        HFile out = FileOpenArchiveId(m_archive, ACT_MOTD_FILE_ID, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(out) << error;
        FileWrite(out, bytes.data(), uint32_t(bytes.size()));
        HandleClose(out);
#else
        (void)bytes;
#endif
    }
    FrameId Panel() const {
        return FrameGetChild(m_screen, ACT_FR_CHILD_MOTD);
    }
    FrameId List() const {
        return FrameGetChild(Panel(), ACT_MOTD_CHILD_LIST);
    }
    std::vector<FrameId> Items() const {
        std::vector<FrameId> items;
        const FrameId page = List() ? CtlViewGetPageFrame(List()) : 0;
        for (int32_t code = 0; page; ++code) {
            const FrameId item = FrameGetChild(page, code);
            if (!item)
                break;
            items.push_back(item);
        }
        return items;
    }
    static std::u16string Markup(FrameId text) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(text, &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    std::vector<std::u16string> Headers() const {
        std::vector<std::u16string> headers;
        for (FrameId item : Items())
            headers.push_back(Markup(FrameGetChild(item, ACT_MOTD_ITEM_CHILD_HEADER)));
        return headers;
    }
    static std::u16string Literal(const char16_t* text) {
        const TextParam params[] = {TextParamText(7, text), TEXT_PARAM_END};
        return TextEncodeIdParams(8, params);
    }
    // The two weekly headers at 2027-06-01 12:00, worked by hand: 13,892,400 minutes,
    // week (13,892,400 - 222,660) / 10,080 = 1,356; A entry 1,356 mod 9 = 6 (id 23),
    // B entry 1,356 mod 6 = 0 (id 28).
    static std::vector<std::u16string> Weekly() {
        return {Id(100081), Id(100057)};
    }
    static std::vector<std::u16string> With(std::vector<std::u16string> first,
                                            const std::vector<std::u16string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    }
    // The sections of the fixture file for a region and language, when there is a file.
    static std::vector<std::u16string> Sections(const char16_t* own) {
        if (!kMotdFile)
            return {};
        return {Literal(own), Literal(u"Everybody")};
    }
    static void Refill(uint32_t code) {
        EventBytes(code, nullptr, 0);
        Turn();
    }

    FrameId m_host = 0;
    FrameId m_screen = 0;
};

TEST_F(ActMotdTest, TheLoginScreenMakesThePanelOnceAndHidesItForTheSteps) {
    OpenScreen();
    const FrameId panel = Panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(FrameHasClass(panel, ActMotdFrameProc));
    EXPECT_EQ(FrameFindChildByName(F(m_screen), u"Motd"), F(panel));
    EXPECT_EQ(Coded(FrameGetChild(panel, ACT_MOTD_CHILD_ANNOUNCE)), Id(33250));
    EXPECT_TRUE(FrameHasClass(List(), UiCtlViewProc));
    EXPECT_TRUE(FrameHasClass(CtlViewGetPageFrame(List()), CtlFrameListProc));
    const FrameInsets insets = FrameGetInsets(panel);
    EXPECT_EQ(insets.left, 16);
    EXPECT_EQ(insets.top, 16);
    EXPECT_EQ(insets.right, 16);
    EXPECT_EQ(insets.bottom, 16);
    EXPECT_TRUE(FrameIsShown(panel));
    // A new file: the panel stays, and refills itself.
    const FrameId first = Items().at(0);
    Refill(NET_EVENT_SERVER_CONFIG);
    EXPECT_EQ(Panel(), panel);
    EXPECT_NE(Items().at(0), first);
    // The portal's secondary code hides it; closing that dialog shows it again.
    const uint32_t word = 1;
    Notify(ActFrGetDialog(m_screen, DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_PORTAL, &word);
    EXPECT_FALSE(FrameIsShown(panel));
    Notify(ActFrGetDialog(m_screen, DLG_SECONDARY_AUTH), 6);
    EXPECT_TRUE(FrameIsShown(panel));
}

TEST_F(ActMotdTest, AnUpdateBehindTheSecondaryAuthenticationDialogMakesItHidden) {
    OpenScreen();
    FrameDestroy(Panel());
    Turn();
    const uint32_t word = 1;
    Notify(ActFrGetDialog(m_screen, DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_PORTAL, &word);
    ASSERT_TRUE(ActFrGetDialog(m_screen, DLG_SECONDARY_AUTH));
    Refill(NET_EVENT_SERVER_CONFIG);
    ASSERT_TRUE(Panel());
    EXPECT_FALSE(FrameIsShown(Panel()));
    EXPECT_EQ(Headers().size(), Sections(u"R2L3").size() + 2) << "filled all the same";
    // Without the dialog a new panel shows.
    FrameDestroy(Panel());
    Notify(ActFrGetDialog(m_screen, DLG_SECONDARY_AUTH), 6);
    Refill(NET_EVENT_SERVER_CONFIG);
    ASSERT_TRUE(Panel());
    EXPECT_TRUE(FrameIsShown(Panel()));
    // Other events make none.
    FrameDestroy(Panel());
    Refill(NET_EVENT_SERVER_TEXT);
    EXPECT_FALSE(Panel());
}

TEST_F(ActMotdTest, ItemsByRegionAndLanguageThenTheWeeks) {
    OpenScreen();
    EXPECT_EQ(Headers(), With(Sections(u"R2L3"), Weekly()));
    const std::vector<FrameId> items = Items();
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(ActMotdItemIsExpanded(items[i]), i == 0) << "the first item only, " << i;
        EXPECT_EQ(FrameIsShown(FrameGetChild(items[i], ACT_MOTD_ITEM_CHILD_BODY)), i == 0) << i;
    }
    // The auth server names another region; the player picks another language.
    s_motdRegion = 0;
    Refill(NET_EVENT_AUTH_OPENED);
    EXPECT_EQ(Headers(), With(Sections(u"R0L3"), Weekly()));
    TextSetLanguage(LANGUAGE_FRENCH);
    FrameLanguageMsg language{LANGUAGE_FRENCH, 1};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Turn();
    EXPECT_EQ(Headers(), With(Sections(u"R0L2"), Weekly()));
    // A region of -1 counts as 0; one past every flag matches no section.
    s_motdRegion = -1;
    Refill(NET_EVENT_AUTH_OPENED);
    EXPECT_EQ(Headers(), With(Sections(u"R0L2"), Weekly()));
    s_motdRegion = 7;
    Refill(NET_EVENT_AUTH_OPENED);
    EXPECT_EQ(Headers(), With(kMotdFile ? std::vector<std::u16string>{Literal(u"Everybody")}
                                        : std::vector<std::u16string>{},
                              Weekly()));
    // An empty file and a file without a mark still leave the weekly items.
    s_motdRegion = 2;
    WriteFile({});
    Refill(NET_EVENT_SERVER_CONFIG);
    EXPECT_EQ(Headers(), Weekly());
    const char plain[] = "[Plain]\r\nheader=No mark";
    WriteFile(std::vector<uint8_t>(plain, plain + sizeof(plain) - 1));
    Refill(NET_EVENT_SERVER_CONFIG);
    EXPECT_EQ(Headers(), With(kMotdFile ? std::vector<std::u16string>{Literal(u"No mark")}
                                        : std::vector<std::u16string>{},
                              Weekly()));
}

TEST_F(ActMotdTest, ItFadesOutToFillAndInWhenItHasItems) {
    s_motdStatus = 58; // no auth connection yet
    OpenScreen();
    Turn(0.3f);
    EXPECT_EQ(FrameGetOpacity(Panel()), 0) << "the region is unknown";
    EXPECT_TRUE(Items().empty());
    s_motdStatus = 0;
    EventBytes(NET_EVENT_AUTH_OPENED, nullptr, 0);
    EXPECT_EQ(FrameGetOpacity(Panel()), 0) << "a fade in starts from 0";
    Turn(0.125f);
    EXPECT_GT(FrameGetOpacity(Panel()), 0.2f);
    EXPECT_LT(FrameGetOpacity(Panel()), 0.8f);
    Turn(0.2f);
    EXPECT_EQ(FrameGetOpacity(Panel()), 1);
    EXPECT_EQ(Items().size(), Sections(u"R2L3").size() + 2);
    // The next fill fades out over a quarter of a second first.
    s_motdStatus = 58;
    EventBytes(NET_EVENT_AUTH_OPENED, nullptr, 0);
    Turn(0.125f);
    EXPECT_GT(FrameGetOpacity(Panel()), 0.2f);
    EXPECT_LT(FrameGetOpacity(Panel()), 0.8f);
    Turn(0.2f);
    EXPECT_EQ(FrameGetOpacity(Panel()), 0);
}

TEST_F(ActMotdTest, SeasonalItemsOnTheInjectedClock) {
    WriteFile({});
    OpenScreen();
    const struct {
        uint32_t seconds;
        std::vector<std::u16string> seasonal;
        const char* what;
    } cases[] = {
        {MotdAt(2027, 1, 1, 12), {Id(99859)}, "1 January, row 4"},
        {MotdAt(2026, 12, 31, 12), {Id(99859)}, "31 December, row 3"},
        {MotdAt(2027, 4, 1, 8), {Id(99839)}, "1 April, row 6"},
        {MotdAt(2027, 4, 2, 8), {}, "2 April after 07:00"},
        {MotdAt(2027, 6, 1, 12), {}, "outside every row"},
    };
    for (const auto& c : cases) {
        SetClock(c.seconds);
        Refill(NET_EVENT_SERVER_CONFIG);
        const std::vector<std::u16string> headers = Headers();
        ASSERT_EQ(headers.size(), c.seasonal.size() + 2) << c.what;
        EXPECT_EQ(std::vector<std::u16string>(headers.begin(), headers.end() - 2), c.seasonal)
            << c.what;
    }
    // The bodies by id too: the first item's is row 4's.
    SetClock(MotdAt(2027, 1, 1, 12));
    Refill(NET_EVENT_SERVER_CONFIG);
    EXPECT_EQ(Markup(FrameGetChild(Items().at(0), ACT_MOTD_ITEM_CHILD_BODY)), Id(99860));
}

TEST_F(ActMotdTest, ItemsExpandFromTheButtonAndTheHeaderAndLayOutAroundTheirTexts) {
    OpenScreen();
    const FrameId item = Items().at(1);
    const FrameId button = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_BUTTON);
    const FrameId header = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_HEADER);
    const FrameId body = FrameGetChild(item, ACT_MOTD_ITEM_CHILD_BODY);
    EXPECT_TRUE(FrameHasClass(button, UiCtlBtnExpandFrameProc));
    EXPECT_EQ(F(header)->text.m_style, 7);
    const struct {
        FrameId child;
        uint32_t notifyId;
        bool toggles;
    } presses[] = {
        {button, FRAME_NOTIFY_MOUSE_DOWN, true},
        {header, FRAME_NOTIFY_MOUSE_DOWN, true},
        {header, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, true},
        {button, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, false},
        {body, FRAME_NOTIFY_MOUSE_DOWN, false},
        {header, FRAME_NOTIFY_CLOSE, false},
        {button, FRAME_NOTIFY_MOUSE_DOWN, true},
    };
    bool expanded = false;
    for (const auto& p : presses) {
        FrameMsgNotify(F(p.child), p.notifyId, nullptr, nullptr);
        Turn();
        expanded ^= p.toggles;
        EXPECT_EQ(ActMotdItemIsExpanded(item), expanded) << p.notifyId;
        EXPECT_EQ(FrameIsShown(body), expanded) << p.notifyId;
        EXPECT_EQ(CtlGetMsg73Raw(button), uintptr_t(expanded)) << p.notifyId;
    }
    // Layout: the button at the left, 16 x 16, its top 3 above the header's; the texts
    // at x 20, the header 10 above the item's bottom, or above the body when expanded.
    auto rect = [](FrameId f) { return F(f)->rect.m_frame; };
    auto height = [&](FrameId f) { return rect(f).y1 - rect(f).y0; };
    ASSERT_FALSE(expanded);
    const Rect2f itemRect = rect(item);
    EXPECT_EQ(rect(header).x0 - itemRect.x0, 20);
    EXPECT_EQ(rect(header).y0 - itemRect.y0, 10);
    EXPECT_EQ(rect(button).x0 - itemRect.x0, 0);
    EXPECT_EQ(rect(button).x1 - rect(button).x0, 16);
    EXPECT_EQ(height(button), 16);
    EXPECT_EQ(rect(button).y1 - rect(header).y1, 3);
    EXPECT_EQ(height(item), height(header) + 20);
    FrameMsgNotify(F(button), FRAME_NOTIFY_MOUSE_DOWN, nullptr, nullptr);
    Turn();
    const Rect2f open = rect(item);
    EXPECT_EQ(rect(body).x0 - open.x0, 20);
    EXPECT_EQ(rect(body).y0 - open.y0, 10);
    EXPECT_EQ(rect(header).y0 - rect(body).y1, 10);
    EXPECT_EQ(rect(button).y1 - rect(header).y1, 3);
    EXPECT_EQ(height(item), height(header) + height(body) + 30);
    EXPECT_LE(rect(body).x1 - rect(body).x0, 310);
}

TEST_F(ActMotdTest, LinksOpenOnlyWebAddressesThroughTheRoot) {
    OpenScreen();
    Listen(UI_MSG_OPEN_URL);
    Logged();
    const FrameId body = FrameGetChild(Items().at(0), ACT_MOTD_ITEM_CHILD_BODY);
    ASSERT_TRUE(FrameIsShown(body));
    // The text as the text service would give it once decoded.
    const char16_t* decoded =
        u"<a=1 text=https://example.org/news>news</a> <a=2 text=HTTP://example.org/old>old</a> "
        u"<a=3>http://example.org/plain</a> <a=4 text=file:///c:/windows>file</a> "
        u"<a=5 text=javascript:alert(1)>script</a> <a=6>httpx://example.org</a>";
    FrameTextDecodedMsg msg{0, decoded};
    FrameMsgSendToClasses(F(body), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    Turn();
    std::vector<FrameId> buttons;
    for (FrameId c = FrameGetRelative(body, FRAME_RELATION_FIRST, 0); c;
         c = FrameGetRelative(body, FRAME_RELATION_NEXT, c)) {
        if (FrameGetChildCode(c) == CTL_TEXTML_CHILD_ANCHOR_TEXT)
            buttons.push_back(c);
    }
    ASSERT_EQ(buttons.size(), 6u);
    for (FrameId button : buttons)
        FrameNotifyParent(button, CTL_TEXTBTN_NOTIFY_ACTIVATED, nullptr, nullptr);
    std::vector<std::string> opened;
    for (const UiKitHeard& heard : Heard())
        opened.push_back(heard.text);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://example.org/news", "HTTP://example.org/old",
                                        "http://example.org/plain"}));
    EXPECT_EQ(Logged(),
              "Error: ActMotd: link 'file:///c:/windows' not opened: not a web address\n"
              "Error: ActMotd: link 'javascript:alert(1)' not opened: not a web address\n"
              "Error: ActMotd: link 'httpx://example.org' not opened: not a web address\n");
}

TEST_F(ActMotdTest, BadSectionsAreLoggedAndSkipped) {
    WriteFile(uifix::MotdBytes(u"[Good]\nheader=good\n[Bad]\nexact=LangGerman Elvish\nheader=bad\n"
                               u"[AlsoGood]\npartial=LocEurope\nheader=also\n"));
    OpenScreen();
    EXPECT_EQ(Headers(),
              With(kMotdFile ? std::vector<std::u16string>{Literal(u"good"), Literal(u"also")}
                             : std::vector<std::u16string>{},
                   Weekly()));
    if (kMotdFile) {
        EXPECT_NE(Logged().find("Error: Unknown flag token 'Elvish' in MotD file\n"),
                  std::string::npos);
    }
}

// The figure to keep is about 2 ms on a quiet machine; a loaded one (tests side by side)
// can double it, so the check is the frame's budget.
TEST_F(ActMotdTest, FillOfTheLargestFileFitsInAFrame) {
    const std::vector<uint8_t> large = uifix::MotdLargeFile(uifix::MOTD_MAX_BYTES);
    ASSERT_EQ(large.size(), uifix::MOTD_MAX_BYTES);
    WriteFile(large);
    OpenScreen();
    const size_t count = Items().size();
    if (kMotdFile) {
        EXPECT_GT(count, 50u);
    }
    // The fill alone: the event that rebuilds the list. Thread CPU over all the runs
    // (its clock ticks coarsely under Wine) and the wall time's median.
    constexpr int runs = 25;
    std::vector<double> wall;
    double cpuFills = 0;
    for (int run = 0; run < runs; ++run) {
        const double cpu = MotdThreadMs();
        const auto start = std::chrono::steady_clock::now();
        EventBytes(NET_EVENT_SERVER_CONFIG, nullptr, 0);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        cpuFills += MotdThreadMs() - cpu;
        Turn();
    }
    EXPECT_EQ(Items().size(), count);
    std::sort(wall.begin(), wall.end());
    const double best = wall[runs / 2];
    std::printf(
        "message of the day: fill of a %u-byte file, %zu items: %.3f ms CPU each (%d runs), "
        "wall median %.3f ms (min %.3f, max %.3f), of an 11.1-ms frame\n",
        uifix::MOTD_MAX_BYTES, count, cpuFills / runs, runs, best, wall.front(), wall.back());
    EXPECT_LT(cpuFills / runs, 11.1);
}

} // namespace
