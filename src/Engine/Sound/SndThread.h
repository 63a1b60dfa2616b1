// The decode thread with its tasks, the reverb presets, the listener's environment and
// the occlusion of distant 3-D sounds.
//
// The game thread creates tasks, queues them, polls the ones it owns through their
// handles and collects and destroys the finished ones; the decode thread only steps
// them. One lock guards the task queue and the done list and is never held during a
// step.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/SndDevice.h"

#include <cstdint>

class CSoundImp;
class SndFilter;
typedef HandleRec* HFile;
typedef HandleRec* HDecodeTask; // "HDecodeTask", 'sdec'

constexpr uint32_t SND_DECODE_TASK_KEY = HandleKey("sdec");
// Sound data longer than this streams (unless it must loop without gaps).
constexpr uint32_t SND_STREAM_MIN_BYTES = 262144;
// A decode task's output grows by one piece per decode call.
constexpr uint32_t SND_DECODE_PIECE_BYTES = 4608;
// A decode task reserves 16 times its MPEG data for its output, up to this (16 times
// the largest data that does not stream); beyond it the output grows as it decodes.
constexpr uint32_t SND_DECODE_RESERVE_MAX_BYTES = 16 * SND_STREAM_MIN_BYTES;
// The most PCM one decode task makes (one device buffer); the rest is dropped.
constexpr uint32_t SND_DECODE_MAX_OUTPUT_BYTES = 0x7FFFFFFF;
// Ring buffer of an MPEG stream, in frames of PCM.
constexpr uint32_t SND_STREAM_PIECES = 152;
// Bytes a refill leaves free before the play position.
constexpr uint32_t SND_STREAM_GUARD_BYTES = 32;
// Delays of the task kinds before their next step, ms.
constexpr uint32_t SND_DECODE_DELAY_MS = 1;
constexpr uint32_t SND_STREAM_DELAY_MS = 166;
constexpr uint32_t SND_FADE_DELAY_MS = 50;
// Finished tasks are collected at most this often.
constexpr uint32_t SND_COLLECT_PERIOD_MS = 166;
// The "AMP" header before the MPEG data: 'A' 'M' 'P', samples to drop at the start
// and at the end (u32, little-endian).
constexpr uint32_t SND_AMP_HEADER_BYTES = 11;
// A pass asked for no further step.
constexpr uint32_t SND_WAIT_FOREVER = 0xFFFFFFFF;
// How long a stop waits for the thread before it leaves it behind (a healthy step takes
// well under a millisecond).
constexpr uint32_t SND_DECODE_STOP_TIMEOUT_MS = 2000;

// Called on the game thread when a task with a completion procedure is destroyed.
using SndTaskDoneProc = void (*)(uintptr_t userValue);

// Starts the thread (the MPEG tables first); always succeeds.
void SndDecodeThreadStart();
// Stops the thread and destroys every queued and finished task. A thread that has not
// ended within SND_DECODE_STOP_TIMEOUT_MS is logged and left behind: it keeps the task
// it was stepping and touches nothing else.
void SndDecodeThreadStop();
bool SndDecodeThreadIsRunning();

// A stream task when the flags carry SND_FLAG_STREAMING, else a decode task. The task
// keeps its own duplicate of the file handle and its own lock of the file's data, so
// the caller may close and unlock its own at any time. The filter (or null) gains a
// reference.
HDecodeTask SndDecodeTaskCreate(HFile file, const void* data, uint32_t bytes, uint32_t flags,
                                SndFilter* filter);
// A stream filled by the adaptive-music library's instance (its start's handle).
HDecodeTask SndDecodeTaskCreateAdaptive(uint32_t context);
// Fades the buffer (which gains a reference) to silence over `fadeMs` from the base
// millibels, then releases it.
void SndFadeTaskCreate(SndDeviceSound* buffer, uint32_t fadeMs, int32_t baseMillibels);
// True when the task has finished. With a buffer the caller gets its own reference,
// the byte count and the format. The handle is closed and cleared unless the task is a
// stream that got its buffer (the stream runs while its handle stays open).
bool SndDecodeTaskPoll(HDecodeTask* handle, SndDeviceSound** buffer, uint32_t* bytes,
                       SndWaveFormat* format);
// A task that is gone calls the procedure at once; otherwise it stops at its next step
// and calls the procedure when it is destroyed.
void SndDecodeTaskSetCallback(HDecodeTask handle, SndTaskDoneProc proc, uintptr_t userValue);
// Whether sound data plays as a stream rather than one decoded buffer.
bool SndDecodeShouldStream(const void* data, uint32_t bytes, uint32_t flags);
// Collects and destroys finished tasks nobody waits for (game thread, each update).
void SndDecodeCollect();
// Live decode tasks (not streams, not fades).
uint32_t SndDecodeGetTaskCount();

// ---- Reverb ----

// The listener's reverb environment; also one preset of the preset file.
struct SndReverbRecord {
    int32_t roomEffect;
    int32_t roomEffectHF;
    int32_t roomEffectLF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHF;
};
static_assert(sizeof(SndReverbRecord) == 23 * 4);

// One sound's reverb levels, as the device takes them.
struct SndSoundReverbRecord {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float unused;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    int32_t exclusion;
    float exclusionLFRatio;
};
static_assert(sizeof(SndSoundReverbRecord) == 12 * 4);

// Every value a blend may reach, and the values of a key missing from the preset file.
extern const SndReverbRecord SND_REVERB_MIN;
extern const SndReverbRecord SND_REVERB_MAX;
extern const SndReverbRecord SND_REVERB_DEFAULTS;
extern const SndSoundReverbRecord SND_SOUND_REVERB_START;

// Reads the presets of a profile already read (each section one preset, in order);
// true when the table has at least one.
bool SndLoadEaxProfile(HProfile profile);
uint32_t SndReverbGetPresetCount();
const SndReverbRecord* SndReverbGetPreset(uint32_t index);
// The preset file given last, empty when none.
const char16_t* SndReverbGetFilePath();
void SndReverbPresetsFree();

// The environment as an EAX switch-off leaves it, passed to the device.
void SndEnvironmentReset();
// The listener pass: the blend of up to four reverb sources.
void SndEnvironmentUpdate();
const SndReverbRecord* SndEnvironmentGet();
// Fades the reverb scale (which caps every sound's occlusion level) to `scale`.
void SndReverbScaleFade(float scale, uint32_t milliseconds);
int32_t SndReverbGetScaleMillibels();
// Every update: the reverb scale's fade and a new budget of line-of-sight tests.
void SndReverbStep();
// The sound's script asked to be a reverb source with a preset (index into the table).
void SndReverbAddSource(CSoundImp* sound, uint32_t presetIndex);
// The sound's per-sound reverb record from its category and its occlusion.
void SndOcclusionUpdate(CSoundImp* sound);
// Line-of-sight tests run in the current update.
uint32_t SndOcclusionGetTestCount();

// ---- For tests ----

// No presets, no sources, the environment zeroed and the reverb scale at 1.0.
void SndReverbTestReset();
// Manual mode: SndDecodeThreadStart starts no thread and the test runs the passes.
void SndDecodeTestSetManual(bool manual);
// One pass of the thread over the queue; the time-out it asks for.
uint32_t SndDecodeTestRunPass();
// Called on the thread before each step (null: none).
void SndDecodeTestSetStepHook(void (*hook)());
// The stop's wait for the thread; 0 restores SND_DECODE_STOP_TIMEOUT_MS.
void SndDecodeTestSetStopTimeout(uint32_t ms);
// Tasks left by threads that a stop gave up on.
uint32_t SndDecodeTestAbandonedCount();
// The bytes a decode task has reserved for its output (0 for other tasks or none).
uint32_t SndDecodeTestGetReserved(HDecodeTask handle);
// The clock of the tasks (the system clock by default); null restores it.
void SndDecodeTestSetClock(uint32_t (*clock)());
// Queued tasks (not yet finished) and finished ones not yet collected.
uint32_t SndDecodeTestQueuedCount();
uint32_t SndDecodeTestDoneCount();
