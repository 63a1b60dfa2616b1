// The sound calls the agent views make, through one table so that tests can record
// them; it starts as the sound system's (and the model library's sound file lookup).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

struct AvSndCalls {
    HSound (*play3d)(const char16_t* name, uint32_t flags, const float position[3], float range);
    void (*setVolume)(HSound sound, float volume);
    void (*setScriptValue)(HSound sound, uint32_t key, uint32_t value);
    void (*detach)(HSound sound);
    void (*close)(HSound sound);
    int32_t (*getQuality)();
    void (*setKeyValue)(uint32_t key, uint32_t value);
    void (*setMusicMode)(uint32_t mode, uint32_t theme);
    uint32_t (*getMusicMode)();
    void (*registerCallback)(SndScriptCallbackProc proc, uint32_t key, uintptr_t userValue);
    void (*unregisterCallback)(uint32_t key);
    void (*modelSoundFiles)(HModel model, uint32_t key, TArray<const char16_t*>* files);
    // The character views' voices and lip sync.
    bool (*setPosition)(HSound sound, const float position[3]);
    bool (*isActive)(HSound sound);
    float (*getLevel)(HSound sound);
    void (*stop)(HSound sound, uint32_t fadeMilliseconds);
    HSound (*duplicate)(HSound sound);
};

const AvSndCalls& AvSnd();
// Null puts the sound system's table back.
void AvSndSetCalls(const AvSndCalls* calls);

// What the sound, music and selection modules need of a character view, answered by the
// character views once they exist (0 for an agent without one).
struct AvCharCalls {
    uint32_t (*level)(AgentId agent);     // the visible level
    uint32_t (*viewFlags)(AgentId agent); // the character view's state flags
    uint32_t (*allegiance)(AgentId agent);
    uint32_t (*classFlags)(AgentId agent);
};
enum : uint32_t {
    AV_CHAR_VIEW_GLOW = 0x800,   // glow colour kept
    AV_CHAR_VIEW_ALLY = 0x20000, // highlighted as an ally
};
constexpr uint32_t AV_ALLEGIANCE_ENEMY = 3;
constexpr uint32_t AV_CLASS_NO_RESELECT = 0x10000;

const AvCharCalls& AvCharInfo();
// Null: every answer 0.
void AvCharSetCalls(const AvCharCalls* calls);

// Textures of the agent views' own art by archive file id; tests put in a loader of
// their own where no archive is open.
using AvTextureLoadProc = HGrTexture (*)(uint32_t fileId, uint32_t flags);
HGrTexture AvLoadTexture(uint32_t fileId, uint32_t flags);
// Null puts the graphics library's file loader back.
void AvSetTextureLoader(AvTextureLoadProc proc);
