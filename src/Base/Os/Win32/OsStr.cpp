// Text conversion through the ANSI code page, wide-character system calls only.
#include "Base/Os/OsStr.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <climits>

namespace {

int ICapInt(uint32_t value) {
    return value > INT_MAX ? INT_MAX : int(value);
}

const wchar_t* IWide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// The conversion of the first `count` characters, or the bytes it needs (dest null).
int IToAnsi(const char16_t* source, uint32_t count, char* dest, uint32_t destBytes) {
    if (!count)
        return 0;
    // No best-fit mapping: a path must not turn into the name of some other file.
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, IWide(source), ICapInt(count), dest,
                               dest ? ICapInt(destBytes) : 0, nullptr, nullptr);
}

int IToUnicode(const char* source, uint32_t count, char16_t* dest, uint32_t destChars) {
    if (!count)
        return 0;
    return MultiByteToWideChar(CP_ACP, 0, source, ICapInt(count), reinterpret_cast<wchar_t*>(dest),
                               dest ? ICapInt(destChars) : 0);
}

// The largest count of source characters whose conversion needs at most `room`.
template <class T, class F> uint32_t IFitCount(const T* source, uint32_t room, F needed) {
    uint32_t length = StrLen(source);
    uint32_t low = 0;
    uint32_t high = length < room ? length : room;
    while (low < high) {
        uint32_t mid = low + (high - low + 1) / 2;
        int bytes = needed(source, mid);
        if (bytes > 0 && uint32_t(bytes) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

} // namespace

uint32_t StrUnicodeToAnsi(char* dest, const char16_t* source, uint32_t destChars) {
    ASSERT_MSG(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!destChars)
        return 0;
    ASSERT_MSG(dest != nullptr, "dest != NULL");
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, IWide(source), -1, dest,
                                      ICapInt(destChars), nullptr, nullptr);
    if (written > 0)
        return uint32_t(written - 1);
    // Too small: the longest run of whole characters that fits.
    uint32_t count = IFitCount(source, destChars - 1, [](const char16_t* text, uint32_t n) {
        return IToAnsi(text, n, nullptr, 0);
    });
    uint32_t bytes = uint32_t(IToAnsi(source, count, dest, destChars - 1));
    dest[bytes] = 0;
    return bytes;
}

uint32_t StrAnsiToUnicode(char16_t* dest, const char* source, uint32_t destChars) {
    ASSERT_MSG(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    if (!destChars)
        return 0;
    ASSERT_MSG(dest != nullptr, "dest != NULL");
    int written = MultiByteToWideChar(CP_ACP, 0, source, -1, reinterpret_cast<wchar_t*>(dest),
                                      ICapInt(destChars));
    if (written > 0)
        return uint32_t(written - 1);
    uint32_t count = IFitCount(source, destChars - 1, [](const char* text, uint32_t n) {
        return IToUnicode(text, n, nullptr, 0);
    });
    // Never end on the first byte of a double-byte character.
    uint32_t i = 0;
    while (i < count)
        i += IsDBCSLeadByte(static_cast<BYTE>(source[i])) && source[i + 1] ? 2 : 1;
    if (i > count)
        --count;
    uint32_t chars = uint32_t(IToUnicode(source, count, dest, destChars - 1));
    dest[chars] = 0;
    return chars;
}
