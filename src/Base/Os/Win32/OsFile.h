// File-system, module, window-text and command-line calls that take 16-bit text.
// Each is the wide-character system function with the same arguments and result;
// failures leave the error in the thread's last-error value.
#pragma once

#include <windows.h>

#include <cstdint>

bool OsCreateDirectory(const char16_t* path, SECURITY_ATTRIBUTES* security);
HANDLE OsCreateFile(const char16_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
bool OsRemoveDirectory(const char16_t* path);
bool OsDeleteFile(const char16_t* path);
bool OsMoveFile(const char16_t* existingPath, const char16_t* newPath);
DWORD OsGetFileAttributes(const char16_t* path);
bool OsSetFileAttributes(const char16_t* path, DWORD attributes);
HANDLE OsFindFirstFile(const char16_t* pattern, WIN32_FIND_DATAW* data);
bool OsFindNextFile(HANDLE find, WIN32_FIND_DATAW* data);

// The current folder; the length needed (with terminator) when `chars` is too small.
DWORD GetDir(DWORD chars, char16_t* dir);
bool OsSetCurrentDir(const char16_t* dir);
// Named apart from the system's GetFullPathName, which <windows.h> makes a macro.
// *filePart (optional) points into `buffer` at the name after the last separator.
DWORD OsGetFullPathName(const char16_t* path, DWORD chars, char16_t* buffer, char16_t** filePart);
DWORD GetModuleName(HMODULE module, char16_t* path, DWORD chars);
DWORD OsGetTempPath(DWORD chars, char16_t* path);

int OsGetWindowText(HWND window, char16_t* text, int chars);
bool OsSetWindowText(HWND window, const char16_t* text);

// The process's command line.
const char16_t* OsGetCommandLine();
