/*
 * Pins the exact results of the bounded string routines, from copying and comparing to hashing and
 * number parsing. Several tests walk a table written as narrow literals, call the narrow routine,
 * then widen the same text through Widen and expect the same answer from the 16-bit overload.
 * Output buffers are often filled with '#' first, so that a write beyond the expected terminator
 * shows. The wide compares also run on random texts against the plain loop in ICmpRef, with both
 * texts laid against the inaccessible half of a CGuardedPage.
 */
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#ifdef _WIN32
#include <guiddef.h>
#endif

namespace {

// The largest uint32_t, passed where the terminator and not the bound should end the scan.
constexpr uint32_t UNBOUNDED = uint32_t(-1);

// The cast through uint8_t zero-extends: where char is signed, byte 0xE9 would otherwise become
// 0xFFE9 instead of 0x00E9. The loop ends at the first zero, so a text with an embedded zero can't
// be built here.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out += char16_t(uint8_t(*text));
    return out;
}

// Copy and concatenation, both widths, over a guarded buffer: nothing may be
// written past the size.
TEST(StrCopy, BoundedAndAlwaysTerminated) {
    // chars is the whole size of the destination, terminator included: 5 keeps four letters of
    // "hello", and 1 leaves room for the terminator alone.
    struct Case {
        const char* source;
        uint32_t chars;
        const char* expected; // null: nothing written
    } cases[] = {
        {"hello", 16, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
        {"hello", 1, ""},       {"hello", 0, nullptr}, {"", 4, ""},
    };
    for (const Case& c : cases) {
        char narrow[20];
        char16_t wide[20];
        // '#' occurs in no source of the table, so a unit that still holds it was not written.
        std::memset(narrow, '#', sizeof(narrow));
        std::fill(std::begin(wide), std::end(wide), u'#');
        StrCopy(narrow, c.source, c.chars);
        StrCopy(wide, Widen(c.source).c_str(), c.chars);
        std::string expected8 = c.expected ? c.expected : "";
        if (c.expected) {
            EXPECT_STREQ(narrow, c.expected) << c.source << " into " << c.chars;
            EXPECT_EQ(std::u16string(wide), Widen(c.expected));
        } else {
            EXPECT_EQ(narrow[0], '#');
            EXPECT_EQ(wide[0], u'#');
        }
        // Counts the units the copy may touch. "hello" into 5 gives "hell", so used is 5 and index
        // 5 must still be '#'; with nothing expected it is 0, and the first unit itself must be
        // intact.
        size_t used = c.expected ? std::strlen(c.expected) + 1 : 0;
        EXPECT_EQ(narrow[used], '#') << "overrun for " << c.source << " into " << c.chars;
        EXPECT_EQ(wide[used], u'#');

        char16_t counted[20];
        // StrCopyCount reports the characters kept, not the source length: 4 for "hello" into 5,
        // and 0 for a size of 1 as well as 0.
        EXPECT_EQ(StrCopyCount(counted, Widen(c.source).c_str(), c.chars),
                  c.expected ? std::strlen(c.expected) : 0u);
    }
}

TEST(StrCat, AppendsAsFarAsItFits) {
    // chars bounds the joined string, not the part added: "ab" and "cdef" in 5 leave room for two
    // more characters and the terminator.
    struct Case {
        const char* dest;
        const char* source;
        uint32_t chars;
        const char* expected;
    } cases[] = {
        {"ab", "cd", 10, "abcd"},
        {"ab", "cdef", 5, "abcd"},
        {"abcd", "x", 5, "abcd"}, // already full: unchanged
        {"", "xyz", 3, "xy"},
        {"abcdef", "x", 4, "abc"}, // no terminator within the bound: sealed at 3
        {"ab", "cd", 0, "ab"},
    };
    for (const Case& c : cases) {
        char narrow[12];
        char16_t wide[12];
        std::memset(narrow, '#', sizeof(narrow));
        std::fill(std::begin(wide), std::end(wide), u'#');
        // Overwrites only the start of the filling; the '#' after this terminator is what the
        // overrun checks below look for.
        std::strcpy(narrow, c.dest);
        std::u16string dest16 = Widen(c.dest);
        std::copy(dest16.c_str(), dest16.c_str() + dest16.size() + 1, wide);
        StrCat(narrow, c.source, c.chars);
        StrCat(wide, Widen(c.source).c_str(), c.chars);
        EXPECT_STREQ(narrow, c.expected) << c.dest << " + " << c.source << " in " << c.chars;
        EXPECT_EQ(std::u16string(wide), Widen(c.expected));
        // Takes the longer text because a cut destination keeps its old tail: "abcdef" sealed at 3
        // still holds 'e', 'f' and the old terminator at indexes 4 to 6, so the first '#' is at 7.
        size_t used = std::max(std::strlen(c.expected), std::strlen(c.dest)) + 1;
        EXPECT_EQ(narrow[used], '#');
        EXPECT_EQ(wide[used], u'#');
    }
}

TEST(StrLen, LengthAndBytes) {
    EXPECT_EQ(StrLen(""), 0u);
    EXPECT_EQ(StrLen("abc"), 3u);
    EXPECT_EQ(StrLen(u"abc"), 3u);
    // StrBytes measures bytes and counts the terminator, so u"abc" takes (3 + 1) * 2 = 8.
    EXPECT_EQ(StrBytes("abc"), 4u);
    EXPECT_EQ(StrBytes(u"abc"), 8u);
    EXPECT_EQ(StrBytes(u""), 2u);
}

// The 16-bit compares read eight units at a time: against a one-unit reference on
// random texts (A-Z, a-z, others, units of 0x8000 and above), each pair placed so
// that its terminator is the last unit before an unmapped page.
int ICmpRef(const char16_t* a, const char16_t* b, uint32_t chars, bool fold) {
    // Folds toward lower case. The uint32_t values keep the comparison unsigned, so 0xFFFF ranks
    // above the letters.
    auto low = [fold](uint32_t c) { return fold && c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (; chars; --chars, ++a, ++b) {
        uint32_t ca = low(*a), cb = low(*b);
        // Yields exactly 1 or -1, and the test asks for equality, so a routine returning the
        // difference of the units would not match.
        if (ca != cb)
            return ca > cb ? 1 : -1;
        // Both units are equal at this point, so one zero means that both texts ended together.
        if (!ca)
            return 0;
    }
    // Reached when the bound runs out with no difference found, and at once for a bound of 0.
    return 0;
}

// Maps two blocks of 4096 bytes and takes all access away from the second, so that a read one unit
// too far faults instead of passing unnoticed. This relies on a page boundary at 4096 bytes, as
// protection applies to whole pages. The mapping lives as long as the object, and so do the
// pointers from End.
class CGuardedPage {
public:
    CGuardedPage() {
#ifdef _WIN32
        m_base = static_cast<char*>(
            VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // VirtualProtect fails without a place to store the former protection, even when nobody
        // reads it.
        DWORD old;
        VirtualProtect(m_base + 4096, 4096, PAGE_NOACCESS, &old);
#else
        m_base = static_cast<char*>(
            mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_base + 4096, 4096, PROT_NONE);
#endif
    }
    ~CGuardedPage() {
#ifdef _WIN32
        // MEM_RELEASE takes the base address of the reservation and a size of 0, and gives back
        // both halves together.
        VirtualFree(m_base, 0, MEM_RELEASE);
#else
        // The length spans both halves; 4096 would leave the protected one mapped.
        munmap(m_base, 8192);
#endif
    }
    // Room for `units` 16-bit units ending exactly at the unmapped page.
    char16_t* End(uint32_t units) {
        // The subtraction follows the cast and so steps in 16-bit units: End(1) is 4094 bytes into
        // the mapping. units may be at most 2048, the capacity of the accessible half.
        return reinterpret_cast<char16_t*>(m_base + 4096) - units;
    }

private:
    char* m_base;
};

TEST(StrCmp, WideCompareMatchesTheReferenceUpToAnUnmappedPage) {
    // The fixed seed repeats the same sequence in each run, so the round number printed on failure
    // is enough to find the texts again.
    std::mt19937 random(7);
    // Holds the ends of both letter ranges and their direct neighbours, where a wrong range test
    // shows first. 0x00C4 and 0x00E4 are 32 apart like a letter pair but must not fold; 0x8041
    // shares its low byte with 'A', and both it and 0xFFFF would turn negative in a signed
    // comparison.
    const char16_t alphabet[] = {u'A', u'Z', u'a',   u'z',   u'@',   u'[',  u'`',
                                 u'{', u'0', 0x00C4, 0x00E4, 0x8041, 0xFFFF};
    CGuardedPage pageA, pageB;
    for (int round = 0; round < 4000; ++round) {
        // Lengths from 0 to 39 put the terminator at each position of an eight-unit block and also
        // give texts of several blocks.
        uint32_t length = random() % 40;
        std::u16string a, b;
        for (uint32_t i = 0; i < length; ++i) {
            char16_t c = alphabet[random() % std::size(alphabet)];
            a += c;
            // Mostly equal but for case, sometimes different.
            b += random() % 8 ? (c >= u'a' && c <= u'z' ? char16_t(c - 32) : c)
                              : alphabet[random() % std::size(alphabet)];
        }
        // Cuts b to between 0 and length units in about a quarter of the rounds, so that a
        // terminator meets a character. The + 1 also keeps the modulus above zero for an empty
        // text.
        if (random() % 4 == 0)
            b.resize(random() % (length + 1));
        // The extra unit is for the terminator; without it the copy below would write into the
        // protected half.
        char16_t* pa = pageA.End(uint32_t(a.size()) + 1);
        char16_t* pb = pageB.End(uint32_t(b.size()) + 1);
        std::copy(a.c_str(), a.c_str() + a.size() + 1, pa);
        std::copy(b.c_str(), b.c_str() + b.size() + 1, pb);
        // Bounds from 0 to 44 end before, at or after the texts, which have at most 39 characters.
        uint32_t chars = random() % 3 ? UNBOUNDED : random() % 45;
        ASSERT_EQ(StrCmp(pa, pb, chars), ICmpRef(pa, pb, chars, false)) << round;
        ASSERT_EQ(StrCmpI(pa, pb, chars), ICmpRef(pa, pb, chars, true)) << round;
        // Swapped operands catch a routine that treats its two arguments differently, for example
        // by folding only one.
        ASSERT_EQ(StrCmpI(pb, pa, chars), ICmpRef(pb, pa, chars, true)) << round;
    }
}

TEST(StrCmp, SignsBoundsAndFolding) {
    // The '[' rows fix the direction of folding: 0x5B is above 'A' (0x41) but below 'a' (0x61), so
    // "[" against "A" gives 1 in StrCmp, while StrCmpI lowers the 'A' first and gives -1.
    struct Case {
        const char* a;
        const char* b;
        uint32_t chars;
        int cmp, cmpI;
    } cases[] = {
        {"abc", "abc", UNBOUNDED, 0, 0},
        {"abc", "abd", 2, 0, 0},
        {"abc", "abd", UNBOUNDED, -1, -1},
        {"abd", "abc", UNBOUNDED, 1, 1},
        {"ab", "abc", UNBOUNDED, -1, -1},
        {"abc", "ab", UNBOUNDED, 1, 1},
        {"ABC", "abc", UNBOUNDED, -1, 0},
        {"Zebra", "apple", UNBOUNDED, -1, 1}, // 'Z' < 'a', but 'z' > 'a'
        {"[", "a", UNBOUNDED, -1, -1},        // '[' lies between the cases and is not folded
        {"[", "A", UNBOUNDED, 1, -1},
        {"x", "y", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::u16string a = Widen(c.a), b = Widen(c.b);
        EXPECT_EQ(StrCmp(c.a, c.b, c.chars), c.cmp) << c.a << " " << c.b << " " << c.chars;
        EXPECT_EQ(StrCmp(a.c_str(), b.c_str(), c.chars), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(StrCmpI(c.a, c.b, c.chars), c.cmpI) << c.a << " " << c.b;
        EXPECT_EQ(StrCmpI(a.c_str(), b.c_str(), c.chars), c.cmpI) << c.a << " " << c.b;
    }
    // Only A-Z fold: U+00C4 and U+00E4 still differ.
    EXPECT_EQ(StrCmpI(u"\u00C4", u"\u00E4", UNBOUNDED), -1);
    // 8-bit characters are signed: 0xE9 sorts before 'a'; 16-bit U+00E9 after.
    EXPECT_EQ(StrCmp("\xE9", "a", UNBOUNDED), -1);
    // Lowering 'A' gives 97 and the signed byte 0xE9 is -23, so folding does not change the order.
    EXPECT_EQ(StrCmpI("\xE9", "A", UNBOUNDED), -1);
    EXPECT_EQ(StrCmp(u"\u00E9", u"a", UNBOUNDED), 1);
    // As a signed 16-bit value 0xFFFF would be -1 and sort before 'a'; the expected 1 demands an
    // unsigned comparison.
    EXPECT_EQ(StrCmp(u"\uFFFF", u"a", UNBOUNDED), 1);
}

TEST(StrChr, SearchesWithinTheBound) {
    const char* text = "a,b,c";
    const char16_t* wide = u"a,b,c";
    EXPECT_EQ(StrChr(text, ',', UNBOUNDED), text + 1);
    EXPECT_EQ(StrChr(wide, u',', UNBOUNDED), wide + 1);
    // A bound of 1 covers index 0 alone, and the first comma is at index 1.
    EXPECT_EQ(StrChr(text, ',', 1), nullptr);
    EXPECT_EQ(StrChr(text, 'x', UNBOUNDED), nullptr);
    // The terminator can itself be searched for: it is at index 5, so a bound of 6 reaches it and
    // a bound of 5 does not.
    EXPECT_EQ(StrChr(text, '\0', UNBOUNDED), text + 5);
    EXPECT_EQ(StrChr(text, '\0', 5), nullptr); // the terminator lies past the bound
    EXPECT_EQ(StrChr(wide, u'\0', 6), wide + 5);
    EXPECT_EQ(StrChrR(text, ','), text + 3);
    EXPECT_EQ(StrChrR(wide, u','), wide + 3);
    EXPECT_EQ(StrChrR("", 'a'), nullptr);
    // Unlike StrChr, the backward search does not find the terminator.
    EXPECT_EQ(StrChrR(text, '\0'), nullptr);
}

TEST(StrStr, FindsFirstOccurrence) {
    // "aaab" with "aab" needs a fresh start at index 1 after a partial match at 0. '[' and '{',
    // like '@' and '`', differ by 0x20 just as the two cases of a letter do, so a fold that merely
    // sets that bit would find them by mistake.
    struct Case {
        const char* text;
        const char* pattern;
        int at, atI; // -1: not found
    } cases[] = {
        {"hello world", "world", 6, 6},
        {"hello world", "WORLD", -1, 6},
        {"abc", "", 0, 0},
        {"", "a", -1, -1},
        {"aaab", "aab", 1, 1},
        {"ab", "abc", -1, -1},
        {"x[y", "{", -1, -1},
        {"x@y", "`", -1, -1},
    };
    for (const Case& c : cases) {
        const char* found = StrStr(c.text, c.pattern);
        const char* foundI = StrStrI(c.text, c.pattern);
        EXPECT_EQ(found ? found - c.text : -1, c.at) << c.text << " / " << c.pattern;
        EXPECT_EQ(foundI ? foundI - c.text : -1, c.atI) << c.text << " / " << c.pattern;
        // The wide strings must outlive the checks below, because the returned pointers lead into
        // their buffers.
        std::u16string text = Widen(c.text), pattern = Widen(c.pattern);
        const char16_t* found16 = StrStr(text.c_str(), pattern.c_str());
        const char16_t* found16I = StrStrI(text.c_str(), pattern.c_str());
        EXPECT_EQ(found16 ? found16 - text.c_str() : -1, c.at);
        EXPECT_EQ(found16I ? found16I - text.c_str() : -1, c.atI);
    }
}

TEST(StrLower, LowersOnlyAToZ) {
    char16_t text[] = u"AbC[\u00C4]Z";
    // The result points to where the lowering stopped. A bound of 3 sets one unit aside for the
    // terminator, so the 'C' at index 2 keeps its case.
    EXPECT_EQ(StrLower(text, 3), text + 2); // chars - 1 characters
    EXPECT_EQ(std::u16string(text), u"abC[\u00C4]Z");
    EXPECT_EQ(StrLower(text, UNBOUNDED), text + 7);
    EXPECT_EQ(std::u16string(text), u"abc[\u00C4]z");

    char16_t dest[8];
    std::fill(std::begin(dest), std::end(dest), u'#');
    // Six units hold five characters and the terminator at index 5, which is where the returned
    // pointer leads.
    EXPECT_EQ(StrLowerCopy(dest, u"HELLO WORLD", 6), dest + 5);
    EXPECT_EQ(std::u16string(dest), u"hello");
    EXPECT_EQ(dest[6], u'#');
    // With a size of 0 not even a terminator is written, so the 'h' of the copy above must
    // survive.
    EXPECT_EQ(StrLowerCopy(dest, u"XYZ", 0), dest);
    EXPECT_EQ(dest[0], u'h');
}

// Reference values computed independently from the algorithm's description.
TEST(StrHash, FixedValues) {
    // A bound of 0 must hash like the empty text, and a bound of 2 takes only "ab" from "abc".
    // "abc" and "ABC" have different values, as StrHash keeps case.
    struct Case {
        const char* text;
        uint32_t chars;
        uint32_t hash;
    } cases[] = {
        {"", UNBOUNDED, 0x325D1EAE},
        {"a", UNBOUNDED, 0x5B02395F},
        {"abc", UNBOUNDED, 0x34EA71C8},
        {"ABC", UNBOUNDED, 0x34EA7428},
        {"abc", 2, 0xFD5400F8},
        {"abc", 0, 0x325D1EAE},
        {"Textures\\Sky.dds", UNBOUNDED, 0xCBC6CF2F},
        {"hello world", UNBOUNDED, 0x9B98C486},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrHash(c.text, c.chars), c.hash) << c.text;
        // The rows are plain ASCII, where a character has the same value in both widths, so one
        // reference serves both.
        EXPECT_EQ(StrHash(Widen(c.text).c_str(), c.chars), c.hash) << c.text;
    }
    // Above 0x7F the widths differ: 8-bit bytes are sign-extended.
    EXPECT_EQ(StrHash("\xE9t\xE9", UNBOUNDED), 0x9E53A12Au);
    // Each U+00E9 enters as 233 here, while the narrow byte above enters as -23.
    EXPECT_EQ(StrHash(u"\u00E9t\u00E9", UNBOUNDED), 0x5340192Au);
    EXPECT_EQ(StrHash(u"\u20AC\u4E2D\uFFFF", UNBOUNDED), 0x9A7859AFu);
}

TEST(StrHashI, FoldsLowerToUpperOnly) {
    // Folding goes to upper case, opposite to StrCmpI, so the result matches StrHash only for a
    // text already in upper case.
    EXPECT_EQ(StrHashI(u"abc", UNBOUNDED), StrHash(u"ABC", UNBOUNDED));
    EXPECT_EQ(StrHashI(u"abc", UNBOUNDED), 0x34EA7428u);
    EXPECT_EQ(StrHashI(u"textures\\SKY.dds", UNBOUNDED), 0x20549AEFu);
    // Characters next to the letters and Latin-1 letters are not folded.
    const char16_t* edge = u"[\\]^_`{|}~\u00C4\u00D6@Z";
    EXPECT_EQ(StrHashI(edge, UNBOUNDED), 0xE8A97D7Au);
    EXPECT_EQ(StrHashI(u"\u00E4", UNBOUNDED), StrHash(u"\u00E4", UNBOUNDED));
    EXPECT_NE(StrHashI(u"\u00E4", UNBOUNDED), StrHash(u"\u00C4", UNBOUNDED));
    // The bound counts source characters, so "def" does not enter the hash.
    EXPECT_EQ(StrHashI(u"abcdef", 3), StrHash(u"ABC", UNBOUNDED));
}

TEST(StrDup, CopiesIntoANewBlock) {
    // The caller owns the returned block and gives it back with MemFree.
    char* narrow = StrDup("text");
    char16_t* wide = StrDup(u"text");
    EXPECT_STREQ(narrow, "text");
    EXPECT_EQ(std::u16string(wide), u"text");
    // These are lower limits, as a block may be larger than the request: four characters and the
    // terminator take 5 bytes narrow and 10 wide.
    EXPECT_GE(MemSize(narrow), 5u);
    EXPECT_GE(MemSize(wide), 10u);
    MemFree(narrow);
    MemFree(wide);
    // An empty text still yields a block of its own, which holds the terminator and has to be
    // freed too.
    char16_t* empty = StrDup(u"");
    EXPECT_EQ(empty[0], 0);
    MemFree(empty);
}

TEST(StrFromGuid, UpperCaseWithoutBraces) {
    Guid guid = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
    // Exactly enough for 32 digits, 4 hyphens and the terminator.
    char16_t text[37];
    EXPECT_EQ(StrFromGuid(guid, 37, text), 36);
    // The first three fields are printed as numbers, data4 byte by byte in order, with its first
    // two bytes before the last hyphen.
    EXPECT_EQ(std::u16string(text), u"372E0716-974F-40AC-A088-08CDC92EBFBC");
    Guid zero = {};
    EXPECT_EQ(StrFromGuid(zero, 37, text), 36);
    EXPECT_EQ(std::u16string(text), u"00000000-0000-0000-0000-000000000000");
    // The result counts the characters written, not the 36 that the full text would need.
    EXPECT_EQ(StrFromGuid(guid, 9, text), 8); // cut like any bounded format
    EXPECT_EQ(std::u16string(text), u"372E0716");
}

#ifdef _WIN32
// Guid must keep the layout of the Windows GUID; moving or resizing one of its fields stops the
// build here.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(offsetof(Guid, data1) == offsetof(GUID, Data1));
static_assert(offsetof(Guid, data2) == offsetof(GUID, Data2));
static_assert(offsetof(Guid, data3) == offsetof(GUID, Data3));
static_assert(offsetof(Guid, data4) == offsetof(GUID, Data4));
static_assert(sizeof(GUID::Data1) == sizeof(Guid::data1));
#endif

TEST(StrHexDigit, LowFourBits) {
    EXPECT_EQ(StrHexDigit(0), u'0');
    EXPECT_EQ(StrHexDigit(9), u'9');
    EXPECT_EQ(StrHexDigit(10), u'A');
    // Higher bits are dropped, so no value is out of range: 0x1F leaves 15, and 0xFFFFFFFC leaves
    // 12.
    EXPECT_EQ(StrHexDigit(0x1F), u'F');
    EXPECT_EQ(StrHexDigit<char>(0xFFFFFFFC), 'C');
}

TEST(StrToInt, CLibraryRulesWithA32BitLong) {
    // StrToInt clamps to the 32-bit signed range. StrToUnsigned returns the maximum when the
    // magnitude does not fit and otherwise negates modulo 2^32: "-2147483649" becomes 4294967296 -
    // 2147483649 = 2147483647. Digits beyond the overflow are still consumed, all 23 in the
    // longest row.
    struct Case {
        const char* text;
        int base;
        int64_t value; // as StrToInt
        uint32_t unsignedValue;
        int endAt; // characters used; 0 also when nothing converted
    } cases[] = {
        {"123", 10, 123, 123, 3},
        {"  -42xyz", 10, -42, uint32_t(-42), 5},
        {"+7", 10, 7, 7, 2},
        {"0x1F", 0, 31, 31, 4},
        {"0x1F", 16, 31, 31, 4},
        {"1F", 16, 31, 31, 2},
        {"0x", 0, 0, 0, 1}, // "0x" without a digit is the 0
        {"0xg", 16, 0, 0, 1},
        {"017", 0, 15, 15, 3},
        {"019", 0, 1, 1, 2},
        {"z", 36, 35, 35, 1},
        {"2147483647", 10, INT32_MAX, 2147483647u, 10},
        {"2147483648", 10, INT32_MAX, 2147483648u, 10},
        {"-2147483648", 10, INT32_MIN, 2147483648u, 11},
        {"-2147483649", 10, INT32_MIN, 2147483647u, 11},
        {"4294967295", 10, INT32_MAX, 4294967295u, 10},
        {"4294967296", 10, INT32_MAX, 4294967295u, 10},
        {"-4294967296", 10, INT32_MIN, 4294967295u, 11},
        {"99999999999999999999999", 10, INT32_MAX, 4294967295u, 23},
        {"-1", 10, -1, 4294967295u, 2},
        {"", 10, 0, 0, 0},
        {"  +", 10, 0, 0, 0},
        {"- 1", 10, 0, 0, 0},
        {"12", 1, 0, 0, 0}, // no such base
        {"12", 37, 0, 0, 0},
        {"\t\n\v\f\r 5", 10, 5, 5, 7},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(StrToInt(c.text, &end, c.base), c.value) << c.text;
        // When nothing converts, end must point back to the very start, before the skipped blanks:
        // "  +" gives 0, not 3.
        EXPECT_EQ(end - c.text, c.endAt) << c.text;
        EXPECT_EQ(StrToUnsigned(c.text, &end, c.base), c.unsignedValue) << c.text;
        EXPECT_EQ(end - c.text, c.endAt) << c.text;
        std::u16string wide = Widen(c.text);
        const char16_t* end16 = nullptr;
        EXPECT_EQ(StrToInt(wide.c_str(), &end16, c.base), c.value) << c.text;
        EXPECT_EQ(end16 - wide.c_str(), c.endAt) << c.text;
        EXPECT_EQ(StrToUnsigned(wide.c_str(), &end16, c.base), c.unsignedValue) << c.text;
        EXPECT_EQ(end16 - wide.c_str(), c.endAt) << c.text;
    }
    // A caller that does not need the end position may pass null.
    EXPECT_EQ(StrToInt("12", nullptr, 10), 12);
    // Full-width digits are not digits.
    const char16_t* end16 = nullptr;
    EXPECT_EQ(StrToInt(u"\uFF11", &end16, 10), 0);
}

TEST(StrToFloat, DoubleConversionNarrowed) {
    // "1e400" is already too large for a double, while "3.5e38" fits one and turns infinite only
    // when narrowed. A mark without digits after it is left unread: "1e+" ends after the 1 and
    // "0x" after the 0. "0x1.8p1" is 1.5 * 2 = 3.
    struct Case {
        const char16_t* text;
        float value;
        int endAt;
    } cases[] = {
        {u"1.5", 1.5f, 3},
        {u"  -2.25e1x", -22.5f, 9},
        {u"+.5", 0.5f, 3},
        {u"5.", 5.0f, 2},
        {u"1e", 1.0f, 1},
        {u"1e+", 1.0f, 1},
        {u"0x1.8p1", 3.0f, 7},
        {u"0X10", 16.0f, 4},
        {u"0x", 0.0f, 1},
        {u"0xp1", 0.0f, 1},
        {u"1e400", INFINITY, 5},
        {u"-1e400", -INFINITY, 6},
        {u"1e-400", 0.0f, 6},
        {u"3.4028235e38", 3.4028235e38f, 12},
        {u"3.5e38", INFINITY, 6},
        {u"inf", INFINITY, 3},
        {u"-Infinity", -INFINITY, 9},
        // Rounds once to double, then to float: the double nearest this text is the
        // float midpoint 1 + 2^-24, which ties to even.
        {u"1.000000059604644775390625000000000000001", 1.0f, 41},
        {u"", 0.0f, 0},
        {u".", 0.0f, 0},
        {u"-", 0.0f, 0},
        {u"+-1", 0.0f, 0},
        {u"x1", 0.0f, 0},
        {u"1\u00B2", 1.0f, 1},
    };
    for (const Case& c : cases) {
        const char16_t* end = nullptr;
        float value = StrToFloat(c.text, &end);
        // Equality without a tolerance is needed to tell 1.0f from its next neighbour in the
        // rounding row.
        EXPECT_EQ(value, c.value) << std::string(c.text, c.text + StrLen(c.text));
        EXPECT_EQ(end - c.text, c.endAt) << std::string(c.text, c.text + StrLen(c.text));
    }
    const char16_t* end = nullptr;
    // NaN is unequal even to itself, so it can't be a row of the table above.
    EXPECT_TRUE(std::isnan(StrToFloat(u"nan", &end)));
    EXPECT_EQ(*end, 0);
    // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(StrToFloat(u"-0", nullptr)));

    // A number longer than the stack buffer.
    std::u16string longText = u"1." + std::u16string(300, u'0') + u"1e2";
    // The 1 in the 301st decimal place is lost in rounding, so 100 depends on the exponent at the
    // very end; a text cut before it would give 1.
    EXPECT_EQ(StrToFloat(longText.c_str(), &end), 100.0f);
    EXPECT_EQ(end, longText.c_str() + longText.size());

    // An overflowing long number that ends in a bare exponent mark: the overflow check
    // must not read past the copied digits.
    for (const char16_t* mark : {u"E", u"e", u"E-", u"e+"}) {
        // 400 nines exceed the range of a double, about 1.8e308. The mark has no digits after it,
        // so the number ends at index 400.
        std::u16string overflow = std::u16string(400, u'9') + mark;
        EXPECT_EQ(StrToFloat(overflow.c_str(), &end), HUGE_VALF);
        EXPECT_EQ(end, overflow.c_str() + 400);
    }
}

} // namespace
