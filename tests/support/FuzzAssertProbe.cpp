// A fuzz target whose input "!..." fails an assertion; FuzzCrashFile.cmake checks that
// libFuzzer keeps that input.
#include "Base/Rtl/Err.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ASSERT(size == 0 || data[0] != '!');
    return 0;
}
