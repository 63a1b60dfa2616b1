// The adaptive-music library's binding.
#include "Engine/Sound/Artistry.h"

#include "Base/Rtl/Err.h"

#include <cstring>

#if defined(_WIN32)
#include "Base/Os/Win32/OsReg.h"
#include "Base/Rtl/Path.h"

#include <windows.h>
#endif

// The order must match the fields of SndArtistryProcs: IArtistryResolve copies the pointers over
// by position.
const char* const SND_ARTISTRY_EXPORTS[SND_ARTISTRY_PROCS] = {
    "ArtistryInitialize", "ArtistryDestroy",   "ArtistrySetLogging", "ArtistryStart",
    "ArtistryStop",       "ArtistryGetFormat", "ArtistryGetData",    "ArtistryGetVolume",
};

namespace {

struct SndArtistryInstance {
    void* module = nullptr; // the library (an HMODULE)
    SndArtistryProcs procs = {};
    // The current start's handle, 0 when none is current.
    uint32_t handle = 0;
    uint32_t state = SND_ARTISTRY_NONE;
};
SndArtistryInstance s_instance;
const SndArtistryProcs* s_artistryTestProcs = nullptr;

// The table is filled by copying an array of pointers over it, so it may hold nothing else and no
// padding.
static_assert(sizeof(SndArtistryProcs) == SND_ARTISTRY_PROCS * sizeof(void*));

void IArtistryFree() {
#if defined(_WIN32)
    if (s_instance.module)
        FreeLibrary(static_cast<HMODULE>(s_instance.module));
#endif
    s_instance.module = nullptr;
}

// Resolves the entry points in order, stopping at the first missing one; false when
// one is missing.
bool IArtistryResolve() {
    void* procs[SND_ARTISTRY_PROCS] = {};
    bool complete = true;
    for (uint32_t i = 0; i < SND_ARTISTRY_PROCS && complete; ++i) {
        if (s_artistryTestProcs) {
            std::memcpy(&procs[i], reinterpret_cast<const char*>(s_artistryTestProcs) + i * sizeof(void*),
                        sizeof(void*));
        } else {
#if defined(_WIN32)
            procs[i] = reinterpret_cast<void*>(
                GetProcAddress(static_cast<HMODULE>(s_instance.module), SND_ARTISTRY_EXPORTS[i]));
#endif
        }
        complete = procs[i] != nullptr;
    }
    // Copied even when incomplete: entries from the first missing one on are null, and
    // SndArtistryStart and SndArtistryUnload test for that.
    std::memcpy(&s_instance.procs, procs, sizeof(procs));
    return complete;
}

// State 1 with the library open, or false (state 0) when none is installed.
bool IArtistryOpen() {
    if (s_artistryTestProcs) {
        s_instance.state = SND_ARTISTRY_BROKEN;
        return true;
    }
#if defined(_WIN32)
    char16_t folder[SND_ARTISTRY_PATH_CHARS];
    RegGetProgramString(u"AdaptiveMusic", u"MusicPath", folder, SND_ARTISTRY_PATH_CHARS);
    if (!folder[0])
        return false;
    // Set before loading: if a later step fails, this state is what remains to tell a bad library
    // from none.
    s_instance.state = SND_ARTISTRY_BROKEN;
    char16_t path[SND_ARTISTRY_PATH_CHARS + 32];
    PathCombine(path, folder, SND_ARTISTRY_DLL, SND_ARTISTRY_PATH_CHARS + 32);
    // A full path from the registry: its own folder's libraries, never the search path's.
    s_instance.module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(path), nullptr,
                                       LOAD_WITH_ALTERED_SEARCH_PATH);
    return true;
#else
    return false;
#endif
}

bool IArtistryCurrent(uint32_t handle) {
    return handle && handle == s_instance.handle;
}

} // namespace

uint32_t SndArtistryGetState() {
    return s_instance.state;
}

// Ends in one of three states: none when no folder is registered, broken when opening, resolving
// or initialising fails, idle on success.
bool SndArtistryLoad() {
    s_instance.state = SND_ARTISTRY_NONE;
    if (!IArtistryOpen()) {
        SndArtistryUnload();
        return false;
    }
    // The order matters: entry points need the module, and initialize runs after all of them were
    // found.
    if ((s_instance.module || s_artistryTestProcs) && IArtistryResolve() &&
        s_instance.procs.initialize()) {
        s_instance.state = SND_ARTISTRY_IDLE;
        return true;
    }
    SndArtistryUnload();
    return false;
}

// destroy is called before the module is freed, because its code lives there. With the pointers
// cleared, a second call finds nothing to destroy.
void SndArtistryUnload() {
    if (s_instance.procs.destroy)
        s_instance.procs.destroy();
    s_instance.procs = {};
    s_instance.handle = 0;
    IArtistryFree();
    // A failed load keeps its broken state through the clean-up; idle and playing fall back to
    // none.
    if (s_instance.state != SND_ARTISTRY_BROKEN)
        s_instance.state = SND_ARTISTRY_NONE;
}

// A refused start leaves the current handle and state as they were; an accepted one while playing
// makes the earlier handle stale, as 4 becomes 5.
uint32_t SndArtistryStart(const uint32_t* state) {
    if (!s_instance.procs.start || !s_instance.procs.start(state))
        return 0;
    ++s_instance.handle;
    // 0 means none: a wrapped counter skips it.
    if (!s_instance.handle)
        ++s_instance.handle;
    s_instance.state = SND_ARTISTRY_PLAYING;
    return s_instance.handle;
}

void SndArtistryStop(uint32_t handle) {
    if (!IArtistryCurrent(handle))
        return;
    ASSERT_MSG(s_instance.procs.stop, "s_instance.stop");
    s_instance.procs.stop();
    s_instance.handle = 0;
    s_instance.state = SND_ARTISTRY_IDLE;
}

bool SndArtistryGetFormat(uint32_t handle, SndWaveFormat* format) {
    if (!IArtistryCurrent(handle))
        return false;
    ASSERT_MSG(s_instance.procs.getFormat, "s_instance.getFormat");
    return s_instance.procs.getFormat(format) != 0;
}

// Asks again for the rest until the buffer is full or the library gives 0: for 4096 bytes, answers
// of 1024 and 3072 make two rounds.
uint32_t SndArtistryGetData(uint32_t handle, void* buffer, uint32_t bytes) {
    if (!IArtistryCurrent(handle))
        return 0;
    ASSERT_MSG(s_instance.procs.getData, "s_instance.getData");
    uint32_t total = 0;
    while (total < bytes) {
        uint32_t got = s_instance.procs.getData(static_cast<uint8_t*>(buffer) + total, bytes - total);
        // More than asked is the library's fault; never past the buffer.
        if (!got || got > bytes - total)
            break;
        total += got;
    }
    return total;
}

int32_t SndArtistryGetVolume(uint32_t handle) {
    if (!IArtistryCurrent(handle))
        return 0;
    ASSERT_MSG(s_instance.procs.getVolume, "s_instance.getVolume");
    return s_instance.procs.getVolume(handle);
}

void SndArtistryTestSetProcs(const SndArtistryProcs* procs) {
    // Just the pointer is kept, and IArtistryResolve reads through it, so the table must live
    // until the next SndArtistryLoad is done.
    s_artistryTestProcs = procs;
}
