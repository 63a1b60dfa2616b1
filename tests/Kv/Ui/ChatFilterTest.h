// The word filter's fixture: a context with its own clock (the user file's re-check),
// the filter's seams, and fresh lists.
#pragma once

#include "Kv/Chat/CtFilter.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ChatFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = PropContextGet();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0x12345678, 0x01d00000, 5000);
        m_seams.serverCurrent = [] {
            ++s_asked;
            return s_current;
        };
        s_asked = 0;
        s_current = false;
        ChatFilterTestSetSeams(&m_seams);
        ChatFilterTestReset(nullptr);
    }

    void TearDown() override {
        ChatFilterTestReset(nullptr);
        ChatFilterTestSetSeams(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        TimeUseSystemClock();
    }

    // The text after filtering, and whether it was suppressed.
    // The text in a heap block of exactly its size (the sanitizer sees reads outside it).
    static std::u16string Apply(const std::u16string& text, uint32_t level, uint32_t* suppressed) {
        std::vector<char16_t> buffer(text.c_str(), text.c_str() + text.size() + 1);
        *suppressed = ChatFilterApply(buffer.data(), level);
        return buffer.data();
    }

    static inline uint32_t s_asked;
    static inline bool s_current;
    ChatFilterTestSeams m_seams = {};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};
