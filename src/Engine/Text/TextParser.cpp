// Coded-string walks: validation, id collection, security lookup and the filter.
#include "Engine/Text/TextParser.h"

#include "Engine/Text/TextContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

namespace {

// Logs the words of [start, term) as "%04x " groups, eight to a line.
void ITextParserDumpWords(const char16_t* start, const char16_t* term) {
    char line[8 * 5 + 1];
    uint32_t used = 0;
    for (const char16_t* word = start; word < term; ++word) {
        // A 16-bit word never needs more than four hex digits, so each group is exactly five
        // characters and `used` can advance without asking StrPrintf.
        StrPrintf(line + used, sizeof(line) - used, "%04x ", unsigned(*word));
        used += 5;
        if (used == 8 * 5) {
            LogMsg(LOG_ERROR, "%s", line);
            used = 0;
        }
    }
    if (used)
        LogMsg(LOG_ERROR, "%s", line);
    LogMsg(LOG_ERROR, "");
}

// Strict checks end here: it dumps what the running entry point recorded, then asserts with the
// line of the failed check. It never returns, so callers need no path after it. A missing context
// only skips the dumps.
[[noreturn]] void ITextParserFail(const char* expression, int line) {
    TextContext* context = static_cast<TextContext*>(PropGet(PROP_SLOT_TEXT));
    if (context && context->parserDebugDataStart &&
        context->parserDebugDataStart != context->parserDebugDataTerm) {
        LogMsg(LOG_ERROR, "Text parser data string:");
        ITextParserDumpWords(context->parserDebugDataStart, context->parserDebugDataTerm);
    }
    if (context && context->substituteText) {
        LogMsg(LOG_ERROR, "Text parser substitute string %u:", context->substituteId);
        ITextParserDumpWords(context->substituteText,
                             context->substituteText + StrLen(context->substituteText));
    }
    ErrAssert(expression, __FILE__, line);
}

// Brackets one public entry point: records its range for the dump and forbids nesting.
class CTextParserEntry {
public:
    // The range is kept in the shared context, so a second entry point started while one runs
    // fails these checks. That is why the walks below recurse through the ITextParser functions
    // and not through the public methods that open an entry.
    CTextParserEntry(const char16_t* data, const char16_t* term)
        : m_context(TextContextGet()) {
        ASSERT_MSG(!m_context->parserDebugDataStart, "!context->parserDebugDataStart");
        ASSERT_MSG(!m_context->parserDebugDataTerm, "!context->parserDebugDataTerm");
        ASSERT_MSG(data, "data");
        ASSERT_MSG(term, "term");
        m_context->parserDebugDataStart = data;
        m_context->parserDebugDataTerm = term;
        m_context->substituteId = 0;
        m_context->substituteText = nullptr;
    }
    ~CTextParserEntry() {
        ASSERT_MSG(m_context->parserDebugDataStart, "context->parserDebugDataStart");
        ASSERT_MSG(m_context->parserDebugDataTerm, "context->parserDebugDataTerm");
        m_context->parserDebugDataStart = nullptr;
        m_context->parserDebugDataTerm = nullptr;
        m_context->substituteId = 0;
        m_context->substituteText = nullptr;
    }
    CTextParserEntry(const CTextParserEntry&) = delete;
    CTextParserEntry& operator=(const CTextParserEntry&) = delete;

private:
    TextContext* m_context;
};

// One compare covers the words that end a parameter list, so it depends on both terminators and
// both concat words having values no higher than CONCAT_LITERAL.
bool ITextParserIsBreak(char16_t word) {
    return word <= CONCAT_LITERAL;
}

template <class T>
const char16_t* ITextParserRead(const char16_t* data, const char16_t* term, T* value) {
    // A number is a run of digits in base TEXT_VALUE_RADIX, highest first, with WORD_BIT_MORE set
    // on all but the last. Digits 2 and 5 give 2 * TEXT_VALUE_RADIX + 5. T is unsigned in both
    // uses, so a number too long for it wraps.
    T result = 0;
    for (;;) {
        if (!(data < term))
            ITextParserFail("data < term", __LINE__);
        char16_t word = *data++;
        // Checked for every word before WORD_VALUE_BASE is subtracted. Unlike the Skip functions
        // there is no lenient form: bad input ends the call in ITextParserFail.
        if (!TextIsValueWord(word))
            ITextParserFail("(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE", __LINE__);
        if (word & WORD_BIT_MORE) {
            result = T(result + T((word & ~WORD_BIT_MORE) - WORD_VALUE_BASE)) * T(TEXT_VALUE_RADIX);
            continue;
        }
        *value = T(result + T(word - WORD_VALUE_BASE));
        return data;
    }
}

} // namespace

// A violated condition: strict parses dump and assert, lenient ones give null.
#define TEXT_PARSE_CHECK(cond, text)                                                               \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            if (strict)                                                                            \
                ITextParserFail(text, __LINE__);                                                   \
            return nullptr;                                                                        \
        }                                                                                          \
    } while (0)

// The closing zero counts as part of the range, because ITextParserEnd expects TERM_FINAL to be
// its last word.
const char16_t* TextCodedTerm(const char16_t* coded) {
    return coded + StrLen(coded) + 1;
}

const char16_t* CParser::ReadValue(const char16_t* data, const char16_t* term, uint32_t* value) {
    return ITextParserRead(data, term, value);
}

const char16_t* CParser::ReadValue64(const char16_t* data, const char16_t* term,
                                     uint64_t* value) {
    return ITextParserRead(data, term, value);
}

const char16_t* CParser::SkipValue(const char16_t* data, const char16_t* term, bool strict) {
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        char16_t word = *data++;
        TEXT_PARSE_CHECK(TextIsValueWord(word), "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
        if (!(word & WORD_BIT_MORE))
            return data;
    }
}

// Expects data just past the word that opened the literal. Words below STRING_CHAR_FIRST other
// than the terminator are refused, so a literal cannot swallow control words.
const char16_t* CParser::SkipLiteral(const char16_t* data, const char16_t* term, bool strict) {
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        char16_t word = *data++;
        if (word == TERM_INTERMEDIATE)
            return data;
        TEXT_PARSE_CHECK(word >= STRING_CHAR_FIRST,
                         "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
    }
}

const char16_t* CParser::SkipParam(const char16_t* data, const char16_t* term, bool strict) {
    TEXT_PARSE_CHECK(data < term, "data < term");
    char16_t word = *data;
    TEXT_PARSE_CHECK(IsParam(word), "IsParam(data)");
    TEXT_PARSE_CHECK(!IsParamSegment(word), "!IsParamSegment(data)");
    if (IsParamLiteral(word))
        return SkipLiteral(data + 1, term, strict);
    return SkipValue(data + 1, term, strict);
}

const char16_t* CParser::CopyLiteral(const char16_t* data, const char16_t* term,
                                     TextWordArray* dest) {
    const char16_t* end = SkipLiteral(data, term, true);
    // The terminator is left out: three characters and their terminator make end - data 4, and 3
    // words are added. An empty literal adds none.
    dest->Add(data, uint32_t(end - 1 - data));
    return end;
}

namespace {

// The id and its security field, if any.
const char16_t* ITextParserSkipId(const char16_t* data, const char16_t* term, bool strict) {
    data = CParser::SkipValue(data, term, strict);
    if (!data)
        return nullptr;
    // The id's last word has no WORD_BIT_MORE, so a following word that has it starts a second
    // value, the security field. Without the bit the word is a parameter or a break. The bound is
    // tested first because the id may have used up the range.
    if (data < term && (*data & WORD_BIT_MORE)) {
        data = CParser::SkipValue(data, term, strict);
        if (!data)
            return nullptr;
    }
    TEXT_PARSE_CHECK(data <= term, "data <= term");
    return data;
}

// The terminator at data ends the string: TERM_INTERMEDIATE must leave words after
// it, TERM_FINAL must be the last word of the range.
const char16_t* ITextParserEnd(const char16_t* data, const char16_t* term, bool strict) {
    if (*data == TERM_INTERMEDIATE) {
        TEXT_PARSE_CHECK(data + 1 < term, "data + 1 < term");
        return data + 1;
    }
    TEXT_PARSE_CHECK(data + 1 == term, "data + 1 == term");
    return data + 1;
}

// Every walk recurses once per nesting level: validation bounds the depth, so the walks
// after it (which run only on valid strings) are bounded too.
const char16_t* ITextParserValidate(const char16_t* data, const char16_t* term, bool strict,
                                    uint32_t depth = 0) {
    TEXT_PARSE_CHECK(depth <= (strict ? TEXT_NESTING_MAX_STRICT : TEXT_NESTING_MAX),
                     "depth <= TEXT_NESTING_MAX");
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        char16_t word = *data;
        if (word == TERM_INTERMEDIATE || word == TERM_FINAL)
            return ITextParserEnd(data, term, strict);
        if (word == CONCAT_LITERAL) {
            data = CParser::SkipLiteral(data + 1, term, strict);
            if (!data)
                return nullptr;
            continue;
        }
        if (word == CONCAT_CODED)
            ++data;
        data = ITextParserSkipId(data, term, strict);
        if (!data)
            return nullptr;
        for (;;) {
            TEXT_PARSE_CHECK(data < term, "data < term");
            word = *data;
            if (ITextParserIsBreak(word))
                break;
            // The nested walk returns the position after its own terminator. If that was
            // TERM_FINAL, data equals term and the next bounds check rejects the string, so a
            // segment has to close with TERM_INTERMEDIATE.
            if (IsParamSegment(word))
                data = ITextParserValidate(data + 1, term, strict, depth + 1);
            else
                data = CParser::SkipParam(data, term, strict);
            if (!data)
                return nullptr;
        }
    }
}

// Gathers the ids of elements that contain no other id element, which are the ones
// ITextParserSubstitute can replace at once. For element 5 with a segment holding element 8,
// followed by element 9, it adds 8 and 9. Repeated ids are added each time.
const char16_t* ITextParserCollect(const char16_t* data, const char16_t* term,
                                   uint32_t* parentFlag, TArray<uint32_t>* ids) {
    // TEXT_PARSE_CHECK reads a variable named strict. With it fixed to true, bad input ends in
    // ITextParserFail, so the Skip results need no null test.
    constexpr bool strict = true;
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        char16_t word = *data;
        if (word == TERM_INTERMEDIATE || word == TERM_FINAL)
            return ITextParserEnd(data, term, strict);
        if (word == CONCAT_LITERAL) {
            data = CParser::SkipLiteral(data + 1, term, strict);
            continue;
        }
        if (word == CONCAT_CODED)
            ++data;
        // An id at this level means the enclosing element is not a leaf. Literals leave the flag
        // alone, so an element with only literal segments still counts as a leaf.
        if (parentFlag)
            *parentFlag = 0;
        uint32_t id;
        data = CParser::ReadValue(data, term, &id);
        if (data < term && (*data & WORD_BIT_MORE))
            data = CParser::SkipValue(data, term, strict);
        uint32_t leaf = 1;
        for (;;) {
            TEXT_PARSE_CHECK(data < term, "data < term");
            word = *data;
            if (ITextParserIsBreak(word))
                break;
            if (IsParamSegment(word))
                data = ITextParserCollect(data + 1, term, &leaf, ids);
            else
                data = CParser::SkipParam(data, term, strict);
        }
        if (leaf)
            ids->Add(id);
    }
}

const char16_t* ITextParserSecurity(const char16_t* data, const char16_t* term, uint32_t id,
                                    uint64_t* security) {
    constexpr bool strict = true;
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        char16_t word = *data;
        if (word == TERM_INTERMEDIATE || word == TERM_FINAL)
            return ITextParserEnd(data, term, strict);
        if (word == CONCAT_LITERAL) {
            data = CParser::SkipLiteral(data + 1, term, strict);
            continue;
        }
        if (word == CONCAT_CODED)
            ++data;
        uint32_t elementId;
        data = CParser::ReadValue(data, term, &elementId);
        uint64_t value = 0;
        if (data < term && (*data & WORD_BIT_MORE))
            data = CParser::ReadValue64(data, term, &value);
        // Later matches overwrite earlier ones, nested ones included: if the id occurs with fields
        // 3 and then 6, the result is 6.
        if (elementId == id)
            *security = value;
        for (;;) {
            TEXT_PARSE_CHECK(data < term, "data < term");
            word = *data;
            if (ITextParserIsBreak(word))
                break;
            if (IsParamSegment(word))
                data = ITextParserSecurity(data + 1, term, id, security);
            else
                data = CParser::SkipParam(data, term, strict);
        }
    }
}

// Copies the string word for word and rewrites only the numeric parameters whose kind lies in
// lowest..highest. Nested strings get the same treatment through recursion, and their terminators
// are copied too, so they stay closed in dest.
const char16_t* ITextParserFilter(const char16_t* data, const char16_t* term, uint32_t lowest,
                                  uint32_t highest, TextResolveProc resolver,
                                  TextWordArray* dest) {
    constexpr bool strict = true;
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        char16_t word = *data;
        if (word == TERM_INTERMEDIATE || word == TERM_FINAL) {
            const char16_t* end = ITextParserEnd(data, term, strict);
            dest->Add(word);
            return end;
        }
        const char16_t* start = data;
        if (word == CONCAT_LITERAL) {
            data = CParser::SkipLiteral(data + 1, term, strict);
            dest->Add(start, uint32_t(data - start));
            continue;
        }
        if (word == CONCAT_CODED)
            ++data;
        data = ITextParserSkipId(data, term, strict);
        dest->Add(start, uint32_t(data - start));
        for (;;) {
            TEXT_PARSE_CHECK(data < term, "data < term");
            word = *data;
            if (ITextParserIsBreak(word))
                break;
            if (IsParamSegment(word)) {
                dest->Add(word);
                data = ITextParserFilter(data + 1, term, lowest, highest, resolver, dest);
                continue;
            }
            uint32_t kind = uint32_t(word) - WORD_VALUE_BASE;
            if (kind < lowest || kind > highest) {
                start = data;
                data = CParser::SkipParam(data, term, strict);
                dest->Add(start, uint32_t(data - start));
                continue;
            }
            TEXT_PARSE_CHECK(IsParamNumeric(word), "IsParamNumeric(data)");
            uint32_t value;
            data = CParser::ReadValue(data + 1, term, &value);
            // The entry is still open while the resolver runs, so it must not call an entry point
            // such as CParser::Validate.
            if (const char16_t* result = resolver(value)) {
                // The distance from lowest carries over to the new word: with lowest 4, kind 5
                // becomes 0x10B when resolved and 0x108 when not.
                dest->Add(char16_t(0x10A + (kind - lowest)));
                // Copied up to but not including TERM_FINAL, which would end the output early; the
                // TERM_INTERMEDIATE after the branches closes the parameter instead. An unresolved
                // value leaves just its word and that terminator.
                for (; *result != TERM_FINAL; ++result)
                    dest->Add(*result);
            } else {
                dest->Add(char16_t(0x107 + (kind - lowest)));
            }
            dest->Add(TERM_INTERMEDIATE);
        }
    }
}

} // namespace

// Returns the position after the string's terminator. It can lie before term when
// TERM_INTERMEDIATE ends the outermost string, so a caller that wants the whole range covered must
// compare the two. Null comes only from lenient parses.
const char16_t* CParser::Validate(const char16_t* data, const char16_t* term, bool strict) {
    CTextParserEntry entry(data, term);
    return ITextParserValidate(data, term, strict);
}

// Ids are appended to what the list already holds. parentFlag may be null; otherwise it is cleared
// when the string has an id element at its top level.
const char16_t* CParser::CollectIds(const char16_t* data, const char16_t* term,
                                    uint32_t* parentFlag, TArray<uint32_t>* ids) {
    CTextParserEntry entry(data, term);
    return ITextParserCollect(data, term, parentFlag, ids);
}

// A result of 0 can mean that the id is absent or that its element has no security field.
const char16_t* CParser::FindSecurity(const char16_t* data, const char16_t* term, uint32_t id,
                                      uint64_t* security) {
    CTextParserEntry entry(data, term);
    *security = 0;
    return ITextParserSecurity(data, term, id, security);
}

const char16_t* CParser::Filter(const char16_t* data, const char16_t* term, uint32_t lowest,
                                uint32_t highest, TextResolveProc resolver, TextWordArray* dest) {
    CTextParserEntry entry(data, term);
    ASSERT_MSG(resolver, "resolver");
    return ITextParserFilter(data, term, lowest, highest, resolver, dest);
}

bool TextValidateCoded(const char16_t* coded) {
    ASSERT_MSG(coded, "codedString");
    // The string has to open with an id. One that starts with a literal or a concat word is
    // refused here although the walk would accept it.
    if (!TextIsValueWord(coded[0]))
        return false;
    const char16_t* term = TextCodedTerm(coded);
    return CParser::Validate(coded, term, false) == term;
}

// The result lives in the acquired buffer and holds only as long as that buffer's contents do.
const char16_t* TextFilterCoded(const char16_t* coded, uint32_t lowest, uint32_t highest,
                                TextResolveProc resolver) {
    ASSERT_MSG(coded, "codedString");
    TextWordArray* buffer = TextBufferAcquire(TextContextGet());
    const char16_t* term = TextCodedTerm(coded);
    CParser::Filter(coded, term, lowest, highest, resolver, buffer);
    // The resolver's words were copied unchecked, so the output is validated again. If it is empty
    // or not one whole valid string, an encoded id 0 takes its place.
    if (!buffer->Count() ||
        CParser::Validate(buffer->Ptr(), buffer->Ptr() + buffer->Count(), false) !=
            buffer->Ptr() + buffer->Count()) {
        buffer->SetCount(0);
        TextEncodeIdTo(buffer, 0);
    }
    return buffer->Ptr();
}

namespace {

// The placeholder number of the five characters after a '%': 1..6 for "num1%" ..
// "num6%", 7..9 for "str1%" .. "str3%", 0 for anything else.
uint32_t ITextParserPlaceholder(const char16_t* text) {
    // The hashes are computed once, on first use. The closing '%' is part of each name, so
    // "num10%" does not match "num1%": its first five characters are "num10".
    struct Names {
        uint32_t hashes[9];
        Names() {
            const char16_t* const names[] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                             u"num6%", u"str1%", u"str2%", u"str3%"};
            for (uint32_t i = 0; i < 9; ++i)
                hashes[i] = StrHashI(names[i], 5);
        }
    };
    static const Names s_names;
    const uint32_t hash = StrHashI(text, 5);
    for (uint32_t i = 0; i < 9; ++i) {
        if (s_names.hashes[i] == hash)
            return i + 1;
    }
    return 0;
}

// Copies the string and puts expanded text in place of each element with the given id whose
// segments are already free of id elements. An element that thereby has all its segments reduced
// to literals is added to ids, ready for a pass of its own. The two parent flags carry this
// upward: one is cleared by an id element that stays, the other set by one that was replaced.
const char16_t* ITextParserSubstitute(const char16_t* data, const char16_t* term, uint32_t id,
                                      const char16_t* text, uint32_t* parentResolved,
                                      uint32_t* parentSubstituted, TextWordArray* dest,
                                      TArray<uint32_t>* ids) {
    constexpr bool strict = true;
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        char16_t word = *data;
        if (word == TERM_INTERMEDIATE || word == TERM_FINAL) {
            const char16_t* end = ITextParserEnd(data, term, strict);
            dest->Add(word);
            return end;
        }
        const char16_t* start = data;
        if (word == CONCAT_LITERAL) {
            data = CParser::SkipLiteral(data + 1, term, strict);
            dest->Add(start, uint32_t(data - start));
            continue;
        }
        if (word == CONCAT_CODED)
            ++data;
        uint32_t elementId;
        data = CParser::ReadValue(data, term, &elementId);
        if (data < term && (*data & WORD_BIT_MORE))
            data = CParser::SkipValue(data, term, strict);
        const char16_t* params = data;

        if (elementId == id) {
            // Ready when no nested string still holds an id element.
            bool ready = true;
            const char16_t* walk = params;
            for (;;) {
                TEXT_PARSE_CHECK(walk < term, "data < term");
                if (ITextParserIsBreak(*walk))
                    break;
                if (!IsParamSegment(*walk)) {
                    walk = CParser::SkipParam(walk, term, strict);
                    continue;
                }
                // ids doubles as scratch space: the count is saved and restored, so the test
                // leaves no entries behind.
                const uint32_t count = ids->Count();
                walk = ITextParserCollect(walk + 1, term, nullptr, ids);
                if (ids->Count() != count) {
                    ids->SetCount(count);
                    ready = false;
                }
            }
            if (ready) {
                if (parentSubstituted)
                    *parentSubstituted = 1;
                dest->Add(CONCAT_LITERAL);
                data = CParser::Expand(params, term, text, dest);
                dest->Add(TERM_INTERMEDIATE);
                continue;
            }
        }

        if (parentResolved)
            *parentResolved = 0;
        dest->Add(start, uint32_t(params - start));
        uint32_t resolved = 1;
        uint32_t substituted = 0;
        for (;;) {
            TEXT_PARSE_CHECK(data < term, "data < term");
            word = *data;
            if (ITextParserIsBreak(word))
                break;
            if (IsParamSegment(word)) {
                dest->Add(word);
                data = ITextParserSubstitute(data + 1, term, id, text, &resolved, &substituted,
                                             dest, ids);
                continue;
            }
            start = data;
            data = CParser::SkipParam(data, term, strict);
            dest->Add(start, uint32_t(data - start));
        }
        // Take element 5 with element 8 nested in it: replacing 8 leaves resolved at 1 and sets
        // substituted, so 5 is added. If a nested 9 remained, resolved would be 0. The substituted
        // test keeps out elements that had no nested ids before this pass.
        if (resolved && substituted)
            ids->Add(elementId);
    }
}

// The parameter a placeholder names: kind `number`, or for 7..9 also the segment
// kinds 10..12, whichever comes first.
const char16_t* ITextParserFindParam(const char16_t* data, const char16_t* term, uint32_t number) {
    constexpr bool strict = true;
    const char16_t wanted = char16_t(WORD_VALUE_BASE + number);
    const char16_t segment = number >= 7 ? char16_t(WORD_VALUE_BASE + 3 + number) : 0;
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        const char16_t word = *data;
        if (ITextParserIsBreak(word))
            return nullptr;
        if (word == wanted || (segment && word == segment))
            return data;
        if (IsParamSegment(word))
            data = ITextParserValidate(data + 1, term, strict);
        else
            data = CParser::SkipParam(data, term, strict);
    }
}

} // namespace

void CParser::FormatNumber(uint32_t value, TextWordArray* dest) {
    // Ten digits are enough for the largest 32-bit value, 4294967295. The digits come out lowest
    // first and are written back in reverse.
    char16_t digits[10];
    uint32_t count = 0;
    uint32_t rest = value;
    do {
        digits[count++] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest);
    static const char16_t s_sep[] = u"[sep]";
    while (count) {
        dest->Add(digits[--count]);
        // Counts the digits still to come: for 1234567 separators follow the 1, with 6 left, and
        // the 4, with 3 left. The last digit gets none.
        if (count && count % 3 == 0)
            dest->Add(s_sep, 5);
    }
    // Everything but 1, zero included, is marked plural. The tag follows the number for the fix-up
    // rules to read.
    if (value == 1)
        dest->Add(u"[sing]", 6);
    else
        dest->Add(u"[plur]", 6);
}

// Writes text with its placeholders filled from the parameters at data, which are searched afresh
// each time, so placeholders may come in any order or repeat. The words around the literal are the
// caller's to add. It opens no entry itself, which lets Substitute's walk call it.
const char16_t* CParser::Expand(const char16_t* data, const char16_t* term, const char16_t* text,
                                TextWordArray* dest) {
    constexpr bool strict = true;
    for (const char16_t* t = text; *t;) {
        // Strings that insert a segment more than once, nested, grow exponentially.
        if (dest->Count() >= TEXT_DECODE_WORDS_MAX) {
            // The limit is tested between steps, so one insertion can still overshoot it. After
            // the break the parameters are still skipped, and the caller can go on walking.
            TextContextGet()->decodeOverflow = true;
            break;
        }
        if (*t != u'%') {
            dest->Add(*t++);
            continue;
        }
        if (t[1] == u'%') {
            dest->Add(u'%');
            t += 2;
            continue;
        }
        // Read before t moves on. An unknown name is dropped together with both signs: "a%foo%b"
        // gives "ab".
        const uint32_t number = ITextParserPlaceholder(t + 1);
        const char16_t* close = StrChr(t + 1, u'%');
        if (!close)
            break; // an unclosed placeholder drops the rest of the text
        t = close + 1;
        if (!number)
            continue;
        const char16_t* param = ITextParserFindParam(data, term, number);
        if (!param)
            continue;
        if (IsParamNumeric(*param)) {
            uint32_t value;
            ReadValue(param + 1, term, &value);
            FormatNumber(value, dest);
        } else if (IsParamLiteral(*param)) {
            CopyLiteral(param + 1, term, dest);
        } else {
            // A segment may hold literals only by now, and they are joined without their control
            // words. ITextParserSubstitute ensures this by expanding an element only when no
            // nested ids are left.
            const char16_t* nested = param + 1;
            while (*nested != TERM_INTERMEDIATE) {
                if (*nested != CONCAT_LITERAL)
                    ITextParserFail("*data == CONCAT_LITERAL", __LINE__);
                nested = CopyLiteral(nested + 1, term, dest);
            }
        }
    }
    // Past the element's parameters.
    for (;;) {
        TEXT_PARSE_CHECK(data < term, "data < term");
        if (ITextParserIsBreak(*data))
            return data;
        if (IsParamSegment(*data))
            data = ITextParserValidate(data + 1, term, strict);
        else
            data = SkipParam(data, term, strict);
    }
}

const char16_t* CParser::Substitute(const char16_t* data, const char16_t* term, uint32_t id,
                                    const char16_t* text, TextWordArray* dest,
                                    TArray<uint32_t>* ids) {
    // The entry clears the substitute fields, so they are set after it. text must stay valid until
    // the walk ends, since a failure dump reads it.
    CTextParserEntry entry(data, term);
    TextContext* context = TextContextGet();
    context->substituteId = id;
    context->substituteText = text;
    return ITextParserSubstitute(data, term, id, text, nullptr, nullptr, dest, ids);
}

#undef TEXT_PARSE_CHECK
