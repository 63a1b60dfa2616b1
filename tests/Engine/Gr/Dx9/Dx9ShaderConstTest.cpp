/*
 * Checks that built-in constant names and their numbers map to each other and that a shader key
 * survives packing into one word.
 */
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include <gtest/gtest.h>

namespace {

TEST(Dx9ShaderConst, BuiltInNamesAndOthers) {
    // Every built-in name is found through the sorted table and back by its semantic.
    for (uint32_t semantic = 0; semantic < SHADER_CONST_BUILTINS; ++semantic)
        EXPECT_EQ(IDxShaderConstFind(IDxShaderConstGetName(semantic)), semantic) << semantic;
    EXPECT_STREQ(IDxShaderConstGetName(SHADER_CONST_WORLD_VIEW_PROJ), "grWorldViewProj");
    EXPECT_STREQ(IDxShaderConstGetName(SHADER_CONST_LIGHT_PT_POS0 + 7), "grLightPtPos7");
    EXPECT_STREQ(IDxShaderConstGetName(SHADER_CONST_BONES), "grBones");
    // SHADER_CONST_BUILTINS is also the answer for an unknown name.
    for (const char* other : {"grFoo", "gr", "", "g", "GrWorld", "grworld", "World", "kvTint", "grWorldViewProjX"})
        EXPECT_EQ(IDxShaderConstFind(other), SHADER_CONST_BUILTINS) << other;
}

TEST(Dx9ShaderConst, KeyWord) {
    // Directional lights take bits 0 to 2, point lights 3 to 5, haze 6 and 7, flags the rest:
    // 0x900 + 0x40 + 0x18 + 2 = 0x95A.
    const uint32_t word = DxShaderKeyWord(DX9_KEY_DIFFUSE | DX9_KEY_HALF_WRAP, DX9_HAZE_HEIGHT, 3, 2);
    EXPECT_EQ(word, ((((0x9u << 2) | 1u) << 6) | (3u << 3) | 2u));
    EXPECT_EQ(DxShaderKeyDirLights(word), 2u);
    EXPECT_EQ(DxShaderKeyPointLights(word), 3u);
    EXPECT_EQ(DxShaderKeyHaze(word), DX9_HAZE_HEIGHT);
    EXPECT_EQ(DxShaderKeyFlags(word), 0x9u);
}

} // namespace
