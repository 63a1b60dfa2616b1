#include "Base/Rtl/Err.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <io.h>

#include <csignal>
#include <cstdio>

namespace {

HANDLE s_stderrAtStart;
int s_stderr = -1;

// A check of the test framework that fails in a death test's parent (a child it could not
// start) aborts while the framework sends stderr to a file of its own that is then never
// read, and what stdout held is lost: the run would end without a word. Both are written
// out here, with the system's last error as a clue, and stderr is the program's own again.
void IOnAbort(int) {
    const DWORD error = GetLastError();
    HANDLE now = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    if (s_stderr < 0 || now == s_stderrAtStart)
        return;
    std::fflush(stdout);
    wchar_t path[MAX_PATH];
    const DWORD length = GetFinalPathNameByHandleW(now, path, MAX_PATH, 0);
    HANDLE file = length && length < MAX_PATH
                      ? CreateFileW(path, GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    _dup2(s_stderr, 2);
    if (file != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD done;
        while (ReadFile(file, chunk, sizeof(chunk), &done, nullptr) && done)
            _write(2, chunk, done);
        CloseHandle(file);
        DeleteFileW(path);
    }
    char line[96];
    const int n = std::snprintf(line, sizeof(line),
                                "\nThe test program aborted (last system error %lu).\n",
                                static_cast<unsigned long>(error));
    _write(2, line, n);
}

} // namespace
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    // Forking is far cheaper than re-running the sanitized program for each death
    // test; Windows only has the re-running style.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    s_stderrAtStart = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    s_stderr = _dup(2);
    std::signal(SIGABRT, IOnAbort);
#endif
    // Assertions in death tests write their crash report without a dialog or a dump.
    ErrTestSetUnattended(true);
    return RUN_ALL_TESTS();
}
