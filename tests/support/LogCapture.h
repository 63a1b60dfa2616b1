// Test helpers for reading what code under test logs: a log queue that collects the
// messages as "Severity: text" lines, and a sink that copies them to stderr for
// death tests (whose child output is all a test can see).
#pragma once

#include "Base/Rtl/Log.h"

#include <cstdio>
#include <string>

inline const char* LogTestSeverityName(uint32_t severity) {
    static const char* const names[] = {"Debug", "Perf", "Error", "Fatal"};
    return severity < LOG_NUM_LOGTYPES ? names[severity] : "?";
}

inline std::string LogTestNarrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

class CLogCapture {
public:
    CLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~CLogCapture() { LogQueueDestroy(m_queue); }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // Every message logged since the last call, one "Severity: text\n" line each.
    std::string Take() {
        std::string out;
        uint32_t severity;
        while (const char16_t* text = LogQueueRead(m_queue, &severity))
            out += std::string(LogTestSeverityName(severity)) + ": " + LogTestNarrow(text) + "\n";
        return out;
    }

private:
    LogQueue* m_queue;
};

inline void LogTestSinkStderr(uint32_t severity, const char16_t* text) {
    std::fprintf(stderr, "%s: %s\n", LogTestSeverityName(severity), LogTestNarrow(text).c_str());
    std::fflush(stderr);
}
