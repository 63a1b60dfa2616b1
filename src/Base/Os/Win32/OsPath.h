// Folders and the file system by path: full paths, the program's, documents and
// temporary folders, folder creation and removal, file search, free space.
// Wide-character system calls only. Failures of system calls are logged as
// "<Function>() failed %#x" at LOG_ERROR where listed, else reported by results.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"

#include <windows.h>

#include <cstdint>

// The system's full path of `path`; false (and an empty destination) when it fails
// or does not fit.
bool PathFromString(char16_t* dst, const char16_t* path, uint32_t dstChars);
// The same with `baseDir` as the current folder for the call (the current folder is
// process-wide: start-up and the game thread only).
bool PathFromStringInDir(char16_t* dst, const char16_t* baseDir, const char16_t* path,
                         uint32_t dstChars);
// Full path of a loaded module's file (null: the program); empty on failure.
void PathGetModulePath(HMODULE module, char16_t* dst, uint32_t dstChars);
void PathGetProgramPath(char16_t* dst, uint32_t dstChars);
// Full path of the program instance stored at static start-up.
void PathGetInstancePath(char16_t* dst, uint32_t dstChars);
// Drive and directory of the program's path, with the trailing backslash.
void PathGetProgramDir(char16_t* dst, uint32_t dstChars);
bool PathSetProgramDirCurrent();

// The user's documents folder, created when missing; its length, or 0 and an empty
// destination. GetPersonalDir needs chars >= MAX_PATH; PathGetPersonalDir takes any
// size and logs its failures.
uint32_t GetPersonalDir(uint32_t chars, char16_t* dst);
uint32_t PathGetPersonalDir(char16_t* dst, uint32_t dstChars);
// The system's temporary folder, or "C:\temp\" (cut to fit) when it has none or the
// folder does not fit.
void PathGetTempDir(char16_t* dst, uint32_t dstChars);

// PathCreateDirectory flags and results.
constexpr uint32_t PATH_CREATE_PARENTS = 1;         // create every missing parent
constexpr uint32_t PATH_CREATE_REPORT_EXISTING = 2; // an existing folder: PATH_CREATE_DIR_EXISTS
constexpr uint32_t PATH_CREATE_SYSTEM_ERROR = 4;    // answer with the system error, not a code
constexpr uint32_t PATH_CREATE_FOLDER_PART = 8;     // the path names a file: create its folder
constexpr uint32_t PATH_CREATE_SUCCESS = 0;
constexpr uint32_t PATH_CREATE_FAILED = 1;
constexpr uint32_t PATH_CREATE_ACCESS_DENIED = 2;
constexpr uint32_t PATH_CREATE_FILE_EXISTS = 3;
constexpr uint32_t PATH_CREATE_DIR_EXISTS = 4;
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags);
// Flags: PATH_CREATE_PARENTS also removes the parents that become empty (up to the
// root); PATH_CREATE_FOLDER_PART starts from the path's folder. Reparse points are
// never removed.
void PathRemoveDirectory(const char16_t* path, uint32_t flags);

// An entry of PathFindFiles.
struct PathFindEntry {
    uint32_t kind;      // PATH_FLAG_FILE or PATH_FLAG_DIR, with PATH_FLAG_HIDDEN, PATH_FLAG_SYSTEM
    uint64_t size;      // bytes
    uint64_t writeTime; // last write, file time
    char16_t path[MAX_PATH];
};
// Appends the entries matching the pattern. Flags: PATH_FLAG_FILE, PATH_FLAG_DIR
// take files, folders; PATH_FLAG_HIDDEN, PATH_FLAG_SYSTEM admit hidden, system ones;
// PATH_FLAG_RECURSE (or "**" in the pattern) searches every subfolder too, except
// folders that are reparse points (junctions, links), which are listed but not
// entered. Hits whose full path would not fit MAX_PATH are skipped.
void PathFindFiles(TArray<PathFindEntry>* entries, const char16_t* pattern, uint32_t flags);
// Test seam: PathFindFiles treats folders of this name (null: none) as reparse points,
// where the file system cannot make junctions. The product never calls it.
void PathFindSetTestReparseName(const char16_t* name);

bool PathDeleteFile(const char16_t* path);
// The path exists and is not a folder.
bool PathIsFile(const char16_t* path);
// Free bytes on the path's volume for this user; 0 when unknown.
uint64_t OsGetDiskFreeSpace(const char16_t* path);
// The system's text for an error code, line breaks turned into spaces.
void OsGetErrorText(uint32_t error, char16_t* dst, uint32_t chars);
