// Interim answers until the product identity, the user-data folder, the system
// description, the log's kept messages and the I/O core's window hider land.
#include "Base/Os/Win32/Exe/ErrDump/EdDeps.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <cpuid.h>

uint32_t EdProductGetId() {
    return 1;
}

void EdGetUserDataDir(uint32_t chars, char16_t* dest) {
    // The program's folder, as the user-data folder is before start-up sets it.
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (!length || length >= MAX_PATH)
        length = 0;
    path[length] = 0;
    if (wchar_t* slash = wcsrchr(path, L'\\'))
        slash[1] = 0;
    StrCopy(dest, reinterpret_cast<const char16_t*>(path), chars);
}

void EdHideTopmostWindow() {
    HWND window = GetActiveWindow();
    if (window && (GetWindowLongW(window, GWL_STYLE) & WS_POPUP) &&
        (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW | SWP_NOACTIVATE);
    }
}

void EdGetSystemFacts(EdSystemFacts* facts) {
    MemZero(facts, sizeof(*facts));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    facts->processors = info.dwNumberOfProcessors;
    unsigned a, b, c, d;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        MemCopy(facts->vendor, &b, 4);
        MemCopy(facts->vendor + 4, &d, 4);
        MemCopy(facts->vendor + 8, &c, 4);
        if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d))
            facts->signature = a & 0xFFF;
    }
    using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto getVersion = reinterpret_cast<RtlGetVersionProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (getVersion && !getVersion(&version)) {
        facts->osMajor = version.dwMajorVersion;
        facts->osMinor = version.dwMinorVersion;
    }
}

bool EdLogVisitKept(EdKeptProc, void*, uint32_t) {
    // The log keeps no messages yet.
    return true;
}
