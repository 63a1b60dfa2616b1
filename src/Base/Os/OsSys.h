// Facts about the machine: the system description record, the code-page kind, the
// user's language and country kind, and the classifications behind them.
//
// The classifications are plain functions of their inputs so that every build
// checks the same tables; the queries that read the running system are in
// Base/Os/Win32/OsSys.h.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t OS_SYSTEM_DESCRIPTION_VERSION = 3;

// Sent to servers and read by the login-client library, so every field has an exact
// width. Natural alignment leaves two holes, kept as named zero fields: two bytes
// after the OS minor version (the build is 32-bit aligned) and two after the
// DirectX level (the adapter ids are 32-bit aligned). Texts are 8-bit and not
// necessarily terminated when they fill their field.
struct OsSystemDescription {
    uint8_t version; // OS_SYSTEM_DESCRIPTION_VERSION
    uint8_t zero;
    uint16_t size; // sizeof(OsSystemDescription)
    uint16_t processors;
    uint16_t cpuFlags;  // OS_CPU_FLAG_*
    uint16_t clockMhz;  // 0 without a time-stamp counter
    uint16_t signature; // CPUID leaf 1 EAX & 0xFFF: stepping, model, family
    char vendor[12];    // CPUID leaf 0 EBX, EDX, ECX; never terminated
    uint8_t osMajor;
    uint8_t osMinor;
    uint8_t pad0[2];
    uint32_t osBuild;
    uint32_t memoryMb;
    uint16_t directXLevel; // OS_DIRECTX_*
    uint8_t pad1[2];
    uint32_t adapterDeviceId;
    uint32_t adapterVendorId;
    uint32_t videoMemoryMb;
    char adapterDescription[64];
    char driverVersion[20]; // "%u.%u.%u.%u"
    char soundName[24];
    char soundDetail[16];
    uint32_t soundWord; // OsSoundWord
};
static_assert(sizeof(OsSystemDescription) == 180);
static_assert(offsetof(OsSystemDescription, vendor) == 12);
static_assert(offsetof(OsSystemDescription, osMajor) == 24);
static_assert(offsetof(OsSystemDescription, osBuild) == 28);
static_assert(offsetof(OsSystemDescription, memoryMb) == 32);
static_assert(offsetof(OsSystemDescription, directXLevel) == 36);
static_assert(offsetof(OsSystemDescription, adapterDeviceId) == 40);
static_assert(offsetof(OsSystemDescription, adapterDescription) == 52);
static_assert(offsetof(OsSystemDescription, driverVersion) == 116);
static_assert(offsetof(OsSystemDescription, soundName) == 136);
static_assert(offsetof(OsSystemDescription, soundDetail) == 160);
static_assert(offsetof(OsSystemDescription, soundWord) == 176);

// What the graphics back end reports of its first adapter.
struct OsGraphicsInfo {
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t videoMemoryMb;
    char description[64];
    char driverVersion[16]; // "%u.%u.%u.%u"
};
static_assert(sizeof(OsGraphicsInfo) == 92);

// CPU flag bits of the record.
constexpr uint16_t OS_CPU_FLAG_AMD_3DNOW = 0x001; // "AuthenticAMD" and extended EDX bit 31
constexpr uint16_t OS_CPU_FLAG_CMOV = 0x002;      // EDX bit 15
constexpr uint16_t OS_CPU_FLAG_EST = 0x004;       // ECX bit 7
constexpr uint16_t OS_CPU_FLAG_HTT = 0x008;       // EDX bit 28
constexpr uint16_t OS_CPU_FLAG_MMX = 0x010;       // EDX bit 23
constexpr uint16_t OS_CPU_FLAG_PSN = 0x020;       // EDX bit 18
constexpr uint16_t OS_CPU_FLAG_SSE = 0x040;       // EDX bit 25
constexpr uint16_t OS_CPU_FLAG_SSE2 = 0x080;      // EDX bit 26
constexpr uint16_t OS_CPU_FLAG_SSE3 = 0x100;      // ECX bit 0
constexpr uint16_t OS_CPU_FLAG_TSC = 0x200;       // EDX bit 4

// DirectX levels of the record.
constexpr uint16_t OS_DIRECTX_9 = 0x9020;
constexpr uint16_t OS_DIRECTX_8_1_901 = 0x8161;
constexpr uint16_t OS_DIRECTX_8_1_881 = 0x8120;
constexpr uint16_t OS_DIRECTX_8_0 = 0x8020;

// The CPU flags from the CPUID registers: leaf 1 EDX and ECX, and leaf 0x80000001
// EDX (0 when the extended leaf is missing). `vendor` is the 12-character text.
uint16_t OsCpuFlagsFromCpuid(const char vendor[12], uint32_t edx, uint32_t ecx,
                             uint32_t extendedEdx);

// Clock in MHz from a time-stamp counter difference over `microseconds`, rounded as
// the record always has (a tenth of a MHz added before truncating); capped at 0xFFFF,
// 0 for an empty interval.
uint16_t OsClockMhzFromTicks(uint64_t tscTicks, uint64_t microseconds);

// The sound word of the record: c + (a << 4) + (b << 16).
uint32_t OsSoundWord(uint32_t a, uint32_t b, uint32_t c);

// `version` is a fixed file version {MS, LS}. False unless MS >> 16 is `major`; with
// MS equal to major.minor, true when LS is at least build.revision; otherwise true
// when MS is greater.
bool OsVersionAtLeast(const uint32_t version[2], uint32_t major, uint32_t minor, uint32_t build,
                      uint32_t revision);

// Reads a DLL's fixed file version {MS, LS}, both 0 when it has none.
using OsFileVersionProc = void (*)(const char* dllName, uint32_t version[2]);
// DirectX level from the versions of "d3d9.dll", "d3d8.dll" and "ddraw.dll" as
// `reader` gives them (OsGetFileVersion on Windows).
uint16_t OsDirectXLevel(OsFileVersionProc reader);

// Kind of an ANSI code page: 1252 1, 949 2, 950 3, 936 4, 932 5, 1250 6, 1251 7,
// any other 0.
uint32_t OsCodePageKind(uint32_t codePage);
// Game language of a Windows locale id (primary language and sublanguage), 0 when
// the language has no game language.
uint32_t OsLanguageFromLcid(uint32_t lcid);
// The game language of the user's default locale (0 on builds without one).
uint32_t OsGetUserLanguage();
// Test seam (never armed by the product): OsGetUserLanguage answers this language;
// OS_USER_LANGUAGE_SYSTEM restores the locale's.
constexpr uint32_t OS_USER_LANGUAGE_SYSTEM = ~0u;
void OsTestSetUserLanguage(uint32_t language);
// Region of the user's default country (LOCALE_IDEFAULTCOUNTRY): 1 for country 82,
// else 0 (0 on builds without a locale).
int32_t OsGetLocaleRegion();
// Test seam (never armed by the product): the locale's default country reads as this
// telephone code (Wine answers 1 whatever the locale); OS_LOCALE_COUNTRY_SYSTEM
// restores the locale's.
constexpr uint32_t OS_LOCALE_COUNTRY_SYSTEM = ~0u;
void OsTestSetLocaleCountry(uint32_t country);
// Kind of a telephone country code: 1 or 2 give 0, 82 gives 1, any other -1.
int OsCountryKind(uint32_t countryCode);
