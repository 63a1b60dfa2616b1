// Minimal log until the sinks exist: one line per message on stderr.
#include "Base/Rtl/Log.h"

#include <cstdarg>
#include <cstdio>

namespace {
const char* const s_types[LOG_NUM_LOGTYPES] = {"Debug", "Perf", "Error", "Fatal"};
}

void LogMsg(uint32_t severity, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", severity < LOG_NUM_LOGTYPES ? s_types[severity] : "?", text);
}
