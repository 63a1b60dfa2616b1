// Host build: assertions print their report to stderr and end the process with
// exit code 1 without running exit handlers; a fuzz build ends it by abort() instead,
// as libFuzzer saves the input only for a crash signal. There is no crash dialog or
// mail here, so the extra crash text is printed with the report and the dialog texts
// and reply address are ignored.
#include "Base/Rtl/Err.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
TArray<char> s_extraText;
}

void ErrAssert(const char* expression, const char* path, int line) {
    std::fprintf(stderr, "Assertion: %s\r\n%s(%d)\r\n", expression ? expression : "",
                 path ? path : "Base\\Os\\Win32\\Exe\\ErrDump\\EdError", line);
    if (s_extraText.Count())
        std::fputs(s_extraText.Ptr(), stderr);
    std::fflush(stderr);
#ifdef KV_FUZZ_BUILD
    std::abort();
#else
    _exit(1);
#endif
}

void ErrAddCrashText(const char* title, const char* text) {
    StrPrintfAppend(&s_extraText, "*--> %s <--*\r\n", title);
    StrPrintfAppend(&s_extraText, "%s\r\n", text);
}

void ErrSetDialogText(uint32_t, const char*) {}

void ErrSetReplyAddress(const char16_t*) {}

void ErrTestSetUnattended(bool) {}
