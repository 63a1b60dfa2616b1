// The tables behind the system description and the locale facts, on every build.
#include "Base/Os/OsSys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Kinds 1 to 7 belong to exactly seven code pages; every other value listed gives 0. The last row,
// 1252 + 65536, has the same low 16 bits as 1252, so the function must compare all 32 bits and may
// not cut the argument down to a word.
TEST(OsSys, CodePageKind) {
    const struct {
        uint32_t codePage, kind;
    } cases[] = {
        {1252, 1}, {949, 2}, {950, 3},  {936, 4},  {932, 5},   {1250, 6}, {1251, 7},
        {0, 0},    {437, 0}, {1253, 0}, {1254, 0}, {65001, 0}, {874, 0},  {1252 + 65536, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsCodePageKind(c.codePage), c.kind) << c.codePage;
}

// In an LCID the low ten bits hold the primary language, the next six the sublanguage and the bits
// above 16 the sort order. The sort must not matter: 0x00020804 gives the same 7 as 0x0804. For
// most languages the primary part decides alone, but Chinese (primary 4) is split by sublanguage:
// 1, 3 and 5 give 6, while 2 and 4 give 7. The neutral forms, with sublanguage 0 or 31, give 0.
// Catalan, Basque and Galician share 5 with Spanish.
TEST(OsSys, LanguageFromLcid) {
    const struct {
        uint32_t lcid, language;
        const char* name;
    } cases[] = {
        {0x0412, 1, "ko-KR"},
        {0x040C, 2, "fr-FR"},
        {0x0C0C, 2, "fr-CA"},
        {0x0407, 3, "de-DE"},
        {0x0807, 3, "de-CH"},
        {0x0410, 4, "it-IT"},
        {0x0403, 5, "ca-ES"},
        {0x0C0A, 5, "es-ES (modern sort)"},
        {0x080A, 5, "es-MX"},
        {0x042D, 5, "eu-ES"},
        {0x0456, 5, "gl-ES"},
        {0x0404, 6, "zh-TW"},
        {0x0804, 7, "zh-CN"},
        {0x0C04, 6, "zh-HK"},
        {0x1004, 7, "zh-SG"},
        {0x1404, 6, "zh-MO"},
        {0x00020804, 7, "zh-CN, stroke sort"},
        {0x00030404, 6, "zh-TW, Bopomofo sort"},
        {0x0004, 0, "zh-Hans (neutral)"},
        {0x7C04, 0, "zh-Hant (neutral)"},
        {0x0411, 8, "ja-JP"},
        {0x0415, 9, "pl-PL"},
        {0x0419, 10, "ru-RU"},
        {0x0409, 0, "en-US"},
        {0x0809, 0, "en-GB"},
        {0x0416, 0, "pt-BR"},
        {0x0422, 0, "uk-UA"},
        {0x0000, 0, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsLanguageFromLcid(c.lcid), c.language) << c.name;
}

// Codes 1 and 2 give kind 0 and 82 gives 1; anything else is -1, so 0 is a real kind and not a
// failure. The row for 821 makes sure that a code merely starting with the digits of 82 is not
// taken for it.
TEST(OsSys, CountryKind) {
    const struct {
        uint32_t code;
        int kind;
    } cases[] = {{1, 0},   {2, 0},   {82, 1},  {0, -1},  {3, -1},
                 {44, -1}, {81, -1}, {86, -1}, {821, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(OsCountryKind(c.code), c.kind) << c.code;
}

// The major number must match exactly; after that minor, build and revision are compared in that
// order, and the first difference decides. Each 32-bit half packs two numbers, so ms 0x00040008 is
// 4.8 and ls 0x00010371 is build 1, revision 881 (0x371). With ls 0x00000FFF the revision is
// larger, 4095, but build 0 has already lost to build 1.
TEST(OsSys, VersionAtLeast) {
    const struct {
        uint32_t ms, ls;
        uint32_t major, minor, build, revision;
        bool atLeast;
    } cases[] = {
        {0x00040008, 0x00010371, 4, 8, 1, 881, true},  // equal
        {0x00040008, 0x00010370, 4, 8, 1, 881, false}, // one revision short
        {0x00040008, 0x00000FFF, 4, 8, 1, 881, false}, // lower build, higher revision
        {0x00040008, 0x00020000, 4, 8, 1, 881, true},  // higher build
        {0x00040009, 0x00000000, 4, 8, 1, 881, true},  // higher minor, same major
        {0x00040007, 0xFFFFFFFF, 4, 8, 1, 881, false}, // lower minor
        {0x00050000, 0x00000000, 4, 8, 1, 881, false}, // another major never counts
        {0x00030009, 0xFFFFFFFF, 4, 8, 1, 881, false},
        {0x00050001, 0x0A280385, 5, 1, 2600, 901, true},
        {0x00050001, 0x0A280384, 5, 1, 2600, 901, false},
        {0x0005FFFF, 0x00000000, 5, 1, 2600, 901, true},
        {0x00000000, 0x00000000, 0, 0, 0, 0, true}, // a missing file is version 0.0.0.0
        {0x00000000, 0x00000000, 4, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        // The order is fixed: the MS half first, then the LS half, as the fake reader below also
        // fills it.
        const uint32_t version[2] = {c.ms, c.ls};
        EXPECT_EQ(OsVersionAtLeast(version, c.major, c.minor, c.build, c.revision), c.atLeast)
            << std::hex << c.ms << "." << c.ls << " vs " << std::dec << c.major << "." << c.minor
            << "." << c.build << "." << c.revision;
    }
}

// Versions {MS, LS} per DLL for the fake reader; {0, 0} is a missing file.
struct DxFiles {
    uint32_t d3d9[2], d3d8[2], ddraw[2];
};
// The reader callback has no context argument, so the files of the current case reach it through
// this pointer. It must be set before each call of OsDirectXLevel.
const DxFiles* s_dxFiles;
std::string s_dxAsked;

// Stands in for reading a DLL's version and logs each name, followed by a space, in the order
// asked. For a name outside the three known ones the fatal assertion returns from here before the
// null pointer is read, and leaves version unwritten. ASSERT_NE compiles only in a function
// returning void.
void IFakeFileVersion(const char* dllName, uint32_t version[2]) {
    s_dxAsked += std::string(dllName) + " ";
    const uint32_t* found = std::strcmp(dllName, "d3d9.dll") == 0    ? s_dxFiles->d3d9
                            : std::strcmp(dllName, "d3d8.dll") == 0  ? s_dxFiles->d3d8
                            : std::strcmp(dllName, "ddraw.dll") == 0 ? s_dxFiles->ddraw
                                                                     : nullptr;
    ASSERT_NE(found, nullptr) << dllName;
    version[0] = found[0];
    version[1] = found[1];
}

// Joins two 16-bit numbers into one version half: V(4, 8) is 0x00040008 and V(1, 881) is
// 0x00010371. The second argument must stay below 65536, or it runs into the first.
constexpr uint32_t V(uint32_t a, uint32_t b) {
    return a << 16 | b;
}

TEST(OsSys, DirectXLevelFromFileVersions) {
    const struct {
        DxFiles files;
        uint16_t level;
        const char* what;
    } cases[] = {
        {{{V(5, 3), V(2600, 5512)}, {}, {}}, 0x9020, "d3d9 present"},
        {{{0, 1}, {V(4, 8), V(1, 881)}, {}}, 0x9020, "any d3d9 version counts"},
        {{{}, {V(4, 8), V(1, 881)}, {}}, 0x8120, "d3d8 4.8.1.881"},
        {{{}, {V(4, 8), V(1, 901)}, {}}, 0x8161, "d3d8 4.8.1.901"},
        {{{}, {V(4, 8), V(1, 900)}, {}}, 0x8120, "d3d8 4.8.1.900"},
        {{{}, {V(4, 9), 0}, {}}, 0x8161, "d3d8 above 4.8"},
        {{{}, {V(5, 1), V(2600, 881)}, {}}, 0x8120, "d3d8 5.1.2600.881"},
        {{{}, {V(5, 1), V(2600, 901)}, {}}, 0x8161, "d3d8 5.1.2600.901"},
        {{{}, {V(5, 2), V(3790, 0)}, {}}, 0x8161, "d3d8 above 5.1"},
        {{{}, {V(4, 8), V(1, 880)}, {V(4, 8), V(0, 400)}}, 0x8020, "old d3d8, ddraw 4.8.0.400"},
        {{{}, {V(5, 1), V(2600, 880)}, {}}, 0, "old d3d8, no ddraw"},
        {{{}, {V(6, 0), 0}, {V(4, 8), V(0, 400)}}, 0x8020, "d3d8 of another major"},
        {{{}, {}, {V(4, 8), V(0, 399)}}, 0, "ddraw 4.8.0.399"},
        {{{}, {}, {V(4, 9), 0}}, 0x8020, "ddraw above 4.8"},
        {{{}, {}, {V(5, 1), V(2258, 400)}}, 0x8020, "ddraw 5.1.2258.400"},
        {{{}, {}, {V(5, 1), V(2258, 399)}}, 0, "ddraw 5.1.2258.399"},
        {{{}, {}, {V(5, 0), V(9999, 0)}}, 0, "ddraw 5.0"},
        {{{}, {}, {}}, 0, "nothing"},
    };
    for (const auto& c : cases) {
        s_dxFiles = &c.files;
        s_dxAsked.clear();
        EXPECT_EQ(OsDirectXLevel(IFakeFileVersion), c.level) << c.what;
    }
    // The files are asked in order, and only as far as needed.
    s_dxFiles = &cases[2].files;
    // Drops the names logged by the last table case. Case 2 is settled by d3d8, so ddraw.dll must
    // not appear in the log.
    s_dxAsked.clear();
    OsDirectXLevel(IFakeFileVersion);
    EXPECT_EQ(s_dxAsked, "d3d9.dll d3d8.dll ");
}

// The first rows set one input bit at a time, tying each to its own flag. The mixed row adds them
// up: 0xBFEBFBFF has bits 4, 15, 23, 25, 26 and 28 set but not 18, giving 0x2DA, and ecx 0x441D
// adds 0x100 for bit 0 but nothing for bit 7, which makes 0x3DA.
TEST(OsSys, CpuFlagsFromCpuid) {
    const struct {
        const char* vendor;
        uint32_t edx, ecx, extendedEdx;
        uint16_t flags;
    } cases[] = {
        {"GenuineIntel", 0, 0, 0, 0},
        {"GenuineIntel", 1u << 15, 0, 0, 0x002},
        {"GenuineIntel", 0, 1u << 7, 0, 0x004},
        {"GenuineIntel", 1u << 28, 0, 0, 0x008},
        {"GenuineIntel", 1u << 23, 0, 0, 0x010},
        {"GenuineIntel", 1u << 18, 0, 0, 0x020},
        {"GenuineIntel", 1u << 25, 0, 0, 0x040},
        {"GenuineIntel", 1u << 26, 0, 0, 0x080},
        {"GenuineIntel", 0, 1, 0, 0x100},
        {"GenuineIntel", 1u << 4, 0, 0, 0x200},
        {"AuthenticAMD", 0, 0, 1u << 31, 0x001},
        {"GenuineIntel", 0, 0, 1u << 31, 0}, // the extended bit counts only on that vendor
        {"AuthenticAMD", 0, 0, 0x7FFFFFFF, 0},
        // Bits outside the table are ignored: a Pentium 4 with SSE3.
        {"GenuineIntel", 0xBFEBFBFF, 0x0000441D, 0, 0x3DA},
        {"AuthenticAMD", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x3FF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsCpuFlagsFromCpuid(c.vendor, c.edx, c.ecx, c.extendedEdx), c.flags)
            << c.vendor << " " << std::hex << c.edx << " " << c.ecx << " " << c.extendedEdx;
}

// Ticks per microsecond are MHz. 299990000 / 100000 is 2999.9, and the added tenth lifts it to
// 3000, while 2999.8 becomes 2999.9 and is cut to 2999. A zero interval gives 0 instead of a
// division by zero, and results too large for 16 bits stop at 0xFFFF. The last row must still give
// 1, so the tenth may not be added in a way that overflows 64 bits.
TEST(OsSys, ClockMhzFromTicks) {
    const struct {
        uint64_t ticks, microseconds;
        uint16_t mhz;
    } cases[] = {
        {300000000, 100000, 3000}, {299990000, 100000, 3000}, // a tenth is added before truncating
        {299980000, 100000, 2999}, {66600000, 20000, 3330},          {0, 100000, 0},
        {300000000, 0, 0},         {1000000000000ull, 1000, 0xFFFF}, {~0ull, 1, 0xFFFF},
        {~0ull, ~0ull, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsClockMhzFromTicks(c.ticks, c.microseconds), c.mhz)
            << c.ticks << " / " << c.microseconds;
}

// For {32, 16, 2} the word is 0x100202: 16 << 12 | 32 is 0x10020, shifted by 4 and joined with 2.
// The fields leave 4 bits for EAX, 12 for 2-D and 16 for 3-D, and the rows with 15, 4095 and 65535
// fill each one to its limit without touching its neighbour.
TEST(OsSys, SoundWordPacksTheDeviceNumbers) {
    // The sound device's own description of the word: EAX level |
    // ((2-D channels | 3-D channels << 12) << 4), for a = 2-D, b = 3-D, c = EAX.
    const uint32_t numbers[][3] = {{0, 0, 0}, {32, 16, 2}, {4095, 0, 15}, {0, 65535, 0}, {1, 1, 1}};
    for (const auto& n : numbers)
        EXPECT_EQ(OsSoundWord(n[0], n[1], n[2]), n[2] | ((n[0] | n[1] << 12) << 4));
}

} // namespace
