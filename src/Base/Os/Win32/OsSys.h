// Machine facts read from Windows, GUIDs, the shared-file access list, and the
// breakpoint and stack-overflow helpers wrapped around an event context's turn.
// Every query gives a neutral result (zeros, empty text, false) when the system
// cannot answer.
#pragma once

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <cstdint>

// Fills the record (zeroed first). The clock is measured and the DirectX level read
// from the DLL versions on the first call only;
// the adapter and sound fields are copied from what was set last.
void OsGetSystemDescription(OsSystemDescription* desc);
// For tests: how often the clock was measured (once, or twice when two first callers
// raced).
uint32_t OsSysGetClockMeasurements();
// For tests: how often the DirectX level was read from the DLL versions.
uint32_t OsSysGetDirectXReads();
// Kept for later descriptions: the graphics back end's first adapter, and the sound
// device (texts cut to 24 and 16 characters, a/b/c packed by OsSoundWord).
void OsSetGraphicsInfo(const OsGraphicsInfo* info);
void OsSetSoundInfo(const char* name, const char* detail, uint32_t a, uint32_t b, uint32_t c);

// The fixed file version {MS, LS} of a file's version resource; both 0 when the
// file, its resource or its root block is missing or the resource is larger than
// 8192 bytes.
void OsGetFileVersion(const char* dllName, uint32_t version[2]);

// OsCodePageKind of the ANSI code page, OsLanguageFromLcid of the user's default
// locale, OsCountryKind of the user's default country.
uint32_t OsGetCodePageKind();
uint32_t OsGetUserLanguage();
int OsGetUserCountryKind();

// A new GUID through ole32's CoCreateGuid (loaded once); zeroed and false on failure.
bool OsCreateGuid(Guid* guid);
// The machine's and the user's names, empty when they cannot be read.
void OsGetComputerName(uint32_t chars, char16_t* dest);
void OsGetUserName(uint32_t chars, char16_t* dest);

// Lets every local account update a shared file (the archive, patched programs):
// a protected access list giving Users and Authenticated Users modify rights
// (read, write, execute, delete) and SYSTEM and Administrators full control.
// Nobody else gets the right to change the list or the owner.
bool OsFileAllowEveryone(const char16_t* path);
// That descriptor, built into caller storage (`sd` points into it).
struct OsFileShareSecurity {
    SECURITY_DESCRIPTOR sd;
    DWORD acl[(sizeof(ACL) + 4 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)) /
              sizeof(DWORD)];
};
bool OsFileBuildShareSecurity(OsFileShareSecurity* security);

// Exception filter for breakpoints: a breakpoint instruction followed by a return or
// another breakpoint (a deliberate debug break) and any other exception give
// EXCEPTION_EXECUTE_HANDLER; any other breakpoint is stepped over
// (EXCEPTION_CONTINUE_EXECUTION with the instruction pointer advanced by one).
LONG OsBreakpointFilter(EXCEPTION_POINTERS* pointers);

// After a stack overflow (code STATUS_STACK_OVERFLOW, else false at once) has been
// handled and the stack unwound: guard pages below the current stack position again,
// as many as the thread's stack guarantee plus one, at least two. True when they
// were set.
bool OsRecoverStackOverflow(DWORD code);

// Calls proc(param) under an exception filter (mingw has no __try). An exception
// that reaches this call goes to filter(pointers, filterParam): continue execution
// resumes it, continue search passes it on, execute handler unwinds back here and
// the result is false with the exception code in *code (may be null). True when
// the procedure returned.
using OsGuardFilter = LONG (*)(EXCEPTION_POINTERS* pointers, void* filterParam);
bool OsCallGuarded(void (*proc)(void*), void* param, OsGuardFilter filter, void* filterParam,
                   DWORD* code);
