// The library beside the program only: never one from the working folder or the
// search path.
#include "Engine/Map/Path/Os/PeLoad.h"

#include "Engine/Map/Path/PeApi.h"

#include <windows.h>

// Cuts the running program's own path back to its folder, appends the library name and loads the
// result, then looks up the export with ordinal 1. Either failure leaves *entry null and no module
// held; on success the caller owns the module until it calls PeFreeLibrary.
void* PeLoadLibrary(PeLibEntryProc* entry) {
    *entry = nullptr;
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so its folder cannot be relied on.
    if (!length || length >= MAX_PATH)
        return nullptr;
    while (length && path[length - 1] != L'\\' && path[length - 1] != L'/')
        --length;
    for (const char16_t* name = PE_LIBRARY_NAME; *name; ++name)
        path[length++] = wchar_t(*name);
    path[length] = 0;
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return nullptr;
    FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(1));
    if (!proc) {
        FreeLibrary(module);
        return nullptr;
    }
    *entry = reinterpret_cast<PeLibEntryProc>(reinterpret_cast<void*>(proc));
    return module;
}

void PeFreeLibrary(void* module) {
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}
