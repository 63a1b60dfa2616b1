// Assertions and fatal errors. A failed precondition never returns: it builds a
// crash report and ends the process with exit code 1.
#pragma once

// expression: the failed expression's text; path: the source path (null: this
// module's own); line: the source line.
[[noreturn]] void ErrAssert(const char* expression, const char* path, int line);
// Formats into 256 characters and asserts with that text, no path and line 0.
[[noreturn]] void ErrFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define ASSERT(expr) ((expr) ? (void)0 : ErrAssert(#expr, __FILE__, __LINE__))
// Same check with an explicit text, for conditions whose expression is not the message.
#define ASSERT_MSG(expr, text) ((expr) ? (void)0 : ErrAssert(text, __FILE__, __LINE__))
// An impossible switch value.
#define ASSERT_NO_VALID_CASE(var)                                                                  \
    ErrAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
