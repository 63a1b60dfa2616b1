// The fatal-message form of an assertion, the same on every platform.
#include "Base/Rtl/Err.h"

#include "Base/Rtl/Str.h"

#include <cstdarg>

void ErrFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, sizeof(text), format, args);
    va_end(args);
    ErrAssert(text, nullptr, 0);
}
