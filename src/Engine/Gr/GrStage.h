// Splits a material's texture layers into passes of texture stages for back ends
// with a limited number of stages per pass.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>

constexpr uint32_t GR_TEXOP_LOAD = 0;
constexpr uint32_t GR_TEXOP_FIRST_EFFECT = 16; // ops 16..23 only the builder produces
constexpr uint32_t GR_TEXOPS = 24;             // no op

constexpr uint32_t GR_TEXFLAG_OP_ARG_MASK = 0x7;
constexpr uint32_t GR_TEXFLAG_MODULATE_2X_ARG = 0x4;
constexpr uint32_t GR_TEXFLAG_DXTL = 0x100000;
constexpr uint32_t GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000;
constexpr uint32_t GR_TEXFLAG_NEW_PASS = 0x400000;  // starts a new pass and ends its own
constexpr uint32_t GR_TEXFLAG_PASS_CARRY = 0x80000; // carried into the later stages of a pass

// The stage record handed to back ends, nine words on every architecture.
using GrStageDef = DdiStageDef;
static_assert(sizeof(GrStageDef) == 36 && alignof(GrStageDef) == 4);

// Whether an op cannot be turned around within the base ops.
bool CheckLoadOp(uint32_t op);

// Writes the stage definitions of one pass. stageCount[p] is pass p's stage budget
// (final stage included); the requested pass's entry becomes the number used, and
// the passes before it must hold their exact counts. done: no later pass is needed.
// False when the layers end before the requested pass (nothing written).
bool GrStageBuildPasses(uint32_t layerCount, const uint32_t ops[], const uint32_t flags[],
                        uint32_t stageCount[], GrStageDef stages[], uint32_t pass, bool* done);
// The same for layers read from a file: layers the builder cannot place, or a room
// that does not hold the earlier passes, give false instead of failing an assertion.
bool GrStageTryBuildPasses(uint32_t layerCount, const uint32_t ops[], const uint32_t flags[],
                           uint32_t stageCount[], GrStageDef stages[], uint32_t pass, bool* done);
