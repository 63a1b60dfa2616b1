// The user-data folder that crash files and reports go to.
#include "Base/Os/CritSect.h"
#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <new>

namespace {

// Keeps one folder path per process, fixed by whichever call settles it first: OsSetUserDataDir
// with a non-empty path, or OsGetUserDataDir, which falls back to the program's folder. Both go
// through ISetOnce under one lock. A path set after the first successful read is ignored, so set
// it early.
constexpr uint32_t PATH_CHARS = 260;

char16_t s_userDataDir[PATH_CHARS];

CCritSect& IDirLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

struct CProductStartup {
    CProductStartup() { IDirLock(); }
} s_productStartup;

// Under the folder lock.
void ISetOnce(const char16_t* path) {
    if (s_userDataDir[0] || !path || !path[0])
        return;
    StrCopy(s_userDataDir, path, PATH_CHARS);
    PathCreateDirectory(s_userDataDir, PATH_CREATE_PARENTS);
}

} // namespace

void OsGetUserDataDir(uint32_t chars, char16_t* dest) {
    CCritSectLock lock(IDirLock());
    if (!s_userDataDir[0]) {
        char16_t programDir[PATH_CHARS];
        PathGetProgramDir(programDir, PATH_CHARS);
        ISetOnce(programDir);
    }
    StrCopy(dest, s_userDataDir, chars);
}

void OsSetUserDataDir(const char16_t* path) {
    CCritSectLock lock(IDirLock());
    ISetOnce(path);
}
