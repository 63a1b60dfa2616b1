// Finding the outside path-finding library's file and its entry point.
#pragma once

#include "Engine/Map/Path/PeLib.h"

// The library's module and its entry (the export with ordinal 1), or null (and no
// module kept) when the file or the entry is missing.
void* PeLoadLibrary(PeLibEntryProc* entry);
void PeFreeLibrary(void* module);
