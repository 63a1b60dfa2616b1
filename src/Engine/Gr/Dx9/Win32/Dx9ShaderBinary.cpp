// The programmable kind of shader object: the technique a material's shader chunk has
// for this device, each pass with its state blocks, its pixel shader and a vertex shader
// of the chunk or a generated one.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Dx9s.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/Dx9/Win32/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatFile.h"

namespace {

// One pass as built from the chunk, plus the cache ids of its shaders. Each id comes from
// IDxShaderCacheAdd and is given back once by the destructor.
struct BinaryPassEntry {
    Dx9sPass pass;
    uint32_t psDataId;
    uint32_t vsDataId; // -1: generated
};

// After construction the object either has passes, a technique and data, or none of the three. In
// the second case GetPassCount returns 0 and IDxShaderGet replaces the object with a stage shader.
class CDxShaderBinary : public CDxShader {
public:
    CDxShaderBinary(Dx9Context* context, uint32_t shaderId);
    ~CDxShaderBinary() override;

    uint32_t ApplyPass(uint32_t pass, const DxShaderConstList** psConstants, uint32_t* texCount,
                       const uint32_t** texIds, uint32_t* texGenCount, const uint32_t** texGen,
                       const uint32_t** texTransform, uint32_t* passFlags) override;
    uint32_t GetPassCount() override { return m_passes.Count(); }
    void GetPassInfo(uint32_t pass, uint32_t* vsDataId, uint32_t* keyFlags, uint32_t* texGenCount,
                     const uint32_t** texGen) override;
    bool IsValid() override { return m_technique != 0xFFFFFFFF; }

private:
    // Kept so that the destructor can find the table slot to clear.
    uint32_t m_shaderId;
    // Points into the chunk handed out by the material callback; this class does not free it.
    const uint8_t* m_data = nullptr;
    uint32_t m_technique = 0xFFFFFFFF;
    TArray<BinaryPassEntry> m_passes;
    // Passes refer to their blocks by index and not by pointer, because the array can move while
    // later passes are still being added.
    TArray<uint32_t> m_words{64}; // render and sampler blocks of every pass
};

// Whether every state the pass's blocks set has a default to go back to.
static bool BinaryPassStatesKnown(const Dx9sPass& pass, const TArray<uint32_t>& words) {
    // One unknown state in the render block or in any sampler block is enough to reject the pass.
    if (!IDxStateRenderBlockIsKnown(pass.renderCount, &words[pass.renderWords]))
        return false;
    for (uint32_t i = 0; i < pass.samplerCount; ++i) {
        uint32_t count;
        const uint32_t* block = Dx9sSamplerBlock(words, pass, i, &count);
        if (!IDxStateSamplerBlockIsKnown(count, block))
            return false;
    }
    return true;
}

// Builds all passes up front in two rounds: first the state blocks are built and checked, then the
// shaders are added to the cache. Every failure ends in the same empty state instead of an error
// result.
CDxShaderBinary::CDxShaderBinary(Dx9Context* context, uint32_t shaderId)
    : CDxShader(context), m_shaderId(shaderId) {
    ASSERT(shaderId < context->shaderArray.Count());
    // The slot is taken before anything can fail, since the destructor expects to find this object
    // there even when it has no passes. The table must already reach this id, which IDxShaderGet
    // sees to.
    context->shaderArray[shaderId] = this;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    uint32_t materialFlags = 0, mapCount = 0, bytes = 0;
    const uint32_t* map = nullptr;
    auto* chunk = static_cast<const uint8_t*>(callbacks.DdiMaterialGetShaderData(
        shaderId, AMAT_CHUNK_DX9S, &materialFlags, &mapCount, &map, &bytes));
    // The check comes before any other use of the chunk, because the code below follows offsets
    // stored in it.
    if (chunk && !Dx9sCheck(chunk, bytes)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", shaderId);
        chunk = nullptr;
    }
    // A shader quality of 0 leaves the object without passes, so the material falls back to its
    // stage definitions.
    if (chunk && context->shaderQuality) {
        m_data = chunk;
        // Starts at 0 so that the value is defined even if the callback leaves it alone.
        uint32_t metric = 0;
        callbacks.DdiDeviceGetMetric(context->m_deviceIndex, GR_METRIC_HIGH_QUALITY_FILTER,
                                     &metric);
        Dx9sDevice device = {context->shaderQuality, context->adapter.psVersion,
                             context->adapter.vsVersion,
                             Dx9sAnisotropy(metric, context->adapter.caps)};
        uint32_t technique = Dx9sChooseTechnique(chunk, device, shaderId);
        if (technique != 0xFFFFFFFF) {
            ASSERT(context->shaderCache);
            uint32_t count = Dx9sGetPassCount(chunk, technique);
            m_passes.SetCount(count);
            bool known = true;
            for (uint32_t i = 0; i < count; ++i) {
                // Adds the pass's render and sampler words to the shared m_words; the pass records
                // where they lie.
                Dx9sBuildPass(chunk, technique, i, materialFlags, mapCount, map,
                              device.maxAnisotropy, &m_passes[i].pass, &m_words);
                known = known && BinaryPassStatesKnown(m_passes[i].pass, m_words);
            }
            if (!known) {
                // A state the cache cannot put back would be fatal once a later pass drops it.
                LogMsg(LOG_ERROR, "Invalid shader data for %u.", shaderId);
                // Passes are dropped before any shader is added to the cache, so the destructor
                // has no entries to release. The count of 0 also skips the loop below.
                m_passes.SetCount(0);
                count = 0;
            }
            for (uint32_t i = 0; i < count; ++i) {
                BinaryPassEntry& entry = m_passes[i];
                // pixelShader is a byte offset from the start of the chunk.
                entry.psDataId = IDxShaderCacheAdd(
                    context->shaderCache,
                    reinterpret_cast<const DxShaderRecord*>(chunk + entry.pass.pixelShader));
                // Offset 0 means that the pass brings no vertex shader of its own; the id
                // 0xFFFFFFFF then asks for a generated one at bind time.
                entry.vsDataId = entry.pass.vertexShader
                                     ? IDxShaderCacheAdd(context->shaderCache,
                                                         reinterpret_cast<const DxShaderRecord*>(
                                                             chunk + entry.pass.vertexShader))
                                     : 0xFFFFFFFF;
            }
            m_technique = technique;
        }
    }
    // Reached by every failure: no chunk, a bad chunk, quality 0, no fitting technique, unknown
    // states or a technique without passes. In the last two cases m_technique was already set and
    // has to be taken back.
    if (!m_passes.Count()) {
        m_data = nullptr;
        m_technique = 0xFFFFFFFF;
        return;
    }
    // Only an object that has passes reports its id.
    callbacks.DdiIdSetBit(context->m_deviceIndex, DDI_ID_SHADER, shaderId);
}

// Needs the shader cache to be alive still, which is why IDxShaderDestroyAll deletes the objects
// first.
CDxShaderBinary::~CDxShaderBinary() {
    ASSERT_MSG(m_context->shaderArray[m_shaderId] == this,
               "m_context->shaderArray[m_shaderId] == this");
    // The empty slot is what tells IDxShaderGet to build a new object for this id.
    m_context->shaderArray[m_shaderId] = nullptr;
    for (const BinaryPassEntry& entry : m_passes) {
        IDxShaderCacheRelease(m_context->shaderCache, entry.psDataId);
        // A generated vertex shader has no entry held by this object, so there is nothing to give
        // back.
        if (entry.vsDataId != 0xFFFFFFFF)
            IDxShaderCacheRelease(m_context->shaderCache, entry.vsDataId);
    }
}

uint32_t CDxShaderBinary::ApplyPass(uint32_t index, const DxShaderConstList** psConstants,
                                    uint32_t* texCount, const uint32_t** texIds,
                                    uint32_t* texGenCount, const uint32_t** texGen,
                                    const uint32_t** texTransform, uint32_t* passFlags) {
    // An index out of range returns 0 before any output or device state is touched.
    if (index >= m_passes.Count())
        return 0;
    ASSERT(m_data);
    ASSERT(m_technique != (unsigned)-1);
    const Dx9sPass& pass = m_passes[index].pass;
    *texCount = pass.samplerCount;
    *texIds = pass.texLayer;
    *texGenCount = pass.texGenCount;
    *texGen = pass.texGen;
    *texTransform = pass.texTransform;
    *passFlags = pass.passFlags;

    Dx9Context* context = m_context;
    IDxStateApplyRender(context, pass.renderCount, &m_words[pass.renderWords]);
    // Follows the render block, so the pass's own cull mode has the last word.
    IDxStateSetRender(context, D3DRS_CULLMODE, pass.cullMode);
    // Projected lookups for samplers whose coordinate asks for four components.
    static const uint32_t s_binaryProjected[2] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS,
                                                  D3DTTFF_PROJECTED};
    // A mask with no bits sets nothing, yet it is still applied so that the state cache can put
    // back a projection flag left by an earlier pass.
    static const uint32_t s_binaryEmpty[1] = {0};
    for (uint32_t i = 0; i < pass.samplerCount; ++i) {
        // 0xFFFFFFFF has bit 0x100 set as well, so it must be ruled out before that bit is tested.
        // Samplers beyond texGenCount have no coordinate word and count as not projected.
        bool projected =
            i < pass.texGenCount && pass.texGen[i] != 0xFFFFFFFF && (pass.texGen[i] & 0x100);
        if (projected)
            IDxStateApplyStage(context, i, 2, s_binaryProjected);
        else
            IDxStateApplyStage(context, i, 1, s_binaryEmpty);
    }
    for (uint32_t i = 0; i < pass.samplerCount; ++i) {
        uint32_t count;
        const uint32_t* block = Dx9sSamplerBlock(m_words, pass, i, &count);
        IDxStateApplySampler(context, i, count, block);
    }
    // The cache lookup also fills *psConstants with the constant list that goes with this pixel
    // shader.
    IDxShaderSetPixelShader(context, IDxShaderCacheGetPixelShader(context->shaderCache, psConstants,
                                                                  m_passes[index].psDataId));
    // The fog colour depends on the pass flags and on the context's current haze colour, so it is
    // worked out at each apply and not stored in the pass's block.
    if (context->hazeOn) {
        uint32_t color = Dx9sFogColor(pass.passFlags, context->hazeColorWord);
        uint32_t& cached = context->stateCache.render[D3DRS_FOGCOLOR];
        if (cached != color) {
            // The cached value changes together with the device; if it lagged behind, a later
            // compare could skip a write that is needed.
            cached = color;
            IDxStateWriteRender(context, D3DRS_FOGCOLOR, color);
        }
    }
    return 1;
}

void CDxShaderBinary::GetPassInfo(uint32_t passIndex, uint32_t* vsDataId, uint32_t* keyFlags,
                                  uint32_t* texGenCount, const uint32_t** texGen) {
    // Unlike ApplyPass, a pass index out of range is a caller error here and not a quiet return.
    ASSERT(passIndex < m_passes.Count());
    ASSERT(m_technique != (unsigned)-1);
    const BinaryPassEntry& entry = m_passes[passIndex];
    *vsDataId = entry.vsDataId;
    *keyFlags = entry.pass.keyFlags;
    *texGenCount = entry.pass.texGenCount;
    *texGen = entry.pass.texGen;
}

} // namespace

CDxShader* IDxShaderBinaryCreate(Dx9Context* context, uint32_t shaderId) {
    // The constructor has already put the object in the table and in the context's list. Deleting
    // the returned pointer takes it out of both.
    return new CDxShaderBinary(context, shaderId);
}
