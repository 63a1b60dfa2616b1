// Product identity and the user-data folder that crash files and reports go to.
#include "Base/Os/CritSect.h"
#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsFile.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <new>

namespace {

constexpr uint32_t PATH_CHARS = 260;

char16_t s_userDataDir[PATH_CHARS];

CCritSect& IDirLock() {
    alignas(CCritSect) static unsigned char storage[sizeof(CCritSect)];
    static CCritSect* lock = new (storage) CCritSect;
    return *lock;
}

struct CProductStartup {
    CProductStartup() { IDirLock(); }
} s_startup;

bool IIsSeparator(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}

// The program's folder with a trailing separator.
void IProgramDir(char16_t* dest, uint32_t chars) {
    DWORD length = GetModuleName(nullptr, dest, chars);
    if (!length || length >= chars) {
        dest[0] = 0;
        return;
    }
    while (length && !IIsSeparator(dest[length - 1]))
        --length;
    dest[length] = 0;
}

// Creates the folder and every missing parent.
void ICreateDirectory(const char16_t* path) {
    char16_t partial[PATH_CHARS];
    uint32_t length = StrLen(path);
    if (length >= PATH_CHARS)
        return;
    for (uint32_t index = 1; index <= length; ++index) {
        if (index == length || IIsSeparator(path[index])) {
            StrCopy(partial, path, index + 1);
            // Drive roots and existing folders fail harmlessly.
            if (partial[index - 1] != u':')
                OsCreateDirectory(partial, nullptr);
        }
    }
}

// Under the folder lock.
void ISetOnce(const char16_t* path) {
    if (s_userDataDir[0] || !path || !path[0])
        return;
    StrCopy(s_userDataDir, path, PATH_CHARS);
    ICreateDirectory(s_userDataDir);
}

} // namespace

const char16_t* ProductGetCode() {
    return u"kv1";
}

uint32_t ProductGetId() {
    return 1;
}

const char16_t* ProductGetShortName() {
    return u"Kv";
}

const char16_t* ProductGetName() {
    return u"Quorvast";
}

void OsGetUserDataDir(uint32_t chars, char16_t* dest) {
    CCritSectLock lock(IDirLock());
    if (!s_userDataDir[0]) {
        char16_t programDir[PATH_CHARS];
        IProgramDir(programDir, PATH_CHARS);
        ISetOnce(programDir);
    }
    StrCopy(dest, s_userDataDir, chars);
}

void OsSetUserDataDir(const char16_t* path) {
    CCritSectLock lock(IDirLock());
    ISetOnce(path);
}
