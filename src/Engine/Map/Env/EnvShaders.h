// The water's, the sky's and the terrain's shader model 1.1 programs and material files, generated
// by tools/gen/dx9s.py --map (EnvShaders.cpp).
#pragma once

#include <cstdint>

struct EnvShaderProgram {
    const uint8_t* data;
    uint32_t bytes;
};

// Pixel pass 0, pixel pass 1, vertex pass 0, vertex pass 1.
extern const EnvShaderProgram ENV_SHADER_WATER[4];
// Main pixel one layer, two layers; shade pixel one layer, two layers; main vertex, shade vertex.
extern const EnvShaderProgram ENV_SHADER_SKY[6];
// The one-pass water material of techniques 3 and 4 without material programs.
extern const EnvShaderProgram ENV_MATERIAL_WATER;
// By layer count less one.
extern const EnvShaderProgram ENV_MATERIAL_SKY[2];
extern const EnvShaderProgram ENV_MATERIAL_SKY_SHADE[2];
// Terrain pixel programs high detail, normal, shine, reflect; vertex programs shine, reflect.
extern const EnvShaderProgram TRN_SHADER[6];
// The terrain's lit material files: high detail (atlas x 3, light), normal (colour, light).
extern const EnvShaderProgram TRN_MATERIAL_FILE[2];

// Ground-cover clusters: the pixel program, the swaying vertex program, and the material
// files by [sway][variant].
extern const EnvShaderProgram ZN_SHADER_CLUSTER_PIXEL;
extern const EnvShaderProgram ZN_SHADER_CLUSTER_VERTEX;
extern const EnvShaderProgram ZN_MATERIAL_CLUSTER[2][2];
