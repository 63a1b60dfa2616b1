// Assertions, fatal errors and the crash report. A failed precondition never
// returns: it builds a crash report and ends the process with exit code 1.
#pragma once

#include <cstdint>

// expression: the failed expression's text; path: the source path (null: this
// module's own); line: the source line.
[[noreturn]] void ErrAssert(const char* expression, const char* path, int line);
// Formats into 256 characters and asserts with that text, no path and line 0.
[[noreturn]] void ErrFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Adds "*--> title <--*" and the text to every later crash report.
void ErrAddCrashText(const char* title, const char* text);
// Crash-dialog texts 0..9 (other indexes are ignored); the text must stay valid
// for the run.
void ErrSetDialogText(uint32_t index, const char* text);
constexpr uint32_t ERR_NUM_DIALOG_TEXTS = 10;
// The player's reply address for the crash-report mail (kept in the ANSI code page,
// at most 127 characters).
void ErrSetReplyAddress(const char16_t* address);

// Test seam (never armed by the product): reports go to the crash log only, with no
// crash dialog and no minidump, so that no test blocks or waits for a dump.
void ErrTestSetUnattended(bool unattended);

// The program's build number, written into crash reports and connect records.
inline uint32_t BuildGetId() {
    return 37628;
}

#define ASSERT(expr) ((expr) ? (void)0 : ErrAssert(#expr, __FILE__, __LINE__))
// Same check with an explicit text, for conditions whose expression is not the message.
#define ASSERT_MSG(expr, text) ((expr) ? (void)0 : ErrAssert(text, __FILE__, __LINE__))
// An impossible switch value.
#define ASSERT_NO_VALID_CASE(var)                                                                  \
    ErrAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
