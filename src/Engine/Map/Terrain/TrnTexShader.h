// The terrain's look beyond what the creation and the import set (TrnTerrain.h): the
// display mode, the overlay, the shader constants and the chunk materials.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

struct TrnTerrain;
struct TrnTex;

// Layer filter flags of the atlas and colour layers: the last texture quality set
// decides them for every terrain.
constexpr uint32_t TRN_FILTER_FLAGS_LOW = 0x180;   // quality 0..2
constexpr uint32_t TRN_FILTER_FLAGS_HIGH = 0x2180; // quality 3, 4
uint32_t TrnTexFilterFlags();

// Device caps (GR_METRIC_CAPS) the materials look at.
constexpr uint32_t TRN_CAPS_PROGRAMS = 0x200;
constexpr uint32_t TRN_CAPS_PIXEL_PROGRAM = 0x8000;
constexpr uint32_t TRN_CAPS_PROGRAM_BLEND = 0x400000;
constexpr uint32_t TRN_CAPS_SHINY = 0x808000;

// Which of the terrain's shine constants (in the order the import sets them).
enum : uint32_t {
    TRN_CONST_SHINY_SCALE,    // "trnShinyScale"
    TRN_CONST_SHINY_STRENGTH, // "trnShinyStrength"
    TRN_CONST_SHINY_HEIGHT,   // "trnShinyHeight"
    TRN_CONST_NSCALE,         // "trnNScale"
    TRN_CONST_ONE,            // "trnConst0"
    TRN_CONST_SHINY_STEP,     // "trnShinyStep"
};
void TrnTexShineConstant(const TrnTex& tex, uint32_t which, float out[4]);

void TrnSetDisplayMode(TrnTerrain* terrain, uint32_t mode);
// Keeps a duplicate of the texture (null for none); the caller closes its own.
void TrnSetOverlayTexture(TrnTerrain* terrain, HGrTexture texture);
// "lightAmbient" and "lightDiffusePlusAmbient" from ARGB colours and intensities.
void TrnTexLightValues(const uint32_t colors[2], const float intensities[2], const Coord3f& direction,
                       float ambient[4], float diffusePlusAmbient[4]);
// The per-tile colours (5:6:5) and their count.
const uint16_t* TrnGetTileColors(const TrnTerrain* terrain, uint32_t* count);
