#include "Kv/Const/ConstEula.h"

#include "Base/Rtl/Err.h"

namespace {

// Every territory has the same texts: one for most languages, three of their own.
#define CONST_EULA_ROW(territory)                                                           \
    {territory, 24, {381417, 381417, 381418, 381419, 381417, 381420, 381417, 381417, 381417,  \
                     381417, 381417}}
const ConstEula s_eula[CONST_EULA_TERRITORIES] = {
    CONST_EULA_ROW(0), CONST_EULA_ROW(1), CONST_EULA_ROW(2), CONST_EULA_ROW(3),
    CONST_EULA_ROW(4), CONST_EULA_ROW(5), CONST_EULA_ROW(6),
};
#undef CONST_EULA_ROW

} // namespace

const ConstEula* ConstEulaGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_EULA_TERRITORIES, "index < arrsize(s_eula)");
    ASSERT_MSG(s_eula[index].territory == index, "s_eula[index].territory == index");
    return &s_eula[index];
}
