// The fixed-function kind of shader object: a material's pass and stage definitions
// compiled into state blocks, with a stage budget that falls until a pass fits the
// device.
#pragma once

#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"

// In a stage definition's texture flags.
enum : uint32_t {
    DX9_TEXFLAG_CLAMP_U = 0x80,
    DX9_TEXFLAG_CLAMP_V = 0x100,
    DX9_TEXFLAG_PROCEDURAL = 0x1000,
    DX9_TEXFLAG_ANISOTROPIC = 0x2000,
    DX9_TEXFLAG_BIAS_UP = 0x4000,
    DX9_TEXFLAG_BIAS_DOWN = 0x8000,
    DX9_TEXFLAG_MIP_POINT = 0x10000,
    DX9_TEXFLAG_MIP_LINEAR = 0x20000,
    DX9_TEXFLAG_HIGH_ALPHA_REF = 0x40000,
    DX9_TEXFLAG_KEEP_LATER_PASS = 0x80000,
    DX9_TEXFLAG_WIREFRAME = 0x400000, // final definition
    DX9_TEXFLAG_TRANSFORM = 0x800000,
    DX9_TEXFLAG_PROCEDURAL_3D = 0x1000000,
};

// Texture-coordinate codes of generated coordinates (view-space position, normal and
// reflection vector).
constexpr uint32_t DX9_TEXGEN_VIEW_POSITION = 44;
constexpr uint32_t DX9_TEXGEN_VIEW_NORMAL = 43;
constexpr uint32_t DX9_TEXGEN_VIEW_REFLECTION = 0x2028;

class CDxShaderStage : public CDxShader {
public:
    // Takes its slot and compiles every pass.
    CDxShaderStage(Dx9Context* context, uint32_t shaderId);
    ~CDxShaderStage() override;

    uint32_t ApplyPass(uint32_t pass, const DxShaderConstList** psConstants, uint32_t* texCount,
                       const uint32_t** texIds, uint32_t* texGenCount, const uint32_t** texGen,
                       const uint32_t** texTransform, uint32_t* passFlags) override;
    uint32_t GetPassCount() override { return m_passCount; }
    void GetPassInfo(uint32_t pass, uint32_t* vsDataId, uint32_t* keyFlags, uint32_t* texGenCount,
                     const uint32_t** texGen) override;
    bool IsValid() override { return m_passCount != 0; }

    // The compiled words of a pass (for tests).
    const uint32_t* GetPassData(uint32_t pass) const;
    uint32_t GetStageCount(uint32_t pass) const { return m_stageCount[pass]; }

private:
    bool CompilePass(uint32_t pass);
    bool BuildPass(uint32_t pass, uint32_t count, const DdiStageDef* defs, uint32_t materialFlags);
    bool BuildStage(uint32_t stage, const DdiStageDef& def, uint32_t highFilter, bool* highAlphaRef);
    bool BuildRenderStates(const DdiStageDef& final, uint32_t materialFlags, bool highAlphaRef);

    uint32_t m_shaderId;
    uint32_t m_passCount = 0;
    uint32_t m_stageCount[SHADER_MAX_PASSES] = {};
    uint32_t m_stateOffset[SHADER_MAX_PASSES] = {};
    TArray<uint32_t> m_data{64};
};
