// Texture phase 5: a chunk's finished light (and colour) levels become textures and its
// material is chosen by display mode, shine and what the device can do. A program or
// passes material is validated on the device once; a failure turns that path off for
// the rest of the run.
#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Env/EnvShaders.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTexShader.h"

namespace {

using ITerrain::TextureTask;

// The count 15 passed in Program has to match this table.
const char* const TRN_CONSTANT_NAMES[15] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale"};

// These values index TRN_SHADER, and their order matters: Program creates everything from
// TRN_PROGRAM_VERTEX_SHINE on as a vertex program, so a new pixel program must go before it.
enum : uint32_t {
    TRN_PROGRAM_PIXEL_HIGH,
    TRN_PROGRAM_PIXEL_NORMAL,
    TRN_PROGRAM_PIXEL_SHINE,
    TRN_PROGRAM_PIXEL_REFLECT,
    TRN_PROGRAM_VERTEX_SHINE,
    TRN_PROGRAM_VERTEX_REFLECT,
};

constexpr uint32_t TRN_OP_LOAD = 0;
constexpr uint32_t TRN_OP_BLEND_ALPHA = 7; // over the layers below by the layer's alpha
constexpr uint32_t TRN_OP_MODULATE = 13;
constexpr uint32_t TRN_LAYER_FLAGS = 0x62;
constexpr uint32_t TRN_OVERLAY_FLAGS = 0x980;
constexpr uint32_t TRN_BLEND_ADD = 2;
constexpr uint32_t TRN_CUBE_GREY = 0xFF808080;
constexpr uint32_t TRN_HIGH_COST = 500;
// Indexed by texture level; FinishNormal charges at most 1000 of an entry.
constexpr uint32_t TRN_NORMAL_COSTS[4] = {1300, 900, 90, 50};

HGrMaterialProgram Program(uint32_t which) {
    const EnvShaderProgram& p = TRN_SHADER[which];
    return GrMaterialProgramCreate(which < TRN_PROGRAM_VERTEX_SHINE ? 0 : 1, p.bytes, p.data, 15,
                                   TRN_CONSTANT_NAMES);
}

// Accepts a null handle and leaves null behind, so a material refused by the device reads as
// "none" to the code that tries the next path.
void Close(HHandle* handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

// A flag of 2 marks a path proved on the device and 0 one that is turned off. Bit 0 alone leaves
// the path open but still to be tested by Validated.
bool Allowed(uint32_t flag) {
    return (flag & 3) != 0;
}

// Keeps the material when its path has proved valid or validates now (the first time).
bool Validated(uint32_t* flag, HGrMaterial* material) {
    // On a proved path a null material only sends this one chunk to the next path; the flag stays
    // at 2.
    if (*flag & 2)
        return *material != nullptr;
    if (*material && GrDeviceValidateMaterial(nullptr, *material)) {
        *flag = 2;
        return true;
    }
    // A material that could not be created counts as a failure too, so the path is closed for
    // later chunks as well.
    Close(material);
    *flag = 0;
    return false;
}

// One pixel program over the textures, each from its own coordinate set.
HGrMaterial ProgramMaterial(uint32_t pixel, uint32_t count, const HGrTexture textures[], const int32_t sets[]) {
    HGrMaterialProgram program = Program(pixel);
    // Room for four textures, the most that LitMaterial passes (three atlas layers and the light).
    uint32_t texFlags[4];
    for (uint32_t i = 0; i < count; ++i)
        texFlags[i] = TrnTexFilterFlags();
    const uint32_t blend = 0;
    HGrMaterial m = GrMaterialCreateProgram(1, &program, nullptr, &count, textures, texFlags, sets, nullptr,
                                            &blend, 0, GR_SORT_DEFAULT);
    // The program handle is released whether or not the material was created, so the caller has
    // only the material to look after.
    HandleClose(program);
    return m;
}

// The last resort: the first texture is loaded and up to two more are blended over it by alpha.
// The arrays hold three entries, so count must not exceed 3.
HGrMaterial LayeredMaterial(uint32_t count, const HGrTexture textures[], const int32_t sets[]) {
    const uint32_t ops[3] = {TRN_OP_LOAD, TRN_OP_BLEND_ALPHA, TRN_OP_BLEND_ALPHA};
    const uint32_t flags = TrnTexFilterFlags() | TRN_LAYER_FLAGS;
    const uint32_t layerFlags[3] = {flags, flags, flags};
    return GrMaterialCreate(count, textures, ops, layerFlags, sets, nullptr, 0, GR_SORT_DEFAULT);
}

HGrMaterial FileMaterial(const TrnTex& tex, bool high, const HGrTexture textures[]) {
    // Both material sets draw the same roles with this program's own files.
    (void)tex.materialSet;
    const EnvShaderProgram& file = TRN_MATERIAL_FILE[high ? 0 : 1];
    return GrMaterialCreateFromData(file.bytes, file.data, high ? 4 : 2, textures, 0, nullptr, 0);
}

// High detail: atlas x 3 (sets 0..2), light (set 3); normal: colour, light (set 0).
HGrMaterial LitMaterial(TrnTex& tex, bool high, const HGrTexture textures[]) {
    // Paths are tried from best to plainest: pixel program, then fixed passes for high detail,
    // then plain layers. Devices without TRN_CAPS_PROGRAMS get the file material at once. The file
    // and layered materials are returned unvalidated, so a caller can still receive null from
    // them.
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    if (!(caps & TRN_CAPS_PROGRAMS))
        return FileMaterial(tex, high, textures);
    const bool programs = (caps & TRN_CAPS_PIXEL_PROGRAM) && (caps & TRN_CAPS_PROGRAM_BLEND);
    const int32_t highSets[4] = {0, 1, 2, 3}, normalSets[2] = {0, 0};
    // High and normal detail keep separate flags, since they use different programs: a refusal of
    // one must not turn off the other.
    uint32_t* programFlag = high ? &tex.tryHighProgram : &tex.tryNormalProgram;
    if (programs && Allowed(*programFlag)) {
        HGrMaterial m = ProgramMaterial(high ? TRN_PROGRAM_PIXEL_HIGH : TRN_PROGRAM_PIXEL_NORMAL, high ? 4 : 2,
                                        textures, high ? highSets : normalSets);
        if (Validated(programFlag, &m))
            return m;
    }
    // This path is laid out for exactly four textures in one pass of four stages, so normal detail
    // with its two textures goes straight on to the layers.
    if (high && Allowed(tex.tryHighPasses)) {
        const uint32_t bufferOp = 0, stages = 4;
        const uint32_t stageWord[4] = {0x23, 3, 3, 3};
        const uint32_t colorOp[4] = {TRN_OP_LOAD, TRN_OP_BLEND_ALPHA, TRN_OP_BLEND_ALPHA, TRN_OP_BLEND_ALPHA};
        const uint32_t alphaOp[4] = {TRN_OP_LOAD, TRN_OP_LOAD, TRN_OP_LOAD, TRN_OP_LOAD};
        const uint32_t f = TrnTexFilterFlags();
        const uint32_t texFlags[4] = {f, f, f, f};
        const int32_t transforms[4] = {-1, -1, -1, -1};
        HGrMaterial m = GrMaterialCreatePasses(1, &bufferOp, &stages, 4, stageWord, textures, colorOp, alphaOp,
                                               texFlags, highSets, transforms, 0, GR_SORT_DEFAULT);
        if (Validated(&tex.tryHighPasses, &m))
            return m;
    }
    // The light texture is the last entry in both forms and is left out here: high detail blends
    // its three atlas layers, normal detail draws the colour texture alone.
    return LayeredMaterial(high ? 3 : 1, textures, high ? highSets : normalSets);
}

// The lit pass, then the reflection added over it (with the shine texture when given).
HGrMaterial ShineProgram(bool high, const HGrTexture base[], HGrTexture shine, HGrTexture cube) {
    // The first pass uses the same pixel program as the lit material, so shiny and plain chunks
    // share their base look. The shine handle decides which pair of programs the second pass gets.
    HGrMaterialProgram pixel[2] = {Program(high ? TRN_PROGRAM_PIXEL_HIGH : TRN_PROGRAM_PIXEL_NORMAL),
                                   Program(shine ? TRN_PROGRAM_PIXEL_SHINE : TRN_PROGRAM_PIXEL_REFLECT)};
    // The lit pass has no vertex program of its own; only the reflection pass needs one, to
    // produce the cube coordinates.
    HGrMaterialProgram vertex[2] = {nullptr,
                                    Program(shine ? TRN_PROGRAM_VERTEX_SHINE : TRN_PROGRAM_VERTEX_REFLECT)};
    const uint32_t n = high ? 4 : 2;
    // Six is the largest case: four base textures, the shine texture and the cube. Both passes lie
    // one after the other in these arrays.
    HGrTexture textures[6];
    int32_t sets[6];
    uint32_t texFlags[6];
    for (uint32_t i = 0; i < n; ++i) {
        textures[i] = base[i];
        sets[i] = high ? int32_t(i) : 0;
        texFlags[i] = TrnTexFilterFlags();
    }
    uint32_t k = n;
    if (shine) {
        textures[k] = shine;
        sets[k] = 0;
        texFlags[k++] = TrnTexFilterFlags();
    }
    textures[k] = cube;
    sets[k] = -1; // coordinates from the vertex program
    texFlags[k++] = 0;
    // The counts split the arrays between the passes. High detail with shine has n = 4 and k = 6,
    // giving 4 and 2; normal detail without shine has n = 2 and k = 3, giving 2 and 1.
    const uint32_t counts[2] = {n, k - n};
    const uint32_t blend[2] = {0, TRN_BLEND_ADD};
    HGrMaterial m = GrMaterialCreateProgram(2, pixel, vertex, counts, textures, texFlags, sets, nullptr, blend,
                                            0, GR_SORT_DEFAULT);
    // The material has been created by now, so this function's program handles can go. Close skips
    // the null entry of the lit pass.
    for (HGrMaterialProgram& p : pixel)
        Close(&p);
    for (HGrMaterialProgram& p : vertex)
        Close(&p);
    return m;
}

HGrMaterial ShinyMaterial(TrnTex& tex, const TrnChunk* chunk, bool high, const HGrTexture textures[]) {
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    // TRN_CAPS_SHINY may hold several bits and every one must be present, hence the comparison
    // with the mask itself instead of a test for nonzero.
    const bool shinyCaps = (caps & TRN_CAPS_SHINY) == TRN_CAPS_SHINY;
    if (!shinyCaps)
        return LitMaterial(tex, high, textures);
    // The cube map of the current map nearest to the chunk's corner at its highest ground
    // (the map keeps it); a grey cube of our own when there is no map or it has none.
    const MapData* map = MapGetData();
    const bool mapCube = map && map->cubeMap;
    // The two branches differ in ownership: the nearest cube stays with the map, while the grey
    // one has to be closed below once both attempts are over.
    HGrTextureCube cube = mapCube
                              ? CubeMapGetNearest(map->cubeMap, {chunk->left, chunk->top, chunk->rangeMinZ})
                              : GrTextureCubeCreateColor(TRN_CUBE_GREY, 0);
    HGrMaterial m = nullptr;
    // Checked on the device each time: a refused pair of passes falls through to the next
    // simpler material instead of drawing nothing.
    if (tex.textureQuality > 2) {
        // Made only when TrnSetShine loaded no texture. It is kept in the shared state, so later
        // chunks reuse it until TrnSetShine or Destroy closes it.
        if (!tex.shineTexture)
            tex.shineTexture = GrTextureCreateColor(high ? 0xFF0000FF : 0xFF8080FF);
        if (caps & TRN_CAPS_PROGRAMS) {
            m = ShineProgram(high, textures, tex.shineTexture, cube);
            if (m && !GrDeviceValidateMaterial(nullptr, m))
                Close(&m);
        }
    }
    // Reached at quality 2 or less, or when the version with the shine texture was not created or
    // was refused. This one reflects the cube without a shine texture.
    if (!m && (caps & TRN_CAPS_PROGRAMS)) {
        m = ShineProgram(high, textures, nullptr, cube);
        if (m && !GrDeviceValidateMaterial(nullptr, m))
            Close(&m);
    }
    if (!mapCube)
        HandleClose(cube);
    // With both shiny versions gone the chunk still gets its ordinary lit material.
    return m ? m : LitMaterial(tex, high, textures);
}

HGrMaterial ModeMaterial(TrnTex& tex, const TrnChunk* chunk, bool high, const HGrTexture textures[]) {
    const uint32_t m_displayMode = tex.displayMode; // the name the failure reports
    switch (m_displayMode) {
    case 0:
        // Since rangeMinZ marks the highest ground, smaller z is higher. With shineHeight -100, a
        // chunk whose rangeMinZ is -80 stays below that height and is drawn plain, while one at
        // -120 reaches above it and can shine. Zero strength also skips the cost of a second pass.
        if (tex.shineStrength == 0 || tex.shineHeight < chunk->rangeMinZ)
            return LitMaterial(tex, high, textures);
        return ShinyMaterial(tex, chunk, high, textures);
    case 1: {
        // The overlay has to be set with TrnSetOverlayTexture before chunks are finished in this
        // mode, because no other texture stands in for it.
        ASSERT_MSG(tex.overlayTexture, "m_overlayTexture");
        const uint32_t f = TrnTexFilterFlags();
        if (high) {
            // The overlay takes the light texture's place in the last slot, along with its
            // coordinate set, and multiplies the blended atlas layers. The light texture is still
            // installed on the chunk for the alpha queries.
            const HGrTexture layers[4] = {textures[0], textures[1], textures[2], tex.overlayTexture};
            const uint32_t ops[4] = {TRN_OP_LOAD, TRN_OP_BLEND_ALPHA, TRN_OP_BLEND_ALPHA, TRN_OP_MODULATE};
            const uint32_t flags[4] = {f, f, f, TRN_OVERLAY_FLAGS};
            const int32_t sets[4] = {0, 1, 2, 3};
            return GrMaterialCreate(4, layers, ops, flags, sets, nullptr, 0, GR_SORT_DEFAULT);
        }
        const HGrTexture layers[2] = {textures[0], tex.overlayTexture};
        const uint32_t ops[2] = {TRN_OP_LOAD, TRN_OP_MODULATE};
        const uint32_t flags[2] = {f, TRN_OVERLAY_FLAGS};
        const int32_t sets[2] = {0, 0};
        return GrMaterialCreate(2, layers, ops, flags, sets, nullptr, 0, GR_SORT_DEFAULT);
    }
    default:
        ASSERT_NO_VALID_CASE(m_displayMode);
        return nullptr;
    }
}

// Uses up the caller's handles: both are closed here after the chunk has been given them, so
// neither may be used afterwards. A null material is passed on but not closed.
void Install(TrnChunk* chunk, HGrTexture light, HGrMaterial material) {
    chunk->SetTexture(light);
    chunk->SetPendingMaterial(material);
    HandleClose(light);
    if (material)
        HandleClose(material);
}

} // namespace

// The last step for a high detail chunk. It needs the light image encoded at level 0; with too
// small an allowance it returns false and has changed nothing.
bool TrnTex::FinishHighDetail(TrnTerrain* terrain, TextureTask* task, int32_t* allowance) {
    ASSERT_MSG(task, "task");
    TrnChunk* chunk = terrain->chunkMgr.Get({task->x, task->y});
    ASSERT_MSG(chunk, "chunk");
    ASSERT_MSG(chunk->buildTexLevel == 0, "level == 0");
    if (*allowance < int32_t(TRN_HIGH_COST))
        return false;
    *allowance -= int32_t(TRN_HIGH_COST);
    TrnTex& tex = terrain->tex;
    ASSERT_MSG(tex.lightMap, "m_lightMap");
    // Nine levels run from 256 down to 1 (2^8 to 2^0), matching what the light encoder wrote.
    HGrTexture light = GrTextureCreate(tex.lightMap, GR_FORMAT_DXT5, {256, 256}, 9, GR_TEXTURE_TRANSFER_OWNERSHIP);
    // The texture now owns the image. The pointer must be cleared, or FreeChunkBuffers would free
    // the memory a second time and the next chunk's light step would assert.
    tex.lightMap = nullptr;
    HGrTexture atlas = tex.tileSet.atlas;
    // The same atlas fills three slots because each layer reads it through its own coordinate set.
    // It belongs to the tile set and is not closed here.
    const HGrTexture textures[4] = {atlas, atlas, atlas, light};
    Install(chunk, light, ModeMaterial(tex, chunk, true, textures));
    return true;
}

bool TrnTex::FinishNormal(TrnTerrain* terrain, TextureTask* task, int32_t* allowance) {
    ASSERT_MSG(task, "task");
    TrnChunk* chunk = terrain->chunkMgr.Get({task->x, task->y});
    ASSERT_MSG(chunk, "chunk");
    const uint32_t level = uint32_t(chunk->buildTexLevel);
    ASSERT_MSG(level < 4, "level < TILE_LEVELS");
    // The cap only affects level 0, which pays 1000 instead of 1300.
    const uint32_t cost = TRN_NORMAL_COSTS[level] < 1000 ? TRN_NORMAL_COSTS[level] : 1000;
    if (*allowance < int32_t(cost))
        return false;
    *allowance -= int32_t(cost);
    TrnTex& tex = terrain->tex;
    ASSERT_MSG(tex.lightMap, "m_lightMap");
    ASSERT_MSG(tex.loResBuffer, "m_loResBuffer");
    // The level count falls by one with each halving: level 2 has 256 x 256 colour with 9 levels
    // and 64 x 64 light with 7.
    const uint32_t colourSide = 1024 >> level, lightSide = 256 >> level;
    HGrTexture colour = GrTextureCreate(tex.loResBuffer, GR_FORMAT_DXT1, {colourSide, colourSide}, 11 - level,
                                        GR_TEXTURE_TRANSFER_OWNERSHIP);
    HGrTexture light = GrTextureCreate(tex.lightMap, GR_FORMAT_DXT5, {lightSide, lightSide}, 9 - level,
                                       GR_TEXTURE_TRANSFER_OWNERSHIP);
    // Both buffers went to their textures, so the shared state must forget them before the next
    // chunk allocates its own.
    tex.loResBuffer = nullptr;
    tex.lightMap = nullptr;
    const HGrTexture textures[2] = {colour, light};
    Install(chunk, light, ModeMaterial(tex, chunk, false, textures));
    // Install closes only the light and the material. The chunk is not given the colour texture
    // itself, so this handle is released here, after the material was built from it.
    HandleClose(colour);
    return true;
}
