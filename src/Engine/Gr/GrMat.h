// Materials: a texture collage, a shader, creation flags and a sort order, shared by
// value. Callers hold HGrMaterial handles; each handle is one reference, so models
// keep a handle per submodel that uses a material.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMatProgram.h"

#include <cstdint>

class CIGrCollage;
class CIGrShader;

typedef HHandle HGrMaterial;
constexpr uint32_t GR_MATERIAL_KEY = HandleKey("grmt");

constexpr uint32_t GR_SORTS = 17;
constexpr uint32_t GR_SORT_DEFAULT = 0;

// Creation flags.
constexpr uint32_t GR_MATERIAL_WAIT_TEXTURES = 0x2;
constexpr uint32_t GR_MATERIAL_DISABLE_CULLING = 0x80;
constexpr uint32_t GR_MATERIAL_HALF_COLOR = 0x2000;
constexpr uint32_t GR_MATERIAL_FILE_AUX = 0x4000;
constexpr uint32_t GR_MATERIAL_LIGHTS = 0x80000;
constexpr uint32_t GR_MATERIAL_SORT_12 = 0x100000;
constexpr uint32_t GR_MATERIAL_SORT_13 = 0x200000;
constexpr uint32_t GR_MATERIAL_SORT_14 = 0x400000;
// Kept only over shaders with GR_SHADER_MIXED_BLEND.
constexpr uint32_t GR_MATERIAL_BLEND_ONLY = 0xE0000;
// Not allowed for material files.
constexpr uint32_t GR_MATERIAL_FILE_INVALID = 0x718418;

class CIGrMaterial : public CHandleObject {
public:
    ~CIGrMaterial() override;

    uint32_t GetHash() const;
    bool operator==(const CIGrMaterial& other) const;

    CIGrCollage* m_collage = nullptr; // one reference each
    CIGrShader* m_shader = nullptr;
    uint32_t m_flags = 0;
    bool m_built = true;
    uint32_t m_sortOrder = GR_SORT_DEFAULT;
    bool m_valid = true;
    bool m_binary = false; // in the binary-shader table
    THashLink<CIGrMaterial> m_link;
};

// Public creators; each returns a new handle. They run on the game thread only.
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture texture[],
                             const uint32_t texOp[], const uint32_t layerFlags[],
                             const int32_t texArray[], const int32_t texTransform[], uint32_t flags,
                             uint32_t sortOrder);
// Per pass a buffer op and a stage count; per stage (stageTotalCount in all) a texture
// (may be null), ops, argument bits and the optional words.
HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t bufferOp[],
                                   const uint32_t stageCount[], uint32_t stageTotalCount,
                                   const uint32_t stageWord[], const HGrTexture texture[],
                                   const uint32_t texColorOp[], const uint32_t texAlphaOp[],
                                   const uint32_t texFlags[], const int32_t texArray[],
                                   const int32_t texTransform[], uint32_t flags,
                                   uint32_t sortOrder);
// vertexProgram and its entries may be null; textureCount[p] stages for pass p.
HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram pixelProgram[],
                                    const HGrMaterialProgram vertexProgram[],
                                    const uint32_t textureCount[], const HGrTexture texture[],
                                    const uint32_t texFlags[], const int32_t texArray[],
                                    const int32_t texTransform[], const uint32_t frameBlend[],
                                    uint32_t flags, uint32_t sortOrder);
bool GrMaterialIsReady(HGrMaterial material);

// The material of a handle ('grmt'); null for a null handle.
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
// A further reference, as a handle of its own.
HGrMaterial IGrMaterialAddRef(CIGrMaterial* material);

// As GrMaterialCreate from texture objects, without trimming the layers.
HGrMaterial IGrMaterialCreateLayers(uint32_t layerCount, CIGrIdObject* const texture[],
                                    const uint32_t texOp[], const uint32_t layerFlags[],
                                    const int32_t texArray[], const int32_t texTransform[],
                                    uint32_t flags, uint32_t sortOrder);

// The shader flags of creation flags, for layered, pass and program shaders.
uint32_t IGrMaterialShaderFlags(uint32_t flags, uint32_t sortOrder);
// The shared material over a collage and shader whose references it takes over, with a
// handle for the caller. binary: the shader is read from a material file.
HGrMaterial IGrMaterialCreateObject(CIGrCollage* collage, CIGrShader* shader, uint32_t flags,
                                    uint32_t sortOrder);

struct GrMaterialRenderInfo {
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t collageId;
    uint32_t materialFlags;
    uint32_t sortOrder;
};
// The getters build a material over a binary shader first.
void IGrMaterialGetRenderInfo(CIGrMaterial* material, GrMaterialRenderInfo* info);
uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material);
uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material);
bool IGrMaterialIsValid(CIGrMaterial* material);
bool IGrMaterialIsReady(CIGrMaterial* material);
void IGrMaterialPreloadTextures(CIGrMaterial* material, uint32_t deviceIndex, uint32_t qualityLevel,
                                float depth);
