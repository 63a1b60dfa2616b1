/*
 * Reports an empty value list for whatever preference is asked.
 */
#include "Kv/Ui/Game/GmPref.h"

void GmPrefGetValueList(uint32_t, const uint32_t** values, uint32_t* count) {
    *values = nullptr;
    *count = 0;
}
