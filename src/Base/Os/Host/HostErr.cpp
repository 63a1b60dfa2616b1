// Host build: assertions print their report to stderr and end the process with
// exit code 1 without running exit handlers.
#include "Base/Rtl/Err.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

void ErrAssert(const char* expression, const char* path, int line) {
    std::fprintf(stderr, "Assertion: %s\r\n%s(%d)\r\n", expression ? expression : "",
                 path ? path : "Base\\Os\\Win32\\Exe\\ErrDump\\EdError", line);
    std::fflush(stderr);
    _exit(1);
}

void ErrFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ErrAssert(text, nullptr, 0);
}
