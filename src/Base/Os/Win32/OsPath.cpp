// Folders and the file system by path. Wide-character calls only: 64-bit Windows
// has no ANSI-only systems to serve.
#include "Base/Os/Win32/OsPath.h"
#include "Base/Os/Win32/Exe/ExeEntry.h"

#include "Base/Os/Win32/OsFile.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <shlobj.h>

namespace {

// Compared without regard to case by IPathFindFiles. Only the pointer is kept, so the text must
// stay alive for as long as searches may use it.
const char16_t* s_testReparseName = nullptr;

// Drive and root slash of a full path: where folder creation starts.
uint32_t IPathRootLength(const char16_t* path) {
    // For "C:\a\b" the drive "C:" has length 2 and path[2] is a slash, so the answer is 3; for
    // "C:a" it is 2.
    char16_t drive[MAX_PATH];
    PathSplit(path, drive, nullptr, nullptr, nullptr);
    uint32_t length = StrLen(drive);
    return PathIsSlash(path[length]) ? length + 1 : length;
}

// Joins the folder (empty or ending with a slash) and up to two names; false when the
// result would not fit, since a cut path names something else.
bool IPathJoin(char16_t* dst, const char16_t* folder, const char16_t* name,
               const char16_t* name2 = nullptr) {
    // The extra 1 counts the backslash put before name2: "C:\a\" (5), "b" (1) and "*.txt" (5 + 1)
    // make 12 characters.
    uint32_t length = StrLen(folder) + StrLen(name) + (name2 ? StrLen(name2) + 1 : 0);
    // The terminator needs a place too, so the longest accepted result has MAX_PATH - 1
    // characters.
    if (length >= MAX_PATH)
        return false;
    StrCopy(dst, folder, MAX_PATH);
    StrCat(dst, name, MAX_PATH);
    if (name2) {
        StrCat(dst, u"\\", MAX_PATH);
        StrCat(dst, name2, MAX_PATH);
    }
    return true;
}

bool IPathIsDots(const wchar_t* name) {
    // True for "." and ".." only; "..a" or ".b" are ordinary names. The tests stop at the
    // terminator, so a short name is not read past its end.
    return name[0] == L'.' && (!name[1] || (name[1] == L'.' && !name[2]));
}

const char16_t* INarrowCast(const wchar_t* text) {
    return reinterpret_cast<const char16_t*>(text);
}

// A hidden or system hit is admitted only by its flag; adds those bits to *kind.
bool IPathAdmit(DWORD attributes, uint32_t flags, uint32_t* kind) {
    // When the system test below refuses the entry, *kind may already hold the hidden bit, so
    // callers must drop it on false.
    if (attributes & FILE_ATTRIBUTE_HIDDEN) {
        if (!(flags & PATH_FLAG_HIDDEN))
            return false;
        *kind |= PATH_FLAG_HIDDEN;
    }
    if (attributes & FILE_ATTRIBUTE_SYSTEM) {
        if (!(flags & PATH_FLAG_SYSTEM))
            return false;
        *kind |= PATH_FLAG_SYSTEM;
    }
    return true;
}

void IPathAddHit(TArray<PathFindEntry>* entries, const char16_t* folder,
                 const WIN32_FIND_DATAW& data, uint32_t flags) {
    uint32_t kind;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A folder left out here for want of PATH_FLAG_DIR may still be entered: the subfolder
        // pass of IPathFindFiles does not look at that flag.
        if (!(flags & PATH_FLAG_DIR) || IPathIsDots(data.cFileName))
            return;
        kind = PATH_FLAG_DIR;
    } else {
        if (!(flags & PATH_FLAG_FILE))
            return;
        kind = PATH_FLAG_FILE;
    }
    if (!IPathAdmit(data.dwFileAttributes, flags, &kind))
        return;
    PathFindEntry entry;
    if (!IPathJoin(entry.path, folder, INarrowCast(data.cFileName)))
        return;
    entry.kind = kind;
    // The system gives the size as two 32-bit halves: high 1 and low 0 make 4294967296 bytes. The
    // cast comes before the shift, which would otherwise lose the high half.
    entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.writeTime =
        (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    entries->Add(entry);
}

// One folder's hits, then (when recursing) each subfolder's in turn. `name` is the
// pattern's file-name part, the same at every level.
void IPathFindFiles(TArray<PathFindEntry>* entries, const char16_t* pattern, const char16_t* name,
                    uint32_t flags) {
    char16_t folder[MAX_PATH];
    PathRemoveFileName(folder, pattern, MAX_PATH);
    WIN32_FIND_DATAW data;
    HANDLE find = OsFindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // No match in this folder is an ordinary outcome, and its subfolders must still be
        // searched. Other errors are logged, then set again because logging may change the last
        // error.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            LogMsg(LOG_ERROR, u"PathFindFiles(%s) failed %#x", pattern, unsigned(error));
            SetLastError(error);
        }
    } else {
        // The first find call has already filled `data`, so the entry is handled before the next
        // one is asked for.
        do {
            IPathAddHit(entries, folder, data, flags);
        } while (OsFindNextFile(find, &data));
        FindClose(find);
    }

    // The pattern for a subfolder ends in the same `name`, so a "**" in it passes this test again
    // at each level.
    if (!(flags & PATH_FLAG_RECURSE) && !StrStr(pattern, u"**"))
        return;
    char16_t sub[MAX_PATH];
    // A second search over all entries is needed because the pattern itself may match no folder:
    // "*.txt" would miss a subfolder named "b".
    if (!IPathJoin(sub, folder, u"*"))
        return;
    find = OsFindFirstFile(sub, &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        uint32_t kind = 0;
        // A hidden or system folder that the flags do not admit is not entered either, so nothing
        // below it is found. The bits gathered in `kind` are not used here.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IPathIsDots(data.cFileName) ||
            !IPathAdmit(data.dwFileAttributes, flags, &kind))
            continue;
        // A junction or link may lead back to an ancestor and repeat the tree forever.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            (s_testReparseName && !StrCmpI(INarrowCast(data.cFileName), s_testReparseName)))
            continue;
        // With folder "C:\a\", subfolder "b" and name "*.txt" this gives "C:\a\b\*.txt". The
        // search over "*" is already running, so its text in `sub` can be overwritten. A subfolder
        // whose pattern would not fit is skipped with all below it.
        if (IPathJoin(sub, folder, INarrowCast(data.cFileName), name))
            IPathFindFiles(entries, sub, name, flags);
    } while (OsFindNextFile(find, &data));
    FindClose(find);
}

} // namespace

bool PathFromString(char16_t* dst, const char16_t* path, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(path);
    ASSERT(dstChars);
    DWORD length = OsGetFullPathName(path, dstChars, dst, nullptr);
    // A length of dstChars or more means the text did not fit: 7 characters need a dstChars of at
    // least 8.
    if (!length || length >= dstChars) {
        dst[0] = 0;
        return false;
    }
    return true;
}

bool PathFromStringInDir(char16_t* dst, const char16_t* baseDir, const char16_t* path,
                         uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(baseDir);
    ASSERT(dstChars);
    ASSERT(path);
    char16_t previous[MAX_PATH];
    DWORD length = GetDir(MAX_PATH, previous);
    // Only a folder name that was read whole can be put back at the end.
    bool restore = length && length < MAX_PATH;
    if (!restore)
        LogMsg(LOG_ERROR, "GetDir() failed %#x", unsigned(GetLastError()));
    // Without the base folder the result would be relative to the wrong one.
    if (!OsSetCurrentDir(baseDir)) {
        dst[0] = 0;
        return false;
    }
    // The result is a full path, so it stays valid after the current folder is switched back. The
    // switch back happens whether or not this succeeds.
    bool result = PathFromString(dst, path, dstChars);
    if (restore)
        OsSetCurrentDir(previous);
    return result;
}

void PathGetModulePath(HMODULE module, char16_t* dst, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t name[MAX_PATH];
    DWORD length = GetModuleName(module, name, MAX_PATH);
    // A name that fills the whole buffer may have been cut, so it counts as a failure.
    if (!length || length >= MAX_PATH) {
        LogMsg(LOG_ERROR, "GetModuleName() failed %#x", unsigned(GetLastError()));
        dst[0] = 0;
        return;
    }
    if (!PathFromString(dst, name, dstChars))
        LogMsg(LOG_ERROR, "GetFullPathName() failed %#x", unsigned(GetLastError()));
}

void PathGetInstancePath(char16_t* dst, uint32_t dstChars) {
    PathGetModulePath(OsGetInstance(), dst, dstChars);
}

void PathGetProgramPath(char16_t* dst, uint32_t dstChars) {
    PathGetModulePath(nullptr, dst, dstChars);
}

void PathGetProgramDir(char16_t* dst, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t path[MAX_PATH];
    PathGetProgramPath(path, MAX_PATH);
    PathRemoveFileName(dst, path, dstChars);
}

bool PathSetProgramDirCurrent() {
    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    // An empty folder is how PathGetProgramDir shows failure, so it is tested before the current
    // folder is touched.
    return dir[0] && OsSetCurrentDir(dir);
}

uint32_t GetPersonalDir(uint32_t chars, char16_t* dst) {
    // SHGetFolderPathW is not told the buffer size and may write up to MAX_PATH characters, so a
    // smaller buffer would be overrun.
    ASSERT_MSG(chars >= MAX_PATH, "chars>=MAX_PATH");
    ASSERT(dst);
    dst[0] = 0;
    using FolderPathProc = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    // Loading the library at run time turns a missing DLL into a result of 0 instead of a program
    // that cannot start.
    HMODULE shfolder = LoadLibraryW(L"shfolder.dll");
    if (!shfolder)
        return 0;
    auto proc = reinterpret_cast<FolderPathProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(shfolder, "SHGetFolderPathW")));
    // Stays in place when the library lacks the function, so that case takes the same failure path
    // as a failed call.
    HRESULT result = E_FAIL;
    if (proc) {
        result = proc(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                      reinterpret_cast<wchar_t*>(dst));
    }
    FreeLibrary(shfolder);
    // Anything but S_OK counts as failure, other success codes included, and whatever was written
    // to dst is dropped.
    if (result != S_OK) {
        dst[0] = 0;
        return 0;
    }
    return StrLen(dst);
}

uint32_t PathGetPersonalDir(char16_t* dst, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    // A local buffer of MAX_PATH meets GetPersonalDir's size rule, so dstChars may be smaller; the
    // length test below then refuses a folder that would be cut.
    char16_t dir[MAX_PATH];
    uint32_t length = GetPersonalDir(MAX_PATH, dir);
    if (!length || length >= dstChars) {
        LogMsg(LOG_ERROR, "GetPersonalDir() failed %#x", unsigned(GetLastError()));
        dst[0] = 0;
        return 0;
    }
    StrCopy(dst, dir, dstChars);
    return length;
}

void PathGetTempDir(char16_t* dst, uint32_t dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    DWORD length = OsGetTempPath(dstChars, dst);
    if (!length || length >= dstChars)
        StrCopy(dst, u"C:\\temp\\", dstChars);
}

uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags) {
    ASSERT(path);
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH)) {
        // An over-long path fails without a system error: never answer 0 for it.
        DWORD error = GetLastError();
        return flags & PATH_CREATE_SYSTEM_ERROR
                   ? (error ? error : DWORD(ERROR_FILENAME_EXCED_RANGE))
                   : PATH_CREATE_FAILED;
    }
    // "C:\a\b.txt" becomes "C:\a\", so the file's own name is not created as a folder.
    if (flags & PATH_CREATE_FOLDER_PART)
        PathRemoveFileName(full, full, MAX_PATH);
    if (flags & PATH_CREATE_PARENTS) {
        // Each parent in order; the whole path (even with a trailing slash) comes last.
        uint32_t length = StrLen(full);
        // For "C:\a\b" the scan starts at 3, finds the slash at 4 and creates "C:\a\"; the call
        // after the loop creates "C:\a\b". The bound i + 1 < length leaves out a trailing slash.
        for (uint32_t i = IPathRootLength(full); i + 1 < length; ++i) {
            if (!PathIsSlash(full[i]))
                continue;
            char16_t saved = full[i + 1];
            full[i + 1] = 0;
            // The result is ignored because a parent that already exists fails here too. A parent
            // that really cannot be made shows up when the last folder fails.
            OsCreateDirectory(full, nullptr);
            full[i + 1] = saved;
        }
    }
    if (OsCreateDirectory(full, nullptr))
        return PATH_CREATE_SUCCESS;

    // Taken before the attributes are read, since that call may replace the last error.
    DWORD error = GetLastError();
    DWORD attributes =
        error == ERROR_ALREADY_EXISTS ? OsGetFileAttributes(full) : INVALID_FILE_ATTRIBUTES;
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory test alone would take a failed
    // query for a folder.
    bool folderExists =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (flags & PATH_CREATE_SYSTEM_ERROR) {
        if (folderExists && !(flags & PATH_CREATE_REPORT_EXISTING))
            return 0;
        return error;
    }
    if (error == ERROR_ACCESS_DENIED)
        return PATH_CREATE_ACCESS_DENIED;
    // Something exists, but without its attributes it cannot be told whether it is a file or a
    // folder.
    if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES)
        return PATH_CREATE_FAILED;
    if (folderExists)
        return flags & PATH_CREATE_REPORT_EXISTING ? PATH_CREATE_DIR_EXISTS : PATH_CREATE_SUCCESS;
    return PATH_CREATE_FILE_EXISTS;
}

void PathRemoveDirectory(const char16_t* path, uint32_t flags) {
    ASSERT(path);
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return;
    if (flags & PATH_CREATE_FOLDER_PART)
        PathRemoveFileName(full, full, MAX_PATH);
    uint32_t root = IPathRootLength(full);
    uint32_t length = StrLen(full);
    for (;;) {
        // Read again for each parent, so the climb also stops at a parent that is a junction or
        // link.
        DWORD attributes = OsGetFileAttributes(full);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        // The system refuses to remove a folder that still has entries, and that refusal ends the
        // climb.
        if (!OsRemoveDirectory(full) || !(flags & PATH_CREATE_PARENTS))
            return;
        // Cut trailing slashes, the last component and its slashes; never the root.
        uint32_t cut = length;
        // With root 3, "C:\a\b\" goes from length 7 to 6, then 5, then 4, leaving "C:\a". The next
        // round reaches 3, the root, and stops.
        while (cut > root && PathIsSlash(full[cut - 1]))
            --cut;
        while (cut > root && !PathIsSlash(full[cut - 1]))
            --cut;
        while (cut > root && PathIsSlash(full[cut - 1]))
            --cut;
        if (cut <= root || cut >= length)
            return;
        length = cut;
        full[length] = 0;
    }
}

void PathFindFiles(TArray<PathFindEntry>* entries, const char16_t* pattern, uint32_t flags) {
    ASSERT(entries);
    ASSERT(pattern);
    // Searches add many entries: grow in chunks of at least 64.
    if (entries->Chunk() < 64) {
        // Entries already in the array are carried over, because a search appends to them.
        TArray<PathFindEntry> grown(64);
        grown.Add(entries->Ptr(), entries->Count());
        *entries = static_cast<TArray<PathFindEntry>&&>(grown);
    }
    char16_t name[MAX_PATH];
    // Split off once here, since deeper levels join this same part to their own folder.
    PathGetFileName(name, pattern, MAX_PATH);
    IPathFindFiles(entries, pattern, name, flags);
}

void PathFindSetTestReparseName(const char16_t* name) {
    s_testReparseName = name;
}

bool PathDeleteFile(const char16_t* path) {
    ASSERT(path);
    return OsDeleteFile(path);
}

bool PathIsFile(const char16_t* path) {
    ASSERT(path);
    DWORD attributes = OsGetFileAttributes(path);
    // A missing path and one whose attributes cannot be read both give false.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t OsGetDiskFreeSpace(const char16_t* path) {
    ASSERT(path);
    char16_t root[MAX_PATH];
    StrCopy(root, path, MAX_PATH);
    uint32_t length = StrLen(root);
    // GetDiskFreeSpaceW wants a root folder with its trailing backslash.
    if (!length || !PathIsSlash(root[length - 1]))
        StrCat(root, u"\\", MAX_PATH);
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(root);
    ULARGE_INTEGER toCaller, total, totalFree;
    // The caller's figure respects disk quotas and may differ from the volume's total, so the
    // smaller one is given.
    if (GetDiskFreeSpaceExW(wide, &toCaller, &total, &totalFree))
        return toCaller.QuadPart < totalFree.QuadPart ? toCaller.QuadPart : totalFree.QuadPart;
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    if (!GetDiskFreeSpaceW(wide, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    // Widened before multiplying: 8 sectors of 512 bytes in 2000000 free clusters make 8192000000
    // bytes, more than 32 bits hold.
    return uint64_t(sectorsPerCluster) * bytesPerSector * freeClusters;
}

void OsGetErrorText(uint32_t error, char16_t* dst, uint32_t chars) {
    ASSERT(chars);
    ASSERT(dst);
    wchar_t text[1024];
    // No arguments are passed, so insert marks such as %1 in a message must be left as they are.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, 1024, nullptr);
    if (!length)
        text[0] = 0;
    // Each character is replaced by itself, so a closing "\r\n" becomes two spaces.
    for (wchar_t* p = text; *p; ++p) {
        if (*p == L'\r' || *p == L'\n')
            *p = L' ';
    }
    StrCopy(dst, INarrowCast(text), chars);
}
