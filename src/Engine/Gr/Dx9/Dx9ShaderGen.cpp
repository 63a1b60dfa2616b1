/*
 * Runs the vertex program generator for a shader key and turns its plain register pairs into the
 * constant list the engine keeps. The static_assert ties the generator's semantic numbers to the
 * engine's, which lets Generate pass each semantic across without a lookup table.
 */
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Engine/Gr/Dx9/Dx9VsGen.h"
#include "Engine/Gr/Dx9/Dx9VsGenInt.h"

// The generator reads the semantics by its own names.
static_assert(VSGEN_SEM_VIEW == SHADER_CONST_VIEW &&
              VSGEN_SEM_VIEW_PROJ == SHADER_CONST_VIEW_PROJ &&
              VSGEN_SEM_WORLD == SHADER_CONST_WORLD &&
              VSGEN_SEM_WORLD_VIEW == SHADER_CONST_WORLD_VIEW &&
              VSGEN_SEM_WORLD_VIEW_PROJ == SHADER_CONST_WORLD_VIEW_PROJ &&
              VSGEN_SEM_LIGHT_AMBIENT == SHADER_CONST_LIGHT_AMBIENT &&
              VSGEN_SEM_LIGHT_DIR_DIFFUSE0 == SHADER_CONST_LIGHT_DIR_DIFFUSE0 &&
              VSGEN_SEM_LIGHT_DIR_DIR0 == SHADER_CONST_LIGHT_DIR_DIR0 &&
              VSGEN_SEM_LIGHT_PT_DIFFUSE0 == SHADER_CONST_LIGHT_PT_DIFFUSE0 &&
              VSGEN_SEM_LIGHT_PT_POS0 == SHADER_CONST_LIGHT_PT_POS0 &&
              VSGEN_SEM_TEX_TRANS0 == SHADER_CONST_TEX_TRANS0 &&
              VSGEN_SEM_CAMERA_POSITION == SHADER_CONST_CAMERA_POSITION &&
              VSGEN_SEM_HAZE_HEIGHT == SHADER_CONST_HAZE_HEIGHT &&
              VSGEN_SEM_HAZE_PARAMS == SHADER_CONST_HAZE_PARAMS &&
              VSGEN_SEM_BONES == SHADER_CONST_BONES && VSGEN_SEMANTICS == SHADER_CONST_BUILTINS &&
              VSGEN_MAX_VS_CONST == SHADER_MAX_VS_CONST);

bool Dx9ShaderGen::Generate(TArray<uint32_t>* tokens, DxShaderConstList* constants,
                            uint32_t keyWord, uint32_t vertexFormat, uint32_t texGenCount,
                            const uint32_t* texGen, uint32_t boneCount) {
    // The pairs lie flat: a semantic, then a word with the first register in its low half and the
    // register count in its high half.
    TArray<uint32_t> pairs(2 * DX9_SHADER_CONST_LIST_CHUNK);
    bool ok =
        Dx9VsGenGenerate(tokens, &pairs, keyWord, vertexFormat, texGenCount, texGen, boneCount);
    for (uint32_t i = 0; i + 1 < pairs.Count(); i += 2)
        constants->Add({pairs[i], pairs[i + 1]});
    // On refusal the tokens and constants have been filled in all the same, so the caller must go
    // by this result.
    return ok;
}
