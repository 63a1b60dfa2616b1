// The download phase at start-up without a window: the same decisions as the windowed
// phase, reported by the caller's log lines.
#pragma once

#include <cstdint>

enum : uint32_t {
    DN_HEADLESS_WAIT_PROGRAM_ID = 0,
    DN_HEADLESS_PROGRAM = 1,
    DN_HEADLESS_MANIFEST = 2,
    DN_HEADLESS_PATCHED = 3, // the new program runs: this process must end
    DN_HEADLESS_DONE = 4,    // start the game
    DN_HEADLESS_FAILED = 5,
};

// Inside the interactive context. True to go on to the game, false to end the program.
bool DownloadRunSplash(bool installMode, bool image, bool repairOrUpdate, bool restartWithImage,
                       bool fqdn);
// Destroys the download window (the game has initialised, or shut-down).
void DownloadCloseDialog();
void DownloadStartHeadless(bool image, bool fqdn);
uint32_t DownloadPollHeadless();

// Test seams (never armed by the product): the file client's start and program
// request, and the step that writes and starts a new program; null: the real ones.
struct DnPhaseProcs {
    void (*initialize)(void* archive, uint32_t lookupFlags);
    uint32_t (*requestProgram)();
    void (*apply)(const void* image, uint32_t bytes, const char16_t* path, bool imageFlag);
    bool (*install)(const void* image, uint32_t bytes, const char16_t* path, bool imageFlag);
    bool (*isAdmin)();
};
void DnPhaseTestSet(const DnPhaseProcs* procs);
