// The download windows' controls on a small surface: DXT1 decoding, centring,
// stripes, bars, tiled and multiplied pictures and the shine.
#include "Kv/Download/DnCtl.h"
#include "../Alert/AlertTestUtil.h"
#include "Base/Compress/CmpApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using DnRows = std::vector<std::string>;

TEST(DnCtl, DecodesFourAndThreeColourBlocks) {
    // 0xF800 red and 0x001F blue; index 0, 1, 2, 3 in the first row, lowest bits first.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0xFF};
    uint32_t pixels[16];
    DnDecodeBlock(four, pixels);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[1], 0xFF0000FFu);
    EXPECT_EQ(pixels[2], 0xFFAA0055u); // (2 × 255 + 0 + 1) / 3, (0 + 255 + 1) / 3
    EXPECT_EQ(pixels[3], 0xFF5500AAu);
    EXPECT_EQ(pixels[4], 0xFFFF0000u);
    EXPECT_EQ(pixels[15], 0xFF5500AAu);
    // Colour 0 not above colour 1: the midpoint, then transparent.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    DnDecodeBlock(three, pixels);
    EXPECT_EQ(pixels[2], 0xFF800080u);
    EXPECT_EQ(pixels[3], 0u);
    // Six-bit green 32 expands by its top bits; equal colours give three colours.
    const uint8_t green[8] = {0x00, 0x04, 0x00, 0x04, 0x00, 0, 0, 0};
    DnDecodeBlock(green, pixels);
    EXPECT_EQ(pixels[0], 0xFF008200u);
}

TEST(DnCtl, CentreRectStaysInTheWindow) {
    const struct {
        AlertRect rect;
        int32_t width, height;
        AlertRect out;
    } cases[] = {
        {{28, 50, 488, 186}, 460, 136, {28, 50, 488, 186}}, // the logo
        {{28, 50, 488, 186}, 512, 360, {0, 0, 512, 360}},   // too large: pushed both ways
        {{28, 50, 488, 186}, 80, 64, {218, 86, 298, 150}},
        {{400, 300, 512, 360}, 200, 100, {312, 260, 512, 360}}, // past the right and bottom
        {{0, 0, 10, 10}, 40, 20, {0, 0, 40, 20}},               // past the left and top
        {{0, 0, 10, 10}, 600, 20, {0, 0, 512, 20}},             // wider than the window
    };
    for (const auto& c : cases) {
        AlertRect out = DnCentreRect(c.rect, c.width, c.height, 512, 360);
        EXPECT_EQ(out.left, c.out.left) << c.width;
        EXPECT_EQ(out.top, c.out.top) << c.width;
        EXPECT_EQ(out.right, c.out.right) << c.width;
        EXPECT_EQ(out.bottom, c.out.bottom) << c.width;
    }
}

TEST(DnCtl, StripesAndBars) {
    const uint32_t stripes[4] = {0xFF737373, 0xFF737373, 0x007D7D7D, 0x007D7D7D};
    AlertTestSurface surface(10, 2);
    DnCtlPattern(0, {1, 0, 10, 2}, stripes, 4).Draw(surface.Get());
    // Copied, not blended: the alpha of a pattern colour does not matter.
    const std::map<uint8_t, char> legend = {{0, '.'}, {0x73, 's'}, {0x7D, 'S'}, {0x46, '#'}};
    EXPECT_EQ(surface.Rows(legend), (DnRows{".ssSSssSSs", ".ssSSssSSs"}));

    const struct {
        uint32_t value;
        const char* row;
    } bars[] = {{0, "........"},
                {2048, "####...."},
                {4095, "#######."},
                {4096, "########"},
                {0xFFFFFFFF, "########"}};
    for (const auto& b : bars) {
        AlertTestSurface bar(8, 1);
        DnCtlBar(0, {0, 0, 8, 1}, 0xFF464646, b.value).Draw(bar.Get());
        EXPECT_EQ(bar.Rows(legend)[0], b.row) << b.value;
    }
}

TEST(DnCtl, PercentBarBorderAndFill) {
    const std::map<uint8_t, char> legend = {{0, '.'}, {0x46, '#'}};
    const struct {
        uint32_t value;
        const char* middle;
    } cases[] = {
        {0, "##........##"},   // only the border
        {7, "###.......##"},   // 2 + (7 × 8 + 50) / 100 = 3: rounded
        {50, "######....##"},  // 2 + (50 × 8 + 50) / 100 = 6
        {100, "############"}, // reaches 2 pixels short of the right edge, the border
        {250, "############"},
    };
    for (const auto& c : cases) {
        AlertTestSurface surface(12, 6);
        DnCtlPercentBar(2, {0, 0, 12, 6}, 0xFF464646, 0xFFE0E0E0, c.value).Draw(surface.Get());
        DnRows rows = surface.Rows(legend);
        EXPECT_EQ(rows[0], "############") << c.value;
        EXPECT_EQ(rows[2], c.middle) << c.value;
        EXPECT_EQ(rows[5], "############") << c.value;
    }
    // Without room inside, only the border.
    AlertTestSurface flat(12, 4);
    DnCtlPercentBar(2, {0, 0, 12, 4}, 0xFF464646, 0, 100).Draw(flat.Get());
    EXPECT_EQ(flat.Rows(legend), (DnRows(4, "############")));
}

// A picture of two solid blocks side by side, the second with a transparent corner.
struct DnTestPicture {
    DnTestPicture() {
        const uint8_t blocks[16] = {
            0x10, 0x84, 0x10, 0x84, 0x00, 0x00, 0x00, 0x00, // grey 0x84, all index 0
            0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, // black, pixel 0 transparent
        };
        packed.resize(sizeof(blocks));
        uint32_t bytes = 0;
        CmpCompress(packed.data(), &bytes, blocks, sizeof(blocks), nullptr, 0, 0);
        picture = {8, 4, bytes, packed.data(), sizeof(blocks)};
    }
    std::vector<uint8_t> packed;
    DnPicture picture;
};

TEST(DnCtl, PicturesTileInWholeBlocks) {
    DnTestPicture test;
    const std::map<uint8_t, char> legend = {{0x33, '.'}, {0x84, 'g'}, {0, 'k'}};
    AlertTestSurface surface(22, 7, 0x33);
    DnCtlImage(0, {1, 1, 21, 7}, test.picture).Draw(surface.Get());
    DnRows rows = surface.Rows(legend);
    // Five whole blocks across, one block row; the transparent pixel keeps the surface.
    EXPECT_EQ(rows[0], "......................");
    EXPECT_EQ(rows[1], ".gggg.kkkgggg.kkkgggg.");
    EXPECT_EQ(rows[2], ".ggggkkkkggggkkkkgggg.");
    EXPECT_EQ(rows[4], ".ggggkkkkggggkkkkgggg.");
    EXPECT_EQ(rows[5], "......................");
    // Smaller than a block in either direction: nothing.
    for (AlertRect rect : {AlertRect{0, 0, 3, 7}, AlertRect{0, 0, 22, 3}}) {
        AlertTestSurface small(22, 7, 0x33);
        DnCtlImage(0, rect, test.picture).Draw(small.Get());
        EXPECT_EQ(small.Rows(legend), DnRows(7, std::string(22, '.')));
    }
    // A picture whose bytes do not expand to its blocks draws nothing.
    DnPicture broken = test.picture;
    broken.blockBytes = 8;
    AlertTestSurface none(8, 4, 0x33);
    DnCtlImage(0, {0, 0, 8, 4}, broken).Draw(none.Get());
    EXPECT_EQ(none.Rows(legend), DnRows(4, "........"));
}

TEST(DnCtl, ShadeMultipliesAndTransparentIsBlack) {
    DnTestPicture test;
    AlertTestSurface surface(8, 4, 200);
    DnCtlShade(0, {0, 0, 8, 4}, test.picture).Draw(surface.Get());
    EXPECT_EQ(surface.Pixel(0, 0)[0], (200 * 0x84 + 128) / 255);
    EXPECT_EQ(surface.Pixel(3, 3)[2], (200 * 0x84 + 128) / 255);
    EXPECT_EQ(surface.Pixel(4, 0)[0], 0); // the transparent colour multiplies as black
    EXPECT_EQ(surface.Pixel(5, 0)[1], 0);
}

TEST(DnCtl, ShineSweepsOverGreyPixels) {
    const uint32_t light = 0xFFE0E0E0, upper = 0xFF6A6A6A, lower = 0xFF404040;
    const int entry57 = (0xE0 - 0x6A) * 57 / 63;
    struct Case {
        uint32_t t;
        uint8_t fill;
        uint32_t x, y;
        int added;
    };
    const Case cases[] = {
        {64, 0x50, 0, 0, 0xE0 - 0x6A}, // s − 64 = t: the full entry
        {64, 0x50, 3, 3, entry57},     // 6 pixels off the band's centre
        {1, 0x50, 0, 0, 0},            // entry 0 at the band's edge
        {128, 0x50, 0, 0, 0},          // t not below s: outside the band
        {64, 0x6B, 0, 0, 0},           // above the upper grey
        {64, 0x3F, 0, 0, 0},           // below the lower grey
        {64, 0x40, 0, 0, 0xE0 - 0x6A}, // bounds are inclusive
        {0, 0x50, 0, 0, 0},            // no value: nothing
    };
    for (const Case& c : cases) {
        AlertTestSurface surface(4, 4, c.fill);
        DnCtlShine shine(1, {0, 0, 4, 4}, light, upper, lower);
        if (c.t)
            shine.SetValue(c.t);
        shine.Draw(surface.Get());
        EXPECT_EQ(surface.Pixel(c.x, c.y)[1], c.fill + c.added) << c.t << " " << int(c.fill);
    }
}

TEST(DnCtl, LinkStyleFollowsFocusAndHover) {
    DnCtlLink link(1, {0, 0, 10, 10}, 1, 2, TEXT_MEDIUM, "x", CTL_FLAG_DEFAULT);
    EXPECT_EQ(link.m_flags, CTL_FLAG_DEFAULT | 0x19);
    EXPECT_STREQ(link.GetText(), "x");
}

TEST(DnCtl, EmbeddedPicturesExpand) {
    const struct {
        const DnPicture* picture;
        uint32_t width, height;
    } pictures[] = {{&g_dnPictureLogo, 460, 136},
                    {&g_dnPictureLogoCht, 512, 360},
                    {&g_dnPictureEmblem, 80, 64},
                    {&g_dnPictureShade, 512, 84},
                    {&g_dnPictureFolder, 16, 16}};
    for (const auto& p : pictures) {
        EXPECT_EQ(p.picture->width, p.width);
        EXPECT_EQ(p.picture->height, p.height);
        EXPECT_EQ(p.picture->blockBytes, p.width / 4 * p.height / 4 * 8);
        DnCtlImage image(0, {0, 0, int32_t(p.width), int32_t(p.height)}, *p.picture);
        EXPECT_EQ(image.m_data.Count(), p.picture->blockBytes) << p.width;
    }
    // The emblem's greys lie where the shine finds them.
    AlertTestSurface surface(80, 64, 0);
    DnCtlImage(0, {0, 0, 80, 64}, g_dnPictureEmblem).Draw(surface.Get());
    uint32_t grey = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 80; ++x)
            grey += surface.Pixel(x, y)[1] >= 0x40 && surface.Pixel(x, y)[1] <= 0x6A;
    }
    EXPECT_GT(grey, 80u * 64 / 3);
}

} // namespace
