// Music tracks: one plays at a time. A newer request fades the current track out (unless
// it overlaps); when the current track ends, only the most recently requested one
// follows. A track streams its file on the decode thread, or takes its stream from the
// adaptive-music library when that offers music for the current music state. Game
// thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

typedef HandleRec* HMusic; // "HMusic", 'amus'

constexpr uint32_t SND_MUSIC_KEY = HandleKey("amus");
constexpr uint32_t SND_MUSIC_FADE_MS = 1000;
constexpr uint32_t SND_MUSIC_FADE_MAX_MS = 3500;
constexpr uint32_t SND_MUSIC_ENVELOPE_MS = 50;
// Words of the music state record handed to the adaptive-music library.
constexpr uint32_t SND_MUSIC_STATE_WORDS = 6;

enum SndMusicState : uint32_t {
    SND_MUSIC_OPEN = 0,
    SND_MUSIC_LOADING = 1,
    SND_MUSIC_PLAYING = 2,
    SND_MUSIC_FADING = 3,
    SND_MUSIC_ENDED = 4,
};

// A handle that gets no track with sound off. Closing the handle fades its track out.
HMusic SndPlayMusic(const char16_t* name, const SndInfo* info);
bool SndMusicIsPlaying(HMusic music);
void SndSetMusicVolume(HMusic music, float volume);
// Drops every queued track and fades the current one out with its own fade time.
void SndStopMusic();
// The same with the given fade time, at most 3.5 s.
void SndFadeMusic(uint32_t milliseconds);

void SndMusicUpdate();
// Only type 3 has an effect.
void SndMusicUpdateVolume(uint32_t type);
void SndMusicDestroyAll();
// The music mode or map key changed.
void SndMusicOnKey(uint32_t key, uint32_t value);
// The three adaptive-music parameters of the next track, in the order a script pushes
// them.
void SndMusicSetAdaptiveParams(int32_t a, int32_t b, int32_t c);
const uint32_t* SndMusicGetStateRecord();

// For tests: the tracks in request order (the first is the current one).
uint32_t SndMusicTestTrackCount();
struct SndMusicTestTrack {
    uint32_t state;
    uint32_t fadeMs;
    uint32_t flags;
    int32_t volumeOffset;
    bool buffer;
    bool task;
    bool adaptive;
    const char16_t* name;
};
SndMusicTestTrack SndMusicTestGetTrack(uint32_t index);
// Program start: no tracks and the state record 1, 0, 0, 0, 0, 0.
void SndMusicTestReset();
