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

// The music keys: {4, key} by index.
constexpr uint32_t CONST_MUSIC_KEYS = 24;

struct ConstMusicKey {
    uint32_t kind; // 4
    uint32_t key;
};
static_assert(sizeof(ConstMusicKey) == 8);

// Null past the table.
const ConstMusicKey* ConstMusicGetKey(uint32_t index);
