// The sounds of what agents do: impacts, footsteps, weapon movements, sounds of an
// agent's model under a key, incoming projectiles and a few fixed sounds, each played
// once at a point. Only AvSoundPlayModelKey leaves a handle, the caller's.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

constexpr uint32_t AV_SOUND_TYPE = 1;
constexpr uint32_t AV_SOUND_FLAGS = AV_SOUND_TYPE | SND_FLAG_NO_HANDLE; // 0x41
constexpr uint32_t AV_SOUND_IMPACTS = 70;
constexpr uint32_t AV_SOUND_CLASSES = 15;
constexpr uint32_t AV_SOUND_MATERIAL_BITS = 10;
constexpr uint32_t AV_SOUND_FOOTSTEP_KEYS = 240;
constexpr uint32_t AV_SOUND_MODEL_KEYS = 6;
constexpr uint32_t SOUND_EFFECTS = 1;
// Hits in the window from which busy fights add a crowd sound, one time in six.
constexpr uint32_t AV_SOUND_CROWD_HITS = 16;
constexpr uint32_t AV_SOUND_CROWD_ODDS = 6;
constexpr float AV_SOUND_BUCKET_SECONDS = 1.5f;
constexpr uint32_t AV_SOUND_BUCKETS = 4;

// Script values of the sounds.
enum : uint32_t {
    AV_SOUND_VALUE_HIT_A = 0xD2064289,
    AV_SOUND_VALUE_HIT_B = 0xD204D98E,
    AV_SOUND_VALUE_INCOMING = 0xF604410C,
    AV_SOUND_VALUE_COMBO_A = 0x590BA63D,
    AV_SOUND_VALUE_COMBO_C = 0x590BC47E,
    AV_SOUND_VALUE_COMBO_B = 0x590BC668,
};

void AvSoundInitialize();
void AvSoundShutdown();
// The agent-view clock the hit counter reads (seconds); null: always 0.
void AvSoundSetClock(double (*clock)());

// One of the model's sound files under the key, at random; null when none.
const char16_t* AvSoundPickModelSound(HModel model, uint32_t key);
void AvSoundPlayAt(const char16_t* file, const Coord3f& point, bool priority);
// An impact of the class on the targets' material bits (non-zero).
void AvSoundPlayHit(HModel attacker, uint32_t soundClass, uint32_t materialBits,
                    const Coord3f& point, float volume, bool flagA, bool flagB, bool priority);
void AvSoundPlayMove(uint32_t hand, uint32_t weaponFlags, const Coord3f& point, bool priority);
void AvSoundPlayIncoming(float flightSeconds, const Coord3f& source, const Coord3f& target,
                         bool priority);
void AvSoundPlayEffect(uint32_t effect, const Coord3f& point, bool priority);
// gait 0 counts as 2; groundType from 1.
void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t groundType,
                         const Coord3f& point, bool priority);
uint32_t AvSoundKindFromType(uint32_t type);
HSound AvSoundPlayModelKey(HModel model, uint32_t keyIndex, const Coord3f& point, bool priority);
void AvSoundPlayCombo(uint32_t a, uint32_t b, uint32_t c, const Coord3f& point, bool priority);

// The impact table's file of (class, one material bit); 0 when none.
uint32_t AvSoundImpactFile(uint32_t soundClass, uint32_t materialBit);
// Hits counted in the window now.
uint32_t AvSoundHitCount();
