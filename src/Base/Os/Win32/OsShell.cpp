/*
 * Hands a URL to the shell's "open" verb; ShellExecuteW answers above 32 on success.
 */
#include "Base/Os/OsShell.h"

#include <windows.h>

#include <shellapi.h>

intptr_t OsShellOpen(const char16_t* url) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(url),
                                     nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<intptr_t>(result);
}
