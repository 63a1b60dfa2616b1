// The compass's per-frame and per-move work under Wine, each beside a memcpy of the same
// bytes: the dot layer rebuilding 1,000 dots (quads and the dynaset write, 96,000 vertex
// bytes) and the mini-map refilling the strip that 3,100 world units east expose (256
// DXT1 blocks copied from a chunk image, 2 KB). Budgets: the dots are per-frame work
// (share of the 11.1-ms frame shown); the refill must stay under 0.5 ms.
#include "BenchUtil.h"

#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/Compass/CompassMap.h"
#include "Kv/Ui/Game/Compass/CompassTarget.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The dots are only reported as a share of this frame and no check uses it, while the refill limit
// below is asserted outside short mode.
constexpr double COMPASS_BENCH_FRAME_MS = 1000.0 / 90;
constexpr double COMPASS_BENCH_REFILL_LIMIT_MS = 0.5;

class CompassBench : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        MapStandInCreate({0, 0, 20000, 20000});
    }
    void TearDown() override {
        MapStandInDestroy();
        MissionCliTestReset();
        UiKitTest::TearDown();
    }
    void WriteChunk(uint32_t fileId) {
        // A 512 x 512 DXT1 image has 128 x 128 blocks of 4 x 4 texels at 8 bytes each, 131,072
        // bytes. The 0x5A fill is the marker the test later looks for in the map's blocks.
        std::vector<uint8_t> bits(128 * 128 * 8, 0x5A);
        uint8_t* level[1] = {bits.data()};
        TArray<uint8_t> data;
        ASSERT_TRUE(GrImageSave(&data, u"chunk.dds", level, nullptr, GR_FORMAT_DXT1, {512, 512}, 1));
        uint32_t error = 0;
        HFile out = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(out);
        FileWrite(out, data.Ptr(), data.Count());
        HandleClose(out);
    }
};

TEST_F(CompassBench, DotsAndStripRefill) {
    bench::Table table("Compass: dots rebuilt and the strip refill, beside memcpy of the same bytes", "MB/s",
                       "memcpy");
    // 1,000 dots.
    const uint32_t dots = bench::Size(1000u, 10u);
    const FrameId frame = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
    CompassTarget* layer = CompassTargetCreate(frame, {0, 18.2f, 181.8f, 200});
    // The three arrays are emptied first because the timer may call this repeatedly. Without that
    // the dots would pile up and the vertex count checked below would not be four per dot.
    const auto rebuild = [&] {
        layer->agents.Clear();
        layer->dotPositions.Clear();
        layer->vertices.Clear();
        // The two moduli share no factor, so the positions all differ: dot 200 lands at (19, 27).
        // The last argument cycles through 0, 1 and 2.
        for (uint32_t i = 0; i < dots; ++i)
            CompassTargetAddDot(layer, i + 1, {float(i % 181), float(i % 173)}, 0xFF00FF00 + i, i % 3);
        CompassTargetWriteDots(layer);
    };
    const size_t dotBytes = size_t(dots) * 4 * sizeof(CompassDotVertex);
    std::vector<uint8_t> from(dotBytes, 1), to(dotBytes);
    const double dotSeconds = bench::BestSeconds(rebuild);
    const double dotPeer = bench::BestSeconds([&] {
        std::memcpy(to.data(), from.data(), dotBytes);
        // Reading a copied byte keeps the compiler from dropping the memcpy.
        bench::Keep(to[dotBytes / 2]);
    });
    ASSERT_EQ(layer->vertices.Count(), dots * 4);
    table.Row("1,000 dots (quads + dynaset)", dotBytes / dotSeconds / 1e6, dotBytes / dotPeer / 1e6);
    CompassTargetDestroy(layer);
    FrameDestroy(frame);

    // The strip refill: a mission whose placement lies in its world's chunk grid.
    uint32_t mission = CONST_MISSIONS;
    for (uint32_t m = 0; m < CONST_MISSIONS && mission == CONST_MISSIONS; ++m) {
        const uint32_t* w = ConstMissionGetClientData(m)->word;
        // The world number is checked here, before it is used to look up the world's data.
        if (w[MISSION_WORD_COMPASS_IMAGE] || w[MISSION_WORD_WORLD] >= 7 || w[22] == w[24])
            continue;
        const ConstWorldData* world = ConstWorldGetData(w[MISSION_WORD_WORLD]);
        if ((w[22] + 256) / 512 < world->chunkCX && (w[23] + 256) / 512 < world->chunkCY)
            mission = m;
    }
    ASSERT_LT(mission, CONST_MISSIONS);
    const uint32_t* w = ConstMissionGetClientData(mission)->word;
    const ConstWorldData* world = ConstWorldGetData(w[MISSION_WORD_WORLD]);
    // Adding 256 reaches at most one chunk further, so one or two rows are written: a start of 300
    // gives rows 0 and 1, a start of 100 only row 0. Columns work the same way, and chunks without
    // a file are skipped.
    for (uint32_t cy = w[23] / 512; cy <= (w[23] + 256) / 512 && cy < world->chunkCY; ++cy)
        for (uint32_t cx = w[22] / 512; cx <= (w[22] + 256) / 512 && cx < world->chunkCX; ++cx)
            if (const char16_t* path = ConstWorldMapGetChunkFile(w[MISSION_WORD_WORLD], {cx, cy})) {
                uint8_t stream = 0;
                WriteChunk(ExtractArchiveFileId(path, &stream));
            }
    MissionCliTestSetMap(1);
    MissionCliTestSetMission(mission);
    CompassMap* map = CompassMapCreate({0, 18.2f, 181.8f, 200});
    ASSERT_TRUE(CompassMapUpdateWindow(map, {10000, 10000}));
    ASSERT_EQ(CompassMapBlock(map, 100, 100)[0], 0x5A) << "chunk blocks, not the pattern";
    bool east = true;
    uint32_t refills = 0;
    // Each call moves the window 3,100 units east or back: one 32 x 128 strip each time.
    const double refill = bench::BestSeconds([&] {
        // An even number of moves brings the window back to where it began, so every timed run
        // starts with a move east.
        for (int i = 0; i < 100; ++i) {
            refills += CompassMapUpdateWindow(map, {east ? 13100.0f : 10000.0f, 10000}) ? 1 : 0;
            east = !east;
        }
    });
    // 32 x 128 texels are 8 x 32 blocks, 256 in all, or 2,048 bytes.
    const size_t stripBytes = 256 * 8;
    std::vector<uint8_t> stripFrom(stripBytes, 2), stripTo(stripBytes);
    const double refillPeer = bench::BestSeconds([&] {
        for (int i = 0; i < 100; ++i) {
            std::memcpy(stripTo.data(), stripFrom.data(), stripBytes);
            bench::Keep(stripTo[i]);
        }
    });
    CompassMapDestroy(map);
    ASSERT_GT(refills, 0u);
    table.Row("strip refill, 3,100 east (256 blocks)", 100 * stripBytes / refill / 1e6,
              100 * stripBytes / refillPeer / 1e6);
    // The refill time covers 100 moves, so 0.002 s would be 0.02 ms a move.
    const double dotMs = dotSeconds * 1e3, refillMs = refill * 1e3 / 100;
    std::printf("1,000 dots: %.3f ms a frame (%.1f %% of the 11.1-ms frame); strip refill: %.4f ms (limit %.1f ms)\n",
                dotMs, 100 * dotMs / COMPASS_BENCH_FRAME_MS, refillMs, COMPASS_BENCH_REFILL_LIMIT_MS);
    if (!bench::Short()) {
        EXPECT_LT(refillMs, COMPASS_BENCH_REFILL_LIMIT_MS);
    }
}

} // namespace
