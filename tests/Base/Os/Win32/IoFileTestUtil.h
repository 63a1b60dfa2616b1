// Helpers of the file tests: a fresh folder of this process in the temp folder (the
// Wine prefix is shared by every test program), whole-file reads and writes through
// the system, and a second process that holds a file open.
#pragma once

#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Os/Win32/OsFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

// Made at construction, emptied and removed at destruction.
class CIoTestFolder {
public:
    explicit CIoTestFolder(const char* tag) {
        char16_t temp[MAX_PATH];
        DWORD length = OsGetTempPath(MAX_PATH, temp);
        // A folder of its own per fixture: what a test left open (an archive still being
        // closed by a background flush) must not meet the next test's files. Only a folder
        // this call makes is its own: Wine hands process ids out again and the prefix
        // outlives the run, so a name an earlier program left behind is passed over.
        static std::atomic<uint32_t> s_count{0};
        for (;;) {
            std::string name = std::string("KvFile-") + tag + "-" +
                               std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_count);
            m_path = std::u16string(temp, length) + std::u16string(name.begin(), name.end());
            if (OsCreateDirectory(m_path.c_str(), nullptr))
                break;
            const DWORD error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS) {
                ADD_FAILURE() << "cannot make the test folder, error " << error;
                break;
            }
        }
    }
    ~CIoTestFolder() {
        WIN32_FIND_DATAW data;
        std::u16string pattern = m_path + u"\\*";
        HANDLE find = OsFindFirstFile(pattern.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
                if (name == u"." || name == u"..")
                    continue;
                std::u16string path = m_path + u"\\" + name;
                OsSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    OsRemoveDirectory(path.c_str());
                else if (!OsDeleteFile(path.c_str()))
                    // The last handle of an archive goes on its flush thread a moment
                    // after the test closed it.
                    IoTestWaitFor([&] { return OsDeleteFile(path.c_str()); }, 2000);
            } while (OsFindNextFile(find, &data));
            FindClose(find);
        }
        OsRemoveDirectory(m_path.c_str());
    }
    std::u16string Path(const char16_t* name) const { return m_path + u"\\" + name; }
    const std::u16string& Dir() const { return m_path; }

private:
    std::u16string m_path;
};

inline void IoTestWriteFile(const std::u16string& path, const std::string& content) {
    HANDLE file = OsCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr));
    CloseHandle(file);
}

// The whole file, shared with every access; "<missing>" when it cannot be opened.
inline std::string IoTestReadFile(const std::u16string& path) {
    HANDLE file = OsCreateFile(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string content;
    char chunk[4096];
    DWORD done;
    while (ReadFile(file, chunk, sizeof(chunk), &done, nullptr) && done)
        content.append(chunk, done);
    CloseHandle(file);
    return content;
}

// The size without opening the file (it may be held exclusively); -1 when missing.
inline int64_t IoTestFileSize(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.c_str()), GetFileExInfoStandard,
                              &data))
        return -1;
    return int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

// Whether the system refuses writes to a file marked read-only (a program run with
// every right, such as Wine as root, is not refused).
inline bool IoTestReadOnlyIsEnforced(const std::u16string& dir) {
    std::u16string path = dir + u"\\readonly-probe";
    IoTestWriteFile(path, "x");
    OsSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE file = OsCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    bool enforced = file == INVALID_HANDLE_VALUE;
    if (!enforced)
        CloseHandle(file);
    OsSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    OsDeleteFile(path.c_str());
    return enforced;
}

inline std::string IoTestPattern(size_t bytes, char seed) {
    std::string text(bytes, 0);
    for (size_t i = 0; i < bytes; ++i)
        text[i] = char(seed + i % 23);
    return text;
}

// Another program holding a file open: access "r" or "rw", share "none", "r" or "rw".
class CIoTestHolder {
public:
    CIoTestHolder(const std::u16string& path, const char* access, const char* share) {
        std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_count);
        std::string readyName = "KvFileHolderReady-" + tag;
        std::string quitName = "KvFileHolderQuit-" + tag;
        m_ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
        m_quit = CreateEventA(nullptr, TRUE, FALSE, quitName.c_str());

        wchar_t self[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring exe(self, length);
        exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"file_holder.exe";
        std::wstring commandLine = L"\"" + exe + L"\" \"" +
                                   std::wstring(path.begin(), path.end()) + L"\" " +
                                   IWide(access) + L" " + IWide(share) + L" " + IWide(readyName) +
                                   L" " + IWide(quitName) + L" 30000";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process)) {
            ADD_FAILURE() << "CreateProcessW failed " << GetLastError();
            return;
        }
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        HANDLE events[2] = {m_ready, m_process};
        WaitForMultipleObjects(2, events, FALSE, 20000);
    }
    ~CIoTestHolder() { Release(); }
    // Closes the file and ends the process; its exit code (2: the open failed).
    DWORD Release() {
        if (m_process) {
            SetEvent(m_quit);
            WaitForSingleObject(m_process, 20000);
            GetExitCodeProcess(m_process, &m_exitCode);
            CloseHandle(m_process);
            m_process = nullptr;
            CloseHandle(m_ready);
            CloseHandle(m_quit);
        }
        return m_exitCode;
    }

private:
    static std::wstring IWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    static inline int s_count;
    HANDLE m_ready = nullptr;
    HANDLE m_quit = nullptr;
    HANDLE m_process = nullptr;
    DWORD m_exitCode = 0xDEAD;
};
