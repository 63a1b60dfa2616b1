// x87 precision control through fnstcw/fldcw, the same on every x86 target.
#include "Base/Os/OsInput.h"

#include "Base/Rtl/Err.h"

#if defined(__i386__) || defined(__x86_64__)

static uint16_t FpuReadControlWord() {
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t OsFpuGetPrecision() {
    return FpuReadControlWord() & OS_FPU_PRECISION_MASK;
}

uint32_t OsFpuSetPrecision(uint32_t bits) {
    ASSERT(!(bits & ~OS_FPU_PRECISION_MASK));
    uint16_t word = FpuReadControlWord();
    uint32_t previous = word & OS_FPU_PRECISION_MASK;
    if (previous != (bits & OS_FPU_PRECISION_MASK)) {
        word = (uint16_t)((word & ~OS_FPU_PRECISION_MASK) | (bits & OS_FPU_PRECISION_MASK));
        __asm__ __volatile__("fldcw %0" : : "m"(word));
    }
    return previous;
}

#else

// No x87 unit: nothing to keep, and no precision to report.
uint32_t OsFpuGetPrecision() {
    return 0;
}

uint32_t OsFpuSetPrecision(uint32_t) {
    return 0;
}

#endif
