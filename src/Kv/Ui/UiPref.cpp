#include "Kv/Ui/UiPref.h"

#include "Base/Rtl/Err.h"

namespace {

// Internal values follow the lists' display order; the stored ones are what older
// clients wrote, so the order of first pairs is also each preference's default.
const UiPrefMapping s_uiPrefPartySort[] = {{1, 0}, {0, 1}};
const UiPrefMapping s_uiPrefFilterRarity[] = {{2, 2}, {0, 0}, {1, 1}};
const UiPrefMapping s_uiPrefSortMethod[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7},
                                            {4, 3}, {5, 4}, {6, 5}, {7, 6}};
const UiPrefMapping s_uiPrefViewMode[] = {{2, 2}, {0, 0}, {1, 1}};

struct UiPrefMappingRow {
    uint32_t pref;
    const UiPrefMapping* table;
    uint32_t count;
};
const UiPrefMappingRow s_uiPrefMappings[] = {
    {0, s_uiPrefPartySort, 2},
    {16, s_uiPrefFilterRarity, 3},
    {17, s_uiPrefSortMethod, 8},
    {18, s_uiPrefViewMode, 3},
};

} // namespace

bool UiPrefGetMapping(uint32_t pref, const UiPrefMapping** table, uint32_t* count) {
    ASSERT_MSG(table, "table");
    ASSERT_MSG(count, "count");
    for (const UiPrefMappingRow& row : s_uiPrefMappings) {
        if (row.pref == pref) {
            *table = row.table;
            *count = row.count;
            return true;
        }
    }
    *table = nullptr;
    *count = 0;
    return false;
}
