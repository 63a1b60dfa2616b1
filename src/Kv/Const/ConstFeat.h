// The feats: per feat a value, its text id and its points.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_FEATS = 13;

struct ConstFeat {
    uint32_t index;
    uint32_t value;
    uint32_t textId;
    uint32_t points;
    uint32_t extra; // 0 in every row
};
static_assert(sizeof(ConstFeat) == 20);

// Asserts "index < arrsize(s_featData)".
const ConstFeat* ConstFeatGetData(uint32_t index);
