// Finding a window by class and title, and pressing a key in it. Test programs run side by
// side in one Wine session, so only a window of the given process counts.
#pragma once

#include <windows.h>

// title null: any title.
inline HWND TestFindProcessWindow(DWORD process, const char* windowClass, const char* title) {
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, windowClass, title));) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process)
            return window;
    }
    return nullptr;
}

inline HWND TestFindOwnWindow(const char* windowClass, const char* title) {
    return TestFindProcessWindow(GetCurrentProcessId(), windowClass, title);
}

// A press and release of the key, posted to the window's queue.
inline void TestPostKey(HWND window, UINT vKey, UINT scan) {
    PostMessageA(window, WM_KEYDOWN, vKey, LPARAM(scan << 16 | 1));
    PostMessageA(window, WM_KEYUP, vKey, LPARAM(scan << 16 | 0xC0000001u));
}
