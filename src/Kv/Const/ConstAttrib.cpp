/*
 * Answers questions about attributes from one constant table and walks the attributes of a
 * profession in display order. Direct lookups use the attribute id as the table index. The walk
 * goes through a second array of row pointers, sorted by profession and built on demand, and hands
 * back ids that fit the direct lookups. Between calls the walk's position lives in the caller's
 * cursor.
 */
#include "Kv/Const/ConstAttrib.h"

#include "Base/Rtl/Err.h"

namespace {

struct ConstAttribRow {
    uint32_t profession;
    uint32_t id;
    uint32_t name;
    uint32_t description;
    uint32_t flags;
};

// Each row's id must equal its position, because lookups index by id while the enumeration returns
// the id field. Professions 1 to 10 have exactly one row with flag 1 each; profession 11 has none.
const ConstAttribRow s_attrib[CHAR_ATTRIBS] = {
    {5, 0, 2078, 2079, 1},        {5, 1, 2080, 2081, 0},        {5, 2, 2082, 2083, 0},
    {5, 3, 2084, 2085, 0},        {4, 4, 2086, 2087, 0},        {4, 5, 2090, 2091, 0},
    {4, 6, 2092, 2093, 1},        {4, 7, 2088, 2089, 0},        {6, 8, 2094, 2095, 0},
    {6, 9, 2096, 2097, 0},        {6, 10, 2100, 2101, 0},       {6, 11, 2102, 2103, 0},
    {6, 12, 2098, 2099, 1},       {3, 13, 2106, 2107, 0},       {3, 14, 2110, 2111, 0},
    {3, 15, 2108, 2109, 0},       {3, 16, 2104, 2105, 1},       {1, 17, 2112, 2113, 1},
    {1, 18, 2114, 2115, 0},       {1, 19, 2116, 2117, 0},       {1, 20, 2118, 2119, 0},
    {1, 21, 2120, 2121, 0},       {2, 22, 2128, 2129, 0},       {2, 23, 2130, 2131, 1},
    {2, 24, 2132, 2133, 0},       {2, 25, 2134, 2135, 0},       {11, 26, 2122, 2123, 0},
    {11, 27, 2124, 2125, 0},      {11, 28, 2126, 2127, 0},      {7, 29, 2138, 2139, 0},
    {7, 30, 2140, 2141, 0},       {7, 31, 2142, 2143, 0},       {8, 32, 2144, 2145, 0},
    {8, 33, 2148, 2149, 0},       {8, 34, 2150, 2151, 0},       {7, 35, 2136, 2137, 1},
    {8, 36, 2146, 2147, 1},       {9, 37, 36640, 36641, 0},     {9, 38, 34005, 34006, 0},
    {9, 39, 36890, 36914, 0},     {9, 40, 36915, 36916, 1},     {10, 41, 36642, 36643, 0},
    {10, 42, 36917, 36918, 0},    {10, 43, 36919, 36920, 0},    {10, 44, 36921, 36922, 1},
    {11, 45, 71982, 71983, 0},    {11, 46, 100257, 100258, 0},  {11, 47, 100261, 100262, 0},
    {11, 48, 100259, 100260, 0},  {11, 49, 100263, 100264, 0},  {11, 50, 100265, 100266, 0},
};

// The profession index: professions in turn, each profession's attributes in the order
// the attribute panels list them.
const uint8_t s_attribProfessionOrder[CHAR_ATTRIBS] = {
    20, 21, 17, 19, 18,                     // 1
    25, 22, 23, 24,                         // 2
    16, 15, 13, 14,                         // 3
    6, 7, 5, 4,                             // 4
    0, 3, 1, 2,                             // 5
    11, 8, 10, 9, 12,                       // 6
    31, 35, 29, 30,                         // 7
    36, 32, 34, 33,                         // 8
    37, 39, 40, 38,                         // 9
    44, 41, 43, 42,                         // 10
    27, 26, 28, 45, 46, 47, 48, 49, 50,     // 11
};

struct ConstAttribIndex {
    bool built;
    const ConstAttribRow* rows[CHAR_ATTRIBS];
};
ConstAttribIndex s_attribIndex;

const ConstAttribRow& ConstAttribRowOf(uint32_t attrib) {
    ASSERT_MSG(attrib < CHAR_ATTRIBS, "index < arrsize(s_attrib)");
    return s_attrib[attrib];
}

} // namespace

uint32_t ConstAttribGetProfession(uint32_t attrib) {
    return ConstAttribRowOf(attrib).profession;
}

uint32_t ConstAttribGetName(uint32_t attrib) {
    return ConstAttribRowOf(attrib).name;
}

uint32_t ConstAttribGetDescription(uint32_t attrib) {
    return ConstAttribRowOf(attrib).description;
}

uint32_t ConstAttribGetFlags(uint32_t attrib) {
    return ConstAttribRowOf(attrib).flags;
}

// Building again writes the same pointers, so a repeated call changes nothing.
void ConstAttribInitIndex() {
    for (uint32_t i = 0; i < CHAR_ATTRIBS; ++i)
        s_attribIndex.rows[i] = &s_attrib[s_attribProfessionOrder[i]];
    s_attribIndex.built = true;
}

uint32_t ConstAttribEnumByProfession(uint32_t profession, uint32_t* cursor) {
    if (!s_attribIndex.built)
        ConstAttribInitIndex();
    const ConstAttribRow* const* rows = s_attribIndex.rows;
    if (*cursor == 0) {
        // Binary search for the profession's first row; it relies on the order array keeping
        // professions ascending. For profession 3 it stops at 9, after five rows of profession 1
        // and four of profession 2.
        uint32_t lo = 0, hi = CHAR_ATTRIBS;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (rows[mid]->profession < profession)
                lo = mid + 1;
            else
                hi = mid;
        }
        *cursor = lo;
    }
    // The search ends at CHAR_ATTRIBS for a profession above the last, so the bound is tested
    // before the row is read.
    if (*cursor >= CHAR_ATTRIBS || rows[*cursor]->profession != profession)
        return CHAR_ATTRIBS;
    // For profession 3 successive calls return 16, 15, 13 and 14, and leave the cursor at 13,
    // where profession 4 ends the walk.
    return rows[(*cursor)++]->id;
}
