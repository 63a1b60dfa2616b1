// The platform-independent rules of the OS heap.
#include "Base/Os/Heap.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <atomic>

namespace {
std::atomic<int> s_failNext;
}

void IHeapCheckSize(size_t bytes) {
    if (bytes >= MAX_ALLOC)
        ErrAssert("bytes < MAX_ALLOC", HEAP_SOURCE_PATH, __LINE__);
}

bool IHeapTestFailing() {
    // The cheap load skips the exchange while nothing is armed; the exchange lets only one of
    // several racing threads take the failure.
    return s_failNext.load(std::memory_order_relaxed) && s_failNext.exchange(0);
}

void OsHeapTestFailNext() {
    s_failNext = 1;
}
