// The credits: rows of four values under a category, sorted by category.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_CREDITS = 209;

// A row: the chapter it credits, then text ids; the lines and the table are lists
// separated by ';'.
enum : uint32_t {
    CONST_CREDIT_TITLE = 0,
    CONST_CREDIT_SUBTITLE = 1,
    CONST_CREDIT_LINES = 2,
    CONST_CREDIT_TABLE = 3,
};
constexpr uint32_t CONST_CREDIT_TEXT_NONE = 100298;
struct ConstCredit {
    uint32_t category;
    uint32_t value[4];
};
static_assert(sizeof(ConstCredit) == 20);

// Walks the rows of a category: a cursor of 0 starts at its first row (by bisection);
// each call gives the row at the cursor and moves it on, null once the rows of the
// category end.
const ConstCredit* ConstCreditsFind(uint32_t category, uint32_t* cursor);
