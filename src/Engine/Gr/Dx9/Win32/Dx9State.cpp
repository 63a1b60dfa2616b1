/*
 * Turns requested render, sampler and texture-stage states into the fewest device calls, using the
 * masks and values in the context's state cache. The block functions check a block's length and
 * hand each of its masks to StateApplyMask, which restores dropped states and writes changed ones,
 * while IDxStateSetRender follows the same rules for one state. The default tables at the top
 * carry the scheme, because a clear mask bit is read as "the device holds the default".
 * IDxStateReset makes that true by clearing the cache and writing the defaults, so it has to run
 * on a new or reset device before the other calls rely on the cache.
 */
#include "Engine/Gr/Dx9/Win32/Dx9State.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"

namespace {

// Marks a state without a table entry. As it is also a possible 32-bit value, the lookups compare
// against it before using a result as a default.
constexpr uint32_t STATE_NODEF = SHADER_NODEF;
// Counts attempts, not successes: it is raised before the device call and shared by all contexts.
uint32_t s_stateCalls;

// A clear cache bit stands for these values, so changing one changes both what IDxStateReset
// writes and what a dropped state returns to.
uint32_t StateRenderDefault(uint32_t state) {
    switch (state) {
    case D3DRS_FILLMODE:
        return D3DFILL_SOLID;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGCOLOR:
        return 0;
    case D3DRS_SRCBLEND:
        return D3DBLEND_ONE;
    case D3DRS_DESTBLEND:
        return D3DBLEND_ZERO;
    case D3DRS_CULLMODE:
        return D3DCULL_CCW;
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
        return D3DCMP_ALWAYS;
    case D3DRS_STENCILPASS:
        return D3DSTENCILOP_KEEP;
    default:
        return STATE_NODEF;
    }
}

uint32_t StateSamplerDefault(uint32_t state) {
    switch (state) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
        return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
        return D3DTEXF_POINT;
    case D3DSAMP_MIPFILTER:
    // The device reads the bias as the bits of a float, and zero bits are 0.0f, so the plain
    // integer 0 serves here too.
    case D3DSAMP_MIPMAPLODBIAS:
        return 0;
    case D3DSAMP_MAXANISOTROPY:
        return 1;
    default:
        return STATE_NODEF;
    }
}

// The column of stage 0, or of the stages above it; the coordinate index is left out.
uint32_t StateStageDefault(bool first, uint32_t state) {
    switch (state) {
    case D3DTSS_COLOROP:
        return first ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
        return first ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
        return D3DTA_CURRENT;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        return 0;
    case D3DTSS_TEXCOORDINDEX:
        // Above stage 0 the default depends on the stage number, which this function does not get.
        // IDxStateGetStageDefault answers that case itself, and IDxStateReset skips the state
        // there.
        return first ? 0 : STATE_NODEF;
    default:
        return STATE_NODEF;
    }
}

void StateWriteRender(Dx9Context* context, uint32_t state, uint32_t value) {
    ++s_stateCalls;
    DX9_CHECK(context->device->SetRenderState(D3DRENDERSTATETYPE(state), value));
}

void StateWriteSampler(Dx9Context* context, uint32_t sampler, uint32_t state, uint32_t value) {
    ++s_stateCalls;
    DX9_CHECK(context->device->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(state), value));
}

void StateWriteStage(Dx9Context* context, uint32_t stage, uint32_t state, uint32_t value) {
    ++s_stateCalls;
    DX9_CHECK(context->device->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value));
}

uint32_t StateBits(uint32_t mask) {
    return uint32_t(__builtin_popcount(mask));
}

// One mask of a block over 32 states starting at `base`: the cache's states the block
// drops go back to their defaults, then the block's values are written where they differ.
template <class Default, class Write>
const uint32_t* StateApplyMask(uint32_t* current, uint32_t* cache, uint32_t base, uint32_t mask,
                               const uint32_t* values, Default def, Write write) {
    // Dropped states are set in the old mask and clear in the new one. With an old mask of 0b0110
    // and a new one of 0b0011, state 2 goes back to its default, state 0 is written as newly set,
    // and state 1 is written only if its value changed.
    for (uint32_t dropped = *current & ~mask; dropped; dropped &= dropped - 1) {
        uint32_t bit = uint32_t(__builtin_ctz(dropped));
        write(base + bit, def(base + bit));
    }
    // Values are packed without gaps, so the pointer moves on for each set bit even when nothing
    // is written. A bit that was clear forces a write, since the cached word behind it may be
    // stale.
    for (uint32_t bits = mask; bits; bits &= bits - 1) {
        uint32_t bit = uint32_t(__builtin_ctz(bits));
        uint32_t value = *values++;
        if (!(*current & (1u << bit)) || cache[bit] != value) {
            write(base + bit, value);
            cache[bit] = value;
        }
    }
    *current = mask;
    // The end of the values lets the render caller go on with its second mask and lets each caller
    // check that the block was used up exactly.
    return values;
}

} // namespace

// Has to find a default, because StateApplyMask calls it for states being dropped and needs
// something to write. The number is logged before the assertion so that the failing state can be
// identified.
uint32_t IDxStateGetRenderDefault(uint32_t state) {
    ASSERT_MSG(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    uint32_t result = StateRenderDefault(state);
    if (result == STATE_NODEF) {
        LogMsg(LOG_ERROR, u"index %u", state);
        ASSERT_MSG(result != STATE_NODEF, "result != NODEF");
    }
    return result;
}

uint32_t IDxStateGetSamplerDefault(uint32_t state) {
    ASSERT_MSG(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
    uint32_t result = StateSamplerDefault(state);
    ASSERT_MSG(result != STATE_NODEF, "result != NODEF");
    return result;
}

uint32_t IDxStateGetStageDefault(uint32_t stage, uint32_t state) {
    ASSERT_MSG(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
    // Each later stage reads its own coordinate set by default, so stage 3 gives 3. Stage 0 falls
    // through to the table, which gives 0.
    if (state == D3DTSS_TEXCOORDINDEX && stage)
        return stage;
    uint32_t result = StateStageDefault(stage == 0, state);
    ASSERT_MSG(result != STATE_NODEF, "result != NODEF");
    return result;
}

// Reads only the two mask words, so a count below 2 is refused before the block is touched. Bit 5
// of the second mask is state 37. The number of values is left to IDxStateApplyRender to check.
bool IDxStateRenderBlockIsKnown(uint32_t count, const uint32_t* block) {
    if (count < 2)
        return false;
    for (uint32_t m = 0; m < 2; ++m)
        for (uint32_t bits = block[m]; bits; bits &= bits - 1)
            if (StateRenderDefault(m * 32 + uint32_t(__builtin_ctz(bits))) == STATE_NODEF)
                return false;
    return true;
}

// A single mask covers the 32 sampler states, so one word is enough to read; an empty mask passes.
bool IDxStateSamplerBlockIsKnown(uint32_t count, const uint32_t* block) {
    if (count < 1)
        return false;
    for (uint32_t bits = block[0]; bits; bits &= bits - 1)
        if (StateSamplerDefault(uint32_t(__builtin_ctz(bits))) == STATE_NODEF)
            return false;
    return true;
}

void IDxStateSetRender(Dx9Context* context, uint32_t state, uint32_t value) {
    ASSERT_MSG(state < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
    Dx9StateCache& cache = context->stateCache;
    uint32_t& mask = cache.renderMask[state / 32];
    uint32_t bit = 1u << (state % 32);
    // For a state without a default this is STATE_NODEF, so a first write of an ordinary value
    // differs from it and reaches the device.
    uint32_t def = StateRenderDefault(state);
    uint32_t known = (mask & bit) ? cache.render[state] : def;
    if (value == known)
        return;
    StateWriteRender(context, state, value);
    // Going back to the default clears the bit instead of caching the value, which keeps the
    // meaning of a clear bit. A state left set here is dropped by the next render block that omits
    // it.
    if (value == def) {
        mask &= ~bit;
    } else {
        mask |= bit;
        cache.render[state] = value;
    }
}

void IDxStateApplyRender(Dx9Context* context, uint32_t count, const uint32_t* block) {
    ASSERT_MSG(count >= 2, "count >= 2");
    // Masks of 0x3 and 0x1 set three states, so that block has to be five words long.
    ASSERT_MSG(count == 2 + StateBits(block[0]) + StateBits(block[1]), "count == 2 + bits");
    Dx9StateCache& cache = context->stateCache;
    auto write = [context](uint32_t state, uint32_t value) {
        StateWriteRender(context, state, value);
    };
    const uint32_t* values = block + 2;
    values = StateApplyMask(&cache.renderMask[0], cache.render, 0, block[0], values,
                            IDxStateGetRenderDefault, write);
    // The second mask's values follow directly on the first's. The base of 32 turns its bit
    // numbers into state numbers, while the cache pointer is moved by the same amount.
    values = StateApplyMask(&cache.renderMask[1], cache.render + 32, 32, block[1], values,
                            IDxStateGetRenderDefault, write);
    ASSERT_MSG(values == block + count, "state == term");
}

void IDxStateApplySampler(Dx9Context* context, uint32_t sampler, uint32_t count,
                          const uint32_t* block) {
    ASSERT_MSG(sampler < SHADER_MAX_STAGES, "sampler < SHADER_MAX_STAGES");
    ASSERT_MSG(count >= 1, "count >= 1");
    ASSERT_MSG(count == 1 + StateBits(block[0]), "count == 1 + bits");
    Dx9StateCache& cache = context->stateCache;
    // The sampler number is bound into the writer, as StateApplyMask knows only state numbers.
    auto write = [context, sampler](uint32_t state, uint32_t value) {
        StateWriteSampler(context, sampler, state, value);
    };
    const uint32_t* values = StateApplyMask(&cache.samplerMask[sampler], cache.sampler[sampler], 0,
                                            block[0], block + 1, IDxStateGetSamplerDefault, write);
    ASSERT_MSG(values == block + count, "state == term");
}

void IDxStateApplyStage(Dx9Context* context, uint32_t stage, uint32_t count,
                        const uint32_t* block) {
    ASSERT_MSG(stage < SHADER_MAX_STAGES, "stage < SHADER_MAX_STAGES");
    ASSERT_MSG(count >= 1, "count >= 1");
    ASSERT_MSG(count == 1 + StateBits(block[0]), "count == 1 + bits");
    Dx9StateCache& cache = context->stateCache;
    auto write = [context, stage](uint32_t state, uint32_t value) {
        StateWriteStage(context, stage, state, value);
    };
    // The stage goes into the default lookup as well as the writer, because stage 0 and the later
    // stages have different defaults.
    auto def = [stage](uint32_t state) { return IDxStateGetStageDefault(stage, state); };
    const uint32_t* values = StateApplyMask(&cache.stageMask[stage], cache.stage[stage], 0,
                                            block[0], block + 1, def, write);
    ASSERT_MSG(values == block + count, "state == term");
}

void IDxStateReset(Dx9Context* context) {
    Dx9StateCache& cache = context->stateCache;
    // Clearing the masks declares every state to be at its default; the writes below make the
    // device agree.
    cache = {};
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state) {
        uint32_t def = StateRenderDefault(state);
        if (def != STATE_NODEF)
            StateWriteRender(context, state, def);
    }
    // Eight stages, one more than the cache keeps, so the device's eighth starts known too.
    for (uint32_t stage = 0; stage <= SHADER_MAX_STAGES; ++stage) {
        for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state) {
            uint32_t def = StateSamplerDefault(state);
            if (def != STATE_NODEF)
                StateWriteSampler(context, stage, state, def);
        }
        for (uint32_t state = 0; state < SHADER_TSS_COUNT; ++state) {
            uint32_t def = StateStageDefault(stage == 0, state);
            if (def != STATE_NODEF)
                StateWriteStage(context, stage, state, def);
        }
    }
}

// Since the cache does not learn of this value, a later cached write of the same state is still
// compared with the old one.
void IDxStateWriteRender(Dx9Context* context, uint32_t state, uint32_t value) {
    StateWriteRender(context, state, value);
}

uint32_t Dx9StateTestGetCalls() {
    return s_stateCalls;
}
