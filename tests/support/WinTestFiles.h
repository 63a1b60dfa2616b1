// Small file helpers of the Windows tests: the folder of the test program (where the
// build puts the helper programs and stand-in libraries) and a whole-file read.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring TestProgramDir() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// The file's bytes, or `missing` when it cannot be opened (so a test can tell a missing
// file from an empty one).
inline std::string TestReadFile(const std::wstring& path, const char* missing = "") {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return missing;
    std::string data(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, data.data(), DWORD(data.size()), &read, nullptr);
    CloseHandle(file);
    data.resize(read);
    return data;
}
