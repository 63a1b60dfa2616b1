// What the character views' frame asks outside the agent views: the current map's water
// and a composite slot's item class flags. Through one table so that tests can answer for
// a map without water and for players without composites.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

constexpr uint32_t AV_WATER_KINDS = 4;
// Deeper than this below the surface is deep water.
constexpr float AV_WATER_DEEP = 24;
constexpr uint32_t AV_WATER_SEQ_MOVING = 0x58EF8DB8;
constexpr uint32_t AV_WATER_SEQ_STILL = 0xC45A93E0;
constexpr uint32_t AV_LIP_SYNC_SEQUENCE = 0x339EC012;
// PlayVoice flags.
constexpr uint32_t AV_VOICE_LIP_SYNC = 0x10000;
constexpr uint32_t AV_VOICE_PLAYER = 0x2000;
constexpr uint32_t AV_VOICE_NO_HANDLE = 0x40;
constexpr float AV_SHADOW_DISTANCE_NEAR = 1500;
constexpr float AV_SHADOW_DISTANCE_FAR = 2500;
// The shadow-quality setting that draws shadows farther.
constexpr uint32_t AV_SHADOW_QUALITY_FAR = 4;

// Splash and wake files by water kind (0: none).
extern const uint32_t s_avWaterSplash[AV_WATER_KINDS];
extern const uint32_t s_avWaterWake[AV_WATER_KINDS];

struct AvCharUpdateCalls {
    // +infinity without water (no character is ever under it).
    float (*waterLevel)();
    uint32_t (*waterKind)();
    // The class flags of the item in a player composite's slot.
    uint32_t (*itemClassFlags)(HHandle composite, uint32_t slot);
};
// Null puts the defaults back (the map's water; the composites' item class flags).
void AvCharSetUpdateCalls(const AvCharUpdateCalls* calls);
const AvCharUpdateCalls& AvCharUpdateCallsGet();

// How far from the camera characters keep their shadows (by the shadow quality).
float AvCharShadowDistance();

// The armour flags of an item's class flags.
uint32_t AvCharArmourFlags(uint32_t classFlags);
