// The Direct3D 9 shader chunks of the post-processing passes, in the order of the
// passes' material data. GrPostShaders.cpp is written by tools/gen/dx9s.py --post.
#pragma once

#include <cstdint>

struct GrPostShaderChunk {
    const uint8_t* bytes; // from the 'DX9S' tag
    uint32_t count;
};

constexpr uint32_t POST_SHADER_PASSES = 10;
extern const GrPostShaderChunk POST_SHADER_CHUNKS[POST_SHADER_PASSES];
