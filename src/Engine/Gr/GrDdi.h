// Records shared between the graphics core and the rendering back ends.
#pragma once

#include <cstdint>

// One texture stage of a pass as a fixed-function back end compiles it; the last
// definition of a pass carries the pass-wide data (colorOp is the blend mode).
struct DdiStageDef {
    uint32_t flags;   // argument sources of the combine operations
    uint32_t colorOp; // a texture op below GR_TEXOPS
    uint32_t alphaOp; // 16 keeps the current alpha
    uint32_t texFlags;
    int32_t textureId;    // -1 for none
    int32_t texArray;     // texture-coordinate set, or -1..-3 for generated ones
    int32_t texTransform; // -1 for none
    int32_t trailing[2];  // -1 in the final definition
};
static_assert(sizeof(DdiStageDef) == 36);
