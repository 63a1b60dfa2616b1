// The one reader of coded strings. A parse works on [data, term); for a top-level
// string term is one past its TERM_FINAL. Strict mode treats a grammar violation as a
// programming error (diagnostic dump, then an assertion); lenient mode returns null.
// The public entry points record their range in the text context for the dump and
// never nest: a resolver called from Filter must not parse or encode.
#pragma once

#include "Engine/Text/Text.h"

#include <cstdint>

// The deepest nesting of segments in a string from outside (lenient); the client's own
// strings, which may wrap such a string, may go deeper (strict).
constexpr uint32_t TEXT_NESTING_MAX = 32;
constexpr uint32_t TEXT_NESTING_MAX_STRICT = 256;

class CParser {
public:
    // Past the terminator that ends the string; null when invalid (lenient).
    static const char16_t* Validate(const char16_t* data, const char16_t* term, bool strict);
    // Appends the ids of leaf id elements, nested ones before their enclosing one.
    static const char16_t* CollectIds(const char16_t* data, const char16_t* term,
                                      uint32_t* parentFlag, TArray<uint32_t>* ids);
    // The security field (0 when absent) of the last id element with this id.
    static const char16_t* FindSecurity(const char16_t* data, const char16_t* term, uint32_t id,
                                        uint64_t* security);
    // Rebuilds the string into dest, resolving the numeric kinds lowest..highest.
    static const char16_t* Filter(const char16_t* data, const char16_t* term, uint32_t lowest,
                                  uint32_t highest, TextResolveProc resolver, TextWordArray* dest);

    // One rewrite of a decode's string: ready elements of the id become literal
    // elements of the expanded text; ids whose nested strings just became literal
    // are appended to ids (their own strings are needed next).
    static const char16_t* Substitute(const char16_t* data, const char16_t* term, uint32_t id,
                                      const char16_t* text, TextWordArray* dest,
                                      TArray<uint32_t>* ids);
    // The text with its placeholders replaced by the parameters in [data, term).
    static const char16_t* Expand(const char16_t* data, const char16_t* term,
                                  const char16_t* text, TextWordArray* dest);
    // Decimal digits with "[sep]" before each group of three, then "[plur]" or "[sing]".
    static void FormatNumber(uint32_t value, TextWordArray* dest);

    // Building blocks (not entry points); ReadValue and CopyLiteral are strict.
    static const char16_t* ReadValue(const char16_t* data, const char16_t* term, uint32_t* value);
    static const char16_t* ReadValue64(const char16_t* data, const char16_t* term,
                                       uint64_t* value);
    static const char16_t* SkipValue(const char16_t* data, const char16_t* term, bool strict);
    static const char16_t* SkipLiteral(const char16_t* data, const char16_t* term, bool strict);
    static const char16_t* SkipParam(const char16_t* data, const char16_t* term, bool strict);
    static const char16_t* CopyLiteral(const char16_t* data, const char16_t* term,
                                       TextWordArray* dest);
};

// The end of a top-level string's range: one past its TERM_FINAL.
const char16_t* TextCodedTerm(const char16_t* coded);
