// Diagnostic log: a formatted message with a severity.
#pragma once

#include <cstdint>

enum : uint32_t {
    LOG_DEBUG = 0,
    LOG_PERF = 1,
    LOG_ERROR = 2,
    LOG_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};

void LogMsg(uint32_t severity, const char* format, ...);
