// The default install folder and the modal dialog in which the player chooses one
// (the downloader's installation of the data archive).
#pragma once

#include <windows.h>

#include <cstdint>

// The folder of an earlier installation, the program's own folder, or the first of
// Program Files, Documents and the system's program folder (joined with the game
// name) where a file can be made; else "C:\" joined with the game name.
void InFolderGetDefault(uint32_t chars, char16_t* directory);
// Runs the chooser with `path` as the initial folder; OK copies the chosen folder
// into path and gives true.
bool InFolderChoose(uint32_t chars, char16_t* path);
// The folder can be made, a file written in it, and its volume has room; otherwise a
// message box (parent, else the active native window) and false. On success `path`
// becomes the full path.
bool InFolderCheck(HWND parent, uint32_t chars, char16_t* path);

// Test seams (never armed by the product): the free bytes the check sees (~0: the
// volume's), and messages reported here instead of shown in a box (null: shown).
void InFolderTestSetFreeBytes(uint64_t bytes);
using InFolderMessageProc = void (*)(const char* text);
void InFolderTestSetMessageProc(InFolderMessageProc proc);
