/*
 * Tests OsSingleInstanceCheck with real processes, because the mutex it relies on shows its effect
 * only between two of them. A helper program, instance_child.exe, either runs the check and
 * reports through its exit code, or holds a title's mutex while the test process runs the check.
 * The fixture shortens the waiting times and registers two window classes, so that tests can offer
 * windows that match or just miss. The mutex stays owned after the check returns, so each test
 * uses a title of its own.
 */
#include "Base/Os/Win32/OsInstance.h"

#include "Base/Rtl/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <string>

namespace {

using ::testing::HasSubstr;

const char TEST_CLASS[] = "Hollowmere_Test_Window_Class";
const char OTHER_CLASS[] = "Other_Test_Window_Class";

// Titles and object names are unique per test and process: the Wine prefix is shared.
std::string IUniqueName(const char* tag) {
    return std::string("KvTest-") + tag + "-" + std::to_string(GetCurrentProcessId());
}

std::wstring IChildPath() {
    return TestProgramDir() + L"instance_child.exe";
}

// Returns the process handle, which the caller hands to IChildWait to be closed, or null after a
// recorded failure. Arguments are widened character by character, so they must be plain ASCII.
HANDLE IChildStart(const std::string& args) {
    std::wstring commandLine =
        L"\"" + IChildPath() + L"\" " + std::wstring(args.begin(), args.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW failed " << GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Takes over the handle and closes it. A null handle or a child still running after 30 seconds
// gives 0xDEAD, which matches none of the exit codes the tests expect.
DWORD IChildWait(HANDLE process) {
    DWORD code = 0xDEAD;
    if (process && WaitForSingleObject(process, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    if (process)
        CloseHandle(process);
    return code;
}

// Runs the check in another process; its exit code: 0 single, 1 found, 2 failed.
DWORD IChildCheck(const std::string& title) {
    return IChildWait(IChildStart("check \"" + title + "\" 20 200"));
}

// Another process that holds the title's mutex until Release or `maxMs`.
class CHolder {
public:
    CHolder(const std::string& title, DWORD maxMs) {
        // Event names carry the process id but nothing per object, so two holders alive at once
        // would share their events. Both events exist before the child starts, which is given
        // their names.
        std::string ready = IUniqueName("ready"), quit = IUniqueName("quit");
        m_ready = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
        m_quit = CreateEventA(nullptr, TRUE, FALSE, quit.c_str());
        m_process = IChildStart("hold \"" + title + "\" " + ready + " " + quit + " " +
                                std::to_string(maxMs));
        // Waiting for the process as well ends the wait early if the child dies: index 0 is the
        // ready event, and index 1 leaves m_holding false.
        HANDLE waits[] = {m_ready, m_process};
        m_holding = m_process && WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }
    ~CHolder() {
        SetEvent(m_quit);
        EXPECT_EQ(IChildWait(m_process), 0u);
        CloseHandle(m_ready);
        CloseHandle(m_quit);
    }
    bool Holding() const { return m_holding; }

private:
    HANDLE m_ready, m_quit, m_process;
    bool m_holding;
};

class OsInstance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {TEST_CLASS, OTHER_CLASS}) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = name;
            RegisterClassA(&wc);
        }
    }
    void SetUp() override { OsSingleInstanceSetTiming(20, 500); }
    void TearDown() override {
        OsSingleInstanceSetTiming(250, 60000);
        for (HWND window : m_windows)
            DestroyWindow(window);
    }
    HWND IWindowCreate(const char* className, const char* title, DWORD style, HWND owner) {
        HWND window = CreateWindowExA(0, className, title, style | WS_VISIBLE, 10, 10, 200, 100,
                                      owner, nullptr, GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(window, nullptr);
        // Destroying an owner also destroys the windows it owns, so newest first keeps the handles
        // valid until their turn: main, popup, elsewhere are destroyed as elsewhere, popup, main.
        m_windows.insert(m_windows.begin(), window); // owned windows go first
        return window;
    }

    std::vector<HWND> m_windows;
};

TEST_F(OsInstance, FirstInstanceOwnsTheMutexAndAnotherProcessGivesUp) {
    std::string title = IUniqueName("first");
    // Starts at the opposite of the expected value, which proves that the check writes it.
    bool failed = true;
    EXPECT_FALSE(OsSingleInstanceCheck(title.c_str(), &failed));
    EXPECT_FALSE(failed);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, ("HM-Mutex-Window-" + title).c_str());
    EXPECT_NE(mutex, nullptr);
    CloseHandle(mutex);
    // No window with the title and a mutex that stays owned: the limit ends the wait.
    EXPECT_EQ(IChildCheck(title), 2u);
}

TEST_F(OsInstance, TheOtherInstancesWindowIsBroughtToTheFront) {
    std::string title = IUniqueName("window");
    CHolder holder(title, 30000);
    ASSERT_TRUE(holder.Holding());
    HWND main = IWindowCreate(TEST_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW, nullptr);
    HWND popup = IWindowCreate(TEST_CLASS, "dialog", WS_POPUP | WS_CAPTION, main);
    SetActiveWindow(popup);
    // Moves the foreground away, so that finding the popup in front at the end is the work of the
    // check.
    HWND elsewhere = IWindowCreate(OTHER_CLASS, "elsewhere", WS_OVERLAPPEDWINDOW, nullptr);
    SetForegroundWindow(elsewhere);
    ASSERT_EQ(GetLastActivePopup(main), popup);

    bool failed = true;
    EXPECT_TRUE(OsSingleInstanceCheck(title.c_str(), &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(GetForegroundWindow(), popup);
}

TEST_F(OsInstance, AWindowOfAnotherMakerDoesNotCount) {
    std::string title = IUniqueName("other");
    CHolder holder(title, 30000);
    ASSERT_TRUE(holder.Holding());
    // Two near misses: the right title on the wrong class, then the right class with one character
    // too many.
    IWindowCreate(OTHER_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW, nullptr);
    IWindowCreate(TEST_CLASS, (title + "x").c_str(), WS_OVERLAPPEDWINDOW, nullptr);
    bool failed = false;
    DWORD start = GetTickCount();
    EXPECT_TRUE(OsSingleInstanceCheck(title.c_str(), &failed));
    EXPECT_TRUE(failed);
    // 450 rather than 500 leaves room for the coarse steps of GetTickCount; the unsigned
    // difference also holds when the counter wraps.
    EXPECT_GE(GetTickCount() - start, 450u); // waited out the limit
}

// The first instance ends while the second waits: the second takes the mutex over.
TEST_F(OsInstance, AnAbandonedMutexPassesToTheWaitingInstance) {
    std::string title = IUniqueName("abandoned");
    // The limit must outlast the 300 ms for which the holder may keep the mutex; the usual 500
    // would leave little margin.
    OsSingleInstanceSetTiming(20, 20000);
    bool failed = true;
    {
        CHolder holder(title, 300);
        ASSERT_TRUE(holder.Holding());
        EXPECT_FALSE(OsSingleInstanceCheck(title.c_str(), &failed));
        EXPECT_FALSE(failed);
    }
    EXPECT_EQ(IChildCheck(title), 2u); // this process holds it now
}

TEST_F(OsInstance, ALongTitleIsCutSoTheNameKeeps255Characters) {
    std::string title = IUniqueName("long");
    title.append(300 - title.size(), 'x');
    bool failed = true;
    EXPECT_FALSE(OsSingleInstanceCheck(title.c_str(), &failed));
    // The prefix has 16 characters, so 16 + 239 = 255 and the last 61 of the title's 300 are
    // dropped.
    std::string name = "HM-Mutex-Window-" + title.substr(0, 239);
    ASSERT_EQ(name.size(), 255u);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(mutex, nullptr);
    CloseHandle(mutex);
    // A title that differs only past the cut names the same mutex.
    EXPECT_EQ(IChildCheck(title.substr(0, 239) + "y"), 2u);
}

// A name taken by another kind of object fails both the create and the open.
TEST_F(OsInstance, AMutexThatCannotBeOpenedIsAFailure) {
    std::string title = IUniqueName("taken");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, ("HM-Mutex-Window-" + title).c_str());
    ASSERT_NE(event, nullptr);
    bool failed = false;
    CLogCapture capture;
    bool other = OsSingleInstanceCheck(title.c_str(), &failed);
    std::string log = capture.Take();
    CloseHandle(event);
    EXPECT_TRUE(other);
    EXPECT_TRUE(failed);
    // The expected texts stop before the error number, so the test does not depend on its value.
    EXPECT_THAT(log, HasSubstr("Error: CreateMutexA() failed with GetLastError() "));
    EXPECT_THAT(log, HasSubstr("Error: OpenMutexA() failed with GetLastError() "));
}

} // namespace
