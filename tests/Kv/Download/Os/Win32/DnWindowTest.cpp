// The download windows under Xvfb: each screen's controls as data, the progress
// texts, the install window's states and animation on an injected clock, the error,
// repair and disc windows, and the surface they paint.
#include "Base/Os/OsStr.h"
#include "Base/Os/Win32/Install/InFolder.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/Str.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/Os/Win32/DnArchiveWnd.h"
#include "Kv/Download/Os/Win32/DnError.h"
#include "Kv/Download/Os/Win32/DnSplash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using DnScreen = std::vector<std::string>;

// Turns one control into a line of text: kind, id, rectangle, colours, style and text or value. A
// screen can then be compared as plain strings, and a failure shows both sides. The first matching
// cast decides the kind, so a class derived from another one in the chain has to be tested before
// its base. A control of no listed kind still gets a line, as "control#".
std::string DnDescribe(const AlertCtl* c) {
    char rect[64];
    std::snprintf(rect, sizeof(rect), " %d,%d,%d,%d", c->m_rect.left, c->m_rect.top,
                  c->m_rect.right, c->m_rect.bottom);
    char out[256];
    // A null text and an empty one both print as ''.
    const char* text = c->GetText() ? c->GetText() : "";
    if (auto* x = dynamic_cast<const AlertCtlButton*>(c))
        std::snprintf(out, sizeof(out), "button#%u%s %08X/%08X %x '%s'", c->m_id, rect, x->m_face,
                      x->m_textColour, c->m_flags & 0x1D, text);
    else if (auto* x = dynamic_cast<const DnCtlLink*>(c))
        std::snprintf(out, sizeof(out), "link#%u%s %08X/%08X %x '%s'", c->m_id, rect, x->m_colour,
                      x->m_focusColour, x->m_style, text);
    else if (auto* x = dynamic_cast<const AlertCtlText*>(c))
        std::snprintf(out, sizeof(out), "text#%u%s %08X %x '%s'", c->m_id, rect, x->m_colour,
                      x->m_style, text);
    else if (auto* x = dynamic_cast<const AlertCtlFill*>(c))
        std::snprintf(out, sizeof(out), "fill%s %08X", rect, x->m_colour);
    else if (auto* x = dynamic_cast<const DnCtlFrame*>(c))
        std::snprintf(out, sizeof(out), "frame%s %08X", rect, x->m_colour);
    else if (dynamic_cast<const DnCtlPattern*>(c))
        std::snprintf(out, sizeof(out), "stripes%s", rect);
    else if (dynamic_cast<const DnCtlShade*>(c))
        std::snprintf(out, sizeof(out), "shade%s", rect);
    else if (dynamic_cast<const DnCtlImage*>(c))
        std::snprintf(out, sizeof(out), "image%s", rect);
    else if (auto* x = dynamic_cast<const DnCtlBar*>(c))
        std::snprintf(out, sizeof(out), "bar#%u%s %08X %u", c->m_id, rect, x->m_colour,
                      c->GetValue());
    else if (auto* x = dynamic_cast<const DnCtlPercentBar*>(c))
        std::snprintf(out, sizeof(out), "percent#%u%s %08X/%08X %u", c->m_id, rect, x->m_barColour,
                      x->m_textColour, c->GetValue());
    else if (auto* x = dynamic_cast<const DnCtlShine*>(c))
        std::snprintf(out, sizeof(out), "shine#%u%s %08X/%08X/%08X %u", c->m_id, rect, x->m_light,
                      x->m_upper, x->m_lower, c->GetValue());
    else
        std::snprintf(out, sizeof(out), "control#%u%s", c->m_id, rect);
    // snprintf cuts the line at 255 characters, so the end of a longer text would not take part in
    // a comparison.
    return out;
}

// Describes the controls in the order the dialog holds them, so a comparison checks that order as
// well as the contents. Tests also use the positions in this list as indexes for GetControl.
DnScreen DnScreenOf(AlertDialog* dialog) {
    DnScreen screen;
    for (uint32_t i = 0; i < dialog->GetControlCount(); ++i)
        screen.push_back(DnDescribe(dialog->GetControl(i)));
    return screen;
}

// The first list is taken by value and extended as a copy, so the shared s_dnBackground stays as
// it is.
DnScreen DnWith(DnScreen a, const DnScreen& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two controls that open the screens in these tests. They take indexes 0 and 1, so a window's
// own controls start at index 2.
const DnScreen s_dnBackground = {"stripes 0,0,512,360", "image 28,50,488,186"};

AlertCtl* DnFocused(AlertDialog* dialog) {
    return AlertDialogFindByFlags(dialog, CTL_FLAG_FOCUS);
}

// Hands a key press and its release straight to the dialog. No message queue is involved, so the
// effect can be checked as soon as this returns, unlike with DnClick.
void DnKey(AlertDialog* dialog, uint32_t key) {
    OsMsg down = {OS_MSG_KEY_DOWN, 0, 0, key, 0, nullptr};
    OsMsg up = {OS_MSG_KEY_UP, 0, 0, key, 0, nullptr};
    dialog->OnInput(&down);
    dialog->OnInput(&up);
}

// Posts a left click in client coordinates. Posting only queues the messages: nothing happens
// until a message loop runs, either the one of a waiting window or a call to OsWindowPumpMessages.
void DnClick(HWND window, int x, int y) {
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// The file client as the windows see it through the tracker.
struct DnWindowFake {
    // What the progress proc copies out. Tests change it through P() and also pass it to Update
    // directly.
    FileCliProgress progress;
    // The clock in milliseconds. It moves only through Advance, so waiting times are exact and
    // cost no real time.
    uint32_t now;
};
DnWindowFake s_dnWindowFake;
// What a test does with a window once it is shown. The show hook calls it without a check, and
// calling an empty std::function throws, so a test that reaches the hook must set this first.
std::function<void(DnDialog*)> s_dnWindowDrive;
// The answer of the installed-path proc: whether an installation is registered.
bool s_dnWindowInstalled;

// The entries are matched by position, so their order has to follow the members of DnFileCliProcs.
// The two with a comma expression store their result first and then return 2. The clock entry
// reads the fake's time.
const DnFileCliProcs s_dnWindowProcs = {
    [] { return 0u; },
    [](uint32_t* programFileId) { return *programFileId = 0, 2u; },
    [](FileCliProgress* p) { return *p = s_dnWindowFake.progress, 2u; },
    [](const uint32_t*, uint32_t, uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t) { return 3u; },
    [](uint32_t) {},
    [] { return s_dnWindowFake.now; },
    [] {},
};

// Gives each test an archive in a folder of its own, the fake file client, and hooks in place of
// the show, path, message and free-space sources. The hooks and fakes are global, so SetUp sets
// them all again and TearDown takes them back.
class DnWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        std::u16string path = m_folder.Path(u"Kv.dat");
        HArchive archive =
            ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        // On failure the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        DnArchiveAddUser(archive);
        // The fake is static and outlives a test, so the progress left by the one before has to be
        // cleared.
        s_dnWindowFake = {};
        s_dnWindowFake.now = 100000;
        DnFileCliSet(&s_dnWindowProcs);
        DownloadEnable(true);
        DnTestSetShowProc([](DnDialog* dialog) { s_dnWindowDrive(dialog); });
        // Gives an empty path in either case; only the returned flag tells the window whether
        // there is an installation.
        DnInstallTestSetPathProc([](uint32_t, char16_t* path) {
            path[0] = 0;
            return s_dnWindowInstalled;
        });
        s_dnWindowInstalled = false;
        InFolderTestSetMessageProc([](const char*) {});
        // The largest value, so there is room enough unless a test lowers it. TearDown sets it
        // again because the install test does lower it.
        InFolderTestSetFreeBytes(~0ull);
        SetCursorPos(0, 0);
    }
    void TearDown() override {
        InFolderTestSetMessageProc(nullptr);
        InFolderTestSetFreeBytes(~0ull);
        DnInstallTestSetPathProc(nullptr);
        DnTestSetShowProc(nullptr);
        // The function holds references to locals of a test body that has ended. It is emptied
        // after the show hook is removed, so the hook never meets an empty function.
        s_dnWindowDrive = nullptr;
        DnFileCliSet(nullptr);
        // Runs before m_folder is destroyed with the fixture, so the archive in that folder is
        // released first.
        DnArchiveRelease();
    }
    static void Advance(uint32_t ms) { s_dnWindowFake.now += ms; }
    static FileCliProgress* P() { return &s_dnWindowFake.progress; }

    CIoTestFolder m_folder{"dnwindow"};
};

// The chooser returns only once a choice is made, so each case acts from inside the show hook and
// the result is checked afterwards. Link ids 1, 2 and 3 stand for run, reinstall and uninstall.
TEST_F(DnWindowTest, ChooserOffersItsLinksAndGivesTheChoice) {
    const DnScreen head = DnWith(
        s_dnBackground,
        {"fill 54,204,466,228 FF949088", "frame 54,204,466,228 FF404040", "image 61,208,77,224",
         "text#0 81,208,464,226 FF000000 0 'C:\\Games\\Quorvast'",
         "text#0 54,180,502,204 FF464646 80 'Quorvast is currently installed at this location:'"});
    const DnScreen links = {
        "link#2 54,288,502,312 FF464646/FFE0E0E0 80 '> Reinstall Quorvast to its current location'",
        "link#3 54,312,502,336 FF464646/FFE0E0E0 80 '> Uninstall Quorvast'"};
    // One run of the chooser. An empty middle skips the comparison of the screen, as an earlier
    // case with the same uninstall value has already made it.
    struct Case {
        bool uninstall;
        DnScreen middle;
        // The id of the link that has the focus at the start. With uninstall set there is no link
        // 1, so it is 2, and the question stands 24 pixels lower, at 264 instead of 240.
        uint32_t firstLink;
        std::function<void(DnDialog*)> drive;
        uint32_t result;
    };
    // Return takes the focused link. Two steps down from link 1 reach link 3, which Space then
    // takes. The click at 60,320 falls inside link 3, whose rectangle is 54,312 to 502,336.
    // Closing the window has a result of its own.
    const Case cases[] = {
        {false,
         {"text#0 54,240,502,264 FF464646 80 'What would you like to do?'",
          "link#1 54,264,502,288 FF464646/FFE0E0E0 80 '> Run Quorvast from its current location'"},
         1,
         [](DnDialog* d) { DnKey(d, KEY_RETURN); },
         DN_CHOOSE_RUN},
        {false,
         {},
         1,
         [](DnDialog* d) {
             DnKey(d, KEY_DOWN);
             DnKey(d, KEY_DOWN);
             DnKey(d, KEY_SPACE);
         },
         DN_CHOOSE_UNINSTALL},
        {true,
         {"text#0 54,264,502,288 FF464646 80 'What would you like to do?'"},
         2,
         [](DnDialog* d) { DnKey(d, KEY_RETURN); },
         DN_CHOOSE_REINSTALL},
        {true, {}, 2, [](DnDialog* d) { DnClick(d->GetHandle(), 60, 320); }, DN_CHOOSE_UNINSTALL},
        {false,
         {},
         1,
         [](DnDialog* d) { PostMessageA(d->GetHandle(), WM_CLOSE, 0, 0); },
         DN_CHOOSE_CLOSED},
    };
    for (const Case& c : cases) {
        s_dnWindowDrive = [&](DnDialog* dialog) {
            if (!c.middle.empty()) {
                EXPECT_EQ(DnScreenOf(dialog), DnWith(DnWith(head, c.middle), links));
            }
            // The chooser can be closed from its title bar, unlike the error and repair windows,
            // which are checked for the lack of this style.
            EXPECT_TRUE(GetWindowLongA(dialog->GetHandle(), GWL_STYLE) & WS_SYSMENU);
            RECT client;
            GetClientRect(dialog->GetHandle(), &client);
            EXPECT_EQ(client.right, 512);
            EXPECT_EQ(client.bottom, 360);
            ASSERT_TRUE(DnFocused(dialog));
            EXPECT_EQ(DnFocused(dialog)->m_id, c.firstLink);
            c.drive(dialog);
        };
        EXPECT_EQ(DnSplashRunChooser(u"C:\\Games\\Quorvast", c.uninstall), c.result) << c.uninstall;
    }
}

// Update is one pass of the phase: it takes the client's state and progress and returns false once
// the phase has ended. The controls here are at index 2 for the phase text (id 3), 3 for the files
// text (id 4) and 4 for the percent bar.
TEST_F(DnWindowTest, ProgressTextsFollowTheChangeKeyAndTheClock) {
    std::unique_ptr<DnPhaseWindow> window(DnProgressWindowCreate());
    P()->preparing = 1;
    ASSERT_TRUE(window->Update(0, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_PROGRESS_SHOWING));
    EXPECT_TRUE(window->ReadyToInstall());
    EXPECT_EQ(
        DnScreenOf(window.get()),
        DnWith(s_dnBackground, {"text#3 28,234,484,254 FFE0E0E0 20 'Connecting to Hollowmere'",
                                "text#4 28,234,484,254 FFE0E0E0 22 ''",
                                "percent#2 28,254,484,278 FF464646/FFE0E0E0 0"}));

    // Downloading: 3 of 10 files known to the tracker, then more bytes.
    *P() = {};
    P()->indexTotal = 10;
    P()->downloadIndex = 2;
    P()->bloatIndex = 2;
    // Shown as 2.0MB, so a megabyte counts as 1,024,000 bytes here, while 50 * 1024 bytes further
    // down show as 50KB.
    P()->totalBytesReceived = 2 * 1024000;
    Advance(300);
    ASSERT_TRUE(window->Update(2, P()));
    std::string phase = window->GetControl(2)->GetText();
    // rfind with position 0 is a test for a prefix; what follows the bracket is not compared.
    EXPECT_EQ(phase.rfind("Downloading 2.0MB (", 0), 0u) << phase;
    // 10 files in total less a download index of 2.
    EXPECT_STREQ(window->GetControl(3)->GetText(), "8 files remaining");
    // Within 200 ms nothing changes; after it the new figures show.
    P()->bloatIndex = 9;
    P()->downloadIndex = 9;
    P()->totalBytesReceived = 50 * 1024;
    // One millisecond short of the 200, so the old figures must still stand. The next single
    // millisecond reaches the limit exactly, and that is enough.
    Advance(199);
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_STREQ(window->GetControl(3)->GetText(), "8 files remaining");
    Advance(1);
    ASSERT_TRUE(window->Update(2, P()));
    // 10 less 9 leaves one, which also checks the singular.
    EXPECT_STREQ(window->GetControl(3)->GetText(), "1 file remaining");
    phase = window->GetControl(2)->GetText();
    EXPECT_EQ(phase.rfind("Downloading 50KB (", 0), 0u) << phase;
    // With the same key the texts stay, however long it has been.
    window->GetControl(3)->SetText("kept");
    Advance(5000);
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_STREQ(window->GetControl(3)->GetText(), "kept");

    // A failed connection: the notice with "OK" on top; "OK" ends the phase.
    ASSERT_TRUE(window->Update(FILECLI_STATE_CONNECT_FAILURE, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_PROGRESS_FAILED));
    EXPECT_FALSE(window->ReadyToInstall());
    DnScreen screen = DnScreenOf(window.get());
    // The five controls of the progress screen stay, and the four of the notice come after them,
    // from index 5.
    ASSERT_EQ(screen.size(), 9u);
    EXPECT_EQ(DnScreen(screen.begin() + 5, screen.end()),
              (DnScreen{"fill 20,180,492,340 C0C02040", "frame 20,180,492,340 FFC02040",
                        "text#0 24,184,470,334 FFFFFFE0 30 'Unable To Connect\n\nQuorvast is "
                        "unable to connect to the Hollowmere network. Please verify that your "
                        "Internet connection is working, or try again in a few minutes.'",
                        "button#6 400,308,484,332 E0E0E0C0/20202020 15 'OK'"}));
    EXPECT_EQ(window->GetControl(2)->GetText(), std::string("Download failed!"));
    EXPECT_EQ(DnFocused(window.get())->m_id, 6u);
    ASSERT_TRUE(window->Update(FILECLI_STATE_CONNECT_FAILURE, P()));
    DnKey(window.get(), KEY_RETURN);
    EXPECT_FALSE(window->Update(FILECLI_STATE_CONNECT_FAILURE, P()));
}

// The connecting bar's value at each elapsed time, read through the window.
uint32_t DnInstallBarAt(DnPhaseWindow* window) {
    // Searches by id because the bar's index changes: it is 3 while connecting and 4 while
    // downloading, when the emblem comes before it.
    for (uint32_t i = 0; i < window->GetControlCount(); ++i) {
        if (window->GetControl(i)->m_id == 5)
            return window->GetControl(i)->GetValue();
    }
    // Larger than any bar value, so a missing bar also fails the checks that expect less than
    // DN_BAR_MAX.
    return ~0u;
}

// Each step of the bar costs a little more time than the one before; the steps fill it
// in a little over 45 s.
TEST_F(DnWindowTest, ConnectingBarSlowsDownAndFills) {
    char16_t folder[MAX_PATH] = u"";
    std::unique_ptr<DnPhaseWindow> window(DnInstallWindowCreate(folder, MAX_PATH));
    ASSERT_TRUE(window->Update(1, P()));
    EXPECT_EQ(DnInstallBarAt(window.get()), 0u);
    uint32_t previous = 0;
    uint32_t firstGain = 0;
    uint32_t lastGain = 0;
    uint32_t fullAt = 0;
    // Stops at the first second with a full bar. If the bar never fills within 60 seconds, fullAt
    // stays 0 and the check after the loop fails.
    for (uint32_t second = 1; second <= 60 && !fullAt; ++second) {
        Advance(1000);
        ASSERT_TRUE(window->Update(1, P()));
        uint32_t bar = DnInstallBarAt(window.get());
        EXPECT_GE(bar, previous) << second;
        (second == 1 ? firstGain : lastGain) = bar - previous;
        if (bar == DN_BAR_MAX)
            fullAt = second;
        previous = bar;
    }
    // The bar is read at whole seconds only, so a fill a little after 45 s is first seen at 46.
    EXPECT_EQ(fullAt, 46u);
    EXPECT_GT(firstGain, 10 * lastGain);
    // A full bar is no connection: the window remains in the connecting state until the client's
    // state changes.
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_CONNECTING));
}

// Takes one window through its whole course: connecting, choosing a folder, accepting it,
// downloading, and a failed installation. The steps build on each other, as each starts from the
// state and the clock the previous one left.
TEST_F(DnWindowTest, InstallWindowConnectsChoosesAndDownloads) {
    char16_t folder[MAX_PATH];
    std::u16string target = m_folder.Path(u"Game");
    StrCopy(folder, target.c_str(), MAX_PATH);
    std::unique_ptr<DnPhaseWindow> window(DnInstallWindowCreate(folder, MAX_PATH));
    ASSERT_TRUE(window->Update(1, P()));
    const DnScreen connecting =
        DnWith(s_dnBackground, {"text#0 60,298,502,326 FF464646 100 'Connecting to Hollowmere...'",
                                "bar#5 80,330,404,334 FF464646 0"});
    EXPECT_EQ(DnScreenOf(window.get()), connecting);
    // Connected after 100 ms: the bar runs on until 750 ms have passed.
    Advance(100);
    ASSERT_TRUE(window->Update(2, P()));
    // 100 + 649 is 749 ms since the first pass, one short of the 750, so the bar is not yet full
    // and neither the emblem nor its shine is there.
    Advance(649);
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_LT(DnInstallBarAt(window.get()), DN_BAR_MAX);
    EXPECT_EQ(window->GetControlCount(), 4u);
    Advance(1);
    // At 750 ms the bar jumps to full and the emblem and its shine are added. The client's state
    // is 3 in this pass and 2 in the next ones, and the window goes on the same way with both.
    ASSERT_TRUE(window->Update(3, P()));
    EXPECT_EQ(DnInstallBarAt(window.get()), DN_BAR_MAX);
    DnScreen shining = DnScreenOf(window.get());
    ASSERT_EQ(shining.size(), 6u);
    EXPECT_EQ(shining[4], "image 415,292,495,356");
    EXPECT_EQ(shining[5], "shine#1 415,292,495,356 FFE0E0E0/FF6A6A6A/FF404040 0");
    Advance(250);
    ASSERT_TRUE(window->Update(2, P()));
    // The time runs from the pass at 750 ms, not from the moment the client first reported a
    // connection: 250 / 2 is 125.
    EXPECT_EQ(window->GetControl(5)->GetValue(), 125u); // (now − connected) / 2
    // 250 + 249 is 499 ms, the last moment before the change at 500.
    Advance(249);
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_CONNECTING));
    // 500 ms after the connection: no installation registered, so the location.
    Advance(1);
    PostMessageA(window->GetHandle(), WM_NULL, 0, 0); // the chooser waits for a message
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_CHOOSING));
    // Leaves room for three bytes for each UTF-16 unit of the path.
    char ansi[MAX_PATH * 3];
    StrUnicodeToAnsi(ansi, folder, sizeof(ansi));
    EXPECT_EQ(
        DnScreenOf(window.get()),
        DnWith(s_dnBackground,
               {"image 415,292,495,356", "shade 0,214,512,298", "fill 15,230,404,254 FFD4D0C8",
                "frame 15,230,404,254 FF404040", "image 22,234,38,252",
                std::string("text#0 42,234,402,252 FF000000 0 '") + ansi + "'",
                "button#3 417,258,496,282 FFD4D0C8/FF000000 15 'OK'",
                "button#2 417,230,496,254 FFD4D0C8/FF000000 11 'Change...'"}));
    EXPECT_FALSE(window->ReadyToInstall());

    // "OK" with too little room: checked at the next pass and back to the location.
    EXPECT_EQ(DnFocused(window.get())->m_id, 3u);
    DnKey(window.get(), KEY_RETURN);
    // "OK" only records the choice. The room is checked in the next Update, which either goes on
    // to the download or returns to the location.
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_ACCEPTED));
    // One byte short: whole megabytes of 1,000,000 bytes give 3599, while the 3,600,000,000 set
    // below give exactly 3600, which is accepted.
    InFolderTestSetFreeBytes(3599999999ull); // megabytes of 1,000,000 bytes
    // The failed check leads back to the chooser within this pass, and it again needs a message to
    // return. The pass that succeeds below goes on to the download and needs none.
    PostMessageA(window->GetHandle(), WM_NULL, 0, 0);
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_CHOOSING));
    InFolderTestSetFreeBytes(3600000000ull);
    DnKey(window.get(), KEY_RETURN);
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_DOWNLOADING));
    EXPECT_TRUE(window->ReadyToInstall());
    EXPECT_EQ(DnScreenOf(window.get()),
              DnWith(s_dnBackground, {"image 415,292,495,356",
                                      "text#0 60,298,502,326 FF464646 100 'Downloading...'",
                                      "bar#5 80,330,404,334 FF464646 4096"}));
    // The bar follows the tracker's value.
    P()->indexTotal = 4;
    P()->downloadIndex = 1;
    P()->bloatIndex = 1;
    ASSERT_TRUE(window->Update(2, P()));
    // The bar was still full from connecting. With index 1 of 4 files it has to fall back.
    EXPECT_LT(DnInstallBarAt(window.get()), DN_BAR_MAX);

    // The installation failed: the notice over the emblem until "OK" ends the phase.
    window->ShowInstallFailed();
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_FAILED));
    DnScreen failed = DnScreenOf(window.get());
    // Two background controls, the emblem, and the four of the notice; the download's text and bar
    // are gone.
    ASSERT_EQ(failed.size(), 7u);
    EXPECT_EQ(failed[2], "image 415,292,495,356");
    EXPECT_EQ(failed[3], "fill 32,158,480,294 F0804040");
    EXPECT_EQ(failed[4], "frame 32,158,480,294 FF000000");
    EXPECT_EQ(failed[5].rfind("text#0 36,162,458,290 FFFFFFFF 30 'Unable To Install", 0), 0u);
    EXPECT_EQ(failed[6], "button#4 388,258,468,282 FFD4D0C8/FF000000 11 'OK'");
    ASSERT_TRUE(window->Update(2, P()));
    DnClick(window->GetHandle(), 400, 270);
    // The click was only posted, so the messages have to be pumped by hand. The limit of 100
    // rounds lets the test fail instead of running forever if the window does not end.
    for (int i = 0; i < 100 && window->GetState() != DN_INSTALL_ENDED; ++i)
        OsWindowPumpMessages(false);
    EXPECT_FALSE(window->Update(2, P()));
}

// Covers the ways past the folder chooser: an installation that is already registered, a
// connection lost during the download, and one that never came about.
TEST_F(DnWindowTest, InstallWindowWithAnInstallationOrNoConnection) {
    char16_t folder[MAX_PATH];
    StrCopy(folder, m_folder.Path(u"Installed").c_str(), MAX_PATH);
    // A registered installation goes straight to the download, checked at the next pass.
    s_dnWindowInstalled = true;
    std::unique_ptr<DnPhaseWindow> window(DnInstallWindowCreate(folder, MAX_PATH));
    ASSERT_TRUE(window->Update(2, P()));
    Advance(750);
    ASSERT_TRUE(window->Update(2, P()));
    // The same 500 ms after the full bar as without an installation, but the state is now ACCEPTED
    // at once. The chooser is skipped, so no message has to be posted for it.
    Advance(500);
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_ACCEPTED));
    ASSERT_TRUE(window->Update(2, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_DOWNLOADING));
    // The connection lost while downloading: the notice without the emblem.
    ASSERT_TRUE(window->Update(FILECLI_STATE_CONNECT_FAILURE, P()));
    EXPECT_EQ(window->GetState(), uint32_t(DN_INSTALL_CONNECT_FAILED));
    DnScreen screen = DnScreenOf(window.get());
    // One control fewer than after a failed installation: without the emblem the notice starts at
    // index 2 instead of 3.
    ASSERT_EQ(screen.size(), 6u);
    EXPECT_EQ(screen[2], "fill 32,158,480,294 F0804040");
    EXPECT_EQ(screen[4].rfind("text#0 36,162,458,290 FFFFFFFF 30 'Unable To Connect", 0), 0u);

    // No connection while connecting.
    std::unique_ptr<DnPhaseWindow> other(DnInstallWindowCreate(folder, MAX_PATH));
    ASSERT_TRUE(other->Update(FILECLI_STATE_CONNECT_FAILURE, P()));
    EXPECT_EQ(other->GetState(), uint32_t(DN_INSTALL_CONNECT_FAILED));
    EXPECT_FALSE(other->ReadyToInstall());
    // Closing the window ends the phase.
    other->Close();
    // The notice was never answered with "OK"; closing the window is enough to make Update return
    // false.
    EXPECT_FALSE(other->Update(FILECLI_STATE_CONNECT_FAILURE, P()));
}

// DnErrorShow returns only when its window is done. The test runs it once with a click on "OK" and
// once with the window destroyed, and passes only if the call comes back both times.
TEST_F(DnWindowTest, ErrorWindowWaitsForOkOrItsEnd) {
    for (bool close : {false, true}) {
        s_dnWindowDrive = [&](DnDialog* dialog) {
            EXPECT_FALSE(GetWindowLongA(dialog->GetHandle(), GWL_STYLE) & WS_SYSMENU);
            EXPECT_EQ(DnScreenOf(dialog),
                      DnWith(s_dnBackground,
                             {"fill 32,158,480,294 F0804040", "frame 32,158,480,294 FF000000",
                              "text#0 36,162,476,290 FFFFFFFF 30 'Broken\n\nreason'",
                              "button#1 388,258,468,282 FFD4D0C8/FF000000 11 'OK'"}));
            if (close)
                DestroyWindow(dialog->GetHandle());
            else
                DnClick(dialog->GetHandle(), 390, 260);
        };
        DnErrorShow("Broken\n\nreason");
    }
}

// The prompt is laid over the progress screen and taken away again; the window records "OK" and a
// disc's arrival in two separate flags.
TEST_F(DnWindowTest, DiscWindowPromptsAndHearsTheDisc) {
    DnDiscWindow window;
    const DnScreen progress =
        DnWith(s_dnBackground,
               {"text#0 28,234,484,254 FFE0E0E0 20 'Installing data archive...'",
                "percent#2 28,254,484,278 FF464646/FFE0E0E0 0",
                "text#0 56,310,484,350 FFE0E0E0 30 'Disable virus scanner if you experience "
                "installation issues.'"});
    EXPECT_EQ(DnScreenOf(&window), progress);
    // Set before the prompt appears, to show at the end that the value outlasts it.
    DnDialogSetControlValue(&window, DN_DISC_ID_PERCENT, 37);
    window.ShowPrompt(2);
    DnScreen prompt = DnScreenOf(&window);
    // The five progress controls stay underneath, and the prompt adds three.
    ASSERT_EQ(prompt.size(), 8u);
    EXPECT_EQ(DnScreen(prompt.begin() + 5, prompt.end()),
              (DnScreen{"stripes 0,230,512,360",
                        "text#0 28,250,484,300 FFE0E0E0 110 'Please insert disc 2.'",
                        "button#1 350,308,484,332 FF464646/FFE0E0E0 15 'OK'"}));
    // A disc arrives (Wine has no drive: the system's notice is sent by hand; a notice
    // of this kind carries a pointer, so it cannot be posted). A removal is no arrival.
    SendMessageA(window.GetHandle(), WM_DEVICECHANGE, 0x8004 /* DBT_DEVICEREMOVECOMPLETE */, 0);
    EXPECT_FALSE(window.m_deviceArrived);
    SendMessageA(window.GetHandle(), WM_DEVICECHANGE, 0x8000 /* DBT_DEVICEARRIVAL */, 0);
    EXPECT_TRUE(window.m_deviceArrived);
    // An arriving disc does not count as a press of "OK".
    EXPECT_FALSE(window.m_okPressed);
    DnKey(&window, KEY_RETURN);
    EXPECT_TRUE(window.m_okPressed);
    window.ShowPrompt(3);
    // Each new prompt clears both flags, so an answer to the one for disc 2 cannot pass for an
    // answer to the one for disc 3.
    EXPECT_FALSE(window.m_okPressed);
    EXPECT_FALSE(window.m_deviceArrived);
    window.ShowProgress();
    DnScreen back = progress;
    // Index 3 is the percent bar. Apart from its value the screen is the same as at the start, so
    // all three controls of the prompt are gone.
    back[3] = "percent#2 28,254,484,278 FF464646/FFE0E0E0 37";
    EXPECT_EQ(DnScreenOf(&window), back);
}

// Checks the pixels themselves and not just the list of controls: the stripes, the edge of a
// half-filled bar, and the logo.
TEST_F(DnWindowTest, RepairWindowPaintsItsSurface) {
    DnRepairWindow window;
    EXPECT_EQ(
        DnScreenOf(&window),
        DnWith(s_dnBackground, {"text#0 80,298,404,326 FF464646 100 'Repairing data archive...'",
                                "bar#1 80,330,404,334 FF464646 0"}));
    EXPECT_FALSE(GetWindowLongA(window.GetHandle(), GWL_STYLE) & WS_SYSMENU);
    DnDialogSetControlValue(&window, DN_REPAIR_ID_BAR, 2048);
    // The new value has to be painted before the pixels are read from the window below.
    window.Redraw();
    HDC dc = GetDC(window.GetHandle());
    // The background repeats every four columns, two of each grey. The loop reads eight columns of
    // the bottom row, which is two full periods.
    const COLORREF stripes[4] = {RGB(0x73, 0x73, 0x73), RGB(0x73, 0x73, 0x73),
                                 RGB(0x7D, 0x7D, 0x7D), RGB(0x7D, 0x7D, 0x7D)};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(GetPixel(dc, x, 359), stripes[x % 4]) << x;
    // Half the bar is filled.
    EXPECT_EQ(GetPixel(dc, 80, 331), RGB(0x46, 0x46, 0x46));
    // The bar is 324 pixels wide, from 80 to 404, and 2048 of 4096 fills 162 of them. Column 241
    // is the last filled one, and 242 shows the stripes again.
    EXPECT_EQ(GetPixel(dc, 80 + 161, 331), RGB(0x46, 0x46, 0x46));
    EXPECT_EQ(GetPixel(dc, 80 + 162, 331), stripes[(80 + 162) % 4]);
    // The logo covers the stripes in its middle.
    EXPECT_NE(GetPixel(dc, 256, 118), stripes[0]);
    // Compared with both greys, since matching either one would mean that the background shows
    // through.
    EXPECT_NE(GetPixel(dc, 256, 118), stripes[2]);
    ReleaseDC(window.GetHandle(), dc);
}

// The window is made inside the statement, so it exists only in the process that is expected to
// die. The repair window's bar has id 1, so id 9 finds nothing, and the error output must contain
// "control".
TEST(DnDialogDeathTest, DataForAMissingControlIsFatal) {
    EXPECT_DEATH(
        {
            DnRepairWindow window;
            DnDialogSetControlValue(&window, 9, 1);
        },
        "control");
}

} // namespace
