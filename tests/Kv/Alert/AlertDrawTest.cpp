// The kit's blending primitives and the drawing of its button, as pixel tables.
#include "AlertTestUtil.h"
#include "Kv/Alert/AlertCtl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using AlertRows = std::vector<std::string>;

TEST(AlertDraw, BlendRoundsEachChannel) {
    struct Case {
        uint8_t p;
        uint32_t colour;
        uint8_t out;
    };
    const Case cases[] = {
        {200, 0x0000000A, 200}, // alpha 0 keeps the pixel
        {200, 0xFF00000A, 10},  // alpha 255 takes the colour
        {200, 0x8000000A, 105}, // (200 × 127 + 10 × 128 + 128) / 255
        {1, 0x80000000, 1},     // rounds half up, not down
        {0, 0x010000FF, 1},
    };
    for (const Case& c : cases) {
        uint8_t pixel[3] = {c.p, c.p, c.p};
        AlertBlendPixel(pixel, c.colour);
        EXPECT_EQ(pixel[0], c.out) << std::hex << c.colour;
    }
    // Blue in bits 0..7, green 8..15, red 16..23; the pixel stores {blue, green, red}.
    uint8_t pixel[3] = {0, 0, 0};
    AlertBlendPixel(pixel, 0xFF102030);
    EXPECT_EQ(pixel[0], 0x30);
    EXPECT_EQ(pixel[1], 0x20);
    EXPECT_EQ(pixel[2], 0x10);
}

TEST(AlertDraw, FillFramesAndDotsAsPixelTables) {
    const std::map<uint8_t, char> legend = {{0, '.'}, {255, '#'}};
    struct Case {
        const char* name;
        uint32_t width, height;
        void (*draw)(const AlertSurface&);
        AlertRows rows;
    };
    const Case cases[] = {
        {"frame 1",
         6,
         5,
         [](const AlertSurface& s) {
             AlertDrawFrame(s, 0xFFFFFFFF, {1, 1, 5, 4}, 1);
         },
         {"......", ".####.", ".#..#.", ".####.", "......"}},
        {"frame 2",
         7,
         7,
         [](const AlertSurface& s) {
             AlertDrawFrame(s, 0xFFFFFFFF, {0, 0, 7, 7}, 2);
         },
         {"#######", "#######", "##...##", "##...##", "##...##", "#######", "#######"}},
        // Narrower than twice the width: the right band shrinks to what is left.
        {"frame 2 narrow",
         3,
         6,
         [](const AlertSurface& s) {
             AlertDrawFrame(s, 0xFFFFFFFF, {0, 0, 3, 6}, 2);
         },
         {"###", "###", "###", "###", "###", "###"}},
        {"frame 2 of 5x1",
         5,
         3,
         [](const AlertSurface& s) {
             AlertDrawFrame(s, 0xFFFFFFFF, {0, 1, 5, 2}, 2);
         },
         {".....", "#####", "....."}},
        {"dots",
         7,
         5,
         [](const AlertSurface& s) {
             AlertDrawDots(s, 0xFFFFFFFF, {0, 0, 7, 5});
         },
         {".#.#.#.", "#.....#", ".......", "#.....#", ".#.#.#."}},
        {"dots one row",
         6,
         1,
         [](const AlertSurface& s) {
             AlertDrawDots(s, 0xFFFFFFFF, {0, 0, 6, 1});
         },
         {".#.#.."}},
        // Controls partly outside the surface are clipped, not written past it.
        {"clipped",
         4,
         3,
         [](const AlertSurface& s) {
             AlertDrawFill(s, 0xFFFFFFFF, {-5, 2, 2, 9});
         },
         {"....", "....", "##.."}},
    };
    for (const Case& c : cases) {
        AlertTestSurface surface(c.width, c.height);
        c.draw(surface.Get());
        EXPECT_EQ(surface.Rows(legend), c.rows) << c.name;
    }
}

TEST(AlertDraw, BevelsOfTheButtonStates) {
    // Face 0x80: light +64 = 'L', dark = 'd', outer (dark halved) = 'o'.
    struct Case {
        int32_t b, c, dl, dd;
        AlertRows rows;
    };
    const Case cases[] = {
        {1, 2, 64, -64, {"LLLLdo", "Lcccdo", "Lcccdo", "Lddddo", ".ooooo"}},
        {1, 1, -64, -64, {"dddddd", "dccccd", "dccccd", "dccccd", "dddddd"}},
        {2, 2, -64, -64, {"dddd..", "dddddo", "ddccdo", "dddddo", "..oooo"}},
    };
    for (const Case& c : cases) {
        AlertTestSurface surface(6, 5);
        AlertDrawBevel(surface.Get(), 0xFF808080, {0, 0, 6, 5}, c.b, c.c, c.dl, c.dd);
        EXPECT_EQ(surface.Rows({{0, '.'}, {0xC0, 'L'}, {0x80, 'c'}, {0x40, 'd'}, {0x20, 'o'}}),
                  c.rows)
            << c.b << c.c << c.dl;
    }
    // Channels clamp at both ends and keep the colour's alpha.
    AlertTestSurface surface(3, 3, 100);
    AlertDrawBevel(surface.Get(), 0x80F01008, {0, 0, 3, 3}, 1, 1, 64, -64);
    uint8_t* light = surface.Pixel(0, 0);
    EXPECT_EQ(light[2], (100 * 127 + 255 * 128 + 128) / 255);
    EXPECT_EQ(light[1], (100 * 127 + 80 * 128 + 128) / 255);
    uint8_t* dark = surface.Pixel(2, 2);
    EXPECT_EQ(dark[0], (100 * 127 + 128) / 255);
}

TEST(AlertDraw, FontIndexIsSizeTimesThreePlusStyle) {
    const struct {
        uint32_t style, index;
    } cases[] = {
        {0, 0},
        {TEXT_BOLD, 1},
        {TEXT_UNDERLINE | TEXT_BOLD, 2},
        {TEXT_MEDIUM, 3},
        {TEXT_MEDIUM | TEXT_BOLD | TEXT_CENTER, 4},
        {TEXT_LARGE | TEXT_MEDIUM, 6},
        {TEXT_LARGE | TEXT_UNDERLINE | TEXT_WRAP, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlertFontIndex(c.style), c.index) << std::hex << c.style;
}

TEST(AlertCtl, ButtonStatesWidthsAndFocusDots) {
    const std::map<uint8_t, char> legend = {
        {0, '.'}, {0xC0, 'L'}, {0x80, 'c'}, {0x40, 'd'}, {0x20, 'o'}};
    // Not drawn below 2 pixels; 2 pixels are drawn.
    for (int32_t width : {1, 2}) {
        AlertTestSurface surface(4, 4);
        AlertCtlButton button(1, {0, 0, width, 4}, 0, 0xFF808080, 0, nullptr);
        button.Draw(surface.Get());
        EXPECT_EQ(surface.Pixel(0, 0)[0] != 0, width >= 2) << width;
    }
    // The default frame insets the bevel by one pixel.
    {
        AlertTestSurface surface(6, 5);
        AlertCtlButton button(1, {0, 0, 6, 5}, 0, 0xFF808080, 0, nullptr);
        button.SetFlags(CTL_FLAG_DEFAULT_SHOWN | CTL_FLAG_PRESSED,
                        CTL_FLAG_DEFAULT_SHOWN | CTL_FLAG_PRESSED);
        button.Draw(surface.Get());
        EXPECT_EQ(surface.Rows(legend),
                  (AlertRows{"......", ".dddd.", ".dccd.", ".dddd.", "......"}));
    }
    // Focus dots (black on the face) on the rectangle inset by 4, only above 8 pixels.
    for (int32_t height : {8, 9, 12}) {
        AlertTestSurface surface(20, 12);
        AlertCtlButton button(1, {0, 0, 20, height}, 0, 0xFF808080, 0, nullptr);
        button.SetFlags(CTL_FLAG_FOCUS, CTL_FLAG_FOCUS);
        button.Draw(surface.Get());
        EXPECT_EQ(surface.Pixel(5, 4)[0], height > 8 ? 0 : 0x80) << height;
        EXPECT_EQ(surface.Pixel(6, 4)[0], 0x80);
        EXPECT_EQ(surface.Pixel(4, 5)[0], height > 10 ? 0 : 0x80) << height;
    }
}

TEST(AlertCtl, FlagsDataAndCreationBits) {
    AlertCtlButton button(7, {1, 2, 30, 40}, CTL_FLAG_DEFAULT, 0, 0, "OK");
    EXPECT_EQ(button.m_flags, 0x1Du);
    EXPECT_EQ(button.m_width, 29);
    EXPECT_EQ(button.m_height, 38);
    EXPECT_STREQ(button.GetText(), "OK");
    EXPECT_EQ(AlertCtlButton(1, {}, 0, 0, 0, nullptr, false).m_flags, 0x11u);
    EXPECT_EQ(AlertCtlLink(1, {}, 0, 0, 0, "x").m_flags, 0x19u);
    EXPECT_EQ(AlertCtlLink(1, {}, 0, 0, TEXT_MEDIUM, "x").m_style, TEXT_MEDIUM | TEXT_UNDERLINE);
    // set(bits, mask) = (bits AND mask) OR (flags AND NOT mask)
    button.SetFlags(CTL_FLAG_PRESSED | CTL_FLAG_FOCUS, CTL_FLAG_PRESSED | CTL_FLAG_BUTTON);
    EXPECT_EQ(button.m_flags, 0x1Cu | CTL_FLAG_PRESSED);
    // Data that is no terminated text reads as no text; short data as value 0.
    button.SetData("ab", 2);
    EXPECT_EQ(button.GetText(), nullptr);
    EXPECT_EQ(button.GetValue(), 0u);
    button.SetValue(4097);
    EXPECT_EQ(button.GetValue(), 4097u);
    button.SetText(nullptr);
    EXPECT_EQ(button.GetText(), nullptr);
    EXPECT_TRUE(button.Contains(1, 2));
    EXPECT_FALSE(button.Contains(30, 2));
    EXPECT_FALSE(button.Contains(1, 40));
}

} // namespace
