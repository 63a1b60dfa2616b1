/* The mixer kit: a small software mixer in a DLL of its own (KvMixKit.dll), with a C
 * interface. A system object opens one output (Windows wave out), mixes up to its
 * software channel count of 16-bit PCM sounds held in memory into it on a thread of
 * its own, with volume, pan, rate, looping and 3-D distance and direction.
 *
 * Every call returns an MkResult. Channels are handles: once a channel has ended or
 * was taken by another play, calls on it answer MK_ERR_INVALID_HANDLE and touch
 * nothing.
 *
 * Test mode (MkTestSetup): the kit opens no output, takes its driver list from the
 * caller, logs every call of the interface in one text (MkTestGetCalls) and moves play
 * positions only in MkSystemUpdate. */
#pragma once

#include <stdint.h>

#if defined(KV_MIX_KIT_BUILD)
#define MK_API extern "C" __declspec(dllexport)
#else
#define MK_API extern "C" __declspec(dllimport)
#endif

typedef struct MkSystem MkSystem;
typedef struct MkSound MkSound;
typedef struct MkChannel MkChannel; /* a handle, never a pointer to memory */

typedef int32_t MkResult;
enum {
    MK_OK = 0,
    MK_ERR_INVALID_PARAM = 1,
    MK_ERR_INVALID_HANDLE = 2,
    MK_ERR_STATE = 3,      /* not allowed in the system's state (before or after init) */
    MK_ERR_OUTPUT = 4,     /* the output could not be opened */
    MK_ERR_UNSUPPORTED = 5,
    MK_ERR_MEMORY = 6,
    MK_ERR_NO_CHANNEL = 7, /* every channel is busy */
    MK_ERR_TEST = 8,       /* a failure asked for by MkTestFail */
};

/* Speaker layouts. */
enum {
    MK_SPEAKERS_RAW = 0,
    MK_SPEAKERS_MONO = 1,
    MK_SPEAKERS_STEREO = 2,
    MK_SPEAKERS_QUAD = 3,
    MK_SPEAKERS_SURROUND = 4,
    MK_SPEAKERS_5POINT1 = 5,
    MK_SPEAKERS_7POINT1 = 6,
};

/* Output types. Only automatic and wave out exist here; the low-latency driver output
 * is known but not available. */
enum {
    MK_OUTPUT_AUTO = 0,
    MK_OUTPUT_WAVE_OUT = 7,
    MK_OUTPUT_LOW_LATENCY = 10,
};

/* Driver capability bits. */
enum {
    MK_CAPS_HARDWARE = 0x1,
    MK_CAPS_EMULATED = 0x2, /* the driver is emulated: no hardware mixing */
    MK_CAPS_REVERB_2 = 0x100,
    MK_CAPS_REVERB_3 = 0x200,
    MK_CAPS_REVERB_4 = 0x400,
};

/* Sound creation modes. */
enum {
    MK_MODE_LOOP_OFF = 0x1,
    MK_MODE_LOOP_NORMAL = 0x2,
    MK_MODE_2D = 0x8,
    MK_MODE_3D = 0x10,
    MK_MODE_SOFTWARE = 0x40,
    MK_MODE_MEMORY = 0x800, /* the data pointer is the sound's bytes (copied) */
    MK_MODE_RAW = 0x1000,   /* headerless PCM described by MkSoundInfo */
    MK_MODE_3D_WORLD = 0x80000,
};

enum { MK_FORMAT_PCM16 = 2 };

/* Time units of MkChannelGetPosition. */
enum { MK_UNIT_MS = 1, MK_UNIT_FRAMES = 2, MK_UNIT_BYTES = 8 };

/* The one listener. */
enum { MK_CHANNEL_FREE = -1, MK_DRIVER_NAME_CHARS = 128 };

typedef struct MkVector {
    float x, y, z;
} MkVector;

/* How to read raw PCM. `size` is sizeof(MkSoundInfo). */
typedef struct MkSoundInfo {
    uint32_t size;
    uint32_t length; /* bytes */
    int32_t channels; /* 1 or 2 */
    int32_t frequency; /* Hz */
    int32_t format;   /* MK_FORMAT_PCM16 */
} MkSoundInfo;

/* System. Settings before MkSystemInit: software channels, speaker mode, buffer size,
 * output type. */
MK_API MkResult MkSystemCreate(MkSystem** system);
MK_API MkResult MkSystemRelease(MkSystem* system);
MK_API MkResult MkSystemGetNumDrivers(MkSystem* system, int32_t* count);
MK_API MkResult MkSystemGetDriverName(MkSystem* system, int32_t driver, char* name, int32_t chars);
MK_API MkResult MkSystemGetDriverCaps(MkSystem* system, int32_t driver, uint32_t* caps,
                                      int32_t* minFrequency, int32_t* maxFrequency,
                                      int32_t* speakerMode);
MK_API MkResult MkSystemSetSoftwareChannels(MkSystem* system, int32_t count);
MK_API MkResult MkSystemSetSpeakerMode(MkSystem* system, int32_t mode);
MK_API MkResult MkSystemSetBufferSize(MkSystem* system, uint32_t frames, int32_t count);
MK_API MkResult MkSystemSetOutput(MkSystem* system, int32_t output);
MK_API MkResult MkSystemInit(MkSystem* system, int32_t channels, uint32_t flags, void* extra);
MK_API MkResult MkSystemGetHardwareChannels(MkSystem* system, int32_t* count2d, int32_t* count3d,
                                            int32_t* total);
MK_API MkResult MkSystemSet3dSettings(MkSystem* system, float dopplerScale, float distanceFactor,
                                      float rolloffScale);
MK_API MkResult MkSystemSet3dListener(MkSystem* system, int32_t listener, const MkVector* position,
                                      const MkVector* velocity, const MkVector* forward,
                                      const MkVector* up);
MK_API MkResult MkSystemUpdate(MkSystem* system);
MK_API MkResult MkSystemCreateSound(MkSystem* system, const void* data, uint32_t mode,
                                    const MkSoundInfo* info, MkSound** sound);
MK_API MkResult MkSystemPlaySound(MkSystem* system, int32_t channel, MkSound* sound, int32_t paused,
                                  MkChannel** out);

/* Sounds. Releasing a sound stops its channels. */
MK_API MkResult MkSoundLock(MkSound* sound, uint32_t offset, uint32_t length, void** ptr1,
                            void** ptr2, uint32_t* len1, uint32_t* len2);
MK_API MkResult MkSoundUnlock(MkSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
MK_API MkResult MkSoundRelease(MkSound* sound);

/* Channels. A loop count is how many more times the sound repeats (-1 endless); it
 * applies to sounds created with MK_MODE_LOOP_NORMAL, whose channels start at -1. */
MK_API MkResult MkChannelSetPaused(MkChannel* channel, int32_t paused);
MK_API MkResult MkChannelSetLoopCount(MkChannel* channel, int32_t count);
MK_API MkResult MkChannelGetLoopCount(MkChannel* channel, int32_t* count);
MK_API MkResult MkChannelSetVolume(MkChannel* channel, float volume);
MK_API MkResult MkChannelSetPan(MkChannel* channel, float pan);
MK_API MkResult MkChannelSetFrequency(MkChannel* channel, float frequency);
MK_API MkResult MkChannelSet3dMinMaxDistance(MkChannel* channel, float minDistance,
                                             float maxDistance);
MK_API MkResult MkChannelSet3dAttributes(MkChannel* channel, const MkVector* position,
                                         const MkVector* velocity);
MK_API MkResult MkChannelIsPlaying(MkChannel* channel, int32_t* playing);
MK_API MkResult MkChannelGetPosition(MkChannel* channel, uint32_t* position, int32_t unit);
MK_API MkResult MkChannelStop(MkChannel* channel);

/* Test mode. */
typedef struct MkTestDriver {
    const char* name;
    uint32_t caps;
    int32_t minFrequency;
    int32_t maxFrequency;
    int32_t speakerMode;
} MkTestDriver;
/* Enters test mode with these drivers and hardware channel counts (copied) and clears
 * the log, the failures and the step; a negative count leaves test mode. Only while no
 * system exists. */
MK_API MkResult MkTestSetup(const MkTestDriver* drivers, int32_t count, int32_t hardware2d,
                            int32_t hardware3d);
/* Every later call of the named function (its name without the "Mk" prefix, e.g.
 * "SystemInit") fails with MK_ERR_TEST; null clears every failure. */
MK_API void MkTestFail(const char* function);
/* Milliseconds each MkSystemUpdate moves the playing channels on (0: the real time
 * since the last update). */
MK_API void MkTestSetStep(uint32_t ms);
/* The call log: one line per call, the function's name without "Mk" and its
 * arguments. Valid until the next call into the kit. */
MK_API const char* MkTestGetCalls(void);
MK_API void MkTestClearCalls(void);
/* Mixes `frames` frames of output (44,100 Hz; stereo, or mono with the mono speaker
 * layout) into `out` as the output thread would, moving the channels on. Test mode and
 * an initialised system only. */
MK_API MkResult MkTestMix(int16_t* out, uint32_t frames);
/* Live sounds and systems. */
MK_API int32_t MkTestGetSoundCount(void);
MK_API int32_t MkTestGetSystemCount(void);
