// The library is a Windows one: the host build never has it.
#include "Engine/Map/Path/Os/PeLoad.h"

void* PeLoadLibrary(PeLibEntryProc* entry) {
    *entry = nullptr;
    return nullptr;
}

void PeFreeLibrary(void*) {}
