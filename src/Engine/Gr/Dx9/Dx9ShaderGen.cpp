#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

// Until the full generator lands: a position-only program (version, dcl v0,
// m4x4 oPos, v0, c0..c3, end) reading the world-view-projection from register 0.
bool Dx9ShaderGen::Generate(TArray<uint32_t>* tokens, DxShaderConstList* constants, uint32_t, uint32_t, uint32_t,
                            const uint32_t*, uint32_t) {
    static const uint32_t program[] = {
        0xFFFE0101u,                          // vs_1_1
        0x0200001Fu, 0x80000000u, 0x900F0000u, // dcl_position v0
        0x00000014u, 0xC00F0000u, 0x90E40000u, 0xA0E40000u, // m4x4 oPos, v0, c0
        0x0000FFFFu,
    };
    tokens->Add(program, uint32_t(sizeof(program) / sizeof(program[0])));
    constants->Add({SHADER_CONST_WORLD_VIEW_PROJ, DxShaderRegWord(0, 4)});
    return true;
}
