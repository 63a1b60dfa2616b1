/*
 * Computes a CRC-32 by handing each buffer to the widest method that its length and the CPU allow.
 * CrcCompute picks between two carry-less-multiply folds and the table loop. The folds take whole
 * 16-byte blocks, and the table loop finishes the remaining bytes from the same register. Both the
 * tables and the CPU checks are set up once and then only read.
 */
#include "Base/Rtl/Crc.h"

#include "Base/Rtl/Err.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define CRC_HAVE_CLMUL 1
#else
#define CRC_HAVE_CLMUL 0
#endif

// The slicing loads assemble words in little-endian order.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t CRC_POLY = 0xEDB88320;

// s_table[k][b]: the register after byte b followed by k zero bytes, so eight bytes
// are folded with one lookup in each table.
constexpr std::array<std::array<uint32_t, 256>, 8> ICrcMakeTables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b;
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            r = (r >> 1) ^ (CRC_POLY & (0u - (r & 1)));
        t[0][b] = r;
    }
    // Row k is built from row k - 1 by feeding one more zero byte, so row 0 must be complete
    // first.
    for (uint32_t b = 0; b < 256; ++b)
        for (int k = 1; k < 8; ++k)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr auto s_table = ICrcMakeTables();

// The register (already inverted) over the bytes, eight per pass.
uint32_t ICrcUpdateTable(uint32_t reg, const uint8_t* p, size_t bytes) {
    for (; bytes >= 8; p += 8, bytes -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= reg;
        // The oldest byte has seven more after it in this pass, hence table 7; the newest has
        // none, hence table 0.
        reg = s_table[7][lo & 0xFF] ^ s_table[6][(lo >> 8) & 0xFF] ^ s_table[5][(lo >> 16) & 0xFF] ^
              s_table[4][lo >> 24] ^ s_table[3][hi & 0xFF] ^ s_table[2][(hi >> 8) & 0xFF] ^
              s_table[1][(hi >> 16) & 0xFF] ^ s_table[0][hi >> 24];
    }
    for (; bytes; ++p, --bytes)
        reg = (reg >> 8) ^ s_table[0][(reg ^ *p) & 0xFF];
    return reg;
}

bool ICrcDetectClmul() {
#if CRC_HAVE_CLMUL
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
#else
    return false;
#endif
}

bool ICrcDetectWideClmul() {
#if CRC_HAVE_CLMUL && defined(__x86_64__)
    constexpr unsigned CPUID1_OSXSAVE = 1u << 27, CPUID1_AVX = 1u << 28;
    constexpr unsigned CPUID7_AVX2 = 1u << 5, CPUID7_VPCLMULQDQ = 1u << 10;
    unsigned eax, ebx, ecx, edx;
    if (!ICrcDetectClmul() || !__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // This test must precede xgetbv, which faults when the system has not enabled OSXSAVE.
    if (!(ecx & CPUID1_OSXSAVE) || !(ecx & CPUID1_AVX))
        return false;
    // The system must keep the upper halves of the vector registers across switches.
    unsigned xcr0, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    // Bits 1 and 2 are the SSE and AVX state. Leaf 7 is checked here because __cpuid_count does
    // not check the highest leaf itself.
    if ((xcr0 & 6) != 6 || __get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & CPUID7_AVX2) && (ecx & CPUID7_VPCLMULQDQ);
#else
    return false;
#endif
}

} // namespace

bool ICrcClmulAvailable() {
    static const bool s_available = ICrcDetectClmul();
    return s_available;
}

bool ICrcWideClmulAvailable() {
    static const bool s_available = ICrcDetectWideClmul();
    return s_available;
}

uint32_t ICrcComputeTable(uint32_t previous, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    // Inverting previous recovers the register where the last call left it, so zero bytes return
    // previous unchanged.
    return ~ICrcUpdateTable(~previous, static_cast<const uint8_t*>(data), bytes);
}

uint32_t ICrcComputeClmul(uint32_t previous, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    auto p = static_cast<const uint8_t*>(data);
    uint32_t reg = ~previous;
#if CRC_HAVE_CLMUL
    // Below four blocks the fold's set-up and final reduction cost more than the tables.
    if (bytes >= 64) {
        // For 100 bytes, 96 are folded and the last 4 go through the tables.
        size_t folded = bytes & ~size_t(15);
        reg = ICrcFoldClmul(reg, p, folded);
        p += folded;
        bytes -= folded;
    }
#endif
    return ~ICrcUpdateTable(reg, p, bytes);
}

uint32_t ICrcComputeWideClmul(uint32_t previous, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    auto p = static_cast<const uint8_t*>(data);
    uint32_t reg = ~previous;
#if CRC_HAVE_CLMUL && defined(__x86_64__)
    if (bytes >= 128) {
        size_t folded = bytes & ~size_t(15);
        reg = ICrcFoldWideClmul(reg, p, folded);
        p += folded;
        bytes -= folded;
    } else if (bytes >= 64) {
        // Passes previous rather than reg, since the callee does its own inversion.
        return ICrcComputeClmul(previous, data, bytes);
    }
#endif
    return ~ICrcUpdateTable(reg, p, bytes);
}

uint32_t CrcCompute(uint32_t previous, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    // Without the wide instructions, long buffers fall through to the next test.
    if (bytes >= 128 && ICrcWideClmulAvailable())
        return ICrcComputeWideClmul(previous, data, bytes);
    if (bytes >= 64 && ICrcClmulAvailable())
        return ICrcComputeClmul(previous, data, bytes);
    return ICrcComputeTable(previous, data, bytes);
}
