// Music tracks.
#include "Engine/Sound/SndMusic.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndInt.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

namespace {

// Runs music one track at a time from a list of requests. SndPlayMusic appends a track and asks
// the head to fade out, and repeated SndMusicUpdate calls drive the head alone through opening,
// loading, playing and fading to its end. An ended head is destroyed, and of those waiting just
// the newest is kept to become the next head. A track and its handle object point at each other,
// and whichever goes first clears the other's pointer. The module object holds the list and the
// state record that is given to the adaptive-music library when a track opens.
constexpr uint32_t SND_MUSIC_NAME_CHARS = 260;

class CMusicHandle;

struct SndMusicTrack {
    TLink<SndMusicTrack> link;
    CMusicHandle* handle = nullptr;
    HDecodeTask decodeTask = nullptr;
    SndInfo info = {};
    SndDeviceSound* m_buffer = nullptr;
    uint32_t m_state = SND_MUSIC_OPEN;
    HFile file = nullptr;
    SndWaveFormat format = {};
    uint32_t bufferSize = 0;
    const void* data = nullptr;
    uint32_t dataBytes = 0;
    uint32_t lastEnvelopeMs = 0;
    uint32_t fadeMs = SND_MUSIC_FADE_MS;
    uint32_t artistry = 0; // the library's instance handle, or 0
    char16_t name[SND_MUSIC_NAME_CHARS] = {};
};

class CMusicHandle : public CHandleObject {
public:
    ~CMusicHandle() override;
    SndMusicTrack* m_track = nullptr;
};

struct SndMusicModule {
    TList<SndMusicTrack> tracks{LinkOffset<SndMusicTrack>(&SndMusicTrack::link)};
    // Word 0 stays 1, word 1 is the music mode, word 2 the music map, and words 3 to 5 are the
    // adaptive parameters.
    uint32_t state[SND_MUSIC_STATE_WORDS] = {1, 0, 0, 0, 0, 0};
};

SndMusicModule& IMusic() {
    static SndMusicModule& module = *new SndMusicModule;
    return module;
}

// Frees a track without a fade, whatever its state. SndMusicDestroyAll reads the head again after
// each call, so its loop ends only because the track is unlinked here.
void IMusicDestroy(SndMusicTrack* track) {
    if (track->handle)
        track->handle->m_track = nullptr;
    if (track->data)
        SndGetFileOps()->unlock(track->file, track->data);
    if (track->decodeTask) {
        // The callback set by IMusicStop carries a bare pointer to this track, so it is removed
        // before the delete below.
        SndDecodeTaskSetCallback(track->decodeTask, nullptr, 0);
        HandleClose(track->decodeTask);
    }
    // The game thread holds the only reference to the instance: stop it here.
    if (track->artistry)
        SndArtistryStop(track->artistry);
    HandleCloseIfValid(track->file);
    if (track->m_buffer)
        SndGetDevice()->ReleaseSound(track->m_buffer);
    track->link.Unlink();
    delete track; // the envelopes go with the record
}

void IMusicFadeDone(uintptr_t userValue) {
    auto* track = reinterpret_cast<SndMusicTrack*>(userValue);
    if (track->m_state == SND_MUSIC_FADING)
        track->m_state = SND_MUSIC_ENDED;
}

// Hands the sound over to a fade task and lets go of it, so a track has no buffer while it fades.
// A second call does nothing, so a fade under way keeps its length.
void IMusicStop(SndMusicTrack* track) {
    if (track->m_state == SND_MUSIC_FADING || track->m_state == SND_MUSIC_ENDED)
        return;
    const SndDevice* device = SndGetDevice();
    if (track->m_buffer) {
        if (device->IsPlaying(track->m_buffer))
            SndFadeTaskCreate(track->m_buffer, track->fadeMs, track->info.effectiveVolume);
        device->ReleaseSound(track->m_buffer);
        track->m_buffer = nullptr;
    }
    // A track with a decode task stays at the head, with its file data locked, until
    // IMusicFadeDone marks it ended. One without a task, such as a request that was never opened,
    // ends at once.
    if (track->decodeTask) {
        track->m_state = SND_MUSIC_FADING;
        SndDecodeTaskSetCallback(track->decodeTask, IMusicFadeDone, reinterpret_cast<uintptr_t>(track));
    } else {
        track->m_state = SND_MUSIC_ENDED;
    }
}

CMusicHandle::~CMusicHandle() {
    if (m_track) {
        // Cleared first, since the track outlives this object and IMusicDestroy would otherwise
        // write to freed memory.
        m_track->handle = nullptr;
        IMusicStop(m_track);
    }
}

void IMusicPassVolume(SndMusicTrack* track) {
    int32_t millibels = SndCalcEffectiveMillibels(&track->info);
    if (millibels == track->info.effectiveVolume)
        return;
    track->info.effectiveVolume = millibels;
    if (track->m_buffer)
        SndGetDevice()->SetVolume(track->m_buffer, millibels);
}

// Opens the track: the library's music, else the file. False when the track ended.
bool IMusicOpen(SndMusicTrack* track) {
    // The library is asked first, with the current state record. When it returns a handle no file
    // is opened, and IMusicLoad goes straight to polling the task made here.
    if (!(track->info.flags & SND_FLAG_NO_ADAPTIVE)) {
        if (uint32_t handle = SndArtistryStart(IMusic().state)) {
            track->artistry = handle;
            track->decodeTask = SndDecodeTaskCreateAdaptive(handle);
            track->info.volumeOffset = int32_t(SndArtistryGetVolume(handle));
            track->info.flags |= SND_FLAG_VOLUME;
            track->m_state = SND_MUSIC_LOADING;
            return true;
        }
    }
    uint32_t error = 0;
    track->file = SndGetFileOps()->open(track->name, &error);
    if (!track->file) {
        char16_t* shown = FileMakeDisplayName(track->name);
        LogMsg(LOG_ERROR, u"Music '%s' failed to open (%d)", shown, int32_t(error));
        MemFree(shown);
        return false;
    }
    track->m_state = SND_MUSIC_LOADING;
    return true;
}

// Returns true while loading goes on and false when it failed. A file track takes several updates:
// wait until the file is ready, lock it and create the task, then poll the task until it delivers
// a buffer.
bool IMusicLoad(SndMusicTrack* track) {
    if (track->decodeTask) {
        SndDeviceSound* buffer = nullptr;
        if (!SndDecodeTaskPoll(&track->decodeTask, &buffer, &track->bufferSize, &track->format))
            return true;
        if (!buffer)
            return false;
        track->m_buffer = buffer;
        track->info.effectiveVolume = SndCalcEffectiveMillibels(&track->info);
        SndGetDevice()->Play(&track->info, &track->format, buffer);
        // The envelope clock starts with the sound, so loading time is not counted.
        track->lastEnvelopeMs = SndGetTime();
        track->m_state = SND_MUSIC_PLAYING;
        return true;
    }
    if (!SndGetFileOps()->isReady(track->file))
        return true;
    track->data = SndGetFileOps()->lock(track->file, &track->dataBytes);
    if (!track->data || !track->dataBytes ||
        RiffGetType(track->dataBytes, track->data) == SND_SCRIPT_FILE_TYPE)
        return false;
    track->decodeTask =
        SndDecodeTaskCreate(track->file, track->data, track->dataBytes, track->info.flags, nullptr);
    ASSERT_MSG(track->decodeTask, "m_decodeTask");
    return true;
}

void IMusicEnvelope(SndMusicTrack* track) {
    uint32_t now = SndGetTime();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x30 is 64 ms.
    // With updates 16 ms apart a step comes at every fourth update, and the envelope advances by
    // the full 64 ms.
    uint32_t dt = now - track->lastEnvelopeMs;
    if (dt < SND_MUSIC_ENVELOPE_MS)
        return;
    track->lastEnvelopeMs = now;
    SndInfo& info = track->info;
    if ((info.flags & SND_FLAG_VOLUME_ENV) && info.volumeEnvelope.KeyCount()) {
        info.volumeOffset = info.volumeEnvelope.AdvanceInt(dt);
        if (info.volumeEnvelope.IsAtEnd())
            info.flags &= ~SND_FLAG_VOLUME_ENV;
    }
    IMusicPassVolume(track);
}

// False when the track has ended.
bool IMusicUpdate(SndMusicTrack* track) {
    switch (track->m_state) {
    case SND_MUSIC_OPEN:
        return IMusicOpen(track);
    case SND_MUSIC_LOADING:
        if (!IMusicLoad(track)) {
            track->m_state = SND_MUSIC_ENDED;
            return false;
        }
        return true;
    case SND_MUSIC_PLAYING:
        IMusicEnvelope(track);
        // A sound that ran out is not faded; IMusicStop just releases the buffer, and a later
        // update reports the end.
        if (!SndGetDevice()->IsPlaying(track->m_buffer))
            IMusicStop(track);
        return true;
    case SND_MUSIC_FADING:
        return true;
    case SND_MUSIC_ENDED:
        return false;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'm_state'");
        return false;
    }
}

SndMusicTrack* IMusicGet(HMusic music) {
    auto* object = static_cast<CMusicHandle*>(HandleGet(music, SND_MUSIC_KEY));
    return object ? object->m_track : nullptr;
}

// Every track but the current one goes.
void IMusicDropQueued() {
    SndMusicModule& module = IMusic();
    SndMusicTrack* current = module.tracks.Head();
    // Next is read from the current track again each time, as the one just destroyed is gone from
    // the list. An empty list skips the loop.
    while (SndMusicTrack* track = current ? module.tracks.Next(current) : nullptr)
        IMusicDestroy(track);
}

} // namespace

HMusic SndPlayMusic(const char16_t* name, const SndInfo* info) {
    ASSERT_MSG(name, "name");
    ASSERT_MSG(!(info->flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    CMusicHandle* object = new CMusicHandle;
    HMusic handle = HandleCreate(object, "HMusic", SND_MUSIC_KEY);
    if (SndIsOff())
        return handle;
    SndMusicModule& module = IMusic();
    SndMusicTrack* track = new SndMusicTrack;
    track->info = *info;
    track->info.flags |= SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    track->info.categoryKey = SND_CATEGORY_MUSIC;
    StrCopy(track->name, name, SND_MUSIC_NAME_CHARS);
    track->handle = object;
    object->m_track = track;
    // The head is read before the new track is linked; with an empty list the new track would be
    // the head and would stop itself. The overlap flag that counts is the current track's, not the
    // new one's.
    SndMusicTrack* current = module.tracks.Head();
    if (current && !(current->info.flags & SND_FLAG_OVERLAP))
        IMusicStop(current);
    module.tracks.LinkTail(track);
    return handle;
}

// True from the request until the track is destroyed, so also while it is queued, loading or
// fading.
bool SndMusicIsPlaying(HMusic music) {
    return IMusicGet(music) != nullptr;
}

void SndSetMusicVolume(HMusic music, float volume) {
    ASSERT_MSG(music, "handle");
    if (SndMusicTrack* track = IMusicGet(music)) {
        track->info.volume = SndVolumeToMillibels(volume);
        IMusicPassVolume(track);
    }
}

void SndStopMusic() {
    IMusicDropQueued();
    if (SndMusicTrack* current = IMusic().tracks.Head())
        IMusicStop(current);
}

void SndFadeMusic(uint32_t milliseconds) {
    IMusicDropQueued();
    if (SndMusicTrack* current = IMusic().tracks.Head()) {
        // Has no effect on a fade already under way, since IMusicStop returns early then.
        current->fadeMs = milliseconds < SND_MUSIC_FADE_MAX_MS ? milliseconds : SND_MUSIC_FADE_MAX_MS;
        IMusicStop(current);
    }
}

void SndMusicUpdate() {
    SndMusicModule& module = IMusic();
    SndMusicTrack* current = module.tracks.Head();
    if (!current || IMusicUpdate(current))
        return;
    // With A, B, C and D in the list and A ended, A, B and C are destroyed here and D is opened by
    // the next call.
    IMusicDestroy(current);
    // Only the last request follows.
    while (module.tracks.Head() && module.tracks.Head() != module.tracks.Tail())
        IMusicDestroy(module.tracks.Head());
}

void SndMusicUpdateVolume(uint32_t type) {
    if (type != 3)
        return;
    if (SndMusicTrack* current = IMusic().tracks.Head())
        if (current->m_buffer)
            IMusicPassVolume(current);
}

void SndMusicDestroyAll() {
    SndMusicModule& module = IMusic();
    while (SndMusicTrack* track = module.tracks.Head())
        IMusicDestroy(track);
}

void SndMusicOnKey(uint32_t key, uint32_t value) {
    if (key == SND_KEY_MUSIC_MODE)
        IMusic().state[1] = value;
    else if (key == SND_KEY_MUSIC_MAP)
        IMusic().state[2] = value;
}

void SndMusicSetAdaptiveParams(int32_t a, int32_t b, int32_t c) {
    uint32_t* state = IMusic().state;
    state[3] = uint32_t(a);
    state[4] = uint32_t(b);
    state[5] = uint32_t(c);
}

const uint32_t* SndMusicGetStateRecord() {
    return IMusic().state;
}

uint32_t SndMusicTestTrackCount() {
    uint32_t count = 0;
    SndMusicModule& module = IMusic();
    for (SndMusicTrack* t = module.tracks.Head(); t; t = module.tracks.Next(t))
        ++count;
    return count;
}

// The index counts from the head; one past the end trips the assertion. The name points into the
// track and is valid only as long as the track.
SndMusicTestTrack SndMusicTestGetTrack(uint32_t index) {
    SndMusicModule& module = IMusic();
    SndMusicTrack* t = module.tracks.Head();
    while (t && index--)
        t = module.tracks.Next(t);
    ASSERT_MSG(t, "track");
    return {t->m_state,      t->fadeMs,       t->info.flags,    t->info.volumeOffset,
            t->m_buffer != nullptr, t->decodeTask != nullptr, t->artistry != 0, t->name};
}

void SndMusicTestReset() {
    SndMusicDestroyAll();
    uint32_t* state = IMusic().state;
    MemZero(state, sizeof(uint32_t) * SND_MUSIC_STATE_WORDS);
    state[0] = 1;
}
