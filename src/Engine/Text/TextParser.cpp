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

bool ITextParserIsBreak(char16_t word) {
    return word <= CONCAT_LITERAL;
}

template <class T>
const char16_t* ITextParserRead(const char16_t* data, const char16_t* term, T* value) {
    T result = 0;
    for (;;) {
        if (!(data < term))
            ITextParserFail("data < term", __LINE__);
        char16_t word = *data++;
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
    dest->Add(data, uint32_t(end - 1 - data));
    return end;
}

namespace {

// The id and its security field, if any.
const char16_t* ITextParserSkipId(const char16_t* data, const char16_t* term, bool strict) {
    data = CParser::SkipValue(data, term, strict);
    if (!data)
        return nullptr;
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

const char16_t* ITextParserValidate(const char16_t* data, const char16_t* term, bool strict) {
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
            if (IsParamSegment(word))
                data = ITextParserValidate(data + 1, term, strict);
            else
                data = CParser::SkipParam(data, term, strict);
            if (!data)
                return nullptr;
        }
    }
}

const char16_t* ITextParserCollect(const char16_t* data, const char16_t* term,
                                   uint32_t* parentFlag, TArray<uint32_t>* ids) {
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
            if (const char16_t* result = resolver(value)) {
                dest->Add(char16_t(0x10A + (kind - lowest)));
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

const char16_t* CParser::Validate(const char16_t* data, const char16_t* term, bool strict) {
    CTextParserEntry entry(data, term);
    return ITextParserValidate(data, term, strict);
}

const char16_t* CParser::CollectIds(const char16_t* data, const char16_t* term,
                                    uint32_t* parentFlag, TArray<uint32_t>* ids) {
    CTextParserEntry entry(data, term);
    return ITextParserCollect(data, term, parentFlag, ids);
}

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
    if (!TextIsValueWord(coded[0]))
        return false;
    const char16_t* term = TextCodedTerm(coded);
    return CParser::Validate(coded, term, false) == term;
}

const char16_t* TextFilterCoded(const char16_t* coded, uint32_t lowest, uint32_t highest,
                                TextResolveProc resolver) {
    ASSERT_MSG(coded, "codedString");
    TextWordArray* buffer = TextBufferAcquire(TextContextGet());
    const char16_t* term = TextCodedTerm(coded);
    CParser::Filter(coded, term, lowest, highest, resolver, buffer);
    if (!buffer->Count() ||
        CParser::Validate(buffer->Ptr(), buffer->Ptr() + buffer->Count(), false) !=
            buffer->Ptr() + buffer->Count()) {
        buffer->SetCount(0);
        TextEncodeIdTo(buffer, 0);
    }
    return buffer->Ptr();
}

#undef TEXT_PARSE_CHECK
