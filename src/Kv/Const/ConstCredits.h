// The credits: rows of four values under a category, sorted by category.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_CREDITS = 209;

struct ConstCredit {
    uint32_t category;
    uint32_t value[4];
};
static_assert(sizeof(ConstCredit) == 20);

// Walks the rows of a category: a cursor of 0 starts at its first row (by bisection);
// each call gives the row at the cursor and moves it on, null once the rows of the
// category end.
const ConstCredit* ConstCreditsFind(uint32_t category, uint32_t* cursor);
