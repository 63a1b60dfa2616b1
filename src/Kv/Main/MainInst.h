// The install-location check of start-up (Windows): whether this copy runs where it
// is, or starts the installed copy, reinstalls here or uninstalls.
#pragma once

#include <cstdint>

// Hands the install code its fifteen texts and the application's GUID; before any
// other install call.
void MainInstInitialize();
// True: start-up goes on in this process. False: it stops (another copy was started,
// an uninstall ran, the choice was closed, or elevation is needed).
bool MainInstCheck();
// Whether this process runs the installed copy (the download phase installs otherwise).
bool MainInstIsInstalled();

// Test seams (never armed by the product); a null field keeps the product's own.
struct MainInstProcs {
    bool (*getInstalledPath)(uint32_t chars, char16_t* path);
    void (*getProgramPath)(char16_t* path, uint32_t chars);
    bool (*isAdmin)();
    uint32_t (*choose)(const char16_t* installedPath, bool uninstall);
    void (*runInstalled)(const char16_t* installedPath); // starts it with this command line
    void (*uninstall)();
};
void MainInstTestSet(const MainInstProcs* procs);
