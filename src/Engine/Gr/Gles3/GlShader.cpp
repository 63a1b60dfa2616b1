/*
 * Finds or builds the shader object for an id and compiles material passes into flat words.
 * GlShaderGet looks in the context's array and creates on a miss; the base constructor enters the
 * object in both the array and the list, and Destroy takes it out of both. The stage constructor
 * compiles pass by pass through ICompilePass, which has GlShaderStageBuildPass append to m_data
 * and asks again with a smaller stage budget when that refuses.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Gr/Gles3/GlDdi.h"

namespace {

constexpr uint32_t GL_SHADER_TEXFLAG_NO_PASS_FLAG10 = 0x80000;
constexpr uint32_t GL_SHADER_TEXFLAG_PROCEDURAL = 0x1000;
constexpr uint32_t GL_SHADER_TEXFLAG_PROCEDURAL_3D = 0x1000000;
constexpr uint32_t GL_SHADER_TEXFLAG_TRANSFORM = 0x800000;
constexpr uint32_t GL_SHADER_MAX_STAGES = 8;

} // namespace

// The array must already reach shaderId, as GlShaderGet sees to. Derived constructor bodies run
// after the object is registered.
CGlShader::CGlShader(GlContext* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {
    context->shaderArray[shaderId] = this;
    context->shaders.LinkTail(this);
}

CGlShader::~CGlShader() = default;

// The defaulted destructor does not clear the array slot, so deletion has to come through here;
// nothing may touch the object after the delete.
void CGlShader::Destroy() {
    ASSERT_MSG(m_shaderId < m_context->shaderArray.Count() && m_context->shaderArray[m_shaderId] == this,
               "m_context->shaderArray[m_shaderId] == this");
    m_context->shaderArray[m_shaderId] = nullptr;
    m_context->shaders.Unlink(this);
    delete this;
}

// Appends the colour op, two flag words, then count words each for stages, texture ids and
// transforms: 3 + 3 * count, so 9 for two. A refusal comes after the colour op is added, and the
// caller must trim it.
bool GlShaderStageBuildPass(uint32_t pass, uint32_t count, const DdiStageDef* stages, uint32_t materialFlags,
                            TArray<uint32_t>* data) {
    const DdiStageDef& final = stages[count - 1];
    data->Add(final.colorOp); // the final definition's colour op is the pass's buffer op
    if (final.trailing[0] != -1 || final.trailing[1] != -1)
        return false;
    uint32_t head = data->Count();
    data->Add(0u);
    data->Add(0u);
    uint32_t passFlags = 0, keyFlags = 0;
    if (pass && (materialFlags & 0x44000000))
        passFlags |= 0x10;
    if (materialFlags & 0x1800020)
        passFlags |= 0x4;
    else if (materialFlags & 0x40)
        passFlags |= 0x8;
    bool keepFlag10 = true;
    for (uint32_t i = 0; i < count; ++i) {
        const DdiStageDef& stage = stages[i];
        // Tested before the texture check, so a stage without a texture counts too.
        if ((stage.texFlags & 0x60) || (stage.flags & 0x30))
            keyFlags = 1;
        if (stage.textureId == -1) {
            data->Add(0xFFFFFFFFu);
            continue;
        }
        uint32_t word;
        switch (stage.texArray) {
        case -1:
            word = 44;
            break;
        case -2:
            word = 43;
            break;
        case -3:
            word = 0x2028;
            break;
        default:
            if (stage.texArray < 0)
                ErrAssert("No valid case for switch variable 'texArray'", __FILE__, __LINE__);
            word = uint32_t(stage.texArray);
            break;
        }
        // The offsets add up: texArray -1 with both procedural flags and a transform gives 44 +
        // 0x100 + 0x10000 = 0x1012C.
        if (stage.texFlags & GL_SHADER_TEXFLAG_PROCEDURAL) {
            ASSERT_MSG(stage.texFlags & GL_SHADER_TEXFLAG_PROCEDURAL_3D, "texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
            ASSERT_MSG(stage.texArray < 0, "texArray < 0");
            word += 0x100;
        }
        if (stage.texTransform != -1)
            word += (stage.texFlags & GL_SHADER_TEXFLAG_PROCEDURAL_3D) ? 0x10000 : 0x8000;
        else if (stage.texArray < 0)
            word += 0x200;
        if (stage.texFlags & GL_SHADER_TEXFLAG_NO_PASS_FLAG10)
            keepFlag10 = false;
        data->Add(word);
    }
    if (!keepFlag10)
        passFlags &= ~0x10u;
    (*data)[head + 1] = keyFlags;
    for (uint32_t i = 0; i < count; ++i)
        data->Add(uint32_t(stages[i].textureId));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = uint32_t(stages[i].texTransform);
        if (stages[i].texTransform != -1) {
            passFlags |= 0x800;
            if (stages[i].texFlags & GL_SHADER_TEXFLAG_TRANSFORM) {
                word += 0x100;
                passFlags |= 0x400;
            }
        }
        data->Add(word);
    }
    // The pass flags go in last because the transform loop can still raise bits in them.
    ASSERT_MSG(count >= 2, "stage");
    (*data)[head] |= passFlags;
    return true;
}

CGlShaderStage::CGlShaderStage(GlContext* context, uint32_t shaderId) : CGlShader(context, shaderId) {
    // m_passCount is set only by the pass marked last, and that ends the loop; a pass that fails
    // ends it with the count still unset.
    for (uint32_t pass = 0; pass < GL_SHADER_MAX_PASSES && !m_passCount; ++pass)
        if (!ICompilePass(pass))
            break;
    GlDdiGetCallbacks().DdiIdSetBit(context->m_deviceIndex, DDI_ID_SHADER, shaderId);
}

bool CGlShaderStage::ICompilePass(uint32_t pass) {
    ASSERT_MSG(pass < GL_SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
    ASSERT_MSG(m_stageCount[pass] <= GL_SHADER_MAX_STAGES, "m_stageCount[pass] <= SHADER_MAX_STAGES");
    ASSERT_MSG(!m_stateOffset[pass], "!m_stateOffset[pass]");
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    m_stageCount[pass] = GL_SHADER_STAGE_BUDGET;
    m_stateOffset[pass] = m_data.Count();
    DdiStageDef stages[GL_SHADER_STAGE_BUDGET];
    for (;;) {
        uint32_t materialFlags = 0;
        bool last = false;
        if (!callbacks.DdiMaterialGetPass(m_shaderId, pass, m_stageCount, stages, &materialFlags, &last))
            return false;
        uint32_t count = m_stageCount[pass];
        // The material may only lower the budget; a count above it or of none is no pass.
        ASSERT_MSG(count >= 1 && count <= GL_SHADER_STAGE_BUDGET, "stage");
        if (GlShaderStageBuildPass(pass, count, stages, materialFlags, &m_data)) {
            if (last) {
                m_passCount = pass + 1;
                m_data.SetAlloc(m_data.Count(), m_data.Count());
            }
            return true;
        }
        // One stage fewer is asked for, and the words of the refused try are dropped so the next
        // begins at the recorded offset.
        --m_stageCount[pass];
        m_data.Shrink(m_stateOffset[pass]);
    }
}

CGlShader* GlShaderGet(GlContext* context, uint32_t shaderId) {
    ASSERT_MSG(shaderId != DDI_INVALID_ID, "shaderId != DDI_INVALID_ID");
    uint32_t count = context->shaderArray.Count();
    if (count < shaderId + 1) {
        context->shaderArray.SetCount(shaderId + 1);
        // Null marks an id not built yet, so new slots are filled: from 4 slots, id 6 grows the
        // array to 7 and clears 4 to 6.
        for (uint32_t id = count; id <= shaderId; ++id)
            context->shaderArray[id] = nullptr;
    }
    if (CGlShader* shader = context->shaderArray[shaderId])
        return shader;
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    if (callbacks.DdiMaterialIsBinary(shaderId)) {
        // No binary shader data is loaded here: the object has no passes and gives way.
        CGlShader* binary = new CGlShaderBinary(context, shaderId);
        if (!binary->GetPassCount())
            binary->Destroy();
        ASSERT_MSG(!context->shaderArray[shaderId], "!shader");
    }
    // The base constructor puts the object in the slot, so the result of new is read back from
    // there.
    new CGlShaderStage(context, shaderId);
    CGlShader* shader = context->shaderArray[shaderId];
    ASSERT_MSG(shader, "shader");
    return shader;
}

uint32_t GlShaderValidate(GlContext* context, const DdiValidateMaterial& packet) {
    return GlShaderGet(context, packet.shaderId)->IsValid() ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED;
}

void GlShaderDestroyAll(GlContext* context) {
    // Destroy unlinks the head, so the loop ends; the array is cleared afterwards because Destroy
    // checks its slot.
    while (CGlShader* shader = context->shaders.Head())
        shader->Destroy();
    context->shaderArray.Clear();
}
