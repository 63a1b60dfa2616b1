// The map's water: a flat disc centred under the camera at the wave-moved water level,
// drawn with the richest of five techniques the device can do, from a scrolling
// pattern up to a reflecting, perturbed, fresnel-weighted surface with a sun highlight.
// The environment drives it each frame with its blended water settings.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapModules.h"

#include <cstdint>

constexpr uint32_t WATER_NOISE_LAYERS = 32;
constexpr uint32_t WATER_TECHNIQUES = 5;
constexpr uint32_t WATER_NO_TECHNIQUE = 5;
constexpr float WATER_DEFAULT_RADIUS = 28072.0f;
constexpr uint32_t WATER_RINGS = 16;
constexpr uint32_t WATER_RING_VERTICES = 24;
constexpr uint32_t WATER_VERSION = 1;
// Capability bits of device metric 19.
constexpr uint32_t WATER_CAP_BUMP = 0x80000;
constexpr uint32_t WATER_CAP_SHADERS = 0x8000 | 0x800000;
constexpr uint32_t WATER_CAP_PROGRAMS = 0x200;

struct MapWater {
    uint32_t constantIds[6] = {};
    bool constantsKnown = false;
    bool enabled[WATER_TECHNIQUES] = {true, true, true, true, true};
    uint8_t color[4] = {0xC0, 0xC0, 0xC0, 0xC0}; // B, G, R, A
    float radius = WATER_DEFAULT_RADIUS;
    HGrMaterial materials[WATER_NOISE_LAYERS] = {};
    HGrModel model = nullptr;
    char16_t* noiseNames[WATER_NOISE_LAYERS] = {}; // all null without names
    char16_t* patternName = nullptr;
    char16_t* perturbationName = nullptr;
    HGrMaterialProgram programs[4] = {}; // pixel 0, pixel 1, vertex 0, vertex 1
    uint32_t m_reflectQuality = 0;
    float z = 0;
    uint32_t m_technique = WATER_NO_TECHNIQUE;
    HGrTexture textureColor = nullptr;
    HGrTexture m_textureFresnel = nullptr;
    HGrTexture m_textureNoise[WATER_NOISE_LAYERS] = {};
    HGrTexture m_texturePattern = nullptr;
    HGrTexture m_texturePerturbation = nullptr;
    HGrTexture reflection = nullptr;
    Coord2u reflectionDims = {0, 0};
    HGrTexture m_textureSpecular = nullptr;
    bool drawn = true;
};

MapWater* MapWaterCreate();
// Null when the dependency names are too few or one is empty (a broken chunk).
MapWater* MapWaterImport(uint32_t bytes, const void* data, const char16_t* names);
void MapWaterDestroy(MapWater* water);
void MapWaterSetTexture1(MapWater* water, const char16_t* name);
void MapWaterSetTexture2(MapWater* water, const char16_t* name);
// sunColor: ARGB (blue in the low byte). reflection: whether the reflection pass is wanted.
void MapWaterUpdate(MapWater* water, float dt, const Coord3f& cameraPos, const Coord3f& sun,
                    uint32_t sunColor, const MapWaterParams& params, int32_t* reflection);
float MapWaterGetLevel(MapWater* water);
void MapWaterQueue(MapWater* water, TArray<HGrModel>* models);
void MapWaterRenderReflection(MapWater* water, uint32_t count, const HGrModel models[]);

// The pieces, for the tests and the benchmark.
uint32_t MapWaterWantedTechnique(const MapWaterParams& params);
// The reflection target for a back buffer of W x H at quality 0 (low) or 1 (high).
Coord2u MapWaterReflectionDims(uint32_t width, uint32_t height, uint32_t quality);
// One mip level of each generated texture, rows packed.
void MapWaterFresnelLevel(const Coord2u& dims, uint8_t* out);
void MapWaterPerturbationLevel(uint32_t level, const Coord2u& dims, int8_t* out); // u, v pairs
void MapWaterSpecularLevel(const Coord2u& dims, uint8_t* out);
// The disc: 1 + 16 x 24 vertices (position, normal), 3 x (23 + 2 x 23 x 15) indices.
void MapWaterBuildDisc(float radius, TArray<Coord3f>* positions, TArray<uint16_t>* indices);
// The wave phases, offsets and noise clock shared by all water (a new map starts them at 0).
void MapWaterResetClocks();
