#include "Kv/Ui/UiRoot.h"

#include "Kv/Param/Param.h"

#include "Base/Os/Stress.h"

void IUiRootStress() {
    const uint32_t budgetMs = ParamGetValue(PARAM_VALUE_STRESS);
    if (!budgetMs || OsStressTest(budgetMs))
        return;
    OsStressTestSetCaption("Quorvast");
    OsStressTestFail();
}
