/*
 * Builds cube-map payloads and checks the import, the nearest-sample lookup and the choice of a
 * default texture. Samples carry a position, flags and an embedded image, which the import turns
 * into a texture, with a white cube in place of an image it cannot use. Textures are compared by
 * their first compressed block, against the source bytes or a solid-colour cube made for the
 * purpose. Log output is captured, because a replaced image shows up there while the import still
 * succeeds.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include "../Gr/GrTestFixture.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MsChunk.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The base set-up has to run first, as the image start-up is added on top of the graphics fixture.
class CubeMapTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup(); // a one-level image gets its chain generated
    }
};

struct CubeMapTestSample {
    Coord3f position;
    uint32_t flags;
    std::vector<uint8_t> image; // empty: a valid cube of seed `seed`
    uint32_t seed;
};

// Layout: signature, version, a zero byte and a 16-bit sample count, 11 bytes in all; then per
// sample a 20-byte header of image size, position and flags followed by the image; last a closing
// byte of 255. The rejection test relies on these offsets.
TArray<uint8_t> CubeMapTestPayload(const std::vector<CubeMapTestSample>& samples) {
    TArray<uint8_t> out;
    MsChunkPut32(&out, CUBE_MAP_SIGNATURE);
    MsChunkPut32(&out, CUBE_MAP_VERSION);
    out.Add(uint8_t(0));
    MsChunkPut16(&out, uint32_t(samples.size()));
    for (const CubeMapTestSample& s : samples) {
        TArray<uint8_t> image;
        if (s.image.empty())
            MapGenCubeImage(s.seed, &image);
        else
            image.Add(s.image.data(), uint32_t(s.image.size()));
        // The size is that of the finished image, so the image must be built before its header is
        // written.
        MsChunkPut32(&out, image.Count());
        MsChunkPutF(&out, s.position.x);
        MsChunkPutF(&out, s.position.y);
        MsChunkPutF(&out, s.position.z);
        MsChunkPut32(&out, s.flags);
        out.Add(image.Ptr(), image.Count());
    }
    out.Add(uint8_t(255));
    return out;
}

// The first DXT1 block of face 0 of a cube texture.
std::vector<uint8_t> CubeMapTestBlock(HHandle texture) {
    // The cast is unchecked, so the handle must belong to a cube texture. The 8 bytes are copied
    // out, which lets the caller close the texture afterwards.
    auto* data = static_cast<CIGrTextureCubeData*>(IGrTextureGetData(IGrTextureFromHandle(texture)));
    const uint8_t* bits = data->m_cubeBits[0][0];
    return std::vector<uint8_t>(bits, bits + 8);
}

std::vector<uint8_t> CubeMapTestColorBlock(uint32_t color) {
    HHandle solid = GrTextureCubeCreateColor(color, 0);
    std::vector<uint8_t> block = CubeMapTestBlock(solid);
    HandleClose(solid);
    return block;
}

// Decoded images become their samples' textures; an image that does not decode gets a
// white cube and one error line without failing the import.
TEST_F(CubeMapTest, ImportLoadsImagesAndWhitensBadOnes) {
    CLogCapture log;
    TArray<uint8_t> payload = CubeMapTestPayload({
        {{1, 2, 3}, 0, {}, 0x12345678},
        {{4, 5, 6}, 1, {1, 2, 3, 4}, 0},
    });
    CubeMapData* record = CubeMapImport(payload.Count(), payload.Ptr(), nullptr);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->samples.Count(), 2u);
    EXPECT_EQ(record->samples[1].position.z, 6.0f);
    EXPECT_EQ(record->samples[1].flags, 1u);
    TArray<uint8_t> image;
    MapGenCubeImage(0x12345678, &image);
    // The image data starts after a 128-byte header, so bytes 128 to 135 are the first block of
    // the first face, and they must reach the texture unchanged.
    EXPECT_EQ(CubeMapTestBlock(record->samples[0].texture),
              std::vector<uint8_t>(image.Ptr() + 128, image.Ptr() + 136));
    EXPECT_EQ(CubeMapTestBlock(record->samples[1].texture), CubeMapTestColorBlock(CUBE_MAP_WHITE));
    EXPECT_EQ(log.Take(), "Error: Failed to load cubeMap sample cube texture data.\n");
    CubeMapDestroy(record);
}

// A one-level DXT1 cube image of the given sides, the generator's header otherwise.
std::vector<uint8_t> CubeMapTestImage(uint32_t w, uint32_t h) {
    TArray<uint8_t> generated;
    MapGenCubeImage(1, &generated);
    std::vector<uint8_t> image(generated.Ptr(), generated.Ptr() + 128);
    // Sides round up to whole 4x4 blocks of 8 bytes: 4x3 still takes one block, 8 bytes, and 12x4
    // takes three, 24 bytes.
    const uint32_t blockBytes = ((w + 3) / 4) * ((h + 3) / 4) * 8;
    // Pairs of header offset and value: height, width, bytes per face and level count. Height
    // comes before width.
    const uint32_t fields[][2] = {{12, h}, {16, w}, {20, blockBytes}, {28, 1}};
    for (const auto& f : fields)
        std::memcpy(image.data() + f[0], &f[1], 4);
    // Six faces of one level each. The pattern starts 5, 42, 79, which keeps a loaded texture
    // apart from the white cube.
    for (uint32_t i = 0; i < 6 * blockBytes; ++i)
        image.push_back(uint8_t(i * 37 + 5));
    return image;
}

// A decoded image whose sides a cube texture cannot take (under 4, not a power of two)
// is freed: the sample gets the white cube and one error line; the sides at the limits
// load.
TEST_F(CubeMapTest, ImageSidesOutsideTheCubeLimitsGiveWhite) {
    struct Case {
        uint32_t w, h;
        const char* log; // empty: loads
    } cases[] = {
        {4, 4, ""},
        {8, 4, ""},
        {4, 3, "Error: CubeMap sample cube texture 4x3: dimensions too small.\n"},
        {3, 4, "Error: CubeMap sample cube texture 3x4: dimensions too small.\n"},
        {12, 4, "Error: CubeMap sample cube texture 12x4: dimensions not a power of two.\n"},
        {4, 12, "Error: CubeMap sample cube texture 4x12: dimensions not a power of two.\n"},
    };
    const std::vector<uint8_t> white = CubeMapTestColorBlock(CUBE_MAP_WHITE);
    for (const Case& c : cases) {
        CLogCapture log;
        TArray<uint8_t> payload = CubeMapTestPayload({{{0, 0, 0}, 0, CubeMapTestImage(c.w, c.h), 0}});
        CubeMapData* record = CubeMapImport(payload.Count(), payload.Ptr(), nullptr);
        ASSERT_TRUE(record) << c.w << "x" << c.h;
        ASSERT_EQ(record->samples.Count(), 1u);
        EXPECT_EQ(log.Take(), c.log) << c.w << "x" << c.h;
        const bool loaded = !*c.log;
        // Ties the two signs together: a row without an expected log line must show its own image,
        // and a row with one must show white.
        EXPECT_EQ(CubeMapTestBlock(record->samples[0].texture) != white, loaded) << c.w << "x" << c.h;
        CubeMapDestroy(record);
    }
}

// Every cut of the payload, and each wrong header field, fails the import.
TEST_F(CubeMapTest, ImportRejectsShortAndMismatchedPayloads) {
    CLogCapture log;
    TArray<uint8_t> payload = CubeMapTestPayload({{{0, 0, 0}, 0, {}, 7}, {{1, 0, 0}, 0, {}, 8}});
    // Stops one short of the full size, so the closing byte is proved to be required as well.
    for (uint32_t size = 0; size < payload.Count(); ++size)
        EXPECT_EQ(CubeMapImport(size, payload.Ptr(), nullptr), nullptr) << size;
    // The signature, the version, the zero byte after them and the closing 255. Flipping a single
    // bit in any of them must be enough for a refusal.
    const uint32_t offsets[] = {0, 4, 8, payload.Count() - 1};
    for (uint32_t offset : offsets) {
        std::vector<uint8_t> bad(payload.begin(), payload.end());
        bad[offset] ^= 1;
        EXPECT_EQ(CubeMapImport(uint32_t(bad.size()), bad.data(), nullptr), nullptr) << offset;
    }
    // The untouched payload still loads, so the failures above came from the cuts and flips. The
    // empty log shows that refusals are silent.
    CubeMapData* record = CubeMapImport(payload.Count(), payload.Ptr(), nullptr);
    ASSERT_TRUE(record);
    CubeMapDestroy(record);
    EXPECT_EQ(log.Take(), "");
}

// Nearest sample by squared distance, the first on ties; without samples one grey cube,
// made once.
TEST_F(CubeMapTest, NearestSampleAndGreyDefault) {
    TArray<uint8_t> payload = CubeMapTestPayload({
        {{10, 0, 0}, 0, {}, 1},
        {{-10, 0, 0}, 0, {}, 2},
        {{0, 0, 30}, 0, {}, 3},
    });
    CubeMapData* record = CubeMapImport(payload.Count(), payload.Ptr(), nullptr);
    ASSERT_TRUE(record);
    const HHandle* t0 = &record->samples[0].texture;
    EXPECT_EQ(CubeMapGetNearest(record, {0, 0, 0}), t0[0]); // tie: the first
    // Squared distances are 90.25 to the second sample and 110.25 to the first.
    EXPECT_EQ(CubeMapGetNearest(record, {-0.5f, 0, 0}), record->samples[1].texture);
    // The third sample is 9 away, squared 81, against 100 + 441 = 541 for the other two.
    EXPECT_EQ(CubeMapGetNearest(record, {0, 0, 21}), record->samples[2].texture);
    EXPECT_EQ(CubeMapGetNearest(record, {0, 0.5f, 0}), t0[0]); // tie off the axis
    // The grey cube is made on demand, so a record with samples never gets one from these lookups.
    EXPECT_EQ(record->defaultTexture, nullptr);
    CubeMapDestroy(record);

    CubeMapData* empty = CubeMapCreate();
    HHandle grey = CubeMapGetNearest(empty, {5, 5, 5});
    ASSERT_TRUE(grey);
    // The same handle for another position shows that the cube is kept in the record and reused.
    // The test does not close it.
    EXPECT_EQ(CubeMapGetNearest(empty, {-5, 0, 0}), grey);
    EXPECT_EQ(CubeMapTestBlock(grey), CubeMapTestColorBlock(CUBE_MAP_GREY));
    CubeMapDestroy(empty);
}

// Selector 1 looks at sample 0's bit 0 only; a duplicate the caller closes.
TEST_F(CubeMapTest, DefaultIsTheFlaggedFirstSample) {
    EXPECT_EQ(CubeMapGetDefault(nullptr, 1), nullptr);
    // Flags 3 on sample 0 include bit 0, so this record has a default. In the next one sample 0
    // has flags 2, and the set bit on sample 1 must not count.
    TArray<uint8_t> flagged = CubeMapTestPayload({{{0, 0, 0}, 3, {}, 1}, {{1, 0, 0}, 1, {}, 2}});
    TArray<uint8_t> later = CubeMapTestPayload({{{0, 0, 0}, 2, {}, 1}, {{1, 0, 0}, 1, {}, 2}});
    CubeMapData* a = CubeMapImport(flagged.Count(), flagged.Ptr(), nullptr);
    CubeMapData* b = CubeMapImport(later.Count(), later.Ptr(), nullptr);
    ASSERT_TRUE(a && b);
    HHandle first = CubeMapGetDefault(a, 1);
    ASSERT_TRUE(first);
    // The duplicate is a handle of its own, so the textures behind the handles are compared.
    EXPECT_EQ(IGrTextureFromHandle(first), IGrTextureFromHandle(a->samples[0].texture));
    HandleClose(first);
    EXPECT_EQ(CubeMapGetDefault(a, 0), nullptr);
    EXPECT_EQ(CubeMapGetDefault(a, 2), nullptr);
    EXPECT_EQ(CubeMapGetDefault(b, 1), nullptr);
    CubeMapData* empty = CubeMapCreate();
    EXPECT_EQ(CubeMapGetDefault(empty, 1), nullptr);
    CubeMapDestroy(empty);
    CubeMapDestroy(a);
    CubeMapDestroy(b);
}

// The generated chunk imports whole.
TEST_F(CubeMapTest, GeneratedChunkImports) {
    TArray<uint8_t> payload;
    MapGenCubeMap(5, 2, &payload);
    CubeMapData* record = CubeMapImport(payload.Count(), payload.Ptr(), nullptr);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->samples.Count(), 2u);
    HHandle def = CubeMapGetDefault(record, 1);
    EXPECT_TRUE(def);
    // Tolerates a null handle, which is possible here because the check above does not stop the
    // test.
    HandleCloseIfValid(def);
    CubeMapDestroy(record);
}

} // namespace
