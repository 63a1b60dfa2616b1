// Back-end shader objects: every material shader (id kind 7) becomes one object of the
// context's shader table, which stores per pass what the device needs and applies it
// through the state cache. Two kinds share the interface: the fixed-function stage
// shader compiled from the material's stage definitions, and the programmable binary
// shader from the material's shader chunk.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include <d3d9.h>

#include <cstdint>

struct Dx9Context;
struct DdiStageDef;
struct GrDdiCallbacks;
struct GrDdiPacket;

constexpr uint32_t SHADER_MAX_PASSES = 8;

// Pass flags of ApplyPass, for the draw code.
enum : uint32_t {
    SHADER_PASS_NO_COLOR_WRITE = 0x4,
    SHADER_PASS_ALPHA_WRITE_ONLY = 0x8,
    SHADER_PASS_LATER_PASS = 0x10,
    SHADER_PASS_TEX_TRANSFORM_3D = 0x400,
    SHADER_PASS_TEX_TRANSFORM = 0x800,
};

class CDxShader {
public:
    // Links itself into the context's shader list; the derived class takes its slot in
    // shaderArray.
    explicit CDxShader(Dx9Context* context);
    // Unlinks itself.
    virtual ~CDxShader();
    CDxShader(const CDxShader&) = delete;
    CDxShader& operator=(const CDxShader&) = delete;

    // Sets the pass's states on the device and hands the draw code what it binds. The
    // tables stay valid until the object is destroyed. Non-zero on success.
    virtual uint32_t ApplyPass(uint32_t pass, const DxShaderConstList** psConstants, uint32_t* texCount,
                               const uint32_t** texIds, uint32_t* texGenCount, const uint32_t** texGen,
                               const uint32_t** texTransform, uint32_t* passFlags) = 0;
    virtual uint32_t GetPassCount() = 0;
    // What the vertex-shader binding needs: the vertex-shader data id (-1: generated),
    // the key flags and the pass's texture-coordinate words.
    virtual void GetPassInfo(uint32_t pass, uint32_t* vsDataId, uint32_t* keyFlags, uint32_t* texGenCount,
                             const uint32_t** texGen) = 0;
    virtual bool IsValid() = 0;

    Dx9Context* m_context;
    TLink<CDxShader> m_link;
};

// Every shader object, then the shader cache (device destroyed, reset or restored,
// filtering settings changed).
void IDxShaderDestroyAll(Dx9Context* context);
// After a device was created or reset: the shader cache made if missing, every state
// default written, the constant shadows uploaded.
void IDxShaderResetStates(Dx9Context* context);
// Get or create; never null.
CDxShader* IDxShaderGet(Dx9Context* context, uint32_t shaderId);
// Null when the shader has no pass; else ApplyPass's result, with *lastPass set.
uint32_t IDxShaderApplyPass(Dx9Context* context, uint32_t shaderId, uint32_t pass,
                            const DxShaderConstList** psConstants, uint32_t* texCount, const uint32_t** texIds,
                            uint32_t* texGenCount, const uint32_t** texGen, const uint32_t** texTransform,
                            uint32_t* passFlags, bool* lastPass);
// The material-validation command (shader id at byte 8): 0 when valid, else 7.
uint32_t IDxShaderValidate(Dx9Context* context, const GrDdiPacket* packet);
// The release of a shader id.
void IDxShaderRelease(Dx9Context* context, uint32_t shaderId);
// The fixed-function state of the performance overlay.
void IDxShaderSetOverlayStates(Dx9Context* context);
// Binds the pixel shader (null: none) when it is not the current one.
void IDxShaderSetPixelShader(Dx9Context* context, IDirect3DPixelShader9* shader);
// Shadow-compared constant uploads: a register reaches the device only when one of its
// four floats changed.
void IDxShaderSetVertexConst(Dx9Context* context, uint32_t reg, const float value[4]);
void IDxShaderSetPixelConst(Dx9Context* context, uint32_t reg, const float value[4]);

// The programmable kind (a material whose shader data is binary): constructs the
// object, which takes its slot in shaderArray; the caller destroys it when it reports
// no passes.
CDxShader* IDxShaderBinaryCreate(Dx9Context* context, uint32_t shaderId);

// Vertex shader, vertex format and changed constants for one pass of one draw; the
// register map (SHADER_CONST_BUILTINS words, -1 where absent) tells the draw code where
// the built-in constants go. Material constants: records of an id and four floats,
// sorted by id. False: the pass's vertex shader could not be made (skip the draw).
struct DxMaterialConst {
    uint32_t id;
    float value[4];
};
static_assert(sizeof(DxMaterialConst) == 20);
bool IDxShaderBindVertexShader(Dx9Context* context, uint32_t shaderId, uint32_t drawFlags, uint32_t pass,
                               uint32_t vertexFormat, uint32_t dirLights, uint32_t pointLights,
                               const DxMaterialConst* materialConsts, uint32_t materialConstCount,
                               uint32_t registerMap[SHADER_CONST_BUILTINS]);

// The callback table the shader code reads: the creation's, or a test's.
const GrDdiCallbacks& IDxShaderCallbacks();
// Counts one device call of the shader code (shaders, constants, vertex formats).
void IDxShaderCountCall();

// Test seams (never used by the product): a callback table in place of the creation's
// (null: back to it), and the count of the shader code's device calls other than states.
void Dx9ShaderTestSetCallbacks(const GrDdiCallbacks* callbacks);
uint32_t Dx9ShaderTestGetCalls();
