#include "Base/Os/Win32/OsInstance.h"

#include "Base/Rtl/Log.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

const char INSTANCE_MUTEX_PREFIX[] = "HM-Mutex-Window-";
// Object names are limited to 255 characters.
constexpr int INSTANCE_TITLE_CHARS = 255 - (sizeof(INSTANCE_MUTEX_PREFIX) - 1);
// Every window class of ours begins so ("Hollowmere_Dx_Window_Class").
const char INSTANCE_CLASS_PREFIX[] = "Hollowmere";

uint32_t s_roundMs = 250;
uint32_t s_limitMs = 60000;

struct InstanceFind {
    const char* title;
    HWND found;
};

BOOL CALLBACK IInstanceFindWindow(HWND wnd, LPARAM param) {
    auto* find = reinterpret_cast<InstanceFind*>(param);
    char className[16];
    if (!GetClassNameA(wnd, className, sizeof(className)) ||
        std::strncmp(className, INSTANCE_CLASS_PREFIX, sizeof(INSTANCE_CLASS_PREFIX) - 1))
        return TRUE;
    char title[256];
    if (!GetWindowTextA(wnd, title, sizeof(title)) || std::strcmp(title, find->title))
        return TRUE;
    find->found = wnd;
    return FALSE;
}

} // namespace

void OsSingleInstanceSetTiming(uint32_t roundMs, uint32_t limitMs) {
    s_roundMs = roundMs;
    s_limitMs = limitMs;
}

bool OsSingleInstanceCheck(const char* title, bool* failed) {
    *failed = false;
    char name[256];
    std::snprintf(name, sizeof(name), "%s%.*s", INSTANCE_MUTEX_PREFIX, INSTANCE_TITLE_CHARS, title);

    // Default security: only accounts the default access list admits can open the
    // mutex; any other account takes the open-failure path below.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    if (mutex && GetLastError() != ERROR_ALREADY_EXISTS)
        return false; // owned until the process ends; the system then marks it abandoned
    if (!mutex) {
        LogMsg(LOG_ERROR, "CreateMutexA() failed with GetLastError() %x",
               static_cast<unsigned>(GetLastError()));
        mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
        if (!mutex) {
            LogMsg(LOG_ERROR, "OpenMutexA() failed with GetLastError() %x",
                   static_cast<unsigned>(GetLastError()));
            *failed = true;
            return true;
        }
    }

    // Another instance holds it: find its window, or wait for it to end.
    ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < s_limitMs) {
        InstanceFind find = {title, nullptr};
        EnumWindows(IInstanceFindWindow, reinterpret_cast<LPARAM>(&find));
        if (find.found) {
            HWND popup = GetLastActivePopup(find.found);
            if (popup && IsWindowVisible(popup)) {
                SetForegroundWindow(popup);
                ShowWindow(popup, SW_SHOW);
            }
            CloseHandle(mutex);
            return true;
        }
        switch (WaitForSingleObject(mutex, s_roundMs)) {
        case WAIT_ABANDONED: // the other instance has ended
        case WAIT_OBJECT_0:  // or let the mutex go: either way it is ours now
            return false;
        case WAIT_TIMEOUT:
            break;
        default: // a wait that fails would fail every round
            CloseHandle(mutex);
            *failed = true;
            return true;
        }
    }
    CloseHandle(mutex);
    *failed = true;
    return true;
}
