// The built-in driver compatibility data: known chips and driver versions turned into a
// word of flags that switch features off or onto safer paths, two class values and a
// vendor name. Pure tables: the adapter enumeration feeds it the adapter's identity.
#pragma once

#include <cstdint>

// Compatibility flags (compatFlags).
enum : uint32_t {
    COMPAT_NO_CLIP_PLANES = 0x1,            // one plane folded into the projection
    COMPAT_WINDOW_SETS_CURSOR = 0x2,        // the device window answers WM_SETCURSOR
    COMPAT_RT16_NEEDS_BB16 = 0x4,
    COMPAT_IGNORE_HAZE_HEIGHT = 0x8,
    COMPAT_NO_ANISOTROPY = 0x10,
    COMPAT_REPORTED_0x20 = 0x20,
    COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40,
    COMPAT_REPORTED_0x80 = 0x80,
    COMPAT_PLAIN_DYNAMIC_LOCKS = 0x100,
    COMPAT_NO_MULTISAMPLE = 0x200,
    COMPAT_NO_BUMP_ENV = 0x400,
    COMPAT_NO_PIXEL_SHADERS = 0x800,
    COMPAT_NO_RENDER_TARGETS = 0x1000,
    COMPAT_RESET_KEEPS_DEVICE = 0x2000,
    COMPAT_WINDOWED_NO_STENCIL = 0x4000,
    COMPAT_NO_TEXTURE_32_24 = 0x8000,
    COMPAT_NO_VS2 = 0x10000,
    COMPAT_CPU_SKINNING = 0x20000,
    COMPAT_FORCE_FULLSCREEN = 0x40000,
    COMPAT_CLEAR_ALWAYS_TARGET = 0x80000,
    COMPAT_NO_DXT1_FLAG80 = 0x200000,
    COMPAT_NO_DESCRIPTION = 0x400000,
    COMPAT_RT_ALWAYS_DEPTH = 0x800000,
    COMPAT_REPORTED_0x1000000 = 0x1000000,
    COMPAT_SOFTWARE_VERTEX_SHADERS = 0x4000000,
    COMPAT_VIDMEM_16MB = 0x8000000,
    COMPAT_VIDMEM_64MB = 0x10000000,
};

// A driver version as the adapter identifier gives it: four 16-bit parts, compared
// as one 64-bit number.
constexpr uint64_t Dx9CompatVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint64_t(a & 0xFFFF) << 48) | (uint64_t(b & 0xFFFF) << 32) | (uint64_t(c & 0xFFFF) << 16) |
           uint64_t(d & 0xFFFF);
}

struct Dx9CompatIdentity {
    uint32_t vendorId;
    uint32_t deviceId;
    uint64_t driverVersion; // Dx9CompatVersion
    uint32_t osVersion;     // low word of the OS version: major in the low byte, minor above
};

struct Dx9CompatResult {
    uint32_t flags;
    uint32_t vendorKind;  // 0: vendor not listed
    uint32_t deviceClass; // 0: no row matched
    uint32_t os;          // 1..6, 0 for any other Windows version
    uint32_t classValue1;
    uint32_t classValue2;
    const char* className; // the vendor's name, "" when it has none
};

constexpr uint32_t DX9_COMPAT_DEVICE_ROWS = 129;
constexpr uint32_t DX9_COMPAT_RULES = 62;

// The whole lookup for a hardware adapter of that identity.
void Dx9CompatEvaluate(const Dx9CompatIdentity& identity, Dx9CompatResult* result);
// What a software or reference adapter keeps: no flags, class values 2 and 2, no name.
void Dx9CompatDefaults(Dx9CompatResult* result);
// The version table: 4.0 1, 4.10 2, 4.90 3, 5.0 4, 5.1 5, 6.0 6; 0 otherwise.
uint32_t Dx9CompatOsFromVersion(uint32_t osVersionLowWord);
// "%u.%u.%u.%u" of the four parts, cut to `chars` (terminator included).
void Dx9CompatFormatVersion(uint64_t version, char16_t* dest, uint32_t chars);
