// Text styles and the layout of plain text into lines of text models: line feeds, break
// rules for East Asian punctuation and ideographs, alignment and the pixel grid.
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/FntFont.h"

#include <cmath>

namespace {

// Text and a style number go in, placed lines come out. FrameTextLayout resolves the style to a
// font, flags and a colour, has FrameTextBreakLine cut one line after another into records, then
// walks those records from the top line down to place them, fill the outputs the caller selected
// and build models. Cutting comes before placing because bottom and centre alignment need the
// number of lines. Y grows upwards, so each further line has a smaller y. The style table is
// file-wide state that layout reads, so styles have to be registered first.
TArray<FrameTextStyle> s_styleData{16};

constexpr FrameTextStyle TEXT_STYLE_UNSET = {0, 0, 0xFFFFFFFF, nullptr};

// Characters that may not begin a line.
constexpr char16_t s_textNoStart[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
// Characters that may not end a line.
constexpr char16_t s_textNoEnd[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(sizeof(s_textNoStart) / sizeof(char16_t) == 71);
static_assert(sizeof(s_textNoEnd) / sizeof(char16_t) == 23);

// Strictly ascending, so a duplicate fails the check as well as a misplaced entry.
template <size_t N> constexpr bool ITextSorted(const char16_t (&table)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (!(table[i - 1] < table[i]))
            return false;
    return true;
}
static_assert(ITextSorted(s_textNoStart) && ITextSorted(s_textNoEnd), "break tables are searched by halves");

// Finds the first entry not below ch. When every entry is smaller, lo ends at N, so the bound is
// tested before the entry is read.
template <size_t N> bool ITextInTable(const char16_t (&table)[N], char16_t ch) {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (table[mid] < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < N && table[lo] == ch;
}

constexpr uint32_t TEXT_EFFECTS = FONT_EFFECT_BOLD | FONT_EFFECT_OUTLINE | FONT_EFFECT_SHADOW | FONT_EFFECT_GLOW;

} // namespace

// One effect draws at a time; the first of these wins.
uint32_t FrameTextOneEffect(uint32_t flags) {
    uint32_t effects = flags & TEXT_EFFECTS;
    // Clearing the lowest set bit leaves zero when at most one effect is set, and the flags then
    // pass through unchanged.
    if (!(effects & (effects - 1)))
        return flags;
    for (uint32_t keep : {FONT_EFFECT_BOLD, FONT_EFFECT_OUTLINE, FONT_EFFECT_GLOW, FONT_EFFECT_SHADOW}) {
        // Bold with glow comes out as bold alone; bits outside the effects survive.
        if (effects & keep)
            return (flags & ~TEXT_EFFECTS) | keep;
    }
    return flags;
}

namespace {

// With a pixel of 0.5, 10.3 becomes round(20.6) * 0.5 = 10.5.
float ITextSnap(float v, float pixel) {
    return pixel * std::round(v / pixel);
}

// Most layouts fit this many lines without a heap block.
constexpr uint32_t TEXT_STACK_LINES = 32;

// Carries a line from the cutting pass to the placing pass. The start points into the caller's
// text; taken exceeds drawn by the blanks dropped at a break.
struct TextLineRec {
    const char16_t* start;
    uint32_t drawn;
    uint32_t taken;
    float width;
};

} // namespace

void FrameTextStyleRegister(uint32_t style, uint32_t fontStyle, uint32_t flags, uint32_t color,
                            const char16_t* tag) {
    ASSERT_MSG(color >> 24, "color.a != 0");
    // Grows the table until the index exists: style 5 on an empty table makes six records.
    // Registering a number again overwrites its record.
    while (s_styleData.Count() <= style)
        s_styleData.Add(TEXT_STYLE_UNSET);
    s_styleData[style] = {fontStyle, flags, color, tag};
}

FrameTextStyle FrameTextStyleGet(int32_t style) {
    ASSERT_MSG(style >= 0, "style >= 0");
    if (!s_styleData.Count())
        return TEXT_STYLE_UNSET;
    // A number past the end starts from the last record: with six records, style 9 reads index 5.
    uint32_t index = uint32_t(style) < s_styleData.Count() ? uint32_t(style) : s_styleData.Count() - 1;
    while (index && !(s_styleData[index].color >> 24))
        --index;
    ASSERT_MSG(s_styleData[index].color >> 24, "s_styleData[style].color.a != 0");
    return s_styleData[index];
}

int32_t FrameTextStyleFindTag(const char16_t* tag) {
    ASSERT_MSG(tag, "textMlFontTag");
    // Records without a tag, such as those that fill gaps, are passed over.
    for (uint32_t i = 0; i < s_styleData.Count(); ++i) {
        if (s_styleData[i].tag && !StrCmpI(s_styleData[i].tag, tag))
            return int32_t(i);
    }
    return -1;
}

void FrameTextStyleReset() {
    s_styleData.Clear();
}

void FrameTextInit(CFrameText* part, const CFrameText* parent) {
    part->m_style = parent ? parent->m_style : 0;
}

void FrameTextSetStyle(CFrameText* part, int32_t style) {
    part->m_style = style;
}

// The ranges also take in CJK punctuation, kana, Hangul syllables and the fullwidth forms, so a
// line can break beside any of these without a space.
bool FrameTextIsIdeographic(uint32_t ch) {
    return (ch >= 0x3000 && ch <= 0x9FAF) || (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
           (ch >= 0xFF00 && ch <= 0xFFDC);
}

// Tells whether a line may end just before position. The character there and the one before it
// both decide, except at the line's start, where nothing precedes and only a blank counts. Between
// two non-ideographic characters the break is at the blank, not at the letter after it.
bool FrameTextIsBreak(const char16_t* position, const char16_t* lineStart) {
    char16_t ch = *position;
    if (position == lineStart)
        return ch <= 32;
    char16_t before = position[-1];
    if (ch > 32 && !FrameTextIsIdeographic(ch) && !FrameTextIsIdeographic(before))
        return false;
    if (ITextInTable(s_textNoStart, ch))
        return false;
    return !ITextInTable(s_textNoEnd, before);
}

// Measures how much fits, then steps back to a permitted break. For "Hello world" with 8
// characters fitting, the search goes from index 8 back to the space at 5: 6 characters are taken
// and 5 drawn. Both *text and *count move on by the characters taken, but a count of
// FRAME_TEXT_ALL stays as it is.
uint32_t FrameTextBreakLine(const char16_t** text, uint32_t* count, float maxWidth, float indent,
                            uint32_t layoutFlags, HGrFont font, float height, uint32_t fontFlags,
                            uint32_t* chars, float* width) {
    ASSERT_MSG(chars || width, "chars || width");
    const char16_t* start = *text;
    uint32_t fitting = 0;
    float fitWidth = 0;
    GrFontMeasureText(font, start, *count, maxWidth - indent, height, fontFlags, &fitting, &fitWidth);
    uint32_t taken = fitting, drawn = fitting;
    if (!(layoutFlags & FRAME_TEXT_SINGLE_LINE)) {
        // A line feed ends the line even when more characters would fit.
        const char16_t* end = start;
        while (end < start + fitting && *end != u'\n')
            ++end;
        // The count is checked first: a counted text need not end in a 0.
        if (uint32_t(end - start) != *count && *end) {
            const char16_t* found = nullptr;
            // Tests start itself before stopping, so a blank there is still found and the line
            // advances by one character.
            for (const char16_t* at = end;; --at) {
                if (FrameTextIsBreak(at, start)) {
                    found = at;
                    break;
                }
                if (at == start)
                    break;
            }
            if (found) {
                // A blank or line feed at the break is swallowed; an ideograph or other visible
                // character begins the next line.
                taken = uint32_t(found - start) + (*found < 33 ? 1 : 0);
                const char16_t* last = found;
                while (last > start && last[-1] <= 32)
                    --last;
                drawn = uint32_t(last - start);
            } else if (indent > 0) {
                // A word that does not fit behind earlier text is not split: nothing is taken, and
                // the caller tries again on a full-width line.
                taken = drawn = 0;
            } else {
                // A single word wider than the whole line is cut where the width ends. This gives
                // 0 when not even one character fits, which the caller must treat as the end.
                taken = drawn = uint32_t(end - start);
            }
        } else {
            taken = drawn = uint32_t(end - start);
        }
    }
    // The first measurement covered characters that are no longer drawn, and alignment needs the
    // width of the drawn ones alone.
    if (drawn < fitting)
        GrFontMeasureText(font, start, drawn, maxWidth, height, fontFlags, &drawn, &fitWidth);
    if (chars)
        *chars = drawn;
    if (width)
        *width = fitWidth;
    *text += taken;
    if (*count != FRAME_TEXT_ALL)
        *count -= taken;
    return taken;
}

namespace {

void ITextHitLine(FrameTextHit* hit, const char16_t* start, uint32_t drawn, uint32_t offset, float x,
                  HGrFont font, float h, uint32_t flags) {
    uint32_t before = 0;
    float left = 0;
    // Counts the characters that end left of the point. With characters 10 wide and a point 25
    // from the line's start, two fit, so the third is hit, with edges at 20 and 30.
    GrFontMeasureText(font, start, drawn, hit->point.x - x, h, flags, &before, &left);
    float right = left;
    // Beyond the last drawn character both edges stay equal.
    if (before < drawn) {
        uint32_t through = 0;
        GrFontMeasureText(font, start, before + 1, 1e12f, h, flags, &through, &right);
    }
    *hit = {hit->point, offset + before, x + left, x + right};
}

} // namespace

void FrameTextLayout(CFrameText* part, const char16_t* text, uint32_t count, const Rect2f& rect,
                     uint32_t layoutFlags, int32_t style, uint32_t fontFlags, uint32_t color,
                     FrameTextParams* params, TArray<HGrModel>* models) {
    ASSERT_MSG(text, "text");
    ASSERT_MSG(params || models, "params || models");
    // The part is needed only for the default style; with an explicit style it may be null.
    if (style == FRAME_TEXT_STYLE_DEFAULT) {
        ASSERT_MSG(part, "part");
        style = part->m_style;
    }
    FrameTextStyle record = FrameTextStyleGet(style);
    HGrFont font = nullptr;
    float h = 0;
    uint32_t flagsOfFont = 0;
    FrameFontGet(record.fontStyle, &font, &h, &flagsOfFont);
    ASSERT_MSG(h != 0, "fontHeight");
    uint32_t flags = FrameTextOneEffect(fontFlags | record.flags | flagsOfFont);
    if (!(color >> 24))
        color = record.color;
    ASSERT_MSG(color >> 24, "color.a");

    uint8_t wanted = params ? params->flags : 0;
    Coord2f* pen = wanted & FRAME_TEXT_PARAM_PEN ? params->pen : nullptr;
    ASSERT_MSG(!(wanted & FRAME_TEXT_PARAM_PEN) || pen, "pen");
    ASSERT_MSG(!(wanted & FRAME_TEXT_PARAM_BOUNDS) || params->bounds, "bounds");
    ASSERT_MSG(!(wanted & FRAME_TEXT_PARAM_CONSUMED) || params->consumed, "consumed");
    ASSERT_MSG(!(wanted & FRAME_TEXT_PARAM_LINES) || params->lines, "lines");
    ASSERT_MSG(!(wanted & FRAME_TEXT_PARAM_HIT) || params->hit, "hit");
    FrameTextHit* hit = wanted & FRAME_TEXT_PARAM_HIT ? params->hit : nullptr;
    // Stands as the answer when the text yields no lines.
    if (hit)
        *hit = {hit->point, 0, rect.x0, rect.x0};
    Rect2f box = rect;
    // The pen's y is zero or negative after earlier text, so the top comes down to the line where
    // that text ended, but not below the bottom.
    if (pen)
        box.y1 = std::fmax(box.y1 + pen->y, box.y0);
    float width = box.x1 - box.x0, height = box.y1 - box.y0;
    // Written as a negation so that NaN sizes also end up as zero.
    if (!(width >= 0 && height >= 0))
        width = height = 0;

    uint32_t limit;
    if (layoutFlags & FRAME_TEXT_SINGLE_LINE)
        limit = 1;
    else if (height > 4194303.0f)
        limit = 1000;
    else
        limit = uint32_t(std::fmax(1.0f, std::round((height + 2) / (h + 2))));

    TextLineRec stackLines[TEXT_STACK_LINES];
    TArray<TextLineRec> heapLines(TEXT_STACK_LINES);
    TextLineRec* lines = stackLines;
    uint32_t lineCount = 0, consumed = 0;
    const char16_t* cursor = text;
    uint32_t remaining = count;
    while (remaining && *cursor && lineCount < limit) {
        // Only the first line shares its row with earlier text.
        float indent = pen && !lineCount ? pen->x : 0;
        TextLineRec line{cursor, 0, 0, 0};
        line.taken =
            FrameTextBreakLine(&cursor, &remaining, width, indent, layoutFlags, font, h, flags, &line.drawn, &line.width);
        // Nothing fits even on an empty line: further lines would be empty too.
        if (!line.taken && !(indent > 0))
            break;
        // The 33rd line moves the records to the heap; a null pointer marks that state, and the
        // address is fetched after the loop because adding may move the block.
        if (lineCount == TEXT_STACK_LINES) {
            heapLines.Add(stackLines, TEXT_STACK_LINES);
            lines = nullptr;
        }
        if (lines) {
            lines[lineCount] = line;
        } else {
            heapLines.Add(line);
        }
        ++lineCount;
        consumed += line.taken;
    }
    if (!lines)
        lines = heapLines.Ptr();

    if (wanted & FRAME_TEXT_PARAM_LINES) {
        TArray<FrameTextLine>& list = *params->lines;
        list.SetAlloc(list.Count() + lineCount, list.Count());
    }
    if (wanted & FRAME_TEXT_PARAM_CONSUMED)
        *params->consumed = consumed;
    if (wanted & FRAME_TEXT_PARAM_BOUNDS)
        *params->bounds = {box.x1, box.y1, box.x0, box.y0};

    float p = FrameGetPixelSize();
    // The bottom edge of the first line. For bottom alignment, 3 lines of height 14 start at 2 *
    // 16 = 32 above the box's bottom, which puts the last one on it.
    float y;
    if (layoutFlags & FRAME_TEXT_BOTTOM)
        y = (h + 2) * float(lineCount - (lineCount ? 1 : 0)) + box.y0;
    else if (layoutFlags & FRAME_TEXT_VCENTER)
        y = (box.y1 + box.y0) / 2 + (float(lineCount) * (h + 2) - 2) / 2 - h;
    else
        y = box.y1 - h;
    y = std::fmin(y, box.y1);

    for (uint32_t i = 0; i < lineCount; ++i) {
        const TextLineRec& line = lines[i];
        float w = line.width;
        float x;
        if (layoutFlags & FRAME_TEXT_RIGHT)
            x = box.x1 - w;
        else if (layoutFlags & FRAME_TEXT_CENTER)
            x = (box.x0 + box.x1) / 2 - w / 2;
        else
            x = box.x0;
        if (pen) {
            if (!i) {
                // Taken before the pen shifts x, so the bounds include the indent.
                if (wanted & FRAME_TEXT_PARAM_BOUNDS)
                    params->bounds->x0 = x;
                x += layoutFlags & FRAME_TEXT_CENTER ? pen->x / 2 : pen->x;
            } else {
                pen->y -= h + 2 * p;
            }
            // Relative to the rectangle's left edge, as the next call expects when it continues
            // with the same rectangle and pen.
            pen->x = x + w - box.x0;
        }
        x = ITextSnap(x, p);
        y = ITextSnap(y, p);
        Rect2f lineBox{x, y, x + w, y + h};
        if (wanted & FRAME_TEXT_PARAM_BOUNDS) {
            Rect2f& b = *params->bounds;
            b = {std::fmin(b.x0, lineBox.x0), std::fmin(b.y0, lineBox.y0), std::fmax(b.x1, lineBox.x1),
                 std::fmax(b.y1, lineBox.y1)};
        }
        if (wanted & FRAME_TEXT_PARAM_LINES)
            params->lines->Add(FrameTextLine{line.start, line.drawn, line.taken, lineBox});
        // Lines run downwards: the first whose bottom lies below the point holds it.
        if (hit && (hit->point.y >= y || i + 1 == lineCount)) {
            ITextHitLine(hit, line.start, line.drawn, uint32_t(line.start - text), x, font, h, flags);
            hit = nullptr;
        }
        // A line with nothing drawn, such as a blank one, gets no model but still moves y down.
        if (models && h != 0 && line.drawn) {
            HGrModel model = GrFontBuildModel(font, line.start, line.drawn, h, Coord3f{x, y, 0}, lineBox, color, flags);
            if (model)
                models->Add(model);
        }
        y -= h + 2 * p;
    }
    // FrameFontGet handed over a handle of its own, so a return added above must close it too.
    HandleClose(font);
}
