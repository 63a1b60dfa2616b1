/*
 * Loads the login-client library and binds its functions. The Windows version is checked first,
 * then KcDllLoad supplies a verified path, the module is loaded, its entry points are looked up by
 * name, and the finished table goes to KcLoginClientBind. A failure on the way leaves no module
 * loaded.
 */
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Log.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"

#include <cstring>

namespace {

HMODULE s_kcLoginModule = nullptr;
// 0 means no test value is set and the system is asked.
uint32_t s_kcLoginOsMajor = 0;

uint32_t IKcLoginOsMajor() {
    if (s_kcLoginOsMajor)
        return s_kcLoginOsMajor;
    OsSystemDescription desc;
    OsGetSystemDescription(&desc);
    return desc.osMajor;
}

} // namespace

void KcLoginClientTestSetOsMajor(uint32_t major) {
    s_kcLoginOsMajor = major;
}

bool KcLoginClientLoad(const char16_t* portal, bool* failed) {
    *failed = false;
    if (KcLoginClientIsLoaded())
        return true;
    uint32_t major = IKcLoginOsMajor();
    // Major version 5 is refused and 6 is accepted; *failed stays false, so start-up goes on
    // without the library.
    if (major <= 5) {
        LogMsg(LOG_ERROR, "LoginClient not supported on this version of Windows (%u)", major);
        return false;
    }
    char16_t path[MAX_PATH];
    if (!KcDllLoad(KC_DLL_ID_LOGIN_CLIENT, u"KvLoginClient.dll", path, MAX_PATH, failed))
        return false;
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(path), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        LogMsg(LOG_ERROR, "Failed to load LoginClient .dll '%S' err=%u", path,
               (unsigned)GetLastError());
        return false;
    }
    KcPortalApi api;
    FARPROC procs[KC_PORTAL_ENTRY_POINTS];
    for (uint32_t i = 0; i < KC_PORTAL_ENTRY_POINTS; ++i) {
        procs[i] = GetProcAddress(module, KC_PORTAL_ENTRY_NAMES[i]);
        if (!procs[i]) {
            LogMsg(LOG_ERROR, "LoginClient function %s not found in DLL", KC_PORTAL_ENTRY_NAMES[i]);
            FreeLibrary(module);
            return false;
        }
    }
    // Compares sizes only: the names in KC_PORTAL_ENTRY_NAMES must stand in the order of
    // KcPortalApi's members, or calls reach the wrong function.
    static_assert(sizeof(api) == sizeof(procs));
    std::memcpy(&api, procs, sizeof(api));
    // Stored before the bind so that IKcLoginClientFree can release the module if the bind fails.
    s_kcLoginModule = module;
    if (!KcLoginClientBind(&api, path, portal)) {
        IKcLoginClientFree();
        return false;
    }
    return true;
}

void IKcLoginClientFree() {
    if (s_kcLoginModule)
        FreeLibrary(s_kcLoginModule);
    s_kcLoginModule = nullptr;
}
