// The music cues the mission client sends: by cue code, the music mode and theme to
// switch to.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_MUSIC_CUES = 23;

struct ConstMusicCue {
    uint32_t mode;
    uint32_t theme;
};

// Null for a code without a cue.
const ConstMusicCue* ConstMusicCueGet(uint32_t code);
