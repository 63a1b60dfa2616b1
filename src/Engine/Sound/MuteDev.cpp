// The no-sound device and the mute device.
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndInt.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <new>

namespace {

// ---- No-sound device: everything does nothing or fails ----

void INullAddRef(SndDeviceSound*) {}
// No sound object ever comes out of this device, so its other entries take a sound argument only
// to match the table and ignore it.
SndDeviceSound* INullCreate(uint32_t, const SndWaveFormat*, uint32_t, const void*) {
    return nullptr;
}
void INullVoid() {}
SndDeviceSound* INullDuplicate(SndDeviceSound*) {
    return nullptr;
}
bool INullFalse() {
    return false;
}
uint32_t INullZero() {
    return 0;
}
const char* INullDeviceName() {
    return "Unknown Device";
}
const char* INullVendorName() {
    return "Unknown Vendor";
}
bool INullGetPosition(SndDeviceSound*, uint32_t* position) {
    if (position)
        *position = 0;
    return false;
}
// Clears each output the caller asked for, so after the failed lock it holds null regions of zero
// bytes; every output pointer may be null.
bool INullLock(SndDeviceSound*, uint32_t, uint32_t, void** data1, uint32_t* bytes1, void** data2,
               uint32_t* bytes2) {
    if (data1)
        *data1 = nullptr;
    if (bytes1)
        *bytes1 = 0;
    if (data2)
        *data2 = nullptr;
    if (bytes2)
        *bytes2 = 0;
    return false;
}
void INullPlay(const SndInfo*, const SndWaveFormat*, SndDeviceSound*) {}
bool INullIsPlaying(SndDeviceSound*) {
    return false;
}
void INullSound(SndDeviceSound*) {}
void INullCount(uint32_t) {}
void INullStereo(bool) {}
void INull3dSettings(float, float, float, float) {}
void INullFrequency(SndDeviceSound*, uint32_t) {}
void INullListener(const float*, const float*) {}
void INullEnvironment(const SndReverbRecord*) {}
void INullPan(SndDeviceSound*, float) {}
void INullPosition(SndDeviceSound*, const float*) {}
void INullSoundReverb(SndDeviceSound*, const SndSoundReverbRecord*) {}
void INullVolume(SndDeviceSound*, int32_t) {}
void INullUnlock(SndDeviceSound*, void*, uint32_t, void*, uint32_t) {}

// Init answers false, which callers see as a device that failed to start; the remaining entries
// still exist, so any of them can be called without a null check.
constexpr SndDevice s_nullDevice = {
    .AddRefSound = INullAddRef,
    .CreateSound = INullCreate,
    .Shutdown = INullVoid,
    .DuplicateSound = INullDuplicate,
    .HasSeriousError = INullFalse,
    .GetHardwareSoundCount = INullZero,
    .GetDeviceName = INullDeviceName,
    .GetEaxLevel = INullZero,
    .GetHardware2dChannels = INullZero,
    .GetHardware3dChannels = INullZero,
    .GetPlayPosition = INullGetPosition,
    .GetSpeakerMode = INullZero,
    .GetVendorName = INullVendorName,
    .Init = INullFalse,
    .Lock = INullLock,
    .Play = INullPlay,
    .IsPlaying = INullIsPlaying,
    .ReleaseSound = INullSound,
    .SetMaxEaxLevel = INullCount,
    .SetMaxHardwareSounds = INullCount,
    .SetStereoOutput = INullStereo,
    .Set3dSettings = INull3dSettings,
    .ClearSeriousError = INullVoid,
    .StopLooping = INullSound,
    .Update = INullVoid,
    .SetFrequency = INullFrequency,
    .UpdateListener = INullListener,
    .SetEnvironment = INullEnvironment,
    .SetPan = INullPan,
    .SetSoundPosition = INullPosition,
    .SetSoundReverb = INullSoundReverb,
    .SetVolume = INullVolume,
    .Unlock = INullUnlock,
};

// ---- Mute device ----

struct MuteSound {
    // Place in IMuteList, embedded in the record, so linking needs no allocation of its own.
    TLink<MuteSound> link;
    // Starts at 1 for the creator. It is atomic because AddRef and Release change it without
    // taking IMuteLock.
    std::atomic<int32_t> refCount;
    SndWaveFormat format;
    uint32_t flags;
    // Taken from the flags at creation and cleared by IMuteStopLooping, while `flags` keeps the
    // value passed in.
    bool looping;
    uint32_t size;     // bytes
    // Stays below `size` whenever `size` is not zero, and is 0 for an empty sound.
    uint32_t position; // bytes
    // Set by IMutePlay; cleared by the listener update once a sound that does not loop reaches its
    // end.
    bool playing;
};

// The list is reached from the game thread (update) and the decode thread (create,
// release): it is only walked or changed under this lock.
CCritSect& IMuteLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}
TList<MuteSound>& IMuteList() {
    // Allocated once and not deleted, so no static destructor takes the list away from a thread
    // that still releases sounds at process exit.
    static TList<MuteSound>& list = *new TList<MuteSound>(LinkOffset<MuteSound>(&MuteSound::link));
    return list;
}

// One buffer serves the locks of all sounds; a MuteSound holds sizes and positions but no samples.
uint8_t* s_muteScratch;
uint32_t s_muteScratchBytes;
std::atomic<bool> s_muteBufferLocked;

// The opaque device sound is the MuteSound pointer that IMuteCreate cast on its way out, so only
// sounds made by this device may come in.
MuteSound* IMuteSound(SndDeviceSound* sound) {
    return reinterpret_cast<MuteSound*>(sound);
}

void IMuteAddRef(SndDeviceSound* sound) {
    IMuteSound(sound)->refCount.fetch_add(1);
}

SndDeviceSound* IMuteCreate(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                            const void*) {
    // Constructed in place on MemAlloc memory, which is why IMuteRelease calls the destructor by
    // hand and then MemFree instead of using delete.
    auto* rec = new (MemAlloc(sizeof(MuteSound), MEM_FLAG_ZERO)) MuteSound();
    rec->refCount.store(1);
    if (format)
        rec->format = *format;
    rec->flags = flags;
    rec->looping = (flags & SND_DEVICE_LOOPING_MASK) != 0;
    rec->size = bytes;
    // Taken only once the record is filled in, so an update walking the list never meets a
    // half-built sound.
    CCritSectLock lock(IMuteLock());
    IMuteList().LinkTail(rec);
    return reinterpret_cast<SndDeviceSound*>(rec);
}

// Frees the scratch memory only; sounds still in the list live on until their last release.
void IMuteShutdown() {
    MemFree(s_muteScratch);
    s_muteScratch = nullptr;
    s_muteScratchBytes = 0;
}

// Gives the same record with one more reference, not a copy: both holders share position, looping
// and playing state, and each must release it once.
SndDeviceSound* IMuteDuplicate(SndDeviceSound* sound) {
    IMuteAddRef(sound);
    return sound;
}

bool IMuteGetPosition(SndDeviceSound* sound, uint32_t* position) {
    CCritSectLock lock(IMuteLock());
    *position = IMuteSound(sound)->position;
    return true;
}

bool IMuteInit() {
    // Drops the buffer of an earlier Init first, so a repeated Init does not leak it.
    IMuteShutdown();
    s_muteScratch = static_cast<uint8_t*>(MemAlloc(MUTE_DEV_SCRATCH_BYTES));
    s_muteScratchBytes = MUTE_DEV_SCRATCH_BYTES;
    return true;
}

bool IMuteLockBuffer(SndDeviceSound*, uint32_t, uint32_t bytes, void** data1, uint32_t* bytes1,
                     void** data2, uint32_t* bytes2) {
    ASSERT_MSG(!s_muteBufferLocked.exchange(true), "!s_bufferLocked");
    // A request equal to the current size grows the buffer too, so it always stays larger than the
    // region handed out. After a shutdown the size is 0 and any request, even one of 0 bytes,
    // allocates.
    if (bytes >= s_muteScratchBytes) {
        // Whatever the caller writes is thrown away: only the size matters.
        ASSERT_MSG(bytes <= UINT32_MAX - MUTE_DEV_SCRATCH_SLACK, "bytes");
        // The old contents are not carried over, and a pointer from an earlier lock is dead from
        // here on.
        MemFree(s_muteScratch);
        s_muteScratchBytes = bytes + MUTE_DEV_SCRATCH_SLACK;
        s_muteScratch = static_cast<uint8_t*>(MemAlloc(s_muteScratchBytes));
    }
    *data1 = s_muteScratch;
    *bytes1 = bytes;
    // The region is always one piece, since the offset is ignored and nothing wraps, so the second
    // part is reported empty.
    if (data2)
        *data2 = nullptr;
    if (bytes2)
        *bytes2 = 0;
    return true;
}

void IMutePlay(const SndInfo*, const SndWaveFormat*, SndDeviceSound* sound) {
    CCritSectLock lock(IMuteLock());
    MuteSound* rec = IMuteSound(sound);
    // Playing always starts from the beginning, also for a sound that is already under way.
    rec->position = 0;
    rec->playing = true;
}

bool IMuteIsPlaying(SndDeviceSound* sound) {
    CCritSectLock lock(IMuteLock());
    return IMuteSound(sound)->playing;
}

void IMuteRelease(SndDeviceSound* sound) {
    MuteSound* rec = IMuteSound(sound);
    // fetch_sub gives the count before the change, so `left` is the count after it: from 2 it is 1
    // and the record stays, from 1 it is 0 and this caller alone destroys it.
    int32_t left = rec->refCount.fetch_sub(1) - 1;
    ASSERT_MSG(left >= 0, "refCount >= 0");
    if (left)
        return;
    {
        // Unlinked under the lock before the memory goes, so a list walk in another thread cannot
        // reach a freed record.
        CCritSectLock lock(IMuteLock());
        IMuteList().Unlink(rec);
    }
    rec->~MuteSound();
    MemFree(rec);
}

// Does not stop the sound: it plays on from where it is and ends when an update carries it past
// `size`.
void IMuteStopLooping(SndDeviceSound* sound) {
    CCritSectLock lock(IMuteLock());
    IMuteSound(sound)->looping = false;
}

// Every playing sound moves on by the update's elapsed time at its format's byte rate.
void IMuteUpdateListener(const float*, const float*) {
    const uint64_t elapsed = SndGetElapsedMs();
    CCritSectLock lock(IMuteLock());
    for (MuteSound* rec = IMuteList().Head(); rec; rec = IMuteList().Next(rec)) {
        if (!rec->playing)
            continue;
        // Worked out in 64 bits, as 30000 ms at 176400 bytes per second already gives a product
        // above 32 bits. An update of 16 ms at that rate adds 2822 bytes.
        uint64_t position = rec->position + elapsed * rec->format.avgBytesPerSec / 1000;
        if (position < rec->size) {
            rec->position = uint32_t(position);
        } else if (rec->looping && rec->size) {
            // The remainder covers updates longer than the sound: position 2500 in 1000 bytes
            // becomes 500. The size test above keeps the divisor from being zero.
            rec->position = uint32_t(position % rec->size);
        } else {
            rec->playing = false;
            // A finished sound rests on its last byte, keeping the position inside the buffer.
            rec->position = rec->size ? rec->size - 1 : 0;
        }
    }
}

void IMuteUnlock(SndDeviceSound*, void*, uint32_t, void*, uint32_t) {
    ASSERT_MSG(s_muteBufferLocked.exchange(false), "s_bufferLocked");
}

// Time moves in the UpdateListener entry, while Update does nothing: without listener updates no
// sound advances or ends. Volume, pan and frequency changes are dropped, so they do not alter how
// long a sound lasts.
constexpr SndDevice s_muteDevice = {
    .AddRefSound = IMuteAddRef,
    .CreateSound = IMuteCreate,
    .Shutdown = IMuteShutdown,
    .DuplicateSound = IMuteDuplicate,
    .HasSeriousError = INullFalse,
    .GetHardwareSoundCount = INullZero,
    .GetDeviceName = INullDeviceName,
    .GetEaxLevel = INullZero,
    .GetHardware2dChannels = INullZero,
    .GetHardware3dChannels = INullZero,
    .GetPlayPosition = IMuteGetPosition,
    .GetSpeakerMode = INullZero,
    .GetVendorName = INullVendorName,
    .Init = IMuteInit,
    .Lock = IMuteLockBuffer,
    .Play = IMutePlay,
    .IsPlaying = IMuteIsPlaying,
    .ReleaseSound = IMuteRelease,
    .SetMaxEaxLevel = INullCount,
    .SetMaxHardwareSounds = INullCount,
    .SetStereoOutput = INullStereo,
    .Set3dSettings = INull3dSettings,
    .ClearSeriousError = INullVoid,
    .StopLooping = IMuteStopLooping,
    .Update = INullVoid,
    .SetFrequency = INullFrequency,
    .UpdateListener = IMuteUpdateListener,
    .SetEnvironment = INullEnvironment,
    .SetPan = INullPan,
    .SetSoundPosition = INullPosition,
    .SetSoundReverb = INullSoundReverb,
    .SetVolume = INullVolume,
    .Unlock = IMuteUnlock,
};

} // namespace

const SndDevice* NullDevGetDevice() {
    return &s_nullDevice;
}

const SndDevice* MuteDevGetDevice() {
    return &s_muteDevice;
}

// Reads 0 until the scratch buffer is first allocated and again after a shutdown.
uint32_t MuteDevGetScratchBytes() {
    return s_muteScratchBytes;
}

// Counts records, playing or not; a duplicated sound counts once because it shares its record.
uint32_t MuteDevGetSoundCount() {
    CCritSectLock lock(IMuteLock());
    uint32_t count = 0;
    for (MuteSound* rec = IMuteList().Head(); rec; rec = IMuteList().Next(rec))
        ++count;
    return count;
}
