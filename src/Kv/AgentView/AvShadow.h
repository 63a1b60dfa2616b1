// Character shadows: a ground overlay under each character. The characters nearest the
// focus get a texture shadow (their posed model drawn from the sun into a render target
// the overlay shows); the others a soft blob. Moving between the two fades the shadow
// out, swaps its kind and fades it in again. Game thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"

#include <cstdint>

// Handle type "HShadow", access key 'shdw'; closing the last handle closes the shadow
// (overlay destroyed, texture given back, both lists left).
typedef HHandle HShadow;
constexpr uint32_t AV_SHADOW_KEY = HandleKey("shdw");

// Device metric 19 (capabilities): render targets for shadows.
constexpr uint32_t AV_SHADOW_CAPS_TARGETS = 0x80000;
constexpr uint32_t AV_SHADOW_DETAIL_MAX = 4;
// A character this wide or tall always has a blob.
constexpr float AV_SHADOW_BIG_RADIUS = 150;
constexpr float AV_SHADOW_BIG_HEIGHT = 200;
constexpr uint32_t AV_SHADOW_BLOB_FILE = 9087;
constexpr uint32_t AV_SHADOW_SHRINK_FRAMES = 500;
constexpr float AV_SHADOW_TRANSITION_RATE = 4; // a quarter second each way

// The shadow-quality setting (preference enum 4) that lengthens the fade; the
// preferences live above the agent views, so their owner hands the value down.
void AvShadowSetQuality(uint32_t quality);

void AvShadowInitialize();
void AvShadowShutdown();
bool AvShadowIsInitialized();

// Levels 0..4; any other level asserts.
uint32_t AvShadowGetDetail();
void AvShadowSetDetail(uint32_t level);

// A new shadow of the model; with priority (the focus character's own) every shadow is
// reassigned at once around its position and it is always sorted first.
HShadow AvShadowCreate(HModel model, const MapPoint& position, bool priority);
// Per frame. rendered: the model was posed (its animation advanced by elapsed x speed)
// while drawing its shadow, so the caller must not advance it again.
void AvShadowUpdate(HShadow shadow, HModel model, const MapPoint& position, float z, float elapsed,
                    float speed, float distance, bool* rendered);
// Alpha 1 falling to 0 over the seconds (0: no fade).
void AvShadowFadeOut(HShadow shadow, float seconds);

// Texture groups by distance from the point, with transitions (each render pass).
void AvShadowAssign(const Coord2f& point);
// Completes the transitions once all of them have faded out (each update).
void AvShadowCompleteTransitions();

// What tests and diagnostics read of a shadow.
struct AvShadowState {
    int32_t group;   // -1 blob
    int32_t texture; // -1 none
    int32_t pendingGroup;
    bool inTransition;
    float alpha, alphaRate;
    float width, length;
    HHandle overlay;
};
void AvShadowGetState(HShadow shadow, AvShadowState* state);
// The group's render-target textures (null past the end).
HHandle AvShadowGetGroupTexture(uint32_t index);
// Lights used instead of the map's (null: the map's again); the map without an
// environment answers as all zero.
void AvShadowSetLights(const MapLights* blended, const MapLights* base);
uint32_t AvShadowGetQuality();
