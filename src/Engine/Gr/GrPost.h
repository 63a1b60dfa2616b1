// Full-screen effects of the 3-D view: bloom, tint with saturation, screen distortion
// and motion blur, all scaled by one overall fade. Every parameter glides to its target
// through a critically damped spring. One pipeline per process, on the current device;
// game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Visible-effect bits.
constexpr uint32_t POST_EFFECT_BLOOM = 0x1;
constexpr uint32_t POST_EFFECT_OVERLAY = 0x2;
constexpr uint32_t POST_EFFECT_MOTION_BLUR = 0x4;
constexpr uint32_t POST_EFFECT_TINT = 0x8;

constexpr float POST_VISIBLE = 1.0f / 512;

// A critically damped spring of one to three dimensions.
struct PostSpring {
    float smoothTime = 1.0f;
    uint32_t dims = 1;
    float value[3] = {};
    float target[3] = {};
    float velocity[3] = {};

    void Step(float dt);
    void Start(const float at[]); // value and target, no velocity
};

void PostProcInitialize();
void PostProcShutdown();
bool PostProcIsInitialized();
void PostProcReset();
void PostProcFadeIn(float time);
void PostProcFadeOut(float time);
void PostProcSetBloomBase(float amount, bool addSmooth);
void PostProcSetBloom(float amount);
void PostProcSetDistortion(float amplitude, float frequency, float speed);
void PostProcSetMotionBlur(float a, float b);
// colour: ARGB, the alpha byte unused.
void PostProcSetTint(float amount, uint32_t colour, float saturation);
void PostProcSetBaseTint(float amount, uint32_t colour, float saturation);
void PostProcUpdate(float dt);
// Draws the scene (and the overlays) through the visible effects, or plainly. The
// scene list may gain the bloom stand-in quad when effects are unavailable.
void PostProcRender(TArray<HGrModel>* sceneModels, const TArray<HGrModel>& overlayModels,
                    bool clearColour, uint32_t colour);
// The texture of a render target (1 to 4); null for 0 or one not made.
HGrTexture PostProcGetRenderTarget(uint32_t index);

// What PostProcUpdate computed, for tests and diagnostics.
struct PostProcState {
    uint32_t visible; // POST_EFFECT_*
    uint32_t animFlags;
    bool available;
    float fade, fadeTarget;
    float bloom;
    float motionBlur[2];
    float tintAmount, saturation;
    float tintColour[3];
    float distortion[3]; // amplitude, frequency, speed
    float phase;
};
void IPostProcGetState(PostProcState* state);
