// Finding a module's hidden window by class and title. Test programs run side by side in
// one Wine session, so only a window of this process counts.
#pragma once

#include <windows.h>

inline HWND TestFindOwnWindow(const char* windowClass, const char* title) {
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, windowClass, title));) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}
