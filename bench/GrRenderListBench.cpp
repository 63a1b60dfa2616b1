// Drawing a list of 2,000 models of 3 submodels each (queueing, nearest distances,
// sorting the groups, writing the batches and closing the sub-frame on a back end
// that reads nothing), against a lower bound: std::sort of the same item pointers by
// group and key plus a memcpy of packets of the same total size. Microseconds per call.
// bench-libs: Gr
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"

#include "BenchUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

// Builds a fixed random scene, draws it through a device whose back-end entry just adds up byte
// counts, and prints the rate beside a sort-and-copy lower bound. Order matters in main: the entry
// is registered before the device is created, and two warm-up calls run before anything is
// measured. The second of them gives the byte total that sizes the peer's copy. Both sides work
// from the same submodels, since the peer sorts pointers into the models' own arrays.
constexpr uint32_t BENCH_MODELS = 2000;
constexpr uint32_t BENCH_SUBMODELS = 3;

// Running total of the bytes handed to BenchRenderEntry; main zeroes it just before one call, so
// that it then holds that call's bytes alone.
uint32_t s_benchBytes;

uint32_t BenchRenderEntry(uint32_t, uint32_t bytes, void*) {
    s_benchBytes += bytes;
    return 0;
}

// Geometry with a fixed format, bound and counts. OutputVertices writes nothing, so the timing
// holds no cost of producing vertices.
class CBenchRenderDyn final : public CIGrDynGeometry {
public:
    CBenchRenderDyn(uint32_t fvf, const GrBound& bound) : CIGrDynGeometry(0), m_fvf(fvf) {
        m_bound = bound;
    }
    uint32_t GetFvf() const override { return m_fvf; }
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix*, int*, uint32_t) override {}
    uint32_t GetIndexCount() const override { return 300; }
    uint32_t GetVertexCount() const override { return 120; }

    uint32_t m_fvf;
};

// The peer's key: group first, then what the group sorts by.
bool BenchRenderLess(const GrSubmodel* a, const GrSubmodel* b) {
    if (a->sortOrder != b->sortOrder)
        return a->sortOrder < b->sortOrder;
    // Both items have the same sortOrder here, so a's sort type serves for both. Farther items
    // come first: distance 800 precedes 20, and equal distances fall through to the ids.
    if (IGrRenderGetSortType(a->sortOrder) == GR_SORT_TYPE_BACK_TO_FRONT &&
        a->distance != b->distance)
        return a->distance > b->distance;
    if (a->shaderId != b->shaderId)
        return a->shaderId < b->shaderId;
    if (a->collageId != b->collageId)
        return a->collageId < b->collageId;
    // Items equal in every field compare false both ways, as the strict ordering of std::sort
    // requires.
    return a->frustumId < b->frustumId;
}

size_t BenchHeapInUse() {
    return mallinfo2().uordblks;
}

} // namespace

int main() {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    IGrDdiSetEntry(DDI_INTERFACE_DX9, BenchRenderEntry);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }
    GrDeviceSetCurrent(device);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);

    HGrTexture texture = IGrTextureCreate();
    const uint32_t op = 0;
    const int32_t slot = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, &slot, nullptr, 0, 1);
    std::mt19937 rng(2000);
    std::uniform_real_distribution<float> depth(5, 900), side(-1, 1);
    std::vector<HHandle> geometry;
    std::vector<HGrModel> models;
    std::vector<GrSubmodel*> items;
    for (uint32_t m = 0; m < BENCH_MODELS; ++m) {
        HHandle geo[BENCH_SUBMODELS], mat[BENCH_SUBMODELS];
        for (uint32_t i = 0; i < BENCH_SUBMODELS; ++i) {
            float z = depth(rng);
            // x and y spread with the depth: at z = 100 both lie between -50 and 50. Braced
            // initialisers are evaluated left to right, so the random draws are taken in a fixed
            // order.
            GrBound bound = {{side(rng) * z * 0.5f, side(rng) * z * 0.5f, z}, 3, {3, 3, 3}};
            geo[i] = HandleCreate(new CBenchRenderDyn(GR_FVF_POSITION | GR_FVF_NORMAL, bound),
                                  "HGrDynaset", GR_GEOMETRY_KEY);
            geometry.push_back(geo[i]);
            mat[i] = material;
        }
        HGrModel model = GrModelCreate(BENCH_SUBMODELS, geo, mat, nullptr, nullptr);
        GrModelSetFrustum(model);
        // A scene's mix: mostly opaque state groups, some translucent back-to-front.
        for (GrSubmodel& sub : IGrModelFromHandle(model)->m_submodel) {
            // Group 1 is listed twice, so it gets about a quarter of the 6,000 items and each
            // other group about an eighth.
            static const uint32_t groups[8] = {1, 1, 2, 3, 5, 8, 12, 15};
            sub.sortOrder = groups[rng() % 8];
            sub.shaderId = 1 + rng() % 40;
            sub.collageId = 1 + rng() % 120;
            sub.materialFlags = rng() % 4 ? 0 : GR_MATERIAL_HALF_COLOR;
            // The pointer leads into the model's own array, so the models must stay open until the
            // peer has run.
            items.push_back(&sub);
        }
        models.push_back(model);
    }

    CGrDevice* dev = IGrDeviceResolve(device);
    auto ours = [&] {
        GrDeviceRenderModels(device, BENCH_MODELS, models.data(), 0);
        IGrDeviceCloseSubFrame(dev);
    };
    ours(); // working sizes reached
    s_benchBytes = 0;
    ours();
    const uint32_t bytesPerCall = s_benchBytes;
    uint32_t drawn = 0;
    for (const GrSubmodel* sub : items)
        drawn += sub->frustumId != DDI_INVALID_ID;

    size_t heapBefore = BenchHeapInUse();
    // These calls run between the two heap readings with no other work, so a difference is memory
    // that warm calls kept.
    for (int i = 0; i < 50; ++i)
        ours();
    size_t heapAfter = BenchHeapInUse();
    double oursUs = bench::BestSeconds(ours, 0.5) * 1e6;

    std::vector<GrSubmodel*> sorted;
    // Room for every item up front, so that push_back in the timed peer never allocates; clear
    // keeps the capacity.
    sorted.reserve(items.size());
    std::vector<uint8_t> source(bytesPerCall), dest(bytesPerCall);
    auto peer = [&] {
        // The list is refilled in scene order each time; otherwise std::sort would be timed on
        // input it had already sorted.
        sorted.clear();
        for (GrSubmodel* sub : items)
            if (sub->frustumId != DDI_INVALID_ID)
                sorted.push_back(sub);
        std::sort(sorted.begin(), sorted.end(), BenchRenderLess);
        std::memcpy(dest.data(), source.data(), bytesPerCall);
        bench::Keep(dest[0]);
        bench::Keep(sorted[0]);
    };
    double peerUs = bench::BestSeconds(peer, 0.5) * 1e6;

    bench::Table table("GrDeviceRenderModels, 2,000 models x 3 submodels", "calls/s",
                       "sort+memcpy");
    table.Row("whole call", 1e6 / oursUs, 1e6 / peerUs);
    // The heap readings are cast to signed before the subtraction, so a heap that shrank prints as
    // a negative number instead of wrapping.
    std::printf("ours %.1f us per call (goal <= 1000), lower bound %.1f us; %u items drawn, "
                "%u bytes sent; heap in use after 50 warm calls: %+lld bytes\n",
                oursUs, peerUs, drawn, bytesPerCall,
                static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore));

    for (HGrModel model : models)
        HandleClose(model);
    for (HHandle geo : geometry)
        HandleClose(geo);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(device);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
