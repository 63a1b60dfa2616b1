#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "Kv/Net/Cli/Os/Win32/KcSteam.h"
#include "Kv/Param/Param.h"

namespace {

bool s_kcApiLibrariesOff = false;

} // namespace

void KcApiTestSetLibrariesOff(bool off) {
    s_kcApiLibrariesOff = off;
}

// A library that is merely absent leaves its feature off; only *failed stops start-up.
bool IKcApiLoadLibraries(bool* failed) {
    *failed = false;
    if (s_kcApiLibrariesOff)
        return true;
    char16_t portal[PARAM_STRING_CHARS];
    ParamGetString(PARAM_STRING_PORTAL, portal, PARAM_STRING_CHARS);
    if (!KcLoginClientLoad(portal, failed) && *failed)
        return false;
    if (!KcSteamLoad(failed) && *failed)
        return false;
    // Only when the OpenGL ES back end was chosen; without them it is simply not offered.
    if (ParamGetFlag(PARAM_FLAG_GLES) && !KcGlesLoad(failed) && *failed)
        return false;
    return true;
}

void IKcApiUnloadLibraries() {
    KcLoginClientUnload();
    KcSteamUnload();
    KcGlesUnload();
}
