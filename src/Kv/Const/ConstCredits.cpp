/*
 * Steps through the credit rows of one category, with the caller's cursor keeping the position
 * between calls.
 */
#include "Kv/Const/ConstCredits.h"

#include "Kv/Const/ConstDataLate.h"

#include "Base/Rtl/Err.h"

const ConstCredit* ConstCreditsFind(uint32_t category, uint32_t* cursor) {
    ASSERT(cursor);
    uint32_t index = *cursor;
    if (!index) {
        uint32_t low = 0, high = CONST_CREDITS;
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            if (g_constCredits[mid].category < category)
                low = mid + 1;
            else
                high = mid;
        }
        index = low;
    }
    // An absent category also ends here, since the bisection then stops at the next greater row or
    // the table's end.
    if (index >= CONST_CREDITS || g_constCredits[index].category != category)
        return nullptr;
    *cursor = index + 1;
    return &g_constCredits[index];
}
