// The sound system's facade: device choice, start, restart and stop, options, type
// volumes and their fades, keyed values, script callbacks, the listener and the
// per-frame update that drives the other parts.
#include "Engine/Sound/Snd.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndOs.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include <cmath>
#include <new>

namespace {

// The move thresholds are squares of 36, 30, 24, 18 and 12 units, to be compared with a squared
// distance without a root. A listener period of 0, as in the hard column from index 2 up, marks
// the listener dirty at every update.
const SndQualityPreset s_sndPresets[SND_QUALITY_PRESETS] = {
    {6, 80, 200, 100, 4, 1296, 0.970296f}, // turns below 14 degrees are ignored
    {8, 60, 150, 50, 6, 900, 0.97437f},    // 13
    {10, 40, 100, 0, 8, 576, 0.978148f},   // 12
    {12, 30, 50, 0, 10, 324, 0.981627f},   // 11
    {14, 20, 25, 0, 12, 144, 0.984808f},   // 10
};
// ISndCalcVoiceLimit takes these as they are at hardware level 2 and as an upper bound at level 0;
// level 1 does not read them.
const uint32_t s_sndVoices[SND_QUALITY_PRESETS] = {28, 36, 44, 60, 92};

constexpr uint32_t SND_DEFAULT_QUALITY = 2;
// SndVolumeToMillibels(0.8).
constexpr int32_t SND_DEFAULT_TYPE_MILLIBELS = -193;
// SndResetOptions sets the types from this value while SndMainState starts from the millibels
// above, so the two constants must change together or a reset would differ from a fresh start.
constexpr float SND_DEFAULT_TYPE_VOLUME = 0.8f;
// Level 0 needs this many hardware 2-D channels; level 1 gets this many voices.
constexpr uint32_t SND_HARDWARE_2D_CHANNELS = 28;
// More hardware 3-D channels than this count as hardware 3-D.
constexpr uint32_t SND_HARDWARE_3D_MIN = 15;
// The 3-D model at every start.
constexpr float SND_ROLLOFF = 1.5f;
constexpr float SND_MIN_SCALE = 0.3f;
// Multiplied by the default distance this gives the audible range: 40 * 480 = 19200 units.
constexpr float SND_MAX_SCALE = 40.0f;
constexpr float SND_DEFAULT_DISTANCE = 480.0f;
// Texts kept by the system description.
constexpr uint32_t SND_INFO_NAME_CHARS = 24;
constexpr uint32_t SND_INFO_VENDOR_CHARS = 16;

// SndTestReset assigns a fresh SndMainState over the old one, so the initialisers here are also
// the state that tests begin from.
struct SndMainState {
    // Starts as the null device and goes back to it at a stop, so calls through it need no null
    // check. SndIsOff compares against this pointer; there is no separate on/off flag.
    const SndDevice* device = NullDevGetDevice();
    uint32_t choice = SND_DEVICE_DEFAULT;
    uint32_t quality = SND_DEFAULT_QUALITY;
    SndQualityPreset preset = s_sndPresets[SND_DEFAULT_QUALITY];
    bool hardware = false;
    bool eax = false;
    bool stereo = false;
    bool background = false;
    bool focus = true;
    // 0 is hardware with at least 28 2-D channels, 1 is hardware with fewer, 2 is software mixing.
    uint32_t hardwareLevel = 2;
    uint32_t voiceLimit = 32;
    float loadFactor = 1.0f;
    float listenerPos[3] = {0, 0, 0};
    float listenerFwd[3] = {0, 1, 0};
    // Square of the audible range, worked out by SndSetRolloff; 0 until the first call, which each
    // successful start makes.
    float rangeSq = 0;
    uint32_t now = 0;
    uint32_t elapsedMs = 0;
    uint32_t previousUpdate = 0;
    bool updated = false; // an update has run since the start
    bool listenerDirty = false;
    // SndSetListener was called, or the device was started, since the last full listener pass.
    // Devices other than the mixer get no full pass without it.
    bool listenerSet = false;
    uint32_t lastListenerPass = 0;
    uint32_t lastFadeTick = 0;
    void* window = nullptr;
    // In millibels, without the fade; SndGetTypeMillibels adds the two.
    int32_t volume[SND_NUM_TYPES] = {SND_DEFAULT_TYPE_MILLIBELS, SND_DEFAULT_TYPE_MILLIBELS,
                                     SND_DEFAULT_TYPE_MILLIBELS, SND_DEFAULT_TYPE_MILLIBELS,
                                     SND_DEFAULT_TYPE_MILLIBELS};
    // The three scales are 1 and the rest 0: full scale, no attenuation and no fade running.
    SndTypeFade fade[SND_NUM_TYPES] = {
        {1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0},
        {1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0},
    };
    // Devices put in by tests, by choice (mixer, DirectSound, mute).
    const SndDevice* testDevice[4] = {};
};

SndMainState s_snd;

struct SndKeyValue : public THashKeyVal<uint32_t> {
    THashLink<SndKeyValue> link;
    uint32_t value;
};

struct SndScriptCallback : public THashKeyVal<uint32_t> {
    THashLink<SndScriptCallback> link;
    SndScriptCallbackProc proc;
    uintptr_t userValue;
};

// Keyed values and callbacks are reached from start-up before SndInit: the tables are
// made on first use.
THash<SndKeyValue, THashKeyVal<uint32_t>>& ISndKeys() {
    // Made on the heap and not deleted, so the table stays usable while other static objects are
    // destroyed at exit. The same holds for the pools and the callback table below.
    static auto& table =
        *new THash<SndKeyValue, THashKeyVal<uint32_t>>(LinkOffset<SndKeyValue>(&SndKeyValue::link));
    return table;
}
CBlockPool& ISndKeyPool() {
    static CBlockPool& pool = *new CBlockPool;
    return pool;
}
THash<SndScriptCallback, THashKeyVal<uint32_t>>& ISndCallbacks() {
    static auto& table = *new THash<SndScriptCallback, THashKeyVal<uint32_t>>(
        LinkOffset<SndScriptCallback>(&SndScriptCallback::link));
    return table;
}
CBlockPool& ISndCallbackPool() {
    static CBlockPool& pool = *new CBlockPool;
    return pool;
}

// Takes the head until the table is empty, so no iterator is held across a removal. The records
// were built by placement new in pool memory, which is why the destructor is called by hand before
// the memory goes back. Afterwards SndGetKeyValue gives 0 for the freed keys.
void ISndFreeKeysAndCallbacks() {
    auto& keys = ISndKeys();
    while (SndKeyValue* rec = keys.Head()) {
        keys.Remove(rec);
        rec->~SndKeyValue();
        ISndKeyPool().Free(rec);
    }
    ISndKeyPool().Clear();
    auto& callbacks = ISndCallbacks();
    while (SndScriptCallback* rec = callbacks.Head()) {
        callbacks.Remove(rec);
        rec->~SndScriptCallback();
        ISndCallbackPool().Free(rec);
    }
}

const SndDevice* ISndDeviceFor(uint32_t choice) {
    // A test device takes precedence over the real one for its choice. The bound check keeps a
    // larger choice from reading past the array; such a choice falls through to the null device.
    if (choice < 4 && s_snd.testDevice[choice])
        return s_snd.testDevice[choice];
    switch (choice) {
    case SND_DEVICE_MIXER:
        return FModDevGetDevice();
    case SND_DEVICE_DIRECT_SOUND:
        return DsDevGetDevice();
    case SND_DEVICE_SILENT:
        return MuteDevGetDevice();
    default:
        return NullDevGetDevice();
    }
}

// Needs s_snd.device to be the device in question, and must run before ISndCalcVoiceLimit, which
// reads the level. With acceleration on, 32 hardware 2-D channels give level 0 and 16 give level
// 1. Without it the level is 2 and EAX is switched off as well, so a caller that wants EAX in
// software mode has to enable it afterwards.
void ISndCalcHardwareLevel() {
    if (!s_snd.hardware) {
        s_snd.hardwareLevel = 2;
        SndSetEaxEnabled(false);
    } else {
        s_snd.hardwareLevel =
            s_snd.device->GetHardware2dChannels() >= SND_HARDWARE_2D_CHANNELS ? 0 : 1;
    }
}

void ISndCalcVoiceLimit() {
    uint32_t voices = s_sndVoices[s_snd.quality];
    switch (s_snd.hardwareLevel) {
    case 0: {
        uint32_t channels = s_snd.device->GetHardware3dChannels();
        // The smaller of the two wins: at quality 2 (44 voices) a device with 32 hardware 3-D
        // channels gives 32, one with 64 gives 44. A device that reports 0 gives a limit of 0,
        // which SndLoadFactorStep handles.
        s_snd.voiceLimit = channels < voices ? channels : voices;
        break;
    }
    case 1:
        // Fixed at 28 whatever the quality, so a change of quality at level 1 leaves the limit
        // alone.
        s_snd.voiceLimit = SND_HARDWARE_2D_CHANNELS;
        break;
    default:
        s_snd.voiceLimit = voices;
        break;
    }
}

// The 3-D model and the listener as every start leaves them.
void ISndStartListener() {
    // Passes the model on to s_snd.device, so the new device must be in place and initialised by
    // now.
    SndSetRolloff(SND_ROLLOFF, SND_MIN_SCALE, SND_MAX_SCALE, SND_DEFAULT_DISTANCE);
    const float origin[3] = {0, 0, 0};
    const float ahead[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        s_snd.listenerPos[i] = origin[i];
        s_snd.listenerFwd[i] = ahead[i];
    }
    // Both flags together make the next SndUpdate run a full listener pass on any device, even if
    // the game has not called SndSetListener yet.
    s_snd.listenerSet = true;
    s_snd.listenerDirty = true;
}

float ISndClampUnit(float value) {
    // Written as a negated test because each comparison with NaN is false: value < 0 would let NaN
    // through.
    if (!(value >= 0.0f)) // NaN too
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

bool ISndIsPast(uint32_t now, uint32_t time) {
    // The signed difference keeps the order right when the millisecond clock wraps: now = 5 and
    // time = 0xFFFFFFFB differ by 10, so the time is past. It holds for times less than 2^31 ms
    // apart.
    return int32_t(now - time) > 0;
}

void ISndUpdateTypeVolumes(uint32_t type) {
    SndCacheUpdateVolumes(type);
    SndMusicUpdateVolume(type);
}

// The common end of SndPlay, SndPlay3d and SndPlayInfo. It makes the handle first, then tidies the
// flags in the caller's record and hands the request to the cache, so info is changed on return.
HSound ISndPlay(const char16_t* name, SndInfo* info) {
    ASSERT_MSG(name, "filename");
    HSound handle = nullptr;
    CSoundHandle* object = nullptr;
    if (info->flags & SND_FLAG_NO_HANDLE) {
        // A looping sound without a handle could not be stopped by its caller through SndStop.
        ASSERT_MSG(!(info->flags & SND_FLAG_LOOPING), "(info.flags & SND_FLAG_LOOPING) == 0");
        info->flags |= SND_FLAG_HANDLELESS;
    } else {
        object = new CSoundHandle;
        handle = HandleCreate(object, "HSound", SND_HANDLE_KEY);
    }
    // With sound off nothing is requested, but the caller still gets the handle it asked for and
    // need not treat this as a failure.
    if (SndIsOff())
        return handle;
    if (info->range == 0.0f)
        info->flags &= ~SND_FLAG_RANGE;
    // Pan and 3-D exclude each other, and pan wins: a request with both flags is played as a 2-D
    // sound.
    if ((info->flags & SND_FLAG_3D) && (info->flags & SND_FLAG_PAN))
        info->flags &= ~SND_FLAG_3D;
    SndCacheRequest(name, object, info->flags, info);
    return handle;
}

// Declared here because SndTestReset calls it before its definition, which stands further down in
// the reopened unnamed namespace.
void ISndStop();

// Null if the handle has no object or the object has no sound at the moment. The public functions
// below turn that into doing nothing, or into false or 0.
CSoundImp* ISndGetSound(HSound sound) {
    CSoundHandle* object = SndSoundGetHandle(sound);
    return object ? object->m_sound : nullptr;
}

} // namespace

// ---- Services for the other parts ----

const SndQualityPreset* SndGetQualityPreset(uint32_t index) {
    ASSERT_MSG(index < SND_QUALITY_PRESETS, "index < arrsize(s_presets)");
    return &s_sndPresets[index];
}

uint32_t SndGetQualityVoices(uint32_t index) {
    ASSERT_MSG(index < SND_QUALITY_PRESETS, "index < arrsize(s_voices)");
    return s_sndVoices[index];
}

void SndTypeFadeStep(SndTypeFade* fade, uint32_t now) {
    // At now == endMs the fade still interpolates, with t = 1; the tick after that takes the other
    // branch and clears active. A fade of zero length goes straight to the other branch, so it
    // reaches its target at its first tick.
    if (!ISndIsPast(now, fade->endMs) && int32_t(fade->endMs - fade->startMs) > 0) {
        uint32_t span = fade->endMs - fade->startMs;
        // From scale 1 to 0 between 1000 and 3000 ms, a tick at 1500 gives t = 0.25 and value
        // 0.75; with an overall scale of 0.8 the level becomes 0.6 before it is turned into
        // millibels.
        float t = float(now - fade->startMs) / float(span <= 1 ? 1 : span);
        float value = ISndClampUnit(fade->startScale + (fade->targetScale - fade->startScale) * t);
        fade->millibels = SndVolumeToMillibels(ISndClampUnit(fade->overall * value));
    } else {
        // Also the path by which SndSetVolumeScaleAll takes effect on a type whose fade is over:
        // the old target is applied again with the new overall scale.
        fade->millibels = SndVolumeToMillibels(ISndClampUnit(fade->overall * fade->targetScale));
        fade->active = 0;
    }
}

float SndLoadFactorStep(float factor, uint32_t queued, uint32_t voiceLimit, uint32_t elapsedMs) {
    // A voice limit of 0 counts as fully loaded, which also avoids the division by zero.
    float ratio = voiceLimit ? float(queued) / float(voiceLimit) : 1.0f;
    float target = 1.0f - ISndClampUnit(ratio);
    float seconds = float(elapsedMs) / 1000.0f;
    if (target > factor + 0.1f) {
        float step = target - factor;
        // In this branch step is above 0.1, so the rate is 0.03 per second: at the longest update
        // of 200 ms the factor rises by 0.006.
        factor += (step < 0.03f ? step : 0.03f) * seconds;
    } else if (target < factor - 0.1f) {
        float step = factor - target;
        // The fall is proportional for small gaps and capped for large ones. With factor 1 and all
        // voices queued the target is 0, the rate 0.5, and a 200 ms update leaves 0.9; a gap of
        // 0.2 falls at 0.2 per second.
        factor -= (step < 0.5f ? step : 0.5f) * seconds;
    }
    return ISndClampUnit(factor);
}

const SndDevice* SndGetDevice() {
    return s_snd.device;
}

uint32_t SndGetTime() {
    return s_snd.now;
}

uint32_t SndGetElapsedMs() {
    return s_snd.elapsedMs;
}

float SndGetElapsedSeconds() {
    return float(s_snd.elapsedMs) / 1000.0f;
}

void SndGetListener(float position[3], float forward[3]) {
    for (int i = 0; i < 3; ++i) {
        // Either pointer may be null if the caller wants just the other vector.
        if (position)
            position[i] = s_snd.listenerPos[i];
        if (forward)
            forward[i] = s_snd.listenerFwd[i];
    }
}

float SndGetAudibleRangeSq() {
    return s_snd.rangeSq;
}

int32_t SndGetTypeMillibels(uint32_t type) {
    ASSERT_MSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    // Adding millibels multiplies the linear volumes. The sum is not clamped here;
    // SndCalcEffectiveMillibels does that once the other parts are in.
    return s_snd.volume[type] + s_snd.fade[type].millibels;
}

float SndGetLoadFactor() {
    return s_snd.loadFactor;
}

uint32_t SndGetVoiceLimit() {
    return s_snd.voiceLimit;
}

void SndMarkListenerDirty() {
    s_snd.listenerDirty = true;
}

bool SndIsListenerDirty() {
    return s_snd.listenerDirty;
}

const SndQualityPreset* SndGetPreset() {
    // Points at the live copy, which SndSetQuality overwrites in place: a kept pointer shows the
    // new preset after a change.
    return &s_snd.preset;
}

int32_t SndCalcEffectiveMillibels(const SndInfo* info) {
    if (!s_snd.focus && !s_snd.background)
        return SND_MILLIBELS_SILENT;
    // The type bits come from the callers' flags; a type past the table counts as 0.
    uint32_t type = info->flags & SND_TYPE_MASK;
    if (type >= SND_NUM_TYPES)
        type = 0;
    // Summed in 64 bits so that extreme volumes in a script's record cannot overflow before the
    // clamp. For example -193 for the type, -1000 for the sound and an offset of 300 give -893.
    int64_t sum = int64_t(SndGetTypeMillibels(type)) + info->volume + info->volumeOffset;
    if (info->flags & SND_FLAG_CATEGORY)
        sum += SndCategoryGetVolume(info->categoryKey);
    if (sum > 0)
        sum = 0;
    if (sum < SND_MILLIBELS_SILENT)
        sum = SND_MILLIBELS_SILENT;
    return int32_t(sum);
}

void SndTestSetDevice(uint32_t choice, const SndDevice* device) {
    ASSERT(choice >= SND_DEVICE_MIXER && choice <= SND_DEVICE_SILENT);
    s_snd.testDevice[choice] = device;
}

void SndTestSetLoadFactor(float factor) {
    s_snd.loadFactor = factor;
}

void SndTestSetHardwareLevel(uint32_t level) {
    s_snd.hardwareLevel = level;
}

void SndTestReset() {
    // Stops first, while s_snd.device is still the running device; the assignment below would lose
    // the pointer and leave that device without its Shutdown.
    ISndStop();
    SndCategoryTestReset();
    SndReverbTestReset();
    // The test devices are carried over the assignment, so a test that has put one in keeps it
    // through a reset.
    const SndDevice* tests[4];
    for (int i = 0; i < 4; ++i)
        tests[i] = s_snd.testDevice[i];
    s_snd = SndMainState();
    for (int i = 0; i < 4; ++i)
        s_snd.testDevice[i] = tests[i];
}

// ---- Lifecycle ----

void SndSetDeviceChoice(uint32_t choice) {
    // Just stored: it is read at the next SndInit or SndReinit, and the running device stays until
    // then.
    s_snd.choice = choice;
}

// Brings the system up in order: values and fades, device, decode thread, then the limits and
// listener that depend on the device. On a failed device Init everything is stopped again and
// SndIsOff is true; nothing is returned to the caller.
void SndInit(uint32_t seed) {
    s_snd.now = TimeGetMs();
    SndSetKeyValue(SND_KEY_SCRIPT_START, 0);
    // A seed of 0 asks for a random one; any other value is passed on, which makes script choices
    // repeatable.
    SndScriptSeedRandom(seed ? seed : RandomGet());
    SndCacheSetBudget();
    // Every type at its full scale at once; the overall scale (the master volume set
    // before the start) stays.
    for (SndTypeFade& fade : s_snd.fade) {
        fade.startScale = fade.targetScale = 1.0f;
        fade.startMs = fade.endMs = s_snd.now;
        fade.millibels = SndVolumeToMillibels(ISndClampUnit(fade.overall));
        fade.active = 0;
    }

    switch (s_snd.choice) {
    case SND_DEVICE_DEFAULT:
        // The level comes from the options set before the start: software mixing takes the mixer
        // device, hardware takes DirectSound.
        s_snd.device =
            ISndDeviceFor(s_snd.hardwareLevel == 2 ? SND_DEVICE_MIXER : SND_DEVICE_DIRECT_SOUND);
        break;
    case SND_DEVICE_MIXER:
    case SND_DEVICE_DIRECT_SOUND:
    case SND_DEVICE_SILENT:
        s_snd.device = ISndDeviceFor(s_snd.choice);
        break;
    default: // SND_DEVICE_NONE
        // Returns before the decode thread is started or the listener set; the keyed value and
        // fades prepared above stay.
        s_snd.device = NullDevGetDevice();
        return;
    }

    // Set before Init here and in SndReinit, so the device knows the output mode when it starts.
    s_snd.device->SetStereoOutput(s_snd.stereo);
    if (!s_snd.device->Init()) {
        LogMsg(LOG_ERROR, "Sound failed to init");
        SndShutdown();
        return;
    }
    SndDecodeThreadStart();
    // The order matters: the level is read from the initialised device's channels, and the voice
    // limit is then read from the level.
    ISndCalcHardwareLevel();
    ISndCalcVoiceLimit();
    ISndStartListener();

    const SndDevice* device = s_snd.device;
    char name[SND_INFO_NAME_CHARS + 1];
    char vendor[SND_INFO_VENDOR_CHARS + 1];
    StrCopy(name, device->GetDeviceName(), SND_INFO_NAME_CHARS + 1);
    StrCopy(vendor, device->GetVendorName(), SND_INFO_VENDOR_CHARS + 1);
    SndOsSetInfo(name, vendor, device->GetHardware2dChannels(), device->GetHardware3dChannels(),
                 device->GetEaxLevel());

    // Setting the mode and the map also notifies the music through SndMusicOnKey; the theme is
    // just stored.
    SndSetKeyValue(SND_KEY_MUSIC_MODE, 0);
    SndSetKeyValue(SND_KEY_MUSIC_THEME, 0);
    SndSetKeyValue(SND_KEY_MUSIC_MAP, 0);
}

// Changes the device while the system runs. Unlike ISndStop it keeps keyed values, callbacks,
// categories and reverb presets, so the game need not set them again; playing sounds and music are
// destroyed.
void SndReinit() {
    SndSoundResetScripts();
    SndSoundDestroyAll();
    SndMusicDestroyAll();
    s_snd.device->ClearSeriousError();
    // The decode thread is stopped before the cached sounds are dropped and the device is shut
    // down, so it is not running while they go away.
    SndDecodeThreadStop();
    SndCacheDropSounds();
    s_snd.device->Shutdown();

    // The mute device stays the mute device: a restart must not make a silenced
    // client audible.
    if (s_snd.choice == SND_DEVICE_SILENT)
        s_snd.device = ISndDeviceFor(SND_DEVICE_SILENT);
    else if (s_snd.choice == SND_DEVICE_DIRECT_SOUND || s_snd.hardwareLevel != 2)
        s_snd.device = ISndDeviceFor(SND_DEVICE_DIRECT_SOUND);
    else
        s_snd.device = ISndDeviceFor(SND_DEVICE_MIXER);

    s_snd.device->SetStereoOutput(s_snd.stereo);
    if (!s_snd.device->Init()) {
        LogMsg(LOG_ERROR, "Sound failed to re-initialize");
        // A failed restart ends as a full shutdown: the null device is left in place and the keyed
        // values and callbacks are gone too.
        SndShutdown();
        return;
    }
    SndDecodeThreadStart();
    // The new device may offer other hardware channels than the old one.
    ISndCalcHardwareLevel();
    ISndCalcVoiceLimit();
    ISndStartListener();
}

namespace {

// Everything of SndShutdown but its log line.
void ISndStop() {
    // From here sounds and music go first, then the decode thread, then the cache, and the device
    // last. When sound is already off the same steps run against the null device.
    ISndFreeKeysAndCallbacks();
    SndSoundDestroyAll();
    SndMusicDestroyAll();
    s_snd.device->ClearSeriousError();
    SndDecodeThreadStop();
    SndCacheClear();
    // Destroying the sounds and clearing the cache should have left nothing waiting on the check
    // list; this catches a sound that outlives the stop.
    ASSERT_MSG(SndSoundIsCheckListEmpty(), "!s_checkSnd.Head()");
    s_snd.device->Shutdown();
    SndReverbPresetsFree();
    SndCategoryDestroyAll();
    // Swapped last, since the steps above still need the old device for ClearSeriousError and
    // Shutdown. From here SndIsOff is true.
    s_snd.device = NullDevGetDevice();
}

} // namespace

void SndShutdown() {
    ISndStop();
    LogMsg(LOG_DEBUG, "Sound: shut down");
}

bool SndIsOff() {
    return s_snd.device == NullDevGetDevice();
}

void SndSetWindow(void* window) {
    s_snd.window = window;
}

void* SndGetWindow() {
    return s_snd.window;
}

// ---- Options ----

void SndSetQuality(int32_t index) {
    if (index == int32_t(s_snd.quality))
        return;
    // Out-of-range values are clamped: -1 becomes 0 and 7 becomes 4.
    s_snd.quality = index < 0                               ? 0
                    : index >= int32_t(SND_QUALITY_PRESETS) ? SND_QUALITY_PRESETS - 1
                                                            : uint32_t(index);
    s_snd.preset = s_sndPresets[s_snd.quality];
    ISndCalcVoiceLimit();
}

int32_t SndGetQuality() {
    return int32_t(s_snd.quality);
}

void SndSetHardwareAcceleration(bool on) {
    bool changed = on != s_snd.hardware;
    s_snd.hardware = on;
    // The level is worked out before SndReinit because that picks its device by it. This reading
    // still uses the old device's channels; SndReinit repeats it on the new one.
    ISndCalcHardwareLevel();
    if (changed && !SndIsOff())
        SndReinit();
}

bool SndGetHardwareAcceleration() {
    return s_snd.hardware;
}

void SndSetEaxEnabled(bool on) {
    s_snd.eax = on;
    // Turning EAX off also resets the environment; turning it on leaves the next
    // SndEnvironmentUpdate to act.
    if (!on)
        SndEnvironmentReset();
}

bool SndGetEaxEnabled() {
    return s_snd.eax;
}

void SndSetStereoOutput(bool on) {
    bool changed = on != s_snd.stereo;
    s_snd.stereo = on;
    ISndCalcHardwareLevel();
    if (changed && !SndIsOff())
        SndReinit();
}

bool SndGetStereoOutput() {
    return s_snd.stereo;
}

void SndSetPlayInBackground(bool on) {
    // Just stored: SndCalcEffectiveMillibels reads it when a volume is next worked out.
    s_snd.background = on;
}

bool SndGetPlayInBackground() {
    return s_snd.background;
}

void SndSetFocus(bool focused) {
    s_snd.focus = focused;
    // Focus decides in SndCalcEffectiveMillibels whether a sound is silenced, so the volumes of
    // playing sounds have to be worked out again at once.
    SndSoundUpdateAllVolumes();
    SndMusicUpdateVolume(3);
}

bool SndGetFocus() {
    return s_snd.focus;
}

void SndResetOptions() {
    s_snd.background = false;
    // With sound on, this and the stereo call below each restart the device if they change their
    // option, so a reset can restart it twice and cut off what is playing.
    SndSetHardwareAcceleration(false);
    SndSetEaxEnabled(false);
    SndSetQuality(SND_DEFAULT_QUALITY);
    SndSetStereoOutput(false);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolume(type, SND_DEFAULT_TYPE_VOLUME);
}

uint32_t SndGetHardwareLevel() {
    return s_snd.hardwareLevel;
}

bool SndIsEaxAvailable() {
    return s_snd.device->GetEaxLevel() != 0;
}

bool SndHasHardware3d() {
    return s_snd.device->GetHardware3dChannels() > SND_HARDWARE_3D_MIN;
}

uint32_t SndGetSpeakerMode() {
    return s_snd.device->GetSpeakerMode();
}

// ---- Volumes ----

void SndSetVolume(uint32_t type, float volume) {
    ASSERT_MSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    int32_t millibels = SndVolumeToMillibels(ISndClampUnit(volume));
    // Compared after rounding to millibels, so a slider move too small to change the stored value
    // does not touch the playing sounds.
    if (millibels == s_snd.volume[type])
        return;
    s_snd.volume[type] = millibels;
    ISndUpdateTypeVolumes(type);
}

float SndGetVolume(uint32_t type) {
    ASSERT_MSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    // Silence reads as 0, not as the 10^-5 the formula gives.
    if (s_snd.volume[type] <= SND_MILLIBELS_SILENT)
        return 0.0f;
    return ISndClampUnit(SndMillibelsToVolume(s_snd.volume[type]));
}

void SndSetVolumeScale(uint32_t type, float scale, uint32_t milliseconds) {
    ASSERT_MSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    ASSERT_MSG(scale >= 0.0f && scale <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
    SndTypeFade& fade = s_snd.fade[type];
    uint32_t now = TimeGetMs();
    // A new fade replaces a running one and starts from the level reached so far, so there is no
    // jump. Nothing is heard until SndUpdate's next fade tick; with 0 milliseconds the target is
    // reached at that tick.
    fade.startMs = now;
    fade.endMs = now + milliseconds;
    // The fade runs on the type's own scale; the overall scale (the master volume) is
    // applied at each tick, so it comes off the current level first. Silent overall,
    // the level tells nothing: the last fade's target is where the type stands.
    fade.startScale = fade.overall > 0.0f
                          ? ISndClampUnit(SndMillibelsToVolume(fade.millibels) / fade.overall)
                          : fade.targetScale;
    fade.targetScale = scale;
    fade.active = 1;
}

// The fade times are left alone: a running fade goes on under the new overall scale, and a
// finished one is made active for one more tick to pick it up. SndInit keeps the overall scale, so
// this may be called before the start.
void SndSetVolumeScaleAll(float scale) {
    scale = ISndClampUnit(scale);
    for (SndTypeFade& fade : s_snd.fade) {
        fade.overall = scale;
        fade.active = 1;
    }
}

// ---- Playing ----

HSound SndPlayInfo(const char16_t* name, SndInfo* info) {
    return ISndPlay(name, info);
}

HSound SndPlay(const char16_t* name, uint32_t flags) {
    ASSERT_MSG(!(flags & SND_NOT_ALLOWED_PLAY), "! (flags & NOT_ALLOWED)");
    SndInfo info = {};
    info.flags = flags;
    return ISndPlay(name, &info);
}

HSound SndPlay3d(const char16_t* name, uint32_t flags, const float position[3], float range) {
    ASSERT_MSG(!(flags & SND_NOT_ALLOWED_PLAY3D), "! (flags & NOT_ALLOWED)");
    ASSERT_MSG(position, "position");
    SndInfo info = {};
    info.flags = flags | SND_FLAG_3D | SND_FLAG_RANGE;
    // A range of 0 is allowed: ISndPlay then drops the range flag again.
    info.range = range;
    for (int i = 0; i < 3; ++i)
        info.position[i] = position[i];
    return ISndPlay(name, &info);
}

void SndStop(HSound sound, uint32_t fadeMilliseconds) {
    ASSERT_MSG(sound, "handle");
    if (CSoundImp* imp = ISndGetSound(sound))
        SndSoundStop(imp, fadeMilliseconds);
}

void SndStopAll(uint32_t fadeMilliseconds) {
    SndSoundFadeAll(fadeMilliseconds);
    SndStopMusic();
    SndSoundDestroyAll();
    SndMusicDestroyAll();
}

void SndSetSoundVolume(HSound sound, float volume) {
    ASSERT_MSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
    ASSERT_MSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
    if (CSoundImp* imp = ISndGetSound(sound))
        SndSoundSetVolume(imp, volume);
}

bool SndSetSoundPosition(HSound sound, const float position[3]) {
    CSoundImp* imp = ISndGetSound(sound);
    return imp && SndSoundSetPosition(imp, position);
}

bool SndIsSoundActive(HSound sound) {
    return ISndGetSound(sound) != nullptr;
}

float SndGetSoundLevel(HSound sound) {
    CSoundImp* imp = ISndGetSound(sound);
    return imp ? SndSoundGetLevel(imp) : 0.0f;
}

void SndDetachSound(HSound sound) {
    if (CSoundImp* imp = ISndGetSound(sound))
        SndSoundDetach(imp);
}

void SndSetScriptValue(HSound sound, uint32_t key, uint32_t value) {
    if (CSoundImp* imp = ISndGetSound(sound))
        SndSoundSetScriptValue(imp, key, value);
}

// ---- Keyed values and callbacks ----

void SndSetKeyValue(uint32_t key, uint32_t value) {
    auto& keys = ISndKeys();
    SndKeyValue* rec = keys.Find(THashKeyVal<uint32_t>(key));
    if (!rec) {
        rec = new (ISndKeyPool().Alloc(sizeof(SndKeyValue))) SndKeyValue;
        // The key is set before Add, so that the record is filed under it and later lookups find
        // it.
        rec->SetValue(key);
        keys.Add(rec);
    }
    rec->value = value;
    // The music is told on each call, even if the value is the same as before.
    if (key == SND_KEY_MUSIC_MODE || key == SND_KEY_MUSIC_MAP)
        SndMusicOnKey(key, value);
}

uint32_t SndGetKeyValue(uint32_t key) {
    SndKeyValue* rec = ISndKeys().Find(THashKeyVal<uint32_t>(key));
    // A key that was not set reads as 0 and cannot be told apart from one set to 0.
    return rec ? rec->value : 0;
}

void SndSetMusicMode(uint32_t mode, uint32_t theme) {
    SndSetKeyValue(SND_KEY_MUSIC_MODE, mode);
    SndSetKeyValue(SND_KEY_MUSIC_THEME, theme);
}

uint32_t SndGetMusicMode() {
    return SndGetKeyValue(SND_KEY_MUSIC_MODE);
}

void SndSetMusicMap(uint32_t map) {
    SndSetKeyValue(SND_KEY_MUSIC_MAP, map);
}

void SndScriptRegisterCallback(SndScriptCallbackProc proc, uint32_t key, uintptr_t userValue) {
    ASSERT_MSG(proc, "fn");
    auto& callbacks = ISndCallbacks();
    SndScriptCallback* rec = callbacks.Find(THashKeyVal<uint32_t>(key));
    if (!rec) {
        rec = new (ISndCallbackPool().Alloc(sizeof(SndScriptCallback))) SndScriptCallback;
        rec->SetValue(key);
        callbacks.Add(rec);
    }
    // Registering a key again replaces its procedure and user value in the same record; one key
    // has one callback.
    rec->proc = proc;
    rec->userValue = userValue;
}

void SndScriptUnregisterCallback(uint32_t key) {
    auto& callbacks = ISndCallbacks();
    if (SndScriptCallback* rec = callbacks.Find(THashKeyVal<uint32_t>(key))) {
        callbacks.Remove(rec);
        rec->~SndScriptCallback();
        ISndCallbackPool().Free(rec);
    }
}

void SndScriptInvokeCallback(uint32_t key) {
    // A key without a callback is ignored. The record is not read after the call, so a callback
    // may unregister its own key.
    if (SndScriptCallback* rec = ISndCallbacks().Find(THashKeyVal<uint32_t>(key)))
        rec->proc(rec->userValue);
}

// ---- Listener ----

void SndSetListener(const float position[3], const float forward[3]) {
    s_snd.listenerSet = true;
    float distSq = 0;
    float dot = 0;
    for (int i = 0; i < 3; ++i) {
        // Measured from the last accepted position, not the last one passed in, so slow movement
        // adds up until it crosses the threshold. At quality 2 (576) the listener has to be more
        // than 24 units away.
        float d = position[i] - s_snd.listenerPos[i];
        distSq += d * d;
        dot += forward[i] * s_snd.listenerFwd[i];
    }
    // Crossing either threshold takes over both vectors. The dot product is compared with a
    // cosine, which needs forward to be of unit length.
    if (distSq > float(s_snd.preset.moveThreshold) || std::fabs(dot) < s_snd.preset.turnThreshold) {
        for (int i = 0; i < 3; ++i) {
            s_snd.listenerPos[i] = position[i];
            s_snd.listenerFwd[i] = forward[i];
        }
    }
}

void SndSetRolloff(float rolloff, float minScale, float maxScale, float defaultDistance) {
    ASSERT_MSG(rolloff >= 0, "rolloff >= 0");
    ASSERT_MSG(rolloff <= 10, "rolloff <= 10");
    float range = maxScale * defaultDistance;
    s_snd.rangeSq = range * range;
    s_snd.listenerDirty = true;
    s_snd.device->Set3dSettings(rolloff, minScale, maxScale, defaultDistance);
}

// ---- Update ----

void SndUpdate() {
    // One clock reading serves the whole update, so the parts that call SndGetTime agree on the
    // time.
    uint32_t now = TimeGetMs();
    if (!s_snd.updated) {
        // Makes the elapsed time of the first update 0 instead of the time since the clock began.
        s_snd.previousUpdate = now;
        s_snd.updated = true;
    }
    uint32_t elapsed = now - s_snd.previousUpdate;
    s_snd.now = now;
    // After a stall of 3 seconds the parts see 200 ms, so that rates per second do not jump. The
    // fades and the listener period use the clock itself and do catch up.
    s_snd.elapsedMs = elapsed < SND_MAX_ELAPSED_MS ? elapsed : SND_MAX_ELAPSED_MS;

    SndDecodeCollect();
    SndSoundCheckStep();
    SndCacheStepPending();
    SndScriptQueueStep();

    uint32_t sinceListener = now - s_snd.lastListenerPass;
    // In software mode the period forces a pass. Between passes, qualities 0 and 1 drop a dirty
    // mark set by others, so the period is also the shortest gap for devices other than the mixer;
    // higher qualities let an early mark through.
    if (s_snd.hardwareLevel == 2) {
        if (sinceListener >= s_snd.preset.listenerPeriodSoftMs)
            s_snd.listenerDirty = true;
        else if (s_snd.quality < 2)
            s_snd.listenerDirty = false;
    } else if (sinceListener >= s_snd.preset.listenerPeriodHardMs) {
        s_snd.listenerDirty = true;
    }
    // The mixer device gets a full pass at every update, whatever the flags and periods say.
    // Others wait for both flags.
    if (s_snd.device == ISndDeviceFor(SND_DEVICE_MIXER) ||
        (s_snd.listenerDirty && s_snd.listenerSet)) {
        s_snd.device->UpdateListener(s_snd.listenerPos, s_snd.listenerFwd);
        SndEnvironmentUpdate();
        SndSoundReprioritise();
        s_snd.listenerDirty = false;
        // Cleared with the dirty flag, so a device other than the mixer gets its next full pass
        // after another SndSetListener.
        s_snd.listenerSet = false;
        s_snd.lastListenerPass = now;
    } else if (s_snd.device == ISndDeviceFor(SND_DEVICE_SILENT)) {
        // The mute device moves its sounds on at its listener update: it gets one every
        // update, or its sounds would lag behind real output between passes.
        s_snd.device->UpdateListener(s_snd.listenerPos, s_snd.listenerFwd);
    }

    SndSoundEnvelopeStep();
    SndSoundOcclusionStep();
    SndReverbStep();
    SndMusicUpdate();

    // The types share one tick, 40 ms at quality 2, which limits how often the volumes of playing
    // sounds are recalculated.
    if (now - s_snd.lastFadeTick >= s_snd.preset.fadeTickMs) {
        s_snd.lastFadeTick = now;
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
            if (!s_snd.fade[type].active)
                continue;
            // The last step of a fade clears active, but the volumes are still updated below, so
            // the final level reaches the sounds.
            SndTypeFadeStep(&s_snd.fade[type], now);
            ISndUpdateTypeVolumes(type);
        }
    }

    SndCacheTrim();

    s_snd.loadFactor = SndLoadFactorStep(s_snd.loadFactor, SndSoundGetQueuedCount(),
                                         s_snd.voiceLimit, s_snd.elapsedMs);
    SndCategoryUpdateLimits();

    s_snd.device->Update();
    if (s_snd.device->HasSeriousError()) {
        LogMsg(LOG_ERROR, "A serious sound error occurred, turning off sound.");
        // Leaves the null device in place, so later updates run against it and SndIsOff is true
        // until the next start.
        SndShutdown();
    }
    s_snd.previousUpdate = now;
}

// ---- Statistics ----

uint32_t SndGetStat(uint32_t which) {
    switch (which) {
    case 0:
        return SndSoundGetQueuedCount();
    case 1:
        return SndSoundGetStreamingCount();
    case 2:
        return SndScriptGetWaitingCount();
    case 4:
        return SndDecodeGetTaskCount();
    default:
        return 0;
    }
}

uint32_t SndGetAdaptiveMusicState() {
    return SndArtistryGetState();
}

uint32_t SndGetDeviceKind() {
    if (SndIsOff())
        return SND_DEVICE_NONE;
    // Compared through ISndDeviceFor, so a test device reports the choice it was put in for.
    for (uint32_t choice : {SND_DEVICE_MIXER, SND_DEVICE_DIRECT_SOUND, SND_DEVICE_SILENT}) {
        if (s_snd.device == ISndDeviceFor(choice))
            return choice;
    }
    // Reached if a test exchanges its device while the old one is still current.
    return 0;
}
