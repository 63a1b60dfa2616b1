/*
 * Parses text with angle-bracket tags and lays it out from top to bottom, handing runs of text and
 * images to a caller's Sink. Markup builds one CTextMlFlow per call, and its Run loop alternates
 * between passages of text and tags, whose parameters ConvertParamSeries reads into a TagParams
 * with a bit set per value found. Style tags go on a stack whose top entry holds the combined
 * style; Rebuild copies it to the flow before the next text or tag is handled. Images narrow the
 * column, and EndFloats widens it again once the text has passed them. Bad markup is logged and
 * skipped, and parsing goes on.
 */
#include "Engine/Controls/CtlTextMlParse.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstring>

using namespace CtlTextMl;

namespace {

struct TextMlTagName {
    const char16_t* name; // after the "<" or "</"
    TagId id;
    // True for tags that have a closing form and go on the style stack. The others act once where
    // they stand, so "</p>" is reported as an invalid tag name.
    bool style;
};
// The order of rows is free, since the longest match wins, but names must be in lower case:
// ITextMlTagName compares their first letter with a folded one.
const TextMlTagName s_textMlTags[] = {
    {u"br", TAG_BR, false},         {u"brx", TAG_BRX, false},     {u"img", TAG_IMG, false},
    {u"p", TAG_P, false},           {u"quote", TAG_QUOTE, false}, {u"a", TAG_A, true},
    {u"b", TAG_B, true},            {u"c", TAG_C, true},          {u"font", TAG_FONT, true},
    {u"indent", TAG_INDENT, true},  {u"li", TAG_LI, true},        {u"u", TAG_U, true},
    {u"s", TAG_S, true},
};

// Selects the value parser in ConvertParamSeries. KIND_COLOR and KIND_UNSIGNED share one parser
// and differ only in the error reported.
enum TextMlKind : uint32_t { KIND_ALIGN, KIND_COORD, KIND_UNSIGNED, KIND_COLOR, KIND_TEXT };
struct TextMlParamName {
    const char16_t* name;
    TextMlKind kind;
};
// The row number is the PARAM_ number and also the bit in specifiedParams, so the rows must stay
// in the order of those constants. The "=" belongs to the name, so no space may stand before it.
// The bare "=" row is the value written straight after a tag name, as in "img=3".
const TextMlParamName s_textMlParams[TAG_PARAMS] = {
    {u"halign=", KIND_ALIGN},     {u"artSize=", KIND_COORD},   {u"consumeV=", KIND_UNSIGNED},
    {u"fileId=", KIND_UNSIGNED},  {u"color=", KIND_COLOR},     {u"size=", KIND_COORD},
    {u"hoverColor=", KIND_COLOR}, {u"textFlow=", KIND_UNSIGNED}, {u"viewPos=", KIND_COORD},
    {u"viewSize=", KIND_COORD},   {u"=", KIND_UNSIGNED},       {u"text=", KIND_TEXT},
};

// The color has alpha in its top byte, the same form that "#" values are given.
struct TextMlNamedColor {
    const char16_t* name;
    uint32_t color;
};
const TextMlNamedColor s_textMlColors[] = {
    {u"CinName", 0xffffd373},      {u"ItemBonus", 0xffa0f5f8},   {u"ItemCommon", 0xffffffff},
    {u"ItemAssign", 0xff6cc16d},   {u"ItemEnhance", 0xffa0f5f8}, {u"ItemCustom", 0xffa0a0a0},
    {u"ItemUncommon", 0xffb38aec}, {u"ItemRestrict", 0xfff67d4d}, {u"ItemRare", 0xffffd24f},
    {u"ItemSell", 0xffffff00},     {u"ItemUnique", 0xff00ff00},  {u"Label", 0xffffeab8},
    {u"ItemUniquePvp", 0xffed1c24}, {u"Quest", 0xff00ff00},      {u"ItemDull", 0xffa0a0a0},
    {u"SkillDull", 0xffa0a0a0},    {u"ItemBasic", 0xffffffff},   {u"Warning", 0xffed0002},
};

bool ITextMlSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The terminator also gives -1, so a caller that stops at the first -1 does not read past the end
// of the text.
int ITextMlHex(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Folds only the ASCII letters, so matching does not depend on a locale.
char16_t ITextMlFold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The length of the prefix when text starts with name (ASCII), ignoring case; else 0.
uint32_t ITextMlPrefix(const char16_t* text, const char16_t* name) {
    uint32_t len = 0;
    for (; name[len]; ++len) {
        // A text that ends early fails here, because its terminator differs from the name's
        // character. Nothing checks what follows the name, which is what lets "img" match in
        // "img=3" and leave "=3" for the parameters.
        if (ITextMlFold(text[len]) != ITextMlFold(name[len]))
            return 0;
    }
    return len;
}

void ITextMlSkipValue(const char16_t** text) {
    const char16_t* p = *text;
    while (*p && *p != u'>' && !ITextMlSpace(*p))
        ++p;
    *text = p;
}

// "@" and "$" names: up to a space or ">"; false when over-long.
bool ITextMlName(const char16_t** text, char16_t (&name)[VALUE_NAME_CHARS + 1]) {
    // The text pointer moves only on success, so after a failure the caller can still report or
    // skip the whole value.
    const char16_t* p = *text;
    uint32_t len = 0;
    while (p[len] && p[len] != u' ' && p[len] != u'>') {
        // A name of exactly VALUE_NAME_CHARS characters still fits, as the array has one more
        // place for the terminator.
        if (len == VALUE_NAME_CHARS)
            return false;
        name[len] = p[len];
        ++len;
    }
    name[len] = 0;
    *text = p + len;
    return true;
}

bool ITextMlAlignment(const char16_t** text, uint32_t* halign) {
    static const struct {
        const char16_t* name;
        uint32_t value;
    } names[] = {{u"center", HALIGN_CENTER}, {u"left", HALIGN_LEFT}, {u"right", HALIGN_RIGHT}};
    // Both outputs stay untouched when no name matches.
    for (const auto& n : names) {
        if (uint32_t len = ITextMlPrefix(*text, n.name)) {
            *text += len;
            *halign = n.value;
            return true;
        }
    }
    return false;
}

bool ITextMlText(const char16_t** text, char16_t* out) {
    // The value runs to the ">" and takes spaces with it, so "text=" has to be the last parameter
    // of its tag. An empty value before ">" is accepted; only the end of the text fails.
    const char16_t* p = *text;
    if (!*p)
        return false;
    uint32_t len = 0;
    for (; *p && *p != u'>'; ++p) {
        // Characters past the buffer are dropped, but the scan goes on so that the parser still
        // ends on the ">".
        if (len + 1 < TAG_TEXT_CHARS)
            out[len++] = *p;
    }
    out[len] = 0;
    *text = p;
    return true;
}

// A tag at text (which starts with "<"): its id and whether it closes; false when the
// name is unknown. The longest name wins.
bool ITextMlTagName(const char16_t** text, TagId* id, bool* closing) {
    const char16_t* p = *text + 1;
    *closing = *p == u'/';
    if (*closing)
        ++p;
    uint32_t best = 0;
    for (const TextMlTagName& tag : s_textMlTags) {
        // Tags without a closing form can't match after "</".
        if (*closing && !tag.style)
            continue;
        if (ITextMlFold(*p) != tag.name[0])
            continue;
        uint32_t len = ITextMlPrefix(p, tag.name);
        // For "<brx>" the names "b", "br" and "brx" match with lengths 1, 2 and 3, and "brx" is
        // kept.
        if (len > best) {
            best = len;
            *id = tag.id;
        }
    }
    // The text pointer is still on the "<" here, and Run relies on that to skip the tag.
    if (!best)
        return false;
    *text = p + best;
    return true;
}

} // namespace

void CtlTextMlReportError(const char16_t* format, ...) {
    char16_t buffer[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(buffer, LOG_MSG_CHARS, format, args);
    va_end(args);
    // The context passed in usually runs on to the end of the whole text, so the message is cut
    // after the first ">". When that is the last character, close[1] is the terminator already
    // there.
    if (char16_t* close = StrChr(buffer, u'>'))
        close[1] = 0;
    // The context is a translator's text: never a format.
    LogMsg(LOG_ERROR, u"%s", buffer);
}

namespace CtlTextMl {

// Lightens each color channel by 30 and keeps the alpha. The limit of 255 is applied per channel,
// so none carries into the next: 0xff6cc16d becomes 0xff8adf8b.
uint32_t HoverFromColor(uint32_t color) {
    uint32_t out = color & 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= std::min(((color >> shift) & 0xFFu) + 30, 255u) << shift;
    return out;
}

// Reads one number in any of five forms: "#" with six hex digits, "0x" hex, decimal, "@" with a
// color name, or "$" with a text style name. Both outputs change only on success, and what follows
// the number is left for the caller.
bool ConvertParamUnsigned(const char16_t** text, uint32_t* value, bool warnSeparator) {
    const char16_t* p = *text;
    if (*p == u'#') {
        uint32_t rgb = 0;
        // The loop stops at the first character that is not a hex digit, the terminator included.
        // "#32F00d" gives 0xff32f00d: the alpha is filled in as opaque.
        for (uint32_t i = 1; i <= 6; ++i) {
            int digit = ITextMlHex(p[i]);
            if (digit < 0) {
                CtlTextMlReportError(
                    u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some "
                    u"text that should be a set of six hex digits. Both upper and lower case letters "
                    u"are accepted. Example of a correct number: \"#32F00d\". Context: \"%s\".",
                    p);
                return false;
            }
            rgb = rgb << 4 | uint32_t(digit);
        }
        *value = 0xFF000000u | rgb;
        *text = p + 7;
        return true;
    }
    // A hex digit must follow the "x"; otherwise the decimal branch below reads the "0" and stops
    // at the "x".
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && ITextMlHex(p[2]) >= 0) {
        uint32_t v = 0, i = 2;
        // At most eight digits are taken, which fills 32 bits exactly; a ninth stays in the text.
        for (; i < 10 && ITextMlHex(p[i]) >= 0; ++i)
            v = v << 4 | uint32_t(ITextMlHex(p[i]));
        *value = v;
        *text = p + i;
        return true;
    }
    if (*p >= u'0' && *p <= u'9') {
        // Long numbers wrap at 32 bits.
        uint32_t v = 0;
        const char16_t* q = p;
        for (; *q >= u'0' && *q <= u'9'; ++q)
            v = v * 10u + uint32_t(*q - u'0');
        // The number still counts up to the separator: "1,234" gives 1, and ConvertParamSeries
        // then reports ",234" as an invalid parameter name. Coordinates turn this warning off
        // because a comma separates their dimensions.
        if (warnSeparator && (*q == u',' || *q == u'.')) {
            CtlTextMlReportError(
                u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found "
                u"inside of text for an unsigned integer. If this is because of a numerical "
                u"substitution being made during text decoding, please use \"[nosep]\" to remove "
                u"these digit serperators. Context: \"%s\".",
                p);
        }
        *value = v;
        *text = q;
        return true;
    }
    if (*p == u'@' || *p == u'$') {
        char16_t name[VALUE_NAME_CHARS + 1];
        const char16_t* q = p + 1;
        if (!ITextMlName(&q, name))
            return false;
        if (*p == u'@') {
            for (const TextMlNamedColor& named : s_textMlColors) {
                if (!StrCmpI(named.name, name)) {
                    *value = named.color;
                    *text = q;
                    return true;
                }
            }
            return false;
        }
        // A "$" name becomes the number of a text style, which a font tag stores in textStyle. A
        // negative result means that the name was not found.
        int32_t style = FrameTextStyleFindTag(name);
        if (style < 0)
            return false;
        *value = uint32_t(style);
        *text = q;
        return true;
    }
    return false;
}

// Reads "(x, y)", where each dimension is anything ConvertParamUnsigned accepts, so there are no
// fractions: "(1.5, 2)" fails at the ".". Without the "(" neither output changes; a later failure
// zeroes the coordinate and leaves the text pointer where parsing stopped.
bool ConvertParamCoordinateFloat(const char16_t** text, Coord2f* coord) {
    constexpr uint32_t dims = 2;
    const char16_t* p = *text;
    if (*p != u'(') {
        CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin "
                             u"with a left parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
                             p);
        return false;
    }
    ++p;
    float values[dims] = {};
    uint32_t count = 0;
    // The error reports below use *text as their context, so they have to come before this call
    // moves it.
    auto fail = [&] {
        *coord = {0, 0};
        *text = p;
        return false;
    };
    for (;;) {
        while (ITextMlSpace(*p))
            ++p;
        // Reached for "(200)" through the continue below, and for "(200,)" after the comma is
        // passed. Both report one dimension parsed.
        if (*p == u')' || *p == u'>' || !*p) {
            CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were "
                                 u"expected, but only %u dimension(s) could be parsed out. Context: "
                                 u"\"%s\".",
                                 dims, count, *text);
            return fail();
        }
        uint32_t value = 0;
        if (!ConvertParamUnsigned(&p, &value, false))
            return fail();
        values[count++] = float(value);
        while (ITextMlSpace(*p))
            ++p;
        // The ")" may be missing when the tag or the text ends. A ">" is not consumed, because
        // ConvertParamSeries needs it to see the end of the tag.
        if (count == dims && (*p == u')' || *p == u'>' || !*p)) {
            if (*p == u')')
                ++p;
            *coord = {values[0], values[1]};
            *text = p;
            return true;
        }
        if (*p == u')' || *p == u'>' || !*p)
            continue; // reported as too few above
        if (*p != u',') {
            CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter "
                                 u"was expected, but could not be found. Context: \"%s\".",
                                 *text);
            return fail();
        }
        // A comma after the second dimension announces a third, for which values has no place.
        if (count == dims) {
            CtlTextMlReportError(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were "
                                 u"expected, but the coordinate's end was not found after %u "
                                 u"dimensions were parsed out. Context: \"%s\".",
                                 dims, count, *text);
            return fail();
        }
        ++p;
    }
}

// Reads name and value pairs up to the ">" or the end of the text and leaves the pointer there.
// The caller must clear params first, since only values that are found get written. A bad pair is
// reported and skipped, and the pairs around it still count.
void ConvertParamSeries(const char16_t** text, TagParams* params) {
    const char16_t* series = *text;
    const char16_t* p = *text;
    for (;;) {
        while (ITextMlSpace(*p))
            ++p;
        if (!*p || *p == u'>')
            break;
        uint32_t param = TAG_PARAMS;
        for (uint32_t i = 0; i < TAG_PARAMS; ++i) {
            if (uint32_t len = ITextMlPrefix(p, s_textMlParams[i].name)) {
                param = i;
                p += len;
                break;
            }
        }
        if (param == TAG_PARAMS) {
            CtlTextMlReportError(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name "
                                 u"detected. Context: \"%s\".",
                                 p);
            // The pointer is on a character that is neither a space nor ">", so this moves at
            // least one step and the loop can't stall.
            ITextMlSkipValue(&p);
            continue;
        }
        ASSERT_MSG(param < TAG_PARAMS, "tagParam < TAG_PARAMS");
        // The first good value wins. A value that failed to parse sets no bit, so a later one with
        // the same name is still accepted.
        if (params->Has(param)) {
            // The value is then read as a parameter name.
            CtlTextMlReportError(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter "
                                 u"found and ignored. Full Context: \"%s\".",
                                 series);
            continue;
        }
        const char16_t* value = p;
        bool ok = false;
        const char16_t* error = nullptr;
        switch (s_textMlParams[param].kind) {
        case KIND_ALIGN:
            ok = ITextMlAlignment(&p, &params->halign);
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. "
                    u"Context: \"%s\".";
            break;
        case KIND_COORD: {
            // The last arm takes whatever coordinate is left, so a new parameter of this kind
            // needs an arm of its own here.
            Coord2f* coord = param == PARAM_ART_SIZE   ? &params->artSize
                             : param == PARAM_SIZE     ? &params->size
                             : param == PARAM_VIEW_POS ? &params->viewPos
                                                       : &params->viewSize;
            ok = ConvertParamCoordinateFloat(&p, coord);
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. "
                    u"Context: \"%s\".";
            break;
        }
        case KIND_UNSIGNED:
        case KIND_COLOR: {
            // As with the coordinates, the last arm is the default, here the bare "=" value. A new
            // number or color parameter must be named above it.
            uint32_t* out = param == PARAM_CONSUME_V    ? &params->consumeV
                            : param == PARAM_FILE_ID    ? &params->fileId
                            : param == PARAM_TEXT_FLOW  ? &params->textFlow
                            : param == PARAM_COLOR      ? &params->color
                            : param == PARAM_HOVER_COLOR ? &params->hoverColor
                                                        : &params->value;
            ok = ConvertParamUnsigned(&p, out, true);
            error = s_textMlParams[param].kind == KIND_COLOR
                        ? u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: "
                          u"\"%s\"."
                        : u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer "
                          u"detected. Context: \"%s\".";
            break;
        }
        case KIND_TEXT:
            ok = ITextMlText(&p, params->text);
            error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".";
            break;
        }
        if (ok) {
            params->specifiedParams |= 1u << param;
        } else {
            CtlTextMlReportError(error, value);
            // A failed coordinate may have moved the pointer, so skipping starts again from the
            // value and ends at the first space. For "(10, x)" that skips "(10,", and "x)" is then
            // reported as an invalid name.
            p = value;
            ITextMlSkipValue(&p);
        }
    }
    // Run depends on this to step over the ">" with a single check.
    ASSERT_MSG(!*p || *p == u'>', "L'>' == *text");
    *text = p;
}

} // namespace CtlTextMl

namespace {

// One open style tag. The parameters are kept because Pop may have to apply the tag again on top
// of a different style.
struct TextMlStackEntry {
    TagId id;
    TagParams params;
    // The base style with this entry and every one below it applied, so that a push or
    // a pop never goes over the whole stack again.
    CtlTextMlStyle style;
};

// An image that text runs beside. A nonzero flow gives its width back to the column when the text
// has passed it; zero leaves the column narrow.
struct TextMlFloat {
    uint32_t flow;
    Rect2f rect;
};

// One parse: the flow area, the pen, the style and its stack.
class CTextMlFlow {
public:
    CTextMlFlow(const CtlTextMlStyle& base, const Rect2f& area, float baseLineHeight, Sink* sink)
        : m_base(base), m_area(area), m_baseLine(baseLineHeight), m_sink(sink) {
        m_left = area.x0;
        m_right = area.x1;
        // The y axis points up: the layout starts at y1 and m_top falls as lines are added.
        m_top = area.y1;
        m_bottom = area.y0;
        m_style = base;
        m_lineHeight = LineHeightOf(m_style);
        // An inverted rectangle stands for "nothing placed yet"; Include replaces it with the
        // first valid box.
        m_union = {1, 1, 0, 0};
    }

    Rect2f Run(const char16_t* text);

private:
    // A textStyle of -1 means that no style is named, and the caller's base line height applies.
    float LineHeightOf(const CtlTextMlStyle& style) const {
        return style.textStyle == -1 ? m_baseLine : m_sink->StyleHeight(style.textStyle);
    }
    bool AtLineStart() const { return m_pen.x == 0 && m_pen.y == 0; }
    // Below the pen's line, by the given step.
    void NewLine(float step) {
        // The pen is an offset from m_top, and its y is negative on later lines. With m_top at
        // 100, a pen y of -28 and a step of 14, the new top is 58.
        m_top += m_pen.y - step;
        m_pen = {0, 0};
    }
    void Include(const Rect2f& box) {
        if (!MathRectIsValid(box))
            return;
        if (!MathRectIsValid(m_union)) {
            m_union = box;
            return;
        }
        m_union = {std::min(m_union.x0, box.x0), std::min(m_union.y0, box.y0),
                   std::max(m_union.x1, box.x1), std::max(m_union.y1, box.y1)};
    }
    void Rebuild();
    static void Apply(const TextMlStackEntry& entry, CtlTextMlStyle* style);
    // False when the stack did not change.
    bool Push(TagId id, const TagParams& params, const char16_t* context);
    bool Pop(TagId id);
    // False when the layout has run out of room.
    bool Passage(const char16_t* text, uint32_t count, uint32_t* taken);
    void EndFloats();
    void ListItem(const TagParams& params);
    void ImageTag(const TagParams& params, const char16_t* context);

    // Only a reference, so the caller's base style must outlive the flow.
    const CtlTextMlStyle& m_base;
    // The full area, which stays as given; m_left and m_right are the edges of the current column
    // inside it.
    Rect2f m_area;
    float m_baseLine;
    Sink* m_sink;
    // m_bottom is where the current column width ends: the highest lower edge among the open
    // floats, or the bottom of the area when there are none.
    float m_left, m_right, m_top, m_bottom;
    Coord2f m_pen{0, 0};
    float m_lineHeight;
    // The style in force. It lags behind the stack until Rebuild runs.
    CtlTextMlStyle m_style;
    TArray<TextMlStackEntry> m_stack{8};
    // Pushes past the stack's bound, by tag: their closing tags pop nothing.
    uint32_t m_pastBound[TAG_IDS] = {};
    bool m_boundReported = false;
    TArray<TextMlFloat> m_floats{4};
    Rect2f m_union;
    // Once set it stays set, and from then on an image starts below the current line.
    bool m_anyText = false;
};

// Adds one tag to a style that already holds the tags below it. Push and Pop both build their
// entries through this, so a tag's effect is defined in one place.
void CTextMlFlow::Apply(const TextMlStackEntry& entry, CtlTextMlStyle* style) {
    const TagParams& params = entry.params;
    switch (entry.id) {
    case TAG_A:
        style->anchorActive = 1;
        style->anchorValue = params.Has(PARAM_VALUE) ? params.value : ~0u;
        // Without a color the anchor keeps the inherited colors. An explicit hover color is
        // applied afterwards so that it replaces the derived one.
        if (params.Has(PARAM_COLOR)) {
            style->anchorColor = params.color;
            style->anchorHoverColor = HoverFromColor(params.color);
        }
        if (params.Has(PARAM_HOVER_COLOR))
            style->anchorHoverColor = params.hoverColor;
        if (params.Has(PARAM_TEXT))
            StrCopy(style->anchorText, params.text, TAG_TEXT_CHARS);
        else
            style->anchorText[0] = 0;
        break;
    case TAG_B:
        style->textFlags |= 1;
        break;
    case TAG_U:
        style->textFlags |= 0x100;
        break;
    case TAG_S:
        style->textFlags |= 0x80;
        break;
    case TAG_C:
        // A tag without a value sets ~0u here instead of keeping the outer color.
        style->textColor = params.Has(PARAM_VALUE) ? params.value : ~0u;
        break;
    case TAG_FONT:
        style->textStyle = params.Has(PARAM_VALUE) ? int32_t(params.value) : -1;
        break;
    case TAG_INDENT:
    case TAG_LI:
        ++style->indent;
        break;
    default:
        break;
    }
}

bool CTextMlFlow::Push(TagId id, const TagParams& params, const char16_t* context) {
    uint32_t depth = m_stack.Count();
    if (depth >= CTL_TEXTML_STYLE_STACK_MAX) {
        // Counted so that the matching closing tag can be absorbed by Pop and does not close an
        // outer tag of the same kind.
        ++m_pastBound[id];
        if (!m_boundReported) {
            m_boundReported = true;
            CtlTextMlReportError(u"CtlTextMl::Markup() ERROR: More than %u nested style tags; the "
                                 u"deeper ones are ignored. Context: \"%s\".",
                                 CTL_TEXTML_STYLE_STACK_MAX, context);
        }
        return false;
    }
    m_stack.SetCount(depth + 1);
    TextMlStackEntry& entry = m_stack[depth];
    entry.id = id;
    entry.params = params;
    // The entry below already combines everything under it, so one Apply is enough at any depth.
    entry.style = depth ? m_stack[depth - 1].style : m_base;
    Apply(entry, &entry.style);
    return true;
}

// Closes the nearest open tag with this id, even when others were opened after it, and those stay
// in force. With b, c and u open, "</c>" moves u down one place and rebuilds its style on top of
// b. A closing tag that matches nothing is ignored without a report.
bool CTextMlFlow::Pop(TagId id) {
    // Tags past the bound are the innermost ones, so they are closed first.
    if (m_pastBound[id]) {
        --m_pastBound[id];
        return false;
    }
    for (uint32_t i = m_stack.Count(); i--;) {
        if (m_stack[i].id != id)
            continue;
        // The entries above it move down and take their styles again.
        uint32_t count = m_stack.Count() - 1;
        for (uint32_t j = i; j < count; ++j) {
            m_stack[j].id = m_stack[j + 1].id;
            m_stack[j].params = m_stack[j + 1].params;
            // Going upwards matters: each entry builds on the one below, which must already have
            // its new style.
            m_stack[j].style = j ? m_stack[j - 1].style : m_base;
            Apply(m_stack[j], &m_stack[j].style);
        }
        m_stack.Shrink(count);
        return true;
    }
    return false;
}

// Brings m_style into line with the stack, along with the left edge and line height that depend on
// it.
void CTextMlFlow::Rebuild() {
    uint32_t oldIndent = m_style.indent;
    m_style = m_stack.Count() ? m_stack[m_stack.Count() - 1].style : m_base;
    // The edge moves by the difference in levels and is not set afresh, because floats may have
    // shifted it too. One more level at a base line height of 14 moves it 42 to the right.
    if (m_style.indent != oldIndent)
        m_left += (float(m_style.indent) - float(oldIndent)) * 3 * m_baseLine;
    float height = LineHeightOf(m_style);
    if (height != m_lineHeight) {
        // A new text style inside a line starts a new line.
        if (!AtLineStart())
            NewLine(m_lineHeight);
        m_lineHeight = height;
    }
}

void CTextMlFlow::EndFloats() {
    bool newLine = false;
    // Going backwards lets a removed entry be replaced by the last one, which has already been
    // checked.
    for (uint32_t i = m_floats.Count(); i--;) {
        const TextMlFloat& f = m_floats[i];
        // This float reaches below the current band, so text still has to keep clear of it.
        if (f.rect.y0 < m_bottom)
            continue;
        if (f.flow) {
            // The edge steps back by the float's width: other floats and the
            // indentation keep theirs.
            float width = f.rect.x1 - f.rect.x0;
            // A left image starts left of the column's edge, and a right one ends beyond the right
            // edge. The limits keep the column inside the area.
            if (f.rect.x0 < m_left)
                m_left = std::max(m_area.x0, m_left - width);
            else if (f.rect.x1 > m_right)
                m_right = std::min(m_area.x1, m_right + width);
            newLine = true;
        }
        m_floats[i] = m_floats[m_floats.Count() - 1];
        m_floats.Shrink(m_floats.Count() - 1);
    }
    if (newLine)
        NewLine(m_lineHeight + 2);
    // The next band ends at the highest lower edge among the floats that remain.
    m_bottom = m_area.y0;
    for (const TextMlFloat& f : m_floats)
        m_bottom = std::max(m_bottom, f.rect.y0);
}

// Hands text to the sink band by band, each band having one column width. The taken count is right
// even when this returns false, so Run can move on by it. Each further round follows one that took
// some text, so the loop ends.
bool CTextMlFlow::Passage(const char16_t* text, uint32_t count, uint32_t* taken) {
    *taken = 0;
    while (count) {
        float step = m_lineHeight + 2;
        float height = m_top - m_bottom;
        // Counts the lines that start above the end of the band, the last of which may cross it. A
        // height of 50 with a step of 16 gives 4 lines, an area 64 high. With no height left, one
        // line is still offered.
        float steps = height > 0 ? std::floor(height / step) + 1 : 1;
        // Indentation can push the left edge past the right one; the width is then zero, not
        // negative.
        Rect2f area{m_left, m_top - steps * step, std::max(m_left, m_right), m_top};
        Rect2f box{1, 1, 0, 0};
        uint32_t took = m_sink->Snippet(m_style, text, count, area, &m_pen, &box);
        // Keeps a sink's count from carrying the text pointer past the end of the passage.
        took = std::min(took, count);
        if (took) {
            m_anyText = true;
            Include({box.x0, box.y0 - 2, box.x1, box.y1});
        }
        *taken += took;
        bool lineEnd = took && text[took - 1] == u'\n';
        text += took;
        count -= took;
        if (lineEnd)
            NewLine(step);
        if (count) {
            // The sink stopped short. If floats are open, ending the nearest one gives a new band
            // to go on in; with none, or with nothing taken, there is no more room.
            if (!took || !m_floats.Count())
                return false;
            EndFloats();
        } else if (m_floats.Count() && m_top <= m_bottom) {
            // The text fitted but has passed the end of the band, so what comes next already gets
            // the wider column.
            EndFloats();
        }
    }
    return true;
}

// Runs before Push adds the item's indentation, so the bullet's place has to allow for that step
// itself.
void CTextMlFlow::ListItem(const TagParams& params) {
    if (!AtLineStart())
        NewLine(m_lineHeight + 2);
    Image bullet{};
    Coord2f offset{0, 0};
    // Without a bullet there is nothing to place.
    if (!m_sink->PlacesImages() || !m_sink->Bullet(&bullet, &offset))
        return;
    Coord2f size = params.Has(PARAM_SIZE) ? params.size : bullet.viewSize;
    // Puts the bullet's right edge half a base line height before the text to come. With m_left 0,
    // a base line height of 14, a bullet 8 wide and no offset, it covers 27 to 35 and the text
    // starts at 42.
    float x = m_left + 3 * m_baseLine - 0.5f * m_baseLine - size.x + offset.x;
    float y = m_top - size.y + offset.y;
    bullet.source = IMAGE_BULLET;
    bullet.rect = {x, y, x + size.x, y + size.y};
    // Only images inside an anchor get a style. It points at the flow's own m_style, which later
    // tags change, so the sink must read it during the call.
    bullet.style = m_style.anchorActive ? &m_style : nullptr;
    m_sink->PlaceImage(bullet);
}

// Checks the tag, fills in defaults, places the image and then makes the column narrower beside
// it. An error returns before anything is placed or moved; a warning does not stop the image.
void CTextMlFlow::ImageTag(const TagParams& given, const char16_t* context) {
    TagParams expandedParams = given;
    if (expandedParams.Has(PARAM_VIEW_SIZE) && !expandedParams.Has(PARAM_ART_SIZE)) {
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a "
                             u"view size without also specifying the artwork size. Context: \"%s\".",
                             context);
    }
    if (expandedParams.Has(PARAM_VALUE) && expandedParams.Has(PARAM_FILE_ID)) {
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify "
                             u"both an image index and a file ID. Only one will be used. Context: "
                             u"\"%s\".",
                             context);
    }
    Image image{};
    // The index is tested first, so it wins when a file ID is given as well.
    if (expandedParams.Has(PARAM_VALUE)) {
        uint32_t count = m_sink->ImageCount();
        if (expandedParams.value >= count) {
            CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is "
                                 u"%u, but only %u image filenames have been specified (max image "
                                 u"index = %u). Context: \"%s\".",
                                 expandedParams.value, count, count ? count - 1 : 0, context);
            return;
        }
        image.source = IMAGE_INDEX;
        image.id = expandedParams.value;
    } else if (expandedParams.Has(PARAM_FILE_ID)) {
        if (!expandedParams.fileId || !m_sink->FileIdExists(expandedParams.fileId)) {
            CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file "
                                 u"ID %u does not exist in this client's archive. Context: \"%s\".",
                                 expandedParams.fileId, context);
            return;
        }
        image.source = IMAGE_FILE_ID;
        image.id = expandedParams.fileId;
    } else {
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an "
                             u"image tag must be specified. Examples: \"img=3\" or \"img "
                             u"fileId=1337\". Context: \"%s\".",
                             context);
        return;
    }
    // The placed size has no default, and the art and view sizes below fall back on it.
    if (!expandedParams.Has(PARAM_SIZE)) {
        CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must "
                             u"be specified. Example: \"size=(32,32)\" Context: \"%s\".",
                             context);
        return;
    }
    if (!expandedParams.Has(PARAM_HALIGN))
        expandedParams.halign = HALIGN_LEFT;
    if (!expandedParams.Has(PARAM_ART_SIZE))
        expandedParams.artSize = expandedParams.size;
    if (!expandedParams.Has(PARAM_VIEW_POS))
        expandedParams.viewPos = {0, 0};
    if (!expandedParams.Has(PARAM_VIEW_SIZE))
        expandedParams.viewSize = expandedParams.size;
    expandedParams.specifiedParams |= REQUIRED_TAG_PARAMS;
    // Checked after the defaults are filled in, so one loop covers both given and copied sizes.
    for (Coord2f dims : {expandedParams.size, expandedParams.artSize, expandedParams.viewSize}) {
        if (!(dims.x > 0) || !(dims.y > 0)) {
            CtlTextMlReportError(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have "
                                 u"dimensions greater than zero. Context: \"%s\".",
                                 context);
            return;
        }
    }

    // An image that comes before any text stays at the current top; after text it goes below the
    // line.
    if (m_anyText)
        NewLine(m_lineHeight + 2);
    m_pen = {0, 0};
    float w = expandedParams.size.x, h = expandedParams.size.y;
    float x;
    switch (expandedParams.halign) {
    case HALIGN_RIGHT:
        x = m_right - w;
        break;
    case HALIGN_CENTER:
        // Centers on the whole area, not on the column between floats: in an area from 0 to 400,
        // an image 100 wide starts at 150.
        x = (m_area.x0 + m_area.x1) / 2 - w / 2;
        break;
    default:
        x = m_left;
        break;
    }
    image.rect = {x, m_top - h, x + w, m_top};
    image.artSize = expandedParams.artSize;
    image.viewPos = expandedParams.viewPos;
    image.viewSize = expandedParams.viewSize;
    image.style = m_style.anchorActive ? &m_style : nullptr;
    m_sink->PlaceImage(image);
    Include(image.rect);

    float bottom = m_top - h;
    // A centered image takes its whole band, so the text goes on below it and no float is
    // recorded.
    if (expandedParams.halign == HALIGN_CENTER) {
        m_top = bottom;
        return;
    }
    bool left = expandedParams.halign != HALIGN_RIGHT;
    float newLeft = left ? m_left + w : m_left;
    float newRight = left ? m_right : m_right - w;
    // No column would be left beside the image, so the edges stay as they are and no float is
    // recorded. With edges at 0 and 200, an image 250 wide ends up here.
    if (newLeft > newRight) {
        if (expandedParams.consumeV)
            m_top = bottom;
        return;
    }
    m_left = newLeft;
    m_right = newRight;
    // Without "textFlow" the value is 1, so the column gets its width back once the text has
    // passed the image.
    m_floats.Add(TextMlFloat{expandedParams.Has(PARAM_TEXT_FLOW) ? expandedParams.textFlow : 1u, image.rect});
    // The band ends at whichever open float finishes first, which is the highest lower edge.
    m_bottom = std::max(m_bottom, bottom);
    if (expandedParams.consumeV)
        m_top = bottom;
}

Rect2f CTextMlFlow::Run(const char16_t* text) {
    const char16_t* p = text;
    uint32_t literal = 0; // characters still literal; ~0u: the rest of the text
    bool rebuild = false;
    while (*p) {
        // Done at the start of a pass, so the change is in place before the next text or tag, and
        // a tag that ends the text causes no rebuild.
        if (rebuild) {
            Rebuild();
            rebuild = false;
        }
        uint32_t count = 0;
        // A "<" inside the literal stretch is plain text: after "<quote=3>", the characters "<b>"
        // are shown and parsing resumes behind them.
        if (literal) {
            while (p[count] && count < literal)
                ++count;
        } else if (*p != u'<') {
            while (p[count] && p[count] != u'<')
                ++count;
        }
        if (count) {
            uint32_t taken = 0;
            bool room = Passage(p, count, &taken);
            // The mark for "the rest of the text" must not be counted down. Otherwise taken never
            // exceeds literal, so this can't wrap.
            if (literal && literal != ~0u)
                literal -= taken;
            p += taken;
            // Out of room, so the remaining tags are not handled either.
            if (!room)
                break;
            continue;
        }
        // A tag.
        const char16_t* tagStart = p;
        TagId id = TAG_BR;
        bool closing = false;
        if (!ITextMlTagName(&p, &id, &closing)) {
            CtlTextMlReportError(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".",
                                 tagStart);
            // The whole unknown tag is dropped, up to and including its ">".
            while (*p && *p != u'>')
                ++p;
            if (*p)
                ++p;
            continue;
        }
        // Only the text's first character needs clearing.
        TagParams params;
        // The zeros also serve as a default: ImageTag reads consumeV without asking whether it was
        // given.
        std::memset(&params, 0, offsetof(TagParams, text) + sizeof(char16_t));
        ConvertParamSeries(&p, &params);
        // A tag cut off by the end of the text has no ">" but still takes effect.
        if (*p == u'>')
            ++p;
        // Parameters on a closing tag have been read to find its end, and are then ignored.
        if (closing) {
            if (Pop(id))
                rebuild = true;
            continue;
        }
        switch (id) {
        case TAG_BR:
            NewLine(m_lineHeight);
            break;
        case TAG_BRX:
            NewLine(FrameSnapValueUp(1.5f * m_lineHeight));
            break;
        case TAG_P:
            NewLine(2 * m_lineHeight);
            break;
        case TAG_QUOTE:
            literal = params.Has(PARAM_VALUE) ? params.value : ~0u;
            break;
        case TAG_IMG:
            // A sink that places no images gets no column changes from image tags, and their
            // errors are not reported.
            if (m_sink->PlacesImages())
                ImageTag(params, tagStart);
            break;
        default:
            // The bullet comes first because Push and the following Rebuild move the left edge
            // that it is measured from.
            if (id == TAG_LI)
                ListItem(params);
            if (Push(id, params, tagStart))
                rebuild = true;
            break;
        }
    }
    // Still the inverted starting rectangle when nothing was placed.
    return m_union;
}

} // namespace

namespace CtlTextMl {

// Runs a whole parse in one call. The result bounds the text and images placed but leaves out list
// bullets, and it is an invalid rectangle when there were none.
Rect2f Markup(const char16_t* text, const CtlTextMlStyle& base, const Rect2f& area,
              float baseLineHeight, Sink* sink) {
    ASSERT_MSG(text && sink, "text && sink");
    CTextMlFlow flow(base, area, baseLineHeight, sink);
    return flow.Run(text);
}

} // namespace CtlTextMl
