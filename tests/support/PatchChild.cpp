// The program of the self-update tests, copied under the names the update uses.
//   patch_child execute IMAGE TARGET
//     reads IMAGE and hands it to the update as the new program for TARGET.
//   patch_child [ARGS...] with KV_PATCH_IMAGE and KV_PATCH_TARGET set
//     the same, keeping its arguments for the started copy (the variables are
//     cleared first, so the copy does not update again).
//   patch_child [ARGS...]
//     runs the start-up check; when it lets this process go on, writes
//     "report.txt" beside itself: its own path, a line break, its command line.
// Exit code 0, or 4 when the image cannot be read.
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Rtl/Err.h"

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <string>

static int IPatchChildExecute(const wchar_t* imagePath, const wchar_t* target) {
    HANDLE file = CreateFileW(imagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    DWORD size = GetFileSize(file, nullptr);
    std::string image(size, '\0');
    DWORD read = 0;
    ReadFile(file, image.data(), size, &read, nullptr);
    CloseHandle(file);
    OsPatchExecute(image.data(), read, reinterpret_cast<const char16_t*>(target), false);
    ExitProcess(0);
}

int main() {
    ErrTestSetUnattended(true);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 4 && !std::wcscmp(argv[1], L"execute"))
        return IPatchChildExecute(argv[2], argv[3]);
    wchar_t image[MAX_PATH];
    wchar_t target[MAX_PATH];
    if (GetEnvironmentVariableW(L"KV_PATCH_IMAGE", image, MAX_PATH) &&
        GetEnvironmentVariableW(L"KV_PATCH_TARGET", target, MAX_PATH)) {
        SetEnvironmentVariableW(L"KV_PATCH_IMAGE", nullptr);
        SetEnvironmentVariableW(L"KV_PATCH_TARGET", nullptr);
        return IPatchChildExecute(image, target);
    }
    if (!OsPatchCheck())
        ExitProcess(0);
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring report(self, length);
    std::wstring path = report.substr(0, report.find_last_of(L'\\') + 1) + L"report.txt";
    report += L"\n";
    report += GetCommandLineW();
    // Written under another name first, so that the test never reads half of it.
    std::wstring part = path + L".part";
    HANDLE out = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, report.data(), DWORD(report.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(out);
    MoveFileW(part.c_str(), path.c_str());
    return 0;
}
