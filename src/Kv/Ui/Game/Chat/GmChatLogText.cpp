/*
 * Rebuilds a decoded chat line so that the player's words are quoted by length. GmChatLogRewrite
 * copies everything up to the first quote mark, then two passes add to the same GmChatLogBuild:
 * the paragraph split first, then the link scan over what the split left. Both send player
 * characters through GmChatLogBuild::Filter and so share its scratch buffer and its suppressed
 * flag. The caller's array is overwritten only at the end, because the passes still read from it.
 */
#include "Kv/Ui/Game/Chat/GmChatLogText.h"

#include "Kv/Chat/CtFilter.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr char16_t s_gmChatLogQuote[] = u"<quote>";
constexpr char16_t s_gmChatLogParagraph[] = u"<p>";

// Leaves out the terminator, so the paragraph mark counts 3.
template <uint32_t N> constexpr uint32_t IGmChatLogLen(const char16_t (&)[N]) {
    return N - 1;
}

// Where `what` first starts in [from, end) of text; end when nowhere.
uint32_t IGmChatLogFind(const char16_t* text, uint32_t from, uint32_t end, const char16_t* what,
                        uint32_t whatChars) {
    if (end < whatChars)
        return end;
    for (uint32_t i = from; i + whatChars <= end; ++i) {
        uint32_t k = 0;
        while (k < whatChars && text[i + k] == what[k])
            ++k;
        if (k == whatChars)
            return i;
    }
    return end;
}

uint32_t IGmChatLogFindChar(const char16_t* text, uint32_t from, uint32_t end, char16_t ch) {
    for (uint32_t i = from; i < end; ++i)
        if (text[i] == ch)
            return i;
    return end;
}

void IGmChatLogAppendLiteral(TArray<char16_t>* out, const char* ascii) {
    for (; *ascii; ++ascii)
        out->Add(char16_t(*ascii));
}

// Digits come out lowest first and are added in reverse. Ten places are enough for 4294967295, and
// the do loop makes 0 print as one digit.
void IGmChatLogAppendNumber(TArray<char16_t>* out, uint32_t value) {
    char16_t digits[10];
    uint32_t count = 0;
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        out->Add(digits[--count]);
}

// The rewrite's working state: the output, a scratch buffer for filtering, and whether
// a suppressing entry matched.
struct GmChatLogBuild {
    const GmChatLogRewriteEnv* env;
    TArray<char16_t> out{256};
    TArray<char16_t> scratch{128};
    // Stays set for the rest of the line, whichever run or name raised it.
    bool suppressed = false;

    // The player's characters through the filter (masking keeps the length; a
    // suppressing entry empties them and the whole line). Leaves them in scratch.
    uint32_t Filter(const char16_t* chars, uint32_t count) {
        // The filter changes terminated text in place, so it gets a copy and the source characters
        // stay as they were.
        scratch.SetCount(0);
        scratch.Add(chars, count);
        scratch.Add(u'\0');
        if (ChatFilterApply(scratch.Ptr(), env->filterLevel))
            suppressed = true;
        // Counted again because a suppressing entry leaves an empty string.
        uint32_t length = 0;
        while (length < count && scratch.Ptr()[length])
            ++length;
        return length;
    }
    // "<quote=N>" and the run's N (filtered) characters.
    void Run(const char16_t* chars, uint32_t count) {
        // Filtering has to come first, since the number written must match the characters that
        // follow it.
        const uint32_t length = Filter(chars, count);
        IGmChatLogAppendLiteral(&out, "<quote=");
        IGmChatLogAppendNumber(&out, length);
        out.Add(u'>');
        out.Add(scratch.Ptr(), length);
    }
};

// On the team channel each run of the player's text before a paragraph mark becomes a
// quoted run of its own and the mark goes; returns where the rest begins.
uint32_t GmChatLogLineSplitParagraphs(GmChatLogBuild* b, const char16_t* text, uint32_t begin,
                                      uint32_t end) {
    if (b->env->channel != GM_CHAT_LOG_CHANNEL_PARAGRAPHS)
        return begin;
    // For a, mark, b, mark, c the loop writes runs for a and b and returns 8, the index of c.
    for (;;) {
        const uint32_t mark =
            IGmChatLogFind(text, begin, end, s_gmChatLogParagraph, IGmChatLogLen(s_gmChatLogParagraph));
        if (mark == end)
            return begin;
        b->Run(text + begin, mark - begin);
        begin = mark + IGmChatLogLen(s_gmChatLogParagraph);
    }
}

bool IGmChatLogNoLinks(uint32_t channel) {
    return channel == GM_CHAT_LOG_CHANNEL_NO_LINKS_A || channel == GM_CHAT_LOG_CHANNEL_NO_LINKS_B;
}

// The player's text after the last paragraph mark (or all of it): plain runs and
// template links.
void GmChatLogLineParseTemplates(GmChatLogBuild* b, const char16_t* text, uint32_t begin, uint32_t end,
                         GmChatLogLinks* links) {
    const GmChatLogRewriteEnv& env = *b->env;
    // First character not yet written to the output; scan catches up with it after each link.
    uint32_t plain = begin;
    uint32_t linkId = GM_CHAT_LOG_LINK_FIRST_TEMPLATE;
    TArray<char16_t> code(64);
    if (!IGmChatLogNoLinks(env.channel)) {
        // A reference that is incomplete, has an empty name or code, or has no known type ends the
        // scan. The text from plain onwards is then written as an ordinary run.
        for (uint32_t scan = begin;;) {
            const uint32_t open = IGmChatLogFindChar(text, scan, end, u'[');
            if (open == end)
                break;
            const uint32_t semi = IGmChatLogFindChar(text, open + 1, end, u';');
            if (semi == end)
                break;
            const uint32_t close = IGmChatLogFindChar(text, semi + 1, end, u']');
            if (close == end)
                break;
            // For "see [Axe;XY]" open is 4, semi 8 and close 11, which gives 3 name characters and
            // 2 code characters.
            const uint32_t nameChars = semi - open - 1;
            const uint32_t codeChars = close - semi - 1;
            if (!nameChars || !codeChars)
                break;
            code.SetCount(0);
            code.Add(text + semi + 1, codeChars);
            code.Add(u'\0');
            const uint32_t type = env.codeType ? env.codeType(code.Ptr()) : GM_CHAT_LOG_TEMPLATE_TYPES;
            if (type >= GM_CHAT_LOG_TEMPLATE_TYPES)
                break;
            const char16_t* disclaimer = env.disclaimer ? env.disclaimer(env.user, type) : nullptr;
            if (!disclaimer)
                disclaimer = u"";

            // The text before the link goes out first, as a run of length 0 when there is none.
            // The link itself becomes three anchors with one id: the bracket with the disclaimer,
            // the quoted name, and the closing bracket.
            b->Run(text + plain, open - plain);
            IGmChatLogAppendLiteral(&b->out, "<a=");
            IGmChatLogAppendNumber(&b->out, linkId);
            IGmChatLogAppendLiteral(&b->out, " color=@Quest>[");
            for (const char16_t* c = disclaimer; *c; ++c)
                b->out.Add(*c);
            IGmChatLogAppendLiteral(&b->out, "</a><a=");
            IGmChatLogAppendNumber(&b->out, linkId);
            IGmChatLogAppendLiteral(&b->out, " color=");
            IGmChatLogAppendNumber(&b->out, env.textColor);
            IGmChatLogAppendLiteral(&b->out, "><quote=");
            // The filtered name stays in scratch until it has gone to both the output and the
            // pool, so no other Filter call may come in between.
            const uint32_t filtered = b->Filter(text + open + 1, nameChars);
            IGmChatLogAppendNumber(&b->out, filtered);
            b->out.Add(u'>');
            b->out.Add(b->scratch.Ptr(), filtered);
            IGmChatLogAppendLiteral(&b->out, "</a><a=");
            IGmChatLogAppendNumber(&b->out, linkId);
            IGmChatLogAppendLiteral(&b->out, " color=@Quest>]</a>");

            // Offsets stay valid when the pool grows. With an empty pool the example above gets
            // codeStart 0 and nameStart 2. The code is stored unfiltered, the name filtered.
            ChatLogTemplateLink link = {linkId, type, links->chars.Count(), codeChars, 0, filtered};
            links->chars.Add(text + semi + 1, codeChars);
            link.nameStart = links->chars.Count();
            links->chars.Add(b->scratch.Ptr(), filtered);
            links->links.Add(link);
            ++linkId;
            plain = scan = close + 1;
        }
    }
    // A line that ends in a link gets no empty run after it.
    if (plain < end)
        b->Run(text + plain, end - plain);
}

} // namespace

bool GmChatLogRewrite(TArray<char16_t>* text, const GmChatLogRewriteEnv& env, GmChatLogLinks* links) {
    ASSERT_MSG(text && links, "text && links");
    links->Clear();
    uint32_t length = 0;
    while (length < text->Count() && text->Ptr()[length])
        ++length;
    // Points into the caller's array, so text must not change until both passes are done.
    const char16_t* chars = text->Ptr();
    const uint32_t quote =
        IGmChatLogFind(chars, 0, length, s_gmChatLogQuote, IGmChatLogLen(s_gmChatLogQuote));
    if (quote == length) {
        // No player text: the line stays as the string files made it.
        text->SetCount(length);
        text->Add(u'\0');
        return length == 0;
    }

    GmChatLogBuild b;
    b.env = &env;
    b.out.Add(chars, quote);
    const uint32_t rest =
        GmChatLogLineSplitParagraphs(&b, chars, quote + IGmChatLogLen(s_gmChatLogQuote), length);
    GmChatLogLineParseTemplates(&b, chars, rest, length, links);

    // A suppressing entry empties the line wherever it matches, tags and sender included.
    if (!b.suppressed) {
        // Only the verdict of this pass counts. Masking happens in the copy and is dropped, so the
        // tags in out stay whole.
        b.scratch.SetCount(0);
        b.scratch.Add(b.out.Ptr(), b.out.Count());
        b.scratch.Add(u'\0');
        if (ChatFilterApply(b.scratch.Ptr(), env.filterLevel))
            b.suppressed = true;
    }
    text->SetCount(0);
    if (b.suppressed) {
        links->Clear();
    } else {
        text->Add(b.out.Ptr(), b.out.Count());
    }
    text->Add(u'\0');
    return b.suppressed || b.out.Count() == 0;
}
