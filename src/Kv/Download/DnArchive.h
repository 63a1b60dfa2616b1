// The client's one data archive, as the downloader and the file client reach it once
// start-up has opened it: the handle, its raw interface and a count of users.
#pragma once

#include "Base/Rtl/File.h"

// One user less; the last one turns auto-flush on (writing what is pending) and
// closes the archive.
void DnArchiveRelease();
// Whether the file table is written after every change; turning it off writes what is
// pending now.
void DnArchiveSetAutoFlush(bool on);
// Tests: a procedure told of every switch before the archive is; null for none.
using DnArchiveFlushWatch = void (*)(bool on);
void DnArchiveSetFlushWatch(DnArchiveFlushWatch watch);
bool DnArchiveIsOpen();
// The raw archive object the file client works on.
void* DnArchiveGetInterface();

// For the start-up opening: every path through it counts one user, with the archive
// it opened (made the default archive) or null when the opening failed.
void DnArchiveAddUser(HArchive archive);
