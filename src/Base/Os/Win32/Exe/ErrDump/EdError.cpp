// Minimal crash path: the report text goes to the debugger and stderr, and the
// process ends with exit code 1 without running exit handlers.
#include "Base/Rtl/Err.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {
const char ERR_MODULE_PATH[] = "Base\\Os\\Win32\\Exe\\ErrDump\\EdError";
}

void ErrAssert(const char* expression, const char* path, int line) {
    char text[1024];
    std::snprintf(text, sizeof(text), "Assertion: %s\r\n%s(%d)\r\n", expression ? expression : "",
                  path ? path : ERR_MODULE_PATH, line);
    OutputDebugStringA(text);
    std::fputs(text, stderr);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;)
        Sleep(INFINITE);
}

void ErrFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ErrAssert(text, nullptr, 0);
}
