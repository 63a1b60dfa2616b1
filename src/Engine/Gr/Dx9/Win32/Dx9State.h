// The state cache of a Direct3D 9 device context: render, sampler and texture-stage
// states written through it reach the device only when they change, and states a block
// no longer sets fall back to their defaults. Blocks are arrays of 32-bit words: the
// masks of the states they set, then one value per set bit, lowest state first.
#pragma once

#include <d3d9.h>

#include <cstdint>

struct Dx9Context;

constexpr uint32_t SHADER_RS_COUNT = 64;
constexpr uint32_t SHADER_SAMPLER_STATE_COUNT = 32;
constexpr uint32_t SHADER_TSS_COUNT = 32;
constexpr uint32_t SHADER_MAX_STAGES = 7;
constexpr uint32_t SHADER_NODEF = 0xFFFFFFFFu;

// The cache, a member of the context. A set bit: the device holds the cached value; a
// clear bit: the device holds the state's default.
struct Dx9StateCache {
    uint32_t renderMask[2];
    uint32_t render[SHADER_RS_COUNT];
    uint32_t samplerMask[SHADER_MAX_STAGES];
    uint32_t sampler[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT];
    uint32_t stageMask[SHADER_MAX_STAGES];
    uint32_t stage[SHADER_MAX_STAGES][SHADER_TSS_COUNT];
};

// Defaults; a state without one is fatal ("result != NODEF"), except the texture
// coordinate index above stage 0, whose default is the stage number.
uint32_t IDxStateGetRenderDefault(uint32_t state);
uint32_t IDxStateGetSamplerDefault(uint32_t state);
uint32_t IDxStateGetStageDefault(uint32_t stage, uint32_t state);
// Whether every state a render (two masks) or sampler (one mask) block sets has a
// default: blocks from files are checked before the cache may have to drop them.
bool IDxStateRenderBlockIsKnown(uint32_t count, const uint32_t* block);
bool IDxStateSamplerBlockIsKnown(uint32_t count, const uint32_t* block);
// One render state through the cache.
void IDxStateSetRender(Dx9Context* context, uint32_t state, uint32_t value);
// A block of `count` words: render (two masks), sampler or stage (one mask).
void IDxStateApplyRender(Dx9Context* context, uint32_t count, const uint32_t* block);
void IDxStateApplySampler(Dx9Context* context, uint32_t sampler, uint32_t count,
                          const uint32_t* block);
void IDxStateApplyStage(Dx9Context* context, uint32_t stage, uint32_t count, const uint32_t* block);
// One render state straight to the device, the cache untouched (the fog colour, whose
// cached value the passes keep outside the masks).
void IDxStateWriteRender(Dx9Context* context, uint32_t state, uint32_t value);
// Every state with a default written to a new or reset device; the cache then holds none.
void IDxStateReset(Dx9Context* context);

// Test seam (never armed by the product): counts the device state calls.
uint32_t Dx9StateTestGetCalls();
