// The printf engine behind StrPrintf and StrPrintfAppend. It is ours, not the C
// library's, so that every build gives the same text and the legacy counted result
// (the C99 result of mingw's vsnprintf is not what the callers expect).
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Array.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Output that is cut at the room but keeps counting, so the caller learns the
// length the whole output needs.
template <class T> class CSink {
public:
    // The buffer is the caller's and must hold room units. The sink adds no terminator, so the
    // formatter's caller has to leave or reclaim a place for one.
    CSink(T* buffer, size_t room) : m_buffer(buffer), m_room(room) {}

    // c is a code unit: 8-bit text enters as unsigned bytes. Units an 8-bit
    // output cannot hold become '?'.
    void Put(uint32_t c) {
        // The total goes up even when the unit is dropped, so once it reaches the room nothing
        // more is stored, and the count still gives the full length.
        if (m_total < m_room)
            m_buffer[m_total] = IUnit(c);
        ++m_total;
    }
    // Same result as count calls of Put, but the part past the room is added to the total in one
    // step, so a width or precision near INT_MAX costs no more than the room it fills.
    void Repeat(uint32_t c, uint64_t count) {
        if (m_total < m_room) {
            uint64_t fit = m_room - m_total < count ? m_room - m_total : count;
            T unit = IUnit(c);
            for (T *p = m_buffer + m_total, *last = p + fit; p < last; ++p)
                *p = unit;
        }
        m_total += count;
    }
    void Ascii(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i)
            Put(uint8_t(text[i]));
    }
    // May be larger than the room; a caller compares the two to learn whether the output was cut.
    uint64_t Total() const { return m_total; }

private:
    // The test applies to 8-bit output alone: 0xE9 stays a byte, 0x20AC becomes '?'. In 16-bit
    // output the unit passes through.
    static T IUnit(uint32_t c) {
        if (sizeof(T) == 1 && c > 0xFF)
            return T('?');
        return T(c);
    }

    T* m_buffer;
    uint64_t m_room;
    uint64_t m_total = 0;
};

// Size prefixes as parsed. LEN_I32 and LEN_WIDE have no case of their own in the argument readers,
// so an integer with either is read as a plain int; LEN_WIDE matters for text and characters.
enum ELength {
    LEN_NONE,
    LEN_HH,
    LEN_H,
    LEN_L,
    LEN_LL,
    LEN_BIG_L,
    LEN_J,
    LEN_Z,
    LEN_T,
    LEN_I32,
    LEN_WIDE
};

// One parsed % directive. A precision of -1 differs from 0: the integer 0 prints as "0" without a
// precision and as nothing with "%.0d".
struct Directive {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int width = 0;
    int precision = -1; // none
    ELength length = LEN_NONE;
};

// Sign or base prefix, zeros, body, inner zeros, tail; the whole padded to the width.
// Inner zeros carry precision beyond the digits a double holds.
template <class T>
void IEmit(CSink<T>& out, const Directive& dir, bool zeroPad, const char* prefix, uint64_t zeros,
           const char* body, size_t bodyLength, uint64_t innerZeros = 0, const char* tail = "",
           size_t tailLength = 0) {
    size_t prefixLength = std::strlen(prefix);
    uint64_t length = prefixLength + zeros + bodyLength + innerZeros + tailLength;
    // Compared in 64 bits before subtracting, so a text longer than the width gives no padding
    // instead of a huge wrapped count.
    uint64_t pad = uint64_t(dir.width) > length ? dir.width - length : 0;
    if (!dir.minus && !zeroPad)
        out.Repeat(' ', pad);
    out.Ascii(prefix, prefixLength);
    // Zero padding goes between the sign and the digits: "%08.2f" of -3.14159 has length 5 and pad
    // 3, giving "-0003.14". The minus flag wins over zero padding, as the blanks then follow the
    // text.
    out.Repeat('0', zeros + (!dir.minus && zeroPad ? pad : 0));
    out.Ascii(body, bodyLength);
    out.Repeat('0', innerZeros);
    out.Ascii(tail, tailLength);
    if (dir.minus)
        out.Repeat(' ', pad);
}

// Builds the digits from the magnitude alone; the sign comes separately so that the most negative
// value needs no special case. Precision is a minimum digit count, met with leading zeros.
template <class T>
void IFormatInteger(CSink<T>& out, const Directive& dir, char conv, uint64_t magnitude,
                    bool negative) {
    // The longest case is a 64-bit value in octal, 22 digits.
    char digits[24];
    char* end = digits + sizeof(digits);
    char* p = end;
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Fills the buffer from its end, lowest digit first. A magnitude of 0 produces no digits here;
    // the zeros below supply its "0".
    for (uint64_t v = magnitude; v; v /= base)
        *--p = set[v % base];
    size_t count = size_t(end - p);

    uint64_t zeros = 0;
    if (dir.precision >= 0 && uint64_t(dir.precision) > count)
        zeros = dir.precision - count;
    else if (dir.precision < 0 && !count)
        zeros = 1; // 0 prints as one digit unless the precision is 0
    // Signs belong to d and i alone. For octal, '#' adds a 0 unless the precision has already put
    // one in front: 8 gives "010" with "%#o" and "00010" with "%#.5o". A zero value gets no hex
    // prefix.
    const char* prefix = "";
    if (conv == 'd' || conv == 'i')
        prefix = negative ? "-" : dir.plus ? "+" : dir.space ? " " : "";
    else if (dir.hash && conv == 'o' && !zeros)
        zeros = 1; // the alternate form starts octal with a 0
    else if (dir.hash && magnitude && conv == 'x')
        prefix = "0x";
    else if (dir.hash && magnitude && conv == 'X')
        prefix = "0X";
    // An explicit precision turns zero padding off: "%08.3d" of 5 gives five blanks and "005".
    IEmit(out, dir, dir.zero && dir.precision < 0, prefix, zeros, p, count);
}

// Beyond this many digits after the point a double's exact expansion is all
// zeros; those are counted rather than converted.
constexpr int FLOAT_DIGITS_MAX = 1100;

// Converts with std::to_chars into a local buffer, then edits that text for the flags and splits
// it at the exponent, so that IEmit can put the uncounted zeros between mantissa and exponent.
template <class T> void IFormatFloat(CSink<T>& out, Directive dir, char conv, double value) {
    bool upper = conv >= 'A' && conv <= 'Z';
    char lower = char(upper ? conv - 'A' + 'a' : conv);
    // signbit rather than a comparison with 0, so that negative zero keeps its minus. It has to be
    // read before fabs removes it; after that the buffer holds digits without a sign.
    const char* sign = std::signbit(value) ? "-" : dir.plus ? "+" : dir.space ? " " : "";
    value = std::fabs(value);

    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // Zero padding is off for inf and nan: "%05f" of infinity gives two blanks and "inf".
        IEmit(out, dir, false, sign, 0, text, 3);
        return;
    }

    // 309 integer digits, the point, the digits, an exponent.
    char buf[FLOAT_DIGITS_MAX + 330];
    char* last = buf + sizeof(buf);
    size_t length = 0;
    uint64_t innerZeros = 0;
    // Four characters hold the longest case: a sign, "0x" and the terminator.
    char prefix[4] = {};
    std::strcpy(prefix, sign);

    if (lower == 'a') {
        // 13 hex digits hold the mantissa; beyond them only zeros.
        std::to_chars_result r;
        if (dir.precision < 0) {
            r = std::to_chars(buf, last, value, std::chars_format::hex);
        } else {
            // Digits past the cap become inner zeros: "%.20a" converts 16 digits and leaves 4
            // zeros to go before the 'p'.
            int precision = dir.precision < 16 ? dir.precision : 16;
            r = std::to_chars(buf, last, value, std::chars_format::hex, precision);
            innerZeros = uint64_t(dir.precision - precision);
        }
        length = size_t(r.ptr - buf);
        std::strcat(prefix, upper ? "0X" : "0x");
    } else {
        // 64 bits: %g's fixed precision may pass INT_MAX.
        int64_t precision = dir.precision < 0 ? 6 : dir.precision;
        bool fixed = lower == 'f';
        if (lower == 'g') {
            // %e's exponent at this many significant digits picks the style.
            if (!precision)
                precision = 1;
            int digits = int(precision - 1 < FLOAT_DIGITS_MAX ? precision - 1 : FLOAT_DIGITS_MAX);
            // A trial conversion, since rounding can raise the exponent: 9.9999995 at six digits
            // becomes 1.00000e+01, so the exponent to judge by is 1, not 0.
            auto r = std::to_chars(buf, last, value, std::chars_format::scientific, digits);
            const char* e = static_cast<const char*>(std::memchr(buf, 'e', size_t(r.ptr - buf)));
            int exponent = 0;
            // from_chars accepts a minus but no plus, so the plus is stepped over.
            std::from_chars(e[1] == '+' ? e + 2 : e + 1, r.ptr, exponent);
            // Turns significant digits into digits after the point. With precision 6, 0.0001 has
            // exponent -4 and becomes fixed with 6 - 1 + 4 = 9 digits; 1234567 has exponent 6,
            // fails the test and prints as 1.23457e+06.
            if (precision > exponent && exponent >= -4) {
                fixed = true;
                precision = precision - 1 - exponent;
            } else {
                precision = precision - 1;
            }
        }
        int digits = int(precision < FLOAT_DIGITS_MAX ? precision : FLOAT_DIGITS_MAX);
        auto r =
            std::to_chars(buf, last, value,
                          fixed ? std::chars_format::fixed : std::chars_format::scientific, digits);
        length = size_t(r.ptr - buf);
        // A precision of 1105 converts 1100 digits and leaves 5 zeros to be counted.
        innerZeros = uint64_t(precision - digits);
        if (lower == 'g' && !dir.hash) {
            // %g drops trailing zeros and a bare point.
            innerZeros = 0;
            char* e = static_cast<char*>(std::memchr(buf, 'e', length));
            char* mantissaEnd = e ? e : buf + length;
            // Without a point the zeros are part of the integer, so 100 must not be trimmed to 1.
            if (std::memchr(buf, '.', size_t(mantissaEnd - buf))) {
                char* cut = mantissaEnd;
                // The point stops this loop at the latest, so no integer digit is lost.
                while (cut[-1] == '0')
                    --cut;
                if (cut[-1] == '.')
                    --cut;
                // Closes the gap by moving the exponent down: "1.50000e+10" becomes "1.5e+10" and
                // the length goes from 11 to 7. In fixed style there is nothing behind the cut to
                // move.
                std::memmove(cut, mantissaEnd, size_t(buf + length - mantissaEnd));
                length -= size_t(mantissaEnd - cut);
            }
        }
    }

    // The exponent (if any) follows the inner zeros; '#' keeps the point.
    char* e = static_cast<char*>(std::memchr(buf, lower == 'a' ? 'p' : 'e', length));
    if (lower == 'f')
        e = nullptr;
    // For %a the marker searched for is 'p', because 'e' can be a hex digit of the mantissa.
    size_t bodyLength = e ? size_t(e - buf) : length;
    // Opens a place for the point before the exponent: "%#.0e" of 5 turns "5e+00" into "5.e+00".
    // The exponent pointer moves along with its text.
    if (dir.hash && !std::memchr(buf, '.', bodyLength)) {
        std::memmove(buf + bodyLength + 1, buf + bodyLength, length - bodyLength);
        buf[bodyLength] = '.';
        ++length;
        if (e)
            ++e;
    }
    // Covers hex digits and the exponent marker; the prefix was already chosen in the right case.
    if (upper) {
        for (size_t i = 0; i < length; ++i) {
            if (buf[i] >= 'a' && buf[i] <= 'z')
                buf[i] = char(buf[i] - 'a' + 'A');
        }
    }
    // Taken again because an inserted point lengthens the body by one.
    bodyLength = e ? size_t(e - buf) : length;
    // Unlike for integers, a precision does not switch zero padding off here.
    IEmit(out, dir, dir.zero, prefix, 0, buf, bodyLength, innerZeros, buf + bodyLength,
          length - bodyLength);
}

// Text of either width, read no further than the precision allows.
template <class T, class S> void IFormatText(CSink<T>& out, const Directive& dir, const S* text) {
    // A null text prints as "(null)" and obeys width and precision like any other: "%.3s" gives
    // "(nu".
    static constexpr S nullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!text)
        text = nullText;
    size_t length = 0;
    size_t limit = dir.precision < 0 ? SIZE_MAX : size_t(dir.precision);
    // The limit is tested before the character is read, so a text without a terminator can be
    // printed when the precision stays within its length.
    while (length < limit && text[length])
        ++length;
    uint64_t pad = uint64_t(dir.width) > length ? dir.width - length : 0;
    if (!dir.minus)
        out.Repeat(dir.zero ? '0' : ' ', pad);
    // The cast to unsigned keeps a byte such as 0xE9 from being sign-extended to a large value,
    // which the sink would turn into '?' or a wrong 16-bit unit.
    for (size_t i = 0; i < length; ++i)
        out.Put(sizeof(S) == 1 ? uint8_t(text[i]) : uint32_t(text[i]));
    if (dir.minus)
        out.Repeat(' ', pad);
}

// The list is passed by reference so that the read advances IFormat's own copy. The type named in
// va_arg must match what the caller passed, or the arguments after it are read from the wrong
// place.
int64_t ISignedArg(va_list& args, ELength length) {
    switch (length) {
    case LEN_HH:
        // Small types arrive promoted to int; the cast cuts them back, so "%hhd" of 300 prints 44.
        return static_cast<signed char>(va_arg(args, int));
    case LEN_H:
        return static_cast<short>(va_arg(args, int));
    case LEN_L:
        return va_arg(args, long);
    case LEN_LL:
    case LEN_BIG_L:
        return va_arg(args, long long);
    case LEN_J:
        return va_arg(args, intmax_t);
    case LEN_Z:
    case LEN_T:
        return va_arg(args, ptrdiff_t);
    default:
        return va_arg(args, int);
    }
}

// The unsigned counterpart of ISignedArg. The casts drop the bits that sign extension added: -1
// prints as 255 with "%hhu" and as ffff with "%hx".
uint64_t IUnsignedArg(va_list& args, ELength length) {
    switch (length) {
    case LEN_HH:
        return static_cast<unsigned char>(va_arg(args, unsigned));
    case LEN_H:
        return static_cast<unsigned short>(va_arg(args, unsigned));
    case LEN_L:
        return va_arg(args, unsigned long);
    case LEN_LL:
    case LEN_BIG_L:
        return va_arg(args, unsigned long long);
    case LEN_J:
        return va_arg(args, uintmax_t);
    case LEN_Z:
    case LEN_T:
        return va_arg(args, size_t);
    default:
        return va_arg(args, unsigned);
    }
}

// Reads a decimal field; values past INT_MAX stay at INT_MAX.
template <class T> int IReadNumber(const T*& f) {
    // 64 bits leave room for INT_MAX * 10 + 9 before the clamp. Without digits the result is 0 and
    // f stays put, so a bare "%." means precision 0.
    int64_t value = 0;
    for (; *f >= '0' && *f <= '9'; ++f) {
        value = value * 10 + (*f - '0');
        if (value > INT_MAX)
            value = INT_MAX;
    }
    return int(value);
}

// Formats into room characters (no terminator) and returns the length the whole
// output needs.
template <class T> uint64_t IFormat(T* buffer, size_t room, const T* format, va_list argsIn) {
    // Works on a copy of the argument list, so that IPrintfAppendV can run the same format again
    // with the same arguments after growing its buffer.
    CSink<T> out(buffer, room);
    va_list args;
    va_copy(args, argsIn);
    const T* f = format;
    while (*f) {
        if (*f != '%') {
            out.Put(sizeof(T) == 1 ? uint8_t(*f) : uint32_t(*f));
            ++f;
            continue;
        }
        // Kept so that an unknown directive can be shown again from its '%'.
        const T* start = f++;
        Directive dir;
        // Flags may come in any order and repeat. Leading zeros are taken here, so "%05d" is the
        // zero flag and then width 5.
        for (;; ++f) {
            if (*f == '-')
                dir.minus = true;
            else if (*f == '+')
                dir.plus = true;
            else if (*f == ' ')
                dir.space = true;
            else if (*f == '#')
                dir.hash = true;
            else if (*f == '0')
                dir.zero = true;
            else
                break;
        }
        if (*f == '*') {
            ++f;
            int width = va_arg(args, int);
            // A negative width argument means left alignment: -5 with the value 42 gives "42" and
            // three blanks. INT_MIN has no positive counterpart in int, hence INT_MAX.
            if (width < 0) {
                dir.minus = true;
                width = width == INT_MIN ? INT_MAX : -width;
            }
            dir.width = width;
        } else {
            dir.width = IReadNumber(f);
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++f;
                int precision = va_arg(args, int);
                // A negative precision argument counts as none given, not as 0.
                dir.precision = precision < 0 ? -1 : precision;
            } else {
                dir.precision = IReadNumber(f);
            }
        }
        // Longer prefixes are tried before their shorter forms. A further character is looked at
        // once the one before it has matched, so the reads stop at the format's terminator.
        switch (*f) {
        case 'h':
            dir.length = f[1] == 'h' ? LEN_HH : LEN_H;
            f += dir.length == LEN_HH ? 2 : 1;
            break;
        case 'l':
            dir.length = f[1] == 'l' ? LEN_LL : LEN_L;
            f += dir.length == LEN_LL ? 2 : 1;
            break;
        case 'L':
            dir.length = LEN_BIG_L;
            ++f;
            break;
        case 'j':
            dir.length = LEN_J;
            ++f;
            break;
        case 'z':
            dir.length = LEN_Z;
            ++f;
            break;
        case 't':
            dir.length = LEN_T;
            ++f;
            break;
        case 'w':
            dir.length = LEN_WIDE;
            ++f;
            break;
        case 'I':
            if (f[1] == '6' && f[2] == '4') {
                dir.length = LEN_LL;
                f += 3;
            } else if (f[1] == '3' && f[2] == '2') {
                dir.length = LEN_I32;
                f += 3;
            } else {
                dir.length = LEN_Z;
                ++f;
            }
            break;
        default:
            break;
        }

        // Text and characters: s/c are the output's own width, S/C the other one;
        // h forces 8-bit, l and w 16-bit.
        T conv = *f;
        // An explicit prefix overrides the letter: in 8-bit output "%S" takes 16-bit text, but
        // "%hS" takes 8-bit text.
        bool wide = sizeof(T) == 2;
        if (conv == 'S' || conv == 'C')
            wide = !wide;
        if (dir.length == LEN_H)
            wide = false;
        else if (dir.length == LEN_L || dir.length == LEN_WIDE)
            wide = true;

        switch (conv) {
        case 'd':
        case 'i': {
            int64_t value = ISignedArg(args, dir.length);
            // Negating in unsigned arithmetic gives the right magnitude for INT64_MIN too, where
            // signed negation would overflow.
            IFormatInteger(out, dir, 'd', value < 0 ? 0 - uint64_t(value) : uint64_t(value),
                           value < 0);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            IFormatInteger(out, dir, char(conv), IUnsignedArg(args, dir.length), false);
            break;
        case 'p': {
            // The Windows form: upper-case hex digits, pointer-wide, no prefix.
            Directive pointer = dir;
            // Setting a precision pads with zeros to the full pointer width and also disables the
            // zero flag. With 8-byte pointers 0x1234 prints as 0000000000001234.
            pointer.hash = false;
            if (pointer.precision < int(2 * sizeof(void*)))
                pointer.precision = int(2 * sizeof(void*));
            IFormatInteger(out, pointer, 'X', uintptr_t(va_arg(args, void*)), false);
            break;
        }
        // The argument is still taken from the list, so that the directives after it read their
        // own.
        case 'n':
            // Writing through an argument is never wanted here: skip it.
            (void)va_arg(args, void*);
            break;
        case 'c':
        case 'C': {
            // A character arrives promoted to int and is cut to its width below. Precision has no
            // effect on it.
            int value = va_arg(args, int);
            // A zero character is written and counted like any other.
            uint64_t pad = uint64_t(dir.width) > 1 ? dir.width - 1 : 0;
            if (!dir.minus)
                out.Repeat(dir.zero ? '0' : ' ', pad);
            out.Put(wide ? uint32_t(char16_t(value)) : uint32_t(uint8_t(value)));
            if (dir.minus)
                out.Repeat(' ', pad);
            break;
        }
        case 's':
        case 'S':
            if (wide)
                IFormatText(out, dir, va_arg(args, const char16_t*));
            else
                IFormatText(out, dir, va_arg(args, const char*));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // A long double has to be read as its own type to keep the list in step; it is then
            // formatted with double's precision.
            double value =
                dir.length == LEN_BIG_L ? double(va_arg(args, long double)) : va_arg(args, double);
            IFormatFloat(out, dir, char(conv), value);
            break;
        }
        // Takes no argument, and flags, width and precision are ignored: "%5%" prints one '%'.
        case '%':
            out.Put('%');
            break;
        default:
            // Unknown or cut-off directive: shown as written, no argument used.
            for (const T* p = start; p < f; ++p)
                out.Put(sizeof(T) == 1 ? uint8_t(*p) : uint32_t(*p));
            // At the end of the format there is no conversion letter to show: "abc%5" prints as
            // written.
            if (*f)
                out.Put(sizeof(T) == 1 ? uint8_t(*f) : uint32_t(*f));
            break;
        }
        // A format that ends inside a directive leaves f on the terminator; stepping past it would
        // run off the text.
        if (*f)
            ++f;
    }
    va_end(args);
    return out.Total();
}

// The legacy counted formatter's result: the characters written, chars when the
// output filled the buffer exactly, -1 when it did not fit.
int64_t ICounted(uint64_t total, uint64_t chars) {
    // With chars = 8, a total of 7 gives 7, 8 gives 8 and 9 gives -1.
    return total <= chars ? int64_t(total) : -1;
}

template <class T> int IPrintfV(T* buffer, uint32_t chars, const T* format, va_list args) {
    // With no room there is no place for a terminator, and chars - 1 below would wrap around.
    if (!chars)
        return 0;
    // The engine gets the whole buffer, including the terminator's place; the last character is
    // overwritten below if the output reaches it.
    uint64_t total = IFormat(buffer, chars, format, args);
    int64_t result = ICounted(total, chars);
    ASSERT_MSG(result <= int64_t(chars), "result <= (int)count");
    // Exactly full and too long end the same way: with chars = 4, both "abcd" and "abcdef" leave
    // "abc" and return 3.
    if (result < 0 || result == int64_t(chars)) {
        buffer[chars - 1] = 0;
        result = chars - 1;
    } else {
        buffer[result] = 0;
    }
    // An unbounded size allows lengths an int cannot hold, so the returned value is limited.
    return result > INT_MAX ? INT_MAX : int(result);
}

// Formats straight into the array behind its present text. A text that does not fit is formatted a
// second time from the start, in a room known to be large enough.
template <class T> void IPrintfAppendV(TArray<T>* dest, const T* format, va_list args) {
    uint32_t count = dest->Count();
    // The new text starts on the old terminator. An empty array, or one not ending in a zero, is
    // appended to at its end.
    if (count && !dest->Ptr()[count - 1])
        --count;
    // Rooms of 128, 256, 512, ... characters. The engine reports the whole length,
    // so a text that did not fit goes straight to the room that holds it.
    uint64_t room = 128;
    uint64_t total;
    for (;;) {
        ASSERT_MSG(count + room <= UINT32_MAX, "count + room <= UINT32_MAX");
        dest->SetCount(uint32_t(count + room), uint32_t(count + room));
        // The pointer is fetched after SetCount in each round, so that it belongs to the array as
        // it was just sized.
        total = IFormat(dest->Ptr() + count, size_t(room), format, args);
        // Strictly less, to leave a place for the terminator: 127 characters fit a room of 128,
        // while 128 need the next one.
        if (total < room)
            break;
        // A total of 600 takes the room from 128 through 256 and 512 to 1024 without formatting in
        // between.
        while (room <= total)
            room *= 2;
    }
    dest->Ptr()[count + total] = 0;
    // The final count covers old text, new text and one terminator: 5 characters plus 3 more give
    // 9.
    dest->Shrink(uint32_t(count + total + 1));
    ASSERT_MSG(dest->Count(), "m_count");
    ASSERT_MSG(!*dest->Top(), "!*dest->Top()");
}

} // namespace

// The caller started args and must end it; the formatting reads from a copy.
int StrPrintfV(char* buffer, uint32_t chars, const char* format, va_list args) {
    return IPrintfV(buffer, chars, format, args);
}
int StrPrintfV(char16_t* buffer, uint32_t chars, const char16_t* format, va_list args) {
    return IPrintfV(buffer, chars, format, args);
}

// The variadic forms open the list, share the template with the va_list forms, and close the list
// before returning.
int StrPrintf(char* buffer, uint32_t chars, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = IPrintfV(buffer, chars, format, args);
    va_end(args);
    return result;
}
int StrPrintf(char16_t* buffer, uint32_t chars, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = IPrintfV(buffer, chars, format, args);
    va_end(args);
    return result;
}

// The array keeps its earlier text, so repeated calls build up one terminated string.
void StrPrintfAppendV(TArray<char>* dest, const char* format, va_list args) {
    IPrintfAppendV(dest, format, args);
}
void StrPrintfAppend(TArray<char>* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    IPrintfAppendV(dest, format, args);
    va_end(args);
}
// The 16-bit form differs in the unit type alone, which also makes a plain %s take 16-bit text.
void StrPrintfAppend(TArray<char16_t>* dest, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    IPrintfAppendV(dest, format, args);
    va_end(args);
}
