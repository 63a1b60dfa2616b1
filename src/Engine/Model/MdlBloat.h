// Bloating of downloaded model and animation files: the compressed chunks of stream 0
// become the runtime chunk file (stream 2), the side file of collision and class data
// (stream 11) and, for files with pictures, streams 1 and 12. Runs on whatever thread
// the file client's archive work runs on, and on the game thread when a load finds
// stream 2 missing: the expansion keeps no state between calls but the caller's, and
// bloats of one file id take turns.
#pragma once

#include <cstdint>

// An expansion that goes on over several calls; null when none.
struct MdlBloatState;

// False when a chunk failed (its runtime chunk is written empty). With a state slot a
// file with pictures writes them in a later call: the caller calls again while *state
// is not null.
bool MdlBloatFile(uint32_t fileId, uint32_t bytes, const void* data, MdlBloatState** state);

// Writes the pictures of stream 0 of the id to streams 1 and 12; false without them.
bool IMdlDecompUnpackUiImpostor(uint32_t fileId);

// Where the bloat reads and writes files: the archive's file layer on Windows. The
// host build has no file layer; tests and the fuzz target put an archive in memory here.
struct MdlBloatStore {
    // A stream of the id opened to be replaced whole by one write; null when it cannot.
    void* (*openWrite)(uint32_t fileId, uint8_t stream);
    void (*write)(void* file, const void* data, uint32_t bytes);
    // An archive id path's stream, or an ordinary path (stream ignored); null when missing.
    void* (*openRead)(const char16_t* path, uint8_t stream);
    // The whole content (0 bytes: empty or unreadable), then its release.
    const void* (*lock)(void* file, uint32_t* bytes);
    void (*unlock)(void* file, const void* data);
    void (*close)(void* file);
};

// Null restores the platform's store. Set before any bloat runs (tests, fuzzing).
void MdlBloatSetStore(const MdlBloatStore* store);
const MdlBloatStore* MdlBloatGetStore();
