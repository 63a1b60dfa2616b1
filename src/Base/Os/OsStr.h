// Conversion between 16-bit text and the ANSI code page (on the host, which has no
// code page, bytes map to the units 0..255 and other units become '?').
#pragma once

#include <cstdint>

// Converts the terminated source into at most destBytes - 1 bytes and terminates.
// Returns the bytes written, terminator not counted. Text that does not fit is cut
// at a whole character; destBytes 0 writes nothing and returns 0. Characters the
// code page lacks become its default character (never a look-alike).
uint32_t StrUnicodeToAnsi(char* dest, const char16_t* source, uint32_t destBytes);
// The same in the other direction; sizes in characters.
uint32_t StrAnsiToUnicode(char16_t* dest, const char* source, uint32_t destChars);
