// The sky around the camera, a dome cross-fading the sky textures of the two strongest
// sky settings with a sun billboard, and the cloud layers, flat discs at the cloud
// altitude of the two strongest cloud settings, masked where the ground rises into
// them. Both belong to the environment, which selects, updates and queues them.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

struct Environment;
struct EnvSettings;
struct EnvSelection;
struct TrnTerrain;

constexpr uint32_t MAX_LAYERS = 2;
constexpr uint32_t SKY_RINGS = 11;
constexpr uint32_t SKY_RING_VERTICES = 24;
constexpr uint32_t SKY_INDICES = 1380;
constexpr uint32_t CLOUD_ALPHA_TEXTURES = 5;
constexpr float CLOUD_RADIUS = 28072.0f;
constexpr float CLOUD_DIAMETER = 56144.0f;

// Vertex of the dome, the clouds and the sun: position, diffuse ARGB, one coordinate set.
struct SkyVertex {
    Coord3f position;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(SkyVertex) == 24);

// Keyed by the pooled texture name.
struct SkyCacheEntry : CHashKeyStrI {
    THashLink<SkyCacheEntry> link;
    HGrTexture texture = nullptr;
};

struct EnvSkyLayers {
    Environment* m_env = nullptr;
    float m_farDist = 0;
    bool built = false;
    int32_t m_useShaders = 0;
    float radius = 0;
    HGrModel dome = nullptr;
    HGrModel shadeDome = nullptr;
    // Main pixel one and two layers, shade pixel one and two layers, main and shade vertex.
    HGrMaterialProgram programs[6] = {};
    // "skyBlendWeights0", "skyBlendWeights1", "skyCloudScroll1", "skyCloudScroll2", "skyHazeScale".
    uint32_t constantIds[5] = {};
    HGrTexture m_placeHolderTexture = nullptr;
    THash<SkyCacheEntry, CHashKeyStrI> cache{LinkOffset<SkyCacheEntry>(&SkyCacheEntry::link), 8};
    int32_t m_hasShade = 1;
    float angle[2] = {0, 1.57079632679490f};
    HGrModel sun = nullptr;
};

struct EnvCloudLayers {
    HGrTexture alpha[CLOUD_ALPHA_TEXTURES] = {};
    float alphaKey[CLOUD_ALPHA_TEXTURES] = {};
    HHandle plane = nullptr; // geoset
    HGrModel models[MAX_LAYERS] = {};
    int32_t usesAlpha[MAX_LAYERS] = {};
    Coord2f scroll = {0, 0};
};

// The sky: previous and next are the blended settings of the last and of this update.
void SkyUpdate(EnvSkyLayers* sky, float dt, Environment* env, const EnvSettings& previous,
               const EnvSettings& next);
void SkyRender(EnvSkyLayers* sky, const float skyValues[3], TArray<HGrModel>* models);
void SkyForceReselect(Environment* env);
void SkyCacheTexture(EnvSkyLayers* sky, const char16_t* name);
void SkyDestroy(EnvSkyLayers* sky);
// 11 rings of 24 vertices and 1380 indices.
void SkyBuildDome(float radius, TArray<SkyVertex>* vertices, TArray<uint16_t>* indices);
// The sun's quad for the sun direction d on a dome of radius R: centred at -d R, half
// size 25000 x size along the horizontal A and B perpendicular to both.
void SkySunQuad(const Coord3f& d, float R, float size, SkyVertex v[4]);
// (1 / h², or 1e8 at h = 0; -fogStart).
void SkyHazeScale(float height, float fogStart, float out[4]);
// The layer selection key of a trimmed selection.
int32_t SkySelectionKey(const TArray<EnvSelection>& selection);
// Sorts by weight, heaviest first; with three or more keeps two and renormalises them.
void SkyTrimSelection(TArray<EnvSelection>* selection);

// The clouds.
void CloudBuildAlphaTextures(EnvCloudLayers* clouds, Environment* env, TrnTerrain* terrain);
// The alpha texture image for altitude A and thickness T over a height grid of
// W x H vertices (heights up): (W and H to a power of two) / 2 on each side.
void CloudAlphaImage(uint32_t width, uint32_t height, const float* heights, float altitude,
                     float thickness, Coord2u* dims, TArray<uint32_t>* pixels);
// The image's side lengths for W x H vertices, the terrain's heights (up) at the vertices
// the image samples (its dims, row by row), and the image from such samples.
Coord2u CloudAlphaDims(uint32_t width, uint32_t height);
void CloudSampleHeights(const TrnTerrain* terrain, TArray<float>* samples);
void CloudAlphaFromSamples(Coord2u dims, const float* samples, float altitude, float thickness,
                           TArray<uint32_t>* pixels);
void CloudUpdate(EnvCloudLayers* clouds, Environment* env, float dt, const Coord3f& wind);
void CloudRender(EnvCloudLayers* clouds, Environment* env, const Coord3f& camera,
                 TArray<HGrModel>* models);
void CloudForceReselect(Environment* env);
void CloudDestroy(EnvCloudLayers* clouds);
// The plane: 1 + 7 x 24 vertices, 3 x (24 + 6 x 46) indices.
void CloudBuildPlane(TArray<SkyVertex>* vertices, TArray<uint16_t>* indices);
// The layer's alpha byte; 0 ends the pass.
uint32_t CloudAlpha(float cameraHeight, float altitude, float opacity, float weight);
