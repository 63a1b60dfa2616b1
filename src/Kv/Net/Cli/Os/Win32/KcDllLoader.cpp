/*
 * Brings optional libraries from the data archive to disk and loads the OpenGL ES pair. KcDllLoad
 * copies the archive bytes to memory, writes them beside the program unless an equal file is
 * there, falls back to a temporary name for some open errors, and checks the signature before it
 * reports success. It only yields a path; the caller loads the module. A false return alone means
 * the feature is off, while *failed tells the caller to stop start-up.
 */
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"

#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

constexpr uint32_t KC_DLL_MAX_LEFTOVERS = 1000;
constexpr uint32_t KC_DLL_OPEN_FLAGS = FILE_OPEN_READ | FILE_OPEN_SHARE_READ;

HMODULE s_kcGlesEgl = nullptr;
HMODULE s_kcGlesGles = nullptr;

const wchar_t* IKcDllW(const char16_t* text) {
    // Both types hold 16-bit UTF-16 units on Windows, so only the pointer type changes.
    return reinterpret_cast<const wchar_t*>(text);
}

// Whether the file at the path holds exactly these bytes.
bool IKcDllSameFile(const char16_t* path, const TArray<uint8_t>& data) {
    HANDLE file = CreateFileW(IKcDllW(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    // The size is compared first, so a file of another length is rejected without being read.
    bool same = GetFileSizeEx(file, &size) && uint64_t(size.QuadPart) == data.Count();
    if (same && data.Count()) {
        TArray<uint8_t> existing;
        existing.SetCount(data.Count());
        DWORD read = 0;
        same = ReadFile(file, existing.Ptr(), data.Count(), &read, nullptr) &&
               read == data.Count() && !std::memcmp(existing.Ptr(), data.Ptr(), data.Count());
    }
    CloseHandle(file);
    return same;
}

// Takes over the handle and closes it on success and failure alike, so the caller must not use it
// again. A short write counts as a failure.
bool IKcDllWrite(HANDLE file, const TArray<uint8_t>& data) {
    DWORD written = 0;
    bool ok =
        WriteFile(file, data.Ptr(), data.Count(), &written, nullptr) && written == data.Count();
    CloseHandle(file);
    return ok;
}

HMODULE IKcGlesLoadOne(uint32_t fileId, const char16_t* name, bool* failed) {
    char16_t path[MAX_PATH];
    if (!KcDllLoad(fileId, name, path, MAX_PATH, failed))
        return nullptr;
    // With this flag Windows looks for the library's own dependencies in the library's folder
    // first, which needs the full path that KcDllLoad gives.
    HMODULE module = LoadLibraryExW(IKcDllW(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        LogMsg(LOG_ERROR, u"Failed to load GLES3 .dll '%s' err=%u", path, (unsigned)GetLastError());
    return module;
}

} // namespace

bool KcDllLoad(uint32_t fileId, const char16_t* name, char16_t* path, uint32_t chars,
               bool* failed) {
    *failed = false;
    LogMsg(LOG_DEBUG, u"Downloading Dll %u to %s", fileId, name);
    char16_t temp[MAX_PATH];
    PathGetTempDir(temp, MAX_PATH);
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, temp, u"KvA*.dll", MAX_PATH);
    TArray<PathFindEntry> leftovers;
    PathFindFiles(&leftovers, pattern, PATH_FLAG_FILE);
    for (uint32_t i = 0; i < leftovers.Count() && i < KC_DLL_MAX_LEFTOVERS; ++i)
        PathDeleteFile(leftovers[i].path);

    uint32_t error = 0;
    HFile file = FileOpenId(fileId, KC_DLL_OPEN_FLAGS, &error);
    if (!file) {
        // Every library is optional (the login client, Steam, OpenGL ES): a missing one
        // is no error, its feature is off.
        LogMsg(LOG_PERF, u"Dll %s not in the archive (%u): off for this run", name, error);
        return false;
    }
    // The bytes are copied so that the archive file can be closed before the work on disk starts.
    TArray<uint8_t> data;
    uint32_t bytes = 0;
    const void* locked = FileLockData(file, &bytes);
    if (locked && bytes)
        data.Add(static_cast<const uint8_t*>(locked), bytes);
    FileUnlockData(file, locked);
    HandleClose(file);
    if (!data.Count()) {
        LogMsg(LOG_ERROR, u"Dll %s is empty in the archive", name);
        return false;
    }

    char16_t dir[MAX_PATH];
    char16_t target[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    PathCombine(target, dir, name, MAX_PATH);
    // An equal file is not opened for writing, which Windows would refuse while another process
    // has the library loaded.
    if (!IKcDllSameFile(target, data)) {
        HANDLE out = CreateFileW(IKcDllW(target), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            // Read at once, before another system call can replace the error code.
            DWORD createError = GetLastError();
            // Only a refusal that administrator rights could lift stops start-up. Any other error,
            // such as a sharing violation, or a refusal met as administrator, goes on to the
            // temporary name.
            if (createError == ERROR_ACCESS_DENIED && !InstallIsAdmin()) {
                *failed = true;
                LogMsg(LOG_ERROR, u"Dll %s load fail err=%u", target, (unsigned)createError);
                return false;
            }
            LogMsg(LOG_DEBUG, u"Dll %s retrying in temp", target);
            wchar_t tempName[MAX_PATH];
            // With 0 as the unique number Windows picks a free name and creates the file, so the
            // open below finds it already there.
            if (!GetTempFileNameW(IKcDllW(temp), L"KvA", 0, tempName))
                return false;
            // From here on `target` names the temporary copy, so the write, the signature check
            // and the returned path all concern the same file.
            StrCopy(target, reinterpret_cast<const char16_t*>(tempName), MAX_PATH);
            out = CreateFileW(tempName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (out == INVALID_HANDLE_VALUE)
                return false;
        }
        // The temporary copy keeps the access of its folder: no one else may swap it
        // between the check below and the load.
        if (!IKcDllWrite(out, data)) {
            LogMsg(LOG_ERROR, u"Dll %s write failed", target);
            return false;
        }
    }
    // Filled before the signature check, so the path counts only when the function returns true.
    StrCopy(path, target, chars);
    // Downloaded code runs only when the publisher signed it.
    if (!OsPatchVerifyImage(target)) {
        LogMsg(LOG_ERROR, u"Dll %s not verified: not loaded", target);
        return false;
    }
    LogMsg(LOG_DEBUG, u"Dll %s download success", target);
    return true;
}

bool KcGlesLoad(bool* failed) {
    *failed = false;
    HMODULE egl = IKcGlesLoadOne(KC_DLL_ID_EGL, u"libEGL.dll", failed);
    if (!egl)
        return false;
    HMODULE gles = IKcGlesLoadOne(KC_DLL_ID_GLES, u"libGLESv2.dll", failed);
    if (!gles) {
        // Without its partner the first library is of no use, and the statics are still unset, so
        // it is freed here.
        FreeLibrary(egl);
        return false;
    }
    s_kcGlesEgl = egl;
    s_kcGlesGles = gles;
    return true;
}

void KcGlesUnload() {
    // Freed in the reverse of the load order. Clearing both handles afterwards lets this be called
    // again, or without a load before it.
    if (s_kcGlesGles)
        FreeLibrary(s_kcGlesGles);
    if (s_kcGlesEgl)
        FreeLibrary(s_kcGlesEgl);
    s_kcGlesGles = nullptr;
    s_kcGlesEgl = nullptr;
}

bool KcGlesIsLoaded() {
    return s_kcGlesEgl && s_kcGlesGles;
}
