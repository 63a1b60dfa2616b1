/*
 * Runs the optional hardware self-test and handles the main window's minimising and the
 * self-test's caption.
 */
#include "Kv/Ui/UiRoot.h"

#include "Kv/Param/Param.h"

#include "Base/Os/Stress.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"

#include <windows.h>

void IUiRootStress() {
    // A budget of zero means no test; a passed test also returns here without a box.
    const uint32_t budgetMs = ParamGetValue(PARAM_VALUE_STRESS);
    if (!budgetMs || OsStressTest(budgetMs))
        return;
    // The failure box must be seen: a full-screen device would hide it.
    if (GrDeviceExists()) {
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceValidate(nullptr);
    }
    OsStressTestSetCaption("Quorvast");
    OsStressTestFail();
}

void IUiRootMinimize() {
    if (!GrDeviceExists())
        return;
    // The device may have no window, or one already destroyed, so both are checked.
    auto window = static_cast<HWND>(GrDeviceGetWindow(nullptr));
    if (window && IsWindow(window))
        ShowWindow(window, SW_MINIMIZE);
}

void IUiRootSetCaption() {
    OsStressTestSetCaption("Quorvast");
}
