// The icon registry under Wine: an inventory of 120 distinct items (more than the item
// cache's 89 entries) asks for its icons as its window does when it opens. Each item has
// its own model file whose icon and dye-mask streams (64 x 64, DXT5) are in the archive,
// and a dye, so every miss reads both streams, tints the icon and packs it again. Cases:
// the first draw (120 misses, 31 evictions); the same draw again in the same order (the
// least recently used icon is always the next one asked for, so all 120 miss again); and
// the 89 most recent alone (all hits). Frames run the texture service with its per-frame
// modification limit, 11.1 ms apart as at 90 frames per second; "frames" is how many it
// took until every icon was ready and "longest" the most work one frame did. The peer
// column is that 11.1-ms frame.
#include "Base/Os/OsTime.h"
#include "Kv/Ui/UiIcon.h"

#include "../../tests/Kv/Composite/Os/Win32/CpsTestFixture.h"

#include "bench/BenchUtil.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace cps_test;

constexpr double UI_ICON_BENCH_FRAME_MS = 1000.0 / 90.0;
constexpr uint32_t UI_ICON_BENCH_ITEMS = 120;
constexpr uint32_t UI_ICON_BENCH_FIRST_ITEM = 1000;
constexpr uint32_t UI_ICON_BENCH_FIRST_FILE = 0x60000;

double Ms(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
}

struct UiIconBenchDraw {
    double askMs = 0;     // the icon requests themselves
    double workMs = 0;    // the requests and the texture service of every frame until ready
    double longestMs = 0; // the longest frame's work, the requests' frame included
    double wallMs = 0;    // from the requests until every icon is ready, frames 11.1 ms apart
    uint32_t frames = 0;
    uint32_t misses = 0;
};

class UiIconBench : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        if (HasFatalFailure())
            return;
        for (uint32_t i = 0; i < UI_ICON_BENCH_ITEMS; ++i) {
            const uint32_t file = UI_ICON_BENCH_FIRST_FILE + i;
            PutImage(file, COMPOSITE_UI_ICON_SIDE, 0xFF203040 + i * 0x010101, MDL_STREAM_UI_ICON,
                     GR_FORMAT_DXT5);
            PutImage(file, COMPOSITE_UI_ICON_SIDE, 0x80808080, MDL_STREAM_UI_MASK, GR_FORMAT_DXT5);
            const uint32_t item = UI_ICON_BENCH_FIRST_ITEM + i;
            ItemCliTestAdd(item, 2, 1);
            ItemCliData data = {};
            data.modelFileId = file;
            data.type = 2;
            data.color = uint16_t(0x100 + i); // a dye: the icon is tinted through its mask
            ItemCliTestSetData(item, data);
        }
    }
    void TearDown() override {
        UiIconReleaseAll();
        CpsTest::TearDown();
    }
    // Asks for the icons of items [first, first + count) in order, holding each as a
    // window would, then runs frames until every icon is ready.
    static UiIconBenchDraw Draw(uint32_t first, uint32_t count) {
        UiIconBenchDraw draw;
        const UiIconCache& cache = UiIconTestGetCache(UI_ICON_CACHE_ITEMS);
        std::vector<HGrTexture> held;
        const uint64_t start = OsTimeGetPerfCounter();
        for (uint32_t item = first; item < first + count; ++item) {
            draw.misses += !cache.IsCached(item);
            held.push_back(UiIconGetItem(item));
        }
        draw.askMs = Ms(start);
        // Frames at 90 per second, as the device paces them; the requests open the first.
        double frameWork = draw.askMs;
        uint64_t frameStart = start;
        for (;;) {
            const uint64_t work = OsTimeGetPerfCounter();
            GrTextureResetModificationCount();
            GrTextureEndFrame();
            frameWork += Ms(work);
            ++draw.frames;
            draw.workMs += frameWork;
            draw.longestMs = std::max(draw.longestMs, frameWork);
            frameWork = 0;
            GrTextureStats stats;
            IGrTextureGetStats(&stats);
            if ((!stats.pendingLoads && !stats.pendingMods) || draw.frames > 10000)
                break;
            while (Ms(frameStart) < UI_ICON_BENCH_FRAME_MS)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            frameStart = OsTimeGetPerfCounter();
        }
        draw.wallMs = Ms(start);
        for (HGrTexture texture : held)
            HandleClose(texture);
        return draw;
    }
};

TEST_F(UiIconBench, InventoryOf120Items) {
    const UiIconBenchDraw first = Draw(UI_ICON_BENCH_FIRST_ITEM, UI_ICON_BENCH_ITEMS);
    const UiIconBenchDraw again = Draw(UI_ICON_BENCH_FIRST_ITEM, UI_ICON_BENCH_ITEMS);
    const UiIconBenchDraw recent =
        Draw(UI_ICON_BENCH_FIRST_ITEM + UI_ICON_BENCH_ITEMS - UI_ICON_ITEM_CACHE_MAX,
             UI_ICON_ITEM_CACHE_MAX);

    std::printf(
        "\nIcon registry: an inventory of %u distinct items, item cache of %u (ms; peer: the "
        "%.1f-ms frame)\n",
        UI_ICON_BENCH_ITEMS, UI_ICON_ITEM_CACHE_MAX, UI_ICON_BENCH_FRAME_MS);
    std::printf("%-32s %6s %9s %9s %9s %9s %7s %9s\n", "case", "misses", "requests", "per miss",
                "longest", "all ready", "frames", "frame");
    const struct {
        const char* name;
        const UiIconBenchDraw& draw;
    } rows[] = {
        {"first draw (cold)", first},
        {"same 120 again, same order", again},
        {"the 89 most recent (hits)", recent},
    };
    for (const auto& row : rows) {
        const UiIconBenchDraw& d = row.draw;
        std::printf("%-32s %6u %9.3f %9.3f %9.3f %9.1f %7u %9.1f\n", row.name, d.misses, d.askMs,
                    d.misses ? d.workMs / d.misses : 0.0, d.longestMs, d.wallMs, d.frames,
                    UI_ICON_BENCH_FRAME_MS);
    }
    std::printf("per miss: the work of the requests and of the frames' texture service, per icon "
                "made; longest: one frame's share of it; all ready: wall time\n");
    std::fflush(stdout);
    EXPECT_EQ(first.misses, UI_ICON_BENCH_ITEMS);
    EXPECT_EQ(recent.misses, 0u);
}

} // namespace
