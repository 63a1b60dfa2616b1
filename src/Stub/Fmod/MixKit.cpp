// The mixer kit (KvMixKit.dll): one system at a time, its channels in a fixed table
// mixed in software into Windows wave out on the kit's own thread. One lock guards
// the whole kit state; the mixing thread takes it per buffer.
#include "Stub/Fmod/MixKit.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// A sound owns a copy of its PCM data. The vector is not resized after MkSystemCreateSound, so
// pointers given out by MkSoundLock hold until MkSoundRelease.
struct MkSound {
    uint32_t id; // for the call log
    uint32_t mode;
    int32_t channels;
    int32_t frequency;
    std::vector<uint8_t> data;
};

namespace {

constexpr int32_t MIX_RATE = 44100;
constexpr int32_t MIX_MAX_CHANNELS = 4095; // channel handles keep the slot in 12 bits
constexpr uint32_t MIX_SLOT_BITS = 12;

// One channel of the table. An active slot has a non-null sound, which MixGains and MixAdvance
// rely on; MixEnd clears both together. The generation outlives each use of the slot and tells old
// handles from the current one.
struct MixSlot {
    uint32_t generation = 1;
    bool active = false;
    MkSound* sound = nullptr;
    bool paused = false;
    // Repeats still to come: 0 plays once, 2 plays three times in all, -1 loops without end. It
    // counts only for sounds with the loop flag.
    int32_t loopCount = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    float frequency = 0.0f;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    MkVector position = {0, 0, 0};
    double frame = 0; // play position in frames of the sound
};

// What the driver queries report. The output itself is opened on the wave mapper, whichever
// drivers are listed.
struct MixDriver {
    std::string name;
    uint32_t caps;
    int32_t minFrequency;
    int32_t maxFrequency;
    int32_t speakerMode;
};

} // namespace

// The settings at the top are fixed once MkSystemInit succeeds, except the 3-D scales and the
// listener, which may change at any time. The output thread keeps a pointer to this object, so it
// must not be deleted before MixCloseOutput has joined that thread.
struct MkSystem {
    bool initialised = false;
    int32_t softwareChannels = 64;
    int32_t speakerMode = MK_SPEAKERS_STEREO;
    uint32_t bufferFrames = 1024;
    int32_t bufferCount = 4;
    int32_t output = MK_OUTPUT_AUTO;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    MkVector listenerPosition = {0, 0, 0};
    MkVector listenerForward = {0, 0, 1};
    MkVector listenerUp = {0, 1, 0};
    std::vector<MixSlot> slots;
    uint32_t lastUpdateMs = 0;
    // Output (not in test mode).
    HWAVEOUT waveOut = nullptr;
    HANDLE event = nullptr;
    HANDLE thread = nullptr;
    // Read by the output thread without the lock, so that MixCloseOutput can end it at any point
    // of its loop.
    volatile LONG stop = 0;
    std::vector<WAVEHDR> headers;
    std::vector<std::vector<int16_t>> blocks;
    int32_t outChannels = 2;
};

namespace {

// Made on first use, with the thread-safe initialisation of a local static, and not destroyed, so
// it outlasts the other statics at process exit.
CRITICAL_SECTION& MixLock() {
    static CRITICAL_SECTION* lock = [] {
        auto* cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }();
    return *lock;
}

struct MixHold {
    MixHold() { EnterCriticalSection(&MixLock()); }
    ~MixHold() { LeaveCriticalSection(&MixLock()); }
};

MkSystem* s_mixSystem;
// The live sounds. API calls look a sound pointer up here before following it, so a released or
// foreign pointer is refused instead of read; the log shows such a sound as 0, since real ids
// start at 1.
std::set<MkSound*> s_mixSounds;
uint32_t s_mixNextSoundId = 1;

bool s_mixTest;
std::vector<MixDriver> s_mixTestDrivers;
int32_t s_mixTestHardware2d;
int32_t s_mixTestHardware3d;
std::set<std::string> s_mixTestFails;
// Milliseconds each MkSystemUpdate advances in test mode; 0 takes the real elapsed time.
uint32_t s_mixTestStep;
std::string s_mixCalls;
std::string s_mixCallsOut;

// Logs a call in test mode only. Callers hold the lock, as the log is shared; lines beyond 511
// characters are cut.
void MixCall(const char* format, ...) {
    if (!s_mixTest)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_mixCalls += line;
    s_mixCalls += '\n';
}

// True when a test has asked for this function to fail. Names are those of the call log, without
// the leading "Mk", such as "SystemInit". The entry is not used up: the call keeps failing until
// the list is cleared.
bool MixFails(const char* function) {
    return s_mixTest && s_mixTestFails.count(function);
}

// The drivers: the test list, or the primary driver followed by every wave-out device.
std::vector<MixDriver> MixDrivers() {
    // The list is built anew for each query, so a driver index means something only while the set
    // of devices stays the same.
    if (s_mixTest)
        return s_mixTestDrivers;
    std::vector<MixDriver> drivers;
    drivers.push_back({"Primary Sound Driver", 0, 8000, 192000, MK_SPEAKERS_STEREO});
    UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSA caps = {};
        if (waveOutGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR)
            drivers.push_back({caps.szPname, 0, 8000, 192000, MK_SPEAKERS_STEREO});
    }
    return drivers;
}

// Packs generation and slot into a pointer-sized value that is never dereferenced. Index 5 at
// generation 2 gives 0x2006: the 1 added to the index keeps a handle from being null and lets
// index 4094 just fit in 12 bits.
MkChannel* MixHandle(uint32_t index, uint32_t generation) {
    uintptr_t value = (uintptr_t(generation) << MIX_SLOT_BITS) | (index + 1);
    return reinterpret_cast<MkChannel*>(value);
}

uint32_t MixHandleIndex(MkChannel* channel) {
    // Low bits of zero wrap to 0xFFFFFFFF here, which MixSlotOf refuses as out of range and the
    // log prints as -1.
    return uint32_t(reinterpret_cast<uintptr_t>(channel) & ((1u << MIX_SLOT_BITS) - 1)) - 1;
}

// The live slot of a handle, or null when the channel has ended or was reused.
MixSlot* MixSlotOf(MkChannel* channel) {
    if (!s_mixSystem || !channel)
        return nullptr;
    uintptr_t value = reinterpret_cast<uintptr_t>(channel);
    uint32_t index = MixHandleIndex(channel);
    if (index >= s_mixSystem->slots.size())
        return nullptr;
    MixSlot& slot = s_mixSystem->slots[index];
    if (!slot.active || uint32_t(value >> MIX_SLOT_BITS) != slot.generation)
        return nullptr;
    return &slot;
}

// Frees the slot and makes every handle to this use of it stale. The generation stays within 20
// bits so that a handle fits a 32-bit pointer, and goes from 0xFFFFF to 1, skipping 0.
void MixEnd(MixSlot& slot) {
    slot.active = false;
    slot.sound = nullptr;
    slot.generation = (slot.generation + 1) & 0xFFFFF;
    if (!slot.generation)
        slot.generation = 1;
}

// Whole frames only: 10 bytes of stereo sound make 2 frames of 4 bytes, and the rest is not
// played.
uint32_t MixSoundFrames(const MkSound* sound) {
    uint32_t block = uint32_t(sound->channels) * 2;
    return uint32_t(sound->data.size() / block);
}

// Moves a slot on by `frames` frames of its sound; a sound played to its end loops
// while its count allows, else the channel ends.
void MixAdvance(MixSlot& slot, double frames) {
    const double total = MixSoundFrames(slot.sound);
    slot.frame += frames;
    // The overshoot is kept so that loops stay in time: in a sound of 1000 frames, position 990
    // plus 25 goes on at 15. The loop also covers steps longer than the sound. Without frames the
    // channel ends at once, as subtracting 0 would never finish.
    while (slot.frame >= total) {
        bool loops = (slot.sound->mode & MK_MODE_LOOP_NORMAL) && slot.loopCount != 0 && total > 0;
        if (!loops) {
            MixEnd(slot);
            // The slot has no sound from here on, so callers must check active before they use it
            // again.
            return;
        }
        slot.frame -= total;
        if (slot.loopCount > 0)
            --slot.loopCount;
    }
}

MkVector MixSub(MkVector a, MkVector b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float MixDot(MkVector a, MkVector b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
MkVector MixCross(MkVector a, MkVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Left and right gains of a slot: volume and pan, or for a 3-D sound the distance
// attenuation and the direction from the listener.
void MixGains(const MkSystem& system, const MixSlot& slot, float* left, float* right) {
    float gain = slot.volume;
    float pan = slot.pan;
    if (slot.sound->mode & MK_MODE_3D) {
        MkVector rel = slot.position;
        // Without the world flag the position already is the offset from the listener.
        if (slot.sound->mode & MK_MODE_3D_WORLD)
            rel = MixSub(slot.position, system.listenerPosition);
        float distance = std::sqrt(MixDot(rel, rel));
        float d = std::min(distance, slot.maxDistance);
        // The gain is full up to minDistance and stops falling at maxDistance. With minDistance 1
        // and rolloff 1, a distance of 4 gives 1 / (1 + 3) = 0.25. A minDistance of 0 turns the
        // attenuation off.
        if (d > slot.minDistance && slot.minDistance > 0)
            gain *= slot.minDistance /
                    (slot.minDistance + system.rolloffScale * (d - slot.minDistance));
        pan = 0;
        // Up cross forward points to the right: the default listener gives (1, 0, 0), so a sound
        // at positive x pans right. Dividing by both lengths below lets the listener vectors have
        // any length; a sound at the listener's own position stays centred.
        MkVector rightAxis = MixCross(system.listenerUp, system.listenerForward);
        float axisLength = std::sqrt(MixDot(rightAxis, rightAxis));
        if (distance > 0 && axisLength > 0)
            pan = MixDot(rel, rightAxis) / (distance * axisLength);
    }
    // Rounding can push the quotient just past 1. Panning only lowers the far side: pan 0.25 gives
    // left 0.75 and right 1, and the centre keeps both at full gain.
    pan = std::clamp(pan, -1.0f, 1.0f);
    *left = gain * (pan > 0 ? 1 - pan : 1);
    *right = gain * (pan < 0 ? 1 + pan : 1);
}

// Mixes `frames` output frames of every playing channel into `out`.
void MixInto(MkSystem& system, int16_t* out, uint32_t frames) {
    std::vector<float> sum(size_t(frames) * system.outChannels, 0.0f);
    int32_t mixed = 0;
    for (MixSlot& slot : system.slots) {
        if (!slot.active || slot.paused)
            continue;
        // Sound frames per output frame: 22050 Hz gives 0.5, so each source frame is used twice.
        // There is no interpolation.
        const double step = double(slot.frequency) / MIX_RATE;
        // Channels beyond the software limit are silent but still move on, so they end on time and
        // are in the right place when a lower slot falls free. Paused channels were skipped above
        // and do not count towards the limit.
        if (mixed++ >= system.softwareChannels || step <= 0) {
            MixAdvance(slot, step * frames);
            continue;
        }
        float gainL, gainR;
        MixGains(system, slot, &gainL, &gainR);
        const MkSound* sound = slot.sound;
        const int16_t* pcm = reinterpret_cast<const int16_t*>(sound->data.data());
        const uint32_t total = MixSoundFrames(sound);
        if (!total) {
            MixEnd(slot);
            continue;
        }
        for (uint32_t i = 0; i < frames && slot.active; ++i) {
            uint32_t at = uint32_t(slot.frame);
            if (at >= total)
                at = total - 1;
            float l, r;
            if (sound->channels == 2) {
                l = pcm[at * 2];
                r = pcm[at * 2 + 1];
            } else {
                l = r = pcm[at];
            }
            if (system.outChannels == 2) {
                sum[i * 2] += l * gainL;
                sum[i * 2 + 1] += r * gainR;
            } else {
                sum[i] += (l * gainL + r * gainR) * 0.5f;
            }
            // This may end the channel and clear slot.sound; the loop then stops on active, and
            // the local sound pointer stays valid because MkSoundRelease needs the lock held here.
            MixAdvance(slot, step);
        }
    }
    for (size_t i = 0; i < sum.size(); ++i)
        out[i] = int16_t(std::clamp(sum[i], -32768.0f, 32767.0f));
}

// The output thread: refills each finished block. It never runs further ahead of the
// clock than the whole buffer, even when the output takes blocks faster than it plays.
DWORD WINAPI MixThreadProc(void* param) {
    MkSystem& system = *static_cast<MkSystem*>(param);
    const uint64_t start = GetTickCount64();
    const uint64_t aheadLimit = uint64_t(system.bufferFrames) * system.bufferCount;
    uint64_t written = 0;
    while (!system.stop) {
        // Signalled by the device when a block is done, and by MixCloseOutput to end the wait
        // early. The timeout also brings the thread back after it stopped at the clock limit
        // below.
        WaitForSingleObject(system.event, 20);
        for (size_t i = 0; i < system.headers.size() && !system.stop; ++i) {
            WAVEHDR& header = system.headers[i];
            // dwUser marks a block handed to the output and not yet played.
            if (header.dwUser && !(header.dwFlags & WHDR_DONE))
                continue;
            // Frames that should have played by now: 1000 ms make 44100. With the default 4 blocks
            // of 1024 frames, a write is put off once more than 4096 frames have been written
            // beyond this clock.
            uint64_t clock = (GetTickCount64() - start) * MIX_RATE / 1000;
            if (written > clock + aheadLimit)
                break;
            {
                // Held for the mixing alone, so API calls do not wait on the device write.
                MixHold hold;
                MixInto(system, system.blocks[i].data(), system.bufferFrames);
            }
            header.dwFlags &= ~WHDR_DONE;
            header.dwUser = 1;
            waveOutWrite(system.waveOut, &header, sizeof(header));
            written += system.bufferFrames;
        }
    }
    return 0;
}

// Takes down whatever part of the output exists, so MixOpenOutput can call it at each failure. The
// caller must not hold the lock while the thread runs, as the thread may need it to finish.
void MixCloseOutput(MkSystem& system) {
    if (system.thread) {
        InterlockedExchange(&system.stop, 1);
        SetEvent(system.event);
        WaitForSingleObject(system.thread, INFINITE);
        CloseHandle(system.thread);
        system.thread = nullptr;
    }
    if (system.waveOut) {
        // The reset hands back the queued blocks; a block still queued cannot be unprepared. The
        // buffers and headers are freed last, since the device uses them until then.
        waveOutReset(system.waveOut);
        for (WAVEHDR& header : system.headers)
            if (header.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(system.waveOut, &header, sizeof(header));
        waveOutClose(system.waveOut);
        system.waveOut = nullptr;
    }
    if (system.event) {
        CloseHandle(system.event);
        system.event = nullptr;
    }
    system.headers.clear();
    system.blocks.clear();
}

// Opens the wave mapper and starts the mixing thread. MkSystemInit calls it with the lock held, so
// the new thread waits at its first block until init has finished.
MkResult MixOpenOutput(MkSystem& system) {
    system.outChannels = system.speakerMode == MK_SPEAKERS_MONO ? 1 : 2;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(system.outChannels);
    format.nSamplesPerSec = MIX_RATE;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    system.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!system.event)
        return MK_ERR_OUTPUT;
    if (waveOutOpen(&system.waveOut, WAVE_MAPPER, &format, DWORD_PTR(system.event), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        system.waveOut = nullptr;
        MixCloseOutput(system);
        return MK_ERR_OUTPUT;
    }
    // Both vectors reach their final size before the headers are prepared: the device keeps the
    // addresses of headers and samples, so neither may be reallocated while it is open.
    system.headers.assign(size_t(system.bufferCount), WAVEHDR{});
    system.blocks.assign(size_t(system.bufferCount),
                         std::vector<int16_t>(size_t(system.bufferFrames) * system.outChannels));
    for (int32_t i = 0; i < system.bufferCount; ++i) {
        WAVEHDR& header = system.headers[size_t(i)];
        header.lpData = reinterpret_cast<LPSTR>(system.blocks[size_t(i)].data());
        header.dwBufferLength = DWORD(system.bufferFrames * system.outChannels * 2);
        if (waveOutPrepareHeader(system.waveOut, &header, sizeof(header)) != MMSYSERR_NOERROR) {
            MixCloseOutput(system);
            return MK_ERR_OUTPUT;
        }
    }
    system.stop = 0;
    system.thread = CreateThread(nullptr, 0, MixThreadProc, &system, 0, nullptr);
    if (!system.thread) {
        MixCloseOutput(system);
        return MK_ERR_OUTPUT;
    }
    // A late refill is heard as a gap.
    SetThreadPriority(system.thread, THREAD_PRIORITY_TIME_CRITICAL);
    return MK_OK;
}

// Returns its buffer so that it can stand among the arguments of a log call; several vectors in
// one call need a buffer each.
const char* MixVec(char* text, size_t chars, const MkVector* v) {
    if (v)
        snprintf(text, chars, "(%g,%g,%g)", double(v->x), double(v->y), double(v->z));
    else
        snprintf(text, chars, "null");
    return text;
}

// Settings may change only between creation and init.
MkResult MixCheckSetting(MkSystem* system) {
    if (!system || system != s_mixSystem)
        return MK_ERR_INVALID_HANDLE;
    return system->initialised ? MK_ERR_STATE : MK_OK;
}

// For calls that need a running system. The callers test the result as a condition, which relies
// on MK_OK being zero.
MkResult MixCheckInit(MkSystem* system) {
    if (!system || system != s_mixSystem)
        return MK_ERR_INVALID_HANDLE;
    return system->initialised ? MK_OK : MK_ERR_STATE;
}

int32_t MixSlotLog(MkChannel* channel) {
    return channel ? int32_t(MixHandleIndex(channel)) : -1;
}

} // namespace

// ---- System ----

MK_API MkResult MkSystemCreate(MkSystem** system) {
    MixHold hold;
    MixCall("SystemCreate");
    if (!system)
        return MK_ERR_INVALID_PARAM;
    *system = nullptr;
    if (MixFails("SystemCreate"))
        return MK_ERR_TEST;
    if (s_mixSystem)
        return MK_ERR_STATE;
    s_mixSystem = new MkSystem;
    std::vector<MixDriver> drivers = MixDrivers();
    if (!drivers.empty())
        s_mixSystem->speakerMode = drivers[0].speakerMode;
    *system = s_mixSystem;
    return MK_OK;
}

// The slots go with the system, so all channel handles die. Sounds stay registered and are freed
// by MkSoundRelease, which also works without a system.
MK_API MkResult MkSystemRelease(MkSystem* system) {
    MkSystem* closing = nullptr;
    {
        MixHold hold;
        MixCall("SystemRelease");
        if (!system || system != s_mixSystem)
            return MK_ERR_INVALID_HANDLE;
        closing = s_mixSystem;
    }
    // The output thread takes the lock: it is stopped outside it.
    MixCloseOutput(*closing);
    MixHold hold;
    s_mixSystem = nullptr;
    delete closing;
    return MK_OK;
}

MK_API MkResult MkSystemGetNumDrivers(MkSystem* system, int32_t* count) {
    MixHold hold;
    MixCall("SystemGetNumDrivers");
    if (!system || system != s_mixSystem || !count)
        return MK_ERR_INVALID_PARAM;
    *count = 0;
    if (MixFails("SystemGetNumDrivers"))
        return MK_ERR_TEST;
    *count = int32_t(MixDrivers().size());
    return MK_OK;
}

MK_API MkResult MkSystemGetDriverName(MkSystem* system, int32_t driver, char* name, int32_t chars) {
    MixHold hold;
    MixCall("SystemGetDriverName %d %d", driver, chars);
    if (!system || system != s_mixSystem || !name || chars <= 0)
        return MK_ERR_INVALID_PARAM;
    name[0] = 0;
    if (MixFails("SystemGetDriverName"))
        return MK_ERR_TEST;
    std::vector<MixDriver> drivers = MixDrivers();
    if (driver < 0 || size_t(driver) >= drivers.size())
        return MK_ERR_INVALID_PARAM;
    // A name that does not fit is cut and still terminated.
    snprintf(name, size_t(chars), "%s", drivers[size_t(driver)].name.c_str());
    return MK_OK;
}

MK_API MkResult MkSystemGetDriverCaps(MkSystem* system, int32_t driver, uint32_t* caps,
                                      int32_t* minFrequency, int32_t* maxFrequency,
                                      int32_t* speakerMode) {
    MixHold hold;
    MixCall("SystemGetDriverCaps %d", driver);
    if (!system || system != s_mixSystem)
        return MK_ERR_INVALID_PARAM;
    if (MixFails("SystemGetDriverCaps"))
        return MK_ERR_TEST;
    std::vector<MixDriver> drivers = MixDrivers();
    if (driver < 0 || size_t(driver) >= drivers.size())
        return MK_ERR_INVALID_PARAM;
    const MixDriver& d = drivers[size_t(driver)];
    if (caps)
        *caps = d.caps;
    if (minFrequency)
        *minFrequency = d.minFrequency;
    if (maxFrequency)
        *maxFrequency = d.maxFrequency;
    if (speakerMode)
        *speakerMode = d.speakerMode;
    return MK_OK;
}

MK_API MkResult MkSystemSetSoftwareChannels(MkSystem* system, int32_t count) {
    MixHold hold;
    MixCall("SystemSetSoftwareChannels %d", count);
    if (MkResult r = MixCheckSetting(system))
        return r;
    if (MixFails("SystemSetSoftwareChannels"))
        return MK_ERR_TEST;
    // 0 is accepted: every channel then runs silently.
    if (count < 0 || count > MIX_MAX_CHANNELS)
        return MK_ERR_INVALID_PARAM;
    system->softwareChannels = count;
    return MK_OK;
}

MK_API MkResult MkSystemSetSpeakerMode(MkSystem* system, int32_t mode) {
    MixHold hold;
    MixCall("SystemSetSpeakerMode %d", mode);
    if (MkResult r = MixCheckSetting(system))
        return r;
    if (MixFails("SystemSetSpeakerMode"))
        return MK_ERR_TEST;
    // The mixer tells only mono from the rest: all other modes are played in two channels.
    if (mode < MK_SPEAKERS_RAW || mode > MK_SPEAKERS_7POINT1)
        return MK_ERR_INVALID_PARAM;
    system->speakerMode = mode;
    return MK_OK;
}

MK_API MkResult MkSystemSetBufferSize(MkSystem* system, uint32_t frames, int32_t count) {
    MixHold hold;
    MixCall("SystemSetBufferSize %u %d", frames, count);
    if (MkResult r = MixCheckSetting(system))
        return r;
    if (MixFails("SystemSetBufferSize"))
        return MK_ERR_TEST;
    // Each frame of a block lasts 1/44100 s: the default 1024 make about 23 ms, and 4 such blocks
    // about 93 ms of delay.
    if (frames < 64 || frames > 65536 || count < 2 || count > 64)
        return MK_ERR_INVALID_PARAM;
    system->bufferFrames = frames;
    system->bufferCount = count;
    return MK_OK;
}

MK_API MkResult MkSystemSetOutput(MkSystem* system, int32_t output) {
    MixHold hold;
    MixCall("SystemSetOutput %d", output);
    if (MkResult r = MixCheckSetting(system))
        return r;
    if (MixFails("SystemSetOutput"))
        return MK_ERR_TEST;
    if (output != MK_OUTPUT_AUTO && output != MK_OUTPUT_WAVE_OUT && output != MK_OUTPUT_LOW_LATENCY)
        return MK_ERR_INVALID_PARAM;
    system->output = output;
    return MK_OK;
}

// Ends the settings phase. A failed init leaves the system uninitialised, so the caller may choose
// other settings, such as another output, and try again.
MK_API MkResult MkSystemInit(MkSystem* system, int32_t channels, uint32_t flags, void* extra) {
    MixHold hold;
    MixCall("SystemInit %d 0x%x %s", channels, flags, extra ? "extra" : "null");
    if (MkResult r = MixCheckSetting(system))
        return r;
    if (MixFails("SystemInit"))
        return MK_ERR_TEST;
    if (channels <= 0 || channels > MIX_MAX_CHANNELS)
        return MK_ERR_INVALID_PARAM;
    // The low-latency driver output does not exist on this machine.
    if (system->output == MK_OUTPUT_LOW_LATENCY)
        return MK_ERR_OUTPUT;
    // Filled before the output opens, since its thread walks the slots. They are not resized while
    // the system runs, so references into them stay good under the lock.
    system->slots.assign(size_t(channels), MixSlot());
    // Set here too because test mode opens no output, yet MkTestMix needs the channel count.
    system->outChannels = system->speakerMode == MK_SPEAKERS_MONO ? 1 : 2;
    if (!s_mixTest) {
        if (MkResult r = MixOpenOutput(*system)) {
            system->slots.clear();
            return r;
        }
    }
    system->lastUpdateMs = GetTickCount();
    system->initialised = true;
    return MK_OK;
}

MK_API MkResult MkSystemGetHardwareChannels(MkSystem* system, int32_t* count2d, int32_t* count3d,
                                            int32_t* total) {
    MixHold hold;
    MixCall("SystemGetHardwareChannels");
    if (MkResult r = MixCheckInit(system))
        return r;
    if (MixFails("SystemGetHardwareChannels"))
        return MK_ERR_TEST;
    // A software mixer has no hardware voices; tests may give some.
    int32_t n2d = s_mixTest ? s_mixTestHardware2d : 0;
    int32_t n3d = s_mixTest ? s_mixTestHardware3d : 0;
    if (count2d)
        *count2d = n2d;
    if (count3d)
        *count3d = n3d;
    if (total)
        *total = n2d + n3d;
    return MK_OK;
}

MK_API MkResult MkSystemSet3dSettings(MkSystem* system, float dopplerScale, float distanceFactor,
                                      float rolloffScale) {
    MixHold hold;
    MixCall("SystemSet3dSettings %g %g %g", double(dopplerScale), double(distanceFactor),
            double(rolloffScale));
    if (!system || system != s_mixSystem)
        return MK_ERR_INVALID_HANDLE;
    if (MixFails("SystemSet3dSettings"))
        return MK_ERR_TEST;
    // Written as negated comparisons so that NaN is refused as well.
    if (!(distanceFactor > 0) || !(rolloffScale >= 0) || !(dopplerScale >= 0))
        return MK_ERR_INVALID_PARAM;
    system->dopplerScale = dopplerScale;
    system->distanceFactor = distanceFactor;
    system->rolloffScale = rolloffScale;
    return MK_OK;
}

MK_API MkResult MkSystemSet3dListener(MkSystem* system, int32_t listener, const MkVector* position,
                                      const MkVector* velocity, const MkVector* forward,
                                      const MkVector* up) {
    MixHold hold;
    char a[96], b[96], c[96], d[96];
    MixCall("SystemSet3dListener %d %s %s %s %s", listener, MixVec(a, sizeof(a), position),
            MixVec(b, sizeof(b), velocity), MixVec(c, sizeof(c), forward), MixVec(d, sizeof(d), up));
    if (!system || system != s_mixSystem)
        return MK_ERR_INVALID_HANDLE;
    if (MixFails("SystemSet3dListener"))
        return MK_ERR_TEST;
    if (listener != 0)
        return MK_ERR_INVALID_PARAM;
    // A null vector keeps the earlier value.
    if (position)
        system->listenerPosition = *position;
    if (forward)
        system->listenerForward = *forward;
    if (up)
        system->listenerUp = *up;
    return MK_OK;
}

MK_API MkResult MkSystemUpdate(MkSystem* system) {
    MixHold hold;
    MixCall("SystemUpdate");
    if (MkResult r = MixCheckInit(system))
        return r;
    if (MixFails("SystemUpdate"))
        return MK_ERR_TEST;
    uint32_t now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 makes 32
    // ms.
    uint32_t elapsed = now - system->lastUpdateMs;
    system->lastUpdateMs = now;
    // The output thread moves the channels; in test mode the update does.
    if (!s_mixTest)
        return MK_OK;
    if (s_mixTestStep)
        elapsed = s_mixTestStep;
    for (MixSlot& slot : system->slots)
        if (slot.active && !slot.paused && slot.frequency > 0)
            MixAdvance(slot, double(slot.frequency) * elapsed / 1000.0);
    return MK_OK;
}

// Copies the samples, so the caller's buffer may go after the call. An empty sound is accepted,
// and a channel playing it ends at its first unpaused step.
MK_API MkResult MkSystemCreateSound(MkSystem* system, const void* data, uint32_t mode,
                                    const MkSoundInfo* info, MkSound** sound) {
    MixHold hold;
    MixCall("SystemCreateSound %s 0x%x %u %d %d %d", data ? "data" : "null", mode,
            info ? info->length : 0, info ? info->channels : 0, info ? info->frequency : 0,
            info ? info->format : 0);
    if (!sound)
        return MK_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (MkResult r = MixCheckInit(system))
        return r;
    if (MixFails("SystemCreateSound"))
        return MK_ERR_TEST;
    // Only raw 16-bit PCM from memory.
    if (!data || !info || info->size != sizeof(MkSoundInfo) || !(mode & MK_MODE_RAW) ||
        !(mode & MK_MODE_MEMORY) || info->format != MK_FORMAT_PCM16 ||
        (info->channels != 1 && info->channels != 2) || info->frequency <= 0 ||
        ((mode & MK_MODE_LOOP_OFF) && (mode & MK_MODE_LOOP_NORMAL)))
        return MK_ERR_INVALID_PARAM;
    auto* created = new (std::nothrow) MkSound;
    if (!created)
        return MK_ERR_MEMORY;
    try {
        created->data.assign(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + info->length);
    } catch (...) {
        delete created;
        return MK_ERR_MEMORY;
    }
    created->id = s_mixNextSoundId++;
    created->mode = mode;
    created->channels = info->channels;
    created->frequency = info->frequency;
    s_mixSounds.insert(created);
    *sound = created;
    MixCall("  -> sound %u", created->id);
    return MK_OK;
}

// Takes the first free slot and never cuts off a playing channel: with all slots busy it reports
// MK_ERR_NO_CHANNEL. Starting paused lets the caller set volume and position before the first
// sample is heard.
MK_API MkResult MkSystemPlaySound(MkSystem* system, int32_t channel, MkSound* sound, int32_t paused,
                                  MkChannel** out) {
    MixHold hold;
    MixCall("SystemPlaySound %d %u %d", channel,
            s_mixSounds.count(sound) ? sound->id : 0u, paused);
    if (!out)
        return MK_ERR_INVALID_PARAM;
    *out = nullptr;
    if (MkResult r = MixCheckInit(system))
        return r;
    if (MixFails("SystemPlaySound"))
        return MK_ERR_TEST;
    if (!s_mixSounds.count(sound))
        return MK_ERR_INVALID_HANDLE;
    if (channel != MK_CHANNEL_FREE)
        return MK_ERR_INVALID_PARAM;
    for (size_t i = 0; i < system->slots.size(); ++i) {
        MixSlot& slot = system->slots[i];
        if (slot.active)
            continue;
        // The generation survives the reset of the slot: MixEnd has already moved it on, and
        // starting again at 1 would bring old handles back to life.
        uint32_t generation = slot.generation;
        slot = MixSlot();
        slot.generation = generation;
        slot.active = true;
        slot.sound = sound;
        slot.paused = paused != 0;
        slot.loopCount = (sound->mode & MK_MODE_LOOP_NORMAL) ? -1 : 0;
        slot.frequency = float(sound->frequency);
        *out = MixHandle(uint32_t(i), generation);
        MixCall("  -> channel %u", uint32_t(i));
        return MK_OK;
    }
    return MK_ERR_NO_CHANNEL;
}

// ---- Sounds ----

MK_API MkResult MkSoundLock(MkSound* sound, uint32_t offset, uint32_t length, void** ptr1,
                            void** ptr2, uint32_t* len1, uint32_t* len2) {
    MixHold hold;
    MixCall("SoundLock %u %u %u", s_mixSounds.count(sound) ? sound->id : 0u, offset, length);
    if (!ptr1 || !len1)
        return MK_ERR_INVALID_PARAM;
    *ptr1 = nullptr;
    *len1 = 0;
    if (ptr2)
        *ptr2 = nullptr;
    if (len2)
        *len2 = 0;
    if (!s_mixSounds.count(sound))
        return MK_ERR_INVALID_HANDLE;
    if (MixFails("SoundLock"))
        return MK_ERR_TEST;
    const uint32_t size = uint32_t(sound->data.size());
    if (offset >= size || !length)
        return MK_ERR_INVALID_PARAM;
    // A range past the end goes on at the start (ring buffers).
    length = std::min(length, size);
    // For 1000 bytes, offset 900 and length 300 give 100 bytes at the end and 200 at the start.
    // The cap on the length keeps the two parts from overlapping.
    uint32_t first = std::min(length, size - offset);
    *ptr1 = sound->data.data() + offset;
    *len1 = first;
    if (first < length) {
        if (!ptr2 || !len2)
            return MK_ERR_INVALID_PARAM;
        *ptr2 = sound->data.data();
        *len2 = length - first;
    }
    return MK_OK;
}

MK_API MkResult MkSoundUnlock(MkSound* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    MixHold hold;
    MixCall("SoundUnlock %u %u %u", s_mixSounds.count(sound) ? sound->id : 0u, len1, len2);
    if (!s_mixSounds.count(sound))
        return MK_ERR_INVALID_HANDLE;
    // Writes went directly into the sound, so there is nothing to copy back.
    return MixFails("SoundUnlock") ? MK_ERR_TEST : MK_OK;
}

MK_API MkResult MkSoundRelease(MkSound* sound) {
    MixHold hold;
    MixCall("SoundRelease %u", s_mixSounds.count(sound) ? sound->id : 0u);
    if (!s_mixSounds.count(sound))
        return MK_ERR_INVALID_HANDLE;
    // Channels playing the sound are ended before it is deleted, or the next mix would follow a
    // dangling pointer. The lock keeps the output thread out between the two steps.
    if (s_mixSystem)
        for (MixSlot& slot : s_mixSystem->slots)
            if (slot.active && slot.sound == sound)
                MixEnd(slot);
    s_mixSounds.erase(sound);
    delete sound;
    return MK_OK;
}

// ---- Channels ----

#define MIX_CHANNEL_CALL(name, format, ...)                                                        \
    MixHold hold;                                                                                  \
    MixCall(name " %d" format, MixSlotLog(channel), __VA_ARGS__);                                  \
    if (MixFails(name))                                                                            \
        return MK_ERR_TEST;                                                                        \
    MixSlot* slot = MixSlotOf(channel);                                                            \
    if (!slot)                                                                                     \
        return MK_ERR_INVALID_HANDLE

// The macro logs the call, applies a requested failure and finds the slot, returning early for a
// stale handle. It also declares the lock holder, so slot stays valid to the end of the function.
// The other channel calls work the same way.
MK_API MkResult MkChannelSetPaused(MkChannel* channel, int32_t paused) {
    MIX_CHANNEL_CALL("ChannelSetPaused", " %d", paused);
    slot->paused = paused != 0;
    return MK_OK;
}

MK_API MkResult MkChannelSetLoopCount(MkChannel* channel, int32_t count) {
    MIX_CHANNEL_CALL("ChannelSetLoopCount", " %d", count);
    // -1 loops without end; a new count takes effect at the next end of the sound.
    if (count < -1)
        return MK_ERR_INVALID_PARAM;
    slot->loopCount = count;
    return MK_OK;
}

MK_API MkResult MkChannelGetLoopCount(MkChannel* channel, int32_t* count) {
    // The macro needs at least one argument after the format, hence the empty string.
    MIX_CHANNEL_CALL("ChannelGetLoopCount", "%s", "");
    if (!count)
        return MK_ERR_INVALID_PARAM;
    *count = slot->loopCount;
    return MK_OK;
}

MK_API MkResult MkChannelSetVolume(MkChannel* channel, float volume) {
    MIX_CHANNEL_CALL("ChannelSetVolume", " %g", double(volume));
    if (!(volume >= 0))
        return MK_ERR_INVALID_PARAM;
    // Louder values are taken as 1, while negative ones and NaN are refused.
    slot->volume = std::min(volume, 1.0f);
    return MK_OK;
}

MK_API MkResult MkChannelSetPan(MkChannel* channel, float pan) {
    MIX_CHANNEL_CALL("ChannelSetPan", " %g", double(pan));
    if (!(pan >= -1 && pan <= 1))
        return MK_ERR_INVALID_PARAM;
    // Used for sounds without the 3-D flag; the others get their pan from the position in
    // MixGains.
    slot->pan = pan;
    return MK_OK;
}

MK_API MkResult MkChannelSetFrequency(MkChannel* channel, float frequency) {
    MIX_CHANNEL_CALL("ChannelSetFrequency", " %g", double(frequency));
    // 0 is allowed and holds the channel where it is without ending it.
    if (!(frequency >= 0 && frequency <= 1000000))
        return MK_ERR_INVALID_PARAM;
    slot->frequency = frequency;
    return MK_OK;
}

MK_API MkResult MkChannelSet3dMinMaxDistance(MkChannel* channel, float minDistance,
                                             float maxDistance) {
    MIX_CHANNEL_CALL("ChannelSet3dMinMaxDistance", " %g %g", double(minDistance),
                     double(maxDistance));
    // Equal distances are accepted: the gain then stays full at any distance.
    if (!(minDistance >= 0 && maxDistance >= minDistance))
        return MK_ERR_INVALID_PARAM;
    slot->minDistance = minDistance;
    slot->maxDistance = maxDistance;
    return MK_OK;
}

MK_API MkResult MkChannelSet3dAttributes(MkChannel* channel, const MkVector* position,
                                         const MkVector* velocity) {
    char a[96], b[96];
    MIX_CHANNEL_CALL("ChannelSet3dAttributes", " %s %s", MixVec(a, sizeof(a), position),
                     MixVec(b, sizeof(b), velocity));
    if (position)
        slot->position = *position;
    return MK_OK;
}

MK_API MkResult MkChannelIsPlaying(MkChannel* channel, int32_t* playing) {
    // Cleared before the macro, which returns early with an error once the channel has ended: the
    // caller then still reads "not playing". A paused channel counts as playing.
    if (playing)
        *playing = 0;
    MIX_CHANNEL_CALL("ChannelIsPlaying", "%s", "");
    if (!playing)
        return MK_ERR_INVALID_PARAM;
    *playing = 1;
    return MK_OK;
}

MK_API MkResult MkChannelGetPosition(MkChannel* channel, uint32_t* position, int32_t unit) {
    if (position)
        *position = 0;
    MIX_CHANNEL_CALL("ChannelGetPosition", " %d", unit);
    if (!position)
        return MK_ERR_INVALID_PARAM;
    // The fraction is dropped. Frame 100 of a stereo sound is byte 400.
    uint32_t frame = uint32_t(slot->frame);
    switch (unit) {
    case MK_UNIT_BYTES:
        *position = frame * uint32_t(slot->sound->channels) * 2;
        return MK_OK;
    case MK_UNIT_FRAMES:
        *position = frame;
        return MK_OK;
    case MK_UNIT_MS:
        *position = uint32_t(uint64_t(frame) * 1000 / uint32_t(slot->sound->frequency));
        return MK_OK;
    default:
        return MK_ERR_INVALID_PARAM;
    }
}

MK_API MkResult MkChannelStop(MkChannel* channel) {
    MIX_CHANNEL_CALL("ChannelStop", "%s", "");
    // The handle is stale from here on, so a second stop reports MK_ERR_INVALID_HANDLE.
    MixEnd(*slot);
    return MK_OK;
}

#undef MIX_CHANNEL_CALL

// ---- Test mode ----

MK_API MkResult MkTestSetup(const MkTestDriver* drivers, int32_t count, int32_t hardware2d,
                            int32_t hardware3d) {
    MixHold hold;
    if (s_mixSystem)
        return MK_ERR_STATE;
    s_mixTestDrivers.clear();
    s_mixTestFails.clear();
    s_mixTestStep = 0;
    s_mixCalls.clear();
    s_mixTest = count >= 0;
    if (!s_mixTest)
        return MK_OK;
    if (count && !drivers)
        return MK_ERR_INVALID_PARAM;
    for (int32_t i = 0; i < count; ++i)
        s_mixTestDrivers.push_back({drivers[i].name ? drivers[i].name : "", drivers[i].caps,
                                    drivers[i].minFrequency, drivers[i].maxFrequency,
                                    drivers[i].speakerMode});
    s_mixTestHardware2d = hardware2d;
    s_mixTestHardware3d = hardware3d;
    return MK_OK;
}

// Adds one function to the failing ones; null clears them all.
MK_API void MkTestFail(const char* function) {
    MixHold hold;
    if (function)
        s_mixTestFails.insert(function);
    else
        s_mixTestFails.clear();
}

MK_API void MkTestSetStep(uint32_t ms) {
    MixHold hold;
    s_mixTestStep = ms;
}

MK_API const char* MkTestGetCalls(void) {
    MixHold hold;
    // A copy, so that later calls do not change or move the text under the caller. It holds until
    // the next MkTestGetCalls.
    s_mixCallsOut = s_mixCalls;
    return s_mixCallsOut.c_str();
}

MK_API void MkTestClearCalls(void) {
    MixHold hold;
    s_mixCalls.clear();
}

// Mixes on the caller's thread and moves the channels on as real output would. The buffer needs
// two samples per frame, or one when the speaker mode is mono.
MK_API MkResult MkTestMix(int16_t* out, uint32_t frames) {
    MixHold hold;
    if (!s_mixTest || !s_mixSystem || !s_mixSystem->initialised)
        return MK_ERR_STATE;
    if (!out)
        return MK_ERR_INVALID_PARAM;
    MixInto(*s_mixSystem, out, frames);
    return MK_OK;
}

// Counts sounds not yet released, including those left over from a released system.
MK_API int32_t MkTestGetSoundCount(void) {
    MixHold hold;
    return int32_t(s_mixSounds.size());
}

MK_API int32_t MkTestGetSystemCount(void) {
    MixHold hold;
    return s_mixSystem ? 1 : 0;
}
