/*
 * Returns a feat's constant record by index from a private table.
 */
#include "Kv/Const/ConstFeat.h"

#include "Base/Rtl/Err.h"

namespace {

// The first field repeats the row's position. Rows 9 and 10 share value 467 and text 58567, so
// only the index tells feats apart.
const ConstFeat s_featData[CONST_FEATS] = {
    {0, 3, 100298, 10, 0},    {1, 272, 32475, 50, 0},   {2, 230, 32476, 50, 0},
    {3, 273, 32474, 50, 0},   {4, 234, 32477, 50, 0},   {5, 274, 32473, 50, 0},
    {6, 545, 40966, 50, 0},   {7, 554, 40968, 50, 0},   {8, 555, 40970, 50, 0},
    {9, 467, 58567, 100, 0},  {10, 467, 58567, 100, 0}, {11, 37, 62388, 50, 0},
    {12, 868, 97484, 100, 0},
};

} // namespace

const ConstFeat* ConstFeatGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_FEATS, "index < arrsize(s_featData)");
    return &s_featData[index];
}
