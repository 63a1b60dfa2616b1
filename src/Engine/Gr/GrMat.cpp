/*
 * Creates materials, shares equal ones and answers questions about them. The creators check their
 * arguments, resolve handles to objects, make a collage and a shader, and pass both to
 * IGrMaterialCreateObject. That settles the sort order and flags, then looks for an equal material
 * in a table; a match is handed out under a new handle and the fresh object is deleted. Materials
 * over binary shaders have their own table and are built late: the getters call IGrMaterialBuild
 * before they read what the build provides, while the readiness test builds nothing.
 */
#include "Engine/Gr/GrMat.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMatShader.h"

namespace {

using GrMatTable = THash<CIGrMaterial, CIGrMaterial>;

// Never destroyed: materials released during exit still unlink themselves.
GrMatTable& GrMatGetTable(bool binary) {
    // A scene holds thousands of materials: let the slots grow with them.
    static auto* s_grMatTable =
        new GrMatTable(LinkOffset<CIGrMaterial>(&CIGrMaterial::m_link), 8, 1u << 16);
    static auto* s_grMatBinaryTable =
        new GrMatTable(LinkOffset<CIGrMaterial>(&CIGrMaterial::m_link), 8, 1u << 16);
    return binary ? *s_grMatBinaryTable : *s_grMatTable;
}

// The orders an opaque material may keep: 1 to 3 and 12 to 14. IGrMaterialCreateObject replaces
// another one, such as 11, with 2.
bool GrMatIsOpaqueSort(uint32_t sortOrder) {
    return (sortOrder >= 1 && sortOrder <= 3) || (sortOrder >= 12 && sortOrder <= 14);
}

HGrMaterial GrMatHandle(CIGrMaterial* material) {
    return HandleCreate(material, "HGrMaterial", GR_MATERIAL_KEY);
}

CIGrIdObject* GrMatTexture(HGrTexture texture, const char* expression) {
    CIGrIdObject* object = IGrTextureFromHandle(texture);
    ASSERT_MSG(object, expression);
    return object;
}

} // namespace

CIGrMaterial::~CIGrMaterial() {
    // This also runs for the duplicate that IGrMaterialCreateObject deletes, so m_binary has to be
    // set before that point to pick the right table.
    GrMatGetTable(m_binary).Remove(this);
    IGrCollageRelease(m_collage);
    IGrShaderRelease(m_shader);
}

uint32_t CIGrMaterial::GetHash() const {
    // The sort order stays out of the hash because the build can change it on a binary material
    // that is already in the table. Other materials that differ only in sort order share a hash,
    // and operator== tells them apart.
    const uintptr_t words[] = {reinterpret_cast<uintptr_t>(m_collage) ^
                               reinterpret_cast<uintptr_t>(m_shader) ^ m_flags};
    uint32_t hash = MEM_HASH_SEED;
    return *MemHash(&hash, words, sizeof(words));
}

bool CIGrMaterial::operator==(const CIGrMaterial& other) const {
    // A binary material starts with order 2 and gets the file's order when built. Comparing the
    // order would keep a new request from matching the material already built.
    return m_collage == other.m_collage && m_shader == other.m_shader && m_flags == other.m_flags &&
           (m_binary || m_sortOrder == other.m_sortOrder);
}

uint32_t IGrMaterialShaderFlags(uint32_t flags, uint32_t sortOrder) {
    // Exactly one of these three bits is set, and disabled culling wins over sort 13. Flags
    // 0x200080 give 0x10 here, and the table below adds 0x1000000 for the 0x200000 bit.
    uint32_t shader = (flags & GR_MATERIAL_DISABLE_CULLING) ? 0x10
                      : (flags & GR_MATERIAL_SORT_13)       ? 0x8
                                                            : 0x4;
    struct Map {
        uint32_t flag, shader;
    };
    static constexpr Map s_grMatFlagMap[] = {
        {0x1, 0x2},
        {0x8, 0x20},
        {0x10, 0x40},
        {0x20, 0x80},
        {0x40, 0x100},
        {0x400, 0x20000800},
        {0x8000, 0x20008000},
        {0x100000, 0x800000},
        {0x200000, 0x1000000},
        {0x400000, 0x2000000},
    };
    for (const Map& m : s_grMatFlagMap) {
        if (flags & m.flag)
            shader |= m.shader;
    }
    // The sort flags override this bit: 0x10000 alone passes it on, 0x110000 does not.
    if ((flags & 0x10000) &&
        !(flags & (GR_MATERIAL_SORT_12 | GR_MATERIAL_SORT_13 | GR_MATERIAL_SORT_14)))
        shader |= 0x10000;
    // This is the order the caller asked for, before IGrMaterialCreateObject settles it, so
    // GR_SORT_DEFAULT does not set the bit.
    if (sortOrder == 1)
        shader |= 0x2000;
    return shader & GR_SHADER_CREATE_MASK;
}

HGrMaterial IGrMaterialCreateObject(CIGrCollage* collage, CIGrShader* shader, uint32_t flags,
                                    uint32_t sortOrder) {
    ASSERT(collage);
    ASSERT(shader);
    ASSERT_MSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    bool binary = shader->IsBinary();
    bool translucent = (shader->m_flags & GR_SHADER_TRANSLUCENT) != 0;
    if (binary) {
        sortOrder = 2; // the file's order comes with the build
    } else if (sortOrder == GR_SORT_DEFAULT) {
        // The sort flags count only when no order was asked for, and the lowest one wins: 0x500000
        // holds the flags for 12 and 14 and gives 12. Without them the blending decides, 11 for
        // translucent and 2 for opaque.
        sortOrder = (flags & GR_MATERIAL_SORT_12)   ? 12
                    : (flags & GR_MATERIAL_SORT_13) ? 13
                    : (flags & GR_MATERIAL_SORT_14) ? 14
                    : translucent                   ? 11
                                                    : 2;
    } else if (translucent && sortOrder <= 3) {
        LogMsg(LOG_ERROR, "Sort order %u not valid for translucent material", sortOrder);
        sortOrder = 11;
    } else if (!translucent && !GrMatIsOpaqueSort(sortOrder)) {
        LogMsg(LOG_ERROR, "Sort order %u not valid for opaque material", sortOrder);
        sortOrder = 2;
    }
    // A binary shader learns its flags from its file when it is built: its material
    // keeps the word as given and the render information applies the rule.
    if (!binary && !(shader->m_flags & GR_SHADER_MIXED_BLEND))
        flags &= ~GR_MATERIAL_BLEND_ONLY;

    auto* material = new CIGrMaterial;
    material->m_collage = collage;
    material->m_shader = shader;
    material->m_flags = flags;
    material->m_sortOrder = sortOrder;
    material->m_built = !binary;
    material->m_binary = binary;
    GrMatTable& table = GrMatGetTable(binary);
    // Flags and sort order must be final before this lookup, as both take part in equality. Two
    // requests that differ only in a value corrected above end up as one material.
    if (CIGrMaterial* found = table.Find(*material)) {
        delete material; // releases the references handed in
        return GrMatHandle(found);
    }
    table.Add(material);
    return GrMatHandle(material);
}

HGrMaterial IGrMaterialCreateLayers(uint32_t layerCount, CIGrIdObject* const texture[],
                                    const uint32_t texOp[], const uint32_t layerFlags[],
                                    const int32_t texArray[], const int32_t texTransform[],
                                    uint32_t flags, uint32_t sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(layerCount, "layerCount");
    ASSERT_MSG(texture, "texture");
    ASSERT_MSG(texOp, "texOp");
    ASSERT_MSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    // Only the bottom layer may carry an effect op, so the check starts at layer 1.
    for (uint32_t layer = 1; layer < layerCount; ++layer)
        ASSERT_MSG(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
    CIGrCollage* collage = IGrCollageCreate(layerCount, texture);
    CIGrShader* shader =
        IGrShaderCreateLayers(layerCount, texOp, layerFlags, texArray, texTransform,
                              IGrMaterialShaderFlags(flags, sortOrder));
    // The references to collage and shader pass to the material here, so this function releases
    // neither.
    return IGrMaterialCreateObject(collage, shader, flags, sortOrder);
}

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture texture[],
                             const uint32_t texOp[], const uint32_t layerFlags[],
                             const int32_t texArray[], const int32_t texTransform[], uint32_t flags,
                             uint32_t sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(layerCount, "layerCount");
    ASSERT_MSG(texture, "texture");
    ASSERT_MSG(texOp, "texOp");
    ASSERT_MSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    // A load hides everything below it: start at the highest one.
    uint32_t first = 0;
    // Layer 0 needs no test, since first is already 0, and stopping at 1 keeps the unsigned
    // counter from running below zero. With four layers and loads at 0 and 2, the walk from layer
    // 3 stops at 2, which leaves first 2 and count 2.
    for (uint32_t layer = layerCount - 1; layer >= 1; --layer) {
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    uint32_t count = layerCount - first;
    TArray<CIGrIdObject*> objects;
    objects.SetCount(count);
    // Only the kept layers are resolved, so a null handle in a hidden layer does not trip the
    // assert.
    for (uint32_t layer = count; layer-- > 0;)
        objects[layer] = GrMatTexture(texture[first + layer], "texturePtr[layer]");
    // Each array moves on by the same first, so the entries of a layer stay together. An absent
    // optional array has to stay null, because null plus an offset would pass for a real array.
    return IGrMaterialCreateLayers(count, objects.Ptr(), texOp + first,
                                   layerFlags ? layerFlags + first : nullptr,
                                   texArray ? texArray + first : nullptr,
                                   texTransform ? texTransform + first : nullptr, flags, sortOrder);
}

HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t bufferOp[],
                                   const uint32_t stageCount[], uint32_t stageTotalCount,
                                   const uint32_t stageWord[], const HGrTexture texture[],
                                   const uint32_t texColorOp[], const uint32_t texAlphaOp[],
                                   const uint32_t texFlags[], const int32_t texArray[],
                                   const int32_t texTransform[], uint32_t flags,
                                   uint32_t sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(passCount, "passCount");
    ASSERT_MSG(bufferOp, "bufferOp");
    ASSERT_MSG(stageCount, "stageCount");
    ASSERT_MSG(stageTotalCount, "stageTotalCount");
    ASSERT_MSG(texture, "texture");
    ASSERT_MSG(texColorOp, "texColorOp");
    ASSERT_MSG(texAlphaOp, "texAlphaOp");
    ASSERT_MSG(stageWord, "stageWord");
    ASSERT_MSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    // The collage holds only the stages' textures; a stage without one has no layer.
    TArray<CIGrIdObject*> objects;
    TArray<int32_t> texLayer;
    texLayer.SetCount(stageTotalCount);
    // Stages with textures A, null, B give texLayer 0, -1, 1 and a collage of two textures.
    for (uint32_t stage = 0; stage < stageTotalCount; ++stage) {
        CIGrIdObject* object =
            texture[stage] ? GrMatTexture(texture[stage], "texturePtr[index]") : nullptr;
        texLayer[stage] = object ? int32_t(objects.Count()) : -1;
        if (object)
            objects.Add(object);
    }
    CIGrCollage* collage = IGrCollageCreate(objects.Count(), objects.Ptr());
    CIGrShader* shader = IGrShaderCreatePasses(
        passCount, bufferOp, stageCount, stageTotalCount, texLayer.Ptr(), stageWord, texColorOp,
        texAlphaOp, texFlags, texArray, texTransform, IGrMaterialShaderFlags(flags, sortOrder));
    return IGrMaterialCreateObject(collage, shader, flags, sortOrder);
}

HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram pixelProgram[],
                                    const HGrMaterialProgram vertexProgram[],
                                    const uint32_t textureCount[], const HGrTexture texture[],
                                    const uint32_t texFlags[], const int32_t texArray[],
                                    const int32_t texTransform[], const uint32_t frameBlend[],
                                    uint32_t flags, uint32_t sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(pixelProgram, "pixelProgram");
    ASSERT_MSG(textureCount, "textureCount");
    ASSERT_MSG(texture, "texture");
    ASSERT_MSG(frameBlend, "frameBlend");
    ASSERT_MSG(passCount, "stageCount");
    ASSERT_MSG(sortOrder < GR_SORTS, "sortOrder < GR_SORTS");
    // The sum is 64 bits wide so that large counts cannot wrap before the check against
    // UINT32_MAX. Counts of 2 and 3 mean five entries in the flat texture array, and unlike in
    // GrMaterialCreatePasses none of them may be null.
    uint64_t total = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass)
        total += textureCount[pass];
    ASSERT(total <= UINT32_MAX);
    TArray<CIGrIdObject*> objects;
    objects.SetCount(uint32_t(total));
    for (uint32_t index = 0; index < objects.Count(); ++index)
        objects[index] = GrMatTexture(texture[index], "texturePtr[index]");
    TArray<CIGrMaterialProgram*> pixel;
    TArray<CIGrMaterialProgram*> vertex;
    pixel.SetCount(passCount);
    vertex.SetCount(passCount);
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        pixel[pass] = IGrMaterialProgramFromHandle(pixelProgram[pass]);
        vertex[pass] = vertexProgram ? IGrMaterialProgramFromHandle(vertexProgram[pass]) : nullptr;
    }
    CIGrCollage* collage = IGrCollageCreate(objects.Count(), objects.Ptr());
    CIGrShader* shader = IGrShaderCreateProgram(
        passCount, pixel.Ptr(), vertexProgram ? vertex.Ptr() : nullptr, textureCount, texFlags,
        texArray, texTransform, frameBlend, IGrMaterialShaderFlags(flags, sortOrder));
    return IGrMaterialCreateObject(collage, shader, flags, sortOrder);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    return static_cast<CIGrMaterial*>(HandleGet(material, GR_MATERIAL_KEY));
}

HGrMaterial IGrMaterialAddRef(CIGrMaterial* material) {
    ASSERT(material);
    return GrMatHandle(material);
}

bool GrMaterialIsReady(HGrMaterial material) {
    CIGrMaterial* object = IGrMaterialFromHandle(material);
    ASSERT(object);
    return IGrMaterialIsReady(object);
}

bool IGrMaterialIsReady(CIGrMaterial* material) {
    if (!material->m_valid)
        return false;
    // Without the wait flag a valid material counts as ready at once, even if it is not built or
    // its textures are still loading.
    if (!(material->m_flags & GR_MATERIAL_WAIT_TEXTURES))
        return true;
    // Nothing here starts the build, so a binary material with the wait flag stays unready until
    // another call builds it.
    if (!material->m_built)
        return false;
    return IGrCollageIsReady(material->m_collage);
}

void IGrMaterialGetRenderInfo(CIGrMaterial* material, GrMaterialRenderInfo* info) {
    // The build has to come first: only then are the flags and sort order of a binary shader
    // known.
    IGrMaterialBuild(material);
    ASSERT_MSG(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
    ASSERT_MSG(material->m_shader, "m_shader");
    info->shaderId = material->m_shader->m_id;
    info->shaderFlags = material->m_shader->m_flags;
    info->collageId = material->m_collage->m_id;
    info->materialFlags = material->m_flags;
    // Only the copy in info is masked. m_flags must stay as given, because the material's hash and
    // equality in the table depend on it.
    if (!(material->m_shader->m_flags & GR_SHADER_MIXED_BLEND))
        info->materialFlags &= ~GR_MATERIAL_BLEND_ONLY;
    info->sortOrder = material->m_sortOrder;
}

uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material) {
    IGrMaterialBuild(material);
    return material->m_shader->m_texArrayRange;
}

uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material) {
    IGrMaterialBuild(material);
    return material->m_shader->m_texTransformRange;
}

bool IGrMaterialIsValid(CIGrMaterial* material) {
    IGrMaterialBuild(material);
    return material->m_valid;
}

void IGrMaterialPreloadTextures(CIGrMaterial* material, uint32_t deviceIndex, uint32_t qualityLevel,
                                float depth) {
    // The build precedes the mask, which comes from the shader, and the refresh precedes the use
    // of m_dataIds, which could otherwise hold ids from an older texture-data generation.
    IGrMaterialBuild(material);
    uint32_t mask = material->m_shader->GetPreloadMask(qualityLevel);
    CIGrCollage* collage = material->m_collage;
    IGrCollageRefresh(collage);
    GrIdPreloadTextures(deviceIndex, collage->m_dataIds.Count(), collage->m_dataIds.Ptr(), mask,
                        depth);
}
