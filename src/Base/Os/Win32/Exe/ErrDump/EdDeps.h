// What the crash reporter takes from modules that are still being built: the
// product id, the user-data folder, the system facts of the "System" section, the
// log's kept messages and the top-most window hider. Each goes away as its module
// lands.
#pragma once

#include <cstdint>

uint32_t EdProductGetId();
void EdGetUserDataDir(uint32_t chars, char16_t* dest);
void EdHideTopmostWindow();

struct EdSystemFacts {
    uint32_t processors;
    char vendor[12]; // not terminated
    uint32_t signature;
    uint32_t osMajor;
    uint32_t osMinor;
};
void EdGetSystemFacts(EdSystemFacts* facts);

// Bound of the try-lock on the log.
constexpr uint32_t ED_LOG_LOCK_MS = 500;
using EdKeptProc = void (*)(void* param, uint32_t severity, const char16_t* text);
// Every kept message, oldest first, read in place; false when the log's lock could
// not be had within `ms`.
bool EdLogVisitKept(EdKeptProc proc, void* param, uint32_t ms);
