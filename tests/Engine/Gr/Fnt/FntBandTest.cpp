/*
 * Checks how a line of text too wide for one texture is cut into bands, how the bands stack into
 * pages, and how that layout becomes textured quads. Setup has to come first: it derives the
 * visible pixel rectangle and the band size from world height, origin, clip and text size, and the
 * queries for bands, places and pages answer from that state. FntGeoBuild reads the same band
 * object and is given the same height, origin, clip and text size again, so the two sets of
 * arguments must agree.
 */
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntGeo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

const Rect2f FNT_BAND_TEST_OPEN = {-1.0e6f, -1.0e6f, 1.0e6f, 1.0e6f};

// A band layout of a whole text at one world unit per font pixel.
void FntBandTestSetup(CFntBand* band, uint32_t textWidth, uint32_t lineHeight) {
    // The world height equals the line height in pixels, which makes the scale 1. A height of 42
    // for 21 rows would make it 2.
    band->Setup(float(lineHeight), {0.0f, 0.0f}, FNT_BAND_TEST_OPEN, {textWidth, lineHeight});
}

TEST(FntBand, WideTextSplitsIntoOverlappingBands) {
    CFntBand band;
    FntBandTestSetup(&band, 300, 21);
    EXPECT_EQ(band.GetBandDims().x, 256u);
    EXPECT_EQ(band.GetBandDims().y, 32u);
    EXPECT_EQ(band.GetLevelCount(), 9u);

    FntSize dims;
    FntClip clip;
    int32_t next;
    ASSERT_TRUE(band.GetBand(0, &dims, &clip, &next));
    // The layout adds an empty column on each side of the text, so 300 columns become -1 to 301,
    // with the right edge exclusive. Band 0 takes 256 of them and band 1 starts at 254, repeating
    // one column. The 47 columns left, 254 to 301, round up to a width of 64.
    EXPECT_EQ(dims.x, 256u);
    EXPECT_THAT((std::vector<int32_t>{clip.x0, clip.y0, clip.x1, clip.y1, next}),
                testing::ElementsAre(-1, 0, 255, 21, 254));
    ASSERT_TRUE(band.GetBand(1, &dims, &clip, &next));
    EXPECT_EQ(dims.x, 64u);
    EXPECT_EQ(dims.y, 32u);
    EXPECT_THAT((std::vector<int32_t>{clip.x0, clip.y0, clip.x1, clip.y1}), testing::ElementsAre(254, 0, 301, 21));
    EXPECT_FALSE(band.GetBand(2, &dims, nullptr, nullptr));

    uint32_t pages, fullLevels, lastLevels;
    FntSize full, last;
    EXPECT_EQ(band.GetPages(&pages, &full, &last, &fullLevels, &lastLevels), 9u);
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(last.x, 256u);
    EXPECT_EQ(last.y, 64u);
    EXPECT_EQ(full.y, 64u); // one page: the full size is the last
}

TEST(FntBand, BandAndPageCounts) {
    // lastX and lastY are the size of the last page, fullY the height of the pages before it. At
    // width 3000 there are 3002 columns and each further band adds 255, so 12 bands are needed.
    // Eight bands of 32 rows fill a page of 256, and the other four make the last page 128 high.
    struct Case {
        uint32_t width, lineHeight, bands, pages, lastX, lastY, fullY;
    } cases[] = {
        {254, 21, 1, 1, 256, 32, 32},   // fits one band
        {255, 21, 2, 1, 256, 64, 64},   // one column more needs a second
        {20, 21, 1, 1, 32, 32, 32},     // at least the band height wide
        {254, 3, 1, 1, 256, 32, 32},    // band height 4, then 8:1 aspect at most
        {0, 21, 1, 1, 4, 4, 4},         // empty text: one band of the smallest size
        {3000, 21, 12, 2, 256, 128, 256},
        {2100, 21, 9, 2, 64, 32, 256},  // one band alone on the last page
        {300, 200, 2, 2, 256, 256, 256}, // bands of 256 rows: one a page, at least as wide
    };
    for (const Case& c : cases) {
        CFntBand band;
        FntBandTestSetup(&band, c.width, c.lineHeight);
        uint32_t bands = 0;
        FntSize dims = {0, 0};
        while (band.GetBand(bands, &dims, nullptr, nullptr))
            ++bands;
        uint32_t pages;
        FntSize full, last;
        band.GetPages(&pages, &full, &last, nullptr, nullptr);
        EXPECT_EQ(bands, c.bands) << c.width;
        EXPECT_EQ(pages, c.pages) << c.width;
        EXPECT_EQ(last.x, c.lastX) << c.width;
        EXPECT_EQ(last.y, c.lastY) << c.width;
        EXPECT_EQ(full.y, c.fullY) << c.width;
        uint32_t page;
        FntSize place;
        band.GetBandPlace(bands - 1, &page, &place);
        EXPECT_EQ(page, pages - 1) << c.width;
    }
}

TEST(FntBand, BandPlacesStackDownEachPage) {
    CFntBand band;
    FntBandTestSetup(&band, 3000, 21);
    uint32_t page;
    FntSize place;
    // With eight bands to a page, band 7 is the last on page 0, at row 7 * 32 = 224, and band 9 is
    // the second on page 1.
    band.GetBandPlace(7, &page, &place);
    EXPECT_EQ(page, 0u);
    EXPECT_EQ(place.y, 224u);
    band.GetBandPlace(9, &page, &place);
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(place.x, 0u);
    EXPECT_EQ(place.y, 32u);
    uint32_t fullLevels, lastLevels;
    EXPECT_EQ(band.GetPages(nullptr, nullptr, nullptr, &fullLevels, &lastLevels), 9u);
    EXPECT_EQ(fullLevels, 9u);

    // Levels of a small band stop at its larger side.
    CFntBand small;
    FntBandTestSetup(&small, 20, 5);
    EXPECT_EQ(small.GetLevelCount(), 6u);
    small.GetPages(nullptr, nullptr, nullptr, &fullLevels, &lastLevels);
    EXPECT_EQ(lastLevels, 6u);
}

TEST(FntBand, ClippingGivesTheVisibleRectangle) {
    struct Case {
        Rect2f clip;
        // Pixel rows count down from the top of the text while world y runs up, and partly covered
        // pixels are kept. In the first case the text top is at 5 + 42 = 47, so y0 is (47 - 40) /
        // 2 = 3.5 rounded down to 3, and y1 is (47 - 10) / 2 = 18.5 rounded up to 19.
        uint32_t x0, y0, x1, y1;
    } cases[] = {
        // Origin (10, 5), two world units a pixel, text 100 x 21 (world 200 x 42).
        {{30, 10, 111, 40}, 10, 3, 51, 19},
        {{-50, -50, 500, 500}, 0, 0, 100, 21},
        {{300, -50, 500, 500}, 0, 0, 0, 0},         // clip right of the text
        {{-50, -50, 5, 500}, 0, 0, 0, 0},           // clip left of the origin
        {{-50, 60, 500, 500}, 0, 0, 0, 0},          // clip above the text
        {{-50, -50, 500, 1}, 0, 0, 0, 0},           // and below
        {{-1e30f, -1e30f, 1e30f, 1e30f}, 0, 0, 100, 21},
        {{1e30f, 1e30f, -1e30f, -1e30f}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CFntBand band;
        band.Setup(42.0f, {10.0f, 5.0f}, c.clip, {100, 21});
        EXPECT_THAT((std::vector<uint32_t>{band.m_x0, band.m_y0, band.m_x1, band.m_y1}),
                    testing::ElementsAre(c.x0, c.y0, c.x1, c.y1))
            << c.clip.x0 << " " << c.clip.y0 << " " << c.clip.x1 << " " << c.clip.y1;
    }
    CFntBand band;
    // A zero world height leaves no scale to divide by; the result must be an empty rectangle.
    band.Setup(0.0f, {0, 0}, FNT_BAND_TEST_OPEN, {100, 21});
    EXPECT_EQ(band.m_x1, 0u);
}

TEST(FntBand, LevelBuffersHoldTheirPixels) {
    CFntBand band;
    FntBandTestSetup(&band, 100, 40);
    const FntSize dims = band.GetBandDims();
    uint8_t* const* levels = band.GetLevels();
    for (uint32_t l = 0; l < band.GetLevelCount(); ++l) {
        const uint32_t w = (dims.x >> l) ? dims.x >> l : 1;
        const uint32_t h = (dims.y >> l) ? dims.y >> l : 1;
        memset(levels[l], int(0xA0 + l), size_t(w) * h); // out of bounds trips the sanitiser
    }
    // Clears three rows of level 0. The byte just after them must keep its 0xA0, and level 1 its
    // 0xA1, which also shows that the two buffers do not overlap there.
    uint8_t* zeroed = band.ClearBand({dims.x, 3});
    EXPECT_EQ(zeroed, levels[0]);
    EXPECT_EQ(zeroed[3 * dims.x - 1], 0);
    EXPECT_EQ(zeroed[3 * dims.x], 0xA0);
    EXPECT_EQ(levels[1][0], 0xA1);
}

TEST(FntBand, ContractAssertions) {
    CFntBand band;
    FntBandTestSetup(&band, 300, 21);
    // EXPECT_EXIT runs the call in a child process, so the band here can still be used afterwards.
    EXPECT_EXIT(band.GetBand(0, nullptr, nullptr, nullptr), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("bandDims || bandClip || nextClipLeft"));
    band.SetSize(false); // 22 rows: not a divisor of a page
    EXPECT_EXIT(band.GetPages(nullptr, nullptr, nullptr, nullptr, nullptr), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("bandsPerPage * m_bandDims.y == FONT_MAX_CY"));
}

struct FntGeoTestQuad {
    float x0, x1, top, bottom, u0, u1, v0, v1;
};

// Corners come in the order top left, top right, bottom left, bottom right, which the index
// pattern 0 1 2, 2 1 3 relies on.
void FntGeoTestExpectQuad(const TArray<FntGeoVertex>& vertices, uint32_t quad, const FntGeoTestQuad& q) {
    const FntGeoVertex* v = &vertices[quad * 4];
    const float want[4][4] = {{q.x0, q.top, q.u0, q.v0},
                              {q.x1, q.top, q.u1, q.v0},
                              {q.x0, q.bottom, q.u0, q.v1},
                              {q.x1, q.bottom, q.u1, q.v1}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << quad << ":" << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << quad << ":" << i;
        EXPECT_FLOAT_EQ(v[i].u, want[i][2]) << quad << ":" << i;
        EXPECT_FLOAT_EQ(v[i].v, want[i][3]) << quad << ":" << i;
    }
}

TEST(FntGeo, OneQuadPerBandIntoItsPage) {
    CFntBand band;
    const Coord3f origin = {10.0f, 20.0f, 0.5f};
    band.Setup(42.0f, {origin.x, origin.y}, FNT_BAND_TEST_OPEN, {300, 21});
    TArray<FntGeoVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> starts;
    FntGeoBuild(42.0f, origin, FNT_BAND_TEST_OPEN, {300, 21}, band, 2, &vertices, &indices, &starts);
    ASSERT_EQ(vertices.Count(), 8u);
    FntGeoTestExpectQuad(vertices, 0, {10, 520, 62, 20, 0, 1, 0, 21.0f / 64});
    // Two units a pixel put the left edge at 10 + 2 * 255 = 520 and the right at 10 + 2 * 301 =
    // 612. The band lies 32 rows down a page of 64, so v runs from 0.5 to (32 + 21) / 64.
    FntGeoTestExpectQuad(vertices, 1, {520, 612, 62, 20, 0, 47.0f / 256, 0.5f, 53.0f / 64});
    EXPECT_EQ(vertices[5].z, 0.5f);
    EXPECT_THAT(std::vector<uint16_t>(indices.begin(), indices.end()),
                testing::ElementsAre(0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7));
    EXPECT_THAT(std::vector<uint32_t>(starts.begin(), starts.end()), testing::ElementsAre(0, 8));
}

TEST(FntGeo, IndicesRestartOnEachPage) {
    CFntBand band;
    const Rect2f clip = {50.0f, 4.0f, 1.0e6f, 1.0e6f};
    band.Setup(21.0f, {0.0f, 0.0f}, clip, {3000, 21});
    EXPECT_EQ(band.m_x0, 50u);
    TArray<FntGeoVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> starts;
    vertices.Add({}); // the arrays are replaced
    FntGeoBuild(21.0f, {0.0f, 0.0f, 0.0f}, clip, {3000, 21}, band, 12, &vertices, &indices, &starts);
    ASSERT_EQ(vertices.Count(), 48u);
    EXPECT_THAT(std::vector<uint32_t>(starts.begin(), starts.end()), testing::ElementsAre(0, 32, 48));
    // Entry 42 is the first index of the eighth quad, the last on page 0. The next quad starts
    // again at 0 because indices count from the page's own entry in starts.
    EXPECT_THAT(std::vector<uint16_t>(indices.begin() + 42, indices.begin() + 54),
                testing::ElementsAre(28, 29, 30, 30, 29, 31, 0, 1, 2, 2, 1, 3));
    // Starts at the clip, bottom at the clip; the second page is 256 x 128.
    FntGeoTestExpectQuad(vertices, 0, {50, 305, 21, 4, 0, 1, 0, 17.0f / 256});
    // Quad 9 is the second on its page, so v starts at row 32; the clip leaves 21 - 4 = 17 rows,
    // ending at 49.
    FntGeoTestExpectQuad(vertices, 9, {50 + 9 * 255.0f, 50 + 10 * 255.0f, 21, 4, 0, 1, 32.0f / 128, 49.0f / 128});

    // Fewer bands rendered than laid out: the later pages stay empty.
    FntGeoBuild(21.0f, {0.0f, 0.0f, 0.0f}, clip, {3000, 21}, band, 3, &vertices, &indices, &starts);
    EXPECT_EQ(indices.Count(), 18u);
    EXPECT_THAT(std::vector<uint32_t>(starts.begin(), starts.end()), testing::ElementsAre(0, 12, 12));
}

} // namespace
