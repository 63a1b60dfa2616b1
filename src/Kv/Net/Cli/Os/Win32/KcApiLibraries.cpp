#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "Kv/Param/Param.h"

bool IKcApiLoadLibraries(bool* failed) {
    *failed = false;
    // Only when the OpenGL ES back end was chosen; without them it is simply not offered.
    if (ParamGetFlag(PARAM_FLAG_GLES) && !KcGlesLoad(failed) && *failed)
        return false;
    return true;
}

void IKcApiUnloadLibraries() {
    KcGlesUnload();
}
