// Host build: a one-byte "code page" for the few portable callers (the log).
#include "Base/Os/OsStr.h"

#include "Base/Rtl/Err.h"

uint32_t StrUnicodeToAnsi(char* dest, const char16_t* source, uint32_t destChars) {
    ASSERT_MSG(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    // A zero size returns before dest is checked, so dest may be null then.
    if (!destChars)
        return 0;
    ASSERT_MSG(dest != nullptr, "dest != NULL");
    uint32_t count = 0;
    // One place is kept for the terminator: "hello" with destChars 4 gives "hel" and returns 3.
    for (; source[count] && count < destChars - 1; ++count)
        dest[count] = source[count] < 0x100 ? char(source[count]) : '?';
    dest[count] = 0;
    return count;
}

uint32_t StrAnsiToUnicode(char16_t* dest, const char* source, uint32_t destChars) {
    ASSERT_MSG(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!destChars)
        return 0;
    ASSERT_MSG(dest != nullptr, "dest != NULL");
    uint32_t count = 0;
    // The unsigned char step prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; source[count] && count < destChars - 1; ++count)
        dest[count] = char16_t(static_cast<unsigned char>(source[count]));
    dest[count] = 0;
    return count;
}
