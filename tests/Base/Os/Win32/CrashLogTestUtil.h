// Reading the crash log that reports of death-test children append to: the user-data
// folder is the program's folder in the tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

inline std::wstring CrashTestProgramDir() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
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
    if (!GetFileAttributesExW((CrashTestProgramDir() + L"Hollowmere.log").c_str(),
                              GetFileExInfoStandard, &data))
        return 0;
    return size_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// What the crash log gained since it had `from` bytes.
inline std::string CrashTestLogFrom(size_t from) {
    return CrashTestReadFile(CrashTestProgramDir() + L"Hollowmere.log", from);
}
