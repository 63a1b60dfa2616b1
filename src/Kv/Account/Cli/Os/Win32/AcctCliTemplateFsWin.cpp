#include "Kv/Account/Cli/AcctCliTemplateFs.h"

#include "Base/Os/Io.h"
#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// The file layer finishes a write and closes the system's handle on its own threads:
// a path saved a moment ago can still be busy (in use, or refused by the system) for
// a moment. Opens and deletes try again for this long.
constexpr uint32_t ACCT_FS_BUSY_WAIT_MS = 1000;
constexpr uint32_t ACCT_FS_BUSY_POLL_MS = 5;

bool IAcctFsBusy(uint32_t error, uint32_t* waited) {
    if ((error != FILE_ERROR_IN_USE && error != FILE_ERROR_ACCESS) ||
        *waited >= ACCT_FS_BUSY_WAIT_MS)
        return false;
    IoSleep(ACCT_FS_BUSY_POLL_MS);
    *waited += ACCT_FS_BUSY_POLL_MS;
    return true;
}

HFile IAcctFsOpen(const char16_t* path, uint32_t flags) {
    for (uint32_t waited = 0;;) {
        uint32_t error = 0;
        HFile file = FileOpen(path, flags, &error);
        // A file given with an error is open for reading only.
        if (file && (!error || !(flags & FILE_OPEN_WRITE)))
            return file;
        if (file)
            HandleClose(file);
        if (!IAcctFsBusy(error, &waited))
            return nullptr;
    }
}

} // namespace

bool IAccountCliFsGetUserDataDir(char16_t* dest, uint32_t chars) {
    OsGetUserDataDir(chars, dest);
    return chars && *dest;
}

void IAccountCliFsFind(const char16_t* folder, bool dirs, TArray<char16_t*>* found) {
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, folder, u"*", MAX_PATH);
    TArray<PathFindEntry> entries;
    uint32_t kind = dirs ? PATH_FLAG_DIR : PATH_FLAG_FILE;
    PathFindFiles(&entries, pattern, kind | PATH_FLAG_RECURSE);
    for (const PathFindEntry& entry : entries) {
        if (!(entry.kind & kind))
            continue;
        if (!dirs && StrCmpI(PathFindExtension(entry.path), u".txt"))
            continue;
        found->Add(StrDup(entry.path));
    }
}

uint32_t IAccountCliFsRead(const char16_t* path, uint32_t maxBytes, TArray<uint8_t>* bytes) {
    // The size first: the file layer would read any length whole.
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, path, PATH_FLAG_FILE);
    if (entries.Count() != 1)
        return ACCOUNT_FS_READ_FAILED;
    if (entries[0].size > maxBytes)
        return ACCOUNT_FS_READ_TOO_LARGE;
    HFile file = IAcctFsOpen(path, FILE_OPEN_READ);
    if (!file)
        return ACCOUNT_FS_READ_FAILED;
    uint32_t have = 0;
    const void* data = FileLockData(file, &have);
    uint32_t result = ACCOUNT_FS_READ_FAILED;
    // The file may have grown since it was measured.
    if (data && have <= maxBytes) {
        bytes->SetCount(0);
        bytes->Add(static_cast<const uint8_t*>(data), have);
        result = ACCOUNT_FS_READ_OK;
    } else if (data) {
        result = ACCOUNT_FS_READ_TOO_LARGE;
    }
    FileUnlockData(file, data);
    HandleClose(file);
    return result;
}

bool IAccountCliFsWrite(const char16_t* path, const void* data, uint32_t bytes, bool overwrite) {
    uint32_t made = PathCreateDirectory(path, PATH_CREATE_PARENTS | PATH_CREATE_FOLDER_PART);
    if (made != PATH_CREATE_SUCCESS && made != PATH_CREATE_DIR_EXISTS)
        return false;
    if (!overwrite && PathIsFile(path))
        return false;
    // Write-through: a shorter code cuts the old file instead of leaving its tail.
    HFile file = IAcctFsOpen(path, FILE_OPEN_WRITE | FILE_OPEN_WRITE_THROUGH);
    if (!file)
        return false;
    FileWrite(file, data, bytes);
    HandleClose(file);
    return true;
}

bool IAccountCliFsDelete(const char16_t* path) {
    if (!PathIsFile(path))
        return false;
    for (uint32_t waited = 0;;) {
        uint32_t error = 0;
        if (FileDelete(path, &error))
            return true;
        if (!IAcctFsBusy(error, &waited))
            return false;
    }
}
