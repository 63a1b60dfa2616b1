// Arrays of records indexed by a server-given id, with null slots for ids not yet seen.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// The slot of `index`, growing the array with null slots first when it is too short.
template <class T> T*& IMsCliSlotAt(TArray<T*>& slots, uint32_t index) {
    const uint32_t old = slots.Count();
    if (index >= old) {
        slots.SetCount(index + 1);
        for (uint32_t at = old; at <= index; ++at)
            slots[at] = nullptr;
    }
    return slots[index];
}

// The record in the slot of `index`, or null.
template <class T> T* IMsCliSlotGet(const TArray<T*>& slots, uint32_t index) {
    return index < slots.Count() ? slots[index] : nullptr;
}
