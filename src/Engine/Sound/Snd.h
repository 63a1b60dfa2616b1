// The sound system: the one entry point that start-up, the options screens, the UI,
// the map and the agent views call, all on the game thread. It keeps the device, the
// options, the per-type volumes with their timed scales, keyed values, script
// callbacks and the listener, and turns play requests into sounds.
//
// Volumes passed in are linear (0..1); inside, volumes are millibels (-10000 silent,
// 0 full). Sound names are 16-bit path texts, ordinary or archive file-id paths.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndEnvelope.h"

#include <cstddef>
#include <cstdint>

// Device choices read by the next SndInit.
enum : uint32_t {
    SND_DEVICE_DEFAULT = 0, // DirectSound, or the mixer device at hardware level 2
    SND_DEVICE_MIXER = 1,
    SND_DEVICE_DIRECT_SOUND = 2,
    SND_DEVICE_SILENT = 3, // the mute device
    SND_DEVICE_NONE = 4,   // no sound at all
};

// Sound types, the low four bits of the flags.
constexpr uint32_t SND_NUM_TYPES = 5;
constexpr uint32_t SND_TYPE_MASK = 0xF;

// Flags of a sound, its play record, script context and music track.
enum : uint32_t {
    SND_FLAG_LOOPING = 0x10,
    SND_FLAG_UNIQUE = 0x20,    // not started while a sound of the same file is alive
    SND_FLAG_NO_HANDLE = 0x40, // fire and forget; never looping, never music
    SND_FLAG_VOLUME = 0x80,    // the volume offset is valid
    SND_FLAG_PAN = 0x100,
    SND_FLAG_PITCH = 0x200,
    SND_FLAG_3D = 0x400,
    SND_FLAG_MOVABLE = 0x800,
    SND_FLAG_RANGE = 0x1000, // the range factor scales the audible distance
    SND_FLAG_PRIORITY = 0x2000,
    SND_FLAG_TIMED = 0x4000, // lives for the record's duration
    SND_FLAG_OVERLAP = 0x8000,
    SND_FLAG_FILTER = 0x10000,
    SND_FLAG_CATEGORY = 0x40000,
    SND_FLAG_VOLUME_ENV = 0x80000,
    SND_FLAG_PITCH_ENV = 0x100000,
    SND_FLAG_PAN_ENV = 0x200000,
    SND_FLAG_NO_ADAPTIVE = 0x10000000,
    SND_FLAG_COUNTED = 0x20000000,
    SND_FLAG_STREAMING = 0x40000000,
    SND_FLAG_HANDLELESS = 0x80000000,
};
// Bits a caller may not pass to SndPlay and SndPlay3d.
constexpr uint32_t SND_NOT_ALLOWED_PLAY = 0xF0001F80;
constexpr uint32_t SND_NOT_ALLOWED_PLAY3D = 0xF0000380;

constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;
constexpr int32_t SND_MILLIBELS_SILENT = -10000;

// Keyed values the sound system itself reads or writes.
enum : uint32_t {
    SND_KEY_MUSIC_MODE = 0x4DD95B92,
    SND_KEY_MUSIC_THEME = 0x9735747C,
    SND_KEY_MUSIC_MAP = 0x9F0460BA,
    SND_KEY_SCRIPT_START = 0x30001F5E, // set to 0 by SndInit, for the scripts
    SND_KEY_MIXER_ASIO = 0x30027BEA,   // read by the mixer device's Init
    SND_KEY_MIXER_WINMM = 0x30311CD0,
    SND_KEY_MIXER_FASTBUF = 0x636FFF0F,
};

// The play record handed to the devices. Fields in this order.
struct SndInfo {
    uint32_t flags;
    int32_t volumeOffset;    // millibels, with SND_FLAG_VOLUME or the volume envelope
    int32_t volume;          // millibels, from SndSetSoundVolume
    int32_t effectiveVolume; // millibels, what the device gets
    float pan;               // -1..1
    float pitch;             // frequency ratio 0.2..2
    float range;             // range factor
    int32_t duration;        // ms, with SND_FLAG_TIMED
    float position[3];
    uint32_t categoryKey;
    SndEnvelope volumeEnvelope; // integer millibel keys
    SndEnvelope pitchEnvelope;
    SndEnvelope panEnvelope;
};
static_assert(offsetof(SndInfo, volumeOffset) == 4);
static_assert(offsetof(SndInfo, effectiveVolume) == 12);
static_assert(offsetof(SndInfo, range) == 24);
static_assert(offsetof(SndInfo, duration) == 28);
static_assert(offsetof(SndInfo, position) == 32);
static_assert(offsetof(SndInfo, categoryKey) == 44);
static_assert(offsetof(SndInfo, volumeEnvelope) == 48);

typedef HandleRec* HSound; // "HSound", key 'asnd'

// Lifecycle.
void SndSetDeviceChoice(uint32_t choice);
// Starts sound on the chosen device; seed 0 takes a fresh random number for the
// scripts. A device that fails to start leaves sound off.
void SndInit(uint32_t seed);
// Stops sound; afterwards every play request is accepted and does nothing.
void SndShutdown();
// Restarts the device (hardware or stereo option changed) keeping categories,
// reverb presets, keyed values and callbacks.
void SndReinit();
bool SndIsOff();
// The device window the hardware devices need at their Init (an HWND).
void SndSetWindow(void* window);
void* SndGetWindow();

// Data files, loaded before SndInit (archive file-id paths or ordinary paths).
void SndLoadCategoryFile(const char16_t* path);
bool SndLoadEaxFile(const char16_t* path);

// Options.
void SndSetQuality(int32_t index); // clamped to 0..4
int32_t SndGetQuality();
void SndSetHardwareAcceleration(bool on);
bool SndGetHardwareAcceleration();
void SndSetEaxEnabled(bool on);
bool SndGetEaxEnabled();
void SndSetStereoOutput(bool on);
bool SndGetStereoOutput();
void SndSetPlayInBackground(bool on);
bool SndGetPlayInBackground();
void SndSetFocus(bool focused);
bool SndGetFocus();
void SndResetOptions();
// 0 hardware mixing with at least 28 hardware 2-D channels, 1 hardware mixing with
// fewer, 2 software mixing.
uint32_t SndGetHardwareLevel();
bool SndIsEaxAvailable();
bool SndHasHardware3d();
uint32_t SndGetSpeakerMode();

// Per-type volumes (linear) and timed scales.
void SndSetVolume(uint32_t type, float volume);
float SndGetVolume(uint32_t type);
void SndSetVolumeScale(uint32_t type, float scale, uint32_t milliseconds);
void SndSetVolumeScaleAll(float scale);

// Playing. Both give a new handle, or null with SND_FLAG_NO_HANDLE; the caller closes
// it (HandleClose): that stops a looping or scripted sound and lets a one-shot sound
// play to its end. Range 0 is the default range.
HSound SndPlay(const char16_t* name, uint32_t flags);
HSound SndPlay3d(const char16_t* name, uint32_t flags, const float position[3], float range);
void SndStop(HSound sound, uint32_t fadeMilliseconds);
void SndStopAll(uint32_t fadeMilliseconds);
// A handle whose sound has ended is no error: these do nothing or answer 0/false.
void SndSetSoundVolume(HSound sound, float volume);
bool SndSetSoundPosition(HSound sound, const float position[3]);
bool SndIsSoundActive(HSound sound);
float SndGetSoundLevel(HSound sound);
void SndDetachSound(HSound sound);
void SndSetScriptValue(HSound sound, uint32_t key, uint32_t value);

// Keyed values (0 when absent) and script callbacks.
void SndSetKeyValue(uint32_t key, uint32_t value);
uint32_t SndGetKeyValue(uint32_t key);
void SndSetMusicMode(uint32_t mode, uint32_t theme);
uint32_t SndGetMusicMode();
void SndSetMusicMap(uint32_t map);
using SndScriptCallbackProc = void (*)(uintptr_t userValue);
void SndScriptRegisterCallback(SndScriptCallbackProc proc, uint32_t key, uintptr_t userValue);
void SndScriptUnregisterCallback(uint32_t key);
void SndScriptInvokeCallback(uint32_t key);

// Listener and the 3-D model.
void SndSetListener(const float position[3], const float forward[3]);
void SndSetRolloff(float rolloff, float minScale, float maxScale, float defaultDistance);

// Once per frame, after SndSetListener.
void SndUpdate();

// 0 queued sounds that do not stream, 1 streaming sounds with a buffer, 2 scripts
// waiting to run, 3 always 0, 4 live decode tasks; any other 0.
uint32_t SndGetStat(uint32_t which);
// 0 no library, 1 not usable, 2 loaded, 3 playing.
uint32_t SndGetAdaptiveMusicState();
// The device in use as a device choice: SND_DEVICE_MIXER, _DIRECT_SOUND, _SILENT or
// _NONE (sound off); 0 for a device of no choice.
uint32_t SndGetDeviceKind();
