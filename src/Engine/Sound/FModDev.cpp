// The mixer device: software mixing through the mixer kit (KvMixKit.dll beside the
// program, loaded at the first Init). Every call into the kit outside Init holds the
// device's one lock, since the game and the decode thread both reach it; Init runs
// before the decode thread starts.
#include "Engine/Sound/SndDevice.h"

#if !defined(_WIN32)

// No mixer kit off Windows: the device fails to start, as the no-sound device does.
const SndDevice* FModDevGetDevice() {
    // The no-sound device's table is copied into a static of its own at the first call, so the
    // returned pointer differs from the one NullDevGetDevice gives.
    static const SndDevice s_fmodDevice = *NullDevGetDevice();
    return &s_fmodDevice;
}

#else

#include <windows.h>

#include "Base/Os/CritSect.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/FModDev.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndUtility.h"
#include "Stub/Fmod/MixKit.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// The kit's entry points, resolved by name.
struct FModKit {
    // Each pointer takes its type from the kit header through decltype, which does not evaluate
    // its operand. The header's declarations are used without linking to the functions, and a
    // changed signature there carries over here.
    decltype(&MkSystemCreate) SystemCreate;
    decltype(&MkSystemRelease) SystemRelease;
    decltype(&MkSystemGetNumDrivers) SystemGetNumDrivers;
    decltype(&MkSystemGetDriverName) SystemGetDriverName;
    decltype(&MkSystemGetDriverCaps) SystemGetDriverCaps;
    decltype(&MkSystemSetSoftwareChannels) SystemSetSoftwareChannels;
    decltype(&MkSystemSetSpeakerMode) SystemSetSpeakerMode;
    decltype(&MkSystemSetBufferSize) SystemSetBufferSize;
    decltype(&MkSystemSetOutput) SystemSetOutput;
    decltype(&MkSystemInit) SystemInit;
    decltype(&MkSystemGetHardwareChannels) SystemGetHardwareChannels;
    decltype(&MkSystemSet3dSettings) SystemSet3dSettings;
    decltype(&MkSystemSet3dListener) SystemSet3dListener;
    decltype(&MkSystemUpdate) SystemUpdate;
    decltype(&MkSystemCreateSound) SystemCreateSound;
    decltype(&MkSystemPlaySound) SystemPlaySound;
    decltype(&MkSoundLock) SoundLock;
    decltype(&MkSoundUnlock) SoundUnlock;
    decltype(&MkSoundRelease) SoundRelease;
    decltype(&MkChannelSetPaused) ChannelSetPaused;
    decltype(&MkChannelSetLoopCount) ChannelSetLoopCount;
    decltype(&MkChannelSetVolume) ChannelSetVolume;
    decltype(&MkChannelSetPan) ChannelSetPan;
    decltype(&MkChannelSetFrequency) ChannelSetFrequency;
    decltype(&MkChannelSet3dMinMaxDistance) ChannelSet3dMinMaxDistance;
    decltype(&MkChannelSet3dAttributes) ChannelSet3dAttributes;
    decltype(&MkChannelIsPlaying) ChannelIsPlaying;
    decltype(&MkChannelGetPosition) ChannelGetPosition;
    decltype(&MkChannelStop) ChannelStop;
};

// The kit sound shared by a sound and its duplicates.
class FModSoundHolder {
public:
    // Counts the FModSound objects that point here, starting with the one IFModCreate makes. The
    // last of them to go frees the kit sound.
    std::atomic<int32_t> m_refCount{1};
    MkSound* m_sound = nullptr;
};

// This is what a SndDeviceSound handle really points to. Duplicates share the samples through the
// holder, but each has its own channel, so they play, stop and change volume independently.
class FModSound {
public:
    explicit FModSound(FModSoundHolder* holder) : m_holder(holder) {}
    FModSoundHolder* GetSound() const { return m_holder; }
    // The game thread plays a stream while the decode thread reads its position.
    MkChannel* GetChannel() const { return m_channel.load(); }
    // Called from IFModPlay under the device lock. Null is stored when a play fails, which makes
    // the other functions treat the sound as stopped.
    void SetChannel(MkChannel* channel) { m_channel.store(channel); }

    // Owners of this handle, counted apart from the holder's count. A sound and one duplicate are
    // two handles at 1 each, on a holder at 2.
    std::atomic<int32_t> m_refCount{1};

private:
    // Stands for one count on the holder, given back in IFModRelease.
    FModSoundHolder* m_holder;
    // Kept after the channel has run out, so a non-null value does not mean the sound is playing;
    // IFModIsPlaying asks the kit.
    std::atomic<MkChannel*> m_channel{nullptr};
};

// Doubles as the "kit loaded" flag. IFModShutdown leaves it set, so a later Init reuses the
// module.
HMODULE s_fmodModule;
FModKit s_fmodKit;
// Null whenever the device is not running; IFModCreate refuses to make sounds then.
MkSystem* s_system;
int32_t s_fmodDriverCount;
// The level the hardware offers, as written in the report. s_fmodEaxLevel is the same value capped
// by s_fmodMaxEax, and is what the engine is told.
uint32_t s_fmodEaxFound;
uint32_t s_fmodEaxLevel;
uint32_t s_fmodMaxEax = 3;
uint32_t s_fmodHardware2d;
uint32_t s_fmodHardware3d;
uint32_t s_fmodSpeakerMode;
// Read during Init, so a change takes effect at the next one.
bool s_fmodStereo;
bool s_fmodSeriousError;
bool s_fmodReported;
uint32_t s_fmodReportCount;
char s_fmodReport[256];
float s_fmodRolloff = 1.0f;
// The two scales turn a sound's range into its minimum and maximum distance in IFModPlay.
float s_fmodMinScale = 0.15f;
float s_fmodMaxScale = 15.0f;
float s_fmodDefaultDistance = 600.0f;

// The decode thread fills streams through Lock while the game thread plays them.
CCritSect& IFModLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

uint8_t* IFModScratch() {
    // Allocated on first use and kept for the life of the process. Its one user, IFModCreate,
    // holds the device lock, so two creations cannot share it at once.
    static uint8_t* scratch = static_cast<uint8_t*>(MemAlloc(FMOD_DEV_SCRATCH_BYTES, MEM_FLAG_ZERO));
    return scratch;
}

// Valid for handles made by IFModCreate or IFModDuplicate, which cast the other way.
FModSound* IFModSound(SndDeviceSound* sound) {
    return reinterpret_cast<FModSound*>(sound);
}

// The kit, loaded once by its full path beside the program; false when it or one of
// its entry points is missing.
bool IFModLoadKit() {
    if (s_fmodModule)
        return true;
    char16_t path[MAX_PATH];
    PathGetProgramDir(path, MAX_PATH);
    StrCat(path, FMOD_DEV_KIT_FILE, MAX_PATH);
    // With a full path, this flag makes Windows look for the kit's own dependent libraries in the
    // kit's directory first instead of the program's.
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(path), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return false;
    // Filled locally and copied to s_fmodKit when complete, so the global table is never left half
    // resolved.
    FModKit kit = {};
    bool complete = true;
    // The pointer type is deduced from the field passed in. One missing name turns complete false
    // for good, though the remaining names are still looked up.
    auto resolve = [&](auto& proc, const char* name) {
        proc = reinterpret_cast<std::remove_reference_t<decltype(proc)>>(
            reinterpret_cast<void*>(GetProcAddress(module, name)));
        complete = complete && proc;
    };
    resolve(kit.SystemCreate, "MkSystemCreate");
    resolve(kit.SystemRelease, "MkSystemRelease");
    resolve(kit.SystemGetNumDrivers, "MkSystemGetNumDrivers");
    resolve(kit.SystemGetDriverName, "MkSystemGetDriverName");
    resolve(kit.SystemGetDriverCaps, "MkSystemGetDriverCaps");
    resolve(kit.SystemSetSoftwareChannels, "MkSystemSetSoftwareChannels");
    resolve(kit.SystemSetSpeakerMode, "MkSystemSetSpeakerMode");
    resolve(kit.SystemSetBufferSize, "MkSystemSetBufferSize");
    resolve(kit.SystemSetOutput, "MkSystemSetOutput");
    resolve(kit.SystemInit, "MkSystemInit");
    resolve(kit.SystemGetHardwareChannels, "MkSystemGetHardwareChannels");
    resolve(kit.SystemSet3dSettings, "MkSystemSet3dSettings");
    resolve(kit.SystemSet3dListener, "MkSystemSet3dListener");
    resolve(kit.SystemUpdate, "MkSystemUpdate");
    resolve(kit.SystemCreateSound, "MkSystemCreateSound");
    resolve(kit.SystemPlaySound, "MkSystemPlaySound");
    resolve(kit.SoundLock, "MkSoundLock");
    resolve(kit.SoundUnlock, "MkSoundUnlock");
    resolve(kit.SoundRelease, "MkSoundRelease");
    resolve(kit.ChannelSetPaused, "MkChannelSetPaused");
    resolve(kit.ChannelSetLoopCount, "MkChannelSetLoopCount");
    resolve(kit.ChannelSetVolume, "MkChannelSetVolume");
    resolve(kit.ChannelSetPan, "MkChannelSetPan");
    resolve(kit.ChannelSetFrequency, "MkChannelSetFrequency");
    resolve(kit.ChannelSet3dMinMaxDistance, "MkChannelSet3dMinMaxDistance");
    resolve(kit.ChannelSet3dAttributes, "MkChannelSet3dAttributes");
    resolve(kit.ChannelIsPlaying, "MkChannelIsPlaying");
    resolve(kit.ChannelGetPosition, "MkChannelGetPosition");
    resolve(kit.ChannelStop, "MkChannelStop");
    // Unloading here leaves s_fmodModule null, so the next Init tries the load again from the
    // start.
    if (!complete) {
        FreeLibrary(module);
        return false;
    }
    s_fmodKit = kit;
    s_fmodModule = module;
    return true;
}

// Levels past the table read as "None": 3 gives "EAX 3", 7 gives "None".
const char* IFModEaxName(uint32_t level) {
    static const char* const names[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    return names[level < 6 ? level : 0];
}

// Tested from the highest level down, so a driver with both the REVERB_3 and REVERB_2 bits counts
// as 3. Level 1 is not reported; lacking all three bits means 0.
uint32_t IFModEaxFromCaps(uint32_t caps) {
    if (caps & MK_CAPS_REVERB_4)
        return 4;
    if (caps & MK_CAPS_REVERB_3)
        return 3;
    if (caps & MK_CAPS_REVERB_2)
        return 2;
    return 0;
}

// The real device is the first driver other than the primary one whose capabilities
// equal the primary's; its capability bits tell the reverb level.
void IFModWalkDrivers() {
    s_fmodDriverCount = 0;
    if (s_fmodKit.SystemGetNumDrivers(s_system, &s_fmodDriverCount) != MK_OK)
        s_fmodDriverCount = 0;
    // The reference values are filled when the primary driver is met, so it has to come before its
    // match in the kit's list. Drivers listed ahead of it are compared with these starting values.
    uint32_t refCaps = 0;
    int32_t refMin = 0, refMax = 0, refSpeakers = MK_SPEAKERS_STEREO;
    for (int32_t i = 0; i < s_fmodDriverCount; ++i) {
        char name[MK_DRIVER_NAME_CHARS];
        if (s_fmodKit.SystemGetDriverName(s_system, i, name, MK_DRIVER_NAME_CHARS) != MK_OK)
            continue;
        // Ends the string even if the kit filled the whole buffer, since StrCmp reads up to the
        // terminator.
        name[MK_DRIVER_NAME_CHARS - 1] = 0;
        uint32_t caps = 0;
        int32_t minFrequency = 0, maxFrequency = 0, speakers = 0;
        if (s_fmodKit.SystemGetDriverCaps(s_system, i, &caps, &minFrequency, &maxFrequency,
                                          &speakers) != MK_OK)
            continue;
        if (!StrCmp(name, "Primary Sound Driver")) {
            refCaps = caps;
            refMin = minFrequency;
            refMax = maxFrequency;
            refSpeakers = speakers;
            continue;
        }
        // All four values must agree. With no match, the two reverb levels keep the zeros Init
        // gave them.
        if (caps == refCaps && minFrequency == refMin && maxFrequency == refMax &&
            speakers == refSpeakers) {
            s_fmodEaxFound = IFModEaxFromCaps(caps);
            // With the default cap of 3, a driver showing REVERB_4 gives found 4 and level 3.
            s_fmodEaxLevel = s_fmodEaxFound < s_fmodMaxEax ? s_fmodEaxFound : s_fmodMaxEax;
            break;
        }
    }
}

// Translates the kit's layout to the engine's code; a layout not listed counts as stereo.
uint32_t IFModSpeakerCode(int32_t layout) {
    switch (layout) {
    case MK_SPEAKERS_SURROUND: return SND_SPEAKERS_SURROUND;
    case MK_SPEAKERS_5POINT1: return SND_SPEAKERS_5POINT1;
    case MK_SPEAKERS_7POINT1: return SND_SPEAKERS_7POINT1;
    default: return SND_SPEAKERS_STEREO;
    }
}

// The first rule that applies wins: an emulated driver gets 10 even when the fast-buffer key is
// set. Otherwise quality 0 or 1 gives 8, 2 gives 6 and anything else 4.
uint32_t IFModBufferCount(uint32_t driverCaps) {
    if (driverCaps & MK_CAPS_EMULATED)
        return 10;
    if (SndGetKeyValue(SND_KEY_MIXER_FASTBUF))
        return 4;
    switch (SndGetQuality()) {
    case 0:
    case 1: return 8;
    case 2: return 6;
    default: return 4;
    }
}

void IFModShutdown();

// The common exit for failed Init steps. It releases a system that was already created and is
// harmless before that, as IFModShutdown returns at once when there is none.
bool IFModFail() {
    LogMsg(LOG_ERROR, "Unable to initialize FMod.");
    IFModShutdown();
    return false;
}

// Creates the system, reads the drivers, makes the settings and then starts the kit with
// SystemInit. The stereo switch, the reverb cap and the sound keys are read on the way, so
// changing them later needs another Init.
bool IFModInit() {
    // Releases the system of an earlier Init, whose pointer SystemCreate would otherwise
    // overwrite.
    IFModShutdown();
    // Cleared first because later steps write these values just when they succeed; otherwise
    // figures from an earlier Init could remain.
    s_fmodEaxFound = 0;
    s_fmodEaxLevel = 0;
    s_fmodHardware2d = 0;
    s_fmodHardware3d = 0;
    s_fmodSpeakerMode = SND_SPEAKERS_STEREO;
    // Without a window the kit is not even loaded.
    if (!SndGetWindow() || !IFModLoadKit())
        return IFModFail();
    if (s_fmodKit.SystemCreate(&s_system) != MK_OK || !s_system) {
        // A pointer left by a failed creation must not reach SystemRelease through IFModFail.
        s_system = nullptr;
        return IFModFail();
    }

    IFModWalkDrivers();

    if (s_fmodKit.SystemSetSoftwareChannels(s_system, 128) != MK_OK)
        return IFModFail();

    uint32_t caps = 0;
    int32_t layout = 0;
    if (s_fmodKit.SystemGetDriverCaps(s_system, 0, &caps, nullptr, nullptr, &layout) != MK_OK)
        return IFModFail();
    // Keeps the driver's own layout. The stereo switch changes what the kit is told below, not
    // what IFModSpeakerMode reports.
    s_fmodSpeakerMode = IFModSpeakerCode(layout);
    if (s_fmodKit.SystemSetSpeakerMode(s_system, s_fmodStereo ? MK_SPEAKERS_STEREO : layout) !=
        MK_OK)
        return IFModFail();

    uint32_t buffers = IFModBufferCount(caps);
    // Minus one means the kit's own choice of output stays. If both keys are set, WINMM wins, and
    // it also replaces the buffer count worked out above with 10.
    int32_t output = -1;
    if (SndGetKeyValue(SND_KEY_MIXER_WINMM)) {
        output = MK_OUTPUT_WAVE_OUT;
        buffers = 10;
    } else if (SndGetKeyValue(SND_KEY_MIXER_ASIO)) {
        output = MK_OUTPUT_LOW_LATENCY;
    }
    // The results of this call and of SystemSetOutput are not checked, so a refusal here does not
    // by itself fail Init.
    s_fmodKit.SystemSetBufferSize(s_system, 1024, int32_t(buffers));
    if (output >= 0)
        s_fmodKit.SystemSetOutput(s_system, output);

    if (s_fmodKit.SystemInit(s_system, 128, 0, nullptr) != MK_OK)
        return IFModFail();
    int32_t count2d = 0, count3d = 0, total = 0;
    if (s_fmodKit.SystemGetHardwareChannels(s_system, &count2d, &count3d, &total) == MK_OK) {
        // Negative counts are raised to 0 before the cast, since -1 would turn into 4294967295 as
        // unsigned. If the query fails, both counts stay 0 and Init still succeeds.
        s_fmodHardware2d = uint32_t(count2d > 0 ? count2d : 0);
        s_fmodHardware3d = uint32_t(count3d > 0 ? count3d : 0);
    }

    // Once per run, also across re-initialisations.
    if (!s_fmodReported) {
        s_fmodReported = true;
        // Shows the level found, not the capped one, so the report describes the hardware whatever
        // the settings are.
        StrPrintf(s_fmodReport, sizeof(s_fmodReport),
                  "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\n"
                  "Device count = %i\r\n",
                  int(s_fmodHardware3d), int(s_fmodHardware2d), IFModEaxName(s_fmodEaxFound),
                  int(s_fmodDriverCount));
        ErrAddCrashText("DirectSound Device Info", s_fmodReport);
        ++s_fmodReportCount;
    }
    return true;
}

// Does nothing without a system, so it may be called repeatedly. The kit module and its entry
// points stay for the next Init.
void IFModShutdown() {
    if (!s_system)
        return;
    CCritSectLock lock(IFModLock());
    s_fmodKit.SystemRelease(s_system);
    s_system = nullptr;
}

void IFModAddRef(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "fmodsound");
    // Raises the handle's own count, not the holder's. The count is atomic, so no lock is needed.
    IFModSound(sound)->m_refCount.fetch_add(1);
}

// Returns a handle with one reference, or null when there is no system, no format, or the kit
// refuses the sound. The sound has no channel until IFModPlay.
SndDeviceSound* IFModCreate(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                            const void* data) {
    if (!s_system || !format)
        return nullptr;
    MkSoundInfo info = {};
    // The channel count and the rate come from the format; the samples are passed on as 16-bit PCM
    // in every case.
    info.size = sizeof(info);
    info.length = bytes;
    info.channels = format->channels;
    info.frequency = int32_t(format->samplesPerSec);
    info.format = MK_FORMAT_PCM16;

    // The flags select one mode from each pair. A 3D sound without looping bits gets RAW, MEMORY,
    // SOFTWARE, 3D, 3D_WORLD and LOOP_OFF.
    uint32_t mode = MK_MODE_RAW | MK_MODE_MEMORY | MK_MODE_SOFTWARE;
    mode |= (flags & SND_FLAG_3D) ? MK_MODE_3D | MK_MODE_3D_WORLD : MK_MODE_2D;
    mode |= (flags & SND_DEVICE_LOOPING_MASK) ? MK_MODE_LOOP_NORMAL : MK_MODE_LOOP_OFF;

    // Taken before the scratch buffer is touched and held until the kit has created the sound from
    // it.
    CCritSectLock lock(IFModLock());
    // Without data the sound starts as silence, to be filled later through Lock. The length must
    // fit the scratch buffer, as the memset clears that many bytes.
    if (!data) {
        ASSERT_MSG(FMOD_DEV_SCRATCH_BYTES >= bytes, "arrsize(buffer) >= bytes");
        uint8_t* scratch = IFModScratch();
        std::memset(scratch, 0, bytes);
        data = scratch;
    }
    MkSound* kitSound = nullptr;
    if (s_fmodKit.SystemCreateSound(s_system, data, mode, &info, &kitSound) != MK_OK || !kitSound)
        return nullptr;
    // Built in place in MemAlloc memory, so IFModRelease calls the destructors itself and then
    // MemFree. The holder's starting count of 1 belongs to the FModSound made next.
    auto* holder = new (MemAlloc(sizeof(FModSoundHolder), 0)) FModSoundHolder();
    holder->m_sound = kitSound;
    auto* sound = new (MemAlloc(sizeof(FModSound), 0)) FModSound(holder);
    return reinterpret_cast<SndDeviceSound*>(sound);
}

// Makes no kit call and so takes no lock. Both handles use the same samples: data written through
// Lock on one is also what the other plays. The caller must keep its reference to the source
// during the call.
SndDeviceSound* IFModDuplicate(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "fmodsound");
    FModSoundHolder* holder = IFModSound(sound)->GetSound();
    holder->m_refCount.fetch_add(1);
    auto* duplicate = new (MemAlloc(sizeof(FModSound), 0)) FModSound(holder);
    return reinterpret_cast<SndDeviceSound*>(duplicate);
}

bool IFModSeriousError() {
    return s_fmodSeriousError;
}

// Fills the hardware sound count: every sound is created with the software mode.
uint32_t IFModZero() {
    return 0;
}

const char* IFModDeviceName() {
    return "Unknown Device";
}

const char* IFModVendorName() {
    return "Unknown Vendor";
}

uint32_t IFModEaxLevel() {
    return s_fmodEaxLevel;
}

uint32_t IFModHardware2d() {
    return s_fmodHardware2d;
}

uint32_t IFModHardware3d() {
    return s_fmodHardware3d;
}

// The position is in bytes. Without a channel it returns false and leaves the output as it was.
bool IFModGetPosition(SndDeviceSound* sound, uint32_t* position) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    if (!rec->GetChannel())
        return false;
    CCritSectLock lock(IFModLock());
    return s_fmodKit.ChannelGetPosition(rec->GetChannel(), position, MK_UNIT_BYTES) == MK_OK;
}

uint32_t IFModSpeakerMode() {
    return s_fmodSpeakerMode;
}

// The range may come back as two pieces. The device lock covers just this call, not the time until
// IFModUnlockSound, so the caller fills the pieces without holding it.
bool IFModLockSound(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** data1,
                    uint32_t* bytes1, void** data2, uint32_t* bytes2) {
    ASSERT_MSG(sound && IFModSound(sound)->GetSound(), "fmodsound && fmodsound->GetSound()");
    CCritSectLock lock(IFModLock());
    // The kit takes both pointers and then both sizes, while the device interface pairs each
    // pointer with its size. Keep the swapped order here and in IFModUnlockSound.
    return s_fmodKit.SoundLock(IFModSound(sound)->GetSound()->m_sound, offset, bytes, data1, data2,
                               bytes1, bytes2) == MK_OK;
}

void IFModUnlockSound(SndDeviceSound* sound, void* data1, uint32_t bytes1, void* data2,
                      uint32_t bytes2) {
    ASSERT_MSG(sound && IFModSound(sound)->GetSound(), "fmodsound && fmodsound->GetSound()");
    CCritSectLock lock(IFModLock());
    s_fmodKit.SoundUnlock(IFModSound(sound)->GetSound()->m_sound, data1, data2, bytes1, bytes2);
}

// Declared ahead because IFModPlay uses it.
void IFModSetVolume(SndDeviceSound* sound, int32_t millibels);

// The channel is started paused, given its volume, looping, pan, rate and place, and then let go,
// so nothing is heard with the kit's default settings.
void IFModPlay(const SndInfo* info, const SndWaveFormat* format, SndDeviceSound* sound) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    {
        CCritSectLock lock(IFModLock());
        // A sound has one channel: playing it again starts it over.
        if (rec->GetChannel())
            s_fmodKit.ChannelStop(rec->GetChannel());
        MkChannel* channel = nullptr;
        // The 1 asks for a paused start; ChannelSetPaused at the end undoes it.
        if (s_fmodKit.SystemPlaySound(s_system, MK_CHANNEL_FREE, rec->GetSound()->m_sound, 1,
                                      &channel) != MK_OK)
            channel = nullptr;
        rec->SetChannel(channel);
        if (!channel)
            return;
    }
    // Called between the two locked sections, since it takes the device lock itself. It also
    // clamps the volume.
    IFModSetVolume(sound, info->effectiveVolume);

    CCritSectLock lock(IFModLock());
    MkChannel* channel = rec->GetChannel();
    // Streams loop too, because their buffer is refilled through Lock while it plays round.
    if (info->flags & (SND_FLAG_STREAMING | SND_FLAG_LOOPING))
        s_fmodKit.ChannelSetLoopCount(channel, -1);
    if (info->flags & SND_FLAG_PAN)
        s_fmodKit.ChannelSetPan(channel, info->pan);
    // The pitch is a factor on the format's rate: 1.5 on a 22050 Hz sound gives 33075 Hz.
    if (info->flags & SND_FLAG_PITCH)
        s_fmodKit.ChannelSetFrequency(channel, info->pitch * float(format->samplesPerSec));
    if (info->flags & SND_FLAG_3D) {
        // With the starting settings, a sound without a range uses 600, giving distances of 90 and
        // 9000. A range of 200 gives 30 and 3000.
        float d = (info->flags & SND_FLAG_RANGE) ? info->range : s_fmodDefaultDistance;
        s_fmodKit.ChannelSet3dMinMaxDistance(channel, d * s_fmodMinScale, d * s_fmodMaxScale);
        const MkVector position = {info->position[0], info->position[1], info->position[2]};
        const MkVector velocity = {0, 0, 0};
        s_fmodKit.ChannelSet3dAttributes(channel, &position, &velocity);
    }
    // Has to stay last, after all the channel settings.
    s_fmodKit.ChannelSetPaused(channel, 0);
}

// A sound not yet played, or whose play failed, has no channel: it reads as stopped
// and ignores the per-channel setters.
bool IFModIsPlaying(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    if (!rec->GetChannel())
        return false;
    CCritSectLock lock(IFModLock());
    // Starts at 0 so that a failed query reads as stopped.
    int32_t playing = 0;
    s_fmodKit.ChannelIsPlaying(rec->GetChannel(), &playing);
    return playing != 0;
}

void IFModRelease(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    // fetch_sub returns the count before the subtraction, so one less is what remains. The thread
    // that brings it to zero does the cleanup.
    const int32_t left = rec->m_refCount.fetch_sub(1) - 1;
    ASSERT_MSG(left >= 0, "refCount >= 0");
    if (left)
        return;
    CCritSectLock lock(IFModLock());
    // Stops this handle's channel before the samples can go. Channels of duplicates keep playing.
    if (rec->GetChannel())
        s_fmodKit.ChannelStop(rec->GetChannel());
    FModSoundHolder* holder = rec->GetSound();
    // A result of 1 means this was the last user. With one duplicate the holder is at 2: the first
    // handle released sees 2 and leaves the kit sound alone, the second sees 1 and frees it.
    if (holder->m_refCount.fetch_sub(1) == 1) {
        if (holder->m_sound)
            s_fmodKit.SoundRelease(holder->m_sound);
        holder->m_sound = nullptr;
        holder->~FModSoundHolder();
        MemFree(holder);
    }
    rec->~FModSound();
    MemFree(rec);
}

// Used when Init walks the drivers, so it should be set before Init; the level already worked out
// does not change.
void IFModSetMaxEax(uint32_t level) {
    s_fmodMaxEax = level;
}

// Hardware sounds are not used, so the limit is ignored.
void IFModCount(uint32_t) {}

void IFModSetStereo(bool stereo) {
    s_fmodStereo = stereo;
}

// Needs a running system. Just the rolloff goes to the kit; the scales and the default distance
// are kept for IFModPlay, so channels already playing keep their distances.
void IFModSet3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) {
    ASSERT_MSG(s_system, "s_system");
    s_fmodRolloff = rolloff;
    s_fmodMinScale = minScale;
    s_fmodMaxScale = maxScale;
    s_fmodDefaultDistance = defaultDistance;
    CCritSectLock lock(IFModLock());
    s_fmodKit.SystemSet3dSettings(s_system, 1.0f, 0.0254f, rolloff);
}

void IFModClearSeriousError() {
    s_fmodSeriousError = false;
}

// Takes away the repeats without stopping the channel. The next IFModPlay sets looping again from
// the sound's flags.
void IFModStopLooping(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    if (!rec->GetChannel())
        return;
    CCritSectLock lock(IFModLock());
    s_fmodKit.ChannelSetLoopCount(rec->GetChannel(), 0);
}

void IFModUpdate() {
    ASSERT_MSG(s_system, "s_system");
    CCritSectLock lock(IFModLock());
    s_fmodKit.SystemUpdate(s_system);
}

// Takes an absolute rate in Hz, unlike the pitch factor in IFModPlay.
void IFModSetFrequency(SndDeviceSound* sound, uint32_t hz) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    if (!rec->GetChannel())
        return;
    CCritSectLock lock(IFModLock());
    s_fmodKit.ChannelSetFrequency(rec->GetChannel(), float(hz));
}

void IFModUpdateListener(const float position[3], const float forward[3]) {
    ASSERT_MSG(s_system, "s_system");
    const MkVector at = {position[0], position[1], position[2]};
    const MkVector velocity = {0, 0, 0};
    const MkVector ahead = {forward[0], forward[1], forward[2]};
    // A fixed up vector, so the listener's roll is not passed on.
    const MkVector up = {0, 0, -1};
    CCritSectLock lock(IFModLock());
    s_fmodKit.SystemSet3dListener(s_system, 0, &at, &velocity, &ahead, &up);
}

void IFModEnvironment(const SndReverbRecord*) {}

// Applies to the current channel and is not stored; the next IFModPlay takes the pan from its
// SndInfo.
void IFModSetPan(SndDeviceSound* sound, float pan) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    if (!rec->GetChannel())
        return;
    CCritSectLock lock(IFModLock());
    s_fmodKit.ChannelSetPan(rec->GetChannel(), pan);
}

// Moves the current channel. The velocity is given as zero, so the kit is told of no movement
// between calls.
void IFModSetPosition(SndDeviceSound* sound, const float position[3]) {
    ASSERT_MSG(s_system, "s_system");
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    if (!rec->GetChannel())
        return;
    const MkVector at = {position[0], position[1], position[2]};
    const MkVector velocity = {0, 0, 0};
    CCritSectLock lock(IFModLock());
    s_fmodKit.ChannelSet3dAttributes(rec->GetChannel(), &at, &velocity);
}

void IFModSoundReverb(SndDeviceSound*, const SndSoundReverbRecord*) {}

void IFModSetVolume(SndDeviceSound* sound, int32_t millibels) {
    ASSERT_MSG(sound, "fmodsound");
    FModSound* rec = IFModSound(sound);
    if (!rec->GetChannel())
        return;
    // Clamped to the range from SND_MILLIBELS_SILENT to 0 before conversion: 300 becomes 0, so a
    // sound is not raised above its own level.
    if (millibels < SND_MILLIBELS_SILENT)
        millibels = SND_MILLIBELS_SILENT;
    if (millibels > 0)
        millibels = 0;
    const float volume = SndMillibelsToVolume(millibels);
    CCritSectLock lock(IFModLock());
    s_fmodKit.ChannelSetVolume(rec->GetChannel(), volume);
}

// Designated initialisers must follow the order in which SndDevice declares its members, and a
// member left out would be null. New entries therefore go in the matching place.
constexpr SndDevice FModDevice = {
    .AddRefSound = IFModAddRef,
    .CreateSound = IFModCreate,
    .Shutdown = IFModShutdown,
    .DuplicateSound = IFModDuplicate,
    .HasSeriousError = IFModSeriousError,
    .GetHardwareSoundCount = IFModZero,
    .GetDeviceName = IFModDeviceName,
    .GetEaxLevel = IFModEaxLevel,
    .GetHardware2dChannels = IFModHardware2d,
    .GetHardware3dChannels = IFModHardware3d,
    .GetPlayPosition = IFModGetPosition,
    .GetSpeakerMode = IFModSpeakerMode,
    .GetVendorName = IFModVendorName,
    .Init = IFModInit,
    .Lock = IFModLockSound,
    .Play = IFModPlay,
    .IsPlaying = IFModIsPlaying,
    .ReleaseSound = IFModRelease,
    .SetMaxEaxLevel = IFModSetMaxEax,
    .SetMaxHardwareSounds = IFModCount,
    .SetStereoOutput = IFModSetStereo,
    .Set3dSettings = IFModSet3dSettings,
    .ClearSeriousError = IFModClearSeriousError,
    .StopLooping = IFModStopLooping,
    .Update = IFModUpdate,
    .SetFrequency = IFModSetFrequency,
    .UpdateListener = IFModUpdateListener,
    .SetEnvironment = IFModEnvironment,
    .SetPan = IFModSetPan,
    .SetSoundPosition = IFModSetPosition,
    .SetSoundReverb = IFModSoundReverb,
    .SetVolume = IFModSetVolume,
    .Unlock = IFModUnlockSound,
};

} // namespace

// The table is a constant with static storage, so callers may keep the pointer and must not free
// it.
const SndDevice* FModDevGetDevice() {
    return &FModDevice;
}

uint32_t FModDevTestGetReportCount() {
    return s_fmodReportCount;
}

// Points at the static buffer itself: empty until an Init has succeeded, and cleared by
// FModDevTestForgetReport.
const char* FModDevTestGetReport() {
    return s_fmodReport;
}

// Lets the next successful Init report again. The report count is not reset, so it goes from 1 to
// 2.
void FModDevTestForgetReport() {
    s_fmodReported = false;
    s_fmodReport[0] = 0;
}

// Order: rolloff, minimum scale, maximum scale, default distance. Before any Set3dSettings call
// these are 1, 0.15, 15 and 600.
void FModDevTestGet3dSettings(float settings[4]) {
    settings[0] = s_fmodRolloff;
    settings[1] = s_fmodMinScale;
    settings[2] = s_fmodMaxScale;
    settings[3] = s_fmodDefaultDistance;
}

#endif
