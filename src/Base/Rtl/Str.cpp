// Bounded copy, compare, search, hash and lowering of 8- and 16-bit text.
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Characters as the comparisons and the hash see them: 8-bit text as signed bytes,
// sign-extended; 16-bit text as unsigned units.
inline uint32_t IWiden(char c) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}
inline uint32_t IWiden(char16_t c) {
    return c;
}

// The bit that tells the cases of A-Z / a-z apart, for the ASCII range.
struct CCaseBits {
    uint8_t upper[128] = {}; // set for A-Z
    uint8_t lower[128] = {}; // set for a-z
    constexpr CCaseBits() {
        for (int c = 'A'; c <= 'Z'; ++c) {
            upper[c] = 0x20;
            lower[c + 0x20] = 0x20;
        }
    }
};
constexpr CCaseBits s_caseBits;

// A-Z to a-z and a-z to A-Z; nothing else changes. c is a widened character, so
// sign-extended 8-bit characters fall outside the table.
inline uint32_t IFoldLower(uint32_t c) {
    return c < 128 ? c ^ s_caseBits.upper[c] : c;
}
inline uint32_t IFoldUpper(uint32_t c) {
    return c < 128 ? c ^ s_caseBits.lower[c] : c;
}

template <class T> uint32_t ILen(const T* text) {
    const T* p = text;
    while (*p)
        ++p;
    return static_cast<uint32_t>(p - text);
}

template <class T> uint32_t ICopy(T* dest, const T* source, uint32_t chars) {
    if (!chars)
        return 0;
    uint32_t i = 0;
    for (; i < chars - 1 && source[i]; ++i)
        dest[i] = source[i];
    dest[i] = 0;
    return i;
}

template <class T> void ICat(T* dest, const T* source, uint32_t chars) {
    if (!chars)
        return;
    uint32_t end = 0;
    while (end < chars - 1 && dest[end])
        ++end;
    if (end == chars - 1) {
        // No terminator within the bound: seal the buffer, append nothing.
        dest[end] = 0;
        return;
    }
    ICopy(dest + end, source, chars - end);
}

template <class T> T* IDup(const T* text) {
    size_t bytes = (size_t(ILen(text)) + 1) * sizeof(T);
    T* copy = static_cast<T*>(MemAlloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

// One branch per character: the fold is arithmetic, and the mismatch and the
// terminator are tested together.
template <class T, bool FOLD> int ICmp(const T* a, const T* b, uint32_t chars) {
    for (; chars; --chars, ++a, ++b) {
        uint32_t ca = IWiden(*a), cb = IWiden(*b);
        if (FOLD) {
            ca = IFoldLower(ca);
            cb = IFoldLower(cb);
        }
        if ((ca != cb) | !ca) {
            if (ca == cb)
                return 0;
            return int32_t(ca) > int32_t(cb) ? 1 : -1;
        }
    }
    return 0;
}

#if defined(__SSE2__)
// A 16-byte load at p stays inside p's page, so it can read past a terminator but
// never into memory that is not mapped.
inline bool IPageSafe(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 16;
}

// 16-bit compare, eight characters at a time while both loads are page-safe; the
// first character that differs or ends the text decides, as in ICmp. The loads may
// cover characters past the terminator, so the sanitizer must not see them.
template <bool FOLD>
__attribute__((no_sanitize_address)) int ICmpWide(const char16_t* a, const char16_t* b,
                                                  uint32_t chars) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i belowA = _mm_set1_epi16('A' - 1);
    const __m128i aboveZ = _mm_set1_epi16('Z' + 1);
    const __m128i caseBit = _mm_set1_epi16(0x20);
    while (chars >= 8 && IPageSafe(a) && IPageSafe(b)) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        __m128i fa = va, fb = vb;
        if (FOLD) {
            // Signed compares: units of 0x8000 and above are negative, never A-Z.
            __m128i upperA =
                _mm_and_si128(_mm_cmpgt_epi16(va, belowA), _mm_cmplt_epi16(va, aboveZ));
            __m128i upperB =
                _mm_and_si128(_mm_cmpgt_epi16(vb, belowA), _mm_cmplt_epi16(vb, aboveZ));
            fa = _mm_or_si128(va, _mm_and_si128(upperA, caseBit));
            fb = _mm_or_si128(vb, _mm_and_si128(upperB, caseBit));
        }
        uint32_t differ = ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(fa, fb))) & 0xFFFF;
        uint32_t ends = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(va, zero)));
        if (uint32_t stop = differ | ends) {
            uint32_t at = uint32_t(__builtin_ctz(stop)) / 2;
            return ICmp<char16_t, FOLD>(a + at, b + at, 1);
        }
        a += 8;
        b += 8;
        chars -= 8;
    }
    return ICmp<char16_t, FOLD>(a, b, chars);
}
#endif

template <bool FOLD> int ICmp16(const char16_t* a, const char16_t* b, uint32_t chars) {
#if defined(__SSE2__)
    return ICmpWide<FOLD>(a, b, chars);
#else
    return ICmp<char16_t, FOLD>(a, b, chars);
#endif
}

template <class T> const T* IChr(const T* text, T ch, uint32_t chars) {
    for (; chars; --chars, ++text) {
        if (*text == ch)
            return text;
        if (!*text)
            return nullptr;
    }
    return nullptr;
}

template <class T> const T* IChrR(const T* text, T ch) {
    const T* found = nullptr;
    for (; *text; ++text) {
        if (*text == ch)
            found = text;
    }
    return found;
}

template <class T, bool FOLD> const T* IStr(const T* text, const T* pattern) {
    if (!*pattern)
        return text;
    uint32_t first = FOLD ? IFoldLower(IWiden(*pattern)) : IWiden(*pattern);
    for (; *text; ++text) {
        uint32_t c = FOLD ? IFoldLower(IWiden(*text)) : IWiden(*text);
        if (c != first)
            continue;
        uint32_t i = 1;
        for (;; ++i) {
            if (!pattern[i])
                return text;
            uint32_t a = IWiden(text[i]), b = IWiden(pattern[i]);
            if (FOLD) {
                a = IFoldLower(a);
                b = IFoldLower(b);
            }
            if (a != b)
                break;
        }
    }
    return nullptr;
}

constexpr uint32_t s_hashMix[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// The loop runs at the speed of its instruction count, so the fold of the
// hashes and comparisons is a table lookup (measured faster than arithmetic).
template <class T, bool FOLD> uint32_t IHash(const T* text, uint32_t chars) {
    uint32_t h = 0xE2C15C9D, s = 0x2170A28A, r = 0x325D1EAE;
    for (; chars; --chars, ++text) {
        uint32_t c = IWiden(*text);
        if (!c)
            break;
        if (FOLD)
            c = IFoldUpper(c);
        h = (h << 3) ^ c;
        s += s_hashMix[h & 15];
        r ^= s + h;
    }
    return r;
}

} // namespace

uint32_t StrLen(const char* text) {
    return ILen(text);
}
uint32_t StrLen(const char16_t* text) {
    return ILen(text);
}

uint32_t StrBytes(const char* text) {
    return ILen(text) + 1;
}
uint32_t StrBytes(const char16_t* text) {
    return (ILen(text) + 1) * uint32_t(sizeof(char16_t));
}

void StrCopy(char* dest, const char* source, uint32_t chars) {
    ICopy(dest, source, chars);
}
void StrCopy(char16_t* dest, const char16_t* source, uint32_t chars) {
    ICopy(dest, source, chars);
}
uint32_t StrCopyCount(char16_t* dest, const char16_t* source, uint32_t chars) {
    return ICopy(dest, source, chars);
}

void StrCat(char* dest, const char* source, uint32_t chars) {
    ICat(dest, source, chars);
}
void StrCat(char16_t* dest, const char16_t* source, uint32_t chars) {
    ICat(dest, source, chars);
}

char* StrDup(const char* text) {
    return IDup(text);
}
char16_t* StrDup(const char16_t* text) {
    return IDup(text);
}

int StrCmp(const char* a, const char* b, uint32_t chars) {
    return ICmp<char, false>(a, b, chars);
}
int StrCmp(const char16_t* a, const char16_t* b, uint32_t chars) {
    return ICmp16<false>(a, b, chars);
}
int StrCmpI(const char* a, const char* b, uint32_t chars) {
    return ICmp<char, true>(a, b, chars);
}
int StrCmpI(const char16_t* a, const char16_t* b, uint32_t chars) {
    return ICmp16<true>(a, b, chars);
}

const char* StrChr(const char* text, char ch, uint32_t chars) {
    return IChr(text, ch, chars);
}
const char16_t* StrChr(const char16_t* text, char16_t ch, uint32_t chars) {
    return IChr(text, ch, chars);
}
const char* StrChrR(const char* text, char ch) {
    return IChrR(text, ch);
}
const char16_t* StrChrR(const char16_t* text, char16_t ch) {
    return IChrR(text, ch);
}

const char* StrStr(const char* text, const char* pattern) {
    return IStr<char, false>(text, pattern);
}
const char16_t* StrStr(const char16_t* text, const char16_t* pattern) {
    return IStr<char16_t, false>(text, pattern);
}
const char* StrStrI(const char* text, const char* pattern) {
    return IStr<char, true>(text, pattern);
}
const char16_t* StrStrI(const char16_t* text, const char16_t* pattern) {
    return IStr<char16_t, true>(text, pattern);
}

char16_t* StrLower(char16_t* text, uint32_t chars) {
    if (!chars)
        return text;
    for (; --chars && *text; ++text)
        *text = char16_t(IFoldLower(*text));
    return text;
}

char16_t* StrLowerCopy(char16_t* dest, const char16_t* source, uint32_t chars) {
    if (!chars)
        return dest;
    for (; --chars && *source; ++dest, ++source)
        *dest = char16_t(IFoldLower(*source));
    *dest = 0;
    return dest;
}

uint32_t StrHash(const char* text, uint32_t chars) {
    return IHash<char, false>(text, chars);
}
uint32_t StrHash(const char16_t* text, uint32_t chars) {
    return IHash<char16_t, false>(text, chars);
}
uint32_t StrHashI(const char16_t* text, uint32_t chars) {
    return IHash<char16_t, true>(text, chars);
}

int StrFromGuid(const Guid& guid, uint32_t chars, char16_t* dest) {
    return StrPrintf(dest, chars, u"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                     unsigned(guid.data1), unsigned(guid.data2), unsigned(guid.data3),
                     unsigned(guid.data4[0]), unsigned(guid.data4[1]), unsigned(guid.data4[2]),
                     unsigned(guid.data4[3]), unsigned(guid.data4[4]), unsigned(guid.data4[5]),
                     unsigned(guid.data4[6]), unsigned(guid.data4[7]));
}
