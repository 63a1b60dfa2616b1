// Model textures: base and blit-source textures of a geometry, the blit slots of an
// instance, texture replacement, the mip-view loader and the placeholder; the module
// textures and materials the material rules share.
#include "Engine/Model/MdlTex.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"

#include <cstring>

namespace {

// Loads the textures a geometry names and keeps them in two places: base textures and blit sources
// on the geometry, duplicated blit handles on the instance. IMdlTexPrepareTextures walks the
// layers and binary textures and fills what is still empty, with names resolved by
// IMdlTexResolveName. Setting a blit texture drops the instance's material sets, swaps the handle,
// runs that walk again and rebuilds the sets. The shared module textures and materials are made
// together on the first IMdlTexGetResources call and stay until IMdlTexShutdown. Mip-view textures
// are a separate set whose lower levels are recoloured while loading.
bool s_texInitialized = false;
MdlTexResources s_texRes = {};
// ModelForceTextures nesting: while above 0 file textures load as they are requested.
int32_t s_texForced = 0;

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero is
// refused by the first test.
bool MdlTexIsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// Loads the geometry texture of one layer or binary texture as the preparation asks.
void MdlTexPrepareOne(CModelGeom* geom, uint32_t path, uint32_t mode, uint32_t emitterFlag,
                      uint32_t flag80, HGrTexture blitTexs[], uint32_t instanceFlags) {
    // Path 0x83 is name 3 loaded as a cube map. An index past the names loads nothing here;
    // IMdlTexRuleTexture answers the same index with the missing texture.
    uint32_t p = path & MDL_TEX_PATH_INDEX;
    bool cube = path & MDL_TEX_PATH_CUBE;
    const MdlNameList& names = geom->m_texNames;
    if (p >= names.count)
        return;
    // Mode 0x22 gives slot 2, plus a second texture taken from the name after p. A value outside
    // the blit slots goes on to the base texture.
    uint32_t s = mode & MDL_TEX_MODE_BLIT_MASK;
    if (s < MODEL_NUM_TEX_BLITIDS) {
        // A slot filled by the caller or by an earlier layer wins, so the first request decides
        // what the slot shows.
        if (blitTexs[s])
            return;
        // The source is loaded once per geometry and slot. Instance flag 1 only stops the load: a
        // source that another instance brought in is still duplicated below.
        if (!geom->m_blitSourceTexs[s] && !(instanceFlags & 0x1)) {
            uint32_t flags = emitterFlag | (cube ? 0 : GR_TEXTURE_ENABLE_MODIFICATION) |
                             (flag80 ? GR_TEXTURE_ONE_BIT_ALPHA : 0);
            geom->m_blitSourceTexs[s] =
                IMdlTexCreateTexture(geom->m_fileName, names.names[p], cube, flags);
        }
        // A second texture on the last name has no name to come from: none.
        if ((mode & MDL_TEX_MODE_SECOND) && !geom->m_secondTexs[s] && p + 1 < names.count)
            geom->m_secondTexs[s] =
                IMdlTexCreateTexture(geom->m_fileName, names.names[p + 1], false, 0);
        // An instance made with flag 1 but given no texture for a slot its file uses has
        // no source: the slot stays empty and the layer falls back to its base texture.
        if (geom->m_blitSourceTexs[s])
            blitTexs[s] = GrTextureDuplicate(geom->m_blitSourceTexs[s]);
        return;
    }
    // Base textures are kept per name, so layers sharing a name share one texture, made with the
    // flags of whichever asked first. m_baseTexs must already be allocated.
    if (!geom->m_baseTexs[p])
        geom->m_baseTexs[p] = IMdlTexCreateTexture(geom->m_fileName, names.names[p], cube, emitterFlag);
}

} // namespace

// ----- module resources

const MdlTexResources& IMdlTexGetResources() {
    if (s_texInitialized)
        return s_texRes;
    ASSERT(PropIsInteractive());
    s_texRes.transparent = GrTextureCreateColor(MDL_TEX_TRANSPARENT_COLOR);
    s_texRes.missing = GrTextureCreateColor(MDL_TEX_MISSING_COLOR);
    s_texRes.white = GrTextureCreateColor(MDL_TEX_WHITE_COLOR);
    MdlLayers one;
    one.count = 1;
    one.tex[0] = s_texRes.white;
    // These flags hold both 0x2 and 0x20, the pair MdlTexGlowFlags tests. If the material mode is
    // 1 when the resources are made, IMdlTexCreateLayeredMtl turns 0x400062 into 0x400064.
    one.flags[0] = 0x400062;
    // One-layer materials of a colour texture (the material keeps its own reference).
    auto colored = [](uint32_t color, uint32_t op, uint32_t layerFlags, uint32_t mtlFlags) {
        MdlLayers l;
        l.count = 1;
        l.tex[0] = GrTextureCreateColor(color);
        l.op[0] = op;
        l.flags[0] = layerFlags;
        HGrMaterial mtl = IMdlTexCreateLayeredMtl(l, mtlFlags, 0);
        HandleClose(l.tex[0]);
        return mtl;
    };
    s_texRes.red = colored(0xFFFF0000, 0, 0, GR_MATERIAL_DISABLE_CULLING);
    s_texRes.green = colored(0xFF00FF00, 0, 0, GR_MATERIAL_DISABLE_CULLING);
    s_texRes.whiteMtl = colored(MDL_TEX_WHITE_COLOR, 0, 0, GR_MATERIAL_DISABLE_CULLING);
    s_texRes.line = colored(MDL_TEX_WHITE_COLOR, 0, 0x400000, GR_MATERIAL_DISABLE_CULLING);
    s_texRes.fallback = IMdlTexCreateLayeredMtl(one, GR_MATERIAL_DISABLE_CULLING, 0);
    s_texRes.redWash = colored(0x60FF0000, 7, 0, GR_MATERIAL_DISABLE_CULLING);
    s_texRes.greenWash = colored(0x6000FF00, 7, 0, GR_MATERIAL_DISABLE_CULLING);
    s_texRes.blueWash = colored(0x600000FF, 7, 0, GR_MATERIAL_DISABLE_CULLING);
    s_texRes.overlay = colored(MDL_TEX_WHITE_COLOR, 7, 0x1A, 0);
    s_texRes.glowProgram = GrMaterialProgramCreate(0, MDL_GLOW_PROGRAM_BYTES, MDL_GLOW_PROGRAM, 12,
                                                   MDL_GLOW_CONSTANT_NAMES);
    // Set last, so nothing called above may come back to IMdlTexGetResources: it would find the
    // flag still false and start building again.
    s_texInitialized = true;
    return s_texRes;
}

void IMdlTexShutdown() {
    if (s_texInitialized) {
        HandleCloseIfValid(s_texRes.transparent);
        HandleCloseIfValid(s_texRes.missing);
        HandleCloseIfValid(s_texRes.white);
        for (HGrMaterial mtl : {s_texRes.fallback, s_texRes.red, s_texRes.green, s_texRes.whiteMtl,
                                s_texRes.line, s_texRes.redWash, s_texRes.greenWash,
                                s_texRes.blueWash, s_texRes.overlay})
            HandleCloseIfValid(mtl);
        HandleCloseIfValid(s_texRes.glowProgram);
        // Cleared together with the flag, so a later IMdlTexGetResources builds a new set instead
        // of handing out closed handles.
        s_texRes = {};
        s_texInitialized = false;
    }
    // The effect tables are freed even when the module resources were never made.
    for (uint32_t i = 0; i < MODEL_EFFECT_TABLES; ++i)
        IMdlTexFreeEffectTable(ModelEffectGetTable(i));
    IMdlTexFreeUnusedMtlSets();
}

// ----- forced textures

void ModelForceTextures(bool force) {
    // Calls must come in pairs. IMdlTexCreateTexture tests for a count above 0, so two nested
    // requests need two releases before loading is spread over frames again.
    s_texForced += force ? 1 : -1;
}

int32_t IMdlTexForcedTextures() {
    return s_texForced;
}

void IMdlTexResetForced() {
    s_texForced = 0;
}

// ----- textures

void MdlTexNormalizePath(char16_t* path) {
    // Separators are unified first because the component scan below looks for backslashes only.
    for (char16_t* at = path; *at; ++at)
        if (*at == u'/')
            *at = u'\\';
    // Components after the root: "." dropped, ".." takes the one before it away (never
    // the drive or a leading "..").
    char16_t out[MAX_PATH];
    uint32_t length = 0;
    uint32_t starts[MAX_PATH];
    uint32_t depth = 0;
    const char16_t* at = path;
    uint32_t root = 0;
    if (at[0] && at[1] == u':') {
        out[length++] = at[0];
        out[length++] = at[1];
        at += 2;
    }
    if (*at == u'\\') {
        out[length++] = u'\\';
        ++at;
    }
    root = length;
    while (*at) {
        const char16_t* end = at;
        while (*end && *end != u'\\')
            ++end;
        uint32_t n = uint32_t(end - at);
        bool dot = n == 1 && at[0] == u'.';
        bool up = n == 2 && at[0] == u'.' && at[1] == u'.';
        if (dot || (!n && *end)) {
            // nothing
        } else if (up && depth) {
            // Cutting back to the start of the last component also removes the separator written
            // after it.
            length = starts[--depth];
        } else if (length + n + 1 < MAX_PATH) {
            // The size test keeps room for a separator and the terminator; a component that does
            // not fit is left out whole.
            starts[depth++] = length;
            std::memcpy(out + length, at, n * sizeof(char16_t));
            length += n;
            if (*end)
                out[length++] = u'\\';
        }
        at = *end ? end + 1 : end;
    }
    (void)root;
    out[length] = 0;
    StrCopy(path, out, MAX_PATH);
}

void IMdlTexResolveName(const char16_t* modelFileName, const char16_t* textureName,
                        char16_t* path) {
    // The name as given is the answer for archive models, absolute names and model names without a
    // folder. Lower-casing happens only after a join. The path buffer must hold MAX_PATH
    // characters.
    StrCopy(path, textureName, MAX_PATH);
    if (ExtractArchiveFileId(modelFileName, nullptr))
        return;
    char16_t folder[MAX_PATH];
    PathRemoveFileName(folder, modelFileName, MAX_PATH);
    if (!folder[0] || !PathIsRelative(textureName))
        return;
    PathCombine(path, folder, textureName, MAX_PATH);
    MdlTexNormalizePath(path);
    StrLower(path, MAX_PATH);
}

HGrTexture IMdlTexCreateTexture(const char16_t* modelFileName, const char16_t* textureName,
                                bool cube, uint32_t flags) {
    char16_t path[MAX_PATH];
    IMdlTexResolveName(modelFileName, textureName, path);
    // Cube maps return before the forced load, so the ModelForceTextures count does not affect
    // them here.
    if (cube)
        return GrTextureCubeCreateFromFile(path, flags);
    HGrTexture texture = GrTextureCreateFromFile(path, flags);
    // Forced: the read completes now instead of over the following frames.
    if (s_texForced > 0)
        if (CIGrIdObject* object = IGrTextureFromHandle(texture))
            IGrTextureResolve(object);
    return texture;
}

void IMdlTexPrepareTextures(CModelGeom* geom, uint32_t flag80, HGrTexture blitTexs[],
                            uint32_t instanceFlags) {
    ASSERT(PropIsInteractive());
    const MdlLayeredMtls& layered = geom->m_layeredMtls;
    // Index of the material's first layer in the parallel layer arrays. It advances past skipped
    // materials too, or every later material would read the wrong layers.
    uint32_t first = 0;
    for (uint32_t m = 0; m < layered.mtlCount; ++m) {
        const uint32_t* mtl = layered.Mtl(m);
        uint32_t count = mtl[MDL_LMTL_TEX_COUNT];
        uint32_t h = (mtl[MDL_LMTL_KIND] & 0x8) ? MDL_TEX_FLAG_EMITTER : 0;
        // A material of 16 layers or more is never built (the rules give the fallback).
        for (uint32_t t = first; count < MDLEXP_MAX_MTL_SHADERS && t < first + count; ++t)
            MdlTexPrepareOne(geom, layered.Tex(MDL_LTEX_PATH)[t], layered.Tex(MDL_LTEX_MODE)[t], h,
                             flag80, blitTexs, instanceFlags);
        first += count;
    }
    const MdlBinaryMtls& binary = geom->m_binaryMtls;
    for (uint32_t t = 0; t < binary.texCount; ++t)
        MdlTexPrepareOne(geom, binary.texs[t].path, binary.texs[t].mode, 0, flag80, blitTexs,
                         instanceFlags);
}

void IMdlTexSetTexture(CModel* model, uint32_t blitId, HGrTexture texture) {
    ASSERT_MSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitTexId<MODEL_NUM_TEX_BLITIDS");
    // The sets were built with the old blit texture, so they go before its handle is closed.
    IMdlTexReleaseInstanceSets(model);
    HandleCloseIfValid(model->m_blitTexs[blitId]);
    // The model holds its own reference and the caller keeps the one passed in. Null empties the
    // slot, which the preparation below may refill from the file's own source.
    model->m_blitTexs[blitId] = texture ? HandleDuplicate(texture) : nullptr;
    CModelGeom* geom = model->m_geom;
    if (geom->m_baseTexs)
        IMdlTexPrepareTextures(geom, model->m_flags & 0x80, model->m_blitTexs, model->m_flags);
    // Without a valid model no sets are built here; the new texture just waits in its slot.
    if (!model->IsValid())
        return;
    // The submodels take their materials from the sets, so the build comes before applying them.
    IMdlTexBuildInstanceSets(model);
    model->ApplySubmodelMaterials();
}

void ModelSetTexture(HModel model, uint32_t blitId, HGrTexture texture) {
    CModel* ptr = ModelGet(model);
    ASSERT(ptr);
    IMdlTexSetTexture(ptr, blitId, texture);
}

HGrTexture MdlTexLoadTexture(const char16_t* modelFileName, const char16_t* textureName) {
    ASSERT(PropIsInteractive());
    char16_t path[MAX_PATH];
    IMdlTexResolveName(modelFileName, textureName, path);
    HGrTexture texture = nullptr;
    uint8_t** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    // The result is a handle the caller owns. An empty name, a failed load, sides that are not
    // powers of two, and formats other than DXT1, DXT3 and DXT5 all end in a duplicate of the
    // white texture; the empty name and the other formats do so without a log line.
    if (!textureName[0] || !path[0]) {
        // no image
    } else if (!GrImageLoadFromFile(path, &bits, nullptr, &format, &dims, &levels) || !bits) {
        char16_t* name = FileMakeDisplayName(path);
        LogMsg(LOG_ERROR, "MdlTex: can't load texture '%S'", name);
        MemFree(name);
        bits = nullptr;
    } else if (!MdlTexIsPowerOfTwo(dims.x) || !MdlTexIsPowerOfTwo(dims.y)) {
        char16_t* name = FileMakeDisplayName(path);
        LogMsg(LOG_ERROR, "MdlTex: Invalid texture dimensions for '%S'", name);
        MemFree(name);
    } else if (format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXT3 || format == GR_FORMAT_DXT5) {
        const uint32_t blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
        // DXT3 and DXT5 blocks start with 8 bytes of alpha, so their two colours sit at offset 8.
        const uint32_t colorAt = format == GR_FORMAT_DXT1 ? 0 : 8;
        uint32_t walked = 0;
        // Stops when the shorter side runs out. A 16x16 image walks levels 1 to 4 with 4, 1, 0 and
        // 0 blocks; walked ends at 4 and the texture gets 5 levels.
        for (uint32_t i = 1; i < 32 && (dims.x >> i) && (dims.y >> i); ++i, ++walked) {
            const uint16_t* pair = MDL_TEX_MIP_COLORS[i < 3 ? i - 1 : 2];
            uint32_t blocks = ((dims.x >> i) * (dims.y >> i)) / 16;
            uint8_t* level = bits[i];
            // Levels the file did not hold are whole blocks of the level colour.
            if (i >= levels && blocks)
                std::memset(level, 0xFF, size_t(blocks) * blockBytes);
            for (uint32_t b = 0; b < blocks; ++b) {
                uint8_t* block = level + size_t(b) * blockBytes;
                uint16_t first, second;
                std::memcpy(&first, block + colorAt, 2);
                std::memcpy(&second, block + colorAt + 2, 2);
                // In DXT1 the order of the two colours selects the block's mode: first above
                // second is opaque, otherwise index 3 is transparent. Keeping the file's order
                // keeps its cut-outs, since its indices stay as they are.
                bool keepOrder = format != GR_FORMAT_DXT1 || i >= levels || first > second;
                uint16_t c0 = keepOrder ? pair[0] : pair[1], c1 = keepOrder ? pair[1] : pair[0];
                // Index 0 everywhere shows the first colour; the 0xFF fill has already made the
                // alpha of DXT3 and DXT5 blocks opaque.
                if (i >= levels)
                    std::memset(block + colorAt + 4, 0, 4);
                std::memcpy(block + colorAt, &c0, 2);
                std::memcpy(block + colorAt + 2, &c1, 2);
            }
        }
        // Exactly the levels walked: the core would otherwise make the rest of the chain.
        texture = GrTextureCreate(bits, format, dims, walked + 1,
                                  GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS);
        // The texture owns the image now, so the free below must not see it.
        bits = nullptr;
    }
    if (bits)
        GrImageFree(bits);
    if (!texture)
        texture = HandleDuplicate(IMdlTexGetResources().white);
    return texture;
}

HGrTexture MdlTexCreatePlaceholder(uint32_t flags) {
    ASSERT(PropIsInteractive());
    const Coord2u dims = {4, 4};
    uint8_t** bits = GrImageAllocate(GR_FORMAT_DXT1, dims, 3, nullptr);
    const uint16_t white = 0xFFFF;
    // Equal colours put DXT1 in its three-colour mode, where index 3 would be transparent. 0xAA
    // bytes give index 2 to each texel, the mean of the two whites.
    const uint32_t indices = MDL_TEX_PLACEHOLDER_INDICES;
    for (uint32_t level = 0; level < 3; ++level) {
        std::memcpy(bits[level], &white, 2);
        std::memcpy(bits[level] + 2, &white, 2);
        std::memcpy(bits[level] + 4, &indices, 4);
    }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT1, dims, 3, flags);
    // The image is freed here, so flags must not contain GR_TEXTURE_TRANSFER_OWNERSHIP.
    GrImageFree(bits);
    return texture;
}

void IMdlTexLoadMipViewTextures(CModelGeom* geom) {
    // Runs once per geometry. With no names the array stays null, so users must check a name index
    // against the count before reading it.
    if (geom->m_mipViewTexs || !geom->m_texNames.count)
        return;
    geom->m_mipViewTexs = static_cast<HGrTexture*>(
        geom->Keep(sizeof(HGrTexture) * uint64_t(geom->m_texNames.count)));
    for (uint32_t i = 0; i < geom->m_texNames.count; ++i)
        geom->m_mipViewTexs[i] = MdlTexLoadTexture(geom->m_fileName, geom->m_texNames.names[i]);
}
