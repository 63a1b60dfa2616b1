// Material shaders: how a material's textures are combined, pass by pass. Back ends
// ask a shader by DDI id for the stage records of one pass at a time. Shaders are
// shared by value within their kind and immutable once created.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrStage.h"

#include <atomic>
#include <cstdint>

class CIGrMaterialProgram;

constexpr uint32_t GR_TEXOP_AUX_TRANSFORM = 23;
constexpr uint32_t GR_TEXOP_KEEP = 16; // in a stage: keeps the current value

constexpr uint32_t GR_TEXFLAG_ARG_COLOR_MASK = 0x28;
constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_MASK = 0x50;
constexpr uint32_t GR_TEXFLAG_TRANSFORM = 0x800;
constexpr uint32_t GR_TEXFLAG_PROCEDURAL = 0x1000;
constexpr uint32_t GR_TEXFLAG_NOT_TRANSLUCENT = 0x40000;
constexpr uint32_t GR_TEXFLAG_AUX_TRANSFORM = 0x800000;
constexpr uint32_t DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000;

// The creation flags a shader keeps; every other bit is derived.
constexpr uint32_t GR_SHADER_CREATE_MASK = 0x3381B9FE;
constexpr uint32_t GR_SHADER_AUX_TRANSFORM = 0x4000;
constexpr uint32_t GR_SHADER_CONSTANT = 0x20000;
constexpr uint32_t GR_SHADER_DXTL = 0x40000;
constexpr uint32_t GR_SHADER_VERTEX_COLOR = 0x80000;
constexpr uint32_t GR_SHADER_SPECIAL_SOURCE = 0x100000;
constexpr uint32_t GR_SHADER_MIXED_BLEND = 0x400000;
constexpr uint32_t GR_SHADER_TRANSLUCENT = 0x4000000;
constexpr uint32_t GR_SHADER_BLENDS_FIRST = 0x8000000;
constexpr uint32_t GR_SHADER_PROGRAM = 0x10000000;
constexpr uint32_t GR_SHADER_VERTEX_PROGRAM = 0x20000000;
constexpr uint32_t GR_SHADER_NEW_PASS = 0x40000000;

// Closing-record markers.
constexpr int32_t GR_STAGE_NO_SLOT = 0x7FFFFFFF;
constexpr uint32_t GR_STAGE_PASS_ARGS = 0x7FFFFFFF;

// The arrays of a shader kind; released with the shader.
struct CIGrShaderData {
    uint32_t m_type;     // 0 bytes, 1 passes, 2 layers
    TArray<uint8_t> bytes; // material-file data
    struct {
        TArray<uint32_t> recordCounts; // per pass, closing record included
        TArray<GrStageDef> records;
    } passes;
    struct {
        TArray<uint32_t> texOp;
        TArray<int32_t> texArray;
        TArray<int32_t> texTransform;
        TArray<uint32_t> layerFlags;
    } normal;
    std::atomic<int32_t> m_refs{1};
};
CIGrShaderData* IGrShaderDataCreate(uint32_t type);
void IGrShaderDataRelease(CIGrShaderData* data);

class CIGrShader : public CIGrIdObject {
public:
    CIGrShader() : CIGrIdObject(DDI_IDS) {}
    ~CIGrShader() override;

    // The records of one pass; stageCount[pass] holds the room offered and becomes the
    // number written. False when the pass cannot be given in that room.
    virtual bool GetPass(uint32_t pass, uint32_t stageCount[], GrStageDef stages[],
                         bool* last) = 0;
    virtual uint32_t GetPreloadMask(uint32_t qualityLevel);
    virtual bool IsBinary();

    CIGrShaderData* m_data = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_createFlags = 0; // the part of m_flags that equal shaders share
    uint32_t m_texArrayRange = 0;
    uint32_t m_texTransformRange = 0;
    std::atomic<int32_t> m_shaderRefs{1};
};

void IGrShaderAddRef(CIGrShader* shader);
void IGrShaderRelease(CIGrShader* shader);

// Word 0 of a stage record from its layer, flags and ops (layered and binary shaders);
// first: the pass's first record.
void IGrShaderSetArgBits(GrStageDef* stage, bool first);

// Creators; each returns the shared shader with a reference for the caller. Missing
// optional arrays mean zeros.
CIGrShader* IGrShaderCreateLayers(uint32_t layerCount, const uint32_t texOp[],
                                  const uint32_t layerFlags[], const int32_t texArray[],
                                  const int32_t texTransform[], uint32_t flags);
// stageCount[p]: the stages of pass p (its closing record not counted); the per-stage
// arrays hold stageTotal entries.
CIGrShader* IGrShaderCreatePasses(uint32_t passCount, const uint32_t bufferOp[],
                                  const uint32_t stageCount[], uint32_t stageTotal,
                                  const int32_t texLayer[], const uint32_t argBits[],
                                  const uint32_t colorOp[], const uint32_t alphaOp[],
                                  const uint32_t texFlags[], const int32_t texArray[],
                                  const int32_t texTransform[], uint32_t flags);
// vertexPrograms and its entries may be null.
CIGrShader* IGrShaderCreateProgram(uint32_t passCount, CIGrMaterialProgram* const pixelPrograms[],
                                   CIGrMaterialProgram* const vertexPrograms[],
                                   const uint32_t stageCount[], const uint32_t texFlags[],
                                   const int32_t texArray[], const int32_t texTransform[],
                                   const uint32_t frameBlend[], uint32_t flags);

// Back-end callbacks. On failure the default pass is written (two records) and the
// answer is false.
bool DdiMaterialGetPass(uint32_t shaderId, uint32_t pass, uint32_t stageCount[],
                        GrStageDef* stages, uint32_t* materialFlags, bool* last);
bool DdiMaterialIsBinary(uint32_t shaderId);
