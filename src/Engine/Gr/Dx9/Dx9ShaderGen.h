// The vertex-shader generator: writes a version 1.1 vertex program for a vertex-shader
// key in place of fixed-function transform and lighting. Pure code.
#pragma once

#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include <cstdint>

class Dx9ShaderGen {
public:
    // Appends the whole token stream to `tokens` (emptied by the caller) and the
    // registers it reads to `constants`. False: no program can be made for this key
    // (the cache treats it as a refusal and reduces the key).
    static bool Generate(TArray<uint32_t>* tokens, DxShaderConstList* constants, uint32_t keyWord,
                         uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount);
};
