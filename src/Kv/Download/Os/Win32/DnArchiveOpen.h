// Start-up opening of the client's data archive, its repair bar, and the filling of
// the archive from the installation discs.
#pragma once

#include <cstdint>

// True when the program may go on. Main thread, no event context; every path counts
// one user of the archive.
bool DownloadOpenArchive();
// Adds one user; with open, opens the archive unless it is. False when that failed.
bool DnArchiveAcquire(bool open);
// The archive layer's report while it repairs or rebuilds the file.
void DnArchiveRepairProgress(uint32_t done, uint32_t total);
// False when the user cancelled.
bool DnArchiveInstallFromDisc();

// Test seams (never armed by the product): the archive's path (null: Kv.dat beside the
// program), the administrator answer (-1: ask the installation), the wait between
// tries (null: sleep), and the disc folder (null: the installation's "CD" value).
void DnArchiveTestSetPath(const char16_t* path);
class DnDialog;
DnDialog* DnArchiveTestGetRepairWindow();
void DnArchiveTestSetAdmin(int admin);
using DnArchiveSleepProc = void (*)(uint32_t ms);
void DnArchiveTestSetSleep(DnArchiveSleepProc proc);
void DnArchiveTestSetDiscPath(const char16_t* path);
// In place of recording the chapter in the installation (null: record it).
using DnArchiveChapterProc = void (*)(uint32_t chapter);
void DnArchiveTestSetChapter(DnArchiveChapterProc proc);
