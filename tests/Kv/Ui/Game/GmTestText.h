// Helpers of the game-window builders' tests: coded strings built from the text ids and
// parameters the texts are made of, to compare word by word, and the error lines logged.
#pragma once

#include "../UiCtlTest.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <initializer_list>
#include <string>
#include <vector>

// The coded strings need the thread's text context: an interactive context of the test's
// own unless the thread has one.
class GmTestTextContext {
public:
    void Begin() {
        if (PropContextGet())
            return;
        TextStartup();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void End() {
        if (!m_context)
            return;
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        m_context = nullptr;
    }

private:
    PropContext* m_context = nullptr;
};

inline std::u16string GmTestCoded(uint32_t id, std::initializer_list<TextParam> params = {}) {
    std::vector<TextParam> list(params);
    list.push_back(TEXT_PARAM_END);
    return TextEncodeIdParams(id, list.data());
}
// Nested coded text as a parameter (the string must outlive the call that takes it).
inline TextParam GmTestNested(uint32_t kind, const std::u16string& coded) {
    return TextParamText(kind, coded.c_str());
}
// The coded strings joined, as a builder appends them.
inline std::u16string GmTestJoin(std::initializer_list<std::u16string> parts) {
    TextWordArray array;
    for (const std::u16string& part : parts)
        TextAppendCoded(&array, part.c_str());
    return array.Ptr();
}

// Error lines logged while alive.
class GmTestErrors {
public:
    GmTestErrors() {
        Lines().clear();
        LogAddSink(Sink);
    }
    ~GmTestErrors() { LogRemoveSink(Sink); }
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(Lines());
        return lines;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static void Sink(uint32_t severity, const char16_t* text) {
        if (severity != LOG_ERROR)
            return;
        std::string line;
        for (const char16_t* c = text; *c; ++c)
            line.push_back(*c < 128 ? char(*c) : '?');
        Lines().push_back(line);
    }
};
