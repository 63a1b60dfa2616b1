// The headless download phase against a scripted file client, with the client
// archive in a temp folder.
#include "Kv/Download/Os/Win32/DnPhase.h"

#include "Base/Os/Win32/Install/InFolder.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/Os/Win32/DnArchiveOpen.h"
#include "Kv/Download/Os/Win32/DnSplash.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first fields and the last three are the script a test sets; the others record what the phase
// asked for. Assigning an empty value brings back the defaults, in which the client and its tasks
// are still running.
struct DnPhaseFake {
    uint32_t state = 2;
    uint32_t programFileId = 0;
    // One state answers for every task, so the program and the manifest cannot be scripted apart
    // within a single poll.
    uint32_t taskState = 2;
    std::vector<std::vector<uint32_t>> requests;
    // Entry n holds the priority and flag word of entry n in requests.
    std::vector<uint32_t> words;
    uint32_t programRequests = 0;
    uint32_t initialized = 0;
    std::string applied;
    std::string installed;
    // Written by both the apply and the install entry; which of the two ran shows in applied and
    // installed.
    std::u16string appliedPath;
    bool appliedImage = false;
    bool installResult = true;
    bool admin = true;
    uint32_t now = 100000;
};
DnPhaseFake s_dnPhaseFake;

const DnFileCliProcs s_dnPhaseFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = s_dnPhaseFake.programFileId;
        return s_dnPhaseFake.state;
    },
    [](FileCliProgress* p) {
        *p = {};
        // The record is emptied on every call, so the phase is steered by the states and not by
        // byte counts.
        return s_dnPhaseFake.state;
    },
    [](const uint32_t* ids, uint32_t count, uint32_t word) {
        s_dnPhaseFake.requests.emplace_back(ids, ids + count);
        s_dnPhaseFake.words.push_back(word);
        return uint32_t(s_dnPhaseFake.requests.size());
    },
    [](uint32_t) {},
    [](uint32_t) { return s_dnPhaseFake.taskState; },
    [](uint32_t) {},
    // The install window's animations need time to pass.
    [] { return s_dnPhaseFake.now += 50; },
    [] {},
};

// Replaces the steps that would touch the real system: starting the client, requesting the
// program, starting or installing an image and asking for administrator rights. The program
// request counts itself and returns 77 as its task number.
const DnPhaseProcs s_dnPhaseProcs = {
    [](void*, uint32_t) { ++s_dnPhaseFake.initialized; },
    [] { return ++s_dnPhaseFake.programRequests, 77u; },
    [](const void* image, uint32_t bytes, const char16_t* path, bool imageFlag) {
        // The image is copied with its length, since the buffer belongs to the caller.
        s_dnPhaseFake.applied.assign(static_cast<const char*>(image), bytes);
        s_dnPhaseFake.appliedPath = path;
        s_dnPhaseFake.appliedImage = imageFlag;
    },
    [](const void* image, uint32_t bytes, const char16_t* path, bool imageFlag) {
        s_dnPhaseFake.installed.assign(static_cast<const char*>(image), bytes);
        s_dnPhaseFake.appliedPath = path;
        s_dnPhaseFake.appliedImage = imageFlag;
        return s_dnPhaseFake.installResult;
    },
    [] { return s_dnPhaseFake.admin; },
};

const uint32_t s_dnPhaseManifest0[] = {11, 12, 13};

// The program's target folder is named after the game.
const char* const s_dnPhaseTexts[IN_STRING_COUNT] = {"Quorvast",
                                                     "&Location",
                                                     "&Folders",
                                                     "Select installation folder",
                                                     "Invalid folder name",
                                                     "Error: unable to create folder.",
                                                     "OK",
                                                     "Cancel",
                                                     "C:\\Program Files",
                                                     "Quorvast Web Site",
                                                     "Quorvast Support Web Site",
                                                     "https://www.example.com/",
                                                     "https://support.example.com/",
                                                     "Needs %u MB, has %u MB.",
                                                     "Uninstall Successful"};

class DnHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the tables are installed, so that counts from an earlier test cannot be
        // mistaken for calls of this one.
        s_dnPhaseFake = {};
        // The target folder is named after the game.
        if (!IInStrGetLocalizedGameName()[0])
            InstallInitialize(s_dnPhaseTexts, Guid{});
        // Both tables must be in place before a test starts a phase, because the phase calls
        // through them from its first step.
        DnFileCliSet(&s_dnPhaseFileCli);
        DnPhaseTestSet(&s_dnPhaseProcs);
        DownloadEnable(true);
        ConstManifestSetForTest(0, s_dnPhaseManifest0, 3);
        m_folder = std::make_unique<CIoTestFolder>("dnphase");
        uint32_t error = 0;
        std::u16string path = m_folder->Path(u"Kv.dat");
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        DnArchiveAddUser(m_archive);
        // The phase runs inside an interactive context, as the request layer demands. The former
        // context is kept for TearDown.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // As the event loop does at the context's start.
        TimeSetRealTime(1, 0, 0);
    }
    void TearDown() override {
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        DownloadSetMode(0);
        ConstManifestSetForTest(0, nullptr, 0);
        // The archive is released before its folder is removed, because the open file lies in it.
        DnArchiveRelease();
        m_folder.reset();
        DnPhaseTestSet(nullptr);
        DnFileCliSet(nullptr);
    }
    // Stores a program in the archive under the given id. It stands in for the download itself, as
    // the scripted client reports tasks as done without writing any file.
    void PutProgram(uint32_t fileId, const char* content) {
        uint32_t error = 0;
        HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        // The length leaves out the closing zero, so the stored bytes equal the text the tests
        // compare with.
        FileWrite(file, content, uint32_t(std::strlen(content)));
        HandleClose(file);
    }
    std::unique_ptr<CIoTestFolder> m_folder;
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(DnHeadless, OwnProgramFetchesManifestZero) {
    for (bool image : {false, true}) {
        s_dnPhaseFake = {};
        // The client still reports state 2 here, so the first poll can do no more than wait for
        // the program id.
        DownloadStartHeadless(image, false);
        EXPECT_EQ(s_dnPhaseFake.initialized, 1u);
        EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_WAIT_PROGRAM_ID));
        s_dnPhaseFake.state = FILECLI_STATE_READY;
        // Announcing the id of the running program means that no new program is needed and the
        // phase goes straight to the manifest.
        s_dnPhaseFake.programFileId = ConstManifestGetProgramFileId();
        EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_MANIFEST));
        ASSERT_EQ(s_dnPhaseFake.requests.size(), 1u);
        EXPECT_EQ(s_dnPhaseFake.requests[0], (std::vector<uint32_t>{11, 12, 13}));
        // With image the request word gains the bit 0x40; the low part, 2, stays the same.
        EXPECT_EQ(s_dnPhaseFake.words[0], image ? 0x42u : 2u);
        EXPECT_EQ(s_dnPhaseFake.programRequests, 0u);
        // The task is still running, so a further poll stays in the same state.
        EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_MANIFEST));
        s_dnPhaseFake.taskState = FILECLI_STATE_READY;
        EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_DONE));
        // Done is a resting state: polling again does not start over.
        EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_DONE));
    }
}

// Each case breaks a different step: the announcement, the manifest, the connection, the program's
// task, and the reading of the program from the archive.
TEST_F(DnHeadless, FailuresEndInTheFailedState) {
    struct Case {
        const char* name;
        uint32_t state, programFileId, taskState;
    } const cases[] = {
        {"no program id", FILECLI_STATE_READY, 0, 3},
        {"manifest failed", FILECLI_STATE_READY, ConstManifestGetProgramFileId(), 4},
        {"no connection", 4, 1234, 4},
        {"program failed", FILECLI_STATE_READY, 1234, 4},
        // Announced and "done", but not in the archive: never a crash.
        {"program missing", FILECLI_STATE_READY, 1234, 3},
    };
    for (const Case& c : cases) {
        s_dnPhaseFake = {};
        DownloadStartHeadless(false, false);
        s_dnPhaseFake.state = c.state;
        s_dnPhaseFake.programFileId = c.programFileId;
        s_dnPhaseFake.taskState = c.taskState;
        uint32_t state = 0;
        // The failures show after different numbers of polls, so the loop stops at the first
        // failed state and gives up after four.
        for (int i = 0; i < 4 && state != DN_HEADLESS_FAILED; ++i)
            state = DownloadPollHeadless();
        EXPECT_EQ(state, uint32_t(DN_HEADLESS_FAILED)) << c.name;
        EXPECT_TRUE(s_dnPhaseFake.applied.empty()) << c.name;
        if (!c.programFileId) { // nothing is asked for
            EXPECT_EQ(s_dnPhaseFake.programRequests + s_dnPhaseFake.requests.size(), 0u);
        }
    }
}

TEST_F(DnHeadless, NewProgramIsWrittenAndStarted) {
    // Any id other than the running program's counts as a new program; one more is enough.
    const uint32_t programId = ConstManifestGetProgramFileId() + 1;
    PutProgram(programId, "MZ new program");
    DownloadStartHeadless(true, false);
    s_dnPhaseFake.state = FILECLI_STATE_READY;
    s_dnPhaseFake.programFileId = programId;
    EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_PROGRAM));
    // The program is fetched through its own entry, so the list of ordinary requests stays empty.
    EXPECT_EQ(s_dnPhaseFake.programRequests, 1u);
    EXPECT_TRUE(s_dnPhaseFake.requests.empty());
    EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_PROGRAM));
    s_dnPhaseFake.taskState = FILECLI_STATE_READY;
    // The poll that sees the finished task also reads the image from the archive and passes it to
    // the apply entry.
    EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_PATCHED));
    EXPECT_EQ(s_dnPhaseFake.applied, "MZ new program");
    EXPECT_TRUE(s_dnPhaseFake.appliedImage);
    // Kv.exe in the default installation folder.
    char16_t folder[MAX_PATH];
    InFolderGetDefault(MAX_PATH, folder);
    std::u16string expected(folder);
    if (!expected.empty() && expected.back() != u'\\')
        expected += u'\\';
    EXPECT_EQ(s_dnPhaseFake.appliedPath, expected + u"Kv.exe");
}

TEST_F(DnHeadless, DisabledDownloaderStartsTheGame) {
    DownloadEnable(false);
    DownloadStartHeadless(false, false);
    // A disabled downloader does not even start the file client, and the first poll already
    // reports done.
    EXPECT_EQ(s_dnPhaseFake.initialized, 0u);
    EXPECT_EQ(DownloadPollHeadless(), uint32_t(DN_HEADLESS_DONE));
    DownloadEnable(true);
}

// The windowed form (its suite name takes the desktop lock of the download windows).
class DnWindowPhase : public DnHeadless {
protected:
    // The base SetUp resets the script, so the states are set after it. With client and tasks
    // ready from the start, a windowed phase runs through without a test having to change them
    // midway.
    void SetUp() override {
        DnHeadless::SetUp();
        s_dnPhaseFake.state = FILECLI_STATE_READY;
        s_dnPhaseFake.taskState = FILECLI_STATE_READY;
    }
    void TearDown() override {
        // Closes a window the test left open while the context and the archive still exist.
        DownloadCloseDialog();
        DnHeadless::TearDown();
    }
};

TEST_F(DnWindowPhase, OwnProgramEndsWithManifestZero) {
    for (bool image : {false, true}) {
        // Only the records are cleared; resetting the whole script would also undo the ready
        // states from SetUp.
        s_dnPhaseFake.requests.clear();
        s_dnPhaseFake.words.clear();
        s_dnPhaseFake.programFileId = ConstManifestGetProgramFileId();
        // With image the program ends once the manifest is complete.
        EXPECT_EQ(DownloadRunSplash(false, image, false, false, false), !image);
        ASSERT_EQ(s_dnPhaseFake.words.size(), 1u);
        EXPECT_EQ(s_dnPhaseFake.words[0], image ? 0x42u : 2u);
        EXPECT_EQ(s_dnPhaseFake.programRequests, 0u);
        // A window may outlive its phase, so it is closed before the next round opens another.
        DownloadCloseDialog();
    }
}

// Returns the first visible top-level window of the thread, or null when there is none. The
// callback returns FALSE to end the search as soon as it has stored a window through the pointer
// in p.
HWND DnPhaseVisibleWindow(DWORD owner) {
    HWND window = nullptr;
    EnumThreadWindows(
        owner,
        [](HWND w, LPARAM p) {
            if (!IsWindowVisible(w))
                return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        LPARAM(&window));
    return window;
}

// Stands in for the user: acts on the visible window of the phase's thread every 50 ms
// until the phase returns (at most 20 s, so a phase that never ends fails instead of
// hanging).
class DnPhaseUser {
public:
    DnPhaseUser(std::function<void(HWND)> act) {
        // Taken here, on the thread that will run the phase. Inside the new thread the same call
        // would name the helper, which owns no window.
        DWORD owner = GetCurrentThreadId();
        m_thread = std::thread([this, owner, act] {
            Sleep(300);
            for (uint32_t waited = 0; !m_done && waited < 20000; waited += 50) {
                if (HWND window = DnPhaseVisibleWindow(owner)) {
                    m_acted = true;
                    // This runs on the helper thread and may be repeated every 50 ms, so actions
                    // post messages to the window and must bear repetition.
                    act(window);
                }
                Sleep(50);
            }
        });
    }
    ~DnPhaseUser() { Finish(); }
    // Ends the helper and tells whether it ever found a window. The result is read after the join,
    // so it is final. A second call, such as the one from the destructor, finds nothing to join
    // and returns the same answer.
    bool Finish() {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_acted;
    }

private:
    // Atomic because the test's thread sets the one and reads the other while the helper runs.
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_acted{false};
    std::thread m_thread;
};

// The window outlives a phase that ends the program (here with image); the window
// belongs to the phase's thread. The game's context closes it there as it ends, and
// shut-down closes one still open, never one of another thread.
TEST_F(DnWindowPhase, AWindowLeftOpenClosesWithTheContextOrAtShutDown) {
    s_dnPhaseFake.programFileId = ConstManifestGetProgramFileId();
    const DWORD self = GetCurrentThreadId();
    // With image the phase returns false and leaves its window open, which both halves of this
    // test need.
    EXPECT_FALSE(DownloadRunSplash(false, true, false, false, false));
    HWND window = DnPhaseVisibleWindow(self);
    ASSERT_TRUE(window);
    // Sends the close event to the active context directly, without an event loop, as the end of
    // the game's context would.
    EventDispatchOne(EventContextGetActive(), EVENT_CLOSE, 0, nullptr, false, true);
    EXPECT_FALSE(IsWindow(window));

    EXPECT_FALSE(DownloadRunSplash(false, true, false, false, false));
    window = DnPhaseVisibleWindow(self);
    ASSERT_TRUE(window);
    // Closing from a foreign thread must leave the window alone and say so in the log. The join
    // comes before the check, so the attempt is over by then.
    std::thread other([] {
        CLogCapture log;
        DownloadCloseDialog();
        EXPECT_NE(log.Take().find("is not this thread's to close"), std::string::npos);
    });
    other.join();
    EXPECT_TRUE(IsWindow(window));
    // Shut-down runs outside the interactive context. That context is set again afterwards so that
    // TearDown finds what SetUp left.
    PropContextSet(m_previous);
    DnArchiveAddUser(nullptr); // shut-down releases the archive: the fixture keeps its own
    DownloadShutdown();
    PropContextSet(m_context);
    EXPECT_FALSE(IsWindow(window));
}

// No connection: the window shows the failure until the user closes it.
TEST_F(DnWindowPhase, FailureWaitsForTheUserToEndTheWindow) {
    s_dnPhaseFake.state = FILECLI_STATE_CONNECT_FAILURE;
    // The message is posted, so the phase's own loop handles it on the thread that owns the
    // window.
    DnPhaseUser user([](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); });
    EXPECT_FALSE(DownloadRunSplash(false, false, false, false, false));
    // True only if the window was seen, which shows that the failure was on display and the phase
    // did not simply return.
    EXPECT_TRUE(user.Finish());
    EXPECT_TRUE(s_dnPhaseFake.requests.empty());
}

// Where the install window's "OK" lies, both in the folder choice and in the failure
// notice.
void DnPhaseClickOk(HWND window) {
    // Press and release at the same point make one click. The position is in client coordinates, x
    // 450 and y 270.
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(450, 270));
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(450, 270));
}

// Install mode fetches the program even when it is current and installs it into the
// folder the user accepted; a failed installation stays shown until the user ends it.
TEST_F(DnWindowPhase, InstallModeInstallsTheProgramIntoTheAcceptedFolder) {
    // Stores an empty path and returns false, so the folder offered is the default one that the
    // expected path is built from.
    DnInstallTestSetPathProc([](uint32_t, char16_t* path) { return path[0] = 0, false; });
    // An empty handler takes the folder choice's messages, so that no message box waits for an
    // answer.
    InFolderTestSetMessageProc([](const char*) {});
    // The largest possible number of free bytes keeps the outcome independent of the disk the test
    // runs on.
    InFolderTestSetFreeBytes(~0ull);
    const uint32_t ownId = ConstManifestGetProgramFileId();
    // The announced id is the running program's own. Install mode still has to fetch it and read
    // these bytes back from the archive.
    PutProgram(ownId, "MZ installer");
    char16_t folder[MAX_PATH];
    InFolderGetDefault(MAX_PATH, folder);
    std::u16string expected(folder);
    if (!expected.empty() && expected.back() != u'\\')
        expected += u'\\';
    expected += u"Kv.exe";
    for (bool installs : {true, false}) {
        s_dnPhaseFake = {};
        // The whole script was reset, so both ready states must be set again before the phase
        // starts.
        s_dnPhaseFake.state = s_dnPhaseFake.taskState = FILECLI_STATE_READY;
        s_dnPhaseFake.programFileId = ownId;
        s_dnPhaseFake.installResult = installs;
        {
            // The inner block joins the helper before the records are checked, and no click can
            // reach the window of the next round.
            DnPhaseUser user(DnPhaseClickOk);
            // False in both rounds: after an installation, as after a failed one, the running
            // program does not go on to the game.
            EXPECT_FALSE(DownloadRunSplash(true, false, false, true, false)) << installs;
        }
        EXPECT_EQ(s_dnPhaseFake.programRequests, 1u) << installs;
        EXPECT_TRUE(s_dnPhaseFake.requests.empty()) << installs;
        EXPECT_EQ(s_dnPhaseFake.installed, "MZ installer") << installs;
        // Installing uses its own entry, so the one that starts a new program must not have run.
        EXPECT_TRUE(s_dnPhaseFake.applied.empty()) << installs;
        EXPECT_EQ(s_dnPhaseFake.appliedPath, expected) << installs;
        EXPECT_TRUE(s_dnPhaseFake.appliedImage) << installs;
        DownloadCloseDialog();
    }
    // Without rights nothing starts: the elevated restart follows at shut-down.
    s_dnPhaseFake = {};
    s_dnPhaseFake.state = s_dnPhaseFake.taskState = FILECLI_STATE_READY;
    s_dnPhaseFake.admin = false;
    // No helper clicks here, so this phase has to return by itself without waiting for a folder.
    EXPECT_FALSE(DownloadRunSplash(true, false, false, false, false));
    EXPECT_EQ(s_dnPhaseFake.programRequests, 0u);
    // These hooks are not part of the fixture, so the test removes them itself.
    InFolderTestSetMessageProc(nullptr);
    DnInstallTestSetPathProc(nullptr);
}

// With repair or update the discs are read between the program check and manifest 0;
// a failed disc installation ends the program before anything is fetched.
TEST_F(DnWindowPhase, RepairReadsTheDiscsBeforeTheManifest) {
    std::u16string disc = m_folder->Path(u"disc");
    CreateDirectoryW(reinterpret_cast<const wchar_t*>(disc.c_str()), nullptr);
    // A description that cannot describe a series: no series bytes.
    FILE* ini =
        _wfopen(reinterpret_cast<const wchar_t*>(m_folder->Path(u"CDROM.ini").c_str()), L"wb");
    ASSERT_NE(ini, nullptr);
    std::fputs("[CDROM]\nBytes=10,0\nDisc=1,1\n", ini);
    std::fclose(ini);
    // The chapter hook is replaced by one that does nothing, so reading a disc has no effect
    // outside the archive code.
    DnArchiveTestSetChapter([](uint32_t) {});
    struct Case {
        bool repair;
        // The disc path that is set for the round. The text it points to lives until the end of
        // the test, longer than the hook that uses it.
        const char16_t* discPath;
        bool result;
        size_t requests;
    } const cases[] = {
        {true, u"", true, 1},           // no disc recorded: nothing to install
        {true, disc.c_str(), false, 0}, // the installation failed
        {false, disc.c_str(), true, 1}, // discs only on request
    };
    for (const Case& c : cases) {
        s_dnPhaseFake.requests.clear();
        s_dnPhaseFake.programFileId = ConstManifestGetProgramFileId();
        DnArchiveTestSetDiscPath(c.discPath);
        EXPECT_EQ(DownloadRunSplash(false, false, c.repair, false, false), c.result) << c.repair;
        // No request in the failed case proves the order: the discs come first, and their failure
        // ends the phase before the manifest.
        EXPECT_EQ(s_dnPhaseFake.requests.size(), c.requests) << c.repair;
        DownloadCloseDialog();
    }
    DnArchiveTestSetDiscPath(nullptr);
    DnArchiveTestSetChapter(nullptr);
}

TEST_F(DnWindowPhase, NewProgramIsWrittenBesideAndStarted) {
    const uint32_t newId = ConstManifestGetProgramFileId() + 1;
    PutProgram(newId, "MZ newer");
    s_dnPhaseFake.programFileId = newId;
    // Without install mode a differing id leads to the apply entry. The result is false because
    // the new program takes over, and manifest 0 is therefore not requested here.
    EXPECT_FALSE(DownloadRunSplash(false, false, false, true, false));
    EXPECT_EQ(s_dnPhaseFake.applied, "MZ newer");
    EXPECT_TRUE(s_dnPhaseFake.appliedImage);
    EXPECT_TRUE(s_dnPhaseFake.requests.empty());
}

} // namespace
