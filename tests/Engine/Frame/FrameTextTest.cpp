#include "FrameTextTest.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

float TextTestHeight(uint32_t style, uint32_t* flags = nullptr) {
    float height = 0;
    FrameFontGet(style, nullptr, &height, flags);
    return height;
}

TEST_F(FrameTextTest, FontStylesFallBackToRegisteredOnes) {
    RegisterFont(0, 0, 3, 20, 0x100);
    const char16_t* none = nullptr;
    FrameFontRegister(0, 0, 4, 0x80, {9, 16}, 0, &none, nullptr); // the built-in font at 16
    const struct {
        uint32_t style;
        float height;
        uint32_t flags;
    } cases[] = {
        {0, 40, 0}, {1, 40, 0}, {2, 40, 0}, // unregistered slots: the nearest lower style
        {3, 20, 0x100}, {4, 16, 0x80},
        {9, 16, 0}, // above the table: the highest style, its flags not handed out
    };
    for (const auto& c : cases) {
        uint32_t flags = ~0u;
        EXPECT_EQ(TextTestHeight(c.style, &flags), c.height) << c.style;
        EXPECT_EQ(flags, c.flags) << c.style;
    }
    // A style served through another shares its font.
    HGrFont a = nullptr, b = nullptr;
    FrameFontGet(2, &a, nullptr, nullptr);
    FrameFontGet(0, &b, nullptr, nullptr);
    EXPECT_EQ(IGrFontFromHandle(a), IGrFontFromHandle(b));
    HandleClose(a);
    HandleClose(b);

    // Nothing registered: the built-in font at 14 pixels, in UI units.
    FrameFontReset();
    FrameComputeScale(1023, 768);
    EXPECT_FLOAT_EQ(TextTestHeight(5), 14 / 0.9f);
    HGrFont builtIn = nullptr;
    FrameFontGet(5, &builtIn, nullptr, nullptr);
    EXPECT_EQ(GrFontGetExtents(builtIn).y, FONT_DEFAULT_EXTENTS.y);
    HandleClose(builtIn);
}

TEST_F(FrameTextTest, SetsAndScalesSelectFontsAndTheTextSizeFactor) {
    RegisterFont(1, 0, 0, 30);
    RegisterFont(1, 1, 0, 50);
    RegisterFont(2, 1, 0, 60); // set 2 has no scale 0 of its own: its scale 0 is empty
    const struct {
        int32_t set, scale;
        float height, factor;
    } cases[] = {
        {0, 0, 40, 1},    {1, 0, 30, 0.75f}, {1, 1, 50, 1.25f},
        {1, 7, 50, 1.25f}, // scales clamp to the last one
        {1, -3, 30, 0.7f}, // a negative text size shrinks by tenths and uses scale 0
        {1, -9, 30, 0.1f}, {9, 1, 40, 1}, // a set beyond the registered ones is set 0
        {2, 0, 14, 1},     // an empty scale: the built-in font, no factor from it
    };
    for (const auto& c : cases) {
        FrameFontSelectSet(c.set);
        FrameFontSelectScale(c.scale);
        EXPECT_EQ(TextTestHeight(0), c.height) << c.set << "/" << c.scale;
        EXPECT_NEAR(FrameFontGetScale(), c.factor, 1e-6) << c.set << "/" << c.scale;
    }
    FrameFontSelectSet(0);
    FrameFontSelectScale(0);
}

TEST_F(FrameTextTest, AHandleOutlivesASetChange) {
    RegisterFont(1, 0, 0, 30);
    HGrFont before = nullptr;
    FrameFontGet(0, &before, nullptr, nullptr);
    FrameFontSelectSet(1);
    HGrFont after = nullptr;
    FrameFontGet(0, &after, nullptr, nullptr);
    EXPECT_NE(IGrFontFromHandle(before), IGrFontFromHandle(after));
    FrameFontFlush();
    EXPECT_EQ(GrFontGetExtents(before).y, 40u);
    EXPECT_EQ(GrFontGetExtents(after).y, 30u);
    HandleClose(before);
    HandleClose(after);
    FrameFontSelectSet(0);
}

TEST_F(FrameTextTest, StylesServeNearestRegisteredAndTagsIgnoreCase) {
    EXPECT_EQ(FrameTextStyleGet(3).color, 0xFFFFFFFFu); // nothing registered
    FrameTextStyleRegister(0, 0, 0, 0xFF000000, nullptr);
    FrameTextStyleRegister(2, 1, 0x100, 0x80102030, u"Header");
    FrameTextStyleRegister(3, 0, 0, 0xFF00FF00, u"header");
    FrameTextStyle unset = FrameTextStyleGet(1);
    EXPECT_EQ(unset.color, 0xFFFFFFFFu);
    EXPECT_EQ(unset.fontStyle, 0u);
    EXPECT_EQ(unset.tag, nullptr);
    EXPECT_EQ(FrameTextStyleGet(2).flags, 0x100u);
    EXPECT_EQ(FrameTextStyleGet(50).color, 0xFF00FF00u); // beyond the table: the last style

    EXPECT_EQ(FrameTextStyleFindTag(u"HEADER"), 2);
    EXPECT_EQ(FrameTextStyleFindTag(u"head"), -1);
    EXPECT_EQ(FrameTextStyleFindTag(u""), -1); // untagged styles never match
}

TEST_F(FrameTextTest, OneEffectWins) {
    const struct {
        uint32_t in, out;
    } cases[] = {
        {0x01 | 0x10, 0x01}, {0x08 | 0x10 | 0x40, 0x08}, {0x10 | 0x40, 0x40},
        {0x10 | 0x102, 0x112}, {0x01 | 0x08 | 0x10 | 0x40 | 0x80, 0x81},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameTextOneEffect(c.in), c.out) << std::hex << c.in;
}

TEST_F(FrameTextTest, BreakRulesAndIdeographs) {
    const struct {
        uint32_t ch;
        bool ideographic;
    } ranges[] = {
        {0x2FFF, false}, {0x3000, true}, {0x9FAF, true}, {0x9FB0, false}, {0xABFF, false}, {0xAC00, true},
        {0xD7A3, true},  {0xD7A4, false}, {0xF8FF, false}, {0xF900, true}, {0xFAFF, true}, {0xFB00, false},
        {0xFEFF, false}, {0xFF00, true},  {0xFFDC, true},  {0xFFDD, false},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(FrameTextIsIdeographic(r.ch), r.ideographic) << std::hex << r.ch;

    // Position 1 of each two-character text: after an ideograph every character may
    // begin a line except the first table's; before one, except after the second's.
    const struct {
        const char16_t* text;
        bool isBreak;
    } cases[] = {
        {u"\x6F22" u"A", true},       {u"\x6F22!", false},       {u"\x6F22\xFFE0", false},
        {u"\x6F22\x30C3", false},     {u"\x6F22\x30C4", true},   {u"\x6F22\x3002", false},
        {u"(\x6F22", false},          {u"\xFFE6\x6F22", false},  {u"\xFFE1\x6F22", false},
        {u"\x2019\x6F22", false},     {u"A\x6F22", true},        {u"ab", false},
        {u"a ", true},                {u"( ", false},            {u"a\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameTextIsBreak(c.text + 1, c.text), c.isBreak) << std::u16string(c.text).size();
    EXPECT_TRUE(FrameTextIsBreak(u" a", u" a"));
    EXPECT_FALSE(FrameTextIsBreak(u"a", u"a"));
}

TEST_F(FrameTextTest, LinesBreakAtTheRightPlaces) {
    const struct {
        const char16_t* text;
        float width;
        uint32_t flags;
        std::vector<std::u16string> lines;
        std::vector<uint32_t> taken;
    } cases[] = {
        // The space between two words is neither drawn nor carried over.
        {u"hello world", 80, 0, {u"hello", u"world"}, {6, 5}},
        {u"ab\ncd", 100, 0, {u"ab", u"cd"}, {3, 2}},
        {u"ab  \n\ncd", 100, 0, {u"ab", u"", u"cd"}, {5, 1, 2}},
        // An opening bracket goes with the word after it.
        {u"aa ( bbbb", 60, 0, {u"aa", u"( bbbb"}, {3, 6}},
        // A word longer than the line is cut.
        {u"abcdefghijkl", 50, 0, {u"abcde", u"fghij", u"kl"}, {5, 5, 2}},
        // Between ideographs anywhere, but a full stop or a small kana never begins a line.
        {u"\x6F22\x5B57\x6F22\x5B57\x3002", 40, 0, {u"\x6F22\x5B57\x6F22", u"\x5B57\x3002"}, {3, 2}},
        {u"\x30A2\x30A2\x30A2\x30C3", 30, 0, {u"\x30A2\x30A2", u"\x30A2\x30C3"}, {2, 2}},
        // One line, cut where the width ends, no ellipsis.
        {u"hello world", 50, FRAME_TEXT_SINGLE_LINE, {u"hello"}, {5}},
        {u"ab\ncd", 100, FRAME_TEXT_SINGLE_LINE, {u"ab\ncd"}, {5}},
    };
    for (const auto& c : cases) {
        Laid laid = Lay(c.text, {0, 0, c.width, 1000}, c.flags);
        EXPECT_EQ(laid.lines, c.lines) << std::u16string(c.text).size() << " " << c.width;
        EXPECT_EQ(laid.taken, c.taken) << std::u16string(c.text).size() << " " << c.width;
    }
    // A counted text without a terminator is read no further than its count.
    std::vector<char16_t> counted = {u'a', u'b', u' ', u'c', u'd'};
    const char16_t* cursor = counted.data();
    uint32_t left = 5, drawn = 0;
    HGrFont font = nullptr;
    FrameFontGet(0, &font, nullptr, nullptr);
    EXPECT_EQ(FrameTextBreakLine(&cursor, &left, 100, 0, 0, font, 40, 0, &drawn, nullptr), 5u);
    EXPECT_EQ(left, 0u);
    HandleClose(font);
    // Nothing fits at all: no lines, nothing taken, and no endless empty lines.
    Laid narrow = Lay(u"abc", {0, 0, 5, 1000});
    EXPECT_TRUE(narrow.lines.empty());
    EXPECT_EQ(narrow.consumed, 0u);
}

TEST_F(FrameTextTest, HitTestingFindsTheCharacterUnderAPoint) {
    FrameId id = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
    const struct {
        Coord2f point;
        uint32_t index;
        float left, right;
    } cases[] = {
        {{25, 970}, 2, 20, 30},   // "hello": the first l
        {{25, 930}, 8, 20, 30},   // "world": its r
        {{75, 970}, 5, 50, 50},   // beyond "hello": its drawn end
        {{0, 970}, 0, 0, 10},
        {{15, 2000}, 1, 10, 20},  // above every line: the first
        {{15, -50}, 7, 10, 20},   // below every line: the last
        {{-5, 930}, 6, 0, 10},
    };
    for (const auto& c : cases) {
        FrameTextHit hit{c.point, 99, -1, -1};
        FrameTextParams params{FRAME_TEXT_PARAM_HIT, nullptr, nullptr, nullptr, nullptr, &hit};
        FrameMeasureText(id, u"hello world", FRAME_TEXT_ALL, {0, 0, 80, 1000}, 0, 0, 0, 0, &params);
        EXPECT_EQ(hit.index, c.index) << c.point.x << "," << c.point.y;
        EXPECT_EQ(hit.left, c.left) << c.point.x << "," << c.point.y;
        EXPECT_EQ(hit.right, c.right) << c.point.x << "," << c.point.y;
    }
    // No line at all: index 0 at the rectangle's left.
    FrameTextHit none{{30, 30}, 99, -1, -1};
    FrameTextParams params{FRAME_TEXT_PARAM_HIT, nullptr, nullptr, nullptr, nullptr, &none};
    FrameMeasureText(id, u"", FRAME_TEXT_ALL, {7, 0, 80, 1000}, 0, 0, 0, 0, &params);
    EXPECT_EQ(none.index, 0u);
    EXPECT_EQ(none.left, 7.0f);
    FrameDestroy(id);
}

TEST_F(FrameTextTest, TheLineLimitFollowsTheHeight) {
    std::u16string many;
    for (int i = 0; i < 1200; ++i)
        many += u"a\n";
    const struct {
        float height;
        size_t lines;
    } cases[] = {
        {0, 1}, {60, 1}, {61, 2}, {124, 3}, {4194303, 99864}, {4194304, 1000},
    };
    for (const auto& c : cases) {
        Laid laid = Lay(many.c_str(), {0, 0, 100, c.height});
        EXPECT_EQ(laid.lines.size(), std::min<size_t>(c.lines, 1200)) << c.height;
        EXPECT_EQ(laid.consumed, 2 * std::min<size_t>(c.lines, 1200)) << c.height;
    }
    // An inverted rectangle lays out nothing.
    EXPECT_EQ(Lay(u"abc", {0, 10, 100, 0}).consumed, 0u);
}

TEST_F(FrameTextTest, AlignmentAndPixelSnap) {
    // Lines of 40 and 20 units, 40 high, 2 pixels apart.
    const struct {
        uint32_t flags;
        std::vector<float> first, second;
    } cases[] = {
        {0, {0, 160, 40, 200}, {0, 118, 20, 158}},
        {FRAME_TEXT_RIGHT, {160, 160, 200, 200}, {180, 118, 200, 158}},
        {FRAME_TEXT_CENTER, {80, 160, 120, 200}, {90, 118, 110, 158}},
        {FRAME_TEXT_BOTTOM, {0, 42, 40, 82}, {0, 0, 20, 40}},
        {FRAME_TEXT_VCENTER, {0, 101, 40, 141}, {0, 59, 20, 99}},
        {FRAME_TEXT_CENTER | FRAME_TEXT_BOTTOM, {80, 42, 120, 82}, {90, 0, 110, 40}},
    };
    for (const auto& c : cases) {
        Laid laid = Lay(u"abcd\nab", {0, 0, 200, 200}, c.flags);
        ASSERT_EQ(laid.boxes.size(), 2u);
        EXPECT_EQ(laid.boxes[0], c.first) << c.flags;
        EXPECT_EQ(laid.boxes[1], c.second) << c.flags;
        EXPECT_EQ(laid.Bounds(), (std::vector<float>{std::min(c.first[0], c.second[0]), c.second[1],
                                                     std::max(c.first[2], c.second[2]), c.first[3]}))
            << c.flags;
    }
    // A centre between pixels goes to the grid.
    EXPECT_EQ(Lay(u"abc", {0, 0, 201, 20}, FRAME_TEXT_CENTER).boxes[0], (std::vector<float>{86, -20, 116, 20}));
    FrameComputeScale(1023, 768); // 1/0.9 units a pixel: the font is 44.4 high
    std::vector<float> box = Lay(u"abc", {0.3f, 0, 100, 100.4f}).boxes[0];
    float p = FrameGetPixelSize();
    EXPECT_NEAR(box[0] / p, std::round(box[0] / p), 1e-4);
    EXPECT_NEAR(box[1] / p, std::round(box[1] / p), 1e-4);
    EXPECT_NEAR(box[3] - box[1], 40 * p, 1e-4);
}

TEST_F(FrameTextTest, ThePenLetsTextsFlowOn) {
    Coord2f pen{0, 0};
    Rect2f rect{0, 0, 200, 200};
    Laid a = Lay(u"abc", rect, 0, &pen);
    EXPECT_EQ(a.boxes[0], (std::vector<float>{0, 160, 30, 200}));
    EXPECT_EQ(Pt(pen), (std::vector<float>{30, 0}));
    Laid b = Lay(u"ij klmnopqrstuvwxyz", rect, 0, &pen);
    EXPECT_THAT(b.lines, ElementsAre(u"ij", u"klmnopqrstuvwxyz"));
    EXPECT_EQ(b.boxes[0], (std::vector<float>{30, 160, 50, 200}));
    EXPECT_EQ(b.boxes[1], (std::vector<float>{0, 118, 160, 158}));
    EXPECT_EQ(b.bounds.x0, 0); // the line's place before the pen moved it
    EXPECT_EQ(Pt(pen), (std::vector<float>{160, -42}));
    // The next text starts on that line; a word that does not fit after the pen moves
    // to the next line whole.
    Laid c = Lay(u"uvwxyzabcdefghij", rect, 0, &pen);
    EXPECT_THAT(c.lines, ElementsAre(u"", u"uvwxyzabcdefghij"));
    EXPECT_EQ(c.boxes[1], (std::vector<float>{0, 76, 160, 116}));
    EXPECT_EQ(Pt(pen), (std::vector<float>{160, -84}));
    // Centred text takes half the pen.
    pen = {40, 0};
    EXPECT_EQ(Lay(u"ab", rect, FRAME_TEXT_CENTER, &pen).boxes[0][0], 110);
}

TEST_F(FrameTextTest, ContentTextAddsOneModelPerLine) {
    // The fixture font draws nothing: text models need the built-in font's glyphs.
    const char16_t* none = nullptr;
    FrameFontRegister(0, 0, 1, 0, {18, 21}, 0, &none, nullptr);
    FrameTextStyleRegister(0, 1, 0, 0xFFFFFFFF, nullptr);
    FrameId a = MakeAt(0, 0, 0, 200, 200);
    TArray<HGrModel> kept;
    uint32_t consumed = 0;
    FrameTextParams params{FRAME_TEXT_PARAM_CONSUMED, nullptr, &consumed, nullptr, nullptr};
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId != FRAME_MSG_PAINT_DONE || hdr->frameId != a)
            return;
        FrameContentAddText(a, u"one\ntwo\nthree", FRAME_TEXT_ALL, {0, 0, 200, 200}, 0, -1, 0, 0, nullptr, nullptr, 4);
        FrameContentAddText(a, u"four five", 4, {0, 0, 200, 200}, 0, -1, 0, 0xFF00FF00, &params, &kept, 5);
    };
    Update();
    EXPECT_EQ(ModelCount(a, 4), 3u);
    EXPECT_EQ(ModelCount(a, 5), 1u);
    EXPECT_EQ(consumed, 4u);
    ASSERT_EQ(kept.Count(), 1u);
    // The caller's array keeps its own reference.
    EXPECT_EQ(IGrModelFromHandle(kept[0]), IGrModelFromHandle(F(a)->content.m_layers[5][0]));
    HandleClose(kept[0]);
}

TEST_F(FrameTextTest, MeasuringUsesTheFrameStyle) {
    RegisterFont(0, 0, 1, 20);
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    FrameTextStyleRegister(1, 1, 0, 0xFFFFFFFF, nullptr);
    FrameId a = MakeG(0);
    Rect2f rect{0, 0, 1000, 1000};
    EXPECT_EQ(Pt(FrameMeasureText(a, u"abc", FRAME_TEXT_ALL, rect, 0, -1, 0, 0, nullptr)), (std::vector<float>{30, 40}));
    EXPECT_EQ(Pt(FrameMeasureText(a, u"", FRAME_TEXT_ALL, rect, 0, -1, 0, 0, nullptr)), (std::vector<float>{0, 0}));
    EXPECT_EQ(FrameGetFontHeight(a), 40);
    FrameTextSetStyle(&F(a)->text, 1);
    EXPECT_EQ(FrameGetFontHeight(a), 20);
    EXPECT_EQ(FrameGetTextStyleHeight(1), 20);
    // Two lines of 5 units wide characters, 20 high, 2 apart.
    uint32_t consumed = 0;
    FrameTextParams params{FRAME_TEXT_PARAM_CONSUMED, nullptr, &consumed, nullptr, nullptr};
    EXPECT_EQ(Pt(FrameMeasureText(a, u"abc\nde", FRAME_TEXT_ALL, rect, 0, -1, 0, 0, &params)),
              (std::vector<float>{15, 42}));
    EXPECT_EQ(consumed, 6u);
    EXPECT_EQ(params.bounds, nullptr);
    EXPECT_EQ(params.flags, FRAME_TEXT_PARAM_CONSUMED);
    // A child starts with its parent's style.
    FrameId child = MakeG(a);
    EXPECT_EQ(F(child)->text.m_style, 1);
}

TEST_F(FrameTextTest, ContractsAreAsserted) {
    FrameId a = MakeG(0);
    Rect2f rect{0, 0, 100, 100};
    EXPECT_DEATH(RegisterFont(0, 0, 0, 40), "data->fileCount == 0");
    EXPECT_DEATH(FrameTextStyleRegister(0, 0, 0, 0x00FFFFFF, nullptr), "color.a != 0");
    EXPECT_DEATH(FrameBuildText(a, u"x", 1, rect, 0, 0, 0, 0, nullptr, nullptr), "params \\|\\| models");
    EXPECT_DEATH(FrameMeasureText(0, u"x", 1, rect, 0, 0, 0, 0, nullptr), "frameId");
    EXPECT_DEATH(FrameGetTextStyleHeight(FRAME_TEXT_STYLE_DEFAULT), "style != FRAME_TEXT_STYLE_DEFAULT");
    FrameFontSelectScale(-10);
    EXPECT_DEATH(FrameFontGetScale(), "s_curScale > -10");
    FrameFontSelectScale(0);
}

} // namespace
