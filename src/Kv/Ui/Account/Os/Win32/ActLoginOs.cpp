/*
 * Puts the network diagnostics log in the user-data folder and runs the diagnostics on a given
 * path.
 */
#include "Kv/Ui/Account/ActDlgLogin.h"

#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Net/DiagLib/DiagLib.h"

#include <windows.h>

void IActDlgLoginNetDiagPath(char16_t* path, uint32_t chars) {
    char16_t folder[MAX_PATH];
    InstallGetUserDataPath(folder, MAX_PATH);
    const uint32_t created = PathCreateDirectory(folder, PATH_CREATE_PARENTS);
    // A failure is only logged; the path is still built, so the caller gets one either way.
    if (created != PATH_CREATE_SUCCESS)
        LogMsg(LOG_ERROR, "IActDlgLoginNetDiagPath(): the user-data folder, error %u", created);
    PathCombine(path, folder, u"NetworkDiag.log", chars);
}

void IActDlgLoginNetDiagRun(const char16_t* path) {
    DiagRun(path);
}
