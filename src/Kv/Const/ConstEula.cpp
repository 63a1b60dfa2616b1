#include "Kv/Const/ConstEula.h"

#include "Base/Rtl/Err.h"

namespace {

// Every territory has the same texts: one for most languages, three of their own.
constexpr ConstEula ConstEulaRow(uint32_t territory) {
    return {
        territory,
        24,
        {381417, 381417, 381418, 381419, 381417, 381420, 381417, 381417, 381417, 381417, 381417}};
}
const ConstEula s_eula[CONST_EULA_TERRITORIES] = {
    ConstEulaRow(0), ConstEulaRow(1), ConstEulaRow(2), ConstEulaRow(3),
    ConstEulaRow(4), ConstEulaRow(5), ConstEulaRow(6),
};

} // namespace

const ConstEula* ConstEulaGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_EULA_TERRITORIES, "index < arrsize(s_eula)");
    ASSERT_MSG(s_eula[index].territory == index, "s_eula[index].territory == index");
    return &s_eula[index];
}
