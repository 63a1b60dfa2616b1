// The UI's value mappings of the preferences: which number the account data stores
// for each internal value of a mapped preference.
#pragma once

#include <cstdint>

struct UiPrefMapping {
    uint32_t internalValue;
    uint32_t storedValue;
};
static_assert(sizeof(UiPrefMapping) == 8);

// False for a preference without a mapping (table null, count 0).
bool UiPrefGetMapping(uint32_t pref, const UiPrefMapping** table, uint32_t* count);
