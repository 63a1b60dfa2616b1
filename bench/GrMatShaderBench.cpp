// The back ends' stage-record callback, once per pass of a shader they have not seen:
// a layered shader runs the pass builder, a pass shader copies its stored records.
// The plain baseline copies the same number of records. Not on a per-frame path.
// bench-libs: Gr
#include "Engine/Gr/GrMatShader.h"

#include "BenchUtil.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t BENCH_SHADER_CALLS = 10000;

// One pass of every record of the shader; returns the records written.
uint32_t BenchShaderAllPasses(uint32_t shaderId) {
    uint32_t counts[8] = {};
    GrStageDef stages[8];
    uint32_t flags = 0, written = 0;
    bool last = false;
    for (uint32_t pass = 0; pass < 8 && !last; ++pass) {
        counts[pass] = 7;
        if (!DdiMaterialGetPass(shaderId, pass, counts, stages, &flags, &last))
            break;
        written += counts[pass];
    }
    bench::Keep(stages[0]);
    return written;
}

} // namespace

int main() {
    // A three-layer material: load modulated by the vertex colour, modulate, add a glow.
    const uint32_t ops[3] = {0, 13, 3};
    const uint32_t flags[3] = {0x2 | 0x20, 0, 0};
    const int32_t slots[3] = {0, 1, 2};
    CIGrShader* layered = IGrShaderCreateLayers(3, ops, flags, slots, nullptr, 0);
    const uint32_t bufferOps[2] = {0, 3};
    const uint32_t stageCount[2] = {2, 1};
    const int32_t texLayer[3] = {0, 1, 2};
    const uint32_t argBits[3] = {0x1, 0x11, 0x1};
    const uint32_t colorOps[3] = {0, 13, 0};
    const uint32_t alphaOps[3] = {16, 16, 16};
    CIGrShader* passes = IGrShaderCreatePasses(2, bufferOps, stageCount, 3, texLayer, argBits,
                                               colorOps, alphaOps, nullptr, texLayer, nullptr, 0);

    uint32_t layeredRecords = BenchShaderAllPasses(layered->m_id);
    uint32_t passRecords = BenchShaderAllPasses(passes->m_id);
    auto run = [](uint32_t id) {
        return [id] {
            for (uint32_t i = 0; i < BENCH_SHADER_CALLS; ++i)
                bench::Keep(BenchShaderAllPasses(id));
        };
    };
    GrStageDef source[8] = {}, dest[8];
    auto plain = [&](uint32_t records) {
        return [&, records] {
            for (uint32_t i = 0; i < BENCH_SHADER_CALLS; ++i) {
                bench::Keep(source[0]);
                memcpy(dest, source, records * sizeof(GrStageDef));
                bench::Keep(dest[0]);
            }
        };
    };
    double layeredNs = bench::BestSeconds(run(layered->m_id), 0.2) / BENCH_SHADER_CALLS * 1e9;
    double passNs = bench::BestSeconds(run(passes->m_id), 0.2) / BENCH_SHADER_CALLS * 1e9;
    double plainLayeredNs =
        bench::BestSeconds(plain(layeredRecords), 0.2) / BENCH_SHADER_CALLS * 1e9;
    double plainPassNs = bench::BestSeconds(plain(passRecords), 0.2) / BENCH_SHADER_CALLS * 1e9;

    bench::Table t("DdiMaterialGetPass, every pass of one shader (not hot: once per new shader)",
                   "M shaders/s", "record copy");
    t.Row("layered, 3 layers", 1e3 / layeredNs, 1e3 / plainLayeredNs);
    t.Row("passes, 2 passes of 2 and 1 stages", 1e3 / passNs, 1e3 / plainPassNs);
    std::printf("ns per shader: layered %.1f (%u records), passes %.1f (%u records); "
                "copy baseline %.1f / %.1f\n",
                layeredNs, layeredRecords, passNs, passRecords, plainLayeredNs, plainPassNs);
    IGrShaderRelease(layered);
    IGrShaderRelease(passes);
    return 0;
}
