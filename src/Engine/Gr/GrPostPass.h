// The passes of post-processing: render targets, the screen-covering geometry, the
// pass materials and constants, and the one shape every pass follows. Index 0 is the
// back buffer; 1 and 2 are quarter-size bloom targets, 3 the scene (and the previous
// frame), 4 a full-size spare.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint32_t POST_TARGETS = 5;
constexpr uint32_t POST_TARGET_BACK_BUFFER = 0;
constexpr uint32_t POST_TARGET_BLOOM = 1;
constexpr uint32_t POST_TARGET_BLUR = 2;
constexpr uint32_t POST_TARGET_SCENE = 3;
constexpr uint32_t POST_TARGET_SPARE = 4;
// Enabling bits: 1 << index.
constexpr uint32_t POST_TARGETS_OF_EFFECTS = 0xE;

constexpr uint32_t POST_GRID_SIDE = 40;
constexpr uint32_t POST_GRID_VERTICES = POST_GRID_SIDE * POST_GRID_SIDE;
constexpr uint32_t POST_GRID_INDICES = (POST_GRID_SIDE - 1) * (POST_GRID_SIDE - 1) * 6;

// The constant names, in the order their ids are looked up.
enum EPostConst : uint32_t {
    POST_CONST_BLOOM_AMOUNT,
    POST_CONST_BLUR_PARAMS,
    POST_CONST_DISTORT_AFT,
    POST_CONST_MOTION_BLUR,
    POST_CONST_LEVELS,
    POST_CONST_SATURATION,
    POST_CONST_SCREEN_DIMS_INV,
    POST_CONST_TINT_COLOR,
    POST_CONST_TINT_COLOR_COMP,
    POST_CONST_TRANSFER_AMOUNT,
    POST_CONSTS
};
extern const char* const POST_CONST_NAMES[POST_CONSTS];

void IPostPassCreateResources(uint32_t enabledMask);
void IPostPassFreeResources();
// Makes the enabled targets fit the back buffer; false once a target failed.
bool IPostPassMakeTargetsReady();
HGrTexture IPostPassGetTarget(uint32_t index);
uint32_t IPostPassGetConstId(uint32_t which);

// The scene's own steps: clear a target (selecting it first), draw models into it, and
// go back to the back buffer at the end of the chain.
void IPostPassClear(uint32_t target, uint32_t flags, uint32_t colour);
void IPostPassDrawScene(uint32_t target, const TArray<HGrModel>& models);
void IPostPassEndChain();
// Selects a target (the back buffer with depth) when it is not the active one.
void IPostPassSelect(uint32_t target, bool depth);

void IPostPassMotionBlur(float x, float y);
void IPostPassDownsample();
void IPostPassBlur(bool vertical, float scale);
void IPostPassCopy(uint32_t source, uint32_t dest);
void IPostPassCopyBackBuffer(uint32_t dest);
void IPostPassBloom(float bloom);
void IPostPassBloomAddSmooth(float bloom);
void IPostPassBloomSaturation(float bloom, float saturation);
void IPostPassBloomTint(float bloom, float amount, float saturation, const float colour[3]);
void IPostPassDistortion(float bloom, float amount, float saturation, const float colour[3],
                         float amplitude, float frequency, float phase);

// The models of the passes are built over identity transforms; the caller's are kept.
void IPostPassPushTransforms();
void IPostPassPopTransforms();

// The grid's positions and indices, as the distortion pass draws them.
void IPostPassBuildGrid(float positions[POST_GRID_VERTICES * 3], uint16_t indices[POST_GRID_INDICES]);
