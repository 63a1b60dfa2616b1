// A broken property stops the fuzzer at once, with the input that broke it.
#pragma once

#include <cstdlib>

inline void FuzzCheck(bool ok) {
    if (!ok)
        std::abort();
}
