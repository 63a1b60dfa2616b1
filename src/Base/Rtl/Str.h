// Bounded text on caller-owned buffers, 8-bit (char) and 16-bit (char16_t, UTF-16
// code units without surrogate pairing), and the program's own printf engine.
//
// Sizes: every size is a count of characters (never bytes, except where a name
// says bytes) of type uint32_t, and includes room for the terminator. A size of
// (uint32_t)-1 (all bits set; passing -1 does it) means unbounded. Bounded writers
// write at most size - 1 characters and then a zero whenever the size is at least
// 1; a size of 0 writes nothing.
//
// Case folding (compare, search, hash, lower) touches only A-Z / a-z.
//
// Formatting follows the C library's printf syntax with the Windows wide-character
// convention: in the 16-bit formatters %s takes a 16-bit text and %S an 8-bit one;
// in the 8-bit formatters %s takes an 8-bit text and %S a 16-bit one (%c/%C the
// same; an explicit h means 8-bit, l or w 16-bit). A 16-bit text printed into 8-bit
// output keeps units below 0x100 as bytes and turns the others into '?'; an 8-bit
// text printed into 16-bit output is widened byte by byte. %n writes nothing.
#pragma once

#include <cstdarg>
#include <cstdint>

template <class T> class TArray;

// A GUID as Windows lays it out.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

// Characters before the terminator.
uint32_t StrLen(const char* text);
uint32_t StrLen(const char16_t* text);
// Bytes of the text including its terminator.
uint32_t StrBytes(const char* text);
uint32_t StrBytes(const char16_t* text);

// Copies until the source's terminator or chars - 1 characters, then terminates.
void StrCopy(char* dest, const char* source, uint32_t chars);
void StrCopy(char16_t* dest, const char16_t* source, uint32_t chars);
// As StrCopy; returns the characters copied (terminator not counted).
uint32_t StrCopyCount(char16_t* dest, const char16_t* source, uint32_t chars);
// Appends as far as it fits. A destination with no terminator within its first
// chars - 1 characters is terminated at chars - 1 and gets nothing appended.
void StrCat(char* dest, const char* source, uint32_t chars);
void StrCat(char16_t* dest, const char16_t* source, uint32_t chars);
// A copy in a new block from MemAlloc; the caller frees it with MemFree.
char* StrDup(const char* text);
char16_t* StrDup(const char16_t* text);

// 0 when equal within chars characters, else 1 or -1 by the first differing
// character. 8-bit characters compare as signed bytes, 16-bit ones as unsigned.
int StrCmp(const char* a, const char* b, uint32_t chars = uint32_t(-1));
int StrCmp(const char16_t* a, const char16_t* b, uint32_t chars = uint32_t(-1));
int StrCmpI(const char* a, const char* b, uint32_t chars = uint32_t(-1));
int StrCmpI(const char16_t* a, const char16_t* b, uint32_t chars = uint32_t(-1));

// First occurrence within chars characters; the zero character finds the
// terminator when it lies within the bound.
const char* StrChr(const char* text, char ch, uint32_t chars = uint32_t(-1));
const char16_t* StrChr(const char16_t* text, char16_t ch, uint32_t chars = uint32_t(-1));
// Last occurrence before the terminator.
const char* StrChrR(const char* text, char ch);
const char16_t* StrChrR(const char16_t* text, char16_t ch);
// First occurrence of the pattern; an empty pattern gives the text itself.
const char* StrStr(const char* text, const char* pattern);
const char16_t* StrStr(const char16_t* text, const char16_t* pattern);
const char* StrStrI(const char* text, const char* pattern);
const char16_t* StrStrI(const char16_t* text, const char16_t* pattern);

// The same searches on writable text.
inline char* StrChr(char* text, char ch, uint32_t chars = uint32_t(-1)) {
    return const_cast<char*>(StrChr(const_cast<const char*>(text), ch, chars));
}
inline char16_t* StrChr(char16_t* text, char16_t ch, uint32_t chars = uint32_t(-1)) {
    return const_cast<char16_t*>(StrChr(const_cast<const char16_t*>(text), ch, chars));
}
inline char* StrChrR(char* text, char ch) {
    return const_cast<char*>(StrChrR(const_cast<const char*>(text), ch));
}
inline char16_t* StrChrR(char16_t* text, char16_t ch) {
    return const_cast<char16_t*>(StrChrR(const_cast<const char16_t*>(text), ch));
}
inline char* StrStr(char* text, const char* pattern) {
    return const_cast<char*>(StrStr(const_cast<const char*>(text), pattern));
}
inline char16_t* StrStr(char16_t* text, const char16_t* pattern) {
    return const_cast<char16_t*>(StrStr(const_cast<const char16_t*>(text), pattern));
}
inline char* StrStrI(char* text, const char* pattern) {
    return const_cast<char*>(StrStrI(const_cast<const char*>(text), pattern));
}
inline char16_t* StrStrI(char16_t* text, const char16_t* pattern) {
    return const_cast<char16_t*>(StrStrI(const_cast<const char16_t*>(text), pattern));
}

// Lowers A-Z in place for at most chars - 1 characters or up to the terminator;
// returns where it stopped. Writes no terminator.
char16_t* StrLower(char16_t* text, uint32_t chars);
// Copy lowering A-Z, always terminated; returns the terminator's position.
char16_t* StrLowerCopy(char16_t* dest, const char16_t* source, uint32_t chars);

// The hash keys of file names, tokens and tables: the values are fixed for good.
// Hashes at most chars characters. 8-bit characters enter sign-extended.
uint32_t StrHash(const char* text, uint32_t chars = uint32_t(-1));
uint32_t StrHash(const char16_t* text, uint32_t chars = uint32_t(-1));
// StrHash of the text with a-z upper-cased.
uint32_t StrHashI(const char16_t* text, uint32_t chars = uint32_t(-1));

// Bounded formatting. Returns the characters written (terminator not counted);
// output that does not fit is cut at chars - 1 characters. chars = 0 writes
// nothing and returns 0.
int StrPrintf(char* buffer, uint32_t chars, const char* format, ...);
int StrPrintf(char16_t* buffer, uint32_t chars, const char16_t* format, ...);
int StrPrintfV(char* buffer, uint32_t chars, const char* format, va_list args);
int StrPrintfV(char16_t* buffer, uint32_t chars, const char16_t* format, va_list args);
// Appends formatted text to a growable text whose count includes its terminator
// (when not empty), growing it in doubling steps from 128 characters.
void StrPrintfAppend(TArray<char>* dest, const char* format, ...);
void StrPrintfAppend(TArray<char16_t>* dest, const char16_t* format, ...);
void StrPrintfAppendV(TArray<char>* dest, const char* format, va_list args);

// The C library's conversions (leading white space, sign, base 0 = by prefix), with
// a 32-bit long: out-of-range values saturate. *end (when end is not null) receives
// the first unconverted character, or the text itself when nothing converted.
int StrToInt(const char* text, const char** end, int base);
int StrToInt(const char16_t* text, const char16_t** end, int base);
uint32_t StrToUnsigned(const char* text, const char** end, int base);
uint32_t StrToUnsigned(const char16_t* text, const char16_t** end, int base);
// Conversion to double (decimal, hexadecimal, inf, nan), narrowed to float.
float StrToFloat(const char16_t* text, const char16_t** end);

// The next token of *text, appended with its terminator to destArray (which must be
// empty). Separators are skipped first; stepping past a double quote among them
// makes the token quoted: it then runs to the next double quote, which is consumed.
// An unquoted token ends at the next separator, left in place. False at the end of
// the text; an empty quoted token is a token.
bool StrTokenize(const char16_t** text, TArray<char16_t>* destArray, const char16_t* separators);
// The same into a bounded buffer; an over-long token is cut but still consumed.
bool StrToken(const char16_t** text, char16_t* buffer, uint32_t chars, const char16_t* separators);

// UTF-8: each 16-bit unit is encoded alone (1-3 bytes); a sequence that does not fit
// with a terminator is not started. Returns the bytes written, terminator not counted.
uint32_t StrToUtf8(char* dest, const char16_t* source, uint32_t destBytes);
// Bytes the UTF-8 form of at most chars characters needs, terminator included.
uint32_t StrUtf8Bytes(const char16_t* source, uint32_t chars = uint32_t(-1));
// Decodes UTF-8; stray bytes are skipped, a sequence cut by the terminator is
// dropped. Returns the characters written, terminator not counted.
uint32_t StrFromUtf8(char16_t* dest, const char* source, uint32_t destChars);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": 36 characters, so callers pass 37.
int StrFromGuid(const Guid& guid, uint32_t chars, char16_t* dest);

// The upper-case hexadecimal digit of the value's low four bits.
template <class T = char16_t> constexpr T StrHexDigit(uint32_t value) {
    return static_cast<T>("0123456789ABCDEF"[value & 15]);
}
