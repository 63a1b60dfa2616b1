// The chooser and the download phase's progress and install windows. Times come from
// the tracker's clock (DnFileCli().now), which tests replace.
#include "Kv/Download/Os/Win32/DnSplash.h"

#include "Base/Os/OsStr.h"
#include "Base/Os/Win32/Install/InFolder.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Kv/Const/ConstTxtEmb.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"

#include <algorithm>

namespace {

// Counted in bytes, not characters, because the buffers hold the ANSI form of a path and a
// double-byte code page can need two bytes for one character.
constexpr uint32_t DN_SPLASH_PATH_BYTES = 780;
constexpr uint32_t DN_SPLASH_GREY = 0xFF464646;
constexpr uint32_t DN_SPLASH_LIGHT = 0xFFE0E0E0;
constexpr uint32_t DN_SPLASH_FACE = 0xFFD4D0C8;
constexpr uint32_t DN_SPLASH_BLACK = 0xFF000000;
const AlertRect s_dnSplashEmblemRect = {415, 292, 495, 356};

// Command and data ids.
constexpr uint32_t DN_PROGRESS_ID_PERCENT = 2;
constexpr uint32_t DN_PROGRESS_ID_PHASE = 3;
constexpr uint32_t DN_PROGRESS_ID_FILES = 4;
constexpr uint32_t DN_PROGRESS_CMD_OK = 6;
// The install window has its own set of ids, which overlaps the progress window's: 2, 3 and 4 mean
// different things in each. That works because an id is looked up within one dialog, but ids
// inside one set must stay distinct.
constexpr uint32_t DN_INSTALL_ID_SHINE = 1;
constexpr uint32_t DN_INSTALL_CMD_CHANGE = 2;
constexpr uint32_t DN_INSTALL_CMD_OK = 3;
constexpr uint32_t DN_INSTALL_CMD_FAILED_OK = 4;
constexpr uint32_t DN_INSTALL_ID_BAR = 5;

// Null outside tests. DnInstallWindow reads it at the moment the connecting animation ends, not
// when the window is made.
DnInstallPathProc s_dnSplashPathProc;

// The id matters for texts that change later: DnDialogSetControlText finds the control by it.
// Texts that stay as they are keep the default 0. The pointer goes straight into
// AlertDialogAddControls and is not kept, so the id is the one way back to the control.
AlertCtl* DnSplashText(const AlertRect& rect, uint32_t colour, uint32_t style, const char* text,
                       uint32_t id = 0) {
    return new AlertCtlText(id, rect, colour, style, text);
}

AlertCtl* DnSplashButton(uint32_t id, const AlertRect& rect, uint32_t flags, uint32_t face,
                         uint32_t textColour, uint32_t textEmb) {
    return new AlertCtlButton(id, rect, flags, face, textColour, ConstTxtEmbGetText(textEmb),
                              false);
}

// ---- Chooser ----

class DnSplashChooser : public DnDialog {
public:
    // Waits for a click on one of its links. The link ids 1 to 3 are one above the DN_CHOOSE_
    // values, so a click on link 2 stores 1, DN_CHOOSE_REINSTALL. Other ids leave the result
    // alone.
    DnSplashChooser() : DnDialog(true) {}
    void OnCommand(uint32_t id) override {
        if (id >= 1 && id <= 3)
            m_result = int32_t(id - 1);
    }
    // Negative until a link is clicked. DnSplashRunChooser both loops on this and tells a closed
    // window from a choice by it.
    int32_t m_result = -1;
};

} // namespace

// Builds the dialog and then runs its own message loop, so the caller is blocked until there is an
// answer. A null path is shown as an empty text.
uint32_t DnSplashRunChooser(const char16_t* installedPath, bool uninstall) {
    DnSplashChooser dialog;
    char path[DN_SPLASH_PATH_BYTES];
    StrUnicodeToAnsi(path, installedPath ? installedPath : u"", sizeof(path));
    DnDialogAddBackground(&dialog);
    AlertDialogAddControls(&dialog, {new AlertCtlFill(0, {54, 204, 466, 228}, 0xFF949088),
                                     new DnCtlFrame(0, {54, 204, 466, 228}, 0xFF404040),
                                     new DnCtlImage(0, {61, 208, 77, 224}, g_dnPictureFolder),
                                     DnSplashText({81, 208, 464, 226}, DN_SPLASH_BLACK, 0, path),
                                     DnSplashText({54, 180, 502, 204}, DN_SPLASH_GREY, TEXT_MEDIUM,
                                                  ConstTxtEmbGetText(TEXTEMB_DN_INSTALLED_AT))});
    const char* question = ConstTxtEmbGetText(TEXTEMB_DN_WHAT_TO_DO);
    // Without the run link, the question moves down from y 240 to y 264, into the row the link
    // would have had, so it still sits directly above the reinstall link at y 288.
    if (!uninstall) {
        AlertDialogAddControls(
            &dialog, {DnSplashText({54, 240, 502, 264}, DN_SPLASH_GREY, TEXT_MEDIUM, question),
                      new DnCtlLink(1, {54, 264, 502, 288}, DN_SPLASH_GREY, DN_SPLASH_LIGHT,
                                    TEXT_MEDIUM, ConstTxtEmbGetText(TEXTEMB_DN_RUN))});
    } else {
        AlertDialogAddControls(
            &dialog, {DnSplashText({54, 264, 502, 288}, DN_SPLASH_GREY, TEXT_MEDIUM, question)});
    }
    AlertDialogAddControls(&dialog,
                           {new DnCtlLink(2, {54, 288, 502, 312}, DN_SPLASH_GREY, DN_SPLASH_LIGHT,
                                          TEXT_MEDIUM, ConstTxtEmbGetText(TEXTEMB_DN_REINSTALL)),
                            new DnCtlLink(3, {54, 312, 502, 336}, DN_SPLASH_GREY, DN_SPLASH_LIGHT,
                                          TEXT_MEDIUM, ConstTxtEmbGetText(TEXTEMB_DN_UNINSTALL))});
    IDnTestShow(&dialog);
    // Three things end the loop: a stored choice, the loss of the window handle, and the message
    // pump returning false. The last two leave m_result at -1, which becomes DN_CHOOSE_CLOSED.
    while (dialog.m_result < 0 && dialog.GetHandle() && OsWindowPumpMessages(true)) {
    }
    return dialog.m_result < 0 ? DN_CHOOSE_CLOSED : uint32_t(dialog.m_result);
}

// As the base constructor, this runs before the derived window sets up its own members, so the
// tracker is already started when DnProgressWindow reads the clock.
DnPhaseWindow::DnPhaseWindow() : DnDialog(true) {
    ITrackStart(false, false);
}

// Runs after the derived destructor. The phase has to destroy its window for the tracker to stop;
// reaching an ended state does not do it.
DnPhaseWindow::~DnPhaseWindow() {
    ITrackStop();
}

namespace {

// ---- Progress window ----

class DnProgressWindow : public DnPhaseWindow {
public:
    // Backdating the last update by the full 200 ms lets the first IUpdateTexts call through the
    // time limit at once. The unsigned subtraction stays right even if the clock has just wrapped.
    DnProgressWindow() { m_lastUpdate = DnFileCli().now() - DN_PROGRESS_TEXT_MS; }

    // The states run from new to showing, then on a connection failure to failed, and to ended
    // when OK is pressed. The first call draws the screen and goes straight on to the texts in the
    // same pass. After a failure the tracker is no longer asked and just the messages are pumped.
    bool Update(uint32_t fileCliState, const FileCliProgress* progress) override {
        if (m_state == DN_PROGRESS_NEW) {
            IShowFirstScreen();
            Redraw();
            m_state = DN_PROGRESS_SHOWING;
        }
        if (m_state != DN_PROGRESS_SHOWING) {
            // OK is handled inside DnDialogPump, which runs after this test, so it is the next
            // call of Update that returns false for it.
            if (m_state == DN_PROGRESS_ENDED)
                return false;
            return DnDialogPump(this, false);
        }
        IUpdateTexts(fileCliState, progress);
        // File client states above ready are failures, and a failed connection is the one expected
        // here. The message box is added on top of the existing controls, which are not cleared,
        // so the last progress stays in place behind it.
        if (fileCliState > FILECLI_STATE_READY) {
            ASSERT_MSG(fileCliState == FILECLI_STATE_CONNECT_FAILURE,
                       "state == FILECLI_STATE_CONNECT_FAILURE");
            AlertDialogAddControls(
                this, {new AlertCtlFill(0, {20, 180, 492, 340}, 0xC0C02040),
                       new DnCtlFrame(0, {20, 180, 492, 340}, 0xFFC02040),
                       DnSplashText({24, 184, 470, 334}, 0xFFFFFFE0, TEXT_BOLD | TEXT_WRAP,
                                    ConstTxtEmbGetText(TEXTEMB_DN_UNABLE_TO_CONNECT)),
                       DnSplashButton(DN_PROGRESS_CMD_OK, {400, 308, 484, 332}, CTL_FLAG_DEFAULT,
                                      0xE0E0E0C0, 0x20202020, TEXTEMB_DN_OK)});
            m_state = DN_PROGRESS_FAILED;
        }
        return DnDialogPump(this, false);
    }

    // False from the first failure on, so the phase cannot begin an installation behind the error
    // message.
    bool ReadyToInstall() const override { return m_state == DN_PROGRESS_SHOWING; }

    void OnCommand(uint32_t id) override {
        if (id == DN_PROGRESS_CMD_OK)
            m_state = DN_PROGRESS_ENDED;
    }

private:
    void IShowFirstScreen() {
        DnDialogClearControls(this);
        DnDialogAddBackground(this);
        // The phase text and the file count share one rectangle, one aligned left and the other
        // right, so together they read as a single line above the bar.
        AlertDialogAddControls(
            this, {DnSplashText({28, 234, 484, 254}, DN_SPLASH_LIGHT, TEXT_BOLD,
                                ConstTxtEmbGetText(TEXTEMB_DN_CONNECTING), DN_PROGRESS_ID_PHASE),
                   DnSplashText({28, 234, 484, 254}, DN_SPLASH_LIGHT, TEXT_BOLD | TEXT_RIGHT, "",
                                DN_PROGRESS_ID_FILES),
                   new DnCtlPercentBar(DN_PROGRESS_ID_PERCENT, {28, 254, 484, 278}, DN_SPLASH_GREY,
                                       DN_SPLASH_LIGHT, 0)});
    }

    // Refreshes bar and texts from one tracker reading, so they agree with each other. The tracker
    // is asked on every pass, even when the result is then not shown.
    void IUpdateTexts(uint32_t fileCliState, const FileCliProgress* progress) {
        uint32_t key, percent, phase, bytes, rate, remaining;
        ITrackGetProgress(fileCliState, progress, &key, &percent, nullptr, &phase, &bytes, &rate,
                          &remaining);
        uint32_t now = DnFileCli().now();
        // Limits changes to one per 200 ms so the figures stay readable, except that 100 percent
        // is shown without waiting. An unchanged key skips the work in either case. The limit
        // counts from the last shown change, not from the last call.
        if ((now - m_lastUpdate < DN_PROGRESS_TEXT_MS && percent != 100) || key == m_lastKey)
            return;
        m_lastKey = key;
        m_lastUpdate = now;
        DnDialogSetControlValue(this, DN_PROGRESS_ID_PERCENT, percent);
        char text[DN_PROGRESS_TEXT_CHARS];
        switch (phase) {
        case DN_TRACK_PHASE_DOWNLOADING: {
            // Adding 512 rounds to the nearest KB instead of down: 1536 bytes per second shows as
            // 2, 1535 as 1.
            uint32_t rateKb = (rate + 512) >> 10;
            // The switch at 1024000 keeps the KB figure to three digits: 1023999 >> 10 is 999.
            // Above it one MB counts as 1024000 bytes, so 1536000 gives 1 and 15 % 10 = 5, shown
            // as 1.5 without floating point.
            if (bytes < 1024000)
                StrPrintf(text, sizeof(text), ConstTxtEmbGetText(TEXTEMB_DN_DOWNLOADING_KB),
                          bytes >> 10, rateKb);
            else
                StrPrintf(text, sizeof(text), ConstTxtEmbGetText(TEXTEMB_DN_DOWNLOADING_MB),
                          bytes / 1024000, (bytes / 102400) % 10, rateKb);
            break;
        }
        case DN_TRACK_PHASE_DECOMPRESSING:
            StrCopy(text, ConstTxtEmbGetText(TEXTEMB_DN_DECOMPRESSING), sizeof(text));
            break;
        case DN_TRACK_PHASE_LOADING:
            StrCopy(text, ConstTxtEmbGetText(TEXTEMB_DN_LOADING), sizeof(text));
            break;
        case DN_TRACK_PHASE_FAILED:
            StrCopy(text, ConstTxtEmbGetText(TEXTEMB_DN_FAILED), sizeof(text));
            break;
        default:
            StrCopy(text, ConstTxtEmbGetText(TEXTEMB_DN_CONNECTING), sizeof(text));
            break;
        }
        DnDialogSetControlText(this, DN_PROGRESS_ID_PHASE, text);
        // An unknown count blanks the text rather than leaving an old number on screen. A count of
        // exactly 1 takes the singular text; 0 takes the plural.
        if (remaining == DN_TRACK_FILES_UNKNOWN)
            text[0] = 0;
        else
            StrPrintf(text, sizeof(text),
                      ConstTxtEmbGetText(remaining == 1 ? TEXTEMB_DN_FILE_REMAINING
                                                        : TEXTEMB_DN_FILES_REMAINING),
                      remaining);
        DnDialogSetControlText(this, DN_PROGRESS_ID_FILES, text);
    }

    // Starts at a value meant to differ from the first real key, so that the first reading is
    // shown.
    uint32_t m_lastKey = 0xFFFFFFFF;
    uint32_t m_lastUpdate;
};

// ---- Install window ----

class DnInstallWindow : public DnPhaseWindow {
public:
    // Keeps the caller's buffer, not a copy. It must outlive the window and hold `chars`
    // characters, because the folder dialog writes the new choice into it and the caller reads the
    // result there.
    DnInstallWindow(char16_t* folder, uint32_t chars) : m_folder(folder), m_chars(chars) {}

    // Moves one step per call: connecting, then either choosing or accepted, then downloading.
    // States without a case (choosing and the two failures) just pump messages, and a button takes
    // them further. The file client's state is therefore looked at only while connecting or
    // downloading; a failure that happens during the choice shows up once downloading begins.
    bool Update(uint32_t fileCliState, const FileCliProgress* progress) override {
        switch (m_state) {
        case DN_INSTALL_NEW:
            // The animation's flags are cleared here as well as in the member initialisers, so
            // entering the new state always starts the animation from zero. Falling through then
            // runs its first step in the same pass.
            m_bar = 0;
            m_started = m_connected = false;
            IShowConnecting();
            Redraw();
            m_state = DN_INSTALL_CONNECTING;
            [[fallthrough]];
        case DN_INSTALL_CONNECTING:
            if (fileCliState > FILECLI_STATE_READY) {
                IShowFailed(false);
            } else if (IAnimateConnecting(fileCliState == FILECLI_STATE_CONNECTED ||
                                          fileCliState == FILECLI_STATE_READY)) {
                char16_t path[MAX_PATH];
                // Only whether a path is registered counts; the path itself is dropped and
                // m_folder stays the target. A registered copy skips the folder question, and
                // otherwise the user must confirm the folder first.
                bool installed = s_dnSplashPathProc ? s_dnSplashPathProc(MAX_PATH, path)
                                                    : InstallGetPath(MAX_PATH, path);
                if (installed)
                    IShowDownloading(DN_INSTALL_ACCEPTED);
                else
                    IShowChooseLocation();
            }
            break;
        case DN_INSTALL_ACCEPTED:
            // The downloading screen is already up when the folder is checked, one pass after it
            // was accepted. A folder that does not pass brings the user back to the choice,
            // whether it came from the OK button or from the registered installation.
            // ReadyToInstall stays false until the check has passed.
            if (InFolderCheck(GetHandle(), m_chars, m_folder))
                IShowDownloading(DN_INSTALL_DOWNLOADING);
            else
                IShowChooseLocation();
            break;
        case DN_INSTALL_DOWNLOADING:
            if (fileCliState > FILECLI_STATE_READY) {
                IShowFailed(false);
            } else {
                uint32_t key, value, phase, bytes, rate, remaining;
                ITrackGetProgress(fileCliState, progress, &key, nullptr, &value, &phase, &bytes,
                                  &rate, &remaining);
                // The control is touched and the window redrawn only when the value moves, since
                // this runs on every pass.
                if (value != m_bar) {
                    m_bar = value;
                    DnDialogSetControlValue(this, DN_INSTALL_ID_BAR, m_bar);
                    Redraw();
                }
            }
            break;
        case DN_INSTALL_ENDED:
            return false;
        }
        // The second argument is true just while choosing, the state in which there is no
        // animation or download to advance between messages.
        return DnDialogPump(this, m_state == DN_INSTALL_CHOOSING);
    }

    bool ReadyToInstall() const override { return m_state == DN_INSTALL_DOWNLOADING; }

    // Leads to the install failure message. From there ReadyToInstall is false, and OK ends the
    // phase on the next Update.
    void ShowInstallFailed() override { IShowFailed(true); }

    void OnCommand(uint32_t id) override {
        switch (id) {
        case DN_INSTALL_CMD_CHANGE:
            // Rebuilds the screen because the path text was made from the old folder. A cancelled
            // dialog returns false and leaves everything as it was.
            if (InFolderChoose(m_chars, m_folder))
                IShowChooseLocation();
            break;
        case DN_INSTALL_CMD_OK:
            // Goes to accepted, not downloading, so that the folder check in Update cannot be
            // skipped.
            IShowDownloading(DN_INSTALL_ACCEPTED);
            break;
        case DN_INSTALL_CMD_FAILED_OK:
            m_state = DN_INSTALL_ENDED;
            break;
        }
    }

private:
    AlertCtl* IEmblem() { return new DnCtlImage(0, s_dnSplashEmblemRect, g_dnPictureEmblem); }

    // Starts from m_bar, so a rebuilt screen carries on at the last drawn position. Update
    // compares against the same member, and the two must agree or a change would go undrawn.
    AlertCtl* IBar() {
        return new DnCtlBar(DN_INSTALL_ID_BAR, {80, 330, 404, 334}, DN_SPLASH_GREY, m_bar);
    }

    void IShowConnecting() {
        DnDialogClearControls(this);
        DnDialogAddBackground(this);
        AlertDialogAddControls(this, {DnSplashText({60, 298, 502, 326}, DN_SPLASH_GREY, TEXT_LARGE,
                                                   ConstTxtEmbGetText(TEXTEMB_DN_CONNECTING_DOTS)),
                                      IBar()});
    }

    void IShowChooseLocation() {
        char path[DN_SPLASH_PATH_BYTES];
        StrUnicodeToAnsi(path, m_folder, sizeof(path));
        DnDialogClearControls(this);
        DnDialogAddBackground(this);
        AlertDialogAddControls(
            this, {IEmblem(), new DnCtlShade(0, {0, 214, 512, 298}, g_dnPictureShade),
                   new AlertCtlFill(0, {15, 230, 404, 254}, DN_SPLASH_FACE),
                   new DnCtlFrame(0, {15, 230, 404, 254}, 0xFF404040),
                   new DnCtlImage(0, {22, 234, 38, 252}, g_dnPictureFolder),
                   DnSplashText({42, 234, 402, 252}, DN_SPLASH_BLACK, 0, path),
                   DnSplashButton(DN_INSTALL_CMD_OK, {417, 258, 496, 282}, CTL_FLAG_DEFAULT,
                                  DN_SPLASH_FACE, DN_SPLASH_BLACK, TEXTEMB_DN_OK),
                   DnSplashButton(DN_INSTALL_CMD_CHANGE, {417, 230, 496, 254}, 0, DN_SPLASH_FACE,
                                  DN_SPLASH_BLACK, TEXTEMB_DN_CHANGE)});
        m_state = DN_INSTALL_CHOOSING;
    }

    // Serves two states with the same picture: accepted, while the folder still has to be checked,
    // and downloading. The caller says which.
    void IShowDownloading(uint32_t state) {
        DnDialogClearControls(this);
        DnDialogAddBackground(this);
        AlertDialogAddControls(this, {IEmblem(),
                                      DnSplashText({60, 298, 502, 326}, DN_SPLASH_GREY, TEXT_LARGE,
                                                   ConstTxtEmbGetText(TEXTEMB_DN_DOWNLOADING)),
                                      IBar()});
        m_state = state;
    }

    // One message box for both failures; `install` picks the text, the state and whether the
    // emblem is drawn. Both states wait for the same OK command.
    void IShowFailed(bool install) {
        DnDialogClearControls(this);
        DnDialogAddBackground(this);
        if (install)
            AlertDialogAddControls(this, {IEmblem()});
        AlertDialogAddControls(
            this, {new AlertCtlFill(0, {32, 158, 480, 294}, 0xF0804040),
                   new DnCtlFrame(0, {32, 158, 480, 294}, DN_SPLASH_BLACK),
                   DnSplashText({36, 162, 458, 290}, 0xFFFFFFFF, TEXT_BOLD | TEXT_WRAP,
                                ConstTxtEmbGetText(install ? TEXTEMB_DN_UNABLE_TO_INSTALL
                                                           : TEXTEMB_DN_UNABLE_TO_CONNECT)),
                   DnSplashButton(DN_INSTALL_CMD_FAILED_OK, {388, 258, 468, 282}, 0, DN_SPLASH_FACE,
                                  DN_SPLASH_BLACK, TEXTEMB_DN_OK)});
        m_state = install ? DN_INSTALL_FAILED : DN_INSTALL_CONNECT_FAILED;
    }

    // True once the connecting screen has run its course.
    bool IAnimateConnecting(bool connected) {
        uint32_t now = DnFileCli().now();
        uint32_t bar;
        // The connecting screen stays for at least 750 ms even if the connection is instant, and
        // the shine then runs for 500 ms. Started at 1000 and connected at 1300, the shine begins
        // on the first pass from 1750 and the function returns true 500 ms after that pass.
        if (connected && m_started && now - m_start >= DN_INSTALL_CONNECT_MIN_MS) {
            // Done once, or each pass would add another emblem and shine. The time is taken here,
            // when the shine starts, and not when the connection was made.
            if (!m_connected) {
                m_connected = true;
                m_connectedAt = now;
                AlertDialogAddControls(
                    this, {IEmblem(), new DnCtlShine(DN_INSTALL_ID_SHINE, s_dnSplashEmblemRect,
                                                     DN_SPLASH_LIGHT, 0xFF6A6A6A, 0xFF404040)});
            }
            // Half the elapsed milliseconds, so the shine's value runs from 0 to about 250 over
            // its 500 ms. It moves on every pass, which is why this branch redraws even with a
            // full bar.
            DnDialogSetControlValue(this, DN_INSTALL_ID_SHINE, (now - m_connectedAt) / 2);
            bar = DN_BAR_MAX;
            Redraw();
        } else {
            if (!m_started) {
                m_started = true;
                m_start = now;
            }
            // Until then the bar shows elapsed time, not real progress, as there is nothing to
            // measure while connecting.
            bar = IConnectingBar(now - m_start);
        }
        if (bar != m_bar) {
            m_bar = bar;
            DnDialogSetControlValue(this, DN_INSTALL_ID_BAR, m_bar);
            Redraw();
        }
        return m_connected && now - m_connectedAt >= DN_INSTALL_SHINE_MS;
    }

    // Each step costs a little more than the one before: about 54 s to fill. In 64
    // bits, so that a wait of more than 17 minutes cannot wrap the bar back.
    static uint32_t IConnectingBar(uint64_t c) {
        uint32_t bar = 0;
        // In whole milliseconds this is true only for 0. It also guarantees that the first
        // subtraction in the loop cannot go below zero.
        if (c * 4096 < 4000)
            return bar;
        // The cost of one step in 1/4096 ms, so 4000 is just under 1 ms. It grows by 1/1024 per
        // step, and `d >> 12` takes off whole milliseconds only. With c = 1 the first 32 steps
        // cost nothing while d climbs by 3 from 4000 to 4096; step 33 takes the millisecond and
        // the loop ends with bar 33.
        uint64_t d = 4000;
        while (bar < DN_BAR_MAX) {
            c -= d >> 12;
            ++bar;
            d += d >> 10;
            // Stops when the time left no longer covers a step. This keeps c at or above the next
            // cost, so the unsigned subtraction cannot wrap.
            if (c * 4096 / d == 0)
                break;
        }
        return bar;
    }

    char16_t* m_folder;
    uint32_t m_chars;
    uint32_t m_bar = 0;
    bool m_started = false;
    bool m_connected = false;
    uint32_t m_start = 0;
    uint32_t m_connectedAt = 0;
};

} // namespace

// The caller owns the window and may delete it through the base pointer, whose destructor is
// virtual.
DnPhaseWindow* DnProgressWindowCreate() {
    return new DnProgressWindow;
}

DnPhaseWindow* DnInstallWindowCreate(char16_t* folder, uint32_t chars) {
    return new DnInstallWindow(folder, chars);
}

// Stored for the whole process, not per window, so a test has to pass null again to get
// InstallGetPath back.
void DnInstallTestSetPathProc(DnInstallPathProc proc) {
    s_dnSplashPathProc = proc;
}
