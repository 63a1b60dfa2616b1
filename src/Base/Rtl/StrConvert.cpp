// Text to numbers with the C library's rules, done here so that 8- and 16-bit text
// and every build give the same results (long is 32 bits on Windows only).
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Mem.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

template <class T> bool IIsSpace(T c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class T> int IDigitValue(T c) {
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'z')
        return int(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z')
        return int(c - 'A') + 10;
    return 99;
}

// strtoul's scan: the magnitude saturates at 2^32 so that overflow is seen.
// Returns false (and leaves *end alone) when no digit converted.
template <class T>
bool IScan(const T* text, const T** end, int base, bool* negative, uint64_t* magnitude) {
    if (base < 0 || base == 1 || base > 36)
        return false;
    const T* p = text;
    while (IIsSpace(*p))
        ++p;
    *negative = false;
    if (*p == '-' || *p == '+')
        *negative = *p++ == '-';
    // A prefix counts only when a digit of its base follows; "0x" alone is the 0.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        IDigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const T* digits = p;
    uint64_t value = 0;
    for (int d; (d = IDigitValue(*p)) < base; ++p) {
        value = value * unsigned(base) + unsigned(d);
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull;
    }
    if (p == digits)
        return false;
    *magnitude = value;
    *end = p;
    return true;
}

template <class T> int IToInt(const T* text, const T** end, int base) {
    bool negative;
    uint64_t magnitude;
    const T* stop = text;
    int result = 0;
    if (IScan(text, &stop, base, &negative, &magnitude)) {
        if (negative)
            result = magnitude > 0x80000000ull ? INT32_MIN : int(-int64_t(magnitude));
        else
            result = magnitude > 0x7FFFFFFFull ? INT32_MAX : int(magnitude);
    }
    if (end)
        *end = stop;
    return result;
}

template <class T> uint32_t IToUnsigned(const T* text, const T** end, int base) {
    bool negative;
    uint64_t magnitude;
    const T* stop = text;
    uint32_t result = 0;
    if (IScan(text, &stop, base, &negative, &magnitude)) {
        if (magnitude > 0xFFFFFFFFull)
            result = 0xFFFFFFFFu;
        else
            result = negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude);
    }
    if (end)
        *end = stop;
    return result;
}

// Characters that may belong to a number's text: digits, letters (exponents, hex
// digits, inf, nan, nan's tag), point, signs and nan's parentheses.
bool IIsNumberChar(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
}

// For a result out of double's range: the sign of the scaled exponent tells
// overflow (> 0) from underflow. digits..exponent marker in text, base 10 or 16.
bool IIsOverflow(const char* p, const char* last, bool hex) {
    int64_t scale = 0; // position of the first nonzero digit relative to the point
    bool point = false, seen = false;
    for (; p < last; ++p) {
        char c = *p;
        if (c == '.') {
            point = true;
            continue;
        }
        int d = IDigitValue(c);
        if (d >= (hex ? 16 : 10))
            break;
        if (!seen && d) {
            seen = true;
            if (!point)
                ++scale;
        } else if (seen && !point) {
            ++scale;
        } else if (!seen && point) {
            --scale;
        }
    }
    int64_t exponent = 0;
    if (p < last && (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E'))) {
        ++p;
        bool negative = p < last && *p == '-';
        if (p < last && (*p == '-' || *p == '+'))
            ++p;
        for (; p < last && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t(1) << 40);
        if (negative)
            exponent = -exponent;
    }
    return (hex ? scale * 4 : scale) + exponent > 0;
}

// Parses the narrowed text (no leading space or sign) as strtod does.
// Returns the characters used, 0 when there is no number.
size_t IParseDouble(const char* text, size_t length, double* value) {
    const char* last = text + length;
    bool hex = length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        const char* digits = text + 2;
        // from_chars would take a sign here; strtod does not.
        if (digits < last && *digits != '-' && *digits != '+') {
            auto [ptr, ec] = std::from_chars(digits, last, *value, std::chars_format::hex);
            if (ec == std::errc::result_out_of_range)
                *value = IIsOverflow(digits, last, true) ? HUGE_VAL : 0.0;
            if (ec != std::errc::invalid_argument)
                return size_t(ptr - text);
        }
        *value = 0; // "0x" without a hex digit: the number is the 0
        return 1;
    }
    if (text == last || *text == '-' || *text == '+')
        return 0;
    auto [ptr, ec] = std::from_chars(text, last, *value, std::chars_format::general);
    if (ec == std::errc::invalid_argument)
        return 0;
    if (ec == std::errc::result_out_of_range)
        *value = IIsOverflow(text, last, false) ? HUGE_VAL : 0.0;
    return size_t(ptr - text);
}

} // namespace

int StrToInt(const char* text, const char** end, int base) {
    return IToInt(text, end, base);
}
int StrToInt(const char16_t* text, const char16_t** end, int base) {
    return IToInt(text, end, base);
}
uint32_t StrToUnsigned(const char* text, const char** end, int base) {
    return IToUnsigned(text, end, base);
}
uint32_t StrToUnsigned(const char16_t* text, const char16_t** end, int base) {
    return IToUnsigned(text, end, base);
}

float StrToFloat(const char16_t* text, const char16_t** end) {
    const char16_t* p = text;
    while (IIsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    size_t length = 0;
    while (IIsNumberChar(p[length]))
        ++length;

    // The candidate is ASCII: narrow it, on the stack unless it is very long.
    char local[128];
    char* narrow = length <= sizeof(local) ? local : static_cast<char*>(MemAlloc(length));
    for (size_t i = 0; i < length; ++i)
        narrow[i] = char(p[i]);
    double value = 0;
    size_t used = IParseDouble(narrow, length, &value);
    if (narrow != local)
        MemFree(narrow);

    if (end)
        *end = used ? p + used : text;
    if (!used)
        return 0.0f;
    if (negative)
        value = -value;
    // Past float's largest value plus half a step, narrowing rounds to infinity;
    // spelled out because the conversion itself is undefined there.
    constexpr double limit = 0x1.ffffffp127;
    if (value >= limit)
        return std::numeric_limits<float>::infinity();
    if (value <= -limit)
        return -std::numeric_limits<float>::infinity();
    return float(value);
}
