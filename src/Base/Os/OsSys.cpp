// The portable half of the system description: CPU flags, clock, DirectX level,
// code-page, language and country tables.
#include "Base/Os/OsSys.h"

#include "Base/Rtl/Err.h"

#include <cstring>

// EDX bits go through the table, so another EDX flag is one more row, while the ECX and extended
// bits are tested singly below. EDX with bits 4, 15 and 23 set gives 0x200 | 0x002 | 0x010 =
// 0x212.
uint16_t OsCpuFlagsFromCpuid(const char vendor[12], uint32_t edx, uint32_t ecx,
                             uint32_t extendedEdx) {
    static const struct {
        uint8_t bit;
        uint16_t flag;
    } edxBits[] = {
        {15, OS_CPU_FLAG_CMOV}, {28, OS_CPU_FLAG_HTT}, {23, OS_CPU_FLAG_MMX},
        {18, OS_CPU_FLAG_PSN},  {25, OS_CPU_FLAG_SSE}, {26, OS_CPU_FLAG_SSE2},
        {4, OS_CPU_FLAG_TSC},
    };
    uint16_t flags = 0;
    for (const auto& b : edxBits)
        if (edx >> b.bit & 1)
            flags |= b.flag;
    if (ecx >> 7 & 1)
        flags |= OS_CPU_FLAG_EST;
    if (ecx & 1)
        flags |= OS_CPU_FLAG_SSE3;
    // The vendor text has no terminator, so exactly 12 bytes are compared. Bit 31 of the extended
    // EDX counts for this vendor alone.
    if (std::memcmp(vendor, "AuthenticAMD", 12) == 0 && extendedEdx >> 31 & 1)
        flags |= OS_CPU_FLAG_AMD_3DNOW;
    return flags;
}

uint16_t OsClockMhzFromTicks(uint64_t tscTicks, uint64_t microseconds) {
    if (!microseconds)
        return 0;
    // Ticks per microsecond plus a tenth, truncated; split so that long intervals of
    // a fast counter cannot overflow.
    uint64_t mhz =
        tscTicks / microseconds + (tscTicks % microseconds + microseconds / 10) / microseconds;
    // Without the cap the cast would wrap: 70000 would come out as 4464.
    return mhz > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(mhz);
}

// The parts are added, not masked, so a large one carries into the next: a = 2, b = 3, c = 5 gives
// 0x30025, but a = 0x1000 already adds 1 to the part of b.
uint32_t OsSoundWord(uint32_t a, uint32_t b, uint32_t c) {
    return c + (a << 4) + (b << 16);
}

bool OsVersionAtLeast(const uint32_t version[2], uint32_t major, uint32_t minor, uint32_t build,
                      uint32_t revision) {
    ASSERT(version);
    if (version[0] >> 16 != major)
        return false;
    uint32_t ms = major << 16 | (minor & 0xFFFF);
    if (version[0] == ms)
        return version[1] >= (build << 16 | (revision & 0xFFFF));
    return version[0] > ms;
}

uint16_t OsDirectXLevel(OsFileVersionProc reader) {
    ASSERT(reader);
    uint32_t version[2] = {};
    reader("d3d9.dll", version);
    if (version[0] || version[1])
        return OS_DIRECTX_9;

    // 4.x are the redistributable releases, 5.x the ones built into the system.
    reader("d3d8.dll", version);
    // The higher revision is asked first, because a file that meets 901 also meets 881.
    if (OsVersionAtLeast(version, 4, 8, 1, 901) || OsVersionAtLeast(version, 5, 1, 2600, 901))
        return OS_DIRECTX_8_1_901;
    if (OsVersionAtLeast(version, 4, 8, 1, 881) || OsVersionAtLeast(version, 5, 1, 2600, 881))
        return OS_DIRECTX_8_1_881;

    // Cleared so that the d3d8 numbers cannot be judged as those of ddraw.
    version[0] = version[1] = 0;
    reader("ddraw.dll", version);
    if (OsVersionAtLeast(version, 4, 8, 0, 400) || OsVersionAtLeast(version, 5, 1, 2258, 400))
        return OS_DIRECTX_8_0;
    return 0;
}

uint32_t OsCodePageKind(uint32_t codePage) {
    switch (codePage) {
    case 1252:
        return 1;
    case 949:
        return 2;
    case 950:
        return 3;
    case 936:
        return 4;
    case 932:
        return 5;
    case 1250:
        return 6;
    case 1251:
        return 7;
    default:
        return 0;
    }
}

// The low 10 bits are the primary language and the next 6 the sublanguage; higher bits are
// ignored. 0x0804 splits into 4 and 2 and gives 7, while 0x0404 splits into 4 and 1 and gives 6.
uint32_t OsLanguageFromLcid(uint32_t lcid) {
    uint32_t primary = lcid & 0x3FF;
    uint32_t sub = lcid >> 10 & 0x3F;
    switch (primary) {
    case 0x12: // Korean
        return 1;
    case 0x0C: // French
        return 2;
    case 0x07: // German
        return 3;
    case 0x10: // Italian
        return 4;
    case 0x03: // Catalan
    case 0x0A: // Spanish
    case 0x2D: // Basque
    case 0x56: // Galician
        return 5;
    case 0x04: // Chinese: simplified (PRC, Singapore) or traditional (Taiwan, Hong Kong, Macau)
        if (sub == 2 || sub == 4)
            return 7;
        if (sub == 1 || sub == 3 || sub == 5)
            return 6;
        // A neutral Chinese id (sublanguage 0) does not tell the script, so it has no game
        // language.
        return 0;
    case 0x11: // Japanese
        return 8;
    case 0x15: // Polish
        return 9;
    case 0x19: // Russian
        return 10;
    default:
        return 0;
    }
}

// 0 is a real kind here; the answer for an unknown country is -1, so callers cannot test for zero
// alone.
int OsCountryKind(uint32_t countryCode) {
    if (countryCode == 1 || countryCode == 2)
        return 0;
    if (countryCode == 82)
        return 1;
    return -1;
}
