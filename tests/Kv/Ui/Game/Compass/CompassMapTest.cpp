// The compass mini-map: window arithmetic, strips, block addressing and the fills from
// chunk images, the mission's own image and the background pattern.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/Compass/CompassMap.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

// Found by argument lookup from inside gtest: in the type's own (global) namespace.
inline bool operator==(const CompassTexRect& a, const CompassTexRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

inline std::ostream& operator<<(std::ostream& out, const CompassTexRect& r) {
    return out << "{" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "}";
}

namespace {

TEST(CompassMinimap, EdgeWindowAndStrips) {
    EXPECT_EQ(CompassMapEdge(), 128u); // ceil(9000 / 96) + 32 = 126
    const Rect2f map = {0, 0, 20000, 20000};
    const struct {
        Coord2f centre;
        CompassTexRect want; // worked by hand
    } windows[] = {
        // (10000 - 4500) / 96 = 57.3 -> 32; (10000 + 4500) / 96 = 151.04 -> 160.
        {{10000, 10000}, {32, 32, 160, 160}},
        // 3,100 east: 89.6 -> 64, 183.3 -> 192.
        {{13100, 10000}, {64, 32, 192, 160}},
        // x0 exactly 64.0 stays 64; a unit less drops to 32.
        {{10644, 10000}, {64, 32, 160, 160}},
        {{10643, 10000}, {32, 32, 160, 160}},
        // x1 exactly 160.0 stays 160; a unit more rises to 192.
        {{10860, 10000}, {64, 32, 160, 160}},
        {{10861, 10000}, {64, 32, 192, 160}},
        // West of the map: negative texels round down.
        {{1000, 10000}, {-64, 32, 64, 160}},
        // y runs down from the map's max y.
        {{10000, 19000}, {32, -64, 160, 64}},
    };
    for (const auto& row : windows)
        EXPECT_EQ(CompassMapNeededWindow(row.centre, map), row.want) << row.centre.x << "," << row.centre.y;

    const CompassTexRect current = {32, 32, 160, 160};
    const struct {
        CompassTexRect needed;
        std::vector<CompassTexRect> want;
    } strips[] = {
        {{64, 32, 192, 160}, {{160, 32, 192, 160}}},                       // east
        {{0, 32, 128, 160}, {{0, 32, 32, 160}}},                           // west
        {{32, 0, 160, 128}, {{32, 0, 160, 32}}},                           // up
        {{32, 64, 160, 192}, {{32, 160, 160, 192}}},                       // down
        {{64, 64, 192, 192}, {{64, 160, 192, 192}, {160, 64, 192, 160}}},  // diagonal
        {{0, 0, 160, 192}, {{0, 0, 160, 32}, {0, 160, 160, 192}, {0, 32, 32, 160}}},
        {{0, 0, 192, 192}, {{0, 0, 192, 32}, {0, 160, 192, 192}, {0, 32, 32, 160}, {160, 32, 192, 160}}},
        // No overlap (a jump): the whole window, never the gap between.
        {{320, 32, 448, 160}, {{320, 32, 448, 160}}},
        // Touching edges share nothing.
        {{160, 32, 288, 160}, {{160, 32, 288, 160}}},
    };
    for (const auto& row : strips) {
        CompassTexRect got[4];
        const uint32_t count = CompassMapStrips(row.needed, current, got);
        EXPECT_EQ(std::vector<CompassTexRect>(got, got + count), row.want) << row.needed;
    }
    // From the empty window of a first update: everything.
    CompassTexRect got[4];
    ASSERT_EQ(CompassMapStrips({32, 32, 160, 160}, {}, got), 1u);
    EXPECT_EQ(got[0], (CompassTexRect{32, 32, 160, 160}));
}

TEST(CompassMinimap, BlockAddressingWraps) {
    const struct {
        int32_t x, y;
        uint32_t offset;
    } rows[] = {
        {0, 0, 0},
        {3, 3, 0},
        {4, 0, 8},
        {124, 0, 31 * 8},
        {128, 0, 0},          // wraps
        {0, 4, 32 * 8},       // a row is 32 blocks
        {0, 128, 0},
        {-4, 0, 31 * 8},      // negative texels wrap too
        {-4, -4, (31 * 32 + 31) * 8},
        {132, 260, (1 * 32 + 1) * 8},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CompassMapBlockOffset(row.x, row.y, 128), row.offset) << row.x << "," << row.y;
}

} // namespace

// The fills read images from the scratch archive: Windows only.
#if defined(_WIN32)

namespace {

// A DXT1 image whose every block names its own block column and row.
std::vector<uint8_t> CompassMapTestBlocks(uint32_t w, uint32_t h, uint8_t tag) {
    std::vector<uint8_t> bits(size_t(w / 4) * (h / 4) * 8);
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            uint8_t* block = &bits[(size_t(by) * (w / 4) + bx) * 8];
            block[0] = uint8_t(bx);
            block[1] = uint8_t(by);
            block[2] = tag;
            block[3] = uint8_t(bx >> 8);
            block[4] = uint8_t(by >> 8);
        }
    return bits;
}

class CompassMapTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        MapStandInCreate({0, 0, 20000, 20000});
        m_map = nullptr;
    }
    void TearDown() override {
        CompassMapDestroy(m_map);
        MapStandInDestroy();
        MissionCliTestReset();
        UiKitTest::TearDown();
    }
    void WriteFile(uint32_t fileId, const std::vector<uint8_t>& bytes) {
        uint32_t error = 0;
        HFile out = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(out) << fileId;
        FileWrite(out, bytes.data(), uint32_t(bytes.size()));
        HandleClose(out);
    }
    // An image file: DXT1 blocks as above, or the same size in ARGB.
    void WriteImage(uint32_t fileId, uint32_t w, uint32_t h, uint8_t tag, bool argb = false) {
        std::vector<uint8_t> bits = CompassMapTestBlocks(w, h, tag);
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0x80);
        uint8_t* level[1] = {argb ? pixels.data() : bits.data()};
        TArray<uint8_t> data;
        ASSERT_TRUE(GrImageSave(&data, u"compass.dds", level, nullptr, argb ? GR_FORMAT_ARGB_8888 : GR_FORMAT_DXT1,
                                {w, h}, 1));
        WriteFile(fileId, std::vector<uint8_t>(data.Ptr(), data.Ptr() + data.Count()));
    }
    // A mission of the table: with its own map image, or with a placement rectangle in a
    // world with chunk files.
    static uint32_t FindMission(bool image) {
        const bool flat = false;
        for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
            const uint32_t* w = ConstMissionGetClientData(m)->word;
            if ((w[MISSION_WORD_COMPASS_IMAGE] != 0) != image || w[MISSION_WORD_WORLD] >= 7)
                continue;
            if (!image && (w[22] == w[24]) != flat)
                continue;
            // The generated table's rectangles often lie outside their world's chunk grid.
            const ConstWorldData* world = ConstWorldGetData(w[MISSION_WORD_WORLD]);
            const uint32_t cx = (w[22] + 96) / 512, cy = (w[23] + 96) / 512;
            if (!image && !flat &&
                (cx >= world->chunkCX || cy >= world->chunkCY ||
                 !ConstWorldMapGetChunkFile(w[MISSION_WORD_WORLD], {cx, cy})))
                continue;
            return m;
        }
        return CONST_MISSIONS;
    }
    CompassMap* Map(uint32_t mission) {
        MissionCliTestSetMap(1);
        MissionCliTestSetMission(mission);
        m_map = CompassMapCreate({0, 18.2f, 181.8f, 200});
        return m_map;
    }
    std::vector<uint8_t> Block(int32_t x, int32_t y) {
        const uint8_t* b = CompassMapBlock(m_map, x, y);
        return b ? std::vector<uint8_t>(b, b + 8) : std::vector<uint8_t>();
    }
    static std::vector<uint8_t> Expect(uint32_t bx, uint32_t by, uint8_t tag) {
        return {uint8_t(bx), uint8_t(by), tag, uint8_t(bx >> 8), uint8_t(by >> 8), 0, 0, 0};
    }
    static std::vector<uint8_t> Ff() { return std::vector<uint8_t>(8, 0xFF); }
    CompassMap* m_map;
};

TEST_F(CompassMapTest, ChunksFillTheWindowAndOnlyNewStripsAreCopied) {
    const uint32_t mission = FindMission(false);
    ASSERT_LT(mission, CONST_MISSIONS);
    const uint32_t* w = ConstMissionGetClientData(mission)->word;
    const int32_t rx = int32_t(w[22]), ry = int32_t(w[23]);
    // The chunk under texel (96, 96) of the map, as a DXT1 image of 512 square.
    const uint32_t cx = uint32_t(rx + 96) / 512, cy = uint32_t(ry + 96) / 512;
    const char16_t* chunkPath = ConstWorldMapGetChunkFile(w[MISSION_WORD_WORLD], {cx, cy});
    ASSERT_TRUE(chunkPath);
    uint8_t stream = 0;
    WriteImage(ExtractArchiveFileId(chunkPath, &stream), 512, 512, 0x5A);
    WriteImage(COMPASS_MAP_PATTERN_FILE, 8, 8, 0xC3);
    Map(mission);
    ASSERT_TRUE(m_map->disc);

    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    EXPECT_EQ(m_map->updates, 1u);
    const auto chunkBlock = [&](int32_t x, int32_t y) {
        return Expect(uint32_t((rx + x) % 512) / 4, uint32_t((ry + y) % 512) / 4, 0x5A);
    };
    EXPECT_EQ(Block(96, 96), chunkBlock(96, 96));
    EXPECT_EQ(Block(100, 120), chunkBlock(100, 120));
    // Standing still never makes a second texture.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(CompassMapUpdateWindow(m_map, {10000.5f, 9999.5f}));
    EXPECT_EQ(m_map->updates, 1u);

    // 3,100 east: one strip of 32 texel columns (160..192) lands on texture columns 32..64,
    // over what held columns 32..64 of the map; the rest stays.
    std::vector<uint8_t> kept = Block(96, 96);
    std::memset(m_map->texels + CompassMapBlockOffset(100, 100, 128), 0x11, 8); // a block outside the strip
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {13100, 10000}));
    EXPECT_EQ(m_map->window.x0, 64);
    EXPECT_EQ(m_map->window.x1, 192);
    EXPECT_EQ(Block(96, 96), kept);
    EXPECT_EQ(Block(100, 100), std::vector<uint8_t>(8, 0x11)); // not refilled
    EXPECT_NE(Block(164, 100), std::vector<uint8_t>(8, 0x11)); // texture block (36, 100): refilled
    EXPECT_EQ(m_map->updates, 2u);

    // Texels outside the map's bounds show the pattern ((x mod 8) / 4, (y mod 8) / 4).
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {1000, 10000}));
    EXPECT_EQ(Block(-4, 100), Expect(1, 1, 0xC3));
    EXPECT_EQ(Block(-8, 96), Expect(0, 0, 0xC3));
}

TEST_F(CompassMapTest, ChunkImagesOfOtherKindsAndSizes) {
    const uint32_t mission = FindMission(false);
    ASSERT_LT(mission, CONST_MISSIONS);
    const uint32_t* w = ConstMissionGetClientData(mission)->word;
    const uint32_t cx = (w[22] + 96) / 512, cy = (w[23] + 96) / 512;
    uint8_t stream = 0;
    const uint32_t chunkFile = ExtractArchiveFileId(ConstWorldMapGetChunkFile(w[MISSION_WORD_WORLD], {cx, cy}), &stream);
    // ARGB: converted, logged at severity 1.
    WriteImage(chunkFile, 512, 512, 0, true);
    Map(mission);
    Logged();
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    EXPECT_NE(Logged().find("Converting world minimap texture to DXT1.\n"), std::string::npos);
    EXPECT_NE(Block(96, 96), Ff());
    CompassMapDestroy(m_map);

    // 256 square: logged at severity 2, the background (no pattern file: the 0xFF block).
    WriteImage(chunkFile, 256, 256, 0x77);
    Map(mission);
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    EXPECT_EQ(Block(96, 96), Ff());
    EXPECT_EQ(m_map->imageDims.x, 256u);
    EXPECT_NE(Logged().find("not 512 square"), std::string::npos);
}

TEST_F(CompassMapTest, PatternFallbacks) {
    // A pattern whose width is not a power of two is not used.
    WriteImage(COMPASS_MAP_PATTERN_FILE, 12, 8, 0xC3);
    // No source for the map (the table has no placement rectangle with equal x edges;
    // no mission takes the same branch).
    const uint32_t flat = CONST_MISSIONS;
    Map(flat);
    EXPECT_FALSE(m_map->pattern);
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    EXPECT_EQ(Block(96, 96), Ff());
    CompassMapDestroy(m_map);
    // No source: the pattern everywhere.
    WriteImage(COMPASS_MAP_PATTERN_FILE, 4, 8, 0xC3);
    Map(flat);
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    EXPECT_EQ(Block(96, 96), Expect(0, 0, 0xC3));
    EXPECT_EQ(Block(96, 100), Expect(0, 1, 0xC3));
    CompassMapDestroy(m_map);
    // A zero-size map: everything is outside, nothing divides by its size.
    MapStandInDestroy();
    MapStandInCreate({500, 500, 500, 500});
    Map(flat);
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {500, 500}));
    EXPECT_EQ(Block(0, 0), Expect(0, 0, 0xC3));
    // NaN never moves the window.
    EXPECT_FALSE(CompassMapUpdateWindow(m_map, {NAN, 500}));
}

TEST_F(CompassMapTest, MissionImage) {
    const uint32_t mission = FindMission(true);
    ASSERT_LT(mission, CONST_MISSIONS);
    WriteImage(COMPASS_MAP_PATTERN_FILE, 4, 4, 0xC3);
    // An image that fails to load: the background.
    Map(mission);
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    EXPECT_EQ(Block(96, 96), Expect(0, 0, 0xC3));
    CompassMapDestroy(m_map);
    WriteImage(ConstMissionGetClientData(mission)->word[MISSION_WORD_COMPASS_IMAGE], 64, 32, 0x3C);
    Map(mission);
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    // Block (x mod 64, y mod 32).
    EXPECT_EQ(Block(96, 96), Expect(32 / 4, 0, 0x3C));
    EXPECT_EQ(Block(100, 124), Expect(36 / 4, 28 / 4, 0x3C));
}

// The strip refill's cost beside a memcpy of the same DXT1 bytes (a figure printed, not
// judged: the machine is shared). Each switch between the two centres refills one strip
// of 32 x 128 texels (256 blocks, 2 KB).
TEST_F(CompassMapTest, StripRefillFigure) {
    const uint32_t mission = FindMission(false);
    ASSERT_LT(mission, CONST_MISSIONS);
    // Chunk images under the whole walk, so every block is a chunk block.
    const uint32_t* w = ConstMissionGetClientData(mission)->word;
    const ConstWorldData* world = ConstWorldGetData(w[MISSION_WORD_WORLD]);
    for (uint32_t cy = w[23] / 512; cy <= (w[23] + 192) / 512 && cy < world->chunkCY; ++cy)
        for (uint32_t cx = w[22] / 512; cx <= (w[22] + 192) / 512 && cx < world->chunkCX; ++cx)
            if (const char16_t* path = ConstWorldMapGetChunkFile(w[MISSION_WORD_WORLD], {cx, cy})) {
                uint8_t stream = 0;
                WriteImage(ExtractArchiveFileId(path, &stream), 512, 512, 0x5A);
            }
    Map(mission);
    ASSERT_TRUE(CompassMapUpdateWindow(m_map, {10000, 10000}));
    ASSERT_EQ(Block(164, 100)[2], 0x5A);
    std::vector<double> ours, peer;
    std::vector<uint8_t> source(256 * 8, 0x5A), dest(256 * 8);
    for (int i = 0; i < 200; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(CompassMapUpdateWindow(m_map, {i % 2 ? 10000.0f : 13100.0f, 10000}));
        const auto t1 = std::chrono::steady_clock::now();
        std::memcpy(dest.data(), source.data(), source.size());
        source[i % source.size()] ^= dest[(i * 7) % dest.size()];
        const auto t2 = std::chrono::steady_clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        peer.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    std::printf("compass strip refill (3,100 east, 256 blocks): median %.1f us, p95 %.1f us; memcpy of 2 KB: "
                "median %.2f us\n",
                ours[100], ours[190], peer[100]);
    EXPECT_EQ(m_map->updates, 201u);
}

} // namespace

#endif // _WIN32
