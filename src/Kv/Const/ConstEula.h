// The licence-agreement texts: per territory, the archive file of the text in each
// language.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_EULA_TERRITORIES = 7;
constexpr uint32_t CONST_EULA_LANGUAGES = 11;

struct ConstEula {
    uint32_t territory;
    uint32_t value; // 24
    uint32_t fileId[CONST_EULA_LANGUAGES];
};
static_assert(sizeof(ConstEula) == 52);

// Asserts "index < arrsize(s_eula)".
const ConstEula* ConstEulaGetData(uint32_t territory);
