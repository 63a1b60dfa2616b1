/*
 * Keeps the context's table of shader objects and sends shaders, vertex formats and constants to
 * the Direct3D 9 device. An object is created the first time its id is looked up and stays in the
 * table until it is released or everything is destroyed. A draw first applies a pass, which
 * creates the object if needed, and then binds the vertex shader, which expects to find it in the
 * table. The context remembers what was last sent so that repeated values cost no device call.
 * That memory must match the device, so the destroy and reset paths bring the two back in line.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/Dx9/Win32/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Win32/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/GrDdi.h"

#include <cstring>

namespace {

// Null selects the table from Dx9DdiGetCallbacks.
const GrDdiCallbacks* s_shaderTestCallbacks;
uint32_t s_shaderCalls;

} // namespace

const GrDdiCallbacks& IDxShaderCallbacks() {
    return s_shaderTestCallbacks ? *s_shaderTestCallbacks : Dx9DdiGetCallbacks();
}

// Callers count just before the device call and after their compare with the remembered value, so
// a skipped upload leaves the count unchanged.
void IDxShaderCountCall() {
    ++s_shaderCalls;
}

CDxShader::CDxShader(Dx9Context* context) : m_context(context) {
    // The list has to know where m_link sits inside an object before anything is linked, so the
    // first shader made for a context supplies the offset.
    if (context->shaderList.GetLinkOffset() == LINK_OFFSET_UNINIT)
        context->shaderList.SetLinkOffset(LinkOffset<CDxShader>(&CDxShader::m_link));
    context->shaderList.LinkTail(this);
}

// Runs after the derived destructor, so a binary shader has already cleared its table slot when it
// leaves the list.
CDxShader::~CDxShader() {
    m_context->shaderList.Unlink(this);
}

// The id is the direct index into the table. A binary material is tried first, and the stage
// shader is the fallback for anything that leaves the slot empty.
CDxShader* IDxShaderGet(Dx9Context* context, uint32_t shaderId) {
    TArray<CDxShader*>& shaders = context->shaderArray;
    if (shaders.Count() <= shaderId) {
        // With 0xFFFFFFFF the new count, shaderId + 1, would wrap to 0.
        ASSERT_MSG(shaderId < 0xFFFFFFFFu, "shaderId != DDI_INVALID_ID");
        uint32_t old = shaders.Count();
        shaders.SetCount(shaderId + 1);
        // Null marks an id with no object yet, so each new slot is cleared. With 4 slots and id 9
        // the count becomes 10 and slots 4 to 9 are set to null.
        for (uint32_t index = old; index <= shaderId; ++index)
            shaders[index] = nullptr;
    }
    if (CDxShader* shader = shaders[shaderId])
        return shader;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    if (callbacks.DdiMaterialIsBinary && callbacks.DdiMaterialIsBinary(shaderId)) {
        CDxShader* binary = IDxShaderBinaryCreate(context, shaderId);
        // A binary shader without passes cannot draw. Its destructor empties the slot, which lets
        // the stage shader below take it.
        if (binary && !binary->GetPassCount()) {
            delete binary;
            ASSERT_MSG(!shaders[shaderId], "!shader");
        }
    }
    // The result of new is not kept because the constructor stores the object in its slot, which
    // is read back below.
    if (!shaders[shaderId])
        new CDxShaderStage(context, shaderId);
    ASSERT_MSG(shaders[shaderId], "shader");
    return shaders[shaderId];
}

uint32_t IDxShaderApplyPass(Dx9Context* context, uint32_t shaderId, uint32_t pass,
                            const DxShaderConstList** psConstants, uint32_t* texCount, const uint32_t** texIds,
                            uint32_t* texGenCount, const uint32_t** texGen, const uint32_t** texTransform,
                            uint32_t* passFlags, bool* lastPass) {
    CDxShader* shader = IDxShaderGet(context, shaderId);
    uint32_t passes = shader->GetPassCount();
    // On this return none of the outputs, *lastPass included, has been written.
    if (!passes)
        return 0;
    ASSERT_MSG(pass < passes, "pass < passCount");
    *lastPass = pass + 1 == passes;
    return shader->ApplyPass(pass, psConstants, texCount, texIds, texGenCount, texGen, texTransform, passFlags);
}

uint32_t IDxShaderValidate(Dx9Context* context, const GrDdiPacket* packet) {
    const auto* cmd = reinterpret_cast<const DdiValidateMaterial*>(packet);
    // The lookup creates the object when it is missing, and it stays in the table for later draws.
    return IDxShaderGet(context, cmd->shaderId)->IsValid() ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED;
}

void IDxShaderRelease(Dx9Context* context, uint32_t shaderId) {
    TArray<CDxShader*>& shaders = context->shaderArray;
    // An id beyond the table was never looked up, so there is nothing to release.
    if (shaderId >= shaders.Count())
        return;
    if (CDxShader* shader = shaders[shaderId])
        delete shader;
    ASSERT_MSG(!shaders[shaderId], "context->shaderArray[shaderId] == NULL");
}

void IDxShaderDestroyAll(Dx9Context* context) {
    // Each destructor unlinks its object, so the head moves on until the list is empty.
    while (CDxShader* shader = context->shaderList.Head())
        delete shader;
    // The device may still hold shaders of the cache: nothing may stay set that the
    // cache no longer owns, and a new shader at an old address must not pass as current.
    if (context->device) {
        if (context->curVertexShader) {
            IDxShaderCountCall();
            DX9_CHECK(context->device->SetVertexShader(nullptr));
        }
        if (context->curPixelShader) {
            IDxShaderCountCall();
            DX9_CHECK(context->device->SetPixelShader(nullptr));
        }
    }
    context->curVertexShader = nullptr;
    context->curPixelShader = nullptr;
    // The cache goes after the objects, because binary shaders release their entries in it when
    // they are destroyed.
    if (context->shaderCache)
        IDxShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
}

void IDxShaderResetStates(Dx9Context* context) {
    if (!context->device)
        return;
    // A new or reset device holds no shaders and no vertex format.
    context->curVertexShader = nullptr;
    context->curPixelShader = nullptr;
    context->curVertexFormat = 0;
    // A cache that already exists is kept, together with the entries that live shader objects hold
    // in it.
    if (!context->shaderCache)
        context->shaderCache = IDxShaderCacheCreate(context->device);
    IDxStateReset(context);
    // The setters below skip a value equal to its shadow, so the registers must start out equal to
    // the shadows. Without this upload an unchanged constant would never reach a reset device.
    if (context->adapter.caps & DX9_CAPS_PS_11) {
        IDxShaderCountCall();
        DX9_CHECK(context->device->SetPixelShaderConstantF(0, context->psConstShadow[0], DX9_PS_CONST_SHADOW));
    }
    if (context->adapter.vsConstants >= SHADER_MAX_VS_CONST) {
        IDxShaderCountCall();
        DX9_CHECK(context->device->SetVertexShaderConstantF(0, context->vsConstShadow[0], SHADER_MAX_VS_CONST));
    }
}

void IDxShaderSetOverlayStates(Dx9Context* context) {
    IDxShaderSetPixelShader(context, nullptr);
    // The mask comes first, then one value for each set bit in rising order of state number: 19,
    // 20 and 27 take source alpha, inverse source alpha and 1. The count of 5 covers all words,
    // including the zero one.
    const uint32_t render[] = {(1u << D3DRS_SRCBLEND) | (1u << D3DRS_DESTBLEND) | (1u << D3DRS_ALPHABLENDENABLE), 0,
                               D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1};
    IDxStateApplyRender(context, 5, render);
    const uint32_t sampler[] = {(1u << D3DSAMP_MAGFILTER) | (1u << D3DSAMP_MINFILTER), D3DTEXF_POINT, D3DTEXF_POINT};
    IDxStateApplySampler(context, 0, 3, sampler);
    const uint32_t stage[] = {(1u << D3DTSS_COLOROP) | (1u << D3DTSS_COLORARG1) | (1u << D3DTSS_COLORARG2) |
                                  (1u << D3DTSS_ALPHAOP) | (1u << D3DTSS_ALPHAARG1),
                              D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE};
    IDxStateApplyStage(context, 0, 6, stage);
}

// Null is compared like any other shader, so unbinding twice makes one device call.
void IDxShaderSetPixelShader(Dx9Context* context, IDirect3DPixelShader9* shader) {
    if (context->curPixelShader == shader)
        return;
    IDxShaderCountCall();
    DX9_CHECK(context->device->SetPixelShader(shader));
    context->curPixelShader = shader;
}

void IDxShaderSetVertexConst(Dx9Context* context, uint32_t reg, const float value[4]) {
    ASSERT_MSG(reg < DX9_VS_CONST_SHADOW, "reg < DX9_VS_CONST_SHADOW");
    float* shadow = context->vsConstShadow[reg];
    // The compare is bytewise: 0.0 and -0.0 count as different, while a NaN with the same bits
    // counts as unchanged.
    if (!std::memcmp(shadow, value, 4 * sizeof(float)))
        return;
    std::memcpy(shadow, value, 4 * sizeof(float));
    IDxShaderCountCall();
    DX9_CHECK(context->device->SetVertexShaderConstantF(reg, value, 1));
}

void IDxShaderSetPixelConst(Dx9Context* context, uint32_t reg, const float value[4]) {
    ASSERT_MSG(reg < DX9_PS_CONST_SHADOW, "reg < DX9_PS_CONST_SHADOW");
    float* shadow = context->psConstShadow[reg];
    if (!std::memcmp(shadow, value, 4 * sizeof(float)))
        return;
    std::memcpy(shadow, value, 4 * sizeof(float));
    IDxShaderCountCall();
    DX9_CHECK(context->device->SetPixelShaderConstantF(reg, value, 1));
}

bool IDxShaderBindVertexShader(Dx9Context* context, uint32_t shaderId, uint32_t drawFlags, uint32_t pass,
                               uint32_t vertexFormat, uint32_t dirLights, uint32_t pointLights,
                               const DxMaterialConst* materialConsts, uint32_t materialConstCount,
                               uint32_t registerMap[SHADER_CONST_BUILTINS]) {
    // The table is read directly and nothing is created here, so the pass must have been applied,
    // or the id looked up, beforehand.
    ASSERT_MSG(shaderId < context->shaderArray.Count(), "shaderId < context->shaderArray.Count()");
    CDxShader* shader = context->shaderArray[shaderId];
    ASSERT_MSG(shader, "shader");
    uint32_t vsDataId, keyFlags, texGenCount;
    const uint32_t* texGen;
    shader->GetPassInfo(pass, &vsDataId, &keyFlags, &texGenCount, &texGen);
    // This key bit depends on the draw and not on the pass, so it is added to the local copy of
    // the flags.
    if (drawFlags & 0x800)
        keyFlags |= 8;
    // Draw flag 0x100 turns haze off even when the context has it on; height haze takes precedence
    // over distance haze.
    uint32_t haze = (!context->hazeOn || (drawFlags & 0x100)) ? DX9_HAZE_NONE
                    : context->hazeHeightOn                  ? DX9_HAZE_HEIGHT
                                                             : DX9_HAZE_DISTANCE;
    const uint32_t keyWord = DxShaderKeyWord(keyFlags, haze, pointLights, dirLights);
    const DxShaderConstList* constants = nullptr;
    IDirect3DVertexShader9* vertexShader =
        IDxShaderCacheGetVertexShader(context->shaderCache, &constants, vsDataId, keyWord, vertexFormat, texGenCount,
                                      texGen, context->boneLimit);
    // A generated program refused even at its smallest key is fatal; material data the
    // driver refused leaves the draw to be skipped.
    if (vsDataId == 0xFFFFFFFFu)
        ASSERT_MSG(vertexShader, "vertexShader");
    // registerMap is still unwritten here, so the caller must not read it after false.
    if (!vertexShader)
        return false;
    if (vertexShader != context->curVertexShader) {
        IDxShaderCountCall();
        DX9_CHECK(context->device->SetVertexShader(vertexShader));
        context->curVertexShader = vertexShader;
    }
    if (vertexFormat != context->curVertexFormat) {
        Dx9SetVertexFormat(context, vertexFormat);
        context->curVertexFormat = vertexFormat;
    }

    // Without the callback the count stays 0, so the null pointer is never indexed below.
    uint32_t deviceCount = 0;
    const float* deviceConsts = nullptr;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    if (callbacks.DdiDeviceGetConstants)
        callbacks.DdiDeviceGetConstants(context->m_deviceIndex, &deviceCount, &deviceConsts);
    for (uint32_t index = 0; index < SHADER_CONST_BUILTINS; ++index)
        registerMap[index] = 0xFFFFFFFFu;
    // Semantics below SHADER_CONST_BUILTINS go to the caller's map. Higher ones, less that bound,
    // are constant ids resolved here.
    for (const DxShaderConstPair& pair : *constants) {
        if (pair.semantic < SHADER_CONST_BUILTINS) {
            registerMap[pair.semantic] = pair.regWord;
            continue;
        }
        const uint32_t id = pair.semantic - SHADER_CONST_BUILTINS;
        // Lower-bound search. For id 5 in ids 2, 5, 9 the range goes from 0..3 to 0..1 to 1..1,
        // and low ends at 1. It ends at materialConstCount when every id is smaller, hence the
        // bound check below.
        uint32_t low = 0;
        uint32_t high = materialConstCount;
        while (low < high) {
            uint32_t mid = (low + high) / 2;
            if (materialConsts[mid].id < id)
                low = mid + 1;
            else
                high = mid;
        }
        // A material's value wins over the device constant of the same id. Device constants are
        // packed four floats each, so id 3 starts at float 12. With neither, the register keeps
        // what it held.
        const float* value = nullptr;
        if (low < materialConstCount && materialConsts[low].id == id)
            value = materialConsts[low].value;
        else if (id < deviceCount)
            value = deviceConsts + size_t(id) * 4;
        if (value)
            IDxShaderSetVertexConst(context, DxShaderRegFirst(pair.regWord), value);
    }
    return true;
}

void Dx9ShaderTestSetCallbacks(const GrDdiCallbacks* callbacks) {
    // The pointer is kept, not the table, so the table must outlive its use.
    s_shaderTestCallbacks = callbacks;
}

uint32_t Dx9ShaderTestGetCalls() {
    // The count is not reset anywhere, so a caller has to compare two readings.
    return s_shaderCalls;
}
