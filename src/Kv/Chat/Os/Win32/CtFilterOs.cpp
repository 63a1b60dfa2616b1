/*
 * Builds the path of the user's chat filter file, in a test folder or the user data directory, and
 * measures a file's size.
 */
#include "Kv/Chat/CtFilter.h"

#include "Base/Os/Product.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"

void IChatFilterUserPath(const char16_t* testFolder, char16_t* path, uint32_t chars) {
    char16_t userData[MAX_PATH];
    if (!testFolder) {
        OsGetUserDataDir(MAX_PATH, userData);
        testFolder = userData;
    }
    PathCombine(path, testFolder, u"ChatFilter.ini", chars);
}

// On failure the size is left untouched.
bool IChatFilterFileSize(const char16_t* path, uint64_t* size) {
    HFile file = FileOpen(path, 0, nullptr);
    if (!file)
        return false;
    *size = FileGetSize(file);
    HandleClose(file);
    return true;
}
