// Model textures (base textures shared by a geometry's instances, blit slots per
// instance, the mip-view textures of display mode 1, a placeholder) and the rules that
// turn one material of a geometry into one graphics material: layered, translucent,
// key 2, mip view and binary materials, with the effect table's layers and
// replacements. Game thread only.
#pragma once

#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatProgram.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"

#include <cstdint>

class CModel;

// Texture mode word: blit id in the low 5 bits (6: none), a second texture with 0x20.
constexpr uint32_t MDL_TEX_MODE_BLIT_MASK = 0x1F;
constexpr uint32_t MDL_TEX_MODE_SECOND = 0x20;
constexpr uint32_t MDL_TEX_PATH_INDEX = 0x7F;
constexpr uint32_t MDL_TEX_PATH_CUBE = 0x80;
// Texture flags of the blit sources and of layered materials used by emitter groups.
constexpr uint32_t MDL_TEX_FLAG_EMITTER = 0x20;
// Colours of the module textures.
constexpr uint32_t MDL_TEX_MISSING_COLOR = 0xFF300000;
constexpr uint32_t MDL_TEX_WHITE_COLOR = 0xFFFFFFFF;
constexpr uint32_t MDL_TEX_TRANSPARENT_COLOR = 0x00000000;
// Mip-view colour pairs by level (1, 2, 3 and beyond).
constexpr uint16_t MDL_TEX_MIP_COLORS[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
// The placeholder's one DXT1 block, on every level.
constexpr uint32_t MDL_TEX_PLACEHOLDER_INDICES = 0xAAAAAAAA;
// Material sets keys the rules know.
constexpr uint32_t MDLTEX_KEY_TRANSLUCENT = 1;
constexpr uint32_t MDLTEX_KEY_IMPOSTOR = 2;
constexpr uint32_t MDLTEX_KEY_MIP_VIEW = 0xFFFFFFFF;
constexpr uint32_t MDLTEX_KEY_COMPLEXITY = 0xFFFFFFFE;
// Layers of one material as the creation calls take them.
struct MdlLayers {
    uint32_t count = 0;
    HGrTexture tex[MDLEXP_MAX_MTL_SHADERS] = {};
    uint32_t op[MDLEXP_MAX_MTL_SHADERS] = {};
    uint32_t flags[MDLEXP_MAX_MTL_SHADERS] = {};
    int32_t array[MDLEXP_MAX_MTL_SHADERS] = {};
    int32_t transform[MDLEXP_MAX_MTL_SHADERS] = {};
};

// ----- Module resources (made on first use, closed by IMdlTexShutdown)
struct MdlTexResources {
    HGrTexture transparent;
    HGrTexture missing;
    HGrTexture white;
    HGrMaterial fallback;
    HGrMaterial red, green, whiteMtl, line; // flat path strips and points; normals lines
    HGrMaterial redWash, greenWash, blueWash;
    HGrMaterial overlay; // display mode 2; collision hulls
    HGrMaterialProgram glowProgram;
};
const MdlTexResources& IMdlTexGetResources();
// Closes the resources and frees both effect tables.
void IMdlTexShutdown();
// The global material mode (0 or 1).
// The alternate-material flag (ModelSetMaterialMode) as the material rules read it.
uint32_t IMdlTexGetMaterialMode();
// ModelForceTextures' nesting count; its reset for a fresh start.
int32_t IMdlTexForcedTextures();
void IMdlTexResetForced();
// ModelSetMaterialMode's calls so far; the mode and the count back to their start.
uint32_t IMdlMtlModeCalls();
void IMdlMtlResetMode();

// ----- Textures
void IMdlTexPrepareTextures(CModelGeom* geom, uint32_t flag80, HGrTexture blitTexs[],
                            uint32_t instanceFlags);
// A texture name resolved against a model file: archive models keep it; ordinary files
// join a relative name to their folder, normalised and lower-cased.
void IMdlTexResolveName(const char16_t* modelFileName, const char16_t* textureName,
                        char16_t* path);
HGrTexture IMdlTexCreateTexture(const char16_t* modelFileName, const char16_t* textureName,
                                bool cube, uint32_t flags);
void IMdlTexSetTexture(CModel* model, uint32_t blitId, HGrTexture texture);
void ModelSetTexture(HModel model, uint32_t blitId, HGrTexture texture);
HGrTexture MdlTexLoadTexture(const char16_t* modelFileName, const char16_t* textureName);
HGrTexture MdlTexCreatePlaceholder(uint32_t flags);
// The mip-view texture of every texture name (made on first need).
void IMdlTexLoadMipViewTextures(CModelGeom* geom);
// '.' and '..' components resolved, separators as backslashes.
void MdlTexNormalizePath(char16_t* path);

// ----- Material rules (the geometry's material m; its layers follow the earlier ones)
uint32_t IMdlTexFirstLayer(const CModelGeom* geom, uint32_t m);
HGrTexture IMdlTexRuleTexture(const CModelGeom* geom, uint32_t path, uint32_t mode,
                              const HGrTexture blitTexs[]);
HGrMaterial IMdlTexBuildLayeredMtl(CModelGeom* geom, uint32_t m, uint32_t key,
                                   const HGrTexture blitTexs[], uint32_t texTracks,
                                   uint32_t buildFlags, uint32_t* modelBits);
HGrMaterial IMdlTexBuildAlphaLayeredMtl(CModelGeom* geom, uint32_t m, const HGrTexture blitTexs[],
                                        uint32_t texTracks, uint32_t buildFlags,
                                        uint32_t* modelBits);
HGrMaterial IMdlTexBuildLayeredMtlKey2(CModelGeom* geom, uint32_t m, const HGrTexture blitTexs[],
                                       uint32_t buildFlags);
HGrMaterial IMdlTexBuildMipViewLayeredMtl(CModelGeom* geom, uint32_t m);
HGrMaterial IMdlTexBuildBinaryMtl(CModelGeom* geom, uint32_t m, const HGrTexture blitTexs[],
                                  uint32_t buildFlags, uint32_t key, const ModelEffectTable* table,
                                  const uint8_t** entry);
HGrMaterial IMdlTexBuildMipViewBinaryMtl(CModelGeom* geom, uint32_t m);
HGrMaterial IMdlTexCreateLayeredMtl(const MdlLayers& layers, uint32_t mtlFlags, uint32_t sort);
HGrMaterial IMdlTexCreateGlowMtl(const MdlLayers& layers, uint32_t mtlFlags, uint32_t sort,
                                 const uint8_t* effectRecord, bool translucent);
HGrMaterial IMdlTexCreateGlowPasses(const MdlLayers& layers, uint32_t mtlFlags, uint32_t sort,
                                    const uint8_t* effectRecord, bool translucent);
HGrMaterial IMdlTexCreateAlphaPassMtl(const MdlLayers& layers, uint32_t mtlFlags, uint32_t sort);
HGrMaterial IMdlTexCreateAlphaAddMtl(const MdlLayers& layers, uint32_t mtlFlags, uint32_t sort);
HGrMaterial IMdlTexCreateAmatMaterial(const char16_t* folder, const char16_t* name,
                                      uint32_t texCount, const HGrTexture textures[],
                                      uint32_t transformCount, const uint32_t transforms[],
                                      uint32_t mtlFlags);
// The effect table of a geometry (table 1 for ordinary files).
const ModelEffectTable* IMdlTexGetEffectTable(const CModelGeom* geom);

// ----- Built-in glow data: the two-texture pixel program and five material files
// (0: two textures, sort order 2, mode 0; 1: the same, mode 1; 2: two textures, mode 0;
// 3: mode 1; 4: three textures, mode 1).
constexpr uint32_t MDL_GLOW_PROGRAM_BYTES = 104;
extern const uint8_t MDL_GLOW_PROGRAM[MDL_GLOW_PROGRAM_BYTES];
extern const char* const MDL_GLOW_CONSTANT_NAMES[12];
struct MdlGlowFile {
    const uint8_t* bytes;
    uint32_t count;
};
extern const MdlGlowFile MDL_GLOW_FILES[5];
