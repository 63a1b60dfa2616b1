// Splitting text into tokens at a set of separators, with double-quoted tokens
// when the double quote is one of the separators (the command line's rule).
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Array.h"

namespace {

inline bool IIsSeparator(char16_t c, const char16_t* separators) {
    for (; *separators; ++separators) {
        if (*separators == c)
            return true;
    }
    return false;
}

// Steps *text past the next token, handing each of its characters to put.
// Returns whether there was a token.
template <class Put> bool INextToken(const char16_t** text, const char16_t* separators, Put&& put) {
    const char16_t* p = *text;
    bool quoted = false;
    while (*p && IIsSeparator(*p, separators)) {
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    bool collected = false;
    if (quoted) {
        for (; *p && *p != u'"'; ++p, collected = true)
            put(*p);
        if (*p)
            ++p; // the closing quote
    } else {
        for (; *p && !IIsSeparator(*p, separators); ++p, collected = true)
            put(*p);
    }
    *text = p;
    return collected || quoted;
}

} // namespace

bool StrTokenize(const char16_t** text, TArray<char16_t>* destArray, const char16_t* separators) {
    ASSERT_MSG(!destArray->Count(), "!destArray->Count()");
    bool token = INextToken(text, separators, [&](char16_t c) { destArray->Add(c); });
    destArray->Add(u'\0');
    return token;
}

bool StrToken(const char16_t** text, char16_t* buffer, uint32_t chars, const char16_t* separators) {
    uint32_t offset = 0;
    bool token = INextToken(text, separators, [&](char16_t c) {
        if (offset + 1 < chars)
            buffer[offset++] = c;
    });
    if (chars) {
        ASSERT_MSG(offset < chars, "offset < chars");
        buffer[offset] = 0;
    }
    return token;
}
