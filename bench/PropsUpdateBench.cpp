// bench-libs: Map
// The per-frame gathering of 5,000 props over a 60 x 60 km map with every visibility bit
// set (the worst case), against the plain scan of every prop by distance.
#include "BenchUtil.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Props/Props.h"

#include <cstdint>
#include <vector>

namespace {

// Has to stay at or below 65535, because the payload stores the prop count in 16 bits.
constexpr uint32_t kProps = 5000;
constexpr float kMapSize = 61440;

// A Bloated payload of props spread over the map with a fixed generator.
std::vector<uint8_t> IPayload() {
    std::vector<uint8_t> b;
    auto put = [&b](const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    auto put32 = [&put](uint32_t v) { put(&v, 4); };
    put32(PROPS_SIGNATURE);
    b.push_back(PROPS_VERSION);
    b.push_back(0);
    // The block length covers the two count bytes plus all records. The loop below writes 2 + 11 *
    // 4 + 2 = 48 bytes per prop, and the record constant must match that.
    put32(2 + kProps * PROPS_BLOATED_RECORD_BYTES);
    uint16_t count = kProps;
    put(&count, 2);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kProps; ++i) {
        uint16_t name = 0;
        put(&name, 2);
        // Unsigned overflow wraps, so the fixed seed gives the same layout on every run.
        seed = seed * 1664525 + 1013904223;
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so the quotient stays
        // below 1 and x below the map size: 8388608 / 16777216 * 61440 = 30720.
        float x = float(seed >> 8) / float(1 << 24) * kMapSize;
        seed = seed * 1664525 + 1013904223;
        float y = float(seed >> 8) / float(1 << 24) * kMapSize;
        const float rec[11] = {x, y, 0, 0, 0, -1, 0, 1, 0, 1, 300};
        put(rec, sizeof(rec));
        b.push_back(0);
        b.push_back(0);
    }
    // Each of these blocks is a tag, a length of 4 and a 32-bit zero as its body.
    for (uint8_t tag : {1, 2, 3}) {
        b.push_back(tag);
        put32(4);
        put32(0);
    }
    b.push_back(4);
    put32(2);
    b.push_back(0);
    b.push_back(0);
    b.push_back(255);
    put32(0);
    return b;
}

} // namespace

int main() {
    std::vector<uint8_t> payload = IPayload();
    Props* props = PropsImport({0, 0, kMapSize, kMapSize}, uint32_t(payload.size()),
                               payload.data(), u"rock.mdl\0", false);
    if (!props)
        return 1;
    MapVisWindowReset();
    MapVisWindowFillVisible();
    const Coord3f cam = {kMapSize / 2, kMapSize / 2, 500}, target = {kMapSize / 2 + 300, kMapSize / 2, 0};
    const int frames = 100;
    // One timed run covers 100 frames, so the division yields seconds per frame.
    double ours = bench::BestSeconds([&] {
        for (int i = 0; i < frames; ++i)
            PropsUpdate(props, cam, target, 20000);
        bench::Keep(props->mainList.Count());
    }) / frames;
    // The plain scan: every prop's distance from the camera against the range.
    TArray<IProps::Prop*> scanned(64);
    double peer = bench::BestSeconds([&] {
        for (int i = 0; i < frames; ++i) {
            // Emptied every frame, so the final count is that of one frame, not the sum of 100.
            scanned.Clear();
            for (IProps::Prop* p : props->propArray) {
                float dx = p->pos.x - cam.x, dy = p->pos.y - cam.y;
                // Squares are compared to spare a root. Height is ignored, and the radius repeats
                // the range given to PropsUpdate; the two must change together.
                if (dx * dx + dy * dy < 20000.0f * 20000.0f)
                    scanned.Add(p);
            }
        }
        bench::Keep(scanned.Count());
    }) / frames;
    bench::Table table("PropsUpdate, 5,000 props, all cells visible (goal <= 0.2 ms)",
                       "updates/ms", "scan");
    std::printf("ours %.4f ms, scan %.4f ms per frame; gathered %u main, %u reflection; scan %u\n",
                ours * 1e3, peer * 1e3, props->mainList.Count(), props->reflList.Count(),
                scanned.Count());
    // Seconds per frame become updates per millisecond: 0.0002 s gives 5.
    table.Row("PropsUpdate per frame", 1e-3 / ours, 1e-3 / peer);
    PropsDestroy(props);
    return 0;
}
