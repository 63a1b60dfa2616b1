/*
 * Assigns layers to stages by replaying the material from layer 0 on each call and storing only
 * the stages of the pass asked for. The layers are cut into groups, each held as bit masks; rounds
 * of three steps place the layers and clear their bits. A pass closes with a final stage that
 * carries its load op, and a group that did not fit goes on in the next pass. Because earlier
 * passes are replayed against the stage counts, callers must ask for pass 0 first and keep each
 * returned count for the calls that follow.
 */
#include "Engine/Gr/GrStage.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"

namespace {

// Per op 0..15: the op with its arguments swapped (24: none), and whether a run of
// layers with this op folds into one stage (after a load, or after a texture).
constexpr uint8_t GR_STAGE_REVERSED[16] = {0,  18, 17, 3,  20, 19, 6,  22,
                                           21, 10, 9,  12, 11, 13, 14, 24};
constexpr bool GR_STAGE_CHAINABLE[16] = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
constexpr bool GR_STAGE_CHAINABLE_FROM_TEXTURE[16] = {0, 0, 0, 1, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 1, 0, 0};
constexpr uint32_t GR_STAGE_CARRIED = GR_TEXFLAG_NEW_PASS | GR_TEXFLAG_PASS_CARRY;
constexpr uint32_t GR_STAGE_ALPHA_KEEP = 16;

// Ops outside the table have no swapped form. Inside it, 3 stays itself, 9 and 10 trade places, 4
// becomes 20, which lies outside the base ops, and 15 gives GR_TEXOPS.
uint32_t IGrStageReversed(uint32_t op) {
    return op < 16 ? GR_STAGE_REVERSED[op] : GR_TEXOPS;
}
bool IGrStageChainable(uint32_t op) {
    return op < 16 && GR_STAGE_CHAINABLE[op];
}
bool IGrStageChainableFromTexture(uint32_t op) {
    return op < 16 && GR_STAGE_CHAINABLE_FROM_TEXTURE[op];
}
bool IGrStageIsLoad(uint32_t op) {
    return op <= 2;
}

// The op a layer's argument is combined with, or GR_TEXOPS for none.
uint32_t IGrStageArgOp(uint32_t flags) {
    // The first match wins: flags 0x1 and 0x2 together give op 3, and GR_TEXFLAG_DXTL with 0x2
    // gives op 7.
    if (flags & 0x1)
        return 3;
    if (flags & GR_TEXFLAG_DXTL)
        return 7;
    if (flags & 0x2)
        return 13;
    if (flags & 0x4)
        return 14;
    return GR_TEXOPS;
}

// Layer masks of the current group.
struct IGrStageBits {
    uint32_t texture;             // T: layers with a texture of their own
    uint32_t identity;            // I: layers that sample no texture
    uint32_t argument;            // A: layers with an argument
    uint32_t nonCommutativeColor; // N: arguments that cannot be folded
};

// One call's working state. The four arrays belong to the caller; currentPass and currentStage say
// where the replay stands, while pass is the one to store.
struct IGrStageState {
    uint32_t layerCount;
    const uint32_t* ops;
    const uint32_t* flags;
    uint32_t* stageCount;
    DdiStageDef* stages;
    uint32_t pass;
    uint32_t currentPass;
    uint32_t currentStage;
    uint32_t groupFirst;
    uint32_t groupEnd; // one past the group's last layer
    bool forcedBreak;  // the group ended at a layer that starts a new pass
    // Colour op of the pass's final stage. It comes from the group's first layer at stage 0, from
    // the argument when one opens the pass, or from the group's last layer after a pass closes
    // midway.
    uint32_t loadOp;
    // Op the load layer takes once another layer has gone ahead of it; GR_TEXOP_LOAD means the
    // order was not turned.
    uint32_t loadReversedOp;
    // Pass-wide flags met so far, added to each later stage and cleared when the pass ends.
    uint32_t carried;
    bool written; // the requested pass is complete
    bool checked; // layers from a file: a broken rule fails the build instead
    bool failed;
    IGrStageBits bits;
};

// A rule the layers break: fatal for the program's own layers, a failed build for a
// file's.
bool IGrStageCheck(IGrStageState* state, bool ok, const char* text) {
    if (ok)
        return true;
    if (!state->checked)
        ErrAssert(text, __FILE__, __LINE__);
    state->failed = true;
    return false;
}

// Collects the layers from state->groupFirst that can share passes.
void IGrStageFormGroup(IGrStageState* state) {
    uint32_t f = state->groupFirst;
    uint32_t remaining = state->layerCount - f;
    // u is 1 when the group opens with a load, and ref is the op that the layers behind it have to
    // repeat. Ops 0, 4, 4, 3 without arguments give ref 4 and a group of the first three; ops 3,
    // 3, 4 give ref 3 and a group of two. No break applies at i 0, so a group holds at least its
    // first layer and the caller's loop moves on.
    uint32_t u = IGrStageIsLoad(state->ops[f]) ? 1 : 0;
    uint32_t ref = u ? (f + 1 < state->layerCount ? state->ops[f + 1] : GR_TEXOPS) : state->ops[f];
    IGrStageBits& bits = state->bits;
    bits = {};
    state->forcedBreak = false;
    uint32_t i = 0;
    for (; i < remaining; ++i) {
        uint32_t layer = f + i;
        uint32_t layerFlags = state->flags[layer];
        if (i > 0 && (layerFlags & GR_TEXFLAG_NEW_PASS)) {
            state->forcedBreak = true;
            break;
        }
        uint32_t argOp = IGrStageArgOp(layerFlags);
        bool folds = false;
        if (argOp != GR_TEXOPS) {
            // An argument folds when its op equals ref and that op chains; step 3 can then write
            // it later. A group may hold one argument that does not fold, and past the first layer
            // only if the layer's own op has a swapped form, since step 1 may have to place that
            // layer ahead of the load.
            folds = u < remaining && argOp == ref && IGrStageChainable(ref);
            if (!folds && (bits.nonCommutativeColor ||
                           (i > 0 && IGrStageReversed(state->ops[layer]) == GR_TEXOPS)))
                break;
        }
        if (i > u && !(state->ops[layer] == ref && IGrStageChainable(ref) &&
                       (u || IGrStageChainableFromTexture(ref))))
            break;
        uint32_t bit = 1u << layer;
        if (layerFlags & GR_TEXFLAG_TEXTURE_IDENTITY) {
            // An identity layer samples nothing, so without an argument it would have nothing to
            // combine.
            if (!IGrStageCheck(state, argOp != GR_TEXOPS, "colorOp != GR_TEXOPS"))
                return;
            bits.identity |= bit;
        } else {
            bits.texture |= bit;
        }
        if (argOp != GR_TEXOPS) {
            bits.argument |= bit;
            if (!folds)
                bits.nonCommutativeColor |= bit;
        }
    }
    state->groupEnd = f + i;
}

void IGrStageWrite(IGrStageState* state, uint32_t colorOp, uint32_t alphaOp, uint32_t layerFlags,
                   int32_t layer) {
    // Stages of other passes are counted but not stored, so the replay reaches the requested pass
    // with the right layers left.
    DdiStageDef* out =
        state->currentPass == state->pass ? &state->stages[state->currentStage] : nullptr;
    if (out) {
        *out = {};
        out->colorOp = colorOp;
        out->alphaOp = alphaOp;
        out->texFlags = layerFlags | state->carried;
        out->textureId = layer;
        out->trailing[0] = -1;
    }
    // Added after the write: the layer's own flags already stand in its stage, and only the stages
    // behind it inherit them.
    state->carried |= layerFlags & GR_STAGE_CARRIED;
    ++state->currentStage;
}

bool IGrStageHasRoom(const IGrStageState* state) {
    // The last slot of the budget stays free for the final stage: with a budget of 3, stages 0 and
    // 1 have room and stage 2 has not.
    return state->currentStage + 1 != state->stageCount[state->currentPass];
}

// Step 1: at stage 0, a texture layer's argument combines first.
bool IGrStageFirstArgument(IGrStageState* state) {
    IGrStageBits& bits = state->bits;
    if (state->currentStage != 0 || !(bits.texture & bits.argument))
        return false;
    uint32_t layer;
    // An argument that cannot fold goes first, because the other two steps leave its layer alone.
    // Otherwise the lowest textured layer with an argument is taken.
    if (bits.nonCommutativeColor) {
        if (!IGrStageCheck(state,
                           bits.nonCommutativeColor == MathLowBitValue(bits.nonCommutativeColor),
                           "bits->nonCommutativeColor == "
                           "MathLowBitValue(bits->nonCommutativeColor)") ||
            !IGrStageCheck(state, bits.nonCommutativeColor & bits.texture,
                           "bits->nonCommutativeColor & bits->texture"))
            return false;
        layer = MathLowBitPos(bits.nonCommutativeColor);
    } else {
        layer = MathLowBitPos(bits.argument & bits.texture);
    }
    uint32_t f = state->groupFirst;
    // Going ahead of the load layer turns the operands around. With ops 0 and 5 and argument flag
    // 0x1 on layer 1, stage 0 gets op 3 with layer 1's texture, and layer 0 follows with op 19,
    // the swapped form of 5.
    if (layer != f && IGrStageIsLoad(state->ops[f])) {
        uint32_t reversed = IGrStageReversed(state->ops[layer]);
        if (!IGrStageCheck(state, reversed != GR_TEXOPS, "loadReversedOp != GR_TEXOPS"))
            return false;
        // An effect op takes a stage of its own after this one.
        if (reversed >= GR_TEXOP_FIRST_EFFECT && state->stageCount[state->currentPass] < 2)
            return false;
        state->loadReversedOp = reversed;
    }
    uint32_t layerFlags = state->flags[layer];
    uint32_t colorOp = IGrStageArgOp(layerFlags);
    // Alpha follows colour only if the turned op, or the pass's load op when nothing was turned,
    // satisfies CheckLoadOp.
    uint32_t basis = state->loadReversedOp != GR_TEXOP_LOAD ? state->loadReversedOp : state->loadOp;
    uint32_t alphaOp = CheckLoadOp(basis) ? colorOp : GR_STAGE_ALPHA_KEEP;
    IGrStageWrite(state, colorOp, alphaOp, layerFlags, int32_t(layer));
    uint32_t bit = 1u << layer;
    bits.texture &= ~bit;
    bits.argument &= ~bit;
    bits.nonCommutativeColor &= ~bit;
    return true;
}

// Step 2: the next layer that samples (or stands in for) a texture.
bool IGrStageTexture(IGrStageState* state) {
    IGrStageBits& bits = state->bits;
    // A layer whose argument cannot fold is held back until step 1 meets it at stage 0.
    uint32_t candidates = (bits.texture | bits.identity) & ~bits.nonCommutativeColor;
    if (!IGrStageHasRoom(state) || !candidates)
        return false;
    uint32_t layer = MathLowBitPos(candidates);
    uint32_t colorOp, alphaOp;
    if (state->currentStage == 0) {
        colorOp = GR_TEXOP_LOAD;
        alphaOp = CheckLoadOp(state->loadOp) ? GR_TEXOP_LOAD : GR_STAGE_ALPHA_KEEP;
    } else {
        // Past stage 0 a layer brings its own op, except that op 0 takes the turned op step 1 left
        // behind.
        colorOp = state->ops[layer];
        if (colorOp == GR_TEXOP_LOAD)
            colorOp = state->loadReversedOp;
        alphaOp = GR_STAGE_ALPHA_KEEP;
        // After a reversed argument only the group's load layer may come second; its
        // op then is the argument layer's op turned around, a base op included.
        if (!IGrStageCheck(state,
                           CheckLoadOp(colorOp) || IGrStageIsLoad(state->ops[layer]) ||
                               state->currentStage != 1 || state->loadReversedOp == GR_TEXOP_LOAD,
                           "CheckLoadOp(colorOp) || state->currentStage != 1 || "
                           "state->loadReversedOp == GR_TEXOP_LOAD"))
            return false;
    }
    uint32_t bit = 1u << layer;
    bool fromTexture = bits.texture & bit;
    IGrStageWrite(state, colorOp, alphaOp, state->flags[layer], fromTexture ? int32_t(layer) : -1);
    // Only the sampling bit is cleared. An argument bit stays set, so step 3 still gives the
    // argument its own stage.
    if (fromTexture)
        bits.texture &= ~bit;
    else
        bits.identity &= ~bit;
    return true;
}

// Step 3: an argument that needs a stage of its own.
bool IGrStageArgument(IGrStageState* state) {
    IGrStageBits& bits = state->bits;
    uint32_t candidates = bits.argument & ~bits.nonCommutativeColor;
    // Arguments wait until every texture but a held-back one is placed. Stage 1 after a turned
    // argument is reserved for the load layer.
    if (!IGrStageHasRoom(state) || (bits.texture & ~bits.nonCommutativeColor) || !candidates ||
        (state->loadReversedOp != GR_TEXOP_LOAD && state->currentStage == 1))
        return false;
    uint32_t layer = MathLowBitPos(candidates);
    uint32_t layerFlags = state->flags[layer];
    uint32_t argOp = IGrStageArgOp(layerFlags);
    // With nothing before it in the pass, the argument is itself loaded, and its op becomes the
    // one the final stage uses.
    if (state->currentStage == 0) {
        if (!(layerFlags & (0x1 | GR_TEXFLAG_DXTL | 0x2)) &&
            !IGrStageCheck(state, layerFlags & GR_TEXFLAG_MODULATE_2X_ARG,
                           "layerFlags & GR_TEXFLAG_MODULATE_2X_ARG"))
            return false;
        state->loadOp = argOp;
        IGrStageWrite(state, GR_TEXOP_LOAD,
                      CheckLoadOp(state->loadOp) ? GR_TEXOP_LOAD : GR_STAGE_ALPHA_KEEP, layerFlags,
                      -1);
    } else {
        IGrStageWrite(state, argOp, GR_STAGE_ALPHA_KEEP, layerFlags, -1);
    }
    uint32_t bit = 1u << layer;
    bits.identity &= ~bit;
    bits.argument &= ~bit;
    bits.nonCommutativeColor &= ~bit;
    return true;
}

bool IGrStagePassEnds(const IGrStageState* state) {
    const IGrStageBits& bits = state->bits;
    uint32_t open = bits.argument | bits.texture;
    bool lastGroup = state->groupEnd == state->layerCount;
    // Besides a full budget, a pass ends when only a held-back layer remains, as that one needs a
    // stage 0, and when nothing is open at the last layer or at a forced break. A load op above 2
    // keeps the pass going only if it is 3 or 13 and layers are still open, so the next group does
    // not join it. A layer with GR_TEXFLAG_NEW_PASS closes the pass after its round.
    return !IGrStageHasRoom(state) ||
           (bits.nonCommutativeColor && !(open & ~bits.nonCommutativeColor)) ||
           (!IGrStageIsLoad(state->loadOp) &&
            (!IGrStageChainableFromTexture(state->loadOp) || !open)) ||
           (lastGroup && !open) || (state->forcedBreak && !open) ||
           (state->carried & GR_TEXFLAG_NEW_PASS);
}

// Writes the pass's final stage; true when the builder is finished.
bool IGrStageEndPass(IGrStageState* state, bool* done) {
    IGrStageWrite(state, state->loadOp, GR_TEXOPS, 0, -1);
    state->bits.identity &= ~1u;
    uint32_t pass = state->currentPass;
    // An earlier pass has to come out at exactly the count the caller holds for it. With another
    // length the layers would be split differently, and the requested pass would start at the
    // wrong layer.
    if (!IGrStageCheck(state, state->currentStage <= state->stageCount[pass],
                       "state.currentStage <= stageCount[state.currentPass]") ||
        !IGrStageCheck(state, pass == state->pass || state->currentStage == state->stageCount[pass],
                       "(state.currentPass == state.pass) || (state.currentStage == "
                       "stageCount[state.currentPass])"))
        return true;
    *done = !(state->bits.argument | state->bits.texture) && state->groupEnd == state->layerCount;
    if (pass == state->pass) {
        state->stageCount[pass] = state->currentStage;
        state->written = true;
        return true;
    }
    // An earlier pass is over. The load op is taken from the group's last layer in case the group
    // goes on in the next pass; a new group at stage 0 sets it again.
    state->currentPass = pass + 1;
    state->currentStage = 0;
    state->carried = 0;
    state->loadOp = state->ops[state->groupEnd - 1];
    return *done;
}

} // namespace

// Op 4 counts, as its swapped form is 20; op 9 does not, as it swaps with 10. Ops 11 and 12 swap
// with each other and still count, as does everything above 15.
bool CheckLoadOp(uint32_t op) {
    return op > 15 || IGrStageReversed(op) > 15 || op == 11 || op == 12;
}

namespace {

bool IGrStageBuild(uint32_t layerCount, const uint32_t ops[], const uint32_t flags[],
                   uint32_t stageCount[], GrStageDef stages[], uint32_t pass, bool* done,
                   bool checked) {
    ASSERT(layerCount);
    // Layers are tracked in 32-bit masks.
    ASSERT(layerCount <= 32);
    IGrStageState state = {};
    state.checked = checked;
    state.layerCount = layerCount;
    state.ops = ops;
    state.flags = flags;
    state.stageCount = stageCount;
    state.stages = stages;
    state.pass = pass;
    *done = false;
    for (state.groupFirst = 0; state.groupFirst < layerCount; state.groupFirst = state.groupEnd) {
        IGrStageFormGroup(&state);
        if (state.failed)
            return false;
        // A group may start inside a pass the previous group left open; that pass then keeps its
        // load op.
        if (state.currentStage == 0)
            state.loadOp = ops[state.groupFirst];
        state.loadReversedOp = GR_TEXOP_LOAD;
        // A reference, so the loop condition sees the bits the steps clear.
        const IGrStageBits& bits = state.bits;
        while (bits.texture | bits.identity | bits.argument | bits.nonCommutativeColor) {
            // No step is skipped because another wrote, so one round can write up to three stages.
            bool wrote = IGrStageFirstArgument(&state);
            wrote |= IGrStageTexture(&state);
            wrote |= IGrStageArgument(&state);
            if (state.failed)
                return false;
            // A material the steps cannot place must not spin: close the pass.
            if ((IGrStagePassEnds(&state) || !wrote) && IGrStageEndPass(&state, done))
                return state.written && !state.failed;
        }
    }
    return false;
}

} // namespace

bool GrStageBuildPasses(uint32_t layerCount, const uint32_t ops[], const uint32_t flags[],
                        uint32_t stageCount[], GrStageDef stages[], uint32_t pass, bool* done) {
    return IGrStageBuild(layerCount, ops, flags, stageCount, stages, pass, done, false);
}

bool GrStageTryBuildPasses(uint32_t layerCount, const uint32_t ops[], const uint32_t flags[],
                           uint32_t stageCount[], GrStageDef stages[], uint32_t pass, bool* done) {
    return IGrStageBuild(layerCount, ops, flags, stageCount, stages, pass, done, true);
}
