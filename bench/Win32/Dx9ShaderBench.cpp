// Stage shaders on a real Direct3D 9 device under Wine. Ours: passes applied through
// the state cache, which writes only what changed, and the vertex-shader binding. Plain:
// the same passes with every state of their blocks written to the device each time, as a
// back end without a cache would. Cases: device calls per draw for 1,000 draws over 10
// materials (in material order, as the render queue sorts them, and interleaved), and
// microseconds per unchanged pass. Ratio = plain / ours (fewer calls, less time).
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/Dx9/Win32/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "../../tests/Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "BenchDevice.h"
#include "BenchUtil.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Feeds ten made-up materials to the shader code through replaced callbacks, then counts and times
// their passes on one device. BenchMakeMaterials fills two tables that BenchGetPass reads back, so
// it has to run before the first draw. BenchDrawOurs adds to counters kept by the back end, while
// BenchDrawPlain counts its own calls and returns them. The plain draw reads pass data that an
// earlier draw of ours has built, and its writes go around the cache, which is why main draws each
// material once first and resets the states after the plain runs.
constexpr uint32_t BENCH_MATERIALS = 10;
constexpr uint32_t BENCH_DRAWS = 1000;

std::vector<DdiStageDef> s_benchPasses[BENCH_MATERIALS];
uint32_t s_benchFlags[BENCH_MATERIALS];

bool BenchGetPass(uint32_t shaderId, uint32_t pass, uint32_t stageCount[], DdiStageDef* stages,
                  uint32_t* materialFlags, bool* last) {
    // Ids start at 1 and pass 0 is the only pass: id 0, id 11 or pass 1 returns false and leaves
    // the outputs as they were.
    if (shaderId == 0 || shaderId > BENCH_MATERIALS || pass)
        return false;
    const std::vector<DdiStageDef>& defs = s_benchPasses[shaderId - 1];
    // The caller's array needs room for three entries, the most that BenchMakeMaterials pushes for
    // one material.
    for (size_t i = 0; i < defs.size(); ++i)
        stages[i] = defs[i];
    stageCount[pass] = uint32_t(defs.size());
    *materialFlags = s_benchFlags[shaderId - 1];
    *last = true;
    return true;
}
bool BenchIsBinary(uint32_t) {
    return false;
}
void BenchSetBit(uint32_t, uint32_t, uint32_t) {}
bool BenchGetMetric(uint32_t, uint32_t, uint32_t*) {
    return false;
}
void BenchGetConstants(uint32_t, uint32_t* count, const float** values) {
    *count = 0;
    *values = nullptr;
}

// Ten materials of one or two stages with different blending, culling and filtering.
void BenchMakeMaterials() {
    const uint32_t modes[BENCH_MATERIALS] = {0, 1, 3, 7, 8, 0, 4, 11, 13, 2};
    for (uint32_t m = 0; m < BENCH_MATERIALS; ++m) {
        std::vector<DdiStageDef>& defs = s_benchPasses[m];
        // Three independent conditions mix the flags so that neighbours differ: m = 9 gets 0x2000
        // | 0x80 = 0x2080, m = 2 gets 0x4000 and m = 4 gets none.
        uint32_t texFlags = (m % 3 == 0 ? 0x2000 : 0) | (m % 4 == 1 ? 0x80 : 0) | (m % 5 == 2 ? 0x4000 : 0);
        defs.push_back(DdiStageDef{0x3, 13, m % 2 ? 16u : 13u, texFlags, int32_t(m + 1), 0, -1, {0, 0}});
        // Odd m adds an entry here, so those materials end up with three entries and the even ones
        // with two, counting the closing entry that carries modes[m].
        if (m % 2)
            defs.push_back(DdiStageDef{0x1, 14, 16, 0x100, int32_t(m + 20), 1, -1, {0, 0}});
        defs.push_back(DdiStageDef{0, modes[m], 24, 0, -1, -1, -1, {-1, -1}});
        s_benchFlags[m] = m % 3 == 1 ? 0x0 : 0x4;
    }
}

// Both counters run on from earlier work, so only the difference of two readings means anything.
uint32_t BenchCalls() {
    return Dx9StateTestGetCalls() + Dx9ShaderTestGetCalls();
}

// Our draw: the pass through the cache and the vertex-shader binding.
void BenchDrawOurs(Dx9Context* context, uint32_t shaderId) {
    const DxShaderConstList* constants;
    uint32_t texCount, texGenCount, flags, map[SHADER_CONST_BUILTINS];
    const uint32_t *texIds, *texGen, *texTransform;
    bool last;
    IDxShaderApplyPass(context, shaderId, 0, &constants, &texCount, &texIds, &texGenCount, &texGen, &texTransform,
                       &flags, &last);
    IDxShaderBindVertexShader(context, shaderId, 0, 0, 0x112, 1, 0, nullptr, 0, map);
}

// The plain draw: every state of the pass's blocks written, then the shaders.
uint32_t BenchDrawPlain(Dx9Context* context, uint32_t shaderId) {
    // Pass 0 of this shader must already be built; the warm-up loop in main does that for all ten
    // ids.
    auto* shader = static_cast<CDxShaderStage*>(IDxShaderGet(context, shaderId));
    const uint32_t* data = shader->GetPassData(0);
    const uint32_t count = shader->GetStageCount(0);
    // The state blocks follow three words and three more per stage, so with two stages they start
    // at word 9.
    const uint32_t* block = data + 3 + 3 * count;
    IDirect3DDevice9* device = context->device;
    uint32_t calls = 0;
    // A block is its mask words followed by one value per set bit, lowest bit first. A mask of 0xA
    // writes states 1 and 3 from two values, and bit 5 of a second mask word means state 37.
    // Afterwards block points past the values, so the walks must run in the order the blocks are
    // stored.
    auto walk = [&](uint32_t masks, auto write) {
        const uint32_t* values = block + masks;
        for (uint32_t word = 0; word < masks; ++word)
            for (uint32_t bits = block[word]; bits; bits &= bits - 1) {
                write(word * 32 + uint32_t(__builtin_ctz(bits)), *values++);
                ++calls;
            }
        block = values;
    };
    // Each stage stores its texture stage block before its sampler block, with one mask word each,
    // so state numbers stay below 32.
    for (uint32_t stage = 0; stage < count; ++stage) {
        walk(1, [&](uint32_t state, uint32_t value) {
            device->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value);
        });
        walk(1, [&](uint32_t state, uint32_t value) {
            device->SetSamplerState(stage, D3DSAMPLERSTATETYPE(state), value);
        });
    }
    // Render states come once, after the last stage, and their two mask words reach state numbers
    // 0 to 63.
    walk(2, [&](uint32_t state, uint32_t value) { device->SetRenderState(D3DRENDERSTATETYPE(state), value); });
    device->SetPixelShader(nullptr);
    device->SetVertexShader(context->curVertexShader);
    // The two added calls are the pixel and vertex shader writes, which walk does not count.
    return calls + 2;
}

double BenchMicros(std::chrono::steady_clock::duration d, uint32_t count) {
    return std::chrono::duration<double, std::micro>(d).count() / count;
}

} // namespace

int main() {
    HGrDevice device = Dx9TestCreateSuiteDevice(64, 32, true);
    if (!device) {
        std::printf("no Direct3D 9 device on this display\n");
        return 1;
    }
    Dx9Context* context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    if (!context || !context->device) {
        std::printf("no device\n");
        HandleClose(device);
        return 1;
    }
    // Starting from the back end's own table keeps the entries that are not replaced below working
    // as usual.
    GrDdiCallbacks table = Dx9DdiGetCallbacks();
    table.DdiMaterialGetPass = BenchGetPass;
    table.DdiMaterialIsBinary = BenchIsBinary;
    table.DdiIdSetBit = BenchSetBit;
    table.DdiDeviceGetMetric = BenchGetMetric;
    table.DdiDeviceGetConstants = BenchGetConstants;
    Dx9ShaderTestSetCallbacks(&table);
    BenchMakeMaterials();
    // Shaders are dropped after the callbacks are replaced, so the warm-up loop builds all ten
    // from the bench materials.
    IDxShaderDestroyAll(context);
    IDxShaderResetStates(context);
    for (uint32_t id = 1; id <= BENCH_MATERIALS; ++id)
        BenchDrawOurs(context, id); // compiled and their vertex shader made before counting

    std::printf("\nDirect3D 9 stage shaders (device calls per draw, fewer is better)\n");
    std::printf("%-44s %10s %10s %8s\n", "case", "ours", "plain", "ratio");
    for (int order = 0; order < 2; ++order) {
        auto material = [order](uint32_t draw) {
            // Multiplying before dividing gives runs of 100: draws 0 to 99 use id 1 and draw 999
            // uses id 10. The other order steps the id on every draw, with draw 10 back at id 1.
            return order == 0 ? 1 + draw * BENCH_MATERIALS / BENCH_DRAWS : 1 + draw % BENCH_MATERIALS;
        };
        uint32_t before = BenchCalls();
        for (uint32_t draw = 0; draw < BENCH_DRAWS; ++draw)
            BenchDrawOurs(context, material(draw));
        double ours = double(BenchCalls() - before) / BENCH_DRAWS;
        uint32_t plainCalls = 0;
        for (uint32_t draw = 0; draw < BENCH_DRAWS; ++draw)
            plainCalls += BenchDrawPlain(context, material(draw));
        double plain = double(plainCalls) / BENCH_DRAWS;
        // The plain draws wrote to the device behind the cache, so the states are reset before
        // ours runs again.
        IDxShaderResetStates(context);
        std::printf("%-44s %10.2f %10.2f %7.1fx\n",
                    order == 0 ? "1,000 draws, 10 materials in runs" : "1,000 draws, 10 materials interleaved",
                    ours, plain, ours > 0 ? plain / ours : 0.0);
    }

    std::printf("\nDirect3D 9 stage shaders (microseconds per pass, less is better)\n");
    std::printf("%-44s %10s %10s %8s\n", "case", "ours", "plain", "ratio");
    const uint32_t REPEAT = bench::Size(100000u, 100u);
    const uint32_t heavy = 2; // two stages, blending
    double bestOurs = 1e30, bestPlain = 1e30;
    for (int round = 0; round < (bench::Short() ? 1 : 3); ++round) {
        // This untimed draw puts the pass in place, so the timed loop only reapplies what is
        // already set.
        BenchDrawOurs(context, heavy);
        const DxShaderConstList* constants;
        uint32_t texCount, texGenCount, flags;
        const uint32_t *texIds, *texGen, *texTransform;
        bool last;
        auto t0 = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < REPEAT; ++i)
            IDxShaderApplyPass(context, heavy, 0, &constants, &texCount, &texIds, &texGenCount, &texGen,
                               &texTransform, &flags, &last);
        auto t1 = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < REPEAT; ++i)
            BenchDrawPlain(context, heavy);
        auto t2 = std::chrono::steady_clock::now();
        IDxShaderResetStates(context);
        // The fastest round is kept, since outside load can only make a round slower.
        bestOurs = std::min(bestOurs, BenchMicros(t1 - t0, REPEAT));
        bestPlain = std::min(bestPlain, BenchMicros(t2 - t1, REPEAT));
    }
    std::printf("%-44s %10.3f %10.3f %7.1fx\n", "unchanged pass (2 stages, blending)", bestOurs, bestPlain,
                bestOurs > 0 ? bestPlain / bestOurs : 0.0);

    const bool alive = BenchDeviceAlive(device, "dx9_shader_bench");
    // Callbacks and shaders go while the context still exists, before the device is closed.
    Dx9ShaderTestSetCallbacks(nullptr);
    IDxShaderDestroyAll(context);
    HandleClose(device);
    // A best time of zero means that the clock measured nothing, so it fails the run just as a
    // lost device does.
    if (!alive || !(bestOurs > 0) || !(bestPlain > 0))
        return 1;
    IGrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
    return 0;
}
