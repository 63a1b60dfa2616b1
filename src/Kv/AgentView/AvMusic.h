// Battle music from what the agents around the camera do, and the mission client's
// music cues.
#pragma once

#include <cstdint>

// Music keys the battle rules set.
enum : uint32_t {
    AV_MUSIC_KEY_GLOW = 0xCCBDD8BD,
    AV_MUSIC_KEY_THREAT = 0x44F40CE5,
    AV_MUSIC_KEY_BATTLE = 0x8F249BB0,
    AV_MUSIC_CALLBACK_KEY = 0x4F262824,
};
// Music modes the battle rules use.
constexpr uint32_t AV_MUSIC_MODE_NORMAL = 0;
constexpr uint32_t AV_MUSIC_MODE_BATTLE = 2;
// Filter masks of the own party and of the enemies.
constexpr uint32_t AV_MUSIC_PARTY_MASK = 0x1F981;
constexpr uint32_t AV_MUSIC_ENEMY_MASK = 0x1F808;
constexpr float AV_MUSIC_ENEMY_RANGE = 2400.0f;
constexpr float AV_MUSIC_ENEMY_NEAR = 1200.0f;
constexpr float AV_MUSIC_COMBAT_TIMEOUT = 30.0f;

void AvMusicInitialize();
void AvMusicShutdown();
// Once per frame: the threat once a second, then the battle rules.
void AvMusicUpdate(float elapsed);
// The own party just took part in combat.
void AvMusicResetCombatTimer();
// Codes without a cue are ignored.
void AvMusicCue(uint32_t code);

float AvMusicGetThreatRatio();
bool AvMusicIsBattle();
