// Wide-character forms only: 64-bit Windows has no ANSI-only systems to serve.
#include "Base/Os/Win32/OsFile.h"

#include "Base/Rtl/Err.h"

// The IWide casts below reinterpret pointers without converting text, which works only while both
// character types have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace {
const wchar_t* IWide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
// For buffers the system writes into: the result lands directly in the caller's array, with no
// copy back.
wchar_t* IWide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}
} // namespace

bool OsCreateDirectory(const char16_t* path, SECURITY_ATTRIBUTES* security) {
    return CreateDirectoryW(IWide(path), security);
}

// Failure gives INVALID_HANDLE_VALUE, not null, so a null test misses it.
HANDLE OsCreateFile(const char16_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return CreateFileW(IWide(path), access, share, security, disposition, flagsAndAttributes,
                       templateFile);
}

// Fails unless the folder is empty; callers must delete its contents first.
bool OsRemoveDirectory(const char16_t* path) {
    return RemoveDirectoryW(IWide(path));
}

bool OsDeleteFile(const char16_t* path) {
    return DeleteFileW(IWide(path));
}

// Does not overwrite: an existing newPath makes the call fail.
bool OsMoveFile(const char16_t* existingPath, const char16_t* newPath) {
    return MoveFileW(IWide(existingPath), IWide(newPath));
}

// Failure gives INVALID_FILE_ATTRIBUTES, which has all bits set, so compare with it before testing
// single flags.
DWORD OsGetFileAttributes(const char16_t* path) {
    return GetFileAttributesW(IWide(path));
}

bool OsSetFileAttributes(const char16_t* path, DWORD attributes) {
    return SetFileAttributesW(IWide(path), attributes);
}

// A handle obtained here must be closed with FindClose, not CloseHandle.
HANDLE OsFindFirstFile(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    return FindFirstFileW(IWide(pattern), data);
}

// False means either the end of the listing or an error; the last-error value is
// ERROR_NO_MORE_FILES for the former.
bool OsFindNextFile(HANDLE find, WIN32_FIND_DATAW* data) {
    return FindNextFileW(find, data);
}

DWORD GetDir(DWORD chars, char16_t* dir) {
    return GetCurrentDirectoryW(chars, IWide(dir));
}

// The current folder belongs to the whole process, so this changes how relative paths resolve in
// every thread.
bool OsSetCurrentDir(const char16_t* dir) {
    ASSERT(dir);
    return SetCurrentDirectoryW(IWide(dir));
}

DWORD OsGetFullPathName(const char16_t* path, DWORD chars, char16_t* buffer, char16_t** filePart) {
    return GetFullPathNameW(IWide(path), chars, IWide(buffer),
                            reinterpret_cast<wchar_t**>(filePart));
}

// Unlike GetDir, a buffer that is too small gets a cut path and the result equals `chars`, not the
// length needed.
DWORD GetModuleName(HMODULE module, char16_t* path, DWORD chars) {
    return GetModuleFileNameW(module, IWide(path), chars);
}

DWORD OsGetTempPath(DWORD chars, char16_t* path) {
    return GetTempPathW(chars, IWide(path));
}

// A result of 0 can mean an empty title as well as a failure.
int OsGetWindowText(HWND window, char16_t* text, int chars) {
    ASSERT(chars);
    return GetWindowTextW(window, IWide(text), chars);
}

bool OsSetWindowText(HWND window, const char16_t* text) {
    return SetWindowTextW(window, IWide(text));
}

const char16_t* OsGetCommandLine() {
    // The system keeps this text for the life of the process.
    return reinterpret_cast<const char16_t*>(GetCommandLineW());
}
