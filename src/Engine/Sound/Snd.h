// The sound system as start-up and the UI use it. Until the sound code comes this is a
// stand-in that keeps what it is told, so that start-up's choices can be read back.
#pragma once

#include <cstdint>

enum : uint32_t {
    SND_DEVICE_DEFAULT = 0,
    SND_DEVICE_MIXER = 1,
    SND_DEVICE_DIRECT_SOUND = 2,
    SND_DEVICE_SILENT = 3,
    SND_DEVICE_NONE = 4,
};

void SndSetDeviceChoice(uint32_t choice);
void SndSetKeyValue(uint32_t key, uint32_t value);
// Path texts of archive files (see MakeArchiveFileIdPath), or empty.
void SndLoadCategories(const char16_t* path);
void SndLoadReverbPresets(const char16_t* path);
void SndInit(uint32_t flags);
void SndShutdown();
void SndSetFocus(bool focused);

// What the stand-in was told, for tests.
struct SndStandInState {
    uint32_t deviceChoice;
    uint32_t keys[8][2]; // {key, value} in the order set
    uint32_t keyCount;
    char16_t categories[8];
    char16_t reverbPresets[8];
    uint32_t inits;
    uint32_t shutdowns;
    bool initialized;
    bool focused;
    uint32_t focusCalls;
};
const SndStandInState& SndStandInGet();
void SndStandInReset();
