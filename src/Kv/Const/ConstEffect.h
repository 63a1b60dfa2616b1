// Visual data of agents: glow colours, the marks over non-player characters, effect and
// aura models and streak classes. Each accessor asserts its index names a row.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_GLOWS = 11;
constexpr uint32_t CONST_NPC_BANGS = 8;
constexpr uint32_t CONST_EFFECTS = 2077; // also the id of "no effect"
constexpr uint32_t CONST_AURAS = 44;     // also the index of "no aura"
constexpr uint32_t CONST_STREAK_CLASSES = 22;
constexpr uint32_t CONST_EFFECT_NONE = CONST_EFFECTS;
constexpr uint32_t CONST_AURA_NONE = CONST_AURAS;

struct ConstGlow {
    uint32_t index;
    uint8_t color[4]; // red, green, blue, 0
};
static_assert(sizeof(ConstGlow) == 8);

struct ConstNpcBang {
    uint32_t index;
    uint32_t fileId[3];
};
static_assert(sizeof(ConstNpcBang) == 16);

struct ConstEffect {
    uint32_t index;
    uint32_t modelFileId;
    uint32_t altModelFileId; // 0: none; used in the alternate-content regions
    uint32_t scale;          // 0x64000000
};
static_assert(sizeof(ConstEffect) == 16);

struct ConstAura {
    uint32_t index;
    uint32_t modelFileId;
    uint32_t scale; // 0x64000000
};
static_assert(sizeof(ConstAura) == 12);

struct ConstStreakClass {
    uint32_t flags;
    float width;
    uint32_t textureFileId; // 0: none
    uint32_t color;         // ARGB
};
static_assert(sizeof(ConstStreakClass) == 16);

const ConstGlow* ConstGlowGetData(uint32_t index);
const ConstNpcBang* ConstNpcBangGetData(uint32_t index);
const ConstEffect* ConstEffectGetData(uint32_t index);
const ConstAura* ConstAuraGetData(uint32_t index);
const ConstStreakClass* ConstStreakGetClass(uint32_t index);
