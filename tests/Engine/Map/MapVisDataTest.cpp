/*
 * Checks how a stored list of block heights is imported and laid over a chunk's blocks. The
 * helpers build a payload byte by byte: a 16-byte header, then a blob holding one offset per chunk
 * and the lists those offsets point to. The fixture imports a payload against a fixed 2 x 1 chunk
 * map and keeps the record, whose heights the tests apply to one chunk's blocks. Heights are z
 * values that grow downwards, so a higher top is a smaller number.
 */
#include "Engine/Map/MapVisData.h"

#include "Engine/Map/MapVis.h"
#include "mapgen/MapGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Low byte first, whatever the host's byte order: 8 becomes 8, 0, 0, 0.
void MapVisTestPut32(std::vector<uint8_t>* out, uint32_t value) {
    for (int k = 0; k < 4; ++k)
        out->push_back(uint8_t(value >> (8 * k)));
}

void MapVisTestPutFloat(std::vector<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    MapVisTestPut32(out, bits);
}

// A map of 2 x 1 chunks: chunk 0 has the coded list, chunk 1 none.
std::vector<uint8_t> MapVisTestPayload(const std::vector<uint8_t>& codes, float base = -1000,
                                       float step = 10, int32_t secondEntry = -1) {
    std::vector<uint8_t> blob;
    // Offsets count from the start of the blob, so 8 skips the two 4-byte entries and lands on the
    // base. The default second entry, -1, marks a chunk without a list.
    MapVisTestPut32(&blob, 8);
    MapVisTestPut32(&blob, uint32_t(secondEntry));
    MapVisTestPutFloat(&blob, base);
    MapVisTestPutFloat(&blob, step);
    blob.insert(blob.end(), codes.begin(), codes.end());
    std::vector<uint8_t> out;
    MapVisTestPut32(&out, MAP_VISDATA_SIGNATURE);
    MapVisTestPut32(&out, 0);
    MapVisTestPutFloat(&out, 123.5f);
    // The header needs the blob's size, so the blob is finished first: 16 bytes plus the codes.
    MapVisTestPut32(&out, uint32_t(blob.size()));
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

// Codes that fill the 256 blocks after the given prefix with code 0 runs.
std::vector<uint8_t> MapVisTestFill(std::vector<uint8_t> codes, uint32_t done) {
    // A code written twice is followed by a count of further repeats, so each triple covers 2 +
    // run blocks: from 1 done, run is 253 and 1 + 2 + 253 = 256. The prefix must not cover exactly
    // 255 blocks, where the subtraction wraps, nor end in a lone 0, which would pair with the
    // first 0 added here.
    while (done < 256) {
        uint32_t run = 256 - done - 2 < 255 ? 256 - done - 2 : 255;
        codes.insert(codes.end(), {0, 0, uint8_t(run)});
        done += 2 + run;
    }
    return codes;
}

// The defaults span 6144 by 3072 units, which gives 2 x 1 chunks of 3072.
MapParams MapVisTestParams(float maxX = 6144 - 3072, float maxY = 3072) {
    MapParams params = {};
    params.minX = -3072;
    params.minY = 0;
    params.maxX = maxX;
    params.maxY = maxY;
    return params;
}

class MapVisDataTest : public testing::Test {
protected:
    void SetUp() override {
        for (MapVisBlock& b : m_blocks)
            b = {-500.0f, 0.0f};
    }
    void TearDown() override { MapVisDataDestroy(m_record); }
    // The old record goes first and m_record takes the result even on failure, so TearDown never
    // destroys the same record twice.
    bool Import(const std::vector<uint8_t>& payload) {
        MapVisDataDestroy(m_record);
        m_record = MapVisDataImport(MapVisTestParams(), uint32_t(payload.size()), payload.data());
        return m_record != nullptr;
    }
    MapVisBlock m_blocks[MAP_VISDATA_BLOCKS];
    MapVisData* m_record = nullptr;
};

TEST_F(MapVisDataTest, RepeatedCodesAreRuns) {
    // 7, 7, 0: two blocks of code 7; 7, 7, 3: five.
    for (uint32_t run : {0u, 3u}) {
        // Puts the tops back to -500, so the second pass does not start from the first one's -930.
        SetUp();
        ASSERT_TRUE(Import(MapVisTestPayload(MapVisTestFill({7, 7, uint8_t(run)}, 2 + run))))
            << run;
        MapVisDataApplyHeights(m_record, {0, 0}, m_blocks);
        // A code gives base + code * step: -1000 + 7 * 10 = -930. Eight blocks reach past the
        // longer run of five, which shows where it stops.
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(m_blocks[i].top, i < 2 + run ? -930.0f : -500.0f) << run << " " << i;
        EXPECT_EQ(m_blocks[0].floor, 0.0f);
    }
}

TEST_F(MapVisDataTest, OnlyHigherStoredTopsApply) {
    // Code 0 keeps the terrain's top; code 60 gives -400 (lower than -500): unchanged;
    // code 40 gives -600: applied; a code after a run is a new code.
    std::vector<uint8_t> codes = {0, 60, 40, 40, 1, 40};
    // The prefix covers 6 blocks: one each for 0 and 60, three for 40, 40, 1, and one for the last
    // 40.
    ASSERT_TRUE(Import(MapVisTestPayload(MapVisTestFill(codes, 6))));
    MapVisDataApplyHeights(m_record, {0, 0}, m_blocks);
    const float want[] = {-500, -500, -600, -600, -600, -600, -500};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(m_blocks[i].top, want[i]) << i;
    EXPECT_EQ(MapVisGetMargin(), 123.5f);
}

TEST_F(MapVisDataTest, ChunksOutsideTheTableOrWithoutDataAreLeft) {
    ASSERT_TRUE(Import(MapVisTestPayload(MapVisTestFill({90}, 1))));
    EXPECT_EQ(m_record->chunksX, 2u);
    EXPECT_EQ(m_record->chunksY, 1u);
    for (MapVisChunk chunk : {MapVisChunk{1, 0}, MapVisChunk{2, 0}, MapVisChunk{0, 1}}) {
        MapVisDataApplyHeights(m_record, chunk, m_blocks);
        EXPECT_EQ(m_blocks[0].top, -500.0f) << chunk.x << "," << chunk.y;
    }
    MapVisDataApplyHeights(nullptr, {0, 0}, m_blocks);
    EXPECT_EQ(m_blocks[0].top, -500.0f);
    // Chunks are counted rounded up.
    std::vector<uint8_t> payload = MapVisTestPayload(MapVisTestFill({90}, 1));
    // From -3072 to 1 is 3073 units, just over one chunk, so x counts 2; y spans 1 unit and still
    // counts 1.
    MapVisData* record = MapVisDataImport(MapVisTestParams(1, 1), uint32_t(payload.size()),
                                          payload.data());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->chunksX, 2u);
    EXPECT_EQ(record->chunksY, 1u);
    MapVisDataDestroy(record);
}

TEST_F(MapVisDataTest, BadDataGivesNoRecord) {
    std::vector<uint8_t> good = MapVisTestPayload(MapVisTestFill({}, 0));
    // The good blob is 19 bytes: 8 of table, 8 of base and step, 3 of codes. Offset 11 therefore
    // leaves room for base and step but no codes, and offset 12 cuts into them. Runs must end
    // exactly on block 256: 2 + 254 fits, 2 + 253 and 2 + 255 do not.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
    } cases[] = {
        {"good", good, true},
        {"blob one byte past the payload", [&] { auto d = good; d.pop_back(); return d; }(), false},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16), false},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 15), false},
        {"version 1", [&] { auto d = good; d[4] = 1; return d; }(), false},
        {"signature", [&] { auto d = good; d[0] = 0; return d; }(), false},
        {"stream ends early", MapVisTestPayload({0, 0, 253}), false},
        {"run to the 256th block", MapVisTestPayload({5, 5, 254}), true},
        {"run one past it", MapVisTestPayload({5, 5, 255}), false},
        {"last code repeated with a 0 run", MapVisTestPayload({0, 0, 252, 9, 9, 0}), true},
        {"run count missing at the end", MapVisTestPayload({0, 0, 252, 9, 9}), false},
        {"offset at the blob end", MapVisTestPayload({0, 0, 254}, -1000, 10, 19), false},
        {"offset to the last 8 bytes", MapVisTestPayload({0, 0, 254}, -1000, 10, 11), false},
        {"offset to the last 7 bytes", MapVisTestPayload({0, 0, 254}, -1000, 10, 12), false},
        {"negative offset", MapVisTestPayload({0, 0, 254}, -1000, 10, -2), false},
        {"second chunk's list checked", MapVisTestPayload({0, 0, 254}, -1000, 10, 8), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Import(c.data), c.ok) << c.what;
    }
    // A table larger than the blob.
    std::vector<uint8_t> small;
    MapVisTestPut32(&small, MAP_VISDATA_SIGNATURE);
    MapVisTestPut32(&small, 0);
    MapVisTestPutFloat(&small, 0);
    // Two table entries take 8 bytes, so a 7-byte blob cannot hold them.
    MapVisTestPut32(&small, 7);
    small.insert(small.end(), 7, 0xFF);
    EXPECT_FALSE(Import(small));
    // Byte 12 is the low byte of the blob size. With one more 0xFF both entries read -1, and a
    // table without lists is valid.
    small[12] = 8;
    small.push_back(0xFF);
    EXPECT_TRUE(Import(small));
}

TEST_F(MapVisDataTest, GeneratedFixtureImports) {
    TArray<uint8_t> data;
    MapGenVisData(3, 2, 1, &data);
    ASSERT_TRUE(Import(std::vector<uint8_t>(data.Ptr(), data.Ptr() + data.Count())));
    // No heights are compared here; the assertion covers the import alone.
    MapVisDataApplyHeights(m_record, {0, 0}, m_blocks);
}

} // namespace
