// Installation of the program: copying it into an install folder, the install key
// "Software\Hollowmere\<product name>", shortcuts, web links and the uninstall
// entry, each step an action with Do and Undo run with rollback; uninstallation;
// the administrator check and the elevated relaunch; the installer's texts.
#pragma once

#include "Base/Rtl/Str.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>

constexpr uint32_t IN_STRING_COUNT = 15;
// Action flags.
constexpr uint32_t IN_ACTION_ALL_USERS = 1;
constexpr uint32_t IN_ACTION_CURRENT_USER = 2;
constexpr uint32_t IN_ACTION_OPTIONAL = 4;
constexpr uint32_t IN_ACTION_NOTIFY_SHELL = 8;
// Where a value was found (the installation's scope).
constexpr uint32_t IN_SCOPE_LOCAL_MACHINE = 1;
constexpr uint32_t IN_SCOPE_CURRENT_USER = 2;

// Once at start-up: the 15 installer texts (kept, not copied) and the game id.
void InstallInitialize(const char* const texts[IN_STRING_COUNT], const Guid& gameId);

// Installer texts (InstallInitialize stores them).
void IInStrSet(const char* const texts[IN_STRING_COUNT]);
const char* IInStrGet(uint32_t index);
void IInStrGet(uint32_t index, char16_t* dest, uint32_t chars);
const char16_t* IInStrGetLocalizedGameName();
// Sets the text of each dialog item (item 0: the window itself).
void IInStrSetDialogTexts(HWND window, uint32_t count, const int* itemIds,
                          const uint32_t* textIndices);

// The recorded program path as a full path; false and empty when there is none.
bool InstallGetPath(uint32_t chars, char16_t* out);
void InstallGetCdPath(char16_t* out, uint32_t chars);
// -1 when absent.
int InstallGetTerritory();
// Whether InstallInitialize has run (tools and tests may not run it).
bool InstallIsInitialized();
// Written only when an installation is recorded, under each root that records it.
void InstallSetTerritory(int territory);
void InstallSetChapter(int chapter);
void InstallGetUserDataPath(char16_t* out, uint32_t chars);
bool InstallGetSpecialFolder(int csidl, uint32_t chars, char16_t* out);

// True when the program may install for all users; otherwise false after asking for
// elevation (acted on by InstallRelaunchElevated) or showing an error.
bool InstallIsAdmin();
// At shut-down: starts the program again elevated with the same arguments when
// InstallIsAdmin asked for it.
void InstallRelaunchElevated();
bool InstallRun(const void* program, uint32_t bytes, const char16_t* targetPath, bool imageFlag);
void InstallUninstall();
bool InShellExecuteEx(SHELLEXECUTEINFOW* cmd);

// Test seams (never armed by the product): the step that writes and starts the new
// program after a successful installation (null: the self-update's), no message
// boxes, and the name of the uninstall batch last started.
using InstallPatchProc = void (*)(const void* image, uint32_t bytes, const char16_t* path,
                                  bool imageFlag);
void InstallTestSetPatchProc(InstallPatchProc proc);
void InstallTestSetQuiet(bool quiet);
const char16_t* InstallTestGetBatchPath();
