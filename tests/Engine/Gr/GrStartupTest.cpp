#include "Engine/Gr/GrStartup.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntConvert.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrFvf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> s_startupLog;

void StartupLogSink(uint32_t severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_startupLog.push_back(text);
}

TEST(GrStartup, RegistriesHoldTheirLists) {
    GrStartup();
    GrStartup(); // a second call registers nothing again
    EXPECT_EQ(IGrFvfGetConverterCount(), 44u);
    EXPECT_EQ(IGrClothGetCopierCount(), 8u);
    EXPECT_EQ(FntConvertGetCount(), 16u);
    EXPECT_EQ(g_grDdiSmallPow2, 64u);
    EXPECT_EQ(g_grDdiLargePow2, 256u);
}

TEST(GrStartup, FastPathLookups) {
    struct Case {
        uint32_t dest, source, transform, row; // row 0: no fast path
    } cases[] = {
        {0x0005, 0x0007, 1, 3},  {0x0005, 0x0007, 0, 0},  {0x0001, 0x0005, 0, 1},
        {0x0705, 0x0105, 0, 29}, {0x0705, 0x0105, 1, 32}, {0x0F41, 0x0F35, 0, 44},
        {0x0343, 0x0337, 0, 38}, {0x0007, 0x0005, 1, 0},  {0x0005, 0x0001, 7, 0},
    };
    for (const Case& c : cases) {
        const CGrFvfConverter* conv = IGrFvfFindConverter(c.dest, c.source, c.transform);
        EXPECT_EQ(conv ? conv->m_row : 0, c.row) << std::hex << c.dest << " " << c.source;
    }
    // Any non-zero transform word is the transform flag.
    EXPECT_EQ(IGrFvfFindConverter(0x0005, 0x0007, 5)->m_row, 3u);
    // A source group the destination drops untransformed is refused at registration.
    EXPECT_EXIT(CGrFvfConverter(0x0001, 0x0003, 0, 99), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("!(sourceFvf & GR_FVF_GROUP)"));
}

TEST(GrStartup, ClothCopiersTellCollidingKeysApart) {
    // (2, no flip) and (1, flip) share a hash, as do (4, no flip) and (2, flip).
    for (uint32_t flip = 0; flip < 2; ++flip) {
        for (uint32_t count = 1; count <= 4; ++count) {
            const CGrVertexCopier* copier = IGrClothFindCopier(count, flip);
            ASSERT_TRUE(copier);
            EXPECT_EQ(copier->m_row, flip * 4 + count);
            EXPECT_EQ(copier->VertexSize(), 24 + 8 * count);
        }
    }
    EXPECT_EQ(IGrClothFindCopier(1, 0)->VertexSize(), 32u);
    EXPECT_FALSE(IGrClothFindCopier(5, 0));
}

TEST(GrStartup, FontConverterLookup) {
    LogAddSink(StartupLogSink);
    s_startupLog.clear();
    struct Case {
        uint32_t bytes, effects, row;
    } cases[] = {
        {4, 0x10, 13},                                                     // K, never L
        {4, 0, 3},     {4, 0x4, 8}, {1, 0, 1}, {2, 0x40, 16}, {2, 0x2, 2}, // 0x2 is masked away
        {2, 0x82, 2},                                                      // and so is 0x80
        {2, 0x11, 0}, // no converter for both bits: falls back to effects 0
    };
    for (const Case& c : cases) {
        const CFntConverter* conv = FntConvertFind(c.bytes, c.effects);
        EXPECT_EQ(conv->m_row, c.row ? c.row : 2u) << c.bytes << " " << c.effects;
    }
    EXPECT_THAT(s_startupLog,
                testing::ElementsAre(u"FontConvert(): No converter available for effects 0x11"));
    s_startupLog.clear();
    EXPECT_EQ(FntConvertFind(1, 0x8)->m_row, 1u);
    EXPECT_THAT(s_startupLog,
                testing::ElementsAre(u"FontConvert(): No converter available for effects 0x8"));
    LogRemoveSink(StartupLogSink);
    EXPECT_EXIT(FntConvertFind(3, 0x10), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("conv"));
}

} // namespace
