// Reading the crash log that reports of death-test children append to. The test programs
// share one folder, and other programs' death tests running beside append to a crash log
// there; so a reader gives its process, and through the environment its death-test
// children, a user-data folder of its own.
#pragma once

#include "Base/Os/Product.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// The folder the crash log and dump go to, fixed at the first call in the process.
inline std::wstring CrashTestDir() {
    static const std::wstring s_dir = [] {
        wchar_t value[MAX_PATH];
        DWORD length = GetEnvironmentVariableW(L"KV_TEST_CRASH_DIR", value, MAX_PATH);
        std::wstring wanted = length && length < MAX_PATH
                                  ? std::wstring(value, length)
                                  : TestProgramDir() + L"crash-" +
                                        std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(wanted.c_str(), nullptr);
        OsSetUserDataDir(reinterpret_cast<const char16_t*>(wanted.c_str()));
        // The first setter wins: if the process fixed its folder earlier, use that one.
        char16_t actual[MAX_PATH];
        OsGetUserDataDir(MAX_PATH, actual);
        std::wstring dir(reinterpret_cast<const wchar_t*>(actual));
        if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/')
            dir += L'\\';
        SetEnvironmentVariableW(L"KV_TEST_CRASH_DIR", dir.c_str());
        return dir;
    }();
    return s_dir;
}

inline std::string CrashTestReadFile(const std::wstring& path, size_t from = 0) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return from < all.size() ? all.substr(from) : std::string();
}

inline size_t CrashTestLogSize() {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW((CrashTestDir() + L"Hollowmere.log").c_str(),
                              GetFileExInfoStandard, &data))
        return 0;
    return size_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// What the crash log gained since it had `from` bytes.
inline std::string CrashTestLogFrom(size_t from) {
    return CrashTestReadFile(CrashTestDir() + L"Hollowmere.log", from);
}
