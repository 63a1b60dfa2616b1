/*
 * Replaces a running program through a chain of processes that take turns under one named mutex.
 * OsPatchExecute writes the new image beside the program, checks its signature and starts it. In
 * that copy OsPatchCheck reads its own file, writes it over the ".exe" and starts that; in the
 * ".exe" the same function tidies up and lets start-up continue. A process that has started its
 * successor keeps the mutex until it ends, so the successor waits in OsPatchLock until its
 * predecessor no longer runs.
 */
#include "Base/Os/Win32/OsPatch.h"

#include "Base/Os/Win32/OsFile.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace {

// Non-null while this process has the turn. OsPatchCheck sets it back to null on release, so a
// later OsPatchExecute takes the mutex anew.
HANDLE s_patchMutex;
char16_t s_patchPublisher[128] = u"Hollowmere";
const char16_t PATCH_MUTEX_NAME[] = u"HM-Mutex-OsPatch";
const uint32_t PATCH_PIECE_BYTES = 65536;

const wchar_t* IPatchW(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

void OsPatchLock() {
    if (s_patchMutex)
        return;
    for (;;) {
        s_patchMutex = CreateMutexW(nullptr, TRUE, IPatchW(PATCH_MUTEX_NAME));
        ASSERT_MSG(s_patchMutex, "s_mutex");
        // When the mutex already existed, the request for initial ownership is ignored, so the
        // handle alone gives no turn and the wait below is needed.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return;
        if (WaitForSingleObject(s_patchMutex, INFINITE) != WAIT_ABANDONED)
            return;
        // The holder ended without letting go: start over with a mutex of our own.
        CloseHandle(s_patchMutex);
        s_patchMutex = nullptr;
        Sleep(100);
    }
}

// Builds a sibling name by swapping the extension: n = 7 turns "game.exe" into "game.007".
void IPatchNumberedName(char16_t* dst, const char16_t* path, uint32_t n) {
    char16_t ext[8];
    StrPrintf(ext, 8, u".%03u", n);
    PathRenameExtension(dst, path, ext, MAX_PATH);
}

// Makes one attempt, then moves whatever is at the path aside and tries again; after that only
// sharing violations are retried. The sleeps add up to retryMs: 120 gives 50, 50 and 20 ms, and 0
// gives up at once.
HANDLE OsPatchOpenFile(const char16_t* path, bool forWrite, uint32_t retryMs) {
    bool movedAside = false;
    for (;;) {
        HANDLE file = forWrite ? OsCreateFile(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr)
                               : OsCreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        DWORD error = GetLastError();
        if (!movedAside) {
            // A running program can be renamed though not written.
            movedAside = true;
            char16_t aside[MAX_PATH];
            for (uint32_t n = 0; n < 100; ++n) {
                IPatchNumberedName(aside, path, n);
                // A move does not replace an existing file, so an older leftover of that name goes
                // first. If it is still running the deletion fails, the move fails too, and the
                // next number is tried.
                OsDeleteFile(aside);
                if (OsMoveFile(path, aside))
                    break;
            }
            continue;
        }
        if (error != ERROR_SHARING_VIOLATION || !retryMs) {
            // Restores the code of the failed open, because OsPatchCheck reads GetLastError to
            // decide whether to ask for elevation.
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        uint32_t sleepMs = retryMs < 50 ? retryMs : 50;
        Sleep(sleepMs);
        retryMs -= sleepMs;
    }
}

// The arguments of this process's command line: from the first space after the
// program name (which may be quoted); empty when there are none.
const char16_t* IPatchArguments() {
    const char16_t* text = OsGetCommandLine();
    if (*text == u'"') {
        const char16_t* close = StrChr(text + 1, u'"');
        text = close ? close + 1 : text + StrLen(text);
    }
    // The result keeps its leading space: for "C:\My Games\game.exe" in quotes followed by -x it
    // is " -x". OsPatchRun relies on this, as it puts the arguments directly behind the closing
    // quote.
    const char16_t* space = StrChr(text, u' ');
    return space ? space : text + StrLen(text);
}

bool IPatchIsElevated() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
        return false;
    BOOL member = FALSE;
    // Counts only an enabled administrators group. Under User Account Control an administrator's
    // ordinary token carries the group for denial only, so the answer is false until the process
    // is really elevated.
    if (!CheckTokenMembership(nullptr, admins, &member))
        member = FALSE;
    FreeSid(admins);
    return member;
}

} // namespace

bool OsPatchRunElevated(const char16_t* path) {
    const char16_t* args = IPatchArguments();
    while (*args == u' ')
        ++args;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOASYNC makes the call finish the launch before it returns; the caller ends its
    // process soon after, which could cut off a launch still in progress.
    info.fMask = SEE_MASK_UNICODE | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = IPatchW(path);
    info.lpParameters = IPatchW(args);
    info.nShow = SW_SHOWNORMAL;
    // Also fails when the user declines the elevation prompt; the caller then carries on without
    // the update.
    if (!ShellExecuteExW(&info)) {
        LogMsg(LOG_ERROR, u"ShellExecuteEx(%s) failed [%u]", path, (unsigned)GetLastError());
        return false;
    }
    return true;
}

void OsPatchSetPublisher(const char16_t* name) {
    ASSERT(name);
    StrCopy(s_patchPublisher, name, sizeof(s_patchPublisher) / sizeof(s_patchPublisher[0]));
}

bool OsPatchWriteFile(const char16_t* path, const void* data, uint32_t bytes, uint32_t retryMs) {
    DWORD attributes = OsGetFileAttributes(path);
    // A read-only file cannot be opened for writing, so the attribute has to go before the open.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        OsSetFileAttributes(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    HANDLE file = OsPatchOpenFile(path, true, retryMs);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    const uint8_t* next = static_cast<const uint8_t*>(data);
    // Writes in pieces of at most 65536 bytes: 150000 bytes go out as 65536, 65536 and 18928. A
    // short write counts as a failure.
    for (uint32_t left = bytes; left;) {
        DWORD piece = left < PATCH_PIECE_BYTES ? left : PATCH_PIECE_BYTES;
        DWORD written = 0;
        if (!WriteFile(file, next, piece, &written, nullptr) || written != piece) {
            LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", (unsigned)GetLastError());
            ok = false;
            break;
        }
        next += piece;
        left -= piece;
    }
    // OPEN_ALWAYS keeps the old content, so a longer predecessor would leave its tail behind the
    // new data. Cutting at the current position makes the file exactly as long as the data.
    if (ok && !SetEndOfFile(file))
        ok = false;
    if (!CloseHandle(file))
        LogMsg(LOG_ERROR, "OsPatch: close failed [%u]", (unsigned)GetLastError());
    // The file keeps the access list inherited from its folder: a list that lets every
    // account write it would let any account replace a program that others run.
    return ok;
}

bool OsPatchRun(const char16_t* path, bool imageFlag) {
    const char16_t* args = IPatchArguments();
    // The 16 extra characters cover the two quotes, the seven of " -image" and the terminator.
    uint32_t chars = StrLen(path) + StrLen(args) + 16;
    char16_t* commandLine = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t)));
    StrPrintf(commandLine, chars, u"\"%s\"%s%s", path, args, imageFlag ? u" -image" : u"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // The path is passed as the application name too, so an image ending in ".tmp" or ".000"
    // starts without any file association. The command line must be a writable buffer, since
    // CreateProcessW may change it.
    bool ok = CreateProcessW(IPatchW(path), reinterpret_cast<wchar_t*>(commandLine), nullptr,
                             nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    if (ok) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        LogMsg(LOG_ERROR, u"CreateProcess(%s) failed [%u]", path, (unsigned)GetLastError());
        // WinExec takes narrow text: the fallback serves paths of the ANSI code page only.
        char narrow[MAX_PATH * 4];
        if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(commandLine), -1,
                                narrow, sizeof(narrow), nullptr, nullptr)) {
            UINT result = WinExec(narrow, SW_SHOW);
            // WinExec reports success with a value above 31; lower values are error codes.
            if (result < 32)
                LogMsg(LOG_ERROR, u"WinExec(%s) failed [%u, %u]", commandLine, result,
                       (unsigned)GetLastError());
            else
                ok = true;
        }
    }
    MemFree(commandLine);
    return ok;
}

bool OsPatchVerifyImage(const char16_t* path) {
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = IPatchW(path);
    WINTRUST_DATA trust = {};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &fileInfo;
    // Keeps the verification state open after the call; the signer is read from it below.
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    bool ok = false;
    if (status == ERROR_SUCCESS) {
        // A valid chain is not enough: the signer must be the publisher.
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(trust.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        if (cert && cert->pCert) {
            wchar_t name[128];
            // The returned length includes the terminator, so 1 means that no name was found.
            if (CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                                   128) > 1)
                ok = !StrCmp(reinterpret_cast<const char16_t*>(name), s_patchPublisher);
        }
        if (!ok)
            LogMsg(LOG_ERROR, u"OsPatch: '%s' is not signed by %s", path, s_patchPublisher);
    } else {
        LogMsg(LOG_ERROR, u"OsPatch: signature of '%s' not verified [%#x]", path,
               (unsigned)status);
    }
    // The state must be released whether or not the verification succeeded, and only after the
    // last use of the signer data, which belongs to it.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return ok;
}

void OsPatchExecute(const void* image, uint32_t bytes, const char16_t* path, bool imageFlag) {
    OsPatchLock();
    char16_t target[MAX_PATH];
    if (path && PathIsFile(path))
        StrCopy(target, path, MAX_PATH);
    else
        PathGetProgramPath(target, MAX_PATH);
    // Without image bytes nothing is written and the target itself is verified and started.
    if (bytes) {
        char16_t name[MAX_PATH];
        PathRenameExtension(name, target, u".tmp", MAX_PATH);
        // The first round tries ".tmp", and round n after it tries number n - 1, so the last
        // attempt, at n = 1000, is ".999".
        for (uint32_t n = 0;; ++n) {
            if (OsPatchWriteFile(name, image, bytes, 0))
                break;
            // Another name helps only if this one is occupied. When no file exists there even
            // after the failed write, the cause lies elsewhere and the loop stops at once.
            if (!PathIsFile(name) || n == 1000) {
                char narrow[MAX_PATH * 3];
                StrToUtf8(narrow, name, sizeof(narrow));
                ErrFatal("Unable to write patch file '%s'", narrow);
            }
            IPatchNumberedName(name, target, n);
        }
        StrCopy(target, name, MAX_PATH);
    }
    // A UTF-16 unit takes at most three bytes in UTF-8, hence the factor.
    char narrowTarget[MAX_PATH * 3];
    StrToUtf8(narrowTarget, target, sizeof(narrowTarget));
    // Downloaded code runs only once it is known to come from the publisher.
    if (!OsPatchVerifyImage(target)) {
        LogMsg(LOG_ERROR, u"OsPatch: image '%s' refused", target);
        ErrFatal("Unable to execute patch file '%s'", narrowTarget);
    }
    if (!OsPatchRun(target, imageFlag))
        ErrFatal("Unable to execute patch file '%s'", narrowTarget);
}

bool OsPatchCheck() {
    OsPatchLock();
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, MAX_PATH);
    // The extension alone tells the two roles apart, so the installed program has to be named
    // ".exe"; case does not matter.
    if (StrCmpI(PathFindExtension(self), u".exe")) {
        // A copy: write itself over the real program and start it.
        char16_t real[MAX_PATH];
        PathRenameExtension(real, self, u".exe", MAX_PATH);
        HANDLE file = OsPatchOpenFile(self, false, 0);
        if (file != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER size;
            void* data = nullptr;
            DWORD read = 0;
            // The checks run in order: the size must be above 0 and below 1 GiB before it is used
            // for the allocation and narrowed to a DWORD for the read.
            bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
                      size.QuadPart < 0x40000000 &&
                      (data = MemAlloc(size_t(size.QuadPart))) &&
                      ReadFile(file, data, DWORD(size.QuadPart), &read, nullptr) &&
                      read == DWORD(size.QuadPart);
            CloseHandle(file);
            if (ok) {
                // The replaced program may take a moment to let go of its file, so sharing
                // violations are retried for up to two seconds.
                if (OsPatchWriteFile(real, data, read, 2000)) {
                    // No flag is needed here: if this copy was started with " -image", that is
                    // already among its own arguments, which OsPatchRun passes on.
                    if (OsPatchRun(real, false)) {
                        MemFree(data);
                        // Leaves the mutex held on purpose; the started program gets its turn when
                        // this process ends. If no replacement could be started, control instead
                        // falls through to the release below and the copy runs on as the program.
                        return false;
                    }
                } else if (GetLastError() == ERROR_ACCESS_DENIED && !IPatchIsElevated() &&
                           OsPatchRunElevated(real)) {
                    // An all-users installation is not writable without administrator
                    // rights: the program starts again elevated, with the same arguments,
                    // and applies the update itself (the shell cannot elevate a copy
                    // whose name does not end in ".exe").
                    MemFree(data);
                    return false;
                }
            }
            MemFree(data);
        }
    } else {
        char16_t name[MAX_PATH];
        PathRenameExtension(name, self, u".tmp", MAX_PATH);
        HANDLE file = OsCreateFile(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        // Numbered names are handed out upwards from ".000", so the first one that cannot be
        // deleted, usually because it does not exist, ends the cleanup. This also covers programs
        // that OsPatchOpenFile moved aside.
        for (uint32_t n = 0; n < 100; ++n) {
            IPatchNumberedName(name, self, n);
            if (!OsDeleteFile(name))
                break;
        }
    }
    // Only the owning thread can release a mutex, so this function must get here on the thread
    // that ran OsPatchLock.
    BOOL released = ReleaseMutex(s_patchMutex);
    ASSERT_MSG(released, "result");
    CloseHandle(s_patchMutex);
    s_patchMutex = nullptr;
    return true;
}

void OsLaunchMediaCenter() {
    if (!GetSystemMetrics(SM_MEDIACENTER))
        return;
    wchar_t shell[MAX_PATH];
    DWORD chars = ExpandEnvironmentStringsW(L"%SystemRoot%\\ehome\\ehshell.exe", shell, MAX_PATH);
    // A result above MAX_PATH is the size that would have been needed, meaning the buffer does not
    // hold the path.
    if (!chars || chars > MAX_PATH || !PathIsFile(reinterpret_cast<const char16_t*>(shell)))
        return;
    ShellExecuteW(nullptr, L"open", shell, nullptr, nullptr, SW_SHOWNORMAL);
}
