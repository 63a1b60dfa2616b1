// The value lists of the game view's value preferences.
#pragma once

#include <cstdint>

// (null, 0) until the tournament windows exist.
void GmPrefGetValueList(uint32_t pref, const uint32_t** values, uint32_t* count);
