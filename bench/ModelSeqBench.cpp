// bench-libs: Model Gr Sound
// Sequence advance: models advanced per second by the sequence step of the per-frame
// update (primary state, cross-fade or explicit blend, loop seams, one deformer on every
// fourth model), against its budget of 0.2 microseconds a model.
#include "BenchUtil.h"

#include "../tests/Engine/Model/MdlTestRecords.h"
#include "../tests/Engine/Model/MdlWriter.cpp"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Model/MdlModel.h"

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t BENCH_SEQ_MODELS = 200;

HModel BenchSeqModel(const char16_t* name) {
    MdlTestSkeleton s;
    s.nodes.resize(4);
    s.sequences.clear();
    for (uint32_t i = 0; i < 8; ++i)
        s.sequences.push_back(MdlFileSequence{0, i + 1, 0, 100000 + 5000 * i, 0, 0, 0, 0.0f});
    MdlTestDeformer d;
    d.seqId = 3;
    d.nodes = {2};
    s.deformers = {d};
    MdlTestRecords r = MdlTestCacheRecords(name, MdlTestGeometry{}, s);
    return ModelCreateFromRecords(r.skel, r.geom, 0, {0, 0, 0});
}

} // namespace

int main() {
    // Model creation and the sequence step read the context's clock, as the program's
    // main thread does.
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    std::vector<HModel> models;
    std::vector<CModel*> ptrs;
    for (uint32_t i = 0; i < BENCH_SEQ_MODELS; ++i) {
        HModel model = BenchSeqModel(u"bench");
        models.push_back(model);
        ptrs.push_back(ModelGet(model));
        if (!ModelIsValid(model)) {
            std::fprintf(stderr, "ModelSeqBench: the bench model did not build\n");
            return 1;
        }
        ModelSetSequence(model, 1 + i % 8, 0);
        if (i % 2)
            ModelBlendSequence(model, (i / 2) % 8, 0.1f, 1000.0f, 0.5f, 0.5f, 0.5f);
        if (i % 4 == 0)
            ModelPlayDeformers(model, 3, 0.5f, 0);
    }
    constexpr int kFrames = 2000;
    float sum = 0.0f;
    auto loop = [&] {
        bool changed;
        for (int f = 0; f < kFrames; ++f)
            for (CModel* m : ptrs)
                sum += IMdlSeqAdvance(m, 1111, &changed);
        bench::Keep(sum);
    };
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
        best = std::min(best, bench::BestSeconds(loop, 0.2));
    double perModel = best / (double(kFrames) * BENCH_SEQ_MODELS);
    bench::Table table("Sequence advance of 200 models (half blending, a quarter with a deformer)",
                       "Madv/s", "0.2us-budget");
    table.Row("advance one model", 1.0 / perModel / 1e6, 5.0);
    std::printf("per model %.4f us\n", perModel * 1e6);
    std::fflush(stdout);
    if (!(best > 0.0 && best < 1e30)) {
        std::fprintf(stderr, "ModelSeqBench: the sequence step measured nothing\n");
        return 1;
    }
    for (HModel each : models)
        HandleClose(each);
    ModelShutdown();
    MdlCacheFlush();
    PropContextDestroy(context);
    PropContextSet(nullptr);
    return 0;
}
