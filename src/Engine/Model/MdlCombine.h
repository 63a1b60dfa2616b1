// Combining the geometry records of several model files made for one skeleton into the
// single geometry record of one model instance (game thread; the working records come
// from program-wide block pools).
#pragma once

#include "Engine/Model/MdlFile.h"

#include <cstdint>

// Vertices of one combined set: the graphics core's 16-bit indices reach no further.
constexpr uint32_t MDL_COMBINE_VERTEX_LIMIT = 0x10000;
// Bones of one vertex group.
constexpr uint32_t MAX_TRANSFORM_IDS = 4;
constexpr uint32_t MDLEXP_GEOANIMFLAG_POPCOUNTMASK = 0xFF;
constexpr uint32_t MDLEXP_CHUNKFLAG_LASTPOPCOUNTMASK = 0xFF;
constexpr uint32_t MDLEXP_MAX_ANIM_ACTIONPOINTS = 31;
constexpr uint32_t BINARY_MTL = 1;

// One entry per bone of the skeleton as loaded.
struct TransformRemap {
    float pivot[3];
    uint32_t flags;
    uint32_t BoneFlags; // 0 unused, 1 used by geometry, 2 parent or attachment carrier only
    uint32_t transform; // new bone index or -1
    uint32_t animIndex; // index among the bones geometry uses, or -1
    uint32_t actionPtCount;
};
static_assert(sizeof(TransformRemap) == 32);
