// The shared fixture of the text tests: the test thread runs with an interactive
// per-thread context whose slot 6 holds a fresh text context.
#pragma once

#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"

#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextStartup();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
    }
    void TearDown() override {
        PropContextDestroy(m_prop);
        PropContextSet(nullptr);
    }

    static TextContext* Context() { return TextContextGet(); }

    // The words of a coded string, its TERM_FINAL included.
    static std::vector<char16_t> Words(const char16_t* coded) {
        std::vector<char16_t> out;
        do
            out.push_back(*coded);
        while (*coded++);
        return out;
    }
    static std::vector<char16_t> W(std::initializer_list<unsigned> words) {
        std::vector<char16_t> out;
        for (unsigned w : words)
            out.push_back(char16_t(w));
        return out;
    }

private:
    PropContext* m_prop = nullptr;
};
