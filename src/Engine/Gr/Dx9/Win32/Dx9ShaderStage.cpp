/*
 * Turns a material's passes into fixed-function texture stage, sampler and render states, and
 * replays them at draw time. The constructor asks the material for each pass in turn, and a pass
 * that does not fit is asked for again with fewer stages. The result is one array of words,
 * m_data, in which a pass is a run starting at m_stateOffset[pass]. The build methods append to it
 * strictly in order, and ApplyPass and GetPassInfo read it back by position, so a change to the
 * layout has to be made on both sides.
 */
#include "Engine/Gr/Dx9/Win32/Dx9ShaderStage.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/GrDdi.h"

#include <cstring>

namespace {

// Row count of both tables below. A stage's colorOp or alphaOp picks from s_stageOps, the final
// definition's colorOp from s_stageBlends. Row 13, for example, multiplies in both:
// D3DTOP_MODULATE in a stage, source times destination colour in the frame.
constexpr uint32_t STAGE_OPS = 24;
constexpr uint32_t STAGE_OP_BUMP = 23;
constexpr uint32_t STAGE_OP_KEEP_ALPHA = 16;
constexpr uint32_t STAGE_HAZE = 0x1; // fog colour column: the context's haze colour

// swapped exchanges the two arguments, which matters for operations that treat them differently:
// rows 5 and 19 share D3DTOP_MODULATEALPHA_ADDCOLOR, arg1 plus arg1's alpha times arg2, with the
// roles reversed.
struct StageOp {
    uint32_t op;
    bool swapped;
    bool complement; // the complement sense is inverted
};

constexpr StageOp s_stageOps[STAGE_OPS] = {
    {D3DTOP_SELECTARG1, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_ADD, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, false, false},
    {D3DTOP_ADDSMOOTH, false, false},
    {D3DTOP_BLENDTEXTUREALPHA, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_BLENDTEXTUREALPHAPM, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATE, false, false},
    {D3DTOP_MODULATE2X, false, false},
    {D3DTOP_MODULATE, false, true},
    {D3DTOP_SELECTARG2, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, true, false},
    {D3DTOP_DISABLE, false, false},
    {D3DTOP_BLENDCURRENTALPHA, false, false},
    {D3DTOP_BLENDCURRENTALPHA, true, false},
    {D3DTOP_BUMPENVMAP, false, false},
};

// An op outside the table is unsupported like the disabled ones.
StageOp StageLookupOp(uint32_t op) {
    return op < STAGE_OPS ? s_stageOps[op] : StageOp{D3DTOP_DISABLE, false, false};
}

// fog is the colour that full haze turns the source into. Black for ONE, ONE adds nothing and
// white for DESTCOLOR, ZERO multiplies by one, so fully hazed pixels of these blends leave the
// frame as it is.
struct StageBlend {
    uint32_t src;
    uint32_t dest;
    bool alphaTest;
    uint32_t fog; // STAGE_HAZE, or the colour
};

constexpr StageBlend s_stageBlends[STAGE_OPS] = {
    {0, 0, false, STAGE_HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, STAGE_HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, STAGE_HAZE},
    {D3DBLEND_ONE, D3DBLEND_ONE, false, 0x00000000},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, 0x00000000},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true, 0x00000000},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, false, 0x00000000},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, STAGE_HAZE},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true, STAGE_HAZE},
    {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, false, 0x00000000},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR, false, 0xFFFFFFFF},
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, false, 0x00000000},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, true, 0x00000000},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, false, 0xFFFFFFFF},
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false, 0xFF7F7F7F},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, false, 0x00000000},
    {D3DBLEND_ZERO, D3DBLEND_ONE, false, STAGE_HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, STAGE_HAZE},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true, STAGE_HAZE},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, 0x00000000},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true, 0x00000000},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, STAGE_HAZE},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true, STAGE_HAZE},
    {D3DBLEND_ZERO, D3DBLEND_ZERO, false, STAGE_HAZE},
};
// ApplyPass tells the marker from a real colour by value alone, so the two must not meet.
static_assert(STAGE_HAZE != 0x00000000 && STAGE_HAZE != 0xFFFFFFFF && STAGE_HAZE != 0xFF7F7F7F);

// States of one block under construction: the set ones and their values.
struct StageStates {
    // One bit per state number, so states must be below 64. D3DRS_STENCILPASS, 55, is bit 23 of
    // the second word.
    uint32_t mask[2] = {};
    uint32_t value[64] = {};
    void Set(uint32_t state, uint32_t v) {
        mask[state / 32] |= 1u << (state % 32);
        value[state] = v;
    }
};

// Appends the block's masks (one or two) and values, leaving out defaults.
template <class Default>
void StageAppendBlock(TArray<uint32_t>* data, const StageStates& states, uint32_t masks, Default def) {
    // The masks go out before the values, so what is kept has to be known first. Clearing the
    // lowest set bit each time puts the values in rising state order: with states 1 and 4 kept,
    // the block is 0x12, the value of 1, the value of 4.
    uint32_t kept[2] = {};
    for (uint32_t word = 0; word < masks; ++word)
        for (uint32_t bits = states.mask[word]; bits; bits &= bits - 1) {
            uint32_t state = word * 32 + uint32_t(__builtin_ctz(bits));
            if (states.value[state] != def(state))
                kept[word] |= 1u << (state % 32);
        }
    for (uint32_t word = 0; word < masks; ++word)
        data->Add(kept[word]);
    for (uint32_t word = 0; word < masks; ++word)
        for (uint32_t bits = kept[word]; bits; bits &= bits - 1)
            data->Add(states.value[word * 32 + uint32_t(__builtin_ctz(bits))]);
}

// A block stores no length: it is the masks plus one word per set bit. One mask of 0x12 gives 1 +
// 2 = 3 words.
uint32_t StageBlockWords(const uint32_t* block, uint32_t masks) {
    uint32_t words = masks;
    for (uint32_t word = 0; word < masks; ++word)
        words += uint32_t(__builtin_popcount(block[word]));
    return words;
}

uint32_t StageFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The colour or alpha arguments of a stage from the definition's flags.
struct StageArgBits {
    uint32_t texture, diffuse, factor, complement1;
    uint32_t diffuse2, factor2, complement2;
};
// Each alpha bit is the colour bit shifted left by one: 0x1 and 0x2 for texture, 0x40 and 0x80 for
// complement1.
constexpr StageArgBits STAGE_COLOR_ARGS = {0x1, 0x10, 0x4, 0x40, 0x400, 0x100, 0x1000};
constexpr StageArgBits STAGE_ALPHA_ARGS = {0x2, 0x20, 0x8, 0x80, 0x800, 0x200, 0x2000};

void StageArgs(uint32_t stage, uint32_t flags, const StageArgBits& bits, const StageOp& op, uint32_t* arg1,
               uint32_t* arg2) {
    // The first flag found wins: texture, then diffuse, then factor. With none the argument is the
    // result of the stage before, which stage 0 does not have, hence the assert.
    uint32_t first = (flags & bits.texture)   ? D3DTA_TEXTURE
                     : (flags & bits.diffuse) ? D3DTA_DIFFUSE
                     : (flags & bits.factor)  ? D3DTA_TFACTOR
                                              : D3DTA_CURRENT;
    ASSERT_MSG(first != D3DTA_CURRENT || stage, "stage");
    // Op and flag cancel out: op 15 complements the argument if the flag is clear and leaves it
    // plain if the flag is set.
    if (((flags & bits.complement1) != 0) != op.complement)
        first |= D3DTA_COMPLEMENT;
    uint32_t second = (flags & bits.diffuse2) ? D3DTA_DIFFUSE : (flags & bits.factor2) ? D3DTA_TFACTOR : D3DTA_CURRENT;
    if (flags & bits.complement2)
        second |= D3DTA_COMPLEMENT;
    *arg1 = op.swapped ? second : first;
    *arg2 = op.swapped ? first : second;
}

} // namespace

CDxShaderStage::CDxShaderStage(Dx9Context* context, uint32_t shaderId) : CDxShader(context), m_shaderId(shaderId) {
    context->shaderArray[shaderId] = this;
    // Runs until CompilePass stores m_passCount on the material's last pass or reports failure.
    // After a failure m_passCount is still 0, so GetPassData accepts no pass, not even those
    // already built.
    for (uint32_t pass = 0; CompilePass(pass) && !m_passCount; ++pass) {
    }
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    if (callbacks.DdiIdSetBit)
        callbacks.DdiIdSetBit(context->m_deviceIndex, DDI_ID_SHADER, shaderId);
}

CDxShaderStage::~CDxShaderStage() {
    ASSERT_MSG(m_context->shaderArray[m_shaderId] == this, "m_context->shaderArray[m_shaderId] == this");
    m_context->shaderArray[m_shaderId] = nullptr;
}

bool CDxShaderStage::CompilePass(uint32_t pass) {
    ASSERT_MSG(pass < SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
    ASSERT_MSG(m_stageCount[pass] <= SHADER_MAX_STAGES, "m_stageCount[pass] <= SHADER_MAX_STAGES");
    ASSERT_MSG(!m_stateOffset[pass], "!m_stateOffset[pass]");
    const uint32_t usable = m_context->adapter.textureStages;
    // The budget counts the final definition as well, hence the + 1: four texture stages give a
    // budget of 5, if SHADER_MAX_STAGES allows it.
    uint32_t budget = usable + 1 < SHADER_MAX_STAGES ? usable + 1 : SHADER_MAX_STAGES;
    m_stateOffset[pass] = m_data.Count();
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    // A pass needs a stage and the final definition; below that no budget can fit. The
    // next budget is one below what the material answered, and always below the last.
    while (budget >= 2) {
        DdiStageDef defs[SHADER_MAX_STAGES];
        uint32_t materialFlags = 0;
        bool last = false;
        m_stageCount[pass] = budget;
        if (!callbacks.DdiMaterialGetPass(m_shaderId, pass, m_stageCount, defs, &materialFlags, &last))
            return false;
        ASSERT_MSG(m_stageCount[pass] <= SHADER_MAX_STAGES, "m_stageCount[pass] <= SHADER_MAX_STAGES");
        if (BuildPass(pass, m_stageCount[pass], defs, materialFlags) && m_stageCount[pass] - 1 <= usable) {
            if (last) {
                m_passCount = pass + 1;
                m_data.SetAlloc(m_data.Count(), m_data.Count());
            }
            return true;
        }
        // Drops whatever the refused attempt appended, so the next one starts at the same offset.
        m_data.Shrink(m_stateOffset[pass]);
        const uint32_t answered = m_stageCount[pass];
        // Budget 5 and answer 3 go on with 2, budget 5 and answer 7 with 4. The zero test keeps
        // the subtraction from wrapping.
        budget = answered < budget ? answered : budget;
        budget = budget ? budget - 1 : 0;
    }
    m_stageCount[pass] = 0;
    return false;
}

bool CDxShaderStage::BuildPass(uint32_t pass, uint32_t count, const DdiStageDef* defs, uint32_t materialFlags) {
    ASSERT_MSG(count >= 2, "stage");
    const DdiStageDef& final = defs[count - 1];
    const uint32_t start = m_data.Count();
    // Word 0 is the blend mode; words 1 and 2 are the pass and key flags, filled in further down.
    // Three columns of count words follow, for coordinates, texture ids and transforms, and then
    // the state blocks. With count 3 the columns start at 3, 6 and 9 and the blocks at 12. A false
    // return may leave words behind, which CompilePass cuts off.
    m_data.Add(final.colorOp);
    if (final.trailing[0] != -1 || final.trailing[1] != -1)
        return false;
    m_data.Add(0);
    m_data.Add(0);

    uint32_t passFlags = 0;
    uint32_t keyFlags = 0;
    bool keepLater = false;
    bool transform = false;
    bool transform3d = false;
    for (uint32_t index = 0; index < count; ++index) {
        const DdiStageDef& def = defs[index];
        if ((def.texFlags & 0x60) || (def.flags & 0x30))
            keyFlags = 1;
        if (def.texTransform != -1) {
            transform = true;
            if (def.texFlags & DX9_TEXFLAG_TRANSFORM)
                transform3d = true;
        }
        uint32_t word = 0xFFFFFFFFu;
        if (def.textureId != -1) {
            if (def.texFlags & DX9_TEXFLAG_KEEP_LATER_PASS)
                keepLater = true;
            int32_t texArray = def.texArray;
            if (texArray >= 0) {
                word = uint32_t(texArray);
            } else {
                switch (texArray) {
                case -1:
                    word = DX9_TEXGEN_VIEW_POSITION;
                    break;
                case -2:
                    word = DX9_TEXGEN_VIEW_NORMAL;
                    break;
                case -3:
                    word = DX9_TEXGEN_VIEW_REFLECTION;
                    break;
                default:
                    ASSERT_NO_VALID_CASE(texArray);
                }
            }
            if (def.texFlags & DX9_TEXFLAG_PROCEDURAL) {
                ASSERT_MSG(def.texFlags & DX9_TEXFLAG_PROCEDURAL_3D, "texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
                ASSERT_MSG(texArray < 0, "texArray < 0");
                word += 0x100;
            }
            // Array 1 with a transform gives 0x8001, or 0x10001 with DX9_TEXFLAG_PROCEDURAL_3D.
            // Generated coordinates without a transform are marked with 0x200 instead.
            if (def.texTransform != -1)
                word += (def.texFlags & DX9_TEXFLAG_PROCEDURAL_3D) ? 0x10000 : 0x8000;
            else if (texArray < 0)
                word += 0x200;
        }
        m_data.Add(word);
    }
    for (uint32_t index = 0; index < count; ++index)
        m_data.Add(uint32_t(defs[index].textureId));
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t word = uint32_t(defs[index].texTransform);
        // Transform 2 with the flag becomes 0x102. A definition without a transform keeps all
        // ones, which the addition would otherwise wrap to 0xFF.
        if (word != 0xFFFFFFFFu && (defs[index].texFlags & DX9_TEXFLAG_TRANSFORM))
            word += 0x100;
        m_data.Add(word);
    }
    // One texture with DX9_TEXFLAG_KEEP_LATER_PASS is enough to keep the flag off the whole pass,
    // and the first pass never gets it.
    if (pass && (materialFlags & 0x44000000) && !keepLater)
        passFlags |= SHADER_PASS_LATER_PASS;
    // 0x1800020 joins 0x20 with 0x800000 and 0x1000000, the two bits for which BuildRenderStates
    // counts the stencil up or down. All three win over 0x40.
    if (materialFlags & 0x1800020)
        passFlags |= SHADER_PASS_NO_COLOR_WRITE;
    else if (materialFlags & 0x40)
        passFlags |= SHADER_PASS_ALPHA_WRITE_ONLY;
    if (transform)
        passFlags |= SHADER_PASS_TEX_TRANSFORM;
    if (transform3d)
        passFlags |= SHADER_PASS_TEX_TRANSFORM_3D;
    m_data[start + 2] = keyFlags;

    uint32_t highFilter = 0;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    if (callbacks.DdiDeviceGetMetric &&
        !callbacks.DdiDeviceGetMetric(m_context->m_deviceIndex, GR_METRIC_HIGH_QUALITY_FILTER, &highFilter))
        highFilter = 0;
    bool highAlphaRef = false;
    for (uint32_t stage = 0; stage + 1 < count; ++stage)
        if (!BuildStage(stage, defs[stage], highFilter, &highAlphaRef))
            return false;
    if (!BuildRenderStates(final, materialFlags, highAlphaRef))
        return false;
    m_data[start + 1] |= passFlags;
    return true;
}

bool CDxShaderStage::BuildStage(uint32_t stage, const DdiStageDef& def, uint32_t highFilter, bool* highAlphaRef) {
    const bool noBump = m_context->adapter.compatFlags & COMPAT_NO_BUMP_ENV;
    const bool bump = def.colorOp == STAGE_OP_BUMP || def.alphaOp == STAGE_OP_BUMP;
    if (bump && noBump)
        return false;
    const StageOp colorOp = StageLookupOp(def.colorOp);
    if (colorOp.op == D3DTOP_DISABLE)
        return false;

    StageStates stageStates;
    uint32_t arg1, arg2;
    stageStates.Set(D3DTSS_COLOROP, colorOp.op);
    StageArgs(stage, def.flags, STAGE_COLOR_ARGS, colorOp, &arg1, &arg2);
    stageStates.Set(D3DTSS_COLORARG1, arg1);
    stageStates.Set(D3DTSS_COLORARG2, arg2);
    // Only the operation is set. With the second argument at its Direct3D default, D3DTA_CURRENT,
    // the previous alpha passes through. highAlphaRef is left alone too, so it reflects the last
    // stage that computes an alpha.
    if (def.alphaOp == STAGE_OP_KEEP_ALPHA) {
        stageStates.Set(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    } else {
        const StageOp alphaOp = StageLookupOp(def.alphaOp);
        if (alphaOp.op == D3DTOP_DISABLE)
            return false;
        stageStates.Set(D3DTSS_ALPHAOP, alphaOp.op);
        StageArgs(stage, def.flags, STAGE_ALPHA_ARGS, alphaOp, &arg1, &arg2);
        stageStates.Set(D3DTSS_ALPHAARG1, arg1);
        stageStates.Set(D3DTSS_ALPHAARG2, arg2);
        *highAlphaRef = (def.texFlags & DX9_TEXFLAG_HIGH_ALPHA_REF) != 0;
    }

    StageStates samplerStates;
    const uint32_t caps = m_context->adapter.caps;
    samplerStates.Set(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Anisotropic filtering needs at least the 4x cap, and bump stages stay linear. The level is
    // then the highest cap set: 16, 8 or 4.
    if (((def.texFlags & DX9_TEXFLAG_ANISOTROPIC) || highFilter == 1) && (caps & DX9_CAPS_ANISO_4) && !bump) {
        samplerStates.Set(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        samplerStates.Set(D3DSAMP_MAXANISOTROPY, (caps & DX9_CAPS_ANISO_16) ? 16 : (caps & DX9_CAPS_ANISO_8) ? 8 : 4);
    } else {
        samplerStates.Set(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    const bool mipLinear = (m_context->textureFilter || (def.texFlags & DX9_TEXFLAG_MIP_LINEAR) || highFilter == 1) &&
                           !(def.texFlags & DX9_TEXFLAG_MIP_POINT);
    samplerStates.Set(D3DSAMP_MIPFILTER, mipLinear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    if (def.texFlags & DX9_TEXFLAG_BIAS_DOWN)
        samplerStates.Set(D3DSAMP_MIPMAPLODBIAS, StageFloatBits(-0.5f));
    else if (def.texFlags & DX9_TEXFLAG_BIAS_UP)
        samplerStates.Set(D3DSAMP_MIPMAPLODBIAS, StageFloatBits(0.5f));

    if (def.textureId != -1) {
        if (def.texFlags & DX9_TEXFLAG_PROCEDURAL) {
            ASSERT_MSG(def.texFlags & DX9_TEXFLAG_PROCEDURAL_3D, "stageDef.texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
            ASSERT_MSG(def.texArray < 0, "stageDef.texArray < 0");
            stageStates.Set(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
        }
        if (def.texFlags & DX9_TEXFLAG_CLAMP_U)
            samplerStates.Set(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        if (def.texFlags & DX9_TEXFLAG_CLAMP_V)
            samplerStates.Set(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }

    // ApplyPass expects the stage block first, then the sampler block. The stage default depends
    // on the stage number, so the lambda carries it along.
    StageAppendBlock(&m_data, stageStates, 1, [stage](uint32_t state) { return IDxStateGetStageDefault(stage, state); });
    StageAppendBlock(&m_data, samplerStates, 1, IDxStateGetSamplerDefault);
    return true;
}

bool CDxShaderStage::BuildRenderStates(const DdiStageDef& final, uint32_t materialFlags, bool highAlphaRef) {
    const uint32_t mode = final.colorOp;
    if (mode >= STAGE_OPS)
        return false;
    StageStates states;
    if (mode > 0) {
        const StageBlend& blend = s_stageBlends[mode];
        states.Set(D3DRS_ALPHABLENDENABLE, 1);
        states.Set(D3DRS_SRCBLEND, blend.src);
        states.Set(D3DRS_DESTBLEND, blend.dest);
        if (blend.alphaTest) {
            states.Set(D3DRS_ALPHATESTENABLE, 1);
            // The frame is scaled by source alpha here, so even alpha 0 changes it; a reference of
            // 0 lets every pixel through.
            if (mode == 5) {
                states.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                states.Set(D3DRS_ALPHAREF, 0);
            } else {
                // Without the high reference, mode 1 keeps alpha from 128 up and mode 2 keeps it
                // up to 255 - 128 = 127, so the two split the range. Mode 7 drops just alpha 0 and
                // mode 8 just 255, where the source has no weight. With it the limits are 192 and
                // 63.
                uint32_t base = highAlphaRef ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
                if (mode == 2 || mode == 8) {
                    states.Set(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
                    states.Set(D3DRS_ALPHAREF, 255 - base);
                } else {
                    states.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                    states.Set(D3DRS_ALPHAREF, base);
                }
            }
        }
    }
    states.Set(D3DRS_CULLMODE, (materialFlags & 0x4) ? D3DCULL_CCW : (materialFlags & 0x8) ? D3DCULL_CW : D3DCULL_NONE);
    if (final.texFlags & DX9_TEXFLAG_WIREFRAME)
        states.Set(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    if (materialFlags & 0x800000)
        states.Set(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
    else if (materialFlags & 0x1000000)
        states.Set(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
    else if (materialFlags & 0x2000000)
        states.Set(D3DRS_STENCILFUNC, D3DCMP_LESS);
    else
        states.Set(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    // ApplyPass walks count stages, but BuildStage wrote blocks for count - 1. These two empty
    // masks are the stage and sampler block of the last index; without them the render masks would
    // be read as a stage block.
    m_data.Add(0);
    m_data.Add(0);
    StageAppendBlock(&m_data, states, 2, IDxStateGetRenderDefault);
    return true;
}

const uint32_t* CDxShaderStage::GetPassData(uint32_t pass) const {
    ASSERT_MSG(pass < m_passCount, "pass < m_passCount");
    return m_data.Ptr() + m_stateOffset[pass];
}

uint32_t CDxShaderStage::ApplyPass(uint32_t pass, const DxShaderConstList** psConstants, uint32_t* texCount,
                                   const uint32_t** texIds, uint32_t* texGenCount, const uint32_t** texGen,
                                   const uint32_t** texTransform, uint32_t* passFlags) {
    const uint32_t* data = GetPassData(pass);
    const uint32_t count = m_stageCount[pass];
    *psConstants = nullptr;
    *texCount = count - 1;
    *texGenCount = count - 1;
    *texGen = data + 3;
    *texIds = data + 3 + count;
    *texTransform = data + 3 + 2 * count;
    *passFlags = data[1];

    Dx9Context* context = m_context;
    if (context->hazeOn) {
        const uint32_t fog = s_stageBlends[data[0]].fog;
        const uint32_t color = fog == STAGE_HAZE ? context->hazeColorWord : fog;
        // The cached value has to change together with the device, or a later pass would skip a
        // write it needs.
        uint32_t& cached = context->stateCache.render[D3DRS_FOGCOLOR];
        if (cached != color) {
            cached = color;
            IDxStateWriteRender(context, D3DRS_FOGCOLOR, color);
        }
    }
    // The blocks carry no index: each one's length leads to the next, so they have to be walked in
    // the order they were written.
    const uint32_t* block = data + 3 + 3 * count;
    for (uint32_t stage = 0; stage < count; ++stage) {
        uint32_t words = StageBlockWords(block, 1);
        IDxStateApplyStage(context, stage, words, block);
        block += words;
        words = StageBlockWords(block, 1);
        IDxStateApplySampler(context, stage, words, block);
        block += words;
    }
    IDxStateApplyRender(context, StageBlockWords(block, 2), block);
    // Without a pixel shader Direct3D runs the stage states just applied.
    IDxShaderSetPixelShader(context, nullptr);
    return 1;
}

void CDxShaderStage::GetPassInfo(uint32_t pass, uint32_t* vsDataId, uint32_t* keyFlags, uint32_t* texGenCount,
                                 const uint32_t** texGen) {
    // The all-ones vsDataId makes the shader cache generate a vertex shader instead of looking for
    // a record; the coordinate words returned here are part of its key.
    const uint32_t* data = GetPassData(pass);
    *vsDataId = 0xFFFFFFFFu;
    *keyFlags = data[2];
    *texGenCount = m_stageCount[pass] - 1;
    *texGen = data + 3;
}
