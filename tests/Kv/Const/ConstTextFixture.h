// Constant-table tests whose results are coded strings: the text tests' fixture (an
// interactive per-thread context with a text context) and coded strings to compare with.
#pragma once

#include "Engine/Text/TextFixture.h"

#include <initializer_list>
#include <string>

class ConstTextTest : public TextTest {
protected:
    // The coded string of a text id with the given parameters.
    static std::u16string Coded(uint32_t id, std::initializer_list<TextParam> params) {
        TextParam list[8];
        uint32_t n = 0;
        for (const TextParam& p : params)
            list[n++] = p;
        list[n] = TEXT_PARAM_END;
        return TextEncodeIdParams(id, list);
    }
    static TextParam Num(uint32_t kind, uint32_t value) { return TextParamNumber(kind, value); }
    static TextParam Str(uint32_t kind, const char16_t* text) { return TextParamText(kind, text); }
    static TextParam Seg(uint32_t kind, uint32_t id) {
        return TextParamText(kind, TextEncodeId(id));
    }
};
