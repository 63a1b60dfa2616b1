// The terrain's look: its texturing state, the setters that re-texture the chunks around
// the camera, the shader constants, and the last texture phase that turns a chunk's
// finished textures into its material.
#include "Engine/Map/Terrain/TrnTexShader.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

namespace {

// Shared by every terrain in the process and read when a material is built. TrnSetTextureQuality
// changes it without re-texturing, so finished materials keep the flags they were made with.
uint32_t s_trnFilterFlags = TRN_FILTER_FLAGS_LOW;
// 0xFFFFFFFF marks a constant whose id has not been looked up yet.
uint32_t s_trnLightConstIds[2] = {0xFFFFFFFF, 0xFFFFFFFF};

void CloseTexture(HGrTexture* texture) {
    if (*texture) {
        HandleClose(*texture);
        *texture = nullptr;
    }
}

// The setters pass 2 after a change to the lighting or shadow colour, and 1 when only the choice
// of material or its overlay changes.
void RetextureActive(TrnTerrain* terrain, uint32_t mode) {
    TrnUpdate::Retexture(terrain, terrain->update.active, mode);
}

void SetConstant(const char* name, const float v[4]) {
    GrDeviceSetConstant(nullptr, GrMatConstGetId(name), v);
}

} // namespace

uint32_t TrnTexFilterFlags() {
    return s_trnFilterFlags;
}

void TrnTex::Init() {
    tileSet.Init(&tileColours);
    random.Seed(CRandom::DEFAULT_SEED);
    // Without an interactive process only the tile set and the generator are prepared; no texture
    // or scratch memory is made.
    if (!PropIsInteractive())
        return;
    solidTexture = GrTextureCreateColor(0);
    // One byte per light texel at the largest level: 32 cells of 8 texels make a side of 256.
    lightScratch = static_cast<uint8_t*>(MemAlloc(256 * 256, MEM_FLAG_ZERO));
}

// Drops the images of a chunk whose texturing was cut short. Once a finish step has handed them to
// textures the pointers are null, so nothing is freed twice.
void TrnTex::FreeChunkBuffers() {
    if (lightMap) {
        GrImageFree(lightMap);
        lightMap = nullptr;
    }
    if (loResBuffer) {
        GrImageFree(loResBuffer);
        loResBuffer = nullptr;
    }
}

void TrnTex::Destroy() {
    FreeChunkBuffers();
    CloseTexture(&overlayTexture);
    CloseTexture(&solidTexture);
    CloseTexture(&shineTexture);
    MemFree(lightScratch);
    lightScratch = nullptr;
    // The tile set was given the address of tileColours in Init, so it is taken down before that
    // array is emptied.
    tileSet.Destroy();
    tileColours.Clear();
}

void TrnSetAmbient(TrnTerrain* terrain, float factor) {
    terrain->tex.ambient = factor;
    RetextureActive(terrain, 2);
}

void TrnSetDiffuse(TrnTerrain* terrain, float factor) {
    terrain->tex.diffuse = factor;
    RetextureActive(terrain, 2);
}

void TrnSetSunAngle(TrnTerrain* terrain, float angle) {
    terrain->tex.sunAngle = angle;
    // A unit vector in the x-z plane: angle 0 gives (1, 0, 0) and a quarter turn gives (0, 0, 1).
    terrain->tex.sunDir = {float(MathCos(angle)), 0, float(MathSin(angle))};
    RetextureActive(terrain, 2);
}

void TrnSetShadowColour(TrnTerrain* terrain, uint16_t colour) {
    // The 5:6:5 word is stored in both halves, so 0x1234 becomes 0x12341234. The light step casts
    // it back to 16 bits and uses the low half.
    terrain->tex.shadowColour = uint32_t(colour) | uint32_t(colour) << 16;
    RetextureActive(terrain, 2);
}

void TrnSetShadowColourRgb(TrnTerrain* terrain, uint8_t blue, uint8_t green, uint8_t red) {
    uint32_t c[3] = {blue, green, red};
    uint32_t top = c[0] > c[1] ? c[0] : c[1];
    top = top > c[2] ? top : c[2];
    float m = float(top) / 255.0f;
    // Limits the brightest channel to 15 percent and scales the others by the same factor, which
    // keeps the hue. White becomes 38, 38, 38. Black gives m = 0 and skips the branch, so there is
    // no division by zero.
    if (m > 0.15f) {
        for (uint32_t& v : c)
            v = MathFloatToUnsigned(float(v) * (0.15f / m));
    }
    // Adding 128 before dividing by 255 rounds to the nearest step: 38 becomes 5 of 31 and 9 of
    // 63, so white ends up as 0x2925.
    uint32_t r5 = (c[2] * 31 + 128) / 255, g6 = (c[1] * 63 + 128) / 255, b5 = (c[0] * 31 + 128) / 255;
    TrnSetShadowColour(terrain, uint16_t(r5 << 11 | g6 << 5 | b5));
}

void TrnSetMaterialSet(TrnTerrain* terrain, uint32_t set) {
    if (terrain->tex.materialSet == set)
        return;
    // The value changes between two flushes: the first runs while the old set is still in place,
    // the second after the active chunks have been marked for re-texturing.
    TrnUpdate::Flush(terrain);
    terrain->tex.materialSet = set;
    RetextureActive(terrain, 1);
    TrnUpdate::Flush(terrain);
}

void TrnSetDisplayMode(TrnTerrain* terrain, uint32_t mode) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    // Setting the current mode again returns early and spares two flushes and a re-texture.
    if (terrain->tex.displayMode == mode)
        return;
    TrnUpdate::Flush(terrain);
    terrain->tex.displayMode = mode;
    RetextureActive(terrain, 1);
    TrnUpdate::Flush(terrain);
}

void TrnSetOverlayTexture(TrnTerrain* terrain, HGrTexture texture) {
    CloseTexture(&terrain->tex.overlayTexture);
    // The terrain keeps its own duplicate, so the caller still has to close the handle it passed.
    // Null just removes the overlay, which is only valid while display mode 1 is not in use.
    if (texture)
        terrain->tex.overlayTexture = static_cast<HGrTexture>(HandleDuplicate(texture));
    RetextureActive(terrain, 1);
}

void TrnSetTextureQuality(TrnTerrain* terrain, uint32_t quality) {
    terrain->tex.textureQuality = quality;
    // The threshold agrees with ShinyMaterial, which uses the shine texture from quality 3 on.
    s_trnFilterFlags = quality < 3 ? TRN_FILTER_FLAGS_LOW : TRN_FILTER_FLAGS_HIGH;
}

void TrnSetShine(TrnTerrain* terrain, const char16_t* name, float strength, float scale,
                 float normalScale, float height) {
    TrnTex& tex = terrain->tex;
    // The old texture goes even when no new name is given; ShinyMaterial then makes a plain
    // coloured one when it first needs it.
    CloseTexture(&tex.shineTexture);
    tex.shineStrength = strength;
    tex.shineScale = scale;
    tex.normalScale = normalScale;
    tex.shineHeight = height;
    if (name)
        tex.shineTexture = GrTextureCreateFromFile(name, 0);
    // The values are stored before this check, so material selection sees them even if there is no
    // device to receive the constants.
    if (!GrDeviceExists())
        return;
    float c[4];
    TrnTexShineConstant(tex, TRN_CONST_SHINY_SCALE, c);
    SetConstant("trnShinyScale", c);
    TrnTexShineConstant(tex, TRN_CONST_SHINY_STRENGTH, c);
    SetConstant("trnShinyStrength", c);
    TrnTexShineConstant(tex, TRN_CONST_SHINY_HEIGHT, c);
    SetConstant("trnShinyHeight", c);
    TrnTexShineConstant(tex, TRN_CONST_NSCALE, c);
    SetConstant("trnNScale", c);
    TrnTexShineConstant(tex, TRN_CONST_ONE, c);
    SetConstant("trnConst0", c);
    TrnTexShineConstant(tex, TRN_CONST_SHINY_STEP, c);
    SetConstant("trnShinyStep", c);
}

void TrnTexShineConstant(const TrnTex& tex, uint32_t which, float out[4]) {
    // Cleared first, so cases that set only out[0] leave zeros in the other three components.
    out[0] = out[1] = out[2] = out[3] = 0;
    switch (which) {
    case TRN_CONST_SHINY_SCALE:
        // The shader receives the reciprocal: a scale of 4 is sent as 0.25, and a scale of 0 as 0
        // to avoid the division.
        out[0] = out[1] = out[2] = out[3] = tex.shineScale != 0 ? 1.0f / tex.shineScale : 0.0f;
        break;
    case TRN_CONST_SHINY_STRENGTH:
        out[0] = out[1] = out[2] = out[3] = tex.shineStrength;
        break;
    case TRN_CONST_SHINY_HEIGHT:
        out[0] = -1.0f / (2.0f * tex.shineHeight);
        break;
    case TRN_CONST_NSCALE:
        out[0] = tex.normalScale;
        break;
    case TRN_CONST_ONE:
        out[0] = 1.0f;
        break;
    case TRN_CONST_SHINY_STEP:
        out[0] = -0.472f;
        out[1] = 17.857141f;
        out[2] = -2.0f;
        out[3] = 3.0f;
        break;
    default:
        ASSERT_NO_VALID_CASE(which);
    }
}

void TrnTexLightValues(const uint32_t colors[2], const float intensities[2], const Coord3f& direction,
                       float ambient[4], float diffusePlusAmbient[4]) {
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t shift = 16 - 8 * k; // red, green, blue of an ARGB word
        float a = float(colors[0] >> shift & 0xFF) / 255.0f * intensities[0];
        // Ambient is already included, so a shader can blend between the two results. Ambient 51
        // at intensity 1 gives 0.2; diffuse 255 at intensity 1 with z = 0.5 brings the sum to 0.7.
        // With z = 1 it would be 1.2 and is cut to 1.
        float d = a + float(colors[1] >> shift & 0xFF) / 255.0f * intensities[1] * direction.z;
        ambient[k] = a;
        diffusePlusAmbient[k] = d < 1.0f ? d : 1.0f;
    }
    ambient[3] = diffusePlusAmbient[3] = 1.0f;
}

void TrnSetLightConstants(TrnTerrain* terrain, const uint32_t colors[2], const float intensities[2],
                          const Coord3f& sun) {
    (void)terrain;
    MapTraceAdd("TrnSetLightConstants",
                {float(colors[0]), intensities[0], float(colors[1]), intensities[1], sun.z});
    if (!GrDeviceExists())
        return;
    // Both ids are looked up together on the first call with a device, so testing the first one
    // covers the second.
    if (s_trnLightConstIds[0] == 0xFFFFFFFF) {
        s_trnLightConstIds[0] = GrMatConstGetId("lightAmbient");
        s_trnLightConstIds[1] = GrMatConstGetId("lightDiffusePlusAmbient");
    }
    float ambient[4], both[4];
    TrnTexLightValues(colors, intensities, sun, ambient, both);
    GrDeviceSetConstant(nullptr, s_trnLightConstIds[0], ambient);
    GrDeviceSetConstant(nullptr, s_trnLightConstIds[1], both);
}

const uint16_t* TrnGetTileColors(const TrnTerrain* terrain, uint32_t* count) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    *count = terrain->tex.tileColours.Count();
    // Points into the terrain's own array, which Destroy clears, so the caller must neither free
    // it nor keep it beyond that.
    return terrain->tex.tileColours.Ptr();
}
