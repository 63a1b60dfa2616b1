// The explored alpha written into satellite tiles and the chunk geosets, on the
// recording back end.
#include "Kv/Ui/Game/Map/MpExploredLayer.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t MPL_TILE = 16;        // texels: 4 x 4 blocks a tile
constexpr uint32_t MPL_TILE_FLAGS = 368; // the satellite tiles' creation flags

uint64_t MplWord(const uint8_t* p) {
    uint64_t word = 0;
    for (uint32_t i = 0; i < 8; ++i)
        word |= uint64_t(p[i]) << (8 * i);
    return word;
}

} // namespace

class MpExploredLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseSystemClock();
        ImgStartup();
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        // Two tiles side by side, every block opaque with colour bytes 0x5A.
        std::vector<uint8_t> bits(MPL_TILE * MPL_TILE, 0x5A);
        for (size_t block = 0; block < bits.size() / 16; ++block)
            std::memset(&bits[block * 16], 0xFF, 8);
        for (HGrTexture& tile : m_tiles) {
            uint8_t* levels[1] = {bits.data()};
            tile = GrTextureCreate(levels, GR_FORMAT_DXT3, {MPL_TILE, MPL_TILE}, 1, MPL_TILE_FLAGS);
        }
        m_log.Take();
    }
    void TearDown() override {
        for (HGrTexture tile : m_tiles)
            HandleClose(tile);
        HandleClose(m_device);
        m_recorder.reset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    // The 64-bit alpha and colour words of block (c, r) of a tile as it is now.
    std::pair<uint64_t, uint64_t> Block(uint32_t tile, uint32_t c, uint32_t r) {
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims{};
        IGrTextureGetData(IGrTextureFromHandle(m_tiles[tile]))->GetLevel(0, &bits, &format, &dims);
        EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3));
        if (!bits)
            return {~0ull, ~0ull};
        const uint8_t* block = bits + (size_t(r) * (dims.x / 4) + c) * 16;
        return {MplWord(block), MplWord(block + 8)};
    }
    GmMapSatellite Satellite() { return {m_tiles, 2, 1, MPL_TILE}; }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    HGrTexture m_tiles[2] = {};
    CLogCapture m_log;
};

TEST_F(MpExploredLayerTest, SatelliteAlphaAcrossTilesKeepsColour) {
    // 8 x 4 blocks over two 4 x 4-block tiles; block (3, 1) explored, its right-hand
    // neighbour the first block of the second tile.
    std::vector<uint32_t> words(4, 0);
    words[0] = 1u << (1 * 8 + 3);
    const GmMapExploredBits bits{words.data(), 4, {8, 4}};
    GmMapSatelliteUpdateAlpha(Satellite(), bits, {0, 0, 32, 16});
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(Block(0, 3, 1).first, 0x3333333333333333u);
    EXPECT_EQ(Block(1, 0, 1).first, 0x0123012301230123u);
    EXPECT_EQ(Block(0, 2, 1).first, 0x2100210021002100u);
    EXPECT_EQ(Block(0, 0, 0).first, 0u);
    EXPECT_EQ(Block(1, 3, 3).first, 0u);
    for (uint32_t tile = 0; tile < 2; ++tile) {
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(Block(tile, c, r).second, 0x5A5A5A5A5A5A5A5Au) << tile << c << r;
        }
    }
}

TEST_F(MpExploredLayerTest, PartialUpdateTouchesOnlyItsTile) {
    std::vector<uint32_t> words(4, ~0u);
    const GmMapExploredBits bits{words.data(), 4, {8, 4}};
    // Texels 20..23 of the second tile, rounded to a 4 x 4 image.
    GmMapSatelliteUpdateAlpha(Satellite(), bits, {21, 5, 23, 7});
    EXPECT_EQ(Block(1, 1, 1).first, 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(Block(0, 0, 0).first, 0xFFFFFFFFFFFFFFFFu); // left as it was
    // Nothing explored now: the written block turns transparent, the rest is untouched.
    std::fill(words.begin(), words.end(), 0);
    GmMapSatelliteUpdateAlpha(Satellite(), bits, {21, 5, 23, 7});
    EXPECT_EQ(Block(1, 1, 1).first, 0u);
    EXPECT_EQ(Block(1, 2, 1).first, 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(Block(0, 3, 3).first, 0xFFFFFFFFFFFFFFFFu);
}

TEST_F(MpExploredLayerTest, BitsOfAnotherSizeReadAsUnexplored) {
    // A row of 16 blocks cannot be this 32-texel satellite's: logged, written transparent.
    std::vector<uint32_t> words(4, ~0u);
    for (Coord2u dims : {Coord2u{16, 4}, Coord2u{7, 4}}) {
        GmMapSatelliteUpdateAlpha(Satellite(), {words.data(), 4, dims}, {0, 0, 32, 16});
        EXPECT_NE(m_log.Take().find("Error: GmMapSatelliteUpdateAlpha: explored row of"),
                  std::string::npos)
            << dims.x;
        EXPECT_EQ(Block(0, 1, 1).first, 0u);
        EXPECT_EQ(Block(1, 2, 2).second, 0x5A5A5A5A5A5A5A5Au);
    }
    // The matching size at the same bits: all explored.
    GmMapSatelliteUpdateAlpha(Satellite(), {words.data(), 4, {8, 4}}, {0, 0, 32, 16});
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(Block(0, 1, 1).first, 0xFFFFFFFFFFFFFFFFu);
}

TEST_F(MpExploredLayerTest, ChunkGeoset) {
    std::vector<uint32_t> words(2 * 64, 0);
    words[2 * 33] = 1u << 18; // block (18, 33): 64-block rows, two words each
    HGrGeoset geoset =
        GmMapBuildChunkGeoset({512, 1024, 1024, 1536}, {words.data(), 128, {64, 64}}, {16, 32});
    ASSERT_NE(geoset, nullptr);
    EXPECT_EQ(GrFvfGetVertexSize(GM_MAP_CHUNK_FVF), 28u);
    HandleClose(geoset);
}
