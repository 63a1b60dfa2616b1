// The sound device interface. The sound core never touches output hardware: every
// buffer, voice, listener and reverb operation goes through one table of 33
// operations, and the core holds one pointer to the table of the current device.
// A device has no data of its own; its state lives in its module's statics.
//
// The table is a plain record of procedures so that the order of the operations is
// part of its layout (checked below). Devices are called from the game thread and
// from the decode thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct SndInfo;
// The listener's reverb environment and one sound's reverb levels (decode thread's
// module).
struct SndReverbRecord;
struct SndSoundReverbRecord;

// A device's own buffer object. The core stores it and hands it back, never looks
// inside. Reference counted: AddRefSound and ReleaseSound; the last release frees it.
struct SndDeviceSound;

// The Windows WAVEFORMATEX layout. Every sound handed to a device is 16-bit PCM, mono
// or stereo.
#pragma pack(push, 1)
struct SndWaveFormat {
    uint16_t formatTag; // 1 = PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraBytes; // 0
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18);
static_assert(offsetof(SndWaveFormat, samplesPerSec) == 4);
static_assert(offsetof(SndWaveFormat, avgBytesPerSec) == 8);
static_assert(offsetof(SndWaveFormat, blockAlign) == 12);
static_assert(offsetof(SndWaveFormat, extraBytes) == 16);

constexpr uint16_t SND_WAVE_FORMAT_PCM = 1;

// A device treats a sound as looping with any of the streaming, timed and looping
// flags.
constexpr uint32_t SND_DEVICE_LOOPING_MASK = 0x40004010;

// Speaker layouts of GetSpeakerMode.
enum : uint32_t {
    SND_SPEAKERS_STEREO = 0, // or any other layout
    SND_SPEAKERS_QUAD = 1,
    SND_SPEAKERS_SURROUND = 2,
    SND_SPEAKERS_5POINT1 = 3,
    SND_SPEAKERS_7POINT1 = 4,
};

// Volumes are millibels (-10000 silent, 0 full); positions are three floats in world
// units (inches).
struct SndDevice {
    void (*AddRefSound)(SndDeviceSound* sound);
    // A buffer of `bytes` bytes of the format; the data is copied in when given. Null
    // on failure.
    SndDeviceSound* (*CreateSound)(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                   const void* data);
    void (*Shutdown)();
    // A second, independently playable sound on the same data; null on failure.
    SndDeviceSound* (*DuplicateSound)(SndDeviceSound* sound);
    bool (*HasSeriousError)();
    uint32_t (*GetHardwareSoundCount)();
    const char* (*GetDeviceName)();
    uint32_t (*GetEaxLevel)(); // 0 to 5
    uint32_t (*GetHardware2dChannels)();
    uint32_t (*GetHardware3dChannels)();
    // Play position in bytes of the sound's data.
    bool (*GetPlayPosition)(SndDeviceSound* sound, uint32_t* position);
    uint32_t (*GetSpeakerMode)(); // SND_SPEAKERS_*
    const char* (*GetVendorName)();
    bool (*Init)();
    // Writable memory for a byte range of the buffer, in two regions when the range
    // wraps past its end. Always followed by Unlock before the next Lock.
    bool (*Lock)(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** data1,
                 uint32_t* bytes1, void** data2, uint32_t* bytes2);
    // Starts from the beginning with the record's volume, pan, pitch and 3-D values.
    void (*Play)(const SndInfo* info, const SndWaveFormat* format, SndDeviceSound* sound);
    // False once a one-shot sound has ended.
    bool (*IsPlaying)(SndDeviceSound* sound);
    void (*ReleaseSound)(SndDeviceSound* sound);
    void (*SetMaxEaxLevel)(uint32_t level);
    void (*SetMaxHardwareSounds)(uint32_t count);
    // Forces a stereo speaker layout at the next Init.
    void (*SetStereoOutput)(bool stereo);
    void (*Set3dSettings)(float rolloff, float minScale, float maxScale, float defaultDistance);
    void (*ClearSeriousError)();
    // A looping sound plays on to the end of its buffer and stops.
    void (*StopLooping)(SndDeviceSound* sound);
    void (*Update)();
    void (*SetFrequency)(SndDeviceSound* sound, uint32_t hz);
    void (*UpdateListener)(const float position[3], const float forward[3]);
    void (*SetEnvironment)(const SndReverbRecord* reverb);
    void (*SetPan)(SndDeviceSound* sound, float pan); // -1 left .. +1 right
    void (*SetSoundPosition)(SndDeviceSound* sound, const float position[3]);
    void (*SetSoundReverb)(SndDeviceSound* sound, const SndSoundReverbRecord* reverb);
    // Values below -10000 count as -10000.
    void (*SetVolume)(SndDeviceSound* sound, int32_t millibels);
    void (*Unlock)(SndDeviceSound* sound, void* data1, uint32_t bytes1, void* data2,
                   uint32_t bytes2);
};
constexpr uint32_t SND_DEVICE_OPERATIONS = 33;
static_assert(sizeof(SndDevice) == SND_DEVICE_OPERATIONS * sizeof(void*));
static_assert(offsetof(SndDevice, AddRefSound) == 0 * sizeof(void*));
static_assert(offsetof(SndDevice, GetDeviceName) == 6 * sizeof(void*));
static_assert(offsetof(SndDevice, Init) == 13 * sizeof(void*));
static_assert(offsetof(SndDevice, ReleaseSound) == 17 * sizeof(void*));
static_assert(offsetof(SndDevice, ClearSeriousError) == 22 * sizeof(void*));
static_assert(offsetof(SndDevice, UpdateListener) == 26 * sizeof(void*));
static_assert(offsetof(SndDevice, Unlock) == 32 * sizeof(void*));

// The four devices. The no-sound device is current while sound is off: every
// operation does nothing or fails, and its names read "Unknown Device" and
// "Unknown Vendor". The mute device plays nothing but moves every sound's play
// position at the pace of real output.
const SndDevice* NullDevGetDevice();
const SndDevice* MuteDevGetDevice();
const SndDevice* FModDevGetDevice();
const SndDevice* DsDevGetDevice();

// The mute device's scratch buffer size after Init: 25 s of 16-bit stereo at 44,100 Hz.
constexpr uint32_t MUTE_DEV_SCRATCH_BYTES = 4410000;
// A Lock of at least the scratch size grows it to the request plus this.
constexpr uint32_t MUTE_DEV_SCRATCH_SLACK = 4096;
// For tests: the scratch buffer's size (0 before Init and after Shutdown) and the
// number of live mute sounds.
uint32_t MuteDevGetScratchBytes();
uint32_t MuteDevGetSoundCount();
