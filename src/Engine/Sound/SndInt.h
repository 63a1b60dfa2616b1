// What the parts of the sound system read of the facade's state: the current device,
// the clock of the update, the listener, the audible range, the type volumes, the load
// factor and the live quality preset. Game thread only.
#pragma once

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"

#include <cstdint>

// One quality preset (index 0 lowest .. 4).
struct SndQualityPreset {
    uint32_t maxDecodeTasks;
    uint32_t fadeTickMs;           // type fades and envelopes
    uint32_t listenerPeriodSoftMs; // hardware level 2
    uint32_t listenerPeriodHardMs; // hardware levels 0 and 1
    uint32_t decodePasses;
    uint32_t moveThreshold; // squared units: smaller moves are ignored
    float turnThreshold;    // cosine: smaller turns are ignored
};
static_assert(sizeof(SndQualityPreset) == 28);
constexpr uint32_t SND_QUALITY_PRESETS = 5;
const SndQualityPreset* SndGetQualityPreset(uint32_t index);
// Voices by quality: 28, 36, 44, 60, 92.
uint32_t SndGetQualityVoices(uint32_t index);

// A timed scale of one sound type's volume.
struct SndTypeFade {
    float overall;    // 1.0
    float startScale; // linear
    float targetScale;
    uint32_t startMs;
    uint32_t endMs;
    int32_t millibels; // current
    uint32_t active;
};
static_assert(sizeof(SndTypeFade) == 28);
// One fade tick at `now`: moves the current millibels towards the target and ends the
// fade once past its end.
void SndTypeFadeStep(SndTypeFade* fade, uint32_t now);

// The load factor after one update: it falls by at most 0.5 and rises by at most 0.03
// per second towards 1 - queued / voice limit, and stays when within 0.1 of it.
float SndLoadFactorStep(float factor, uint32_t queued, uint32_t voiceLimit, uint32_t elapsedMs);

const SndDevice* SndGetDevice();
uint32_t SndGetTime();      // ms, the current update's clock
uint32_t SndGetElapsedMs(); // of the current update, at most SND_MAX_ELAPSED_MS
float SndGetElapsedSeconds();
constexpr uint32_t SND_MAX_ELAPSED_MS = 200;
void SndGetListener(float position[3], float forward[3]);
float SndGetAudibleRangeSq();
// A type's volume plus its fade, in millibels.
int32_t SndGetTypeMillibels(uint32_t type);
float SndGetLoadFactor();
uint32_t SndGetVoiceLimit();
void SndMarkListenerDirty();
bool SndIsListenerDirty();
const SndQualityPreset* SndGetPreset();
// What the device gets for a play record: -10000 while the window has no focus and
// playing in the background is off.
int32_t SndCalcEffectiveMillibels(const SndInfo* info);

// The facade's play path with a whole play record (a script's): a handle, or null
// with SND_FLAG_NO_HANDLE.
HSound SndPlayInfo(const char16_t* name, SndInfo* info);

// For tests: the device taken for a choice (SND_DEVICE_MIXER, _DIRECT_SOUND or
// _SILENT) instead of the real one; null restores it.
void SndTestSetDevice(uint32_t choice, const SndDevice* device);
// For tests: the load factor as an update would leave it.
void SndTestSetLoadFactor(float factor);
// For tests: the hardware level as a start-up would leave it.
void SndTestSetHardwareLevel(uint32_t level);
// For tests: sound shut down and every option, volume and listener value back as at
// program start.
void SndTestReset();
