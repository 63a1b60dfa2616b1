/*
 * Drives the CtlTextMl markup parser over a fake sink and checks the passages, images and reports
 * it yields. Run parses one text into m_sink, Logged drains the reports that the log sink has
 * collected in s_textMlLog, and the tables compare both with expected values. m_sink keeps growing
 * from one Run to the next, so a loop clears the passages or images it compares before each case,
 * while Logged empties the log by itself. Coordinates grow upwards: the top of a line is its y1,
 * and later lines have smaller values.
 */
#include "CtlTextMlFakeSink.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace CtlTextMl;

namespace {

// File-wide because the sink handed to LogAddSink is a plain function with no context argument.
// SetUp clears it, so reports left by one test can't reach the next.
std::vector<std::pair<uint32_t, std::u16string>> s_textMlLog;

void CtlTextMlParseSink(uint32_t severity, const char16_t* text) {
    s_textMlLog.emplace_back(severity, text);
}

// Lossy: a code unit of 128 or more becomes a question mark, so two texts that differ only in such
// units compare equal.
std::string CtlTextMlNarrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

// Widens byte by byte with no decoding, so it holds for ASCII only; here it carries the digits
// made by std::to_string.
std::u16string CtlTextMlWide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

class CtlTextMlParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_textMlLog.clear();
        ASSERT_TRUE(LogAddSink(CtlTextMlParseSink));
    }
    // Besides the sink, the text styles have to go: the font name test registers some, and they
    // would still resolve in later tests.
    void TearDown() override {
        LogRemoveSink(CtlTextMlParseSink);
        FrameTextStyleReset();
    }
    // Returns the rectangle that Markup reports for what it laid out. The default area is far
    // larger than the short parser cases need, so they lose no text to a full area; the flow tests
    // pass their own. Nothing is cleared here.
    Rect2f Run(const std::u16string& text, Rect2f area = {0, 0, 1000, 1000}) {
        return Markup(text.c_str(), CtlTextMlFakeBase(), area, 20, &m_sink);
    }
    // The logged texts, all of severity 2.
    static std::vector<std::string> Logged() {
        std::vector<std::string> out;
        for (const auto& [severity, text] : s_textMlLog) {
            // Warnings arrive with LOG_ERROR too, so the word WARNING or ERROR inside the text is
            // what tells them apart.
            EXPECT_EQ(severity, LOG_ERROR) << CtlTextMlNarrow(text);
            out.push_back(CtlTextMlNarrow(text));
        }
        // Emptying the log makes each call return just the reports since the previous one.
        s_textMlLog.clear();
        return out;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& p : m_sink.passages)
            out.push_back(CtlTextMlNarrow(p.text));
        return out;
    }

    // Fresh for each test, as gtest constructs the fixture anew, but shared by all Run calls
    // within one.
    CtlTextMlFakeSink m_sink;
};

// These prefixes stop at the opening quote of the context. A case appends the text from the point
// of failure up to the first closing angle bracket, where the report is cut, so the end quote and
// full stop are not expected.
constexpr const char* TEXTML_BAD_PARAM =
    "CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"";
constexpr const char* TEXTML_BAD_UNSIGNED =
    "CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"";
constexpr const char* TEXTML_BAD_COLOR =
    "CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"";
constexpr const char* TEXTML_BAD_COORD =
    "CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"";
constexpr const char* TEXTML_NON_HEX =
    "CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should "
    "be a set of six hex digits. Both upper and lower case letters are accepted. Example of a correct "
    "number: \"#32F00d\". Context: \"";
constexpr const char* TEXTML_SEPARATOR =
    "CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text "
    "for an unsigned integer. If this is because of a numerical substitution being made during text "
    "decoding, please use \"[nosep]\" to remove these digit serperators. Context: \"";

// One markup text with the reports it must log, in order, and the passages it must produce. An
// empty logged list asserts that the text parses without a report.
struct TextMlCase {
    const char16_t* text;
    std::vector<std::string> logged;
    // Passages as "text|flags|colour" (colour in hex).
    std::vector<std::string> passages;
};

// Both numbers are hex without padding: the bits 100 and 80 set by the u and s tags together give
// 180, and colour 64 gives 40. Two 32-bit values with their bars need at most 19 bytes including
// the terminator, which the buffer holds easily.
std::string CtlTextMlDescribe(const CtlTextMlFakePassage& p) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "|%x|%x", p.style.textFlags, p.style.textColor);
    return CtlTextMlNarrow(p.text) + buffer;
}

// A closing tag undoes the nearest open tag of its own kind, not whatever is on top. With c=1, b,
// c=2 and u open, the first closing c takes colour 2 back to 1 and leaves the flags at 101; the
// second takes the colour to 0 while b and u still hold. A closing tag with nothing to close is
// ignored without a report.
TEST_F(CtlTextMlParseTest, TagsParametersAndValuesAsOneTable) {
    const std::string ctx = "\"";
    // Reading goes on where a name or value stops. In the bold case the tag b is taken and "old"
    // is then tried as a parameter name, reported, and the text is bold all the same. In 1,234 the
    // number ends at the comma, so colour 1 is kept and ",234" is tried as a name. A colour tag
    // with no value, or one that fails to convert, gives ffffffff. 4294967297 is 2^32 + 1 and so
    // wraps to 1.
    const TextMlCase cases[] = {
        // The longest name wins, names ignore case, and need no delimiter.
        {u"<brx>b", {}, {"b|0|0"}},
        {u"<B>x</b>y", {}, {"x|1|0", "y|0|0"}},
        {u"<bold>x", {TEXTML_BAD_PARAM + std::string("old>")}, {"x|1|0"}},
        {u"<u>a<s>b", {}, {"a|100|0", "b|180|0"}},
        // Colours.
        {u"<c=#FF0000>red</c>", {}, {"red|0|ffff0000"}},
        {u"<c=#0a0B0c>x", {}, {"x|0|ff0a0b0c"}},
        {u"<c=@ItemRare>x", {}, {"x|0|ffffd24f"}},
        {u"<c=@warning>x", {}, {"x|0|ffed0002"}},
        {u"<c=@Nope>x", {TEXTML_BAD_UNSIGNED + std::string("@Nope>")}, {"x|0|ffffffff"}},
        {u"<c=#12345G>x",
         {TEXTML_NON_HEX + std::string("#12345G>"), TEXTML_BAD_UNSIGNED + std::string("#12345G>")},
         {"x|0|ffffffff"}},
        {u"<c>x", {}, {"x|0|ffffffff"}},
        {u"<c=0x80ff00ff>x", {}, {"x|0|80ff00ff"}},
        // At most eight hexadecimal digits: the ninth is a parameter name.
        {u"<c=0x123456789>x", {TEXTML_BAD_PARAM + std::string("9>")}, {"x|0|12345678"}},
        {u"<c=0x>x", {TEXTML_BAD_PARAM + std::string("x>")}, {"x|0|0"}},
        // Decimal numbers wrap at 32 bits.
        {u"<c=4294967297>x", {}, {"x|0|1"}},
        {u"<c=1,234>x",
         {TEXTML_SEPARATOR + std::string("1,234>"), TEXTML_BAD_PARAM + std::string(",234>")},
         {"x|0|1"}},
        {u"<c=-1>x", {TEXTML_BAD_UNSIGNED + std::string("-1>")}, {"x|0|ffffffff"}},
        // Closing and nesting.
        {u"</b>x", {}, {"x|0|0"}},
        {u"<b><b>x</b>y</b>z", {}, {"x|1|0", "y|1|0", "z|0|0"}},
        {u"<c=1><c=2>x</c>y</c>z", {}, {"x|0|2", "y|0|1", "z|0|0"}},
        {u"<b><c=3>x</b>y", {}, {"x|1|3", "y|0|3"}},
        // A tag closed below the top: the ones above it keep their effect.
        {u"<c=1><b><c=2><u>x</c>y</c>z", {}, {"x|101|2", "y|101|1", "z|101|0"}},
        {u"<u><c=5><b>x</u>y</b>z", {}, {"x|101|5", "y|1|5", "z|0|5"}},
        // Literal passages.
        {u"<quote=3><b>x", {}, {"<b>|0|0", "x|0|0"}},
        {u"<quote>a<b>c</b>", {}, {"a<b>c</b>|0|0"}},
        {u"<quote=0><b>x", {}, {"x|1|0"}},
        {u"<quote=1>a<b>c", {}, {"a|0|0", "c|1|0"}},
        // Unknown tags and redundant parameters.
        {u"<x>y", {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<x>"}, {"y|0|0"}},
        {u"<x", {"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<x\"."}, {}},
        {u"<c=1 =2>x",
         {"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
          "Context: \"=1 =2>",
          TEXTML_BAD_PARAM + std::string("2>")},
         {"x|0|1"}},
        {u"<c=#FF0000 color=1>x", {}, {"x|0|ffff0000"}},
        {u"<c color=zz>x", {TEXTML_BAD_COLOR + std::string("zz>")}, {"x|0|ffffffff"}},
        {u"a>b", {}, {"a>b|0|0"}},
    };
    for (const TextMlCase& c : cases) {
        SCOPED_TRACE(CtlTextMlNarrow(c.text));
        // Without this a case would be compared with the passages of the cases before it as well.
        m_sink.passages.clear();
        Run(c.text);
        // The whole list is compared, so an extra report fails the case just as a lacking one
        // does, and the order counts.
        EXPECT_EQ(Logged(), c.logged);
        std::vector<std::string> got;
        for (const auto& p : m_sink.passages)
            got.push_back(CtlTextMlDescribe(p));
        EXPECT_EQ(got, c.passages);
    }
}

TEST_F(CtlTextMlParseTest, AnchorsTakeValueColoursAndText) {
    // The text parameter takes everything up to the closing bracket, spaces included, so a color
    // written after it becomes part of the text and the anchor keeps its base colour. An anchor
    // without a value gets ~0u.
    struct {
        const char16_t* text;
        // With color given and hoverColor absent, the hover colour is the anchor colour with 1e
        // added to red, green and blue, each capped at ff: 102030 gives 2e3e4e, and F0E1FF gives
        // ffffff because f0 + 1e passes ff. An explicit hoverColor wins whether it stands before
        // or after color.
        uint32_t value, color, hover;
        const char16_t* anchorText;
    } cases[] = {
        {u"<a=7 text=Go to the market>x", 7, 0xff64beeb, 0xff78d2ff, u"Go to the market"},
        {u"<a=7 text=Go color=#FF0000>x", 7, 0xff64beeb, 0xff78d2ff, u"Go color=#FF0000"},
        {u"<a color=#102030>x", ~0u, 0xff102030, 0xff2e3e4e, u""},
        {u"<a color=#F0E1FF>x", ~0u, 0xfff0e1ff, 0xffffffff, u""},
        {u"<a=1 color=#102030 hoverColor=#010203>x", 1, 0xff102030, 0xff010203, u""},
        {u"<a=1 hoverColor=#010203 color=#102030>x", 1, 0xff102030, 0xff010203, u""},
        {u"<a=2 text=>x", 2, 0xff64beeb, 0xff78d2ff, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CtlTextMlNarrow(c.text));
        m_sink.passages.clear();
        Run(c.text);
        EXPECT_EQ(Logged(), std::vector<std::string>{});
        // Has to be an ASSERT, since the next line indexes the first passage.
        ASSERT_EQ(m_sink.passages.size(), 1u);
        const CtlTextMlStyle& s = m_sink.passages[0].style;
        EXPECT_EQ(s.anchorActive, 1u);
        EXPECT_EQ(s.anchorValue, c.value);
        EXPECT_EQ(s.anchorColor, c.color);
        EXPECT_EQ(s.anchorHoverColor, c.hover);
        EXPECT_EQ(std::u16string(s.anchorText), c.anchorText);
    }
    // The text keeps 127 characters; an empty value at the end of the text fails.
    std::u16string longText(200, u'k');
    Run(u"<a text=" + longText + u">x");
    // The sink still holds the last passage of the table, so the new one is read from the back.
    EXPECT_EQ(std::u16string(m_sink.passages.back().style.anchorText), longText.substr(0, 127));
    Run(u"<a text=");
    // This text has no closing bracket, so the report is not cut and keeps its end quote and full
    // stop. The context is empty because the text ends right after the equals sign.
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            "CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"\"."}));
}

TEST_F(CtlTextMlParseTest, NamesAfterDollarAndAtStopAt79Characters) {
    std::u16string tag79(79, u't'), tag80(80, u't');
    // Styles 2 and 3 differ by one character in their names. The 80-character tag must give
    // neither: 3 would mean that the long name was read whole, 2 that it was cut to 79 characters
    // and looked up anyway. The expected result is -1 with one report.
    FrameTextStyleRegister(0, 0, 0, 0xFF000000, nullptr);
    FrameTextStyleRegister(1, 0, 0, 0xFF000000, u"Title");
    FrameTextStyleRegister(2, 0, 0, 0xFF000000, tag79.c_str());
    FrameTextStyleRegister(3, 0, 0, 0xFF000000, tag80.c_str());
    // Asking for "title" finds the style registered as "Title", so case doesn't count. A name that
    // fails leaves textStyle at -1, yet the passage is still produced.
    struct {
        std::u16string text;
        int32_t style;
        size_t logs;
    } cases[] = {
        {u"<font=$title>x", 1, 0},
        {u"<font=$" + tag79 + u">x", 2, 0},
        {u"<font=$" + tag80 + u">x", -1, 1},
        {u"<font=$none>x", -1, 1},
        {u"<font=$>x", -1, 1},
        {u"<font=2>x", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CtlTextMlNarrow(c.text));
        m_sink.passages.clear();
        Run(c.text);
        EXPECT_EQ(Logged().size(), c.logs);
        ASSERT_EQ(m_sink.passages.size(), 1u);
        EXPECT_EQ(m_sink.passages[0].style.textStyle, c.style);
    }
}

// The style stack holds CTL_TEXTML_STYLE_STACK_MAX tags; deeper ones are ignored with
// one report a parse, their text laid out in the deepest style, and their closing tags
// close them (not the tags kept below).
TEST_F(CtlTextMlParseTest, TheStyleStackIsBoundedAndKeepsTheDeepestStyle) {
    // Fills the stack exactly, the colour of each tag being its depth, so the colour of a passage
    // tells which tag is on top: 40 is the 64th, 3f the 63rd.
    std::u16string full;
    for (uint32_t i = 1; i <= CTL_TEXTML_STYLE_STACK_MAX; ++i)
        full += u"<c=" + CtlTextMlWide(std::to_string(i)) + u">";
    const std::string report = "CtlTextMl::Markup() ERROR: More than 64 nested style tags; the "
                               "deeper ones are ignored. Context: \"<c=65>";
    // In the second case c=65 and u are both past the bound. The closing u and the first closing c
    // are matched with those ignored tags, so the colour stays 40 through e; the next closing c
    // removes the 64th tag, and f falls to 3f. If ignored tags weren't counted, the first closing
    // c would already drop a style that is still open.
    struct {
        std::u16string text;
        std::vector<std::string> logged;
        std::vector<std::string> passages;
    } const cases[] = {
        {full + u"a</c>b", {}, {"a|0|40", "b|0|3f"}},
        {full + u"a<c=65>b<u>c</u>d</c>e</c>f",
         {report},
         {"a|0|40", "b|0|40", "c|0|40", "d|0|40", "e|0|40", "f|0|3f"}},
        // Only the one report, however many more.
        {full + u"<c=65><c=66><b>a</b></c>b</c>c</c>d",
         {report},
         {"a|0|40", "b|0|40", "c|0|40", "d|0|3f"}},
    };
    for (const auto& c : cases) {
        // Leaves out the 64-tag prefix common to the cases, so the trace shows just the part that
        // differs.
        SCOPED_TRACE(CtlTextMlNarrow(c.text.substr(full.size())));
        m_sink.passages.clear();
        Run(c.text);
        EXPECT_EQ(Logged(), c.logged);
        std::vector<std::string> got;
        for (const auto& p : m_sink.passages)
            got.push_back(CtlTextMlDescribe(p));
        EXPECT_EQ(got, c.passages);
    }

    // Far past the bound every word is still laid out, with one report.
    std::u16string deep;
    // Even steps open c=7 and odd steps b, so the stack ends up with 32 of each and the rest are
    // ignored.
    for (uint32_t i = 0; i < 20000; ++i)
        deep += i % 2 ? u"<b>w" : u"<c=7>w";
    // The last tag opened, at i = 19999, is a b, so the closing tags begin with b at i = 0 and run
    // in reverse order.
    for (uint32_t i = 0; i < 20000; ++i)
        deep += i % 2 ? u"</c>" : u"</b>";
    deep += u"end";
    m_sink.passages.clear();
    // At 10 units a word, 100 words fit a line, so 20,000 need 200 lines of 22 units, or 4,400 in
    // all. The default height of 1000 would be full long before that.
    Run(deep, {0, 0, 1000, 1e9f});
    EXPECT_EQ(Logged().size(), 1u);
    ASSERT_EQ(m_sink.passages.size(), 20001u);
    // The last word still has the style of the 64th tag, bold with colour 7. The plain "end" after
    // it shows that the closing tags, counted together with the ignored ones, emptied the stack.
    EXPECT_EQ(CtlTextMlDescribe(m_sink.passages[19999]), "w|1|7");
    EXPECT_EQ(CtlTextMlDescribe(m_sink.passages[20000]), "end|0|0");
}

TEST_F(CtlTextMlParseTest, ImageTagsCheckTheirParametersAndFillDefaults) {
    const std::string img = "CtlTextMl::MarkupTagImage() ";
    // The outcome is in placed, not in the word ERROR: an unknown alignment name is reported as an
    // error, yet the image is placed. A size that can't be read gives three reports from the
    // inside out: the coordinate reader's, the parameter reader's, and the tag's own, which then
    // finds no size specified.
    struct {
        const char16_t* text;
        // The bound for the image index: with one filename index 0 is valid and 1 is not, and with
        // none index 0 fails too. In that last case the report still names 0 as the highest index.
        uint32_t imageCount;
        std::vector<std::string> logged;
        size_t placed;
    } cases[] = {
        {u"<img=0 size=(20,10)>", 1, {}, 1},
        {u"<img=1 size=(20,20)>", 1,
         {img + "ERROR: The image index of an image tag is 1, but only 1 image filenames have been "
                "specified (max image index = 0). Context: \"<img=1 size=(20,20)>"},
         0},
        {u"<img=0 size=(20,20)>", 0,
         {img + "ERROR: The image index of an image tag is 0, but only 0 image filenames have been "
                "specified (max image index = 0). Context: \"<img=0 size=(20,20)>"},
         0},
        {u"<img fileId=5>", 1,
         {img + "ERROR: The placement size of an image tag must be specified. Example: \"size=(32,32)\" "
                "Context: \"<img fileId=5>"},
         0},
        {u"<img fileId=6 size=(4,4)>", 1,
         {img + "ERROR: The image file specified using file ID 6 does not exist in this client's "
                "archive. Context: \"<img fileId=6 size=(4,4)>"},
         0},
        {u"<img fileId=0 size=(4,4)>", 1,
         {img + "ERROR: The image file specified using file ID 0 does not exist in this client's "
                "archive. Context: \"<img fileId=0 size=(4,4)>"},
         0},
        {u"<img size=(4,4)>", 1,
         {img + "ERROR: Either the image index or file ID of an image tag must be specified. Examples: "
                "\"img=3\" or \"img fileId=1337\". Context: \"<img size=(4,4)>"},
         0},
        {u"<img=0 fileId=1 size=(4,4)>", 1,
         {img + "WARNING: It does not make sense to specify both an image index and a file ID. Only one "
                "will be used. Context: \"<img=0 fileId=1 size=(4,4)>"},
         1},
        {u"<img=0 size=(4,4) viewSize=(2,2)>", 1,
         {img + "WARNING: It does not make sense to specify a view size without also specifying the "
                "artwork size. Context: \"<img=0 size=(4,4) viewSize=(2,2)>"},
         1},
        {u"<img=0 size=(4,0)>", 1,
         {img + "ERROR: All size parameters must have dimensions greater than zero. Context: \"<img=0 "
                "size=(4,0)>"},
         0},
        {u"<img=0 size=(4,4) artSize=(0,4)>", 1,
         {img + "ERROR: All size parameters must have dimensions greater than zero. Context: \"<img=0 "
                "size=(4,4) artSize=(0,4)>"},
         0},
        // A coordinate ends at the tag's ">".
        {u"<img=0 size=(32,32>", 1, {}, 1},
        {u"<img fileId=1,234 size=(8,8)>", 1,
         {TEXTML_SEPARATOR + std::string("1,234 size=(8,8)>"), TEXTML_BAD_PARAM + std::string(",234 size=(8,8)>")},
         1},
        {u"<img=0 size=(4,4) halign=middle>", 1,
         {"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"middle>"}, 1},
        {u"<img=0 size=32,32)>", 1,
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
          "Example: \"(200, 100)\" Context: \"32,32)>",
          TEXTML_BAD_COORD + std::string("32,32)>"),
          img + "ERROR: The placement size of an image tag must be specified. Example: \"size=(32,32)\" "
                "Context: \"<img=0 size=32,32)>"},
         0},
        {u"<img=0 size=(7)>", 1,
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 "
          "dimension(s) could be parsed out. Context: \"(7)>",
          TEXTML_BAD_COORD + std::string("(7)>"),
          img + "ERROR: The placement size of an image tag must be specified. Example: \"size=(32,32)\" "
                "Context: \"<img=0 size=(7)>"},
         0},
        {u"<img=0 size=(1,2,3)>", 1,
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the "
          "coordinate's end was not found after 2 dimensions were parsed out. Context: \"(1,2,3)>",
          TEXTML_BAD_COORD + std::string("(1,2,3)>"),
          img + "ERROR: The placement size of an image tag must be specified. Example: \"size=(32,32)\" "
                "Context: \"<img=0 size=(1,2,3)>"},
         0},
        {u"<img=0 size=(1;2)>", 1,
         {"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could "
          "not be found. Context: \"(1;2)>",
          TEXTML_BAD_COORD + std::string("(1;2)>"),
          img + "ERROR: The placement size of an image tag must be specified. Example: \"size=(32,32)\" "
                "Context: \"<img=0 size=(1;2)>"},
         0},
        {u"<img=0 size=( 3 , #000004 )>", 1, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CtlTextMlNarrow(c.text));
        m_sink.images.clear();
        m_sink.imageCount = c.imageCount;
        Run(c.text);
        EXPECT_EQ(Logged(), c.logged);
        EXPECT_EQ(m_sink.images.size(), c.placed);
    }
    // Defaults: left, artwork and view = the placement size, view at (0, 0).
    m_sink.images.clear();
    m_sink.imageCount = 1;
    // The image hangs from the top left corner of the area, so a height of 10 gives y from 90 to
    // 100.
    Run(u"<img=0 size=(20,10)>", {0, 0, 100, 100});
    ASSERT_EQ(m_sink.images.size(), 1u);
    // Refers into the sink's list, so it must not be used after the images are cleared below.
    const Image& image = m_sink.images[0];
    EXPECT_EQ(image.source, IMAGE_INDEX);
    EXPECT_EQ(image.rect, (Rect2f{0, 90, 20, 100}));
    EXPECT_EQ(image.artSize, (Coord2f{20, 10}));
    EXPECT_EQ(image.viewSize, (Coord2f{20, 10}));
    EXPECT_EQ(image.viewPos, (Coord2f{0, 0}));
    // Without placement the tag is skipped unread.
    m_sink.placesImages = false;
    m_sink.images.clear();
    // Index 9 is out of range for one filename and would be reported if the tag were read, so the
    // empty log shows that it was passed over.
    Run(u"<img=9 size=(20,10)>");
    EXPECT_EQ(Logged(), std::vector<std::string>{});
    EXPECT_TRUE(m_sink.images.empty());
}

TEST_F(CtlTextMlParseTest, ReportsAreCutAfterTheFirstCloseAndNeverFormatTheText) {
    // Uncut, the report would read "A x>y %s %n B"; it ends after the first closing bracket.
    CtlTextMlReportError(u"A %s B", u"x>y %s %n");
    // No closing bracket here, so the whole report is expected, with the percent signs of the
    // argument copied as they stand and not taken as formats.
    CtlTextMlReportError(u"%u:%s", 5u, u"%s%s%s");
    EXPECT_EQ(Logged(), (std::vector<std::string>{"A x>", "5:%s%s%s"}));
    // Context at the 1,024-character bound.
    std::u16string big(2000, u'q');
    CtlTextMlReportError(u"%s", big.c_str());
    auto logged = Logged();
    ASSERT_EQ(logged.size(), 1u);
    // One character of the bound goes to the terminator.
    EXPECT_EQ(logged[0].size(), LOG_MSG_CHARS - 1);
}

// The flow over the fake sink: 10 units a character, lines of 20 (+2 between).
class CtlTextMlFlowTest : public CtlTextMlParseTest {
protected:
    // The area offered to each passage, not the extent of its text: six characters may have the
    // full width and many lines at their disposal.
    std::vector<Rect2f> Areas() const {
        std::vector<Rect2f> out;
        for (const auto& p : m_sink.passages)
            out.push_back(p.area);
        return out;
    }
    std::vector<float> Tops() const {
        std::vector<float> out;
        for (const auto& p : m_sink.passages)
            out.push_back(p.area.y1);
        return out;
    }
    std::vector<float> Lefts() const {
        std::vector<float> out;
        for (const auto& p : m_sink.passages)
            out.push_back(p.area.x0);
        return out;
    }
};

TEST_F(CtlTextMlFlowTest, BreaksStylesAndNewlinesMoveTheLineTop) {
    // In the first case br moves the top by 20, p by 40 and brx by 30: 200, 180, 140, 110. A
    // newline moves it by a full line of 22 instead. With ten characters to a line, the twelve
    // letters of the second case end on the line at 178, and br goes down from there to 158.
    struct {
        const char16_t* text;
        std::vector<float> tops;
        std::vector<float> lefts;
    } cases[] = {
        {u"a<br>b<p>c<brx>d", {200, 180, 140, 110}, {0, 0, 0, 0}},
        // The pen's depth counts: "abcdefghijkl" ends on its second line.
        {u"abcdefghijkl<br>m", {200, 158}, {0, 0}},
        {u"ab\n<b>cd", {200, 178}, {0, 0}},
        // A text style change inside a line starts a new one, by the old line's height.
        {u"a<font=1>b</font>c", {200, 180, 150}, {0, 0, 0}},
        {u"<font=1>a<br>b", {200, 170}, {0, 0}},
        // Three base lines per level of indentation.
        {u"<indent>a</indent>b", {200, 200}, {60, 0}},
        {u"x<li>a</li>b", {200, 178, 178}, {0, 60, 0}},
        {u"<li>a", {200}, {60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CtlTextMlNarrow(c.text));
        m_sink.passages.clear();
        Run(c.text, {0, 0, 100, 200});
        EXPECT_EQ(Tops(), c.tops);
        EXPECT_EQ(Lefts(), c.lefts);
        EXPECT_EQ(Logged(), std::vector<std::string>{});
    }
}

TEST_F(CtlTextMlFlowTest, ListItemsPlaceTheBulletBesideTheLineWhenOneIsSet) {
    Run(u"x<li>a", {0, 0, 100, 200});
    EXPECT_TRUE(m_sink.images.empty());
    // From here the fake sink offers a bullet. The run above placed no image, so the list needs no
    // clearing first.
    m_sink.bullet = true;
    // The first li is still open when the second starts, hence the second's left edge is 60 units
    // further in. The three texts begin at 200, 178 and 156, and each bullet top is 3 above the
    // line of its item.
    Run(u"x<li>a<li size=(8,4)>b", {0, 0, 100, 200});
    ASSERT_EQ(m_sink.images.size(), 2u);
    EXPECT_EQ(m_sink.images[0].source, IMAGE_BULLET);
    // x = left + 3 x 20 - 0.5 x 20 - 16 + 0; top at the line top + 3.
    EXPECT_EQ(m_sink.images[0].rect, (Rect2f{34, 165, 50, 181}));
    // The second item is one level in; the tag's size replaces the view size.
    EXPECT_EQ(m_sink.images[1].rect, (Rect2f{60 + 50 - 8, 156 - 4 + 3, 60 + 50, 156 + 3}));
    // A bullet is still set, but a sink that doesn't place images must not be given one.
    m_sink.placesImages = false;
    m_sink.images.clear();
    Run(u"<li>a");
    EXPECT_TRUE(m_sink.images.empty());
}

TEST_F(CtlTextMlFlowTest, FloatingImagesNarrowTheFlowUntilTheTextPassesThem) {
    // Beside a 30-unit image 70 units remain, so 14 of these 20 characters fill two lines, down to
    // 156. That is below the image's bottom at 170, and the other six go on from there at full
    // width.
    const std::u16string text20 = u"abcdefghijklmnopqrst";
    // A passage's area reaches down by whole lines, counting each 22-unit line that starts above
    // the bottom of the layout area. From 200 that is ten lines, or 220 units, hence -20; from 170
    // it is eight, or 176 units, hence -6.
    struct {
        std::u16string text;
        std::vector<Rect2f> areas;
        Rect2f image;
    } cases[] = {
        // Seven characters a line beside the image for two lines, then the full width
        // on a new line.
        {u"<img=0 size=(30,30)>" + text20,
         {{30, 156, 100, 200}, {0, -20, 100, 156}},
         {0, 170, 30, 200}},
        // Flow mode 0 keeps the narrowed edge.
        {u"<img=0 size=(30,30) textFlow=0>" + text20,
         {{30, 156, 100, 200}, {30, -20, 100, 200}},
         {0, 170, 30, 200}},
        {u"<img=0 size=(30,30) halign=right>" + text20,
         {{0, 156, 70, 200}, {0, -20, 100, 156}},
         {70, 170, 100, 200}},
        // A centred image takes its own band.
        {u"<img=0 size=(30,30) halign=center>a", {{0, -6, 100, 170}}, {35, 170, 65, 200}},
        // Below the image at once; the float ends after that passage.
        {u"<img=0 size=(30,30) consumeV=1>a<b>b",
         {{30, 148, 100, 170}, {0, -6, 100, 148}},
         {0, 170, 30, 200}},
        // Text before the image puts it below the pen's line.
        {u"a<img=0 size=(30,30) halign=center>", {{0, -20, 100, 200}}, {35, 148, 65, 178}},
        // Too wide to float: the edges stay.
        {u"<img=0 size=(120,30)>a", {{0, -20, 100, 200}}, {0, 170, 120, 200}},
        {u"<img=0 size=(120,30) consumeV=1>a", {{0, -6, 100, 170}}, {0, 170, 120, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CtlTextMlNarrow(c.text));
        m_sink.passages.clear();
        m_sink.images.clear();
        Run(c.text, {0, 0, 100, 200});
        EXPECT_EQ(Areas(), c.areas);
        ASSERT_EQ(m_sink.images.size(), 1u);
        EXPECT_EQ(m_sink.images[0].rect, c.image);
        EXPECT_EQ(Logged(), std::vector<std::string>{});
    }
}

TEST_F(CtlTextMlFlowTest, TheLayoutStopsWhenTheAreaIsFullAndReportsTheUnion) {
    // Three lines start inside 50 units; the rest is not laid out.
    std::u16string text(40, u'z');
    // Lines start at 50, 28 and 6; the next would start at -16. So 30 of the 40 characters are
    // taken, and the x after them is dropped.
    Run(text + u"<b>x", {0, 0, 100, 50});
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(30, 'z')});
    // Nothing fits a 5-unit width.
    m_sink.passages.clear();
    // The first passage still reaches the sink, but with no text in it. The d gets no passage, and
    // the rectangle returned is not a valid one.
    Rect2f none = Run(u"abc<b>d", {0, 0, 5, 50});
    EXPECT_EQ(Texts(), std::vector<std::string>{""});
    EXPECT_FALSE(MathRectIsValid(none));
    // Each line counts 2 below it; images count whole.
    EXPECT_EQ(Run(u"abc", {0, 0, 100, 200}), (Rect2f{0, 178, 30, 200}));
    // The image covers x 80 to 100 and y 150 to 200, the text x 0 to 30 and y 178 to 200; the
    // result spans both.
    EXPECT_EQ(Run(u"<img=0 size=(20,50) halign=right>abc", {0, 0, 100, 200}), (Rect2f{0, 150, 100, 200}));
    EXPECT_FALSE(MathRectIsValid(Run(u"", {0, 0, 100, 200})));
}
