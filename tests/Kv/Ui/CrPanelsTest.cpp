// The chapter, profession and sex panels' rules: card-strip parameters, pictures and
// texts, the first selected chapter, the professions each chapter offers, the name
// label's languages and the sex cards' camera.
#include "Kv/Ui/Char/CrPanels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks the panels' rules by calling them directly, without creating a frame. Card parameters,
// picture and text numbers are compared with fixed values, while chapter and profession choices
// are run through small case tables. The camera test recomputes its numbers from one point and a
// target size. The context-based rules read fields that the tests write straight into a zeroed
// CrContext, so no call order is involved.
void ExpectParams(const UiCardSelectParams& p, float w, float h, float c, float d, float e,
                  uint32_t n) {
    EXPECT_FLOAT_EQ(p.cardWidth, w);
    EXPECT_FLOAT_EQ(p.cardHeight, h);
    EXPECT_FLOAT_EQ(p.nearDepth, c);
    EXPECT_FLOAT_EQ(p.farDepth, d);
    EXPECT_FLOAT_EQ(p.textScale, e);
    EXPECT_EQ(p.visibleCards, n);
}

TEST(CrPanelsTest, CardParameters) {
    ExpectParams(CrChapterCardParams(), 0.5f, 0.5f, 0, 0, 1.0f, 5);
    // The strip's count is two more than the professions offered: chapter 1 has 6 and gets 8,
    // chapters 2 and 3 have 8 and get 10.
    ExpectParams(CrProfessionCardParams(1), 0.333f, 1.3f, 0, 0.989f, 1.0f, 8);
    ExpectParams(CrProfessionCardParams(2), 0.333f, 1.3f, 0, 0.989f, 1.0f, 10);
    ExpectParams(CrProfessionCardParams(3), 0.333f, 1.3f, 0, 0.989f, 1.0f, 10);
    ExpectParams(CrSexCardParams(), 0.4f, 0.8f, -0.2f, 0, 1.0f, 4);
}

TEST(CrPanelsTest, ChapterCardsAndTheFirstSelection) {
    EXPECT_EQ(CR_CHAPTER_PICTURES[0], 164429u);
    EXPECT_EQ(CR_CHAPTER_PICTURES[1], 164431u);
    EXPECT_EQ(CR_CHAPTER_PICTURES[2], 205456u);
    EXPECT_FLOAT_EQ(CR_CHAPTER_UNOWNED_SATURATION, 0.3f);
    EXPECT_FLOAT_EQ(CR_CHAPTER_UNOWNED_VALUE, 0.8f);
    // Bit n of the mask stands for chapter n, and its result goes to enabled[n - 1]. The selection
    // is the index of the highest owned chapter: 0x0A has bits 1 and 3, so cards 0 and 2 are
    // enabled and index 2 is selected. In 0x1E bit 4 is ignored and the answer is still 2.
    struct Case {
        uint32_t mask, selected;
        bool e0, e1, e2;
    } cases[] = {
        {0x0A, 2, true, false, true}, // chapters 1 and 3: 3
        {0x00, 0, false, false, false}, // none: chapter 1, all disabled
        {0x01, 0, false, false, false}, // bit 0 is no chapter
        {0x04, 1, false, true, false},
        {0x1E, 2, true, true, true},
        {0x10, 0, false, false, false}, // bit 4 is no chapter here
    };
    for (const Case& c : cases) {
        // Starts as true throughout, so each false must have been written by the function.
        bool enabled[3] = {true, true, true};
        EXPECT_EQ(CrChapterCards(c.mask, enabled), c.selected) << c.mask;
        EXPECT_EQ(enabled[0], c.e0) << c.mask;
        EXPECT_EQ(enabled[1], c.e1) << c.mask;
        EXPECT_EQ(enabled[2], c.e2) << c.mask;
    }
    EXPECT_EQ(CrAdvertisementPicture(0), 205458u);
    EXPECT_EQ(CrAdvertisementPicture(1), 164433u);
    EXPECT_EQ(CrAdvertisementPicture(2), 205460u);
    // An index past the three chapters gives picture 0.
    EXPECT_EQ(CrAdvertisementPicture(3), 0u);
}

// Professions 1 to 6 are offered in each chapter, 7 and 8 only in chapter 2, and 9 and 10 only in
// chapter 3. The list holds profession numbers, so a card's position differs from its profession:
// in chapter 3, position 6 is profession 9.
TEST(CrPanelsTest, ProfessionCardsPerChapter) {
    CrContext context = {};
    struct Case {
        uint32_t chapter;
        std::vector<uint32_t> list;
        uint32_t strip;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6}, 8},
        {2, {1, 2, 3, 4, 5, 6, 7, 8}, 10},
        {3, {1, 2, 3, 4, 5, 6, 9, 10}, 10},
    };
    for (const Case& c : cases) {
        context.chapter = c.chapter;
        uint32_t list[CR_PROFESSIONS] = {};
        const uint32_t count = CrProfessionList(&context, list);
        EXPECT_EQ(std::vector<uint32_t>(list, list + count), c.list) << c.chapter;
        EXPECT_EQ(CrProfessionCardParams(c.chapter).visibleCards, c.strip);
    }
    const uint32_t pictures[10] = {164455, 164451, 164447, 164449, 164445,
                                   164443, 164441, 164453, 205464, 205462};
    const uint32_t cards[10] = {2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 31556, 34524};
    const uint32_t descriptions[10] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};
    for (uint32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(CrProfessionPicture(p), pictures[p - 1]) << p;
        EXPECT_EQ(CrProfessionCardText(p), cards[p - 1]) << p;
        EXPECT_EQ(CrProfessionDescriptionText(p), descriptions[p - 1]) << p;
    }
    // Professions count from 1, so 0 and 11 lie just outside the tables and must give 0 instead of
    // reading past them.
    EXPECT_EQ(CrProfessionPicture(0), 0u);
    EXPECT_EQ(CrProfessionCardText(11), 0u);
    EXPECT_EQ(CrProfessionDescriptionText(11), 0u);
}

TEST(CrPanelsTest, ProfessionNameOnlyInTheFourLanguages) {
    std::vector<uint32_t> shown;
    // Scans past the expected languages and collects the hits, so an extra language fails the test
    // as surely as a missing one.
    for (uint32_t language = 0; language < 20; ++language)
        if (CrProfessionShowsName(language))
            shown.push_back(language);
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 6, 7, 8}));
}

// The camera hangs on the given point. The eye is moved by 67.06707 along y and 1.401402 along z,
// and the target by half that z, 0.700701. Up is -z, so the eye sits slightly below what it looks
// at.
TEST(CrPanelsTest, SexCamera) {
    const CrSexCamera camera = CrSexFrame({10, 20, -30}, 256, 512);
    EXPECT_TRUE(camera.found);
    EXPECT_FLOAT_EQ(camera.eye.x, 10);
    EXPECT_FLOAT_EQ(camera.eye.y, 20 + 67.06707f);
    EXPECT_FLOAT_EQ(camera.eye.z, -30 + 1.401402f);
    EXPECT_FLOAT_EQ(camera.target.y, 20);
    EXPECT_FLOAT_EQ(camera.target.z, -30 + 0.700701f);
    EXPECT_FLOAT_EQ(camera.up.z, -1);
    // 1000 tan(0.1563035) = 157.5889...; twice that high for a 256 x 512 target.
    const float w = 1000.0f * std::tan(0.1563035f);
    // The extents are measured at distance 1000, the same as CR_SEX_FAR. The literal and the
    // formula are both checked. The height follows the target's shape: 512 / 256 = 2, so top is
    // about 315.18.
    EXPECT_NEAR(camera.right, 157.5889f, 1e-3);
    EXPECT_FLOAT_EQ(camera.left, -camera.right);
    EXPECT_NEAR(camera.right, w, 1e-3);
    EXPECT_FLOAT_EQ(camera.top, 2 * camera.right);
    EXPECT_FLOAT_EQ(camera.bottom, -camera.top);
    EXPECT_FLOAT_EQ(CR_SEX_FAR, 1000);
    // Only a point at exactly the origin is none.
    EXPECT_FALSE(CrSexFrame({0, 0, 0}, 256, 512).found);
    // Each axis is nudged alone by a tiny amount, which would catch a comparison with a tolerance
    // or one that looks at a single axis.
    EXPECT_TRUE(CrSexFrame({0, 0, 1e-6f}, 256, 512).found);
    EXPECT_TRUE(CrSexFrame({-1e-6f, 0, 0}, 256, 512).found);
    EXPECT_TRUE(CrSexFrame({0, 1e-6f, 0}, 256, 512).found);
    EXPECT_EQ(CR_SEX_CAPS_RENDER_TARGETS, 0x80000u);
}

TEST(CrPanelsTest, SexDressChapter) {
    CrContext context = {};
    EXPECT_EQ(CrSexDressChapter(&context), 1u); // no chapter yet
    context.chapter = 3;
    context.chapterIndex = 2;
    EXPECT_EQ(CrSexDressChapter(&context), 3u);
    // With no chapter and the PvP flag set, the answer comes from the index, plus one: index 1
    // gives chapter 2.
    context.chapter = 0;
    context.chapterIndex = 1;
    context.flags = CR_FLAG_PVP;
    EXPECT_EQ(CrSexDressChapter(&context), 2u);
}

} // namespace
